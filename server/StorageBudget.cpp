#include "server/StorageBudget.h"

#include <sys/statvfs.h>

#include <limits>

#include "server/Clock.h"

namespace cfserver {

namespace {
// Addresses counted a day at most: past them a new address is refused as if all were spent, so the
// count stays small whatever the number of addresses.
constexpr std::size_t kAddressesADay = 65536;
}  // namespace

std::uint64_t freeSpace(const std::string& folder) {
  struct statvfs about {};
  if (::statvfs(folder.c_str(), &about) != 0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(about.f_bavail) * about.f_frsize;
}

bool StorageBudget::diskTight() const { return freeSpace(settings_.folder) < settings_.reserve; }

StorageBudget::Refusal StorageBudget::take(const std::string& address, std::uint64_t bytes) {
  if (diskTight()) return Refusal::DiskTight;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t day = serverDay();
  if (day != day_) {
    day_ = day;
    everyone_ = 0;
    byAddress_.clear();
  }
  if (everyone_ + bytes > settings_.everyone) return Refusal::EveryoneSpent;
  const auto found = byAddress_.find(address);
  const std::uint64_t used = found == byAddress_.end() ? 0 : found->second;
  if (used + bytes > settings_.perAddress) return Refusal::AddressSpent;
  if (found == byAddress_.end() && byAddress_.size() >= kAddressesADay) return Refusal::EveryoneSpent;
  byAddress_[address] = used + bytes;
  everyone_ += bytes;
  return Refusal::None;
}

}  // namespace cfserver
