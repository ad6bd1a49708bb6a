/*
 * Sends stored pictures named by job values to object storage, either at once or from job files
 * kept in the picture folder. Both protocols take the same steps: check the local id, let
 * preparePicture choose the stored file or a shrunk copy, initialise the storage client, upload
 * synchronously, drop the copy. The drain picks the protocol by file suffix and holds drainLock
 * for its whole pass; uploadImageThread runs it on a detached thread, and a network change can
 * trigger that.
 */
#include "app/core/UploadImageJobs.h"

#include <cstdint>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/LocalImageMng.h"
#include "app/core/ShareManager.h"
#include "app/core/Utility.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/ValueFields.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIImage.h"

namespace {

// A missing name or a job that is no object yields a shared null, so callers can convert or
// iterate the result unchecked (a null iterates zero times). Otherwise the reference points into
// `job`, which must outlive it.
const Value& field(const Value& job, const char* name) {
  static const Value nothing;
  if (!job.is_object()) return nothing;
  const auto it = job.find(name);
  return it == job.end() ? nothing : *it;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isJobFile(const std::string& name) {
  return name.starts_with("uploadImage_") && (endsWith(name, ".fast") || endsWith(name, ".fastV2"));
}

void drainFirstProtocolJob(const std::string& path, const Value& job) {
  NSFileManager& files = NSFileManager::defaultManager();
  if (!UploadImageJobs::checkUploadImageParamV1(job)) {
    // None of its pictures is stored any more: the job can never succeed.
    files.removeItemAtPath(path);
    return;
  }
  // The loop walks the untouched `job` while `urls` refers into this copy, so replacing the list
  // neither disturbs the iteration nor needs a separate write-back before archiving.
  Value rest = job;
  Value& urls = rest["urls"];
  std::set<std::string> tried;
  for (const auto& url : field(job, "urls")) {
    const std::string id = Utility::noneNullString(url);
    // Each id gets one attempt per drain. With urls [A, B, A], sending A removes both its entries
    // and leaves [B], and the second A is skipped here.
    if (!tried.insert(id).second) continue;
    // A picture no longer stored stays in the list. With [A, X] and X gone, A is sent, the file is
    // rewritten as [X], and the next drain drops it as hopeless.
    if (!UploadImageJobs::isStoredPicture(id) || !UploadImageJobs::uploadPictureV1(id, job)) continue;
    Value remaining = Value::array();
    for (const auto& left : urls) {
      if (Utility::noneNullString(left) != id) remaining.push_back(left);
    }
    urls = std::move(remaining);
    // Recorded before the next upload: a drain killed from here on does not send this picture again.
    // A failed rewrite keeps the older file, so the picture may go twice but is never lost.
    if (urls.empty()) {
      files.removeItemAtPath(path);
    } else if (!FastCoder::archiveRootObject(rest, path)) {
      ConsoleLog::write("upload job not rewritten: " + path);
    }
  }
}

}  // namespace

std::string UploadImageJobs::appCodeOf(const Value& job) { return Utility::noneNullString(field(job, "appCode")); }

std::size_t UploadImageJobs::limitOf(const Value& job) {
  // A size no byte count holds is no size: it would wrap to a small limit.
  auto kilobytes = ValueFields::wholeNumber<std::size_t>(field(job, "maxSize"), 300);
  // The upper bound keeps the multiplication below from overflowing. A maxSize of 500 gives 512000
  // bytes; 0 falls back to 300, which gives 307200.
  if (kilobytes < 1 || kilobytes > SIZE_MAX / 1024) kilobytes = 300;
  return kilobytes * 1024;
}

bool UploadImageJobs::isOriginalOf(const Value& job) { return Utility::boolWithObject(field(job, "isOriginal"), false); }

int UploadImageJobs::intervalOf(const Value& job) {
  long long interval = ValueFields::wholeNumber<long long>(field(job, "interval"), 1000);
  if (interval < 1000) interval = 1000;
  // The cap of one day is 86400000 ms, which fits a 32-bit int, so the narrowing loses nothing. An
  // interval of 200 has already been raised to 1000.
  return static_cast<int>(std::min<long long>(interval, 24LL * 60 * 60 * 1000));
}

bool UploadImageJobs::isStoredPicture(const std::string& localId) {
  // Tested first, so that text which is no local id is not turned into a path.
  if (!LocalImageMng::isLocalId(localId)) return false;
  return NSFileManager::defaultManager().fileExistsAtPath(LocalImageMng::getlocalPathByLocalId(localId));
}

bool UploadImageJobs::checkUploadImageParamV1(const Value& job) {
  const Value& urls = field(job, "urls");
  if (!urls.is_array() || urls.empty()) return false;
  for (const auto& url : urls) {
    if (isStoredPicture(Utility::noneNullString(url))) return true;
  }
  return false;
}

bool UploadImageJobs::checkUploadImageParamV2(const Value& job) {
  return isStoredPicture(Utility::noneNullString(field(job, "localId")));
}

std::string UploadImageJobs::preparePicture(const std::string& localId, std::size_t limit, bool isOriginal) {
  const std::string stored = LocalImageMng::getlocalPathByLocalId(localId);
  if (isOriginal) return stored;
  const auto picture = LocalImageMng::loadImage(localId);
  // The size compared is that of a fresh JPEG encoding, not of the stored file. A picture that
  // cannot be loaded goes out as stored.
  if (!picture || UIImageJPEGRepresentation(picture, 1.0).size() <= limit) return stored;
  const std::string shrunk = LocalImageMng::saveImageDt(ShareManager::comrepssImage(limit, picture));
  return LocalImageMng::getlocalPathByLocalId(shrunk);
}

// A path differing from the stored one is the only sign of a copy, so `sentPath` must come from
// preparePicture for this same `localId`; any other file passed here would be deleted.
void UploadImageJobs::dropShrunkCopy(const std::string& localId, const std::string& sentPath) {
  // The copy is made again for every attempt: kept, each drain the storage refused added one more.
  if (sentPath != LocalImageMng::getlocalPathByLocalId(localId)) NSFileManager::defaultManager().removeItemAtPath(sentPath);
}

std::optional<Value> UploadImageJobs::uploadPictureV1(const std::string& localId, const Value& job) {
  if (!isStoredPicture(localId)) return std::nullopt;
  const std::string appCode = appCodeOf(job);
  const std::string path = preparePicture(localId, limitOf(job), isOriginalOf(job));
  AliyunOssMng& storage = AliyunOssMng::sharedInstance();
  storage.initOSSClient();
  // The address and the upload both take the original id, even when the bytes come from a shrunk
  // copy, so the entry names the picture the job asked for.
  const std::string address = storage.makeImageOssUrl(localId, appCode);
  const bool sent = storage.uploadObjectSyncV1(path, appCode, localId);
  dropShrunkCopy(localId, path);
  if (!sent) return std::nullopt;
  return Value{{"local_id", localId}, {"server_url", address}};
}

// Pictures that fail are left out, so the result can be shorter than "urls"; match entries by
// "local_id", not by position.
Value UploadImageJobs::uploadImageToAliOSSV1(const Value& job) {
  Value entries = Value::array();
  const Value& urls = field(job, "urls");
  if (!urls.is_array()) return entries;
  for (const auto& url : urls) {
    if (auto entry = uploadPictureV1(Utility::noneNullString(url), job)) entries.push_back(std::move(*entry));
  }
  return entries;
}

bool UploadImageJobs::uploadImageToAliOSSV2(const Value& job, const AliyunOssMng::ResultSink& sink) {
  const std::string localId = Utility::noneNullString(field(job, "localId"));
  // Returns before the upload is started, so `sink` receives nothing for a picture that is not
  // stored.
  if (!isStoredPicture(localId)) return false;
  const std::string path = preparePicture(localId, limitOf(job), isOriginalOf(job));
  AliyunOssMng& storage = AliyunOssMng::sharedInstance();
  storage.initOSSClient();
  const bool sent = storage.uploadObjectSyncV2(path, appCodeOf(job), localId, intervalOf(job), sink);
  dropShrunkCopy(localId, path);
  return sent;
}

void UploadImageJobs::uploadImageLocal() {
  // Taken before the folder is listed, so a drain that had to wait sees the files as the previous
  // one left them.
  std::lock_guard lock(drainLock());
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  // Listed, not created: a drain started where nothing was ever stored leaves no folder behind.
  const std::string folder = Sandbox::library() + "/" + LocalImageMng::kFolderName;
  NSFileManager& files = NSFileManager::defaultManager();
  const auto names = files.contentsOfDirectoryAtPath(folder);
  if (!names) return;
  for (const auto& name : *names) {
    // The two suffixes exclude each other: a name ending in ".fastV2" does not end in ".fast".
    const bool first = endsWith(name, ".fast");
    const bool second = endsWith(name, ".fastV2");
    if (!first && !second) continue;
    const std::string path = folder + "/" + name;
    const auto job = FastCoder::unarchiveObjectWithFile(path);
    // A job file that cannot be read is passed over and stays on disk.
    if (!job || !job->is_object()) continue;
    if (first) {
      drainFirstProtocolJob(path, *job);
    } else if (checkUploadImageParamV2(*job) && uploadImageToAliOSSV2(*job, nullptr)) {
      files.removeItemAtPath(path);
    }
  }
}

void UploadImageJobs::uploadImageThread() {
  // Counted as work under way, so the main loop's idle test waits for the drain.
  DispatchQueue::beginExternalWork();
  std::thread([] {
    uploadImageLocal();
    // Ended before the wake-up, so the loop's next idle test no longer counts this drain.
    DispatchQueue::endExternalWork();
    RunLoop::wakeUp();
  }).detach();
}

void UploadImageJobs::resumeWhenReachable() {
  // Only its address matters: it identifies the observer, so repeated calls find the registration
  // and add no second one.
  static const char kWatcher = 0;
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  if (!center.hasObserver(&kWatcher, Reachability::kReachabilityChangedNotification)) {
    center.addObserver(&kWatcher, Reachability::kReachabilityChangedNotification, [](const NSNotification&) {
      // The notification tells of a change, not its direction, so the state is asked again here.
      if (VTNetworkManager::sharedInstance().isReachable()) uploadImageThread();
    });
  }
  VTNetworkManager::sharedInstance().networkListener().startNotifier();
}

void UploadImageJobs::removeAllButQueued() {
  const std::string folder = Sandbox::library() + "/" + LocalImageMng::kFolderName;
  NSFileManager& files = NSFileManager::defaultManager();
  bool isFolder = false;
  if (!files.fileExistsAtPath(folder, &isFolder) || !isFolder) return;
  const auto names = files.contentsOfDirectoryAtPath(folder);
  if (!names) return;
  // Names are gathered from all the jobs before anything is removed, since a picture may be listed
  // ahead of the job that names it.
  std::set<std::string> kept;
  for (const auto& name : *names) {
    if (!isJobFile(name)) continue;
    // Kept before it is read, so an unreadable job file survives too, though the pictures it names
    // cannot be known.
    kept.insert(name);
    const auto job = FastCoder::unarchiveObjectWithFile(folder + "/" + name);
    if (!job || !job->is_object()) continue;
    // Both protocols' fields are read whatever the suffix; an absent "urls" simply adds nothing.
    for (const auto& url : field(*job, "urls")) kept.insert(Utility::noneNullString(url));
    kept.insert(Utility::noneNullString(field(*job, "localId")));
  }
  for (const auto& name : *names) {
    if (!kept.contains(name)) files.removeItemAtPath(folder + "/" + name);
  }
}

std::mutex& UploadImageJobs::drainLock() {
  static std::mutex lock;
  return lock;
}
