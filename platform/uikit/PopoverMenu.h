#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UIImage;

enum PopoverMenuStyle { PopoverMenuStyleLight, PopoverMenuStyleDark };

// One entry: a picture (optional), a title and what a tap on it does.
struct PopoverMenuItem {
  std::shared_ptr<UIImage> image;
  std::string title;
  std::function<void()> action;
};

// A small menu that points at a view with a triangular arrow, over the whole window (shaded or not).
// A tap on an entry closes the menu and then runs the entry's action; a tap anywhere else closes it.
// It opens below the view when there is room, else above it.
class PopoverMenu final : public UIView {
 public:
  static std::shared_ptr<PopoverMenu> showFromView(const std::shared_ptr<UIView>& anchor,
                                                   std::vector<PopoverMenuItem> items,
                                                   PopoverMenuStyle style = PopoverMenuStyleLight,
                                                   bool shade = true);
  // The menu showing in `root`'s tree (a window), or null.
  static std::shared_ptr<PopoverMenu> visibleMenu(const UIView& root);

  void dismiss();
  const std::vector<PopoverMenuItem>& items() const { return items_; }
  bool pointsDown() const { return below_ == false; }
  // The box of the entries (without the arrow), in this view's coordinates, and one entry's row.
  CGRect menuFrame() const { return box_; }
  CGRect frameOfItem(std::size_t index) const;

  void drawRect(const CGRect& rect) override;
  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

  static constexpr CGFloat kRowHeight = 44;
  static constexpr CGFloat kArrowHeight = 8;

 private:
  void build(const CGRect& anchorInRoot);

  std::vector<PopoverMenuItem> items_;
  PopoverMenuStyle style_ = PopoverMenuStyleLight;
  bool shade_ = true;
  bool below_ = true;
  CGRect box_;
  CGFloat arrowX_ = 0;
  std::size_t pressed_ = static_cast<std::size_t>(-1);
};
