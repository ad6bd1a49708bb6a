/*
 * Draws one person in a table row from a check box, a round avatar and a name. The three views are
 * created once with the cell, and the set methods refill them whenever the cell is reused. Layout
 * depends on whether the box is hidden, so setDataCommon asks for a new layout after deciding
 * that. The variant for picking goes through setDataCommon and afterwards changes only the tick.
 */
#include "app/contacts/PersonRowCell.h"

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kPersonRowAvatarSide = 38;
constexpr CGFloat kCheckSide = 22;
}  // namespace

void PersonRowCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  imgvCheck_ = UIImageView::create();
  imgvCheck_->setContentMode(UIViewContentModeCenter);
  contentView()->addSubview(imgvCheck_);
  imgvAvatar_ = UIImageView::create();
  imgvAvatar_->setClipsToBounds(true);
  // Half the side, 19 of 38, turns the square into a circle.
  imgvAvatar_->layer().setCornerRadius(kPersonRowAvatarSide / 2);
  contentView()->addSubview(imgvAvatar_);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::systemFontOfSize(16));
  lblName_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  contentView()->addSubview(lblName_);
}

void PersonRowCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  CGFloat x = 12;
  imgvCheck_->setFrame({{x, (area.size.height - kCheckSide) / 2}, {kCheckSide, kCheckSide}});
  // The avatar and the name close up when the box is hidden. In an area 320 wide the name starts
  // at 12 + 22 + 10 + 38 + 10 = 92 with the box and is 216 wide; without it, it starts at 60 and
  // is 248 wide.
  if (!imgvCheck_->isHidden()) x += kCheckSide + 10;
  imgvAvatar_->setFrame({{x, (area.size.height - kPersonRowAvatarSide) / 2}, {kPersonRowAvatarSide, kPersonRowAvatarSide}});
  x += kPersonRowAvatarSide + 10;
  lblName_->setFrame({{x, 0}, {area.size.width - x - 12, area.size.height}});
}

void PersonRowCell::setDataCommon(const Value& record, std::optional<bool> check) {
  const std::string name = record.is_object() ? Utility::noneNullString(record.value("name", Value())) : "";
  const std::string avatar = record.is_object() ? Utility::noneNullString(record.value("avatar", Value())) : "";
  lblName_->setText(name);
  const auto fallback = VTContactManager::getHeaderImage(name, {kPersonRowAvatarSide, kPersonRowAvatarSide});
  const auto address = avatar.empty() ? std::nullopt : NSURL_extentsion::cfn_URLWithString(Value(avatar));
  if (address) {
    UIImageView_WebCache::setImageWithURL(imgvAvatar_, *address, fallback);
  } else {
    // A reused cell may still be loading the previous person's picture, which could arrive later
    // and replace this default.
    UIImageView_WebCache::cancelCurrentImageLoad(*imgvAvatar_);
    imgvAvatar_->setImage(fallback);
  }
  imgvCheck_->setHidden(!check.has_value());
  // An unticked box is an empty ring.
  imgvCheck_->setImage(check && *check ? UIImage::imageNamed("main_custom_check") : nullptr);
  imgvCheck_->layer().setCornerRadius(kCheckSide / 2);
  imgvCheck_->layer().setBorderWidth(check && !*check ? 1 : 0);
  imgvCheck_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("c8c8cd")));
  setNeedsLayout();
}

void PersonRowCell::setDataCommonV2(const Value& record) {
  VTContactManager& session = VTContactManager::sharedInstance();
  const bool member = record.is_object() && session.existedInGroup(record);
  // A group member counts as ticked without a look at the chosen list. Passing true also leaves
  // the box without a border, so the line below only has to swap the tick for the grey one.
  setDataCommon(record, member || Utility::myContainsContact(session.arrContacts(), record));
  if (member) imgvCheck_->setImage(UIImage::imageNamed("main_custom_check_gray"));
}

void PersonRowCell::setDataPhoneContact(const std::shared_ptr<ContactObject>& person) {
  UIImageView_WebCache::cancelCurrentImageLoad(*imgvAvatar_);
  imgvCheck_->setHidden(true);
  if (!person) {
    lblName_->setText("");
    imgvAvatar_->setImage(nullptr);
    return;
  }
  lblName_->setText(person->name);
  imgvAvatar_->setImage(VTContactManager::getHeaderImage(person->name, {kPersonRowAvatarSide, kPersonRowAvatarSide}));
  setNeedsLayout();
}
