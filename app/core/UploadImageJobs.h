#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "app/core/AliyunOssMng.h"
#include "platform/foundation/ValueFwd.h"

// The picture uploads that pages ask for, shared by every web container and by the screens that
// queue pictures without one: the job fields, the pictures shrunk to a job's size limit, the two
// upload protocols and the drain of the job files in the picture store. The containers add the
// bridge answers and the network answer around them.
class UploadImageJobs final {
 public:
  // "appCode" as text; "maxSize" × 1024 bytes (300 when missing or below 1); "isOriginal";
  // "interval" in milliseconds (1000 when missing or below 1000).
  static std::string appCodeOf(const Value& job);
  static std::size_t limitOf(const Value& job);
  static bool isOriginalOf(const Value& job);
  static int intervalOf(const Value& job);

  // Whether a page's text is a local id (LocalImageMng::isLocalId) under which a picture is stored.
  static bool isStoredPicture(const std::string& localId);

  // The parameter part of the checks: a dictionary whose "urls" name at least one stored picture
  // (first protocol), whose "localId" names a stored picture (second protocol).
  static bool checkUploadImageParamV1(const Value& job);
  static bool checkUploadImageParamV2(const Value& job);

  // The file to upload for a stored picture: the stored file itself, or, when its JPEG at quality
  // 1.0 is over `limit` and the job did not ask for the original, a shrunk copy stored as a new picture.
  static std::string preparePicture(const std::string& localId, std::size_t limit, bool isOriginal);
  // Removes the shrunk copy preparePicture made, once its upload has ended either way.
  static void dropShrunkCopy(const std::string& localId, const std::string& sentPath);

  // Uploads every stored picture of "urls" in order; the entries {"local_id", "server_url"} of those
  // that arrived. Blocks the calling thread.
  static Value uploadImageToAliOSSV1(const Value& job);
  // Uploads one stored picture with the job's app code and size rules; its entry when it arrived.
  static std::optional<Value> uploadPictureV1(const std::string& localId, const Value& job);
  // Uploads the picture of "localId"; the results go to `sink`. Blocks the calling thread.
  static bool uploadImageToAliOSSV2(const Value& job, const AliyunOssMng::ResultSink& sink);

  // The drain: every job file of the picture store, under the process-wide drain lock and only
  // with the network. A job file goes only once its uploads are done: a first-protocol job is
  // rewritten in place (atomically) without each picture as soon as that one arrived, so a drain
  // killed at any point sends no acknowledged picture again and loses none; a second-protocol job
  // stays until it succeeds. A first-protocol job none of whose pictures is stored any more is
  // dropped. Blocks the calling thread.
  static void uploadImageLocal();
  // Starts the drain on a thread of its own.
  static void uploadImageThread();
  // From now on every return of the network starts the drain (once per process; starts the
  // reachability notifier). Jobs queued without network are thus sent when it comes back.
  static void resumeWhenReachable();
  // Serves both drains (pictures and voice) of the whole process.
  static std::mutex& drainLock();

  // Empties the picture store but for the queue: the job files and the pictures they still name.
  // Main thread, where jobs are written; a drain running meanwhile only takes from the queue.
  static void removeAllButQueued();

  UploadImageJobs() = delete;
};
