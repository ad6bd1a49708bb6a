#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"

class UIImage;

// Which picture the launch picture shows, read once when its screen loads: the tenant's when it has
// been downloaded, else the product's while its campaign runs, else the built-in default. Nothing
// here asks the server; the launch configurations fill the keys and the image cache beforehand.
namespace LaunchPicture {

enum ShowType : long { kTenant = 0, kProduct = 1, kDefault = 2 };

inline constexpr const char* kDefaultPictureName = "lanuch_default";

struct Choice {
  long showType = kDefault;
  std::string pic_url;   // empty for the default
  std::string open_url;  // the link of the shown picture; empty for the default
  std::shared_ptr<UIImage> picture;  // from the disk cache; null for the default
};

// The choice at this moment; also stored in the application delegate's showType, pic_url and
// open_url for the routing that follows the picture.
Choice choose();

// The band left free below the picture, by the main screen's height in points.
CGFloat bandHeight(CGFloat screenHeight, bool isPad);

}  // namespace LaunchPicture
