/*
 * Runs the information screen of a discussion group: a table whose header is the member grid and
 * whose only row, shown to the owner, is the group's name. Each refresh reads the group on a
 * worker thread and returns to the main queue, where applyGroup updates the rows, the grid and the
 * header's height together. The grid reports taps back through MemberVCDelegate, and these open
 * the picker, the remove screen or a contact's details. A rename notification or
 * groupMemberChanged() starts the next refresh. The storyboards must be registered before any of
 * these screens is instantiated by name.
 */
#include "app/im/groups/MemDetailController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/im/groups/AddMemberController.h"
#include "app/im/groups/DelMemberController.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/ModifyGroupNameVC.h"
#include "app/im/groups/SelectMemberController.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

void registerDiscussionStoryboards() {
  // Initialising a function-local static runs the lambda once, even with calls from several
  // threads, so each opener may call this function freely.
  static const bool registered = [] {
    MemberController::registerStoryboard();
    UIStoryboard::registerInitialViewController(MemDetailController::kStoryboard,
                                                [] { return MemDetailController::create(); });
    UIStoryboard::registerInitialViewController(DelMemberController::kStoryboard,
                                                [] { return DelMemberController::create(); });
    UIStoryboard::registerInitialViewController(ModifyGroupNameVC::kStoryboard,
                                                [] { return ModifyGroupNameVC::create(); });
    UIStoryboard::registerInitialViewController(SelectMemberController::kStoryboard,
                                                [] { return SelectMemberController::create(); });
    UIStoryboard::registerInitialViewController(AddMemberController::kStoryboard,
                                                [] { return AddMemberController::create(); });
    // The web page's create-discussion action opens the picker through the IM manager.
    ImManager::setMemberPickerFactory([](const Value& dicData, int type, const std::weak_ptr<UIViewController>& mainVC) {
      auto picker = SelectMemberController::create();
      picker->setDicData(dicData);
      picker->setChooseContactType(type);
      picker->setMainVC(mainVC.lock());
      return picker;
    });
    return true;
  }();
  (void)registered;
}

void MemDetailCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblTitle_ = UILabel::create();
  lblTitle_->setFont(UIFont::systemFontOfSize(16));
  lblTitle_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  contentView()->addSubview(lblTitle_);
  lblValue_ = UILabel::create();
  lblValue_->setFont(UIFont::systemFontOfSize(15));
  lblValue_->setTextColor(UIColor_HexRGB::colorFromHexRGB("999999"));
  lblValue_->setTextAlignment(NSTextAlignmentRight);
  contentView()->addSubview(lblValue_);
}

void MemDetailCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  // The title takes 15 to 105 and the value starts at 110, ending 5 points before the edge. A
  // content view 320 wide gives the value 205 points.
  lblTitle_->setFrame(CGRectMake(15, 0, 90, size.height));
  lblValue_->setFrame(CGRectMake(110, 0, size.width - 110 - 5, size.height));
}

MemDetailController::~MemDetailController() { NSNotificationCenter::defaultCenter().removeObserver(this); }

std::shared_ptr<MemDetailController> MemDetailController::self() {
  return std::static_pointer_cast<MemDetailController>(sharedController());
}

// Counts the tiles the grid will show: the people, the add tile and, for the owner, the delete
// tile. Seven people seen by the owner make 9 tiles; at 375 points that is 3 rows of 4 and a
// height of 365, at 414 points 2 rows of 5 and 250.
CGFloat MemDetailController::headerHeight(std::size_t occupants, bool owner, CGFloat screenWidth) {
  const std::size_t tiles = occupants + 1 + (owner ? 1 : 0);
  const std::size_t columns = screenWidth > 375 ? 5 : 4;
  const std::size_t rows = tiles / columns + (tiles % columns ? 1 : 0);
  // A row's 115 points are the grid's item height of 110 plus its line spacing of 5, and the 20 is
  // its top inset. Change these together with the layout in MemberController::viewDidLoad, or the
  // grid, which does not scroll, gets cut off.
  return static_cast<CGFloat>(rows) * 115 + 20;
}

void MemDetailController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Must come before initFromNibNamed below, which looks the grid's storyboard up by name.
  registerDiscussionStoryboards();
  navigationItem().setTitle("聊天信息");
  tblMemDetail_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblMemDetail_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblMemDetail_->registerCell(MemDetailCell::kIdentifier, [](const std::string&) { return MemDetailCell::create(); });
  // The table gets weak references to this controller. The controller owns the table, so strong
  // ones would keep both alive for good.
  auto me = self();
  tblMemDetail_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblMemDetail_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tblMemDetail_);

  // The grid knows its group before its own view loads.
  memberVC_ = std::static_pointer_cast<MemberController>(initFromNibNamed(MemberController::kStoryboard));
  memberVC_->setDiscussionId(discussionId_);
  memberVC_->setOptionalMember(optionalMember_);
  memberVC_->setMembervc_delegate(std::weak_ptr<MemberVCDelegate>(me));
  // Asking for the view loads it, which starts the grid's own first read of the group. The height
  // stays 0 until applyGroup knows how many tiles there are.
  memberVC_->view()->setFrame(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 0));
  tblMemDetail_->setTableHeaderView(memberVC_->view());

  getDiscussionInfo();
  NSNotificationCenter::defaultCenter().addObserver(me, &MemDetailController::groupNameChanged, kNotifyImChangeGroupName);
}

void MemDetailController::groupNameChanged(const NSNotification&) { getDiscussionInfo(); }

// The task holds a strong reference, so the controller lives until the result has been applied
// even if the screen is closed meanwhile. The id is copied on the calling thread, so the worker
// does not touch the member.
void MemDetailController::getDiscussionInfo() {
  auto me = self();
  const std::string id = discussionId_;
  dispatch_async_global([me, id] {
    auto group = DiscussionGroups::getGroupServerById(id);
    dispatch_async_main([me, group] { me->applyGroup(group); });
  });
}

// Stores the group first, because initCreateData and setTopViewFrame both ask isOwner(), which
// reads it. When the read failed the name row disappears, while the grid and the header keep what
// they last showed.
void MemDetailController::applyGroup(const std::optional<IMGroup>& group) {
  group_ = group;
  initCreateData();
  memberVC_->setGroupMemberInfo(group_);
  if (group_) setTopViewFrame(*group_);
  tblMemDetail_->reloadData();
}

// The empty-owner check matters because getCurrentUsername() returns "" while IM is not usable;
// two empty names would otherwise match and show the owner's row.
bool MemDetailController::isOwner() const {
  return group_ && !group_->owner.empty() && DiscussionGroups::getCurrentUsername() == group_->owner;
}

// One section with one row for the owner, no sections at all for anyone else or without a group.
void MemDetailController::initCreateData() {
  groupAll_.clear();
  if (isOwner()) groupAll_.push_back({kNameRow});
}

void MemDetailController::setTopViewFrame(const IMGroup& group) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  memberVC_->view()->setFrame(
      CGRectMake(0, 0, width, headerHeight(DiscussionGroups::occupants(group).size(), isOwner(), width)));
  // The header is assigned again after its frame changed, since a table view takes the header's
  // height at assignment.
  tblMemDetail_->setTableHeaderView(memberVC_->view());
}

// The screen's refresh and the app server's record each use a read of their own. The second waits
// for the IM server's answer, so the record is built from the member list after the change.
void MemDetailController::groupMemberChanged() {
  getDiscussionInfo();
  auto me = self();
  const std::string id = discussionId_;
  dispatch_async_global([me, id] {
    auto group = DiscussionGroups::getGroupServerById(id);
    dispatch_async_main([me, group] {
      me->group_ = group;
      // Mode 1 takes everything from the group, hence the empty parameters, name and id.
      DiscussionGroups::requestSetDiscussionGroupInfo(Value(), group, "", "", 1);
    });
  });
}

NSInteger MemDetailController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<NSInteger>(groupAll_.size());
}

NSInteger MemDetailController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return static_cast<NSInteger>(groupAll_.at(static_cast<std::size_t>(section)).size());
}

std::shared_ptr<UITableViewCell> MemDetailController::cellForRowAtIndexPath(UITableView& tableView,
                                                                          const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<MemDetailCell>(
      tableView.dequeueReusableCellWithIdentifier(MemDetailCell::kIdentifier, indexPath));
  cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
  cell->lblTitle()->setText(groupAll_[static_cast<std::size_t>(indexPath.section())][static_cast<std::size_t>(indexPath.row())]);
  const std::string subject = group_ ? group_->subject : std::string();
  // A group without a subject, or no group yet, shows the placeholder for "unnamed".
  cell->lblValue()->setText(subject.empty() ? "未命名" : subject);
  return cell;
}

CGFloat MemDetailController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 44; }
CGFloat MemDetailController::heightForHeaderInSection(UITableView&, NSInteger) { return 20; }

std::shared_ptr<UIView> MemDetailController::viewForHeaderInSection(UITableView&, NSInteger) {
  auto header = UIView::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 20));
  header->setBackgroundColor(UIColor::clearColor());
  return header;
}

// Needs no look at the index path, as the name row is the only one there is. The subject and id
// come from the last group read, not from the cell's placeholder text.
void MemDetailController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, false);
  auto rename = std::static_pointer_cast<ModifyGroupNameVC>(initFromNibNamed(ModifyGroupNameVC::kStoryboard));
  rename->setChatVC(chatVC_);
  rename->setName(group_ ? group_->subject : std::string());
  rename->setGroupId(group_ ? group_->groupId : std::string());
  if (auto navigation = navigationController()) navigation->pushViewController(rename, true);
}

// `members` is the grid's full list with the owner, handed over as the people already in the
// group. The picker is presented in a navigation controller of its own, whereas the remove and
// rename screens are pushed onto this one.
void MemDetailController::addBtnClick(const Value& members) {
  auto picker = std::static_pointer_cast<SelectMemberController>(initFromNibNamed(SelectMemberController::kStoryboard));
  picker->setChooseContactType(3);
  picker->setDicData(dicPlugin_);
  picker->setMemDetailVC(self());
  picker->setDiscussionId(discussionId_);
  picker->setArrExisted(members);
  auto navigation = QNNavController::create(picker);
  navigation->navigationBar().setTranslucent(false);
  presentViewController(navigation, true);
}

// The grid has already taken the owner out of `members`, so the owner is not offered for removal.
void MemDetailController::delBtnClick(const Value& members) {
  auto remove = std::static_pointer_cast<DelMemberController>(initFromNibNamed(DelMemberController::kStoryboard));
  remove->setArrData(members);
  remove->setMemDetailVC(self());
  remove->setDiscussionId(discussionId_);
  if (auto navigation = navigationController()) navigation->pushViewController(remove, true);
}

// The tile carries just an IM id, while the contact screen wants the app's user id, so the cached
// user record translates one into the other. A person without a record opens nothing.
void MemDetailController::avatarClick(const Value& tile) {
  const std::string id = Utility::noneNullString(tile.is_object() ? tile.value("imUserId", Value()) : Value());
  const auto record = Utility::getImUserInfoById(id);
  if (!record || !record->is_object()) return;
  ImManager::sharedInstance().openContactDetail(self(), Utility::noneNullString(record->value("userId", Value())),
                                                openDetailWay_);
}
