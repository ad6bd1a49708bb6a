#pragma once

#include <cstdint>
#include <optional>
#include <set>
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
// How long a sign-in may wait for its step: the session is not renewed meanwhile.
inline constexpr std::int64_t kPendingLifetimeSeconds = 30 * 60;

// What a sign-in still waits for before its session is a whole one. Until then the session counts
// only for the actions of that step: the password alone must not act for the account.
enum class SignInStep : std::int64_t {
  None = 0,
  ConfirmDevice = 1,  // a protected account on a device it never used: the SMS code confirms it
  BindPhone = 2,      // the enterprise forces protection and the account has no phone yet
};
// How a random secret of 256 bits (a session token, a device key) is kept: its SHA-256, in hex. A
// plain digest is enough, so a stolen database gives neither sessions nor keys.
std::string secretDigest(const std::string& secret);

// Whether a session waiting for `step` counts for `action` (None: for every action).
bool stepAllows(SignInStep step, const std::string& action);
// The actions a session waiting for `step` counts for.
const std::set<std::string>& stepActions(SignInStep step);

struct Session {
  std::int64_t id = 0;
  std::int64_t user = 0;
  std::string bmrUserId;
  std::string deviceId;
  std::int64_t expiresAt = 0;
  std::int64_t provenAt = 0;
  std::string token;  // as the request carried it
  SignInStep step = SignInStep::None;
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
// A new session for the user on the device; the new token. A whole one replaces the device's earlier
// sessions. One waiting for a step lives kPendingLifetimeSeconds and replaces only the device's
// other waiting ones: the password alone, under a device's name, may not sign that device out.
std::string startSession(Database& db, std::int64_t user, const std::string& deviceId, std::int64_t now,
                         SignInStep step = SignInStep::None);
// The step is done: the session is replaced by a whole one, under a new token (`session` becomes it),
// which lives a whole lifetime from now and replaces the device's earlier sessions. The token given
// on the password alone ends here.
void completeStep(Database& db, Session& session, std::int64_t now);
// How a device described itself at a sign-in that waits for its step: the device list shows it only
// once the step is done.
struct DeviceDescription {
  std::string name;
  std::string osVersion;
  std::string token;
};
void keepDescription(Database& db, const Session& session, const DeviceDescription& description);
DeviceDescription keptDescription(Database& db, const Session& session);
// A whole session with less than half its lifetime left.
bool needsRenewal(const Session& session, std::int64_t now);
// Moves the expiry on when it needsRenewal; true when it moved.
bool renewSession(Database& db, Session& session, std::int64_t now);
void noteProof(Database& db, Session& session, std::int64_t now);
// Ends every session of the user on the device.
void endSessions(Database& db, std::int64_t user, const std::string& deviceId);
// Ends this session alone.
void endSession(Database& db, const Session& session);
// Ends every session of the session's user but that one, and marks their devices signed out.
void endOtherSessions(Database& db, const Session& kept);
// The Set-Cookie value for a token until `expiresAt`; an empty token clears the cookie.
std::string sessionCookie(const std::string& token, std::int64_t expiresAt, std::int64_t now, bool secure);

}  // namespace cfserver
