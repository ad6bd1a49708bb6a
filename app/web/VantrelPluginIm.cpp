// The plug-in's IM actions: whether IM can be used, conversations and shares a page starts,
// discussion groups, and person cards.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/LocalImageMng.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "app/web/VantrelPlugin.h"
#include "app/web/VantrelPluginDelegate.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/webkit/UIWebView.h"

namespace {

constexpr const char* kConversationLabel = "创建会话（插件）";
constexpr const char* kDiscussionLabel = "创建讨论组（插件）";
constexpr const char* kOpenDiscussionLabel = "打开讨论组（插件）";
// The first version whose chats understand the pages' IM actions.
constexpr long kFirstImVersion = 333;

// A non-object or a missing key reads as the empty text, so calls can be chained, as in
// textOf(memberOf(argument, "topic"), "title"), without checking each level first.
std::string textOf(const Value& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? std::string() : Utility::noneNullString(*it);
}

Value memberOf(const Value& object, const char* key) {
  if (!object.is_object()) return Value();
  const auto it = object.find(key);
  return it == object.end() ? Value() : *it;
}

// Drops the dots and reads what is left as one number: "3.3.3" becomes 333 and just reaches
// kFirstImVersion, "3.3.2" becomes 332 and does not. An empty version gives 0, and so does text
// that std::stol rejects or finds too large, which it reports by throwing.
long versionNumber() {
  std::string digits = Utility::noneNullString(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString"));
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  try {
    return digits.empty() ? 0 : std::stol(digits);
  } catch (const std::exception&) {
    return 0;
  }
}

Value okMessage() { return Value{{"code", 0}, {"message", ""}}; }
Value paramErrorMessage() { return Value{{"code", -1}, {"message", "参数错误"}}; }

}  // namespace

void VantrelPlugin::answerImNotAvailable(const BridgeCommand& command) {
  if (auto delegate = delegate_plugin()) {
    delegate->im_callback(command, VantrelPluginDelegate::notAvailableMessage(), int(BridgeCommandStatus::Error));
  }
}

// The reply goes to the command stored last, so an action has to set command_im_ before its first
// check can fail; with nothing stored the message is dropped. Answering does not clear the stored
// command.
void VantrelPlugin::answerIm(const Value& message, int status) {
  if (!command_im_) return;
  if (auto delegate = delegate_plugin()) delegate->im_callback(*command_im_, message, status);
}

// The page's reply goes to command_im_ while the log takes its argument from command. The two
// match because each caller stores the command first.
void VantrelPlugin::answerImParamError(const BridgeCommand& command, const char* label) {
  answerIm(paramErrorMessage(), int(BridgeCommandStatus::Error));
  ImManager::sharedInstance().reportImErrorLog(-1, std::string("参数错误"), label, command.argumentAtIndex(0), "");
}

// Without a web view the address and title are recorded empty. The topic may be absent too:
// memberOf then gives null and its title reads as empty.
void VantrelPlugin::recordImEvent(const char* eventId, const Value& argument) {
  std::string url;
  std::string title;
  if (auto web = webView()) {
    url = web->currentURL();
    title = web->stringByEvaluatingJavaScriptFromString("document.title");
  }
  Utility::saveEvens(eventId,
                     Value{{"url", url},
                           {"title", title},
                           {"topic", textOf(memberOf(argument, "topic"), "title")},
                           {"extra", textOf(argument, "extra")}},
                     0, 0, 0);
}

// Answers with code 0 whether IM can be used or not, so the page has to look at enable. With the
// flag set and version "3.3.2" the number is 332, below 333, and enable is false.
void VantrelPlugin::isImEnable(const BridgeCommand& command) {
  const bool flag =
      Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey(ImManager::kImEnableKey), false);
  const bool enable = flag && versionNumber() >= kFirstImVersion;
  if (auto delegate = delegate_plugin()) {
    delegate->im_callback(command, Value{{"enable", enable}, {"code", 0}, {"message", ""}},
                          int(BridgeCommandStatus::OK));
  }
}

// A valid request gets no reply here; the command stays in command_im_, where answerIm can still
// reach it.
void VantrelPlugin::createConversation(const BridgeCommand& command) {
  command_im_ = command;
  const Value argument = command.argumentAtIndex(0);
  const std::string mode = textOf(argument, "mode");
  if (!argument.is_object() || (mode != "talk" && mode != "share")) {
    return answerImParamError(command, kConversationLabel);
  }
  const Value topic = memberOf(argument, "topic");
  const std::string title = textOf(topic, "title");
  const std::string openUrl = textOf(topic, "openUrl");
  // A share needs something to link to, so both title and openUrl must be there; a talk may go
  // without either.
  if (mode == "share" && (title.empty() || openUrl.empty())) return answerImParamError(command, kConversationLabel);

  ImManager& im = ImManager::sharedInstance();
  auto container = std::dynamic_pointer_cast<MainViewController>(viewController());
  const std::string localId = textOf(argument, "imageLocalResourceId");
  // Only a picture this light app was handed; another's is as missing as one never stored.
  const bool mine = container && PickedPictures::sharedInstance().isGranted(container->pictureScope(), localId);
  std::shared_ptr<UIImage> picture = mine ? LocalImageMng::loadImage(localId) : nullptr;
  // Both are set on each accepted request, the picture even when it is null, so that a picture
  // from an earlier share does not go out with this one.
  im.setImg_share(picture);
  im.setDic_share(argument);
  const Value talkTo = memberOf(argument, "talkTo");
  const std::string imUserId = textOf(talkTo, "imUserId");
  const std::string name = textOf(talkTo, "name");
  recordImEvent("20000_05_01", argument);

  // An id without a name, or a name without an id, counts as no partner, and the user picks a
  // contact instead.
  const bool partnerGiven = !imUserId.empty() && !name.empty();
  if (mode == "talk") {
    if (partnerGiven) {
      if (!title.empty() && !openUrl.empty()) im.sendImageTextMsg(topic, imUserId, picture, "");
      im.openChat(container, name, imUserId, 0, -1, Value());
    } else {
      im.setDic_talkto(Value());
      im.selectContact(container);
    }
    return;
  }
  // AppCenterShareView::itemClick sets 2 on the same shared manager, so the type has to be set
  // anew for each share.
  im.setCfnShareType(0);
  if (partnerGiven) {
    im.setDic_talkto(talkTo);
    im.setDic_contact(Value());
    if (container) container->shareMsgByIm();
  } else {
    im.setDic_talkto(Value());
    im.selectContact(container);
  }
}

void VantrelPlugin::createDiscussionGroup(const BridgeCommand& command) {
  command_im_ = command;
  const Value argument = command.argumentAtIndex(0);
  if (!argument.is_object() || textOf(argument, "name").empty() || !memberOf(argument, "optionalMember").is_array()) {
    return answerImParamError(command, kDiscussionLabel);
  }
  const std::string own = ImManager::sharedInstance().getCurrentUsername();
  // memberOf returns a copy, which the range loop keeps alive to its end, so person stays valid.
  // An empty list passes.
  for (const Value& person : memberOf(argument, "optionalMember")) {
    if (!person.is_object()) return answerImParamError(command, kDiscussionLabel);
    // The user is always in the group; an entry of the user's own is not an offered colleague.
    // Without a usable IM service the own id reads empty, and so do entries without an id.
    if (textOf(person, "imUserId") == own) continue;
    // With own "u1", an entry of "u1" without a name was skipped above, while "u2" without a name
    // fails the whole request.
    if (textOf(person, "imUserId").empty() || textOf(person, "name").empty()) {
      return answerImParamError(command, kDiscussionLabel);
    }
  }
  const std::string memberFrom = textOf(argument, "memberFrom");
  if (textOf(argument, "businessId").empty() || memberFrom.empty()) return answerImParamError(command, kDiscussionLabel);
  // This refusal has its own message and, unlike the parameter errors, is not written to the error
  // log.
  if (memberFrom != "specify" && memberFrom != "any") {
    return answerIm(Value{{"code", -1}, {"message", "暂不支持此种模式"}}, int(BridgeCommandStatus::Error));
  }
  auto container = std::dynamic_pointer_cast<MainViewController>(viewController());
  auto picker = ImManager::makeMemberPicker(argument, 2, container);
  // Without the discussion screens there is nothing to accept the request.
  if (!picker || !container) return answerImNotAvailable(command);
  // OK goes out once picker and container exist and before anything is shown: it says the request
  // was accepted, not that a group was made.
  answerIm(okMessage(), int(BridgeCommandStatus::OK));
  recordImEvent("20000_05_02", argument);
  auto navigation = QNNavController::create(picker);
  // An opaque bar, as for every picker: the list starts below it, not under it.
  navigation->navigationBar().setTranslucent(false);
  container->presentViewController(navigation, true);
}

void VantrelPlugin::openDiscussionGroup(const BridgeCommand& command) {
  command_im_ = command;
  const Value argument = command.argumentAtIndex(0);
  const std::string groupId = textOf(argument, "discussionGroupId");
  if (!argument.is_object() || groupId.empty()) return answerImParamError(command, kOpenDiscussionLabel);
  // Again only an acknowledgement, sent before the chat opens. The group's name is optional and is
  // passed on empty when absent.
  answerIm(okMessage(), int(BridgeCommandStatus::OK));
  auto container = std::dynamic_pointer_cast<MainViewController>(viewController());
  ImManager& im = ImManager::sharedInstance();
  im.setMainVC(container);
  im.openChat(container, textOf(argument, "discussionGroupName"), groupId, 1, 2, Value());
}

void VantrelPlugin::openContactDetail(const BridgeCommand& command) {
  // Kept apart from command_im_, so opening a card does not change where a later answerIm replies.
  command_contact_ = command;
  const Value argument = command.argumentAtIndex(0);
  auto delegate = delegate_plugin();
  const std::string userId = textOf(argument, "userId");
  if (!argument.is_object() || userId.empty()) {
    if (delegate) delegate->contact_callback(command, paramErrorMessage(), int(BridgeCommandStatus::Error));
    return;
  }
  auto container = viewController();
  auto card = ImManager::makeContactCard(userId, 0, memberOf(argument, "topic"));
  auto navigation = container ? container->navigationController() : nullptr;
  // The person card belongs to the directory; until it registers, the page hears so.
  if (!card || !navigation) {
    if (delegate) {
      delegate->contact_callback(command, VantrelPluginDelegate::notAvailableMessage(),
                                 int(BridgeCommandStatus::Error));
    }
    return;
  }
  // A card that opens is not answered here; only the two failures are.
  navigation->pushViewController(card, true);
}
