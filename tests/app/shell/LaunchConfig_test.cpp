/*
 * Tests how the shell fetches the tenant's and the product's launch configuration, and what each
 * answer leaves in the stored defaults and the image cache. fetch() queues a reply, lets the
 * matching request finish and flushes the cache, so a test can read both stores as soon as it
 * returns. The picture is served by the fixture's own PictureHost.
 */
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/server/PictureHost.h"

namespace {

class LaunchConfigTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The image cache is shared by the process, so its memory is emptied before and after each
    // test to keep pictures from passing between them.
    ImageCache::sharedImageCache().clearMemory();
    pictures.setPicture("/launch.png", UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(0.9, 0.3, 0.1, 1), {8, 8}, 1)));
  }
  void TearDown() override {
    ShellTest::TearDown();
    ImageCache::sharedImageCache().clearMemory();
  }
  void fetch(bool product, const FakeAppServer::Reply& reply) {
    const char* action = product ? "get-cfn-launch-config" : "get-launch-config";
    answer(action, reply);
    settle(action, [&] { product ? delegate->requestCfnLaunchConfig() : delegate->getConfigImage(); });
    // cached() asks about the copy on disk, so pending writes have to be finished before fetch()
    // returns.
    ImageCache::sharedImageCache().flush();
  }
  bool cached() const { return ImageCache::sharedImageCache().diskImageExistsWithKey(pictures.url("/launch.png")); }

  PictureHost pictures;
};

TEST_F(LaunchConfigTest, TheTenantsPictureAndLinkAreStoredAndThePictureCached) {
  fetch(false, FakeAppServer::success(
                   {{"code", 1}, {"config", {{"pic_url", pictures.url("/launch.png")}, {"open_url", "https://example.com/t"}}}}));
  EXPECT_EQ(defaults().stringForKey("lanuch_pic_url"), pictures.url("/launch.png"));
  EXPECT_EQ(defaults().stringForKey("lanuch_url"), "https://example.com/t");
  // A tenant answer must not touch the product's configuration, which lives under keys of its own.
  EXPECT_TRUE(defaults().objectForKey("cfn_launch_config").is_null());
  EXPECT_TRUE(cached());
}

TEST_F(LaunchConfigTest, TheProductConfigurationIsKeptWholeAndAnAnswerWithoutOneBlanksOnlyItsKeys) {
  const Value config = {{"pic_url", pictures.url("/launch.png")}, {"open_url", "https://example.com/p"},
                        {"active_time", 1000}, {"deadline", 0}, {"title", "新春"}};
  fetch(true, FakeAppServer::success({{"code", 1}, {"config", config}}));
  EXPECT_EQ(defaults().objectForKey("cfn_launch_config"), config);
  EXPECT_EQ(defaults().stringForKey("cfn_lanuch_pic_url"), pictures.url("/launch.png"));
  EXPECT_EQ(defaults().stringForKey("cfn_lanuch_url"), "https://example.com/p");
  EXPECT_TRUE(cached());

  // Two unusable answers: no config at all, and a config that is a string instead of an object.
  // Both blank the address and the link, while the configuration object stored earlier stays.
  for (const Value& data : {Value{{"code", 1}}, Value{{"code", 1}, {"config", "none"}}}) {
    fetch(true, FakeAppServer::success(data));
    EXPECT_EQ(defaults().stringForKey("cfn_lanuch_pic_url"), "");
    EXPECT_EQ(defaults().stringForKey("cfn_lanuch_url"), "");
    EXPECT_EQ(defaults().objectForKey("cfn_launch_config"), config);
  }
}

TEST_F(LaunchConfigTest, RefusalsFailuresAndNoNetworkChangeNothing) {
  // A marker no answer contains, so any write to the key would show.
  defaults().setString("kept", "lanuch_pic_url");
  for (const auto& reply : {FakeAppServer::success({{"code", 0}}), FakeAppServer::failure("忙"),
                            FakeAppServer::status(500, "down")}) {
    fetch(false, reply);
    EXPECT_EQ(defaults().stringForKey("lanuch_pic_url"), "kept");
  }
  Reachability::setOverride(Reachability::Status::NotReachable);
  // The loop above has already asked for the tenant's configuration three times, so the later
  // checks count from here and not from zero.
  const std::size_t tenant = server.requestsFor("get-launch-config").size();
  const std::size_t product = server.requestsFor("get-cfn-launch-config").size();
  delegate->getConfigImage();
  delegate->requestCfnLaunchConfig();
  ASSERT_TRUE(sandbox.runUntilIdle());
  // A request on its way would be in before the next ones: only those arrive.
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  // Answered with failures, so these requests only add to the counts.
  fetch(false, FakeAppServer::failure("忙"));
  fetch(true, FakeAppServer::failure("忙"));
  EXPECT_EQ(server.requestsFor("get-launch-config").size(), tenant + 1);
  EXPECT_EQ(server.requestsFor("get-cfn-launch-config").size(), product + 1);
}

}  // namespace
