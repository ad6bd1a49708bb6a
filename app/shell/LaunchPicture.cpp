/*
 * Chooses the launch picture from addresses in the user defaults and images already in the disk
 * cache. An address whose image is not cached counts as no picture, so the choice moves on to the
 * next source. The result goes to the caller and, when there is one, to the application delegate.
 */
#include "app/shell/LaunchPicture.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/Utility.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/LaunchConfig.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"

namespace LaunchPicture {

namespace {

std::string stored(NSUserDefaults& defaults, const char* key) {
  return Utility::noneNullString(defaults.objectForKey(key));
}

std::shared_ptr<UIImage> cachedPicture(const std::string& address) {
  if (address.empty()) return nullptr;
  return ImageCache::sharedImageCache().imageFromDiskCacheForKey(address);
}

}  // namespace

Choice choose() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  Choice choice;
  const std::string tenantAddress = stored(defaults, "lanuch_pic_url");
  const std::string productAddress = stored(defaults, "cfn_lanuch_pic_url");
  const Value campaign = defaults.objectForKey("cfn_launch_config");
  // Cut to whole seconds, then turned into the milliseconds campaignRunning() compares in: 12.9 s
  // becomes 12000.
  const double now = std::trunc(NSDate::timeIntervalSince1970(NSDate::date())) * 1000.0;
  const bool running = LaunchConfig::campaignRunning(campaign, now);

  if (auto tenant = cachedPicture(tenantAddress)) {
    choice = {kTenant, tenantAddress, stored(defaults, "lanuch_url"), tenant};
  } else if (auto product = running ? cachedPicture(productAddress) : nullptr) {
    choice = {kProduct, productAddress, stored(defaults, "cfn_lanuch_url"), product};
  }
  // Written for the default too, so values of an earlier choice do not linger.
  if (auto app = AppDelegate::shared()) {
    app->setShowType(choice.showType);
    app->setPic_url(choice.pic_url);
    app->setOpen_url(choice.open_url);
  }
  return choice;
}

CGFloat bandHeight(CGFloat screenHeight, bool isPad) {
  // These heights win over isPad, which only decides for unlisted ones: 1024 gives 165 on a pad,
  // otherwise 90.
  if (screenHeight == 480 || screenHeight == 568 || screenHeight == 667) return 90;
  if (screenHeight == 736) return 110;
  if (screenHeight == 812) return 115;
  return isPad ? 165 : 90;
}

}  // namespace LaunchPicture
