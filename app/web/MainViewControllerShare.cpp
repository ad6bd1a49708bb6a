// The share sheet the screen opens and answers, the feedback entry, and a held picture's options
// with the QR code found in it.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/ShareViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/web/AdjustFontSizeViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/URLParts.h"
#include "platform/services/ImageCache.h"
#include "platform/services/ImageLoader.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILongPressGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/webkit/UIWebView.h"

namespace {

// Opens the share sheet, the font-size sheet and the options for a picture held in the page, and
// acts on what the user picks there. A long press asks the page for the picture's address, the
// bytes come from the address itself, the container's folder or the network, and the options
// appear once they have arrived and been searched for a QR code. The address, image and code text
// stay in members until a button is chosen. A request number ties an arriving picture to the
// latest press. The button titles below double as keys when a click is matched.
constexpr const char* kSaveImage = "保存图片";
constexpr const char* kViewImage = "查看大图";
constexpr const char* kRecognizeCode = "识别二维码";
constexpr const char* kShareSheetCancel = "取消";

// An address that does not parse gives an empty host, which openShareDialog takes as the sign to
// try the start page.
std::string hostOf(const std::string& address) {
  const auto parts = URLParts::parse(address);
  return parts ? parts->host : std::string();
}

// Bytes, not text: a picture percent-encoded into its address need not be UTF-8.
Data percentDecodedBytes(const std::string& text) {
  Data bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and hexadecimal, which also keeps std::stoi from throwing.
    // "a%2Fb" becomes "a/b", while a trailing "%4" or a "%zz" is copied as it stands. The casts
    // matter because isxdigit is undefined for negative char values.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Skips the two digits; the loop's own step passes the percent sign.
      i += 2;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(text[i]));
    }
  }
  return bytes;
}

// Only the text is lowered, so the prefix must be given in lower case: "DATA:" matches "data:",
// but no text would match a prefix "Data:".
bool startsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// "data:[type][;base64],payload".
Data dataAddressBytes(const std::string& address) {
  const auto comma = address.find(',');
  if (comma == std::string::npos) return {};
  // The caller has already matched "data:", whose length is 5. In "data:image/png;base64,AAAA" the
  // comma is at 21, so the header is the 16 characters "image/png;base64".
  std::string header = address.substr(5, comma - 5);
  for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Percent escapes are undone before base64, since a page may write the "+", "/" or "=" of base64
  // as escapes.
  const Data payload = percentDecodedBytes(address.substr(comma + 1));
  if (!header.ends_with(";base64")) return payload;
  return NSData_Vantrel::initWithBase64EncodedString(std::string(payload.begin(), payload.end()));
}

// Only a file of the container's own folder: a page names no other file of the device.
Data folderFileBytes(const std::string& address, const std::string& wwwFolder) {
  namespace fs = std::filesystem;
  std::string path = address.substr(7);
  // Cuts 9 of the 10 matched characters to keep the slash: "localhost/a/b.png" becomes "/a/b.png".
  if (startsWithNoCase(path, "localhost/")) path = path.substr(9);
  // The query and fragment go before decoding, so an escaped "%3F" or "%23" stays part of the file
  // name.
  path = path.substr(0, path.find_first_of("?#"));
  const Data decoded = percentDecodedBytes(path);
  std::error_code error;
  // Links and ".." are resolved before the comparison; otherwise a path could begin with the
  // folder and still lead out of it. The error_code form reports failure without throwing.
  const fs::path file = fs::weakly_canonical(fs::path(std::string(decoded.begin(), decoded.end())), error);
  if (error) return {};
  const fs::path root = fs::weakly_canonical(fs::path(NSBundle::mainBundle().bundlePath()) / wwwFolder, error);
  if (error) return {};
  // Paths are compared by component, not by character, so with the root "/app/www" the file
  // "/app/www2/a.png" does not match. The root must be used up and something must remain of the
  // file, which also refuses the folder itself.
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (rootEnd != root.end() || fileAt == file.end()) return {};
  return NSFileManager::defaultManager().contentsAtPath(file.string()).value_or(Data());
}

}  // namespace

// --- Share sheet

void MainViewController::share_click() {
  if (webView() && webView()->canGoBack()) shareType_ = 1;
  if (!webView() || webView()->request().url.empty()) shareType_ = 1;
  // The title is filled in once and kept, so later shares use it even if the navigation title has
  // changed.
  if (shareTitle_.empty()) shareTitle_ = navigationItem().title();
  // The link shared is the start page, not the page the user has since moved to.
  openShareDialog(startPage(), shareTitle_, shareDescription_, shareImageUrl_, shareType_);
}

void MainViewController::openShareDialog(const std::string& link, const std::string& title, const std::string& desc,
                                         const std::string& imgUrl, int type) {
  // Closes the font-size sheet, if open, so that it does not stay beneath the share dialog.
  overlayTap();
  shareVC_ = ShareViewController::create();
  shareVC_->setDelegate_shareVC(std::static_pointer_cast<ShareVCDelegate>(sharedMain()));
  shareVC_->setUrl(NSURL_extentsion::cfn_URLWithString(Value(link)));
  shareVC_->setShareTitle(title);
  shareVC_->setDesc(desc);
  shareVC_->setShowFeedbackButton(getCurrentPageType(webLocation_) != 2);
  shareVC_->setShareImageUrl(imgUrl);

  // Fetched now so that the thumbnail is ready when a target is chosen.
  if (!imgUrl.empty() && !ImageCache::sharedImageCache().diskImageExistsWithKey(imgUrl)) {
    const auto address = NSURL_extentsion::cfn_URLWithString(Value(imgUrl));
    if (address && !address->empty()) ImageLoader::sharedLoader().prefetchURLs({*address});
  }

  // The host named is that of the page on show; the start page stands in when there is no web view
  // or its address has no host.
  std::string host = webView() ? hostOf(webView()->request().url) : std::string();
  if (host.empty()) host = hostOf(startPage());
  shareVC_->setDialogTitle("网页由" + host + "提供");
  shareVC_->setShareEntry(1);
  shareVC_->setShareType(type);

  if (auto app = AppDelegate::shared()) app->setPopType(0);
  // Presented last, once the address, texts and type the dialog needs have been set.
  UIViewController_MJPopupViewController::presentPopupViewController(*this, shareVC_, popupLeftWithScreen());
}

bool MainViewController::respondsToShareOperation(ShareVCDelegate::Operation) const { return true; }

void MainViewController::cancel_share_click() {
  UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*this);
  shareVC_.reset();
}

void MainViewController::check_result(bool success, const std::string& tip) {
  if (success) {
    showDialogTipSuccess(tip);
  } else {
    showDialogTipError(tip);
  }
}

// The contact picker is told what to send through fields of the shared ImManager, so all are set
// before selectContact. The image and the talk target are cleared to keep those of an earlier
// share out of this one.
void MainViewController::shareByChengfna(const std::string& title, const std::string& desc,
                                         const std::string& imgUrl, const std::string& openUrl) {
  const Value topic{{"title", title}, {"description", desc}, {"iconUrl", imgUrl}, {"openUrl", openUrl}};
  ImManager& im = ImManager::sharedInstance();
  im.setDic_share(Value{{"topic", topic}, {"mode", "share"}});
  im.setImg_share(nullptr);
  im.setDic_talkto(Value());
  im.setCfnShareType(1);
  im.selectContact(sharedMain());
}

// The id is escaped because it sits inside a query, where a raw "+", "&" or "=" would change its
// meaning. With no id the parameter stays, with an empty value.
std::string MainViewController::feedbackPageAddress() {
  const std::string userId = NSString_URLEncoding::URLEncodedString(Utility::makeAesBmrUserId().value_or(""));
  return Bmr_Host() + "/feedback/feedback/feedback?bmr_user_id=" + userId + "&__from=setting";
}

void MainViewController::feedback_click() {
  auto feedback = MainViewController::create();
  // The new container learns how this screen shows its navigation bar before it is pushed.
  feedback->setPreViewNavigationBarHidden(navigationBarHidden_);
  feedback->setPreViewNavigationCustom(isCustomNavBg());
  feedback->setEnableLandscape(false);
  feedback->setStartPage(feedbackPageAddress());
  feedback->setTitle("反馈");
  if (auto navigation = navigationController()) navigation->pushViewController(feedback, true);
}

// --- Font-size sheet

void MainViewController::openAdjustFontSize() {
  // All but invisible, so the page shows unchanged, yet it still takes the taps that close the sheet.
  overlayView_adjustSize_ = UIView::create(UIScreen::mainScreen().bounds());
  overlayView_adjustSize_->setBackgroundColor(UIColor::colorWithRed(0.2, 0.2, 0.2, 0.0000001));
  overlayView_adjustSize_->addGestureRecognizer(
      UITapGestureRecognizer::create(sharedMain(), &MainViewController::overlayTapped));
  // The overlay goes in before the sheet, so the sheet lies above it and taps on the sheet's
  // controls do not land on the overlay.
  view()->addSubview(overlayView_adjustSize_);

  adjustFontSizeVC_ = AdjustFontSizeViewController::create();
  adjustFontSizeVC_->setDelegate_adjustFontSize(std::static_pointer_cast<AdjustFontSizeVCDelegate>(sharedMain()));
  // The view must exist before its layout is adapted to the orientation.
  adjustFontSizeVC_->loadViewIfNeeded();
  adjustFontSizeVC_->adaptOrientation();
  view()->addSubview(adjustFontSizeVC_->view());
}

void MainViewController::overlayTapped(UITapGestureRecognizer&) { overlayTap(); }

// Also called when no sheet is open, hence the null tests. Resetting both members makes a second
// call do nothing.
void MainViewController::overlayTap() {
  if (overlayView_adjustSize_) overlayView_adjustSize_->removeFromSuperview();
  if (adjustFontSizeVC_) adjustFontSizeVC_->view()->removeFromSuperview();
  overlayView_adjustSize_.reset();
  adjustFontSizeVC_.reset();
}

void MainViewController::showDialogTipSuccess(const std::string& message) {
  VTViewController::makeTip(view(), VTViewController::kTipOkIcon, message);
}

void MainViewController::showDialogTipError(const std::string& message) {
  VTViewController::makeTip(view(), VTViewController::kTipErrorIcon, message);
}

// --- Held picture

void MainViewController::installLongPress() {
  if (!webView()) return;
  auto press = UILongPressGestureRecognizer::create(sharedMain(), &MainViewController::longPressed);
  press->setDelegate(std::static_pointer_cast<UIGestureRecognizerDelegate>(sharedMain()));
  webView()->addGestureRecognizer(press);
}

void MainViewController::longPressed(UILongPressGestureRecognizer& recognizer) {
  // A held press reports several states; acting on the first alone opens one set of options per
  // press.
  if (recognizer.state() != UIGestureRecognizerStateBegan || !webView()) return;
  const CGPoint point = recognizer.locationInView(webView().get());
  char script[96];
  // For the point (10, 20) the script reads "document.elementFromPoint(10.000000, 20.000000).src".
  // The fixed text takes 33 characters, leaving 62 for the two numbers, and snprintf cuts a longer
  // script instead of overrunning the buffer.
  std::snprintf(script, sizeof script, "document.elementFromPoint(%f, %f).src", point.x, point.y);
  const std::string source = webView()->stringByEvaluatingJavaScriptFromString(script);
  if (source.empty()) return;
  imgUrl_ = source;
  showImageOptionsWithUrl();
}

void MainViewController::showImageOptionsWithUrl() {
  // Raised for local pictures too, so a fetch still running for an earlier press cannot replace a
  // newer picture. If press 1 is loading when press 2 comes, the number is 2 and the answer
  // carrying 1 is dropped.
  const std::uint64_t request = ++imageRequest_;
  // A picture held in the page's address or in the container's folder is no web request.
  if (startsWithNoCase(imgUrl_, "data:")) return imageArrived(dataAddressBytes(imgUrl_));
  if (startsWithNoCase(imgUrl_, "file://")) return imageArrived(folderFileBytes(imgUrl_, wwwFolderName()));
  std::weak_ptr<MainViewController> weak = sharedMain();
  NSURLRequest fetch;
  fetch.url = imgUrl_;
  NSURLSession::sharedSession().dataTask(
      fetch, [weak, request](const Data& body, const NSHTTPURLResponse&, const std::optional<NSError>& error) {
        auto self = weak.lock();
        if (!self || request != self->imageRequest_) return;
        // A failed fetch passes on empty bytes, so the options still open.
        self->imageArrived(error ? Data() : body);
      });
}

// All three sources end here. Empty bytes leave no held image, yet the sheet is shown, since the
// large view works from the address rather than the bytes.
void MainViewController::imageArrived(const Data& data) {
  imgLongPress_ = data.empty() ? nullptr : UIImage::imageWithData(data);
  const auto text = QRCodeDecoder::decodeImage(imgLongPress_);
  const bool hasCode = text && !text->empty();
  // The text is replaced only together with offering the button that reads it; without a code the
  // earlier text stays, but this sheet has no way to it.
  if (hasCode) qrCodeInfo_ = *text;

  imageOptions_ = UIActionSheet::create("", std::static_pointer_cast<UIActionSheetDelegate>(sharedMain()), "", "");
  imageOptions_->setTag(kImageOptionsTag);
  imageOptions_->addButtonWithTitle(kSaveImage);
  imageOptions_->addButtonWithTitle(kViewImage);
  if (hasCode) imageOptions_->addButtonWithTitle(kRecognizeCode);
  imageOptions_->addButtonWithTitle(kShareSheetCancel);
  // The cancel button's index depends on whether the code button was added, so it is taken from
  // the count after the last addition.
  imageOptions_->setCancelButtonIndex(imageOptions_->numberOfButtons() - 1);
  imageOptions_->showInView(view());
}

void MainViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) {
  // The photo source sheet is recognised by identity, as this delegate serves both sheets; the
  // picture options go by their tag.
  if (photoSourceSheet_ && &actionSheet == photoSourceSheet_.get()) {
    photoSourceSheetClicked(buttonIndex);
    return;
  }
  if (actionSheet.tag() != kImageOptionsTag) return;
  // Matched by title because the optional code button shifts the indexes. The cancel title matches
  // none of the three, so nothing happens.
  const std::string title = actionSheet.buttonTitleAtIndex(buttonIndex);
  if (title == kSaveImage) saveHeldImage();
  if (title == kViewImage) watchWebViewImage(imgUrl_);
  if (title == kRecognizeCode) handleQrCode();
}

void MainViewController::handleQrCode() {
  const bool web = qrCodeInfo_.starts_with("http://") || qrCodeInfo_.starts_with("https://");
  const auto address = web ? NSURL_extentsion::cfn_URLWithString(Value(qrCodeInfo_)) : std::nullopt;
  if (address && !address->empty()) {
    auto container = MainViewController::create();
    container->setHidesBottomBarWhenPushed(true);
    // A code in a picture may name any host: the user's identity goes only to the tenant's own.
    const bool tenant = isTenantAddress(qrCodeInfo_);
    container->setStartPage(tenant ? Utility::makeUrl(Value(qrCodeInfo_)) : qrCodeInfo_);
    container->setSendsIdentity(tenant);
    if (auto navigation = navigationController()) navigation->pushViewController(container, true);
    return;
  }
  auto result = QRResultViewController::create();
  result->setHidesBottomBarWhenPushed(true);
  result->setResult(qrCodeInfo_);
  if (auto navigation = navigationController()) navigation->pushViewController(result, true);
}
