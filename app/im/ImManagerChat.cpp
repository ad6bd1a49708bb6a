// Talks and shares that a page or the share sheet started: picking the person, sending the pending
// share, opening the chat. The IM service itself is a stand-in until its client kit exists: what is
// sent goes to the outbox of "im", and the chat screen comes from the chat subsystem's factory.
#include <nlohmann/json.hpp>

#include <mutex>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"

namespace {

std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

ImManager::ChatScreenFactory& chatFactory() {
  static ImManager::ChatScreenFactory factory;
  return factory;
}

Value member(const Value& dictionary, const char* key) {
  if (!dictionary.is_object()) return Value();
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? Value() : *it;
}

std::string withoutBlanks(const std::string& text) {
  std::string kept;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
  }
  return kept;
}

}  // namespace

void ImManager::setChatScreenFactory(ChatScreenFactory factory) {
  std::lock_guard lock(factoryMutex());
  chatFactory() = std::move(factory);
}

void ImManager::selectContact(const std::shared_ptr<UIViewController>& presenter) {
  if (!presenter) return;
  VTContactManager::sharedInstance().setSelectIm(true);
  auto picker = ContactMainViewController::create();
  picker->setRequester(presenter.get());
  auto navigation = UINavigationController::create(picker);
  navigation->navigationBar().setTranslucent(false);
  presenter->presentViewController(navigation, true);
}

bool ImManager::sendMulitMsg(const std::string& text) {
  std::string receiver = Utility::noneNullString(member(dic_talkto(), "imUserId"));
  if (receiver.empty()) receiver = Utility::noneNullString(member(member(dic_contact(), "im"), "im_user_id"));
  if (receiver.empty()) return false;
  const Value share = dic_share();
  const Value topic = member(share, "topic");
  if (!Utility::noneNullString(member(topic, "title")).empty() &&
      !Utility::noneNullString(member(topic, "openUrl")).empty()) {
    ServiceOutbox::append(kOutboxService, Value{{"to", receiver}, {"kind", "card"}, {"topic", topic}});
  }
  if (img_share_) {
    ServiceOutbox::append(kOutboxService,
                          Value{{"to", receiver}, {"kind", "picture"}, {"picture", Value::binary(UIImagePNGRepresentation(img_share_))}});
  }
  const std::string kept = withoutBlanks(text);
  if (!kept.empty()) ServiceOutbox::append(kOutboxService, Value{{"to", receiver}, {"kind", "text"}, {"text", kept}});
  return true;
}

void ImManager::openChat(const std::shared_ptr<UIViewController>& presenter, const std::string& title,
                         const std::string& targetId, int chatType, int groupEntryType, const Value&) {
  if (!presenter) return;
  const std::string ownId = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kImUserIdKey));
  if (targetId.empty() || ownId.empty()) {
    ToastView::makeToast(presenter->view(), kOpenChatFailedText);
    return;
  }
  ChatScreenFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = chatFactory();
  }
  if (!factory) return;
  auto chat = factory(ChatRequest{title, targetId, chatType == 1 ? 1 : 0, groupEntryType});
  auto navigation = presenter->navigationController();
  if (!chat || !navigation) return;
  chat->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(chat, true);
}

std::optional<Value> ImManager::getGroupInfoById(const std::string&) const {
  // Groups become known with the IM service's sign-in, which is not here yet.
  return std::nullopt;
}
