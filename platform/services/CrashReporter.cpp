#include "platform/services/CrashReporter.h"

#include <cstdio>

CrashReporter& CrashReporter::sharedInstance() {
  static CrashReporter reporter;
  return reporter;
}

void CrashReporter::reportException(const std::string& name, const std::string& reason, const std::string& extra) {
  std::fprintf(stderr, "crash report: %s: %s\n", name.c_str(), reason.c_str());
  std::lock_guard lock(mutex_);
  reports_.push_back({name, reason, extra});
}

std::vector<CrashReporter::Report> CrashReporter::reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

void CrashReporter::reset() {
  std::lock_guard lock(mutex_);
  reports_.clear();
}
