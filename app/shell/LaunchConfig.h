#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// The product's launch configuration as stored from the server ("cfn_launch_config"), read without
// the screens so that any configuration can be tried.
namespace LaunchConfig {

// Whether its campaign runs at `nowMs`: started, and its deadline (when set) not passed.
bool campaignRunning(const Value& config, double nowMs);

// How the picture's detail page shares: its share type (1, no sharing, when missing) and, for the
// types that share, the title and description.
struct Share {
  int shareType = 1;
  std::string title;
  std::string description;
};
Share share(const Value& config);

}  // namespace LaunchConfig
