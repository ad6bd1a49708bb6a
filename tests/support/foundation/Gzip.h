#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testsupport {

// A gzip member that decodes to `head`, then `fillBytes` times `fill`, then `tail`, made without
// holding the decoded text: a few KiB that inflate to any size.
std::string gzipOf(std::string_view head, char fill, std::size_t fillBytes, std::string_view tail);

}  // namespace testsupport
