/*
 * Follows the usage log from the moment an event is saved until the server has taken it.
 * Utility::saveEvens appends records to a list in the user defaults, and the delegate's upload
 * loop sends that list in batches and removes a batch once the answer holds code 1. Saver,
 * uploader and test share the list through the defaults, so eventLog() shows what is still
 * waiting. The tests drive time and the main queue through the sandbox, which lets them look at
 * the log between two batches.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

Value eventLog() { return NSUserDefaults::standardUserDefaults().objectForKey(kUdEvents); }

class UsageEventsTest : public AppSandboxTest {};

// Type 0 carries only a start, and a start of zero or below is replaced by the current time: -5
// gives now, 1500 stays 1500. Type 1 copies both times even when they are zero, and type 2 carries
// neither.
TEST_F(UsageEventsTest, RecordsCarryTheTimesTheirTypeAsks) {
  // Read before the saves and compared exactly, so the test needs a clock that does not move in
  // between.
  const std::int64_t now = NSDate::millisecondsSince1970(NSDate::date());
  const struct {
    int type;
    std::int64_t sTime, eTime;
    Value start, end;  // null: the key is absent
  } cases[] = {
      {0, 0, 0, now, nullptr},
      {0, -5, 9, now, nullptr},
      {0, 1500, 9, 1500, nullptr},
      {1, 1000, 2000, 1000, 2000},
      {1, 0, 0, 0, 0},
      {2, 1000, 2000, nullptr, nullptr},
  };
  for (const auto& c : cases) Utility::saveEvens("20000_02_03_app", nullptr, c.sTime, c.eTime, c.type);

  const Value log = eventLog();
  ASSERT_EQ(log.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Value& event = log[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(event["event_type"], cases[i].type);
    EXPECT_EQ(event.contains("start_time"), !cases[i].start.is_null());
    EXPECT_EQ(event.contains("end_time"), !cases[i].end.is_null());
    if (!cases[i].start.is_null()) {
      EXPECT_EQ(event["start_time"], cases[i].start);
    }
    if (!cases[i].end.is_null()) {
      EXPECT_EQ(event["end_time"], cases[i].end);
    }
    EXPECT_FALSE(event.contains("event_value"));
  }
}

TEST_F(UsageEventsTest, IdentityComesFromTheStoreAndIsEmptyWhenNobodyIsSignedIn) {
  Utility::saveEvens("20000_99_02", nullptr, 0, 0, 0);
  const Value anonymous = eventLog()[0];
  for (const char* key : {"bmr_user_id", "user_id", "tenant_id", "device_id"}) EXPECT_EQ(anonymous[key], "") << key;

  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString("42", kUserDefaultsBmrUserId);
  // Stored as a number, yet the record must hold the text "7".
  defaults.setInteger(7, kUserDefaultsContactId);
  defaults.setString("dev-1", kCacheDeviceId);
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}});
  Utility::saveEvens("20000_01_02", {{"id", "m1"}, {"title", "审批"}, {"url", "http://x"}}, 0, 0, 0);
  const Value event = eventLog()[1];
  EXPECT_EQ(event["bmr_user_id"], "42");
  EXPECT_EQ(event["user_id"], "7");
  EXPECT_EQ(event["tenant_id"], "t1");
  EXPECT_EQ(event["device_id"], "dev-1");
  EXPECT_EQ(event["event_id"], "20000_01_02");
  EXPECT_EQ(event["event_value"], (Value{{"id", "m1"}, {"title", "审批"}, {"url", "http://x"}}));
}

TEST_F(UsageEventsTest, AThousandOfflineEventsAreAllKeptInOrderAcrossARestart) {
  for (int i = 0; i < 1000; ++i) Utility::saveEvens("e" + std::to_string(i), i, 0, 0, 0);
  sandbox.restartUserDefaults();
  const Value log = eventLog();
  ASSERT_EQ(log.size(), 1000u);
  // ASSERT stops at the first wrong position; one lost event would otherwise report a failure for
  // each event after it.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(log[i]["event_id"], "e" + std::to_string(i));
}

// The upload of the log by the application delegate, against the fake app server.
class EventUploadTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    server.pointDeploymentHere();
    // The host is read only after the deployment points at the fake server.
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  }

  static std::vector<std::string> ids(const Value& events) {
    std::vector<std::string> out;
    for (const Value& event : events) out.push_back(event["event_id"].get<std::string>());
    return out;
  }
  // Flattens the batches in request order. An event sent again is listed again, which is how the
  // tests tell a resend from a single delivery.
  std::vector<std::string> sentIds() const {
    std::vector<std::string> out;
    for (const auto& request : server.requestsFor("upload-events")) {
      for (const auto& id : ids(request.body["events"])) out.push_back(id);
    }
    return out;
  }

  std::shared_ptr<AppDelegate> delegate = AppDelegate::create();
  FakeAppServer server;
};

TEST_F(EventUploadTest, BatchesOfFiftyAreSentFiveSecondsApartUntilTheLogIsEmpty) {
  server.on("upload-events", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  for (int i = 0; i < 120; ++i) Utility::saveEvens("e" + std::to_string(i), nullptr, 0, 0, 0);

  delegate->startUploadEvent(false);
  // The request is counted as soon as the server has it, so the idle run that follows is needed
  // for the delegate to handle the answer.
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() == 1; }));
  sandbox.runUntilIdle();
  delegate->startUploadEvent(false);  // a loop is running: nothing more
  sandbox.advance(5.0);
  EXPECT_EQ(server.requestCount(), 2u);
  sandbox.advance(5.0);
  EXPECT_EQ(server.requestCount(), 3u);
  // 120 events make batches of 50, 50 and 20; this last step lets the loop find the log empty and
  // stop.
  sandbox.advance(5.0);
  EXPECT_FALSE(delegate->isUploading());

  const auto requests = server.requestsFor("upload-events");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].body["events"].size(), 50u);
  EXPECT_EQ(requests[1].body["events"].size(), 50u);
  EXPECT_EQ(requests[2].body["events"].size(), 20u);
  EXPECT_EQ(requests[0].body["bmr_user_id"], "42");
  EXPECT_EQ(sentIds().front(), "e0");
  EXPECT_EQ(sentIds().back(), "e119");
  EXPECT_EQ(eventLog(), Value::array());
}

TEST_F(EventUploadTest, AnEventRecordedWhileABatchIsOnItsWayIsNeitherLostNorSentTwice) {
  server.on("upload-events", [&](const FakeAppServer::Request&) {
    // The request being answered is already counted, so this holds for the first batch only. The
    // wait below keeps that batch unanswered until the new event is in the log.
    if (server.requestCount() == 1) {
      // The user acts on the main thread while the first batch waits for its answer.
      auto recorded = std::make_shared<std::promise<void>>();
      RunLoop::post([recorded] {
        Utility::saveEvens("late", nullptr, 0, 0, 0);
        recorded->set_value();
      });
      // The limit keeps a stuck main loop from hanging the test. The promise is shared, so a late
      // post can still set it after this handler has returned.
      recorded->get_future().wait_for(std::chrono::seconds(20));
    }
    return FakeAppServer::success({{"code", 1}});
  });
  for (int i = 0; i < 3; ++i) Utility::saveEvens("e" + std::to_string(i), nullptr, 0, 0, 0);

  delegate->startUploadEvent(false);
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() == 1; }));
  sandbox.runUntilIdle();
  // The accepted batch must take out just its own three events; clearing the whole log would lose
  // the fourth.
  EXPECT_EQ(ids(eventLog()), (std::vector<std::string>{"late"}));
  // The first step sends "late", the second finds nothing left and ends the loop.
  sandbox.advance(5.0);
  sandbox.advance(5.0);

  EXPECT_EQ(sentIds(), (std::vector<std::string>{"e0", "e1", "e2", "late"}));
  EXPECT_EQ(eventLog(), Value::array());
  EXPECT_FALSE(delegate->isUploading());
}

TEST_F(EventUploadTest, ARefusedBatchKeepsEveryEventAndEndsTheLoop) {
  // The envelope itself reports success; the refusal is the code 0 inside it.
  server.on("upload-events", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 0}, {"message", "busy"}});
  });
  for (int i = 0; i < 3; ++i) Utility::saveEvens("e" + std::to_string(i), nullptr, 0, 0, 0);
  // With true the first batch waits five seconds, with false it goes without that wait: nothing is
  // sent at 4.9, one request at 5.0.
  delegate->startUploadEvent(true);
  sandbox.advance(4.9);
  EXPECT_EQ(server.requestCount(), 0u);
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  EXPECT_EQ(server.requestCount(), 1u);
  EXPECT_FALSE(delegate->isUploading());
  EXPECT_EQ(ids(eventLog()), (std::vector<std::string>{"e0", "e1", "e2"}));

  // The next start retries from the oldest event.
  server.on("upload-events", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  delegate->startUploadEvent(false);
  sandbox.runUntilIdle();
  sandbox.advance(5.0);
  // The first three come from the refused request, the next three from the retry.
  EXPECT_EQ(sentIds(), (std::vector<std::string>{"e0", "e1", "e2", "e0", "e1", "e2"}));
  EXPECT_EQ(eventLog(), Value::array());
}

TEST_F(EventUploadTest, AnEmptyLogSendsNothing) {
  delegate->startUploadEvent(false);
  sandbox.runUntilIdle();
  // With nothing to send the loop must not stay marked as running, or a later start would be
  // ignored.
  EXPECT_FALSE(delegate->isUploading());
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
