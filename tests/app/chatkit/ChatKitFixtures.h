/*
 * Builds the messages, row models and picture files that the chat row tests hand to cells. A body
 * helper such as text(), voice() or picture() makes the content, message() wraps it with an id,
 * parties, direction and chat type, and model() turns the result into what a cell takes. Share
 * cards go in separately, as the ext of a message. The parties are the fixed ids "me" and "peer",
 * so a test that needs names must register users under those ids.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/chatkit/EaseMessageModel.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/im/IMMessage.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"

// Messages and picture files for the chat rows' tests.
namespace chatkit_fixtures {

// Sender, receiver and direction are all derived from sent, so they cannot disagree. A new id is
// taken on each call, which keeps two messages with the same body apart.
inline IMMessagePtr message(IMMessageBody body, bool sent, int chatType = IMMessage::Chat,
                            std::optional<Value> ext = std::nullopt) {
  auto made = IMMessage::createEmpty();
  made->setMessageId(IMMessage::newMessageId());
  made->setFrom(sent ? "me" : "peer");
  made->setTo(sent ? "peer" : "me");
  made->setDirection(sent ? IMMessage::Send : IMMessage::Receive);
  made->setChatType(chatType);
  made->setBody(std::move(body));
  made->setExt(std::move(ext));
  return made;
}

inline EaseMessageModelPtr model(IMMessageBody body, bool sent, int chatType = IMMessage::Chat,
                                 std::optional<Value> ext = std::nullopt) {
  return EaseMessageModel::initWithMessage(message(std::move(body), sent, chatType, std::move(ext)));
}

inline IMMessageBody text(const std::string& words) { return IMMessageBody::textBody(words); }

inline IMMessageBody voice(int seconds) {
  IMMessageBody body = IMMessageBody::voiceBody("", "voice.amr", seconds);
  body.remotePath = "http://127.0.0.1:9/voice.amr";
  return body;
}

// This is the ext and not a body: pass it to model() along with a text() body.
inline Value shareCard(const std::string& title, const std::string& description = "") {
  return Value{{"VANTREL_SHARE_MSG", true},
               {"VANTREL_SHARE_MSG_TITLE", title},
               {"VANTREL_SHARE_MSG_DESCR", description},
               {"VANTREL_SHARE_MSG_OPEN_URL", "http://127.0.0.1:9/card"},
               {"VANTREL_SHARE_MSG_ICON", ""}};
}

// A PNG of that size (in pixels, one per point) in a folder the test owns.
inline std::string pictureFile(const std::string& folder, const std::string& name, double width, double height,
                               const UIColor& colour = UIColor::colorWithRed(0.2, 0.5, 0.8, 1)) {
  // The folder has to exist first, since createFileAtPath does not make missing parents.
  NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
  const std::string path = folder + "/" + name;
  NSFileManager::defaultManager().createFileAtPath(
      path, UIImagePNGRepresentation(UIImage::imageWithColor(colour, {width, height}, 1)));
  return path;
}

inline IMMessageBody picture(const std::string& path, const std::string& thumbnail = "") {
  IMMessageBody body = IMMessageBody::imageBody(path, "picture.png");
  body.thumbnailLocalPath = thumbnail;
  body.remotePath = "http://127.0.0.1:9/picture.png";
  return body;
}

}  // namespace chatkit_fixtures
