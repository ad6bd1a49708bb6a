// Settings, devices and the shell's start-up calls.
#include <optional>

#include "server/Actions.h"
#include "server/Options.h"
#include "server/UsageReports.h"

namespace cfserver {

namespace {

// Each listed id costs one query in getImUserInfoV2, so this bounds the work of one request.
constexpr std::size_t kMaxListedIds = 500;
constexpr std::size_t kMaxFeedbackLength = 200;
constexpr std::size_t kMaxFeedbackPictures = 3;
constexpr std::size_t kMaxAddressLength = 2048;

// Falls back both when the user has no row for the name and when the stored text is not JSON:
// parse runs without exceptions and returns a discarded value, so a damaged row reads as the
// default instead of failing the request.
Json setting(ActionContext& context, std::int64_t user, const std::string& name, Json fallback) {
  const auto row = context.db.queryOne("SELECT value FROM user_settings WHERE user = ? AND name = ?", {user, name});
  if (!row) return fallback;
  Json value = Json::parse(row->text(0), nullptr, false);
  return value.is_discarded() ? fallback : value;
}

void storeSetting(ActionContext& context, std::int64_t user, const std::string& name, const Json& value) {
  context.db.execute(
      "INSERT INTO user_settings (user, name, value) VALUES (?, ?, ?)"
      " ON CONFLICT (user, name) DO UPDATE SET value = excluded.value",
      {user, name, value.dump()});
}

Json getPatternLock(ActionContext& context) {
  const std::int64_t user = context.user();
  const auto row = context.db.queryOne("SELECT gesture_password, gesture_enable FROM users WHERE id = ?", {user});
  return done({{"config", {{"password", row->text(0)}, {"enable", row->integer(1)}}}});
}

// Pattern and switch are written together in one UPDATE, after the whole pattern is checked, so a
// refused pattern changes neither.
Json setPatternLock(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string pattern = context.optionalText("password");
  // One to nine distinct dots of the 3x3 pad; empty clears the pattern.
  bool valid = pattern.size() <= 9;
  for (std::size_t i = 0; valid && i < pattern.size(); ++i) {
    // find gives the first position of a dot, so a repeated dot fails: in "0120" the last 0, at
    // index 3, is found at index 0. An empty pattern skips the loop and stays valid.
    valid = pattern[i] >= '0' && pattern[i] <= '8' && pattern.find(pattern[i]) == i;
  }
  if (!valid) throw BadInput("手势密码格式不正确");
  const bool on = context.flag("enable");
  // The client reads the pattern back as app-cipher text.
  context.db.execute("UPDATE users SET gesture_password = ?, gesture_enable = ? WHERE id = ?",
                     {pattern.empty() ? std::string() : encipher(pattern, context.settings.secrets.appKeyText),
                      static_cast<std::int64_t>(on), user});
  return done();
}

Json setMainPage(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string code = context.text("page_code");
  if (code.empty() || code.size() > 64) throw BadInput("参数格式错误：page_code");
  context.db.execute("UPDATE users SET page_code = ? WHERE id = ?", {code, user});
  return done();
}

// The defaults here have to match those in setMessageNotificationConfig, or a user without a
// stored row would see one key change when setting the other.
Json getMessageNotificationConfig(ActionContext& context) {
  const std::int64_t user = context.user();
  return done({{"config", setting(context, user, "message_notification", {{"show_msg_detail", 1}, {"msg_freed", 0}})}});
}

// Starts from the stored values and overlays just the keys the body carries, so one switch can be
// sent alone: a user with no row who turns msg_freed on gets show_msg_detail 1 and msg_freed 1
// stored.
Json setMessageNotificationConfig(ActionContext& context) {
  const std::int64_t user = context.user();
  Json config = setting(context, user, "message_notification", {{"show_msg_detail", 1}, {"msg_freed", 0}});
  bool changed = false;
  for (const char* key : {"show_msg_detail", "msg_freed"}) {
    if (const auto it = context.body.find(key); it != context.body.end()) {
      config[key] = flagValue(*it, key) ? 1 : 0;
      changed = true;
    }
  }
  if (!changed) throw BadInput("缺少参数：show_msg_detail");
  storeSetting(context, user, "message_notification", config);
  return done({{"config", config}});
}

Json getDeviceList(ActionContext& context) {
  const std::int64_t user = context.user();
  Json devices = Json::array();
  // The confirmed devices, and every device with a whole session now: the owner sees, and can end,
  // every session. A sign-in still waiting for its step is not listed under the name its signer chose.
  for (const Row& row : context.db.query("SELECT device_id, device_name, os_version, last_login FROM devices d"
                                         " WHERE user = ? AND (often = 1 OR EXISTS (SELECT 1 FROM sessions s"
                                         " WHERE s.user = d.user AND s.device_id = d.device_id AND s.step = 0"
                                         " AND s.expires_at > ?))"
                                         " ORDER BY last_login DESC",
                                         {user, context.now})) {
    // Times are kept in seconds and answered in milliseconds: 1700000000 goes out as
    // 1700000000000.
    devices.push_back({{"device_id", row.text(0)}, {"device_name", row.text(1)}, {"os_version", row.text(2)},
                       {"last_login_time", row.integer(3) * 1000}});
  }
  return done({{"devices", devices}});
}

// The DELETE is limited to the user's own rows, so another user's device id is answered as not
// existing and ends no session.
Json delDevice(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string deviceId = context.text("device_id");
  context.db.execute("DELETE FROM devices WHERE user = ? AND device_id = ?", {user, deviceId});
  // changes() counts the rows of the latest statement, so it is read before endSessions runs
  // further ones.
  if (context.db.changes() == 0) return answer(-1, "设备不存在");
  // Signing in there again starts over, with the checks of a new device.
  endSessions(context.db, user, deviceId);
  rotateImPassword(context, user);
  // The caller may delete the device it is calling from; its own session went with endSessions,
  // and the flag reports that through the context.
  if (deviceId == context.session->deviceId) context.sessionEnded = true;
  return done();
}

Json updateDevice(ActionContext& context) {
  const std::int64_t user = context.user();
  const std::string name = context.text("device_name");
  if (name.empty() || utf16Length(name) > kMaxDeviceName) return answer(-1, "设备名称应为1到30个字");
  // The rename names only the device: it is one of the signed-in user's own.
  context.db.execute("UPDATE devices SET device_name = ? WHERE device_id = ? AND user = ?",
                     {name, context.text("device_id"), user});
  // SQLite counts matched rows, not altered ones, so saving the same name again still succeeds;
  // zero means the user has no such device.
  if (context.db.changes() == 0) return answer(-1, "设备不存在");
  return done();
}

// Malformed bodies throw BadInput, while text the person can correct gets a -1 answer. The insert
// comes last, so one bad picture address refuses the whole feedback.
Json feedback(ActionContext& context) {
  context.user();
  const std::string author = context.session->bmrUserId;
  const auto it = context.body.find("feedback");
  if (it == context.body.end() || !it->is_object()) throw BadInput("缺少参数：feedback");
  const auto description = it->find("description");
  if (description == it->end() || !description->is_string()) throw BadInput("缺少参数：description");
  const std::string text = description->get<std::string>();
  if (text.find_first_not_of(' ') == std::string::npos) return answer(-1, "请输入反馈内容");
  if (utf16Length(text) > kMaxFeedbackLength) return answer(-1, "反馈内容不能超过200个字");
  Json pictures = Json::array();
  if (const auto pics = it->find("pics"); pics != it->end()) {
    if (!pics->is_array() || pics->size() > kMaxFeedbackPictures) throw BadInput("参数格式错误：pics");
    for (const Json& address : *pics) {
      if (!address.is_string() || address.get<std::string>().size() > kMaxAddressLength) {
        throw BadInput("参数格式错误：pics");
      }
      pictures.push_back(address);
    }
  }
  context.db.execute("INSERT INTO events (kind, user, payload, received_at) VALUES ('feedback', ?, ?, ?)",
                     {author, Json{{"description", text}, {"pics", pictures}}.dump(), context.now});
  return done();
}

std::optional<Json> announcement(Database& db, const std::string& name) {
  const auto row = db.queryOne("SELECT body FROM announcements WHERE name = ?", {name});
  if (!row) return std::nullopt;
  Json body = Json::parse(row->text(0), nullptr, false);
  // A discarded parse result is not an object either, so this one check covers broken text and
  // other JSON types.
  if (!body.is_object()) return std::nullopt;
  return body;
}

// Unlike configuration, this answers with a full set of fields when nothing is published. A
// published object is sent as it is, without filling in fields it lacks.
Json upgrade(ActionContext& context) {
  if (auto published = announcement(context.db, "upgrade")) return done({{"upgrade", *published}});
  return done({{"upgrade", {{"version_code", 0}, {"version", ""}, {"remark", ""}, {"forced", 0}, {"downloadurl", ""}}}});
}

// A start-up picture or an activity poster; without one the answer has no "config".
ActionHandler configuration(const std::string& name) {
  // The name is captured by copy because the handler outlives the reference parameter. The row is
  // read on each request, so a new announcement shows without a restart.
  return [name](ActionContext& context) {
    if (auto published = announcement(context.db, name)) return done({{"config", *published}});
    return done();
  };
}

// These names have to agree with the ones upgrade looks up and addSettingsActions passes to
// configuration; a name absent here cannot be published through announce.
bool isAnnouncement(const std::string& name) {
  return name == "upgrade" || name == "launch" || name == "cfn-launch" || name == "activity";
}

Json getImUserInfoV2(ActionContext& context) {
  const auto ids = context.body.find("im_user_id");
  if (ids == context.body.end() || !ids->is_array()) throw BadInput("缺少参数：im_user_id");
  if (ids->size() > kMaxListedIds) throw BadInput("一次最多查询500个用户");
  Json records = Json::array();
  for (const Json& id : *ids) {
    // Ids that are not strings or match no user are left out, so the answer can be shorter than
    // the request and must be matched by im_user_id, not by position.
    if (!id.is_string()) continue;
    const auto row = context.db.queryOne("SELECT name, avatar, im_user_id, id, bmr_user_id FROM users WHERE im_user_id = ?",
                                         {id.get<std::string>()});
    if (!row) continue;
    records.push_back({{"name", row->text(0)}, {"avatar", publicAddress(context.settings, row->text(1))}, {"im_user_id", row->text(2)},
                       {"user_id", row->text(3)}, {"bmr_user_id", row->text(4)}});
  }
  return done({{"im_user_info", records}});
}

}  // namespace

void announce(Database& db, const std::string& assignment) {
  // Splits at the first equals sign, so the JSON may contain more of them: launch={"a":"b=c"}
  // gives the name launch and keeps the rest intact.
  const auto equals = assignment.find('=');
  const std::string name = assignment.substr(0, equals);
  // Without an equals sign, name is the whole text and equals + 1 would wrap to 0, so npos is
  // refused before it is used.
  if (equals == std::string::npos || !isAnnouncement(name)) {
    throw BadInput("--announce takes NAME=JSON, NAME one of upgrade, launch, cfn-launch, activity");
  }
  const std::string text = assignment.substr(equals + 1);
  // Nothing after the equals sign withdraws the announcement, and upgrade then goes back to its
  // default answer. Withdrawing a name that has no row is no error.
  if (text.empty()) {
    db.execute("DELETE FROM announcements WHERE name = ?", {name});
    return;
  }
  const Json body = Json::parse(text, nullptr, false);
  if (!body.is_object()) throw BadInput("the announcement of " + name + " is a JSON object");
  if (name == "upgrade") {
    const auto code = body.find("version_code");
    if (code == body.end() || !code->is_number_integer() || code->get<std::int64_t>() < 0) {
      throw BadInput("an upgrade needs \"version_code\", the build number (0 or more)");
    }
  }
  db.execute("INSERT INTO announcements (name, body) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET body = excluded.body",
             {name, body.dump()});
}

int runAnnounce(const Options& options) {
  return runOnDatabase(options, [&](Database& db) {
    announce(db, options.announce);
    return std::string("announcements updated");
  });
}

// Each assignment replaces an entry already in the table under the same action name, so the order
// of registration matters if two groups share one.
void addSettingsActions(ActionTable& table) {
  table["get-pattern-lock"] = getPatternLock;
  table["set-pattern-lock"] = setPatternLock;
  table["set-main-page"] = setMainPage;
  table["get-message-notification-config"] = getMessageNotificationConfig;
  table["set-message-notification-config"] = setMessageNotificationConfig;
  table["get-device-list"] = getDeviceList;
  table["del-device"] = delDevice;
  table["update-device"] = updateDevice;
  table["pv"] = [](ActionContext& context) { return recordUsageReport(context, "pv"); };
  table["upload-events"] = [](ActionContext& context) { return recordUsageReport(context, "events"); };
  table["upgrade"] = upgrade;
  table["feedback"] = feedback;
  table["get-launch-config"] = configuration("launch");
  table["get-cfn-launch-config"] = configuration("cfn-launch");
  table["get-activity-config"] = configuration("activity");
  table["get-im-user-info-v2"] = getImUserInfoV2;
}

}  // namespace cfserver
