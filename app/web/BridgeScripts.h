#pragma once

#include <string>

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

}  // namespace BridgeScripts
