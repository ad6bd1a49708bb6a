#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// Class operations used everywhere; never instantiated. Implemented by concern in Utility*.cpp.
class Utility final {
 public:
  // --- Answer envelope, defensive readers and JSON text (UtilityEnvelope.cpp)

  // Always {"success", "code", "data" (an object), "message"}; never fails.
  static Value parseHttpResponse(const std::string& answer);
  // A text as it is, a number (or boolean) as its plain decimal text, "" for anything else.
  static std::string noneNullString(const Value& object);
  // A number as it is; a text by its 32-bit integer reading; the default for anything else.
  static Value numberWithObject(const Value& object, const Value& defaultValue);
  static bool boolWithObject(const Value& object, bool defaultValue);
  // Pretty-printed JSON of a dictionary or array; "" for null; nullopt (and a console line) on failure.
  static std::optional<std::string> idToJsonString(const Value& object);
  // A dictionary or array; nullopt (and a console line) for anything else.
  static std::optional<Value> idWithJsonString(const std::string& text);
  // Only decimal digits and line feeds (the empty text included).
  static bool isNumber(const std::string& text);
  // Whether `list` holds the person of `contact`, by "bmr_user_id" or else "bmrUserId".
  static bool myContainsContact(const Value& list, const Value& contact);

  // --- Light-app addresses and login identity (UtilityUrl.cpp, UtilityLogin.cpp)

  // The address marked "__from=bmr" with the encrypted user id; "" for an empty or missing address.
  static std::string makeUrl(const Value& address);
  // The stored user id under the app cipher, Base64; nullopt when no user id is stored.
  static std::optional<std::string> makeAesBmrUserId();
  // Query names to raw (undecoded) values; empty without "?".
  static Value getUrlParams(const std::string& address);
  // The "login" body; a missing value ends the body at its place.
  static Value makeLoginRequestBody(const std::optional<std::string>& userCode,
                                    const std::optional<std::string>& pwd, int loginType,
                                    const std::optional<std::string>& tenantCode);
  static std::string getNameByCode(const std::string& code);

  // --- Per-user folders (UtilityPaths.cpp)

  // Documents/<user id>, created when missing. A user id that is not a plain folder name (empty,
  // "." or "..", or holding "/" or a zero byte) never becomes a path: the signed-out folder serves.
  static std::string documentsDirectory();
  static bool isPlainPathComponent(const std::string& name);

  Utility() = delete;
};
