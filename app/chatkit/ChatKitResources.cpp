#include "app/chatkit/ChatKitResources.h"

#include <memory>
#include <mutex>

#include "platform/foundation/NSBundle.h"

namespace ChatKitResources {

std::string bundlePath() { return NSBundle::mainBundle().pathForResource(kBundleName, kBundleExtension); }

std::string localizedString(const std::string& key) {
  const std::string path = bundlePath();
  if (path.empty()) return {};
  // The bundle object keeps its tables once read; a new main bundle path means a new one.
  static std::mutex mutex;
  static std::shared_ptr<NSBundle> bundle;
  std::shared_ptr<NSBundle> current;
  {
    std::lock_guard lock(mutex);
    if (!bundle || bundle->bundlePath() != path) bundle = std::make_shared<NSBundle>(path);
    current = bundle;
  }
  return current->localizedStringForKey(key, "", "");
}

}  // namespace ChatKitResources
