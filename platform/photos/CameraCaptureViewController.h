#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImage;
class UIImageView;

// The camera screen: "拍照" takes one still picture from the camera, "取消" leaves. The picture comes
// with the metadata a camera writes: {"{Exif}": {"DateTimeOriginal", "LensMake", "LensModel",
// "PixelXDimension", "PixelYDimension"}}.
class CameraCaptureViewController final : public UIViewController {
 public:
  using Taken = std::function<void(std::shared_ptr<UIImage> image, Value metadata)>;
  static std::shared_ptr<CameraCaptureViewController> create(Taken taken, std::function<void()> cancelled);

  void takePicture();
  void cancel();
  bool isCapturing() const { return capturing_; }

  static Value metadataFor(const UIImage& image, const std::string& deviceName);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  Taken taken_;
  std::function<void()> cancelled_;
  bool capturing_ = false;
  bool finished_ = false;
  std::shared_ptr<UIButton> shutter_;
  std::shared_ptr<UIButton> cancelButton_;
};
