#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIView.h"

class UITableView;

enum UITableViewCellStyle {
  UITableViewCellStyleDefault,   // image, text on the left
  UITableViewCellStyleValue1,    // text on the left, grey detail on the right
  UITableViewCellStyleValue2,    // tinted text right-aligned in a narrow column, detail after it
  UITableViewCellStyleSubtitle,  // text above a smaller detail
};

enum UITableViewCellSelectionStyle {
  UITableViewCellSelectionStyleNone,
  UITableViewCellSelectionStyleBlue,
  UITableViewCellSelectionStyleGray,
  UITableViewCellSelectionStyleDefault,
};

enum UITableViewCellAccessoryType {
  UITableViewCellAccessoryNone,
  UITableViewCellAccessoryDisclosureIndicator,
  UITableViewCellAccessoryDetailDisclosureButton,
  UITableViewCellAccessoryCheckmark,
  UITableViewCellAccessoryDetailButton,
};

enum UITableViewCellEditingStyle {
  UITableViewCellEditingStyleNone,
  UITableViewCellEditingStyleDelete,
  UITableViewCellEditingStyleInsert,
};

enum UITableViewCellSeparatorStyle {
  UITableViewCellSeparatorStyleNone,
  UITableViewCellSeparatorStyleSingleLine,
};

// One row of a table. Subviews for the content go into contentView, which the cell lays out next to
// its accessory and editing control; the labels and image view of the style are made when first
// asked for. A cell that a table scrolls out waits in the table's reuse pool under its identifier.
class UITableViewCell : public UIView {
 public:
  static std::shared_ptr<UITableViewCell> create(UITableViewCellStyle style,
                                                 const std::string& reuseIdentifier) {
    return construct<UITableViewCell>(CGRectMake(0, 0, 320, 44), style, reuseIdentifier);
  }
  UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);
  ~UITableViewCell() override;

  UITableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // Called when the table hands the cell out again; reset per-row state here (call the base).
  virtual void prepareForReuse();

  const std::shared_ptr<UIView>& contentView() const { return contentView_; }
  std::shared_ptr<UILabel> textLabel();
  // Null in the default style, which has no detail.
  std::shared_ptr<UILabel> detailTextLabel();
  std::shared_ptr<UIImageView> imageView();

  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);
  // Shown while the cell is highlighted or selected (a grey fill unless set).
  std::shared_ptr<UIView> selectedBackgroundView();
  void setSelectedBackgroundView(std::shared_ptr<UIView> view);

  UITableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(UITableViewCellAccessoryType type);
  // Replaces the drawn accessory.
  std::shared_ptr<UIView> accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<UIView> view);
  UITableViewCellAccessoryType editingAccessoryType() const { return editingAccessoryType_; }
  void setEditingAccessoryType(UITableViewCellAccessoryType type);

  UITableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(UITableViewCellSelectionStyle style);
  bool isSelected() const { return selected_; }
  void setSelected(bool selected) { setSelected(selected, false); }
  virtual void setSelected(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
  virtual void setHighlighted(bool highlighted, bool animated);

  bool isEditing() const { return editing_; }
  void setEditing(bool editing) { setEditing(editing, false); }
  virtual void setEditing(bool editing, bool animated);
  bool showingDeleteConfirmation() const { return showingDeleteConfirmation_; }

  long indentationLevel() const { return indentationLevel_; }
  void setIndentationLevel(long level);
  CGFloat indentationWidth() const { return indentationWidth_; }
  void setIndentationWidth(CGFloat width);

  // The separator's insets; until set, the table's.
  UIEdgeInsets separatorInset() const;
  void setSeparatorInset(const UIEdgeInsets& insets);

  void layoutSubviews() override;

  // A tap on a cell in a table goes to the table (highlight, then selection); subviews that take
  // touches themselves (buttons) keep theirs.
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

  // The table showing the cell, and its row there (set by the table).
  std::shared_ptr<UITableView> tableView() const { return table_.lock(); }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  friend class UITableView;
  void updateSelectionLook();
  void updateAccessory();
  void accessoryTapped();
  void editingControlTapped();
  void applyTableLook(const UITableView& table, bool lastInSection, bool firstInSection);
  void setShowingDeleteConfirmation(bool showing, CGFloat actionsWidth);
  CGFloat accessoryWidth() const;
  void layoutAccessory(CGFloat right);
  void layoutStyle(const CGRect& content);

  UITableViewCellStyle style_;
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UILabel> detailTextLabel_;
  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UIView> backgroundView_;
  std::shared_ptr<UIView> selectedBackgroundView_;
  std::shared_ptr<UIView> accessoryView_;
  std::shared_ptr<UIView> drawnAccessory_;
  std::shared_ptr<UIView> editingControl_;
  std::shared_ptr<UIView> separator_;
  std::shared_ptr<UIView> topSeparator_;
  UITableViewCellAccessoryType accessoryType_ = UITableViewCellAccessoryNone;
  UITableViewCellAccessoryType editingAccessoryType_ = UITableViewCellAccessoryNone;
  UITableViewCellSelectionStyle selectionStyle_ = UITableViewCellSelectionStyleDefault;
  UITableViewCellEditingStyle editingStyle_ = UITableViewCellEditingStyleDelete;
  bool selected_ = false;
  bool highlighted_ = false;
  bool editing_ = false;
  bool showingDeleteConfirmation_ = false;
  CGFloat actionsWidth_ = 0;
  long indentationLevel_ = 0;
  CGFloat indentationWidth_ = 10;
  std::optional<UIEdgeInsets> separatorInset_;
  UIEdgeInsets tableSeparatorInset_{0, 15, 0, 0};
  bool separatorFullWidth_ = false;
  CGFloat indexInset_ = 0;  // room for the table's section index
  // The frame the table gave last; the table leaves a cell's frame alone while its row stays put.
  std::optional<CGRect> tableRect_;
  std::weak_ptr<UITableView> table_;
};
