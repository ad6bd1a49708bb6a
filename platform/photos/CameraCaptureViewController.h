#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIViewController.h"

class CameraFrameStream;
class UIButton;
class UIImage;
class UIImageView;

// The camera screen: the camera's live picture while it shows; "拍照" keeps the picture of that
// moment (a still from the device when no live picture came), "取消" leaves. The picture comes
// with the metadata a camera writes: {"{Exif}": {"DateTimeOriginal", "LensMake", "LensModel",
// "PixelXDimension", "PixelYDimension"}}.
class CameraCaptureViewController final : public UIViewController {
 public:
  using Taken = std::function<void(std::shared_ptr<UIImage> image, Value metadata)>;
  static std::shared_ptr<CameraCaptureViewController> create(Taken taken, std::function<void()> cancelled);

  void takePicture();
  void cancel();
  bool isCapturing() const { return capturing_; }
  // The live picture's view and whether the camera is running for it.
  const std::shared_ptr<UIImageView>& previewView() const { return previewView_; }
  bool isPreviewing() const { return preview_ != nullptr; }

  static Value metadataFor(const UIImage& image, const std::string& deviceName);

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  ~CameraCaptureViewController() override;

 private:
  Taken taken_;
  std::function<void()> cancelled_;
  bool capturing_ = false;
  bool finished_ = false;
  void stopPreview();

  std::shared_ptr<CameraFrameStream> preview_;
  std::shared_ptr<UIImage> lastFrame_;
  std::shared_ptr<UIImageView> previewView_;
  std::shared_ptr<UIButton> shutter_;
  std::shared_ptr<UIButton> cancelButton_;
};
