/*
 * Lets the user supply one picture, from the camera screen or from the album, and hands it to the
 * delegate. Both sources meet in finishWithImage, which either delivers at once or puts the crop
 * screen in between. The delegate is held weakly and looked up at the moment of delivery, and
 * closing the picker is left to it.
 */
#include "platform/photos/UIImagePickerController.h"

#include <algorithm>

#include "platform/foundation/Value.h"
#include "platform/photos/CameraCaptureViewController.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/ImageCropViewController.h"
#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"

std::shared_ptr<UIImagePickerController> UIImagePickerController::create(UIImagePickerControllerSourceType sourceType) {
  auto picker = std::make_shared<UIImagePickerController>();
  picker->sourceType_ = sourceType;
  // The root screen is owned by the picker and keeps these callbacks, so a strong pointer here
  // would be a cycle.
  std::weak_ptr<UIImagePickerController> weak = picker;
  auto cancelled = [weak] {
    if (auto self = weak.lock()) self->cancel();
  };
  std::shared_ptr<UIViewController> root;
  if (sourceType == UIImagePickerControllerSourceTypeCamera) {
    root = CameraCaptureViewController::create(
        [weak](std::shared_ptr<UIImage> image, Value metadata) {
          // A picture just taken has metadata but no library asset; the album branch below passes
          // the reverse.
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

// The two library sources always count as available.
bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
  return sourceType == UIImagePickerControllerSourceTypeCamera ? CameraDevice::isAvailable() : true;
}

void UIImagePickerController::viewDidLoad() {
  UINavigationController::viewDidLoad();
  navigationBar().setTranslucent(false);
}

// Without editing, or without an image to crop, the result goes straight to deliver. A null image
// therefore still reaches the delegate instead of leaving the picker waiting.
void UIImagePickerController::finishWithImage(std::shared_ptr<UIImage> image, Value metadata,
                                              std::optional<PHAsset> asset) {
  if (!allowsEditing_ || !image) {
    deliver(std::move(image), nullptr, std::move(metadata), std::move(asset));
    return;
  }
  // Editing: the user frames the square first.
  std::weak_ptr<UIImagePickerController> weak = std::static_pointer_cast<UIImagePickerController>(sharedController());
  const bool camera = sourceType_ == UIImagePickerControllerSourceTypeCamera;
  auto crop = ImageCropViewController::create(
      image,
      [weak, image, metadata, asset](std::shared_ptr<UIImage> cropped) {
        if (auto self = weak.lock()) self->deliver(image, std::move(cropped), metadata, asset);
      },
      [weak, camera] {
        auto self = weak.lock();
        if (!self) return;
        // Back to the album for another picture; a picture taken is simply not used.
        if (camera) {
          self->cancel();
          return;
        }
        // The crop screen is popped first, then the album at the bottom of the stack is told to
        // take picks again. Without resume the user would be back at a grid that has already
        // finished.
        self->popViewControllerAnimated(true);
        const auto stack = self->viewControllers();
        if (auto album = stack.empty() ? nullptr : std::dynamic_pointer_cast<PhotoAlbumViewController>(stack.front())) {
          album->resume();
        }
      });
  pushViewController(crop, true);
}

// Builds the result for the delegate; with no delegate left the picture is dropped. An empty
// mediaType marks a result without an image, and edited is null when no crop took place.
void UIImagePickerController::deliver(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> edited, Value metadata,
                                      std::optional<PHAsset> asset) {
  auto listener = delegate();
  if (!listener) return;
  UIImagePickerMediaInfo info;
  if (!image) info.mediaType = "";
  info.originalImage = image;
  info.editedImage = std::move(edited);
  // Null metadata leaves mediaMetadata empty, so the delegate can tell its absence by the pointer
  // alone.
  if (!metadata.is_null()) info.mediaMetadata = std::make_shared<const Value>(std::move(metadata));
  // The address has to be taken before the asset is moved into info on the next line.
  if (asset) info.referenceURL = PHPhotoLibrary::assetURL(*asset);
  info.asset = std::move(asset);
  listener->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void UIImagePickerController::cancel() {
  if (auto listener = delegate()) listener->imagePickerControllerDidCancel(*this);
}
