/*
 * Opens the scan result screen on a navigation stack and checks its layout, its copy button and
 * its release. Each test goes through open(), which hands over the text, pushes the screen and
 * waits for it to settle; after that the frames, the pasteboard and the tip can be read. The
 * pasteboard is shared by the whole process, so the fixture resets it on both sides of a test.
 */
#include "app/scan/QRResultViewController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/uikit/CALayer.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Two hundred lines, far more than fit on a screen, so the text view has to reach its greatest
// height and scroll.
const std::string kLongText = [] {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "第" + std::to_string(i) + "行扫描内容 line of scanned text\n";
  return text;
}();

// The screen pushed over a root screen, as the scanner opens it.
class QRResultScreenTest : public AppSandboxTest {
 protected:
  void SetUp() override { UIPasteboard::generalPasteboard().reset(); }
  void TearDown() override {
    // Queued work runs before the pasteboard is reset, so nothing left over from the test can
    // write to it afterwards.
    sandbox.runUntilIdle();
    UIPasteboard::generalPasteboard().reset();
  }

  // Builds a new root and stack on each call, so one test may call it repeatedly. The text is set
  // before the push, so it is already there when the screen comes up, and settling lets the
  // animated push finish before frames are read.
  std::shared_ptr<QRResultViewController> open(const std::string& text) {
    root = UIViewController::create();
    navigation = UINavigationController::create(root);
    driver.showInWindow(navigation);
    auto screen = QRResultViewController::create();
    screen->setResult(text);
    navigation->pushViewController(screen, true);
    driver.settle();
    return screen;
  }

  static CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }

  UIDriver driver;
  std::shared_ptr<UIViewController> root;
  std::shared_ptr<UINavigationController> navigation;
};

TEST_F(QRResultScreenTest, AOneLineResultSitsCentredInABorderedBoxAboveTheCopyButton) {
  auto screen = open("WIFI:S:office;T:WPA;P:12345678;;");
  auto textView = screen->txtResult();
  auto button = screen->btn_copy();
  ASSERT_TRUE(textView && button);
  EXPECT_EQ(textView->text(), "WIFI:S:office;T:WPA;P:12345678;;");
  EXPECT_TRUE(UIDriver::isVisible(*textView));

  auto title = std::dynamic_pointer_cast<UILabel>(screen->navigationItem().titleView());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "提示");

  const CGSize size = screenSize();
  const CGRect box = textView->frame();
  EXPECT_EQ(box.origin.x, 10);
  EXPECT_EQ(box.origin.y, 95);
  EXPECT_EQ(box.size.width, size.width - 20);
  EXPECT_EQ(box.size.height, 120) << "the 80-point floor plus 40";
  EXPECT_EQ(textView->layer().borderWidth(), 1);
  EXPECT_TRUE(textView->clipsToBounds());

  const CGRect copy = button->frame();
  EXPECT_EQ(copy.origin.x, 10);
  EXPECT_EQ(copy.origin.y, box.origin.y + box.size.height + 25);
  EXPECT_EQ(copy.size.width, size.width - 20);
  EXPECT_EQ(copy.size.height, 44);
  EXPECT_EQ(button->layer().cornerRadius(), 5);

  const CGFloat content = textView->contentSize().height;
  ASSERT_LT(content, box.size.height);
  // Short text is centred by a negative offset of half the spare height: content 40 points tall in
  // the 120-point box would give -(120 - 40) / 2 = -40. This needs content shorter than the box,
  // hence the assertion before it.
  EXPECT_DOUBLE_EQ(textView->contentOffset().y, -(box.size.height - content) / 2);
}

TEST_F(QRResultScreenTest, AResultTallerThanTheRoomScrollsFromItsTop) {
  auto screen = open(kLongText);
  auto textView = screen->txtResult();
  ASSERT_TRUE(textView);
  // The box may take the screen height less 248 points. On a 667-point screen that is 419, which
  // puts the button at 95 + 419 + 25 = 539 and its lower edge at 583.
  const CGFloat height = screenSize().height - 248;
  EXPECT_EQ(textView->frame().size.height, height);
  EXPECT_GT(textView->contentSize().height, height);
  EXPECT_EQ(textView->contentOffset().y, 0);
  EXPECT_EQ(screen->btn_copy()->frame().origin.y, 95 + height + 25);
}

TEST_F(QRResultScreenTest, CopyPutsExactlyTheShownTextOnThePasteboardAndStays) {
  for (const std::string& text : {std::string("https://exa mple.test/%zz"), std::string("第一行\n第二行 😀\t尾"),
                                 kLongText, std::string()}) {
    SCOPED_TRACE(text.substr(0, 40));
    UIPasteboard::generalPasteboard().reset();
    auto screen = open(text);
    // Read after the reset, so only the tap is counted. For the empty text the string alone could
    // match without any copy; the count going up by exactly one shows that a write took place.
    const long before = UIPasteboard::generalPasteboard().changeCount();
    ASSERT_TRUE(driver.tap(screen->btn_copy()));
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), text);
    EXPECT_EQ(UIPasteboard::generalPasteboard().changeCount(), before + 1);
    auto tip = driver.findByClass<ProgressHUD>();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->labelText(), "复制成功");
    EXPECT_EQ(navigation->topViewController(), screen) << "copying leaves the screen open";
    sandbox.runUntilIdle();
  }
}

TEST_F(QRResultScreenTest, TheTipGoesAfterTwoSecondsAndBackPopsTheScreen) {
  auto screen = open("ABC-123");
  ASSERT_TRUE(driver.tap(screen->btn_copy()));
  ASSERT_TRUE(driver.findByClass<ProgressHUD>());
  sandbox.advance(2.5);
  driver.settle();
  EXPECT_FALSE(driver.findByClass<ProgressHUD>());

  // The test gives up its own strong reference here, leaving just a weak one. If the pop then
  // fails to free the screen, something such as a callback is still holding it.
  std::weak_ptr<QRResultViewController> weak = screen;
  screen.reset();
  ASSERT_TRUE(driver.tapText("返回"));
  EXPECT_EQ(navigation->topViewController(), root);
  EXPECT_TRUE(weak.expired()) << "released when popped";
}

}  // namespace
