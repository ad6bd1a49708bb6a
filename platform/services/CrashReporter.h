#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The crash-reporting kit. Everything it would send is first written under Library/CrashReports of
// the current sandbox: "install.json" (app id, channel, log capture, scene tag and user id, written
// on the main loop's next turn after changes, and only when its text differs from the file's) and
// one "report-<n>.json" per reported exception. Reports leave the device only
// when an upload address is set (a deployment's); then each is posted there as JSON and its file
// stays as the record of what went out.
class CrashReporter final {
 public:
  static CrashReporter& sharedInstance();

  // false for an empty app id; the kit then records nothing.
  bool startWithAppId(const std::string& appId, const std::string& channel, bool logCapture);
  bool isStarted() const;
  void setSceneTag(long tag);
  void setUserIdentifier(const std::string& userId);
  // Safe from any thread.
  void reportException(const std::string& name, const std::string& reason, const Value& extraInfo);
  // "" sends nothing (the default).
  void setUploadAddress(const std::string& address);

  // What the kit holds now, as written to install.json; every report written so far, oldest first.
  Value installation() const;
  static Value recordedReports();
  static std::string folder();

  // Back to a fresh process: not started, nothing set.
  void reset();

  static constexpr const char* kFolder = "CrashReports";

 private:
  CrashReporter() = default;
  void writeInstallation();
  void flushInstallation();

  mutable std::mutex mutex_;
  std::string appId_;
  std::string channel_;
  bool logCapture_ = false;
  long sceneTag_ = 0;
  std::string userId_;
  std::string uploadAddress_;
  unsigned long reports_ = 0;
  bool installationPending_ = false;
  std::string installationWritten_;  // the install file's text as this process last found or wrote it
};
