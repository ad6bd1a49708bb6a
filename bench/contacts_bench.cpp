// The directory: the contacts tab's first layout from its cache, a department of 2,000 people from
// the server to its laid-out list (both beside a 60 Hz frame), and the search keys of 10,000 names,
// the first load after a sign-in, over the pinyin converter alone.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <thread>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/HanziPinyin.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "吴", "周", "徐", "孙"};
const char* const kGiven[] = {"伟", "芳", "娜", "敏", "静", "磊", "洋", "艳", "勇", "军", "志强", "海燕", "建华"};

std::string nameOf(int i) {
  return std::string(kSurnames[i % std::size(kSurnames)]) + kGiven[(i / 7) % std::size(kGiven)] +
         (i % 5 == 0 ? "Lee" : "");
}

// A department of `count` people and a few teams in one answer, as a server with large pages sends it.
std::string departmentAnswer(int count) {
  Value org = Value::array();
  for (int i = 0; i < 8; ++i) {
    org.push_back({{"id", "d" + std::to_string(i)}, {"name", "项目部" + std::to_string(i)}, {"count", 12}, {"is_person", false}});
  }
  for (int i = 0; i < count; ++i) {
    org.push_back({{"id", std::to_string(i)}, {"bmr_user_id", "u" + std::to_string(i)}, {"name", nameOf(i)},
                   {"avatar", ""}, {"im", {{"im_user_id", "im" + std::to_string(i)}}}, {"is_person", true}});
  }
  const Value envelope = {{"success", 1}, {"data", {{"code", 1}, {"total_count", count + 8}, {"org", org}}}};
  return envelope.dump();
}

// The app server's side for the department: every request gets the same answer.
struct DepartmentServer {
  httplib::Server http;
  std::thread thread;
  int port = 0;
  explicit DepartmentServer(std::string answer) {
    http.Post(R"(/api/bmr/.*)", [answer](const httplib::Request&, httplib::Response& response) {
      response.set_content(answer, "application/json;charset=utf-8");
    });
    port = http.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { http.listen_after_bind(); });
  }
  ~DepartmentServer() {
    http.stop();
    thread.join();
  }
};

void prepareHome(const char* name) {
  Sandbox::setHome(runFolder(name));
  NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
}

// From a fresh tab controller to its laid-out window, with three enterprises of twelve departments
// cached (no network: the cache alone).
void BM_ContactRootFirstLayout(benchmark::State& state) {
  prepareHome("chengfan-contacts-bench");
  Reachability::setOverride(Reachability::Status::NotReachable);
  Value tenants = Value::array();
  for (int t = 0; t < 3; ++t) {
    Value org = Value::array({{{"id", "r"}, {"name", "企业" + std::to_string(t)}, {"pid", ""}}});
    for (int d = 0; d < 12; ++d) org.push_back({{"id", std::to_string(d)}, {"name", "部门" + std::to_string(d)}, {"pid", "r"}});
    tenants.push_back({{"tenant_id", "t" + std::to_string(t)}, {"org_id", "r"}, {"org", org}});
  }
  const std::string folder = Utility::documentsDirectory();
  FastCoder::archiveRootObject(VTContactManager::getAddressData(tenants),
                               folder + "/" + ContactMainViewController::kEnterpriseCache);
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  for (auto _ : state) {
    auto screen = ContactMainViewController::create();
    window->setRootViewController(UINavigationController::create(screen));
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    state.PauseTiming();
    if (screen->enterprises().size() != 3 || screen->tableView()->visibleCells().empty()) {
      state.SkipWithError("the cached enterprises were not laid out");
    }
    window->setRootViewController(nullptr);
    screen.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
  Reachability::setOverride(std::nullopt);
}

// A department screen pushed, its answer of 2,000 people taken in and the list laid out.
void BM_DepartmentOfPeople(benchmark::State& state) {
  prepareHome("chengfan-contacts-bench");
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  const int count = static_cast<int>(state.range(0));
  DepartmentServer server(departmentAnswer(count));
  setBmr_Host("http://127.0.0.1:" + std::to_string(server.port));
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  for (auto _ : state) {
    auto stack = UINavigationController::create(UIViewController::create());
    window->setRootViewController(stack);
    auto screen = VTDepartmentTableViewController::create();
    screen->setOrgArray(Value::array({{{"id", "r"}, {"name", "企业"}, {"pid", ""}}}));
    stack->pushViewController(screen, false);
    RunLoop::runUntil([&] { return screen->people().size() == static_cast<std::size_t>(count); });
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    state.PauseTiming();
    if (screen->people().size() != static_cast<std::size_t>(count)) state.SkipWithError("the people did not arrive");
    window->setRootViewController(nullptr);
    screen.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
  Reachability::setOverride(std::nullopt);
}

// The search keys (pieces, pinyin and initials) of every name, as the first load after a sign-in.
void BM_PinyinKeys(benchmark::State& state) {
  std::vector<Value> names;
  for (int i = 0; i < state.range(0); ++i) names.emplace_back(nameOf(i));
  for (auto _ : state) {
    std::size_t keys = 0;
    for (const Value& name : names) keys += Utility::getSearchKeyword(name).size();
    benchmark::DoNotOptimize(keys);
  }
}

// The floor: the converter's pinyin of each whole name, once.
void BM_PinyinOfNames(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < state.range(0); ++i) names.push_back(nameOf(i));
  for (auto _ : state) {
    std::size_t length = 0;
    for (const std::string& name : names) length += HanziPinyin::pinyinOfText(name).size();
    benchmark::DoNotOptimize(length);
  }
}

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareToSeconds("BM_ContactRootFirstLayout", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  BenchRatios::compareToSeconds("BM_DepartmentOfPeople", kFrameSeconds, "60 Hz frame (16.7 ms)");
  BenchRatios::compare("BM_PinyinKeys", "BM_PinyinOfNames");
  return true;
}();

}  // namespace

BENCHMARK(BM_ContactRootFirstLayout)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepartmentOfPeople)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinKeys)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinOfNames)->Arg(10000)->Unit(benchmark::kMillisecond);
