/*
 * Keeps a photo library as picture files in one album folder, with the file name as an asset's
 * identity. There is no index in memory: listing, lookup and reading go to the disk on each call.
 * New pictures enter through writeAsset under a random name, and image data is read only after
 * assetWithLocalIdentifier has accepted the name. The state shared between callers is the
 * authorization status, an atomic, and the desktop file chooser, guarded by a mutex.
 */
#include "platform/photos/PHPhotoLibrary.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIImage.h"

namespace {

std::atomic<int> gLibraryStatus{PHAuthorizationStatusAuthorized};
std::mutex gChooserMutex;
PHPhotoLibrary::FileChooser gChooser;

// The kind of picture the bytes hold, by their signature; "" for anything else.
std::string pictureExtension(const Data& data) {
  // The length is tested first, so empty or cut-off data matches no signature and is not read past
  // its end.
  auto starts = [&](std::initializer_list<unsigned char> magic) {
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
  };
  if (starts({0xFF, 0xD8, 0xFF})) return "JPG";
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "PNG";
  if (starts({'G', 'I', 'F', '8'})) return "GIF";
  return "";
}

std::string upper(std::string text) {
  // The ASCII variant ignores the locale and leaves the bytes of non-ASCII characters as they are.
  for (char& c : text) c = static_cast<char>(g_ascii_toupper(c));
  return text;
}

// The extension of a name the album counts as a picture, upper case; "" otherwise.
std::string extensionOfName(const std::string& name) {
  // Only the last dot counts: "a.b.jpeg" gives "JPG", while ".png", "notes.txt" and a name without
  // a dot give "".
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string ext = upper(name.substr(dot + 1));
  if (ext == "JPEG") ext = "JPG";
  return ext == "JPG" || ext == "PNG" || ext == "GIF" ? ext : "";
}

bool isPlainName(const std::string& name) {
  // Callers append the name to the album path, so a slash or ".." must not get through, or the
  // path could point outside the folder. A NUL would end the path early in C calls.
  return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The first pair with exactly this key and a decodable value wins. Splitting comes before
// unescaping, so an escaped "&" stays within its value: "id=a%26b.jpg&ext=JPG" gives "a&b.jpg" for
// "id".
std::optional<std::string> queryValue(const std::string& query, const std::string& key) {
  gchar** pairs = g_strsplit(query.c_str(), "&", -1);
  std::optional<std::string> found;
  for (gchar** p = pairs; *p && !found; ++p) {
    const std::string pair = *p;
    const auto eq = pair.find('=');
    if (eq == std::string::npos || pair.substr(0, eq) != key) continue;
    gchar* value = g_uri_unescape_string(pair.substr(eq + 1).c_str(), nullptr);
    // Null means a malformed escape; the pair is then passed over and the search goes on.
    if (value) found = value;
    g_free(value);
  }
  g_strfreev(pairs);
  return found;
}

std::optional<PHAsset> writeAsset(const Data& data, const std::string& ext) {
  // An empty extension is how pictureExtension reports bytes it does not recognise.
  if (ext.empty()) return std::nullopt;
  const std::string folder = PHPhotoLibrary::albumPath();
  auto& files = NSFileManager::defaultManager();
  files.createDirectoryAtPath(folder, true);
  gchar* uuid = g_uuid_string_random();
  std::string name = upper(uuid);
  g_free(uuid);
  // Leaves 32 upper-case hex digits. The file gets a lower-case extension while the asset keeps
  // the upper-case one, the same form that extensionOfName gives when the file is listed later.
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  name += "." + std::string(ext == "JPG" ? "jpg" : ext == "PNG" ? "png" : "gif");
  if (!files.createFileAtPath(folder + "/" + name, data)) return std::nullopt;
  return PHAsset{name, ext};
}

}  // namespace

std::string PHPhotoLibrary::albumPath() { return Sandbox::library() + "/Photos"; }

PHAuthorizationStatus PHPhotoLibrary::authorizationStatus() { return static_cast<PHAuthorizationStatus>(gLibraryStatus.load()); }

void PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatus status) { gLibraryStatus = status; }

std::vector<PHAsset> PHPhotoLibrary::fetchAssets() {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::file_time_type, PHAsset>> found;
  std::error_code error;
  // The error_code overloads report failures without throwing, so a missing album simply gives an
  // empty list.
  for (fs::directory_iterator it(albumPath(), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const std::string ext = extensionOfName(name);
    if (ext.empty() || !isPlainName(name) || !it->is_regular_file(error)) continue;
    found.emplace_back(it->last_write_time(error), PHAsset{name, ext});
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Directory order is unspecified; comparing names on equal times keeps the result the same
    // from call to call.
    return a.first != b.first ? a.first < b.first : a.second.localIdentifier < b.second.localIdentifier;
  });
  std::vector<PHAsset> assets;
  for (auto& entry : found) assets.push_back(std::move(entry.second));
  return assets;
}

std::optional<PHAsset> PHPhotoLibrary::assetWithLocalIdentifier(const std::string& identifier) {
  const std::string ext = extensionOfName(identifier);
  if (ext.empty() || !isPlainName(identifier)) return std::nullopt;
  bool isDirectory = false;
  // A folder can carry a name such as "trip.jpg", so existence alone is not enough.
  if (!NSFileManager::defaultManager().fileExistsAtPath(albumPath() + "/" + identifier, &isDirectory) || isDirectory) {
    return std::nullopt;
  }
  return PHAsset{identifier, ext};
}

std::optional<Data> PHPhotoLibrary::requestImageData(const PHAsset& asset) {
  // A PHAsset can be filled in by any caller and its file may be gone by now, so the identifier is
  // checked again before it becomes part of a path.
  if (!assetWithLocalIdentifier(asset.localIdentifier)) return std::nullopt;
  return NSFileManager::defaultManager().contentsAtPath(albumPath() + "/" + asset.localIdentifier);
}

std::shared_ptr<UIImage> PHPhotoLibrary::requestImage(const PHAsset& asset, int maxPixels) {
  const auto data = requestImageData(asset);
  if (!data) return nullptr;
  auto image = UIImage::imageWithData(*data);
  if (!image || maxPixels <= 0) return image;
  // Smaller pictures are returned as they are, never enlarged. With a limit of 200, 4000 × 3000
  // pixels shrink to fit as 200 × 150.
  if (image->pixelWidth() <= maxPixels && image->pixelHeight() <= maxPixels) return image;
  return image->imageByScalingAspectFitToSize({static_cast<double>(maxPixels), static_cast<double>(maxPixels)});
}

// The type comes from the bytes, not from a file name, so a PNG that was named ".jpg" is stored as
// a PNG.
std::optional<PHAsset> PHPhotoLibrary::saveImageData(const Data& data) { return writeAsset(data, pictureExtension(data)); }

std::optional<PHAsset> PHPhotoLibrary::saveImage(const std::shared_ptr<UIImage>& image) {
  // A missing image and a failed encoding both end as empty data, which is not written.
  const Data data = image ? UIImageJPEGRepresentation(image, 1.0) : Data();
  return data.empty() ? std::nullopt : writeAsset(data, "JPG");
}

std::string PHPhotoLibrary::assetURL(const PHAsset& asset) {
  // Escaping keeps characters such as "&" and "#" in a file name from splitting the query;
  // assetForURL undoes it.
  gchar* id = g_uri_escape_string(asset.localIdentifier.c_str(), nullptr, false);
  std::string url = "assets-library://asset/asset." + asset.extension + "?id=" + id + "&ext=" + asset.extension;
  g_free(id);
  return url;
}

std::optional<PHAsset> PHPhotoLibrary::assetForURL(const std::string& url) {
  static const std::string prefix = "assets-library://asset/";
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  const auto question = url.find('?');
  if (question == std::string::npos) return std::nullopt;
  std::string query = url.substr(question + 1);
  // Drops a fragment; without a "#" find returns npos and the whole query stays. Only "id" is used
  // afterwards: the asset's extension is taken from the file name, not from "ext".
  query = query.substr(0, query.find('#'));
  const auto id = queryValue(query, "id");
  return id ? assetWithLocalIdentifier(*id) : std::nullopt;
}

std::string PHPhotoLibrary::mimeType(const PHAsset& asset) {
  if (asset.extension == "PNG") return "image/png";
  if (asset.extension == "GIF") return "image/gif";
  return "image/jpeg";
}

void PHPhotoLibrary::setDesktopFileChooser(FileChooser chooser) {
  std::lock_guard lock(gChooserMutex);
  gChooser = std::move(chooser);
}

PHPhotoLibrary::FileChooser PHPhotoLibrary::desktopFileChooser() {
  // Hands out a copy, so the caller runs the chooser without holding the lock and the chooser may
  // itself call setDesktopFileChooser.
  std::lock_guard lock(gChooserMutex);
  return gChooser;
}

std::vector<PHAsset> PHPhotoLibrary::importFiles(const std::vector<std::string>& paths) {
  std::vector<PHAsset> added;
  for (const std::string& path : paths) {
    const auto data = NSFileManager::defaultManager().contentsAtPath(path);
    // Unreadable files are skipped, and so are files that are not pictures, so the result can be
    // shorter than the list of paths.
    if (!data) continue;
    if (auto asset = saveImageData(*data)) added.push_back(std::move(*asset));
  }
  return added;
}
