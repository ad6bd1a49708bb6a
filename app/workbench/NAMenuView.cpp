/*
 * Runs an editable launcher grid. reloadMenuView makes the grid pull its entries from the
 * controller, which builds or reuses tiles, and layoutSubviews then places them. A press starts at
 * a tile, which raises control events and also forwards the raw touches to the grid. Outside edit
 * mode a short press selects and a long one starts editing; inside it a press drags. One-shot
 * timers delay the hold, the reordering and the edge scrolling. Results go back through the
 * controller to its own delegate, the new order when endEdit is called.
 */
#include "app/workbench/NAMenuView.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSTimer.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITouch.h"

namespace {

CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }
using UIColor_HexRGB::hex;
// Holds the isClicking flag that the tiles share, so a second tile pressed meanwhile does not
// start a press of its own.
VTContactManager& contacts() { return VTContactManager::sharedInstance(); }

}  // namespace

// A missing key and a value that is not a string, such as a numeric id, both come back as an empty
// string.
std::string NAMenuItem::text(const char* key) const {
  if (!appInfo_.is_object()) return "";
  const Value value = appInfo_.value(key, Value());
  return value.is_string() ? value.get<std::string>() : "";
}

// --- MyLauncherItem

bool MyLauncherItem::isFiller() const { return imageView_ && imageView_->isHidden(); }

// Null while the tile has no superview or sits in another kind of view, so the touch handlers test
// it before forwarding.
NAMenuView* MyLauncherItem::grid() const { return dynamic_cast<NAMenuView*>(superview().get()); }

// Must run before configure, which writes to the label and image view made here. Positions derive
// from a quarter of the screen: at 320 points that is 80, so the icon starts at (80 - 45) / 2 =
// 17.5 and the delete button at 80 - 30 = 50.
void MyLauncherItem::layoutItem() {
  // Walks a copy, because removing a subview changes the tile's own list.
  for (const auto& sub : std::vector<std::shared_ptr<UIView>>(subviews())) sub->removeFromSuperview();
  setBackgroundColor(UIColor::whiteColor());
  const CGFloat quarter = screenWidth() / 4;
  imageView_ = UIImageView::create();
  imageView_->setFrame({{(quarter - 45) / 2, 20}, {45, 45}});
  imageView_->setBackgroundColor(UIColor::clearColor());
  addSubview(imageView_);
  label_ = UILabel::create();
  label_->setFrame({{0, 75}, {quarter, 25}});
  label_->setBackgroundColor(UIColor::clearColor());
  label_->setFont(UIFont::systemFontOfSize(14));
  label_->setTextColor(hex("4a494a"));
  label_->setTextAlignment(NSTextAlignmentCenter);
  label_->setNumberOfLines(1);
  label_->setLineBreakMode(NSLineBreakByTruncatingTail);
  addSubview(label_);
  btnDel_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnDel_->setFrame({{quarter - 30, 0}, {30, 30}});
  btnDel_->setImage(UIImage::imageNamed("delete_like"), UIControlStateNormal);
  btnDel_->setBackgroundColor(UIColor::clearColor());
  btnDel_->setHidden(true);
  btnDel_->addTarget(std::static_pointer_cast<MyLauncherItem>(shared_from_this()), &MyLauncherItem::deleteLauncherItem,
                     UIControlEventTouchUpInside);
  addSubview(btnDel_);
}

// A repeated call with the same value does nothing, so the lift animation runs once per drag.
void MyLauncherItem::setDragging(bool dragging) {
  if (dragging_ == dragging) return;
  dragging_ = dragging;
  if (dragging) {
    UIView::animateWithDuration(0.1, [this] {
      setTransform(CGAffineTransformMakeScale(1.1, 1.1));
      setAlpha(0.7);
    });
  } else {
    setBackgroundColor(UIColor::whiteColor());
    UIView::animateWithDuration(0.1, [this] {
      setTransform(CGAffineTransform{});
      setAlpha(1.0);
    });
  }
}

void MyLauncherItem::enableEditing() {
  if (isInEditingMode_) return;
  isInEditingMode_ = true;
  btnDel_->setHidden(false);
}

// Has no early return, unlike enableEditing, so it also whitens a tile that was pressed but not
// being edited.
void MyLauncherItem::disableEditing() {
  setBackgroundColor(UIColor::whiteColor());
  btnDel_->setHidden(true);
  isInEditingMode_ = false;
}

void MyLauncherItem::deleteLauncherItem() {
  UIView::animateWithDuration(0.1, [this] {
    setAlpha(0);
    // A tiny scale rather than 0, which would give a transform that has no inverse.
    setTransform(CGAffineTransformMakeScale(1e-5, 1e-5));
  });
  if (auto delegate = delegate_.lock()) delegate->btnDelClick(appid_);
}

// The flag is set before the filler test, and touchesEnded clears it before its own, so a press on
// a filler gives it back too. The base class call raises the touch down event that leads to
// itemTouchedDown.
void MyLauncherItem::touchesBegan(const UITouchSet& touches, UIEvent* event) {
  if (contacts().isClicking()) return;  // another tile is pressed
  contacts().setIsClicking(true);
  if (isFiller()) return;
  setBackgroundColor(hex("f3f3f3"));
  // Handlers run by the calls below may drop other references to this tile; this one keeps it
  // alive until the method returns.
  auto keep = shared_from_this();
  UIControl::touchesBegan(touches, event);
  if (auto* menu = grid()) menu->touchesBegan(touches, event);
}

// The grid does the dragging, but the touch belongs to the tile it began on, so the grid learns of
// the movement from this forward.
void MyLauncherItem::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  auto keep = shared_from_this();
  UIControl::touchesMoved(touches, event);
  if (auto* menu = grid()) menu->touchesMoved(touches, event);
}

void MyLauncherItem::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  contacts().setIsClicking(false);
  if (isFiller()) return;
  setBackgroundColor(UIColor::whiteColor());
  auto keep = shared_from_this();
  // The touch up handlers run here, before the grid's own touchesEnded stops the hold timer.
  UIControl::touchesEnded(touches, event);
  if (auto* menu = grid()) menu->touchesEnded(touches, event);
}

void MyLauncherItem::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
  // A cancelled press ends too: a flag left set would make the grid ignore the next touch.
  contacts().setIsClicking(false);
  auto keep = shared_from_this();
  UIControl::touchesCancelled(touches, event);
}

// --- NAMenuView

void NAMenuView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  columnCountPortrait_ = 4;
  // moveItemTimer divides by this count and layoutSubviews by columnCountPortrait_. They must stay
  // equal, or a dropped tile lands in a different slot from the one under the finger.
  columnCount_ = 4;
  // Rounded up to whole points: a 375 point screen gives 93.75, so 94.
  itemWidth_ = std::ceil(static_cast<float>(screenWidth() / 4.0));
  itemHeight_ = 104;
}

// Accepts an empty pointer. Clearing matters as much as invalidating, since touchesMoved reads a
// non-empty moveScrollTimer_ as a scroll still pending.
void NAMenuView::stop(std::shared_ptr<NSTimer>& timer) {
  if (timer) timer->invalidate();
  timer.reset();
}

// Needs the grid to be owned by a shared_ptr already. The tile is not a subview yet;
// setupItemViews or layoutSubviews adds it.
std::shared_ptr<MyLauncherItem> NAMenuView::makeItem() {
  auto item = MyLauncherItem::create({{0, 0}, {itemWidth_, itemHeight_}});
  auto self = std::static_pointer_cast<NAMenuView>(shared_from_this());
  item->setDelegateItemView(std::weak_ptr<NAMenuItemViewDelegate>(self));
  item->layoutItem();
  item->setTag(0);
  item->addTarget(self, &NAMenuView::itemTouchedDown, UIControlEventTouchDown);
  item->addTarget(self, &NAMenuView::itemTouchedUpInside, UIControlEventTouchUpInside);
  item->addTarget(self, &NAMenuView::itemTouchedUpOutside, UIControlEventTouchUpOutside);
  item->addTarget(self, &NAMenuView::itemTouchedCancel, UIControlEventTouchCancel);
  return item;
}

// Serves new and reused tiles alike. The frame gets its size here and its position later, in
// layoutSubviews.
void NAMenuView::configure(MyLauncherItem& item, const NAMenuItem& entry) {
  item.setFrame({{0, 0}, {itemWidth_, itemHeight_}});
  item.label()->setText(entry.text("module_name"));
  item.setAppid(entry.text("id"));
  // setupItemViews gives the add tile a label and a bundled image of its own, so the icon steps
  // are skipped.
  if (item.appid() == NAMenuItem::kAddId) return;
  item.imageView()->setBackgroundColor(UIColor::clearColor());
  const auto url = NSURL_extentsion::cfn_URLWithString(entry.text("icon_url"));
  UIImageView_WebCache::setImageWithURL(item.imageView(), url.value_or(""), UIImage::imageNamed("webapp_icon"));
}

// Matches the entries against the present tiles by id, so an app that stays keeps its tile and its
// state. Without a delegate nothing changes, and a null entry is skipped.
void NAMenuView::setupItemViews() {
  auto menu = menuDelegate_.lock();
  if (!menu) return;
  const std::size_t n = menu->menuViewNumberOfItems(*this);
  // Matched tiles are taken out of this list, so what remains at the end has no entry any more.
  std::vector<std::shared_ptr<MyLauncherItem>> old = std::move(itemViews_);
  itemViews_.clear();
  arr_emptyBox_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const auto entry = menu->itemForIndex(*this, i);
    if (!entry) continue;
    const std::string id = entry->text("id");
    // The add tile is made once and kept across reloads; layoutSubviews puts it back in the list.
    if (id == NAMenuItem::kAddId && addItemView_) continue;
    auto reused = std::find_if(old.begin(), old.end(), [&](const auto& tile) {
      // Fillers all share one id, so they are made anew instead of matched.
      return tile->appid() == id && id != NAMenuItem::kEmptyId;
    });
    if (reused != old.end()) {
      // Copied before the erase destroys the pointer in the vector. As the match is taken out, a
      // second entry with the same id gets a tile of its own.
      auto tile = *reused;
      old.erase(reused);
      configure(*tile, *entry);
      itemViews_.push_back(tile);
      continue;
    }
    auto tile = makeItem();
    configure(*tile, *entry);
    if (id == NAMenuItem::kAddId) {
      tile->btnDel()->setHidden(true);
      tile->label()->setText("添加");
      tile->setBackgroundColor(hex("FFFFFF"));
      tile->imageView()->setFrame({{(itemWidth_ - 45) / 2, 20}, {45, 45}});
      tile->imageView()->setImage(UIImage::imageNamed("icon_app_add"));
      addItemView_ = tile;
    } else if (id == NAMenuItem::kEmptyId) {
      tile->btnDel()->setHidden(true);
      tile->imageView()->setHidden(true);
      tile->label()->setText("");
      tile->setBackgroundColor(hex("FFFFFF"));
      // Neither fillers nor the add tile become subviews here; layoutSubviews adds them when the
      // grid is not being edited.
      arr_emptyBox_.push_back(tile);
    } else {
      itemViews_.push_back(tile);
      addSubview(tile);
    }
  }
  // This may also take off the add tile; layoutSubviews adds it again, finding that its superview
  // is not the grid.
  for (const auto& tile : old) tile->removeFromSuperview();
  setNeedsLayout();
}

// Places the tiles row by row, with the add tile and the fillers after the apps, or left out in
// edit mode. Then it enlarges the surrounding table's content if the last row needs more room.
void NAMenuView::layoutSubviews() {
  UIView::layoutSubviews();
  auto menu = menuDelegate_.lock();
  if (!menu) return;
  std::size_t n = menu->menuViewNumberOfItems(*this);
  if (n == 0) return;
  const auto isExtra = [this](const std::shared_ptr<MyLauncherItem>& tile) {
    return tile == addItemView_ || std::find(arr_emptyBox_.begin(), arr_emptyBox_.end(), tile) != arr_emptyBox_.end();
  };
  // Taken out first and appended again below, so repeated layouts do not duplicate them or leave
  // them among the apps.
  itemViews_.erase(std::remove_if(itemViews_.begin(), itemViews_.end(), isExtra), itemViews_.end());
  if (isEdit_) {
    if (addItemView_) {
      addItemView_->removeFromSuperview();
      // The delegate counts these tiles too: 6 apps, the add tile and 1 filler make 8, which edit
      // mode brings down to 6. The test keeps the unsigned count from wrapping below 0.
      n = n > 0 ? n - 1 : 0;
    }
    for (const auto& filler : arr_emptyBox_) {
      filler->removeFromSuperview();
      n = n > 0 ? n - 1 : 0;
    }
  } else {
    if (addItemView_) {
      itemViews_.push_back(addItemView_);
      if (addItemView_->superview().get() != this) addSubview(addItemView_);
    }
    for (const auto& filler : arr_emptyBox_) {
      itemViews_.push_back(filler);
      if (filler->superview().get() != this) addSubview(filler);
    }
  }
  // Stays -1 when no tile is placed; real rows start at 0.
  CGFloat lastY = -1;
  // Both bounds are needed: after a deletion this runs before the delegate hears of it, so n can
  // exceed the list.
  for (std::size_t i = 0; i < n && i < itemViews_.size(); ++i) {
    const auto& tile = itemViews_[i];
    const unsigned column = i % columnCountPortrait_;
    const unsigned row = i / columnCountPortrait_;
    const CGFloat y = row * (itemHeight_ - 1);
    lastY = y;
    // The dragged tile keeps its slot, but its frame follows the finger.
    if (tile == draggingItem_) continue;
    // With a width of 94, tile 5 is in column 1 of row 1 and goes to x = 93, y = 103, so it
    // overlaps its neighbours by a point.
    tile->setFrame({{column * (itemWidth_ - 1), y}, {itemWidth_ + (column == 2 ? 2 : 0), itemHeight_}});
  }
  if (lastY < 0) return;
  auto table = tableScrollView_.lock();
  if (!table) return;
  const CGPoint bottom = convertPointToView({0, lastY + static_cast<CGFloat>(itemHeight_)}, table.get());
  // Leaves 30 points under the last row and does not shrink the content. The table is known once
  // scrollEnable has found it.
  if (bottom.y + 30 > table->frame().size.height && bottom.y + 30 > table->contentSize().height) {
    const CGFloat width = table->contentSize().width;
    UIView::animateWithDuration(kAnimationSeconds, [table, width, bottom] { table->setContentSize({width, bottom.y + 30}); });
  }
}

// Calls the layout directly, so the frames change inside the animation block and not in a later
// layout pass.
void NAMenuView::layoutAnimated() {
  UIView::animateWithDuration(kAnimationSeconds, [this] { layoutSubviews(); });
}

std::shared_ptr<MyLauncherItem> NAMenuView::itemFor(MyLauncherItem& item) const {
  return std::static_pointer_cast<MyLauncherItem>(item.shared_from_this());
}

// Looks up the superviews for the nearest table and remembers it weakly, so the search is repeated
// if that table goes away. Outside a table it does nothing.
void NAMenuView::scrollEnable(bool enable) {
  if (!tableScrollView_.lock()) {
    for (auto view = std::static_pointer_cast<UIView>(shared_from_this()); view; view = view->superview()) {
      if (auto table = std::dynamic_pointer_cast<UITableView>(view)) {
        tableScrollView_ = table;
        break;
      }
    }
  }
  if (auto table = tableScrollView_.lock()) table->setScrollEnabled(enable);
}

void NAMenuView::beginDrag(const std::shared_ptr<MyLauncherItem>& item) {
  draggingItem_ = item;
  item->setDragging(true);
  dragging_ = true;
  scrollEnable(false);
  bringSubviewToFront(item);
}

// The dragged tile is released before the layout, which skips draggingItem_ and would otherwise
// leave it where the finger let go.
void NAMenuView::endDrag() {
  dragging_ = false;
  if (draggingItem_) draggingItem_->setDragging(false);
  draggingItem_.reset();
  scrollEnable(true);
  layoutAnimated();
}

// isTouchDown_ admits one press at a time, and app_id_ records whose it is, so that the touch up
// of another tile can be told apart. In edit mode the drag starts at once, without the hold.
void NAMenuView::itemTouchedDown(MyLauncherItem& item) {
  if (isTouchDown_) return;
  isTouchDown_ = true;
  app_id_ = item.appid();
  if (item.isFiller()) return;
  if (isEdit_) {
    if (!draggingItem_) beginDrag(itemFor(item));
    return;
  }
  stop(itemHoldTimer_);
  // Weak references, so a pending timer keeps neither the grid nor the tile alive.
  std::weak_ptr<NAMenuView> weak = std::static_pointer_cast<NAMenuView>(shared_from_this());
  std::weak_ptr<MyLauncherItem> held = itemFor(item);
  itemHoldTimer_ = NSTimer::scheduledTimer(kHoldSeconds, false, [weak, held](NSTimer&) {
    auto grid = weak.lock();
    auto tile = held.lock();
    if (grid && tile) grid->itemHoldTimer(tile);
  });
}

void NAMenuView::itemTouchedUpInside(MyLauncherItem& item) {
  if (isTouchDown_ && app_id_ != item.appid()) return;
  isTouchDown_ = false;
  if (item.isFiller()) return;
  // A release after a completed hold also comes here, since the hold has set isEdit_; it drops the
  // tile instead of opening the app.
  if (isEdit_) {
    endDrag();
    return;
  }
  stop(itemHoldTimer_);
  scrollEnable(true);
  if (auto menu = menuDelegate_.lock()) menu->didSelectItemAtIndex(*this, item.appid());
}

// The hold timer is stopped by touchesEnded, which the tile forwards after this event.
void NAMenuView::itemTouchedUpOutside(MyLauncherItem&) { isTouchDown_ = false; }

void NAMenuView::itemTouchedCancel(MyLauncherItem& item) {
  stop(itemHoldTimer_);
  item.disableEditing();
  isTouchDown_ = false;
  // No touch up will come to set a dragged tile down, nor to let the table scroll again.
  if (dragging_ && draggingItem_.get() == &item) endDrag();
}

// Enters edit mode with the held tile already being dragged. The add tile and the fillers cannot
// start it.
void NAMenuView::itemHoldTimer(const std::shared_ptr<MyLauncherItem>& item) {
  if (isEdit_ || item == addItemView_ || item->isFiller()) return;
  itemHoldTimer_.reset();
  isEdit_ = true;
  dragging_ = true;
  // Runs after isEdit_ is set, which takes the add tile and the fillers out of itemViews_, so the
  // loop below shows delete buttons on app tiles alone. draggingItem_ is set later, so the held
  // tile is laid out too.
  layoutSubviews();
  for (const auto& tile : itemViews_) tile->enableEditing();
  draggingItem_ = item;
  item->setDragging(true);
  bringSubviewToFront(item);
  scrollEnable(false);
  if (auto menu = menuDelegate_.lock()) menu->beginEdit();
}

void NAMenuView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesMoved(touches, event);
  if (!dragging_ || !draggingItem_ || touches.empty()) return;
  const CGPoint p = touches.front()->locationInView(this);
  // A finger above the grid's top edge drops the tile.
  if (p.y < 1) {
    endDrag();
    return;
  }
  draggingItem_->setCenter(p);
  // Restarted on each move, so the reorder waits until the finger has rested for kReorderSeconds.
  stop(moveItemTimer_);
  std::weak_ptr<NAMenuView> weak = std::static_pointer_cast<NAMenuView>(shared_from_this());
  moveItemTimer_ = NSTimer::scheduledTimer(kReorderSeconds, false, [weak](NSTimer&) {
    if (auto grid = weak.lock()) grid->moveItemTimer();
  });
  auto table = tableScrollView_.lock();
  if (!table || !table->superview()) return;
  // Measured in the table's superview, whose coordinates do not shift as the table scrolls. With a
  // height of 600, y from 20 to 580 cancels a pending scroll, 590 scrolls down and 10 scrolls up.
  const CGPoint q = convertPointToView(p, table->superview().get());
  const CGFloat H = table->frame().size.height;
  if (q.y <= H - kEdgeZone && q.y >= kEdgeZone) {
    stop(moveScrollTimer_);
    return;
  }
  // A pending scroll is left to run; restarting it on each move would keep putting it off.
  if (moveScrollTimer_) return;
  const bool down = q.y > H - kEdgeZone;
  moveScrollTimer_ = NSTimer::scheduledTimer(kScrollSeconds, false, [weak, down](NSTimer&) {
    if (auto grid = weak.lock()) grid->moveScrollTimer(down);
  });
}

void NAMenuView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIView::touchesEnded(touches, event);
  stop(itemHoldTimer_);
}

// Moves the dragged tile to the slot under its centre, and the others close up around it.
void NAMenuView::moveItemTimer() {
  moveItemTimer_.reset();
  if (!draggingItem_) return;
  const auto at = std::find(itemViews_.begin(), itemViews_.end(), draggingItem_);
  const std::size_t from = at == itemViews_.end() ? 0 : static_cast<std::size_t>(at - itemViews_.begin());
  const CGPoint c = draggingItem_->center();
  // With tiles of 94 by 104, a centre at (200, 150) is row 1, column 2, so slot 1 * 4 + 2 = 6.
  const long to = static_cast<long>(std::floor(c.y / itemHeight_)) * columnCount_ +
                  static_cast<long>(std::floor(c.x / itemWidth_));
  if (to == static_cast<long>(from)) return;
  if (at != itemViews_.end()) itemViews_.erase(at);
  // Compared with the list after the erase. Of 8 tiles 7 remain, so slot 6 inserts before the last
  // one and slot 7 appends. A negative slot also appends.
  if (to < 0 || static_cast<std::size_t>(to) >= itemViews_.size()) {
    itemViews_.push_back(draggingItem_);
  } else {
    itemViews_.insert(itemViews_.begin() + to, draggingItem_);
  }
  layoutAnimated();
}

void NAMenuView::moveScrollTimer(bool down) {
  // Cleared first, so the next touchesMoved near an edge can schedule another step.
  moveScrollTimer_.reset();
  auto table = tableScrollView_.lock();
  if (!table) return;
  const CGFloat offset = table->contentOffset().y;
  // Content shorter than the table has no end to scroll to: never above 0 either way.
  const CGFloat end = std::max<CGFloat>(table->contentSize().height - table->frame().size.height, 0);
  // One row per step, held within the content. With a content height of 1000, a table of 600 and
  // an offset of 380, down stops at 400 and up goes to 276.
  const CGFloat y = down ? std::min<CGFloat>(offset + itemHeight_, end) : std::max<CGFloat>(offset - itemHeight_, 0);
  table->setContentOffset({0, y}, true);
  if (draggingItem_) {
    // By the distance scrolled, from the offset before the scroll: ours takes effect at once.
    CGRect frame = draggingItem_->frame();
    frame.origin.y = frame.origin.y - offset + y;
    draggingItem_->setFrame(frame);
  }
}

void NAMenuView::btnDelClick(const std::string& appid) {
  const auto at = std::find_if(itemViews_.begin(), itemViews_.end(),
                               [&](const auto& tile) { return tile->appid() == appid; });
  if (at != itemViews_.end()) {
    (*at)->removeFromSuperview();
    itemViews_.erase(at);
  }
  // The remaining tiles close the gap before the delegate is told.
  layoutAnimated();
  if (auto menu = menuDelegate_.lock()) menu->removeItemForIndex(*this, appid);
}

// Does nothing outside edit mode, so the order is reported once per editing session.
void NAMenuView::endEdit() {
  if (!isEdit_) return;
  isEdit_ = false;
  dragging_ = false;
  std::vector<std::string> order;
  for (const auto& tile : itemViews_) {
    if (tile == addItemView_) continue;
    order.push_back(tile->appid());
    tile->disableEditing();
  }
  // Must follow the loop: with isEdit_ cleared, this layout appends the add tile and the fillers,
  // and the fillers' ids would end up in the order.
  layoutSubviews();
  scrollEnable(true);
  if (auto menu = menuDelegate_.lock()) menu->sortAppByAppids(order);
}

// --- NAMenuViewController

void NAMenuViewController::loadView() {
  auto grid = NAMenuView::create();
  // The controller owns the grid, so the grid refers back weakly; a strong pointer would keep both
  // alive for good.
  grid->setMenuDelegate(std::weak_ptr<NAMenuViewDelegate>(std::static_pointer_cast<NAMenuViewController>(shared_from_this())));
  setView(grid);
}

std::shared_ptr<NAMenuView> NAMenuViewController::menuView() { return std::static_pointer_cast<NAMenuView>(view()); }

// Stores the list without touching the tiles; reloadMenuView shows it.
void NAMenuViewController::setMenuItems(std::vector<std::shared_ptr<NAMenuItem>> items) { menuItems_ = std::move(items); }

void NAMenuViewController::reloadMenuView() { menuView()->setupItemViews(); }

void NAMenuViewController::endEdit() { menuView()->endEdit(); }

const std::vector<std::shared_ptr<NAMenuItem>>& NAMenuViewController::items() const {
  if (!menuItems_) throw std::logic_error(kNoItems);
  return *menuItems_;
}

// Answers 0 before the entries are set, so an early reload asks for no entry and does not reach
// the exception in items().
std::size_t NAMenuViewController::menuViewNumberOfItems(NAMenuView&) { return menuItems_ ? menuItems_->size() : 0; }

std::shared_ptr<NAMenuItem> NAMenuViewController::itemForIndex(NAMenuView&, std::size_t index) {
  const auto& list = items();
  return index < list.size() ? list[index] : nullptr;
}

void NAMenuViewController::didSelectItemAtIndex(NAMenuView&, const std::string& appid) {
  // Called for its check alone: it throws if the entries were not set.
  items();
  if (auto delegate = delegate_.lock()) delegate->respondsToTapOnNAMenuViewController(appid);
}

// menuItems_ stays as it is, so a later reload brings the tile back unless the owner sets a new
// list first.
void NAMenuViewController::removeItemForIndex(NAMenuView&, const std::string& appid) {
  if (auto delegate = delegate_.lock()) delegate->btnDeleteClick(appid);
}

void NAMenuViewController::sortAppByAppids(const std::vector<std::string>& appids) {
  if (auto delegate = delegate_.lock()) delegate->sortAppByAppids(appids);
}

void NAMenuViewController::beginEdit() {
  if (auto delegate = delegate_.lock()) delegate->beginEdit();
}
