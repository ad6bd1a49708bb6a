/*
 * Shows the people held in VTContactManager's arrContacts as table rows and lets each be taken out
 * again. The screen keeps no copy of the list: the row count, the row contents and the delete
 * check read the manager afresh. A tap on a row's button goes from the cell through its weak
 * delegate to btnDelClick, which uses the button's tag as the index, removes that entry and
 * reloads the table. The tags must therefore be set whenever a row is filled, and the table
 * reloaded after a removal.
 */
#include "app/contacts/ChoosedContactController.h"

#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/EmptyDataView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr CGFloat kAvatarSide = 30;
constexpr CGFloat kRowHeight = 50;

// The comma expression drops the call's result and gives the constant a value, so the registration
// runs as part of static initialisation.
const bool storyboardRegistered = (UIStoryboard::registerInitialViewController(
                                       ChoosedContactController::kStoryboard,
                                       [] {
                                         // Presented on its own, so it brings the bar its title and
                                         // back button sit in.
                                         auto stack = QNNavController::create(ChoosedContactController::create());
                                         stack->navigationBar().setTranslucent(false);
                                         return stack;
                                       }),
                                   true);

using ValueFields::text;

}  // namespace

// --- Row ---------------------------------------------------------------------------------------------

void ChooesedContactCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  // The corner radius of 15 set below is half of the 30-point side, which makes the picture a
  // circle; the two have to change together.
  imgViewAvatar_ = UIImageView::create(CGRectMake(15, 10, kAvatarSide, kAvatarSide));
  imgViewAvatar_->layer().setCornerRadius(15);
  imgViewAvatar_->setClipsToBounds(true);
  contentView()->addSubview(imgViewAvatar_);
  lblName_ = UILabel::create();
  lblName_->setFont(UIFont::systemFontOfSize(16));
  lblName_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("333333")));
  contentView()->addSubview(lblName_);
  btnDel_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btnDel_->setTitle("删除", UIControlStateNormal);
  btnDel_->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("f65e5e")), UIControlStateNormal);
  btnDel_->titleLabel()->setFont(UIFont::systemFontOfSize(15));
  // The cell owns the button and the button keeps this action, so a strong pointer here would be a
  // cycle that keeps both alive. shared_from_this also requires that a shared pointer already owns
  // the cell when this runs.
  btnDel_->addAction(
      [weak = std::weak_ptr<ChooesedContactCell>(std::static_pointer_cast<ChooesedContactCell>(shared_from_this()))](
          UIControl&) {
        if (auto self = weak.lock()) self->btnDel_TouchUpInside();
      },
      UIControlEventTouchUpInside);
  contentView()->addSubview(btnDel_);
  setSelectionStyle(UITableViewCellSelectionStyleNone);
}

void ChooesedContactCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGRect bounds = contentView()->bounds();
  btnDel_->setFrame(CGRectMake(bounds.size.width - 70, 0, 60, bounds.size.height));
  // In a row 320 wide the name gets 320 - 55 - 80 = 185 points and ends at 240, while the button
  // starts at 250, so a long name stops 10 points short of it.
  lblName_->setFrame(CGRectMake(55, 0, bounds.size.width - 55 - 80, bounds.size.height));
}

void ChooesedContactCell::setData(const Value& person) {
  const std::string name = text(person, "name");
  const std::string avatar = text(person, "avatar");
  if (!avatar.empty()) {
    // An address that is no URL loads nothing and keeps the placeholder, as a failed load does.
    UIImageView_WebCache::setImageWithURL(imgViewAvatar_, NSURL_extentsion::cfn_URLWithString(Value(avatar)).value_or(""),
                                          UIImage::imageNamed("avatar"));
  } else {
    // A reused row may still be loading the picture of the person it showed before; without the
    // cancel that picture could arrive late and replace the drawn one.
    UIImageView_WebCache::cancelCurrentImageLoad(*imgViewAvatar_);
    imgViewAvatar_->setImage(VTContactManager::getHeaderImage(name, imgViewAvatar_->frame().size));
  }
  lblName_->setText(name);
}

void ChooesedContactCell::btnDel_TouchUpInside() {
  // Passes the button because its tag carries the row. If the screen has gone, the lock fails and
  // the tap does nothing.
  if (auto delegate = delegate_.lock()) delegate->btnDelClick(*btnDel_);
}

// --- Screen ------------------------------------------------------------------------------------------

std::shared_ptr<ChoosedContactController> ChoosedContactController::create() {
  (void)storyboardRegistered;
  return std::make_shared<ChoosedContactController>();
}

ChoosedContactController::~ChoosedContactController() {
  // The table is null when the screen goes away without its view ever having loaded.
  if (tblChoosed_) {
    tblChoosed_->setDataSource({});
    tblChoosed_->setDelegate({});
  }
}

void ChoosedContactController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("已选择联系人");
  auto self = std::static_pointer_cast<ChoosedContactController>(shared_from_this());
  tblChoosed_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblChoosed_->setTableFooterView(UIView::create(CGRectZero));
  tblChoosed_->registerCell(ChooesedContactCell::kReuseIdentifier,
                            [](const std::string&) { return ChooesedContactCell::create(); });
  // The screen owns the table, so the table gets only weak references back; strong ones would keep
  // the screen from being destroyed.
  tblChoosed_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblChoosed_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblChoosed_);

  emptyView_ = EmptyDataView::create();
  emptyView_->setImage(UIImage::imageNamed("choosed_contact_null"));
  emptyView_->setDescription(" ");
  emptyView_->descriptionLabel()->setFont(UIFont::systemFontOfSize(3));
  emptyView_->descriptionLabel()->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  emptyView_->descriptionLabel()->setTextAlignment(NSTextAlignmentCenter);
  emptyView_->descriptionLabel()->setLineBreakMode(NSLineBreakByWordWrapping);
  emptyView_->setButtonTitle("无结果");
  emptyView_->button()->titleLabel()->setFont(UIFont::systemFontOfSize(17));
  emptyView_->button()->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")), UIControlStateNormal);
  // Has to come after the empty view is made: reload tests only the table for null and then uses
  // emptyView_ unchecked.
  reload();
}

void ChoosedContactController::viewWillLayoutSubviews() {
  VTViewController::viewWillLayoutSubviews();
  // Above the chosen bar, which stays over every screen of the window.
  const CGRect bounds = view()->bounds();
  // The lower bound of 0 matters when the view is shorter than the bar's clearance: 40 points less
  // 60 would otherwise give a height of -20.
  tblChoosed_->setFrame(CGRectMake(0, 0, bounds.size.width,
                                   std::max<CGFloat>(0, bounds.size.height - VTContactManager::chosenBarClearance())));
}

void ChoosedContactController::backVC() {
  // The registered storyboard wraps this screen in a navigation stack, and then the stack is what
  // was presented and must be dismissed. Without such a stack the screen dismisses itself.
  if (auto navigation = navigationController(); navigation && navigation->presentingViewController()) {
    navigation->dismissViewControllerAnimated(false);
  } else {
    dismissViewControllerAnimated(false);
  }
}

void ChoosedContactController::reload() {
  // Lets reload be called before viewDidLoad has made the table; the first fill then happens at
  // the end of viewDidLoad.
  if (!tblChoosed_) return;
  tblChoosed_->reloadData();
  emptyView_->reloadForScrollView(*tblChoosed_);
}

void ChoosedContactController::btnDelClick(UIButton& button) {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  const long index = button.tag();
  // The tag names the row the button was drawn for; the list may have changed since.
  const Value& chosen = contacts.arrContacts();
  // With three people chosen, tags 0 to 2 remove someone and a leftover tag 3 removes nobody. The
  // test for a negative index comes first because the cast would turn -1 into a huge number.
  if (index >= 0 && static_cast<std::size_t>(index) < chosen.size()) contacts.removeSelectContact(index);
  // Runs even when nothing was removed, so rows that no longer match the list are drawn again with
  // current tags.
  reload();
}

NSInteger ChoosedContactController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(VTContactManager::sharedInstance().arrContacts().size());
}

CGFloat ChoosedContactController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> ChoosedContactController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                 const NSIndexPath& indexPath) {
  // The static cast holds because only ChooesedContactCell objects are registered under this
  // identifier.
  auto cell = std::static_pointer_cast<ChooesedContactCell>(
      tableView.dequeueReusableCellWithIdentifier(ChooesedContactCell::kReuseIdentifier));
  const Value& chosen = VTContactManager::sharedInstance().arrContacts();
  const auto row = static_cast<std::size_t>(indexPath.row());
  // A row past the end of the list is filled from an empty object instead of reading outside the
  // array.
  cell->setData(row < chosen.size() ? chosen[row] : Value::object());
  cell->setDelegate(std::static_pointer_cast<ChoosedContactController>(shared_from_this()));
  // Set on every fill, since a reused cell still carries its former row: one last drawn for row 5
  // and now showing row 2 would otherwise delete the person at index 5.
  cell->btnDel()->setTag(indexPath.row());
  return cell;
}
