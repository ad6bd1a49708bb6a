// Sign-in, codes, phone binding, passwords and the signed-in user's record.
#include "server/Actions.h"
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
// checked only on a device the account signed in on before.
constexpr int kAccountGuesses = 20;
constexpr std::int64_t kAccountGuessWindowSeconds = 15 * 60;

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

// When the account has had its wrong passwords from everywhere and `deviceId` is not one it signed in
// on (and kept), the end of that window; a password from there is then refused unchecked.
std::optional<std::int64_t> guessesBarredUntil(Database& db, std::int64_t user, const std::string& deviceId,
                                               std::int64_t now) {
  const auto row = db.queryOne("SELECT window_start, wrong FROM account_guesses WHERE user = ?", {user});
  if (!row || now - row->integer(0) >= kAccountGuessWindowSeconds || row->integer(1) < kAccountGuesses) {
    return std::nullopt;
  }
  if (!deviceId.empty() && db.queryOne("SELECT 1 FROM devices WHERE user = ? AND device_id = ?", {user, deviceId})) {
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
// account's own bound from all addresses only the devices it signed in on keep being checked, so a
// guesser with many addresses is stopped while the owner's devices (and the SMS sign-in) still work.
std::optional<Json> refusePassword(ActionContext& context, std::int64_t user, const std::string& password,
                                   const std::string& deviceId) {
  const auto stored = context.db.queryOne("SELECT password_hash FROM users WHERE id = ?", {user});
  const auto count = context.db.queryOne(
      "SELECT failures, locked_until FROM sign_in_failures WHERE user = ? AND address = ?", {user, context.clientAddress});
  const std::int64_t lockedUntil = count ? count->integer(1) : 0;
  if (lockedUntil > context.now) return answer(-4, "密码错误次数过多，请" + minutesUntil(lockedUntil, context.now) + "分钟后再试");
  if (const auto barredUntil = guessesBarredUntil(context.db, user, deviceId, context.now)) {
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

// Consumes the code this address asked for the phone when it matches; counts a wrong one against
// that code's attempt limit. A code is good only from the address that asked for it: guesses from
// elsewhere neither reach nor spoil it.
std::optional<Json> refuseCode(ActionContext& context, const std::string& phone, const std::string& code) {
  const std::string& address = context.clientAddress;
  const auto row = context.db.queryOne(
      "SELECT code_hash, expires_at, attempts FROM sms_codes WHERE phone = ? AND address = ?", {phone, address});
  if (!row || row->text(0).empty() || row->integer(1) < context.now) return answer(-6, "验证码已失效，请重新获取");
  if (row->integer(2) >= kMaxCodeAttempts) return answer(-6, "验证码错误次数过多，请重新获取");
  if (!sameDigest(row->text(0), digestCode(context.settings.codeKey, phone, code))) {
    context.db.execute("UPDATE sms_codes SET attempts = attempts + 1 WHERE phone = ? AND address = ?", {phone, address});
    return answer(-6, "验证码错误");
  }
  context.db.execute("UPDATE sms_codes SET code_hash = '', attempts = 0 WHERE phone = ? AND address = ?", {phone, address});
  return std::nullopt;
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

// Records the device for the user; a new device is usual only when it is the user's first or the
// sign-in proved the phone. The device names itself here (its name as the device has it): what is
// kept is what the rename allows, and the version as long.
void recordDevice(ActionContext& context, std::int64_t user, const std::string& deviceId, bool provesPhone) {
  const std::string name = utf16Prefix(context.optionalText("device_name"), kMaxDeviceName);
  const std::string osVersion = utf16Prefix(context.optionalText("os_version"), kMaxOsVersion);
  const std::string token = deviceTokenOf(context);
  const auto existing = context.db.queryOne("SELECT id FROM devices WHERE user = ? AND device_id = ?", {user, deviceId});
  if (existing) {
    context.db.execute(
        "UPDATE devices SET signed_in = 1, last_login = ?, device_name = ?, os_version = ?, device_token = ?,"
        " often = often OR ? WHERE id = ?",
        {context.now, name, osVersion, token, static_cast<std::int64_t>(provesPhone), existing->integer(0)});
    return;
  }
  const auto others = context.db.queryOne("SELECT COUNT(*) FROM devices WHERE user = ?", {user});
  const bool often = provesPhone || others->integer(0) == 0;
  context.db.execute(
      "INSERT INTO devices (user, device_id, device_name, os_version, device_token, often, signed_in, last_login)"
      " VALUES (?, ?, ?, ?, ?, ?, 1, ?)",
      {user, deviceId, name, osVersion, token, static_cast<std::int64_t>(often), context.now});
}

// What the sign-in of the user on the device still waits for: the device confirmed by a code (a
// protected account with a phone, on a device that is not usual), or a phone bound (the enterprise
// forces protection and there is none); the client asks for the same steps.
SignInStep stepAfterSignIn(Database& db, std::int64_t user, const std::string& deviceId) {
  const auto row = db.queryOne(
      "SELECT u.protected, COALESCE(u.phone, ''), t.forced_protected, COALESCE(d.often, 0) FROM users u"
      " JOIN tenants t ON t.id = u.tenant LEFT JOIN devices d ON d.user = u.id AND d.device_id = ? WHERE u.id = ?",
      {deviceId, user});
  const bool hasPhone = !row->text(1).empty();
  if (row->integer(0) != 0 && hasPhone && row->integer(3) == 0) return SignInStep::ConfirmDevice;
  if (!hasPhone && row->integer(2) != 0) return SignInStep::BindPhone;
  return SignInStep::None;
}

// The account a sign-in names: by phone (types 0 and 1) or by enterprise account (type 2).
std::optional<Row> signInAccount(Database& db, std::int64_t type, const std::string& account,
                                 const std::string& tenantCode) {
  if (type == 0 || type == 1) {
    return db.queryOne(
        "SELECT u.id, u.password_hash FROM users u JOIN tenants t ON t.id = u.tenant WHERE u.phone = ?"
        " AND (? = '' OR t.code = ?)",
        {account, tenantCode, tenantCode});
  }
  return db.queryOne(
      "SELECT u.id, u.password_hash FROM users u JOIN tenants t ON t.id = u.tenant WHERE t.code = ?"
      " AND u.erp_user_code = ?",
      {tenantCode, account});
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

  if (type == 1) {
    if (auto refusal = refuseCode(context, account, secret)) return *refusal;
    if (!user) return answer(kRefused, "该手机号未注册");
  } else {
    // An unknown account and a wrong password read the same, so accounts cannot be probed.
    if (!user) return answer(kWrongPassword, "账号或密码错误");
    if (auto refusal = refusePassword(context, user->integer(0), secret, deviceIdOf(context))) return *refusal;
  }
  const std::int64_t id = user->integer(0);
  const std::string deviceId = deviceIdOf(context);
  recordDevice(context, id, deviceId, type == 1);
  const SignInStep step = stepAfterSignIn(context.db, id, deviceId);
  context.signIn(id, deviceId, step);
  Json info = userInfo(context, id, deviceId);
  if (step == SignInStep::ConfirmDevice) {
    // Nothing the password alone must not give: the IM password and the screen-lock pattern come
    // with the confirmation.
    info["im"]["enable"] = 0;
    info["im"]["im_user_password"] = "";
    info["gesture_password"] = "";
  }
  return done({{"user_info", info}});
}

// Codes are kept per phone and asking address: asking from elsewhere neither replaces the owner's
// code nor uses up what the owner may ask.
Json getCaptcha(ActionContext& context) {
  const std::string phone = context.text("phone");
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
  // Rows whose window and code have both run out say nothing any more.
  context.db.execute("DELETE FROM sms_codes WHERE window_start <= ? AND expires_at <= ?", {now - kCodeWindowSeconds, now});
  const std::string code = context.settings.fixedSmsCode.empty() ? randomDigits(4) : context.settings.fixedSmsCode;
  context.db.execute(
      "INSERT INTO sms_codes (phone, address, code_hash, expires_at, attempts, window_start, sent_in_window)"
      " VALUES (?, ?, ?, ?, 0, ?, ?) ON CONFLICT (phone, address) DO UPDATE SET code_hash = excluded.code_hash,"
      " expires_at = excluded.expires_at, attempts = 0, window_start = excluded.window_start,"
      " sent_in_window = excluded.sent_in_window",
      {phone, address, digestCode(context.settings.codeKey, phone, code), now + kCodeLifetimeSeconds, windowStart,
       sent + 1});
  // No SMS gateway here: the code goes to the log, where the person trying the app reads it.
  logLine("SMS code for " + maskPhone(phone) + ": " + code);
  return done();
}

Json verifyCaptcha(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string phone = context.text("phone");
  const auto bound = context.db.queryOne("SELECT 1 FROM users WHERE id = ? AND phone = ?", {user, phone});
  if (!bound) return answer(kRefused, "手机号与当前账号不符");
  if (auto refusal = refuseCode(context, phone, context.text("captcha"))) return *refusal;
  // The device confirmed is the one this session signed in on, whatever the body names.
  const std::string deviceId = context.session->deviceId;
  recordDevice(context, user, deviceId, true);
  noteProof(context.db, *context.session, context.now);
  if (context.session->step != SignInStep::ConfirmDevice) return done();
  context.completeSignInStep();
  // What the sign-in's answer held back.
  return done({{"user_info", userInfo(context, user, deviceId)}});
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
  if (auto refusal = refuseCode(context, phone, context.text("password"))) return *refusal;
  context.db.execute("UPDATE users SET phone = ?, protected = 1 WHERE id = ?", {phone, user});
  if (context.session->step == SignInStep::BindPhone) context.completeSignInStep();
  return done();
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
  if (auto refusal = refusePassword(context, user, context.text("password"), context.session->deviceId)) return *refusal;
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
  if (auto refusal = refuseDevice(context, *user)) return *refusal;
  const std::string tenantCode = context.optionalText("tenant_code");
  const auto tenant = context.db.queryOne("SELECT t.code FROM tenants t JOIN users u ON u.tenant = t.id WHERE u.id = ?",
                                          {*user});
  if (!tenantCode.empty() && tenant->text(0) != tenantCode) return answer(-4, "企业信息已变更，请重新登录");
  return done({{"user_info", userInfo(context, *user, context.text("device_id"))}});
}

Json logoff(ActionContext& context) {
  const std::int64_t user = context.user();
  // A sign-in still at its step ends itself only: it may not sign the account's other devices out.
  const std::string deviceId =
      context.session->step == SignInStep::None ? context.text("device_id") : context.session->deviceId;
  context.db.execute("UPDATE devices SET signed_in = 0 WHERE user = ? AND device_id = ?", {user, deviceId});
  endSessions(context.db, user, deviceId);
  endSessions(context.db, user, context.session->deviceId);
  context.sessionEnded = true;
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
              {"tenant_code", fields->tenantCode}, {"device_id", fields->deviceId}};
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
      if (account && guessesBarredUntil(db, account->integer(0), fields->deviceId, now)) return prepared;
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
