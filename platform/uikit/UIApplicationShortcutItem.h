#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

// An action of the application's icon menu (a home-screen shortcut), chosen by the user.
struct UIApplicationShortcutItem {
  std::string type;
  std::string localizedTitle;
  std::shared_ptr<const Value> userInfo;
};
