/*
 * Gives a confirmed device a secret and later checks that secret to tell whether a request comes
 * from such a device. The key leaves here in clear only as the return value; the devices row gets
 * its digest. A later request is first resolved to an account by the same lookup that serves
 * sign-ins, then its key's digest is compared with the stored one.
 */
#include "server/DeviceKeys.h"

#include "server/Actions.h"
#include "server/Passwords.h"
#include "server/Sessions.h"

namespace cfserver {

namespace {

constexpr int kDeviceKeyBytes = 32;

}  // namespace

std::string issueDeviceKey(Database& db, std::int64_t user, const std::string& deviceId) {
  const std::string key = randomToken(kDeviceKeyBytes);
  db.execute("UPDATE devices SET key_hash = ? WHERE user = ? AND device_id = ?",
             {secretDigest(key), user, deviceId});
  return key;
}

bool deviceKnown(Database& db, std::int64_t user, const std::string& deviceId, const std::string& deviceKey) {
  // A key of any length but 64 is turned away before the database is asked.
  if (deviceKey.size() != 2 * kDeviceKeyBytes) return false;
  const auto row =
      db.queryOne("SELECT often, key_hash FROM devices WHERE user = ? AND device_id = ?", {user, deviceId});
  // An unconfirmed device holds no key; the compare takes as long wherever the digests differ.
  return row && row->integer(0) == 1 && sameDigest(secretDigest(deviceKey), row->text(1));
}

std::optional<Row> signInAccount(Database& db, std::int64_t type, const std::string& account,
                                 const std::string& tenantCode) {
  // The tenant code is bound twice: when it is empty the first test is true and the phone alone
  // decides, otherwise the tenant must match too.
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

bool knownDeviceRequest(Database& db, const std::string& action, const Json& body) {
  if (action != "login" && action != "get-captcha") return false;
  try {
    const std::string key = fieldText(body, "device_key").value_or("");
    if (key.empty()) return false;
    std::optional<Row> account;
    if (action == "get-captcha") {
      account = signInAccount(db, 0, fieldText(body, "phone").value_or(""), "");
    } else {
      const std::string type = fieldText(body, "login_type").value_or("");
      // Only these three exact strings reach std::stoll, so it cannot throw on other text.
      if (type != "0" && type != "1" && type != "2") return false;
      account = signInAccount(db, std::stoll(type), fieldText(body, "user_code").value_or(""),
                              fieldText(body, "tenant_code").value_or(""));
    }
    return account && deviceKnown(db, account->integer(0), fieldText(body, "device_id").value_or(""), key);
  } catch (const BadInput&) {
    return false;  // the action refuses the field itself
  }
}

}  // namespace cfserver
