#include "tests/support/ui/LayoutCheck.h"

#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITabBar.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Half a point: rounding to pixels never reports.
constexpr CGFloat kSlack = 0.5;

std::string className(const UIView& view) {
  int status = 0;
  const char* mangled = typeid(view).name();
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && name ? name.get() : mangled;
}

std::string rectText(const CGRect& r) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "{%g, %g, %g, %g}", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return buffer;
}

std::string describe(const UIView& view, const CGRect& inWindow) {
  std::string out = className(view);
  const std::string text = view.displayedText();
  if (!text.empty()) out += " \"" + text + "\"";
  if (!view.accessibilityIdentifier().empty()) out += " #" + view.accessibilityIdentifier();
  out += " at " + rectText(inWindow);
  std::string path;
  int depth = 0;
  for (auto up = view.superview(); up && depth < 3; up = up->superview(), ++depth)
    path += (path.empty() ? "" : " < ") + className(*up);
  if (!path.empty()) out += " in " + path;
  return out;
}

bool contains(const std::vector<const UIView*>& list, const UIView* view) {
  return std::find(list.begin(), list.end(), view) != list.end();
}

bool isPage(const UIView& view) { return className(view).find("WebView") != std::string::npos; }

// A button that shows nothing of its own: a tappable backdrop (the dimming behind a popup).
bool isBareButton(const UIView& view) {
  auto* button = dynamic_cast<const UIButton*>(&view);
  return button && button->currentTitle().empty() && !button->currentImage();
}

// What a person reads or touches, as opposed to containers and backdrops.
bool isContent(const UIView& view) {
  if (auto* label = dynamic_cast<const UILabel*>(&view))
    return !label->text().empty() || label->hasAttributedText();
  if (auto* picture = dynamic_cast<const UIImageView*>(&view)) return picture->image() != nullptr;
  return dynamic_cast<const UIControl*>(&view) || dynamic_cast<const UITextView*>(&view) || isPage(view);
}

bool isBackdrop(const UIView& view) {
  if (dynamic_cast<const UIImageView*>(&view) || isBareButton(view)) return true;
  return !isContent(view);
}

// The label's text needs more room than its bounds give.
bool cutsText(const UILabel& label) {
  if (label.text().empty() && !label.hasAttributedText()) return false;
  if (label.adjustsFontSizeToFitWidth()) return false;
  // A button's title cuts in the middle by the platform's default, not by the screen's choice.
  const auto holder = label.superview();
  const bool buttonTitle = holder && dynamic_cast<const UIButton*>(holder.get()) != nullptr;
  const NSLineBreakMode mode = label.lineBreakMode();
  if (!buttonTitle && (mode == NSLineBreakByTruncatingHead || mode == NSLineBreakByTruncatingMiddle))
    return false;
  const CGRect bounds = label.bounds();
  constexpr CGFloat kUnlimited = 1e6;
  const long lines = label.numberOfLines();
  if (lines == 1) {
    const CGRect needed = label.textRectForBounds(CGRectMake(0, 0, kUnlimited, kUnlimited), 1);
    return needed.size.width > bounds.size.width + kSlack || needed.size.height > bounds.size.height + 1.5;
  }
  const CGRect all = label.textRectForBounds(CGRectMake(0, 0, bounds.size.width, kUnlimited), 0);
  if (lines > 1) {
    const CGRect allowed = label.textRectForBounds(CGRectMake(0, 0, bounds.size.width, kUnlimited), lines);
    if (all.size.height > allowed.size.height + kSlack) return true;
  }
  return all.size.height > bounds.size.height + 1.5;
}

// A scroll view that moves up and down: what it holds can be scrolled out from under a bar at its
// bottom, so its end is judged instead.
bool scrollsVertically(const UIView& view) {
  auto* scroll = dynamic_cast<const UIScrollView*>(&view);
  if (!scroll || isContent(view)) return false;
  const UIEdgeInsets inset = scroll->adjustedContentInset();
  return scroll->contentSize().height + inset.top + inset.bottom > scroll->bounds().size.height + kSlack;
}

// Where a scroll view's content ends, in its own frame, when scrolled as far as it goes.
CGFloat scrolledEnd(const UIScrollView& scroll) {
  const UIEdgeInsets inset = scroll.adjustedContentInset();
  return std::min(scroll.bounds().size.height - inset.bottom, scroll.contentSize().height + inset.top);
}

struct Seen {
  const UIView* view;
  CGRect rect;     // in the root's coordinates
  CGRect visible;  // the part the clipping ancestors show
  long order;      // paint order
  bool inBar;
  bool ignored;
  bool mayTruncate;
  bool scrolled;  // inside a scroll view that moves up and down
  long row;       // the table row it lies in, by paint order; -1 for none
};

// A list row whose whole width is the list's: a collection's cells may straddle the screen's side as
// their list scrolls sideways.
bool isRow(const UIView& view) { return dynamic_cast<const UITableViewCell*>(&view) != nullptr; }

void collect(const UIView& view, const CGRect& clip, const UIView& root, bool inBar, bool ignored,
             bool mayTruncate, bool scrolled, long row, const LayoutCheckOptions& options, std::vector<Seen>& out) {
  if (view.isHidden() || view.alpha() < 0.01) return;
  ignored = ignored || contains(options.ignore, &view);
  mayTruncate = mayTruncate || contains(options.mayTruncate, &view);
  CGRect rect = view.convertRectToView(view.bounds(), &root);
  const CGRect visible = CGRectIntersection(rect, clip);
  out.push_back({&view, rect, visible, static_cast<long>(out.size()), inBar, ignored, mayTruncate, scrolled, row});
  if (isRow(view)) {
    row = out.back().order;
  } else if (row >= 0 && dynamic_cast<const UIScrollView*>(&view)) {
    row = -1;  // a row's own scroller (a strip of tabs) brings what it holds into sight
  }
  const bool bar = dynamic_cast<const UINavigationBar*>(&view) != nullptr ||
                   dynamic_cast<const UITabBar*>(&view) != nullptr;
  const bool clips = view.clipsToBounds() || dynamic_cast<const UIScrollView*>(&view) != nullptr;
  const CGRect inner = clips ? visible : clip;
  scrolled = scrolled || scrollsVertically(view);
  for (auto& sub : std::vector<std::shared_ptr<UIView>>(view.subviews())) {
    collect(*sub, inner, root, inBar || bar, ignored, mayTruncate, scrolled, row, options, out);
  }
}

bool overlaps(const CGRect& a, const CGRect& b) {
  const CGRect i = CGRectIntersection(a, b);
  return !CGRectIsNull(i) && i.size.width > kSlack && i.size.height > kSlack;
}
}  // namespace

std::vector<std::string> layoutViolations(const UIView& root, const LayoutCheckOptions& options) {
  std::vector<std::string> found;
  std::vector<Seen> seen;
  const CGRect screen = UIScreen::mainScreen().bounds();
  // A window's own coordinates are the screen's less its origin.
  CGRect screenInRoot = screen;
  if (root.isWindow()) screenInRoot = CGRectOffset(screen, -root.frame().origin.x, -root.frame().origin.y);
  collect(root, CGRectMake(-1e7, -1e7, 2e7, 2e7), root, false, false, false, false, -1, options, seen);

  // The regions that hide what lies beneath them: every navigation bar with the status bar's band
  // above it, every tab bar with the home band below it, and on top of everything the status bar
  // (the sensor housing when the bar is hidden) and the home indicator's band.
  struct Cover {
    CGRect rect;
    long order;
    const char* what;
    bool bottom;  // a bar at the bottom, which a scroll view's content can be scrolled out of
  };
  std::vector<Cover> covers;
  const UIApplication& app = UIApplication::sharedApplication();
  const UIEdgeInsets safe = UIScreen::mainScreen().safeAreaInsets();
  // A view outside a window has no screen: only its text is judged, and the bars inside it.
  const bool window = root.isWindow();
  const long onTop = static_cast<long>(seen.size());
  // A window above the status bar's level covers the bar, but not the sensor housing.
  const auto* asWindow = dynamic_cast<const UIWindow*>(&root);
  const bool overStatusBar = asWindow && asWindow->windowLevel() > UIWindowLevelStatusBar;
  if (window && !app.isStatusBarHidden() && !overStatusBar) {
    const CGRect band = CGRectMake(screenInRoot.origin.x, screenInRoot.origin.y, screen.size.width,
                                   UIScreen::mainScreen().statusBarHeight());
    covers.push_back({band, onTop, "under the status bar", false});
  } else if (window && safe.bottom > 0) {
    const CGRect housing = CGRectMake(screenInRoot.origin.x, screenInRoot.origin.y, screen.size.width, safe.top);
    covers.push_back({housing, onTop, "under the sensor housing", false});
  }
  if (window && safe.bottom > 0) {
    const CGRect band = CGRectMake(screenInRoot.origin.x, CGRectGetMaxY(screenInRoot) - safe.bottom,
                                   screen.size.width, safe.bottom);
    covers.push_back({band, onTop, "in the home band", true});
  }
  for (const Seen& s : seen) {
    if (s.inBar || CGRectIsNull(s.visible)) continue;
    CGRect bar = s.visible;
    if (dynamic_cast<const UINavigationBar*>(s.view)) {
      bar.size.height += bar.origin.y - screenInRoot.origin.y;
      bar.origin.y = screenInRoot.origin.y;
      covers.push_back({bar, s.order, "under the navigation bar", false});
    } else if (dynamic_cast<const UITabBar*>(s.view)) {
      bar.size.height = std::max<CGFloat>(bar.size.height, CGRectGetMaxY(screenInRoot) - bar.origin.y);
      covers.push_back({bar, s.order, "under the tab bar", true});
    }
  }

  for (const Seen& s : seen) {
    // A row on the screen shows all it holds: what it places beside the screen is lost, not parked
    // (the list clips it away, so it is judged by where it lies, level with the row's shown part).
    if (window && !s.ignored && s.row >= 0 && isContent(*s.view)) {
      const CGRect shownRow = CGRectIntersection(seen[static_cast<std::size_t>(s.row)].visible, screenInRoot);
      const bool rowShown = !CGRectIsNull(shownRow) && shownRow.size.width > kSlack && shownRow.size.height > kSlack;
      const bool beside = CGRectGetMaxX(s.rect) <= CGRectGetMinX(screenInRoot) + kSlack ||
                          CGRectGetMinX(s.rect) >= CGRectGetMaxX(screenInRoot) - kSlack;
      const bool level = CGRectGetMinY(s.rect) < CGRectGetMaxY(shownRow) - kSlack &&
                         CGRectGetMaxY(s.rect) > CGRectGetMinY(shownRow) + kSlack;
      if (rowShown && beside && level && s.rect.size.width > kSlack && s.rect.size.height > kSlack)
        found.push_back("off the screen in a shown row: " + describe(*s.view, s.rect));
    }
    if (s.ignored || CGRectIsNull(s.visible) || s.visible.size.width <= 0 || s.visible.size.height <= 0)
      continue;
    const UIView& view = *s.view;
    if (auto* label = dynamic_cast<const UILabel*>(&view); label && !s.mayTruncate && cutsText(*label)) {
      found.push_back("text cut short: " + describe(view, s.rect));
    }
    // A list that cannot scroll its end out from under a bar at the bottom hides its last rows.
    if (auto* scroll = dynamic_cast<const UIScrollView*>(&view); scroll && scrollsVertically(view) && !s.inBar) {
      const CGFloat end = s.rect.origin.y + scrolledEnd(*scroll);
      for (const Cover& cover : covers) {
        if (!cover.bottom || cover.order <= s.order || !overlaps(s.visible, cover.rect)) continue;
        if (end <= cover.rect.origin.y + kSlack) continue;
        found.push_back(std::string("scrolls its end ") + cover.what + ": " + describe(view, s.rect));
        break;
      }
    }
    if (!isContent(view)) continue;
    if (!s.inBar) {
      for (const Cover& cover : covers) {
        if (cover.order <= s.order) continue;
        // A page scrolls within its web view; what it shows at the bottom is the page's own.
        if (cover.bottom ? s.scrolled || isPage(view) : options.extendsUnderTopBars) continue;
        if (!overlaps(s.visible, cover.rect)) continue;
        if (isBackdrop(view) && CGRectContainsRect(s.visible, CGRectInset(cover.rect, kSlack, kSlack)))
          continue;
        found.push_back(std::string(cover.what) + ": " + describe(view, s.rect));
        break;
      }
    }
    const bool onScreen = overlaps(s.visible, screenInRoot);
    const bool inside = CGRectContainsRect(CGRectInset(screenInRoot, -kSlack, -kSlack), s.visible);
    // A picture as wide as the screen is its backdrop: running past an edge costs nothing.
    const bool backdrop =
        dynamic_cast<const UIImageView*>(&view) && s.visible.size.width >= screen.size.width - kSlack;
    // A button is judged by its title and picture: a touch area running past the edge hides nothing.
    const bool button = dynamic_cast<const UIButton*>(&view) != nullptr;
    if (window && onScreen && !inside && !backdrop && !button)
      found.push_back("cut by the screen's edge: " + describe(view, s.rect));
  }
  return found;
}

namespace {
void report(const std::vector<std::string>& violations, const std::string& where) {
  if (violations.empty()) return;
  std::string message = "layout check of " + where + ":";
  for (const auto& line : violations) message += "\n  " + line;
  ADD_FAILURE() << message;
}
}  // namespace

void expectCleanLayout(const UIView& root, const LayoutCheckOptions& options) {
  report(layoutViolations(root, options), className(root));
}

void expectCleanLayout(const LayoutCheckOptions& options) {
  for (auto& window : UIApplication::sharedApplication().windows()) {
    if (window->isHidden()) continue;
    report(layoutViolations(*window, options), "a window at level " + std::to_string(window->windowLevel()));
  }
}
