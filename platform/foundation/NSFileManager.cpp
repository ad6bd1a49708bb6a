/*
 * Wraps POSIX calls and std::filesystem so that failures come back as false or nullopt, using the
 * error_code overloads in place of the throwing ones. The object keeps no state of its own. Both
 * createFileAtPath overloads go through writeAtomically, which fills a temporary file and renames
 * it into place, and a move between file systems falls back on copyItemAtPath.
 */
#include "platform/foundation/NSFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// write() may accept only part of the bytes, so the loop advances by what was taken until nothing
// is left.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      // A signal interrupted the call before any byte was written; trying again loses nothing.
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Flushes the folder entry, so that a finished rename also survives a power loss. It is best
// effort: the new file is already in place, and a failure here is not reported.
void syncFolderOf(const fs::path& path) {
  // A bare name such as "a.txt" has no parent part and lives in the working directory.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool writeAtomically(const std::string& path, const std::uint8_t* bytes, std::size_t size, unsigned mode) {
  if (path.empty()) return false;
  // Process id and counter keep simultaneous writers apart, giving names like "a.txt.tmp.4021.0".
  // The temporary file shares the target's folder because rename() cannot cross file systems.
  static std::atomic<unsigned> counter{0};
  const std::string temp =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  // O_EXCL refuses a name that already exists instead of writing into it. The mode is subject to
  // the process's umask.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  // The contents must reach the disk before the rename; otherwise a crash could leave the final
  // name on an incomplete file.
  bool ok = writeAll(fd, bytes, size) && ::fsync(fd) == 0;
  // close() stands first so that it runs even after a failed write; with the operands swapped the
  // descriptor would leak.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  syncFolderOf(path);
  return true;
}

}  // namespace

NSFileManager& NSFileManager::defaultManager() {
  // Never deleted, so it stays usable while static objects are destroyed at exit.
  static auto* manager = new NSFileManager();
  return *manager;
}

bool NSFileManager::fileExistsAtPath(const std::string& path) const { return fileExistsAtPath(path, nullptr); }

bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Links are followed, so a link whose target is gone counts as missing.
  const bool exists = !ec && fs::exists(status);
  if (isDirectory) *isDirectory = exists && fs::is_directory(status);
  return exists;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const {
  if (path.empty()) return false;
  std::error_code ec;
  if (withIntermediateDirectories) {
    fs::create_directories(path, ec);
  } else {
    fs::create_directory(path, ec);
  }
  // An existing folder makes the create calls return false without an error, so the answer comes
  // from checking the folder itself.
  return !ec && fs::is_directory(path, ec);
}

bool NSFileManager::removeItemAtPath(const std::string& path) const {
  if (path.empty()) return false;
  std::error_code ec;
  const auto removed = fs::remove_all(path, ec);
  // remove_all gives 0 when nothing was there and the largest integer value on an error, so the
  // count alone would not reveal a failure.
  return !ec && removed > 0;
}

bool NSFileManager::moveItemAtPath(const std::string& source, const std::string& destination) const {
  std::error_code ec;
  if (source.empty() || destination.empty() || !fs::exists(fs::symlink_status(source, ec))) return false;
  // rename() would silently replace an existing file, hence this check. symlink_status looks at
  // the link itself, so even a dangling link occupies the destination.
  if (fs::exists(fs::symlink_status(destination, ec))) return false;
  fs::rename(source, destination, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  // Another file system: copy, then remove the original.
  if (!copyItemAtPath(source, destination)) return false;
  // The original goes only after a complete copy. A false from this step leaves the copy at the
  // destination.
  fs::remove_all(source, ec);
  return !ec;
}

bool NSFileManager::copyItemAtPath(const std::string& source, const std::string& destination) const {
  std::error_code ec;
  if (source.empty() || destination.empty() || !fs::exists(fs::symlink_status(source, ec))) return false;
  if (fs::exists(fs::symlink_status(destination, ec))) return false;
  // Links inside the tree are copied as links, not as the files they point to.
  fs::copy(source, destination, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  return !ec;
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path) const {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<NSFileManager::Attributes> NSFileManager::attributesOfItemAtPath(const std::string& path) const {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
  Attributes attributes;
  attributes.size = static_cast<std::uint64_t>(st.st_size);
  attributes.isDirectory = S_ISDIR(st.st_mode);
  attributes.modificationDate = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  return attributes;
}

std::optional<Data> NSFileManager::contentsAtPath(const std::string& path) const {
  std::error_code ec;
  // Refuses folders, and also pipes, on which opening could block.
  if (path.empty() || !fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Data bytes;
  char buffer[65536];
  // The last short read sets the fail state but still delivers bytes, which gcount() catches:
  // 70000 bytes arrive as 65536 and then 4464. An empty file gives empty Data, not nullopt.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool NSFileManager::createFileAtPath(const std::string& path, const Data& contents, unsigned posixPermissions) const {
  return writeAtomically(path, contents.data(), contents.size(), posixPermissions);
}

bool NSFileManager::createFileAtPath(const std::string& path, const std::string& contents,
                                     unsigned posixPermissions) const {
  // The length comes from size(), so zero bytes inside the text are written too.
  return writeAtomically(path, reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size(),
                         posixPermissions);
}
