/*
 * Builds a paged picture guide in code and fills its pages from pictures chosen by screen height.
 * Pictures reach a page by two routes, a background decode that runs through the later pages and a
 * direct load when scrolling uncovers a page still empty; both set images on the main thread and
 * leave a page that already has one alone. The entrance type steers the status bar and what the
 * enter button does, so it has to be set before the view appears.
 */
#include "app/signin/WelcomeViewController.h"

#include <cstdio>

#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"

std::shared_ptr<WelcomeViewController> WelcomeViewController::create() {
  return std::make_shared<WelcomeViewController>();
}

// The tests run from small to large and the first match wins: 568 must match exactly, so a height
// of 500 falls through to the 1334 set. Heights above 812, such as 896, share the 2208 set with
// 736.
std::string WelcomeViewController::pageNameFormat(double height) {
  if (height <= 480) return "page0%d_960@2x";
  if (height == 568) return "page0%d_1136@2x";
  if (height <= 667) return "page0%d_1334@2x";
  if (height <= 736) return "page0%d_2208@3x";
  if (height <= 812) return "page0%d_2436@3x";
  return "page0%d_2208@3x";
}

namespace {
// The 896-point phone gets pictures of a wider shape: filled and cut at the sides, not stretched.
constexpr UIViewContentMode kPageContentMode = UIViewContentModeScaleAspectFill;

// The format must hold exactly one integer conversion: "page0%d_1334@2x" with 2 gives
// "page02_1334@2x". A name longer than 63 characters would be cut.
std::string pageName(const std::string& format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format.c_str(), n);
  return name;
}
}  // namespace

void WelcomeViewController::preparePictures() {
  // The screen is read here and passed by value, so the background block touches no screen object.
  const UIScreen& screen = UIScreen::mainScreen();
  const std::string format = pageNameFormat(screen.bounds().size.height);
  const CGRect bounds = screen.bounds();
  const CGFloat drawingScale = screen.drawingScale();
  dispatch_async_global([format, bounds, drawingScale] {
    for (int n = 1; n <= kPageCount; ++n) {
      auto picture = UIImage::imageNamed(pageName(format, n));
      // The first page is the guide's first frame: filtered to the window's pixels here, not there.
      if (n == 1 && picture && drawingScale > 0) {
        // Aspect fill keeps the whole scaled picture, including what the sides lose. A 414 by 736
        // picture on a 414 by 896 screen is scaled by 896/736 to about 504 by 896, with 45 points
        // cut on each side.
        const CGRect drawn = UIImageView::imageRectForContentMode(picture->size(), bounds, kPageContentMode);
        picture->prepareToDraw(drawn.size, drawingScale);
      }
    }
  });
}

void WelcomeViewController::loadView() {
  // What the interface file would hold: the paging scroll view under the enter button.
  auto root = UIView::create(UIScreen::mainScreen().bounds());
  root->setBackgroundColor(UIColor::whiteColor());
  scrollContent_ = UIScrollView::create();
  btnLogin_ = UIButton::buttonWithType(UIButtonTypeCustom);
  // Later subviews lie on top, so adding the scroll view first keeps the button visible and
  // tappable.
  root->addSubview(scrollContent_);
  root->addSubview(btnLogin_);
  setView(root);
}

void WelcomeViewController::viewDidLoad() {
  UIViewController::viewDidLoad();
  const UIScreen& screen = UIScreen::mainScreen();
  const CGFloat width = screen.bounds().size.width;
  const CGFloat height = screen.bounds().size.height;
  // On a 375 by 667 screen without a home band this gives y 602 and width 327, leaving 25 points
  // below the button.
  btnLogin_->setFrame(CGRectMake(24, height - 65 - SafeArea::homeBand(), width - 48, 40));
  btnLogin_->setTitle(kEnterTitle, UIControlStateNormal);
  btnLogin_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("249bff")), UIControlStateNormal);
  btnLogin_->setBackgroundColor(UIColor::whiteColor());
  btnLogin_->layer().setMasksToBounds(true);
  btnLogin_->layer().setBorderWidth(1);
  btnLogin_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("249bff")));
  btnLogin_->layer().setCornerRadius(2);
  std::weak_ptr<WelcomeViewController> weak = std::static_pointer_cast<WelcomeViewController>(sharedController());
  btnLogin_->addTarget(weak.lock(), &WelcomeViewController::login, UIControlEventTouchUpInside);

  scrollContent_->setFrame(CGRectMake(0, 0, width, height));
  scrollContent_->setBackgroundColor(UIColor::clearColor());
  scrollContent_->setPagingEnabled(true);
  scrollContent_->setShowsHorizontalScrollIndicator(false);
  scrollContent_->setClipsToBounds(true);
  // Four pages of 375 points make 1500, so the last page rests at offset 1125. The zero height
  // leaves nothing to scroll vertically.
  scrollContent_->setContentSize(CGSizeMake(kPageCount * width, 0));

  const std::string format = pageNameFormat(height);
  // Both lists are refilled together because an index must mean the same page in each; index 0 is
  // picture number 1.
  pages_.clear();
  pageNames_.clear();
  for (int n = 1; n <= kPageCount; ++n) {
    pageNames_.push_back(pageName(format, n));
    auto page = UIImageView::create(CGRectMake((n - 1) * width, 0, width, height));
    page->setContentMode(kPageContentMode);
    page->setClipsToBounds(true);
    page->setUserInteractionEnabled(true);
    scrollContent_->addSubview(page);
    pages_.push_back(page);
  }
  loadPage(0);
  scrollContent_->setDelegate(weak);
  // Each picture is a full screen at the phone's scale: the ones not yet seen are decoded in turn off
  // the main thread, the next page first.
  std::vector<std::pair<std::string, std::weak_ptr<UIImageView>>> rest;
  // Names are copied and views held weakly, so the background work neither reads members nor keeps
  // a closed guide's pages alive.
  for (std::size_t i = 1; i < pages_.size(); ++i) rest.emplace_back(pageNames_[i], pages_[i]);
  dispatch_async_global([rest] {
    for (const auto& [name, page] : rest) {
      auto picture = UIImage::imageNamed(name);
      dispatch_async_main([picture, page] {
        auto view = page.lock();
        // Scrolling may have filled the page while this picture was being decoded, or the view may
        // be gone.
        if (view && !view->image()) view->setImage(picture);
      });
    }
  });
}

void WelcomeViewController::loadPage(std::size_t index) {
  if (index >= pages_.size() || pages_[index]->image()) return;
  pages_[index]->setImage(UIImage::imageNamed(pageNames_[index]));
}

// Loads whatever page overlaps the visible span. With width 375 and offset 400, pages 1 and 2
// qualify; at rest on 375 the strict comparisons leave only page 1.
void WelcomeViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  const CGFloat width = scrollView.bounds().size.width;
  if (width <= 0) return;
  const CGFloat left = scrollView.contentOffset().x;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    const CGFloat pageLeft = static_cast<CGFloat>(i) * width;
    if (pageLeft < left + width && pageLeft + width > left) loadPage(i);
  }
}

void WelcomeViewController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, true);
  if (entranceType_ == 0) {
    statusBarHidden_ = true;
    UIApplication::sharedApplication().setStatusBarHidden(true);
  }
}

void WelcomeViewController::viewDidDisappear(bool animated) {
  UIViewController::viewDidDisappear(animated);
  if (entranceType_ == 0) {
    statusBarHidden_ = false;
    UIApplication::sharedApplication().setStatusBarHidden(false);
  }
}

bool WelcomeViewController::prefersStatusBarHidden() const { return statusBarHidden_; }

void WelcomeViewController::login(UIButton&) {
  if (entranceType_ == 0) {
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // Stored before the shell takes over, so a first-screen choice that reads this key already
    // finds it set.
    defaults.setBool(true, kIntroduceShownKey);
    defaults.synchronize();
    if (auto app = AppDelegate::shared()) app->enterApplication();
    return;
  }
  // The button is a sibling of the scroll view and would not slide with it; hidden, it also takes
  // no second tap during the animations.
  btnLogin_->setHidden(true);
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // The view removes itself at the end; whoever opened the guide keeps it alive until then.
  auto self = std::static_pointer_cast<WelcomeViewController>(sharedController());
  UIView::animateWithDuration(
      0.3,
      [self, width] {
        const CGPoint c = self->scrollContent_->center();
        // Moves the pages one screen width left, for example from centre 187.5 to -187.5. The
        // white root view stays behind until the fade.
        self->scrollContent_->setCenter(CGPointMake(c.x - width, c.y));
      },
      [self](bool) {
        UIView::animateWithDuration(
            0.5,
            [self] {
              self->view()->setAlpha(0);
              UIApplication::sharedApplication().setStatusBarHidden(false);
            },
            [self](bool) {
              self->view()->removeFromSuperview();
              self->keptAlive_.reset();
            });
      });
}

// The controller holds a reference to itself, released only when the closing animation in login
// ends. The entrance type must therefore be non-zero, since the start-up branch returns without
// clearing it.
void WelcomeViewController::showOverWindow(UIView& window) {
  keptAlive_ = std::static_pointer_cast<WelcomeViewController>(sharedController());
  view()->setFrame(UIScreen::mainScreen().bounds());
  window.addSubview(view());
}
