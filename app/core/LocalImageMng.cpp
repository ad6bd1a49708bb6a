/*
 * Keeps pictures and upload jobs as files in one folder under the library directory. A picture
 * goes in under a new name made of a prefix and a UUID, and that name is all a caller needs to
 * load it again. Storing and loading share one path builder, which gives no path for a name that
 * is not a plain path component, so both do nothing with such a name. Building a path also creates
 * the folder when it is missing.
 */
#include "app/core/LocalImageMng.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/NSFileManager_Vantrel.h"
#include "app/core/Utility.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIImage.h"

namespace {

std::string writeNew(const Data& data) {
  const std::string localId = std::string(LocalImageMng::kLocalIdPrefix) + Utility::stringWithUUID();
  LocalImageMng::saveImageDt(data, localId);
  return localId;
}

bool writeJob(const Value& job, const char* extension) {
  // A new UUID in each name keeps one job file from replacing another.
  const std::string path = LocalImageMng::createImageSavePath() + "/uploadImage_" + Utility::stringWithUUID() + extension;
  const bool written = FastCoder::archiveRootObject(job, path);
  ConsoleLog::write(std::to_string(written ? 1 : 0));
  return written;
}

}  // namespace

std::string LocalImageMng::createImageSavePath() {
  const std::string path = Sandbox::library() + "/" + kFolderName;
  NSFileManager_Vantrel::createDirectoryAtPath(NSFileManager::defaultManager(), path);
  return path;
}

std::string LocalImageMng::saveImage(const std::shared_ptr<UIImage>& image) {
  // A null image becomes empty bytes: the caller still gets an id, but no file is written, so
  // loadImage later gives null for it.
  return writeNew(image ? UIImageJPEGRepresentation(image, 1.0) : Data());
}

std::string LocalImageMng::saveImageDt(const Data& data) { return writeNew(data); }

std::string LocalImageMng::saveImageDt(const Data& data, const std::string& fileName) {
  const std::string path = getlocalPathByLocalId(fileName);
  // Nothing to store reads back as no picture, the same as a failed write.
  if (!path.empty() && !data.empty()) NSFileManager::defaultManager().createFileAtPath(path, data);
  return fileName;
}

std::shared_ptr<UIImage> LocalImageMng::loadImage(const std::string& localId) {
  const std::string path = getlocalPathByLocalId(localId);
  if (path.empty()) return nullptr;
  const auto data = NSFileManager::defaultManager().contentsAtPath(path);
  if (!data) return nullptr;
  return UIImage::imageWithData(*data, 1);
}

std::string LocalImageMng::getlocalPathByLocalId(const std::string& localId) {
  if (!Utility::isPlainPathComponent(localId)) return {};
  return createImageSavePath() + "/" + localId;
}

bool LocalImageMng::isLocalId(const std::string& text) {
  const std::string prefix = kLocalIdPrefix;
  // The prefix has 17 characters, so only a text of exactly 49 goes on to the digit check.
  // Lower-case digits are refused.
  if (text.size() != prefix.size() + 32 || text.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool LocalImageMng::writeUploadFast(const Value& job) { return writeJob(job, ".fast"); }

bool LocalImageMng::writeUploadFastV2(const Value& job) { return writeJob(job, ".fastV2"); }
