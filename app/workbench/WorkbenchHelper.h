#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

class UIView;
class UIViewController;
class VTViewController;

// Class operations of the workbench: the tenant's app list with its per-user cache, the user's
// often-used functions, the one app launcher and the cards' style. Main thread.
class WorkbenchHelper final {
 public:
  static constexpr const char* kAppListFinishNotification = "NOTIFY_GET_TENANTS_V2_FINISH";
  static constexpr const char* kGetMyOftenUsedNotification = "NotificationGetMyOftenUsed";
  static constexpr const char* kAppListCacheFile = "AppListV2.fast";
  static constexpr const char* kOftenUsedCacheFile = "myOftenUsed.fast";
  static constexpr const char* kNoNetworkToast = "无网络信号，请检查您的网络设置";
  static constexpr const char* kMessageStreamCode = "10000";
  static constexpr const char* kLaunchEvent = "20000_02_02";

  // Sends "get-tenants-v2"; a valid answer replaces the cache of the user who asked; every end posts
  // kAppListFinishNotification with the finished WebService::Operation while that user is still the
  // one signed in. The tag is the caller's.
  static void requestAppListV2(long callerTag);
  static void saveCacheAppListV2(const Value& answer);
  // The last accepted app-list answer of the signed-in user; nothing when none is cached.
  static std::optional<Value> getCacheAppListV2();

  // Sends "get-my-often-used" (nothing when offline: a toast on the screen instead); a valid answer
  // posts its "modules" array, a transport failure posts no object, anything else nothing; nothing
  // either once another user has signed in.
  static void requestGetMyOftenUsed(bool showLoading, const std::shared_ptr<VTViewController>& vc);

  // The "myOftenUsed.fast" cache of the modules array; nothing when missing or not an array.
  static void saveCacheMyOftenUsed(const Value& modules);
  static std::optional<Value> getCacheMyOftenUsed();

  // Opens an app record: a web light app, the message stream or a native partner app; the new
  // screen is pushed on vc's navigation controller.
  static void cell_click(const Value& record, const std::shared_ptr<UIViewController>& vc);

  // The message-stream screen, supplied by the message centre: title, app code, tenant id, logo.
  struct MessageStream {
    std::string title_name;
    std::string app_code;
    std::string tenant_id;
    std::string app_logo_url;
    // The stream's remaining settings where the opener has them (the mine tab's help entry).
    bool is_app = true;
    std::string openurl;
    long avoid_disturbing = -1;  // -1: no mute setting offered
  };
  using MessageStreamFactory = std::function<std::shared_ptr<UIViewController>(const MessageStream&)>;
  static void setMessageStreamFactory(MessageStreamFactory factory);
  // The registered factory's screen for `stream`; null while none is registered.
  static std::shared_ptr<UIViewController> makeMessageStream(const MessageStream& stream);

  // The card style: rounded corners and a soft shadow all round.
  static void configViewShadow(UIView& view);

  WorkbenchHelper() = delete;
};
