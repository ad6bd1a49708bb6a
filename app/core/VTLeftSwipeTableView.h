#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UITableView.h"

class SwipeTableViewDelegate;
class UILongPressGestureRecognizer;
class UISwipeGestureRecognizer;
class UITapGestureRecognizer;

// A table whose rows show a strip of action buttons when swiped to the left, one row at a time.
// The strip rests just past the right edge of the screen and slides in beside the row, which moves
// left by the strip's width. A tap, a long press, a right swipe on the open row, a button tap or a
// reload closes the row. The data source must answer canEditRowAtIndexPath.
class VTLeftSwipeTableView : public UITableView, public UIGestureRecognizerDelegate {
 public:
  static constexpr CGFloat kButtonWidth = 66;
  static constexpr CGFloat kButtonHeight = 48;
  static constexpr double kSlideDuration = 0.2;

  // A type of 1 makes a grouped table, anything else a plain one.
  static std::shared_ptr<VTLeftSwipeTableView> create(const CGRect& frame,
                                                      std::weak_ptr<SwipeTableViewDelegate> swipDelegate,
                                                      long tblType = 0);
  VTLeftSwipeTableView(long type, std::weak_ptr<SwipeTableViewDelegate> swipDelegate);

  long type() const { return type_; }
  std::shared_ptr<SwipeTableViewDelegate> swipDelegate() const { return swipDelegate_.lock(); }
  const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
  const std::optional<NSIndexPath>& editingIndexPath() const { return editingIndexPath_; }
  // The button strip (a child of the table).
  const std::shared_ptr<UIView>& containerView() const { return container_; }

  // Recognisers, the strip and its buttons; runs once at creation.
  void initSetting();
  void initRecognizer() { initSetting(); }

  using UITableView::setEditing;
  void setEditing(bool editing, const NSIndexPath& indexPath, const std::shared_ptr<UITableViewCell>& cell);
  void endEditing();
  // Closes the open row, then reloads; also for reloads the base table asks for itself.
  void reloadData() override;
  // Puts the open row's strip back beside it (after the owner changed the layout).
  void updateSwipeButtonsFrame();
  float cellHeightForRowAtIndexPath(const NSIndexPath& indexPath);
  std::optional<NSIndexPath> cellIndexPathForGestureRecognizer(UIGestureRecognizer& recognizer);

  void swiped(UISwipeGestureRecognizer& recognizer);
  void tapped(UIGestureRecognizer& recognizer);
  void buttonClecked(UIButton& button);

  // The table is its recognisers' delegate: touches on the strip's buttons stay with the buttons.
  bool shouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override;
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer& recognizer,
                                                          UIGestureRecognizer& other) override;

  // The table places its cells again on every layout pass; the open row stays open through it.
  void layoutSubviews() override;
  // While a row is open, touches outside the strip go to the table (its recognisers close the row)
  // rather than to the rows.
  std::shared_ptr<UIView> hitTest(const CGPoint& point, const UIEvent* event = nullptr) override;
  void setFrame(const CGRect& frame) override;
  void setBounds(const CGRect& bounds) override;

  // Where the strip rests: the screen's extent across (its width in portrait).
  static CGFloat screenExtent();

 protected:
  void initWithFrame(const CGRect& frame) override;
  void contentOffsetDidChange() override;

 private:
  float visibleButtonsWidth() const;
  // Visible buttons side by side from the strip's left edge, so none falls outside it.
  void placeVisibleButtons();
  // Cells are placed again whenever the table tiles; the open one goes straight back aside.
  void keepOpenRowAside();

  long type_ = 0;
  std::weak_ptr<SwipeTableViewDelegate> swipDelegate_;
  std::shared_ptr<UISwipeGestureRecognizer> leftSwipe_;
  std::shared_ptr<UISwipeGestureRecognizer> rightSwipe_;
  std::shared_ptr<UITapGestureRecognizer> tap_;
  std::shared_ptr<UILongPressGestureRecognizer> longPress_;
  std::optional<NSIndexPath> editingIndexPath_;
  std::shared_ptr<UIView> container_;
  std::vector<std::shared_ptr<UIButton>> buttons_;
};
