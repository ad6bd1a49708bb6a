#pragma once

// Shared between the UI process and the web-process extension: the internal scheme that carries the
// bridge's intercepted requests, and the query keys that carry the original request.
namespace WebExtensionProtocol {

inline constexpr const char* kExecScheme = "cfn-exec";
inline constexpr const char* kExecPath = "/!gap_exec";
inline constexpr const char* kOriginalURL = "u";
inline constexpr const char* kMethod = "m";
// Headers as "name\nvalue\n" pairs, percent-encoded.
inline constexpr const char* kHeaders = "h";
// Only on a poke (an empty or missing "cmds") of a page with a frame signal, whose "rc" follows the
// request-number rule: the value of the frame signal's fetch script, taken by the page's process as
// it sent the request, so the view need not ask for it in another round trip.
inline constexpr const char* kFetched = "f";
// User message between a web view and its page: the allowed-address origins ("as") of the container
// that owns the view. The page asks for it when it is created; the view answers and also sends it
// whenever it is set. No parameters: the view belongs to no container.
inline constexpr const char* kAllowedOriginsMessage = "cfn-allowed-origins";
// User message between a web view and its page, asked for and sent like the origins: "(ss)", the scheme
// of the page's signal address and the script whose value is the page's queued commands. No
// parameters: the page's frames signal nothing.
inline constexpr const char* kFrameSignalMessage = "cfn-frame-signal";
// From the page to its view when a frame of the main document was pointed at the signal address: the
// script's value (a string), already taken from the page.
inline constexpr const char* kFrameSignalledMessage = "cfn-frame-signalled";

}  // namespace WebExtensionProtocol
