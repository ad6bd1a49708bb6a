/*
 * Runs AppDelegate::getActivityConfig() against a fake app server and checks what it leaves in the
 * user defaults and in the image cache. The fixture's fetch() registers one reply, makes the call
 * and settles everything it started, so a test can read the stored values as soon as it returns.
 * Stored values carry over from one fetch to the next within a test, and the tests on missing
 * configs and refused replies depend on that.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/server/PictureHost.h"

namespace {

class ActivityConfigTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // The deployment is pointed at the fake server before getHostAddress() is read for the app's
    // host, so requests made by the delegate arrive here.
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    ImageCache::sharedImageCache().clearMemory();
    pictures.setPicture("/poster.png", UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(0.2, 0.4, 0.9, 1), {8, 8}, 1)));
    delegate = AppDelegate::create();
  }
  void TearDown() override {
    // Work still pending is finished while the reachability override holds and the fixture's
    // servers exist, and before the cache is cleared, so a late picture cannot land in it
    // afterwards.
    sandbox.runUntilIdle();
    ImageCache::sharedImageCache().clearMemory();
    Reachability::setOverride(std::nullopt);
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }
  std::int64_t now() const { return NSDate::millisecondsSince1970(NSDate::date()); }

  // One call answered with `reply`, its completion and any picture download settled.
  void fetch(const FakeAppServer::Reply& reply) {
    server.on("get-activity-config", [reply](const FakeAppServer::Request&) { return reply; });
    // Counting from the requests already made lets one test fetch repeatedly: on the second call
    // the wait needs a count of 2, so the first request cannot satisfy it.
    const std::size_t before = server.requestsFor("get-activity-config").size();
    delegate->getActivityConfig();
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor("get-activity-config").size() > before; }));
    // The loop above ends when the request arrives at the server; the reply's completion and the
    // poster download still have to run.
    ASSERT_TRUE(sandbox.runUntilIdle());
    ImageCache::sharedImageCache().flush();
  }
  // Asks for the disk copy, which is why fetch() flushes the cache before returning.
  bool posterCached() const { return ImageCache::sharedImageCache().diskImageExistsWithKey(pictures.url("/poster.png")); }

  FakeAppServer server;
  PictureHost pictures;
  std::shared_ptr<AppDelegate> delegate;
};

TEST_F(ActivityConfigTest, ARunningActivityIsStoredWholeAndItsPosterCached) {
  // The activity began one second ago and ends in one minute, so the present lies inside its
  // period and the poster is wanted.
  const Value config = {{"pic_url", pictures.url("/poster.png")}, {"activity_id", "a7"},
                        {"deadline", now() + 60000}, {"active_time", now() - 1000},
                        {"open_url", "https://example.com/a7"}, {"title", "春季活动"}};
  fetch(FakeAppServer::success({{"code", 1}, {"config", config}}));

  EXPECT_EQ(defaults().stringForKey("activity_pic_url"), pictures.url("/poster.png"));
  EXPECT_EQ(defaults().stringForKey("activity_id"), "a7");
  EXPECT_EQ(defaults().objectForKey("deadline"), config["deadline"]);
  EXPECT_EQ(defaults().objectForKey("active_time"), config["active_time"]);
  EXPECT_EQ(defaults().stringForKey("activity_open_url"), "https://example.com/a7");
  EXPECT_EQ(defaults().objectForKey("activity_config"), config);
  EXPECT_TRUE(posterCached());
}

TEST_F(ActivityConfigTest, AnEndedOrEndlessActivityIsStoredButItsPosterNotFetched) {
  // Three ways of not running: ended a millisecond ago, a deadline of 0, and null, which stands
  // for leaving the key out of the config.
  for (const Value& deadline : {Value(now() - 1), Value(0), Value()}) {
    SCOPED_TRACE(deadline.dump());
    Value config = {{"pic_url", pictures.url("/poster.png")}, {"activity_id", "a8"}};
    if (!deadline.is_null()) config["deadline"] = deadline;
    fetch(FakeAppServer::success({{"code", 1}, {"config", config}}));
    EXPECT_EQ(defaults().stringForKey("activity_id"), "a8");
    // A missing deadline is stored as the number 0, not left unset, and the same holds for
    // active_time, which no case sends.
    EXPECT_EQ(defaults().objectForKey("deadline"), deadline.is_null() ? Value(0) : deadline);
    EXPECT_EQ(defaults().objectForKey("active_time"), Value(0));
    EXPECT_FALSE(posterCached());
  }
}

TEST_F(ActivityConfigTest, AnAnswerWithoutConfigBlanksOnlyThePictureAndTheLink) {
  // Fills every field first, so that the loop below can tell a blanked value from one that was
  // left alone.
  fetch(FakeAppServer::success({{"code", 1},
                                {"config", {{"pic_url", "https://example.com/p.png"}, {"activity_id", "a9"},
                                            {"deadline", 5}, {"open_url", "https://example.com/a9"}}}}));
  const Value config = defaults().objectForKey("activity_config");

  // A config that is a string instead of an object counts as no config at all.
  for (const Value& data : {Value{{"code", 1}}, Value{{"code", 1}, {"config", "none"}}}) {
    fetch(FakeAppServer::success(data));
    EXPECT_EQ(defaults().stringForKey("activity_pic_url"), "");
    EXPECT_EQ(defaults().stringForKey("activity_open_url"), "");
    EXPECT_EQ(defaults().stringForKey("activity_id"), "a9");
    EXPECT_EQ(defaults().objectForKey("deadline"), Value(5));
    EXPECT_EQ(defaults().objectForKey("activity_config"), config);
  }

  // A refusal or a broken answer changes nothing.
  defaults().setString("kept", "activity_pic_url");
  // The marker is needed because the loop above left the picture URL blank; without it, a reply
  // that wrongly blanked it again would go unnoticed.
  for (const auto& reply : {FakeAppServer::success({{"code", 0}}), FakeAppServer::failure("忙"),
                            FakeAppServer::status(500, "down")}) {
    fetch(reply);
    EXPECT_EQ(defaults().stringForKey("activity_pic_url"), "kept");
  }
}

TEST_F(ActivityConfigTest, WithoutNetworkNothingIsAsked) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  delegate->getActivityConfig();
  ASSERT_TRUE(sandbox.runUntilIdle());
  // The total over all endpoints is checked, so a request to another address would fail the test
  // too.
  EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
