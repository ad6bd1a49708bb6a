#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The secret the app server gives this device each time a sign-in on it becomes whole; the next
// sign-in and code request send it, so the server knows the device by more than its identifier,
// which any caller could name. It lives in the keychain alone: never in the user defaults or the
// user info, never handed to a page, never written to the log.
namespace DeviceKey {

// The keychain account (application's own service) and the field of the answers and bodies.
inline constexpr const char* kAccount = "device_key";
inline constexpr const char* kField = "device_key";
// The start of the server's word that this device was removed from the account's devices.
inline constexpr const char* kDeviceRemovedText = "当前设备已被移除";

// The key kept; nothing when there is none (an empty item is none).
std::optional<std::string> stored();
// Keeps the key of a successful answer's "data" when it holds one in the server's form (64
// lowercase hex digits), replacing the one kept; true when it did.
bool keepFrom(const Value& data);
// Deletes the key kept (this device is no longer one of the account's).
void forget();
// Whether an answer envelope says this device was removed.
bool saysDeviceRemoved(const Value& envelope);

}  // namespace DeviceKey
