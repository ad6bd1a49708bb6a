/*
 * Lays the screenshot share popup over a live screen, taps its targets and checks what reaches
 * WeChat, QQ and the in-app chat. A test calls open(), which takes the screenshot, builds the
 * popup and gives it to the app delegate, then taps a target by its label and reads the service
 * outboxes or ImManager. Ownership is part of what is tested: open() returns a weak pointer, and a
 * closed popup must expire. The managers, service clients, device and screen are shared objects,
 * so SetUp and TearDown put their state back between tests.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/ImageHelper.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "app/scan/ScreenShareController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/services/QQClient.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// A signed-in user on a screen in a navigation stack, WeChat and QQ installed and registered, IM
// off unless a test says otherwise.
class ScreenSharePopupTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    UIApplication::sharedApplication().registerURLScheme(WeChatClient::kScheme);
    UIApplication::sharedApplication().registerURLScheme(QQClient::kScheme);
    WeChatClient::sharedInstance().registerApp("wx0123456789abcdef", "");
    QQClient::sharedInstance().registerApp("1100000001");
    VTSessionManager::sharedInstance().setLogined(true);
    // The pending share is emptied first, so whatever a test finds there later was put there by
    // its own tap.
    ImManager::sharedInstance().setImg_share(nullptr);
    ImManager::sharedInstance().setDic_share(Value());
    ImManager::sharedInstance().setCfnShareType(0);
    top = std::make_shared<VTViewController>();
    navigation = UINavigationController::create(top);
    window = driver.showInWindow(navigation);
  }
  // Pending work runs while the delegate and clients are still set up, then the popup is closed
  // before the shared objects are reset. The screen model goes back to 375 by 667 because tests
  // that set no model work out their frames from that size.
  void TearDown() override {
    sandbox.runUntilIdle();
    appDelegate->closeScreenShot();
    WeChatClient::sharedInstance().reset();
    QQClient::sharedInstance().reset();
    UIDevice::currentDevice().reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
  }

  // As the shell's screenshot handler lays it on the window; the shell alone keeps it.
  std::weak_ptr<ScreenShareController> open() {
    // The picture is taken before the popup joins the window, so it shows the screen beneath and
    // not the popup itself. The current controller is looked up before that point too.
    shot = ImageHelper::imageWithScreenshot();
    auto popup = ScreenShareController::create(shot);
    popup->view()->setFrame(UIScreen::mainScreen().bounds());
    popup->setCurrentVC(Utility::getCurrentVC());
    appDelegate->setIsShowingScreenShare(true);
    appDelegate->setScreenVC(popup);
    driver.keyWindow()->addSubview(popup->view());
    sandbox.runUntilIdle();
    // The local strong pointer ends with this return, which leaves the popup in the delegate's
    // keeping. A caller that locks the result keeps the popup alive for as long as it holds the
    // lock.
    return popup;
  }

  // Labels sit two levels down, inside the items of the scroll view. They come out in subview
  // order, so the texts can be compared with the expected order of the targets.
  static std::vector<std::shared_ptr<UILabel>> targets(const ScreenShareController& popup) {
    std::vector<std::shared_ptr<UILabel>> labels;
    for (const auto& item : popup.scrollViewShare()->subviews()) {
      for (const auto& part : item->subviews()) {
        if (auto label = std::dynamic_pointer_cast<UILabel>(part)) labels.push_back(label);
      }
    }
    return labels;
  }
  static std::vector<std::string> texts(const ScreenShareController& popup) {
    std::vector<std::string> result;
    for (const auto& label : targets(popup)) result.push_back(label->text());
    return result;
  }

  // Finds a target by its exact text and taps it. A failed assertion here returns from this helper
  // alone, so the calling test carries on with its next line.
  void tapTarget(const std::weak_ptr<ScreenShareController>& popup, const std::string& text) {
    auto shown = popup.lock();
    ASSERT_TRUE(shown) << text;
    for (const auto& label : targets(*shown)) {
      if (label->text() != text) continue;
      // The strong reference has to go before the tap. The tap closes the popup, and holding on to
      // it here would keep it alive while the queued work runs.
      shown.reset();
      ASSERT_TRUE(driver.tap(label)) << text;
      sandbox.runUntilIdle();
      return;
    }
    FAIL() << "no target " << text;
  }

  // Call this with no locked pointer to the popup in scope, or the expiry check fails even though
  // the popup was closed properly.
  void expectClosed(const std::weak_ptr<ScreenShareController>& popup) const {
    EXPECT_FALSE(appDelegate->isShowingScreenShare());
    EXPECT_FALSE(appDelegate->screenVC());
    EXPECT_TRUE(popup.expired()) << "the shell dropped it and nothing else keeps it";
    EXPECT_FALSE(driver.findByText(ScreenShareController::kCancelTitle));
    // The popup hid the status bar; the screen beneath gets it back.
    EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::shared_ptr<VTViewController> top;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UIImage> shot;
};

TEST_F(ScreenSharePopupTest, ShowsTheScreenshotReducedAboveThePanelOfTargets) {
  auto popup = open().lock();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->currentVC(), top);
  EXPECT_TRUE(UIApplication::sharedApplication().isStatusBarHidden());

  auto preview = popup->imgViewScreen();
  ASSERT_TRUE(shot);
  EXPECT_EQ(preview->image(), shot);
  EXPECT_TRUE(UIDriver::isVisible(*preview));
  // The preview keeps 37 points free on either side, so it is 375 - 74 = 301 wide, and its height
  // follows the picture's proportions: a 375 by 667 shot gives 301 * 667 / 375, about 535.4.
  const double width = 375 - 74;
  EXPECT_EQ(preview->frame(), CGRectMake(37, 65, width, width * shot->size().height / shot->size().width));

  EXPECT_EQ(popup->btnCancel()->frame(), CGRectMake(0, 28, 80, 30));
  EXPECT_EQ(popup->lblTitle()->frame(), CGRectMake(165, 30, 45, 25));
  auto panel = popup->viewShare();
  // The panel stands 15 points above the bottom edge, so its top is at 667 - 15 - 142 = 510.
  EXPECT_EQ(panel->frame(), CGRectMake(15, 667 - 15 - 142, 345, 142));
  EXPECT_DOUBLE_EQ(panel->layer().cornerRadius(), 8);
  EXPECT_DOUBLE_EQ(panel->alpha(), 0.8);
  EXPECT_EQ(popup->scrollViewShare()->frame(), panel->frame());
}

TEST_F(ScreenSharePopupTest, AtTheNarrowAndTheWidePhoneThePopupHidesTheScreenBeneath) {
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGRect screen = UIScreen::mainScreen().bounds();
    const CGFloat W = screen.size.width, H = screen.size.height;
    SCOPED_TRACE(W);
    // A new controller and window are made after the model changes, so the screen beneath is built
    // at the new size before its screenshot is taken.
    navigation = UINavigationController::create(top = std::make_shared<VTViewController>());
    window = driver.showInWindow(navigation);
    auto popup = open().lock();
    ASSERT_TRUE(popup);
    // The screen beneath (its bar and title) must not show through the header.
    EXPECT_EQ(popup->view()->backgroundColor().alpha(), 1);
    EXPECT_EQ(popup->btnCancel()->frame(), CGRectMake(0, 28, 80, 30));
    // The title is centred by its fixed width of 45: x is 137.5 on the 320-point screen and 184.5
    // on the 414-point one.
    EXPECT_EQ(popup->lblTitle()->frame(), CGRectMake((W - 45) / 2, 30, 45, 25));
    EXPECT_EQ(popup->imgViewScreen()->frame().origin, CGPointMake(37, 65));
    EXPECT_EQ(popup->imgViewScreen()->frame().size.width, W - 74);
    const auto panel = popup->viewShare();
    EXPECT_EQ(panel->frame(), CGRectMake(15, H - 15 - 142, W - 30, 142));
    EXPECT_EQ(panel->backgroundColor(), UIColor_HexRGB::colorFromHexRGB(Value("d0d0d1")));
    const auto& items = popup->scrollViewShare()->subviews();
    // With the chat target off, three items start at x = 20, 104 and 188. The last ends at 252,
    // which still fits the 320-point screen.
    ASSERT_EQ(items.size(), 3u);
    for (std::size_t i = 0; i < items.size(); ++i)
      EXPECT_EQ(items[i]->frame(), CGRectMake(20 + 84.0 * i, 0, 64, 142));
    EXPECT_TRUE(driver.saveScreenPNG("scan/screen-share-" + std::to_string(static_cast<int>(W)) + ".png"));
    // The popup must be off the window before the next pass takes its screenshot, or it would
    // appear in that picture.
    appDelegate->closeScreenShot();
    sandbox.runUntilIdle();
  }
}

TEST_F(ScreenSharePopupTest, TheChatTargetLeadsOnlyWhileImIsOn) {
  struct Case {
    bool im;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {false, {"微信好友", "微信朋友圈", "QQ好友"}},
      {true, {"澄帆", "微信好友", "微信朋友圈", "QQ好友"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.im);
    // The setting is written before the popup is opened, because the row of targets is checked
    // straight after opening and a new popup is built on each pass.
    NSUserDefaults::standardUserDefaults().setBool(c.im, "ud_im_enable");
    auto popup = open().lock();
    EXPECT_EQ(texts(*popup), c.texts);
    const auto items = popup->scrollViewShare()->subviews();
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Items are 64 wide with gaps of 20, a step of 84. The fourth starts at 20 + 84 * 3 = 272
      // and ends at 336, inside the 375-point width.
      EXPECT_EQ(items[i]->frame(), CGRectMake(20 + 84.0 * static_cast<double>(i), 0, 64, 142));
    }
    // Three or four targets are narrower than the screen: the row does not scroll.
    EXPECT_EQ(popup->scrollViewShare()->contentSize(), (CGSize{375, 0}));
    appDelegate->closeScreenShot();
  }
}

TEST_F(ScreenSharePopupTest, OnTheTallScreenTheControlsKeepClearOfTheEdges) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  auto popup = open().lock();
  // Compared with the 667-point phone, the header controls and preview move down by 24 points (28
  // to 52, 30 to 54, 65 to 89). The bottom margin grows by 34, from 15 to 49, so the panel starts
  // at 812 - 49 - 142 = 621.
  EXPECT_EQ(popup->btnCancel()->frame().origin.y, 52);
  EXPECT_EQ(popup->lblTitle()->frame().origin.y, 54);
  EXPECT_EQ(popup->imgViewScreen()->frame().origin.y, 89);
  EXPECT_EQ(popup->viewShare()->frame(), CGRectMake(15, 812 - 49 - 142, 345, 142));
}

TEST_F(ScreenSharePopupTest, WeChatAndQQGetTheScreenshotWithAThirdSizeThumbnailAndThePopupCloses) {
  struct Case {
    const char* target;
    const char* service;
  };
  const Case cases[] = {{"微信好友", WeChatClient::kOutbox},
                        {"微信朋友圈", WeChatClient::kOutbox},
                        {"QQ好友", QQClient::kOutbox}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Sharing closes the popup, so each target needs a new one. The shot member then holds the
    // last screenshot, and since the screen size never changes in this test, its dimensions serve
    // for the earlier shares as well.
    auto popup = open();
    tapTarget(popup, c.target);
    expectClosed(popup);
  }
  const int width = shot->pixelWidth();
  const int height = shot->pixelHeight();
  // The outbox record names a file, and the bytes are fetched separately as an attachment. A
  // missing attachment gives a null image, which the callers assert on before reading sizes.
  auto decoded = [](const char* service, const Value& file) {
    const auto data = ServiceOutbox::attachment(service, file.get<std::string>());
    return data ? UIImage::imageWithData(*data) : nullptr;
  };

  const Value wechat = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(wechat.size(), 2u);
  // The loop index stands for both the record's position and the expected scene value. That works
  // because the friend target (scene 0) is tapped before the timeline target (scene 1); reordering
  // the cases would break it.
  for (int scene = 0; scene < 2; ++scene) {
    SCOPED_TRACE(scene);
    EXPECT_EQ(wechat[scene]["scene"], scene);
    EXPECT_EQ(wechat[scene]["message"]["mediaObject"]["kind"], "image");
    const auto picture = decoded(WeChatClient::kOutbox, wechat[scene]["message"]["mediaObject"]["imageData"]["file"]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), width);
    EXPECT_EQ(picture->pixelHeight(), height);
    const auto thumb = decoded(WeChatClient::kOutbox, wechat[scene]["message"]["thumbData"]["file"]);
    ASSERT_TRUE(thumb);
    // A third of the screenshot's size, drawn at the screen's scale.
    EXPECT_NEAR(thumb->pixelWidth(), shot->size().width / 3 * UIScreen::mainScreen().scale(), 1);
  }

  const Value qq = ServiceOutbox::records(QQClient::kOutbox);
  ASSERT_EQ(qq.size(), 1u);
  const Value& content = qq[0]["content"];
  EXPECT_EQ(content["kind"], "image");
  EXPECT_EQ(content["title"], "");
  EXPECT_EQ(content["description"], "");
  const auto picture = decoded(QQClient::kOutbox, content["data"]["file"]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), width);
  ASSERT_TRUE(decoded(QQClient::kOutbox, content["previewImageData"]["file"]));
}

TEST_F(ScreenSharePopupTest, TheChatTargetLeavesThePictureAsThePendingShareOpensThePickerAndCloses) {
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  // A receiver left from an earlier chat is planted here, so finding null after the tap shows that
  // the share itself cleared it.
  ImManager::sharedInstance().setDic_talkto(Value{{"imUserId", "u9"}, {"name", "林"}});
  auto popup = open();
  tapTarget(popup, "澄帆");
  ImManager& im = ImManager::sharedInstance();
  EXPECT_EQ(im.dic_share(), (Value{{"mode", "share"}})) << "no link card";
  EXPECT_EQ(im.cfnShareType(), 2);
  EXPECT_EQ(im.img_share(), shot);
  EXPECT_TRUE(im.dic_talkto().is_null()) << "the receiver is still to be picked";
  // The contact picker comes from the screen the screenshot showed.
  auto picker = std::dynamic_pointer_cast<UINavigationController>(top->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactMainViewController>(picker->viewControllers().front()));
  EXPECT_FALSE(appDelegate->isShowingScreenShare());
  EXPECT_FALSE(appDelegate->screenVC());
  // The picker is still on screen at this point, so this also shows that presenting it does not
  // keep the popup alive.
  EXPECT_TRUE(popup.expired());
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  // Leaving the picker without a person ends the pick; the picture stays pending until the next
  // share replaces it (every share sets all of it before its pick).
  ASSERT_TRUE(driver.tapText("取消"));
  // Dismissing the picker takes some time on the sandbox clock, so the clock is moved on and the
  // queue emptied before the presented controller is checked.
  sandbox.advance(0.1);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(top->presentedViewController());
  EXPECT_EQ(im.img_share(), shot);
  EXPECT_FALSE(VTContactManager::sharedInstance().selectIm());
}

TEST_F(ScreenSharePopupTest, WithTheScreenGoneTheChatTargetOnlyCloses) {
  NSUserDefaults::standardUserDefaults().setBool(true, "ud_im_enable");
  auto popup = open();
  // An empty weak pointer stands in for a screen that has already been released. The lock lives
  // only inside this if statement, so it is gone before the tap closes the popup.
  if (auto shown = popup.lock()) shown->setCurrentVC(std::weak_ptr<UIViewController>());
  tapTarget(popup, "澄帆");
  // The pending picture is stored even though there is no screen to present the picker from; only
  // the presentation is left out.
  EXPECT_EQ(ImManager::sharedInstance().img_share(), shot);
  EXPECT_FALSE(top->presentedViewController());
  expectClosed(popup);
}

TEST_F(ScreenSharePopupTest, CancelClosesWithoutSharing) {
  // Kept as a weak pointer and never locked, so expectClosed can see the popup expire.
  auto popup = open();
  ASSERT_TRUE(driver.tapText(ScreenShareController::kCancelTitle));
  sandbox.runUntilIdle();
  expectClosed(popup);
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  EXPECT_TRUE(ServiceOutbox::records(QQClient::kOutbox).empty());
}

TEST_F(ScreenSharePopupTest, TurningTheDeviceLaysThePopupOutForTheNewScreen) {
  // The strong pointer keeps this same popup at hand throughout, so the frames below belong to the
  // one opened on the smaller screen.
  auto popup = open().lock();
  // The model changes before the orientation does, so the new bounds are in place when the turn
  // triggers the layout. The expected frames follow those bounds, 414 by 736: the panel is 414 -
  // 30 = 384 wide and starts at 736 - 15 - 142 = 579.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone414x736);
  UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeLeft);
  sandbox.runUntilIdle();
  EXPECT_EQ(popup->imgViewScreen()->frame().size.width, 414 - 74);
  EXPECT_EQ(popup->lblTitle()->frame().origin.x, (414 - 45) / 2.0);
  EXPECT_EQ(popup->viewShare()->frame(), CGRectMake(15, 736 - 15 - 142, 384, 142));
  EXPECT_EQ(popup->scrollViewShare()->frame(), popup->viewShare()->frame());
  // Counting the labels catches a layout pass that adds the targets again, which would leave six
  // in the row instead of three.
  EXPECT_EQ(texts(*popup).size(), 3u) << "the targets are not rebuilt";
}

}  // namespace
