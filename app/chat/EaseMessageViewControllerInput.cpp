// The conversation screen's input bar answers, mentions, voice recording and playing, the emotion
// panel's groups, the more panel with picture picking, alerts and the proximity sensor.
#include <cstdlib>
#include <ctime>
#include <random>

#include "app/chat/EaseLocationViewController.h"
#include "app/chat/EaseMessageRules.h"
#include "app/chat/EaseMessageViewController.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseEmoji.h"
#include "app/chatkit/EaseFaceView.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "app/chatkit/EaseRecordView.h"
#include "app/chatkit/UIViewController_HUD.h"
#include "app/core/ConsoleLog.h"
#include "app/core/RecordPermission.h"
#include "app/core/ScreenRef.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIView.h"

namespace {

// Answers what the input bar, record button, more panel, alerts and picture picker report to the
// conversation screen. Mentions are typed into the bar's text field and remembered in atTargets_,
// so that deleting one can take out the whole name. Voice runs through the shared device manager,
// whose answers arrive after the method has returned; the callbacks therefore hold the screen
// weakly or through ScreenRef and carry the values they need. The delegate is asked before most of
// the screen's own record view steps and can replace them. Opening the picker sets flags that
// closePicker must undo.
constexpr long kPhotoAlertTag = 111;
// The limit is decimal and inclusive: a picture of exactly 10,000,000 bytes is still sent, one
// byte more is refused.
constexpr std::size_t kMaxPictureBytes = 10'000'000;
constexpr const char* kMicrophoneText = "请在iPhone的“设置-隐私-麦克风”选项中，允许岚拓澄帆访问你的手机麦克风。";
constexpr const char* kPhotosText = "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。";
constexpr const char* kCameraText = "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。";

// Gives null both when there is no bar and when the view is of another class, so callers test the
// result once. The pointer does not own the bar; chatToolbar_ does.
EaseChatToolbar* toolbarOf(const std::shared_ptr<UIView>& view) { return dynamic_cast<EaseChatToolbar*>(view.get()); }

}  // namespace

// --- The input bar.

void EaseMessageViewController::chatToolbarDidChangeFrameToHeight(CGFloat toHeight) {
  UIView::animateWithDuration(0.3, [this, toHeight] {
    const auto& table = tableView();
    // A list resting at its end keeps its newest messages above the keyboard or panel that comes.
    const bool atEnd = table->contentOffset().y >= table->maximumContentOffset().y - 1;
    // atEnd is taken before this change, because a new height moves the maximum offset. With a
    // view 800 high, a bar of 300 and 34 of bottom space, the table gets 800 - 300 - 34 = 466.
    CGRect frame = table->frame();
    frame.size.height = view()->frame().size.height - toHeight - bottomSafeSpace();
    table->setFrame(frame);
    // A table grown taller (the keyboard went down) shows no blank space under its last row: the
    // offset comes back within the content, as the phone's scroll views do on a size change.
    const CGPoint offset = table->contentOffset();
    // Read again after setFrame, since the maximum offset depends on the table's new height.
    const CGFloat most = table->maximumContentOffset().y;
    if (offset.y > most || atEnd) table->setContentOffset({offset.x, most}, false);
    const CGRect screen = UIScreen::mainScreen().bounds();
    // The tip button keeps its 50 by 50 size at the right edge, directly above the bar. On a
    // screen 844 high with 88 of top bars, a bar of 46 and 34 of bottom space, its top is at 844 -
    // 88 - 46 - 50 - 34 = 626.
    btn_msg_tip_->setFrame(CGRectMake(screen.size.width - 50,
                                      screen.size.height - SafeArea::topBars() - toHeight - 50 - bottomSafeSpace(),
                                      50, 50));
  });
}

void EaseMessageViewController::inputTextViewWillBeginEditing(EaseTextView&) {
  // The long-press menu offers nothing in this system, so the editing menu has nothing to hide.
}

// True means the "@" is already in the field and the delegate has taken over the picking; false
// leaves the text as it was found. Mentions exist only in group chats, so any other conversation
// type is turned down before the text is touched.
bool EaseMessageViewController::didInputAtInLocation(std::size_t location) {
  auto delegate = this->delegate();
  auto* bar = toolbarOf(chatToolbar_);
  if (!delegate || conversationType_ != IMConversation::GroupChat || !bar) return false;
  // Counted in UTF-16 units, one past the "@". After "hi " the location is 3 and the position 4;
  // picking Tom gives "hi @Tom " with the caret at 4 + 4 = 8.
  const std::size_t position = location + 1;
  // The "@" goes in first, so a delegate that picks at once inserts the name behind it.
  const auto& field = bar->inputTextView();
  const std::string before = field->text();
  field->setText(before + "@");
  std::weak_ptr<EaseMessageViewController> weak = self();
  // Shared with the completion, which may run inside selectAtTarget or long after this method has
  // returned; a plain local would be gone by then.
  auto picked = std::make_shared<bool>(false);
  const bool answered = delegate->selectAtTarget(*this, [weak, position, picked](const std::optional<EaseAtTarget>& target) {
    *picked = true;
    auto me = weak.lock();
    if (!me) return;
    auto* input = toolbarOf(me->chatToolbar_);
    if (!input) return;
    const auto& textView = input->inputTextView();
    // Nobody was chosen: the "@" stays as ordinary text and the keyboard comes back.
    if (!target) {
      textView->becomeFirstResponder();
      return;
    }
    // With neither an id nor a nickname there is nothing to insert, and an empty entry in
    // atTargets_ could later match an empty name.
    if (target->userId.empty() && target->nickname.empty()) return;
    me->atTargets_.push_back(*target);
    const std::string insert = (target->nickname.empty() ? target->userId : target->nickname) + " ";
    const std::string text = textView->text();
    // The text may have become shorter while the member was being picked; the clamp keeps the
    // insertion inside it.
    const std::size_t at = std::min(position, NSStringUtf16::length(text));
    textView->setText(NSStringUtf16::stringByReplacingCharactersInRange(text, NSRange{at, 0}, insert));
    textView->setSelectedRange(NSRange{at + NSStringUtf16::length(insert), 0});
    textView->becomeFirstResponder();
  });
  // The delegate offers no picking, so the "@" put in above is taken out again before the answer
  // is false.
  if (!answered) {
    field->setText(before);
    return false;
  }
  // The keyboard waits while the member is being picked.
  if (!*picked) field->resignFirstResponder();
  return true;
}

// Deleting the last character of a mention removes all of it, from the "@" on. For "hi @Tom " and
// location 7, the "@" is at 3 and the name is the 3 units from 4, "Tom"; the text becomes "hi ".
// True means the deletion has been done here, false that nothing was changed.
bool EaseMessageViewController::didDeleteCharacterFromLocation(std::size_t location) {
  auto* bar = toolbarOf(chatToolbar_);
  if (!bar) return false;
  const auto& textView = bar->inputTextView();
  const std::string text = textView->text();
  // Only a deletion at the very end of the text counts: the character at location must still be
  // there and be the last one.
  if (NSStringUtf16::length(text) != location + 1) return false;
  // rfind answers in bytes while location counts UTF-16 units, so the offset is converted before
  // the two are compared. In "你@" the "@" is at byte 3 but at index 1.
  const std::size_t byte = text.rfind('@');
  if (byte == std::string::npos) return false;
  const std::size_t at = NSStringUtf16::indexForByteOffset(text, byte);
  // When the "@" itself goes, the length below would drop under zero and wrap round. One place
  // further the name would be empty and could match a target that has no nickname.
  if (location == at || location == at + 1) return false;
  const std::string name = NSStringUtf16::substringWithRange(text, NSRange{at + 1, location - at - 1});
  // The name in the text may be a nickname or, for a target without one, the user id, so both are
  // compared. Only the first match is erased: the same person mentioned twice has two entries, one
  // for each mention.
  for (auto target = atTargets_.begin(); target != atTargets_.end(); ++target) {
    if (target->userId == name || target->nickname == name) {
      textView->setText(NSStringUtf16::substringToIndex(text, at));
      textView->setSelectedRange(NSRange{at, 0});
      atTargets_.erase(target);
      return true;
    }
  }
  return false;
}

// --- Voice recording.

bool EaseMessageViewController::_canRecord() { return recordPermittedNow(); }

// A refused microphone ends here with an alert whose second button leads to the settings through
// alertViewClickedButtonAtIndex. Otherwise the overlay reacts first, and recording starts only if
// it is permitted at this moment.
void EaseMessageViewController::didStartRecordingVoiceAction(UIView& recordView) {
  if (EaseMessageRules::microphoneRefused(EaseMessageRules::microphoneAuthorizationStatus())) {
    auto alert = UIAlertView::create("无法录音", kMicrophoneText, std::weak_ptr<UIAlertViewDelegate>(self()), "好", {"设置"});
    alert->show();
    return;
  }
  // The number passed to didSelectRecordView tells the event: 0 start, 1 finish, 2 cancel, 3 drag
  // inside, 4 drag outside. A true answer replaces the overlay's own reaction, not the recording.
  auto delegate = this->delegate();
  if (!(delegate && delegate->didSelectRecordView(*this, recordView, 0))) {
    if (auto* overlay = dynamic_cast<EaseRecordView*>(&recordView)) overlay->recordButtonTouchDown();
  }
  if (!_canRecord()) return;
  if (recordView_) {
    // The view's own middle: its centre is in its superview's space, below the navigation bar.
    const CGRect bounds = view()->bounds();
    recordView_->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    view()->addSubview(recordView_);
    view()->bringSubviewToFront(recordView_);
  }
  // Seeded once and kept between recordings. The name joins the seconds with a random number from
  // 0 to 99999, so two recordings started within one second are unlikely to share a file.
  static std::mt19937 random{std::random_device{}()};
  const std::string fileName =
      std::to_string(static_cast<int>(std::time(nullptr))) + std::to_string(std::uniform_int_distribution<int>(0, 99999)(random));
  EMCDDeviceManager::sharedInstance().asyncStartRecordingWithFileName(fileName, [](const EMAudioError& error) {
    if (error) ConsoleLog::write(ChatKitResources::localizedString("message.startRecordFail"));
  });
}

// The recording is dropped before the delegate is asked, so its answer decides only about the
// overlay. A delegate that answers true must also take the record view off the screen itself.
void EaseMessageViewController::didCancelRecordingVoiceAction(UIView& recordView) {
  EMCDDeviceManager::sharedInstance().cancelCurrentRecording();
  auto delegate = this->delegate();
  if (delegate && delegate->didSelectRecordView(*this, recordView, 2)) return;
  if (auto* overlay = dynamic_cast<EaseRecordView*>(&recordView)) overlay->recordButtonTouchUpOutside();
  if (recordView_) recordView_->removeFromSuperview();
}

// Whatever the delegate answers, the recording is stopped and its result sent; the answer only
// replaces the overlay's reaction and its removal.
void EaseMessageViewController::didFinishRecoingVoiceAction(UIView& recordView) {
  auto delegate = this->delegate();
  if (!(delegate && delegate->didSelectRecordView(*this, recordView, 1))) {
    if (auto* overlay = dynamic_cast<EaseRecordView*>(&recordView)) overlay->recordButtonTouchUpInside();
    if (recordView_) recordView_->removeFromSuperview();
  }
  const ScreenRef<EaseMessageViewController> screen(self());
  // These values are copied now because the completion may run after the screen has gone, when
  // conversation_ can no longer be asked.
  const std::string conversationId = conversation_->conversationId();
  const int conversationType = conversationType_;
  const int messageType = _messageTypeFromConversationType();
  EMCDDeviceManager::sharedInstance().asyncStopRecordingWithCompletion(
      [screen, conversationId, conversationType, messageType](const std::string& path, long duration,
                                                              const EMAudioError& error) {
        // A failed recording sends nothing. The message appears only if the screen is still there,
        // and the timer that hides it holds the screen weakly, so it does not keep a closed chat
        // alive.
        if (error) {
          screen.update([&](EaseMessageViewController& shown) {
            UIViewControllerHUD::showHudInView(shown, shown.view(), error->domain);
            // Nothing goes on: the words alone, not beside a spinner.
            if (auto hud = UIViewControllerHUD::HUD(shown)) hud->setMode(ProgressHUDModeText);
            std::weak_ptr<EaseMessageViewController> later = shown.self();
            DispatchQueue::main().after(1.0, [later] {
              if (auto again = later.lock()) UIViewControllerHUD::hideHud(*again);
            });
          });
          return;
        }
        // The user let go to send it: the voice goes also when the chat has been left meanwhile.
        screen.update(
            [&](EaseMessageViewController& shown) { shown.sendVoiceMessageWithLocalPath(path, static_cast<int>(duration)); },
            [&] {
              // Without a screen no row is added here: the message is built from the copied ids
              // and handed to sendWithoutScreen.
              sendWithoutScreen(EaseSDKHelper::sendVoiceMessageWithLocalPath(path, static_cast<int>(duration),
                                                                             conversationId, messageType, std::nullopt),
                                conversationType, conversationId);
            });
      });
}

void EaseMessageViewController::didDragOutsideAction(UIView& recordView) {
  auto delegate = this->delegate();
  if (delegate && delegate->didSelectRecordView(*this, recordView, 4)) return;
  if (auto* overlay = dynamic_cast<EaseRecordView*>(&recordView)) overlay->recordButtonDragOutside();
}

void EaseMessageViewController::didDragInsideAction(UIView& recordView) {
  auto delegate = this->delegate();
  if (delegate && delegate->didSelectRecordView(*this, recordView, 3)) return;
  if (auto* overlay = dynamic_cast<EaseRecordView*>(&recordView)) overlay->recordButtonDragInside();
}

// --- Emotion groups.

void EaseMessageViewController::setupEmotion() {
  // A face view of another class is left as it is.
  auto* panel = dynamic_cast<EaseFaceView*>(faceView_.get());
  if (!panel) return;
  if (auto source = dataSource()) {
    // Any answer from the data source wins, even an empty list; only an unanswered question brings
    // the default emoji group.
    if (auto groups = source->emotions(*this)) {
      panel->setEmotionManagers(*groups);
      return;
    }
  }
  // The tab shows the group's first emoji; the bundle has no picture named after it.
  panel->setEmotionManagers({EaseEmotionManager::defaultEmojiGroup()});
}

// --- Voice rows.

void EaseMessageViewController::_audioMessageCellSelected(const IMessageModelPtr& model) {
  // Cleared before the checks, so it takes effect even when no voice is played.
  scrollToBottomWhenAppear_ = false;
  if (!model || model->bodyType() != IMMessageBody::Voice) return;
  const IMMessagePtr message = model->message();
  const IMMessageBody body = message->body();
  const std::string path = model->fileLocalPath();
  const bool here = !path.empty() && NSFileManager::defaultManager().fileExistsAtPath(path);
  if (body.downloadStatus == IMMessageBody::Downloading) {
    UIViewControllerHUD::showHint(ChatKitResources::localizedString("message.downloadingAudio"));
    return;
  }
  // Opening the voice is reading it: acknowledged as it starts to play.
  if (body.downloadStatus != IMMessageBody::Failed && here) {
    _sendHasReadResponseForMessages({message}, true);
    playVoice(model);
    return;
  }
  // A voice not here (fetch failed, or not fetched yet) would play nothing: it is fetched, and the
  // user taps it again once its row shows it here.
  UIViewControllerHUD::showHint(ChatKitResources::localizedString("message.downloadingAudio"));
  std::weak_ptr<EaseMessageViewController> weak = self();
  // The completion may come after the chat was left, hence the weak reference; a missing message
  // is ignored.
  client().chatManager().downloadMessageAttachment(message, nullptr, [weak](const IMMessagePtr& done, const IMResult& error) {
    auto me = weak.lock();
    if (!me || !done) return;
    if (error) {
      UIViewControllerHUD::showHint(ChatKitResources::localizedString("message.voiceFail"));
      return;
    }
    // Rebuilds the model of the row with this message id, so that its local path is read afresh
    // and the next tap can play it.
    me->_reloadTableViewDataWithMessage(done);
  });
}

// Expects a voice whose file is here, which _audioMessageCellSelected has checked. The read
// manager keeps track of the voice being played, and its callback redraws the rows when either the
// previous or the new voice exists.
void EaseMessageViewController::playVoice(const IMessageModelPtr& model) {
  std::weak_ptr<EaseMessageViewController> weak = self();
  const bool start = EaseMessageReadManager::defaultManager().prepareMessageAudioModel(
      model, [weak](const IMessageModelPtr& previous, const IMessageModelPtr& current) {
        if (auto me = weak.lock(); me && (previous || current)) me->tableView()->reloadData();
      });
  // The read manager decides whether anything is to be played; on false neither the sensor nor the
  // player is touched.
  if (!start) return;
  EMCDDeviceManager& device = EMCDDeviceManager::sharedInstance();
  device.enableProximitySensor();
  // The error is not looked at: a voice that ended and one that failed need the same tidying up.
  device.asyncPlayingWithPath(model->fileLocalPath(), [weak](const EMAudioError&) {
    // The playing mark is cleared before the reload queued below, which would otherwise draw the
    // row as still playing.
    EaseMessageReadManager::defaultManager().stopMessageAudioModel();
    DispatchQueue::main().async([weak] {
      // Done outside the check for the screen, so the sensor goes off even when the chat was
      // closed during playback.
      EMCDDeviceManager::sharedInstance().disableProximitySensor();
      if (auto me = weak.lock()) me->tableView()->reloadData();
    });
  });
}

// --- More panel and alerts.

void EaseMessageViewController::moreViewPhotoAction(EaseChatBarMoreView&) {
  // Only a restricted or denied status stops here; one not yet determined goes on to the picker.
  const PHAuthorizationStatus status = PHPhotoLibrary::authorizationStatus();
  if (status == PHAuthorizationStatusRestricted || status == PHAuthorizationStatusDenied) {
    auto alert = UIAlertView::create("", kPhotosText, std::weak_ptr<UIAlertViewDelegate>(self()), "好的", {"设置"});
    alert->setTag(kPhotoAlertTag);
    alert->show();
    return;
  }
  if (auto* bar = toolbarOf(chatToolbar_)) bar->endEditing(true);
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
  // Over the screen, which stays shown beneath: no disappearing (the proximity sensor stays on) and
  // no appearing again when it closes.
  picker->setModalPresentationStyle(UIModalPresentationOverFullScreen);
  picker->setDelegate(std::weak_ptr<UIImagePickerControllerDelegate>(self()));
  imagePicker_ = picker;
  presentViewController(picker, true, nullptr);
  // From here until closePicker the chat counts as not shown, although it is still visible
  // beneath. These three flags belong together: each one set here is turned back there.
  setIsViewDidAppear(false);
  if (auto* bar = toolbarOf(chatToolbar_)) bar->setIsViewAppear(false);
  EaseSDKHelper::shareHelper().setIsShowingimagePicker(true);
}

// A refused camera gets the alert that leads to the settings; with any other status the user sees
// a hint and no camera opens.
void EaseMessageViewController::moreViewTakePicAction(EaseChatBarMoreView&) {
  const AVAuthorizationStatus status = CameraDevice::authorizationStatus();
  if (status == AVAuthorizationStatusRestricted || status == AVAuthorizationStatusDenied) {
    auto alert = UIAlertView::create("", kCameraText, std::weak_ptr<UIAlertViewDelegate>(self()), "好的", {"设置"});
    alert->show();
    return;
  }
  if (auto* bar = toolbarOf(chatToolbar_)) bar->endEditing(true);
  UIViewControllerHUD::showHint(ChatKitResources::localizedString("message.simulatorNotSupportCamera"));
}

void EaseMessageViewController::moreViewLocationAction(EaseChatBarMoreView&) {
  if (auto* bar = toolbarOf(chatToolbar_)) bar->endEditing(true);
  // The chosen place comes back through the delegate, held weakly so that the pushed screen does
  // not keep the chat alive.
  auto screen = EaseLocationViewController::create();
  screen->setDelegate(std::weak_ptr<EMLocationViewDelegate>(self()));
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void EaseMessageViewController::moreViewAudioCallAction(EaseChatBarMoreView&) {
  if (auto* bar = toolbarOf(chatToolbar_)) bar->endEditing(true);
  // The chat does not place the call itself; it posts whom to call and the kind, 0 here and 1 for
  // video, for an observer to act on.
  NSNotificationCenter::defaultCenter().postNotificationName(
      "callOutWithChatter", std::any(), Value{{"chatter", conversation_->conversationId()}, {"type", 0}});
}

void EaseMessageViewController::moreViewVideoCallAction(EaseChatBarMoreView&) {
  if (auto* bar = toolbarOf(chatToolbar_)) bar->endEditing(true);
  NSNotificationCenter::defaultCenter().postNotificationName(
      "callOutWithChatter", std::any(), Value{{"chatter", conversation_->conversationId()}, {"type", 1}});
}

void EaseMessageViewController::didItemInMoreViewAtIndex(EaseChatBarMoreView& moreView, long index) {
  // The panel's extra items have no action of their own here: the delegate's answer is not used,
  // and without a delegate a tap does nothing.
  if (auto delegate = this->delegate()) delegate->didSelectMoreView(*this, moreView, static_cast<int>(index));
}

// Serves all alerts raised in this file. Any button other than cancel opens the settings, so an
// alert with another kind of second button would need to be told apart here first.
void EaseMessageViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (buttonIndex == alertView.cancelButtonIndex()) return;
  UIApplication& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

// --- Picture picking.

void EaseMessageViewController::imagePickerControllerDidCancel(UIImagePickerController&) { closePicker(true); }

void EaseMessageViewController::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                                 const UIImagePickerMediaInfo& info) {
  // The kinds are tried in order: a movie is refused with a notice, a library asset is sent as its
  // stored data, and a bare image is used only when there is no asset.
  if (info.mediaType == "public.movie") {
    UIAlertView::create("", "暂不支持发送视频消息", std::weak_ptr<UIAlertViewDelegate>(self()), "确定")->show();
  } else if (info.asset) {
    const auto data = PHPhotoLibrary::requestImageData(*info.asset);
    // Missing, empty and oversized data all end in the same hint, and nothing is sent.
    if (data && !data->empty() && data->size() <= kMaxPictureBytes) {
      sendImageMessageWithData(*data);
    } else {
      UIViewControllerHUD::showHint(ChatKitResources::localizedString("message.smallerImage"));
    }
  } else if (info.originalImage) {
    sendImageMessage(info.originalImage);
  }
  // Reached on every path, also after a refusal, because the flags set when the picker opened must
  // be turned back.
  closePicker(true);
}

// Shared by cancelling and picking. The flags are turned back even if there is no picker to
// dismiss.
void EaseMessageViewController::closePicker(bool animated) {
  if (imagePicker_) imagePicker_->dismissViewControllerAnimated(animated, nullptr);
  // What arrived while the picker covered the chat is acknowledged and marked read now.
  setIsViewDidAppear(true);
  if (auto* bar = toolbarOf(chatToolbar_)) bar->setIsViewAppear(true);
  EaseSDKHelper::shareHelper().setIsShowingimagePicker(false);
}

// --- The proximity sensor.

void EaseMessageViewController::proximitySensorChanged(bool isCloseToUser) {
  // Play-and-record sends sound to the earpiece by default, which suits a phone held to the ear;
  // the playback category returns it to the speaker.
  AVAudioSession& session = AVAudioSession::sharedInstance();
  if (isCloseToUser) {
    session.setCategory(AVAudioSessionCategoryPlayAndRecord);
  } else {
    session.setCategory(AVAudioSessionCategoryPlayback);
    // playVoice switches the sensor on again for the next voice.
    EMCDDeviceManager::sharedInstance().disableProximitySensor();
  }
  // Activated after the category is chosen, so that the session runs with the new one.
  session.setActive(true);
}
