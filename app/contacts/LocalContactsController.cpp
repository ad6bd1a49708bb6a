/*
 * Shows the phone's contacts as an indexed table, or a hint panel when access is missing.
 * loadLocalContact copies the reader's sorted list and cuts it into titles and groups, which the
 * table callbacks then serve. Section 0 is the search bar, so section n has its title at
 * indexArray_[n] and its people at indexArrayPeople_[n - 1]; both arrays must be rebuilt together.
 * A changed list or a return to the application leads back to loadLocalContact. Choosing a person
 * posts them while a collection is being added to, and otherwise opens their card.
 */
#include "app/contacts/LocalContactsController.h"

#include <algorithm>
#include <cmath>

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/PersonCard.h"
#include "app/contacts/ContactCell.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSRange.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/CALayer.h"

namespace {

constexpr const char* kPhoneBookTitle = "手机通讯录";
constexpr const char* kPhoneBookCancel = "取消";
constexpr const char* kBackTitle = "联系人";
constexpr const char* kNoAccessHint = "你需要进入系统 “设置” - ”隐私“ - ”通讯录“ 中打开澄帆的开关";
constexpr const char* kNoAccessAlert = "请在iPhone的“设置－隐私－通讯录”选项中，允许岚拓澄帆访问你的通讯录。";
constexpr const char* kPhoneBookOk = "好的";
constexpr const char* kPhoneBookSettings = "设置";

// The end of the first composed sequence is counted in UTF-16 units and must be turned into bytes
// before cutting: for "明a" the end is unit 1 but byte 3.
std::string phoneBookFirstCharacter(const std::string& text) {
  if (text.empty()) return "";
  return text.substr(0, NSStringUtf16::byteOffsetForIndex(
                            text, NSMaxRange(NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, 0))));
}

}  // namespace

void LocalContactsController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return LocalContactsController::create(); });
}

LocalContactsController::~LocalContactsController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  // The table exists only once the view has loaded, and the search bar only once its header was
  // asked for, so both may still be null here.
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
  if (mySearchBar_) mySearchBar_->setDelegate({});
}

std::shared_ptr<LocalContactsController> LocalContactsController::self() {
  return std::static_pointer_cast<LocalContactsController>(sharedController());
}

void LocalContactsController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kPhoneBookTitle));
  // The cancel button appears only while a collection is being added to.
  if (VTContactManager::sharedInstance().isAddCollection()) {
    navigationItem().setRightBarButtonItem(
        VTCustomUI::itemWithTitle(kPhoneBookCancel, VTCustomUI::Action(self(), &LocalContactsController::cancel_collection)));
  }
  auto back = UIButton::buttonWithType(UIButtonTypeCustom);
  back->setFrame({{0, 0}, {60, 44}});
  back->setExclusiveTouch(true);
  back->setImage(UIImage::imageNamed("btn_back.png"), UIControlStateNormal);
  back->setTitle(kBackTitle, UIControlStateNormal);
  back->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("249bFF")), UIControlStateNormal);
  back->titleLabel()->setFont(UIFont::systemFontOfSize(16));
  back->setImageEdgeInsets({3, -14, 0, 0});
  back->setTitleEdgeInsets({3, -5, 0, 0});
  back->addTarget(std::static_pointer_cast<VTViewController>(self()), &VTViewController::back, UIControlEventTouchUpInside);
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithCustomView(back));

  tableView_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tableView_->setSectionIndexBackgroundColor(UIColor::clearColor());
  // An empty footer keeps the table from drawing separator lines for blank rows below the last
  // person.
  tableView_->setTableFooterView(UIView::create());
  tableView_->registerCell(ContactCell::kPersonIdentifier, [](const std::string&) { return ContactCell::cellFromNibAtIndex(2); });
  tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
  tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
  view()->addSubview(tableView_);
  // Back from the settings with access now granted: the list replaces the panel.
  NSNotificationCenter::defaultCenter().addObserver(self(), &LocalContactsController::becameActive,
                                                    UIApplicationDidBecomeActiveNotification);
  // Comes last because it shows, hides and reloads the table created above.
  loadLocalContact();
}

void LocalContactsController::loadLocalContact() {
  startLoading();
  auto& reader = ContactObjectManager::sharedInstance();
  // Returns at once when the list is fresh. It also notices access that was taken back, so the
  // access flag must be asked after this call.
  reader.getLocalContactArray();
  if (!reader.canAccessAddressbook()) {
    showNoAccess();
    return;
  }
  if (noAccessPanel_) {
    noAccessPanel_->removeFromSuperview();
    noAccessPanel_.reset();
  }
  tableView_->setHidden(false);
  // Cleared first because the reader may have no list. The copy holds pointers, so the records
  // themselves are shared and what is written to them below is seen by their other holders.
  peopleArray_.clear();
  if (reader.contactObjectArray()) peopleArray_ = *reader.contactObjectArray();
  getIndexArray();
  getIndexArrayPeople();
  tableView_->reloadData();
  stopLoading();
  // Observing begins after the read, since the read posts this very notification and would
  // otherwise start a second load from within the first. The flag prevents a double registration
  // when the load comes from becameActive.
  if (!observing_) {
    NSNotificationCenter::defaultCenter().addObserver(self(), &LocalContactsController::contacts_changed,
                                                      kNotifyLocalContactsChanged);
    observing_ = true;
  }
}

void LocalContactsController::contacts_changed(const NSNotification&) {
  // Removed before reloading for the same reason; loadLocalContact observes again once the list is
  // shown. If access is gone it shows the panel instead, and becameActive takes over from there.
  NSNotificationCenter::defaultCenter().removeObserver(this, kNotifyLocalContactsChanged);
  observing_ = false;
  loadLocalContact();
}

void LocalContactsController::becameActive(const NSNotification&) {
  // While the list is showing, changes arrive through contacts_changed, so only the panel needs
  // this path.
  if (!noAccessPanel_) return;
  // The reader may not have heard of the change yet: observers run in no set order.
  ContactObjectManager::sharedInstance().recheckAccess();
  if (ContactObjectManager::sharedInstance().canAccessAddressbook()) loadLocalContact();
}

void LocalContactsController::showNoAccess() {
  const CGRect bounds = UIScreen::mainScreen().bounds();
  const CGFloat W = bounds.size.width;
  const CGFloat H = bounds.size.height;
  // The panel is built once and kept until access is granted; the alert at the end appears on each
  // call.
  if (!noAccessPanel_) {
    // Centres the block in the space left under the bars: with H at 667 and bars of 64, the top
    // edge is (667 - 64 - 44 - 210) / 2 = 174.5.
    noAccessPanel_ = UIView::create({{0, (H - SafeArea::topBars() - 44 - 210) / 2}, {W, 150}});
    auto picture = UIImageView::create({{(W - 118) / 2, 0}, {118, 118}});
    picture->setImage(UIImage::imageNamed("null_contact"));
    noAccessPanel_->addSubview(picture);
    auto title = UILabel::create({{0, 134}, {W, 30}});
    title->setBackgroundColor(UIColor::clearColor());
    title->setFont(UIFont::systemFontOfSize(16));
    title->setTextAlignment(NSTextAlignmentCenter);
    title->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
    title->setText(kNoAccessTitle);
    noAccessPanel_->addSubview(title);
    auto hint = UILabel::create({{90, 164}, {W - 180, 40}});
    hint->setNumberOfLines(0);
    hint->setBackgroundColor(UIColor::clearColor());
    NSParagraphStyle paragraph;
    paragraph.setLineSpacing(6);
    paragraph.setAlignment(NSTextAlignmentCenter);
    NSAttributeDictionary attributes;
    attributes.font = UIFont::systemFontOfSize(12);
    attributes.foregroundColor = UIColor_HexRGB::colorFromHexRGB(Value("a3a3a3"));
    attributes.paragraphStyle = paragraph;
    const NSAttributedString hintText(kNoAccessHint, attributes);
    hint->setAttributedText(hintText);
    // At least the two lines of the wider phones; a 320-point phone needs a third.
    const CGFloat needed = std::ceil(
        hintText.boundingRectWithSize({W - 180, kNSStringDrawingUnlimited}, NSStringDrawingUsesLineFragmentOrigin).size.height);
    // The frame only grows: a measured height of 58 replaces the 40, a smaller one changes
    // nothing.
    if (needed > 40) hint->setFrame({{90, 164}, {W - 180, needed}});
    noAccessPanel_->addSubview(hint);
    view()->addSubview(noAccessPanel_);
  }
  tableView_->setHidden(true);
  stopLoading();
  UIAlertView::create(kNoAccessAlert, "", std::weak_ptr<UIAlertViewDelegate>(self()), kPhoneBookOk, {kPhoneBookSettings})->show();
}

void LocalContactsController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // The button is recognised by its title, so the order of the buttons does not matter. Any other
  // button just closes the alert.
  if (alertView.buttonTitleAtIndex(buttonIndex) != kPhoneBookSettings) return;
  auto& application = UIApplication::sharedApplication();
  if (application.canOpenURL(UIApplicationOpenSettingsURLString)) application.openURL(UIApplicationOpenSettingsURLString);
}

// Expects the list sorted by order, since a title is compared with the previous one alone. Orders
// A, A, C, ZA give the search symbol, A, C and #; the symbol takes the place of section 0.
void LocalContactsController::getIndexArray() {
  indexArray_ = {UITableViewIndexSearch};
  for (const auto& person : peopleArray_) {
    // Written into the shared record after the reader has sorted. The list is not sorted again, so
    // these people stay behind Z although "#" would sort before "A".
    if (person->order == "ZA") person->order = "#";
    if (person->order != indexArray_.back()) indexArray_.push_back(person->order);
  }
}

// Opens a new group wherever the order changes, the same rule as in getIndexArray, so that titles
// and groups stay paired. A, A, C, # gives three groups with two, one and one person.
void LocalContactsController::getIndexArrayPeople() {
  indexArrayPeople_.clear();
  std::string previous;
  for (const auto& person : peopleArray_) {
    if (!person->name.empty()) person->first_char = phoneBookFirstCharacter(person->name);
    if (person->order == "ZA") person->order = "#";
    // The empty test opens the first group even for a person whose order is empty and so equals
    // the initial previous.
    if (indexArrayPeople_.empty() || person->order != previous) indexArrayPeople_.emplace_back();
    indexArrayPeople_.back().push_back(person);
    previous = person->order;
  }
  for (auto& group : indexArrayPeople_) {
    // Brings equal first characters together inside a group: in Z, everyone named 张 comes before
    // everyone named 赵, by byte order. Stability keeps the reader's order among people with the
    // same character.
    std::stable_sort(group.begin(), group.end(),
                     [](const auto& a, const auto& b) { return a->first_char < b->first_char; });
  }
}

void LocalContactsController::initSearchBar() {
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  // The table may ask for this header many times; the container and the bar are created once and
  // handed out again.
  if (!viewSearch_) {
    viewSearch_ = UIView::create({{0, 0}, {W, 44}});
    viewSearch_->setBackgroundColor(UIColor::whiteColor());
  }
  if (mySearchBar_) return;
  // The application's search bar styles itself (white border, grey field).
  auto bar = VantrelSearchBar::create({{0, 0}, {W, 44}});
  bar->awakeFromNib();
  bar->setPlaceholder("搜索");
  bar->setDelegate(std::weak_ptr<UISearchBarDelegate>(self()));
  bar->setBarTintColor(UIColor::whiteColor());
  mySearchBar_ = bar;
  viewSearch_->addSubview(mySearchBar_);
}

bool LocalContactsController::searchBarShouldBeginEditing(UISearchBar&) {
  // The unified search screen opens over this one; the bar itself never edits.
  VTContactSearchViewController::openAsChild(self(), false, false, false, false);
  // Refusing to edit keeps the keyboard away from this bar, as typing happens in the screen just
  // opened.
  return false;
}

void LocalContactsController::cancel_collection() {
  // Closes nothing itself; leaving is up to whoever observes the notification.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyBackback);
}

NSInteger LocalContactsController::numberOfSectionsInTableView(UITableView&) {
  // The extra section holds the search bar as its header and has no rows, so it is there even with
  // no people.
  return static_cast<NSInteger>(indexArrayPeople_.size()) + 1;
}

NSInteger LocalContactsController::numberOfRowsInSection(UITableView&, NSInteger section) {
  if (section <= 0 || static_cast<std::size_t>(section) > indexArrayPeople_.size()) return 0;
  return static_cast<NSInteger>(indexArrayPeople_[static_cast<std::size_t>(section - 1)].size());
}

CGFloat LocalContactsController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 54; }

CGFloat LocalContactsController::heightForHeaderInSection(UITableView&, NSInteger section) {
  // These heights match the views built in viewForHeaderInSection: 44 for the search bar, 20 for a
  // title bar.
  return section == 0 ? 44 : 20;
}

CGFloat LocalContactsController::heightForFooterInSection(UITableView&, NSInteger) { return 0.1; }

std::shared_ptr<UIView> LocalContactsController::viewForHeaderInSection(UITableView&, NSInteger section) {
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  if (section == 0) {
    initSearchBar();
    return viewSearch_;
  }
  auto bar = UIView::create({{0, 0}, {W, 20}});
  bar->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("f6f6f6")));
  auto label = UILabel::create({{10, 0}, {W - 10, 20}});
  // The section number is used without an offset because the search symbol occupies entry 0. A
  // section beyond the titles gets an empty one.
  label->setText(static_cast<std::size_t>(section) < indexArray_.size() ? indexArray_[static_cast<std::size_t>(section)] : "");
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("8e8d92")));
  label->setFont(UIFont::systemFontOfSize(12));
  bar->addSubview(label);
  return bar;
}

std::vector<std::string> LocalContactsController::sectionIndexTitlesForTableView(UITableView&) { return indexArray_; }

NSInteger LocalContactsController::sectionForSectionIndexTitle(UITableView& tableView, const std::string& title,
                                                               NSInteger index) {
  // The symbol stands for the top of the table, not for a group: the offset is set directly, and
  // NSNotFound tells the table not to jump to a section.
  if (title == UITableViewIndexSearch) {
    tableView.setContentOffset({0, 0}, false);
    return static_cast<NSInteger>(NSNotFound);
  }
  // Titles and sections share their numbering: with the search symbol, A and C, tapping C gives 2,
  // which is the section of the second group.
  return index;
}

std::shared_ptr<UITableViewCell> LocalContactsController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<ContactCell>(
      tableView.dequeueReusableCellWithIdentifier(ContactCell::kPersonIdentifier, indexPath));
  // Section 0 reports no rows, so the subtraction starts from 1. An index outside the groups would
  // make at() throw.
  cell->setDataCommon(
      indexArrayPeople_.at(static_cast<std::size_t>(indexPath.section() - 1)).at(static_cast<std::size_t>(indexPath.row()))->dic);
  return cell;
}

void LocalContactsController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  // A path outside the current groups is ignored here, whereas the cell method would throw for it.
  if (indexPath.section() <= 0 || static_cast<std::size_t>(indexPath.section()) > indexArrayPeople_.size()) return;
  const auto& group = indexArrayPeople_[static_cast<std::size_t>(indexPath.section() - 1)];
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= group.size()) return;
  // Copied as a pointer of its own: the post below runs its observers at once, and a reload among
  // them would clear the group the person was taken from.
  const auto person = group[static_cast<std::size_t>(indexPath.row())];
  if (VTContactManager::sharedInstance().isAddCollection()) {
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, person);
    return;
  }
  PersonCard::open(*this, person->dic, person);
}
