/*
 * Builds the workbench's card cells: a titled grid of tiles, and a one-line invitation to add
 * functions. The fixed views are made once with the cell, the card is fitted to the cell at each
 * layout pass, and the tiles come with the data. Filling a cell only adds tiles, so those of its
 * last use must be out of viewBg_ first, or old and new would overlap. Tile frames come from the
 * screen's width, so a cell can be filled before it is laid out.
 */
#include "app/workbench/AppCenterCell.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

constexpr CGFloat kCardGap = 5;  // above and below each card
constexpr CGFloat kFlagSide = 16;

// A clear cell holding a white card with the card style.
std::shared_ptr<UIView> addCard(UITableViewCell& cell) {
  cell.setBackgroundColor(UIColor::clearColor());
  cell.setSelectionStyle(UITableViewCellSelectionStyleNone);
  auto card = UIView::create();
  card->setBackgroundColor(UIColor::whiteColor());
  WorkbenchHelper::configViewShadow(*card);
  cell.contentView()->addSubview(card);
  return card;
}

// A 375 by 150 cell gives a card of 351 by 140 at (12, 5), and neighbouring cards end up 10 apart.
void placeCard(UIView& card, const CGRect& area) {
  card.setFrame({{AppCenterCell::kCardInset, kCardGap},
                 {area.size.width - 2 * AppCenterCell::kCardInset, area.size.height - 2 * kCardGap}});
}

}  // namespace

void AppCenterCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  viewBg_ = addCard(*this);
  imageViewFlag_ = UIImageView::create();
  // y is (34 - 16) / 2 + 2 = 11, which puts the icon's middle at 19, level with the title's row
  // from 2 to 36.
  imageViewFlag_->setFrame({{12, (kFirstRowTop - kFlagSide) / 2 + 2}, {kFlagSide, kFlagSide}});
  viewBg_->addSubview(imageViewFlag_);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::boldSystemFontOfSize(15));
  lblTitle_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  viewBg_->addSubview(lblTitle_);
}

void AppCenterCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  placeCard(*viewBg_, contentView()->bounds());
  lblTitle_->setFrame({{12 + kFlagSide + 6, 2}, {viewBg_->bounds().size.width - 46, kFirstRowTop}});
}

// On a 375 wide screen w is 351 / 4 = 87.75, so index 5 lands in column 1, row 1, at x 87.75 and y
// 104 + 34 = 138.
CGRect AppCenterCell::frameOfItem(int index) {
  const CGFloat w = (UIScreen::mainScreen().bounds().size.width - 2 * kCardInset) / kColumns;
  const int column = index % kColumns;
  const int row = index / kColumns;
  return {{column * w, row * kTileHeight + kFirstRowTop}, {w, kTileHeight}};
}

std::shared_ptr<AppItemView> AppCenterCell::getAppItem(int index) { return AppItemView::create(frameOfItem(index)); }

void AppCenterCell::setDataOften(const Value& items, const NSIndexPath& indexPath,
                                 std::weak_ptr<AppItemViewDelegate> delegate) {
  lblTitle_->setText("常用功能");
  // A reused cell may still be loading a group's icon from setDataApp; arriving late, it would
  // replace this one.
  UIImageView_WebCache::cancelCurrentImageLoad(*imageViewFlag_);
  imageViewFlag_->setImage(UIImage::imageNamed("app_center_icon_often"));
  if (!items.is_array()) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto tile = getAppItem(static_cast<int>(i));
    tile->setTag(kOftenTagBase + static_cast<long>(i));
    tile->setAppItemType(AppItemView::kTypeOftenUsed);
    tile->setIndexPath(indexPath);
    tile->setDelegate(delegate);
    viewBg_->addSubview(tile);
    tile->setOftenData(items[i]);
  }
}

void AppCenterCell::setDataApp(const Value& group, const NSIndexPath& indexPath,
                               std::weak_ptr<AppItemViewDelegate> delegate) {
  if (!group.is_object()) return;
  lblTitle_->setText(Utility::noneNullString(group.value("group_name", Value())));
  UIImageView_WebCache::setImageWithURL(imageViewFlag_, Utility::noneNullString(group.value("group_icon", Value())),
                                        UIImage::imageNamed("app_center_icon_mine"));
  const Value items = group.value("items", Value());
  if (!items.is_array()) return;
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto tile = getAppItem(static_cast<int>(i));
    // Item 3 of section 2 gets 403. Sections keep apart while a group has at most 200 items;
    // often-used tiles start at 100, so item 3 there is 103.
    tile->setTag(indexPath.section() * kSectionTagStride + static_cast<long>(i));
    tile->setAppItemType(AppItemView::kTypeApp);
    tile->setIndexPath(indexPath);
    tile->setDelegate(delegate);
    viewBg_->addSubview(tile);
    tile->setMineData(items[i]);
  }
}

void AddOftenCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  viewBg_ = addCard(*this);
  picture_ = UIImageView::create();
  picture_->setImage(UIImage::imageNamed("icon_more_often"));
  viewBg_->addSubview(picture_);
  label_ = UILabel::create();
  label_->setText(kText);
  label_->setFont(UIFont::systemFontOfSize(14));
  label_->setTextColor(UIColor_HexRGB::colorFromHexRGB("999999"));
  viewBg_->addSubview(label_);
}

void AddOftenCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  placeCard(*viewBg_, contentView()->bounds());
  const CGSize card = viewBg_->bounds().size;
  // The icon shrinks only in a card lower than 38; at 90 it is 30 high with 30 above it.
  const CGFloat side = std::min<CGFloat>(30, card.height - 8);
  picture_->setFrame({{16, (card.height - side) / 2}, {side, side}});
  // 44 is 16 before the icon, 12 after it and 16 at the right edge.
  label_->setFrame({{16 + side + 12, 0}, {card.width - side - 44, card.height}});
}
