/*
 * Runs the feedback form, a popup card with a text box, a strip of picture tiles and a commit
 * button. Pictures from the screenshot, the camera or the album all enter one list through a
 * single method that enforces the limit and redraws the strip; deleting one goes the same way, so
 * the tiles' tags keep matching the list. Committing saves the pictures locally, derives their
 * future addresses, queues the uploads and then posts the text with those addresses. A successful
 * answer closes the card; otherwise it stays open with its content. Text length is counted in
 * UTF-16 units throughout.
 */
#include "app/scan/FeedbackController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/core/AliyunOssMng.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/LocalImageMng.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/WebService.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIResponder.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr const char* kNoNetwork = "无网络信号，请检查您的网络设置";
constexpr const char* kAlbumDenied = "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。";
constexpr const char* kCameraDenied = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";
// The strip's sizes depend on each other: a picture of 58 placed 5 down fills the strip height of
// 63, and tiles 63 wide at steps of 68 leave 5 between them. Change them together.
constexpr CGFloat kInset = 20;
constexpr CGFloat kTextHeight = 158;
constexpr CGFloat kStripHeight = 63;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kTileStep = 68;
constexpr CGFloat kPictureSide = 58;
constexpr CGFloat kBadgeSide = 30;
constexpr CGFloat kSmallScreen = 568;

// Accepts 1 as an integer or a floating-point number and drops any fraction, so 1.5 also passes.
// The type test comes first because get<double> must not run on text, where the JSON library would
// throw.
bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

}  // namespace

// The image becomes the first picture of the form; null opens it with only the add tile. It is
// merely kept here and reaches the strip in viewDidLoad.
std::shared_ptr<FeedbackController> FeedbackController::create(std::shared_ptr<UIImage> image) {
  auto controller = std::make_shared<FeedbackController>();
  controller->imgScreen_ = std::move(image);
  return controller;
}

FeedbackController::~FeedbackController() = default;

void FeedbackController::viewDidLoad() {
  VTViewController::viewDidLoad();
  view()->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("f8f8f8")));
  // Must run before the strip is filled, because setScrollViewContent returns without doing
  // anything when there is no strip.
  initViews();
  mwPhotos_.clear();
  arrSelectImage_.clear();
  if (imgScreen_) {
    // Ends in setScrollViewContent itself, so either branch draws the strip exactly once.
    configSelectImage({imgScreen_});
  } else {
    setScrollViewContent();
  }
}

// Builds the card from top to bottom, each view placed from the bottom edge of the one before, so
// a changed height moves everything below it. From the title's bottom the rest takes 18 + 158 + 16
// + 63 + 20 + 44 + 10 + 20 = 349, which kCardHeight has to leave room for.
void FeedbackController::initViews() {
  auto self = std::static_pointer_cast<FeedbackController>(sharedController());
  auto card = view();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double width = screen.size.width - kSideMargin;
  // Centred on the screen with half of kSideMargin on either side. keyboardWillHide repeats the
  // vertical formula to bring the card back here.
  card->setFrame(CGRectMake(kSideMargin / 2, (screen.size.height - kCardHeight) / 2, width, kCardHeight));
  card->layer().setCornerRadius(kCornerRadius);

  auto title = UILabel::create(CGRectMake(0, kTitleTop, width, kTitleHeight));
  title->setText(kTitle);
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setFont(UIFont::boldSystemFontOfSize(18));
  card->addSubview(title);
  lblTitle_ = title;

  const CGFloat inner = width - 2 * kInset;
  auto text = PlaceholderTextView::create(CGRectMake(kInset, CGRectGetMaxY(title->frame()) + 18, inner, kTextHeight));
  text->setPlaceholder(kPlaceholder);
  text->setPlaceholderColor(UIColor_HexRGB::colorFromHexRGB(Value("d0d0d0")));
  text->setFont(UIFont::systemFontOfSize(15));
  text->layer().setBorderWidth(1);
  text->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("cccccc")));
  text->layer().setCornerRadius(8);
  text->setDelegate(std::weak_ptr<UITextViewDelegate>(self));
  card->addSubview(text);
  textViewFeedback_ = text;

  auto strip = UIScrollView::create(CGRectMake(kInset, CGRectGetMaxY(text->frame()) + 16, inner, kStripHeight));
  strip->setShowsHorizontalScrollIndicator(false);
  card->addSubview(strip);
  scrView_ = strip;

  auto commit = UIButton::create(CGRectMake(kInset, CGRectGetMaxY(strip->frame()) + 20, inner, kButtonHeight));
  commit->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("249bff")));
  commit->setTitle(kCommitTitle, UIControlStateNormal);
  commit->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  commit->layer().setCornerRadius(8);
  commit->addTarget(self, &FeedbackController::commitClick, UIControlEventTouchUpInside);
  card->addSubview(commit);
  btnCommit_ = commit;

  auto tip = UILabel::create(CGRectMake(0, CGRectGetMaxY(commit->frame()) + 10, width, 20));
  tip->setText(kTip);
  tip->setTextAlignment(NSTextAlignmentCenter);
  tip->setFont(UIFont::systemFontOfSize(12));
  tip->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")));
  card->addSubview(tip);
  lblTip_ = tip;

  // Overhangs the card's top-right corner so a thumb finds it; the mark sits on the corner.
  auto close = UIButton::create(CGRectMake(width - 40, -15, kCloseSide, kCloseSide));
  close->setTitle("×", UIControlStateNormal);
  close->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")), UIControlStateNormal);
  close->titleLabel()->setFont(UIFont::systemFontOfSize(24));
  // The right inset of 40 moves the centred mark 20 to the left of the button's middle, without
  // changing the area that takes touches.
  close->setTitleEdgeInsets(UIEdgeInsets{0, 0, 0, 40});
  close->addTarget(self, &FeedbackController::closeTouchUpInside, UIControlEventTouchUpInside);
  card->addSubview(close);
  btnClose_ = close;
}

void FeedbackController::closeTouchUpInside(UIButton&) { dismissPopup(); }

// The popup is dismissed through the controller currently in front, not through the form itself;
// without one nothing happens. Used by the close button and after a successful commit.
void FeedbackController::dismissPopup() {
  if (auto top = Utility::getCurrentVC()) UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*top);
}

// Decides on an edit before it is applied. An edit that fits is left to the text view by returning
// true; one that is too long is cut to fit and put in here, and false stops the view from applying
// it again.
bool FeedbackController::shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& text) {
  const std::string current = textView.text();
  // Measures the text as it would be after the edit, so a replaced selection counts as freed room.
  // An emoji outside the basic plane counts as 2.
  const std::size_t newLength = NSStringUtf16::length(NSStringUtf16::stringByReplacingCharactersInRange(current, range, text));
  if (newLength <= kMaxLength) return true;
  // What is left once the replaced range is gone. With a limit of 10, a text of 8 and a selection
  // of 2 replaced by 5 characters, the new length is 11 and the room 5 + 10 - 11 = 4; the first 4
  // go in and the text is 10 long. Signed arithmetic, because the result can be zero or negative
  // when the text is already full.
  const long room = static_cast<long>(NSStringUtf16::length(text)) + static_cast<long>(kMaxLength) - static_cast<long>(newLength);
  if (room > 0) {
    // The part that fits goes in; a character cut in half is left out whole.
    const std::string part = NSStringUtf16::substringToIndex(text, static_cast<std::size_t>(room));
    textView.setText(NSStringUtf16::stringByReplacingCharactersInRange(current, range, part));
  }
  return false;
}

// A second check after the change, for text that became too long without being cut by
// shouldChangeTextInRange. It cuts at the end of the text, not at the place of the edit.
void FeedbackController::textViewDidChange(UITextView& textView) {
  if (NSStringUtf16::length(textView.text()) > kMaxLength) {
    textView.setText(NSStringUtf16::substringToIndex(textView.text(), kMaxLength));
  }
}

// Moves only the card's top edge; its size and side position stay. With a status strip of 20 the
// card goes to 34, while on a screen 568 high or lower it goes to -55, so its top 55 points leave
// the screen.
void FeedbackController::keyboardWillShow(const NSNotification&) {
  CGRect frame = view()->frame();
  // 14 under the status area, which the sensor housing makes taller; a small screen gives up the
  // card's top so the text and the commit button stay above the keyboard.
  frame.origin.y = UIScreen::mainScreen().bounds().size.height <= kSmallScreen ? -55 : SafeArea::statusStrip() + 14;
  view()->setFrame(frame);
}

void FeedbackController::keyboardWillHide(const NSNotification&) {
  CGRect frame = view()->frame();
  // The same centring as in initViews, so the card returns to where it started.
  frame.origin.y = (UIScreen::mainScreen().bounds().size.height - frame.size.height) / 2;
  view()->setFrame(frame);
}

std::vector<std::shared_ptr<UIImage>> FeedbackController::pictures() const {
  std::vector<std::shared_ptr<UIImage>> list;
  for (const auto& picture : arrSelectImage_) list.push_back(picture.image);
  return list;
}

// The way in for every picture, whatever its source. Null images are skipped and the order of
// arrival is kept. An empty list is valid and just redraws the strip, which delImage uses.
void FeedbackController::configSelectImage(const std::vector<std::shared_ptr<UIImage>>& pictures) {
  for (const auto& image : pictures) {
    // More than the form holds (a late picker answer) is left out.
    if (image && arrSelectImage_.size() < kMaxPictures) arrSelectImage_.push_back({image});
  }
  setScrollViewContent();
}

// Rebuilds the whole strip instead of changing single tiles, because tags and identifiers are list
// positions and shift when a picture is removed.
void FeedbackController::setScrollViewContent() {
  auto strip = scrView();
  if (!strip) return;
  // Loops over a copy, since removing a subview changes the strip's own list during the loop.
  for (const auto& subview : std::vector<std::shared_ptr<UIView>>(strip->subviews())) subview->removeFromSuperview();
  auto self = std::static_pointer_cast<FeedbackController>(sharedController());
  // One extra tile for adding, as long as there is room. With a limit of 4, two pictures give
  // three tiles and four pictures give four, so a full form offers no way to add more.
  const std::size_t tiles = arrSelectImage_.size() + (arrSelectImage_.size() < kMaxPictures ? 1 : 0);
  for (std::size_t i = 0; i < tiles; ++i) {
    const bool add = i == arrSelectImage_.size();
    auto tile = UIView::create(CGRectMake(kTileStep * i, 0, 63, strip->bounds().size.height));
    tile->setBackgroundColor(UIColor::clearColor());
    auto picture = UIImageView::create(CGRectMake(0, 5, kPictureSide, kPictureSide));
    picture->setImage(add ? UIImage::imageNamed("add_feedback") : arrSelectImage_[i].image);
    picture->setUserInteractionEnabled(true);
    // imageItemTap tells the tiles apart by this tag alone, so kAddTileTag must never equal a
    // possible picture index.
    picture->setTag(add ? kAddTileTag : static_cast<long>(i));
    picture->setAccessibilityIdentifier(add ? "feedback.add" : "feedback.picture." + std::to_string(i));
    picture->addGestureRecognizer(UITapGestureRecognizer::create(self, &FeedbackController::imageItemTap));
    if (!add) {
      picture->setContentMode(UIViewContentModeScaleAspectFill);
      picture->layer().setCornerRadius(8);
      picture->layer().setBorderWidth(0.5);
      picture->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("cccccc")));
      picture->setClipsToBounds(true);
    }
    tile->addSubview(picture);
    auto badge = UIButton::create(CGRectMake(63 - kBadgeSide, 0, kBadgeSide, kBadgeSide));
    badge->setImage(UIImage::imageNamed("delete_feedback"), UIControlStateNormal);
    // Shifts the mark up and to the right, towards the picture's corner, while the button keeps
    // its full 30 x 30 area for touches.
    badge->setImageEdgeInsets(UIEdgeInsets{-12, 12, 0, 0});
    badge->setTag(static_cast<long>(i));
    badge->setAccessibilityIdentifier("feedback.delete." + std::to_string(i));
    badge->setHidden(add);
    badge->addTarget(self, &FeedbackController::delImage, UIControlEventTouchUpInside);
    tile->addSubview(badge);
    strip->addSubview(tile);
  }
  // Ends at the right edge of the last picture: three tiles give 68 * 3 - 10 = 194, and the third
  // picture runs from 136 to 136 + 58 = 194. A height of 0 leaves no vertical scrolling.
  strip->setContentSize(CGSizeMake(kTileStep * static_cast<CGFloat>(tiles) - 10, 0));
}

void FeedbackController::imageItemTap(UIGestureRecognizer& recognizer) {
  auto picture = recognizer.view();
  const long tag = picture ? picture->tag() : 0;
  if (tag == kAddTileTag) {
    // Puts the keyboard away first, so it does not compete with the sheet for the bottom of the
    // screen.
    if (auto responder = UIResponder::currentFirstResponder()) responder->resignFirstResponder();
    auto sheet = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(
                                               std::static_pointer_cast<FeedbackController>(sharedController())),
                                       "取消", "", {kTakePhoto, kFromAlbum});
    sheet->showInView(UIApplication::sharedApplication().keyWindow());
    return;
  }
  // The browser's list is made afresh from the current pictures on each tap, so earlier additions
  // and deletions are taken in and its positions equal the tile tags.
  mwPhotos_.clear();
  for (const auto& entry : arrSelectImage_) mwPhotos_.push_back(PhotoBrowserPhoto::photoWithImage(entry.image));
  // The tag is raised to at least 0 before the cast, because a negative value would become a huge
  // unsigned index.
  watchBigImage(static_cast<std::size_t>(std::max(0L, tag)));
}

// Expects mwPhotos_ to be filled, as the browser asks for its pictures through the two delegate
// methods below. Without a controller to present on, nothing opens.
void FeedbackController::watchBigImage(std::size_t index) {
  auto presenter = currentVC();
  if (!presenter) return;
  auto browser = PhotoBrowser::create(
      std::weak_ptr<PhotoBrowserDelegate>(std::static_pointer_cast<FeedbackController>(sharedController())));
  browser->displayActionButton = false;
  browser->displayNavArrows = true;
  browser->displaySelectionButtons = false;
  browser->zoomPhotosToFill = true;
  browser->alwaysShowControls = false;
  browser->enableGrid = true;
  browser->startOnGrid = false;
  browser->autoPlayOnAppear = false;
  browser->setCurrentPhotoIndex(index);
  presenter->presentViewController(QNNavController::create(browser), false);
}

std::size_t FeedbackController::numberOfPhotosInPhotoBrowser(PhotoBrowser&) { return mwPhotos_.size(); }

std::optional<PhotoBrowserPhoto> FeedbackController::photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) {
  // An index past the end gets no photo instead of reading outside the list.
  if (index >= mwPhotos_.size()) return std::nullopt;
  return mwPhotos_[index];
}

// The tag is the picture's position at the last redraw. A negative tag turns into a very large
// index in the cast and fails the range check like any other stale one.
void FeedbackController::delImage(UIButton& sender) {
  const auto index = static_cast<std::size_t>(sender.tag());
  if (index >= arrSelectImage_.size()) return;
  arrSelectImage_.erase(arrSelectImage_.begin() + static_cast<long>(index));
  // Redraws so the tags match again: after removing the first of three pictures, the former 1 and
  // 2 become 0 and 1.
  configSelectImage({});
}

// Indexes follow the order of the titles given in imageItemTap: 0 takes a photo, 1 opens the
// album. Only a restricted or denied permission leads to the alert; a user who has not been asked
// yet goes on to the picker.
void FeedbackController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) {
  if (buttonIndex == actionSheet.cancelButtonIndex()) return;
  if (buttonIndex == 1) {
    const auto status = PHPhotoLibrary::authorizationStatus();
    if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
      return showPermissionAlert(kAlbumDenied, kAlbumAlertTag);
    }
    chooseImage();
  } else if (buttonIndex == 0) {
    const auto status = CameraDevice::authorizationStatus();
    if (status == AVAuthorizationStatusRestricted || status == AVAuthorizationStatusDenied) {
      return showPermissionAlert(kCameraDenied, kCameraAlertTag);
    }
    takePhoto();
  }
}

void FeedbackController::showPermissionAlert(const char* message, long tag) {
  auto alert = UIAlertView::create("", message,
                                   std::weak_ptr<UIAlertViewDelegate>(
                                       std::static_pointer_cast<FeedbackController>(sharedController())),
                                   "好的", {"设置"});
  alert->setTag(tag);
  alert->show();
}

// Camera and album alerts are handled alike, since any button but cancel opens the system
// settings; the alert's tag is not consulted.
void FeedbackController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (buttonIndex == alertView.cancelButtonIndex()) return;
  auto& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

void FeedbackController::takePhoto() {
  // A device without a camera, such as the simulator, gets only a line on stderr, and the form
  // stays as it is.
  if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera)) {
    std::fprintf(stderr, "模拟其中无法打开照相机,请在真机中使用\n");
    return;
  }
  auto presenter = currentVC();
  if (!presenter) return;
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypeCamera);
  picker->setAllowsEditing(true);
  picker->setDelegate(
      std::weak_ptr<UIImagePickerControllerDelegate>(std::static_pointer_cast<FeedbackController>(sharedController())));
  presenter->presentViewController(picker, true);
}

void FeedbackController::chooseImage() {
  // The picker may return only as many as still fit: with a limit of 4 and one picture chosen, 3.
  // The add tile is missing on a full form, so this is at least 1 when reached from there.
  maxCount_ = static_cast<int>(kMaxPictures - arrSelectImage_.size());
  auto picker = PhotoPickerController::create(
      maxCount_, std::weak_ptr<PhotoPickerControllerDelegate>(std::static_pointer_cast<FeedbackController>(sharedController())));
  picker->setAllowTakePicture(false);
  picker->setAllowPickingVideo(false);
  // Presented on a later turn of the main queue. The block holds the presenter weakly and the
  // picker strongly, so the picker survives until then, and is dropped unshown if the presenter
  // has gone.
  std::weak_ptr<UIViewController> presenter = currentVC_;
  DispatchQueue::main().async([presenter, picker] {
    if (auto screen = presenter.lock()) screen->presentViewController(picker, true);
  });
}

void FeedbackController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                                             const UIImagePickerMediaInfo& info) {
  picker.dismissViewControllerAnimated(true);
  // The picture as taken, not the edited square.
  if (info.mediaType == "public.image" && info.originalImage) configSelectImage({info.originalImage});
}

void FeedbackController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
}

// By default the images the picker delivers are used. When the user asked for originals, each
// asset is loaded from the library instead, and those that yield no image are left out. Either way
// configSelectImage applies the limit.
void FeedbackController::photoPickerControllerDidFinishPickingPhotos(PhotoPickerController&,
                                                                     const std::vector<std::shared_ptr<UIImage>>& photos,
                                                                     const std::vector<PHAsset>& assets,
                                                                     bool isSelectOriginalPhoto) {
  if (!isSelectOriginalPhoto) return configSelectImage(photos);
  std::vector<std::shared_ptr<UIImage>> originals;
  for (const auto& asset : assets) {
    if (auto image = PHPhotoLibrary::requestImage(asset, 0)) originals.push_back(image);
  }
  configSelectImage(originals);
}

void FeedbackController::photoPickerControllerDidCancel(PhotoPickerController&) {}

// Spaces are removed from a copy just to see whether anything was written; "   " is refused with a
// toast. requestFeedback reads the text view again, so the text goes out with its spaces.
void FeedbackController::commitClick(UIButton&) {
  std::string text = textViewFeedback() ? textViewFeedback()->text() : "";
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  if (text.empty()) return toast(kEmptyToast);
  requestFeedback();
}

void FeedbackController::requestFeedback() {
  // Checked before anything is saved or queued, so being offline leaves no trace and the user can
  // commit again.
  if (!VTNetworkManager::sharedInstance().isReachable()) return toast(kNoNetwork);
  // Every commit stores its pictures and queues them before the feedback goes out, so whatever
  // the server made of an earlier try, the addresses it may hold are uploaded.
  Value addresses = Value::array();
  Value localIds = Value::array();
  lastCommitLocalIds_.clear();
  for (const auto& picture : arrSelectImage_) {
    if (!picture.image) continue;
    const std::string localId = LocalImageMng::saveImage(picture.image);
    // A picture that could not be saved is left out of both lists, which keeps the addresses sent
    // to the server in step with the ids queued for upload.
    if (localId.empty()) continue;
    // The address is worked out from the local id, so it can be sent before the upload has
    // finished.
    addresses.push_back(AliyunOssMng::sharedInstance().makeImageOssUrl(localId, kAppCode));
    localIds.push_back(localId);
    lastCommitLocalIds_.push_back(localId);
  }
  // The job has to be written before the upload thread is started on the next line, so that the
  // thread can find it.
  LocalImageMng::writeUploadFast({{"appCode", kAppCode}, {"sync", false}, {"urls", localIds}});
  UploadImageJobs::uploadImageThread();
  const Value body = {
      {"bmr_user_id", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId))},
      {"feedback", {{"description", textViewFeedback() ? textViewFeedback()->text() : ""}, {"pics", addresses}}}};
  startLoading();
  // Both callbacks hold the form weakly: closing it during the request lets it go, and a late
  // answer is then ignored.
  std::weak_ptr<FeedbackController> weak = std::static_pointer_cast<FeedbackController>(sharedController());
  WebService::request_server(
      Bmr_Host() + "/api/bmr/feedback", body, "text",
      [weak](const WebService::Operation& operation, const Data& answer) {
        auto form = weak.lock();
        if (!form) return;
        form->stopLoading();
        // Any status but 200 ends here without a message; the loading sign is already gone, and
        // the text and pictures remain for another try.
        if (!operation || operation->statusCode() != 200) return;
        const std::string text(answer.begin(), answer.end());
        // Secrets are masked before the answer is written to the log; keep that order when
        // changing what is logged.
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        // Makes sure the answer is a JSON object before parseHttpResponse and the field lookups
        // below work on it.
        const auto parsed = Utility::idWithJsonString(text);
        if (!parsed || !parsed->is_object()) return;
        const Value envelope = Utility::parseHttpResponse(text);
        // Both fields must be 1. If only one is, the commit counts as refused: the server's
        // message is shown if there is one, and the card stays open.
        if (isOne(envelope["success"]) && isOne(envelope["code"])) {
          form->toast(Value(kSuccessToast));
          form->dismissPopup();
          return;
        }
        const std::string message = Utility::noneNullString(envelope["message"]);
        if (!message.empty()) form->toast(message);
      },
      [weak](const WebService::Operation&, const NSError&) {
        // A request that fails outright only ends the loading state, so the user can press commit
        // again with everything still in place.
        if (auto form = weak.lock()) form->stopLoading();
      });
}
