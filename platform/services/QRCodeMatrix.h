#pragma once

#include <cstdint>
#include <vector>

// A QR symbol as libqrencode gives it: `width` modules per side and one byte per module, row by
// row; a module is dark when its byte has the lowest bit set.
struct QRCodeMatrix {
  int version = 0;
  int width = 0;
  std::vector<std::uint8_t> data;

  bool isDark(int row, int column) const {
    return (data[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)] &
            1) != 0;
  }
};
