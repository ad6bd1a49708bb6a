// The unified search: one keystroke's query over N phone-book people and N cached messages with its
// result list (a keyword nothing matches, a Chinese one, a pinyin one and a message hit), at 1k, 10k
// and 50k, beside a prefix test of every person's search keys; the "more" pages of people and of
// messages; and the search index of 10k people and messages built from nothing, over the pinyin
// converter alone.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/contacts/ContactObjectManager.h"
#include "app/core/HanziPinyin.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactListCell.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

namespace {

constexpr int kPeople = 10000;
constexpr int kMessages = 10000;
constexpr int kStreams = 20;
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "志强", "海燕", "建华"};
const char* const kSubjects[] = {"销售日报", "请假审批", "工程进度周报", "合同付款申请", "管理简讯", "成本核算"};

// The keystrokes by argument: "qqq" begins no key, is in no number and in no text or its pinyin, so
// every person and every message is read; "北京" the same in Chinese; a name's pinyin; a word of the
// message subjects that no name holds.
const char* const kKeywords[] = {"qqq", "北京", "wangwei", "审批"};

std::string nameOf(int i) {
  return std::string(kSurnames[i % std::size(kSurnames)]) + kGiven[(i / 7) % std::size(kGiven)] +
         (i % 5 == 0 ? "Lee" : "");
}

std::string textOf(int i) {
  return std::string(kSubjects[i % std::size(kSubjects)]) + "：" + nameOf(i * 3) + "提交的第" + std::to_string(i) +
         "号事项，请于本周内处理。<br/>项目：" + kSubjects[(i / 3) % std::size(kSubjects)];
}

using Book = std::vector<std::shared_ptr<ContactObject>>;

const Book& people(int count) {
  static std::map<int, Book> books;
  Book& out = books[count];
  if (!out.empty()) return out;
  for (int i = 0; i < count; ++i) {
    auto person = std::make_shared<ContactObject>();
    person->person_id = i;
    person->name = nameOf(i);
    person->phones = Value::array({{{"手机", "139" + std::to_string(10000000 + i)}}});
    for (const Value& key : Utility::getSearchKeyword(Value(person->name))) {
      person->arr_search_keyword.push_back(key.get<std::string>());
    }
    out.push_back(std::move(person));
  }
  return out;
}

// The message streams' index files of `count` messages over kStreams apps, in a home of their own
// (written once per size; the search keeps each size's prepared files apart by path).
void useIndexes(int count) {
  static std::set<int> written;
  Sandbox::setHome(runFolder("search-bench-" + std::to_string(count)));
  NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
  if (written.insert(count).second) {
    for (int s = 0; s < kStreams; ++s) {
      Value list = Value::array();
      for (int i = s; i < count; i += kStreams) {
        list.push_back({{"msg_type", i % 4 == 0 ? "oa" : "text"},
                        {"msg_time", "2026-03-" + std::to_string(10 + i % 18) + " 09:00:00"},
                        {"msg_content",
                         i % 4 == 0 ? Value{{"message_url", "http://x/" + std::to_string(i)},
                                            {"body", {{"title", kSubjects[i % std::size(kSubjects)]}, {"content", textOf(i)}}}}
                                    : Value{{"content", textOf(i)}}}});
      }
      FastCoder::archiveRootObject({{"appLogo", ""}, {"msglist", list}},
                                   Utility::documentsDirectory() + "/MessageSearchList_" + std::to_string(3000 + s) +
                                       "_应用" + std::to_string(s) + ".fastSearch");
    }
  }
  LocalMessageSearch::prepare();
}

// What one keystroke does offline: the phone-book step, the message step and the rows of the list.
// Or the "more" page of a group instead (every match of people, or of messages).
Value keystroke(const PhoneBookKeys& book, const std::string& keyword, VTContactListCell& row, std::size_t& rows,
                bool morePeople = false, bool moreMessages = false) {
  Value groups = Value::array();
  if (!moreMessages) groups = SearchHelper::searchLocalContact(book, keyword, morePeople, 0);
  if (moreMessages) {
    // The group page as the screen takes it: the rows it shows, a record made when one is opened.
    const LocalMessageSearch::Query query{keyword, SearchHelper::kMessageGroup, 0, nullptr};
    if (std::optional<LocalMessageSearch::Paged> page = LocalMessageSearch::searchPage(query)) {
      groups.push_back(std::move(page->group));
    }
  } else if (!morePeople) {
    const LocalMessageSearch::Query query{keyword, std::nullopt, 0, nullptr};
    if (std::optional<Value> messages = LocalMessageSearch::search(query)) groups.push_back(std::move(*messages));
  }
  // The rows a screen shows: the table fills only the cells in sight, however long the page.
  constexpr std::size_t kRowsInSight = 12;
  for (const Value& group : groups) {
    std::size_t shown = 0;
    for (const Value& record : group["contacts"]) {
      if (shown++ == kRowsInSight) break;
      row.updateCellWithContact(record, keyword, group.value("group_id", ""), group.value("type", ""));
      ++rows;
    }
  }
  return groups;
}

// Arguments: the number of people and of messages, the keystroke (kKeywords).
void BM_SearchKeystroke(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(1)];
  const int count = static_cast<int>(state.range(0));
  // Prepared once per read of the book, as the app does.
  const PhoneBookKeys book(people(count));
  useIndexes(count);
  auto row = VTContactListCell::initWithCellType(1, true, "searchCell");
  std::size_t rows = 0;
  Value groups;
  for (auto _ : state) groups = keystroke(book, keyword, *row, rows);
  benchmark::DoNotOptimize(rows);
  // What each keystroke stands for really happened.
  const bool found = !groups.empty();
  const bool messageHit = found && groups.back().value("group_id", "") == SearchHelper::kMessageGroup;
  const bool personHit = found && groups.front().value("group_id", "") == SearchHelper::kPhoneBookGroup;
  const long kind = state.range(1);
  if ((kind <= 1 && found) || (kind == 2 && !personHit) || (kind == 3 && (!messageHit || personHit))) {
    state.SkipWithError("the keyword did not find what it stands for");
  }
}

// The floor: each person's search keys, lower-cased ahead, tested for beginning with the keyword.
void BM_SearchKeysFloor(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(1)];
  const Book& book = people(static_cast<int>(state.range(0)));
  std::vector<std::vector<std::string>> keys;
  for (const auto& person : book) {
    keys.emplace_back();
    for (const std::string& key : person->arr_search_keyword) keys.back().push_back(SearchHelper::lowercase(key));
  }
  for (auto _ : state) {
    std::size_t matches = 0;
    for (const auto& personKeys : keys) {
      for (const std::string& key : personKeys) {
        if (key.compare(0, keyword.size(), keyword) == 0) {
          ++matches;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(matches);
  }
}

// The "more" pages at 10k + 10k: argument 0 every person answering "wang", 1 every message "审批".
void BM_SearchMorePage(benchmark::State& state) {
  const PhoneBookKeys book(people(kPeople));
  useIndexes(kMessages);
  auto row = VTContactListCell::initWithCellType(1, true, "searchCell");
  const bool messages = state.range(0) == 1;
  std::size_t rows = 0;
  Value groups;
  for (auto _ : state) groups = keystroke(book, messages ? "审批" : "wang", *row, rows, !messages, messages);
  benchmark::DoNotOptimize(rows);
  if (groups.empty() || groups[0]["contacts"].size() <= 5) state.SkipWithError("the page holds no more than five");
}

// The index from nothing: every person's search keys made and packed, and every cached message read
// and prepared.
void BM_SearchIndexBuild(benchmark::State& state) {
  useIndexes(kMessages);
  const Book& book = people(kPeople);
  for (auto _ : state) {
    std::size_t keys = 0;
    for (int i = 0; i < kPeople; ++i) keys += Utility::getSearchKeyword(Value(nameOf(i))).size();
    keys += PhoneBookKeys(book).people().size();
    LocalMessageSearch::clearCache();
    LocalMessageSearch::prepare();
    benchmark::DoNotOptimize(keys);
  }
  LocalMessageSearch::clearCache();
}

// The floor: the converter's pinyin of each name and each message text, once.
void BM_SearchIndexPinyinFloor(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int i = 0; i < kPeople; ++i) texts.push_back(nameOf(i));
  for (int i = 0; i < kMessages; ++i) texts.push_back(textOf(i));
  for (auto _ : state) {
    std::size_t length = 0;
    for (const std::string& text : texts) length += HanziPinyin::pinyinOfText(text).size();
    benchmark::DoNotOptimize(length);
  }
}

[[maybe_unused]] const bool kCompared = [] {
  // Goals: 4 ms a keystroke at 10k + 10k (the comparison by size shows the growth); a "more" page
  // within 16 ms.
  BenchRatios::compare("BM_SearchKeystroke", "BM_SearchKeysFloor");
  BenchRatios::compareToSeconds("BM_SearchKeystroke/10000", 0.004, "4 ms a keystroke", 1.0);
  BenchRatios::compareToSeconds("BM_SearchMorePage", 0.016, "16 ms a page", 1.0);
  BenchRatios::compare("BM_SearchIndexBuild", "BM_SearchIndexPinyinFloor");
  return true;
}();

}  // namespace

BENCHMARK(BM_SearchKeystroke)
    ->ArgsProduct({{1000, kPeople, 50000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeysFloor)
    ->ArgsProduct({{1000, kPeople, 50000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchMorePage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexBuild)->Arg(kPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexPinyinFloor)->Arg(kPeople)->Unit(benchmark::kMillisecond);
