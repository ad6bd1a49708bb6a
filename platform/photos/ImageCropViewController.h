#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/CGGeometry.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImage;
class UIImageView;
class UIPanGestureRecognizer;
class UITapGestureRecognizer;
class UIView;

// The editing step of the system picker: the picture under a square frame as wide as the screen,
// moved by dragging and zoomed by a double tap; "选取" keeps what the frame holds, "取消" goes back.
class ImageCropViewController final : public UIViewController {
 public:
  using Chosen = std::function<void(std::shared_ptr<UIImage> cropped)>;
  static constexpr double kMaxZoom = 3;
  static std::shared_ptr<ImageCropViewController> create(std::shared_ptr<UIImage> image, Chosen chosen,
                                                         std::function<void()> cancelled);

  // The part of the picture in the frame, in pixels of the picture.
  CGRect cropRect() const;
  std::shared_ptr<UIImage> croppedImage() const;
  // The frame on screen.
  CGRect cropFrame() const;
  double zoom() const { return zoom_; }
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

  // Moves the picture by a drag of `translation` points, never uncovering the frame.
  void moveBy(const CGPoint& translation);
  // Doubles the zoom around the frame's centre, and back to the whole picture past the limit.
  void toggleZoom();
  void choose();
  void cancel();

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void placeImage();
  void clamp();
  double scale() const;  // points per pixel

  std::shared_ptr<UIImage> image_;
  Chosen chosen_;
  std::function<void()> cancelled_;
  bool finished_ = false;
  double zoom_ = 1;
  // The frame's centre in pixels of the picture.
  CGPoint focus_{0, 0};
  CGPoint lastTranslation_{0, 0};
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIView> shades_[4];
  std::shared_ptr<UIView> frameView_;
  std::shared_ptr<UIButton> chooseButton_;
  std::shared_ptr<UIButton> cancelButton_;
};
