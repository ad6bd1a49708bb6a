#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// The thread rows of the messages tab: the app server's per-app threads and the IM conversations
// in one shape. These are the pure parts of the list (merge, reads with defaults, badge sum), so
// the screen, the benchmark and the tests share one road. Any thread.
namespace MessageThreadList {

// A thread row, never changed once shared: a change replaces the row with a changed copy, so lists
// (and merges on other threads) share rows without copying them.
using Row = std::shared_ptr<const Value>;
using Rows = std::vector<Row>;
Rows rowsOf(Value array);  // the entries of an array (moved), else none
Value valueOf(const Rows& rows);

// "ud_msg_stick+<user id>": the pins of that user, {app_code, timestamp} in pinning order.
std::string pinStoreKey(const std::string& userId);

// The shown list: IM rows first when IM is enabled, then server rows; pinned threads lifted to the
// top (the latest pin first, every row of a pinned code), the rest newest first by the text of
// "last_msg_time" (rows without one last; equal times keep their gathered order). Rows are kept
// whole; entries that are not dictionaries take part as empty rows.
Rows merge(const Rows& imRows, const Rows& serverRows, bool imEnabled, const Value& pins);
Value merge(const Value& imRows, const Value& serverRows, bool imEnabled, const Value& pins);

// The sum of "new_msg_count" over the dictionary rows that are not muted ("is_avoid_disturbing" 1).
long unreadTotal(const Value& rows);
long unreadTotal(const Rows& rows);
// The tab badge text for a total: none (""), the number, or "99+" from 100.
std::string badgeText(long total);

// Field readers with the list's defaults.
std::string text(const Value& row, const char* key);
long integer(const Value& row, const char* key, long fallback);
bool isIm(const Value& row);

// What a "get-message-list" answer gives the list (read on any thread, off the main one for a long
// list): whether the envelope was accepted ("success" and "code" 1), then its tip (the dictionary, or
// null when there is none) and its "message_list" rows (none when it is no array).
struct ServerAnswer {
  bool accepted = false;
  Value tip;
  Rows rows;
};
ServerAnswer readServerAnswer(const std::string& text);

// `fresh` with every row equal to a row of `previous` (the same thread, the same fields) replaced by
// that row, so a list that did not change keeps its rows and the cache's writer their encodings.
Rows keepUnchanged(Rows fresh, const Rows& previous);

// A copy of `rows` where the first dictionary row whose "app_code" is `code` (and, when
// onlyUnread, whose count is above 0) has "new_msg_count" 0; the index changed, or -1.
long clearCount(Value& rows, const std::string& code, bool onlyUnread);
long clearCount(Rows& rows, const std::string& code, bool onlyUnread);

// The list cache in the per-user folder: an SQLite file of the shown rows, one record per row with its
// place in the list, so a poll writes only the rows it added, removed or moved. The archive of the
// whole list that earlier builds wrote beside it is taken over (and removed) when the store is made.
inline constexpr const char* kCacheFile = "messagelist.sqlite";
inline constexpr const char* kLegacyCacheFile = "messagelist.fast";

// The list cache written away from the calling thread, on a writer queue, one write at a time. A list
// handed over while an older one still waits replaces it (the newest wins), and whatever waits is
// written before the process ends. The writer compares the list with the one it wrote last by the
// rows' identity and writes only the difference; a list whose rows are all the file's, in its order,
// writes nothing. Any thread.
void saveInBackground(const std::string& path, Rows rows);
// Writes whatever waits on the calling thread and returns once it is on disk (a reader of the
// cache calls it first).
void flushSaves();
// The cached list, in order, after whatever waits is written; the writer goes on from the rows it
// returns. Empty when there is none or it cannot be read: a cache holding an entry that is no
// dictionary is unreadable and removed, as every cache reader takes one (app/core/CacheFiles.h).
// Off the main thread for a long list.
Rows readCache(const std::string& path);
// The first cached row of the thread `code` (its "app_code" as text), looked up without reading the
// list; nothing from an unreadable cache, which is removed.
std::optional<Value> cachedThread(const std::string& path, const std::string& code);

}  // namespace MessageThreadList
