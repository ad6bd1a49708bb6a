// The message centre: per-app threads of a user, their message streams, menus and quiet settings,
// with demo threads for the demo tenant's users.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "server/Actions.h"
#include "server/Options.h"
#include "server/Passwords.h"

namespace cfserver {

namespace {

// Stores each user's messages in SQLite, groups them by app code into threads, and answers the
// client's actions and the voice search from them. The handlers that read or change stored
// messages call ensureTables first, and the thread list and the voice search also seed a demo user
// before they query. A message is visible while it is not flagged deleted and its id is above its
// thread's removed_upto; the id, not the time, orders threads and pages. Content is kept as JSON
// text and turned back into client fields by record, while preview and pageOf pick its title and
// page.
constexpr const char* kDemoTenantCode = "cfdemo";
// Code of the built-in assistant thread. appOf answers for it from constants, so it needs no row
// in apps.
constexpr const char* kAssistantCode = "20001";
// Upper bound on the rows one get-message-detail call returns, whatever query_count asks for.
constexpr std::int64_t kMaxPage = 50;
// Messages an app group of the voice search shows unless that group is asked for whole.
constexpr std::size_t kMessageSearchPreview = 5;


// Kept apart from the numbered schema: these tables belong to this file alone.
void ensureTables(Database& db) {
  // IF NOT EXISTS makes this cheap to repeat in each handler, but it also leaves an existing table
  // as it is: a column added to this text does not reach a database that already has the table.
  // Deleting a message only sets its deleted flag, so its id stays taken and still counts in
  // MAX(id).
  db.execute(
      "CREATE TABLE IF NOT EXISTS message_items ("
      " id INTEGER PRIMARY KEY, user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,"
      " app_code TEXT NOT NULL, msg_type TEXT NOT NULL, content TEXT NOT NULL,"
      " share_type INTEGER NOT NULL DEFAULT 1, created INTEGER NOT NULL,"
      " is_read INTEGER NOT NULL DEFAULT 0, deleted INTEGER NOT NULL DEFAULT 0)");
  // Serves the thread queries: they fix user and app_code, then range over or sort by id.
  db.execute("CREATE INDEX IF NOT EXISTS message_items_user_app ON message_items (user, app_code, id)");
  // Settings of one user's thread, present only once it has been removed or muted; readers treat a
  // missing row as 0 for both. Messages with an id up to removed_upto are hidden, so a removed
  // thread comes back by itself, with only the new messages, when a later one arrives.
  db.execute(
      "CREATE TABLE IF NOT EXISTS message_threads ("
      " user INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, app_code TEXT NOT NULL,"
      " removed_upto INTEGER NOT NULL DEFAULT 0, muted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (user, app_code))");
  // One row per user who has been given the demo threads. It is separate from message_items so
  // that demo messages the user deletes are not seeded again.
  db.execute("CREATE TABLE IF NOT EXISTS message_seeded (user INTEGER PRIMARY KEY)");
  // A message's serial number, which a push carries and the message page opens it by: random, so
  // nobody reaches another user's message by counting.
  db.execute(
      "CREATE TABLE IF NOT EXISTS message_serials ("
      " sn TEXT PRIMARY KEY, item INTEGER NOT NULL UNIQUE REFERENCES message_items(id) ON DELETE CASCADE)");
}

// Times as the client shows them: China Standard Time, the tenants' zone.
std::string timeText(std::int64_t seconds) {
  // Shifting by eight hours and formatting as UTC gives the zone's wall time whatever the host's
  // own zone is: 0 becomes "1970-01-01 08:00:00".
  const std::time_t shifted = static_cast<std::time_t>(seconds + 8 * 3600);
  std::tm parts{};
  gmtime_r(&shifted, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Stores a message with its serial number and returns the message's id. Messages go in through
// here, both seeded and posted, so that each gets a serial.
std::int64_t insertMessage(Database& db, std::int64_t user, const std::string& app, const std::string& type,
                           const Json& content, std::int64_t shareType, std::int64_t created, bool read) {
  db.execute(
      "INSERT INTO message_items (user, app_code, msg_type, content, share_type, created, is_read)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)",
      {user, app, type, content.dump(), shareType, created, static_cast<std::int64_t>(read)});
  // Read before the next INSERT, which adds a row of its own and would change the last id.
  const std::int64_t id = db.lastInsertId();
  db.execute("INSERT INTO message_serials (sn, item) VALUES (?, ?)", {randomToken(16), id});
  return id;
}

// Builds the content of a demo approval. The number ties its parts together: 1 gives the form
// value "SP2026-1" and a message_url ending in "item=1".
Json oaContent(const ServerSettings& settings, const std::string& title, const std::string& amount,
               const std::string& status, const std::string& color, int number) {
  return {{"head", {{"text", "审批提醒"}, {"bgcolor", "#3d9cf0"}}},
          {"body",
           {{"title", title},
            {"content", "申请人：王伟<br>请于<b>今天</b>内处理"},
            {"form", Json::array({{{"key", "单号"}, {"value", "SP2026-" + std::to_string(number)}},
                                  {{"key", "部门"}, {"value", "工程管理部"}}})},
            {"rich", {{"num", amount}, {"unit", "元"}}},
            {"file_count", "附件 2"},
            {"relation", "关联 1"},
            {"ywstatus", {{"text", status}, {"color", color}}}}},
          {"message_url", settings.publicUrl + "/apps/app.html?code=approval&item=" + std::to_string(number)}};
}

// The demo threads of a demo-tenant user, once.
void seedUser(ActionContext& context, std::int64_t user) {
  Database& db = context.db;
  // A user without a tenant yields no row and is left unseeded, like a user of another tenant.
  const auto tenant = db.queryOne("SELECT t.code FROM tenants t JOIN users u ON u.tenant = t.id WHERE u.id = ?", {user});
  if (!tenant || tenant->text(0) != kDemoTenantCode) return;
  if (db.queryOne("SELECT user FROM message_seeded WHERE user = ?", {user})) return;
  // Written ahead of the messages; the query above finds it on the next call and returns, so the
  // threads are not doubled.
  db.execute("INSERT INTO message_seeded (user) VALUES (?)", {user});
  // Demo times are laid out from three days before now. Because ids decide the order shown, the
  // messages are inserted oldest first; a user with no other messages then sees approval, notice
  // and the assistant, in that order.
  const std::int64_t start = context.now - 3 * 86400;
  const std::string base = context.settings.publicUrl;
  for (int i = 1; i <= 12; ++i) {
    Json text = {{"content", "澄帆小助手第 " + std::to_string(i) + " 条提示：常用功能可在工作台添加。"}};
    if (i == 12) text["content"] = "欢迎使用澄帆！\r\n使用帮助请看 <a href=\"" + base + "/apps/app.html?code=help\">帮助中心</a>";
    // The assistant's messages lie ten minutes apart and the first eleven count as read, so its
    // thread starts with one unread message, the welcome text.
    insertMessage(db, user, kAssistantCode, "text", text, 1, start + i * 600, i < 12);
  }
  const Json one = {{"articles",
                     Json::array({{{"title", "集团年度工作会议圆满召开"},
                                   {"description", "会议总结了<b>全年</b>工作。"},
                                   {"picurl", ""},
                                   {"url", base + "/apps/app.html?code=notice&article=1"}}})}};
  insertMessage(db, user, "notice", "news", one, 2, start + 86400, false);
  Json many = {{"articles", Json::array()}};
  const char* const titles[] = {"华东项目开盘在即", "安全生产月活动通知", "新员工入职培训安排", "第三季度销售冠军揭晓"};
  for (int i = 0; i < 4; ++i) {
    many["articles"].push_back({{"title", titles[i]},
                                {"description", std::string("本期要闻：") + titles[i]},
                                {"picurl", ""},
                                {"url", base + "/apps/app.html?code=notice&article=" + std::to_string(10 + i)}});
  }
  insertMessage(db, user, "notice", "news", many, 2, start + 2 * 86400, false);
  insertMessage(db, user, "approval", "oa", oaContent(context.settings, "材料采购付款申请", "128,000.00", "待审批", "#ff9f1c", 1), 1,
                start + 2 * 86400 + 3600, false);
  insertMessage(db, user, "approval", "oa", oaContent(context.settings, "出差报销审批", "3,560.00", "已通过", "#2cc36b", 2), 1,
                start + 2 * 86400 + 7200, false);
}

// What a thread shows of its app. An empty logo or url means there is none.
struct ThreadApp {
  std::string name;
  std::string logo;
  std::string url;
};

// Resolves an app code for one user. The lookup is bound to the user's tenant, so the same code
// registered by another tenant is not picked up. An unknown code is shown under the code itself,
// without logo or page, which keeps its messages reachable.
ThreadApp appOf(Database& db, const ServerSettings& settings, std::int64_t user, const std::string& code) {
  if (code == kAssistantCode) return {"澄帆团队", "", settings.publicUrl + "/apps/app.html?code=help"};
  const auto row = db.queryOne(
      "SELECT name, icon, url FROM apps WHERE app_code = ? AND tenant = (SELECT tenant FROM users WHERE id = ?)",
      {code, user});
  if (!row) return {code, "", ""};
  return {row->text(0), publicAddress(settings, row->text(1)), publicAddress(settings, row->text(2))};
}

// The one-line text of a message: the content of a text, the first article's title of a news, the
// body's title of an oa, else "". Markup is left in; voiceSearchApps runs the result through
// plainText.
std::string preview(const std::string& type, const Json& content) {
  if (type == "text") return content.value("content", "");
  if (type == "news") {
    // The contains test has to come first, because operator[] on a const Json needs the key to
    // exist. With Json() as the other branch the expression yields a temporary, which the
    // reference keeps alive to the end of the block.
    const Json& articles = content.contains("articles") ? content["articles"] : Json();
    if (articles.is_array() && !articles.empty() && articles[0].is_object()) return articles[0].value("title", "");
    return "";
  }
  if (type == "oa" && content.contains("body") && content["body"].is_object()) return content["body"].value("title", "");
  return "";
}

// The first article of a news message; null when it has none.
const Json* firstArticle(const Json& content) {
  // The object test lets callers pass content that failed to parse. The pointer returned leads
  // into content and is good only while that lives.
  if (!content.is_object() || !content.contains("articles")) return nullptr;
  const Json& articles = content["articles"];
  return articles.is_array() && !articles.empty() && articles[0].is_object() ? &articles[0] : nullptr;
}

// The page a message opens: its own (an approval's, an article's), else its app's; "" for none.
std::string pageOf(Database& db, const ServerSettings& settings, std::int64_t user, const std::string& app,
                   const std::string& type, const Json& content) {
  std::string page;
  if (type == "oa" && content.is_object()) {
    page = content.value("message_url", "");
  } else if (const Json* article = type == "news" ? firstArticle(content) : nullptr) {
    page = article->value("url", "");
  }
  // The app is looked up only when the message has no page of its own, which saves a query for
  // most approvals and articles that carry a link.
  if (page.empty()) page = appOf(db, settings, user, app).url;
  return page.empty() ? std::string() : publicAddress(settings, page);
}

// The text of a message's markup: tags dropped, blanks at both ends trimmed.
std::string plainText(const std::string& html) {
  std::string text;
  bool inTag = false;
  for (const char c : html) {
    // The opening bracket is tested before the append and the closing one after it, so both are
    // dropped with the tag: "请于<b>今天</b>内处理" becomes "请于今天内处理".
    if (c == '<') inTag = true;
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  const auto begin = text.find_first_not_of(" \t\r\n");
  // Without this, text made only of blanks would reach substr with npos as its start, which
  // throws.
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Turns a row into the client's message. Columns are read by position, so each query whose rows
// come here must select the five named below in that order.
Json record(const Row& row) {
  // id, msg_type, content, share_type, created
  Json content = Json::parse(row.text(2), nullptr, false);
  // Parsing is told not to throw, so a row whose content is not JSON becomes an empty object and
  // does not fail the whole list.
  if (content.is_discarded()) content = Json::object();
  return {{"msg_id", std::to_string(row.integer(0))},
          {"msg_type", row.text(1)},
          {"msg_content", content},
          {"share_type", row.integer(3)},
          {"msg_time", timeText(row.integer(4))}};
}

std::string tenantIdOf(ActionContext& context, std::int64_t user) {
  const auto row = context.db.queryOne("SELECT t.tenant_id FROM tenants t JOIN users u ON u.tenant = t.id WHERE u.id = ?",
                                       {user});
  return row ? row->text(0) : "";
}

// Lists the user's visible threads, newest message first, each with its last message and unread
// count. Listing does not mark anything read; getMessageDetail does that.
Json getMessageList(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  seedUser(context, user);
  const std::string tenant = tenantIdOf(context, user);
  // The LEFT JOIN keeps threads that have no settings row, and COALESCE reads those as not muted
  // and not removed. Deleted and removed messages are filtered before grouping, so they count
  // neither as unread nor as the last message.
  const auto threads = context.db.query(
      "SELECT m.app_code, MAX(m.id), SUM(CASE WHEN m.is_read = 0 THEN 1 ELSE 0 END), COALESCE(t.muted, 0)"
      " FROM message_items m LEFT JOIN message_threads t ON t.user = m.user AND t.app_code = m.app_code"
      " WHERE m.user = ? AND m.deleted = 0 AND m.id > COALESCE(t.removed_upto, 0)"
      " GROUP BY m.app_code ORDER BY MAX(m.id) DESC",
      {user});
  Json list = Json::array();
  for (const Row& thread : threads) {
    const std::string code = thread.text(0);
    const auto last = context.db.queryOne("SELECT id, msg_type, content, share_type, created FROM message_items WHERE id = ?",
                                          {thread.integer(1)});
    if (!last) continue;
    const Json message = record(*last);
    const ThreadApp app = appOf(context.db, context.settings, user, code);
    Json row = {{"app_code", code},
                {"app_name", app.name},
                {"app_logo_url", app.logo},
                {"tenant_id", tenant},
                {"is_app", 1},
                {"openurl", app.url},
                {"msg_mode", 0},
                {"app_type", 0},
                {"is_avoid_disturbing", thread.integer(3)},
                {"last_msg_content", preview(message["msg_type"], message["msg_content"])},
                {"last_msg_time", message["msg_time"]},
                {"new_msg_count", thread.integer(2)},
                {"msg_type", "app"}};
    if (code == "approval") row["mark"] = Json::array({{{"text", "审批"}, {"bgcolor", "ff9f1c"}}});
    list.push_back(std::move(row));
  }
  Json fields = {{"message_list", list}};
  // The tip goes out only with a list that has threads, since it tells how to swipe one.
  if (!list.empty()) fields["tip"] = {{"tip_id", "welcome-1"}, {"tip_content", "消息中心已升级：左滑可置顶或删除会话。"}};
  return done(std::move(fields));
}

// Reads the required app_code. The limit counts bytes and matches the one in postMessage: 64 are
// accepted, 65 refused.
std::string appCode(ActionContext& context) {
  const std::string code = context.text("app_code");
  if (code.empty() || code.size() > 64) throw BadInput("参数格式错误：app_code");
  return code;
}

// One page of a thread, in ascending id order whichever way it was asked for. The rows are fetched
// first; then the whole thread is marked read, including messages outside the page.
Json getMessageDetail(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  const std::string code = appCode(context);
  const std::string anchorText = context.optionalText("query_id");
  std::int64_t count = context.body.contains("query_count") ? context.integer("query_count") : 10;
  // Clamps the page size to between 1 and kMaxPage: 0 gives 1 and 200 gives 50. Ten is used when
  // the client names no count.
  count = std::max<std::int64_t>(1, std::min(count, kMaxPage));
  const bool newer = context.body.contains("query_direct") && context.integer("query_direct") == 1;
  // Zero stands for no anchor: the older direction then returns the newest page, and the newer
  // direction starts from the oldest visible message.
  std::int64_t anchor = 0;
  if (!anchorText.empty()) {
    try {
      anchor = std::stoll(anchorText);
    } catch (const std::exception&) {
      throw BadInput("参数格式错误：query_id");
    }
  }
  const std::string columns = "SELECT id, msg_type, content, share_type, created FROM message_items";
  // Holds four placeholders, so the argument lists below start with user, code, user, code before
  // the anchor and the count.
  const std::string visible =
      " WHERE user = ? AND app_code = ? AND deleted = 0"
      " AND id > COALESCE((SELECT removed_upto FROM message_threads WHERE user = ? AND app_code = ?), 0)";
  std::vector<Row> rows;
  if (newer) {
    rows = context.db.query(columns + visible + " AND id > ? ORDER BY id ASC LIMIT ?", {user, code, user, code, anchor, count});
  } else if (anchor > 0) {
    // Descending order makes LIMIT keep the messages nearest the anchor, and the reversal restores
    // reading order. With ids 1 to 12, anchor 8 and count 3, the query gives 7, 6, 5 and the
    // client gets 5, 6, 7.
    rows = context.db.query(columns + visible + " AND id < ? ORDER BY id DESC LIMIT ?", {user, code, user, code, anchor, count});
    std::reverse(rows.begin(), rows.end());
  } else {
    rows = context.db.query(columns + visible + " ORDER BY id DESC LIMIT ?", {user, code, user, code, count});
    std::reverse(rows.begin(), rows.end());
  }
  // Reading the stream reads its messages.
  context.db.execute("UPDATE message_items SET is_read = 1 WHERE user = ? AND app_code = ?", {user, code});
  Json list = Json::array();
  for (const Row& row : rows) list.push_back(record(row));
  return done({{"message_list", list}});
}

// Reads msg_id, which record sends as a string. Text that does not start with a number and a
// number too large for stoll both end as the same BadInput.
std::int64_t messageId(ActionContext& context) {
  try {
    return std::stoll(context.text("msg_id"));
  } catch (const std::exception&) {
    throw BadInput("参数格式错误：msg_id");
  }
}

// Opens a message by id. The user is part of the condition, so another user's id gets the same
// answer as one that does not exist. removed_upto is not consulted: a message of a removed thread
// still opens here, and it is not marked read.
Json getSingleMessageDetail(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  const auto row = context.db.queryOne(
      "SELECT id, msg_type, content, share_type, created FROM message_items WHERE id = ? AND user = ? AND deleted = 0",
      {messageId(context), user});
  if (!row) throw BadInput("消息不存在");
  return done({{"detail", record(*row)}});
}

Json deleteMessageDetail(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  context.db.execute("UPDATE message_items SET deleted = 1 WHERE id = ? AND user = ?", {messageId(context), user});
  // Refers to the UPDATE just above, so no other statement may come between them. The condition
  // does not test deleted, so deleting the same message twice succeeds both times.
  if (context.db.changes() == 0) throw BadInput("消息不存在");
  return done();
}

// Hides a thread by recording its highest id so far; the messages themselves are not changed.
Json removeMessage(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  const std::string code = appCode(context);
  // An app code without messages gives 0 through COALESCE, and a removed_upto of 0 hides nothing.
  const auto last = context.db.queryOne("SELECT COALESCE(MAX(id), 0) FROM message_items WHERE user = ? AND app_code = ?",
                                        {user, code});
  // On conflict only removed_upto is replaced, so a muted thread stays muted after it is removed.
  context.db.execute(
      "INSERT INTO message_threads (user, app_code, removed_upto) VALUES (?, ?, ?)"
      " ON CONFLICT (user, app_code) DO UPDATE SET removed_upto = excluded.removed_upto",
      {user, code, last ? last->integer(0) : 0});
  return done();
}

// Menus are fixed here for the approval and assistant threads; other codes get an empty list. An
// entry may carry a submenu in _child, next to a url of its own.
Json getCustomMenu(ActionContext& context) {
  context.user();
  const std::string code = appCode(context);
  const std::string page = context.settings.publicUrl + "/apps/app.html?code=";
  Json list = Json::array();
  if (code == "approval") {
    list = Json::array({{{"name", "待我审批"}, {"url", page + "approval&tab=todo"}},
                        {{"name", "我发起的"}, {"url", page + "approval&tab=mine"}},
                        {{"name", "更多"},
                         {"url", page + "approval"},
                         {"_child", Json::array({{{"name", "已审批"}, {"url", page + "approval&tab=done"}},
                                                 {{"name", "抄送我的"}, {"url", page + "approval&tab=cc"}}})}}});
  } else if (code == kAssistantCode) {
    list = Json::array({{{"name", "帮助中心"}, {"url", page + "help"}}});
  }
  return done({{"list", list}});
}

// A thread the user has neither muted nor removed has no row and reports 0.
Json getAppConfig(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  const auto row = context.db.queryOne("SELECT muted FROM message_threads WHERE user = ? AND app_code = ?",
                                       {user, appCode(context)});
  return done({{"config", {{"is_avoid_disturbing", row ? row->integer(0) : 0}}}});
}

Json setAppConfig(ActionContext& context) {
  const std::int64_t user = context.user();
  ensureTables(context.db);
  const std::string code = appCode(context);
  const auto config = context.body.find("config");
  // Checked before the value is read below, so a missing or misshapen config is reported as bad
  // input and does not store a default.
  if (config == context.body.end() || !config->is_object() || !config->contains("is_avoid_disturbing")) {
    throw BadInput("参数格式错误：config");
  }
  const bool muted = flagValue((*config)["is_avoid_disturbing"], "is_avoid_disturbing");
  // The counterpart of removeMessage's upsert: only muted changes for an existing row, and a new
  // one takes removed_upto 0 from the table's default.
  context.db.execute(
      "INSERT INTO message_threads (user, app_code, muted) VALUES (?, ?, ?)"
      " ON CONFLICT (user, app_code) DO UPDATE SET muted = excluded.muted",
      {user, code, static_cast<std::int64_t>(muted)});
  return done();
}

// Days of China Standard Time, the tenants' zone, counted from 1970-01-01.
std::int64_t dayOf(std::int64_t seconds) {
  const std::int64_t shifted = seconds + 8 * 3600;
  // Rounds down for times before the epoch too, where plain division would round towards zero: a
  // shifted value of -1 gives -86400 / 86400 = -1, the day before day 0.
  return shifted >= 0 ? shifted / 86400 : (shifted - 86399) / 86400;
}

// The Monday that begins a day's week (1970-01-01 was a Thursday).
std::int64_t weekOf(std::int64_t day) { return day - ((day % 7 + 7 + 3) % 7); }

// Months on one running count, so the same month of two years differs: December 2025 is 125 * 12 +
// 11 = 1511 and January 2026 is 126 * 12 + 0 = 1512.
int monthOf(std::int64_t seconds) {
  const std::time_t shifted = static_cast<std::time_t>(seconds + 8 * 3600);
  std::tm parts{};
  gmtime_r(&shifted, &parts);
  return parts.tm_year * 12 + parts.tm_mon;
}

}  // namespace

// The period words inPeriod understands. The two lists must stay in step: a word added only here
// would match no message.
const std::vector<std::string>& timeWords() {
  static const std::vector<std::string> words = {"前天", "昨天", "今天", "本周", "上周", "本月"};
  return words;
}

// Tells whether a time falls in the period a word names, by calendar days and not by spans of 24
// hours: at 00:10 a message from 23:50 is already yesterday's. An unknown or empty word matches
// nothing, so voiceSearchApps skips the call when no word was given.
bool inPeriod(const std::string& word, std::int64_t at, std::int64_t now) {
  const std::int64_t day = dayOf(at);
  const std::int64_t today = dayOf(now);
  if (word == "今天") return day == today;
  if (word == "昨天") return day == today - 1;
  if (word == "前天") return day == today - 2;
  if (word == "本周") return weekOf(day) == weekOf(today);
  // A week is identified by the day number of its Monday, so the week before is exactly 7 less,
  // across month and year ends as well.
  if (word == "上周") return weekOf(day) == weekOf(today) - 7;
  if (word == "本月") return monthOf(at) == monthOf(now);
  return false;
}

// Answers one group for each visible thread whose app name occurs in the sentence, narrowed by the
// time word and by the people named. An empty groupId searches all threads and cuts each group to
// a preview; a given one returns that app's matches whole.
Json voiceSearchApps(ActionContext& context, std::int64_t user, const std::string& sentence,
                     const std::vector<std::string>& people, const std::string& timeWord, const std::string& groupId) {
  Json groups = Json::array();
  if (sentence.empty()) return groups;
  ensureTables(context.db);
  seedUser(context, user);
  // The user's threads, newest first; an app answers when the sentence names it.
  const auto threads = context.db.query(
      "SELECT m.app_code FROM message_items m"
      " WHERE m.user = ? AND m.deleted = 0"
      " AND m.id > COALESCE((SELECT removed_upto FROM message_threads t WHERE t.user = m.user AND t.app_code = m.app_code), 0)"
      " GROUP BY m.app_code ORDER BY MAX(m.id) DESC",
      {user});
  for (const Row& thread : threads) {
    const std::string code = thread.text(0);
    // Tested ahead of appOf, which may run a query for each thread.
    if (!groupId.empty() && groupId != code) continue;
    const ThreadApp app = appOf(context.db, context.settings, user, code);
    // The empty name has to be ruled out, because find("") succeeds at position 0 and such an app
    // would match any sentence.
    if (app.name.empty() || sentence.find(app.name) == std::string::npos) continue;
    const auto rows = context.db.query(
        "SELECT id, msg_type, content, share_type, created FROM message_items"
        " WHERE user = ? AND app_code = ? AND deleted = 0"
        " AND id > COALESCE((SELECT removed_upto FROM message_threads WHERE user = ? AND app_code = ?), 0)"
        " ORDER BY id DESC",
        {user, code, user, code});
    Json records = Json::array();
    std::int64_t total = 0;
    // Taken from the thread's newest visible message, before the time and people filters, so it
    // does not depend on what matched.
    std::int64_t shareType = rows.empty() ? 1 : rows.front().integer(3);
    for (const Row& row : rows) {
      if (!timeWord.empty() && !inPeriod(timeWord, row.integer(4), context.now)) continue;
      const std::string type = row.text(1);
      Json content = Json::parse(row.text(2), nullptr, false);
      if (content.is_discarded()) content = Json::object();
      // Tags are removed before names are looked for, so markup inside a name does not hide it and
      // the client gets plain text.
      std::string title = plainText(preview(type, content));
      std::string description;
      std::string picture;
      if (const Json* article = type == "news" ? firstArticle(content) : nullptr) {
        description = plainText(article->value("description", ""));
        picture = article->value("picurl", "");
      } else if (type == "oa" && content.contains("body") && content["body"].is_object()) {
        description = plainText(content["body"].value("content", ""));
      }
      // A person named in the sentence narrows the app's messages to those that mention them.
      const bool mentioned = people.empty() || std::any_of(people.begin(), people.end(), [&](const std::string& name) {
                               return title.find(name) != std::string::npos || description.find(name) != std::string::npos;
                             });
      if (!mentioned) continue;
      ++total;
      // Skips the record but keeps looping, so total still counts the rest: twelve matches give
      // total_count 12 with 5 records, or all 12 when the group was asked for by id.
      if (groupId.empty() && records.size() >= kMessageSearchPreview) continue;
      records.push_back({{"msg_id", std::to_string(row.integer(0))},
                         {"title", std::move(title)},
                         {"description", std::move(description)},
                         {"picurl", picture.empty() ? std::string() : publicAddress(context.settings, picture)},
                         {"open_url", pageOf(context.db, context.settings, user, code, type, content)},
                         {"msg_time", timeText(row.integer(4))}});
    }
    // A named app with nothing to show still answers, empty: the client leaves such groups out of
    // its mixed list.
    groups.push_back({{"group_id", code},
                      {"group_name", app.name},
                      {"total_count", total},
                      {"records", std::move(records)},
                      {"app_code", code},
                      {"app_name", app.name},
                      {"app_logo_url", app.logo},
                      {"app_type", 0},
                      {"native", ""},
                      {"app_secret", ""},
                      {"share_type", shareType}});
  }
  return groups;
}

// Checks a message given as JSON and stores it unread for the user its bmr_user_id names,
// returning the new id. A missing msg_type means text and a missing msg_content an empty object.
// Each check comes before the insert, so a refused message leaves no row.
std::int64_t postMessage(Database& db, const Json& message, std::int64_t now) {
  ensureTables(db);
  if (!message.is_object()) throw BadInput("the message is a JSON object");
  const auto user = userByBmrId(db, message.value("bmr_user_id", ""));
  if (!user) throw BadInput("no user with that bmr_user_id");
  const std::string app = message.value("app_code", "");
  if (app.empty() || app.size() > 64) throw BadInput("app_code is required (at most 64 characters)");
  const std::string type = message.value("msg_type", "text");
  if (type != "text" && type != "news" && type != "oa") throw BadInput("msg_type is text, news or oa");
  const Json content = message.value("msg_content", Json::object());
  if (!content.is_object()) throw BadInput("msg_content is a JSON object");
  // Read as Json and not as a number so that a wrong type falls back to 1 where a typed read would
  // throw: "2" in quotes is stored as 1.
  const Json share = message.value("share_type", Json(1));
  return insertMessage(db, *user, app, type, content, share.is_number_integer() ? share.get<std::int64_t>() : 1, now,
                       false);
}

// Finds the page for a serial number, or nothing when the serial is unknown, the message deleted
// or no page exists. The app is resolved through the message's own user, so the recipient's tenant
// decides which app is meant.
std::optional<std::string> messagePage(Database& db, const ServerSettings& settings, const std::string& sn) {
  if (sn.empty()) return std::nullopt;
  const auto row = db.queryOne(
      "SELECT m.user, m.app_code, m.msg_type, m.content FROM message_serials s JOIN message_items m ON m.id = s.item"
      " WHERE s.sn = ? AND m.deleted = 0",
      {sn});
  if (!row) return std::nullopt;
  // Content that fails to parse needs no branch here: pageOf tests for an object before it reads a
  // link and otherwise falls back to the app's page.
  const Json content = Json::parse(row->text(3), nullptr, false);
  const std::string page = pageOf(db, settings, row->integer(0), row->text(1), row->text(2), content);
  return page.empty() ? std::nullopt : std::optional<std::string>(page);
}

std::string serialNumberOf(Database& db, std::int64_t message) {
  const auto row = db.queryOne("SELECT sn FROM message_serials WHERE item = ?", {message});
  return row ? row->text(0) : std::string();
}

// Posts the message given in the options and reports its id and serial. The message and its serial
// are inserted in one transaction, so neither is committed without the other.
int runPostMessage(const Options& options) {
  const Json message = Json::parse(options.postMessage, nullptr, false);
  return runOnDatabase(options, [&](Database& db) {
    Database::Transaction transaction(db);
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Text that is not JSON is passed on as null, which postMessage refuses with its own message
    // about a JSON object.
    const std::int64_t id = postMessage(db, message.is_discarded() ? Json() : message, now);
    transaction.commit();
    return "posted message " + std::to_string(id) + ", sn " + serialNumberOf(db, id);
  });
}

// Binds the client's action names to the handlers, which are local to this file and reached from
// outside through this table.
void addMessageActions(ActionTable& table) {
  table["get-message-list"] = getMessageList;
  table["get-message-detail"] = getMessageDetail;
  table["get-single-message-detail"] = getSingleMessageDetail;
  table["delete-message-detail"] = deleteMessageDetail;
  table["remove-message"] = removeMessage;
  table["get-custom-menu"] = getCustomMenu;
  table["get-app-config"] = getAppConfig;
  table["set-app-config"] = setAppConfig;
}

}  // namespace cfserver
