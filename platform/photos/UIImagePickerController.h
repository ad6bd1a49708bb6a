#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UINavigationController.h"

class UIImage;
class UIImagePickerController;

enum UIImagePickerControllerSourceType {
  UIImagePickerControllerSourceTypePhotoLibrary = 0,
  UIImagePickerControllerSourceTypeCamera = 1,
  UIImagePickerControllerSourceTypeSavedPhotosAlbum = 2,
};

// What the picker hands over.
struct UIImagePickerMediaInfo {
  std::string mediaType = "public.image";
  std::shared_ptr<UIImage> originalImage;
  // With editing allowed: the square the user framed.
  std::shared_ptr<UIImage> editedImage;
  // A picture just taken: {"{Exif}": {...}}; none for a library picture.
  std::shared_ptr<const Value> mediaMetadata;
  // A library picture: its asset and address.
  std::optional<PHAsset> asset;
  std::string referenceURL;
};

class UIImagePickerControllerDelegate {
 public:
  virtual ~UIImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                  const UIImagePickerMediaInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) = 0;
};

// The system picker of one picture: from the album, or taken with the camera.
class UIImagePickerController final : public UINavigationController {
 public:
  static std::shared_ptr<UIImagePickerController> create(UIImagePickerControllerSourceType sourceType);

  // The camera only when the machine has one (or a test set a source).
  static bool isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType);

  UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allows) { allowsEditing_ = allows; }
  std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void viewDidLoad() override;

  // A picture arrived from the album screen or the camera screen; with editing allowed the crop
  // screen comes first.
  void finishWithImage(std::shared_ptr<UIImage> image, Value metadata, std::optional<PHAsset> asset);
  void cancel();

 private:
  void deliver(std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> edited, Value metadata,
               std::optional<PHAsset> asset);
  UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceTypePhotoLibrary;
  bool allowsEditing_ = false;
  std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};
