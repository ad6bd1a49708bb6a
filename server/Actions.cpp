/*
 * Turns a request's JSON body and session into checked values for the action handlers, and holds
 * the table those handlers are looked up in. Field readers throw BadInput and caller checks throw
 * NotSignedIn, so a handler can use what it gets back without testing it again. ActionContext is
 * the state they share: admitCaller may drop its session before a handler runs, while signIn,
 * completeSignInStep and rotateImPassword leave results in it for whoever answers the request. The
 * rest are lookups and the user record that several actions can return.
 */
#include "server/Actions.h"

#include <cstdio>
#include <set>

#include "server/ImAccounts.h"
#include "server/Options.h"

namespace cfserver {

std::optional<std::string> fieldText(const Json& body, const char* key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  // Unsigned must be tested first: is_number_integer also holds for unsigned values, and reading
  // one above the int64 maximum as int64 would turn it negative. Fractions match no branch and end
  // in BadInput.
  if (it->is_number_unsigned()) return std::to_string(it->get<std::uint64_t>());
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
  throw BadInput(std::string("参数格式错误：") + key);
}

int runOnDatabase(const Options& options, const std::function<std::string(Database&)>& work) {
  try {
    // Opened inside the try, so a database that fails to open also ends as an error line and exit
    // status 1.
    Database db(Database::pathIn(options.dataDir));
    std::printf("%s\n", work(db).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "chengfan-server: %s\n", error.what());
    return 1;
  }
}

std::string ActionContext::text(const char* key) const {
  auto value = fieldText(body, key);
  if (!value) throw BadInput(std::string("缺少参数：") + key);
  return *value;
}

// An absent field, a null and an empty text all come back as ""; a list, object or fraction still
// throws.
std::string ActionContext::optionalText(const char* key) const { return fieldText(body, key).value_or(""); }

std::int64_t ActionContext::integer(const char* key) const {
  // A number is a number or its decimal text; true and false are not numbers.
  if (const auto it = body.find(key); it != body.end() && it->is_boolean()) {
    throw BadInput(std::string("参数格式错误：") + key);
  }
  const std::string value = text(key);
  std::size_t used = 0;
  try {
    const std::int64_t number = std::stoll(value, &used);
    // stoll stops at the first character it can't use, so "12x" gives 12 with used 2 against a
    // size of 3 and is refused. Empty or out-of-range text makes stoll throw, and both cases reach
    // the BadInput below.
    if (used == value.size()) return number;
  } catch (const std::exception&) {
  }
  throw BadInput(std::string("参数格式错误：") + key);
}

bool flagValue(const Json& value, const char* key) {
  if (value.is_boolean()) return value.get<bool>();
  // Whole numbers only: 0.1e1 is no 1, and 1e-400, read as 0, is no 0.
  if (value.is_number_integer() && (value == 0 || value == 1)) return value == 1;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
  }
  throw BadInput(std::string("参数格式错误：") + key);
}

bool ActionContext::flag(const char* key) const {
  const auto it = body.find(key);
  // Only an absent key counts as missing here; a null goes on to flagValue and is refused as
  // malformed, whereas text() reports null as missing.
  if (it == body.end()) throw BadInput(std::string("缺少参数：") + key);
  return flagValue(*it, key);
}

std::size_t utf16Length(const std::string& text) {
  std::size_t units = 0;
  for (const unsigned char byte : text) {
    // Continuation bytes (10xxxxxx) add nothing, so each character counts once, at its lead byte.
    // A lead byte from 0xF0 starts a four-byte character, which takes two UTF-16 units: "a"
    // followed by an emoji is 5 bytes and 3 units.
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

std::string utf16Prefix(const std::string& text, std::size_t units) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    used += byte >= 0xF0 ? 2 : 1;
    // Here i is the lead byte of the first character that doesn't fit, so the cut never splits
    // one. For "a" plus an emoji and a limit of 2, used goes 1, then 3, and the result is "a".
    if (used > units) return text.substr(0, i);
  }
  return text;
}

std::string deviceTokenOf(const ActionContext& context) {
  std::string token = context.optionalText("device_token");
  // This limit counts bytes, unlike the UTF-16 limits on names.
  if (token.size() > kMaxDeviceToken) throw BadInput("参数格式错误：device_token");
  return token;
}

NotSignedIn::NotSignedIn() : std::runtime_error(kSignInEnded) {}

std::int64_t ActionContext::user() const {
  // Must come before the dereference: it throws when there is no session.
  requireCaller(*this);
  return session->user;
}

void ActionContext::signIn(std::int64_t user, const std::string& deviceId, SignInStep step) {
  issuedToken = startSession(db, user, deviceId, now, step);
  // Read back by the new token, so the rest of the action, userInfo included, sees the new session
  // and its step.
  session = findSession(db, issuedToken, now);
}

void ActionContext::completeSignInStep() {
  // The caller must have a session; it is dereferenced unchecked.
  completeStep(db, *session, now);
  issuedToken = session->token;
}

bool ActionContext::recentlyProven() const {
  return session && session->provenAt >= now - kProofWindowSeconds;
}

void requireCaller(const ActionContext& context) {
  if (!context.session) throw NotSignedIn();
  // The fields by which the client names the signed-in user (the contact card names its viewer so).
  for (const char* key : {"bmr_user_id", "user_bmr_user_id"}) {
    const auto named = context.body.find(key);
    // An absent or null field passes. Anything else must be a string equal to the session's id, so
    // a number with the same digits is refused.
    if (named != context.body.end() && !named->is_null() &&
        !(named->is_string() && named->get<std::string>() == context.session->bmrUserId)) {
      throw NotSignedIn();
    }
  }
}

void admitCaller(const std::string& action, ActionContext& context) {
  // Dropping the session first makes the next line refuse a half-finished sign-in on a closed
  // action, while an open action carries on as signed out.
  if (context.session && !stepAllows(context.session->step, action)) context.session.reset();
  if (!isOpenAction(action)) requireCaller(context);
}

const ActionTable& actionTable() {
  static const ActionTable table = [] {
    ActionTable built;
    addAccountActions(built);
    addWorkbenchActions(built);
    addSettingsActions(built);
    addDiscussionActions(built);
    addContactActions(built);
    addProfileActions(built);
    addMessageActions(built);
    return built;
  }();
  return table;
}

std::optional<std::int64_t> userByBmrId(Database& db, const std::string& bmrUserId) {
  // Keeps an empty id from matching a row whose bmr_user_id is empty.
  if (bmrUserId.empty()) return std::nullopt;
  const auto row = db.queryOne("SELECT id FROM users WHERE bmr_user_id = ?", {bmrUserId});
  if (!row) return std::nullopt;
  return row->integer(0);
}

std::optional<std::int64_t> tenantOfUser(Database& db, std::int64_t user) {
  const auto row = db.queryOne("SELECT tenant FROM users WHERE id = ?", {user});
  if (!row) return std::nullopt;
  return row->integer(0);
}

std::string publicAddress(const ServerSettings& settings, const std::string& stored) {
  return !stored.empty() && stored[0] == '/' ? settings.publicUrl + stored : stored;
}

void rotateImPassword(ActionContext& context, std::int64_t user) {
  if (!context.settings.im.enabled()) return;
  if (replaceImPassword(context.db, context.settings.imSecret, user)) context.imPasswordReplaced = true;
}

Json userInfo(ActionContext& context, std::int64_t user, const std::string& deviceId) {
  // Columns are read below by position, so a new one belongs at the end. The user's page code wins
  // over the tenant's. The join means a user without a tenant row yields the empty object.
  const auto row = context.db.queryOne(
      "SELECT u.name, u.avatar, u.sex, u.protected, u.bmr_user_id, u.id, COALESCE(u.phone, ''), t.tenant_id,"
      " u.tab_index, t.code, COALESCE(u.page_code, t.page_code), COALESCE(u.erp_user_code, ''), t.name,"
      " t.forced_gesture, t.forced_protected, u.gesture_enable, u.gesture_time_interval, u.gesture_password,"
      " u.im_user_id, t.address_enable, t.logo_url"
      " FROM users u JOIN tenants t ON t.id = u.tenant WHERE u.id = ?",
      {user});
  if (!row) return Json::object();
  // IM is on for a user with an account on a configured IM server; the password travels enciphered
  // with the app cipher, as the client deciphers it.
  const std::string imUser = row->text(18);
  const bool imOn = context.settings.im.enabled() && validImName(imUser);
  // Nothing a step still to do must not give: the IM password comes once the sign-in is whole.
  const bool pending = context.session && context.session->step != SignInStep::None;
  const std::optional<std::string> imPassword =
      imOn && !pending ? storedImPassword(context.db, context.settings.imSecret, user) : std::nullopt;
  // While a step is pending, enable can be 1 with an empty password.
  const Json im = {{"enable", imOn ? 1 : 0},
                   {"im_user_id", imUser},
                   {"im_user_password", imPassword ? encipher(*imPassword, context.settings.secrets.appKeyText)
                                                   : std::string()}};
  const auto device = context.db.queryOne("SELECT often FROM devices WHERE user = ? AND device_id = ?", {user, deviceId});
  return Json{
      {"name", row->text(0)},
      {"avatar", publicAddress(context.settings, row->text(1))},
      {"sex", row->integer(2)},
      {"protected", row->integer(3)},
      {"often_device", device ? device->integer(0) : 0},
      {"bmr_user_id", row->text(4)},
      {"id", row->text(5)},
      {"phone", row->text(6)},
      {"tenant_id", row->text(7)},
      {"tab_index", row->integer(8)},
      {"tenant_code", row->text(9)},
      {"page_code", row->text(10)},
      {"erp_user_code", row->text(11)},
      {"tenant_name", row->text(12)},
      {"forced_gesture", row->integer(13)},
      {"forced_protected", row->integer(14)},
      {"gesture_enable", row->integer(15)},
      {"gesture_time_interval", row->integer(16)},
      {"gesture_password", row->text(17)},
      {"im", im},
      {"cloud", {{"host", context.settings.publicUrl}}},
      {"address_enable", row->integer(19)},
      {"tenant_logo_url", publicAddress(context.settings, row->text(20))},
  };
}

}  // namespace cfserver
