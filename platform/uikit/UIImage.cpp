/*
 * Loads, caches and derives bitmap pictures. A named lookup goes from the cache to a search of the
 * bundle, then through the file and data loaders to the decoder, and a picture that decodes is
 * cached. Variants with other caps, rendering mode or frames share the original's surface through
 * copyWith, while scaled and single-colour pictures are drawn into a fresh image context. The
 * named cache is shared by all threads and is touched only under its mutex.
 */
#include "platform/uikit/UIImage.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/foundation/NSBundle.h"
#include "platform/uikit/CairoSupport.h"
#include "platform/uikit/ImageCodec.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIView.h"

namespace {
std::mutex& cacheMutex() {
  static std::mutex m;
  return m;
}

std::function<void(const std::string&)>& missingNamedImageHandler() {
  static std::function<void(const std::string&)> handler;
  return handler;
}

std::map<std::string, std::shared_ptr<UIImage>>& namedCache() {
  static std::map<std::string, std::shared_ptr<UIImage>> cache;
  return cache;
}

// Finds the file for a name, or returns an empty string. Folder counts before scale, and scale
// before type: "icons/star" on a 2x screen tries star@2x as png, jpg, jpeg and gif, then star@3x,
// then plain star, all in "icons", before the same round in "images/icons". A plain file in the
// first folder thus wins over an exact scale match in the second.
std::string resolveNamed(const std::string& name) {
  const NSBundle& bundle = NSBundle::mainBundle();
  std::string dir, base = name;
  if (const auto slash = name.rfind('/'); slash != std::string::npos) {
    dir = name.substr(0, slash);
    base = name.substr(slash + 1);
  }
  std::vector<std::string> types;
  // A leading dot is part of the name, not the start of an extension. A name with an extension is
  // tried with that type alone.
  if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) {
    types.push_back(base.substr(dot + 1));
    base = base.substr(0, dot);
  } else {
    types = {"png", "jpg", "jpeg", "gif"};
  }
  const int preferred = static_cast<int>(std::lround(UIView::defaultScale()));
  std::vector<std::string> suffixes{"@" + std::to_string(preferred) + "x"};
  for (const char* s : {"@3x", "@2x", ""}) {
    // The screen's own scale is already first in the list, so it is not tried twice.
    if (suffixes.front() != s) suffixes.push_back(s);
  }
  for (const std::string& folder : {dir, dir.empty() ? std::string("images") : "images/" + dir}) {
    for (const std::string& suffix : suffixes) {
      for (const std::string& type : types) {
        std::string path = bundle.pathForResource(base + suffix, type, folder);
        if (!path.empty()) return path;
      }
    }
  }
  return {};
}
}  // namespace

// Takes its own reference, which the destructor drops, so the caller keeps and must release the
// one it had. A scale of zero or less becomes 1, since size() divides by it.
UIImage::UIImage(cairo_surface_t* surface, CGFloat scale)
    : surface_(cairo_surface_reference(surface)), scale_(scale > 0 ? scale : 1) {}

UIImage::~UIImage() {
  if (surface_) cairo_surface_destroy(surface_);
  if (rendition_) cairo_surface_destroy(rendition_);
}

std::shared_ptr<UIImage> UIImage::imageWithSurface(cairo_surface_t* surface, CGFloat scale) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  return std::make_shared<UIImage>(surface, scale);
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  // Keyed by bundle too: tests point the main bundle at fixtures of their own.
  const std::string key = NSBundle::mainBundle().bundlePath() + "\n" + name;
  {
    // The lock covers the lookup only and is released before the file is read, so a slow decode
    // does not hold up other threads asking for cached pictures.
    std::lock_guard<std::mutex> lock(cacheMutex());
    if (auto it = namedCache().find(key); it != namedCache().end()) return it->second;
  }
  const std::string path = resolveNamed(name);
  auto image = path.empty() ? nullptr : imageWithContentsOfFile(path);
  if (!image) {
    // A file that exists but does not decode is reported as well. Failures are not cached, so the
    // next call searches and reports again.
    if (auto& missing = missingNamedImageHandler()) missing(name);
  } else {
    // Another thread may have decoded the same picture meanwhile: every caller gets the one cached.
    std::lock_guard<std::mutex> lock(cacheMutex());
    // emplace leaves an existing entry alone and returns it; this thread's own decode is then
    // dropped.
    return namedCache().emplace(key, image).first->second;
  }
  return image;
}

void UIImage::setMissingNamedImageHandler(std::function<void(const std::string&)> handler) {
  missingNamedImageHandler() = std::move(handler);
}

// Drops only the cache's references; pictures still held elsewhere stay valid.
void UIImage::clearNamedCache() {
  std::lock_guard<std::mutex> lock(cacheMutex());
  namedCache().clear();
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
  return imageWithContentsOfFile(path, CGSizeZero);
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path,
                                                          const CGSize& drawnPixels) {
  Data data;
  if (!image_codec::readFile(path, &data)) return nullptr;
  CGFloat scale = 1;
  const auto slash = path.rfind('/');
  // Only the file name is searched, so a folder called "art@2x" does not change the scale.
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.find("@3x") != std::string::npos) {
    scale = 3;
  } else if (file.find("@2x") != std::string::npos) {
    scale = 2;
  }
  return imageWithData(data, scale, drawnPixels);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Data& data, CGFloat scale) {
  return image_codec::decode(data, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Data& data, CGFloat scale, const CGSize& drawnPixels) {
  return image_codec::decode(data, scale, image_codec::kMaxPixels, drawnPixels);
}

std::shared_ptr<UIImage> UIImage::animatedImageWithImages(std::vector<std::shared_ptr<UIImage>> images,
                                                          double duration) {
  images.erase(std::remove(images.begin(), images.end(), nullptr), images.end());
  if (images.empty()) return nullptr;
  // The result is a copy of the first frame, so it draws as that frame. Its list holds the
  // original frame and not the copy itself, which would be a reference cycle that never frees.
  auto first = images.front()->copyWith();
  first->images_ = std::move(images);
  first->duration_ = duration;
  return first;
}

std::shared_ptr<UIImage> UIImage::imageWithColor(const UIColor& color, const CGSize& size, CGFloat scale) {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  UIGraphicsBeginImageContextWithOptions(size, false, scale);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(ctx, color);
  CGContextFillRect(ctx, CGRectMake(0, 0, size.width, size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

CGSize UIImage::size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }
int UIImage::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int UIImage::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

// No pixels are copied: both pictures hold a reference to one surface. The cached rendition is not
// carried over, so a copy builds its own when drawn scaled down.
std::shared_ptr<UIImage> UIImage::copyWith() const {
  auto copy = std::make_shared<UIImage>(surface_, scale_);
  copy->capInsets_ = capInsets_;
  copy->resizingMode_ = resizingMode_;
  copy->renderingMode_ = renderingMode_;
  copy->images_ = images_;
  copy->duration_ = duration_;
  return copy;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(const UIEdgeInsets& insets,
                                                              UIImageResizingMode mode) const {
  auto copy = copyWith();
  copy->capInsets_ = insets;
  copy->resizingMode_ = mode;
  return copy;
}

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(long leftCapWidth, long topCapHeight) const {
  const CGSize s = size();
  // A zero cap leaves that axis plain stretched, as the platform does.
  const CGFloat left = static_cast<CGFloat>(leftCapWidth), top = static_cast<CGFloat>(topCapHeight);
  // The far cap is what remains after the near cap and one point: 20 points wide with a left cap
  // of 9 gives a right cap of 10. It stops at zero when the near cap takes up the whole picture.
  const UIEdgeInsets insets{top, left, top > 0 ? std::max<CGFloat>(0, s.height - top - 1) : 0,
                            left > 0 ? std::max<CGFloat>(0, s.width - left - 1) : 0};
  return resizableImageWithCapInsets(insets, UIImageResizingModeStretch);
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
  auto copy = copyWith();
  copy->renderingMode_ = mode;
  return copy;
}

// Caps, rendering mode and frames are not carried over: the result is a plain picture of what
// drawInRect drew. A resizable picture is drawn by its slices, so its caps keep their size.
std::shared_ptr<UIImage> UIImage::imageByScalingToSize(const CGSize& size) const {
  if (size.width <= 0 || size.height <= 0) return nullptr;
  UIGraphicsBeginImageContextWithOptions(size, false, scale_);
  drawInRect(CGRectMake(0, 0, size.width, size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

std::shared_ptr<UIImage> UIImage::imageByScalingAspectFitToSize(const CGSize& size) const {
  const CGSize s = this->size();
  if (s.width <= 0 || s.height <= 0 || size.width <= 0 || size.height <= 0) return nullptr;
  // The smaller ratio makes both sides fit: 200 × 100 into 50 × 50 takes 0.25 and gives 50 × 25. A
  // picture smaller than the box is enlarged.
  const CGFloat factor = std::min(size.width / s.width, size.height / s.height);
  return imageByScalingToSize({s.width * factor, s.height * factor});
}

UIColor UIImage::colorAtPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return UIColor::clearColor();
  cairo_surface_flush(surface_);
  // Rows are found by the stride, since Cairo may pad them beyond the width.
  const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
  const auto pixel = reinterpret_cast<const uint32_t*>(row)[x];
  const double a = ((pixel >> 24) & 0xFF) / 255.0;
  if (a == 0) return UIColor::clearColor();
  // Divides the alpha back out: a red byte of 64 under an alpha byte of 128 gives 0.5. The cap at
  // 1 covers a colour byte larger than its alpha. Zero alpha has returned already, so the division
  // is defined.
  auto channel = [&](int shift) { return std::min(1.0, ((pixel >> shift) & 0xFF) / 255.0 / a); };
  return UIColor(channel(16), channel(8), channel(0), a);
}
