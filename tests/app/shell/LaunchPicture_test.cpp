/*
 * Tests which picture a launch shows: the tenant's if it is cached, otherwise the product's if it
 * is cached and its campaign is running, otherwise the default. SetUp() stores the addresses and
 * links of both, so the tests differ in what cache() puts in the image cache and which times
 * campaign() writes. LaunchPicture::choose() returns its choice and also copies it into the
 * shell's delegate, so both places are checked.
 */
#include "app/shell/LaunchPicture.h"
#include "platform/foundation/NSDate.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

class LaunchPictureTest : public ShellTest {
 protected:
  static constexpr const char* kTenant = "https://example.com/tenant.png";
  static constexpr const char* kProduct = "https://example.com/product.png";

  void SetUp() override {
    ShellTest::SetUp();
    defaults().setString(kTenant, "lanuch_pic_url");
    defaults().setString("https://example.com/t", "lanuch_url");
    defaults().setString(kProduct, "cfn_lanuch_pic_url");
    defaults().setString("https://example.com/p", "cfn_lanuch_url");
  }
  void TearDown() override {
    ImageCache::sharedImageCache().clearMemory();
    ShellTest::TearDown();
  }
  static void cache(const char* address) {
    ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(0.1, 0.5, 0.2, 1), {4, 4}, 1), address);
    ImageCache::sharedImageCache().flush();
  }
  // Replaces the whole stored configuration. A null argument leaves its key out, which is a
  // different case from storing 0.
  void campaign(const Value& activeTime, const Value& deadline) {
    Value config = Value::object();
    if (!activeTime.is_null()) config["active_time"] = activeTime;
    if (!deadline.is_null()) config["deadline"] = deadline;
    defaults().setObject(config, "cfn_launch_config");
  }
  // Milliseconds, the unit of active_time and deadline: now() + 60000 is one minute ahead.
  std::int64_t now() const { return NSDate::millisecondsSince1970(NSDate::date()); }
};

TEST_F(LaunchPictureTest, ACachedTenantPictureWinsEvenOverARunningCampaign) {
  cache(kTenant);
  cache(kProduct);
  // The product's picture could be shown as well here, so only the order of preference decides.
  campaign(now() - 1000, now() + 60000);
  const LaunchPicture::Choice choice = LaunchPicture::choose();
  EXPECT_EQ(choice.showType, LaunchPicture::kTenant);
  EXPECT_EQ(choice.pic_url, kTenant);
  EXPECT_EQ(choice.open_url, "https://example.com/t");
  EXPECT_TRUE(choice.picture);
  EXPECT_EQ(delegate->showType(), LaunchPicture::kTenant);
  EXPECT_EQ(delegate->pic_url(), kTenant);
  EXPECT_EQ(delegate->open_url(), "https://example.com/t");
}

TEST_F(LaunchPictureTest, TheProductPictureShowsOnlyWhileItsCampaignRuns) {
  cache(kProduct);
  struct Case {
    const char* name;
    Value activeTime;
    Value deadline;
    long showType;
  };
  // A deadline of 0 means no end, and a missing number sets no limit. The ended campaign ran from
  // 60 seconds to 1 second ago; the one not started opens in a minute, so its open end does not
  // help it.
  const Case cases[] = {
      {"running", Value(now() - 1000), Value(now() + 60000), LaunchPicture::kProduct},
      {"no end", Value(now() - 1000), Value(0), LaunchPicture::kProduct},
      {"no numbers at all", Value(), Value(), LaunchPicture::kProduct},
      {"ended", Value(now() - 60000), Value(now() - 1000), LaunchPicture::kDefault},
      {"not started", Value(now() + 60000), Value(0), LaunchPicture::kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    campaign(c.activeTime, c.deadline);
    const LaunchPicture::Choice choice = LaunchPicture::choose();
    EXPECT_EQ(choice.showType, c.showType);
    const bool product = c.showType == LaunchPicture::kProduct;
    EXPECT_EQ(choice.pic_url, product ? kProduct : "");
    // The first default case follows a product one, so the delegate still holds the product's link
    // and choose() has to blank it.
    EXPECT_EQ(delegate->open_url(), product ? "https://example.com/p" : "");
    EXPECT_EQ(static_cast<bool>(choice.picture), product);
  }
}

TEST_F(LaunchPictureTest, NothingCachedGivesTheDefault) {
  campaign(now() - 1000, Value(0));
  // Left over from an earlier choice, to show that the default clears the link instead of leaving
  // it.
  delegate->setOpen_url("stale");
  const LaunchPicture::Choice choice = LaunchPicture::choose();
  EXPECT_EQ(choice.showType, LaunchPicture::kDefault);
  EXPECT_EQ(delegate->pic_url(), "");
  EXPECT_EQ(delegate->open_url(), "");
}

// The band does not simply grow with the height: 812 gives 115 but 896 gives 90 again. The flag
// raises 1024 to 165 yet leaves 812 at 115.
TEST_F(LaunchPictureTest, TheBandFollowsTheScreensHeight) {
  const std::pair<CGFloat, CGFloat> phones[] = {{480, 90}, {568, 90}, {667, 90}, {736, 110}, {812, 115}, {896, 90}};
  for (const auto& [height, band] : phones) EXPECT_EQ(LaunchPicture::bandHeight(height, false), band) << height;
  EXPECT_EQ(LaunchPicture::bandHeight(1024, true), 165);
  EXPECT_EQ(LaunchPicture::bandHeight(812, true), 115);
}

}  // namespace
