/*
 * Lets the user pick people, either to create a discussion group (type 2) or to add members to an
 * existing one (type 3). The offered people are sorted into named groups that fill the table from
 * section 2 on, after the sections for existing discussions and the organisation row. Who is
 * chosen or already a member is kept in the shared contact session, not here, so rows and headers
 * ask it whenever they are drawn. A confirm notification starts the matching request, and its
 * answer closes the picker and opens the new chat or informs the chat information screen.
 */
#include "app/im/groups/SelectMemberController.h"

#include <nlohmann/json.hpp>

#include <limits>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/ScreenRef.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "app/im/groups/MemDetailController.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"

namespace {

using ValueFields::member;
using ValueFields::text;

CGFloat screenWidth() { return UIScreen::mainScreen().bounds().size.width; }

VTContactManager& session() { return VTContactManager::sharedInstance(); }

// Opens the new group's chat over the page that asked for it, with the page's parameters, so that the
// chat writes the group's record.
std::function<void()> groupChatOpener(const std::shared_ptr<UIViewController>& container, const Value& params,
                                      const std::string& groupId) {
  // The closure owns copies of the parameters and the id and a share of the container, so it can
  // still run after the picker has gone.
  return [container, params, groupId] {
    ImManager::sharedInstance().setMainVC(container);
    ImManager::sharedInstance().openChat(container, text(params, "name"), groupId, 1, 1, params);
  };
}

}  // namespace

void SelectMemberCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  btn_check_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_check_->setImage(UIImage::imageNamed("all_custom_uncheck"), UIControlStateNormal);
  btn_check_->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  // The row takes the tap.
  btn_check_->setUserInteractionEnabled(false);
  contentView()->addSubview(btn_check_);
  imgView_avatar_ = UIImageView::create(CGRectMake(0, 0, 29, 29));
  // Half of the 29-point side, which together with the masking makes the picture a circle.
  imgView_avatar_->layer().setCornerRadius(14.5);
  imgView_avatar_->layer().setMasksToBounds(true);
  contentView()->addSubview(imgView_avatar_);
  lbl_name_ = UILabel::create();
  lbl_name_->setFont(UIFont::systemFontOfSize(15));
  lbl_name_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  contentView()->addSubview(lbl_name_);
}

// The picture and the name move left when the box is hidden. With the box, which spans 15 to 37,
// the picture starts at 52 and the name at 93; without it they start at 15 and 56. The name's
// width leaves 10 points free at the right. Whoever hides or shows the box has to ask for a new
// layout.
void SelectMemberCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize size = contentView()->bounds().size;
  const CGFloat left = btn_check_->isHidden() ? 15 : 52;
  btn_check_->setFrame(CGRectMake(15, (size.height - 22) / 2, 22, 22));
  imgView_avatar_->setFrame(CGRectMake(left, (size.height - 29) / 2, 29, 29));
  lbl_name_->setFrame(CGRectMake(left + 41, 0, size.width - left - 41 - 10, size.height));
}

void SelectMemberCell::setData(const Value& person) {
  const std::string address = text(person, "avatar");
  const std::string name = text(person, "name");
  if (!address.empty()) {
    UIImageView_WebCache::setImageWithURL(imgView_avatar_,
                                          NSURL_extentsion::cfn_URLWithString(address).value_or(address),
                                          UIImage::imageNamed("avatar"));
  } else {
    // Cells are reused, so a download begun for the previous person could finish late and cover
    // the picture made from this name.
    UIImageView_WebCache::cancelCurrentImageLoad(*imgView_avatar_);
    imgView_avatar_->setImage(VTContactManager::getHeaderImage(name, imgView_avatar_->bounds().size));
  }
  lbl_name_->setText(name);
}

void DiscussionCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  lblDiscussionName_ = UILabel::create();
  lblDiscussionName_->setFont(UIFont::systemFontOfSize(15));
  lblDiscussionName_->setTextColor(UIColor_HexRGB::colorFromHexRGB("333333"));
  contentView()->addSubview(lblDiscussionName_);
  lblMemberCount_ = UILabel::create();
  lblMemberCount_->setFont(UIFont::systemFontOfSize(15));
  lblMemberCount_->setTextColor(UIColor_HexRGB::colorFromHexRGB("999999"));
  contentView()->addSubview(lblMemberCount_);
}

void DiscussionCell::setData(const Value& record) {
  const std::string name = text(record, "name");
  NSAttributeDictionary attributes;
  attributes.font = lblDiscussionName_->font();
  // The name is measured on one line so that the member count can follow directly behind it. On a
  // screen 320 wide the limit is 190: a name of 100 keeps its width and puts the count at 54 + 100
  // + 5 = 159, while a name of 250 is cut to 190 and puts it at 244. The count's 60 points then
  // end at 304, still on the screen.
  const CGFloat wide = NSStringDrawing::boundingRectWithSize(name, CGSizeMake(std::numeric_limits<float>::max(), 50),
                                                             NSStringDrawingUsesLineFragmentOrigin, attributes)
                           .size.width;
  const CGFloat limit = screenWidth() - 130;
  const CGFloat width = wide > limit ? limit : wide;
  const CGFloat gap = wide <= limit ? 5 : 0;
  lblDiscussionName_->setFrame(CGRectMake(54, 0, width, 50));
  lblDiscussionName_->setText(name);
  lblDiscussionName_->setBackgroundColor(UIColor::clearColor());
  const Value joined = member(record, "joined_member");
  if (joined.is_array()) {
    lblMemberCount_->setText("(" + std::to_string(joined.size()) + "人)");
    lblMemberCount_->setFrame(CGRectMake(54 + width + gap, 0, 60, 50));
  } else {
    // A reused cell would otherwise go on showing the count of the record it held before.
    lblMemberCount_->setText("");
  }
}

// Both registers know this screen by its raw pointer, so the entries must go before the address
// becomes invalid or is taken by another object.
SelectMemberController::~SelectMemberController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  session().removeContactsObserver(this);
}

std::shared_ptr<SelectMemberController> SelectMemberController::self() {
  return std::static_pointer_cast<SelectMemberController>(sharedController());
}

void SelectMemberController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("选择人员");
  tbl_select_member_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tbl_select_member_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tbl_select_member_->setSeparatorInset({0, 0, 0, 0});
  tbl_select_member_->setTableFooterView(UIView::create());
  // The chosen bar lies over the bottom of the window.
  tbl_select_member_->setContentInset({0, 0, VTContactManager::chosenBarClearance(), 0});
  tbl_select_member_->registerCell(SelectMemberCell::kIdentifier,
                                   [](const std::string&) { return SelectMemberCell::create(); });
  tbl_select_member_->registerCell(DiscussionCell::kIdentifier, [](const std::string&) { return DiscussionCell::create(); });
  auto me = self();
  tbl_select_member_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tbl_select_member_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  view()->addSubview(tbl_select_member_);
  configSearchBar();

  isSupportSelectOrgMember_ = text(dicData_, "memberFrom") == "any";
  // The session outlives this screen, so its callback holds a weak pointer; a strong one would
  // keep the picker alive for as long as the session kept the callback.
  std::weak_ptr<SelectMemberController> weak = me;
  // This comes before initList(), which may already select people in the session. For type 3 the
  // existing members are handed over as well; other types pass an empty Value.
  session().initChooseContactStatusView(
      this,
      [weak] {
        if (weak.lock()) session().configChoosedContactControlValue();
      },
      chooseContactType_, chooseContactType_ == 3 ? arrExisted_ : Value());
  initList();
  auto& center = NSNotificationCenter::defaultCenter();
  // The type decides which confirm notification this screen listens to: type 2 leads to a create
  // request, type 3 to an add request. Other types get neither observer and can't send anything
  // from here.
  if (chooseContactType_ == 2) {
    requestGetAllDiscussions();
    center.addObserver(me, &SelectMemberController::confirm_click, kNotifyCreateGroupConfirm);
  } else if (chooseContactType_ == 3) {
    center.addObserver(me, &SelectMemberController::actionImAddMemberconfirm, kNotifyImAddMemberConfirm);
  }
  center.addObserver(me, &SelectMemberController::updateTable, kNotifyChooseContactChanged);
}

void SelectMemberController::configSearchBar() {
  searchBar_ = VantrelSearchBar::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, 44));
  searchBar_->awakeFromNib();
  searchBar_->setPlaceholder("搜索");
  searchBar_->setDelegate(std::weak_ptr<UISearchBarDelegate>(self()));
  tbl_select_member_->setTableHeaderView(searchBar_);
}

// The search bar serves as a button. Returning false keeps the field from taking the keyboard, and
// the search screen opens in its place.
bool SelectMemberController::searchBarShouldBeginEditing(UISearchBar&) {
  VTContactSearchViewController::openAsChild(self(), false, false, true, true);
  return false;
}

// The choice may have changed on the search or organisation screen in the meantime, so the boxes
// are drawn anew.
void SelectMemberController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (tbl_select_member_) tbl_select_member_->reloadData();
}

void SelectMemberController::updateTable(const NSNotification&) { tbl_select_member_->reloadData(); }

// Builds the people sections from the offered members. Types other than 2 and 3, or an offer that
// is not an array, leave the list empty, and the table then has just its two fixed sections.
// Entries that are not objects are skipped.
void SelectMemberController::initList() {
  groupList_ = Value::array();
  if (chooseContactType_ != 2 && chooseContactType_ != 3) return;
  Value ids = Value::array();
  const std::string own = DiscussionGroups::storedImUserId();
  const Value offered = member(dicData_, "optionalMember");
  if (!offered.is_array()) return;
  for (const Value& entry : offered) {
    if (!entry.is_object()) continue;
    const std::string id = text(entry, "imUserId");
    // Collected before the user's own entry is skipped below, so for type 2 the closing request
    // for user information includes the user's own id too.
    ids.push_back(id);
    if (chooseContactType_ == 2) {
      if (id == own) continue;
      // An entry without a "selected" value counts as not selected.
      if (Utility::boolWithObject(member(entry, "selected"), false)) session().actionSelectContact(entry);
      createMemberGroupInfo(entry);
    } else {
      Value record = entry;
      if (const auto cached = Utility::getImUserInfoById(id)) {
        record = *cached;
        // The cached record replaces the offered one, so the group name and id are put back from
        // the entry: createMemberGroupInfo() sorts by that group name, and the id is what
        // addMembers() falls back on when a record has no "im" object.
        record["groupName"] = member(entry, "groupName");
        record["imUserId"] = id;
      }
      createMemberGroupInfo(record);
    }
  }
  Utility::requestImUserInfo(ids);
}

// Adds the person to the group of that name, or starts a new group at the end. Groups therefore
// stand in the order of their first person: people from A, B and A give section 2 for A with two
// rows and section 3 for B with one.
void SelectMemberController::createMemberGroupInfo(const Value& person) {
  const std::string name = text(person, "groupName");
  for (Value& group : groupList_) {
    if (text(group, "groupName") == name) {
      group["memberList"].push_back(person);
      return;
    }
  }
  groupList_.push_back({{"groupName", name}, {"memberList", Value::array({person})}});
}

// Tells whether the whole group already belongs to the discussion. An empty list would give true,
// but groupList_ holds no empty group, since createMemberGroupInfo() starts each one with a
// person.
bool SelectMemberController::isAllExistedStatus(const Value& members) const {
  for (const Value& person : members) {
    if (!Utility::myContainsContact(session().arrExisted(), person)) return false;
  }
  return true;
}

// Existing members count as selected here, as they can't be chosen again. With one existing member
// and two others, the result is true once both others are chosen and false again when one of them
// is dropped.
bool SelectMemberController::isAllSelectStatus(const Value& members) const {
  for (const Value& person : members) {
    if (!Utility::myContainsContact(session().arrContacts(), person) &&
        !Utility::myContainsContact(session().arrExisted(), person))
      return false;
  }
  return true;
}

void SelectMemberController::allSelect_click(UIButton& button) {
  // The button's tag is its table section, and two fixed sections come before the groups: tag 4
  // means index 2. The check below turns away a tag that no longer fits the list.
  const long index = button.tag() - 2;
  if (index < 0 || static_cast<std::size_t>(index) >= groupList_.size()) return;
  // A copy, so the loop below does not read from groupList_ while the session is being changed.
  const Value members = groupList_[static_cast<std::size_t>(index)]["memberList"];
  if (isAllExistedStatus(members)) return;
  // The button works as a switch: a fully selected group is cleared, and a group selected in part
  // or not at all is completed.
  if (isAllSelectStatus(members)) {
    for (const Value& person : members) session().removeSelectContactByObj(person);
  } else {
    session().addSelectContact(members);
  }
  tbl_select_member_->reloadData();
}

// Section 0 holds the discussions, section 1 the organisation row, and the groups start at 2. The
// first two are counted even when they have no rows, because every lookup of a group subtracts 2
// from its section.
NSInteger SelectMemberController::numberOfSectionsInTableView(UITableView&) {
  return 2 + static_cast<NSInteger>(groupList_.size());
}

NSInteger SelectMemberController::numberOfRowsInSection(UITableView&, NSInteger section) {
  if (section == 0) return arrDiscussion_.is_array() ? static_cast<NSInteger>(arrDiscussion_.size()) : 0;
  if (section == 1) return isSupportSelectOrgMember_ ? 1 : 0;
  return static_cast<NSInteger>(groupList_[static_cast<std::size_t>(section - 2)]["memberList"].size());
}

CGFloat SelectMemberController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 50; }

CGFloat SelectMemberController::heightForHeaderInSection(UITableView&, NSInteger section) {
  // A grouped UITableView takes a height of 0 as a wish for its default spacing, so an empty
  // section gets 0.1 to all but vanish.
  if (section == 0) return arrDiscussion_.is_array() && !arrDiscussion_.empty() ? 39 : 0.1;
  if (section == 1) return isSupportSelectOrgMember_ ? 20 : 0.1;
  return 50;
}

CGFloat SelectMemberController::heightForFooterInSection(UITableView&, NSInteger) { return 0.1; }

std::shared_ptr<UIView> SelectMemberController::viewForFooterInSection(UITableView&, NSInteger) {
  return UIView::create(CGRectMake(0, 0, screenWidth(), 0.1));
}

std::shared_ptr<UIView> SelectMemberController::viewForHeaderInSection(UITableView& tableView, NSInteger section) {
  const CGFloat width = screenWidth();
  auto header = UIView::create(CGRectMake(0, 0, width, heightForHeaderInSection(tableView, section)));
  header->setBackgroundColor(UIColor::clearColor());
  if (section == 0) {
    // The height doubles as the test for discussions: with none it is 0.1, and the title is left
    // out.
    if (heightForHeaderInSection(tableView, 0) < 1) return header;
    auto title = UILabel::create(CGRectMake(20, 0, width - 20, 39));
    title->setBackgroundColor(UIColor::clearColor());
    title->setFont(UIFont::systemFontOfSize(15));
    title->setTextColor(UIColor_HexRGB::colorFromHexRGB("4a494a"));
    title->setText("选择讨论组");
    header->addSubview(title);
    return header;
  }
  if (section == 1) return header;
  const Value& group = groupList_[static_cast<std::size_t>(section - 2)];
  auto title = UILabel::create(CGRectMake(15, 0, width - 130, 50));
  title->setBackgroundColor(UIColor::clearColor());
  title->setTextColor(UIColor_HexRGB::colorFromHexRGB("4a494a"));
  title->setFont(UIFont::systemFontOfSize(15));
  title->setText(text(group, "groupName"));
  header->addSubview(title);
  auto all = UIButton::buttonWithType(UIButtonTypeCustom);
  all->setFrame(CGRectMake(width - 70, 0, 70, 50));
  all->setBackgroundColor(UIColor::clearColor());
  // allSelect_click() finds the group through this tag, so it must stay the plain section number.
  all->setTag(section);
  all->setImage(UIImage::imageNamed("all_custom_uncheck"), UIControlStateNormal);
  all->setImage(UIImage::imageNamed("main_custom_check"), UIControlStateSelected);
  all->addTarget(self(), &SelectMemberController::allSelect_click, UIControlEventTouchUpInside);
  const Value& members = group["memberList"];
  // For a group whose people are all members, the grey check replaces the normal image and the
  // button stays unselected, so that this image is the one shown. allSelect_click() ignores taps
  // on such a group by the same test.
  if (isAllExistedStatus(members)) {
    all->setImage(UIImage::imageNamed("main_custom_check_gray"), UIControlStateNormal);
  } else {
    all->setSelected(isAllSelectStatus(members));
  }
  header->addSubview(all);
  return header;
}

// Cells are reused between the organisation row and the people rows, so each branch sets the
// accessory, the box, the picture and the name anew instead of relying on what the cell held
// before.
std::shared_ptr<UITableViewCell> SelectMemberController::cellForRowAtIndexPath(UITableView& tableView,
                                                                             const NSIndexPath& indexPath) {
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  if (indexPath.section() == 0) {
    auto cell = std::static_pointer_cast<DiscussionCell>(
        tableView.dequeueReusableCellWithIdentifier(DiscussionCell::kIdentifier, indexPath));
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->setData(arrDiscussion_[row]);
    return cell;
  }
  auto cell = std::static_pointer_cast<SelectMemberCell>(
      tableView.dequeueReusableCellWithIdentifier(SelectMemberCell::kIdentifier, indexPath));
  if (indexPath.section() == 1) {
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->btn_check()->setHidden(true);
    // A picture still loading for a person shown earlier in this cell would otherwise replace the
    // company image.
    UIImageView_WebCache::cancelCurrentImageLoad(*cell->imgView_avatar());
    cell->imgView_avatar()->setImage(UIImage::imageNamed("contactlist_company"));
    cell->lbl_name()->setText(kOrganisationRow);
    // Hiding or showing the box shifts the picture and the name, and layoutSubviews() is where
    // they are placed.
    cell->setNeedsLayout();
    return cell;
  }
  const Value& person = groupList_[static_cast<std::size_t>(indexPath.section() - 2)]["memberList"][row];
  cell->setAccessoryType(UITableViewCellAccessoryNone);
  cell->btn_check()->setHidden(false);
  if (session().existedInGroup(person)) {
    // The grey check is set as the normal image, so the button must be unselected for it to
    // appear.
    cell->btn_check()->setImage(UIImage::imageNamed("main_custom_check_gray"), UIControlStateNormal);
    cell->btn_check()->setSelected(false);
  } else {
    // Puts the empty box back, as the cell may have shown an existing member with the grey check
    // before.
    cell->btn_check()->setImage(UIImage::imageNamed("all_custom_uncheck"), UIControlStateNormal);
    cell->btn_check()->setSelected(Utility::myContainsContact(session().arrContacts(), person));
  }
  cell->setData(person);
  cell->setNeedsLayout();
  return cell;
}

void SelectMemberController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const std::size_t row = static_cast<std::size_t>(indexPath.row());
  if (indexPath.section() == 0) {
    const Value record = arrDiscussion_[row];
    if (!record.is_object()) return;
    const std::string id = text(record, "discussion_group_id");
    const std::string title = text(record, "name");
    // The closure runs once the picker is dismissed, so it takes its own copies of the container,
    // id and title and does not refer to this screen.
    auto container = mainVC_;
    closeThen(false, [container, id, title] {
      ImManager::sharedInstance().setMainVC(container);
      ImManager::sharedInstance().openChat(container, title, id, 1, 0, Value());
    });
    return;
  }
  if (indexPath.section() == 1) {
    auto organisation = ContactMainViewController::create();
    organisation->setIsActionChooseContact(true);
    // The type goes along so that the organisation screen knows which kind of choice it is opened
    // for.
    organisation->setContactType(static_cast<int>(chooseContactType_));
    if (auto navigation = navigationController()) navigation->pushViewController(organisation, true);
    return;
  }
  const Value& person = groupList_[static_cast<std::size_t>(indexPath.section() - 2)]["memberList"][row];
  // People already in the group can't be chosen or dropped; their grey check stays as it is.
  if (session().existedInGroup(person)) return;
  session().actionSelectContact(person);
  // The whole table is redrawn, not just the row, because the select-all box in the group's header
  // depends on this choice as well.
  tableView.reloadData();
}

// Removes the session's view of chosen people first, then dismisses the picker. The follow-up is
// passed as the completion of the dismissal, so a chat opens after the picker is gone and not on
// top of it. Without a presenter there is nothing to dismiss, and the follow-up runs at once.
void SelectMemberController::closeThen(bool animated, std::function<void()> then) {
  session().removeSelectedView();
  auto presenter = presentingViewController();
  if (!presenter) {
    if (then) then();
    return;
  }
  presenter->dismissViewControllerAnimated(animated, std::move(then));
}

void SelectMemberController::backVC() { closeThen(true, nullptr); }

void SelectMemberController::requestGetAllDiscussions() {
  const Value body = {{"bmr_user_id", DiscussionGroups::storedUserId()},
                      {"business_id", text(dicData_, "businessId")},
                      {"im_user_id", DiscussionGroups::storedImUserId()}};
  const ScreenRef<SelectMemberController> picker(self());
  DiscussionGroups::sendScreenAction(self(), "get-all-discussions", body, "",
                                     [picker](const DiscussionGroups::Outcome& outcome) {
                                       // An answer that is not JSON changes nothing, not even the
                                       // table. A refused one keeps the present list but reloads;
                                       // an accepted one replaces the list, with an empty array if
                                       // the field is not an array.
                                       if (outcome.notJson) return;
                                       picker.update([&](SelectMemberController& shown) {
                                         if (outcome.accepted && outcome.data.is_object()) {
                                           const Value list = member(outcome.data, "discussion_group_info");
                                           shown.arrDiscussion_ = list.is_array() ? list : Value::array();
                                         }
                                         shown.tbl_select_member_->reloadData();
                                       });
                                     });
}

// Reads the flat "imUserId" first and turns to the nested "im" object when that is empty: a person
// with nothing but {"im": {"im_user_id": "u7"}} gives "u7". The result has one entry per chosen
// person, in the order of choice.
std::vector<std::string> SelectMemberController::createMembers(const Value& chosen) {
  std::vector<std::string> ids;
  for (const Value& person : chosen) {
    std::string id = text(person, "imUserId");
    if (id.empty() && member(person, "im").is_object()) id = text(member(person, "im"), "im_user_id");
    ids.push_back(id);
  }
  return ids;
}

// Prefers the nested "im" object, the reverse of createMembers(). For a person with "imUserId" "a"
// and "im_user_id" "b" inside "im", this gives "b" and createMembers() gives "a". The flat fields
// are read just when there is no "im" object.
std::vector<std::string> SelectMemberController::addMembers(const Value& chosen) {
  std::vector<std::string> ids;
  for (const Value& person : chosen) {
    std::string id;
    if (member(person, "im").is_object()) {
      id = text(member(person, "im"), "im_user_id");
    } else {
      id = text(person, "imUserId");
      if (id.empty()) id = text(person, "im_user_id");
    }
    ids.push_back(id);
  }
  return ids;
}

void SelectMemberController::confirm_click(const NSNotification&) { requestCreateDiscussionGroup(); }
void SelectMemberController::actionImAddMemberconfirm(const NSNotification&) { requestAddMembersToGroup(); }

void SelectMemberController::requestCreateDiscussionGroup() {
  // A request is still out; a second confirmation would create a second group.
  if (sending_) return;
  const Value body = {
      {"bmr_user_id", DiscussionGroups::storedUserId()},
      {"group", DiscussionGroups::createGroupDescription(dicData_, createMembers(session().arrContacts()))}};
  const ScreenRef<SelectMemberController> picker(self());
  // The chat opens, and so writes the group's record, even when the user has left the picker.
  const std::shared_ptr<UIViewController> container = mainVC_;
  const Value params = dicData_;
  // Set only while a request is out: without network none goes and the user may confirm again.
  sending_ = DiscussionGroups::sendScreenAction(
      self(), "create-discussion-group", body, DiscussionGroups::kCreateLabel,
      [picker, container, params](const DiscussionGroups::Outcome& outcome) {
        // Cleared before the outcome is looked at, so after a refusal the user can confirm again.
        picker.update([](SelectMemberController& shown) { shown.sending_ = false; });
        if (!outcome.accepted) return;
        const std::string id = text(outcome.data, "group_id");
        if (!outcome.data.is_object() || id.empty()) {
          // Made or not, the user must not be left guessing.
          picker.update([](SelectMemberController& shown) { shown.toast(kGroupNotOpenedText); });
          return;
        }
        // If the picker is still there, openGroupChat() closes it before the chat opens. The
        // second closure covers the case where it has gone and works from the copies taken before
        // the request.
        picker.update([&](SelectMemberController& shown) { shown.openGroupChat(id); },
                      groupChatOpener(container, params, id));
      });
}

void SelectMemberController::openGroupChat(const std::string& groupId) {
  // The opener copies mainVC_ and dicData_ before the dismissal starts, so the chat does not
  // depend on the picker's members.
  closeThen(false, groupChatOpener(mainVC_, dicData_, groupId));
}

void SelectMemberController::requestAddMembersToGroup() {
  if (sending_) return;
  const std::vector<std::string> ids = addMembers(session().arrContacts());
  Value members = Value::array();
  for (const std::string& id : ids) members.push_back(id);
  // Asks for the new members' user information up front, as initList() does for the people on
  // offer.
  Utility::requestImUserInfo(members);
  const Value body = {{"bmr_user_id", DiscussionGroups::storedUserId()},
                      {"group", {{"group_id", discussionId_}, {"members", members}}}};
  const ScreenRef<SelectMemberController> picker(self());
  // Held until the answer: the chat information screen writes the group's record on the change.
  const std::shared_ptr<MemDetailController> information = memDetailVC_;
  sending_ = DiscussionGroups::sendScreenAction(self(), "add-members-to-group", body, DiscussionGroups::kAddLabel,
                                     [picker, information](const DiscussionGroups::Outcome& outcome) {
                                       picker.update([](SelectMemberController& shown) { shown.sending_ = false; });
                                       if (!outcome.accepted) return;
                                       // Called outside picker.update(), so the information screen
                                       // learns of the new members even when the user has already
                                       // left the picker.
                                       if (information) information->groupMemberChanged();
                                       picker.update([](SelectMemberController& shown) { shown.closeThen(true, nullptr); });
                                     });
}
