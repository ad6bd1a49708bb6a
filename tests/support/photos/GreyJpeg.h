#pragma once

// A grey baseline JPEG of any size, written directly: one component, and Huffman tables of one code
// each (a DC difference of 0, an end of block), so every 8 × 8 block is two zero bits. A 10,000 ×
// 10,000 picture is 390 KB, as a colleague's camera-less grey picture would be, made in no time and
// without its pixels ever being in memory.
#include <cstdint>
#include <string>

namespace grey_jpeg {

inline std::string make(int width, int height) {
  std::string out = "\xFF\xD8";
  auto segment = [&out](unsigned char marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    out += '\xFF';
    out += static_cast<char>(marker);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += payload;
  };
  segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // quantisation table 0
  std::string frame = "\x08";
  frame += static_cast<char>(height >> 8), frame += static_cast<char>(height & 0xFF);
  frame += static_cast<char>(width >> 8), frame += static_cast<char>(width & 0xFF);
  frame += std::string("\x01\x01\x11\x00", 4);  // one component, no subsampling, table 0
  segment(0xC0, frame);
  // One code of length 1 for the symbol 0: DC class 0 and AC class 1, table 0.
  const std::string oneCode = std::string("\x01", 1) + std::string(15, '\0') + std::string(1, '\0');
  segment(0xC4, std::string(1, '\x00') + oneCode);
  segment(0xC4, std::string(1, '\x10') + oneCode);
  segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
  const std::uint64_t blocks =
      static_cast<std::uint64_t>((width + 7) / 8) * static_cast<std::uint64_t>((height + 7) / 8);
  out.append(static_cast<std::size_t>((blocks * 2 + 7) / 8), '\0');
  out += "\xFF\xD9";
  return out;
}

}  // namespace grey_jpeg
