#include "app/messages/MessageThreadList.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/Utility.h"

namespace MessageThreadList {

namespace {

const Value& emptyRow() {
  static const Value empty = Value::object();
  return empty;
}

const Value& rowOf(const Value& entry) { return entry.is_object() ? entry : emptyRow(); }

double pinStamp(const Value& pin) {
  const Value stamp = Utility::numberWithObject(rowOf(pin).value("timestamp", Value()), 0);
  return stamp.is_number() ? stamp.get<double>() : 0;
}

}  // namespace

std::string pinStoreKey(const std::string& userId) { return "ud_msg_stick+" + userId; }

std::string text(const Value& row, const char* key) {
  return Utility::noneNullString(rowOf(row).value(key, Value()));
}

long integer(const Value& row, const char* key, long fallback) {
  const Value number = Utility::numberWithObject(rowOf(row).value(key, Value()), static_cast<double>(fallback));
  return number.is_number() ? static_cast<long>(std::trunc(number.get<double>())) : fallback;
}

bool isIm(const Value& row) { return text(row, "msg_type") == "im"; }

Value merge(const Value& imRows, const Value& serverRows, bool imEnabled, const Value& pins) {
  std::vector<const Value*> gathered;
  if (imEnabled && imRows.is_array()) {
    for (const Value& row : imRows) gathered.push_back(&row);
  }
  if (serverRows.is_array()) {
    for (const Value& row : serverRows) gathered.push_back(&row);
  }

  Value result = Value::array();
  if (pins.is_array() && !pins.empty()) {
    std::vector<const Value*> order;
    for (const Value& pin : pins) order.push_back(&pin);
    std::stable_sort(order.begin(), order.end(),
                     [](const Value* a, const Value* b) { return pinStamp(*a) > pinStamp(*b); });
    for (const Value* pin : order) {
      const std::string code = text(*pin, "app_code");
      auto moved = std::stable_partition(gathered.begin(), gathered.end(),
                                         [&code](const Value* row) { return text(*row, "app_code") != code; });
      for (auto it = moved; it != gathered.end(); ++it) result.push_back(**it);
      gathered.erase(moved, gathered.end());
    }
  }

  // Keys read once: the sort compares each row many times.
  struct Keyed {
    const Value* row;
    std::string time;
    bool hasTime;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(gathered.size());
  for (const Value* row : gathered) {
    const bool has = row->is_object() && row->contains("last_msg_time") && !(*row)["last_msg_time"].is_null();
    keyed.push_back({row, has ? text(*row, "last_msg_time") : std::string(), has});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.hasTime != b.hasTime) return a.hasTime;
    return a.time > b.time;
  });
  for (const Keyed& entry : keyed) result.push_back(*entry.row);
  return result;
}

long unreadTotal(const Value& rows) {
  long total = 0;
  if (!rows.is_array()) return 0;
  for (const Value& row : rows) {
    if (!row.is_object() || integer(row, "is_avoid_disturbing", -1) == 1) continue;
    total += integer(row, "new_msg_count", 0);
  }
  return total;
}

std::string badgeText(long total) {
  if (total <= 0) return "";
  if (total >= 100) return "99+";
  return std::to_string(total);
}

long clearCount(Value& rows, const std::string& code, bool onlyUnread) {
  if (!rows.is_array()) return -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Value& row = rows[i];
    if (!row.is_object() || text(row, "app_code") != code) continue;
    if (onlyUnread && integer(row, "new_msg_count", 0) <= 0) continue;
    row["new_msg_count"] = 0;
    return static_cast<long>(i);
  }
  return -1;
}

}  // namespace MessageThreadList
