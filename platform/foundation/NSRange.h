#pragma once

#include <cstddef>
#include <cstdint>

// The platform's "not found" is the largest signed value, so NSNotFound plus a small count
// never wraps round to a valid index.
inline constexpr std::size_t NSNotFound = static_cast<std::size_t>(PTRDIFF_MAX);

// A range of UTF-16 units.
struct NSRange {
  std::size_t location = 0;
  std::size_t length = 0;

  bool operator==(const NSRange& other) const { return location == other.location && length == other.length; }
  bool operator!=(const NSRange& other) const { return !(*this == other); }
};

inline constexpr NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }
inline constexpr std::size_t NSMaxRange(NSRange range) { return range.location + range.length; }
