/*
 * Builds and edits the thread list as plain data, with no screen and no shared state of its own.
 * Arrays become vectors of shared, constant rows; merging, reusing and counting then work on the
 * pointers, and a change to a shared row is made on a copy that takes its place. A server answer
 * passes through readServerAnswer, keepUnchanged and merge in turn, and unreadTotal and badgeText
 * turn the result into a badge. The overloads on Value serve callers that hold a whole array.
 */
#include "app/messages/MessageThreadList.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/Utility.h"
#include "app/core/ValueFields.h"

namespace MessageThreadList {

namespace {

// A pin that is no dictionary, or has no usable timestamp, counts as 0 and so sorts behind pins
// with a later time.
double pinStamp(const Value& pin) {
  const Value stamp = Utility::numberWithObject(pin.is_object() ? pin.value("timestamp", Value()) : Value(), 0);
  return stamp.is_number() ? stamp.get<double>() : 0;
}

}  // namespace

Rows rowsOf(Value array) {
  Rows rows;
  if (!array.is_array()) return rows;
  rows.reserve(array.size());
  for (Value& entry : array) rows.push_back(std::make_shared<const Value>(std::move(entry)));
  return rows;
}

Value valueOf(const Rows& rows) {
  Value array = Value::array();
  for (const Row& row : rows) array.push_back(row ? *row : Value());
  return array;
}

std::string pinStoreKey(const std::string& userId) { return "ud_msg_stick+" + userId; }

std::string text(const Value& row, const char* key) { return ValueFields::text(row, key); }

long integer(const Value& row, const char* key, long fallback) { return ValueFields::wholeNumber<long>(row, key, fallback); }

bool isIm(const Value& row) { return text(row, "msg_type") == "im"; }

namespace {

// The row's app code without a copy when it is text (the usual case).
bool hasCode(const Value& row, const std::string& code) {
  // A row without an app code matches the empty code and no other, the same answer that reading
  // the field as text would give.
  if (!row.is_object()) return code.empty();
  const auto found = row.find("app_code");
  if (found == row.end()) return code.empty();
  if (found->is_string()) return found->get_ref<const std::string&>() == code;
  return Utility::noneNullString(*found) == code;
}

}  // namespace

Rows merge(const Rows& imRows, const Rows& serverRows, bool imEnabled, const Value& pins) {
  static const Value empty = Value::object();
  Rows gathered;
  gathered.reserve((imEnabled ? imRows.size() : 0) + serverRows.size());
  if (imEnabled) gathered.insert(gathered.end(), imRows.begin(), imRows.end());
  gathered.insert(gathered.end(), serverRows.begin(), serverRows.end());
  const auto rowOf = [](const Row& row) -> const Value& { return row ? *row : empty; };

  Rows result;
  result.reserve(gathered.size());
  if (pins.is_array() && !pins.empty()) {
    std::vector<const Value*> order;
    for (const Value& pin : pins) order.push_back(&pin);
    // Sorts pointers, so the pins are not copied, and the stable sort keeps pins with equal stamps
    // in their stored order.
    std::stable_sort(order.begin(), order.end(),
                     [](const Value* a, const Value* b) { return pinStamp(*a) > pinStamp(*b); });
    for (const Value* pin : order) {
      const std::string code = text(*pin, "app_code");
      // Moves the rows of this code to the back, both groups keeping their order, then takes them
      // out of gathered. For rows A, B, A, C and pins C at 5 and A at 9, the result starts A, A, C
      // and only B is left to sort by time. A second pin of the same code finds nothing, so no row
      // shows twice.
      auto moved = std::stable_partition(gathered.begin(), gathered.end(),
                                         [&](const Row& row) { return !hasCode(rowOf(row), code); });
      result.insert(result.end(), moved, gathered.end());
      gathered.erase(moved, gathered.end());
    }
  }

  // Keys read once: the sort compares each row many times. A text time is read in place (the rows
  // are shared and never changed); another kind is kept as its text.
  struct Keyed {
    Row row;
    // Points into the Value that `row` keeps alive, so moving the row pointer leaves it valid. It
    // must not point at `converted`, whose characters may move along with the entry.
    const std::string* time;  // null: `converted` holds it
    std::string converted;
    bool hasTime;
    const std::string& timeText() const { return time ? *time : converted; }
  };
  std::vector<Keyed> keyed;
  keyed.reserve(gathered.size());
  for (Row& row : gathered) {
    const Value& r = rowOf(row);
    const auto found = r.is_object() ? r.find("last_msg_time") : r.end();
    const bool has = r.is_object() && found != r.end() && !found->is_null();
    if (has && found->is_string()) {
      keyed.push_back({std::move(row), &found->get_ref<const std::string&>(), std::string(), true});
    } else {
      keyed.push_back({std::move(row), nullptr, has ? Utility::noneNullString(*found) : std::string(), has});
    }
  }
  std::vector<const Keyed*> sorted;
  sorted.reserve(keyed.size());
  for (const Keyed& entry : keyed) sorted.push_back(&entry);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Keyed* a, const Keyed* b) {
    // Rows with a time come first, then the greater text: "10:05" stands above "09:50". This is a
    // comparison of characters, so it follows the clock only for times written in the same
    // fixed-width form.
    if (a->hasTime != b->hasTime) return a->hasTime;
    return a->timeText() > b->timeText();
  });
  for (const Keyed* entry : sorted) result.push_back(entry->row);
  return result;
}

Value merge(const Value& imRows, const Value& serverRows, bool imEnabled, const Value& pins) {
  return valueOf(merge(rowsOf(imRows), rowsOf(serverRows), imEnabled, pins));
}

ServerAnswer readServerAnswer(const std::string& text) {
  ServerAnswer answer;
  Value envelope = Utility::parseHttpResponse(text);
  // Acceptance depends on the envelope alone: an accepted answer without a data dictionary or a
  // list still counts, with no rows, and so can empty the list.
  answer.accepted = ValueFields::isOne(envelope["success"]) && ValueFields::isOne(envelope["code"]);
  if (!answer.accepted) return answer;
  Value& data = envelope["data"];
  if (!data.is_object()) return answer;
  const auto tip = data.find("tip");
  if (tip != data.end() && tip->is_object()) answer.tip = std::move(*tip);
  const auto list = data.find("message_list");
  if (list != data.end()) answer.rows = rowsOf(std::move(*list));
  return answer;
}

Rows keepUnchanged(Rows fresh, const Rows& previous) {
  if (previous.empty()) return fresh;
  // The rows of each thread's code; a thread seldom has more than one.
  std::unordered_multimap<std::string_view, const Row*> byCode;
  // The keys are views into the strings of `previous`, which must therefore outlive the map. The
  // lookup by code spares comparing every fresh row with every old one.
  byCode.reserve(previous.size());
  const auto codeOf = [](const Row& row) -> std::optional<std::string_view> {
    if (!row || !row->is_object()) return std::nullopt;
    const auto code = row->find("app_code");
    if (code == row->end() || !code->is_string()) return std::nullopt;
    return std::string_view(code->get_ref<const std::string&>());
  };
  for (const Row& row : previous) {
    if (const auto code = codeOf(row)) byCode.emplace(*code, &row);
  }
  for (Row& row : fresh) {
    const auto code = codeOf(row);
    if (!code) continue;
    const auto [begin, end] = byCode.equal_range(*code);
    for (auto it = begin; it != end; ++it) {
      // The whole row is compared, not just its code, so a thread with one changed field keeps its
      // fresh row. Rows whose code is not text are left as they came.
      if (*(*it->second) == *row) {
        row = *it->second;
        break;
      }
    }
  }
  return fresh;
}

long unreadTotal(const Rows& rows) {
  long total = 0;
  for (const Row& row : rows) {
    if (!row || !row->is_object() || integer(*row, "is_avoid_disturbing", -1) == 1) continue;
    // Counts near the type's end would overflow the sum: the total stops at the type's end.
    const long count = integer(*row, "new_msg_count", 0);
    // An overflow can only happen when the total and the count have the same sign, so the sign of
    // the count tells which end was passed.
    if (__builtin_add_overflow(total, count, &total)) {
      total = count > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
    }
  }
  return total;
}

long unreadTotal(const Value& rows) { return unreadTotal(rowsOf(rows)); }

std::string badgeText(long total) {
  if (total <= 0) return "";
  if (total >= 100) return "99+";
  return std::to_string(total);
}

long clearCount(Rows& rows, const std::string& code, bool onlyUnread) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (!row || !row->is_object() || !hasCode(*row, code)) continue;
    // Goes on to later rows with the same code, so a read row does not hide an unread one behind
    // it.
    if (onlyUnread && integer(*row, "new_msg_count", 0) <= 0) continue;
    // The row may be shared with other lists, so the count is cleared in a copy and only this
    // list's pointer changes.
    Value changed = *row;
    changed["new_msg_count"] = 0;
    rows[i] = std::make_shared<const Value>(std::move(changed));
    return static_cast<long>(i);
  }
  return -1;
}

// Same search as above, but the array owns its entries, so the count is changed in place.
long clearCount(Value& rows, const std::string& code, bool onlyUnread) {
  if (!rows.is_array()) return -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Value& row = rows[i];
    if (!row.is_object() || !hasCode(row, code)) continue;
    if (onlyUnread && integer(row, "new_msg_count", 0) <= 0) continue;
    row["new_msg_count"] = 0;
    return static_cast<long>(i);
  }
  return -1;
}

}  // namespace MessageThreadList
