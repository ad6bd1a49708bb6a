#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"

class UIActivityIndicatorView;
class UITapGestureRecognizer;
class VTThumImageView;

class VTThumImageViewDelegate {
 public:
  virtual ~VTThumImageViewDelegate() = default;
  // Asked before enlarging (with the enlarged view of the last time, or null); false keeps the
  // thumbnail as it is. Told with null when a thumbnail without an address is tapped.
  virtual bool thumImageView(VTThumImageView& thumbnail, const std::shared_ptr<UIImageView>& original) = 0;
};

// A thumbnail that enlarges to the full picture over the last window on a tap, and shrinks back
// into itself on a tap on the enlarged picture.
class VTThumImageView : public UIImageView {
 public:
  static constexpr double kAnimationDuration = 0.3;
  // The enlarged picture is this wide whatever the screen's width.
  static constexpr CGFloat kEnlargedWidth = 320;

  static std::shared_ptr<VTThumImageView> create(const CGRect& frame = CGRectZero) {
    return construct<VTThumImageView>(frame);
  }
  // initWithOriginalPath: an empty frame that knows the full picture's address.
  static std::shared_ptr<VTThumImageView> createWithOriginalPath(const std::string& originalPath);

  const std::string& originalPath() const { return originalPath_; }
  void setOriginalPath(const std::string& path) { originalPath_ = path; }
  const std::shared_ptr<UIImage>& originalImage() const { return originalImage_; }
  void setOriginalImage(std::shared_ptr<UIImage> image) { originalImage_ = std::move(image); }
  std::shared_ptr<VTThumImageViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VTThumImageViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The enlarged picture while (or since) it showed.
  const std::shared_ptr<UIImageView>& orgImageView() const { return orgImageView_; }

  void tapToShowOriginalImage();
  void showOriginalInImage();
  void imageTapped();

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string originalPath_;
  std::shared_ptr<UIImage> originalImage_;
  std::weak_ptr<VTThumImageViewDelegate> delegate_;
  std::shared_ptr<UIImageView> orgImageView_;
};
