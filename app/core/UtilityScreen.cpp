/*
 * Finds the view controller in front, reports the screen size, and opens the scanner and the
 * system settings. The search starts from a window of normal level and goes one step into a tab
 * bar or navigation controller. It can end without a result, so callers have to expect null.
 */
#include "app/core/Utility.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/QNNavController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<UIViewController> Utility::getCurrentVC() {
  UIApplication& application = UIApplication::sharedApplication();
  std::shared_ptr<UIWindow> window = application.keyWindow();
  if (!window) return nullptr;
  // An alert or similar window above the normal level can be the key window. The first normal one
  // replaces it; if there is none, the key window stays.
  if (window->windowLevel() != UIWindowLevelNormal) {
    for (const auto& candidate : application.windows()) {
      if (candidate->windowLevel() == UIWindowLevelNormal) {
        window = candidate;
        break;
      }
    }
  }

  std::shared_ptr<UIResponder> front;
  const std::shared_ptr<UIViewController> root = window->rootViewController();
  // A presented controller covers the root, so it goes first. Otherwise the first subview's next
  // responder is taken, which in UIKit is the controller when the subview is that controller's own
  // view.
  if (root && root->presentedViewController()) {
    front = root->presentedViewController();
  } else if (!window->subviews().empty()) {
    front = window->subviews().front()->nextResponder();
  }

  if (auto tabs = std::dynamic_pointer_cast<UITabBarController>(front)) {
    const auto selected = tabs->selectedViewController();
    if (!selected || selected->childViewControllers().empty()) return nullptr;
    // If the tab holds a navigation controller, its last child is the top of the stack.
    return selected->childViewControllers().back();
  }
  if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(front)) {
    return navigation->childViewControllers().empty() ? nullptr : navigation->childViewControllers().back();
  }
  // A responder that is not a view controller makes the cast, and so the result, null.
  return std::dynamic_pointer_cast<UIViewController>(front);
}

// Every supported system reports the bounds in the orientation of the interface, so no swap.
CGRect Utility::screenBounds() { return UIScreen::mainScreen().bounds(); }

CGFloat Utility::getCurrentScreenWidth() { return screenBounds().size.width; }

CGFloat Utility::getCurrentScreenHeight() { return screenBounds().size.height; }

void Utility::openScan(const std::shared_ptr<UIViewController>& vc, int entrance) {
  if (!vc) return;
  LBXScanViewStyle style;
  style.centerUpOffset = 44;
  style.photoframeAngleStyle = 0;
  style.photoframeLineW = 2;
  style.photoframeAngleW = 18;
  style.photoframeAngleH = 18;
  style.isNeedShowRetangle = true;
  style.anmiationStyle = 0;
  if (const auto line = UIImage::imageNamed("QRCodeScanline")) {
    // Without the picture the style keeps its own default for the animation image.
    style.animationImage = line->stretchableImageWithLeftCapWidth(100, 1);
  }
  style.colorAngle = UIColor(0, 154.0 / 255, 1, 1);

  auto scanner = SubLBXScanViewController::create();
  // The scanner gets its style, entrance and presenting controller before it is shown, so they are
  // in place when it appears.
  scanner->setStyle(style);
  scanner->setScanEntrance(entrance);
  scanner->setPreVC(vc);
  vc->presentViewController(QNNavController::create(scanner), true);
}

void Utility::openMicroPhoneSetting() {
  UIApplication& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

void Utility::cleanNotificationCenter() {
  if (auto delegate = AppDelegate::shared()) {
    // The number is signed and the delegate takes an unsigned one, so a negative badge is raised
    // to 0; the cast alone would turn -1 into the largest unsigned long.
    const long current = UIApplication::sharedApplication().applicationIconBadgeNumber();
    delegate->changeApplicationBadge(current > 0 ? static_cast<unsigned long>(current) : 0);
  }
}
