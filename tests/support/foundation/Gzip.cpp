/*
 * Feeds the head, the repeated filler and the tail through one zlib stream, so that memory follows
 * the compressed size and not the decoded one.
 */
#include "tests/support/foundation/Gzip.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace testsupport {

std::string gzipOf(std::string_view head, char fill, std::size_t fillBytes, std::string_view tail) {
  z_stream stream{};
  // 15 window bits + 16: a gzip header and trailer around the deflate data.
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  std::string out;
  std::vector<unsigned char> buffer(1 << 16);
  auto feed = [&](const char* data, std::size_t size, int flush) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = static_cast<uInt>(size);
    // A full output buffer may mean deflate holds more, so it is called again until it leaves
    // room.
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      deflate(&stream, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && stream.avail_in > 0));
  };
  feed(head.data(), head.size(), Z_NO_FLUSH);
  // One block of 1 MiB is fed again and again: a fill of 2.5 MiB goes in as 1, 1 and 0.5 MiB.
  const std::string block(std::size_t{1} << 20, fill);
  for (std::size_t left = fillBytes; left > 0;) {
    const std::size_t part = std::min(left, block.size());
    feed(block.data(), part, Z_NO_FLUSH);
    left -= part;
  }
  feed(tail.data(), tail.size(), Z_FINISH);
  deflateEnd(&stream);
  return out;
}

}  // namespace testsupport
