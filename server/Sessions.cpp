/*
 * Keeps sign-in sessions in the database, where a token is stored only as its digest, and turns
 * them into cookies and back. A request's cookie header yields a token, which is looked up
 * directly or through a memo that lasts until the database changes. Sessions begin either complete
 * or pending on a further step; a pending one has a shorter life and a short list of allowed
 * actions until completeStep replaces it. The functions that take a Session by reference update it
 * along with its row, so the caller can go on using it.
 */
#include "server/Sessions.h"

#include <openssl/evp.h>

#include <ctime>

#include "server/Passwords.h"
#include "server/Wire.h"

namespace cfserver {

namespace {

std::string httpDate(std::int64_t when) {
  const std::time_t seconds = static_cast<std::time_t>(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // Zero gives "Thu, 01 Jan 1970 00:00:00 GMT", the date sessionCookie uses to remove a cookie.
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

}  // namespace

std::string secretDigest(const std::string& secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Fetched once: naming the digest on every call looks it up again under OpenSSL's locks, on every request.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_Digest(secret.data(), secret.size(), digest, &length, sha256, nullptr);
  // Only the first length bytes were written: 32 for SHA-256, in a buffer sized for the largest
  // digest.
  return hexOf({reinterpret_cast<const char*>(digest), length});
}

const std::set<std::string>& stepActions(SignInStep step) {
  // The code and its check, and logging off. The binding also checks the number first, and its
  // user record is read by the shell whenever it comes back to the foreground (the code is read in
  // another app); an account without a phone has no second factor to withhold it for.
  static const std::set<std::string> none;
  static const std::set<std::string> confirmDevice = {"get-captcha", "verify-captcha", "logoff"};
  static const std::set<std::string> bindPhone = {"check-phone", "get-captcha", "bind-phone", "get-user-info", "logoff"};
  switch (step) {
    case SignInStep::ConfirmDevice: return confirmDevice;
    case SignInStep::BindPhone: return bindPhone;
    case SignInStep::None: break;
  }
  return none;
}

// A finished session may do anything. It is tested first because stepActions returns an empty set
// for None, which would otherwise forbid everything.
bool stepAllows(SignInStep step, const std::string& action) {
  return step == SignInStep::None || stepActions(step).count(action) != 0;
}

std::string sessionTokenIn(const std::string& cookieHeader) {
  // The "=" belongs to the match, so a cookie whose longer name merely begins the same way is
  // passed over.
  const std::string name = std::string(kSessionCookie) + "=";
  std::size_t start = 0;
  while (start < cookieHeader.size()) {
    while (start < cookieHeader.size() && (cookieHeader[start] == ' ' || cookieHeader[start] == ';')) ++start;
    // In "a=1; b=2" the first round ends at the semicolon, index 3; the next skips it and the
    // space and starts at 5.
    std::size_t end = cookieHeader.find(';', start);
    if (end == std::string::npos) end = cookieHeader.size();
    if (cookieHeader.compare(start, name.size(), name) == 0) {
      return cookieHeader.substr(start + name.size(), end - start - name.size());
    }
    start = end;
  }
  return {};
}

std::optional<Session> findSession(Database& db, const std::string& token, std::int64_t now) {
  // Turns away text of the wrong length before any digest or query. The tokens startSession gets
  // from randomToken(32) must be 64 characters long to pass.
  if (token.size() != 64) return std::nullopt;
  const auto row = db.queryOne(
      "SELECT s.id, s.user, u.bmr_user_id, s.device_id, s.expires_at, s.proven_at, s.step FROM sessions s"
      " JOIN users u ON u.id = s.user WHERE s.token_hash = ? AND s.expires_at > ?",
      {secretDigest(token), now});
  if (!row) return std::nullopt;
  // Columns are read by position, so this line and the select list must change together. The token
  // comes from the caller, since the table has only its digest.
  return Session{row->integer(0), row->integer(1), row->text(2), row->text(3), row->integer(4), row->integer(5), token,
                 static_cast<SignInStep>(row->integer(6))};
}

std::optional<Session> SessionMemo::find(Database& db, const std::string& token, std::int64_t now) {
  // SQLite changes this number when another connection commits, not for this connection's own
  // writes, and numbers of different connections cannot be compared. It is read before the lookup,
  // so a commit in between clears the memo on the next call.
  const std::int64_t version = db.queryOne("PRAGMA data_version")->integer(0);
  if (version != dataVersion_) {
    byToken_.clear();
    dataVersion_ = version;
  }
  // The expiry is tested again because time passing does not change the data version.
  if (const auto kept = byToken_.find(token); kept != byToken_.end() && kept->second.expiresAt > now) return kept->second;
  std::optional<Session> session = findSession(db, token, now);
  // Failed lookups are not remembered, so unknown tokens take no room.
  if (session) {
    // Bounded by the devices that read between two commits; a flood of them starts it afresh.
    if (byToken_.size() >= 1024) byToken_.clear();
    byToken_[token] = *session;
  }
  return session;
}

// A complete sign-in replaces every session of this user on this device. A pending one replaces
// only earlier pending ones, so a complete session there lives on until the step is done.
std::string startSession(Database& db, std::int64_t user, const std::string& deviceId, std::int64_t now,
                         SignInStep step) {
  if (step == SignInStep::None) {
    endSessions(db, user, deviceId);
  } else {
    db.execute("DELETE FROM sessions WHERE user = ? AND device_id = ? AND step <> 0", {user, deviceId});
  }
  // Clears expired rows of all users, so each sign-in also tidies the table.
  db.execute("DELETE FROM sessions WHERE expires_at <= ?", {now});
  const std::string token = randomToken(32);
  const std::int64_t lifetime = step == SignInStep::None ? kSessionLifetimeSeconds : kPendingLifetimeSeconds;
  // A sign-in is itself a proof: the password or code was given just now.
  db.execute(
      "INSERT INTO sessions (token_hash, user, device_id, created_at, expires_at, proven_at, step)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      {secretDigest(token), user, deviceId, now, now + lifetime, now, static_cast<std::int64_t>(step)});
  return token;
}

void completeStep(Database& db, Session& session, std::int64_t now) {
  // A new token: whoever saw the one given on the password alone gets nothing from it.
  session.token = startSession(db, session.user, session.deviceId, now);
  // Works because the insert is the last statement startSession runs.
  session.id = db.lastInsertId();
  session.step = SignInStep::None;
  session.expiresAt = now + kSessionLifetimeSeconds;
  session.provenAt = now;
}

void keepDescription(Database& db, const Session& session, const DeviceDescription& description) {
  db.execute("UPDATE sessions SET device_name = ?, os_version = ?, device_token = ? WHERE id = ?",
             {description.name, description.osVersion, description.token, session.id});
}

// The description belongs to the session's row. completeStep deletes the pending row and does not
// copy it, so it has to be read before that and kept again afterwards.
DeviceDescription keptDescription(Database& db, const Session& session) {
  const auto row = db.queryOne("SELECT device_name, os_version, device_token FROM sessions WHERE id = ?", {session.id});
  if (!row) return {};
  return {row->text(0), row->text(1), row->text(2)};
}

// Waits until less than half the lifetime is left, which spares a write on most requests: with a
// lifetime of 100 seconds, 50 left is not yet enough but 49 is. Pending sessions are not extended.
bool needsRenewal(const Session& session, std::int64_t now) {
  return session.step == SignInStep::None && session.expiresAt - now < kSessionLifetimeSeconds / 2;
}

bool renewSession(Database& db, Session& session, std::int64_t now) {
  if (!needsRenewal(session, now)) return false;
  session.expiresAt = now + kSessionLifetimeSeconds;
  db.execute("UPDATE sessions SET expires_at = ? WHERE id = ?", {session.expiresAt, session.id});
  return true;
}

void noteProof(Database& db, Session& session, std::int64_t now) {
  session.provenAt = now;
  db.execute("UPDATE sessions SET proven_at = ? WHERE id = ?", {now, session.id});
}

void endSessions(Database& db, std::int64_t user, const std::string& deviceId) {
  db.execute("DELETE FROM sessions WHERE user = ? AND device_id = ?", {user, deviceId});
}

void endSession(Database& db, const Session& session) {
  db.execute("DELETE FROM sessions WHERE id = ?", {session.id});
}

// Goes by session id, so another session on the same device ends too, while that device stays
// marked as signed in.
void endOtherSessions(Database& db, const Session& kept) {
  db.execute("DELETE FROM sessions WHERE user = ? AND id <> ?", {kept.user, kept.id});
  db.execute("UPDATE devices SET signed_in = 0 WHERE user = ? AND device_id <> ?", {kept.user, kept.deviceId});
}

std::string sessionCookie(const std::string& token, std::int64_t expiresAt, std::int64_t now, bool secure) {
  // An empty token makes a cookie that removes the old one, with age 0 and a date in 1970.
  // Otherwise the age is the time left: expiring at 1000 with now at 400 gives 600.
  const std::int64_t maxAge = token.empty() ? 0 : expiresAt - now;
  return std::string(kSessionCookie) + "=" + token + "; Path=" + kSessionCookiePath +
         "; Max-Age=" + std::to_string(maxAge) + "; Expires=" + httpDate(token.empty() ? 0 : expiresAt) +
         "; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

}  // namespace cfserver
