#include "app/web/IATConfig.h"

IATConfig& IATConfig::sharedInstance() {
  // A function-local static is created once, also under concurrent first calls.
  static IATConfig config;
  return config;
}
