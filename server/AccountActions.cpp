// Sign-in, codes, phone binding, passwords and the signed-in user's record.
#include "server/Actions.h"
#include "server/DeviceKeys.h"
#include "server/Log.h"
#include "server/Passwords.h"

namespace cfserver {

namespace {

constexpr int kMaxPasswordFailures = 5;
constexpr std::int64_t kPasswordLockSeconds = 15 * 60;
constexpr int kMaxCodeAttempts = 5;
constexpr std::int64_t kCodeLifetimeSeconds = 5 * 60;
// Codes one address may ask for one phone in a window (the client stops itself at ten a day): a
// short wait, never a wall that strangers could raise before the phone's owner.
constexpr int kCodesPerWindow = 10;
constexpr std::int64_t kCodeWindowSeconds = 10 * 60;
// Wrong passwords for one account from all addresses together in a window; past them a password is
// checked only on a known device of the account (one that holds its device key).
constexpr int kAccountGuesses = 20;
constexpr std::int64_t kAccountGuessWindowSeconds = 15 * 60;
// Wrong codes for one phone from all addresses together, and codes sent to it, in a window; past
// either only the owner's known devices are served until the window ends. A code is 4 digits,
// 10,000 values; a window lets at most kPhoneGuesses checks through (the bound is looked at before
// each check, each wrong one counted), each right with a chance of 1 in 9,996 at most (5 tries a
// code, the wrong ones ruled out). A window starts no sooner than the last one ended, so any 24
// hours meet at most 5 windows: 5 x 16 = 80 checks, 80 / 9,996 < 0.81 % a day, from however many
// addresses (4 windows, 0.64 %, for a day of windows back to back). Known devices are not counted:
// they prove themselves by their key. Codes sent are bounded in the same window, to a few more than
// the checks (a code is of use to a guesser only with a guess, so more codes give no more chances):
// 80 messages a day to one phone at most, and one address's short waits (10 in 10 minutes) come first.
constexpr int kPhoneGuesses = 16;
constexpr int kPhoneCodesSent = 20;
constexpr std::int64_t kPhoneWindowSeconds = 6 * 60 * 60;

// The codes the client reads: 1 done; -2 wrong password (counted by the phone sign-in);
// -5 the enterprise code is needed; the rest are refusals shown with their message.
constexpr int kWrongPassword = -2;
constexpr int kNeedsEnterpriseCode = -5;
constexpr int kRefused = -1;
// check-phone for a binding: the number belongs to another account (the binding screen's own alert).
constexpr int kPhoneTaken = -2;
constexpr const char* kPasswordSetText = "密码设置成功";


std::string minutesUntil(std::int64_t when, std::int64_t now) { return std::to_string((when - now + 59) / 60); }

// A new password: 6 to 20 characters, counted as the client's password fields count them.
bool passwordLengthFits(const std::string& password) {
  const std::size_t length = utf16Length(password);
  return length >= 6 && length <= 20;
}

// "+" and the country code, then the digits, as the client sends them.
void requirePhone(const std::string& phone) {
  bool ok = phone.size() >= 8 && phone.size() <= 20 && phone[0] == '+';
  for (std::size_t i = 1; ok && i < phone.size(); ++i) ok = phone[i] >= '0' && phone[i] <= '9';
  if (!ok) throw BadInput("手机号格式不正确");
}

// When the account has had its wrong passwords from everywhere and the device is not a known one,
// the end of that window; a password from there is then refused unchecked.
std::optional<std::int64_t> guessesBarredUntil(Database& db, std::int64_t user, bool knownDevice, std::int64_t now) {
  if (knownDevice) return std::nullopt;
  const auto row = db.queryOne("SELECT window_start, wrong FROM account_guesses WHERE user = ?", {user});
  if (!row || now - row->integer(0) >= kAccountGuessWindowSeconds || row->integer(1) < kAccountGuesses) {
    return std::nullopt;
  }
  return row->integer(0) + kAccountGuessWindowSeconds;
}

void countAccountGuess(Database& db, std::int64_t user, std::int64_t now) {
  const auto row = db.queryOne("SELECT window_start, wrong FROM account_guesses WHERE user = ?", {user});
  const bool current = row && now - row->integer(0) < kAccountGuessWindowSeconds;
  db.execute("INSERT INTO account_guesses (user, window_start, wrong) VALUES (?, ?, ?)"
             " ON CONFLICT (user) DO UPDATE SET window_start = excluded.window_start, wrong = excluded.wrong",
             {user, current ? row->integer(0) : now, current ? row->integer(1) + 1 : std::int64_t{1}});
}

// Checks a password against the user's hash under the attempt limits; the counts are written either
// way, so the caller's transaction commits on a wrong password too. Wrong passwords lock the account
// for the address they came from only, so nobody elsewhere can lock its owner out; and past the
// account's own bound from all addresses only its known devices keep being checked, so a guesser
// with many addresses is stopped while the owner's devices (and the SMS sign-in) still work.
std::optional<Json> refusePassword(ActionContext& context, std::int64_t user, const std::string& password,
                                   bool knownDevice) {
  const auto stored = context.db.queryOne("SELECT password_hash FROM users WHERE id = ?", {user});
  const auto count = context.db.queryOne(
      "SELECT failures, locked_until FROM sign_in_failures WHERE user = ? AND address = ?", {user, context.clientAddress});
  const std::int64_t lockedUntil = count ? count->integer(1) : 0;
  if (lockedUntil > context.now) return answer(-4, "密码错误次数过多，请" + minutesUntil(lockedUntil, context.now) + "分钟后再试");
  if (const auto barredUntil = guessesBarredUntil(context.db, user, knownDevice, context.now)) {
    return answer(-4, "该账号密码错误次数过多，请" + minutesUntil(*barredUntil, context.now) +
                          "分钟后再试，或在常用设备上登录、用短信验证码登录");
  }
  const PreparedPasswords* prepared = context.passwords;
  const bool matches = stored->isNull(0) ? false
                       : prepared && prepared->checked && prepared->password == password &&
                               prepared->storedHash == stored->text(0)
                           ? prepared->matches
                           : verifyPassword(password, stored->text(0));
  if (matches) {
    context.db.execute("DELETE FROM sign_in_failures WHERE user = ? AND address = ?", {user, context.clientAddress});
    return std::nullopt;
  }
  countAccountGuess(context.db, user, context.now);
  const std::int64_t failures = (count ? count->integer(0) : 0) + 1;
  const bool locks = failures >= kMaxPasswordFailures;
  context.db.execute(
      "INSERT INTO sign_in_failures (user, address, failures, locked_until) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (user, address) DO UPDATE SET failures = excluded.failures, locked_until = excluded.locked_until",
      {user, context.clientAddress, locks ? std::int64_t{0} : failures, locks ? context.now + kPasswordLockSeconds : 0});
  if (locks) return answer(-4, "密码错误次数过多，请15分钟后再试");
  return answer(kWrongPassword, "账号或密码错误");
}

// The codes of a phone counted from every address together, in the window now running.
struct PhoneCounts {
  std::int64_t windowStart = 0;
  std::int64_t wrong = 0;
  std::int64_t sent = 0;
};

PhoneCounts phoneCounts(Database& db, const std::string& phone, std::int64_t now) {
  const auto row = db.queryOne("SELECT window_start, wrong, sent FROM phone_codes WHERE phone = ?", {phone});
  if (!row || now - row->integer(0) >= kPhoneWindowSeconds) return {now, 0, 0};
  return {row->integer(0), row->integer(1), row->integer(2)};
}

void storePhoneCounts(Database& db, const std::string& phone, const PhoneCounts& counts) {
  db.execute("INSERT INTO phone_codes (phone, window_start, wrong, sent) VALUES (?, ?, ?, ?)"
             " ON CONFLICT (phone) DO UPDATE SET window_start = excluded.window_start, wrong = excluded.wrong,"
             " sent = excluded.sent",
             {phone, counts.windowStart, counts.wrong, counts.sent});
}

// Consumes the code this address asked for the phone when it matches; counts a wrong one against
// that code's attempt limit. A code is good only from the address that asked for it: guesses from
// elsewhere neither reach nor spoil it. Wrong codes from anything but a known device of the phone's
// owner count for the phone as well; past kPhoneGuesses only known devices are checked.
std::optional<Json> refuseCode(ActionContext& context, const std::string& phone, const std::string& code,
                               bool knownDevice) {
  const std::string& address = context.clientAddress;
  const auto row = context.db.queryOne(
      "SELECT code_hash, expires_at, attempts FROM sms_codes WHERE phone = ? AND address = ?", {phone, address});
  if (!row || row->text(0).empty() || row->integer(1) < context.now) return answer(-6, "验证码已失效，请重新获取");
  PhoneCounts counts = phoneCounts(context.db, phone, context.now);
  if (!knownDevice && counts.wrong >= kPhoneGuesses) {
    return answer(-6, "该手机号验证码错误次数过多，请" + minutesUntil(counts.windowStart + kPhoneWindowSeconds, context.now) +
                          "分钟后再试，或在常用设备上登录");
  }
  if (row->integer(2) >= kMaxCodeAttempts) return answer(-6, "验证码错误次数过多，请重新获取");
  if (!sameDigest(row->text(0), digestCode(context.settings.codeKey, phone, code))) {
    context.db.execute("UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ? AND address = ?", {phone, address});
    if (!knownDevice) {
      ++counts.wrong;
      storePhoneCounts(context.db, phone, counts);
    }
    return answer(-6, "验证码错误");
  }
  context.db.execute("UPDATE sms_codes SET code_hash = '', attempts = 0 WHERE phone = ? AND address = ?", {phone, address});
  return std::nullopt;
}

// The phone a code request or check of a signed-in caller names: the answer of a sign-in waiting for
// its step shows the account's phone masked, and the client may send it back so.
std::string phoneNamed(const ActionContext& context, const std::string& given) {
  if (!context.session || given.find('*') == std::string::npos) return given;
  const auto row = context.db.queryOne("SELECT COALESCE(phone, '') FROM users WHERE id = ?", {context.session->user});
  return row && !row->text(0).empty() && maskPhone(row->text(0)) == given ? row->text(0) : given;
}

// Whether the caller is a known device of the phone's owner: one holding its device key, or one whose
// sign-in on the owner's account is whole.
bool knownDeviceOfPhone(const ActionContext& context, const std::string& phone) {
  const auto owner = context.db.queryOne("SELECT id FROM users WHERE phone = ?", {phone});
  if (!owner) return false;
  if (context.session && context.session->step == SignInStep::None && context.session->user == owner->integer(0)) {
    return true;
  }
  return deviceKnown(context.db, owner->integer(0), context.optionalText("device_id"), context.optionalText("device_key"));
}

// The device a sign-in names, as long as the client's own identifiers are (32 hex digits) at most:
// it is stored, and shown in the device list.
std::string deviceIdOf(const ActionContext& context) {
  constexpr std::size_t kMaxDeviceId = 32;
  const std::string id = context.optionalText("device_id");
  std::size_t characters = 0;
  for (const char c : id) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > kMaxDeviceId) throw BadInput("参数格式错误：device_id");
  return id;
}

// How the device describes itself in the body, what the body leaves out as in `kept`. What is kept
// is what the rename allows, and the version as long.
DeviceDescription describedDevice(const ActionContext& context, DeviceDescription kept = {}) {
  if (const auto name = fieldText(context.body, "device_name")) kept.name = utf16Prefix(*name, kMaxDeviceName);
  if (const auto version = fieldText(context.body, "os_version")) kept.osVersion = utf16Prefix(*version, kMaxOsVersion);
  if (context.body.contains("device_token")) kept.token = deviceTokenOf(context);
  return kept;
}

// Records the device of a whole sign-in: a confirmed one, listed, signed in.
void recordDevice(ActionContext& context, std::int64_t user, const std::string& deviceId,
                  const DeviceDescription& description) {
  context.db.execute(
      "INSERT INTO devices (user, device_id, device_name, os_version, device_token, often, signed_in, last_login)"
      " VALUES (?, ?, ?, ?, ?, 1, 1, ?) ON CONFLICT (user, device_id) DO UPDATE SET device_name = excluded.device_name,"
      " os_version = excluded.os_version, device_token = excluded.device_token, often = 1, signed_in = 1,"
      " last_login = excluded.last_login",
      {user, deviceId, description.name, description.osVersion, description.token, context.now});
}

// The sign-in of the caller's session became whole: its device is confirmed and gets a new key, and
// the session a new token.
std::string completeSignIn(ActionContext& context, std::int64_t user) {
  const std::string deviceId = context.session->deviceId;
  recordDevice(context, user, deviceId, describedDevice(context, keptDescription(context.db, *context.session)));
  context.completeSignInStep();
  return issueDeviceKey(context.db, user, deviceId);
}

// What a sign-in of the user still waits for: the device confirmed by a code (a protected account
// with a phone, on a device that is not usual), or a phone bound (the enterprise forces protection
// and there is none); the client asks for the same steps.
SignInStep stepAfterSignIn(Database& db, std::int64_t user, bool usualDevice) {
  const auto row = db.queryOne(
      "SELECT u.protected, COALESCE(u.phone, ''), t.forced_protected FROM users u JOIN tenants t ON t.id = u.tenant"
      " WHERE u.id = ?",
      {user});
  const bool hasPhone = !row->text(1).empty();
  if (row->integer(0) != 0 && hasPhone && !usualDevice) return SignInStep::ConfirmDevice;
  if (!hasPhone && row->integer(2) != 0) return SignInStep::BindPhone;
  return SignInStep::None;
}

Json login(ActionContext& context) {
  const std::int64_t type = context.integer("login_type");
  const std::string account = context.text("user_code");
  const std::string secret = context.text("password");
  const std::string tenantCode = context.optionalText("tenant_code");
  if (type == 0 || type == 1) {
    requirePhone(account);
  } else if (type == 2) {
    if (tenantCode.empty()) return answer(kNeedsEnterpriseCode, "请输入企业代码");
    if (!context.db.queryOne("SELECT 1 FROM tenants WHERE code = ?", {tenantCode})) {
      return answer(kNeedsEnterpriseCode, "企业代码不存在，请重新输入");
    }
  } else {
    throw BadInput("参数格式错误：login_type");
  }
  const std::optional<Row> user = signInAccount(context.db, type, account, tenantCode);
  const std::string deviceId = deviceIdOf(context);
  const bool known = user && deviceKnown(context.db, user->integer(0), deviceId, context.optionalText("device_key"));

  if (type == 1) {
    if (auto refusal = refuseCode(context, account, secret, known)) return *refusal;
    if (!user) return answer(kRefused, "该手机号未注册");
  } else {
    // An unknown account and a wrong password read the same, so accounts cannot be probed.
    if (!user) return answer(kWrongPassword, "账号或密码错误");
    if (auto refusal = refusePassword(context, user->integer(0), secret, known)) return *refusal;
  }
  const std::int64_t id = user->integer(0);
  // Usual: a known device, a code that proved the phone, or the account's first device.
  const bool usual = known || type == 1 || !context.db.queryOne("SELECT 1 FROM devices WHERE user = ? AND often = 1", {id});
  const SignInStep step = stepAfterSignIn(context.db, id, usual);
  context.signIn(id, deviceId, step);
  if (step == SignInStep::None) {
    recordDevice(context, id, deviceId, describedDevice(context));
    const std::string key = issueDeviceKey(context.db, id, deviceId);
    return done({{"user_info", userInfo(context, id, deviceId)}, {"device_key", key}});
  }
  // Until the step is done the device is unconfirmed and unlisted, its description kept with the
  // session; a confirmed device recorded under that name is left as it is.
  const DeviceDescription description = describedDevice(context);
  keepDescription(context.db, *context.session, description);
  context.db.execute(
      "INSERT INTO devices (user, device_id, device_name, os_version, often, signed_in, last_login)"
      " VALUES (?, ?, ?, ?, 0, 1, ?) ON CONFLICT (user, device_id) DO UPDATE SET device_name = excluded.device_name,"
      " os_version = excluded.os_version, signed_in = 1, last_login = excluded.last_login WHERE often = 0",
      {id, deviceId, description.name, description.osVersion, context.now});
  Json info = userInfo(context, id, deviceId);
  info["often_device"] = usual ? 1 : 0;
  // Nothing the password alone must not give: the IM password, and for a device to confirm the
  // screen-lock pattern and the whole phone number, come once the step is done.
  info["im"]["im_user_password"] = "";
  if (step == SignInStep::ConfirmDevice) {
    info["im"]["enable"] = 0;
    info["gesture_password"] = "";
    info["phone"] = maskPhone(info["phone"].get<std::string>());
  }
  return done({{"user_info", info}});
}

// Codes are kept per phone and asking address: asking from elsewhere neither replaces the owner's
// code nor uses up what the owner may ask.
Json getCaptcha(ActionContext& context) {
  const std::string phone = phoneNamed(context, context.text("phone"));
  requirePhone(phone);
  const std::string& address = context.clientAddress;
  const std::int64_t now = context.now;
  const auto row =
      context.db.queryOne("SELECT window_start, sent_in_window FROM sms_codes WHERE phone = ? AND address = ?", {phone, address});
  const bool current = row && now - row->integer(0) < kCodeWindowSeconds;
  const std::int64_t windowStart = current ? row->integer(0) : now;
  const std::int64_t sent = current ? row->integer(1) : 0;
  if (sent >= kCodesPerWindow) {
    return answer(kRefused, "验证码获取过于频繁，请" + minutesUntil(windowStart + kCodeWindowSeconds, now) + "分钟后再试");
  }
  // Codes to one phone from everywhere together: no flood of messages, and no more codes than guesses.
  const bool known = knownDeviceOfPhone(context, phone);
  PhoneCounts counts = phoneCounts(context.db, phone, now);
  if (!known && counts.sent >= kPhoneCodesSent) {
    return answer(kRefused, "该手机号验证码发送过于频繁，请" + minutesUntil(counts.windowStart + kPhoneWindowSeconds, now) +
                                "分钟后再试，或在常用设备上登录");
  }
  // Rows whose window and code have both run out say nothing any more.
  context.db.execute("DELETE FROM sms_codes WHERE window_start <= ? AND expires_at <= ?", {now - kCodeWindowSeconds, now});
  context.db.execute("DELETE FROM phone_codes WHERE window_start <= ?", {now - kPhoneWindowSeconds});
  const std::string code = context.settings.fixedSmsCode.empty() ? randomDigits(4) : context.settings.fixedSmsCode;
  context.db.execute(
      "INSERT INTO sms_codes (phone, address, code_hash, expires_at, attempts, window_start, sent_in_window)"
      " VALUES (?, ?, ?, ?, 0, ?, ?) ON CONFLICT (phone, address) DO UPDATE SET code_hash = excluded.code_hash,"
      " expires_at = excluded.expires_at, attempts = 0, window_start = excluded.window_start,"
      " sent_in_window = excluded.sent_in_window",
      {phone, address, digestCode(context.settings.codeKey, phone, code), now + kCodeLifetimeSeconds, windowStart,
       sent + 1});
  if (!known) {
    ++counts.sent;
    storePhoneCounts(context.db, phone, counts);
  }
  // No SMS gateway here: the code goes to the log, where the person trying the app reads it.
  logLine("SMS code for " + maskPhone(phone) + ": " + code);
  return done();
}

Json verifyCaptcha(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string phone = phoneNamed(context, context.text("phone"));
  const auto bound = context.db.queryOne("SELECT 1 FROM users WHERE id = ? AND phone = ?", {user, phone});
  if (!bound) return answer(kRefused, "手机号与当前账号不符");
  // A whole session is the owner's device; one that waits to confirm its device is not yet.
  const bool confirming = context.session->step == SignInStep::ConfirmDevice;
  if (auto refusal = refuseCode(context, phone, context.text("captcha"), !confirming)) return *refusal;
  if (!confirming) {
    // The device confirmed is the one this session signed in on, whatever the body names.
    const auto kept = context.db.queryOne(
        "SELECT device_name, os_version, device_token FROM devices WHERE user = ? AND device_id = ?",
        {user, context.session->deviceId});
    const DeviceDescription recorded =
        kept ? DeviceDescription{kept->text(0), kept->text(1), kept->text(2)} : DeviceDescription{};
    recordDevice(context, user, context.session->deviceId, describedDevice(context, recorded));
    noteProof(context.db, *context.session, context.now);
    return done();
  }
  const std::string key = completeSignIn(context, user);
  // What the sign-in's answer held back.
  return done({{"user_info", userInfo(context, user, context.session->deviceId)}, {"device_key", key}});
}

Json checkPhone(ActionContext& context) {
  const std::string phone = context.text("phone");
  requirePhone(phone);
  const std::string type = context.text("type");
  const auto owner = context.db.queryOne("SELECT bmr_user_id FROM users WHERE phone = ?", {phone});
  if (type == "0") return owner ? done() : answer(kRefused, "该手机号未注册");
  if (type == "1") {
    // Free, or already the caller's own.
    if (owner && (!context.session || owner->text(0) != context.session->bmrUserId)) {
      return answer(kPhoneTaken, "该手机号已被绑定");
    }
    return done();
  }
  throw BadInput("参数格式错误：type");
}

Json bindPhone(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string phone = context.text("phone");
  requirePhone(phone);
  const auto owner = context.db.queryOne("SELECT id FROM users WHERE phone = ?", {phone});
  if (owner && owner->integer(0) != user) return answer(kRefused, "该手机号已被其他账号绑定");
  // The owner's own whole session binding its phone again is a known device of that phone.
  const bool known = context.session->step == SignInStep::None && owner.has_value();
  if (auto refusal = refuseCode(context, phone, context.text("password"), known)) return *refusal;
  context.db.execute("UPDATE users SET phone = ?, protected = 1 WHERE id = ?", {phone, user});
  if (context.session->step != SignInStep::BindPhone) return done();
  return done({{"device_key", completeSignIn(context, user)}});
}

Json unbindPhone(ActionContext& context) {
  const std::int64_t user = context.user();
  const auto row = context.db.queryOne(
      "SELECT COALESCE(u.erp_user_code, ''), t.forced_protected FROM users u JOIN tenants t ON t.id = u.tenant"
      " WHERE u.id = ?",
      {user});
  // Without an enterprise account the phone is the only way in.
  if (row->text(0).empty()) return answer(kRefused, "手机号是当前账号唯一的登录方式，不能解除绑定");
  // Protection needs the phone; the client asks first, the server holds the rule.
  if (row->integer(1) != 0) return answer(kRefused, "当前企业要求必须开启帐号保护");
  context.db.execute("UPDATE users SET phone = NULL, protected = 0 WHERE id = ?", {user});
  return done();
}

Json setPassword(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string password = context.text("password");
  if (!passwordLengthFits(password)) return answer(kRefused, "密码长度应为6到20位");
  // The client sets a password right after a sign-in or after confirming the current one.
  if (!context.recentlyProven()) return answer(kRefused, "请先验证原密码，或用验证码登录后再设置密码");
  const PreparedPasswords* prepared = context.passwords;
  const std::string hash =
      prepared && prepared->password == password && !prepared->newHash.empty() ? prepared->newHash : hashPassword(password);
  context.db.execute("UPDATE users SET password_hash = ?, failed_passwords = 0, locked_until = 0 WHERE id = ?",
                     {hash, user});
  context.db.execute("DELETE FROM sign_in_failures WHERE user = ?", {user});
  // Whoever knew the old password is signed out everywhere; the device that changed it stays in.
  endOtherSessions(context.db, *context.session);
  rotateImPassword(context, user);
  // The client's word of success is this message: without it the change ends silently.
  return answer(1, kPasswordSetText);
}

Json verifyPasswordAction(ActionContext& context) {
  const std::int64_t user = context.user();
  // A signed-in caller is past the account's bar: it is the owner's device.
  if (auto refusal = refusePassword(context, user, context.text("password"), true)) return *refusal;
  noteProof(context.db, *context.session, context.now);
  return done();
}

// The device must still be signed in for this user; a removed or signed-out device ends the session.
std::optional<Json> refuseDevice(ActionContext& context, std::int64_t user) {
  const auto device = context.db.queryOne("SELECT signed_in FROM devices WHERE user = ? AND device_id = ?",
                                          {user, context.text("device_id")});
  if (!device) return answer(-2, "当前设备已被移除，请重新登录");
  if (device->integer(0) == 0) return answer(-3, "当前设备已退出登录，请重新登录");
  return std::nullopt;
}

Json getUserInfo(ActionContext& context) {
  const std::optional<std::int64_t> user = context.user();
  // A sign-in waiting to bind its phone has no device recorded yet: its session stands for it.
  if (context.session->step == SignInStep::None) {
    if (auto refusal = refuseDevice(context, *user)) return *refusal;
  }
  const std::string tenantCode = context.optionalText("tenant_code");
  const auto tenant = context.db.queryOne("SELECT t.code FROM tenants t JOIN users u ON u.tenant = t.id WHERE u.id = ?",
                                          {*user});
  if (!tenantCode.empty() && tenant->text(0) != tenantCode) return answer(-4, "企业信息已变更，请重新登录");
  return done({{"user_info", userInfo(context, *user, context.text("device_id"))}});
}

Json logoff(ActionContext& context) {
  const std::int64_t user = context.user();
  context.sessionEnded = true;
  // A sign-in still at its step ends itself only: it may not sign a confirmed device of that name out.
  if (context.session->step != SignInStep::None) {
    context.db.execute("UPDATE devices SET signed_in = 0 WHERE user = ? AND device_id = ? AND often = 0",
                       {user, context.session->deviceId});
    endSession(context.db, *context.session);
    return done();
  }
  const std::string deviceId = context.text("device_id");
  context.db.execute("UPDATE devices SET signed_in = 0 WHERE user = ? AND device_id = ?", {user, deviceId});
  endSessions(context.db, user, deviceId);
  endSessions(context.db, user, context.session->deviceId);
  return done();
}

Json updateDeviceToken(ActionContext& context) {
  const std::int64_t user = context.user();
  context.db.execute("UPDATE devices SET device_token = ? WHERE user = ? AND device_id = ?",
                     {deviceTokenOf(context), user, context.text("device_id")});
  return done();
}

Json setAccountProtectStatus(ActionContext& context) {
  const std::int64_t user = context.user();
  const bool wanted = context.flag("protected");
  const auto row = context.db.queryOne(
      "SELECT COALESCE(u.phone, ''), t.forced_protected FROM users u JOIN tenants t ON t.id = u.tenant WHERE u.id = ?",
      {user});
  if (wanted && row->text(0).empty()) return answer(kRefused, "请先绑定手机号");
  if (!wanted && row->integer(1) != 0) return answer(kRefused, "当前企业要求必须开启帐号保护");
  context.db.execute("UPDATE users SET protected = ? WHERE id = ?", {static_cast<std::int64_t>(wanted), user});
  return done();
}

}  // namespace

namespace {

// The fields of a request that has a password to check or hash, read as the action reads them (a
// field the action would take and this would not leaves the check to the writers' turn).
struct PasswordFields {
  std::string password;
  std::int64_t loginType = -1;
  std::string account;
  std::string tenantCode;
  std::string deviceId;
  std::string deviceKey;
};

std::optional<PasswordFields> passwordFields(const std::string& action, const Json& body) {
  if (action != "login" && action != "verify-password" && action != "set-password") return std::nullopt;
  try {
    PasswordFields fields;
    const auto password = fieldText(body, "password");
    if (!password) return std::nullopt;
    fields.password = *password;
    if (action != "login") return fields;
    const auto type = fieldText(body, "login_type");
    const auto account = fieldText(body, "user_code");
    if (!type || !account) return std::nullopt;
    std::size_t used = 0;
    fields.loginType = std::stoll(*type, &used);
    if (used != type->size() || (fields.loginType != 0 && fields.loginType != 2)) return std::nullopt;
    fields.account = *account;
    fields.tenantCode = fieldText(body, "tenant_code").value_or("");
    fields.deviceId = fieldText(body, "device_id").value_or("");
    fields.deviceKey = fieldText(body, "device_key").value_or("");
    return fields;
  } catch (const std::exception&) {
    return std::nullopt;  // the action refuses the field itself
  }
}

}  // namespace

std::optional<Json> passwordWork(const std::string& action, const Json& body) {
  const auto fields = passwordFields(action, body);
  if (!fields) return std::nullopt;
  return Json{{"password", fields->password}, {"login_type", fields->loginType}, {"user_code", fields->account},
              {"tenant_code", fields->tenantCode}, {"device_id", fields->deviceId},
              {"device_key", fields->deviceKey}};
}

PreparedPasswords preparePasswords(const std::string& action, const Json& body, Database& db,
                                   const std::string& sessionToken, std::int64_t now) {
  PreparedPasswords prepared;
  const auto fields = passwordFields(action, body);
  if (!fields) return prepared;
  prepared.password = fields->password;
  if (action == "set-password") {
    if (passwordLengthFits(prepared.password)) prepared.newHash = hashPassword(prepared.password);
    return prepared;
  }
  std::optional<Row> account;
  try {
    if (action == "verify-password") {
      if (const auto session = findSession(db, sessionToken, now)) {
        account = db.queryOne("SELECT id, password_hash FROM users WHERE id = ?", {session->user});
      }
    } else {
      account = signInAccount(db, fields->loginType, fields->account, fields->tenantCode);
      // Refused unchecked (by the action) while the account's guesses are used up for this device.
      if (account && guessesBarredUntil(db, account->integer(0),
                                        deviceKnown(db, account->integer(0), fields->deviceId, fields->deviceKey), now)) {
        return prepared;
      }
    }
  } catch (const DatabaseError&) {
    return prepared;  // the action itself will meet the fault and answer it
  }
  // An account without a password (or none at all) costs a hash as well: the time tells nothing.
  static const std::string standIn = hashPassword("stand-in for an unknown account");
  prepared.checked = true;
  if (!account || account->isNull(1)) {
    verifyPassword(prepared.password, standIn);
    return prepared;
  }
  prepared.storedHash = account->text(1);
  prepared.matches = verifyPassword(prepared.password, prepared.storedHash);
  return prepared;
}

void addAccountActions(ActionTable& table) {
  table["login"] = login;
  table["get-captcha"] = getCaptcha;
  table["verify-captcha"] = verifyCaptcha;
  table["check-phone"] = checkPhone;
  table["bind-phone"] = bindPhone;
  table["unbind-phone"] = unbindPhone;
  table["set-password"] = setPassword;
  table["verify-password"] = verifyPasswordAction;
  table["get-user-info"] = getUserInfo;
  table["logoff"] = logoff;
  table["update-device-token"] = updateDeviceToken;
  table["set-account-protect-status"] = setAccountProtectStatus;
}

}  // namespace cfserver
