// The tip share card: its layout per phone, the targets IM decides, what each target hands over,
// the picture it draws and how it closes.
#include "app/workbench/AppCenterShareView.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/ContactMainViewController.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/services/QQClient.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/PictureHost.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Opens the tip share card over a window and judges it by its effects: view frames, the records
// WeChat and QQ leave in the service outbox, the pending share in ImManager and the pixels of the
// drawn picture. The card depends on process-wide state such as login info, image cache,
// preferences and screen model, so the fixture sets that up before a test and clears it
// afterwards. Tests about closing hold the card weakly, because the window must be its only owner.
// Plain red and green pictures serve as logo and share image, so a sampled pixel tells which one
// was drawn there.
const UIColor kGreen(0, 1, 0, 1);
const UIColor kRed(1, 0, 0, 1);

// Each channel may differ by just under 0.05, about 12 steps of 255, which absorbs rounding from
// drawing and decoding but still separates the pure test colours.
bool near(const UIColor& a, const UIColor& b) {
  return std::abs(a.red() - b.red()) < 0.05 && std::abs(a.green() - b.green()) < 0.05 &&
         std::abs(a.blue() - b.blue()) < 0.05 && std::abs(a.alpha() - b.alpha()) < 0.05;
}

// The colour at a point of a picture, in points.
UIColor at(const UIImage& image, double x, double y) {
  // Points become pixels through the picture's own scale: at scale 2 the point (45, 30) reads
  // pixel (90, 60). The cast drops fractions.
  return image.colorAtPixel(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
}

// Whether any pixel of the band between two heights (points) differs from the colour.
bool bandHasOtherThan(const UIImage& image, double top, double bottom, const UIColor& colour) {
  // Takes one sample per point, not per pixel. The bottom is exclusive, so the bands 100 to 125
  // and 125 to 175 share no row.
  for (double y = top; y < bottom; y += 1) {
    for (double x = 0; x < image.size().width; x += 1) {
      if (!near(at(image, x, y), colour)) return true;
    }
  }
  return false;
}

// A signed-in user with a name and a tenant logo address, on a screen in a navigation stack; WeChat
// and QQ installed and registered; nothing in the image cache.
class TipCard : public AppSandboxTest {
 protected:
  void SetUp() override {
    UIApplication::sharedApplication().registerURLScheme(WeChatClient::kScheme);
    UIApplication::sharedApplication().registerURLScheme(QQClient::kScheme);
    WeChatClient::sharedInstance().registerApp("wx0123456789abcdef", "");
    QQClient::sharedInstance().registerApp("1100000001");
    // These singletons outlive a test, so a picture or pending share left by an earlier one could
    // otherwise satisfy or spoil a check.
    ImageCache::sharedImageCache().clearMemory();
    ImManager::sharedInstance().setImg_share(nullptr);
    ImManager::sharedInstance().setDic_share(Value());
    ImManager::sharedInstance().setCfnShareType(0);
    ImManager::sharedInstance().setDic_talkto(Value());
    // The logo address points at the local picture host, which serves a logo only once a test has
    // set one.
    VTSessionManager::sharedInstance().setLoginUserInfo(
        {{"name", "林小帆"}, {"tenant_logo_url", logoURL}, {"tenant_name", "成范地产"}});
    presenter = std::make_shared<VTViewController>();
    navigation = UINavigationController::create(presenter);
    driver.showInWindow(navigation);
  }
  void TearDown() override {
    // Pending work runs out first, so that a late download cannot refill the cache after it has
    // been cleared.
    sandbox.runUntilIdle();
    ImageCache::sharedImageCache().flush();
    ImageCache::sharedImageCache().clearMemory();
    WeChatClient::sharedInstance().reset();
    QQClient::sharedInstance().reset();
    NSTimeZone::resetDefaultTimeZone();
    // Tests that choose no model count on 375 x 667, for their tap points as well as for the drawn
    // width.
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
  }

  // As the workbench tab opens it: the screen's bounds, the tip and the opening screen, on the key window.
  std::weak_ptr<AppCenterShareView> open(const Value& tip) {
    // The only strong reference outside the view tree ends with this function. Callers that lock
    // the result for longer keep the card alive themselves and so cannot test that it is released.
    auto card = AppCenterShareView::initWithFrame(UIScreen::mainScreen().bounds(), tip, presenter);
    driver.keyWindow()->addSubview(card);
    driver.settle();
    return card;
  }

  static std::vector<std::shared_ptr<UIView>> items(const AppCenterShareView& card) {
    // Subviews come in the order they were added, so the index is also the target's place from the
    // left.
    return card.targetRow()->subviews();
  }
  static std::string title(const UIView& item) {
    // An item's title is the first label among its direct subviews; an item without one yields an
    // empty text.
    for (const auto& part : item.subviews()) {
      if (auto label = std::dynamic_pointer_cast<UILabel>(part)) return label->text();
    }
    return "";
  }
  void tapTarget(const std::weak_ptr<AppCenterShareView>& card, const std::string& name) {
    auto shown = card.lock();
    // A failed ASSERT leaves only this helper, not the calling test, so the caller's later checks
    // still run.
    ASSERT_TRUE(shown) << name;
    for (const auto& item : items(*shown)) {
      if (title(*item) != name) continue;
      // The strong reference must go before the tap, or the card would outlive its closing and
      // expectClosed would fail. The list being looped over keeps the tapped item alive.
      shown.reset();
      ASSERT_TRUE(driver.tap(item)) << name;
      sandbox.runUntilIdle();
      return;
    }
    FAIL() << "no target " << name;
  }
  void expectClosed(const std::weak_ptr<AppCenterShareView>& card) {
    // Two separate things are checked: no card is left in the view tree, and nothing such as a
    // callback or a presenter still owns the closed one.
    EXPECT_FALSE(driver.findByClass<AppCenterShareView>());
    EXPECT_TRUE(card.expired()) << "the window held it alone";
  }
  void cache(const std::string& address, const UIColor& colour, const CGSize& size) {
    // The address is the cache key, so a card opened after this draws the picture at once, without
    // a download.
    ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(colour, size), address);
  }

  UIDriver driver;
  // Must be declared before the two addresses below, as members are initialised in this order and
  // both addresses are asked of this host.
  PictureHost pictures;
  const std::string logoURL = pictures.url("/logo.png");
  const std::string shareURL = pictures.url("/share.png");
  std::shared_ptr<VTViewController> presenter;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(TipCard, TheCardIsLaidOutForEachPhone) {
  struct Case {
    UIScreenModel model;
    const char* png;
    CGRect picture;
    CGRect panel;
  };
  // The panel is 142 high with 15 points at its sides and below it: 667 - 15 - 142 = 510. On 375 x
  // 812 another 34 come off the bottom: 812 - 34 - 15 - 142 = 621. On the phones without a home
  // indicator the square picture ends 40 above the panel, as in 95 + 375 = 470 against 510.
  const Case cases[] = {
      {UIScreenModel::Phone320x568, "tipcard_320x568.png", {{0, 51}, {320, 320}}, {{15, 411}, {290, 142}}},
      {UIScreenModel::Phone375x667, "tipcard_375x667.png", {{0, 95}, {375, 375}}, {{15, 510}, {345, 142}}},
      {UIScreenModel::Phone414x736, "tipcard_414x736.png", {{0, 125}, {414, 414}}, {{15, 579}, {384, 142}}},
      // The tall screen keeps clear of the status area and the home indicator.
      {UIScreenModel::Phone375x812, "tipcard_375x812.png", {{0, 182}, {375, 375}}, {{15, 621}, {345, 142}}},
  };
  // With IM on the row has its longest form, the four targets asserted below.
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  cache(logoURL, kRed, {120, 60});
  cache(shareURL, UIColor(0.2, 0.4, 0.7, 1), {300, 300});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    UIScreen::mainScreen().setModel(c.model);
    // The stack is built again after the model changes, so its views start from this phone's
    // bounds.
    presenter = std::make_shared<VTViewController>();
    navigation = UINavigationController::create(presenter);
    driver.showInWindow(navigation);
    auto card = open({{"text", "同心协力，成就每一个家的梦想。"}, {"share_image", shareURL}}).lock();
    const CGRect screen = UIScreen::mainScreen().bounds();
    EXPECT_EQ(card->frame(), screen);
    EXPECT_EQ(card->backdrop()->frame(), screen);
    EXPECT_DOUBLE_EQ(card->backdrop()->alpha(), 0.6);
    EXPECT_EQ(card->imageViewShare()->frame(), c.picture);
    EXPECT_EQ(card->sharePanel()->frame(), c.panel);
    EXPECT_EQ(card->targetRow()->frame(), c.panel) << "the row lies over the panel";
    const auto row = items(*card);
    ASSERT_EQ(row.size(), 4u);
    for (std::size_t k = 0; k < row.size(); ++k) {
      // Items are 64 wide with gaps of 20, hence the step of 84: the second starts at 104.
      EXPECT_EQ(row[k]->frame(), CGRectMake(20 + 84.0 * k, 0, 64, 142)) << k;
      EXPECT_EQ(row[k]->subviews()[0]->frame(), CGRectMake(0, 28.5, 64, 64));
      // The label starts 10 points below the icon: 28.5 + 64 + 10 = 102.5.
      EXPECT_EQ(row[k]->subviews()[1]->frame(), CGRectMake(0, 102.5, 64, 20));
    }
    EXPECT_EQ(card->targetRow()->contentSize(), CGSizeMake(screen.size.width, 0));
    EXPECT_TRUE(driver.saveScreenPNG(c.png));
    // Takes the card off the window so that the next phone starts without one lying over it.
    card->removeFromSuperview();
  }
}

TEST_F(TipCard, ThePictureFillsTheWidthWhenItFitsAboveThePanelElseTheSpaceBetween) {
  // `housing`: the taller status area and the home band, on every phone that has them.
  struct Case {
    CGSize screen;
    bool housing;
    CGRect picture;
  };
  // In the first four cases the picture is a square as wide as the screen. In the last two it
  // starts at 44 and ends 15 above the panel, whatever shape that gives: on 546 the panel begins
  // at 546 - 157 = 389, so the height is 389 - 15 - 44 = 330, and on 480 it is 264.
  const Case cases[] = {
      {{375, 667}, false, {{0, 95}, {375, 375}}},  // 120 left over
      {{320, 568}, false, {{0, 51}, {320, 320}}},  // 76
      {{375, 812}, true, {{0, 182}, {375, 375}}},  // 265
      {{414, 896}, true, {{0, 227}, {414, 414}}},  // 310
      {{320, 546}, false, {{0, 44}, {320, 330}}},  // 69: not more than 69
      {{320, 480}, false, {{0, 44}, {320, 264}}},  // -12
  };
  for (const Case& c : cases) {
    // The frame is computed from sizes alone, so screens that have no model here can be tried too.
    // The last two arguments are the heights of the status area and of the home band.
    EXPECT_EQ(AppCenterShareView::pictureFrame(c.screen, c.housing ? 44 : 20, c.housing ? 34 : 0), c.picture)
        << c.screen.height;
  }
}

TEST_F(TipCard, TheChatTargetComesFirstOnlyWhenImIsOnForTheUser) {
  struct Case {
    const char* name;
    Value flag;  // null: never stored
    std::vector<std::string> titles;
  };
  const std::vector<std::string> three{"微信好友", "微信朋友圈", "QQ好友"};
  const std::vector<std::string> four{"澄帆", "微信好友", "微信朋友圈", "QQ好友"};
  const Case cases[] = {
      {"absent", Value(), three},
      {"off", Value(false), three},
      {"on", Value(true), four},
      {"as text", Value("1"), four},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.flag.is_null()) {
      // The key is removed, not set to null, so that this case really tests a preference that was
      // never stored.
      NSUserDefaults::standardUserDefaults().removeObjectForKey("ud_im_enable");
    } else {
      NSUserDefaults::standardUserDefaults().setObject(c.flag, "ud_im_enable");
    }
    // An empty tip is enough to open the card; the targets do not depend on its content.
    auto card = open(Value::object()).lock();
    const auto row = items(*card);
    ASSERT_EQ(row.size(), c.titles.size());
    for (std::size_t k = 0; k < row.size(); ++k) {
      EXPECT_EQ(title(*row[k]), c.titles[k]);
      EXPECT_EQ(row[k]->frame().origin.x, 20 + 84.0 * k);
    }
    // Three or four targets are narrower than the screen: the row does not scroll.
    EXPECT_EQ(card->targetRow()->contentSize(), CGSizeMake(375, 0));
    card->removeFromSuperview();
  }
}

TEST_F(TipCard, WeChatAndQQGetThePictureWithAThirdSizeThumbnailAndTheCardCloses) {
  cache(shareURL, kGreen, {300, 300});
  const Value tip{{"text", "同心协力"}, {"share_image", shareURL}};
  std::shared_ptr<UIImage> shared;
  // Each tap closes its card, so every target needs a card of its own.
  for (const char* target : {"微信好友", "微信朋友圈", "QQ好友"}) {
    SCOPED_TRACE(target);
    auto card = open(tip);
    // Holding the picture does not hold the card, so it can serve for the size checks after all
    // three cards are gone.
    shared = card.lock()->imageViewShare()->image();
    ASSERT_TRUE(shared);
    tapTarget(card, target);
    expectClosed(card);
  }
  // A record names only a file; the bytes are kept as an attachment of the service. A missing
  // attachment gives null, which the ASSERT after each call catches.
  auto decoded = [](const char* service, const Value& file) {
    const auto data = ServiceOutbox::attachment(service, file.get<std::string>());
    return data ? UIImage::imageWithData(*data) : nullptr;
  };
  // A third of the width in points, turned into pixels: for a picture 375 wide at scale 2 that is
  // 125 points or 250 pixels.
  const double thumbWidth = shared->size().width / 3 * UIScreen::mainScreen().scale();

  const Value wechat = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(wechat.size(), 2u);
  // The index does double duty: the records lie in the order of the taps, and the friend target
  // sends scene 0 and the moments target scene 1.
  for (int scene = 0; scene < 2; ++scene) {
    SCOPED_TRACE(scene);
    EXPECT_EQ(wechat[scene]["scene"], scene) << "friend, then moments";
    const auto picture = decoded(WeChatClient::kOutbox, wechat[scene]["message"]["mediaObject"]["imageData"]["file"]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), shared->pixelWidth());
    EXPECT_EQ(picture->pixelHeight(), shared->pixelHeight());
    const auto thumb = decoded(WeChatClient::kOutbox, wechat[scene]["message"]["thumbData"]["file"]);
    ASSERT_TRUE(thumb);
    // One pixel of leeway, because a third of the width need not be a whole number of pixels.
    EXPECT_NEAR(thumb->pixelWidth(), thumbWidth, 1);
  }
  const Value qq = ServiceOutbox::records(QQClient::kOutbox);
  ASSERT_EQ(qq.size(), 1u);
  const Value& content = qq[0]["content"];
  EXPECT_EQ(content["kind"], "image");
  EXPECT_EQ(content["title"], "");
  EXPECT_EQ(content["description"], "");
  const auto picture = decoded(QQClient::kOutbox, content["data"]["file"]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), shared->pixelWidth());
  const auto thumb = decoded(QQClient::kOutbox, content["previewImageData"]["file"]);
  ASSERT_TRUE(thumb);
  EXPECT_NEAR(thumb->pixelWidth(), thumbWidth, 1);
  EXPECT_FALSE(presenter->presentedViewController()) << "no chat picker: nothing goes to IM";
}

TEST_F(TipCard, TheChatTargetLeavesThePictureAsThePendingShareAndPresentsThePickerFromTheOpeningScreen) {
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  // Leftovers of an earlier share are planted on purpose: a receiver and a link topic. The tap
  // must drop both, or the picture would go out with an old link or to an old receiver.
  ImManager::sharedInstance().setDic_talkto(Value{{"imUserId", "u9"}, {"name", "林"}});
  ImManager::sharedInstance().setDic_share(Value{{"mode", "share"}, {"topic", {{"title", "旧"}, {"openUrl", "http://h"}}}});
  auto card = open({{"text", "同心协力"}});
  // Kept so that the later comparison of pointers proves that IM gets this very picture and not a
  // redrawn copy.
  const auto picture = card.lock()->imageViewShare()->image();
  ASSERT_TRUE(picture);
  tapTarget(card, "澄帆");

  ImManager& im = ImManager::sharedInstance();
  EXPECT_EQ(im.dic_share(), (Value{{"mode", "share"}})) << "a picture share, no link card left over";
  EXPECT_EQ(im.cfnShareType(), 2);
  EXPECT_EQ(im.img_share(), picture);
  EXPECT_TRUE(im.dic_talkto().is_null()) << "the receiver is still to be picked";
  // The picker is wrapped in a navigation controller of its own, so the contact screen is looked
  // for on top of that one.
  auto presented = std::dynamic_pointer_cast<UINavigationController>(presenter->presentedViewController());
  ASSERT_TRUE(presented) << "the picker comes over the screen that opened the card";
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactMainViewController>(presented->topViewController()));
  expectClosed(card);
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  EXPECT_TRUE(ServiceOutbox::records(QQClient::kOutbox).empty());
}

TEST_F(TipCard, ATapOnTheBackdropOrThePictureClosesWithoutSharing) {
  // With IM on the row has all four targets, so a tap wrongly taken by any of them would leave a
  // trace in the checks below.
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  struct Case {
    const char* name;
    CGPoint point;
  };
  // The picture spans 95 to 470, so y 40 lies above it and 95 + 187 near its middle. The panel
  // starts at x 15 and spans 510 to 652, so (5, 600) is in the strip to its left.
  const Case cases[] = {
      {"above the picture", {187, 40}},
      {"the picture", {187, 95 + 187}},
      {"beside the panel", {5, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto card = open({{"text", "同心协力"}});
    ASSERT_TRUE(driver.tapAt(c.point));
    sandbox.runUntilIdle();
    expectClosed(card);
  }
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  EXPECT_TRUE(ServiceOutbox::records(QQClient::kOutbox).empty());
  EXPECT_FALSE(ImManager::sharedInstance().img_share());
  EXPECT_FALSE(presenter->presentedViewController());
}

TEST_F(TipCard, TheLogoIsDrawnOnlyWhenCachedAndTheDownloadsServeTheNextOpening) {
  // The logo is twice as wide as high and the share picture likewise, so the sizes checked later
  // show that proportions are kept.
  pictures.setPicture("/logo.png", UIImagePNGRepresentation(UIImage::imageWithColor(kRed, {120, 60})));
  pictures.setPicture("/share.png", UIImagePNGRepresentation(UIImage::imageWithColor(kGreen, {200, 100})));
  const Value tip{{"share_image", shareURL}};

  // Nothing cached: the resource picture, square, and no logo; both downloads start.
  auto first = open(tip).lock();
  auto picture = first->imageViewShare()->image();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->size(), CGSizeMake(375, 375));
  // This is the centre of the place where a logo would be: 15 + 60 / 2 and 15 + 30 / 2.
  EXPECT_FALSE(near(at(*picture, 45, 30), kRed));
  EXPECT_FALSE(near(at(*picture, 45, 30), kGreen));
  first->removeFromSuperview();
  ImageCache& cache = ImageCache::sharedImageCache();
  // Waits for the disk entries of both pictures although the card is already off the window:
  // removing it must not call the downloads off.
  ASSERT_TRUE(sandbox.runUntil([&] { return cache.diskImageExistsWithKey(logoURL) && cache.diskImageExistsWithKey(shareURL); }));

  // Next time: the share picture fitted to the width (375 x 187.5) with the logo 60 x 30 at (15, 15).
  auto second = open(tip).lock();
  picture = second->imageViewShare()->image();
  ASSERT_TRUE(picture);
  // 200 x 100 scaled to a width of 375 is 375 x 187.5.
  EXPECT_EQ(picture->size(), CGSizeMake(375, 187.5));
  // The logo covers 15 to 75 across and 15 to 45 down. The probes sit one point inside two
  // opposite corners, then one point beyond the right and the lower edge, and last above and left
  // of it.
  EXPECT_TRUE(near(at(*picture, 16, 16), kRed));
  EXPECT_TRUE(near(at(*picture, 74, 44), kRed));
  EXPECT_TRUE(near(at(*picture, 76, 20), kGreen)) << "60 wide";
  EXPECT_TRUE(near(at(*picture, 20, 46), kGreen)) << "30 high";
  EXPECT_TRUE(near(at(*picture, 10, 10), kGreen));
  EXPECT_TRUE(driver.saveScreenPNG("tipcard_downloaded.png"));
}

TEST_F(TipCard, TheTipAndTheFooterAreDrawnBelowTheLogoArea) {
  cache(shareURL, kGreen, {300, 300});
  // Without a text only the footer is drawn; the tip's 70 points stay clear.
  auto empty = open({{"share_image", shareURL}, {"text", 7}}).lock();
  auto picture = empty->imageViewShare()->image();
  ASSERT_TRUE(picture);
  // The share picture is one flat green, so any other colour in a band must come from a logo or
  // from text.
  EXPECT_FALSE(bandHasOtherThan(*picture, 0, 100, kGreen)) << "no logo cached, nothing above the text";
  EXPECT_FALSE(bandHasOtherThan(*picture, 100, 125, kGreen)) << "a number is no tip text";
  // With no tip the footer lies in this band; it moves down once there are lines of tip above it.
  EXPECT_TRUE(bandHasOtherThan(*picture, 125, 175, kGreen)) << "the footer";
  empty->removeFromSuperview();

  // Three lines of tip: only what fits in 70 points is drawn, and the footer moves 30 below it.
  auto full = open({{"share_image", shareURL},
                    {"text", "同心协力，成就每一个家的梦想。同心协力，成就每一个家的梦想。同心协力，成就每一个家的梦想。"}})
                  .lock();
  picture = full->imageViewShare()->image();
  ASSERT_TRUE(picture);
  // The tip may use 70 points from 100 on, so text has to appear between 100 and 170.
  EXPECT_TRUE(bandHasOtherThan(*picture, 100, 170, kGreen));
  // Two lines fit in 70 points: the third is cut and the footer starts 30 below the second.
  EXPECT_FALSE(bandHasOtherThan(*picture, 171, 185, kGreen)) << "the third line cut, then the gap";
  EXPECT_TRUE(bandHasOtherThan(*picture, 185, 240, kGreen)) << "the footer";
  EXPECT_TRUE(driver.saveScreenPNG("tipcard_text.png"));
}

TEST_F(TipCard, TheFooterGivesTheDateInTwoDigitFieldsThenTheSharer) {
  // The footer is written in the default time zone, so the zone is fixed here to make the expected
  // hour independent of the machine. TearDown restores it.
  NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
  // 2026-03-05 00:07 UTC is 08:07 in Shanghai.
  const auto date = Clock::fromSecondsSince1970(1772669220);
  EXPECT_EQ(AppCenterShareView::footerText(date, "林小帆"), "03月05日 08:07 来自林小帆的澄帆");
  // 15 hours later it is 23:07 on the same day in Shanghai, which shows that the clock runs to 24
  // hours.
  EXPECT_EQ(AppCenterShareView::footerText(date + Clock::seconds(15 * 3600), ""), "03月05日 23:07 来自的澄帆");
}

}  // namespace
