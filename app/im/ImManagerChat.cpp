// Opening chats, person cards and received share cards, and the group calls of the discussion
// screens with the discussion record they write to the app server.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/im/ImManager.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/hybrid/Whitelist.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// One lock serves all three factory slots below. The slots are function-local statics, so a
// factory can be registered from any other static initialiser without depending on initialisation
// order.
std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out the slot itself, not a copy, so hold factoryMutex() for as long as the reference is
// used. The same goes for the two slots that follow.
ImManager::ChatScreenFactory& chatFactory() {
  static ImManager::ChatScreenFactory factory;
  return factory;
}

ImManager::ContactCardFactory& cardFactory() {
  static ImManager::ContactCardFactory factory;
  return factory;
}

ImManager::MemberPickerFactory& pickerFactory() {
  static ImManager::MemberPickerFactory factory;
  return factory;
}

// Reads one field of a dictionary that came from a page or a message. A value that is not an
// object, or a missing key, gives ""; the type is checked first because find is meant for objects.
std::string chatTextOf(const Value& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it == object.end() ? std::string() : Utility::noneNullString(*it);
}

std::string lowered(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, and the
  // bytes of UTF-8 text beyond ASCII are negative where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "host[:port]" of an address, lower case; "" when it has no "scheme://".
std::string authorityOf(const std::string& address) {
  const auto start = address.find("://");
  if (start == std::string::npos) return {};
  std::string rest = address.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // User information before "@" never names the host.
  if (const auto at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);
  return lowered(rest);
}

bool isWebAddress(const std::string& address) {
  const std::string scheme = lowered(address.substr(0, address.find("://")));
  return (scheme == "http" || scheme == "https") && address.find("://") != std::string::npos &&
         !authorityOf(address).empty();
}

// The tenant's own servers, which receive the user's identity with a page.
bool isTenantAddress(const std::string& address) {
  const std::string authority = authorityOf(address);
  for (const std::string& own : {Bmr_Host(), bmr_public_host()}) {
    if (!own.empty() && authority == authorityOf(own)) return true;
  }
  return false;
}

// Wraps each string in an object of its own: {"u1", "u2"} with the key "im_user_id" gives
// [{"im_user_id": "u1"}, {"im_user_id": "u2"}]. An empty list gives [], not null, because the
// result starts as an array.
Value stringsOf(const std::vector<std::string>& list, const char* key) {
  Value out = Value::array();
  for (const std::string& item : list) out.push_back(Value{{key, item}});
  return out;
}

}  // namespace

void ImManager::setChatScreenFactory(ChatScreenFactory factory) {
  std::lock_guard lock(factoryMutex());
  chatFactory() = std::move(factory);
}

// An empty factory puts the directory's own card back, since makeContactCard tests the copied
// function before calling it.
void ImManager::setContactCardFactory(ContactCardFactory factory) {
  std::lock_guard lock(factoryMutex());
  cardFactory() = std::move(factory);
}

std::shared_ptr<UIViewController> ImManager::makeContactCard(const std::string& contactId, int openWay,
                                                             const Value& topic) {
  // The factory is copied under the lock and called after it is released. The mutex is not
  // recursive, so a factory that registered another one while being called under the lock would
  // deadlock.
  ContactCardFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = cardFactory();
  }
  if (factory) return factory(contactId, openWay, topic);
  // The directory's card has no place for a page's topic yet; the person opens all the same.
  auto card = ContactDetailViewController::fromStoryboard();
  card->setContact_id(contactId);
  card->setOpenDetailWay(openWay);
  return card;
}

void ImManager::setMemberPickerFactory(MemberPickerFactory factory) {
  std::lock_guard lock(factoryMutex());
  pickerFactory() = std::move(factory);
}

std::shared_ptr<UIViewController> ImManager::makeMemberPicker(const Value& dicData, int chooseContactType,
                                                              const std::weak_ptr<UIViewController>& mainVC) {
  MemberPickerFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = pickerFactory();
  }
  if (factory) return factory(dicData, chooseContactType, mainVC);
  auto picker = SelectMemberController::create();
  picker->setDicData(dicData);
  picker->setChooseContactType(chooseContactType);
  // The container is held weakly up to here; if it has gone in the meantime, lock() yields null
  // and the picker is handed that.
  picker->setMainVC(mainVC.lock());
  return picker;
}

void ImManager::openChat(const std::shared_ptr<UIViewController>& presenter, const std::string& title,
                         const std::string& targetId, int chatType, int groupEntryType, const Value& groupInfo) {
  if (!presenter) return;
  // The user's own id comes from the stored settings, not from the IM client, so this test does
  // not depend on a connection.
  const std::string ownId = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kImUserIdKey));
  if (targetId.empty() || ownId.empty()) {
    ToastView::makeToast(presenter->view(), kOpenChatFailedText);
    return;
  }
  // A chat room stays a room: opened as one-to-one it would write to a person of the room's name.
  const int kind = chatType == 1 || chatType == 2 ? chatType : 0;
  ChatScreenFactory factory;
  {
    std::lock_guard lock(factoryMutex());
    factory = chatFactory();
  }
  if (!factory) return;
  // A request carries a non-const pointer, so it points at this local copy and the caller's
  // dictionary stays untouched. The copy lives only until this method returns: a factory that
  // needs the dictionary later must copy it.
  Value info = groupInfo;
  // A one-to-one chat is handed the entry type as given and never uses it; only a group takes the
  // page's discussion dictionary.
  ChatRequest request{title, targetId, kind, groupEntryType, kind == 1 && info.is_object() ? &info : nullptr};
  auto chat = factory(request);
  if (!chat) {
    // No conversation without the IM client's store (IM not signed in): told, not a silent tap.
    ToastView::makeToast(presenter->view(), kOpenChatFailedText);
    return;
  }
  auto navigation = presenter->navigationController();
  if (!navigation) return;
  chat->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(chat, true);
}

void ImManager::openContactDetail(const std::shared_ptr<UIViewController>& presenter, const std::string& contactId,
                                  int openWay) {
  if (!presenter || contactId.empty()) return;
  auto card = makeContactCard(contactId, openWay, Value());
  auto navigation = presenter->navigationController();
  if (card && navigation) navigation->pushViewController(card, true);
}

// Each check returns false before anything is pushed, so a refused card leaves the presenter's
// stack as it was. The allowed-address list belongs to the container, which is why a page is
// created before that last check and simply dropped when the address is refused.
bool ImManager::openShareCard(const std::shared_ptr<UIViewController>& presenter, const Value& ext) {
  if (!presenter || !isImageTextMessage(ext)) return false;
  const std::string address = chatTextOf(ext, kShareOpenUrl);
  // A peer's card may name any address: only web pages open, and only where the container may go.
  if (!isWebAddress(address)) return false;
  auto navigation = presenter->navigationController();
  if (!navigation) return false;
  auto page = MainViewController::create();
  if (!page->whitelist().URLIsAllowed(address)) return false;
  // Decided once and used twice, for the address and for the identity switch, so the two cannot
  // disagree about the same page.
  const bool tenant = isTenantAddress(address);
  // The user's identity goes only to the tenant's own servers, never to a host a peer chose.
  page->setStartPage(tenant ? Utility::makeUrl(Value(address)) : address);
  page->setSendsIdentity(tenant);
  page->setShareType(2);
  page->setShareTitle(chatTextOf(ext, kShareTitle));
  page->setShareDescription(chatTextOf(ext, kShareDescr));
  page->setShareImageUrl(chatTextOf(ext, kShareIcon));
  page->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(page, true);
  return true;
}

std::optional<IMGroup> ImManager::getGroupServerById(const std::string& groupId) const {
  if (!enableHuanXinAPI() || groupId.empty()) return std::nullopt;
  IMResult error;
  std::optional<IMGroup> group = client().groupManager().fetchGroupInfo(groupId, true, &error);
  // The error is tested on its own, so a group that came back together with an error is not passed
  // on.
  if (error) return std::nullopt;
  return group;
}

// Searches the client's joined groups for an exact id and returns a copy of the record. An unknown
// or empty id ends as none unless a group carries it.
std::optional<IMGroup> ImManager::getGroupInfoById(const std::string& groupId) const {
  if (!enableHuanXinAPI()) return std::nullopt;
  for (const IMGroup& group : client().groupManager().getJoinedGroups()) {
    if (group.groupId == groupId) return group;
  }
  return std::nullopt;
}

bool ImManager::removeMember(const std::vector<std::string>& users, const std::string& groupId,
                             std::vector<std::string>* removed) {
  // Cleared before the gate is asked, so a caller that reuses its vector never reads names from an
  // earlier call, even when nothing is attempted.
  if (removed) removed->clear();
  if (!enableHuanXinAPI()) return false;
  IMResult error;
  const std::optional<IMGroup> group = client().groupManager().removeOccupants(users, groupId, &error, removed);
  if (error || !group) {
    // A call that gives neither an error nor a group counts as a failure too; it is reported with
    // code 0 and no message, since there is no error to read from.
    reportImErrorLog(error ? error->code : 0, error ? std::optional(error->errorDescription) : std::nullopt,
                     "删除讨论组成员（API）", std::nullopt, "");
    return false;
  }
  return true;
}

bool ImManager::modifyGroupName(const std::string& name, const std::string& groupId, const std::string& oldName) {
  IMResult error;
  const std::optional<IMGroup> group = client().groupManager().changeGroupSubject(name, groupId, &error);
  if (error || !group) {
    // The report carries the group id with the old and the new name. The old name serves only this
    // report; the rename itself does not use it.
    reportImErrorLog(error ? error->code : 0, error ? std::optional(error->errorDescription) : std::nullopt,
                     "修改讨论组名称（API）", Value{{"discussion_group_id", groupId}, {"from", oldName}, {"to", name}},
                     "");
    return false;
  }
  return true;
}

// Builds only the fields the mode calls for. Mode 2 gives just the id and the new name, mode 1
// just the group's id and members, mode 0 the page's fields plus those of the group. Mode 1
// without a group, or an unlisted mode, gives an empty object.
Value ImManager::discussionRecord(const Value& params, const std::optional<IMGroup>& group,
                                  const std::string& modifyName, const std::string& groupId, int mode) {
  Value record = Value::object();
  if (mode == 2) {
    record["discussion_group_id"] = groupId;
    record["name"] = modifyName;
  }
  if (mode == 0 && params.is_object()) {
    record["name"] = chatTextOf(params, "name");
    if (group) record["creator"] = group->owner;
    const Value topic = params.value("topic", Value());
    if (topic.is_object()) {
      // The page's keys are in camel case and the record's are not: "openUrl" becomes "open_url".
      // A field missing from the topic is written as "", while a missing topic leaves the whole
      // key out.
      record["topic"] = {{"title", chatTextOf(topic, "title")},
                         {"description", chatTextOf(topic, "description")},
                         {"open_url", chatTextOf(topic, "openUrl")},
                         {"icon_url", chatTextOf(topic, "iconUrl")}};
    }
    // Starts as an array so that "optional_member" is written as [] when the page offered nobody.
    // Entries that are not objects are skipped.
    Value offered = Value::array();
    const Value members = params.value("optionalMember", Value());
    if (members.is_array()) {
      for (const Value& person : members) {
        if (person.is_object()) {
          offered.push_back({{"im_user_id", chatTextOf(person, "imUserId")}, {"group_name", chatTextOf(person, "groupName")}});
        }
      }
    }
    record["optional_member"] = offered;
    record["business_id"] = chatTextOf(params, "businessId");
    record["member_from"] = chatTextOf(params, "memberFrom");
  }
  if ((mode == 0 || mode == 1) && group) {
    // In modes 0 and 1 the id is the group's own; the groupId argument counts only in mode 2. With
    // mode 0 this part is written even when the page's parameters were no object.
    record["discussion_group_id"] = group->groupId;
    record["joined_member"] = stringsOf(group->members, "im_user_id");
  }
  return record;
}

void ImManager::enterListedGroups() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  // No business id: every group of the user.
  const Value body = {{"bmr_user_id", Utility::noneNullString(defaults.objectForKey(kUserDefaultsBmrUserId))},
                      {"im_user_id", Utility::noneNullString(defaults.objectForKey(kImUserIdKey))}};
  // The handler uses this object and may run after the method has returned, so the manager must
  // still exist then. A failed request enters no rooms and is not repeated here.
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-all-discussions", body, "text",
      [this](const WebService::Operation& operation, const Data&) {
        if (!operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(operation->responseString());
        const Value list = envelope.is_object() ? envelope.value("data", Value::object()) : Value();
        // The shape is checked before list["discussion_group_info"] is used below: on a const
        // value, operator[] requires the key to exist.
        if (!list.is_object() || !list.value("discussion_group_info", Value()).is_array()) return;
        std::vector<std::string> ids;
        for (const Value& record : list["discussion_group_info"]) {
          const std::string id =
              record.is_object() ? Utility::noneNullString(record.value("discussion_group_id", Value())) : "";
          if (!id.empty()) ids.push_back(id);
        }
        // The ids are collected first and entered in one call; records without an id were left out
        // above, and an empty list makes no call.
        if (!ids.empty()) client().groupManager().enterGroups(ids);
      },
      [](const WebService::Operation&, const NSError&) {});
}

void ImManager::requestSetDiscussionGroupInfo(const Value& params, const std::optional<IMGroup>& group,
                                              const std::string& modifyName, const std::string& groupId, int mode) {
  const Value body = {{"discussion_group_info", discussionRecord(params, group, modifyName, groupId, mode)},
                      {"bmr_user_id", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(
                                          kUserDefaultsBmrUserId))}};
  WebService::request_server(
      Bmr_Host() + "/api/bmr/set-discussion-group-info", body, "text",
      [](const WebService::Operation&, const Data& answer) {
        // Built from the byte range, so the answer needs no terminating zero. The answer is only
        // logged: neither a refusal in it nor a failed request reaches the caller.
        ConsoleLog::write(std::string(answer.begin(), answer.end()));
      },
      [](const WebService::Operation&, const NSError&) {});
}
