#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

class UIImage;

// The pictures pages work with, as files of Library/choosedImages named by their local id
// ("bmrLocalResource_" and 32 hexadecimal digits), and the offline upload jobs beside them.
// A local id comes from pages, so only a plain file name is ever joined to the folder: anything
// else ("../x", "a/b") names no file.
class LocalImageMng final {
 public:
  // The folder, created first when it is missing or no folder.
  static std::string createImageSavePath();

  // A new local id for the picture stored as JPEG at quality 1.0, or for the bytes as they are.
  // A failed write is not reported: the id is given and names no picture.
  static std::string saveImage(const std::shared_ptr<UIImage>& image);
  static std::string saveImageDt(const Data& data);
  // Stores the bytes under the given name and gives the name back.
  static std::string saveImageDt(const Data& data, const std::string& fileName);

  // The picture of a local id; null when there is none.
  static std::shared_ptr<UIImage> loadImage(const std::string& localId);
  // The path of a local id whether or not a file is there; "" for an id that is no plain name.
  static std::string getlocalPathByLocalId(const std::string& localId);
  // Whether a page's text has the form of a local id: the prefix and 32 upper-case hexadecimal digits.
  static bool isLocalId(const std::string& text);

  // A new job file of the first ("uploadImage_<uuid>.fast") or second (".fastV2") upload protocol
  // holding the job as given; false when it could not be written.
  static bool writeUploadFast(const Value& job);
  static bool writeUploadFastV2(const Value& job);

  static constexpr const char* kFolderName = "choosedImages";
  static constexpr const char* kLocalIdPrefix = "bmrLocalResource_";

  LocalImageMng() = delete;
};
