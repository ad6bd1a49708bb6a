#pragma once

#include <optional>
#include <string>
#include <vector>

// The three scripts the native side runs in a page; they call the page library's command module
// ("cfnbridge.nativeComm", docs/BRIDGE.md). Each returns the commands the page queued meanwhile.
namespace BridgeScripts {

inline std::string fetch() { return "cfnbridge.nativeComm.fetchMessages()"; }

inline std::string callback(const std::string& callbackId, int status, const std::string& messageJSON, bool keep) {
  return "cfnbridge.nativeComm.nativeCallback('" + callbackId + "'," + std::to_string(status) + "," + messageJSON +
         "," + (keep ? "1" : "0") + ")";
}

inline std::string evaluateAndFetch(const std::string& script) {
  return "cfnbridge.nativeComm.nativeEvalAndFetch(function(){" + script + "})";
}

// The prefixes of the fragments the page library signals with.
inline const std::vector<std::string>& signalFragmentPrefixes() {
  static const std::vector<std::string> prefixes = {"%01", "%02"};
  return prefixes;
}

// What follows the signal prefix `fragment` starts with: the percent-encoded batch it carries, "" for
// a poke; nothing when it is no signal.
inline std::optional<std::string> signalFragmentBatch(const std::string& fragment) {
  for (const auto& prefix : signalFragmentPrefixes()) {
    if (fragment.compare(0, prefix.size(), prefix) == 0) return fragment.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace BridgeScripts
