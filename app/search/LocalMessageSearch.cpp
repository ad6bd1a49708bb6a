/*
 * Answers a message search from the index files in the documents folder. findMatches lists the
 * files, gets each through readFile, which keeps prepared files in one process-wide cache, marks
 * candidates with textMatches and adds the voice rule for spoken queries. search turns the matches
 * into full records at once; searchPage makes light rows and hands out a Page that builds a full
 * record on request. Matches point into the prepared files, so they have to travel with the shared
 * pointers that keep those files alive.
 */
#include "app/search/LocalMessageSearch.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/core/CacheFiles.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/search/SearchHelper.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"

namespace {

// A record of another shape or without the key gives "", so callers need not check what the server
// sent.
std::string field(const Value& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

// One thing of a message that can be found: an article of a news message, or the message as a
// whole for the other types. An empty title or description has no prepared text, so a keyword
// cannot hit it.
struct Candidate {
  std::string title, desc, url, picurl;
  std::string descWithoutTags;
  // The description as a result row shows it: without tags, on one line.
  std::string dept;
  // Prepared for matching: the title, and the description without its tags.
  std::optional<SearchableText> titleText, descText;
};

// The candidates share one copy of the message. manyArticles is true for news with two or more
// articles and decides in findMatches whether a surplus match ends just this message or the whole
// search.
struct Message {
  std::shared_ptr<const Value> msg;
  std::string msgTime;
  bool manyArticles = false;
  std::vector<Candidate> candidates;
};

// size and modified are the file's attributes at the time of reading; readFile compares them to
// tell whether the entry still holds. Once built, the object is handed out as const, so pointers
// into its vectors stay good as long as it lives.
struct IndexFile {
  std::uint64_t size = 0;
  Clock::time_point modified;
  std::string appCode, appName, appLogo, openurl, appSecret;
  bool isapp = true;
  Value appType = 0;
  std::optional<Value> native;
  std::vector<Message> messages;
  // Every candidate's prepared texts in one run, each ended by a NUL, so a keystroke searches the
  // file's texts in one pass; `starts` holds where each candidate's texts begin, in message order.
  std::string texts;
  // One entry for each candidate, also for one without texts, whose start then equals the start of
  // the next candidate.
  std::vector<std::size_t> starts;
};

// Which candidates of the file (in message order) have a prepared text holding the keyword.
std::vector<bool> textMatches(const IndexFile& file, const std::string& lowerKeyword) {
  // An empty keyword marks nothing; memmem would find it at every place.
  std::vector<bool> matched(file.starts.size(), false);
  if (lowerKeyword.empty()) return matched;
  if (lowerKeyword.find('\0') != std::string::npos) {
    // A keyword with a NUL could run across the ends of texts: each text on its own.
    std::size_t index = 0;
    // index counts candidates across messages, in the same order in which readFile filled
    // `starts`.
    for (const Message& message : file.messages) {
      for (const Candidate& c : message.candidates) {
        matched[index++] = SearchHelper::isFindResult(c.titleText ? &*c.titleText : nullptr, lowerKeyword,
                                                      c.descText ? &*c.descText : nullptr);
      }
    }
    return matched;
  }
  const char* const begin = file.texts.data();
  const std::size_t size = file.texts.size();
  std::size_t from = 0;
  while (from < size) {
    const void* found = memmem(begin + from, size - from, lowerKeyword.data(), lowerKeyword.size());
    if (!found) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - begin);
    // The owner is the last candidate that starts at or before the hit. With starts 0, 10, 10, 25
    // and a hit at 12, upper_bound gives entry 3 and the owner is entry 2; entry 1 has the same
    // start but no text. A hit cannot span two texts, since the keyword holds no NUL here and each
    // text ends with one.
    const auto next = std::upper_bound(file.starts.begin(), file.starts.end(), at);
    matched[static_cast<std::size_t>(next - file.starts.begin()) - 1] = true;
    // The rest of this candidate's texts need no look.
    if (next == file.starts.end()) break;
    from = *next;
  }
  return matched;
}

// Typing asks for every keystroke; the files change only when a stream loads messages, so each is
// read and prepared once per change of its size or time.
std::map<std::string, std::shared_ptr<const IndexFile>>& cache() {
  // Keyed by the full path. The map shares its entries with the results given out, so dropping one
  // here does not invalidate a page that is still open.
  static std::map<std::string, std::shared_ptr<const IndexFile>> files;
  return files;
}

// Each break becomes one space, so "\r\n" gives two and the length stays the same.
std::string oneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

Candidate candidate(const std::string& title, const std::string& desc, const std::string& url,
                    const std::string& picurl) {
  // The braces fill the fields in the order of their declaration; a field added in the middle of
  // Candidate shifts the values behind it.
  Candidate c{title, desc, url, picurl, desc.empty() ? std::string() : NSString_VTCategory::clearHtml(desc),
              std::string(), std::nullopt, std::nullopt};
  c.dept = oneLine(c.descWithoutTags);
  if (!title.empty()) c.titleText = SearchableText::of(title);
  // Tested on the raw description but prepared from the one without tags, so the keyword is
  // compared with what the reader sees and not with markup.
  if (!desc.empty()) c.descText = SearchableText::of(c.descWithoutTags);
  return c;
}

// Gives nothing for an element that is no object or has no content object; the caller leaves it
// out. Every other message gets at least one candidate, even if that has no texts.
std::optional<Message> messageOf(const Value& msg) {
  if (!msg.is_object()) return std::nullopt;
  const Value content = msg.value("msg_content", Value());
  if (!content.is_object()) return std::nullopt;
  // The message is copied, because the archive it came from is gone once readFile returns.
  Message message{std::make_shared<const Value>(msg), field(msg, "msg_time"), false, {}};
  const std::string type = field(msg, "msg_type");
  if (type == "text") {
    message.candidates.push_back(candidate("", field(content, "content"), "", ""));
  } else if (type == "oa") {
    const Value body = content.value("body", Value());
    message.candidates.push_back(body.is_object()
                                     ? candidate(field(body, "title"), field(body, "content"), field(content, "message_url"), "")
                                     : candidate("", "", field(content, "message_url"), ""));
  } else if (type == "news" && content.value("articles", Value()).is_array() &&
             !content["articles"].empty()) {
    // Reading a constant value by key requires that the key exists; the condition of this branch
    // has made sure of it.
    const Value& articles = content["articles"];
    message.manyArticles = articles.size() > 1;
    for (const Value& article : articles) {
      message.candidates.push_back(
          candidate(field(article, "title"), field(article, "description"), field(article, "url"), field(article, "picurl")));
    }
  } else {
    // An unknown type, or news without articles, cannot be found by its text, but a spoken query
    // can still match it by app code and message time.
    message.candidates.push_back(candidate("", "", "", ""));
  }
  return message;
}

// Gives the prepared file from the cache while size and modification time are both unchanged, else
// reads it anew. A file that cannot be read or has no messages gives nullptr and is not
// remembered, so the next call tries it again.
std::shared_ptr<const IndexFile> readFile(const std::string& path, const std::string& name,
                                          const NSFileManager::Attributes& attributes) {
  auto& files = cache();
  if (const auto it = files.find(path);
      it != files.end() && it->second->size == attributes.size && it->second->modified == attributes.modificationDate) {
    return it->second;
  }
  // Dropped before the read, so a file that has become unreadable does not leave its old content
  // behind.
  files.erase(path);
  // The stream writes its pages as the server sends them: an element of another shape is skipped
  // (messageOf), not a reason to lose the app's whole index.
  const std::optional<Value> archive = CacheFiles::read(path, [](const Value& archive) {
    // An archive without a "msglist" passes this check and ends at the empty list below; one whose
    // "msglist" is no array fails it.
    const auto list = archive.is_object() ? archive.find("msglist") : archive.end();
    return archive.is_object() && (list == archive.end() || list->is_array());
  });
  if (!archive) return nullptr;
  const Value list = archive->value("msglist", Value());
  if (!list.is_array() || list.empty()) return nullptr;
  auto file = std::make_shared<IndexFile>();
  file->size = attributes.size;
  file->modified = attributes.modificationDate;
  // "MessageSearchList_<app code>_<title>": the app's code and name, when the name splits in three.
  const std::string stem = name.substr(0, name.size() - std::string(".fastSearch").size());
  std::vector<std::string> parts;
  // Splits at every underscore and keeps empty parts: "MessageSearchList_12_News" gives
  // "MessageSearchList", "12" and "News".
  for (std::size_t start = 0;;) {
    const std::size_t underscore = stem.find('_', start);
    parts.push_back(stem.substr(start, underscore == std::string::npos ? std::string::npos : underscore - start));
    if (underscore == std::string::npos) break;
    start = underscore + 1;
  }
  if (parts.size() == 3) {
    file->appCode = parts[1];
    file->appName = parts[2];
  }
  file->appLogo = field(*archive, "appLogo");
  file->isapp = Utility::boolWithObject(archive->value("isapp", Value()), true);
  file->openurl = field(*archive, "openurl");
  file->appSecret = field(*archive, "app_secret");
  file->appType = Utility::numberWithObject(archive->value("app_type", Value()), 0);
  // A null counts as absent, so the records of this file get no "native" key.
  if (const auto native = archive->find("native"); native != archive->end() && !native->is_null()) {
    file->native = *native;
  }
  for (const Value& msg : list) {
    if (std::optional<Message> message = messageOf(msg)) file->messages.push_back(std::move(*message));
  }
  // Runs over the kept messages, not over the raw list: skipped elements have no candidates, and
  // counting them would shift each later entry of `starts` against the loops that read it.
  for (const Message& message : file->messages) {
    for (const Candidate& c : message.candidates) {
      file->starts.push_back(file->texts.size());
      for (const std::optional<SearchableText>& text : {c.titleText, c.descText}) {
        if (!text) continue;
        for (const std::string* part : {&text->lower, &text->pinyinLower}) {
          file->texts += *part;
          file->texts += '\0';
        }
      }
    }
  }
  // Stored last, so the cache holds only files that are fully prepared.
  files[path] = file;
  return file;
}

// The index files of the user's folder in the folder's order, with their attributes.
std::vector<std::pair<std::string, std::string>> indexFiles() {
  std::vector<std::pair<std::string, std::string>> out;
  const std::string folder = Utility::documentsDirectory();
  const auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(folder);
  // A folder that cannot be listed counts as one without index files.
  if (!names) return out;
  static const std::string kExtension = ".fastSearch";
  for (const std::string& name : *names) {
    // The length test comes first, so the comparison starts inside the name; a file called just
    // ".fastSearch" is passed over.
    if (name.size() <= kExtension.size() || name.compare(name.size() - kExtension.size(), kExtension.size(), kExtension))
      continue;
    out.emplace_back(folder + "/" + name, name);
  }
  return out;
}

}  // namespace

Value LocalMessageSearch::makeRecord(const std::string& title, const std::string& appName, const std::string& dept,
                                     const std::string& url, const Value& msg, bool isapp, const std::string& appCode,
                                     const std::string& openurl, const std::string& appLogo, const std::string& desc,
                                     const std::string& msgTime, const std::string& picurl,
                                     const std::string& appSecret, const Value& appType, const Value* native) {
  // Filled in place: a full page makes thousands, and a braced list copies every entry twice.
  Value record = Value::object();
  // The reference points into `record` and is good as long as that stays an object.
  Value::object_t& fields = record.get_ref<Value::object_t&>();
  // A message without a title, such as a plain text, goes under the name of its app.
  fields.emplace("name", title.empty() ? appName : title);
  fields.emplace("description", desc);
  fields.emplace("dept", oneLine(dept));
  fields.emplace("url", url);
  fields.emplace("avatar", appLogo);
  fields.emplace("msg", msg);
  fields.emplace("isapp", isapp);
  fields.emplace("appCode", appCode);
  fields.emplace("appName", appName);
  fields.emplace("openurl", openurl);
  fields.emplace("msg_time", msgTime);
  fields.emplace("picurl", picurl);
  fields.emplace("app_secret", appSecret);
  fields.emplace("app_type", appType);
  if (native) record["native"] = *native;
  return record;
}

// The results are dropped here on purpose: readFile leaves them in the cache under the same path
// and attributes that findMatches will ask with.
void LocalMessageSearch::prepare() {
  NSFileManager& files = NSFileManager::defaultManager();
  for (const auto& [path, name] : indexFiles()) {
    if (const auto attributes = files.attributesOfItemAtPath(path); attributes && !attributes->isDirectory) {
      readFile(path, name, *attributes);
    }
  }
}

// Pages already given out go on working, as they hold their files themselves.
void LocalMessageSearch::clearCache() { cache().clear(); }

namespace {

// Plain pointers into an IndexFile, valid only while the file is in Matches::held or otherwise
// kept.
struct Match {
  const IndexFile* file;
  const Message* message;
  const Candidate* candidate;
};

// The matches of a query in the group's order, the files they lie in and the matches counted.
struct Matches {
  std::vector<Match> found;
  std::vector<std::shared_ptr<const IndexFile>> held;
  // Can be greater than the number of matches kept: seven matching text messages in the first file
  // give five kept and a count of 6, for the search stops at the sixth.
  std::int32_t counter = 0;
  bool voice = false;
};

// Without a group id the first five matches in the order of files and messages are kept and then
// sorted among themselves. With the message group's id all are kept. Another id, or no match,
// gives nothing.
std::optional<Matches> findMatches(const LocalMessageSearch::Query& query) {
  if (query.groupId && *query.groupId != SearchHelper::kMessageGroup) return std::nullopt;
  const bool all = query.groupId.has_value();
  const bool voice = query.searchAction == 1;
  const std::string lowerKeyword = SearchHelper::lowercase(query.keyword);
  const Value noFenci = Value::object();
  // Both sides are constant values, so this binds without a copy; noFenci has to live as long as
  // the loop below uses it.
  const Value& fenci = query.fenci ? *query.fenci : noFenci;
  NSFileManager& fileManager = NSFileManager::defaultManager();

  Matches out;
  out.voice = voice;
  bool finished = false;
  for (const auto& [path, name] : indexFiles()) {
    const auto attributes = fileManager.attributesOfItemAtPath(path);
    if (!attributes || attributes->isDirectory) continue;
    const std::shared_ptr<const IndexFile> file = readFile(path, name, *attributes);
    if (!file) continue;
    const std::vector<bool> matched = textMatches(*file, lowerKeyword);
    std::size_t first = 0;  // the message's first candidate in `matched`
    for (const Message& message : file->messages) {
      std::size_t index = first;
      // Moved on before the candidates are looked at, so leaving their loop early does not put the
      // next message out of step with `matched`.
      first += message.candidates.size();
      for (const Candidate& c : message.candidates) {
        const bool textMatch = matched[index++];
        // Asked only when the text did not match, since the rule parses the message time on every
        // call that names a single time word.
        const bool match = textMatch || (voice && SearchHelper::voiceRuleBeyondText(query.keyword, fenci,
                                                                                    file->appCode, message.msgTime));
        if (!match) continue;
        ++out.counter;
        if (!all && out.found.size() >= 5) {
          // A sixth match only tells that there are more; it ends the message, or the whole search.
          if (!message.manyArticles) finished = true;
          break;
        }
        // The addresses stay good because the vectors of a prepared file no longer change.
        out.found.push_back({file.get(), &message, &c});
      }
      if (finished) break;
    }
    // Has to happen before the local pointer goes: if the cache drops this file later, the matches
    // still point into it.
    out.held.push_back(file);
    if (finished || (!all && out.found.size() >= 5)) break;
  }
  if (out.found.empty()) return std::nullopt;
  // Newest first by the text of the message time; equal times keep their order.
  std::stable_sort(out.found.begin(), out.found.end(),
                   [](const Match& a, const Match& b) { return a.message->msgTime > b.message->msgTime; });
  return out;
}

// Copies everything out of the file, so the record outlives both the match and the cache entry.
Value recordOf(const Match& match) {
  const Candidate& c = *match.candidate;
  const IndexFile& file = *match.file;
  return LocalMessageSearch::makeRecord(c.title, file.appName, c.descWithoutTags, c.url, *match.message->msg,
                                        file.isapp, file.appCode, file.openurl, file.appLogo, c.desc,
                                        match.message->msgTime, c.picurl, file.appSecret, file.appType,
                                        file.native ? &*file.native : nullptr);
}

// Spoken queries find their list under "records", typed ones under "contacts". total_count is the
// number counted, not the number of rows.
Value groupOf(Value records, const Matches& matches) {
  Value group = {{"type", "message"},
                 {"group_id", SearchHelper::kMessageGroup},
                 {"group_name", SearchHelper::kMessageGroup},
                 {"total_count", matches.counter}};
  group[matches.voice ? "records" : "contacts"] = std::move(records);
  return group;
}

// Owns the matches together with their files, so a row can be opened after the index file was read
// anew. An index past the end gives a null value.
class Page final : public MessageSearchPage {
 public:
  explicit Page(Matches matches) : matches_(std::move(matches)) {}
  std::size_t size() const override { return matches_.found.size(); }
  Value record(std::size_t index) const override {
    return index < matches_.found.size() ? recordOf(matches_.found[index]) : Value();
  }

 private:
  Matches matches_;
};

}  // namespace

std::optional<Value> LocalMessageSearch::search(const Query& query) {
  std::optional<Matches> matches = findMatches(query);
  if (!matches) return std::nullopt;
  Value records = Value::array();
  records.get_ref<Value::array_t&>().reserve(matches->found.size());
  for (const Match& match : matches->found) records.push_back(recordOf(match));
  return groupOf(std::move(records), *matches);
}

// Rows and matches are in the same order, so row i of the group belongs to record(i) of the page.
std::optional<LocalMessageSearch::Paged> LocalMessageSearch::searchPage(const Query& query) {
  std::optional<Matches> matches = findMatches(query);
  if (!matches) return std::nullopt;
  Value rows = Value::array();
  Value::array_t& list = rows.get_ref<Value::array_t&>();
  list.reserve(matches->found.size());
  for (const Match& match : matches->found) {
    const Candidate& c = *match.candidate;
    Value row = Value::object();
    Value::object_t& fields = row.get_ref<Value::object_t&>();
    fields.emplace("name", c.title.empty() ? match.file->appName : c.title);
    fields.emplace("dept", c.dept);
    fields.emplace("avatar", match.file->appLogo);
    list.push_back(std::move(row));
  }
  Value group = groupOf(std::move(rows), *matches);
  // Moving the matches comes last, since groupOf still reads their count and kind. The pointers
  // inside survive the move, because they point into the files and not into the Matches.
  return Paged{std::move(group), std::make_shared<const Page>(std::move(*matches))};
}
