// Sending, read acknowledgements, media taps, row taps and the IM client's reports of the
// conversation screen.
#include <algorithm>

#include "app/chat/EaseLocationViewController.h"
#include "app/chat/EaseMessageRules.h"
#include "app/chat/EaseMessageViewController.h"
#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "app/core/ConsoleLog.h"
#include "app/core/ScreenRef.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"

namespace {
// The pointer form of any_cast answers null for a row that holds something other than a model,
// where the reference form would throw. The pointer leads into the row's own std::any, so it is
// good only while that row stays in place.
const IMessageModelPtr* rowModel(const std::any& row) { return std::any_cast<IMessageModelPtr>(&row); }
}  // namespace

// --- Sending.

std::optional<std::vector<std::string>> EaseMessageViewController::_searchAtTargets(const std::string& text) {
  return EaseMessageRules::searchAtTargets(text, atTargets_, EaseMessageRules::atAllText());
}

// Empty text sends nothing and leaves the collected targets as they are. The targets are cleared
// after the send because sendTextMessage still reads them, through _searchAtTargets, to build a
// group message's extension; cleared first, the list would be searched against nothing.
void EaseMessageViewController::didSendText(const std::string& text) {
  if (text.empty()) return;
  sendTextMessage(text);
  atTargets_.clear();
}

void EaseMessageViewController::didSendTextWithExt(const std::string& text,
                                                   const std::map<std::string, std::any>& ext) {
  // The key alone picks the route: once "em_emotion" is present the text is not sent, even when
  // its value is of another type or a null pointer, in which case nothing goes out.
  const auto emotion = ext.find("em_emotion");
  if (emotion != ext.end()) {
    if (const auto* value = std::any_cast<std::shared_ptr<EaseEmotion>>(&emotion->second); value && *value) {
      sendBigEmotion(*value);
    }
    return;
  }
  if (!text.empty()) sendTextMessageWithExt(text, extValue(ext));
}

// The bar's dictionary as the message's extension: entries whose values are not plain data cannot
// travel and are left out.
std::optional<Value> EaseMessageViewController::extValue(const std::map<std::string, std::any>& ext) {
  // any_cast matches the exact stored type and converts nothing, so each accepted type has its own
  // branch, and a float or an unsigned value is left out. For example {"a": int 3, "b": float
  // 1.5f} becomes {"a": 3}. A null C string becomes an empty string, since building a std::string
  // from null is undefined.
  Value out = Value::object();
  for (const auto& [key, value] : ext) {
    if (const auto* v = std::any_cast<Value>(&value)) out[key] = *v;
    else if (const auto* s = std::any_cast<std::string>(&value)) out[key] = *s;
    else if (const auto* c = std::any_cast<const char*>(&value)) out[key] = *c ? std::string(*c) : std::string();
    else if (const auto* b = std::any_cast<bool>(&value)) out[key] = *b;
    else if (const auto* i = std::any_cast<int>(&value)) out[key] = *i;
    else if (const auto* l = std::any_cast<long>(&value)) out[key] = *l;
    else if (const auto* ll = std::any_cast<long long>(&value)) out[key] = *ll;
    else if (const auto* d = std::any_cast<double>(&value)) out[key] = *d;
  }
  // With no entry left the answer is nullopt, not an empty object, so the message is built as one
  // without an extension.
  if (out.empty()) return std::nullopt;
  return out;
}

// An emotion travels as a text message: its title is the text and the extension says which emotion
// it is. The data source may supply that extension; when there is no source, or it answers
// nothing, the default pair of id and big-expression flag is used. The emotion is dereferenced at
// once, so it must not be null, which didSendTextWithExt checks first.
void EaseMessageViewController::sendBigEmotion(const std::shared_ptr<EaseEmotion>& emotion) {
  std::optional<Value> ext;
  if (auto source = dataSource()) ext = source->emotionExt(*this, *emotion);
  if (!ext) ext = Value{{"em_expression_id", emotion->emotionId}, {"em_is_big_expression", true}};
  sendTextMessageWithExt(emotion->emotionTitle, ext);
}

void EaseMessageViewController::sendTextMessage(const std::string& text) {
  std::optional<Value> ext;
  // Only a group chat message is searched for mentions. In a one-to-one chat or a chat room the
  // extension stays nullopt.
  if (conversationType_ == IMConversation::GroupChat) ext = EaseMessageRules::atListExt(_searchAtTargets(text));
  sendTextMessageWithExt(text, ext);
}

void EaseMessageViewController::sendTextMessageWithExt(const std::string& text, const std::optional<Value>& ext) {
  // The helper's part is to return the built message, whatever its name says; it is _sendMessage
  // that lists it and hands it to the client. The other send methods here follow the same pattern,
  // so a new kind of message should also go through _sendMessage to get its chat type, row and
  // completion handling.
  _sendMessage(EaseSDKHelper::sendTextMessage(text, conversation_->conversationId(), _messageTypeFromConversationType(), ext));
}

// Asks the data source before the message is built and drops whatever it returns. The progress
// itself reaches the source later, through updateProgress in _sendMessage. Text and location sends
// do not ask.
void EaseMessageViewController::askProgressDelegate(int bodyType) {
  if (auto source = dataSource()) source->progressDelegateForMessageBodyType(*this, bodyType);
}

void EaseMessageViewController::sendImageMessageWithData(const Data& imageData) {
  askProgressDelegate(IMMessageBody::Image);
  _sendMessage(EaseSDKHelper::sendImageMessageWithImageData(imageData, conversation_->conversationId(),
                                                           _messageTypeFromConversationType(), std::nullopt));
}

void EaseMessageViewController::sendImageMessage(const std::shared_ptr<UIImage>& image) {
  askProgressDelegate(IMMessageBody::Image);
  _sendMessage(EaseSDKHelper::sendImageMessageWithImage(image, conversation_->conversationId(),
                                                       _messageTypeFromConversationType(), std::nullopt));
}

void EaseMessageViewController::sendVoiceMessageWithLocalPath(const std::string& localPath, int duration) {
  askProgressDelegate(IMMessageBody::Voice);
  _sendMessage(EaseSDKHelper::sendVoiceMessageWithLocalPath(localPath, duration, conversation_->conversationId(),
                                                           _messageTypeFromConversationType(), std::nullopt));
}

void EaseMessageViewController::sendLocationMessageLatitude(double latitude, double longitude,
                                                            const std::string& address) {
  _sendMessage(EaseSDKHelper::sendLocationMessageWithLatitude(latitude, longitude, address,
                                                             conversation_->conversationId(),
                                                             _messageTypeFromConversationType(), std::nullopt));
}

void EaseMessageViewController::sendVideoMessageWithURL(const std::string& url) {
  askProgressDelegate(IMMessageBody::Video);
  _sendMessage(EaseSDKHelper::sendVideoMessageWithURL(url, conversation_->conversationId(),
                                                     _messageTypeFromConversationType(), std::nullopt));
}

namespace {

// A message of this conversation type takes its chat type; a one-to-one message stays as built.
void applyChatType(IMMessage& message, int conversationType) {
  if (conversationType == IMConversation::GroupChat) {
    message.setChatType(IMMessage::GroupChat);
  } else if (conversationType == IMConversation::ChatRoom) {
    message.setChatType(IMMessage::ChatRoom);
  }
}

// A failure is reported to the group, or to the person written to.
std::string receiverOf(const IMMessage& message, int conversationType, const std::string& conversationId) {
  // A chat room falls on the second side here: its failures are reported under the message's own
  // receiver, not under the conversation id passed in.
  return conversationType == IMConversation::GroupChat ? conversationId : message.to();
}

// What a send's answer does: the screen's refresh, or its reload and the failure report, when it is
// still there; the usage event either way.
IMChatManager::Completion sent(const ScreenRef<EaseMessageViewController>& screen, const IMMessagePtr& message,
                               const std::string& receiver) {
  // The message is held by value, so it lives until the answer comes even if the screen has gone.
  // The usage event is tracked on the message handed in, not on the one the client answers with.
  return [screen, message, receiver](const IMMessagePtr& done, const IMResult& error) {
    if (error) {
      screen.update([&](EaseMessageViewController& shown) {
        shown.tableView()->reloadData();
        EaseMessageViewController::sendMsgError(message, *error, receiver);
      });
    } else {
      // The client may answer success without a message; the one that was sent then stands in, so
      // the refresh is never given null by a missing answer.
      screen.update([&](EaseMessageViewController& shown) { shown._refreshAfterSentMessage(done ? done : message); });
    }
    ImManager::imEventTracking(*message);
  };
}

}  // namespace

void EaseMessageViewController::_sendMessage(const IMMessagePtr& message) {
  // The chat type is set first because both the list and the client take this same message object.
  // The row is added before the send starts, so the user sees the message at once and the
  // completion later finds it in the list by its id.
  applyChatType(*message, conversationType_);
  addMessageToDataSource(message);
  std::weak_ptr<EaseMessageViewController> weak = self();
  // The progress callback keeps the message alive but holds the screen weakly, so a long upload
  // does not keep a closed screen in memory. The value is passed on unscaled: 45 arrives as 45.0f.
  auto progress = [weak, message](int value) {
    auto me = weak.lock();
    if (!me) return;
    if (auto source = me->dataSource()) source->updateProgress(*me, static_cast<float>(value), nullptr, message->body());
  };
  client().chatManager().sendMessage(
      message, progress,
      sent(ScreenRef<EaseMessageViewController>(self()), message,
           receiverOf(*message, conversationType_, conversation_->conversationId())));
}

// The same send with no conversation screen behind it: no row is added, no progress is reported,
// and the empty screen reference makes the completion skip the refresh and the failure report,
// leaving only the usage event. Type and id come as arguments because there is no controller to
// read them from.
void EaseMessageViewController::sendWithoutScreen(const IMMessagePtr& message, int conversationType,
                                                  const std::string& conversationId) {
  applyChatType(*message, conversationType);
  ImManager::sharedInstance().client().chatManager().sendMessage(
      message, nullptr, sent({}, message, receiverOf(*message, conversationType, conversationId)));
}

// Puts the message the client answered with in place of the listed copy and moves it to where its
// timestamp belongs. When the list is empty, sorting by server time is off, or no listed message
// has this id, the order is left alone and the table is just reloaded.
void EaseMessageViewController::_refreshAfterSentMessage(const IMMessagePtr& message) {
  if (!messsagesSource_.empty() && client().options().sortMessageByServerTime) {
    const std::string id = message->messageId();
    // Searched from the end, since a message just sent is normally among the last. The id must be
    // the same one the row was listed under, or the search fails and the plain reload below is
    // used.
    const auto found = std::find_if(messsagesSource_.rbegin(), messsagesSource_.rend(),
                                    [&](const IMMessagePtr& m) { return m->messageId() == id; });
    if (found != messsagesSource_.rend()) {
      // A read acknowledgement may have been recorded on the listed copy by messagesDidRead before
      // this answer came. The copy is about to be dropped, so its mark is carried over first.
      if ((*found)->isReadAcked()) message->setIsReadAcked(true);
      // The kit placed it in the conversation's order where the server took it: its row goes there,
      // as the stored list has it, not below what came after it. The store breaks a tie by arrival,
      // and the rows after it came after it.
      auto at = messsagesSource_.erase(std::next(found).base());
      // Starting from the old place, the first loop moves past older messages and the second back
      // over newer ones; at most one of them moves in a sorted list. With stamps 10, 20, 30, 40,
      // if the message at 20 comes back as 35, erasing leaves 10, 30, 40 with the position at 30;
      // one step forward stops at 40, and the result is 10, 30, 35, 40. Both comparisons are
      // strict, so equal stamps are not crossed.
      const std::int64_t stamp = message->timestamp();
      while (at != messsagesSource_.end() && (*at)->timestamp() < stamp) ++at;
      while (at != messsagesSource_.begin() && (*std::prev(at))->timestamp() > stamp) --at;
      // The insert uses the position that erase returned and the loops moved. No other change to
      // the vector may come in between, since that could invalidate the iterator.
      messsagesSource_.insert(at, message);
      if (showAllMessages(true)) reloadAndScrollToLastRow(true);
      return;
    }
  }
  tableView()->reloadData();
}

void EaseMessageViewController::sendMsgError(const IMMessagePtr& message, const IMError& error,
                                             const std::string& receiver) {
  ImManager::sharedInstance().reportImErrorLog(error.code, error.errorDescription, "发送消息（API）",
                                               EaseMessageRules::sendFailureExtra(*message), receiver);
}

void EaseMessageViewController::statusButtonSelcted(const IMessageModelPtr& model, EaseMessageCell&) {
  // Only a failed message goes again: a pending one is still on its way, and a second send
  // would race the first.
  if (!model || model->messageStatus() != IMMessage::Failed) return;
  std::weak_ptr<EaseMessageViewController> weak = self();
  // No progress callback is given for a resend. The row is already in the list, so nothing is
  // added; success goes through _refreshAfterSentMessage, which can move the row to its new time,
  // and failure only redraws.
  client().chatManager().resendMessage(model->message(), nullptr, [weak](const IMMessagePtr& sent, const IMResult& error) {
    auto me = weak.lock();
    if (!me) return;
    if (error) {
      me->tableView()->reloadData();
    } else if (sent) {
      me->_refreshAfterSentMessage(sent);
    }
  });
  // Runs right after the resend is handed over, without waiting for its answer, so the row is
  // redrawn from the message's present status.
  tableView()->reloadData();
}

// --- Read acknowledgements.

bool EaseMessageViewController::shouldSendHasReadAckForMessage(const IMMessagePtr& message, bool read) {
  // Only gathers the state of the moment: who is logged in, whether the application is in the
  // background, whether the screen is shown. The decision is made by EaseMessageRules, so a change
  // to the rule belongs there and new inputs belong in the context.
  EaseMessageRules::ReadAckContext context;
  context.currentUser = client().currentUsername();
  context.applicationInBackground = UIApplication::sharedApplication().applicationState() == UIApplicationStateBackground;
  context.screenShown = isViewDidAppear_;
  return EaseMessageRules::shouldSendHasReadAck(*message, read, context);
}

void EaseMessageViewController::_sendHasReadResponseForMessages(const std::vector<IMMessagePtr>& messages, bool isRead) {
  std::vector<IMMessagePtr> due;
  auto source = dataSource();
  for (const auto& message : messages) {
    // The data source is asked for each message separately, and its yes or no wins over the
    // screen's own rule. Without a source, or without an answer from it, the own rule decides.
    // value_or evaluates its argument either way, so the own rule is computed even when it is not
    // used.
    const std::optional<bool> answer =
        source ? source->shouldSendHasReadAckForMessage(*this, message, isRead) : std::nullopt;
    if (answer.value_or(shouldSendHasReadAckForMessage(message, isRead))) due.push_back(message);
  }
  // One hand-over for them all: the kit writes the store off this thread.
  if (!due.empty()) client().chatManager().sendMessagesReadAck(due);
}

// An answer from the data source is final in both directions, so it can mark messages read even in
// the background. Without one, the application must be out of the background and the screen must
// have appeared.
bool EaseMessageViewController::_shouldMarkMessageAsRead() {
  if (auto source = dataSource()) {
    if (auto answer = source->shouldMarkMessagesAsRead(*this)) return *answer;
  }
  if (UIApplication::sharedApplication().applicationState() == UIApplicationStateBackground) return false;
  return isViewDidAppear_;
}

// --- Attachments and media taps.

void EaseMessageViewController::downloadThumbnail(const IMMessagePtr& message) {
  std::weak_ptr<EaseMessageViewController> weak = self();
  // On success the row is rebuilt from the message that was asked for, not from the one answered,
  // which is why the callback holds it. The screen is held weakly, and a failure shows a hint only
  // if it still exists.
  client().chatManager().downloadMessageThumbnail(message, nullptr, [weak, message](const IMMessagePtr&, const IMResult& error) {
    auto me = weak.lock();
    if (!me) return;
    if (error) {
      me->showHint(ChatKitResources::localizedString("message.thumImageFail"));
    } else {
      me->_reloadTableViewDataWithMessage(message);
    }
  });
}

void EaseMessageViewController::_downloadMessageAttachments(const IMMessagePtr& message) {
  const IMMessageBody body = message->body();
  // Only a failed or pending fetch is started. One already running or finished is left alone, so
  // calling this again for the same message does not start a second download.
  const auto needs = [](int status) { return status == IMMessageBody::Failed || status == IMMessageBody::Pending; };
  std::weak_ptr<EaseMessageViewController> weak = self();
  // A picture or video fetches only its thumbnail here; the full file waits for a tap. A voice
  // message has no thumbnail, so its file itself is fetched.
  if (body.type == IMMessageBody::Image || body.type == IMMessageBody::Video) {
    if (!needs(body.thumbnailDownloadStatus)) return;
    downloadThumbnail(message);
  } else if (body.type == IMMessageBody::Voice) {
    if (!needs(body.downloadStatus)) return;
    client().chatManager().downloadMessageAttachment(message, nullptr, [weak](const IMMessagePtr& done, const IMResult& error) {
      auto me = weak.lock();
      if (!me) return;
      if (error) {
        me->showHint(ChatKitResources::localizedString("message.voiceFail"));
      } else if (done) {
        me->_reloadTableViewDataWithMessage(done);
      }
    });
  }
}

void EaseMessageViewController::_locationMessageCellSelected(const IMessageModelPtr& model) {
  scrollToBottomWhenAppear_ = false;
  auto screen = EaseLocationViewController::initWithLocation({model->latitude, model->longitude});
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

namespace {

void showPictureAt(const std::string& path) {
  // The browser shows it on the screen, and no larger.
  const UIScreen& screen = UIScreen::mainScreen();
  // Decoding is limited to the screen's size in pixels, so a large photo does not take its full
  // size in memory. An unreadable file gives null, which is logged, and no browser opens.
  auto image = UIImage::imageWithContentsOfFile(path, screen.pixelsOfPoints(screen.bounds().size));
  if (!image) {
    ConsoleLog::write("Read " + path + " failed!");
    return;
  }
  EaseMessageReadManager::defaultManager().showBrowserWithImages({image});
}

}  // namespace

// A tap goes through up to three stages. Without a thumbnail it only fetches that and ends, so the
// picture takes another tap. With the full file on hand it acknowledges the message and shows the
// picture. Otherwise it downloads the file behind a progress overlay and shows it on success.
void EaseMessageViewController::_imageMessageCellSelected(const IMessageModelPtr& model) {
  if (model->bodyType() != IMMessageBody::Image) return;
  const IMMessagePtr message = model->message();
  const IMMessageBody body = message->body();
  std::weak_ptr<EaseMessageViewController> weak = self();
  if (body.thumbnailDownloadStatus != IMMessageBody::Succeed) {
    downloadThumbnail(message);
    return;
  }
  if (body.downloadStatus == IMMessageBody::Succeed) {
    _sendHasReadResponseForMessages({message}, true);
    const std::string path = model->fileLocalPath();
    if (!path.empty()) {
      showPictureAt(path);
      return;
    }
  }
  auto hud = ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(ChatKitResources::localizedString("message.downloadingImage"));
  client().chatManager().downloadMessageAttachment(
      message, nullptr, [weak, model, hud](const IMMessagePtr& done, const IMResult& error) {
        // Hidden before the screen is checked, so the overlay is taken down whether or not the
        // controller still exists, and on failure as well as success.
        hud->hide(true);
        auto me = weak.lock();
        if (!me) return;
        std::string path;
        if (!error) {
          me->_sendHasReadResponseForMessages({model->message()}, true);
          // The answered message's path is preferred, because the location may be settled only by
          // the download; the model's path is the fallback. If both are empty, the tap ends with
          // the failure hint, as an error does.
          path = done ? done->body().localPath : std::string();
          if (path.empty()) path = model->fileLocalPath();
        }
        if (error || path.empty()) {
          me->showHint(ChatKitResources::localizedString("message.imageFail"));
          return;
        }
        showPictureAt(path);
      });
}

void EaseMessageViewController::_videoMessageCellSelected(const IMessageModelPtr& model) {
  scrollToBottomWhenAppear_ = false;
  const IMMessagePtr message = model->message();
  const IMMessageBody body = message ? message->body() : IMMessageBody();
  const std::string path = model->fileLocalPath();
  // The kit names a received file only when it fetches it: a video still to fetch has no path yet.
  if (path.empty() && body.remotePath.empty()) {
    showHint(ChatKitResources::localizedString("message.videoFail"));
    return;
  }
  const auto& files = NSFileManager::defaultManager();
  // The still comes first; the user taps again to play.
  if (body.thumbnailDownloadStatus == IMMessageBody::Failed || !files.fileExistsAtPath(body.thumbnailLocalPath)) {
    showHint("begin downloading thumbnail image, click later");
    downloadThumbnail(message);
    return;
  }
  std::weak_ptr<EaseMessageViewController> weak = self();
  // Shared by the local file and the fresh download, so the read acknowledgement is sent when
  // playback starts, not when the download is asked for. A screen closed during the download means
  // neither playback nor acknowledgement.
  const auto play = [weak, model](const std::string& file) {
    auto me = weak.lock();
    if (!me) return;
    me->_sendHasReadResponseForMessages({model->message()}, true);
    auto player = MPMoviePlayerViewController::initWithContentURL(MPMoviePlayerController::fileURLWithPath(file));
    player->moviePlayer()->setMovieSourceType(MPMovieSourceTypeFile);
    player->moviePlayer()->prepareToPlay();
    UIViewControllerMediaPlayback::presentMoviePlayerViewControllerAnimated(*me, player);
  };
  // All three must hold. A status of success with the file gone from disk, for example, leads to a
  // new download instead of a player opened on a missing file.
  if (body.downloadStatus == IMMessageBody::Succeed && !path.empty() && files.fileExistsAtPath(path)) {
    play(path);
    return;
  }
  auto hud = ProgressHUD::showHUDAddedTo(view(), true);
  hud->setLabelText(ChatKitResources::localizedString("message.downloadingVideo"));
  client().chatManager().downloadMessageAttachment(
      message, nullptr, [weak, path, hud, play](const IMMessagePtr& done, const IMResult& error) {
        hud->hide(true);
        auto me = weak.lock();
        if (!me) return;
        if (error) {
          me->showHint(ChatKitResources::localizedString("message.videoFail"));
          return;
        }
        // The file lands where the kit puts it, which may not be the path known before.
        const std::string file = done && !done->body().localPath.empty() ? done->body().localPath : path;
        play(file);
      });
}

// --- Row taps.

void EaseMessageViewController::messageCellSelected(const IMessageModelPtr& model) {
  if (!model) return;
  // The delegate sees the tap first. If it answers true, the message is acknowledged as read here
  // and the built-in handling is skipped; false or no answer falls through to the switch.
  if (auto delegate = this->delegate()) {
    if (delegate->didSelectMessageModel(*this, model).value_or(false)) {
      _sendHasReadResponseForMessages({model->message()}, true);
      return;
    }
  }
  switch (model->bodyType()) {
    case IMMessageBody::Text: {
      const auto ext = model->ext();
      // Plain text does nothing on a tap. Only text whose extension marks it as an image-text card
      // opens something.
      if (ext && ImManager::isImageTextMessage(*ext)) imageTextCellSelected(model);
      break;
    }
    case IMMessageBody::Image:
      scrollToBottomWhenAppear_ = false;
      _imageMessageCellSelected(model);
      break;
    case IMMessageBody::Video: _videoMessageCellSelected(model); break;
    case IMMessageBody::Location: _locationMessageCellSelected(model); break;
    case IMMessageBody::Voice: _audioMessageCellSelected(model); break;
    case IMMessageBody::File:
      scrollToBottomWhenAppear_ = false;
      showHint("Custom implementation!");
      break;
    default: break;
  }
}

void EaseMessageViewController::imageTextCellSelected(const IMessageModelPtr& model) {
  // The IM service opens a peer's card only for a web address the container allows, with the
  // user's identity only for the tenant's own hosts.
  ImManager::sharedInstance().openShareCard(self(), model->ext().value_or(Value::object()));
}

void EaseMessageViewController::avatarViewSelcted(const IMessageModelPtr& model) {
  if (auto delegate = this->delegate(); delegate && delegate->didSelectAvatarMessageModel(*this, model)) return;
  scrollToBottomWhenAppear_ = false;
}

// --- The IM client's reports.

// A batch (what the kit stored while the main thread was busy) is handled as one: formatted in one
// pass, appended and laid out once, acknowledged and marked read in one write each.
void EaseMessageViewController::messagesDidReceive(const std::vector<IMMessagePtr>& messages) {
  std::vector<IMMessagePtr> ours;
  for (const auto& message : messages) {
    // The client reports arrivals for all conversations, so those of others are dropped here. A
    // batch with none for this screen ends before any row, acknowledgement or read mark is
    // touched.
    if (message->conversationId() == conversation_->conversationId()) ours.push_back(message);
  }
  if (ours.empty()) return;
  addMessagesToDataSource(ours);
  // An arrived picture's or video's thumbnail is fetched as for a loaded page: without it the row
  // shows the placeholder and the first tap only fetches it. Queued after the rows' formatting, so
  // a fetch that ends finds its row appended. A voice stays fetched by its tap.
  messageQueue_->async([me = releasedOnMain(self()), ours] {
    for (const auto& message : ours) {
      const int type = message->body().type;
      if (type == IMMessageBody::Image || type == IMMessageBody::Video) me->_downloadMessageAttachments(message);
    }
  });
  // Passed as not yet read, unlike the taps, which pass true: the message has arrived but the user
  // has not opened it. The rule behind shouldSendHasReadAckForMessage receives this flag and
  // decides what is due.
  _sendHasReadResponseForMessages(ours, false);
  if (_shouldMarkMessageAsRead()) {
    std::vector<std::string> ids;
    // Only the messages of this batch are marked, by id, whereas didBecomeActive marks the whole
    // conversation.
    for (const auto& message : ours) ids.push_back(message->messageId());
    conversation_->markMessagesAsReadWithIds(ids);
  }
}

void EaseMessageViewController::cmdMessagesDidReceive(const std::vector<IMMessagePtr>& messages) {
  for (const auto& message : messages) {
    if (message->conversationId() == conversation_->conversationId()) {
      // One hint is enough for a report, however many commands it carries for this conversation,
      // so the loop ends at the first match.
      showHint(ChatKitResources::localizedString("receiveCmd"));
      return;
    }
  }
}

void EaseMessageViewController::messagesDidDeliver(const std::vector<IMMessagePtr>& messages) {
  for (const auto& message : messages) _updateMessageStatus(message);
}

void EaseMessageViewController::messagesDidRead(const std::vector<IMMessagePtr>& messages) {
  // Each acknowledgement is applied on its own: one for a message no longer on screen does not
  // keep the later ones of the same report from their rows.
  bool changed = false;
  auto delegate = this->delegate();
  for (const auto& message : messages) {
    if (message->conversationId() != conversation_->conversationId()) continue;
    const std::string id = message->messageId();
    // The list's own copy too: a row still being formatted, or rebuilt later, reads it from there.
    for (const auto& shown : messsagesSource_) {
      if (shown->messageId() == id) shown->setIsReadAcked(true);
    }
    for (const auto& row : dataArray()) {
      const IMessageModelPtr* model = rowModel(row);
      // Rows that are not models, or hold a null one, are passed over. The search stops at the
      // first row with the id, so a message is expected to have one row.
      if (!model || !*model || (*model)->messageId() != id) continue;
      (*model)->message()->setIsReadAcked(true);
      // The delegate is told of each acknowledged row, and if its answer tests true that row does
      // not ask for a reload. The table is reloaded at most once, after the whole report.
      if (!(delegate && delegate->didReceiveHasReadAckForModel(*this, *model))) changed = true;
      break;
    }
  }
  if (changed) tableView()->reloadData();
}

void EaseMessageViewController::messageStatusDidChange(const IMMessagePtr& message, const IMResult&) {
  // The error is not used: the row's new state is taken from the message alone.
  _updateMessageStatus(message);
}

void EaseMessageViewController::messageAttachmentStatusDidChange(const IMMessagePtr& message, const IMResult& error) {
  if (error || !message) return;
  const IMMessageBody body = message->body();
  // Ready means that what the row itself needs is there: the thumbnail for a picture or video, the
  // sound file for a voice message. A picture with its thumbnail fetched and its full file still
  // pending counts as ready; a pending voice message does not.
  const bool ready = ((body.type == IMMessageBody::Image || body.type == IMMessageBody::Video) &&
                      body.thumbnailDownloadStatus == IMMessageBody::Succeed) ||
                     (body.type == IMMessageBody::Voice && body.downloadStatus == IMMessageBody::Succeed);
  if (ready) _reloadTableViewDataWithMessage(message);
}

void EaseMessageViewController::didBecomeActive(const NSNotification&) {
  showAllMessages(false);
  tableView()->reloadData();
  // The list is refreshed on every return to the foreground, but acknowledging and marking read
  // happen only once the screen has appeared, so messages the user has not been shown stay unread.
  if (!isViewDidAppear_) return;
  std::vector<IMMessagePtr> due;
  for (const auto& message : messsagesSource_) {
    // Filtered twice on purpose of the two flags: here the screen's own rule is asked with the
    // message as not read, then _sendHasReadResponseForMessages asks again with true and lets the
    // data source overrule it. A message must pass both steps to be acknowledged.
    if (shouldSendHasReadAckForMessage(message, false)) due.push_back(message);
  }
  if (!due.empty()) _sendHasReadResponseForMessages(due, true);
  // Done even when no acknowledgement was due, since unread marks and read acknowledgements are
  // kept apart. The data source is told afterwards, so it can bring its own unread state in line.
  conversation_->markAllMessagesAsRead();
  if (auto source = dataSource()) source->markAllMessagesAsRead(*this);
}

