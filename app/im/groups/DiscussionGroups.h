#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/services/im/IMGroup.h"

class IMClient;
class VTViewController;

// Posted on the main queue with the new name (std::string) once a group was renamed.
inline constexpr const char* kNotifyImChangeGroupName = "notify_im_change_group_name";

// What the discussion screens need of the IM service (through ImManager) and of the app server's
// group records. The app server makes groups and adds members; the client itself only reads groups,
// removes members and renames. The IM calls block and are for worker threads.
class DiscussionGroups final {
 public:
  // The IM manager's client.
  static IMClient& client();

  // The IM manager's gate: IM enabled for the user, started and connected.
  static bool isImUsable();
  // The signed-in IM user name; "" while IM is not usable.
  static std::string getCurrentUsername();
  // The group with its people read from the IM server; none while IM is not usable or on failure.
  static std::optional<IMGroup> getGroupServerById(const std::string& groupId);
  // Removes the people from the group on the IM server, in order; false (reported) when refused, with
  // `removed` naming those removed before the refusal (all on success).
  static bool removeMember(const std::vector<std::string>& imUserIds, const std::string& groupId,
                           std::vector<std::string>* removed = nullptr);
  // Renames the group on the IM server; false (reported) on failure.
  static bool modifyGroupName(const std::string& name, const std::string& groupId, const std::string& oldName);
  // Sends a text with extension keys into the group chat; nothing while IM is not usable.
  static void sendGroupText(const std::string& groupId, const std::string& text, const Value& ext);

  // All of a group's people, the owner first, then the others in the group's order.
  static std::vector<std::string> occupants(const IMGroup& group);
  // The group's people without the owner.
  static std::vector<std::string> membersWithoutOwner(const IMGroup& group);

  // A handled "IMException" to the crash reporter; the two app-server labels go enciphered.
  static void reportImErrorLog(long code, const std::optional<std::string>& message, const std::string& label,
                               const Value* extra, const std::string& to);
  static constexpr const char* kCreateLabel = "创建讨论组（接口）";
  static constexpr const char* kAddLabel = "增加讨论组成员（接口）";
  static constexpr const char* kRemoveLabel = "删除讨论组成员（API）";
  static constexpr const char* kRenameLabel = "修改讨论组名称（API）";

  // --- Records on the app server.
  // The record "set-discussion-group-info" carries: mode 0 from the page's parameters and the
  // group, 1 from the group, 2 the new name of groupId.
  static Value discussionRecord(const Value& params, const std::optional<IMGroup>& group, const std::string& newName,
                                const std::string& groupId, int mode);
  // Builds the record and posts it; the answer is only logged. Any thread.
  static void requestSetDiscussionGroupInfo(const Value& params, const std::optional<IMGroup>& group,
                                            const std::string& newName, const std::string& groupId, int mode);
  // The "group" of "create-discussion-group" for the chosen people's IM ids.
  static Value createGroupDescription(const Value& params, const std::vector<std::string>& members);

  // The answer to a screen's group action.
  struct Outcome {
    bool accepted = false;
    Value data;  // the envelope's "data" when accepted
    bool notJson = false;  // status 200 but no JSON object: nothing is to change
  };
  // Sends a screen action the way the discussion screens do: toast and nothing sent without
  // network, the screen's waiting indicator, the envelope's message toasted when refused, failures
  // reported under `label` (none for an empty label). The reports and `done` run on the main queue
  // once the answer is in, whether or not the screen is still there; `done` reaches the screen
  // through a ScreenRef of its own. False when nothing was sent (no screen, no network): `done` will
  // not run then.
  static bool sendScreenAction(const std::shared_ptr<VTViewController>& screen, const std::string& action,
                               const Value& body, const std::string& label, std::function<void(const Outcome&)> done);

  // The new name a received rename tip may give the group chat `conversationId`: only a tip about
  // that group, from one of the group's own people; none otherwise.
  static std::optional<std::string> acceptedRenameTip(const Value& ext, const std::string& sender,
                                                      const std::string& conversationId, const IMGroup& group);

  static std::string storedUserId();
  static std::string storedImUserId();

  DiscussionGroups() = delete;
};

