#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITextView.h"

class PlaceholderTextView;
class UIButton;
class UIImage;
class UILabel;
class UIScrollView;

// The shake-feedback form: a card shown as a popup over the screen that was on top when the user
// shook the device, opened by the shell with a screenshot of that moment. The user writes at most
// 200 UTF-16 units and attaches up to three pictures (the screenshot first); each commit stores its
// pictures, queues them for upload and starts the upload before it posts the text with their future
// addresses to "feedback", so the pictures go up whatever the answer. Main thread.
class FeedbackController final : public VTViewController,
                                 public UITextViewDelegate,
                                 public UIActionSheetDelegate,
                                 public UIImagePickerControllerDelegate,
                                 public PhotoPickerControllerDelegate,
                                 public PhotoBrowserDelegate {
 public:
  static constexpr double kSideMargin = 50;
  static constexpr double kCardHeight = 420;
  static constexpr double kCornerRadius = 5;
  static constexpr double kCloseSide = 70;
  static constexpr double kTitleTop = 25;
  static constexpr double kTitleHeight = 30;
  static constexpr const char* kTitle = "意见反馈";
  static constexpr const char* kPlaceholder = "请输入遇到的问题或建议...";
  static constexpr const char* kCommitTitle = "提交";
  static constexpr const char* kTip = "摇一摇手机即可随时反馈问题";
  static constexpr const char* kEmptyToast = "请输入反馈内容";
  static constexpr const char* kSuccessToast = "反馈成功";
  static constexpr const char* kTakePhoto = "拍照";
  static constexpr const char* kFromAlbum = "从手机相册选择";
  static constexpr const char* kAppCode = "20000";
  static constexpr std::size_t kMaxLength = 200;
  static constexpr std::size_t kMaxPictures = 3;
  static constexpr long kAddTileTag = 100;
  static constexpr long kAlbumAlertTag = 1;
  static constexpr long kCameraAlertTag = 2;

  // The screenshot becomes the form's first picture.
  static std::shared_ptr<FeedbackController> create(std::shared_ptr<UIImage> image);
  ~FeedbackController() override;

  void viewDidLoad() override;

  const std::shared_ptr<UIImage>& imgScreen() const { return imgScreen_; }
  // The screen the popup was opened on; it presents the form's pickers and the browser.
  std::shared_ptr<UIViewController> currentVC() const { return currentVC_.lock(); }
  void setCurrentVC(std::weak_ptr<UIViewController> screen) { currentVC_ = std::move(screen); }

  void closeTouchUpInside(UIButton& sender);
  // Takes the popup down from the top-most screen; the shell then drops the form.
  void dismissPopup();
  void commitClick(UIButton& sender);
  void requestFeedback();

  // Appends new pictures (or none) after the current ones, renumbers and rebuilds the strip.
  void configSelectImage(const std::vector<std::shared_ptr<UIImage>>& pictures);
  void setScrollViewContent();
  void imageItemTap(UIGestureRecognizer& recognizer);
  void delImage(UIButton& sender);
  void watchBigImage(std::size_t index);
  void chooseImage();

  bool shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& text) override;
  void textViewDidChange(UITextView& textView) override;
  void keyboardWillShow(const NSNotification& notification) override;
  void keyboardWillHide(const NSNotification& notification) override;
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  void photoPickerControllerDidFinishPickingPhotos(PhotoPickerController& picker,
                                                   const std::vector<std::shared_ptr<UIImage>>& photos,
                                                   const std::vector<PHAsset>& assets,
                                                   bool isSelectOriginalPhoto) override;
  void photoPickerControllerDidCancel(PhotoPickerController& picker) override;
  std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) override;
  std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser, std::size_t index) override;

  // The chosen pictures in order, and the local ids the last commit stored them under (each commit
  // stores and queues its own copies).
  std::vector<std::shared_ptr<UIImage>> pictures() const;
  const std::vector<std::string>& lastCommitLocalIds() const { return lastCommitLocalIds_; }
  int maxCount() const { return maxCount_; }

  std::shared_ptr<UIButton> btnClose() const { return btnClose_.lock(); }
  std::shared_ptr<UILabel> lblTitle() const { return lblTitle_.lock(); }
  std::shared_ptr<PlaceholderTextView> textViewFeedback() const { return textViewFeedback_.lock(); }
  std::shared_ptr<UIScrollView> scrView() const { return scrView_.lock(); }
  std::shared_ptr<UIButton> btnCommit() const { return btnCommit_.lock(); }

 private:
  struct Picture {
    std::shared_ptr<UIImage> image;
  };
  void initViews();
  void showPermissionAlert(const char* message, long tag);
  void takePhoto();

  std::shared_ptr<UIImage> imgScreen_;
  std::weak_ptr<UIViewController> currentVC_;
  std::vector<Picture> arrSelectImage_;
  std::vector<PhotoBrowserPhoto> mwPhotos_;
  int maxCount_ = 0;
  std::vector<std::string> lastCommitLocalIds_;
  std::weak_ptr<UIButton> btnClose_;
  std::weak_ptr<UILabel> lblTitle_;
  std::weak_ptr<PlaceholderTextView> textViewFeedback_;
  std::weak_ptr<UIScrollView> scrView_;
  std::weak_ptr<UIButton> btnCommit_;
  std::weak_ptr<UILabel> lblTip_;
};
