#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class MessageSearchPage;

// The search over the message streams' index files ("*.fastSearch" in the user's folder): the
// message group of a typed keyword or a spoken sentence. Main thread.
class LocalMessageSearch final {
 public:
  struct Query {
    std::string keyword;
    // Without one the group holds at most five records; with "消息" every match.
    std::optional<std::string> groupId;
    // 1: a spoken sentence matched by the voice rule with the word split.
    long searchAction = 0;
    const Value* fenci = nullptr;
  };
  // The message group, or nothing when nothing matched (or the group id is another one).
  static std::optional<Value> search(const Query& query);
  // The same group whose rows hold only what a result row shows ("name", "dept", "avatar"), with the
  // page that makes each match's full record when it is opened: a "more" page holds thousands.
  struct Paged {
    Value group;
    std::shared_ptr<const MessageSearchPage> page;
  };
  static std::optional<Paged> searchPage(const Query& query);
  // The index files of the user's folder, read and prepared ahead of the first keystroke.
  static void prepare();
  // Forgets what was read (tests; the next search reads the files again).
  static void clearCache();

  // One result record (every key present; "native" only when the file has one).
  static Value makeRecord(const std::string& title, const std::string& appName, const std::string& dept,
                          const std::string& url, const Value& msg, bool isapp, const std::string& appCode,
                          const std::string& openurl, const std::string& appLogo, const std::string& desc,
                          const std::string& msgTime, const std::string& picurl, const std::string& appSecret,
                          const Value& appType, const Value* native);

  LocalMessageSearch() = delete;
};

// The matches of one message search in the group's order; each full record is made when asked for.
class MessageSearchPage {
 public:
  virtual ~MessageSearchPage() = default;
  virtual std::size_t size() const = 0;
  // The result record of the match at that index (every key, as the search's records have them).
  virtual Value record(std::size_t index) const = 0;
};
