/*
 * Sends the account and password requests to the server and answers a few local questions about
 * time windows and biometrics. Each request first checks reachability and returns early when
 * offline, then builds a JSON body, posts it through WebService and finishes in one of two
 * callbacks. Results travel back through NSUserDefaults, through notifications or as messages on
 * the screen, not as return values. The password check returns a ticket instead, which a listener
 * later compares with the one in the notification.
 */
#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/ScreenRef.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

namespace {

// Accepts numbers only, so text or a boolean must have been converted before, as parseHttpResponse
// does. The fraction is dropped: 1.9 counts as one, 0.9 does not.
bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

// The envelope of a finished request when it is HTTP 200 with "success" 1 and "code" 1.
std::optional<Value> acceptedEnvelope(const WebService::Operation& operation, const Data& answer) {
  const std::string text(answer.begin(), answer.end());
  // Logged before the status check, so refused answers show up in the log as well.
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if (!operation || operation->statusCode() != 200) return std::nullopt;
  Value envelope = Utility::parseHttpResponse(text);
  // parseHttpResponse sets both keys on its result, even for text that is not JSON, where they are
  // 0 and the answer is dropped here.
  if (!isOne(envelope["success"]) || !isOne(envelope["code"])) return std::nullopt;
  return envelope;
}

// The signed-in user's id, when one is stored.
void addUserId(Value& body) {
  // A stored value of another type, or none, leaves the key out of the body instead of sending
  // null.
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
}

}  // namespace

// The flag syncImConfig picks where an accepted answer goes: true stores the two settings and
// configures push, false only posts the data for a listener and stores nothing. An answer that
// arrives but is not accepted ends silently, without a post.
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
        // The envelope's data is an object whatever the server sent, so the value() lookup below
        // cannot meet another type.
        const Value& data = (*envelope)["data"];
        if (!syncImConfig) {
          NSNotificationCenter::defaultCenter().postNotificationName(kNotifyGetMsgConfig, data);
          return;
        }
        const Value config = data.value("config", Value());
        if (!config.is_object()) return;
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        // A setting absent from the answer falls back to its default: details shown, and 1 for
        // msg_freed.
        defaults.setBool(boolWithObject(config.value("show_msg_detail", Value()), true), kUdMsgPushConfigDetail);
        defaults.setObject(numberWithObject(config.value("msg_freed", Value()), 1), kUdMsgPushConfigFree);
        // Comes after both writes, so a read of the defaults from here on finds the new settings.
        ImManager::sharedInstance().configPush();
      },
      [](const WebService::Operation&, const NSError&) {
        // Posted without data and in both modes, so a listener can tell a failed request from an
        // answer that brought a configuration.
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyGetMsgConfig);
      });
}

// Stores the new state only once the server has accepted it. Offline, the message and the reload
// happen only with tip set and both vc and table present; otherwise the call just returns.
void Utility::requestSetAccountProtectStatus(bool status, bool tip, const std::shared_ptr<VTViewController>& vc,
                                             const std::shared_ptr<UITableView>& table) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (tip && vc && table) {
      vc->toast(kNoNetworkToast);
      table->reloadData();
    }
    return;
  }
  Value body = {{"protected", status}};
  addUserId(body);
  // The answer may come after the screen has gone: the stored state, the post and the success tip
  // (on the key window) still follow it; the error messages and the reload are the screen's.
  const bool tipOnSuccess = tip && vc;
  // With tip false the reference starts out empty, so a refusal has no screen to show its message
  // on.
  const ScreenRef<VTViewController> screen(tip ? vc : nullptr);
  // Held weakly so that a pending request does not keep the table alive.
  std::weak_ptr<UITableView> weakTable = table;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-account-protect-status", body, "text",
      [status, tipOnSuccess, screen, weakTable](const WebService::Operation& operation, const Data& answer) {
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        if (operation && operation->statusCode() == 200) {
          const Value envelope = parseHttpResponse(text);
          // On success 1 this is the message inside the data; otherwise it is the error text the
          // server put in "data".
          const std::string message = noneNullString(envelope["message"]);
          if (isOne(envelope["success"]) && isOne(envelope["code"])) {
            if (tipOnSuccess) VTViewController::showDialogTipSuccess(status ? "帐号保护已开启" : "帐号保护已关闭");
            NSUserDefaults::standardUserDefaults().setBool(status, kUserDefaultsAccountProtectStatus);
            NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDotInSetting);
          } else if (!message.empty()) {
            // Success 1 with another code means the server handled the request but refused it,
            // which gets a dialog. Any other success value gets a toast.
            const bool refused = isOne(envelope["success"]);
            screen.update([&](VTViewController& shown) {
              if (refused) {
                shown.showDialogTipError(message);
              } else {
                shown.toast(message);
              }
            });
          }
        }
        // Runs after every answer, accepted or not, and after the new state is stored, so rows
        // drawn from the stored flag show the state now in force.
        if (const auto list = weakTable.lock()) list->reloadData();
      },
      [weakTable](const WebService::Operation&, const NSError&) {
        if (const auto list = weakTable.lock()) list->reloadData();
      });
}

// Returns the ticket of the request, or 0 when offline and nothing was sent. The caller keeps it
// and passes it to answersVerifyPassword when a notification arrives.
std::uint64_t Utility::requestVerifyPassword(const std::shared_ptr<VTViewController>& vc,
                                             const std::optional<std::string>& code,
                                             const std::optional<std::string>& pwd, int loginType,
                                             int verifyPasswordType) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (vc) vc->toast(kNoNetworkToast);
    return 0;
  }
  static std::uint64_t lastTicket = 0;
  // Incremented before use, so the first ticket is 1 and 0 stays free to mean no request.
  const std::uint64_t ticket = ++lastTicket;
  // A missing value ends the body at its place.
  Value body = {{"login_type", loginType}};
  // The nesting gives the cut-off: without a code, the password, tenant code and user id are left
  // out too, even if pwd was given.
  if (code) {
    body["user_code"] = *code;
    if (pwd) {
      body["password"] = *pwd;
      body["tenant_code"] =
          noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("tenant_code", Value()));
      addUserId(body);
    }
  }
  std::weak_ptr<VTViewController> weakScreen = vc;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/verify-password", body, "text",
      [verifyPasswordType, ticket](const WebService::Operation& operation, const Data& answer) {
        ConsoleLog::write(ConsoleLog::maskSecrets(std::string(answer.begin(), answer.end())));
        // Types 1 and 2 each have their own notification; for any other type the answer is logged
        // and nothing is posted.
        const char* name = verifyPasswordType == 1   ? kNotifyVerifyPasswordFinishForgetGestureCipher
                           : verifyPasswordType == 2 ? kNotifyVerifyPasswordFinishSetPhoneLoginPassword
                                                     : nullptr;
        if (name) {
          // Posted whatever the status or content of the answer. The listener receives the
          // operation and has to judge the outcome itself.
          NSNotificationCenter::defaultCenter().postNotificationName(
              name, operation, Value{{kVerifyPasswordRequestKey, ticket}});
        }
      },
      [weakScreen](const WebService::Operation&, const NSError& error) {
        // A failed request posts no notification, so a listener waiting on the ticket hears
        // nothing; only the toast reports it.
        if (const auto screen = weakScreen.lock()) screen->toast(error.localizedDescription);
      });
  return ticket;
}

// Several requests may share a notification name, so the ticket decides whose answer this is.
// Ticket 0 matches nothing, and neither does a notification without a ticket.
bool Utility::answersVerifyPassword(const NSNotification& notification, std::uint64_t ticket) {
  const Value& info = notification.userInfo();
  if (ticket == 0 || !info.is_object()) return false;
  const auto it = info.find(kVerifyPasswordRequestKey);
  return it != info.end() && it->is_number_unsigned() && it->get<std::uint64_t>() == ticket;
}

// Both ends are exclusive, and both are placed on today's date before the comparison.
bool Utility::isBetweenFromHour(int fromHour, int fromMinute, int toHour, int toMinute) {
  const Clock::time_point start = getCustomDateWithHour(fromHour, fromMinute);
  const Clock::time_point end = getCustomDateWithHour(toHour, toMinute);
  const Clock::time_point now = NSDate::date();
  // An end not later than the start means the window crosses midnight. For 22:00 to 07:00, 23:30
  // passes as later than the start, 06:00 passes as earlier than the end, and 12:00 fails both
  // tests.
  const bool inside = end > start ? (now > start && now < end) : (now > start || now < end);
  if (inside) {
    ConsoleLog::write("该时间在 " + std::to_string(fromHour) + ":" + std::to_string(fromMinute) + "-" +
                      std::to_string(toHour) + ":" + std::to_string(toMinute) + " 之间！");
  }
  return inside;
}

// Takes the date from today and the time from the arguments, with seconds at zero. If the calendar
// cannot form such a date, the start of today is returned.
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

// Gives 1 for Face ID and 0 for everything else, including a device with no biometry, so
// localizedReason falls back to the fingerprint text.
int Utility::biometryType() { return LAContext().biometryType() == LABiometryTypeFaceID ? 1 : 0; }

std::string Utility::localizedReason() { return biometryType() == 1 ? "使用面容ID解锁" : "请验证已有指纹"; }
