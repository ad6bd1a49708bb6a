// IM failures go to the crash reporter as handled "IMException"s whose reason is a small JSON
// record; and the recognisers of the application's marked messages.
#include <nlohmann/json.hpp>

#include "app/core/AppDeployment.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/Value.h"
#include "platform/services/CrashReporter.h"

namespace {

// Calendar year and 24-hour clock: week-based years and 12-hour times made late-December and
// afternoon reports misleading.
constexpr const char* kTimestampFormat = "yyyy年MM月dd日 HH:mm:ss SSS";

bool enciphered(const std::string& function) {
  return function == "增加讨论组成员（接口）" || function == "创建讨论组（接口）";
}

}  // namespace

std::string ImManager::reportReason(int code, const std::optional<std::string>& message, const std::string& function,
                                    const std::optional<Value>& extra, const std::string& to) {
  // Kept in the documented key order, which readers of the reports rely on. A missing extra (an
  // action called without its argument) is left out, as a missing message is.
  // Invalid UTF-8 in its texts becomes U+FFFD, as in the record's own texts; bytes, NaN or infinity
  // make no JSON text, so the empty text is reported.
  const bool withExtra = extra && !extra->is_null();
  const auto extraText = withExtra ? Values::jsonText(*extra) : std::nullopt;
  if (withExtra && !extraText) return {};
  nlohmann::ordered_json record;
  record["code"] = code;
  if (message) record["message"] = *message;
  record["timestamp"] = NSDateFormatter(kTimestampFormat).stringFromDate(NSDate::date());
  record["function"] = function;
  if (extraText) record["extra"] = nlohmann::ordered_json::parse(*extraText);
  if (!to.empty()) record["to"] = to;
  // Pretty-printed, as the application's JSON texts are.
  std::string text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  if (enciphered(function)) {
    const std::string key = AppDeployment::appKeyText();
    const auto cipher = NSData_Vantrel::AESEncryptData(Data(text.begin(), text.end()), Data(key.begin(), key.end()));
    text = cipher ? NSData_Vantrel::base64Encoding(*cipher) : std::string();
  }
  return text;
}

void ImManager::reportImErrorLog(int code, const std::optional<std::string>& message, const std::string& function,
                                 const std::optional<Value>& extra, const std::string& to) {
  CrashReporter::sharedInstance().reportException("IMException", reportReason(code, message, function, extra, to),
                                                  Value());
}

bool ImManager::isImageTextMessage(const Value& ext) {
  if (!ext.is_object()) return false;
  const auto it = ext.find(kShareMsg);
  return it != ext.end() && Utility::boolWithObject(*it, false);
}

bool ImManager::isModifyGroupNameMessage(const Value& ext) {
  if (!ext.is_object()) return false;
  const auto tip = ext.find(kTipMsg);
  if (tip == ext.end() || !Utility::boolWithObject(*tip, false)) return false;
  const auto type = ext.find(kTipType);
  const Value number = Utility::numberWithObject(type == ext.end() ? Value() : *type, Value(-1));
  return number.is_number() && number.get<double>() == 0;
}
