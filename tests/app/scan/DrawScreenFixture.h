#pragma once

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/VTViewController.h"
#include "app/scan/DrawViewController.h"
#include "app/scan/DrawViewDelegate.h"
#include "app/scan/FreehandDrawView.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

// The doodle screen's opener as the web container is one: it writes down every call, whether the
// screen was still presented at that moment, and the pictures it got. It answers the operations
// in `answers`.
class RecordingDrawOpener final : public VTViewController, public DrawViewDelegate {
 public:
  using Op = DrawViewDelegate::Operation;
  std::set<Op> answers{Op::draw_done, Op::download_failure};
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<UIImage>> pictures;
  bool presentingAtDrawDone = false;

  bool respondsToDrawOperation(Op operation) const override { return answers.count(operation) != 0; }
  void draw_done(const std::shared_ptr<UIImage>& image) override {
    calls.push_back(image ? "draw_done picture" : "draw_done nothing");
    pictures.push_back(image);
    presentingAtDrawDone = presentedViewController() != nullptr;
  }
  void download_failure() override { calls.push_back("download_failure"); }
};

// The opener on screen in a navigation stack; the screen comes from its storyboard and is
// presented as the root of a new navigation controller, as the web container does it.
class DrawScreenTest : public AppSandboxTest {
 public:
  static constexpr const char* kLocalId = "bmrLocalResource_5F0C2B1E";
  static constexpr double kScreenWidth = 375;  // the default phone
  static constexpr double kScreenHeight = 667;

 protected:
  void SetUp() override {
    ImageCache::sharedImageCache().clearMemory();
    opener = std::make_shared<RecordingDrawOpener>();
    window = driver.showInWindow(UINavigationController::create(opener));
  }
  void TearDown() override {
    sandbox.runUntilIdle();
    ImageCache::sharedImageCache().clearMemory();
    UIApplication::sharedApplication().reset();
  }

  // A picture of one grey, `width` by `height` points at scale 1.
  static std::shared_ptr<UIImage> picture(double width, double height) {
    return UIImage::imageWithColor(kPictureColor, {width, height}, 1);
  }

  std::shared_ptr<DrawViewController> open(std::shared_ptr<UIImage> image,
                                           const std::string& localId = kLocalId,
                                           const std::string& rightTitle = "") {
    auto board = UIStoryboard::storyboardWithName(DrawViewController::kStoryboard);
    if (!board) return nullptr;
    auto screen = std::dynamic_pointer_cast<DrawViewController>(board->instantiateInitialViewController());
    if (!screen) return nullptr;
    screen->setImage_result(std::move(image));
    screen->setLocalResourceId(localId);
    screen->setDelegate_draw(opener);
    screen->setNav_right_title(rightTitle);
    opener->presentViewController(UINavigationController::create(screen), true);
    driver.settle();
    return screen;
  }

  // A finger stroke across the window, in window points.
  void stroke(const CGPoint& from, const CGPoint& to) {
    ASSERT_TRUE(TouchDriver::panAt(*window, from, to));
    sandbox.runUntilIdle();
  }
  // A canvas point in the window's points.
  static CGPoint onCanvas(const DrawViewController& screen, double x, double y) {
    const CGRect frame = screen.drawView()->frame();
    return CGPointMake(frame.origin.x + x, frame.origin.y + y);
  }

  // The colour of a picture at a point given in points.
  static UIColor colorAt(const std::shared_ptr<UIImage>& image, double x, double y) {
    const double scale = image->scale();
    return image->colorAtPixel(static_cast<int>(x * scale), static_cast<int>(y * scale));
  }
  static bool near(const UIColor& a, const UIColor& b) {
    constexpr double kSlack = 0.02;
    return std::fabs(a.red() - b.red()) < kSlack && std::fabs(a.green() - b.green()) < kSlack &&
           std::fabs(a.blue() - b.blue()) < kSlack && std::fabs(a.alpha() - b.alpha()) < kSlack;
  }

  static constexpr UIColor kPictureColor{0.5, 0.5, 0.5, 1};

  UIDriver driver;
  std::shared_ptr<RecordingDrawOpener> opener;
  std::shared_ptr<UIWindow> window;
};
