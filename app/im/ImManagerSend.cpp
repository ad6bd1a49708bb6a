// Sending: the pending share and its picker, share cards, texts and pictures as one-to-one messages,
// the usage event of each sent message and the bubble thumbnail.
#include <nlohmann/json.hpp>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/im/ImManager.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"

namespace {

using ValueFields::member;

Value pictureContent() { return Value{{"message_type", "图片"}, {"message_content", "图片"}}; }

// What a failed message is reported as.
Value reportedContent(const IMMessage& message) {
  const IMMessageBody body = message.body();
  if (body.type == IMMessageBody::Image) return pictureContent();
  if (ImManager::isImageTextMessage(message.ext().value_or(Value()))) {
    return Value{{"message_type", "自定义消息（图文）"}, {"message_content", body.text}};
  }
  return Value{{"message_type", "文本"}, {"message_content", body.text}};
}

}  // namespace

void ImManager::selectContact(const std::shared_ptr<UIViewController>& presenter) {
  if (!presenter) return;
  VTContactManager::sharedInstance().setSelectIm(true);
  auto picker = ContactMainViewController::create();
  picker->setRequester(presenter.get());
  auto navigation = QNNavController::create(picker);
  navigation->navigationBar().setTranslucent(false);
  presenter->presentViewController(navigation, true);
}

bool ImManager::sendMulitMsg(const std::string& text) {
  std::string receiver = Utility::noneNullString(member(dic_talkto(), "imUserId"));
  if (receiver.empty()) receiver = Utility::noneNullString(member(member(dic_contact(), "im"), "im_user_id"));
  const Value topic = member(dic_share(), "topic");
  // The blanks around the typed words go, those between them stay: "hello share" is not one word.
  // The pending share stays until the next share replaces it (a cancelled dialog may be answered again).
  const auto first = text.find_first_not_of(' ');
  const std::string comment = first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
  return sendImageTextMsg(topic, receiver, img_share_, comment);
}

bool ImManager::sendImageTextMsg(const Value& topic, const std::string& to, std::shared_ptr<UIImage> image,
                                 const std::string& text) {
  if (!enableHuanXinAPI() || to.empty()) return false;
  const std::string from = client().currentUsername();
  std::vector<IMMessagePtr> chain;
  if (topic.is_object()) {
    const std::string title = Utility::noneNullString(member(topic, "title"));
    const std::string address = Utility::noneNullString(member(topic, "openUrl"));
    // A card that opens nothing is not sent, and neither is what was to follow it.
    if (title.empty() || address.empty()) return false;
    const Value ext = {{kShareMsg, true},
                       {kShareTitle, title},
                       {kShareDescr, Utility::noneNullString(member(topic, "description"))},
                       {kShareOpenUrl, address},
                       {kShareIcon, Utility::noneNullString(member(topic, "iconUrl"))}};
    chain.push_back(IMMessage::create(to, from, to, IMMessageBody::textBody(title), ext));
  } else if (!image) {
    return false;
  }
  if (image) {
    const Data jpeg = UIImageJPEGRepresentation(image, 1.0);
    // Kept: the sender's own bubble and a resend read the picture from here.
    const std::string folder = Sandbox::caches() + "/IMOutgoing";
    NSFileManager::defaultManager().createDirectoryAtPath(folder, true);
    const std::string path = folder + "/" + IMMessage::newMessageId() + ".jpg";
    if (jpeg.empty() || !NSFileManager::defaultManager().createFileAtPath(path, jpeg)) {
      // A picture that cannot be kept is a failed send: reported, and the typed text still goes.
      reportImErrorLog(-1, std::string("图片无法保存"), "发送消息（API）", pictureContent(), to);
    } else {
      chain.push_back(IMMessage::create(to, from, to, IMMessageBody::imageBody(path, "image.jpg", 1.0), std::nullopt));
    }
  }
  if (!text.empty()) chain.push_back(IMMessage::create(to, from, to, IMMessageBody::textBody(text), std::nullopt));
  if (chain.empty()) return false;
  sendNext(std::move(chain), 0);
  return true;
}

bool ImManager::sendTextMsg(const std::string& text, const std::string& to) {
  if (!enableHuanXinAPI() || to.empty() || text.empty()) return false;
  const std::string from = client().currentUsername();
  sendNext({IMMessage::create(to, from, to, IMMessageBody::textBody(text), std::nullopt)}, 0);
  return true;
}

bool ImManager::sendImageMsg(std::shared_ptr<UIImage> image, const std::string& to, const std::string& text) {
  if (!image) return false;
  return sendImageTextMsg(Value(), to, std::move(image), text);
}

// Each message goes once the one before it completed, failed or not, so they arrive in order.
void ImManager::sendNext(std::vector<IMMessagePtr> chain, std::size_t index) {
  if (index >= chain.size()) return;
  IMMessagePtr message = chain[index];
  client().chatManager().sendMessage(
      message, nullptr, [this, chain = std::move(chain), index](const IMMessagePtr& sent, const IMResult& error) mutable {
        imEventTracking(*sent);
        if (error) {
          reportImErrorLog(error->code, error->errorDescription, "发送消息（API）", reportedContent(*sent), sent->to());
        }
        if (sendObserver_) sendObserver_(sent, !error);
        sendNext(std::move(chain), index + 1);
      });
}

void ImManager::setSendObserver(SendObserver observer) { sendObserver_ = std::move(observer); }

void ImManager::imEventTracking(const IMMessage& message) {
  int type = 0;
  switch (message.body().type) {
    case IMMessageBody::Text:
      type = isImageTextMessage(message.ext().value_or(Value())) ? 4 : 1;
      break;
    case IMMessageBody::Image:
      type = 2;
      break;
    case IMMessageBody::Voice:
      type = 3;
      break;
    default:
      break;
  }
  const int chat = message.chatType() == IMMessage::Chat ? 1 : message.chatType() == IMMessage::GroupChat ? 2 : 0;
  Utility::saveEvens("20000_98_01", Value{{"im_msg_type", type}, {"chat_type", chat}, {"session_id", message.conversationId()}},
                     0, 0, 0);
}

std::shared_ptr<UIImage> ImManager::getChatThumbnailImage(const std::shared_ptr<UIImage>& image) {
  if (!image) return nullptr;
  const CGSize size = image->size();
  if (size.width <= 0 || size.height <= 0) return nullptr;
  CGSize target;
  if (size.height > size.width) {
    target.height = std::min<CGFloat>(size.height, kChatThumbnailSide);
    target.width = target.height * size.width / size.height;
  } else {
    target.width = std::min<CGFloat>(size.width, kChatThumbnailSide);
    target.height = std::clamp<CGFloat>(size.height * target.width / size.width, 100, kChatThumbnailSide);
  }
  return Utility::imageCompressForWidth(image, target);
}
