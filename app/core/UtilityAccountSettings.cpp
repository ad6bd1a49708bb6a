#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIViewController.h"

namespace {

bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

// The envelope of a finished request when it is HTTP 200 with "success" 1 and "code" 1.
std::optional<Value> acceptedEnvelope(const WebService::Operation& operation, const Data& answer) {
  const std::string text(answer.begin(), answer.end());
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if (!operation || operation->statusCode() != 200) return std::nullopt;
  Value envelope = Utility::parseHttpResponse(text);
  if (!isOne(envelope["success"]) || !isOne(envelope["code"])) return std::nullopt;
  return envelope;
}

// The signed-in user's id, when one is stored.
void addUserId(Value& body) {
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
}

}  // namespace

void Utility::requestGetMsgNotifyConfig(bool showToast, bool syncImConfig) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (showToast) {
      if (auto screen = getCurrentVC()) ToastView::makeToast(screen->view(), kNoNetworkToast);
    }
    return;
  }
  Value body = Value::object();
  addUserId(body);
  body["config"] = Value::array({"show_msg_detail", "msg_freed"});
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-message-notification-config", body, "text",
      [syncImConfig](const WebService::Operation& operation, const Data& answer) {
        const auto envelope = acceptedEnvelope(operation, answer);
        if (!envelope) return;
        const Value& data = (*envelope)["data"];
        if (!syncImConfig) {
          NSNotificationCenter::defaultCenter().postNotificationName(kNotifyGetMsgConfig, data);
          return;
        }
        const Value config = data.value("config", Value());
        if (!config.is_object()) return;
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setBool(boolWithObject(config.value("show_msg_detail", Value()), true), kUdMsgPushConfigDetail);
        defaults.setObject(numberWithObject(config.value("msg_freed", Value()), 1), kUdMsgPushConfigFree);
        ImManager::sharedInstance().configPush();
      },
      [](const WebService::Operation&, const NSError&) {
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyGetMsgConfig);
      });
}

bool Utility::isBetweenFromHour(int fromHour, int fromMinute, int toHour, int toMinute) {
  const Clock::time_point start = getCustomDateWithHour(fromHour, fromMinute);
  const Clock::time_point end = getCustomDateWithHour(toHour, toMinute);
  const Clock::time_point now = NSDate::date();
  const bool inside = end > start ? (now > start && now < end) : (now > start || now < end);
  if (inside) {
    ConsoleLog::write("该时间在 " + std::to_string(fromHour) + ":" + std::to_string(fromMinute) + "-" +
                      std::to_string(toHour) + ":" + std::to_string(toMinute) + " 之间！");
  }
  return inside;
}

Clock::time_point Utility::getCustomDateWithHour(int hour, int minute) {
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const NSDateComponents today = calendar.components(NSDate::date());
  NSDateComponents wanted;
  wanted.year = today.year;
  wanted.month = today.month;
  wanted.day = today.day;
  wanted.hour = hour;
  wanted.minute = minute;
  wanted.second = 0;
  return calendar.dateFromComponents(wanted).value_or(calendar.startOfDayForDate(NSDate::date()));
}

int Utility::biometryType() { return LAContext().biometryType() == LABiometryTypeFaceID ? 1 : 0; }

std::string Utility::localizedReason() { return biometryType() == 1 ? "使用面容ID解锁" : "请验证已有指纹"; }
