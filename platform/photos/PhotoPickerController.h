#pragma once

#include <memory>
#include <vector>

#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationController.h"

class PhotoPickerController;
class UIImage;

class PhotoPickerControllerDelegate {
 public:
  virtual ~PhotoPickerControllerDelegate() = default;
  // The pictures in the order chosen (fitted into kDeliveredPixels), their assets, and whether the
  // user asked for the full-size originals.
  virtual void photoPickerControllerDidFinishPickingPhotos(PhotoPickerController& picker,
                                                           const std::vector<std::shared_ptr<UIImage>>& photos,
                                                           const std::vector<PHAsset>& assets, bool isSelectOriginalPhoto) = 0;
  virtual void photoPickerControllerDidCancel(PhotoPickerController& picker) = 0;
};

// The multi-photo picker: the album grid with up to maxImagesCount marks and the full-size choice.
class PhotoPickerController final : public UINavigationController {
 public:
  static constexpr int kDeliveredPixels = 828;

  static std::shared_ptr<PhotoPickerController> create(int maxImagesCount,
                                                       std::weak_ptr<PhotoPickerControllerDelegate> delegate);

  int maxImagesCount() const { return maxImagesCount_; }
  // A camera tile first in the grid (not offered here: the container has its own camera road).
  bool allowTakePicture() const { return allowTakePicture_; }
  void setAllowTakePicture(bool allow) { allowTakePicture_ = allow; }
  bool allowPickingVideo() const { return allowPickingVideo_; }
  void setAllowPickingVideo(bool allow) { allowPickingVideo_ = allow; }
  void setNaviTitleColor(const UIColor& color) { naviTitleColor_ = color; }
  void setNaviTitleFont(const UIFont& font) { naviTitleFont_ = font; }
  void setBarItemTextColor(const UIColor& color) { barItemTextColor_ = color; }
  const UIColor& naviTitleColor() const { return naviTitleColor_; }
  const UIFont& naviTitleFont() const { return naviTitleFont_; }
  const UIColor& barItemTextColor() const { return barItemTextColor_; }
  std::shared_ptr<PhotoPickerControllerDelegate> delegate() const { return delegate_.lock(); }

  void viewDidLoad() override;

 private:
  void picked(const std::vector<PHAsset>& assets, bool original);
  void cancelled();

  int maxImagesCount_ = 9;
  bool allowTakePicture_ = true;
  bool allowPickingVideo_ = true;
  UIColor naviTitleColor_ = UIColor::blackColor();
  UIFont naviTitleFont_ = UIFont::boldSystemFontOfSize(17);
  UIColor barItemTextColor_ = UIColor::blackColor();
  std::weak_ptr<PhotoPickerControllerDelegate> delegate_;
};
