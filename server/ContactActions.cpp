// The enterprise directory: the user's organisation, a department's sub-departments and people by
// page, one person's card, the recent contacts and friends, and the search over colleagues. A user
// sees the people of their own tenant only.
#include <cctype>
#include <ctime>

#include "server/Actions.h"
#include "server/Spelling.h"

namespace cfserver {

namespace {

// Entries per page of getSubAddress. Page numbers start at 0, so page_index 1 begins at entry 10.
constexpr std::int64_t kPageSize = 10;
// Caps the contacts searchContact sends when no group is asked for; the total it reports is not
// capped.
constexpr std::size_t kSearchPreview = 5;

// The tenant's row id, which the queries below filter by. A user without a tenant ends the action
// here with BadInput, so callers can use the result unchecked.
std::int64_t tenantOf(ActionContext& context, std::int64_t user) {
  const auto tenant = tenantOfUser(context.db, user);
  if (!tenant) throw BadInput("当前账号登录状态已失效，请重新登录！");
  return *tenant;
}

// A number the client sent as text or number; nullopt for anything else.
std::optional<std::int64_t> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    // stoll stops at the first character that doesn't fit: "12ab" gives 12 with `used` at 2 of 4,
    // and the length check below turns it down. Text without a number, or a number too large for
    // 64 bits, throws and also ends as nullopt.
    const std::int64_t value = std::stoll(text, &used);
    if (used == text.size()) return value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Formats in the time zone of the server process, not the client's. The result has 19 characters
// for a four-digit year, so the buffer has room to spare.
std::string localTime(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  localtime_r(&time, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// The flat organisation list from the root down to `department`, root first.
Json chainOf(ActionContext& context, std::int64_t department) {
  Json chain = Json::array();
  // Walks upwards from the department and puts each parent in front, which gives root-first order.
  // An unknown id, such as the 0 that stands for no department, finds no row and gives an empty
  // array. With a cycle the walk ends after 64 entries.
  std::int64_t next = department;
  // A cycle in the stored tree must not hang the server.
  for (int depth = 0; depth < 64; ++depth) {
    const auto row = context.db.queryOne("SELECT id, name, parent FROM departments WHERE id = ?", {next});
    if (!row) break;
    const bool top = row->isNull(2);
    // Ids go out as text, and a top department has an empty pid. getRootAddress relies on the text
    // form when it compares the first id.
    chain.insert(chain.begin(), Json{{"id", row->text(0)}, {"name", row->text(1)},
                                     {"pid", top ? std::string() : row->text(2)}});
    if (top) break;
    next = row->integer(2);
  }
  return chain;
}

// A tenant may have several departments without a parent; the lowest `sort`, then the lowest id,
// decides which one counts as its root. Without any, the result is nullopt.
std::optional<std::int64_t> rootOf(ActionContext& context, std::int64_t tenant) {
  const auto row =
      context.db.queryOne("SELECT id FROM departments WHERE tenant = ? AND parent IS NULL ORDER BY sort, id", {tenant});
  if (!row) return std::nullopt;
  return row->integer(0);
}

// personOf and its callers read these by position, 0 to 9. A column that a query appends starts at
// 10, so adding or moving one here means renumbering the reads in every action that uses the list.
// The users table must carry the alias u.
constexpr const char* kPersonColumns =
    "u.id, u.bmr_user_id, u.name, u.avatar, COALESCE(u.phone, ''), u.im_user_id, u.post, u.sex, u.email,"
    " COALESCE(u.department, 0)";

// A person as the lists carry it; the phone travels enciphered with the app cipher.
Json personOf(ActionContext& context, const Row& row, const std::string& orgId) {
  // Position 4 is the phone, with NULL already turned into empty text. An empty phone is sent as
  // empty text and not enciphered, so the client can tell that there is none.
  const std::string phone = row.text(4);
  return {{"id", row.text(0)},
          {"bmr_user_id", row.text(1)},
          {"name", row.text(2)},
          {"avatar", publicAddress(context.settings, row.text(3))},
          {"phone", phone.empty() ? std::string() : encipher(phone, context.settings.secrets.appKeyText)},
          {"im", {{"im_user_id", row.text(5)}}},
          {"post", row.text(6)},
          {"org_id", orgId},
          {"is_person", true}};
}

// The root's id as the text that goes out as org_id; empty when the tenant has no top department.
std::string rootText(ActionContext& context, std::int64_t tenant) {
  const auto root = rootOf(context, tenant);
  return root ? std::to_string(*root) : std::string();
}

// --- Actions

Json getRootAddress(ActionContext& context) {
  const std::int64_t user = context.user();
  const auto row = context.db.queryOne(
      "SELECT t.tenant_id, t.name, t.id, COALESCE(u.department, 0) FROM users u JOIN tenants t ON t.id = u.tenant"
      " WHERE u.id = ?",
      {user});
  Json address = Json::array();
  const auto root = rootOf(context, row->integer(2));
  if (root) {
    // The whole organisation's root and the way down to the user's own department.
    Json org = chainOf(context, row->integer(3));
    // The chain is empty for a user without a department, and it can start at another top
    // department than the chosen root. With roots 1 and 7 and a user below 7, the chain starts
    // with "7", so the answer falls back to root 1 alone and org_id still matches org[0].
    if (org.empty() || org[0]["id"] != std::to_string(*root)) org = chainOf(context, *root);
    address.push_back({{"tenant_id", row->text(0)},
                       {"tenant_name", row->text(1)},
                       {"org_id", std::to_string(*root)},
                       {"org", org}});
  }
  return answer(1, "", {{"address", address}});
}

// Members of a department and of every department below it.
std::int64_t memberCount(ActionContext& context, std::int64_t department) {
  // UNION, unlike UNION ALL, drops ids already in the tree, so the recursion ends even if
  // departments form a cycle. The department itself is the first row, so its direct members count
  // too.
  const auto row = context.db.queryOne(
      "WITH RECURSIVE tree(id) AS (SELECT ? UNION SELECT d.id FROM departments d JOIN tree ON d.parent = tree.id)"
      " SELECT COUNT(*) FROM users WHERE department IN (SELECT id FROM tree)",
      {department});
  return row ? row->integer(0) : 0;
}

Json getSubAddress(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t tenant = tenantOf(context, user);
  const auto pid = number(context.text("pid"));
  if (!pid) throw BadInput("参数格式错误：pid");
  // A missing page_index means the first page, while one that is not a number, or is negative, is
  // refused.
  const auto page = number(context.optionalText("page_index").empty() ? "0" : context.optionalText("page_index"));
  if (!page || *page < 0) throw BadInput("参数格式错误：page_index");
  // Only a department of the user's own enterprise opens.
  if (!context.db.queryOne("SELECT 1 FROM departments WHERE id = ? AND tenant = ?", {*pid, tenant})) {
    return answer(0, "部门不存在");
  }
  const std::string orgId = rootText(context, tenant);

  // Sub-departments and people form one list, departments first. Both queries need a fixed order,
  // since each page is cut from a fresh read and would otherwise repeat or skip entries.
  const auto subs = context.db.query("SELECT id, name FROM departments WHERE parent = ? ORDER BY sort, id", {*pid});
  const auto people = context.db.query(std::string("SELECT ") + kPersonColumns +
                                           " FROM users u WHERE u.department = ? ORDER BY u.id",
                                       {*pid});
  const std::int64_t total = static_cast<std::int64_t>(subs.size() + people.size());
  Json org = Json::array();
  // A page past the end is empty; checked before multiplying, so no page number overflows.
  const std::int64_t first = *page <= total / kPageSize ? *page * kPageSize : total;
  // With 3 sub-departments and 12 people, total is 15. Page 1 starts at 10 and covers 10 to 14,
  // which are people[7] to people[11]. Page 2 is above 15 / 10 = 1, so it starts at 15 and the
  // loop doesn't run.
  for (std::int64_t i = first; i < total && i < first + kPageSize; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (index < subs.size()) {
      const Row& sub = subs[index];
      // The recursive count runs once for each department on the requested page, not for those on
      // other pages.
      org.push_back({{"id", sub.text(0)}, {"name", sub.text(1)}, {"pid", std::to_string(*pid)},
                     {"count", memberCount(context, sub.integer(0))}, {"is_person", false}});
    } else {
      org.push_back(personOf(context, people[index - subs.size()], orgId));
    }
  }
  return answer(1, "", {{"total_count", total}, {"org", org}});
}

// The types are those favouriteType lets through: 1 for recent contacts, 2 for friends.
bool isFavourite(ActionContext& context, std::int64_t user, std::int64_t person, int type) {
  return context.db
      .queryOne("SELECT 1 FROM favorites WHERE user = ? AND person = ? AND type = ?", {user, person, std::int64_t{type}})
      .has_value();
}

Json getContactDetail(ActionContext& context) {
  const std::optional<std::int64_t> viewer = context.user();
  const std::int64_t tenant = tenantOf(context, *viewer);
  // A card names the person by user id; the own profile, before the user id is known, by account id.
  std::optional<std::int64_t> id = number(context.optionalText("contact_user_id"));
  // The account id is tried only when contact_user_id is absent or empty. A malformed user id is
  // not replaced by it and ends in the answer below.
  if (!id && context.optionalText("contact_user_id").empty()) id = userByBmrId(context.db, context.optionalText("contact_bmr_user_id"));
  if (!id) return answer(0, "该联系人不存在");
  // The tenant condition makes a person of another enterprise look the same as one who doesn't
  // exist. The two tenant columns land at positions 10 and 11, after the shared ten.
  const auto row = context.db.queryOne(std::string("SELECT ") + kPersonColumns +
                                           ", t.tenant_id, t.name FROM users u JOIN tenants t ON t.id = u.tenant"
                                           " WHERE u.id = ? AND u.tenant = ?",
                                       {*id, tenant});
  if (!row) return answer(0, "该联系人不存在");
  const std::string orgId = rootText(context, tenant);
  Json detail = personOf(context, *row, orgId);
  // Only the mixed list of getSubAddress needs this mark to tell people from departments; the
  // other answers remove it.
  detail.erase("is_person");
  detail["sex"] = row->integer(7);
  detail["email"] = row->text(8);
  detail["tenant_id"] = row->text(10);
  detail["tenant_name"] = row->text(11);
  // This is the enterprise's name again, not the department's; the departments are in `org`.
  detail["org_name"] = row->text(11);
  detail["is_favorite"] = isFavourite(context, *viewer, *id, 2) ? 1 : 0;
  // Position 9 is 0 for a person without a department, who gets an empty list.
  detail["org"] = row->integer(9) ? chainOf(context, row->integer(9)) : Json::array();
  return answer(1, "", {{"details", Json::array({detail})}});
}

// Compares the text itself, so "01" or " 1" is refused with BadInput as well. What comes back is 1
// or 2 and can go straight into the queries.
int favouriteType(ActionContext& context) {
  const std::string type = context.text("type");
  if (type != "1" && type != "2") throw BadInput("参数格式错误：type");
  return type == "1" ? 1 : 2;
}

Json getFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const int type = favouriteType(context);
  const std::string orgId = rootText(context, tenantOf(context, user));
  Json contacts = Json::array();
  // Entries stay stored when a person moves to another tenant; the tenant condition merely hides
  // them. The newest come first, and the user id settles equal times so that the order is stable.
  for (const Row& row : context.db.query(std::string("SELECT ") + kPersonColumns +
                                             ", f.updated_at FROM favorites f JOIN users u ON u.id = f.person"
                                             " WHERE f.user = ? AND f.type = ? AND u.tenant = (SELECT tenant FROM"
                                             " users WHERE id = ?) ORDER BY f.updated_at DESC, u.id",
                                         {user, std::int64_t{type}, user})) {
    Json person = personOf(context, row, orgId);
    person.erase("is_person");
    // Position 10 is f.updated_at, appended after the shared columns.
    person["update_time"] = localTime(row.integer(10));
    contacts.push_back(std::move(person));
  }
  return answer(1, "", {{"contacts", contacts}});
}

// The colleague named by "favorite_user_id", of the user's own tenant; nullopt otherwise.
std::optional<std::int64_t> colleague(ActionContext& context, std::int64_t user) {
  // The user's own id passes this check, since the tenant is the same; addFavoritePeople has to
  // deal with that case itself.
  const auto id = number(context.optionalText("favorite_user_id"));
  if (!id) return std::nullopt;
  if (!context.db.queryOne("SELECT 1 FROM users WHERE id = ? AND tenant = (SELECT tenant FROM users WHERE id = ?)",
                           {*id, user})) {
    return std::nullopt;
  }
  return id;
}

Json addFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const int type = favouriteType(context);
  const auto person = colleague(context, user);
  if (!person) return answer(0, "该联系人不存在");
  // Users can't be their own friend, but type 1 accepts them among the recent contacts.
  if (*person == user && type == 2) return answer(0, "不能添加自己到我的好友");
  // Adding someone again creates no second row: the primary key (user, person, type) conflicts and
  // only the time is renewed, which moves the person to the front of getFavoritePeople.
  context.db.execute(
      "INSERT INTO favorites (user, person, type, updated_at) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (user, person, type) DO UPDATE SET updated_at = excluded.updated_at",
      {user, *person, std::int64_t{type}, context.now});
  return answer(1, "");
}

Json removeFavoritePeople(ActionContext& context) {
  const std::int64_t user = context.user();
  const int type = favouriteType(context);
  // Unlike adding, this doesn't go through colleague(), so an entry can still be removed after the
  // person has left the tenant. A missing or malformed id, or an entry that isn't there, also
  // answers 1.
  const auto person = number(context.optionalText("favorite_user_id"));
  if (person) {
    context.db.execute("DELETE FROM favorites WHERE user = ? AND person = ? AND type = ?",
                       {user, *person, std::int64_t{type}});
  }
  return answer(1, "");
}

// Colleagues whose name, phone or enterprise account holds the keyword; one group per enterprise,
// a preview of the first few unless the group is asked for.
// Whether a colleague answers the keyword: by name, phone number or account as typed, or by the
// name's spelling (from the start of any syllable's run, or its initials).
bool answersKeyword(const Row& row, const std::string& keyword, const std::string& erpCode) {
  const std::string name = row.text(2);
  // These comparisons are case-sensitive and match anywhere in the text. An empty keyword would
  // match everyone, so searchContact returns before it gets here.
  if (name.find(keyword) != std::string::npos || row.text(4).find(keyword) != std::string::npos ||
      (!erpCode.empty() && erpCode.find(keyword) != std::string::npos)) {
    return true;
  }
  std::string lower = keyword;
  // tolower is undefined for negative values, and the bytes of a UTF-8 name can be negative as
  // plain char, hence the cast. Only the spelling comparison uses the lowered copy.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Spelling spelling = spellingOf(name);
  // rfind with position 0 tests for a prefix: initials "abc" answer "ab" but not "bc". The full
  // spelling may match further in.
  return spelling.full.find(lower) != std::string::npos || spelling.initials.rfind(lower, 0) == 0;
}

Json searchContact(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t tenant = tenantOf(context, user);
  const std::string keyword = context.optionalText("keyword");
  const std::string groupId = context.optionalText("group_id");
  const auto info = context.db.queryOne("SELECT tenant_id, name FROM tenants WHERE id = ?", {tenant});
  if (keyword.empty()) return answer(1, "", {{"group", Json::array()}});
  // A group is an enterprise here, and the user's own is the only one searched, so another group
  // id gives an empty result, not an error.
  if (!groupId.empty() && groupId != info->text(0)) return answer(1, "", {{"group", Json::array()}});
  const std::string orgId = rootText(context, tenant);
  const auto rows = context.db.query(std::string("SELECT ") + kPersonColumns +
                                         ", COALESCE(u.erp_user_code, '') FROM users u WHERE u.tenant = ? ORDER BY u.id",
                                     {tenant});
  Json contacts = Json::array();
  std::int64_t total = 0;
  for (const Row& row : rows) {
    if (!answersKeyword(row, keyword, row.text(10))) continue;
    ++total;
    // The total is raised before this cut, so it counts every match. With 8 matches, a search
    // without group_id sends 5 contacts and a total_count of 8; with the group id it sends all 8.
    // The loop must therefore run on to the last row.
    if (groupId.empty() && contacts.size() >= kSearchPreview) continue;
    Json person = personOf(context, row, orgId);
    person.erase("is_person");
    contacts.push_back(std::move(person));
  }
  Json groups = Json::array();
  // Without a match the group is left out altogether, so the client gets no empty heading.
  if (total > 0) {
    groups.push_back({{"group_id", info->text(0)},
                      {"group_name", info->text(1)},
                      {"org_id", orgId},
                      {"total_count", total},
                      {"contacts", contacts}});
  }
  return answer(1, "", {{"group", groups}});
}

// A spoken sentence: the colleagues it names and its time words as the word split, the colleagues as
// one group of records, and the apps it names with their messages (voiceSearchApps). A group id
// asks for that group alone: the enterprise's people or one app's messages.
Json voiceSearch(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::int64_t tenant = tenantOf(context, user);
  const std::string sentence = context.optionalText("keyword");
  const std::string groupId = context.optionalText("group_id");
  const auto info = context.db.queryOne("SELECT tenant_id, name FROM tenants WHERE id = ?", {tenant});
  const std::string orgId = rootText(context, tenant);
  Json items = Json::array();
  Json records = Json::array();
  std::vector<std::string> people;
  std::string timeWord;
  if (!sentence.empty()) {
    const auto rows = context.db.query(std::string("SELECT ") + kPersonColumns + " FROM users u WHERE u.tenant = ? ORDER BY u.id",
                                       {tenant});
    for (const Row& row : rows) {
      const std::string name = row.text(2);
      // An empty name would be found in every sentence, so it is skipped explicitly. Two
      // colleagues with the same name both match, and each adds an item and a record.
      if (name.empty() || sentence.find(name) == std::string::npos) continue;
      items.push_back({{"item", name}, {"ne", "PER"}});
      people.push_back(name);
      Json person = personOf(context, row, orgId);
      person.erase("is_person");
      records.push_back(std::move(person));
    }
    for (const std::string& word : timeWords()) {
      if (sentence.find(word) == std::string::npos) continue;
      items.push_back({{"item", word}, {"ne", "TIME"}});
      // Every time word found becomes an item, but only the first goes on to the app search. First
      // means the order of timeWords(), not the order in the sentence.
      if (timeWord.empty()) timeWord = word;
    }
  }
  Json contacts = Json::array();
  // The group id narrows the contacts and apps only; the word items are sent whichever group is
  // asked for.
  if (!records.empty() && (groupId.empty() || groupId == info->text(0))) {
    contacts.push_back({{"group_id", info->text(0)},
                        {"group_name", info->text(1)},
                        {"org_id", orgId},
                        {"total_count", static_cast<std::int64_t>(records.size())},
                        {"records", records}});
  }
  // The enterprise's own group id asks for people alone, so the app search is skipped. An empty id
  // or any other goes on to voiceSearchApps, which gets the names and the time word gathered
  // above.
  const Json apps = groupId == info->text(0) ? Json::array()
                                              : voiceSearchApps(context, user, sentence, people, timeWord, groupId);
  return answer(1, "", {{"fenci", {{"items", items}}}, {"contacts", contacts}, {"apps", apps}});
}

}  // namespace

// The handlers have internal linkage, so this table is how the rest of the server reaches them.
// Assigning through [] replaces an entry already held under the same name.
void addContactActions(ActionTable& table) {
  table["get-root-address"] = getRootAddress;
  table["get-sub-address"] = getSubAddress;
  table["get-contact-detail"] = getContactDetail;
  table["get-favorite-people"] = getFavoritePeople;
  table["add-favorite-people"] = addFavoritePeople;
  table["remove-favorite-people"] = removeFavoritePeople;
  table["search-contact"] = searchContact;
  table["voice-search"] = voiceSearch;
}

}  // namespace cfserver
