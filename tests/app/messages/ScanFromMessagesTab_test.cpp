// The messages tab's "扫一扫": the real scanner over the tab, reading what the camera shows, and the
// native result pushed on the tab's own stack.
#include "app/core/QRCodeGenerator.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/photos/CameraDevice.h"
#include "platform/services/QRCodeEncoder.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationItem.h"
#include "tests/app/messages/MessageCentreFixture.h"

namespace {

// Runs a scan from the tab's own menu and follows the text to the screen that shows it. The
// scanner lives in a stack presented over the tab, while its result is pushed on the fixture's
// stack, so the test watches both.
class ScanFromMessagesTab : public MessageCentreTest {
 protected:
  // The camera source is static state shared by the whole process, so it is put back before the
  // base fixture tears down the rest.
  void TearDown() override {
    CameraDevice::reset();
    MessageCentreTest::TearDown();
  }
  // The camera shows, for ever, a white picture of the view's size with the code of `text` inside
  // the scan window.
  void showCodeToCamera(const SubLBXScanViewController& scanner, const std::string& text) {
    // The picture takes the size of the scanner's view and is drawn at scale 1, so a point in the
    // view and a pixel in the frame have the same coordinates. That is why scanRect() can be used
    // below without conversion.
    const CGSize size = const_cast<SubLBXScanViewController&>(scanner).view()->bounds().size;
    // The inset keeps a white margin of 40 around the code, still inside the window. A window 255
    // wide, for example, leaves a code 175 wide.
    const CGRect where = CGRectInset(scanner.scanRect(), 40, 40);
    const auto matrix = QRCodeEncoder::encodeString(text);
    ASSERT_TRUE(matrix);
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
    // drawQRCode() is given only a width, so the origin is moved to the code's corner first. The
    // white fill comes before this, while the origin is still the picture's corner.
    CGContextTranslateCTM(context, where.origin.x, where.origin.y);
    QRCodeGenerator::drawQRCode(*matrix, context, where.size.width);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const std::string path = sandbox.path("scan-frame.png");
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, UIImagePNGRepresentation(picture)));
    CameraDevice::setSource(std::make_shared<GStreamerCameraSource>(
        "filesrc location=" + GStreamerCameraSource::quotedValue(path) + " ! pngdec ! imagefreeze", "Test Card"));
  }
};

TEST_F(ScanFromMessagesTab, AScannedTextOpensOnTheTabsStackAndBackReturnsToTheTab) {
  auto tab = showTab();
  auto add = tab->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(add && add->customView());
  ASSERT_TRUE(driver.tap(add->customView()));
  ASSERT_TRUE(tapMenuItem(0));
  driver.settle();
  auto presented = std::dynamic_pointer_cast<UINavigationController>(tab->presentedViewController());
  ASSERT_TRUE(presented) << "the scanner comes up in a stack of its own";
  auto scanner = std::dynamic_pointer_cast<SubLBXScanViewController>(presented->topViewController());
  ASSERT_TRUE(scanner);
  EXPECT_EQ(scanner->scanEntrance(), 0);
  EXPECT_TRUE(driver.findByText(SubLBXScanViewController::kTitle));
  EXPECT_TRUE(driver.findByText(SubLBXScanViewController::kTip));

  // The scanner has to be open already, because the picture is laid out from its view and window.
  // The source is set before the clock passes kStartDelay, so the camera starts on this picture.
  showCodeToCamera(*scanner, "会议室 3 的门禁码 4521");
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  // The stack holds only the tab at first. A second controller is the sign that the result has
  // arrived, whatever number of frames the reading took.
  ASSERT_TRUE(sandbox.runUntil([&] { return stack->viewControllers().size() == 2; }));
  sandbox.runUntilIdle();
  driver.settle();
  EXPECT_FALSE(tab->presentedViewController()) << "the scanner closes after its result";
  auto shown = std::dynamic_pointer_cast<QRResultViewController>(stack->topViewController());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->result(), "会议室 3 的门禁码 4521");
  EXPECT_TRUE(shown->hidesBottomBarWhenPushed());
  EXPECT_TRUE(driver.findByText("会议室 3 的门禁码 4521"));

  auto back = shown->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(back && back->customView());
  ASSERT_TRUE(driver.tap(back->customView()));
  driver.settle();
  // The same tab object must be on top again, not merely a screen of the same kind.
  EXPECT_EQ(stack->topViewController(), tab);
}

}  // namespace
