// The IM half of the message centre's thread list, and the deletion of a conversation.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/core/Utility.h"
#include "app/im/EaseConversationModel.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/im/IMClient.h"

namespace {

void addOnce(Value& ids, const std::string& id) {
  if (std::find(ids.begin(), ids.end(), Value(id)) == ids.end()) ids.push_back(id);
}

std::string nameOf(const std::string& imUserId) {
  if (imUserId.empty()) return {};  // a sender the room did not name
  const std::optional<Value> user = Utility::getImUserInfoById(imUserId);
  return user ? Utility::noneNullString(user->value("name", Value())) : std::string();
}

std::optional<IMGroup> knownGroup(IMClient& client, const std::string& groupId) {
  for (const IMGroup& group : client.groupManager().getJoinedGroups()) {
    if (group.groupId == groupId) return group;
  }
  return std::nullopt;
}

}  // namespace

Value ImManager::getAllConversation(const std::function<double()>& newestStamp, double tsIm) {
  // The conversations the kit keeps are listed whether or not the IM server answers now (a frozen
  // server, another device holding the account): the rows would otherwise vanish from the list.
  // The kit lists none while no account's store is open.
  if (!isImStarted()) return Value::array();
  Value rows = Value::array();
  Value ids = Value::array();
  const std::string own =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kImUserIdKey));
  IMClient& im = client();
  for (const IMConversationPtr& conversation : im.chatManager().getAllConversations()) {
    // A newer refresh has started: its rows will replace these.
    if (newestStamp && newestStamp() > tsIm) return Value::array();
    const EaseConversationModel model(conversation);
    const IMMessagePtr last = model.conversation()->latestMessage();
    if (!last) continue;
    const std::string id = conversation->conversationId();
    const bool group = conversation->type() == IMConversation::GroupChat;
    Value row = Value::object();
    if (group) {
      // The groups known here (kept by the kit across starts); the server is asked only while it
      // is connected.
      std::optional<IMGroup> found = knownGroup(im, id);
      if (!found && im.isConnected()) {
        IMResult ignored;
        im.groupManager().getJoinedGroupsFromServer(&ignored);
        found = knownGroup(im, id);
      }
      if (!found || found->subject.empty()) continue;
      row["app_name"] = found->subject;
    } else {
      if (const std::optional<Value> peer = Utility::getImUserInfoById(id)) {
        row["app_name"] = Utility::noneNullString(peer->value("name", Value()));
        row["app_logo_url"] = Utility::noneNullString(peer->value("avatar", Value()));
      }
      addOnce(ids, id);
    }
    std::string prefix;
    const std::string sender = last->from();
    if (group) {
      if (sender != own) prefix = nameOf(sender);
      if (!sender.empty()) addOnce(ids, sender);
    }
    const std::optional<Value> ext = last->ext();
    if (isModifyGroupNameMessage(ext.value_or(Value()))) prefix.clear();
    if (!prefix.empty()) prefix += ":";
    const IMMessageBody body = last->body();
    if (body.type == IMMessageBody::Text) {
      row["last_msg_content"] = prefix + EaseConvertToCommonEmoticonsHelper::convertToSystemEmoticons(Value(body.text));
    } else if (body.type == IMMessageBody::Image) {
      row["last_msg_content"] = prefix + "[图片]";
    } else if (body.type == IMMessageBody::Voice) {
      row["last_msg_content"] = prefix + "[语音]";
    }
    row["last_msg_time"] = Utility::getFormatDateByTimeStamp(last->timestamp());
    row["conversationType"] = conversation->type();
    row["app_code"] = id;
    row["new_msg_count"] = conversation->unreadMessagesCount();
    row["is_avoid_disturbing"] = 0;
    row["msg_type"] = "im";
    rows.push_back(std::move(row));
  }
  Utility::requestImUserInfo(ids);
  return rows;
}

void ImManager::deleteConversationById(const std::string& conversationId) {
  if (!enableHuanXinAPI()) return;
  client().chatManager().deleteConversation(
      conversationId, false, [this, conversationId](const std::string&, const IMResult& error) {
        NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
        if (!error) {
          center.postNotificationName(kDeleteMsgNotification, conversationId);
          return;
        }
        center.postNotificationName(kDeleteMsgNotification);
        reportImErrorLog(error->code, error->errorDescription, "删除会话（API）",
                         Value{{"conversation_id", conversationId}}, "");
      });
}
