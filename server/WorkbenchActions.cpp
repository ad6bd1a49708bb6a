// The tenant's app list and the user's often-used functions (each app is one function here).
#include "server/Actions.h"

namespace cfserver {

namespace {

// Reads the row by position, 0 to 4, so a query must select `kModuleColumns` in exactly that
// order.
Json moduleOf(const ActionContext& context, const Row& row) {
  return {{"id", row.text(0)}, {"module_name", row.text(1)}, {"icon_url", publicAddress(context.settings, row.text(2))},
          {"open_url", publicAddress(context.settings, row.text(3))},
          {"app_code", row.text(4)}};
}

// The prefix `a.` obliges each query using this to alias `apps` as `a`.
constexpr const char* kModuleColumns = "a.id, a.name, a.icon, a.url, a.app_code";

// Groups appear in the order their first app has in the sorted rows: categories B, A, B give group
// B with two items, then A with one.
Json getTenantsV2(ActionContext& context) {
  const std::int64_t user = context.user();
  // The tenant comes from the user's own row, not from the request, so the body cannot choose
  // another tenant's apps.
  const auto rows = context.db.query(
      "SELECT a.app_code, a.name, a.app_type, a.icon, a.url, a.category FROM apps a"
      " WHERE a.tenant = (SELECT tenant FROM users WHERE id = ?) ORDER BY a.sort, a.id",
      {user});
  Json groups = Json::array();
  // Holds each category's index in `groups`, not a reference: push_back may move the elements, but
  // an index stays right.
  std::map<std::string, std::size_t> byCategory;
  for (const Row& row : rows) {
    const std::string category = row.text(5);
    if (!byCategory.count(category)) {
      byCategory[category] = groups.size();
      groups.push_back({{"group_type", "app"}, {"group_name", category}, {"group_icon", ""}, {"items", Json::array()}});
    }
    groups[byCategory[category]]["items"].push_back({{"app_code", row.text(0)},
                                                     {"app_name", row.text(1)},
                                                     {"app_type", row.integer(2)},
                                                     {"app_icon_url", publicAddress(context.settings, row.text(3))},
                                                     {"open_url", publicAddress(context.settings, row.text(4))}});
  }
  const auto tenant = context.db.queryOne("SELECT t.name, t.logo_url FROM tenants t JOIN users u ON u.tenant = t.id"
                                          " WHERE u.id = ?",
                                          {user});
  return answer(1, "", {{"tip", {{"text", "欢迎使用" + tenant->text(0)}, {"bg_image", ""}, {"share_image", ""}}},
                        {"group", groups}});
}

// The inner join leaves out an entry whose app no longer exists. The order is the one
// `setMyOftenUsed` stored.
Json getMyOftenUsed(ActionContext& context) {
  const std::int64_t user = context.user();
  Json modules = Json::array();
  for (const Row& row : context.db.query(std::string("SELECT ") + kModuleColumns +
                                             " FROM often_used o JOIN apps a ON a.id = o.app WHERE o.user = ?"
                                             " ORDER BY o.sort",
                                         {user})) {
    modules.push_back(moduleOf(context, row));
  }
  return answer(1, "", {{"modules", modules}});
}

Json getAllOftenUsed(ActionContext& context) {
  const std::int64_t user = context.user();
  Json apps = Json::array();
  for (const Row& row : context.db.query(std::string("SELECT ") + kModuleColumns +
                                             " FROM apps a WHERE a.tenant = (SELECT tenant FROM users WHERE id = ?)"
                                             " ORDER BY a.sort, a.id",
                                         {user})) {
    // Each app is listed with exactly one module, itself; `Json::array` keeps that single module
    // wrapped in a list.
    apps.push_back({{"app_name", row.text(1)}, {"modules", Json::array({moduleOf(context, row)})}});
  }
  return answer(1, "", {{"apps", apps}});
}

// Replaces the user's whole list: the old rows go, then the ids are inserted in the order sent. An
// empty array clears the list.
Json setMyOftenUsed(ActionContext& context) {
  const std::int64_t user = context.user();
  const auto modules = context.body.find("modules");
  // Checked ahead of the DELETE, so a missing or malformed `modules` leaves the stored list as it
  // was.
  if (modules == context.body.end() || !modules->is_array()) throw BadInput("缺少参数：modules");
  context.db.execute("DELETE FROM often_used WHERE user = ?", {user});
  std::int64_t sort = 0;
  for (const Json& id : *modules) {
    std::string text;
    // Ids may come as text or as integers and are compared as text: 12 and "12" find the same app,
    // while "012" does not find app 12.
    if (id.is_string()) {
      text = id.get<std::string>();
    } else if (id.is_number_integer()) {
      text = std::to_string(id.get<std::int64_t>());
    } else {
      throw BadInput("参数格式错误：modules");
    }
    // Only the user's own tenant's apps; the whole list is refused otherwise.
    const auto app = context.db.queryOne(
        "SELECT a.id FROM apps a WHERE CAST(a.id AS TEXT) = ? AND a.tenant = (SELECT tenant FROM users WHERE id = ?)",
        {text, user});
    if (!app) throw BadInput("常用功能不存在：" + text);
    // OR IGNORE skips a row that breaks a uniqueness constraint instead of failing. `sort++`
    // advances even then, which may leave a gap in the numbers; the reader only orders by them, so
    // gaps do no harm.
    context.db.execute("INSERT OR IGNORE INTO often_used (user, app, sort) VALUES (?, ?, ?)",
                       {user, app->integer(0), sort++});
  }
  return answer(1, "");
}

}  // namespace

// The handlers are local to this file, so the table is how the server reaches them: a new action
// needs its entry here.
void addWorkbenchActions(ActionTable& table) {
  table["get-tenants-v2"] = getTenantsV2;
  table["get-my-often-used"] = getMyOftenUsed;
  table["get-all-often-used"] = getAllOftenUsed;
  table["set-my-often-used"] = setMyOftenUsed;
}

}  // namespace cfserver
