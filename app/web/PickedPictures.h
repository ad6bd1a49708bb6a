#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

// Which light app was handed which picture: the local ids of the pictures its containers stored for
// its pages and the library assets its pages picked, kept for the process whatever becomes of the
// containers (a page keeps the ids and hands them later, after the light app was opened again). A
// page may read back only its own light app's, so one light app cannot read another's pictures by
// guessing ids or asset addresses.
class PickedPictures final {
 public:
  static PickedPictures& sharedInstance();

  // "bmrLocalResource_" and 32 upper-case hexadecimal digits; anything else is no local id.
  static bool isLocalId(const std::string& text);

  // `scope` names the light app (MainViewController::pictureScope).
  void grant(const std::string& scope, const std::string& handle);
  bool isGranted(const std::string& scope, const std::string& handle) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::set<std::string>> granted_;
};
