/*
 * Keeps the app's settings and each reported exception as JSON files, and posts a report when an
 * address is set. Setters change fields under mutex_ and, once an app id is set, ask
 * writeInstallation for one deferred flush; flushInstallation then compares text and touches the
 * disk outside the lock. A report takes another route: it is built from the same fields, numbered
 * and written before reportException returns, and only then posted. A non-empty appId_ is what
 * counts as started.
 */
#include "platform/services/CrashReporter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace {

// An error from making the folder is not looked at; the result is that of the file write alone, or
// false when the value has no JSON text.
bool writeJSON(const std::string& path, const Value& value) {
  const auto text = Values::jsonText(value, true);
  if (!text) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return NSFileManager::defaultManager().createFileAtPath(path, *text, 0600);
}

}  // namespace

CrashReporter& CrashReporter::sharedInstance() {
  static CrashReporter reporter;
  return reporter;
}

std::string CrashReporter::folder() { return Sandbox::library() + "/" + kFolder; }

// An empty id returns before anything is touched, so the settings of an earlier start stay. A
// second start with another id replaces them and schedules a new write.
bool CrashReporter::startWithAppId(const std::string& appId, const std::string& channel, bool logCapture) {
  if (appId.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  appId_ = appId;
  channel_ = channel;
  logCapture_ = logCapture;
  writeInstallation();
  return true;
}

bool CrashReporter::isStarted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !appId_.empty();
}

// Before the start the tag is only kept; the write that startWithAppId schedules then includes it.
// setUserIdentifier works the same way.
void CrashReporter::setSceneTag(long tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  sceneTag_ = tag;
  if (!appId_.empty()) writeInstallation();
}

void CrashReporter::setUserIdentifier(const std::string& userId) {
  std::lock_guard<std::mutex> lock(mutex_);
  userId_ = userId;
  if (!appId_.empty()) writeInstallation();
}

// The address is no part of installation(), so no write is scheduled; reportException copies it
// anew for each report.
void CrashReporter::setUploadAddress(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  uploadAddress_ = address;
}

// Takes no lock itself: flushInstallation and reportException call it with mutex_ held, and a
// std::mutex must not be locked twice by one thread.
Value CrashReporter::installation() const {
  return {{"app_id", appId_}, {"channel", channel_}, {"log_capture", logCapture_}, {"scene_tag", sceneTag_},
          {"user_id", userId_}};
}

// Call with mutex_ held, since it reads and sets installationPending_.
void CrashReporter::writeInstallation() {
  // The settings a launch makes one after another are written together, on the next turn of the
  // main loop; reports carry their own copy, so nothing a report needs waits for this file.
  if (installationPending_) return;
  installationPending_ = true;
  RunLoop::post([this] { flushInstallation(); });
}

void CrashReporter::flushInstallation() {
  std::string path;
  std::optional<std::string> text;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // reset() may have run since this turn was posted; then there is nothing to write. After a
    // reset and a new start two turns can be queued: the first writes, the second finds the flag
    // down and leaves.
    if (!installationPending_ || appId_.empty()) return;
    // Lowered before the text is taken, under the same lock, so a change made during the file work
    // below posts another turn.
    installationPending_ = false;
    path = folder() + "/install.json";
    text = Values::jsonText(installation(), true);
    if (!text || *text == installationWritten_) return;
  }
  // A launch with the settings of the one before leaves the file as it is: no write, no sync.
  const auto onDisk = NSFileManager::defaultManager().contentsAtPath(path);
  if (!onDisk || Values::stringFromData(*onDisk) != *text) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // On failure installationWritten_ keeps its old text, so a later setter call leads to another
    // attempt.
    if (!NSFileManager::defaultManager().createFileAtPath(path, *text, 0600)) return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Also reached when the file already matched, which spares later flushes with the same text the
  // read.
  installationWritten_ = *text;
}

// Does nothing before the start. The lock is held from the copy of the settings to the written
// file, so two threads cannot pick the same number; the post happens after it is released.
void CrashReporter::reportException(const std::string& name, const std::string& reason, const Value& extraInfo) {
  std::string address;
  Value report;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (appId_.empty()) return;
    report = installation();
    report["name"] = name;
    report["reason"] = reason;
    report["extra"] = extraInfo;
    report["time"] = NSDate::timeIntervalSince1970(NSDate::date());
    // Numbered past whatever an earlier run left, so no report overwrites another.
    std::error_code error;
    unsigned long next = reports_;
    // With report-0.json and report-4.json in the folder and reports_ at 0, the tail "4.json"
    // reads as 4, so next becomes 5 and reports_ 6. The "0" in front lets a name without digits
    // read as 0 instead of making stoul throw. If the folder cannot be opened, error is set, the
    // loop has no turns and reports_ decides.
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind("report-", 0) == 0) next = std::max(next, std::stoul("0" + file.substr(7)) + 1);
    }
    // Moved on before the write, so a write that fails leaves its number unused.
    reports_ = next + 1;
    if (!writeJSON(folder() + "/report-" + std::to_string(next) + ".json", report)) return;
    address = uploadAddress_;
  }
  if (address.empty()) return;
  NSURLRequest request;
  request.url = address;
  request.method = "POST";
  request.setValue("application/json", "Content-Type");
  const auto text = Values::jsonText(report);
  if (!text) return;
  request.body.assign(text->begin(), text->end());
  // The answer is not looked at: the file written above stays whatever becomes of the post.
  NSURLSession::sharedSession().dataTask(request, [](const Data&, const NSHTTPURLResponse&, const auto&) {});
}

Value CrashReporter::recordedReports() {
  std::vector<std::pair<unsigned long, std::string>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind("report-", 0) == 0) files.emplace_back(std::stoul("0" + file.substr(7)), entry.path().string());
  }
  // Sorted by number, not by name: as text "report-10" would come before "report-2". Files that
  // cannot be read or parsed are left out below.
  std::sort(files.begin(), files.end());
  Value reports = Value::array();
  for (const auto& [number, path] : files) {
    const auto bytes = NSFileManager::defaultManager().contentsAtPath(path);
    if (!bytes) continue;
    if (auto value = Values::parseJSON(std::string(bytes->begin(), bytes->end()))) reports.push_back(*value);
  }
  return reports;
}

// Files on disk stay. Setting reports_ back to 0 overwrites none of them, as reportException
// numbers past what the folder holds. Lowering installationPending_ disarms a flush already
// queued, and the emptied installationWritten_ makes the next one compare with the file again.
void CrashReporter::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  appId_.clear();
  channel_.clear();
  logCapture_ = false;
  sceneTag_ = 0;
  userId_.clear();
  uploadAddress_.clear();
  reports_ = 0;
  installationPending_ = false;
  installationWritten_.clear();
}
