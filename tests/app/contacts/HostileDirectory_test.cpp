// What a hostile or different app server sends the directory: organisations of thousands of
// departments, flat or as one deep chain, to the contacts root and to the person card. Their cost is
// measured by what they allocate, against the same screens with a small organisation in the same
// run: no more than a bound proportional to the answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/support/foundation/AllocationMeter.h"
#include "tests/app/contacts/FakeDirectoryFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// A flat organisation list: the root "1", then `count` departments, each under the root (flat) or
// under the one before it (a chain).
Value organisation(int count, bool chain) {
  Value org = Value::array({{{"id", "1"}, {"name", "澄帆置业"}, {"pid", ""}}});
  for (int i = 2; i < count + 2; ++i) {
    org.push_back({{"id", std::to_string(i)},
                   {"name", "部门" + std::to_string(i)},
                   {"pid", chain ? std::to_string(i - 1) : std::string("1")}});
  }
  return org;
}

class HostileDirectory : public FakeDirectoryTest {
 protected:

  // Serves `data` for `action` and remembers the length of the answer's text.
  void serve(const std::string& action, const Value& data) {
    FakeAppServer::Reply reply = FakeAppServer::success(data);
    answerBytes = reply.body.size();
    server.on(action, [reply](const FakeAppServer::Request&) { return reply; });
  }

  struct Shown {
    std::size_t allocated = 0;
    std::shared_ptr<UIViewController> screen;
  };
  // Shows `screen` on a stack of its own until `loaded`, metering what that allocates.
  Shown show(std::shared_ptr<UIViewController> screen, const std::function<bool()>& loaded) {
    Shown shown;
    AllocationMeter meter;
    auto stack = UINavigationController::create(screen);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    EXPECT_TRUE(sandbox.runUntil(loaded));
    driver.settle();
    shown.allocated = meter.bytes();
    shown.screen = screen;
    stack->view()->window()->setHidden(true);
    return shown;
  }

  Shown showRoot(const Value& org) {
    serve("get-root-address",
          {{"code", 1}, {"address", Value::array({{{"tenant_id", "t1"}, {"org_id", "1"}, {"org", org}}})}});
    auto root = ContactMainViewController::create();
    return show(root, [root] { return !root->enterprises().empty(); });
  }

  Shown showCard(const Value& org) {
    serve("get-contact-detail",
          {{"code", 1},
           {"details", Value::array({{{"id", "9"}, {"name", "张三"}, {"tenant_id", "t1"}, {"org_id", "1"}, {"org", org}}})}});
    auto card = ContactDetailViewController::create();
    card->setDic({{"id", "9"}, {"name", "张三"}});
    return show(card, [card] { return !card->arrTenants().empty(); });
  }

  std::size_t answerBytes = 0;
};

// Past what the screen costs with a small organisation, each byte of the answer may cost a bounded
// number of bytes: parsed, paths built once, kept, cached. The rule's own reading rebuilt the rest
// of the list at every look-up (gigabytes for these answers).
constexpr std::size_t kBytesPerAnswerByte = 200;

TEST_F(HostileDirectory, TheRootReadsThousandsOfDepartmentsFlatOrChainedInProportionToTheAnswer) {
  const Shown floor = showRoot(organisation(3, false));
  const std::size_t floorAnswer = answerBytes;
  struct Case {
    const char* name;
    int count;
    bool chain;
  };
  for (const Case& c : {Case{"flat", 4000, false}, Case{"chain", 2000, true}}) {
    SCOPED_TRACE(c.name);
    const Shown shown = showRoot(organisation(c.count, c.chain));
    const auto& root = std::static_pointer_cast<ContactMainViewController>(shown.screen);
    const Value& paths = root->enterprises()[0]["org"];
    if (c.chain) {
      ASSERT_EQ(paths.size(), 2u) << "the whole organisation, then the one chain";
      EXPECT_EQ(paths[1].size(), static_cast<std::size_t>(c.count) + 1);
      EXPECT_EQ(paths[1].back()["id"], std::to_string(c.count + 1));
    } else {
      ASSERT_EQ(paths.size(), static_cast<std::size_t>(c.count) + 1);
      EXPECT_EQ(paths[c.count][1]["id"], std::to_string(c.count + 1));
    }
    EXPECT_LE(shown.allocated, floor.allocated + kBytesPerAnswerByte * (answerBytes - floorAnswer));
  }
}

// A chain with a leaf at every step makes as many paths as steps, each as long as its step: written
// out whole they would be the square of the list. Past a budget proportional to the list the later
// paths are left out (a deviation no real organisation meets: the server sends one chain).
TEST_F(HostileDirectory, ABroomOfDepartmentsKeepsItsFirstPathsWithinABudget) {
  const Shown floor = showRoot(organisation(3, false));
  const std::size_t floorAnswer = answerBytes;
  constexpr int kSteps = 1500;
  Value org = organisation(kSteps, true);
  for (int i = 2; i < kSteps + 2; ++i) {
    org.push_back({{"id", "leaf" + std::to_string(i)}, {"name", "叶" + std::to_string(i)}, {"pid", std::to_string(i)}});
  }
  const Shown shown = showRoot(org);
  const Value& paths = std::static_pointer_cast<ContactMainViewController>(shown.screen)->enterprises()[0]["org"];
  ASSERT_GT(paths.size(), 10u);
  EXPECT_LT(paths.size(), static_cast<std::size_t>(kSteps));
  // Depth first: the deepest leaf comes first, each further path one step shorter.
  EXPECT_EQ(paths[1].size(), static_cast<std::size_t>(kSteps) + 2);
  EXPECT_EQ(paths[2].size(), static_cast<std::size_t>(kSteps) + 1);
  EXPECT_LE(shown.allocated, floor.allocated + kBytesPerAnswerByte * (answerBytes - floorAnswer));
}

TEST_F(HostileDirectory, ThePersonCardReadsADepartmentChainThousandsDeepInProportionToTheAnswer) {
  const Shown floor = showCard(organisation(3, true));
  const std::size_t floorAnswer = answerBytes;
  const Shown shown = showCard(organisation(2000, true));
  const auto& card = std::static_pointer_cast<ContactDetailViewController>(shown.screen);
  const Value& tenant = card->arrTenants()[0];
  ASSERT_EQ(tenant["org"].size(), 1u);
  EXPECT_EQ(tenant["org"][0].size(), 2001u);
  EXPECT_EQ(tenant["orgString"][0].get<std::string>().rfind("澄帆置业-部门2-部门3-", 0), 0u);
  EXPECT_LE(shown.allocated, floor.allocated + kBytesPerAnswerByte * (answerBytes - floorAnswer));
}

// A cached enterprise list with one element that is no record once broke the tab's set-up before
// its request, so the file was never replaced: now it is dropped, the server asked, its answer cached.
TEST_F(HostileDirectory, ADamagedEnterpriseCacheIsDroppedAndReplacedByTheServersAnswer) {
  const std::string cache = Utility::documentsDirectory() + "/" + ContactMainViewController::kEnterpriseCache;
  ASSERT_TRUE(FastCoder::archiveRootObject(Value::array({"not a record"}), cache));
  const Shown shown = showRoot(organisation(2, false));
  EXPECT_EQ(server.requestsFor("get-root-address").size(), 1u);
  const auto cached = FastCoder::unarchiveObjectWithFile(cache);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, std::static_pointer_cast<ContactMainViewController>(shown.screen)->enterprises());
  EXPECT_EQ((*cached)[0]["org"].size(), 3u);
}

// A large answer is read on a global queue and handed back to the main queue; a small one at once.
TEST_F(HostileDirectory, ALargeAnswerIsReadOffTheMainThread) {
  for (const std::size_t bytes : {std::size_t{100}, VTContactManager::kLargeAnswerBytes}) {
    SCOPED_TRACE(bytes);
    std::atomic<bool> readOnMain{false};
    bool appliedOnMain = false;
    Value applied;
    VTContactManager::readAnswer(
        bytes,
        [&] {
          readOnMain = RunLoop::isMainThread();
          return Value("read");
        },
        [&](Value& read) {
          appliedOnMain = RunLoop::isMainThread();
          applied = read;
        });
    sandbox.runUntilIdle();
    EXPECT_EQ(readOnMain.load(), bytes < VTContactManager::kLargeAnswerBytes);
    EXPECT_TRUE(appliedOnMain);
    EXPECT_EQ(applied, "read");
  }
}

}  // namespace
