#include "app/workbench/WorkbenchHelper.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "platform/foundation/FastCoder.h"

namespace {
constexpr const char* kAppListCacheFile = "AppListV2.fast";
}  // namespace

std::optional<Value> WorkbenchHelper::getCacheAppListV2() {
  auto cached = FastCoder::unarchiveObjectWithFile(Utility::documentsDirectory() + "/" + kAppListCacheFile);
  if (!cached || !cached->is_object()) return std::nullopt;
  return cached;
}
