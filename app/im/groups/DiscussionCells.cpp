/*
 * Draws the person rows and the action button that the add and delete screens share. showImUser
 * looks a person up by id and fills an avatar and a name, while DiscussionPersonCell lays these
 * out beside a tick mark. The cell keeps no record of its own: cells are reused, so the screens
 * call setTick and showImUser for each row they draw, and both overwrite what the previous row
 * left.
 */
#include "app/im/groups/DiscussionCells.h"

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

// The avatar ends up as one of three: the fallback picture when there is no record, or neither
// address nor name; the downloaded picture when there is an address; otherwise an image made from
// the name.
void showImUser(const std::shared_ptr<UIImageView>& avatar, UILabel& name, const std::string& imUserId,
                const char* fallback) {
  const auto record = Utility::getImUserInfoById(imUserId);
  if (!record) {
    // A reused image view may still be loading the previous person's picture, which would arrive
    // later and replace this one.
    UIImageView_WebCache::cancelCurrentImageLoad(*avatar);
    avatar->setImage(UIImage::imageNamed(fallback));
    name.setText("");
    return;
  }
  const std::string address = Utility::noneNullString(record->value("avatar", Value()));
  const std::string text = Utility::noneNullString(record->value("name", Value()));
  if (!address.empty()) {
    // If no URL can be built from the address, the raw text is used as it is. The "avatar" picture
    // shows until the download ends.
    UIImageView_WebCache::setImageWithURL(avatar, NSURL_extentsion::cfn_URLWithString(address).value_or(address),
                                          UIImage::imageNamed("avatar"));
  } else {
    UIImageView_WebCache::cancelCurrentImageLoad(*avatar);
    // The image is made at the view's current size, so the view needs its frame before this call.
    avatar->setImage(text.empty() ? UIImage::imageNamed(fallback)
                                  : VTContactManager::getHeaderImage(text, avatar->bounds().size));
  }
  name.setText(text);
}

void DiscussionPersonCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  btn_select_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_select_->setImage(UIImage::imageNamed("all_custom_uncheck"), UIControlStateNormal);
  btn_select_->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  // The row takes the tap, so ticking works anywhere on it.
  btn_select_->setUserInteractionEnabled(false);
  contentView()->addSubview(btn_select_);
  // The size is set here, ahead of layoutSubviews, so showImUser finds 29 by 29 bounds even on a
  // new cell.
  img_avatar_ = UIImageView::create(CGRectMake(0, 0, 29, 29));
  // Half of 29, which with masksToBounds makes the picture a circle.
  img_avatar_->layer().setCornerRadius(14.5);
  img_avatar_->layer().setMasksToBounds(true);
  contentView()->addSubview(img_avatar_);
  lbl_name_ = UILabel::create();
  lbl_name_->setFont(UIFont::systemFontOfSize(15));
  lbl_name_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  contentView()->addSubview(lbl_name_);
}

void DiscussionPersonCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  // Centres the tick by height: in a content view 60 high it starts at 19, and the avatar below at
  // 15.5.
  btn_select_->setFrame(CGRectMake(15, (size.height - 22) / 2, 22, 22));
  img_avatar_->setFrame(CGRectMake(52, (size.height - 29) / 2, 29, 29));
  // The name starts 12 points after the avatar's right edge (52 + 29 = 81) and keeps 15 free at
  // the right, so a width of 320 leaves it 212.
  lbl_name_->setFrame(CGRectMake(93, 0, size.width - 93 - 15, size.height));
}

// Existing wins over selected: a present member shows the grey check and is not put in the
// selected state. The normal picture is set on each call because a reused cell may still hold the
// grey one.
void DiscussionPersonCell::setTick(bool existing, bool selected) {
  btn_select_->setImage(UIImage::imageNamed(existing ? "main_custom_check_gray" : "all_custom_uncheck"),
                        UIControlStateNormal);
  btn_select_->setSelected(!existing && selected);
}

void setActionButtonEnabled(UIButton& button, bool enabled) {
  button.setEnabled(enabled);
  const auto colour = UIColor_HexRGB::colorFromHexRGB(enabled ? "249bFF" : "afaeb4");
  // Both states get the same colour, so the title matches the enabled flag whichever state is
  // drawn.
  button.setTitleColor(colour, UIControlStateNormal);
  button.setTitleColor(colour, UIControlStateDisabled);
}

std::shared_ptr<UIButton> makeActionButton(const std::string& title) {
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setFrame(CGRectMake(0, 0, 70, 44));
  button->setTitle(title, UIControlStateNormal);
  button->titleLabel()->setFont(UIFont::fontWithName("Helvetica", 17));
  button->setContentHorizontalAlignment(UIControlContentHorizontalAlignmentRight);
  // Starts disabled because nothing is ticked yet; the screens enable it from their tap handlers.
  setActionButtonEnabled(*button, false);
  return button;
}
