/*
 * Shows the top one of a stack of navigation items as buttons, custom views and a title. Replacing
 * the items rebuilds the placed views at once; a change inside an item is found at the next
 * layout, when a snapshot of what the views were built from no longer matches. Layout works inward
 * from both edges and fits a title view between the items, while a plain title is painted by the
 * drawing code, which reads the frames that layout has set.
 */
#include "platform/uikit/UINavigationBar.h"

#include <algorithm>

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIBarButtonView.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationItem.h"

namespace {
constexpr CGFloat kMargin = 8;
constexpr CGFloat kSpacing = 8;
// The platform's back title when the screen below has none.
constexpr const char* kDefaultBackTitle = "返回";

// Keeps the view's own size and centres it in the bar on a whole point: a view 30 high in a bar of
// 44 gets y = 7.
void placeVertically(UIView& view, CGFloat x, CGFloat height) {
  CGRect f = view.frame();
  f.origin.x = x;
  f.origin.y = std::round((height - f.size.height) / 2);
  view.setFrame(f);
}
}  // namespace

std::shared_ptr<UINavigationBar> UINavigationBar::create(const CGRect& frame) {
  return construct<UINavigationBar>(frame);
}

void UINavigationBar::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  // A translucent fill lets what lies beneath show through, so the bar must not claim to cover it.
  setOpaque(false);
}

std::shared_ptr<UINavigationItem> UINavigationBar::topItem() const { return items_.empty() ? nullptr : items_.back(); }

std::shared_ptr<UINavigationItem> UINavigationBar::backItem() const {
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void UINavigationBar::setItems(std::vector<std::shared_ptr<UINavigationItem>> items, bool) {
  // The old items are released before the new ones are claimed, so an item that is in both lists
  // ends up owned by this bar.
  for (auto& item : items_) item->setOwnerView({});
  items_ = std::move(items);
  for (auto& item : items_) item->setOwnerView(shared());
  rebuildItemViews();
}

void UINavigationBar::setBarStyle(UIBarStyle style) {
  barStyle_ = style;
  setNeedsDisplay();
}

void UINavigationBar::setBarTintColor(const UIColor& color) {
  barTintColor_ = color;
  setNeedsDisplay();
}

void UINavigationBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  setNeedsDisplay();
  // The navigation controller lets content run under a translucent bar but starts it below an
  // opaque one, so the parent has to lay out again.
  if (auto parent = superview()) parent->setNeedsLayout();
}

void UINavigationBar::setTitleTextAttributes(const NSAttributeDictionary& attributes) {
  titleTextAttributes_ = attributes;
  setNeedsDisplay();
}

std::shared_ptr<UIImage> UINavigationBar::backgroundImageForBarMetrics(UIBarMetrics metrics) const {
  return metrics == UIBarMetricsCompact ? compactBackgroundImage_ : backgroundImage_;
}

void UINavigationBar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarMetrics metrics) {
  (metrics == UIBarMetricsCompact ? compactBackgroundImage_ : backgroundImage_) = std::move(image);
  setNeedsDisplay();
}

void UINavigationBar::setBackgroundImage(std::shared_ptr<UIImage> image, UIBarPosition, UIBarMetrics metrics) {
  setBackgroundImage(std::move(image), metrics);
}

void UINavigationBar::setShadowImage(std::shared_ptr<UIImage> image) {
  shadowImage_ = std::move(image);
  setNeedsDisplay();
}

std::string UINavigationBar::displayedTitle() const {
  auto top = topItem();
  if (!top) return "";
  // A title view wins over the item's title even when its text is empty.
  if (top->titleView()) return top->titleView()->displayedText();
  return top->title();
}

std::string UINavigationBar::backButtonTitle() const {
  // The cast of a null pointer gives null, so a bar without a back button answers with an empty
  // string.
  auto button = std::dynamic_pointer_cast<UIBarButtonView>(backButton_);
  return button ? button->title() : "";
}

std::vector<std::shared_ptr<UIView>> UINavigationBar::leftItemViews() const { return leftViews_; }
std::vector<std::shared_ptr<UIView>> UINavigationBar::rightItemViews() const { return rightViews_; }

void UINavigationBar::pressBackButton() {
  if (backAction_) {
    // Runs a copy, so an action that replaces the stored one does not destroy the function that is
    // still running.
    auto action = backAction_;
    action();
  }
}

std::shared_ptr<UIView> UINavigationBar::viewForItem(const std::shared_ptr<UIBarButtonItem>& item) {
  if (item->customView()) return item->customView();
  // The button holds its item weakly: pressing a button that has outlived the item does nothing.
  std::weak_ptr<UIBarButtonItem> weak = item;
  auto button = UIBarButtonView::create(item->title(), item->image(), false, [weak] {
    if (auto strong = weak.lock()) strong->performAction();
  });
  button->setEnabled(item->isEnabled());
  button->setTitleTextAttributes(item->titleTextAttributes());
  // A clear tint counts as unset and leaves the button its own colour.
  if (!item->tintColor().isClear()) button->setTintColor(item->tintColor());
  item->setOwnerView(shared());
  return button;
}

// Takes a snapshot of what the placed views depend on, for comparison with the one kept at the
// last rebuild. The addresses are only compared, not followed, and a disabled item gets a marker
// after its title, so switching an item on or off changes the snapshot although its title stays
// the same.
UINavigationBar::BuiltFrom UINavigationBar::currentSource() const {
  BuiltFrom source;
  source.top = topItem();
  source.below = backItem();
  if (!source.top) return source;
  const UINavigationItem& top = *source.top;
  source.identities.push_back(top.titleView().get());
  source.titles.push_back(top.hidesBackButton() ? "hides" : "");
  for (const auto* list : {&top.leftBarButtonItems(), &top.rightBarButtonItems()}) {
    source.identities.push_back(nullptr);  // separates left from right
    for (auto& item : *list) {
      source.identities.push_back(item.get());
      source.identities.push_back(item->customView().get());
      source.identities.push_back(item->image().get());
      source.titles.push_back(item->title() + (item->isEnabled() ? "" : "\x01"));
    }
  }
  if (source.below) {
    source.titles.push_back(source.below->title());
    if (auto back = source.below->backBarButtonItem()) source.titles.push_back(back->title());
  }
  return source;
}

void UINavigationBar::rebuildItemViews() {
  // Views of the previous top item leave the bar; custom views belong to their items and return.
  auto detach = [this](const std::shared_ptr<UIView>& view) {
    // A custom view that has since been put into another superview is left where it is.
    if (view && view->superview().get() == this) view->removeFromSuperview();
  };
  detach(backButton_);
  for (auto& v : leftViews_) detach(v);
  for (auto& v : rightViews_) detach(v);
  detach(titleView_);
  backButton_.reset();
  leftViews_.clear();
  rightViews_.clear();
  titleView_.reset();

  auto top = topItem();
  if (top) {
    for (auto& item : top->leftBarButtonItems()) leftViews_.push_back(viewForItem(item));
    for (auto& item : top->rightBarButtonItems()) rightViews_.push_back(viewForItem(item));
    auto below = backItem();
    // Left items take the place of the back button, and a lone item has nothing to go back to.
    if (below && !top->hidesBackButton() && top->leftBarButtonItems().empty()) {
      // The back item's title replaces the lower screen's title even when it is empty, and an
      // empty result becomes the default. A screen titled "Inbox" with no back item gives "Inbox";
      // with a back item whose title is empty it gives the default title.
      std::string title = below->backBarButtonItem() ? below->backBarButtonItem()->title() : below->title();
      if (title.empty()) title = kDefaultBackTitle;
      std::weak_ptr<UINavigationBar> weak = std::static_pointer_cast<UINavigationBar>(shared());
      backButton_ = UIBarButtonView::create(title, nullptr, true, [weak] {
        if (auto bar = weak.lock()) bar->pressBackButton();
      });
    }
    titleView_ = top->titleView();
  }
  if (backButton_) addSubview(backButton_);
  for (auto& v : leftViews_) addSubview(v);
  for (auto& v : rightViews_) addSubview(v);
  if (titleView_) addSubview(titleView_);
  // Recorded before the layout below, which would otherwise see a difference and start another
  // rebuild from inside this one.
  builtFrom_ = currentSource();
  setNeedsDisplay();
  setNeedsLayout();
  layoutIfNeeded();
}

void UINavigationBar::layoutSubviews() {
  // The rebuild asks for a layout of its own, so this pass stops here rather than placing the
  // views a second time.
  if (!(currentSource() == builtFrom_)) {
    rebuildItemViews();
    return;
  }
  const CGFloat width = bounds().size.width;
  const CGFloat height = bounds().size.height;
  // The next free x from the left edge: after a back button 60 wide it is 8 + 60 + 8 = 76.
  CGFloat left = kMargin;
  if (backButton_) {
    auto button = std::static_pointer_cast<UIBarButtonView>(backButton_);
    button->setFrame(CGRectMake(left, 0, button->preferredWidth(), height));
    left += button->preferredWidth() + kSpacing;
  }
  for (auto& view : leftViews_) {
    if (auto button = std::dynamic_pointer_cast<UIBarButtonView>(view)) {
      button->setFrame(CGRectMake(left, 0, button->preferredWidth(), height));
    } else {
      placeVertically(*view, left, height);
    }
    left += view->frame().size.width + kSpacing;
  }
  // Right items are placed from the edge inward, so the first one in the list is outermost. In a
  // bar 320 wide, an item 40 wide starts at 312 - 40 = 272 and the next must end by 264.
  CGFloat right = width - kMargin;
  for (auto& view : rightViews_) {
    CGFloat w = view->frame().size.width;
    if (auto button = std::dynamic_pointer_cast<UIBarButtonView>(view)) {
      w = button->preferredWidth();
      button->setFrame(CGRectMake(right - w, 0, w, height));
    } else {
      placeVertically(*view, right - w, height);
    }
    right -= w + kSpacing;
  }
  if (titleView_) {
    // Centred on the bar, kept clear of the items.
    CGRect f = titleView_->frame();
    // With 76 to 264 free in a bar 320 wide, a view 200 wide shrinks to 188; centring would put it
    // at 66, so it is pushed to 76. The inner maximum keeps the upper bound of the clamp from
    // falling below the lower one when the items leave no room.
    f.size.width = std::min(f.size.width, std::max<CGFloat>(0, right - left));
    f.origin.x = std::clamp(std::round((width - f.size.width) / 2), left, std::max(left, right - f.size.width));
    f.origin.y = std::round((height - f.size.height) / 2);
    titleView_->setFrame(f);
  }
}

void UINavigationBar::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  if (!ctx) return;
  const CGRect b = bounds();
  // A bar at the top of the screen reaches up behind the status bar, as the platform's does.
  const CGFloat reach = std::max<CGFloat>(0, frame().origin.y);
  // A bar 44 high placed at y = 20 is filled from -20 with a height of 64; a bar at y = 0 fills
  // just its own bounds.
  const CGRect fillRect = CGRectMake(0, -reach, b.size.width, b.size.height + reach);
  if (backgroundImage_) {
    backgroundImage_->drawInRect(fillRect);
  } else {
    UIColor fill = barTintColor_;
    if (fill.isClear()) fill = barStyle_ == UIBarStyleBlack ? UIColor(0.1, 0.1, 0.1, 1) : UIColor(0.97, 0.97, 0.97, 1);
    // Translucency scales the colour's own alpha instead of replacing it: 0.5 becomes 0.47.
    CGContextSetFillColorWithColor(ctx, translucent_ ? fill.colorWithAlphaComponent(fill.alpha() * 0.94) : fill);
    CGContextFillRect(ctx, fillRect);
  }
  if (shadowImage_) {
    const CGFloat h = shadowImage_->size().height;
    // The image is stretched across the width and lies inside the bar, along its bottom edge.
    if (h > 0) shadowImage_->drawInRect(CGRectMake(0, b.size.height - h, b.size.width, h));
  } else {
    CGContextSetFillColorWithColor(ctx, UIColor(0, 0, 0, 0.3));
    CGContextFillRect(ctx, CGRectMake(0, b.size.height - 0.5, b.size.width, 0.5));
  }
  auto top = topItem();
  // A title view is a subview and draws itself, so no text is painted beneath it.
  if (!top || top->titleView() || top->title().empty()) return;
  NSAttributeDictionary attrs = titleTextAttributes_;
  // Defaults fill in just the attributes the caller left unset.
  if (!attrs.font) attrs.font = UIFont::boldSystemFontOfSize(17);
  if (!attrs.foregroundColor) attrs.foregroundColor = barStyle_ == UIBarStyleBlack ? UIColor::whiteColor() : UIColor::blackColor();
  // The title takes the room between the placed items, centred on the bar where it can be, and ends
  // in an ellipsis when even that is too narrow.
  CGFloat left = kMargin, right = b.size.width - kMargin;
  if (backButton_) left = std::max(left, CGRectGetMaxX(backButton_->frame()) + kSpacing);
  for (const auto& view : leftViews_) left = std::max(left, CGRectGetMaxX(view->frame()) + kSpacing);
  for (const auto& view : rightViews_) right = std::min(right, CGRectGetMinX(view->frame()) - kSpacing);
  const CGSize s = NSStringDrawing::sizeWithAttributes(top->title(), attrs);
  const CGFloat w = std::min(s.width, std::max<CGFloat>(0, right - left));
  // In a bar 320 wide, a title 100 wide is centred at 110; if the left items reach to 130, it
  // moves over to 130.
  const CGFloat x = std::clamp(std::round((b.size.width - w) / 2), left, std::max(left, right - w));
  NSStringDrawing::drawWithRect(top->title(), CGRectMake(x, (b.size.height - s.height) / 2, w, s.height),
                                NSStringDrawingTruncatesLastVisibleLine, attrs);
}
