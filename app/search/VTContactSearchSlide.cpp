// The search screen's group page: it slides in from the right with one group's full list, and goes
// away on a call or when dragged to the right.
#include "app/search/VTContactSearchViewController.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"

namespace {

double slideScreenWidth() { return UIScreen::mainScreen().bounds().size.width; }

// Changes the left edge alone and keeps y and size, so the slides and drags in this file move
// views without resizing them.
void setX(UIView& view, double x) {
  CGRect frame = view.frame();
  frame.origin.x = x;
  view.setFrame(frame);
}

}  // namespace

// The recognizer is created once and kept, because settleClosed detaches it after a close and the
// next opening attaches the same one again.
void VTContactSearchViewController::commonInit() {
  if (!popGesture_) {
    popGesture_ = UIPanGestureRecognizer::create(self(), &VTContactSearchViewController::panGesture);
    popGesture_->setDelegate(std::weak_ptr<UIGestureRecognizerDelegate>(self()));
  }
  view()->addGestureRecognizer(popGesture_);
  rightView_->layer().setShadowColor(UIColor::blackColor());
  rightView_->layer().setShadowOpacity(0.4);
  rightView_->layer().setShadowRadius(8);
}

// Opens in two stages: the page slides in while the table moves half a screen left, then the back
// button and the search bar make room for each other.
void VTContactSearchViewController::showAllDataView() {
  commonInit();
  rightView_->setHidden(false);
  canPopup_ = true;
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  // Copied before the animation moves the table, so the page lands where the table is now and not
  // at its shifted x.
  const CGRect tableFrame = tableView_->frame();
  UIView::animateWithDuration(
      0.3,
      [weak, tableFrame] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->rightView_->setFrame(tableFrame);
        setX(*screen->tableView_, -slideScreenWidth() / 2);
      },
      [weak](bool) {
        UIView::animateWithDuration(0.3, [weak] {
          auto screen = weak.lock();
          if (!screen) return;
          setX(*screen->backButton_, 0);
          CGRect bar = screen->searchBar_->frame();
          // The bar gives up the 40 points the back button takes: on a 320-point screen it runs
          // from 40 with width 280, so its right edge stays put.
          bar.origin.x = 40;
          bar.size.width = slideScreenWidth() - 40;
          screen->searchBar_->setFrame(bar);
        });
      });
}

namespace {

// After a close: the page hidden, the drag detached, the back button and the search bar back.
void settleClosed(const std::weak_ptr<VTContactSearchViewController>& weak) {
  auto screen = weak.lock();
  if (!screen) return;
  screen->rightView()->setHidden(true);
  if (screen->popGesture()) screen->view()->removeGestureRecognizer(screen->popGesture());
  UIView::animateWithDuration(0.3, [weak] {
    auto s = weak.lock();
    if (!s) return;
    setX(*s->backButton(), -40);
    CGRect bar = s->searchBar()->frame();
    bar.origin.x = 0;
    bar.size.width = s->view()->bounds().size.width;
    s->searchBar()->setFrame(bar);
  });
}

}  // namespace

void VTContactSearchViewController::closeAllDataView(bool animated) {
  // Cleared before the animation starts, so panGesture ignores a drag that arrives while the page
  // is sliding out.
  canPopup_ = false;
  if (!rightView_) return;
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  UIView::animateWithDuration(
      animated ? 0.2 : 0,
      [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        setX(*screen->rightView_, slideScreenWidth());
        setX(*screen->tableView_, 0);
      },
      [weak](bool) { settleClosed(weak); });
}

void VTContactSearchViewController::panGesture(UIPanGestureRecognizer& recognizer) {
  if (!canPopup_) return;
  const double translation = recognizer.translationInView(view().get()).x;
  // Movement is measured from the translation stored at the start: began at 3, now 103, gives 100.
  const double dx = translation - panStartX_;
  const double viewWidth = view()->bounds().size.width;
  switch (recognizer.state()) {
    case UIGestureRecognizerStateBegan:
      panStartX_ = translation;
      break;
    case UIGestureRecognizerStateChanged:
      if (dx > 0) {
        setX(*rightView_, dx);
        // The table follows at half the page's speed. On a 320-point view, a drag of 100 puts the
        // page at 100 and the table at -110; at 320 the table is back at 0.
        setX(*tableView_, -viewWidth / 2 + dx / 2);
      }
      break;
    case UIGestureRecognizerStateEnded: {
      const std::weak_ptr<VTContactSearchViewController> weak = self();
      // The page closes past a quarter of the width, so on 320 points a drag of 81 closes it and
      // one of 80 springs back.
      if (dx > viewWidth / 4) {
        // The time shrinks with the distance left: 160 of 320 points dragged leaves 0.25 seconds.
        UIView::animateWithDuration(
            (1 - dx / slideScreenWidth()) * 0.5,
            [weak] {
              auto screen = weak.lock();
              if (!screen) return;
              setX(*screen->rightView_, slideScreenWidth());
              setX(*screen->tableView_, 0);
            },
            [weak](bool) {
              auto screen = weak.lock();
              if (!screen) return;
              setX(*screen->tableView_, 0);
              screen->canPopup_ = false;
              settleClosed(weak);
            });
      } else {
        // Going back takes time in proportion to the drag, 64 of 320 points giving 0.1 seconds. A
        // drag that ended to the left has a negative dx, which the lower bound turns into 0.
        UIView::animateWithDuration(std::max(0.0, dx / slideScreenWidth() * 0.5), [weak] {
          auto screen = weak.lock();
          if (!screen) return;
          setX(*screen->rightView_, 0);
          setX(*screen->tableView_, -slideScreenWidth() / 2);
        });
      }
      break;
    }
    default:
      break;
  }
}
