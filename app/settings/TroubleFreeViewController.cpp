/*
 * Lists three fixed modes in a grouped table and puts a check mark on the current one. The mode is
 * a row index kept in the screen, and each cell compares its own row with it when it is
 * configured. The cell creates its subviews once and places them on each layout pass, so it
 * follows the width the table gives it. An explanatory text stands below the rows in the footer
 * view.
 */
#include "app/settings/TroubleFreeViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "app/settings/MsgNoticeViewController.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"

namespace {
// The position in this array is also the status value: 0 is on, 1 is only at night and 2 is off.
constexpr const char* kRows[] = {"开启", "只在夜间开启", "关闭"};
constexpr CGFloat kTroubleFreeRowHeight = 50;
constexpr CGFloat kTroubleFreeHeaderHeight = 10;
constexpr CGFloat kTroubleFreeFooterHeight = 60;
constexpr CGFloat kTroubleFreeCheckSide = 22;
}  // namespace

std::shared_ptr<TroubleFreeCell> TroubleFreeCell::create(const std::string& reuseIdentifier) {
  // The 320 width is only a starting size; layoutSubviews works from the content view's real
  // bounds.
  return construct<TroubleFreeCell>(CGRectMake(0, 0, 320, kTroubleFreeRowHeight), UITableViewCellStyleDefault, reuseIdentifier);
}

void TroubleFreeCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
  lblTitle_ = UILabel::create(CGRectZero);
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  imgvSelect_ = UIImageView::create(CGRectZero);
  imgvSelect_->setImage(UIImage::imageNamed("main_custom_check"));
  contentView()->addSubview(lblTitle_);
  contentView()->addSubview(imgvSelect_);
}

void TroubleFreeCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize area = contentView()->bounds().size;
  // In a 320 wide row the title ends at 275 and the check mark starts at 283, so a long title does
  // not run under the mark.
  lblTitle_->setFrame(CGRectMake(15, 0, area.width - 60, area.height));
  imgvSelect_->setFrame(CGRectMake(area.width - 15 - kTroubleFreeCheckSide, (area.height - kTroubleFreeCheckSide) / 2, kTroubleFreeCheckSide, kTroubleFreeCheckSide));
}

TroubleFreeViewController::~TroubleFreeViewController() {
  // Null when the view never loaded; otherwise the table is cut loose from a screen that is going
  // away.
  if (tblTrouble_) {
    tblTrouble_->setDataSource({});
    tblTrouble_->setDelegate({});
  }
}

void TroubleFreeViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<TroubleFreeViewController>(sharedController());
  tblTrouble_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblTrouble_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // Registered under the identifier that cellForRowAtIndexPath dequeues with; that method relies
  // on getting a cell and casts it to this type.
  tblTrouble_->registerCell(TroubleFreeCell::kReuseIdentifier,
                            [](const std::string& identifier) { return TroubleFreeCell::create(identifier); });
  tblTrouble_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblTrouble_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblTrouble_);
}

// Has to agree with the number of titles in kRows.
NSInteger TroubleFreeViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 3; }

std::shared_ptr<UITableViewCell> TroubleFreeViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<TroubleFreeCell>(
      tableView.dequeueReusableCellWithIdentifier(TroubleFreeCell::kReuseIdentifier));
  // The remainder keeps the index inside the three titles; for rows 0 to 2 it changes nothing.
  cell->lblTitle()->setText(kRows[indexPath.row() % 3]);
  // Written for shown and hidden alike, since a reused cell keeps the mark of its former row. A
  // status outside 0 to 2 leaves every row unmarked.
  cell->imgvSelect()->setHidden(status_ != indexPath.row());
  return cell;
}

CGFloat TroubleFreeViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kTroubleFreeRowHeight; }

CGFloat TroubleFreeViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kTroubleFreeHeaderHeight; }

CGFloat TroubleFreeViewController::heightForFooterInSection(UITableView&, NSInteger) { return kTroubleFreeFooterHeight; }

std::shared_ptr<UIView> TroubleFreeViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  return UIView::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kTroubleFreeHeaderHeight));
}

std::shared_ptr<UIView> TroubleFreeViewController::viewForFooterInSection(UITableView&, NSInteger) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto footer = UIView::create(CGRectMake(0, 0, width, kTroubleFreeFooterHeight));
  footer->setBackgroundColor(UIColor::clearColor());
  // On a 320 wide screen the label is 300 wide and ends at 315; from 5 down it takes 50 of the
  // footer's 60 points, and the text may wrap within that.
  auto label = UILabel::create(CGRectMake(15, 5, width - 20, 50));
  label->setBackgroundColor(UIColor::clearColor());
  label->setFont(UIFont::systemFontOfSize(13));
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
  label->setNumberOfLines(0);
  label->setText(kFooter);
  footer->addSubview(label);
  return footer;
}
