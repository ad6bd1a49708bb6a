// The container's side of the uploads: the page's actions, their checks and answers; the uploads
// themselves and the offline queue are UploadImageJobs'.
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

#include "app/core/LocalImageMng.h"
#include "app/core/ValueFields.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/Utility.h"
#include "app/core/VTNetworkManager.h"
#include "app/search/RecordHelper.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace {

using ValueFields::member;

bool asksSync(const Value& job) { return Utility::boolWithObject(member(job, "sync"), false); }

// The page is told nothing is queued when the job file could not be written.
const Value& notQueued() {
  static const Value answer{{"code", -1}, {"message", "error:the upload could not be queued"}};
  return answer;
}

// A recording the page names: only the form of a recording's id, and only a file that is there.
bool isRecording(const Value& job) {
  const std::string id = Utility::noneNullString(member(job, "localId"));
  return RecordHelper::isVoiceLocalId(id) &&
         NSFileManager::defaultManager().fileExistsAtPath(RecordHelper::getLocalFileFullPath(id));
}

bool uploadVoice(const Value& job, const AliyunOssMng::ResultSink& sink) {
  const std::string id = Utility::noneNullString(member(job, "localId"));
  if (id.empty()) return false;
  // A new MP3 copy each time; its name is the object's name and the results' "localResourceId".
  // An empty name (the copy could not be written) is refused by the upload with an error result.
  const std::string mp3 = RecordHelper::audio_PCMtoMP3(id);
  AliyunOssMng& storage = AliyunOssMng::sharedInstance();
  storage.initOSSClient();
  return storage.uploadObjectSyncV2(RecordHelper::getLocalFileFullPath(mp3), UploadImageJobs::appCodeOf(job), mp3,
                                    UploadImageJobs::intervalOf(job), sink);
}

// A stored picture another light app picked is not this page's to upload: it leaves the job, so
// neither the answer nor a later drain reaches it. Ids that name no stored picture stay as they are.
Value ownPicturesOnly(Value job, const std::string& scope) {
  const auto foreign = [&scope](const Value& id) {
    const std::string text = Utility::noneNullString(id);
    return UploadImageJobs::isStoredPicture(text) && !PickedPictures::sharedInstance().isGranted(scope, text);
  };
  if (!job.is_object()) return job;
  if (job.contains("urls") && job["urls"].is_array()) {
    Value kept = Value::array();
    for (const auto& url : job["urls"]) {
      if (!foreign(url)) kept.push_back(url);
    }
    job["urls"] = kept;
  }
  if (job.contains("localId") && foreign(job["localId"])) job["localId"] = "";
  return job;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool MainViewController::checkNetwork(const std::optional<BridgeCommand>& command) {
  if (VTNetworkManager::sharedInstance().isReachable()) return true;
  if (command) answer(*command, BridgeCommandStatus::Error, Value{{"code", -2}, {"message", "网络不可用"}});
  return false;
}

bool MainViewController::checkUploadImageParamV1(const Value& job, const std::optional<BridgeCommand>& command) {
  if (!UploadImageJobs::checkUploadImageParamV1(job)) {
    sendParamErrorToCordova(command);
    return false;
  }
  return checkNetwork(command);
}

bool MainViewController::checkUploadImageParamV2(const Value& job, const std::optional<BridgeCommand>& command) {
  if (!UploadImageJobs::checkUploadImageParamV2(job)) {
    sendParamErrorToCordova(command);
    return false;
  }
  return checkNetwork(command);
}

void MainViewController::uploadImage_callback(const BridgeCommand& command) {
  const Value job = ownPicturesOnly(command.argumentAtIndex(0), pictureScope());
  if (!UploadImageJobs::checkUploadImageParamV1(job)) {
    sendParamErrorToCordova(command);
    return;
  }
  if (!checkNetwork(command)) return;
  const std::string appCode = UploadImageJobs::appCodeOf(job);
  if (!asksSync(job)) {
    // Written before the page hears of it, so a drain that stops half-way leaves it to the next.
    if (!LocalImageMng::writeUploadFast(job)) {
      answer(command, BridgeCommandStatus::Error, notQueued());
      return;
    }
    // Only pictures that are stored get an address: nothing else will ever be uploaded.
    Value entries = Value::array();
    AliyunOssMng& storage = AliyunOssMng::sharedInstance();
    for (const auto& url : member(job, "urls")) {
      const std::string id = url.is_string() ? url.get<std::string>() : std::string();
      if (!UploadImageJobs::isStoredPicture(id)) continue;
      entries.push_back(Value{{"local_id", id}, {"server_url", storage.makeImageOssUrl(id, appCode)}});
    }
    answer(command, BridgeCommandStatus::OK, entries);
    uploadImageThread();
    return;
  }
  std::weak_ptr<MainViewController> weak = sharedMain();
  DispatchQueue::global().async([weak, command, job] {
    // A screen that has gone uploads nothing.
    if (weak.expired()) return;
    Value entries = UploadImageJobs::uploadImageToAliOSSV1(job);
    DispatchQueue::main().async([weak, command, entries = std::move(entries)] {
      if (auto self = weak.lock()) self->answer(command, BridgeCommandStatus::OK, entries);
    });
  });
}

void MainViewController::uploadImageV2_callback(const BridgeCommand& command) {
  const Value job = ownPicturesOnly(command.argumentAtIndex(0), pictureScope());
  if (!UploadImageJobs::checkUploadImageParamV2(job)) {
    sendParamErrorToCordova(command);
    return;
  }
  if (!checkNetwork(command)) return;
  if (!asksSync(job)) {
    if (!LocalImageMng::writeUploadFastV2(job)) {
      answer(command, BridgeCommandStatus::Error, notQueued());
      return;
    }
    const std::string id = Utility::noneNullString(member(job, "localId"));
    answer(command, BridgeCommandStatus::OK,
           Value{{"localResourceId", id},
                 {"serverUrl", AliyunOssMng::sharedInstance().makeImageOssUrl(id, UploadImageJobs::appCodeOf(job))}});
    uploadImageThread();
    return;
  }
  std::weak_ptr<MainViewController> weak = sharedMain();
  DispatchQueue::global().async([weak, job, sink = uploadResultSink(command)] {
    if (weak.expired()) return;
    UploadImageJobs::uploadImageToAliOSSV2(job, sink);
  });
}

AliyunOssMng::ResultSink MainViewController::uploadResultSink(const std::optional<BridgeCommand>& command) const {
  if (!command) return nullptr;
  // Weak: an upload that outlives its screen answers nobody.
  std::weak_ptr<BridgeCommandDelegate> delegate = commandDelegate();
  return [delegate, callbackId = command->callbackId()](int status, const Value& message, bool keepCallback) {
    auto answers = delegate.lock();
    if (!answers) return;
    BridgeResult result = BridgeResult::resultWithStatus(static_cast<BridgeCommandStatus>(status), message);
    result.setKeepCallback(keepCallback);
    answers->sendPluginResult(result, callbackId);
  };
}

Value MainViewController::uploadImageToAliOSSV1(const Value& job) const { return UploadImageJobs::uploadImageToAliOSSV1(job); }

bool MainViewController::uploadImageToAliOSSV2(const Value& job, const std::optional<BridgeCommand>& command) const {
  return UploadImageJobs::uploadImageToAliOSSV2(job, uploadResultSink(command));
}

void MainViewController::uploadImageThread() const {
  UploadImageJobs::resumeWhenReachable();
  UploadImageJobs::uploadImageThread();
}

bool MainViewController::checkUploadFileParam(const Value& job, const std::optional<BridgeCommand>& command) {
  if (!isRecording(job)) {
    sendParamErrorToCordova(command);
    return false;
  }
  return checkNetwork(command);
}

bool MainViewController::uploadVoiceToAliOSS(const Value& job, const std::optional<BridgeCommand>& command) const {
  return uploadVoice(job, uploadResultSink(command));
}

void MainViewController::uploadVoice_callback(const BridgeCommand& command) {
  const Value job = command.argumentAtIndex(0);
  if (!checkUploadFileParam(job, command)) return;
  // "sync" is read by pages but a voice upload always goes at once.
  std::weak_ptr<MainViewController> weak = sharedMain();
  DispatchQueue::global().async([weak, job, sink = uploadResultSink(command)] {
    if (weak.expired()) return;
    uploadVoice(job, sink);
  });
}

void MainViewController::uploadFileLocal() {
  std::lock_guard lock(UploadImageJobs::drainLock());
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  const std::string folder = Sandbox::library() + "/Caches";
  NSFileManager& files = NSFileManager::defaultManager();
  for (const auto& name : files.contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string>())) {
    // Only the voice jobs: the folder holds other caches of the same archive format.
    if (name.rfind("uploadFile_", 0) != 0 || !(endsWith(name, ".fast") || endsWith(name, ".fastV2"))) continue;
    const std::string path = folder + "/" + name;
    const auto job = FastCoder::unarchiveObjectWithFile(path);
    if (!job || !job->is_object()) continue;
    if (isRecording(*job) && uploadVoice(*job, nullptr)) files.removeItemAtPath(path);
  }
}

void MainViewController::uploadFileThread() {
  // Counted as work under way, so the main loop's idle test waits for the drain.
  DispatchQueue::beginExternalWork();
  std::thread([] {
    uploadFileLocal();
    DispatchQueue::endExternalWork();
    RunLoop::wakeUp();
  }).detach();
}
