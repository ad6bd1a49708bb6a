// The app list with its cache, the often-used request and the app launcher.
#include "app/workbench/WorkbenchHelper.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/app/workbench/WorkbenchFixture.h"
#include "tests/support/ui/UIDriver.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace workbench_helper_test {

// Runs the app list request, the often-used request and the card shadow setup, and checks what
// ends up in the on-disk cache and in the posted notifications. A test gives the fake server a
// canned reply with `answer`, sends through `sendAndSettle`, then compares the cache, the recorded
// posts and the requests the server logged. The base fixture signs in, points the host at the
// server and records finish notifications; the derived one adds a screen in a window and two
// observers. The base SetUp has to run first, because the requests rely on the host and user id it
// stores.
constexpr const char* kAppList = "get-tenants-v2";
constexpr const char* kOftenUsed = "get-my-often-used";

// The app code doubles as a marker: a test caches a list marked "old", has the server answer with
// "new", and reads from the cache which of the two survived.
Value appListData(const std::string& firstApp) {
  return {{"code", 1},
          {"tip", {{"text", "提示"}, {"bg_image", ""}, {"share_image", ""}}},
          {"group", Value::array({{{"group_type", "app"},
                                   {"group_name", "办公"},
                                   {"items", Value::array({{{"app_code", firstApp}, {"app_name", firstApp}}})}}})}};
}

// A missing cache gives "", which differs from every marker used here. The lookups after that have
// no fallback, so a cached object must have the shape `appListData` builds.
std::string cachedFirstApp() {
  const auto cached = WorkbenchHelper::getCacheAppListV2();
  if (!cached) return "";
  return (*cached)["data"]["group"][0]["items"][0]["app_code"].get<std::string>();
}

class WorkbenchHelperTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    signInAgainst(server);
    NSNotificationCenter::defaultCenter().addObserver(this, WorkbenchHelper::kAppListFinishNotification,
                                                      [this](const NSNotification& n) {
                                                        // An object of another type is recorded as a null
                                                        // operation, so the tests assert `finished[0]`
                                                        // before they dereference it.
                                                        const auto* op = n.objectAs<WebService::Operation>();
                                                        finished.push_back(op ? *op : nullptr);
                                                      });
  }
  void TearDown() override {
    // The observer goes before the loop is drained, so a request that ends during the drain no
    // longer adds to `finished`.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    sandbox.runUntilIdle();
    // The override is static and outlives the fixture, so it is cleared for whichever test runs
    // next.
    Reachability::setOverride(std::nullopt);
  }
  void answer(const char* action, FakeAppServer::Reply reply) {
    // The reply is captured by value because the handler runs when a request arrives, long after
    // this call's argument is gone.
    server.on(action, [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Sends through `send` and waits until the action's request has arrived and its completion ran.
  template <class Send>
  void sendAndSettle(const char* action, Send send) {
    // The server's log grows over a whole test, so the target is relative: with two app list
    // requests already logged, the wait is for a third.
    const std::size_t count = server.requestsFor(action).size() + 1;  // counted before sending
    send();
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() >= count; }));
    // Arrival means no more than that the server has seen the request; draining the loop lets the
    // answer come back and its completion run. A failed ASSERT here leaves just this helper, and
    // the calling test goes on to its own checks.
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
  void requestAppList(long tag = 0) {
    sendAndSettle(kAppList, [tag] { WorkbenchHelper::requestAppListV2(tag); });
  }

  UIDriver driver;
  FakeAppServer server;
  std::vector<WebService::Operation> finished;
};

// A list replaces the cache when the HTTP status, the envelope's success and the inner code are
// all good. The other rows break one of these, or the JSON itself.
TEST_F(WorkbenchHelperTest, OnlyAValidAppListReplacesTheCacheAndEveryEndIsAnnounced) {
  const struct {
    const char* name;
    FakeAppServer::Reply reply;
    bool replaces;
  } cases[] = {
      {"valid", FakeAppServer::success(appListData("new")), true},
      {"code 0", FakeAppServer::success({{"code", 0}, {"message", "无权限"}}), false},
      {"success 0", FakeAppServer::failure("服务器错误"), false},
      {"HTTP 500", FakeAppServer::status(500, "{}"), false},
      {"not JSON", FakeAppServer::status(200, "<html>"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a filled cache, so "kept" can be told from "emptied": a wiped cache
    // would read as "" and not as "old".
    WorkbenchHelper::saveCacheAppListV2({{"success", 1}, {"data", appListData("old")}});
    finished.clear();
    answer(kAppList, c.reply);
    requestAppList();
    ASSERT_EQ(finished.size(), 1u);
    ASSERT_TRUE(finished[0]);
    // The announced operation carries the HTTP status even when the answer is refused: 500 for the
    // HTTP 500 row, 200 for the page that is not JSON.
    EXPECT_EQ(finished[0]->statusCode(), c.reply.status);
    EXPECT_EQ(cachedFirstApp(), c.replaces ? "new" : "old");
  }
  // The cache holds the whole answer object, not the envelope.
  answer(kAppList, FakeAppServer::success(appListData("new")));
  requestAppList();
  const auto cached = WorkbenchHelper::getCacheAppListV2();
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)["success"], 1);
  EXPECT_EQ((*cached)["data"]["tip"]["text"], "提示");
  EXPECT_FALSE(cached->contains("message"));
}

TEST_F(WorkbenchHelperTest, ATransportFailureIsAnnouncedWithAnEmptyResponseAndKeepsTheCache) {
  WorkbenchHelper::saveCacheAppListV2({{"success", 1}, {"data", appListData("old")}});
  {
    // The server is destroyed at the end of this block, so the host names a place where it no
    // longer listens and the connection itself fails.
    FakeAppServer gone;
    setBmr_Host(gone.baseURL());
  }
  WorkbenchHelper::requestAppListV2(0);
  // `sendAndSettle` would wait for a request in the server's log, and this one never gets there,
  // so the notification is the sign of the end.
  ASSERT_TRUE(sandbox.runUntil([&] { return !finished.empty(); }));
  ASSERT_EQ(finished.size(), 1u);
  ASSERT_TRUE(finished[0]);
  // Status 0 means that no HTTP answer came at all, unlike the 500 case above.
  EXPECT_EQ(finished[0]->statusCode(), 0);
  EXPECT_EQ(finished[0]->responseString(), "");
  EXPECT_EQ(cachedFirstApp(), "old");
}

TEST_F(WorkbenchHelperTest, TheCacheReadsAsNothingWhenMissingOrUnreadable) {
  EXPECT_FALSE(WorkbenchHelper::getCacheAppListV2());
  EXPECT_FALSE(WorkbenchHelper::getCacheMyOftenUsed());
  // This is a well-formed archive with the wrong root, an array where the cache expects an object,
  // while the junk file below is no archive at all.
  FastCoder::archiveRootObject(Value::array({1, 2}), Utility::documentsDirectory() + "/AppListV2.fast");
  EXPECT_FALSE(WorkbenchHelper::getCacheAppListV2());
  FILE* junk = fopen((Utility::documentsDirectory() + "/myOftenUsed.fast").c_str(), "wb");
  ASSERT_TRUE(junk);
  fputs("not an archive", junk);
  fclose(junk);
  EXPECT_FALSE(WorkbenchHelper::getCacheMyOftenUsed());
  // Each user's caches live in that user's folder.
  WorkbenchHelper::saveCacheAppListV2({{"success", 1}, {"data", appListData("mine")}});
  // Changing the stored user id is enough to switch folders. Going back to "42" finds the list
  // again, so the switch hid it and did not delete it.
  NSUserDefaults::standardUserDefaults().setString("43", kUserDefaultsBmrUserId);
  EXPECT_FALSE(WorkbenchHelper::getCacheAppListV2());
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_EQ(cachedFirstApp(), "mine");
}

TEST_F(WorkbenchHelperTest, TheCallerTagChangesNothingAndTheUserIdIsSentWhenStored) {
  answer(kAppList, FakeAppServer::success(appListData("a")));
  for (long tag : {0L, 1L, 2L}) requestAppList(tag);
  const auto sent = server.requestsFor(kAppList);
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.path, "/api/bmr/get-tenants-v2");
    EXPECT_EQ(request.body["bmr_user_id"], "42");
  }
  // Without a stored id the field is left out of the body altogether, not sent as an empty string.
  NSUserDefaults::standardUserDefaults().removeObjectForKey(kUserDefaultsBmrUserId);
  requestAppList();
  EXPECT_FALSE(server.lastRequest(kAppList)->body.contains("bmr_user_id"));
}

class OftenUsedRequest : public WorkbenchHelperTest {
 protected:
  void SetUp() override {
    // The base signs in and sets the host before the screen and the observers are added.
    WorkbenchHelperTest::SetUp();
    screen = VTViewController::create();
    nav = UINavigationController::create(screen);
    driver.showInWindow(nav);
    driver.settle();
    for (int i = 0; i < 2; ++i) {
      NSNotificationCenter::defaultCenter().addObserver(
          &observers[i], WorkbenchHelper::kGetMyOftenUsedNotification, [this, i](const NSNotification& n) {
            const Value* modules = n.objectAs<Value>();
            // A post without an object is stored as this string, which keeps it apart from no post
            // at all, where `received` stays empty.
            received[i].push_back(modules ? *modules : Value("no object"));
          });
    }
  }
  void TearDown() override {
    // Both observers go before the base TearDown drains the loop, so a late post cannot reach
    // them.
    for (auto& o : observers) NSNotificationCenter::defaultCenter().removeObserver(&o);
    WorkbenchHelperTest::TearDown();
  }
  void request(bool showLoading) {
    sendAndSettle(kOftenUsed, [&] { WorkbenchHelper::requestGetMyOftenUsed(showLoading, screen); });
  }
  std::string toast() const {
    const auto shown = ToastView::activeToast(*screen->view());
    return shown ? shown->message() : "";
  }

  std::shared_ptr<VTViewController> screen;
  std::shared_ptr<UINavigationController> nav;
  // Just the addresses matter: they give the notification center two distinct observers to
  // register and remove. The values are not read.
  int observers[2] = {};
  std::vector<Value> received[2];
};

TEST_F(OftenUsedRequest, EveryObserverGetsTheModulesOfAValidAnswerAndNothingOtherwise) {
  // One id is a number and the other a string. The post is compared with this value as a whole, so
  // neither may be converted on the way.
  const Value modules = Value::array({{{"id", 7}, {"module_name", "审批"}}, {{"id", "8"}, {"module_name", "报销"}}});
  const struct {
    const char* name;
    FakeAppServer::Reply reply;
    Value posted;  // null: nothing posted
  } cases[] = {
      {"valid", FakeAppServer::success({{"code", 1}, {"modules", modules}}), modules},
      {"modules not an array", FakeAppServer::success({{"code", 1}, {"modules", {{"id", 1}}}}), Value()},
      {"code 0", FakeAppServer::success({{"code", 0}, {"modules", modules}}), Value()},
      {"success 0", FakeAppServer::failure("错误"), Value()},
      // The server's road fails every status outside 200-299, as it fails a lost connection.
      {"HTTP 502", FakeAppServer::status(502, ""), "no object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received[0].clear();
    received[1].clear();
    answer(kOftenUsed, c.reply);
    request(true);
    EXPECT_EQ(server.lastRequest(kOftenUsed)->body["bmr_user_id"], "42");
    // The indicator was asked for in every row and has to be down again however the request ended.
    EXPECT_FALSE(screen->progressStarting());
    for (const auto& got : received) {
      if (!c.posted.is_null()) {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.posted);
      } else {
        EXPECT_TRUE(got.empty());
      }
    }
  }
}

TEST_F(OftenUsedRequest, ATransportFailurePostsNoObjectAndHidesTheIndicator) {
  {
    FakeAppServer gone;
    setBmr_Host(gone.baseURL());
  }
  WorkbenchHelper::requestGetMyOftenUsed(true, screen);
  // Checked before the loop runs again, so the indicator must go up within the call itself.
  EXPECT_TRUE(screen->progressStarting());
  ASSERT_TRUE(sandbox.runUntil([&] { return !received[0].empty(); }));
  EXPECT_FALSE(screen->progressStarting());
  ASSERT_EQ(received[1].size(), 1u);
  EXPECT_EQ(received[1][0], "no object");
}

TEST_F(OftenUsedRequest, OfflineShowsTheToastAndSendsNothing) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  // Called directly because `request` waits for an arrival at the server, which never comes when
  // offline.
  WorkbenchHelper::requestGetMyOftenUsed(true, screen);
  sandbox.runUntilIdle();
  EXPECT_EQ(toast(), "无网络信号，请检查您的网络设置");
  EXPECT_FALSE(screen->progressStarting());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(received[0].empty());
}

TEST_F(OftenUsedRequest, AScreenGoneBeforeTheAnswerIsLeftAlone) {
  answer(kOftenUsed, FakeAppServer::success({{"code", 1}, {"modules", Value::array()}}));
  sendAndSettle(kOftenUsed, [&] {
    WorkbenchHelper::requestGetMyOftenUsed(true, screen);
    nav.reset();
    screen.reset();
    // A new root controller makes the window let go of the old one. Together with the two resets
    // this drops the test's hold on the screen while the answer is still on its way.
    driver.showInWindow(UIViewController::create());
  });
  // The post does not depend on the screen: the observers still get the empty module list.
  ASSERT_EQ(received[0].size(), 1u);
  EXPECT_EQ(received[0][0], Value::array());
}

TEST(CardStyle, RoundedWithASoftShadowAllRound) {
  auto view = UIView::create();
  WorkbenchHelper::configViewShadow(*view);
  const CALayer& layer = view->layer();
  EXPECT_EQ(layer.cornerRadius(), 5);
  EXPECT_EQ(layer.shadowOpacity(), 0.2);
  EXPECT_EQ(layer.shadowRadius(), 5);
  // With no offset the shadow spreads evenly on the four sides.
  EXPECT_EQ(layer.shadowOffset().width, 0);
  EXPECT_EQ(layer.shadowOffset().height, 0);
}

}  // namespace workbench_helper_test
}  // namespace
