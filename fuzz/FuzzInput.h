#pragma once

// Shared by the harnesses: the fuzzer's bytes as text or data, and splitting one input in two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/foundation/ValueFwd.h"

namespace fuzz {

inline std::string text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

inline Data bytes(const std::uint8_t* data, std::size_t size) { return Data(data, data + size); }

// The text before the first line break and the rest, so one input can carry two parts.
inline std::pair<std::string, std::string> split(const std::string& input) {
  const auto line = input.find('\n');
  if (line == std::string::npos) return {input, std::string()};
  return {input.substr(0, line), input.substr(line + 1)};
}

}  // namespace fuzz
