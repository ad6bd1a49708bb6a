/*
 * Shows a two-row table in which the row number is the value itself. The controller keeps the
 * current value in sex_, each cell shows its check mark by comparing its row with it, and a tap
 * stores the new row, redraws, leaves the screen and then informs the delegate. The cell creates
 * its subviews once and positions them at every layout pass.
 */
#include "app/contacts/ModifySexViewController.h"

#include "app/contacts/MyInfoViewController.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {
constexpr const char* kTitle = "性别";
constexpr const char* kSexes[] = {"男", "女"};
}  // namespace

void ModifySexCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblSex_ = UILabel::create();
  lblSex_->setFont(UIFont::systemFontOfSize(16));
  contentView()->addSubview(lblSex_);
  imgvSex_ = UIImageView::create();
  imgvSex_->setImage(UIImage::imageNamed("main_custom_check"));
  imgvSex_->setContentMode(UIViewContentModeCenter);
  contentView()->addSubview(imgvSex_);
}

void ModifySexCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect area = contentView()->bounds();
  // Frames follow the current cell width, so they are set here and not at creation. At width 320
  // the label spans 15 to 275 and the check mark 280 to 310, which leaves a margin of 10.
  lblSex_->setFrame({{15, 0}, {area.size.width - 60, area.size.height}});
  imgvSex_->setFrame({{area.size.width - 40, 0}, {30, area.size.height}});
}

void ModifySexViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return ModifySexViewController::create(); });
}

ModifySexViewController::~ModifySexViewController() {
  if (tblSex_) {
    // The getter lets others keep the table longer than this screen, so its links back are cleared
    // here.
    tblSex_->setDataSource({});
    tblSex_->setDelegate({});
  }
}

void ModifySexViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<ModifySexViewController>(sharedController());
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  tblSex_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblSex_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblSex_->setBackgroundColor(UIColor::clearColor());
  // An empty footer stops a plain table from drawing separators for unused rows below the last
  // one.
  tblSex_->setTableFooterView(UIView::create());
  // The identifier must be registered before the first dequeue, which passes an index path and
  // expects a cell to come back.
  tblSex_->registerCell(ModifySexCell::kIdentifier, [](const std::string& id) { return ModifySexCell::create(id); });
  tblSex_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblSex_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblSex_);
}

NSInteger ModifySexViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 2; }

CGFloat ModifySexViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 44; }

CGFloat ModifySexViewController::heightForHeaderInSection(UITableView&, NSInteger) { return 10; }

std::shared_ptr<UIView> ModifySexViewController::viewForHeaderInSection(UITableView& tableView, NSInteger) {
  auto header = UIView::create({{0, 0}, {tableView.bounds().size.width, 10}});
  header->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value(kBackgroundColor)));
  return header;
}

std::shared_ptr<UITableViewCell> ModifySexViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell =
      std::static_pointer_cast<ModifySexCell>(tableView.dequeueReusableCellWithIdentifier(ModifySexCell::kIdentifier, indexPath));
  cell->lblSex()->setText(kSexes[indexPath.row() == 0 ? 0 : 1]);
  // Set on every pass because cells are reused. A sex_ of -1 matches neither row, so both check
  // marks stay hidden.
  cell->imgvSex()->setHidden(indexPath.row() != sex_);
  return cell;
}

void ModifySexViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  sex_ = indexPath.row();
  // Reloading runs cellForRowAtIndexPath again, which moves the check mark to the tapped row while
  // the screen slides away.
  tableView.reloadData();
  // The delegate is held strongly across the pop, and the value sent afterwards comes from the
  // index path and not from a member.
  auto delegate = delegate_.lock();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  if (delegate) delegate->setMySex(indexPath.row());
}
