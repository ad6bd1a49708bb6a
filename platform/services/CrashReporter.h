#pragma once

#include <mutex>
#include <string>
#include <vector>

// The crash reporter's report of a handled exception. Reports are kept for the reporter's transport
// (none is configured yet) and written to the console.
class CrashReporter final {
 public:
  struct Report {
    std::string name;
    std::string reason;
    std::string extra;
  };

  static CrashReporter& sharedInstance();

  void reportException(const std::string& name, const std::string& reason, const std::string& extra = "");
  std::vector<Report> reports() const;
  void reset();

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
};
