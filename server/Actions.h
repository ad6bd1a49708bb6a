#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/ImAdmin.h"
#include "server/OpenActions.h"
#include "server/Sessions.h"
#include "server/Wire.h"

namespace cfserver {

class StorageBudget;

struct ServerSettings {
  SharedSecrets secrets;
  std::string publicUrl;     // the tenant host the client is sent to ("cloud"."host")
  std::string fixedSmsCode;  // "" for random codes
  ImServerSettings im;       // im.enabled() false: IM is off for everyone
  std::string imSecret;      // the key the IM passwords are sealed under
  std::string codeKey;       // the key of the stored SMS code digests
  StorageBudget* usage = nullptr;  // what usage reports may store; none: unbounded
  int keepUsageDays = 90;
};

// Input the action cannot work with (a missing or mistyped field): the whole action is undone and
// the client gets the failure envelope with this text.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The request has no live session, or names a user other than the session's: the whole action is
// undone and the client is told its sign-in has ended.
struct NotSignedIn : std::runtime_error {
  NotSignedIn();
};
inline constexpr const char* kSignInEnded = "当前账号登录状态已失效，请重新登录！";

// Password work that is slow by design (scrypt), done before an action's transaction and outside the
// writers' turn; the action uses a check only while the stored hash is still the one checked.
struct PreparedPasswords {
  std::string password;    // as the body gave it
  std::string storedHash;  // the hash it was checked against
  bool checked = false;
  bool matches = false;
  std::string newHash;  // set-password: the new password's hash
};

struct ActionContext {
  Database& db;
  const ServerSettings& settings;
  const Json& body;
  std::int64_t now;  // seconds since the epoch
  ImAdmin* im = nullptr;  // the IM server's administration; null when IM is off
  std::optional<Session> session;  // the signed-in caller, from the request's cookie
  std::string clientAddress;
  // Set by the action: a session token to hand to the client, or that the caller's session ended.
  std::string issuedToken;
  bool sessionEnded = false;
  // Set by the action: an IM password was replaced, for the IM server once committed.
  bool imPasswordReplaced = false;
  const PreparedPasswords* passwords = nullptr;

  // A field as text (numbers give their decimal text); BadInput when absent or of another kind.
  std::string text(const char* key) const;
  std::string optionalText(const char* key) const;
  std::int64_t integer(const char* key) const;
  // A switch: true or false, the numbers 0 and 1, or the texts "0", "1", "true" and "false";
  // BadInput when absent or anything else.
  bool flag(const char* key) const;
  // The signed-in caller; NotSignedIn without a session or when "bmr_user_id" names someone else.
  std::int64_t user() const;
  // A sign-in: a new session for the user on the device, handed to the client with the answer.
  void signIn(std::int64_t user, const std::string& deviceId, SignInStep step = SignInStep::None);
  // The caller's sign-in step is done: its session becomes whole, and the client gets its new expiry.
  void completeSignInStep();
  // The caller signed in, confirmed the password or a code within the last minutes.
  bool recentlyProven() const;
};

// A field as `ActionContext::text` reads it; nullopt when absent or null, BadInput for a list or object.
std::optional<std::string> fieldText(const Json& body, const char* key);
// A switch's value as `ActionContext::flag` reads it; BadInput naming `key` for anything else.
bool flagValue(const Json& value, const char* key);
// The length of a text as the client counts it: UTF-16 units (a character beyond the basic plane is two).
std::size_t utf16Length(const std::string& text);
// The text's first `units` UTF-16 units, cut between characters.
std::string utf16Prefix(const std::string& text, std::size_t units);

// A device is named by its user (the rename) or by the device itself (every sign-in); either way the
// name is at most this long, as the rename screen counts it. The system version beside it too.
inline constexpr std::size_t kMaxDeviceName = 30;
inline constexpr std::size_t kMaxOsVersion = 30;
// A push token is an identifier: one past this length is refused, not cut.
inline constexpr std::size_t kMaxDeviceToken = 256;
// The push token of the body ("" when absent); BadInput past kMaxDeviceToken.
std::string deviceTokenOf(const ActionContext& context);

// Reads the hash a sign-in or password check will compare with from `reader` (the last committed
// one), compares (with a stand-in hash for an unknown account, so it takes as long) and hashes a new
// password.
PreparedPasswords preparePasswords(const std::string& action, const Json& body, Database& reader,
                                   const std::string& sessionToken, std::int64_t now);
// Whether preparePasswords has a hash to make for this request; the fields it reads, when it has.
std::optional<Json> passwordWork(const std::string& action, const Json& body);

// The identity check of every other action: a session, and the user fields of the body naming its user.
void requireCaller(const ActionContext& context);
// Before any action: a session still waiting for a step of its sign-in counts only for that step's
// actions (for any other the request is as without one); then every action that is not open needs
// the caller (requireCaller).
void admitCaller(const std::string& action, ActionContext& context);

using ActionHandler = std::function<Json(ActionContext&)>;
using ActionTable = std::map<std::string, ActionHandler>;

// Every action the server answers, by name as it follows "/api/bmr/".
const ActionTable& actionTable();

void addAccountActions(ActionTable& table);
void addWorkbenchActions(ActionTable& table);
void addSettingsActions(ActionTable& table);
void addDiscussionActions(ActionTable& table);
void addContactActions(ActionTable& table);
void addProfileActions(ActionTable& table);
void addMessageActions(ActionTable& table);

// An operator command on the data folder's database: runs `work`, prints the line it returns and
// gives exit status 0, or prints the error and gives 1.
int runOnDatabase(const struct Options& options, const std::function<std::string(Database&)>& work);

// Stores a message from an app to a user (the server's --post-message); its id. BadInput when the
// message names no user or is malformed.
std::int64_t postMessage(Database& db, const Json& message, std::int64_t now);
// --post-message: opens the data folder's database, stores the message, prints its id; the exit status.
int runPostMessage(const struct Options& options);
// The page a pushed message opens ("/api/sso/open?sn="): the message's own page, else its app's;
// nullopt for a serial number no message has.
std::optional<std::string> messagePage(Database& db, const ServerSettings& settings, const std::string& sn);
// The serial number of a stored message; "" when it has none.
std::string serialNumberOf(Database& db, std::int64_t message);

// The time words a spoken sentence may limit its messages by, and whether a moment (seconds since
// the epoch) lies in a word's period as of `now`, by the days of China Standard Time.
const std::vector<std::string>& timeWords();
bool inPeriod(const std::string& word, std::int64_t at, std::int64_t now);
// The voice search's app groups: every app of the user's threads whose name the sentence holds, with
// its messages, newest first (a preview unless `groupId` asks for that app whole), narrowed to those
// that mention a person named (`people`) and to the period of `timeWord` ("" for none). A named app
// with nothing found answers empty.
Json voiceSearchApps(ActionContext& context, std::int64_t user, const std::string& sentence,
                     const std::vector<std::string>& people, const std::string& timeWord, const std::string& groupId);

// --announce NAME=JSON: publishes (or, with nothing after "=", withdraws) what every client is told at
// start: "upgrade" (a newer build), "launch" and "cfn-launch" (start-up pictures), "activity" (a
// poster). BadInput for another name or a body the clients could not read.
void announce(Database& db, const std::string& assignment);
int runAnnounce(const struct Options& options);

// The JPEG of a user's avatar version as the profile stored it; nullopt when there is none.
std::optional<std::string> storedAvatar(Database& db, const std::string& bmrUserId, std::int64_t version);

// A stored address: paths of this server are made absolute with its public address.
std::string publicAddress(const ServerSettings& settings, const std::string& stored);

// The user's IM password is replaced (IM on, and the user has an IM name): the IM server is given
// the new one once the action is committed, which ends every IM session signed in with the old one.
void rotateImPassword(ActionContext& context, std::int64_t user);

// The signed-in user record as the client normalises it, from the user's row and this device. A
// sign-in still at a step of its own gets no IM password.
Json userInfo(ActionContext& context, std::int64_t user, const std::string& deviceId);
// The user behind "bmr_user_id"; nullopt when none.
std::optional<std::int64_t> userByBmrId(Database& db, const std::string& bmrUserId);
std::optional<std::int64_t> tenantOfUser(Database& db, std::int64_t user);

}  // namespace cfserver
