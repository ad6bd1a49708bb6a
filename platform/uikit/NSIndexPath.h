#pragma once

#include <cstddef>
#include <string>

// Signed counts and indexes as the platform gives them (sections, rows, items).
using NSInteger = long;

// A row in a section (tables) or an item in a section (collections). A value: copy and compare it.
class NSIndexPath final {
 public:
  constexpr NSIndexPath() = default;
  constexpr NSIndexPath(NSInteger section, NSInteger row) : section_(section), row_(row) {}

  static constexpr NSIndexPath indexPathForRow(NSInteger row, NSInteger section) { return {section, row}; }
  static constexpr NSIndexPath indexPathForItem(NSInteger item, NSInteger section) { return {section, item}; }

  constexpr NSInteger section() const { return section_; }
  constexpr NSInteger row() const { return row_; }
  constexpr NSInteger item() const { return row_; }
  // The number of indexes (always two here).
  constexpr std::size_t length() const { return 2; }

  // Section first, then row: the order rows appear in.
  constexpr int compare(const NSIndexPath& other) const {
    if (section_ != other.section_) return section_ < other.section_ ? -1 : 1;
    if (row_ != other.row_) return row_ < other.row_ ? -1 : 1;
    return 0;
  }
  constexpr bool operator==(const NSIndexPath& other) const { return compare(other) == 0; }
  constexpr bool operator<(const NSIndexPath& other) const { return compare(other) < 0; }

  // "{section, row}", for failure messages.
  std::string description() const;

 private:
  NSInteger section_ = 0;
  NSInteger row_ = 0;
};
