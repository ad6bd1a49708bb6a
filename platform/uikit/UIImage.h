#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKitFwd.h"

typedef struct _cairo_surface cairo_surface_t;

enum UIImageResizingMode { UIImageResizingModeTile, UIImageResizingModeStretch };
enum UIImageRenderingMode {
  UIImageRenderingModeAutomatic,
  UIImageRenderingModeAlwaysOriginal,
  UIImageRenderingModeAlwaysTemplate,
};
enum CGBlendMode { kCGBlendModeNormal, kCGBlendModeMultiply, kCGBlendModeScreen, kCGBlendModeCopy, kCGBlendModeClear };

// A bitmap picture with a scale: its size is in points, its bitmap has size × scale pixels.
// Decoded with gdk-pixbuf (PNG, JPEG, GIF …), held as a premultiplied ARGB Cairo surface.
// Immutable: the "with" operations return new images.
class UIImage final {
 public:
  // From the main bundle: the name may carry sub-folders and an extension; without an extension
  // PNG, JPEG and GIF are tried, with "@2x"/"@3x" variants first. Looked up in the bundle's root
  // and in its "images" folder; cached by name. Null when there is no such picture.
  static std::shared_ptr<UIImage> imageNamed(const std::string& name);
  // Told the name of every imageNamed lookup that finds no picture (null: nobody). The screen tests
  // use it to catch a screen naming a picture the bundle lacks.
  static void setMissingNamedImageHandler(std::function<void(const std::string&)> handler);
  // A scale suffix in the file name ("icon@2x.png") sets the scale. Null for a missing or bad file.
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
  static std::shared_ptr<UIImage> imageWithData(const Data& data, CGFloat scale = 1);
  // Decoded no larger than it is drawn: a box of `drawnPixels` device pixels is covered with the
  // picture's proportions and nothing more is kept (the loader scales while it reads, so a large
  // picture is never in memory whole). It keeps the size in points it has whole; its scale shrinks.
  static std::shared_ptr<UIImage> imageWithData(const Data& data, CGFloat scale, const CGSize& drawnPixels);
  static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path, const CGSize& drawnPixels);
  static std::shared_ptr<UIImage> animatedImageWithImages(std::vector<std::shared_ptr<UIImage>> images,
                                                          double duration);
  // A picture of one colour.
  static std::shared_ptr<UIImage> imageWithColor(const UIColor& color, const CGSize& size = {1, 1},
                                                 CGFloat scale = 1);
  // Takes a reference to the surface (an ARGB32 image surface) with its pixels per point.
  static std::shared_ptr<UIImage> imageWithSurface(cairo_surface_t* surface, CGFloat scale);
  static void clearNamedCache();

  CGSize size() const;
  CGFloat scale() const { return scale_; }
  int pixelWidth() const;
  int pixelHeight() const;
  cairo_surface_t* surface() const { return surface_; }

  // Nine-slice pictures: the caps keep their size, the middle tiles or stretches.
  std::shared_ptr<UIImage> resizableImageWithCapInsets(const UIEdgeInsets& insets,
                                                       UIImageResizingMode mode = UIImageResizingModeTile) const;
  // The older form: a one-point stretchable middle after the caps.
  std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(long leftCapWidth, long topCapHeight) const;
  const UIEdgeInsets& capInsets() const { return capInsets_; }
  UIImageResizingMode resizingMode() const { return resizingMode_; }

  UIImageRenderingMode renderingMode() const { return renderingMode_; }
  std::shared_ptr<UIImage> imageWithRenderingMode(UIImageRenderingMode mode) const;

  // Frames of an animated picture (a GIF, or animatedImageWithImages); empty for a still picture.
  const std::vector<std::shared_ptr<UIImage>>& images() const { return images_; }
  double duration() const { return duration_; }

  // Redrawn at another size (same scale), and fitted inside a size keeping proportions.
  std::shared_ptr<UIImage> imageByScalingToSize(const CGSize& size) const;
  std::shared_ptr<UIImage> imageByScalingAspectFitToSize(const CGSize& size) const;

  // Draws into the current context; resizable pictures draw their nine slices.
  void drawInRect(const CGRect& rect) const;
  void drawInRect(const CGRect& rect, CGBlendMode blendMode, CGFloat alpha) const;
  void drawAtPoint(const CGPoint& point) const;
  void drawAtPoint(const CGPoint& point, CGBlendMode blendMode, CGFloat alpha) const;
  // Does ahead, on any thread, the filtering that drawing the whole picture at `size` points on whole
  // pixels of a surface of `pixelsPerPoint` needs when that is fewer pixels than it has, so its first
  // drawing there only copies. Nothing to do otherwise.
  void prepareToDraw(const CGSize& size, CGFloat pixelsPerPoint) const;

  // The colour of one pixel (x, y in pixels from the top left), un-premultiplied; clear outside.
  UIColor colorAtPixel(int x, int y) const;

  UIImage(cairo_surface_t* surface, CGFloat scale);  // use the factories
  ~UIImage();
  UIImage(const UIImage&) = delete;
  UIImage& operator=(const UIImage&) = delete;

 private:
  std::shared_ptr<UIImage> copyWith() const;

  cairo_surface_t* surface_ = nullptr;
  CGFloat scale_ = 1;
  UIEdgeInsets capInsets_;
  UIImageResizingMode resizingMode_ = UIImageResizingModeTile;
  UIImageRenderingMode renderingMode_ = UIImageRenderingModeAutomatic;
  std::vector<std::shared_ptr<UIImage>> images_;
  double duration_ = 0;
  // The whole picture scaled down to the device pixels it last covered: a picture drawn at the same
  // size frame after frame (a 3x picture on a 1x screen) is filtered once, then copied.
  mutable std::mutex renditionMutex_;
  mutable cairo_surface_t* rendition_ = nullptr;
  cairo_surface_t* renditionAt(int width, int height) const;
  bool drawRendition(cairo_t* cr, const CGRect& dst, CGBlendMode blendMode, CGFloat alpha) const;
};

// PNG bytes of the picture; empty when it cannot be encoded.
Data UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// JPEG bytes at a quality of 0 … 1; empty when it cannot be encoded.
Data UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat compressionQuality);
