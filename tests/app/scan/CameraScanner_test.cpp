// The code scanners: the camera's frames (a picture shown by a GStreamer test source) read inside
// the scan window, the results a web page or the application gets, the older scanner with its
// overlay, and the scan-to-log-in confirmation.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/QRCodeGenerator.h"
#include "app/core/VTSessionManager.h"
#include "app/scan/CustomScanViewController.h"
#include "app/scan/LBXScanView.h"
#include "app/scan/QRView.h"
#include "app/scan/ScanLoginViewController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/CameraFrameStream.h"
#include "platform/services/QRCodeEncoder.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Provides a home screen in a window, a camera fed from picture files and two lists that collect
// the posted results. Scanners are presented over the home screen, so
// home->presentedViewController() tells whether one is still open. A test normally opens the
// scanner, builds a frame from its real layout, sets it as the source and then moves the clock
// past the start delay.
class ScannerTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    home = UIViewController::create();
    stack = UINavigationController::create(home);
    // An opaque bar takes its height away from the content below it, which affects the layout of
    // screens pushed on this stack.
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    // Results for a web page and for the application come under different notification names.
    // Separate lists let a test check that one side heard the result and the other did not. A
    // notification without a Value as its object is not counted.
    NSNotificationCenter::defaultCenter().addObserver(this, "scan_end_web", [this](const NSNotification& note) {
      if (const auto* v = note.objectAs<Value>()) webResults.push_back(*v);
    });
    NSNotificationCenter::defaultCenter().addObserver(this, "scan_end", [this](const NSNotification& note) {
      if (const auto* v = note.objectAs<Value>()) nativeResults.push_back(*v);
    });
  }
  void TearDown() override {
    // The observer blocks capture this fixture, so they are removed first. The final idle run
    // below may still deliver late work, which must not reach the lists.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    CameraDevice::reset();
    // Authorization is shared state like the source, and a test that denies the camera would
    // otherwise affect the next one.
    CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
    sandbox.runUntilIdle();
  }

  // A camera picture of the view's size: white, with the code of `text` drawn over `where`.
  std::string framePicture(const CGSize& size, const std::string& text, const CGRect& where) {
    const auto matrix = QRCodeEncoder::encodeString(text);
    EXPECT_TRUE(matrix);
    UIGraphicsBeginImageContextWithOptions(size, true, 1);
    CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, where.origin.x, where.origin.y);
    QRCodeGenerator::drawQRCode(*matrix, context, where.size.width);
    CGContextRestoreGState(context);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The counter gives each picture a file of its own, frame-1.png, frame-2.png and so on, so a
    // new picture does not overwrite one that a running source may still be reading.
    const std::string path = sandbox.path("frame-" + std::to_string(++frames) + ".png");
    const Data png = UIImagePNGRepresentation(picture);
    EXPECT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, png));
    return path;
  }
  // The camera shows the picture for ever, as a test source.
  static void showToCamera(const std::string& path) {
    // pngdec yields a single frame and imagefreeze repeats it without end, so the scanner can take
    // as many frames as it needs. The path is quoted because it becomes part of a pipeline
    // description.
    CameraDevice::setSource(std::make_shared<GStreamerCameraSource>(
        "filesrc location=" + GStreamerCameraSource::quotedValue(path) + " ! pngdec ! imagefreeze", "Test Card"));
  }
  // The scanner as the application opens it, over the home screen.
  std::shared_ptr<SubLBXScanViewController> openScanner(int entrance) {
    Utility::openScan(home, entrance);
    driver.settle();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(home->presentedViewController());
    EXPECT_TRUE(navigation);
    return navigation ? std::dynamic_pointer_cast<SubLBXScanViewController>(navigation->topViewController()) : nullptr;
  }

  UIDriver driver;
  std::shared_ptr<UIViewController> home;
  std::shared_ptr<UINavigationController> stack;
  std::vector<Value> webResults;
  std::vector<Value> nativeResults;
  int frames = 0;
};

TEST_F(ScannerTest, APageScanReadsTheCodeTheCameraShowsInsideTheWindow) {
  auto scanner = openScanner(1);
  ASSERT_TRUE(scanner);
  // Checked before the clock moves: the start delay has not passed, so the waiting text must still
  // be up.
  EXPECT_TRUE(driver.findByText(SubLBXScanViewController::kCameraStarting)) << "while the camera starts";
  const CGRect window = scanner->scanRect();
  const CGRect code = CGRectInset(window, 40, 40);
  // The frame can only be made now, because it depends on the laid-out view and its scan window.
  // Setting it before the delay runs out is early enough for the camera to start with it.
  showToCamera(framePicture(scanner->view()->bounds().size, "http://example.test/approve?id=7", code));
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  // Frames come from a running pipeline, so the test waits for the result itself and not for a
  // fixed time.
  ASSERT_TRUE(sandbox.runUntil([&] { return !webResults.empty(); }));
  EXPECT_EQ(webResults[0], (Value{{"code", 0}, {"message", ""}, {"data", "http://example.test/approve?id=7"}}));
  sandbox.runUntilIdle();
  EXPECT_FALSE(home->presentedViewController()) << "the scanner closes after its result";
  EXPECT_FALSE(scanner->isCameraRunning());
}

TEST_F(ScannerTest, ACodeOutsideTheWindowIsNotReadAndTheOverlayIsDrawn) {
  auto scanner = openScanner(0);
  ASSERT_TRUE(scanner);
  const CGSize size = scanner->view()->bounds().size;
  const CGRect window = scanner->scanRect();
  EXPECT_EQ(window.origin.x, 60);
  EXPECT_EQ(window.size.width, size.width - 120);
  EXPECT_EQ(window.size.height, window.size.width);
  // The window is a square with 60 points on either side, centred vertically and then raised by
  // 44. A view 375 wide gives a side of 255.
  EXPECT_EQ(window.origin.y, (size.height - window.size.height) / 2 - 44);
  EXPECT_EQ(scanner->tipLabel()->frame().origin.y, CGRectGetMaxY(window) + 5);
  // The code sits in the dimmed band above the window.
  showToCamera(framePicture(size, "outside", CGRectMake(10, 5, window.origin.y - 10, window.origin.y - 10)));
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  // Three frames must have been read before the checks below mean anything; otherwise a camera
  // that had not started would also give no result.
  ASSERT_TRUE(sandbox.runUntil([&] { return scanner->framesRead() >= 3; }));
  EXPECT_TRUE(scanner->isScanning());
  EXPECT_TRUE(home->presentedViewController());
  EXPECT_FALSE(driver.findByText(SubLBXScanViewController::kCameraStarting)) << "gone with the first frame";
  EXPECT_TRUE(scanner->scanView()->isAnimating());
  EXPECT_TRUE(driver.saveScreenPNG("scanner_camera.png"));
  // Leaving stops the camera; a native scan left this way tells nobody.
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(scanner->isCameraRunning());
  EXPECT_TRUE(webResults.empty());
}

TEST_F(ScannerTest, APageScanLeftWithoutAResultAnswersEmptyAndADeniedCameraAsksForTheSettings) {
  // Set before the scanner opens, so that it meets the refusal while starting.
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusDenied);
  auto scanner = openScanner(1);
  ASSERT_TRUE(scanner);
  EXPECT_EQ(driver.alertMessage(), SubLBXScanViewController::kCameraDenied);
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), UIApplicationOpenSettingsURLString);
  // The clock moves on to show that the camera does not start later, after the alert has been
  // answered.
  sandbox.advance(1);
  EXPECT_FALSE(scanner->isCameraRunning());
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  // A page waits for an answer, so leaving must send exactly one, with empty data. A missing
  // answer or a second one would both fail here.
  ASSERT_EQ(webResults.size(), 1u);
  EXPECT_EQ(webResults[0]["data"], "");
}

TEST_F(ScannerTest, WithoutACameraTheScannerSaysSoAtOnceAndThePageHearsNothingWasScanned) {
  CameraDevice::setNoCamera();
  auto scanner = openScanner(1);
  ASSERT_TRUE(scanner);
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  // With no camera there are no frames to wait for, so reaching idle is enough to bring up the
  // alert.
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(driver.alertMessage(), SubLBXScanViewController::kNoCamera);
  EXPECT_FALSE(driver.findByText(SubLBXScanViewController::kCameraStarting)) << "no spinning for a camera that is not there";
  EXPECT_FALSE(scanner->scanView()->isAnimating());
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  ASSERT_EQ(webResults.size(), 1u);
  EXPECT_EQ(webResults[0]["data"], "");
}

TEST_F(ScannerTest, TheOlderScannersWindowAndRectOfInterest) {
  // Only the layout and the moving line are tested here, and neither needs pictures.
  CameraDevice::setNoCamera();
  auto scanner = CustomScanViewController::create();
  home->presentViewController(UINavigationController::create(scanner), false);
  driver.settle();
  const CGSize size = scanner->view()->bounds().size;
  const CGFloat side = Utility::screenBounds().size.width - 80;
  EXPECT_EQ(scanner->qrView()->windowRect(), CGRectMake(40, QRView::kWindowTop, side, side));
  // The rectangle is given in fractions with the axes exchanged, as AVFoundation expects for a
  // sensor lying on its side: x and width are measured down the view, y and height across it. On a
  // view 375 wide the side is 375 - 80 = 295, so y is 40 / 375, about 0.107, and the height 295 /
  // 375, about 0.787.
  const CGRect roi = scanner->rectOfInterest();
  EXPECT_DOUBLE_EQ(roi.origin.x, QRView::kWindowTop / size.height);
  EXPECT_DOUBLE_EQ(roi.origin.y, (size.width - side) / 2 / size.width);
  EXPECT_DOUBLE_EQ(roi.size.width, side / size.height);
  EXPECT_DOUBLE_EQ(roi.size.height, side / size.width);
  EXPECT_TRUE(driver.findByText(CustomScanViewController::kTip));
  EXPECT_TRUE(driver.saveScreenPNG("scanner_older.png"));
  // The line runs down the window one point a step and starts again at the top.
  ASSERT_TRUE(scanner->qrView()->isAnimating());
  // The line is already moving by now, so the test measures from where it stands and not from the
  // window's top.
  const double before = scanner->qrView()->qrLine()->frame().origin.y;
  // Ten steps move the line ten points. The tolerance of one point allows for a step falling on
  // the edge of the interval.
  sandbox.advance(QRView::kQrLineanimateDuration * 10);
  EXPECT_NEAR(scanner->qrView()->qrLine()->frame().origin.y, before + 10, 1);
  // With the ten steps above, the line has made side + 20 steps, more than the window is high. It
  // must have passed the bottom and begun again, which leaves it near the top.
  sandbox.advance(QRView::kQrLineanimateDuration * (side + 10));
  EXPECT_LT(scanner->qrView()->qrLine()->frame().origin.y, QRView::kWindowTop + 40) << "back at the top";
  // Going away stops the camera and the line.
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(scanner->qrView()->isAnimating());
  EXPECT_TRUE(webResults.empty()) << "invokeType 0 tells no page";
}

TEST_F(ScannerTest, TheOlderScannerPostsWhatItReadsByItsInvokeType) {
  const CGSize screen = Utility::screenBounds().size;
  const CGFloat side = screen.width - 80;
  // The view lies below the navigation bar; its size is the screen less the bar and status bar.
  CameraDevice::setNoCamera();
  // The frame must exist before the scanner under test opens, yet its size is known only after
  // layout. A first scanner is therefore shown without a camera, measured and dismissed.
  auto probe = CustomScanViewController::create();
  home->presentViewController(UINavigationController::create(probe), false);
  driver.settle();
  const CGSize size = probe->view()->bounds().size;
  probe->dismissViewControllerAnimated(false);
  driver.settle();
  // Rebuilds the scan window from the measured width: (375 - 295) / 2 = 40 at the left on a view
  // 375 wide, the same place the layout test expects.
  const CGRect window = CGRectMake((size.width - side) / 2, QRView::kWindowTop, side, side);
  for (const int invokeType : {0, 2}) {
    // The text differs for each type, so a result left over from the first round cannot satisfy
    // the second.
    const std::string text = "scan-" + std::to_string(invokeType);
    // Here the source is set before the scanner is created, and it replaces the missing camera
    // used for measuring.
    showToCamera(framePicture(size, text, CGRectInset(window, 30, 30)));
    auto scanner = CustomScanViewController::create();
    scanner->setInvokeType(invokeType);
    home->presentViewController(UINavigationController::create(scanner), false);
    driver.settle();
    // Type 2 answers the web page and type 0 the application. Each list is used in one round only,
    // so it is still empty when that round begins to wait.
    auto& results = invokeType == 2 ? webResults : nativeResults;
    ASSERT_TRUE(sandbox.runUntil([&] { return !results.empty(); })) << invokeType;
    EXPECT_EQ(results.back(), (Value{{"code", 0}, {"message", ""}, {"data", text}}));
    EXPECT_EQ(scanner->strResult(), text);
    sandbox.runUntilIdle();
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_FALSE(scanner->isRunning());
  }
  // One result in each list shows that neither type posted under both names and that no code was
  // reported twice, although the camera kept showing it.
  EXPECT_EQ(webResults.size(), 1u);
  EXPECT_EQ(nativeResults.size(), 1u);
}

// Adds a signed-in tenant and its host, the two things a scanned log-in code is judged against.
// The confirmation screen is pushed directly with a text, so no camera takes part.
class ScanLogin : public ScannerTest {
 protected:
  void SetUp() override {
    ScannerTest::SetUp();
    setBmr_Host("https://tenant.example.test");
    // This name comes from the session, not from the code, and is the one a matching code must
    // show.
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_name", "岚拓地产"}});
  }
  std::shared_ptr<ScanLoginViewController> open(const std::string& text) {
    auto screen = ScanLoginViewController::initWithScanResult(text);
    stack->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
};

TEST_F(ScanLogin, ShowsOnlyTheTenantItHasCheckedNeverTheCodesOwnWords) {
  // A code is confirmable when its scheme, host and port all agree with the tenant's address: http
  // in place of https, or an added port 8443, is enough to refuse it. A refused code shows the
  // host it came from, with the port if it has one. Raw spaces or unescaped characters in the
  // address do not prevent the host from being recognised, and a text with no address gets an
  // empty name and the unreadable message.
  const struct {
    const char* code;
    bool confirmable;
    const char* name;
    const char* description;
  } cases[] = {
      {"https://tenant.example.test/qrlogin?sid=9&title=%E7%82%B9%E6%AD%A4%E9%A2%86%E5%A5%96", true, "岚拓地产",
       "您的电脑即将在电脑上登录岚拓地产，"},
      {"https://evil.example.test/qrlogin?title=%E5%B2%9A%E6%8B%93%E5%9C%B0%E4%BA%A7", false, "evil.example.test",
       "该二维码来自evil.example.test，不是您所在企业的登录码，请勿登录"},
      {"http://tenant.example.test/qrlogin?title=x", false, "tenant.example.test",
       "该二维码来自tenant.example.test，不是您所在企业的登录码，请勿登录"},
      {"https://tenant.example.test:8443/qrlogin", false, "tenant.example.test:8443",
       "该二维码来自tenant.example.test:8443，不是您所在企业的登录码，请勿登录"},
      {"https://tenant.example.test/qrlogin?sid=9&title=my pc 岚拓", true, "岚拓地产",
       "您的电脑即将在电脑上登录岚拓地产，"},
      {"https://evil.example.test/qr login?title=x", false, "evil.example.test",
       "该二维码来自evil.example.test，不是您所在企业的登录码，请勿登录"},
      {"title=岚拓地产", false, "", ScanLoginViewController::kUnreadable},
  };
  for (const auto& c : cases) {
    auto screen = open(c.code);
    EXPECT_EQ(screen->btnOk()->isHidden(), !c.confirmable) << c.code;
    EXPECT_EQ(screen->lblName()->text(), c.name) << c.code;
    EXPECT_EQ(screen->lblDescription()->text(), c.description) << c.code;
    // The first code carries a title of its own, so this also guards the confirmable case, where a
    // foreign text would be most misleading.
    EXPECT_FALSE(driver.findByText("点此领奖")) << "the code's title is never shown";
    if (c.confirmable) {
      EXPECT_EQ(screen->btnOk()->titleForState(UIControlStateNormal), "允许登录到岚拓地产");
      EXPECT_TRUE(driver.saveScreenPNG("scan_login.png"));
    }
    // The screen is removed before the next code is opened, so that the text search sees one
    // confirmation at a time.
    stack->popToRootViewControllerAnimated(false);
    driver.settle();
  }
}

TEST_F(ScanLogin, ConfirmSendsNothingAndSaysSoAndCancelGoesBack) {
  FakeAppServer server;
  // The host is replaced by the running test server and the code is built from the same address.
  // The code therefore counts as the tenant's own, the button is visible, and a request sent to
  // that host would be counted.
  setBmr_Host(server.baseURL());
  auto screen = open(server.baseURL() + "/qrlogin?sid=1");
  ASSERT_FALSE(screen->btnOk()->isHidden());
  ASSERT_TRUE(driver.tap(screen->btnOk()));
  sandbox.runUntilIdle();
  // Checked after the run loop is idle, so a request queued by the tap would have gone out by now.
  EXPECT_EQ(server.requestCount(), 0u);
  const auto shown = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->message(), ScanLoginViewController::kNotSent);
  // Confirming leaves the screen open under its message; only the cancel button below goes back.
  EXPECT_EQ(stack->topViewController(), screen);
  ASSERT_TRUE(driver.tap(screen->btnCancel()));
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  EXPECT_EQ(stack->topViewController(), home);
}

}  // namespace

namespace {

TEST_F(ScannerTest, ACameraThatFailsEndsItsStreamAndDeliversNothing) {
  // A file that is no picture: the source fails once playing.
  const std::string path = sandbox.path("not-a-picture.png");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, std::string("no picture here")));
  showToCamera(path);
  int delivered = 0;
  // The stream is started directly, without a scanner, to separate its own behaviour from the
  // alerts a scanner would show.
  auto stream = CameraFrameStream::start(CameraDevice::currentSource(), [&](const std::shared_ptr<UIImage>&) { ++delivered; });
  ASSERT_TRUE(stream);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->hasEnded(); })) << "the thread ends by itself";
  // Both counters are checked: the stream captured nothing, and the callback was not run with an
  // empty picture either.
  EXPECT_EQ(stream->framesCaptured(), 0u);
  EXPECT_EQ(delivered, 0);
}

}  // namespace

namespace {

// A camera that gives a few pictures and then stops (as one unplugged or taken by another program).
void showFewFramesThenStop() {
  // The source ends after three buffers. Its test pattern contains no code, so a scanner reads
  // frames without getting a result before the camera stops.
  CameraDevice::setSource(std::make_shared<GStreamerCameraSource>(
      "videotestsrc num-buffers=3 ! video/x-raw,width=320,height=568", "Failing Camera"));
}

TEST_F(ScannerTest, ACameraThatStopsAfterStartingIsToldAndBackStillAnswersThePage) {
  // The source is in place before the scanner opens, since this pattern does not depend on the
  // scanner's layout.
  showFewFramesThenStop();
  auto scanner = openScanner(1);
  ASSERT_TRUE(scanner);
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == SubLBXScanViewController::kCameraStopped; }))
      << "the user is told the camera stopped";
  // At least one frame was read, which is what separates this case from a camera that fails at
  // once and is reported as kNoCamera.
  EXPECT_GT(scanner->framesRead(), 0u);
  EXPECT_FALSE(scanner->isCameraRunning());
  EXPECT_FALSE(scanner->scanView()->isAnimating()) << "no scan line over a camera that gives nothing";
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(home->presentedViewController());
  // The stopped camera itself must not answer the page. Exactly one empty answer is there after
  // going back, the same as when a working scan is abandoned.
  ASSERT_EQ(webResults.size(), 1u);
  EXPECT_EQ(webResults[0]["data"], "");
}

// Differs from the stopped camera in that no frame ever arrives. The waiting text is normally
// cleared by the first frame, so here the failure has to clear it.
TEST_F(ScannerTest, ACameraThatFailsBeforeItsFirstPictureStopsTheSpinnerAndSaysThereIsNoCamera) {
  const std::string path = sandbox.path("not-a-picture.png");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, std::string("no picture here")));
  showToCamera(path);
  auto scanner = openScanner(0);
  ASSERT_TRUE(scanner);
  sandbox.advance(SubLBXScanViewController::kStartDelay);
  // The failure is reported from the running pipeline, so the test waits for the alert and only
  // then looks at the spinner and the line.
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == SubLBXScanViewController::kNoCamera; }));
  EXPECT_FALSE(driver.findByText(SubLBXScanViewController::kCameraStarting));
  EXPECT_FALSE(scanner->scanView()->isAnimating());
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  ASSERT_TRUE(driver.tap(scanner->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(home->presentedViewController());
  EXPECT_TRUE(webResults.empty()) << "a native scan left this way tells nobody";
}

TEST_F(ScannerTest, TheOlderScannerSaysSoWhenItsCameraStops) {
  // The older scanner is started without moving the clock past a start delay, so the failing
  // source must be ready before it is presented.
  showFewFramesThenStop();
  auto screen = CustomScanViewController::create();
  home->presentViewController(UINavigationController::create(screen), false);
  driver.settle();
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.alertMessage() == SubLBXScanViewController::kCameraStopped; }));
}

// The end callback is meant for a camera that stops by itself. After stop() the owner already
// knows, and a report arriving then could show a false alert or reach a screen that is going away.
TEST_F(ScannerTest, AStoppedStreamNeverReportsAnEnd) {
  showFewFramesThenStop();
  int ends = 0;
  // The frames are ignored here; the last argument is the end callback being counted.
  auto stream = CameraFrameStream::start(CameraDevice::currentSource(), [](const std::shared_ptr<UIImage>&) {}, [&] { ++ends; });
  ASSERT_TRUE(stream);
  stream->stop();
  // Gives an end report that was already queued the chance to arrive, so that the zero below is a
  // real result.
  sandbox.runUntilIdle();
  EXPECT_EQ(ends, 0);
}

}  // namespace
