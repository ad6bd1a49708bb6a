/*
 * Shows the first picture of a data source and, for the own avatar, lets the user replace it. The
 * path runs from the bar button to an action sheet, through the permission checks to the system
 * picker, and from the picked image to a bounded JPEG. That JPEG is turned into text off the main
 * thread and posted on it as a notification, so the screen itself sends nothing to a server. The
 * progress indicator and the touch state of the navigation bar change together in showProgress and
 * hideProgress.
 */
#include "app/contacts/ProfilePhotoBrowser.h"

#include <algorithm>
#include <cmath>

#include "app/contacts/MyInfoViewController.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/VTCustomUI.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

// The button captions are also what the click handlers compare, so a button has to be created and
// recognised through the same constant.
constexpr const char* kTakePhoto = "拍照";
constexpr const char* kAlbum = "从手机相册选择";
constexpr const char* kCancel = "取消";
constexpr const char* kOk = "好的";
constexpr const char* kSettings = "设置";
constexpr long kAlbumPromptTag = 111;
constexpr const char* kCameraPrompt = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";
constexpr const char* kAlbumPrompt = "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。";

}  // namespace

ProfilePhotoBrowser::~ProfilePhotoBrowser() {
  // The bar belongs to the navigation controller and is shared with its other screens, so a screen
  // that goes away during a change must not leave it disabled.
  if (auto navigation = navigationController()) navigation->navigationBar().setUserInteractionEnabled(true);
}

void ProfilePhotoBrowser::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  view()->setBackgroundColor(UIColor::blackColor());
  imageView_ = UIImageView::create(view()->bounds());
  imageView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  imageView_->setContentMode(UIViewContentModeScaleAspectFit);
  view()->addSubview(imageView_);
  // Comes last because reloadData does nothing before the image view exists; a call made before
  // the view was loaded takes effect here.
  reloadData();
}

void ProfilePhotoBrowser::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  layOutBars();
}

void ProfilePhotoBrowser::viewWillLayoutSubviews() {
  VTViewController::viewWillLayoutSubviews();
  layOutBars();
}

void ProfilePhotoBrowser::layOutBars() {
  auto navigation = navigationController();
  // The button is for the own avatar on a pushed screen, not for the first screen of a stack. As
  // this runs at each appearance and layout pass, the test for an existing right item keeps it
  // from being created again.
  if (!isPersonlAvatar_ || !navigation || navigation->viewControllers().empty() ||
      navigation->viewControllers().front().get() == this || navigationItem().rightBarButtonItem()) {
    return;
  }
  auto self = std::static_pointer_cast<ProfilePhotoBrowser>(sharedController());
  navigationItem().setRightBarButtonItem(
      VTCustomUI::rightItem(VTCustomUI::Action(self, &ProfilePhotoBrowser::moreAction), UIImage::imageNamed("more_white")));
}

void ProfilePhotoBrowser::reloadData() {
  if (!imageView_) return;
  auto source = dataSource_.lock();
  std::optional<ProfilePhoto> photo;
  // A source that is gone, counts no pictures or returns none at index 0 ends in an empty view.
  // Later pictures are not asked for.
  if (source && source->numberOfPhotosInPhotoBrowser() > 0) photo = source->photoAtIndex(0);
  if (!photo) {
    imageView_->setImage(nullptr);
  } else if (!photo->url.empty()) {
    // The picture at hand, if there is one, goes along as the placeholder for the load.
    UIImageView_WebCache::setImageWithURL(imageView_, photo->url, photo->image);
  } else {
    // An earlier load still running could otherwise finish later and cover the picture set here.
    UIImageView_WebCache::cancelCurrentImageLoad(*imageView_);
    imageView_->setImage(photo->image);
  }
}

void ProfilePhotoBrowser::moreAction() {
  auto self = std::static_pointer_cast<ProfilePhotoBrowser>(sharedController());
  auto sheet = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(self), kCancel, "", {kTakePhoto, kAlbum});
  sheet->showInView(view());
}

void ProfilePhotoBrowser::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) {
  const std::string title = sheet.buttonTitleAtIndex(buttonIndex);
  // Buttons are told apart by caption, not by index, so their order on the sheet does not matter.
  // Cancel matches neither caption and does nothing more.
  if (title == kTakePhoto) takePhoto();
  if (title == kAlbum) openLocalPhoto();
}

void ProfilePhotoBrowser::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (alertView.buttonTitleAtIndex(buttonIndex) != kSettings) return;
  auto& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

void ProfilePhotoBrowser::takePhoto() { presentPicker(true); }

void ProfilePhotoBrowser::openLocalPhoto() { presentPicker(false); }

void ProfilePhotoBrowser::presentPicker(bool camera) {
  auto self = std::static_pointer_cast<ProfilePhotoBrowser>(sharedController());
  if (camera) {
    const AVAuthorizationStatus status = CameraDevice::authorizationStatus();
    // Only a refusal stops here. A status not yet determined goes on to the picker, and the same
    // holds for the album below.
    if (status == AVAuthorizationStatusRestricted || status == AVAuthorizationStatusDenied) {
      UIAlertView::create("", kCameraPrompt, std::weak_ptr<UIAlertViewDelegate>(self), kOk, {kSettings})->show();
      return;
    }
    // A device without a camera ends here without a message.
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) return;
  } else {
    const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
    if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
      auto alert = UIAlertView::create("", kAlbumPrompt, std::weak_ptr<UIAlertViewDelegate>(self), kOk, {kSettings});
      alert->setTag(kAlbumPromptTag);
      alert->show();
      return;
    }
  }
  auto picker = UIImagePickerController::create(camera ? UIImagePickerControllerSourceTypeCamera
                                                       : UIImagePickerControllerSourceTypePhotoLibrary);
  // Editing lets the user crop, and it is what fills editedImage, which the finish handler prefers
  // to the original.
  picker->setAllowsEditing(true);
  picker->setDelegate(std::weak_ptr<UIImagePickerControllerDelegate>(self));
  presentViewController(picker, true);
}

void ProfilePhotoBrowser::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                         const UIImagePickerMediaInfo& info) {
  showProgress(kUploading);
  if (info.mediaType != "public.image") return;
  const auto edited = info.editedImage ? info.editedImage : info.originalImage;
  // Scaling and compression run here, before the picker is dismissed; only the Base64 step moves
  // to the background.
  auto jpeg = std::make_shared<Data>(avatarJpeg(edited));
  picker.dismissViewControllerAnimated(true);
  // The blocks hold just the bytes and the text, not this screen, so the notification is posted
  // even if the screen has gone by then. The second hop brings the observers back to the main
  // thread.
  DispatchQueue::global().async([jpeg] {
    auto text = std::make_shared<std::string>(handOverText(*jpeg));
    DispatchQueue::main().async([text] {
      NSNotificationCenter::defaultCenter().postNotificationName(kNotifyModifyPersonalAvatar, *text);
    });
  });
}

void ProfilePhotoBrowser::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

Data ProfilePhotoBrowser::avatarJpeg(const std::shared_ptr<UIImage>& picture) {
  if (!picture) return {};
  const UIScreen& screen = UIScreen::mainScreen();
  CGFloat side = screen.bounds().size.width * screen.scale();  // pixels
  auto scaled = [&picture](CGFloat pixels) {
    // The longer edge decides, and a picture that already fits is returned as it is, never
    // enlarged.
    const CGFloat largest = std::max(picture->pixelWidth(), picture->pixelHeight());
    if (largest <= pixels) return picture;
    // The scaling call takes points, so the pixel target is divided by the picture's own scale:
    // 1170 pixels at scale 2 are 585 points.
    const CGFloat points = pixels / picture->scale();
    return picture->imageByScalingAspectFitToSize({points, points});
  };
  Data jpeg = UIImageJPEGRepresentation(scaled(side), kJpegQuality);
  // A picture full of detail: smaller, step by step, until it fits.
  while (jpeg.size() > kMaxAvatarJpegBytes && side > 64) {
    side = std::floor(side * 0.75);
    jpeg = UIImageJPEGRepresentation(scaled(side), kJpegQuality);
  }
  return jpeg;
}

std::string ProfilePhotoBrowser::handOverText(const Data& jpeg) {
  // Base64 makes four characters of three bytes: 3000 bytes give 4000 characters after the 23 of
  // the prefix.
  return "data:image/jpeg;base64," + NSData_Vantrel::base64Encoding(jpeg);
}

void ProfilePhotoBrowser::showProgress(const std::string& message) {
  // One indicator is created on first use and kept; later calls change its text and show it again.
  if (!progress_) {
    progress_ = ProgressHUD::create(view());
    view()->addSubview(progress_);
  }
  progress_->setLabelText(message);
  progress_->show(true);
  // The indicator covers the view but not the bar, whose back button would otherwise still work
  // during the change.
  if (auto navigation = navigationController()) navigation->navigationBar().setUserInteractionEnabled(false);
}

void ProfilePhotoBrowser::hideProgress(bool animated) {
  // Works without an indicator too; the bar is enabled again in both cases.
  if (progress_) progress_->hide(animated);
  if (auto navigation = navigationController()) navigation->navigationBar().setUserInteractionEnabled(true);
}

bool ProfilePhotoBrowser::isProgressShowing() const { return progress_ && progress_->isShowing(); }
