// Discussion groups: the app server makes the IM room and grants membership (the client never does),
// and keeps the record that ties a group to a light app's business object.
#include <algorithm>
#include <limits>

#include "server/Actions.h"
#include "server/Log.h"
#include "server/Passwords.h"

namespace cfserver {

namespace {

// The size limit of a group whose request names no positive integer max_users.
constexpr int kDefaultMaxUsers = 300;


struct Caller {
  std::int64_t user = 0;
  std::int64_t tenant = 0;
  std::string imUser;
};

// Reads the caller's tenant and IM name afresh for each action. The users row must exist, as the
// result is used unchecked; a null IM name becomes "".
Caller caller(ActionContext& context) {
  Caller who;
  who.user = context.user();
  const auto row = context.db.queryOne("SELECT tenant, im_user_id FROM users WHERE id = ?", {who.user});
  who.tenant = row->integer(0);
  who.imUser = row->text(1);
  return who;
}

// The gate for actions that talk to the IM server: a service that is off or an account without a
// valid IM name ends the action with BadInput before anything is asked or written.
ImAdmin& imOf(ActionContext& context, const Caller& who) {
  if (!context.im) throw BadInput("即时通讯服务未开启");
  if (!validImName(who.imUser)) throw BadInput("当前账号未开通即时通讯");
  return *context.im;
}

// Returns a reference into the parent, not a copy, so the parent must outlive it; the handlers
// pass the request body.
const Json& objectField(const Json& parent, const char* key) {
  const auto it = parent.find(key);
  if (it == parent.end() || !it->is_object()) throw BadInput(std::string("缺少参数：") + key);
  return *it;
}

// A text field of a nested object: "" when absent or null; BadInput for another kind.
std::string textField(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw BadInput(std::string("参数格式错误：") + key);
  return it->get<std::string>();
}

// The IM names of a request's member list, in order, without blanks (people without IM) and
// repeats; each must be a colleague of the caller's tenant.
std::vector<std::string> memberNames(ActionContext& context, const Caller& who, const Json& group) {
  const auto it = group.find("members");
  if (it == group.end() || !it->is_array()) throw BadInput("缺少参数：members");
  std::vector<std::string> names;
  for (const Json& entry : *it) {
    if (!entry.is_string()) throw BadInput("参数格式错误：members");
    const std::string name = entry.get<std::string>();
    // Blanks and repeats are skipped before the lookup, so they cost no query and raise no error:
    // ["a", "", "b", "a"] gives a, b.
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    if (!validImName(name) ||
        !context.db.queryOne("SELECT 1 FROM users WHERE tenant = ? AND im_user_id = ?", {who.tenant, name})) {
      throw BadInput("成员不存在：" + name);
    }
    names.push_back(name);
  }
  return names;
}

struct Group {
  std::int64_t row = 0;
  std::string id;
  std::int64_t maxUsers = 0;
  Json record;
};

// Finds a group within the caller's tenant only; one of another tenant gets the same answer as one
// that does not exist. Membership is not checked here, that is requireMember's part.
Group groupOf(ActionContext& context, const Caller& who, const std::string& groupId) {
  if (groupId.empty()) throw BadInput("缺少参数：group_id");
  const auto row = context.db.queryOne(
      "SELECT id, max_users, record FROM discussion_groups WHERE group_id = ? AND tenant = ?",
      {groupId, who.tenant});
  if (!row) throw BadInput("讨论组不存在");
  // With exceptions off, text that does not parse comes back as a non-object value, and the group
  // then starts from an empty record instead of failing.
  Json record = Json::parse(row->text(2), nullptr, false);
  return {row->integer(0), groupId, row->integer(1), record.is_object() ? record : Json::object()};
}

// Runs work against the IM server and turns its ImError into a BadInput with a general message;
// the cause goes to the log only. Other exceptions pass through unchanged.
template <typename Work>
auto onImServer(Work work) {
  try {
    return work();
  } catch (const ImError& error) {
    logLine(std::string("IM server: ") + error.what());
    throw BadInput("即时通讯服务暂不可用，请稍后再试");
  }
}

// The group's people as the IM server has them: the owner first, then the members.
std::vector<std::string> roomPeople(ImAdmin& im, const std::string& groupId) {
  return onImServer([&] {
    std::vector<std::string> people = im.affiliated(groupId, "owner");
    for (std::string& member : im.affiliated(groupId, "member")) people.push_back(std::move(member));
    return people;
  });
}

// Expects the list from roomPeople, so the IM server decides who belongs, not the
// discussion_members table.
void requireMember(const std::vector<std::string>& people, const Caller& who) {
  if (std::find(people.begin(), people.end(), who.imUser) == people.end())
    throw BadInput("你不是该讨论组成员");
}

// Replaces the group's whole stored member list, so people must be complete; names left out are
// dropped. Their position becomes sort, the order in which recordOf lists them.
void keepMembers(Database& db, std::int64_t group, const std::vector<std::string>& people) {
  db.execute("DELETE FROM discussion_members WHERE discussion = ?", {group});
  std::int64_t sort = 0;
  for (const std::string& name : people) {
    db.execute("INSERT OR IGNORE INTO discussion_members (discussion, im_user_id, sort) VALUES (?, ?, ?)",
               {group, name, sort++});
  }
}

// Checks the whole request first, then writes the group and its members, and calls the IM server
// last, so a refused request or a failed insert leaves no room behind there.
Json createDiscussionGroup(ActionContext& context) {
  const Caller who = caller(context);
  ImAdmin& im = imOf(context, who);
  const Json& group = objectField(context.body, "group");
  const std::string name = textField(group, "group_name");
  if (name.empty()) throw BadInput("缺少参数：group_name");
  std::string description = textField(group, "desc");
  if (description.empty()) description = name;
  // The group is the caller's own: a client without IM at hand sends no owner.
  const std::string owner = textField(group, "owner");
  if (!owner.empty() && owner != who.imUser) throw BadInput("只能创建自己为群主的讨论组");
  std::int64_t maxUsers = kDefaultMaxUsers;
  // A max_users that is absent, zero, negative, a fraction or a string is not refused; the default
  // of 300 stays.
  if (const auto it = group.find("max_users");
      it != group.end() && it->is_number_integer() && it->get<std::int64_t>() > 0) {
    maxUsers = it->get<std::int64_t>();
  }
  std::vector<std::string> members = memberNames(context, who, group);
  // The caller may be in the list as well, but is taken out because the owner is counted, stored
  // and sent to the IM server separately.
  members.erase(std::remove(members.begin(), members.end(), who.imUser), members.end());
  // The 1 is the owner: with max_users 3, two others fit, while three give 3 + 1 > 3 and are
  // refused.
  if (static_cast<std::int64_t>(members.size()) + 1 > maxUsers) throw BadInput("讨论组人数超过上限");

  std::string groupId;
  // Draws again while the id is taken; the search spans all tenants, so ids are unique across the
  // table.
  do {
    groupId = "dg" + randomToken(8);
  } while (context.db.queryOne("SELECT 1 FROM discussion_groups WHERE group_id = ?", {groupId}));
  context.db.execute(
      "INSERT INTO discussion_groups (group_id, tenant, owner, name, description, max_users, created_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      {groupId, who.tenant, who.imUser, name, description, maxUsers, context.now});
  std::vector<std::string> people = {who.imUser};
  people.insert(people.end(), members.begin(), members.end());
  // The new group's row id is read before keepMembers runs, whose own inserts would change what
  // lastInsertId returns.
  keepMembers(context.db, context.db.lastInsertId(), people);
  onImServer([&] {
    // The room's limit is an int, the stored one 64 bits wide: 5000000000 is sent as 2147483647,
    // while the row keeps the full number.
    const int limit = static_cast<int>(std::min<std::int64_t>(maxUsers, std::numeric_limits<int>::max()));
    im.createRoom({groupId, name, description, limit, who.imUser, members});
    im.invite(groupId, members);
    return 0;
  });
  return done({{"group_id", groupId}});
}

// Takes the present people from the IM server, adds those not yet in, and stores the list only
// after the server accepted them; an ImError leaves the stored list as it was.
Json addMembersToGroup(ActionContext& context) {
  const Caller who = caller(context);
  ImAdmin& im = imOf(context, who);
  const Json& change = objectField(context.body, "group");
  const Group group = groupOf(context, who, textField(change, "group_id"));
  std::vector<std::string> people = roomPeople(im, group.id);
  // Every member may add people; only the owner removes them (on the IM server itself).
  requireMember(people, who);
  std::vector<std::string> added;
  for (const std::string& name : memberNames(context, who, change)) {
    if (std::find(people.begin(), people.end(), name) == people.end()) added.push_back(name);
  }
  // Only newcomers count on top of those present: 298 people and 3 new ones make 301, over a limit
  // of 300, but naming someone already in adds nothing.
  if (static_cast<std::int64_t>(people.size() + added.size()) > group.maxUsers)
    throw BadInput("讨论组人数超过上限");
  onImServer([&] {
    im.setAffiliation(group.id, added, "member");
    im.invite(group.id, added);
    return 0;
  });
  people.insert(people.end(), added.begin(), added.end());
  // Writes the server's list plus the newcomers, not just the newcomers, so people who have left
  // the room since the last write disappear from the table too.
  keepMembers(context.db, group.row, people);
  return done();
}

// Merges the request into the stored record: keys it does not send keep their earlier value. Any
// member may do this, not only the owner, and the stored member list is refreshed from the IM
// server on the way.
Json setDiscussionGroupInfo(ActionContext& context) {
  const Caller who = caller(context);
  ImAdmin& im = imOf(context, who);
  const Json& info = objectField(context.body, "discussion_group_info");
  Group group = groupOf(context, who, textField(info, "discussion_group_id"));
  const std::vector<std::string> people = roomPeople(im, group.id);
  requireMember(people, who);

  Json& record = group.record;
  for (const char* key : {"name", "business_id", "member_from"}) {
    // Absent and null differ: an absent key leaves the record alone, while null is read as "" and
    // overwrites the old value.
    if (info.contains(key)) record[key] = textField(info, key);
  }
  // A topic is replaced as a whole, so a part missing from the new one becomes "" and does not
  // keep its old text. A topic that is not an object is ignored.
  if (const auto topic = info.find("topic"); topic != info.end() && topic->is_object()) {
    record["topic"] = {{"title", textField(*topic, "title")},
                       {"description", textField(*topic, "description")},
                       {"open_url", textField(*topic, "open_url")},
                       {"icon_url", textField(*topic, "icon_url")}};
  }
  // The new list replaces the old one, and an empty array clears it. Entries that are not objects
  // are dropped, but a field of the wrong kind inside one refuses the request.
  if (const auto offered = info.find("optional_member"); offered != info.end() && offered->is_array()) {
    Json list = Json::array();
    for (const Json& entry : *offered) {
      if (entry.is_object())
        list.push_back(
            {{"im_user_id", textField(entry, "im_user_id")}, {"group_name", textField(entry, "group_name")}});
    }
    record["optional_member"] = list;
  }
  // Who owns the group and who is in it is the IM server's word, not the client's.
  record.erase("creator");
  // Nothing above writes these two keys, so the erasing concerns what an earlier stored record may
  // hold.
  record.erase("joined_member");
  // The name and business id live in columns as well as in the record, for queries to use. When
  // the merged record lacks one, null is bound and COALESCE keeps the column's present value.
  context.db.execute(
      "UPDATE discussion_groups SET name = COALESCE(?, name), business_id = COALESCE(?, business_id), record "
      "= ? WHERE id = ?",
      {record.contains("name") ? SqlValue(record["name"].get<std::string>()) : SqlValue(nullptr),
       record.contains("business_id") ? SqlValue(record["business_id"].get<std::string>())
                                      : SqlValue(nullptr),
       record.dump(), group.row});
  keepMembers(context.db, group.row, people);
  return done();
}

// A group's record as the client reads it, from its row (id, group_id, name, owner, business_id, record).
Json recordOf(Database& db, const Row& row) {
  Json record = Json::parse(row.text(5), nullptr, false);
  if (!record.is_object()) record = Json::object();
  Json joined = Json::array();
  for (const Row& member :
       db.query("SELECT im_user_id FROM discussion_members WHERE discussion = ? ORDER BY sort",
                {row.integer(0)})) {
    joined.push_back({{"im_user_id", member.text(0)}});
  }
  // Name, creator and business id come from the columns and the members from their table; only
  // topic, optional members and member_from are taken from the record, each with an empty default.
  return {{"discussion_group_id", row.text(1)},
          {"name", row.text(2)},
          {"creator", row.text(3)},
          {"topic", record.value("topic", Json::object())},
          {"optional_member", record.value("optional_member", Json::array())},
          {"business_id", row.text(4)},
          {"member_from", record.value("member_from", std::string())},
          {"joined_member", joined}};
}

// recordOf reads these by position, 0 to 5, so the order must match it, and a query using them
// must name the table g.
constexpr const char* kRecordColumns = "g.id, g.group_id, g.name, g.owner, g.business_id, g.record";

// Answers from the database alone, without imOf or roomPeople, so it works while the IM service is
// off; membership is as of the last keepMembers.
Json getAllDiscussions(ActionContext& context) {
  const Caller who = caller(context);
  const std::string asked = context.optionalText("im_user_id");
  if (!asked.empty() && asked != who.imUser) throw BadInput("参数错误");
  Json list = Json::array();
  // Without a business id: every group of the caller (the IM client enters them all at sign-in).
  const bool every = !context.body.contains("business_id");
  // The flag bound to the bare ? switches the business id test off when it is 1. It depends on the
  // key being present, so an empty business_id still filters.
  const auto rows =
      context.db.query(std::string("SELECT ") + kRecordColumns +
                           " FROM discussion_groups g JOIN discussion_members m ON m.discussion = g.id"
                           " WHERE g.tenant = ? AND (? OR g.business_id = ?) AND m.im_user_id = ?"
                           " ORDER BY g.created_at, g.id",
                       {who.tenant, std::int64_t{every ? 1 : 0}, context.optionalText("business_id"), who.imUser});
  for (const Row& row : rows) list.push_back(recordOf(context.db, row));
  return done({{"discussion_group_info", list}});
}

// The chat screen's read of one record: for the group's members only.
Json getDiscussionGroupInfo(ActionContext& context) {
  const Caller who = caller(context);
  ImAdmin& im = imOf(context, who);
  const Group group = groupOf(context, who, context.optionalText("discussion_group_id"));
  requireMember(roomPeople(im, group.id), who);
  const auto row = context.db.queryOne(
      std::string("SELECT ") + kRecordColumns + " FROM discussion_groups g WHERE g.id = ?", {group.row});
  // The result is used unchecked: it relies on groupOf having just found the row with this id.
  return done({{"discussion_group_info", recordOf(context.db, *row)}});
}

}  // namespace

// The handlers are local to this file, so this table is the only way to them; each key is the
// action name that reaches one.
void addDiscussionActions(ActionTable& table) {
  table["create-discussion-group"] = createDiscussionGroup;
  table["add-members-to-group"] = addMembersToGroup;
  table["set-discussion-group-info"] = setDiscussionGroupInfo;
  table["get-all-discussions"] = getAllDiscussions;
  table["get-discussion-group-info"] = getDiscussionGroupInfo;
}

}  // namespace cfserver
