/*
 * Turns the body of a usage report into a bounded copy and stores it as one row of `events`. Both
 * report kinds build a fresh object from a fixed list of names, so a field outside the lists never
 * reaches the database. The copy is then serialised, its size charged to the budget, old reports
 * deleted when the day has changed, and the row inserted. A refused report therefore costs no
 * database work.
 */
#include "server/UsageReports.h"

#include <atomic>
#include <initializer_list>

#include "server/StorageBudget.h"

namespace cfserver {

namespace {

// A short scalar as it is kept: a text cut, a number or switch as it is; anything else is dropped.
std::optional<Json> keptScalar(const Json& value, std::size_t longest) {
  if (value.is_string()) return Json(utf16Prefix(value.get<std::string>(), longest));
  if (value.is_number() || value.is_boolean()) return value;
  return std::nullopt;
}

// A field that is missing, null, an array or an object is left out; a `from` that is no object
// gives {}.
Json keptFields(const Json& from, std::initializer_list<const char*> names, std::size_t longest = kMaxReportText) {
  Json kept = Json::object();
  if (!from.is_object()) return kept;
  for (const char* name : names) {
    const auto it = from.find(name);
    if (it == from.end()) continue;
    if (auto value = keptScalar(*it, longest)) kept[name] = std::move(*value);
  }
  return kept;
}

Json deviceReport(const Json& body) {
  Json report = keptFields(body, {"from"});
  if (const auto user = body.find("user_info"); user != body.end()) {
    report["user_info"] = keptFields(*user, {"tenant_id", "user_id", "user_name", "bmr_user_id"});
  }
  if (const auto device = body.find("device_info"); device != body.end()) {
    report["device_info"] = keptFields(
        *device, {"os", "os_version", "deviceId", "version_name", "build_no", "device_model", "device_brand"});
  }
  return report;
}

Json eventsReport(const Json& body) {
  Json report = keptFields(body, {"bmr_user_id"});
  Json kept = Json::array();
  if (const auto events = body.find("events"); events != body.end()) {
    // The batch is refused whole: 51 events throw before one is copied. A body without `events`
    // gives an empty list.
    if (!events->is_array() || events->size() > kMaxEventsABatch) throw BadInput("参数格式错误：events");
    for (const Json& event : *events) {
      Json record =
          keptFields(event, {"bmr_user_id", "user_id", "tenant_id", "device_id", "event_type", "start_time", "end_time"});
      // An element that is no object still takes its place, as {}.
      if (!event.is_object()) {
        kept.push_back(std::move(record));
        continue;
      }
      // Read apart from the others because its limit is 1024 units instead of 128.
      if (auto id = keptFields(event, {"event_id"}, kMaxEventId); !id.empty()) record["event_id"] = id["event_id"];
      if (const auto value = event.find("event_value"); value != event.end()) record["event_value"] = *value;
      kept.push_back(std::move(record));
    }
  }
  report["events"] = std::move(kept);
  return report;
}

// The day whose reports past their age were last deleted.
std::atomic<std::int64_t> agedOn{-1};

}  // namespace

Json recordUsageReport(ActionContext& context, const std::string& kind) {
  const Json report = kind == "pv" ? deviceReport(context.body) : eventsReport(context.body);
  // Serialised once, so the size charged is the size stored.
  const std::string payload = report.dump();
  if (StorageBudget* budget = context.settings.usage) {
    switch (budget->take(context.clientAddress, payload.size())) {
      case StorageBudget::Refusal::None: break;
      case StorageBudget::Refusal::DiskTight: return answer(-1, "服务器存储空间不足，请稍后再试");
      default: return answer(-1, "上报过于频繁，请稍后再试");
    }
  }
  const std::int64_t today = context.now / 86400;
  // The exchange is atomic: of several threads meeting a new day, one sees the old number and
  // deletes. Starting from -1, the first report after a start deletes too.
  if (agedOn.exchange(today) != today) {
    deleteUsageReportsBefore(context.db, context.now - std::int64_t{context.settings.keepUsageDays} * 86400);
  }
  // Reports count for the signed-in user; before a sign-in they belong to nobody.
  context.db.execute("INSERT INTO events (kind, user, payload, received_at) VALUES (?, ?, ?, ?)",
                     {kind, context.session ? context.session->bmrUserId : std::string(), payload, context.now});
  return done();
}

}  // namespace cfserver
