// The unified search on its real screen: one keystroke (the text change, the query over N phone-book
// people and N cached messages, the table reloaded, laid out and drawn) for a keyword nothing matches,
// a Chinese one, a pinyin one and a message hit, at 1k, 10k and 50k, beside a prefix test of every
// person's search keys; the "more" pages of people and of messages (the tap on the group's last row to
// the page drawn); and the search index of 10k people and messages built from nothing, over the
// pinyin converter alone. Offline, as without network the screen searches the device at once.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/contacts/ContactObjectManager.h"
#include "app/core/VTViewController.h"
#include "app/core/HanziPinyin.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactSearchViewController.h"
#include "bench/DrawScreen.h"
#include "bench/Ratios.h"
#include "bench/SideBySide.h"
#include "bench/RunFolder.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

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

// The phone's address book of the benchmark: `count` people, as the book hands them over.
class BenchPhoneBook final : public ABAddressBookSource {
 public:
  explicit BenchPhoneBook(int count) : count_(count) {}
  std::vector<ABPerson> allPeople() override {
    std::vector<ABPerson> all;
    all.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
      ABPerson person;
      person.recordId = i + 1;
      person.lastName = nameOf(i);
      person.phones = {{"手机", "139" + std::to_string(10000000 + i)}};
      all.push_back(std::move(person));
    }
    return all;
  }
  std::uint64_t watch(std::function<void()>) override { return 1; }
  void unwatch(std::uint64_t) override {}

 private:
  int count_;
};

// The search screen over a plain screen in a window, offline, with `count` people read into the phone
// book and `count` cached messages; made again only when the size changes.
struct SearchScreen {
  int count = 0;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<VTContactSearchViewController> search;
};

VTContactSearchViewController& searchScreen(int count) {
  static const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // Kept for the process: its screens must not go after the singletons they sign off from.
  static SearchScreen& screen = *new SearchScreen();
  Clock::setCurrent(clock);
  Reachability::setOverride(Reachability::Status::NotReachable);
  useIndexes(count);
  if (screen.count != count) {
    if (screen.window) screen.window->setHidden(true);
    screen = {};
    ABAddressBook::setSource(std::make_shared<BenchPhoneBook>(count));
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    ContactObjectManager::resetSharedInstance();
    ContactObjectManager::sharedInstance().getLocalContactArray();
    RunLoop::runUntil([] { return ContactObjectManager::sharedInstance().contactObjectArray() != nullptr; }, 600);
    auto host = VTViewController::create();
    screen.window = UIWindow::create(UIScreen::mainScreen().bounds());
    screen.window->setRootViewController(UINavigationController::create(host));
    screen.window->makeKeyAndVisible();
    // As the messages tab opens it: categories and the microphone.
    screen.search = VTContactSearchViewController::openAsChild(host, true, true, false, true);
    screen.count = count;
    RunLoop::runUntilIdle();
  }
  return *screen.search;
}

// The field holds the keyword but its last character, and the screen what it showed before.
void typeAllButTheLast(VTContactSearchViewController& search, const std::string& keyword) {
  search.closeAllDataView(false);
  RunLoop::advance(5);  // toasts and slides of the last turn end
  std::size_t last = keyword.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(keyword[last]) & 0xC0) == 0x80) --last;
  search.searchBar()->becomeFirstResponder();  // the field takes keys only while edited
  search.searchBar()->searchTextField()->setText(keyword.substr(0, last));
}

// The keystroke that completes the keyword, to the screen drawn.
double g_typeSeconds = 0, g_drawSeconds = 0;
void typeTheLast(VTContactSearchViewController& search, const std::string& keyword) {
  std::size_t last = keyword.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(keyword[last]) & 0xC0) == 0x80) --last;
  const double a = SideBySide::seconds();
  search.searchBar()->searchTextField()->insertText(keyword.substr(last));
  const double b = SideBySide::seconds();
  drawScreen();
  g_typeSeconds += b - a;
  g_drawSeconds += SideBySide::seconds() - b;
}

const Value* groupNamed(const Value& groups, const char* id) {
  for (const Value& group : groups) {
    if (group.value("group_id", "") == id) return &group;
  }
  return nullptr;
}

// Arguments: the number of people and of messages, the keystroke (kKeywords).
void BM_SearchKeystroke(benchmark::State& state) {
  const std::string keyword = kKeywords[state.range(1)];
  VTContactSearchViewController& search = searchScreen(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    typeAllButTheLast(search, keyword);
    state.ResumeTiming();
    typeTheLast(search, keyword);
  }
  state.counters["type_ms"] = g_typeSeconds * 1000 / state.iterations();
  state.counters["draw_ms"] = g_drawSeconds * 1000 / state.iterations();
  g_typeSeconds = g_drawSeconds = 0;
  // What each keystroke stands for really happened, and its rows were made.
  const Value& groups = search.searchResult();
  const Value* people = groupNamed(groups, SearchHelper::kPhoneBookGroup);
  const Value* messages = groupNamed(groups, SearchHelper::kMessageGroup);
  const long kind = state.range(1);
  if ((kind <= 1 && !groups.empty()) || (kind == 2 && !people) || (kind == 3 && (!messages || people))) {
    state.SkipWithError("the keyword did not find what it stands for");
  }
  if (kind >= 2 && search.tableView()->visibleCells().empty()) state.SkipWithError("no row was laid out");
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

// The "more" pages: argument 1 0 for every person answering "wang", 1 for every message "审批"; from
// the tap on the group's last row to the page drawn.
void BM_SearchMorePage(benchmark::State& state) {
  VTContactSearchViewController& search = searchScreen(static_cast<int>(state.range(0)));
  const bool messages = state.range(1) == 1;
  const std::string keyword = messages ? "审批" : "wang";
  const char* groupId = messages ? SearchHelper::kMessageGroup : SearchHelper::kPhoneBookGroup;
  NSIndexPath more(0, 0);
  for (auto _ : state) {
    state.PauseTiming();
    typeAllButTheLast(search, keyword);
    typeTheLast(search, keyword);
    const Value& groups = search.searchResult();
    for (std::size_t section = 0; section < groups.size(); ++section) {
      if (groups[section].value("group_id", "") != groupId) continue;
      const std::size_t shown = groups[section].value("contacts", Value::array()).size();
      more = NSIndexPath(static_cast<NSInteger>(section), static_cast<NSInteger>(shown));
    }
    state.ResumeTiming();
    search.didSelectRowAtIndexPath(*search.tableView(), more);
    drawScreen();
  }
  const Value& page = search.searchAllResult();
  if (page.empty() || page[0]["contacts"].size() <= 5 || search.tableViewAllData()->visibleCells().empty()) {
    state.SkipWithError("the page holds no more than five");
  }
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
  BenchRatios::compareToSeconds("BM_SearchMorePage/10000", 0.016, "16 ms a page", 1.0);
  BenchRatios::compareToSeconds("BM_SearchMorePage", 0.016, "16 ms a page");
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
BENCHMARK(BM_SearchMorePage)->ArgsProduct({{1000, kPeople, 50000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexBuild)->Arg(kPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexPinyinFloor)->Arg(kPeople)->Unit(benchmark::kMillisecond);
