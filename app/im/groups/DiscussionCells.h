#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// Shows one IM user of the cache: the picture from the address ("avatar" while it loads), else the
// coloured default of the name, else `fallback`; the name (empty for a person not known yet).
void showImUser(const std::shared_ptr<UIImageView>& avatar, UILabel& name, const std::string& imUserId,
                const char* fallback);

// A person with a tick box: the rows of the add-members and remove-members screens.
class DiscussionPersonCell : public UITableViewCell {
 public:
  static std::shared_ptr<DiscussionPersonCell> create(const std::string& identifier, CGFloat height) {
    return construct<DiscussionPersonCell>(CGRectMake(0, 0, 320, height), UITableViewCellStyleDefault, identifier);
  }
  using UITableViewCell::UITableViewCell;
  const std::shared_ptr<UIButton>& btn_select() const { return btn_select_; }
  const std::shared_ptr<UIImageView>& img_avatar() const { return img_avatar_; }
  const std::shared_ptr<UILabel>& lbl_name() const { return lbl_name_; }
  // A member who may not change shows the grey tick; otherwise the tick follows `selected`.
  void setTick(bool existing, bool selected);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIButton> btn_select_;
  std::shared_ptr<UIImageView> img_avatar_;
  std::shared_ptr<UILabel> lbl_name_;
};

// The enabled state and colour of a screen's action button: blue while something is ticked.
void setActionButtonEnabled(UIButton& button, bool enabled);
// The navigation bar's action button of the add and remove screens, 70 x 44, right aligned.
std::shared_ptr<UIButton> makeActionButton(const std::string& title);
