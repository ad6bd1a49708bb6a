/*
 * Writes and reads 16-bit PCM WAVE data byte by byte in little-endian order, so the result does
 * not depend on the host. Encoding puts a fixed header before the samples; decoding walks the
 * chunks, remembers the format and returns at the first data chunk.
 */
#include "platform/audio/WaveFile.h"

#include <cstring>

namespace {

void put16(Data& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Data& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void putTag(Data& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::uint32_t read32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace

Data WaveFile::header(int sampleRate, int channels, std::uint32_t dataBytes) {
  Data out;
  out.reserve(kHeaderLength);
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const auto count = static_cast<std::uint16_t>(channels);
  putTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 header bytes minus 8 is 36, plus the
  // samples.
  put32(out, 36 + dataBytes);
  putTag(out, "WAVE");
  putTag(out, "fmt ");
  put32(out, 16);
  put16(out, 1);  // integer PCM
  put16(out, count);
  put32(out, rate);
  // Bytes per second: 16000 Hz with one channel gives 16000 * 1 * 2 = 32000.
  put32(out, rate * count * 2);
  put16(out, static_cast<std::uint16_t>(count * 2));
  put16(out, 16);
  putTag(out, "data");
  put32(out, dataBytes);
  return out;
}

Data WaveFile::encode(const std::int16_t* samples, std::size_t count, int sampleRate, int channels) {
  Data out = header(sampleRate, channels, static_cast<std::uint32_t>(count * 2));
  out.reserve(kHeaderLength + count * 2);
  for (std::size_t i = 0; i < count; ++i) put16(out, static_cast<std::uint16_t>(samples[i]));
  return out;
}

std::optional<WaveFile::Pcm16> WaveFile::decode(const std::uint8_t* bytes, std::size_t length) {
  if (length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  std::optional<Pcm16> format;
  std::size_t at = 12;
  // Each pass needs a whole 8-byte chunk header, tag and size; fewer bytes left over end the walk
  // without a result.
  while (at + 8 <= length) {
    const std::uint8_t* chunk = bytes + at;
    const std::uint32_t size = read32(chunk + 4);
    const std::size_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || body + 16 > length) return std::nullopt;
      const std::uint16_t tag = read16(bytes + body);
      const std::uint16_t channels = read16(bytes + body + 2);
      const std::uint16_t bits = read16(bytes + body + 14);
      // 0xFFFE is the extensible form, whose PCM files still hold plain integers here.
      if ((tag != 1 && tag != 0xFFFE) || bits != 16 || channels == 0) return std::nullopt;
      format = Pcm16{static_cast<int>(read32(bytes + body + 4)), channels, {}};
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The channel count is needed to cut the data into frames, so the format chunk has to come
      // first.
      if (!format) return std::nullopt;
      std::size_t available = length - body;
      if (size < available) available = size;
      // Rounds down to whole frames: 10 bytes of stereo are 5 samples, 5 / 2 * 2 = 4, and the odd
      // one is dropped.
      const std::size_t count = available / 2 / format->channels * format->channels;
      format->samples.resize(count);
      for (std::size_t i = 0; i < count; ++i) {
        format->samples[i] = static_cast<std::int16_t>(read16(bytes + body + 2 * i));
      }
      return format;
    }
    // Chunks are padded to an even length.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}
