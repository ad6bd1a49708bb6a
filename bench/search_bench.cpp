// The unified search: one keystroke's query over 10,000 phone-book people and 10,000 cached
// messages with its result list, beside an 8 ms budget; and the search index of the same people and
// messages built from nothing, over the pinyin converter alone.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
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

std::string nameOf(int i) {
  return std::string(kSurnames[i % std::size(kSurnames)]) + kGiven[(i / 7) % std::size(kGiven)] +
         (i % 5 == 0 ? "Lee" : "");
}

std::string textOf(int i) {
  return std::string(kSubjects[i % std::size(kSubjects)]) + "：" + nameOf(i * 3) + "提交的第" + std::to_string(i) +
         "号事项，请于本周内处理。<br/>项目：" + kSubjects[(i / 3) % std::size(kSubjects)];
}

std::vector<std::shared_ptr<ContactObject>> people() {
  std::vector<std::shared_ptr<ContactObject>> out;
  for (int i = 0; i < kPeople; ++i) {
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

// The message streams' index files in the user's folder: kMessages messages over kStreams apps.
void writeIndexes() {
  Sandbox::setHome(runFolder("search-bench"));
  NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
  for (int s = 0; s < kStreams; ++s) {
    Value list = Value::array();
    for (int i = s; i < kMessages; i += kStreams) {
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

// What one keystroke does offline: the phone-book step, the message step and the rows of the list.
void BM_SearchKeystroke(benchmark::State& state) {
  static const std::vector<std::shared_ptr<ContactObject>> book = people();
  writeIndexes();
  LocalMessageSearch::clearCache();
  LocalMessageSearch::prepare();
  auto row = VTContactListCell::initWithCellType(1, true, "searchCell");
  // Argument 0: typing a name letter by letter and a few other keywords; 1: a keyword nothing
  // answers, so every person and every message is read.
  const std::vector<std::string> keystrokes =
      state.range(0) == 0 ? std::vector<std::string>{"w", "wa", "wan", "wang", "wangw", "wangwe", "wangwei", "xq", "审批"}
                          : std::vector<std::string>{"zzq"};
  std::size_t next = 0;
  std::size_t rows = 0;
  for (auto _ : state) {
    const std::string& keyword = keystrokes[next++ % keystrokes.size()];
    Value groups = SearchHelper::searchLocalContact(book, keyword, false, 0);
    if (std::optional<Value> messages = LocalMessageSearch::search({keyword, std::nullopt, 0, nullptr})) {
      groups.push_back(std::move(*messages));
    }
    for (const Value& group : groups) {
      for (const Value& record : group["contacts"]) {
        row->updateCellWithContact(record, keyword, group.value("group_id", ""), group.value("type", ""));
        ++rows;
      }
    }
  }
  benchmark::DoNotOptimize(rows);
  LocalMessageSearch::clearCache();
}

// The index from nothing: every person's search keys and every cached message read and prepared.
void BM_SearchIndexBuild(benchmark::State& state) {
  writeIndexes();
  for (auto _ : state) {
    std::size_t keys = 0;
    for (int i = 0; i < kPeople; ++i) keys += Utility::getSearchKeyword(Value(nameOf(i))).size();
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
  BenchRatios::compareToSeconds("BM_SearchKeystroke", 0.008, "8 ms per keystroke", 1.0);
  BenchRatios::compare("BM_SearchIndexBuild", "BM_SearchIndexPinyinFloor");
  return true;
}();

}  // namespace

BENCHMARK(BM_SearchKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexBuild)->Arg(kPeople)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchIndexPinyinFloor)->Arg(kPeople)->Unit(benchmark::kMillisecond);
