#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

// Which container handed a page which picture: the local ids of the pictures it stored for its page
// and the library assets its page picked. A page may read back only those, so one light app cannot
// read another's pictures by guessing ids or asset addresses.
class PickedPictures final {
 public:
  static PickedPictures& sharedInstance();

  // "bmrLocalResource_" and 32 upper-case hexadecimal digits; anything else is no local id.
  static bool isLocalId(const std::string& text);

  void grant(std::int64_t container, const std::string& handle);
  bool isGranted(std::int64_t container, const std::string& handle) const;
  // The container went: its grants go with it.
  void forget(std::int64_t container);

 private:
  mutable std::mutex mutex_;
  std::map<std::int64_t, std::set<std::string>> granted_;
};
