#pragma once

#include <string>
#include <utility>
#include <vector>

// Shared between the UI process and the web-process extension: the internal scheme that carries the
// bridge's intercepted requests, and the query keys that carry the original request.
namespace WebExtensionProtocol {

inline constexpr const char* kExecScheme = "cfn-exec";
inline constexpr const char* kExecPath = "/!gap_exec";
inline constexpr const char* kOriginalURL = "u";
inline constexpr const char* kMethod = "m";
// Headers as "name\nvalue\n" pairs, percent-encoded.
inline constexpr const char* kHeaders = "h";
// Present ("1") on a "/!gap_exec" request of a page with a frame signal: its process sent the
// request ahead to the view (kExecRequestMessage), so the request itself is only answered.
inline constexpr const char* kSentAhead = "a";
// The extension's initialization data is a boolean: whether the views turned on the engine's navigation
// API, which this engine does not ship on, so that the extension keeps it from the pages' scripts.

// User message between a web view and its page: the allowed-address origins ("as") of the container
// that owns the view. The page asks for it when it is created; the view answers and also sends it
// whenever it is set. No parameters: the view belongs to no container.
inline constexpr const char* kAllowedOriginsMessage = "cfn-allowed-origins";
// User message between a web view and its page, asked for and sent like the origins: "(ssas)", the
// scheme of the page's signal address, the script whose value is the page's queued commands and the
// prefixes of the fragments that signal. No parameters: the page signals nothing.
inline constexpr const char* kFrameSignalMessage = "cfn-frame-signal";
// From the page to its view when a frame of the main document was pointed at the signal address:
// "(sb)", the fetch script's value, already taken from the page, and whether the frame navigates (and
// so its navigation is still to be decided); a frame whose "src" was set to it does not.
inline constexpr const char* kFrameSignalledMessage = "cfn-frame-signalled";
// From the page to its view when its main document's fragment was set to a signal, which the page's
// process cancelled: "(ss)", the fragment and, when it is a prefix alone, the fetch script's value.
inline constexpr const char* kFragmentSignalledMessage = "cfn-fragment-signalled";
// From a page with a frame signal to its view as the page's process sends a "/!gap_exec" request:
// "(sssmsb)", the address, the method, the packed headers, for a poke whose "rc" follows the
// request-number rule the value of the frame signal's fetch script, taken from the page then, so
// the view need not ask for it in another round trip, and whether the page's process waits for the
// network's answer to a request the bridge lets go (a held one without a body), which the view then
// fetches itself. The message is much quicker than the request. The reply comes after the answers
// the commands gave at once: "(qs)", the status and reason of the answer (its body is empty), or no
// parameters when the request itself goes.
inline constexpr const char* kExecRequestMessage = "cfn-exec-request";
// The page's end of its view's own socket (SignalChannel) comes with the frame signal message, as its
// one passed descriptor; the page's process then sends the three signals above through it. The view
// replies to one that asks with this message: "(umv)", the number the message came with and the
// reply's parameters. It goes once the page has run the scripts the view sent before it (which go the
// engine's way), through the channel.
inline constexpr const char* kChannelReplyMessage = "cfn-channel-reply";

inline std::string packHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string packed;
  for (const auto& [name, value] : headers) packed += name + '\n' + value + '\n';
  return packed;
}

inline std::vector<std::pair<std::string, std::string>> unpackHeaders(const std::string& packed) {
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t pos = 0;
  while (pos < packed.size()) {
    const auto nameEnd = packed.find('\n', pos);
    if (nameEnd == std::string::npos) break;
    const auto valueEnd = packed.find('\n', nameEnd + 1);
    if (valueEnd == std::string::npos) break;
    headers.emplace_back(packed.substr(pos, nameEnd - pos), packed.substr(nameEnd + 1, valueEnd - nameEnd - 1));
    pos = valueEnd + 1;
  }
  return headers;
}

}  // namespace WebExtensionProtocol
