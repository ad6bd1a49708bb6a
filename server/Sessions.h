#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/Database.h"

// Sign-in sessions: a random token in an HttpOnly cookie, kept in the database only as its hash,
// with the user, the device and an expiry; so a request acts for the user who signed in, not for
// whoever its body names. The cookie is SameSite=Strict: only the client's own requests carry it,
// and no page of another site can make a request that does.
namespace cfserver {

inline constexpr const char* kSessionCookie = "cf_session";
inline constexpr const char* kSessionCookiePath = "/api/bmr";
// Thirty days from the last renewal; a session used with less than half of that left is renewed.
inline constexpr std::int64_t kSessionLifetimeSeconds = 30 * 24 * 60 * 60;
// How long a sign-in, a confirmed password or a confirmed code allows setting a new password.
inline constexpr std::int64_t kProofWindowSeconds = 10 * 60;

struct Session {
  std::int64_t id = 0;
  std::int64_t user = 0;
  std::string bmrUserId;
  std::string deviceId;
  std::int64_t expiresAt = 0;
  std::int64_t provenAt = 0;
  std::string token;  // as the request carried it
};

// The session token a Cookie header carries; "" when none.
std::string sessionTokenIn(const std::string& cookieHeader);
// The live session of a token; nullopt for an unknown or expired one.
std::optional<Session> findSession(Database& db, const std::string& token, std::int64_t now);
// The sessions one read-only connection found, kept while nothing was committed since: SQLite's
// data_version moves with every commit of another connection. Asked inside a read transaction, so
// what it answers is of that transaction's snapshot; a session past its expiry is looked up again.
class SessionMemo final {
 public:
  std::optional<Session> find(Database& db, const std::string& token, std::int64_t now);

 private:
  std::int64_t dataVersion_ = -1;
  std::unordered_map<std::string, Session> byToken_;
};
// A new session for the user on the device, replacing the device's earlier one; the new token.
std::string startSession(Database& db, std::int64_t user, const std::string& deviceId, std::int64_t now);
// Moves the expiry on when less than half the lifetime is left; true when it moved.
bool renewSession(Database& db, Session& session, std::int64_t now);
void noteProof(Database& db, Session& session, std::int64_t now);
// Ends every session of the user on the device.
void endSessions(Database& db, std::int64_t user, const std::string& deviceId);
// Ends every session of the session's user but that one, and marks their devices signed out.
void endOtherSessions(Database& db, const Session& kept);
// The Set-Cookie value for a token until `expiresAt`; an empty token clears the cookie.
std::string sessionCookie(const std::string& token, std::int64_t expiresAt, std::int64_t now, bool secure);

}  // namespace cfserver
