/*
 * Fetches the app list and the often-used functions, keeps both in cache files, and opens the
 * screen for a tapped app record. Each request captures the stored user id when it is sent and
 * compares it again when the answer comes, so a change of account in between silences the
 * notification. The app-list request writes its cache itself before posting; the often-used
 * request only posts, and storing that list is a separate call. The message-stream screen comes
 * from a factory that has to be registered before such a record can open.
 */
#include "app/workbench/WorkbenchHelper.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/core/CacheFiles.h"
#include "app/core/AppNativeManager.h"
#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIView.h"

namespace {

using ValueFields::isOne;

// Read from the defaults on each call and not kept, so a callback that compares it with its
// captured id notices a change of account.
std::string storedUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

// Built anew for each access because the documents folder follows the signed-in user; a stored
// path would go on pointing at the previous user's files.
std::string cachePath(const char* file) { return Utility::documentsDirectory() + "/" + file; }

// An answer is the asking user's. Another user signed in since: the screens now shown are that
// user's; they would show the first user's apps, and the workbench keep them, as theirs.
bool stillSignedIn(const std::string& userId) { return storedUserId() == userId; }

// The static inside the function is built on first use, so registration does not depend on the
// initialization order of other files. It starts empty, and calling an empty std::function throws,
// hence the test before each call.
WorkbenchHelper::MessageStreamFactory& messageStreamFactory() {
  static WorkbenchHelper::MessageStreamFactory factory;
  return factory;
}

void postAppListFinish(const WebService::Operation& operation) {
  NSNotificationCenter::defaultCenter().postNotificationName(WorkbenchHelper::kAppListFinishNotification, operation);
}

}  // namespace

void WorkbenchHelper::requestAppListV2(long /*callerTag*/) {
  Value body = Value::object();
  const std::string userId = storedUserId();
  // The key is left out when there is no id; no empty string is sent.
  if (!userId.empty()) body["bmr_user_id"] = userId;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-tenants-v2", body, "text",
      [userId](const WebService::Operation& operation, const Data&) {
        // HTTP 200 alone is not enough: the envelope's success and code must both be one before
        // the cache is replaced. Otherwise the earlier file stays.
        if (operation && operation->statusCode() == 200) {
          const std::string text = operation->responseString();
          const Value envelope = Utility::parseHttpResponse(text);
          if (isOne(envelope["success"]) && isOne(envelope["code"])) {
            // The whole answer is stored, envelope included, which is why the reader below looks
            // for "data" inside it.
            if (auto answer = Utility::idWithJsonString(text); answer && answer->is_object()) {
              // Into the folder of the user who asked, whoever is signed in now.
              FastCoder::archiveRootObject(*answer, Utility::documentsDirectoryOf(userId) + "/" + kAppListCacheFile);
            }
          }
        }
        // Stands outside the checks above, so a rejected answer is announced too and listeners
        // must look at the operation. It comes after the write so that a listener reading the
        // cache finds the new list.
        if (stillSignedIn(userId)) postAppListFinish(operation);
      },
      [userId](const WebService::Operation& operation, const NSError&) {
        if (stillSignedIn(userId)) postAppListFinish(operation);
      });
}

// Writes to the folder of whoever is signed in now, unlike the request, which writes to the asking
// user's.
void WorkbenchHelper::saveCacheAppListV2(const Value& answer) {
  FastCoder::archiveRootObject(answer, cachePath(kAppListCacheFile));
}

std::optional<Value> WorkbenchHelper::getCacheAppListV2() {
  // Whatever answer the request stores is read back: its readers take a group of another shape as an
  // empty row, so only a file that is no answer at all is damaged.
  return CacheFiles::read(cachePath(kAppListCacheFile), [](const Value& answer) {
    if (!answer.is_object()) return false;
    // A missing "data" passes but one of another type does not: {"code":1} is accepted,
    // {"data":[]} is rejected.
    const auto data = answer.find("data");
    return data == answer.end() || data->is_object();
  });
}

void WorkbenchHelper::saveCacheMyOftenUsed(const Value& modules) {
  // Anything but an array is dropped and the cached list stays as it was.
  if (!modules.is_array()) return;
  FastCoder::archiveRootObject(modules, cachePath(kOftenUsedCacheFile));
}

std::optional<Value> WorkbenchHelper::getCacheMyOftenUsed() {
  // Any list the writer keeps; an entry of another shape shows as an empty tile.
  return CacheFiles::read(cachePath(kOftenUsedCacheFile), [](const Value& modules) { return modules.is_array(); });
}

void WorkbenchHelper::requestGetMyOftenUsed(bool showLoading, const std::shared_ptr<VTViewController>& vc) {
  // Tested before startLoading, so the early return leaves no loading indicator running. No
  // notification follows either.
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (vc) vc->toast(kNoNetworkToast);
    return;
  }
  // Weak, so a pending request does not keep a closed screen alive.
  std::weak_ptr<VTViewController> weak = vc;
  if (showLoading && vc) vc->startLoading();
  const auto stop = [weak, showLoading] {
    // Stops only what this call started; a silent refresh must not end loading begun by someone
    // else.
    if (!showLoading) return;
    if (auto screen = weak.lock()) screen->stopLoading();
  };
  const std::string userId = storedUserId();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-my-often-used", Value{{"bmr_user_id", userId}}, "text",
      [stop, userId](const WebService::Operation& operation, const Data&) {
        // Runs before any check, since a return below would otherwise leave the screen loading.
        stop();
        if (!stillSignedIn(userId) || !operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(operation->responseString());
        if (!isOne(envelope["success"]) || !isOne(envelope["code"])) return;
        // A missing "modules" becomes null and ends at the array test; an empty array passes and
        // is posted.
        const Value modules = envelope["data"].value("modules", Value());
        if (!modules.is_array()) return;
        NSNotificationCenter::defaultCenter().postNotificationName(kGetMyOftenUsedNotification, modules);
      },
      [stop, userId](const WebService::Operation&, const NSError&) {
        stop();
        if (!stillSignedIn(userId)) return;
        NSNotificationCenter::defaultCenter().postNotificationName(kGetMyOftenUsedNotification);
      });
}

void WorkbenchHelper::setMessageStreamFactory(MessageStreamFactory factory) {
  messageStreamFactory() = std::move(factory);
}

std::shared_ptr<UIViewController> WorkbenchHelper::makeMessageStream(const MessageStream& stream) {
  return messageStreamFactory() ? messageStreamFactory()(stream) : nullptr;
}

void WorkbenchHelper::cell_click(const Value& record, const std::shared_ptr<UIViewController>& vc) {
  if (!record.is_object()) return;
  const auto field = [&record](const char* key) { return Utility::noneNullString(record.value(key, Value())); };
  const std::string appCode = field("app_code");
  // Logged before the type is examined, so a tap that opens nothing is counted too. Code "10000"
  // gives "20000_02_02_10000".
  Utility::saveEvens(std::string(kLaunchEvent) + "_" + appCode, Value(), 0, 0, 0);

  const Value type = Utility::numberWithObject(record.value("app_type", Value()), 0);
  // Fractions are cut off, so 1.7 counts as 1; a value that yields no number counts as 0 and takes
  // the web or message-stream path.
  const double appType = type.is_number() ? std::trunc(type.get<double>()) : 0;
  std::shared_ptr<UIViewController> screen;
  // Must precede the general type 0 branch, which would open the record as a web page. With no
  // factory registered, screen stays null and nothing opens.
  if (appType == 0 && appCode == kMessageStreamCode) {
    if (messageStreamFactory()) {
      const Value user = VTSessionManager::sharedInstance().loginUserInfo();
      const std::string tenant = user.is_object() ? Utility::noneNullString(user.value("tenant_id", Value())) : "";
      const MessageStream stream{field("app_name"), appCode, tenant, field("app_icon_url")};
      screen = messageStreamFactory()(stream);
    }
  } else if (appType == 0) {
    auto page = MainViewController::create();
    page->setStartPage(Utility::makeUrl(record.value("open_url", Value())));
    page->setStrTitle(field("app_name"));
    page->setApp_code(appCode);
    screen = page;
  } else if (appType == 1) {
    const Value native = record.value("native", Value());
    // Native apps are handed over without a push, so this path works even when vc is null.
    if (native.is_object()) AppNativeManager::nativeApp_click("", "", native, field("app_secret"));
    return;
  }
  // Also catches types other than 0 and 1, for which no screen was made.
  if (!screen || !vc) return;
  // Has to be set before the push, because the navigation controller reads it while pushing.
  screen->setHidesBottomBarWhenPushed(true);
  if (auto navigation = vc->navigationController()) navigation->pushViewController(screen, true);
}

void WorkbenchHelper::configViewShadow(UIView& view) {
  CALayer& layer = view.layer();
  layer.setCornerRadius(5);
  layer.setShadowColor(UIColor::blackColor());
  layer.setShadowOffset({0, 0});
  // A layer's shadow opacity is 0 by default, so without this line the other shadow settings would
  // show nothing.
  layer.setShadowOpacity(0.2);
  layer.setShadowRadius(5);
}
