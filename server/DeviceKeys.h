#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "server/Database.h"
#include "server/Wire.h"

// A device the account knows proves itself with a secret the server gave it when a sign-in there
// became whole; the device id is only the name the device gives itself, anyone can give it too.
// The server keeps the secret's SHA-256 alone, in the device's row, so it ends with the row (the
// device removed from the list).
namespace cfserver {

// A new secret for the user's device (64 hex digits), replacing its earlier one; the device's row
// must exist.
std::string issueDeviceKey(Database& db, std::int64_t user, const std::string& deviceId);
// The device is one of the user's confirmed devices (its sign-in became whole at least once) and the
// key is the one it was given last.
bool deviceKnown(Database& db, std::int64_t user, const std::string& deviceId, const std::string& deviceKey);

// The account a sign-in names: by phone (types 0 and 1) or by enterprise account (type 2); columns
// id, password_hash.
std::optional<Row> signInAccount(Database& db, std::int64_t type, const std::string& account,
                                 const std::string& tenantCode);
// Whether a sign-in ("login") or a code request ("get-captcha") comes from a known device of the
// account it names, by the body's "device_id" and "device_key"; false for any other action, and
// for a body that does not read.
bool knownDeviceRequest(Database& db, const std::string& action, const Json& body);

}  // namespace cfserver
