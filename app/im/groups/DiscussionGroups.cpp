/*
 * Connects the discussion screens to two services: group reads, removals, renames and texts go to
 * the IM server through ImManager and its client, while group records and screen actions go to the
 * app server. The class keeps no state of its own, so each call works from its arguments and the
 * shared ImManager. The longest path is sendScreenAction, which checks the screen and the network,
 * posts the action, sorts the answer into an Outcome and hands that to the caller's callback. The
 * member lists and the check of incoming rename tips both rest on occupants().
 */
#include "app/im/groups/DiscussionGroups.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSData_Vantrel.h"
#include "app/core/ScreenRef.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTViewController.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/CrashReporter.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMMessage.h"

namespace {

using ValueFields::member;
using ValueFields::text;

// The fraction is dropped before comparing, so 1 and 1.9 both pass. A JSON true or the string "1"
// does not, because neither is a number.
bool isOne(const Value& number) { return number.is_number() && std::trunc(number.get<double>()) == 1; }

// Turns an envelope field into a code for the error report: a number gives its whole part, true
// gives 1, and anything else, such as null or a string, gives 0.
long codeOf(const Value& number) {
  if (number.is_number()) return Values::wholeNumber<long>(number, 0);
  if (number.is_boolean()) return number.get<bool>() ? 1 : 0;
  return 0;
}

}  // namespace

IMClient& DiscussionGroups::client() { return ImManager::sharedInstance().client(); }

bool DiscussionGroups::isImUsable() { return ImManager::sharedInstance().enableHuanXinAPI(); }

std::string DiscussionGroups::getCurrentUsername() { return ImManager::sharedInstance().getCurrentUsername(); }

std::optional<IMGroup> DiscussionGroups::getGroupServerById(const std::string& groupId) {
  return ImManager::sharedInstance().getGroupServerById(groupId);
}

bool DiscussionGroups::removeMember(const std::vector<std::string>& imUserIds, const std::string& groupId,
                                    std::vector<std::string>* removed) {
  return ImManager::sharedInstance().removeMember(imUserIds, groupId, removed);
}

bool DiscussionGroups::modifyGroupName(const std::string& name, const std::string& groupId,
                                       const std::string& oldName) {
  // Only an occupant may set the room's subject: enter it first. A room that still refuses (the
  // server lets only some set it) fails the rename.
  client().groupManager().joinGroup(groupId);
  return ImManager::sharedInstance().modifyGroupName(name, groupId, oldName);
}

// The gate is checked on the calling thread, while the join and the send run on a worker. The task
// copies its arguments, so the caller's strings and extension may go away at once.
void DiscussionGroups::sendGroupText(const std::string& groupId, const std::string& text, const Value& ext) {
  if (groupId.empty() || !isImUsable()) return;
  IMClient* im = &client();
  // Only an occupant's message reaches the room: enter it first, which blocks.
  dispatch_async_global([im, groupId, text, ext] {
    // A result that tests true means the room was not entered; the text is then dropped without
    // telling the caller.
    if (im->groupManager().joinGroup(groupId)) return;
    auto message = IMMessage::create(groupId, im->currentUsername(), groupId, IMMessageBody::textBody(text), ext);
    message->setChatType(IMMessage::GroupChat);
    im->chatManager().sendMessage(message, nullptr, nullptr);
  });
}

// Puts the owner first and skips names already listed, since a group may name its owner among the
// members too. Owner "a" with members "b", "a", "b" gives "a", "b".
std::vector<std::string> DiscussionGroups::occupants(const IMGroup& group) {
  std::vector<std::string> people;
  if (!group.owner.empty()) people.push_back(group.owner);
  for (const std::string& name : group.members) {
    if (std::find(people.begin(), people.end(), name) == people.end()) people.push_back(name);
  }
  return people;
}

// Starts from occupants(), so duplicates are already gone: owner "a" with members "b", "a", "b"
// leaves just "b".
std::vector<std::string> DiscussionGroups::membersWithoutOwner(const IMGroup& group) {
  std::vector<std::string> people = occupants(group);
  people.erase(std::remove(people.begin(), people.end(), group.owner), people.end());
  return people;
}

void DiscussionGroups::reportImErrorLog(long code, const std::optional<std::string>& message,
                                        const std::string& label, const Value* extra, const std::string& to) {
  ImManager::sharedInstance().reportImErrorLog(static_cast<int>(code), message, label,
                                               extra ? std::optional<Value>(*extra) : std::nullopt, to);
}

Value DiscussionGroups::discussionRecord(const Value& params, const std::optional<IMGroup>& group,
                                         const std::string& newName, const std::string& groupId, int mode) {
  return ImManager::discussionRecord(params, group, newName, groupId, mode);
}

void DiscussionGroups::requestSetDiscussionGroupInfo(const Value& params, const std::optional<IMGroup>& group,
                                                     const std::string& newName, const std::string& groupId,
                                                     int mode) {
  // Mode 2 records a new name for a group, so without both the name and the group id nothing is
  // posted. The other modes pass unchecked.
  if (mode == 2 && (newName.empty() || groupId.empty())) return;
  ImManager::sharedInstance().requestSetDiscussionGroupInfo(params, group, newName, groupId, mode);
}

// The topic's description is used when the page sent one; otherwise the group's name doubles as
// its description. The signed-in IM user becomes the owner, so IM should be usable when this is
// called, or the owner is "".
Value DiscussionGroups::createGroupDescription(const Value& params, const std::vector<std::string>& members) {
  const std::string name = text(params, "name");
  std::string desc;
  if (const Value topic = member(params, "topic"); topic.is_object()) desc = text(topic, "description");
  if (desc.empty()) desc = name;
  Value list = Value::array();
  for (const std::string& id : members) list.push_back(id);
  return {{"group_name", name}, {"desc", desc},           {"public", true},   {"max_users", 300},
          {"approval", false},  {"owner", getCurrentUsername()}, {"members", list}};
}

// Once this returns true, one of the two handlers below answers, and each of their branches calls
// `done` a single time. Callers can therefore keep follow-up work in `done` and handle only a
// false result themselves.
bool DiscussionGroups::sendScreenAction(const std::shared_ptr<VTViewController>& screen, const std::string& action,
                                        const Value& body, const std::string& label,
                                        std::function<void(const Outcome&)> done) {
  if (!screen) return false;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    screen->toast(kNoNetworkToast);
    return false;
  }
  screen->startLoading();
  const ScreenRef<VTViewController> shownScreen(screen);
  // Holds its own copy of the body, because the report is made after this call has returned. An
  // empty label turns reporting off for the whole action.
  auto report = [label, body](long code, const std::optional<std::string>& message) {
    if (!label.empty()) reportImErrorLog(code, message, label, &body, "");
  };
  // Both handlers run this before anything else, so the waiting indicator is gone by the time
  // `done` acts on the screen.
  const auto stopLoading = [shownScreen] { shownScreen.update([](VTViewController& shown) { shown.stopLoading(); }); };
  WebService::request_server(
      Bmr_Host() + "/api/bmr/" + action, body, "text",
      [shownScreen, done, report, stopLoading](const WebService::Operation& operation, const Data&) {
        stopLoading();
        const long status = operation ? operation->statusCode() : 0;
        // The success handler can still see a status other than 200. Such an answer is reported
        // with its status and not parsed.
        if (status != 200) {
          report(status, std::nullopt);
          done(Outcome{});
          return;
        }
        const std::string answer = operation->responseString();
        ConsoleLog::write(answer);
        const auto parsed = Utility::idWithJsonString(answer);
        // An answer that is not a JSON object is neither toasted nor reported; notJson lets the
        // caller tell it from a refusal.
        if (!parsed || !parsed->is_object()) {
          Outcome outcome;
          outcome.notJson = true;
          done(outcome);
          return;
        }
        const Value envelope = Utility::parseHttpResponse(answer);
        // Both fields must be one: success 1 with code 0 is still a refusal.
        if (isOne(envelope["success"]) && isOne(envelope["code"])) {
          done(Outcome{true, envelope["data"]});
          return;
        }
        const std::string message = Utility::noneNullString(envelope["message"]);
        if (!message.empty()) shownScreen.update([&](VTViewController& shown) { shown.toast(message); });
        // Reports the field that caused the refusal. Success 1 with code 205 reports 205, while
        // success 0 reports 0 whatever the code is.
        report(isOne(envelope["success"]) ? codeOf(envelope["code"]) : codeOf(envelope["success"]), message);
        done(Outcome{});
      },
      [done, report, stopLoading](const WebService::Operation& operation, const NSError& error) {
        stopLoading();
        // Without an operation there is no status to read, so 0 is reported along with the error's
        // text.
        report(operation ? operation->statusCode() : 0, error.localizedDescription);
        done(Outcome{});
      });
  return true;
}

// Each check that fails gives no name, so a caller may apply whatever comes back. `group` should
// be freshly read, as the sender is checked against its people.
std::optional<std::string> DiscussionGroups::acceptedRenameTip(const Value& ext, const std::string& sender,
                                                               const std::string& conversationId,
                                                               const IMGroup& group) {
  if (!ImManager::isModifyGroupNameMessage(ext) || !member(ext, ImManager::kGroupName).is_string()) return std::nullopt;
  // A tip names its group and its author; both must be this chat's, or anyone could rename any chat.
  if (conversationId.empty() || text(ext, ImManager::kGroupId) != conversationId || group.groupId != conversationId)
    return std::nullopt;
  const std::vector<std::string> people = occupants(group);
  if (sender.empty() || std::find(people.begin(), people.end(), sender) == people.end()) return std::nullopt;
  // The author written in the tip must also be the one who sent it, so a member cannot send a tip
  // in another member's name.
  if (text(ext, ImManager::kModifyPersonId) != sender) return std::nullopt;
  return member(ext, ImManager::kGroupName).get<std::string>();
}

std::string DiscussionGroups::storedUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

std::string DiscussionGroups::storedImUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(ImManager::kImUserIdKey));
}

