/*
 * Adds the origin and the encrypted user id to web addresses, and reads the parameters of an
 * address. makeUrl takes the fragment off, settles the scheme, drops older copies of its two
 * parameters and appends fresh ones. The id comes from makeAesBmrUserId as Base64 and is then
 * URL-encoded.
 */
#include <nlohmann/json.hpp>

#include <cctype>

#include "app/core/AppDeployment.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

std::string Utility::makeUrl(const Value& address) {
  std::string url = noneNullString(address);
  if (url.empty()) return {};

  // The fragment comes off first and goes back last; parameters placed behind "#" would belong to
  // it and not reach the server.
  std::string fragment;
  if (const auto hash = url.find('#'); hash != std::string::npos) {
    fragment = url.substr(hash);
    url.erase(hash);
  }
  // Base64 text can hold "+", "/" and "=", which have meanings of their own in a query. If there
  // is no id, the parameter is sent with an empty value.
  const std::string identity = NSString_URLEncoding::URLEncodedString(makeAesBmrUserId().value_or(""));
  // Only the two lower-case schemes count; anything else is taken for a bare host. An upper-case
  // scheme would become "http://HTTPS://...", so a scheme is compared without regard to case.
  if (!startsWith(url, "http://") && !startsWith(url, "https://")) {
    const auto colon = url.find("://");
    const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    std::string lowered = scheme;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered == "http" || lowered == "https") {
      url = lowered + url.substr(colon);
    } else {
      url = "http://" + url;
    }
  }

  const auto question = url.find('?');
  if (question == std::string::npos) return url + "?__from=bmr&bmr_user_id=" + identity + fragment;

  std::string base = url.substr(0, question + 1);
  const std::string query = url.substr(question + 1);
  if (!query.empty()) {
    std::size_t start = 0;
    while (true) {
      const auto amp = query.find('&', start);
      const std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      const std::string name = piece.substr(0, piece.find('='));
      // Dropping the old copies keeps an address that passes through here twice from carrying them
      // twice. Other pieces keep their order and their text.
      if (name != "__from" && name != "bmr_user_id") base += piece + "&";
      if (amp == std::string::npos) break;
      start = amp + 1;
    }
  }
  return base + "__from=bmr&bmr_user_id=" + identity + fragment;
}

std::optional<std::string> Utility::makeAesBmrUserId() {
  const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // Anything but a string or a number counts as no user, and makeUrl treats that like a failed
  // encryption.
  if (!stored.is_string() && !stored.is_number()) return std::nullopt;
  const std::string userId = noneNullString(stored);
  const std::string key = AppDeployment::appKeyText();
  const auto cipher = NSData_Vantrel::AESEncryptData(Data(userId.begin(), userId.end()), Data(key.begin(), key.end()));
  if (!cipher) return std::nullopt;
  return NSData_Vantrel::base64Encoding(*cipher);
}

// Names and values are returned as written, without URL decoding.
Value Utility::getUrlParams(const std::string& address) {
  Value params = Value::object();
  const auto question = address.find('?');
  if (question == std::string::npos) return params;
  const std::string query = address.substr(question + 1);
  std::size_t start = 0;
  while (true) {
    const auto amp = query.find('&', start);
    const std::string piece = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    const auto equals = piece.find('=');
    if (equals != std::string::npos) {
      const auto second = piece.find('=', equals + 1);
      // A later piece replaces an earlier one of the same name, and a piece without "=" adds
      // nothing: "?a=1&b&a=2" gives just a with the value "2".
      params[piece.substr(0, equals)] =
          piece.substr(equals + 1, second == std::string::npos ? std::string::npos : second - equals - 1);
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return params;
}
