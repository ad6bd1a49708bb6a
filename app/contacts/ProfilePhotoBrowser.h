#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIActionSheet.h"

class ProgressHUD;
class UIImage;
class UIImageView;

// One picture of the browser: an address to load, or a picture at hand.
struct ProfilePhoto {
  std::string url;
  std::shared_ptr<UIImage> image;
};

class ProfilePhotoBrowserDataSource {
 public:
  virtual ~ProfilePhotoBrowserDataSource() = default;
  virtual std::size_t numberOfPhotosInPhotoBrowser() = 0;
  // No picture past the end.
  virtual std::optional<ProfilePhoto> photoAtIndex(std::size_t index) = 0;
};

// The full-screen picture viewer of the own avatar. With `isPersonlAvatar` it offers, from a "more"
// button, to take a photo or choose one from the album, and hands the cropped picture to the profile
// as a JPEG data address ("notify_modify_personal_avatar"). While the change is under way its
// progress indicator covers it and its bar takes no touches. Main thread.
class ProfilePhotoBrowser final : public VTViewController,
                                  public UIActionSheetDelegate,
                                  public UIImagePickerControllerDelegate {
 public:
  static constexpr const char* kTitle = "个人头像";
  static constexpr const char* kUploading = "正在上传头像";
  static constexpr double kJpegQuality = 0.5;

  static std::shared_ptr<ProfilePhotoBrowser> create() { return std::make_shared<ProfilePhotoBrowser>(); }
  ~ProfilePhotoBrowser() override;

  bool isPersonlAvatar() const { return isPersonlAvatar_; }
  void setIsPersonlAvatar(bool avatar) { isPersonlAvatar_ = avatar; }
  void setDataSource(std::weak_ptr<ProfilePhotoBrowserDataSource> source) { dataSource_ = std::move(source); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;

  void moreAction();
  void takePhoto();
  void openLocalPhoto();
  void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;

  // The progress indicator with its message; the bar takes no touches while it shows.
  void showProgress(const std::string& message);
  void hideProgress(bool animated);
  bool isProgressShowing() const;
  void reloadData();

  // "data:image/jpeg;base64,..." of the JPEG bytes, without line breaks.
  static std::string handOverText(const Data& jpeg);
  // The JPEG sent for a picked picture: no larger than the avatar screen shows it (the screen's
  // width in pixels), and smaller still until it fits kMaxAvatarJpegBytes.
  static Data avatarJpeg(const std::shared_ptr<UIImage>& picture);
  // The app server takes request bodies up to 1 MiB; a body carries the JPEG as Base64 inside
  // enciphered Base64 text, about 16/9 of its bytes.
  static constexpr std::size_t kMaxAvatarJpegBytes = 512 * 1024;

  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }

 private:
  void layOutBars();
  void presentPicker(bool camera);

  bool isPersonlAvatar_ = false;
  std::weak_ptr<ProfilePhotoBrowserDataSource> dataSource_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<ProgressHUD> progress_;
};
