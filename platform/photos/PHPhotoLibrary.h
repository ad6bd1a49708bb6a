#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"

class UIImage;

enum PHAuthorizationStatus {
  PHAuthorizationStatusNotDetermined = 0,
  PHAuthorizationStatusRestricted = 1,
  PHAuthorizationStatusDenied = 2,
  PHAuthorizationStatusAuthorized = 3,
};

// One picture of the library: a file of the album folder, known by its file name.
struct PHAsset {
  std::string localIdentifier;
  // "JPG", "PNG" or "GIF".
  std::string extension;
  bool operator==(const PHAsset& other) const { return localIdentifier == other.localIdentifier; }
};

// The device's photo library: the pictures of the album folder Library/Photos of the sandbox (files
// put there by hand count as well). Pages reach an asset as
// "assets-library://asset/asset.<EXT>?id=<identifier>&ext=<EXT>".
class PHPhotoLibrary final {
 public:
  static std::string albumPath();

  // Granted unless a test or the desktop's settings say otherwise.
  static PHAuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(PHAuthorizationStatus status);

  // The album's pictures, oldest first (by modification time, then name).
  static std::vector<PHAsset> fetchAssets();
  // Only a plain file name of a picture in the album; nothing for anything else.
  static std::optional<PHAsset> assetWithLocalIdentifier(const std::string& identifier);
  // The asset's bytes as stored; nothing when it cannot be read.
  static std::optional<Data> requestImageData(const PHAsset& asset);
  // A picture of the asset fitted into maxPixels × maxPixels (0: full size), upright.
  static std::shared_ptr<UIImage> requestImage(const PHAsset& asset, int maxPixels);

  // Adds bytes of a PNG, JPEG or GIF picture as a new asset; nothing for other bytes or a failed write.
  static std::optional<PHAsset> saveImageData(const Data& data);
  // Adds a picture as a JPEG of quality 1.0.
  static std::optional<PHAsset> saveImage(const std::shared_ptr<UIImage>& image);

  static std::string assetURL(const PHAsset& asset);
  // The asset an "assets-library://" address names; nothing when it names none.
  static std::optional<PHAsset> assetForURL(const std::string& url);
  static std::string mimeType(const PHAsset& asset);

  // The desktop's own file chooser, offered beside the album by the pickers when the desktop window
  // installs it. It calls back with the chosen files' paths (none when cancelled).
  using FileChooser = std::function<void(std::function<void(std::vector<std::string>)>)>;
  static void setDesktopFileChooser(FileChooser chooser);
  static FileChooser desktopFileChooser();
  // Copies the chosen files that are pictures into the album; the new assets.
  static std::vector<PHAsset> importFiles(const std::vector<std::string>& paths);

  PHPhotoLibrary() = delete;
};
