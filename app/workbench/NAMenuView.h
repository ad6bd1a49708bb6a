/*
 * Declares an editable launcher grid in three layers: tiles that take touches, a grid that
 * arranges and drags them, and a controller that supplies the entries. Requests and events travel
 * upwards through abstract delegates held weakly, from tile to grid to controller to the
 * controller's owner, while ownership runs downwards. Apps are identified by their id string
 * throughout, not by position, because positions change during a drag. The usual order is to set
 * the entries, reload, and call endEdit when editing is done.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

class NSTimer;
class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;
class NAMenuView;

// One entry of the launcher grid: the app's dictionary ("id", "module_name", "icon_url").
class NAMenuItem final {
 public:
  // The entry with this id becomes the add tile, which stays behind the apps and is hidden while
  // editing.
  static constexpr const char* kAddId = "com.vantrel.bmrappcenter";
  // Entries with this id become fillers, blank tiles that ignore presses and can occur more than
  // once.
  static constexpr const char* kEmptyId = "empty.box";
  explicit NAMenuItem(Value appInfo) : appInfo_(std::move(appInfo)) {}
  // Not checked to be an object; text() copes with other kinds of value.
  const Value& appInfo() const { return appInfo_; }
  std::string text(const char* key) const;

 private:
  Value appInfo_;
};

// How a tile reports a tap on its delete button without knowing the grid's type.
class NAMenuItemViewDelegate {
 public:
  virtual ~NAMenuItemViewDelegate() = default;
  virtual void btnDelClick(const std::string& appid) = 0;
};

// One tile of the grid: icon, title and the delete button of the edit mode.
class MyLauncherItem final : public UIControl {
 public:
  static std::shared_ptr<MyLauncherItem> create(const CGRect& frame) { return construct<MyLauncherItem>(frame); }

  bool dragging() const { return dragging_; }
  void setDragging(bool dragging);
  bool isInEditingMode() const { return isInEditingMode_; }
  const std::shared_ptr<UILabel>& label() const { return label_; }
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<UIButton>& btnDel() const { return btnDel_; }
  const std::string& appid() const { return appid_; }
  // Changes the id alone; the label and icon are set separately by the grid's configure.
  void setAppid(const std::string& appid) { appid_ = appid; }
  void setDelegateItemView(std::weak_ptr<NAMenuItemViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Judged by the hidden image view, not by the id, so code that hides an icon for another reason
  // would turn the tile into a filler.
  bool isFiller() const;

  // Creates the label, image view and delete button; the accessors above return null until it has
  // run.
  void layoutItem();
  void enableEditing();
  void disableEditing();
  void deleteLauncherItem();

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

 private:
  // Not an owning pointer, so use it at once and do not keep it.
  NAMenuView* grid() const;

  bool dragging_ = false;
  // Kept per tile, apart from the grid's isEdit_, which covers the whole grid.
  bool isInEditingMode_ = false;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIButton> btnDel_;
  std::string appid_;
  // Weak, because the grid owns its tiles.
  std::weak_ptr<NAMenuItemViewDelegate> delegate_;
};

// The grid's data source and event sink in one; without it the grid neither loads nor lays out
// tiles.
class NAMenuViewDelegate {
 public:
  virtual ~NAMenuViewDelegate() = default;
  // Counts the add tile and the fillers too, since the layout subtracts them in edit mode.
  virtual std::size_t menuViewNumberOfItems(NAMenuView& menuView) = 0;
  // A null result makes the grid skip that position.
  virtual std::shared_ptr<NAMenuItem> itemForIndex(NAMenuView& menuView, std::size_t index) = 0;
  // Also called for the add tile, with kAddId, so the receiver has to tell it from an app.
  virtual void didSelectItemAtIndex(NAMenuView& menuView, const std::string& appid) = 0;
  // Called after the tile has left the grid.
  virtual void removeItemForIndex(NAMenuView& menuView, const std::string& appid) = 0;
  // The ids in their new order, the add tile left out.
  virtual void sortAppByAppids(const std::vector<std::string>& appids) = 0;
  // Called once the grid is already in edit mode and the held tile is lifted.
  virtual void beginEdit() = 0;
};

// The editable launcher grid: four columns of tiles; hold a tile 1 s to edit, then drag to reorder
// (the surrounding table scrolls near its edges) or delete; endEdit reports the order.
class NAMenuView final : public UIView, public NAMenuItemViewDelegate {
 public:
  // Cancelled by an earlier release.
  static constexpr double kHoldSeconds = 1.0;
  // Counted from the last finger movement, not from the start of the drag.
  static constexpr double kReorderSeconds = 0.06;
  // The wait before each scroll step while the finger is near an edge.
  static constexpr double kScrollSeconds = 0.7;
  static constexpr double kAnimationSeconds = 0.3;
  // Depth of the scrolling strips at the top and bottom of the table, in points.
  static constexpr CGFloat kEdgeZone = 20;

  // Starts with an empty frame; tile sizes come from the screen width, not from this frame.
  static std::shared_ptr<NAMenuView> create() { return construct<NAMenuView>(CGRect{}); }

  bool isEdit() const { return isEdit_; }
  bool isDragging() const { return dragging_; }
  const std::shared_ptr<MyLauncherItem>& draggingItem() const { return draggingItem_; }
  double itemWidth() const { return itemWidth_; }
  double itemHeight() const { return itemHeight_; }
  const std::vector<std::shared_ptr<MyLauncherItem>>& itemViews() const { return itemViews_; }
  const std::shared_ptr<MyLauncherItem>& addItemView() const { return addItemView_; }
  const std::vector<std::shared_ptr<MyLauncherItem>>& arr_emptyBox() const { return arr_emptyBox_; }
  bool isTouchDown() const { return isTouchDown_; }
  void setMenuDelegate(std::weak_ptr<NAMenuViewDelegate> delegate) { menuDelegate_ = std::move(delegate); }

  // Call again after the entries change; it marks the grid for layout instead of placing the tiles
  // itself.
  void setupItemViews();
  void layoutSubviews() override;
  void endEdit();
  void btnDelClick(const std::string& appid) override;

  void itemTouchedDown(MyLauncherItem& item);
  void itemTouchedUpInside(MyLauncherItem& item);
  void itemTouchedUpOutside(MyLauncherItem& item);
  void itemTouchedCancel(MyLauncherItem& item);
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<MyLauncherItem> makeItem();
  void configure(MyLauncherItem& item, const NAMenuItem& entry);
  void layoutAnimated();
  void beginDrag(const std::shared_ptr<MyLauncherItem>& item);
  void endDrag();
  void itemHoldTimer(const std::shared_ptr<MyLauncherItem>& item);
  void moveItemTimer();
  void moveScrollTimer(bool down);
  void scrollEnable(bool enable);
  std::shared_ptr<MyLauncherItem> itemFor(MyLauncherItem& item) const;
  static void stop(std::shared_ptr<NSTimer>& timer);

  bool isEdit_ = false;
  // Set during a drag and empty otherwise after endDrag; layoutSubviews leaves this tile's frame
  // alone.
  std::shared_ptr<MyLauncherItem> draggingItem_;
  bool dragging_ = false;
  double itemWidth_ = 0;
  double itemHeight_ = 104;
  int columnCount_ = 4;
  // The three timers are one-shot and separate, because a hold, a reorder and a scroll are stopped
  // by different events.
  std::shared_ptr<NSTimer> itemHoldTimer_;
  std::shared_ptr<NSTimer> moveScrollTimer_;
  std::shared_ptr<NSTimer> moveItemTimer_;
  // Kept even while editing, when the tile is out of itemViews_ and off the grid, so it can come
  // back afterwards.
  std::shared_ptr<MyLauncherItem> addItemView_;
  // Empty until scrollEnable first finds a table among the superviews.
  std::weak_ptr<UIScrollView> tableScrollView_;
  // Rebuilt on each reload. Like the add tile, the fillers are listed here as well as in
  // itemViews_ when not editing.
  std::vector<std::shared_ptr<MyLauncherItem>> arr_emptyBox_;
  bool isTouchDown_ = false;
  std::weak_ptr<NAMenuViewDelegate> menuDelegate_;
  // Display order, which is what a drag changes and endEdit reports.
  std::vector<std::shared_ptr<MyLauncherItem>> itemViews_;
  unsigned columnCountPortrait_ = 4;
  // Id of the tile that took the current press.
  std::string app_id_;
};

// The owner's side of the grid; it must update the entries itself after a deletion or a new order.
class NAMenuViewControllerDelegate {
 public:
  virtual ~NAMenuViewControllerDelegate() = default;
  virtual void respondsToTapOnNAMenuViewController(const std::string& appid) = 0;
  virtual void btnDeleteClick(const std::string& appid) = 0;
  virtual void sortAppByAppids(const std::vector<std::string>& appids) = 0;
  virtual void beginEdit() = 0;
};

// Owns the grid, answers its data questions from the entry list and relays its events.
class NAMenuViewController final : public UIViewController, public NAMenuViewDelegate {
 public:
  static constexpr const char* kNoItems = "You must set menuItems before attempting to load.";
  static std::shared_ptr<NAMenuViewController> create() { return std::make_shared<NAMenuViewController>(); }

  void loadView() override;
  // The cast is unchecked and relies on loadView having installed a NAMenuView.
  std::shared_ptr<NAMenuView> menuView();
  void setMenuItems(std::vector<std::shared_ptr<NAMenuItem>> items);
  const std::optional<std::vector<std::shared_ptr<NAMenuItem>>>& menuItems() const { return menuItems_; }
  void reloadMenuView();
  void endEdit();
  void setDelegateNaMenuVC(std::weak_ptr<NAMenuViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  std::size_t menuViewNumberOfItems(NAMenuView& menuView) override;
  std::shared_ptr<NAMenuItem> itemForIndex(NAMenuView& menuView, std::size_t index) override;
  void didSelectItemAtIndex(NAMenuView& menuView, const std::string& appid) override;
  void removeItemForIndex(NAMenuView& menuView, const std::string& appid) override;
  void sortAppByAppids(const std::vector<std::string>& appids) override;
  void beginEdit() override;

 private:
  const std::vector<std::shared_ptr<NAMenuItem>>& items() const;

  // Optional, so a list not yet set, which makes items() throw, differs from an empty one, which
  // is valid.
  std::optional<std::vector<std::shared_ptr<NAMenuItem>>> menuItems_;
  std::weak_ptr<NAMenuViewControllerDelegate> delegate_;
};
