#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/contacts/ContactMainViewController.h"
#include "app/core/AliyunOssMng.h"
#include "app/core/LeavingRule.h"
#include "app/im/SRAlertViewDelegate.h"
#include "app/scan/ShareVCDelegate.h"
#include "app/web/AdjustFontSizeVCDelegate.h"
#include "app/web/BridgeCommand.h"
#include "app/web/CDVViewController.h"
#include "app/web/ModalVcDelegate.h"
#include "app/web/VantrelPluginDelegate.h"
#include "app/scan/DrawViewDelegate.h"
#include "app/search/VoiceInputView.h"
#include "platform/audio/AVAudioPlayer.h"
#include "platform/audio/AVAudioRecorder.h"
#include "platform/device/CLLocationManager.h"
#include "platform/services/PcmRecorder.h"
#include "platform/services/SpeechRecognizer.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UIInterface.h"

class AdjustFontSizeViewController;
class ModalViewController;
class BridgeResult;
class CMMotionManager;
enum class BridgeCommandStatus : int;
class NSNotification;
class ShareViewController;
class UIAlertViewDelegate;
class UIBarButtonItem;
class UIButton;
class UIImage;
class UILongPressGestureRecognizer;
class UITapGestureRecognizer;
class UIProgressView;
class UIView;

// Posted by a page's business action (object: the posting MainViewController*); every other open
// container reloads its page.
inline constexpr const char* kNotifyBusinessChanged = "notify_business_changed";
// The page text-size level (1 to 5) chosen for every light-app page.
inline constexpr const char* kHtmlFontSize = "html_font_size";

// The light-app screen: one per opened page, pushed on the current stack. It adds to its base the
// bar buttons (Back, Close and the right button), the error page, the load-progress bar, the
// page-requested bar colour, the stay-time usage event, the observers of the open containers, the
// share sheet it opens and answers, and the options of a held picture with its QR code. It is the
// delegate of its "vantrelplugin" plug-in.
// The message stream that opened a page: told when the page reports that its business item changed
// or was removed.
class MessageStreamPage {
 public:
  virtual ~MessageStreamPage() = default;
  virtual void updateMessageStateByWeb() = 0;
  virtual void removeMessageByWeb() = 0;
};

class MainViewController : public CDVViewController,
                           public LeavingRule,
                           public VantrelPluginDelegate,
                           public ShareVCDelegate,
                           public UIActionSheetDelegate,
                           public UIGestureRecognizerDelegate,
                           public SRAlertViewDelegate,
                           public AdjustFontSizeVCDelegate,
                           public CLLocationManagerDelegate,
                           public ModalVcDelegate,
                           public UIImagePickerControllerDelegate,
                           public PhotoPickerControllerDelegate,
                           public PhotoBrowserDelegate,
                           public AVAudioRecorderDelegate,
                           public AVAudioPlayerDelegate,
                           public SpeechRecognizerDelegate,
                           public PcmRecorderDelegate,
                           public DrawViewDelegate,
                           public VoiceInputViewDelegate {
 public:
  static std::shared_ptr<MainViewController> create();
  MainViewController();
  ~MainViewController() override;

  std::shared_ptr<MainViewController> sharedMain() {
    return std::static_pointer_cast<MainViewController>(shared_from_this());
  }

  // 2 the feedback form, 1 the feedback list, 0 any other address.
  static int getCurrentPageType(const std::string& address);

  // --- Set by openers before the push.
  const std::string& app_code() const { return app_code_; }
  void setApp_code(const std::string& code) { app_code_ = code; }
  bool isBackRoot() const { return isBackRoot_; }
  void setIsBackRoot(bool backRoot) { isBackRoot_ = backRoot; }
  bool enableLandscape() const { return enableLandscape_; }
  void setEnableLandscape(bool enable) { enableLandscape_ = enable; }
  int shareType() const { return shareType_; }
  // The stream that opened the page, kept while the page lives.
  const std::shared_ptr<MessageStreamPage>& msg_detail_vc() const { return msg_detail_vc_; }
  void setMsg_detail_vc(std::shared_ptr<MessageStreamPage> stream) { msg_detail_vc_ = std::move(stream); }
  void setShareType(int type) { shareType_ = type; }
  const std::string& shareTitle() const { return shareTitle_; }
  void setShareTitle(const std::string& text) { shareTitle_ = text; }
  const std::string& shareDescription() const { return shareDescription_; }
  void setShareDescription(const std::string& text) { shareDescription_ = text; }
  const std::string& shareImageUrl() const { return shareImageUrl_; }
  void setShareImageUrl(const std::string& url) { shareImageUrl_ = url; }
  bool preViewNavigationBarHidden() const { return preViewNavigationBarHidden_; }
  void setPreViewNavigationBarHidden(bool hidden) { preViewNavigationBarHidden_ = hidden; }
  bool preViewNavigationCustom() const { return preViewNavigationCustom_; }
  void setPreViewNavigationCustom(bool custom) { preViewNavigationCustom_ = custom; }
  const std::string& strTitle() const { return strTitle_; }
  void setStrTitle(const std::string& title) { strTitle_ = title; }
  // The light app the page belongs to, which its pictures are handed to: its app code, or for a page
  // opened without one, its start address without query and fragment.
  std::string pictureScope() const;

  // --- The screen's state.
  // Whether this page wants the bar hidden; applied at every appearance.
  bool navigationBarHidden() const { return navigationBarHidden_; }
  void setNavigationBarHidden(bool hidden) { navigationBarHidden_ = hidden; }
  int rightBtnStatus() const { return rightBtnStatus_; }
  const std::shared_ptr<UIButton>& btn_nav_Left() const { return btn_nav_Left_; }
  const std::shared_ptr<UIButton>& btn_nav_Right() const { return btn_nav_Right_; }
  const std::shared_ptr<UIView>& vError() const { return vError_; }
  const std::shared_ptr<UIProgressView>& progressView() const { return progressView_; }
  const std::string& webLocation() const { return webLocation_; }
  const std::string& webTitle() const { return webTitle_; }
  bool loadSuccessOnceTime() const { return loadSuccessOnceTime_; }
  // On screen from will-appear to did-disappear (the platform's own flag ends at will-disappear).
  bool isVisible() const { return isVisible_; }
  bool isForeground() const { return isForeground_; }
  std::int64_t start_time() const { return start_time_; }
  std::int64_t end_time() const { return end_time_; }
  UIInterfaceOrientation current_ot() const { return current_ot_; }
  const std::optional<BridgeCommand>& cmd_right_button() const { return cmd_right_button_; }
  void setCmd_right_button(std::optional<BridgeCommand> command) { cmd_right_button_ = std::move(command); }
  const std::string& str_nav_rgb() const { return str_nav_rgb_; }

  // --- Bar buttons, Back and the error page.
  void back();
  // The stack's swipe: none while the page's own swipe goes back in its history; with back to the
  // root it does what back does; otherwise it pops the page.
  BackSwipe backSwipe() const override;
  void swipeBack() override { back(); }
  void setRightBtnDefault();
  void setRightBtnCustom(const std::string& text);
  void setRightBtnFeedback();
  void refreshRightBtn();
  void setRightBtnStatus(int status) { rightBtnStatus_ = status; }
  void setTextRightButton(const std::string& text);
  // Answers the page's "setHeadViewRight" command, keeping its callback for the next tap.
  void right_button_click();
  void checkLeftItemButton();
  void setErrorView();
  void refresh_click() override;
  // Applies a text-size level to the open page.
  void setHtmlFontSize(long level) override;

  // --- The page-requested bar colour.
  bool isCustomNavBg() const;
  void setCustomNavBg();

  // --- Observers.
  void doRotateAction();
  void receiveNotification(const NSNotification& notification);
  void userDidTakeScreenshot(const NSNotification& notification);
  void businessChangedNotification(const NSNotification& notification);
  // Near the user the voice plays through the earpiece, else through the speaker.
  void sensorStateChange(const NSNotification& notification);
  // The long press on a picture works beside the web view's own gestures.
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                          UIGestureRecognizer& other) override;

  // --- The plug-in's handlers (MainViewControllerPlugin.cpp and one file per group of actions).
  void sendPluginResult(const BridgeCommand& command, const BridgeResult& result) override;
  // The answer of every handler whose arguments are missing or of the wrong kind: status 9 with
  // {"code": -1, "message": "参数错误"}; nothing without a command.
  void sendParamErrorToCordova(const std::optional<BridgeCommand>& command);

  // --- Contact picks and chats that a page started.
  // The page's last "chooseContact" command, answered when the picker finishes.
  const std::optional<BridgeCommand>& cmd_choose_contact() const { return cmd_choose_contact_; }
  void setCmd_choose_contact(std::optional<BridgeCommand> command) { cmd_choose_contact_ = std::move(command); }
  // Answers the kept pick with the chosen people (an empty list after a cancel).
  void chooseContactFinish();
  // A person was picked in IM mode: a talk opens the chat, a share asks to confirm it first.
  void openChatVC();
  void shareMsgByIm();
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;
  // Opens the one-to-one chat with an IM user on top of this screen (a discussion member's card).
  void openChatByImId(const std::string& imUserId);
  // The doodle screen could not fetch its picture: the kept "graffiti" callback hears it.
  void download_failure() override;
  const std::string& drawCallbackId() const { return drawCallbackId_; }
  void setDrawCallbackId(const std::string& callbackId) { drawCallbackId_ = callbackId; }

  // --- The page's actions: window and page (MainViewControllerPage.cpp), device, location, apps and
  // tracking (MainViewControllerDevice.cpp), the contact pick (MainViewControllerAnswers.cpp).
  void back_callback(const BridgeCommand& command) override;
  void close_callback(const BridgeCommand& command) override;
  void setNavigateionTitle_callback(const BridgeCommand& command) override;
  void hideNavigateionBar_callback(const BridgeCommand& command) override;
  void reloadAppUrl_callback(const BridgeCommand& command) override;
  void enableLandscape_callback(const BridgeCommand& command) override;
  void onBusinessStatusChanged_callback(const BridgeCommand& command) override;
  void onBusinessProcessRemoved_callback(const BridgeCommand& command) override;
  void onBadgeChanged_callback(const BridgeCommand& command) override;
  void setHeadViewRight_callback(const BridgeCommand& command) override;
  void openWindow_callback(const BridgeCommand& command) override;
  void setProgressBarColor_callback(const BridgeCommand& command) override;
  void modal_callback(const BridgeCommand& command) override;
  void share_callback(const BridgeCommand& command) override;
  void getDeviceInfo_callback(const BridgeCommand& command) override;
  void getNetType_callback(const BridgeCommand& command) override;
  void getDeviceLocation_callback(const BridgeCommand& command) override;
  void checkInstalledApps_callback(const BridgeCommand& command) override;
  void launchApp_callback(const BridgeCommand& command) override;
  void buryingPoint_callback(const BridgeCommand& command) override;
  void screenShot_callback(const BridgeCommand& command) override;
  void chooseContact_callback(const BridgeCommand& command) override;

  // The position answer; the message and code are not part of it.
  Value getPostion(double longitude, double latitude, const std::string& errMsg, int errCode) const;
  void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) override;
  void locationManagerDidFailWithError(CLLocationManager& manager, const NSError& error) override;
  const std::optional<BridgeCommand>& cmd_device_location() const { return cmd_device_location_; }
  const std::shared_ptr<CLLocationManager>& locManager() const { return locManager_; }
  double actualAccuracy() const { return actualAccuracy_; }
  const std::optional<BridgeCommand>& cmd_modal() const { return cmd_modal_; }
  const std::shared_ptr<ModalViewController>& modalVC() const { return modalVC_; }
  // A button of the modal card was tapped: the card closes and the page hears its tag.
  void btn_touchUpInside(UIButton& sender) override;

  // --- Pictures (MainViewControllerPictures*.cpp): taking and picking, the browser, reading back.
  void chooseImage_callback(const BridgeCommand& command) override;
  void previewImage_callback(const BridgeCommand& command) override;
  void getImageByLocalid_callback(const BridgeCommand& command) override;
  bool isCrop() const { return isCrop_; }
  long photoSelectMaxCount() const { return photoSelectMaxCount_; }
  const CGSize& thumSize() const { return thumSize_; }
  const std::optional<std::string>& selectPhotoCallbackId() const { return selectPhotoCallbackId_; }
  bool isOriginal() const { return isOriginal_; }
  void setIsOriginal(bool original) { isOriginal_ = original; }
  const std::vector<PhotoBrowserPhoto>& modelsM() const { return modelsM_; }
  const std::shared_ptr<UIActionSheet>& photoSourceSheet() const { return photoSourceSheet_; }
  // Stores each picture (as JPEG, or the bytes as they are) and answers the pending pick; the EXIF
  // records pair with the pictures by position. Every stored id is granted to this container.
  void chooseImageCompletedWithImage(const std::vector<std::shared_ptr<UIImage>>& images, const std::vector<Value>& exif);
  void chooseImageCompletedWithData(const std::vector<Data>& data, const std::vector<Value>& exif);
  // Reads the asset's bytes on a worker; the completion runs on the main queue with its "{Exif}"
  // dictionary (null when none) and the bytes (empty when unreadable).
  static void getExifWithAsset(const PHAsset& asset, std::function<void(const Value& exif, const Data& data)> completion);
  // The page's EXIF record of an "{Exif}" dictionary.
  static Value exifRecord(const Value& exif);
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                          const UIImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
  void photoPickerControllerDidFinishPickingPhotos(PhotoPickerController& picker,
                                                   const std::vector<std::shared_ptr<UIImage>>& photos,
                                                   const std::vector<PHAsset>& assets, bool isSelectOriginalPhoto) override;
  void photoPickerControllerDidCancel(PhotoPickerController& picker) override;
  std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) override;
  std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser& browser, std::size_t index) override;
  // The answer of the photo-source sheet: camera, album or cancel.
  void photoSourceSheetClicked(long buttonIndex);
  // Answers "assets-library://" requests from the photo library, to the container that picked the asset.
  static void installPhotoAssetLoader();

  // --- Uploads and the offline upload queue (MainViewControllerUploads.cpp).
  // Not sync: the job is written first, then the page hears the addresses of its stored pictures;
  // without network it stays queued and goes when the network returns. Sync: uploaded at once on
  // a global queue, or the network answer.
  void uploadImage_callback(const BridgeCommand& command) override;
  void uploadImageV2_callback(const BridgeCommand& command) override;
  // The checks: the parameter part, then the network. With a command a failing check answers it
  // (the parameter error or the network answer); without one nothing is answered.
  bool checkUploadImageParamV1(const Value& job, const std::optional<BridgeCommand>& command);
  bool checkUploadImageParamV2(const Value& job, const std::optional<BridgeCommand>& command);
  // The page's answers of an upload for `command`, through this screen's command delegate while the
  // screen lives; nothing without a command (the drains answer no page).
  AliyunOssMng::ResultSink uploadResultSink(const std::optional<BridgeCommand>& command) const;
  // Uploads the job's pictures; the entries of those that arrived. Blocks the calling thread.
  Value uploadImageToAliOSSV1(const Value& job) const;
  // Uploads the job's picture, the results going to `command`. Blocks the calling thread.
  bool uploadImageToAliOSSV2(const Value& job, const std::optional<BridgeCommand>& command) const;
  // Starts the picture drain on a thread of its own; it also runs whenever the network returns.
  void uploadImageThread() const;
  // A recording's voice upload, always at once: its MP3 copy goes up under the copy's own name.
  void uploadVoice_callback(const BridgeCommand& command) override;
  // A recording's local id (RecordHelper::isVoiceLocalId) whose file is in Documents, then the network.
  bool checkUploadFileParam(const Value& job, const std::optional<BridgeCommand>& command);
  // Encodes the recording to a new MP3 and uploads it; the results go to `command`. Blocks the calling thread.
  bool uploadVoiceToAliOSS(const Value& job, const std::optional<BridgeCommand>& command) const;
  // The voice drain: the "uploadFile_<uuid>.fast" jobs of Library/Caches, each deleted once uploaded,
  // under the drain lock of the picture drain. Blocks the calling thread; answers no page.
  static void uploadFileLocal();
  // Starts the voice drain on a thread of its own; the shell runs it when the application becomes active.
  static void uploadFileThread();

  // --- Voice (MainViewControllerVoice.cpp, recognition in MainViewControllerVoiceTranslate.cpp).
  // A player of a page's recording and the recording's local id.
  struct VoicePlayer {
    std::shared_ptr<AVAudioPlayer> player;
    std::string localId;
  };
  void startRecord_callback(const BridgeCommand& command) override;
  void stopRecord_callback(const BridgeCommand& command) override;
  void playVoice_callback(const BridgeCommand& command) override;
  void pauseVoice_callback(const BridgeCommand& command) override;
  void stopVoice_callback(const BridgeCommand& command) override;
  void onVoicePlayEnd_callback(const BridgeCommand& command) override;
  void translateVoice_callback(const BridgeCommand& command) override;
  void audioRecorderDidFinishRecording(AVAudioRecorder& recorder, bool successfully) override;
  void audioPlayerDidFinishPlaying(AVAudioPlayer& player, bool successfully) override;
  // The voice input panel's answers to the last startRecord.
  void close_click(const Value& dic) override;
  void send_click(const Value& dic) override;
  // The panel that a startRecord with {"voiceInput": true} shows over the page, while it is up.
  std::shared_ptr<VoiceInputView> voiceInputView() const {
    auto panel = voiceInputView_.lock();
    return panel && panel->superview() ? panel : nullptr;
  }
  // Takes the service's recogniser and PCM recorder and gives them the dictation settings.
  void initRecognizer();
  void onResults(const Value& results, bool isLast) override;
  void onCompleted(const NSError* error) override;
  void onEndOfSpeech() override;
  void onRecorderBuffer(const Data& buffer) override;
  void onRecorderError(const NSError& error) override;
  const std::shared_ptr<AVAudioRecorder>& recorder() const { return recorder_; }
  bool isStartRecord() const { return isStartRecord_; }
  const std::string& audioLocalId() const { return audioLocalId_; }
  const std::vector<VoicePlayer>& arr_player() const { return arr_player_; }
  const std::shared_ptr<AVAudioPlayer>& player() const { return player_; }
  const std::string& voiceText() const { return voiceText_; }
  const std::shared_ptr<SpeechRecognizer>& speechRecognizer() const { return speechRecognizer_; }
  const std::shared_ptr<PcmRecorder>& pcmRecorder() const { return pcmRecorder_; }

  // --- Shake watching and graffiti (MainViewControllerShake.cpp).
  void watchShake_callback(const BridgeCommand& command) override;
  void clearShake_callback(const BridgeCommand& command) override;
  void graffiti_callback(const BridgeCommand& command) override;
  const std::shared_ptr<CMMotionManager>& motionManager() const { return motionManager_; }
  const std::optional<BridgeCommand>& cmd_shake() const { return cmd_shake_; }
  double last_callback_timestamp() const { return last_callback_timestamp_; }
  // Presents the doodle screen on a picture (or, for an address, none) over this screen.
  void openDrawVC(const std::shared_ptr<UIImage>& image, const std::string& localId, const std::string& rightBtn);
  bool respondsToDrawOperation(DrawViewDelegate::Operation operation) const override;
  void draw_done(const std::shared_ptr<UIImage>& image) override;

  // --- Share sheet (MainViewControllerShare.cpp).
  static constexpr long kImageOptionsTag = 555;
  const std::shared_ptr<ShareViewController>& shareVC() const { return shareVC_; }
  // The right button in its default state: the page's own link, in mode 1 once the page has moved.
  void share_click();
  void openShareDialog(const std::string& link, const std::string& title, const std::string& desc,
                       const std::string& imgUrl, int type);
  // The feedback form in a new container.
  void feedback_click() override;
  // The feedback page of the share menu on the tenant host.
  static std::string feedbackPageAddress();
  bool respondsToShareOperation(ShareVCDelegate::Operation operation) const override;
  void cancel_share_click() override;
  void check_result(bool success, const std::string& tip) override;
  void shareByChengfna(const std::string& title, const std::string& desc, const std::string& imgUrl,
                       const std::string& openUrl) override;
  // The font-size sheet over a tap-catching overlay; a tap on the overlay closes both.
  void openAdjustFontSize() override;
  void overlayTap();
  const std::shared_ptr<AdjustFontSizeViewController>& adjustFontSizeVC() const { return adjustFontSizeVC_; }
  const std::shared_ptr<UIView>& overlayView_adjustSize() const { return overlayView_adjustSize_; }
  // 2.0 s tips on this screen's view.
  void showDialogTipSuccess(const std::string& message);
  void showDialogTipError(const std::string& message);

  // --- A held picture and its QR code (MainViewControllerShare.cpp).
  const std::string& imgUrl() const { return imgUrl_; }
  const std::shared_ptr<UIImage>& imgLongPress() const { return imgLongPress_; }
  const std::string& qrCodeInfo() const { return qrCodeInfo_; }
  void longPressed(UILongPressGestureRecognizer& recognizer);
  // Fetches and reads the picture at imgUrl, then offers what can be done with it.
  void showImageOptionsWithUrl();
  void handleQrCode();
  // Writes the held picture to the photo library (MainViewControllerPictures.cpp).
  void saveHeldImage();
  // The full-screen browser on one address; a tap closes it.
  void watchWebViewImage(const std::string& address);
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;

  UIStatusBarStyle preferredStatusBarStyle() const override;
  bool prefersStatusBarHidden() const override { return false; }
  UIStatusBarAnimation preferredStatusBarUpdateAnimation() const override { return UIStatusBarAnimationNone; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  bool webViewShouldStartLoad(UIWebView& webView, const NSURLRequest& request,
                              UIWebViewNavigationType type) override;
  void webViewDidStartLoad(UIWebView& webView) override;
  void webViewDidFinishLoad(UIWebView& webView) override;
  void webViewDidFailLoad(UIWebView& webView, const NSError& error) override;
  void webViewDidChangeProgress(UIWebView& webView, double progress) override;

 private:
  void addObservers();
  // Whether a picker's notification names this screen as the one that opened it.
  bool openedThePicker(const NSNotification& notification) const;
  void installRightButton();
  void startProgress();
  void endProgress();
  void showErrorView(bool show);
  void installLongPress();
  void imageArrived(const Data& data);
  void overlayTapped(UITapGestureRecognizer& recognizer);

  // Openers' settings.
  std::string app_code_;
  bool isBackRoot_ = false;
  bool enableLandscape_ = true;
  int shareType_ = 1;
  std::shared_ptr<MessageStreamPage> msg_detail_vc_;
  std::string shareTitle_;
  std::string shareDescription_;
  std::string shareImageUrl_;
  bool preViewNavigationBarHidden_ = false;
  bool preViewNavigationCustom_ = false;
  std::string strTitle_;

  // State.
  bool navigationBarHidden_ = false;
  int rightBtnStatus_ = 0;
  std::shared_ptr<UIButton> btn_nav_Left_;
  std::shared_ptr<UIButton> btn_nav_Right_;
  std::shared_ptr<UIBarButtonItem> leftItem_;
  std::shared_ptr<UIBarButtonItem> rightItem_;
  std::shared_ptr<UIView> vError_;
  std::shared_ptr<UIProgressView> progressView_;
  std::string webLocation_;
  std::string webTitle_;
  bool loadSuccessOnceTime_ = false;
  bool isVisible_ = false;
  bool isForeground_ = false;
  std::int64_t start_time_ = 0;
  std::int64_t end_time_ = 0;
  UIInterfaceOrientation current_ot_ = UIInterfaceOrientationPortrait;
  std::optional<BridgeCommand> cmd_right_button_;
  std::string str_nav_rgb_;
  std::optional<BridgeCommand> cmd_choose_contact_;
  std::string drawCallbackId_;

  // The page's actions.
  void answer(const BridgeCommand& command, BridgeCommandStatus status, const Value& message);
  void answerSuccess(const BridgeCommand& command);
  // Presents `screen` for the page's `command`; when another screen is presented already, answers the
  // command with an error and returns false.
  bool presentForPage(const BridgeCommand& command, const std::shared_ptr<UIViewController>& screen);
  // Without network, answers `command` (when given) {"code": -2, "message": "网络不可用"}; false.
  bool checkNetwork(const std::optional<BridgeCommand>& command);
  // Opens `address` outside the application once the user agrees to `question`, then answers
  // success (or `failure` when given and the system could not open it); a refusal answers code -3.
  void openOutside(const BridgeCommand& command, const std::string& address, const std::string& question,
                   const std::optional<Value>& failure);
  std::optional<BridgeCommand> cmd_device_location_;
  std::shared_ptr<CLLocationManager> locManager_;
  double actualAccuracy_ = 100;
  std::optional<BridgeCommand> cmd_modal_;
  // A newer card replaced it: buttonIndex -1.
  void modalClosedWithoutChoice();
  // The sheet or card went because this screen left its stack: nothing more of it is kept.
  std::function<void()> popupLeftWithScreen();
  void answerModal(long buttonIndex);
  std::shared_ptr<ModalViewController> modalVC_;

  // Voice.
  std::shared_ptr<AVAudioRecorder> recorder_;
  bool isStartRecord_ = false;
  std::string audioLocalId_;
  std::optional<BridgeCommand> cmd_record_;
  std::weak_ptr<VoiceInputView> voiceInputView_;
  // A stop is answered when its recorder finishes, which may come after a newer startRecord has
  // replaced that recorder: each waits with the recorder (kept until then) and its recording's id.
  struct PendingStop {
    std::shared_ptr<AVAudioRecorder> recorder;
    std::string localId;
    BridgeCommand command;
  };
  std::vector<PendingStop> cmd_stopRecord_;
  std::vector<VoicePlayer> arr_player_;
  std::shared_ptr<AVAudioPlayer> player_;
  std::optional<BridgeCommand> cmd_onVoicePlayEnd_;
  std::string voiceText_;
  std::optional<BridgeCommand> cmd_translateVoice_;
  std::shared_ptr<SpeechRecognizer> speechRecognizer_;
  std::shared_ptr<PcmRecorder> pcmRecorder_;
  // Answers the microphone alert's buttons.
  std::shared_ptr<UIAlertViewDelegate> microphoneAlertAnswer_;
  // A recording named by a page, or the reason to refuse it: the answer already sent.
  std::optional<std::string> voiceFileOf(const BridgeCommand& command, BridgeCommandStatus missingStatus);
  // Shows the voice input panel at the foot of the page, the screen as its delegate.
  void showVoiceInputView();
  void pauseOrStopVoice(const BridgeCommand& command, bool stop);

  // Shake watching: samples of older watches (by number) are dropped.
  std::shared_ptr<CMMotionManager> motionManager_;
  std::optional<BridgeCommand> cmd_shake_;
  double last_callback_timestamp_ = 0;
  unsigned long shakeWatch_ = 0;
  void shakeSample(unsigned long watch, double magnitude, int sensitivity, double delay, bool vibrating);
  void stopShakeWatching();

  // Share sheet and held picture.
  std::shared_ptr<ShareViewController> shareVC_;
  std::shared_ptr<AdjustFontSizeViewController> adjustFontSizeVC_;
  std::shared_ptr<UIView> overlayView_adjustSize_;
  std::string imgUrl_;
  std::shared_ptr<UIImage> imgLongPress_;
  std::string qrCodeInfo_;
  std::shared_ptr<UIActionSheet> imageOptions_;
  // Counts long presses, so that the picture of an earlier one arriving late is dropped.
  std::uint64_t imageRequest_ = 0;

  // Pictures.
  void openAlbum();
  void openCamera();
  void presentPicker(const std::shared_ptr<UIViewController>& picker);
  void showPhotoAccessAlert();
  void showCameraAccessAlert();
  // Answers the pending pick with the picture records.
  void answerPick(const Value& images);
  bool isCrop_ = false;
  long photoSelectMaxCount_ = 1;
  CGSize thumSize_{200, 200};
  std::optional<std::string> selectPhotoCallbackId_;
  bool isOriginal_ = false;
  std::vector<PhotoBrowserPhoto> modelsM_;
  std::shared_ptr<UIActionSheet> photoSourceSheet_;
  // Counts multi-picks, so that the asset reads of an earlier one arriving late are dropped.
  std::uint64_t pickSerial_ = 0;
};
