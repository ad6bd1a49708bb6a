#include "server/ObjectDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "server/Front.h"

namespace cfserver {

namespace {

// The media type of an object as the mount point of files named it (httplib's table).
const char* objectType(const std::string& key) {
  static const std::map<std::string, const char*> types = {
      {"css", "text/css"}, {"csv", "text/csv"}, {"htm", "text/html"}, {"html", "text/html"},
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"txt", "text/plain"}, {"vtt", "text/vtt"},
      {"apng", "image/apng"}, {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"gif", "image/gif"},
      {"png", "image/png"}, {"svg", "image/svg+xml"}, {"webp", "image/webp"}, {"ico", "image/x-icon"},
      {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
      {"mp4", "video/mp4"}, {"mpeg", "video/mpeg"}, {"webm", "video/webm"}, {"mp3", "audio/mp3"},
      {"mpga", "audio/mpeg"}, {"weba", "audio/webm"}, {"wav", "audio/wave"}, {"otf", "font/otf"},
      {"ttf", "font/ttf"}, {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"7z", "application/x-7z-compressed"},
      {"atom", "application/atom+xml"}, {"pdf", "application/pdf"}, {"json", "application/json"},
      {"rss", "application/rss+xml"}, {"tar", "application/x-tar"}, {"xht", "application/xhtml+xml"},
      {"xhtml", "application/xhtml+xml"}, {"xslt", "application/xslt+xml"}, {"xml", "application/xml"},
      {"gz", "application/gzip"}, {"zip", "application/zip"}, {"wasm", "application/wasm"}};
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "text/plain";
  const auto it = types.find(key.substr(dot + 1));
  return it == types.end() ? "text/plain" : it->second;
}

// A descriptor closed with the last answer that may still send it.
struct OpenFile {
  explicit OpenFile(int fd) : fd(fd) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  int take() { return std::exchange(fd, -1); }
  int fd;
};

// The one range asked for, made to lie within an object of `size` bytes (httplib takes a range as
// given, and sends a length of 2^64-1 for one past the end); false when no byte of it is there.
bool withinObject(std::pair<ssize_t, ssize_t>& range, std::uint64_t size) {
  const auto length = static_cast<ssize_t>(size);
  auto [first, last] = range;
  if (first < 0) {
    // The last `last` bytes.
    if (last <= 0 || length == 0) return false;
    first = std::max<ssize_t>(0, length - last);
    last = length - 1;
  } else {
    if (first >= length) return false;
    if (last < 0 || last >= length) last = length - 1;
  }
  range = {first, last};
  return true;
}

}  // namespace

void serveObject(const std::string& root, const httplib::Request& in, httplib::Response& out) {
  const std::string key = in.matches[1];
  // Within the objects' folder, as the mount point of files kept it.
  bool inside = key.find('\0') == std::string::npos;
  for (std::size_t start = 0; inside && start <= key.size();) {
    const std::size_t end = std::min(key.find('/', start), key.size());
    inside = key.compare(start, end - start, "..") != 0;
    start = end + 1;
  }
  const int fd = inside ? ::open((root + "/" + key).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  auto file = std::make_shared<OpenFile>(fd);
  struct stat about {};
  if (fd < 0 || ::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    out.status = 404;
    return;
  }
  const auto size = static_cast<std::uint64_t>(about.st_size);
  // httplib applies the request's ranges to the answer after this: they are the request's to change.
  auto& ranges = const_cast<httplib::Request&>(in).ranges;
  if (ranges.size() == 1 && !withinObject(ranges.front(), size)) {
    ranges.clear();
    out.status = 416;
    out.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // Each answer not yet taken holds a send buffer of the kernel's.
  if (!Front::takeDownload()) {
    out.status = 503;
    out.set_header("Retry-After", "1");
    return;
  }
  // Uploads are anyone's bytes on the tenant pages' origin: never sniffed into another type, and a
  // page among them runs sandboxed, without script.
  out.set_header("X-Content-Type-Options", "nosniff");
  out.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
  out.set_content_provider(static_cast<std::size_t>(size), objectType(key),
                           [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return Front::sendFile(file->take(), offset, length, sink);
                           });
}

}  // namespace cfserver
