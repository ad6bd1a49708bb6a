#include "platform/photos/UIImagePickerController.h"

#include <algorithm>

#include "platform/foundation/Value.h"
#include "platform/photos/CameraCaptureViewController.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"

std::shared_ptr<UIImagePickerController> UIImagePickerController::create(UIImagePickerControllerSourceType sourceType) {
  auto picker = std::make_shared<UIImagePickerController>();
  picker->sourceType_ = sourceType;
  std::weak_ptr<UIImagePickerController> weak = picker;
  auto cancelled = [weak] {
    if (auto self = weak.lock()) self->cancel();
  };
  std::shared_ptr<UIViewController> root;
  if (sourceType == UIImagePickerControllerSourceTypeCamera) {
    root = CameraCaptureViewController::create(
        [weak](std::shared_ptr<UIImage> image, Value metadata) {
          if (auto self = weak.lock()) self->finishWithImage(std::move(image), std::move(metadata), std::nullopt);
        },
        cancelled);
  } else {
    root = PhotoAlbumViewController::create(
        1,
        [weak](const std::vector<PHAsset>& assets, bool) {
          auto self = weak.lock();
          if (!self || assets.empty()) return;
          self->finishWithImage(PHPhotoLibrary::requestImage(assets.front(), 0), Value(), assets.front());
        },
        cancelled);
  }
  picker->initWithRootViewController(root);
  return picker;
}

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
  return sourceType == UIImagePickerControllerSourceTypeCamera ? CameraDevice::isAvailable() : true;
}

void UIImagePickerController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  navigationBar().setTranslucent(false);
}

std::shared_ptr<UIImage> UIImagePickerController::centredSquare(const std::shared_ptr<UIImage>& image) {
  if (!image) return nullptr;
  const int w = image->pixelWidth();
  const int h = image->pixelHeight();
  const int side = std::min(w, h);
  if (side <= 0) return nullptr;
  UIGraphicsBeginImageContextWithOptions({static_cast<double>(side), static_cast<double>(side)}, true, 1);
  image->drawInRect({{-(w - side) / 2.0, -(h - side) / 2.0}, {static_cast<double>(w), static_cast<double>(h)}});
  auto square = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return square;
}

void UIImagePickerController::finishWithImage(std::shared_ptr<UIImage> image, Value metadata,
                                              std::optional<PHAsset> asset) {
  auto listener = delegate();
  if (!listener) return;
  UIImagePickerMediaInfo info;
  if (!image) info.mediaType = "";
  info.originalImage = image;
  if (allowsEditing_) info.editedImage = centredSquare(image);
  if (!metadata.is_null()) info.mediaMetadata = std::make_shared<const Value>(std::move(metadata));
  if (asset) info.referenceURL = PHPhotoLibrary::assetURL(*asset);
  info.asset = std::move(asset);
  listener->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void UIImagePickerController::cancel() {
  if (auto listener = delegate()) listener->imagePickerControllerDidCancel(*this);
}
