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

}  // namespace WebExtensionProtocol
