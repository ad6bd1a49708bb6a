#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace cfserver {

// What clients may add to the data folder of one kind (stored objects, usage records): so many bytes
// a UTC day for one client address and for all together, and nothing while the folder's free space
// is under the reserve, which is kept for sign-in (sessions, codes, the log). Counted in memory since
// the server started.
class StorageBudget final {
 public:
  struct Settings {
    std::string folder;  // whose file system's free space counts
    std::uint64_t reserve = 0;
    std::uint64_t perAddress = 0;  // a day
    std::uint64_t everyone = 0;    // a day
  };
  enum class Refusal { None, DiskTight, AddressSpent, EveryoneSpent };

  explicit StorageBudget(Settings settings) : settings_(std::move(settings)) {}

  // Whether `bytes` more may be stored for `address` today; counted when so.
  Refusal take(const std::string& address, std::uint64_t bytes);
  // The folder's free space (statvfs, what an unprivileged writer may use) is under the reserve.
  bool diskTight() const;
  const Settings& settings() const { return settings_; }

 private:
  const Settings settings_;
  std::mutex mutex_;
  std::int64_t day_ = -1;
  std::uint64_t everyone_ = 0;
  std::unordered_map<std::string, std::uint64_t> byAddress_;  // today's
};

// The free space of the file system holding `folder`, in bytes; max when it cannot be read.
std::uint64_t freeSpace(const std::string& folder);

}  // namespace cfserver
