#pragma once

#include <optional>

#include "platform/foundation/ValueFwd.h"

// Class operations of the workbench: the app list and its per-user cache.
class WorkbenchHelper final {
 public:
  // The last accepted app-list answer of the signed-in user; nothing when none is cached.
  static std::optional<Value> getCacheAppListV2();

  WorkbenchHelper() = delete;
};
