/*
 * Shows one level of a contact directory and lets the user walk down it, search it, open a person
 * or pick one. viewWillAppear starts the first load; loadTableViewData sends the request, readPage
 * sorts the answer into people and departments, and takePage appends them and goes on through
 * loadNextData until the server's total is reached or the screen goes away. A further level is a
 * new controller built by makeSibling with the path so far. These steps share the paging fields,
 * and generation_ ties an answer to the load that asked for it. The org and path setters belong
 * before the view loads.
 */
#include "app/contacts/VTDepartmentTableViewController.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTToast.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/im/SRAlertView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Used for the rows of both sections, people included, and equal to the height DeptCell::create
// starts with.
constexpr CGFloat kDepartmentRowHeight = 54;
constexpr CGFloat kHeaderHeight = 69;
constexpr CGFloat kFooterHeight = 56;
// Stands for a section edge with nothing to show, where the height methods want a value just above
// zero.
constexpr CGFloat kNone = 0.1;
// Said when the first page did not come: an empty list alone would claim the department has nobody.
constexpr const char* kServiceUnavailable = "服务不可用。";

using UIColor_HexRGB::hex;

using ValueFields::text;
using ValueFields::isOne;

CGSize screenSize() { return UIScreen::mainScreen().bounds().size; }

// A page of the department as the screen takes it: "ok" with "total_count", its "people" and its
// "departments" (objects only, in the answer's order), or not "ok" with the server's "message".
Value readPage(const Data& answer) {
  const Value envelope = Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
  // Both flags have to be one; either alone still makes the page a refusal that carries the
  // server's message.
  if (!isOne(envelope["success"]) || !isOne(envelope["code"])) {
    return {{"ok", 0}, {"message", Utility::noneNullString(envelope.value("message", Value()))}};
  }
  const Value& data = envelope["data"];
  Value page = {{"ok", 1},
                {"total_count", ValueFields::wholeNumber<std::int64_t>(data, "total_count", 0)},
                {"people", Value::array()},
                {"departments", Value::array()}};
  const Value* records = ValueFields::findMember(data, "org");
  // An answer without a list is still an ok page with nothing in it. takePage then counts zero
  // added records and pauses the paging.
  if (!records || !records->is_array()) return page;
  Value& people = page["people"];
  Value& departments = page["departments"];
  for (const Value& record : *records) {
    // Skipped entries reach neither list, so they do not count towards the total that morePagesDue
    // compares with.
    if (!record.is_object()) continue;
    (Utility::boolWithObject(record.value("is_person", Value()), true) ? people : departments)
        .push_back(record);
  }
  return page;
}

}  // namespace

// --- Screen -------------------------------------------------------------------------------------------

std::shared_ptr<VTDepartmentTableViewController> VTDepartmentTableViewController::create() {
  return std::make_shared<VTDepartmentTableViewController>();
}

// shared_from_this needs a shared_ptr that already owns the object, which create() provides. It
// cannot be used in the constructor or the destructor, so the destructor works with the raw this.
std::shared_ptr<VTDepartmentTableViewController> VTDepartmentTableViewController::self() {
  return std::static_pointer_cast<VTDepartmentTableViewController>(shared_from_this());
}

VTDepartmentTableViewController::~VTDepartmentTableViewController() {
  // The observers were registered under this pointer as their key, so one call removes both of
  // them.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
}

void VTDepartmentTableViewController::setOrg(const Value& org) { org_ = std::make_unique<Value>(org); }
void VTDepartmentTableViewController::setOrgArray(const Value& path) { orgArray_ = std::make_unique<Value>(path); }

void VTDepartmentTableViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Later code dereferences these four pointers without a check, so they are filled here, before
  // anything else. A value given through a setter is kept.
  if (!org_) org_ = std::make_unique<Value>();
  if (!orgArray_) orgArray_ = std::make_unique<Value>();
  departments_ = std::make_unique<Value>(Value::array());
  people_ = std::make_unique<Value>(Value::array());
  auto me = self();

  // The first screen gets one button that leads back to the contacts. Deeper screens get an arrow
  // that goes back one level and a second button that leaves the whole chain through close().
  if (firstPush_) {
    auto back = UIButton::buttonWithType(UIButtonTypeCustom);
    back->setFrame(CGRectMake(0, 0, 60, 44));
    back->setImage(UIImage::imageNamed("btn_back.png"), UIControlStateNormal);
    back->setTitle("联系人", UIControlStateNormal);
    back->setTitleColor(hex("249bFF"), UIControlStateNormal);
    back->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    back->setImageEdgeInsets(UIEdgeInsetsMake(3, -14, 0, 0));
    back->setTitleEdgeInsets(UIEdgeInsetsMake(3, -5, 0, 0));
    back->setExclusiveTouch(true);
    back->addTarget(me, &VTDepartmentTableViewController::close, UIControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithCustomView(back));
  } else {
    auto closeButton = UIButton::buttonWithType(UIButtonTypeCustom);
    closeButton->setFrame(CGRectMake(0, 0, 30, 44));
    closeButton->setTitle("关闭", UIControlStateNormal);
    closeButton->setTitleColor(hex("249bFF"), UIControlStateNormal);
    closeButton->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    closeButton->setTitleEdgeInsets(UIEdgeInsetsMake(0, -20, 0, 0));
    closeButton->setExclusiveTouch(true);
    closeButton->addTarget(me, &VTDepartmentTableViewController::close, UIControlEventTouchUpInside);
    navigationItem().setLeftBarButtonItems(
        {VTCustomUI::whiteArrowItem(VTCustomUI::Action(std::static_pointer_cast<VTViewController>(me),
                                                       &VTViewController::backVC)),
         UIBarButtonItem::createWithCustomView(closeButton)});
  }
  if (VTContactManager::sharedInstance().isAddCollection()) {
    navigationItem().setRightBarButtonItem(
        VTCustomUI::itemWithTitle("取消", VTCustomUI::Action(me, &VTDepartmentTableViewController::cancel_click_org)));
  }

  // Added before the table so that it lies beneath it; the table and the person cells have clear
  // backgrounds to let the watermark through.
  imgViewWatermark_ = UIImageView::create(view()->bounds());
  view()->addSubview(imgViewWatermark_);
  mySearchBar_ = VantrelSearchBar::create(CGRectMake(0, 0, view()->bounds().size.width, 44));
  mySearchBar_->awakeFromNib();
  mySearchBar_->setPlaceholder("搜索");
  mySearchBar_->setDelegate(std::weak_ptr<UISearchBarDelegate>(me));
  tableView_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tableView_->registerCell(DeptCell::kReuseIdentifier, [](const std::string&) { return DeptCell::create(); });
  // The controller owns the table, so the table gets only weak pointers back; strong ones would
  // keep both alive in a cycle.
  tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  tableView_->setBackgroundColor(UIColor::clearColor());
  tableView_->setTableHeaderView(mySearchBar_);
  view()->addSubview(tableView_);

  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  const std::weak_ptr<VTDepartmentTableViewController> weak = me;
  // The block holds the screen weakly, so the notification centre does not keep a popped screen
  // alive; if the lock fails, nothing happens.
  center.addObserver(this, ContactDetailViewController::kLoginUserInfoChanged, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->loginUserInfoChanged();
  });
  center.addObserver(this, kNotifyChooseContactChanged, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->updateTable();
  });

  const CGSize screen = screenSize();
  // Centres a 150 point block in the height left under the top bars and the 44 point search bar.
  // With a height of 800 and bars of 88, y is (800 - 88 - 44 - 150) / 2 = 259.
  emptyView_ = UIView::create(CGRectMake(0, (screen.height - SafeArea::topBars() - 44 - 150) / 2, screen.width, 150));
  emptyView_->setHidden(true);
  auto picture = UIImageView::createWithImage(UIImage::imageNamed("contact_no_people"));
  picture->setFrame(CGRectMake((screen.width - 118) / 2, 0, 118, 118));
  emptyView_->addSubview(picture);
  auto empty = UILabel::create(CGRectMake(0, 134, screen.width, 30));
  empty->setBackgroundColor(UIColor::clearColor());
  empty->setFont(UIFont::systemFontOfSize(17));
  empty->setTextAlignment(NSTextAlignmentCenter);
  empty->setTextColor(hex("9ca0a6"));
  empty->setText("暂无成员");
  emptyView_->addSubview(empty);
  tableView_->addSubview(emptyView_);

  // A screen opened with only a path shows the path's last entry. This has to come before the
  // title, which reads the name from org_, and before the first request, which reads its id.
  if ((org_->is_null() || !org_->is_object()) && orgArray_->is_array() && !orgArray_->empty()) {
    *org_ = orgArray_->back();
  }
  navigationItem().setTitleView(VTCustomUI::titleLabel(text(*org_, "name")));
  imgViewWatermark_->setImage(Utility::watermarkImage(Utility::getWhiteImageBySize(screen), 16));
}

void VTDepartmentTableViewController::viewWillLayoutSubviews() {
  VTViewController::viewWillLayoutSubviews();
  const CGRect bounds = view()->bounds();
  imgViewWatermark_->setFrame(bounds);
  // During a pick the list keeps clear of the chosen bar at the bottom of the window.
  const bool picking = isActionDepChooseContact_ || contactType_ == 1 || contactType_ == 2 || contactType_ == 3;
  // With bounds 600 high and a clearance of 50 the table gets 550 while picking and 600 otherwise.
  // The max below keeps the height from going negative in very small bounds.
  const CGFloat bottom = picking ? VTContactManager::chosenBarClearance() : 0;
  // close() dropped the table; the pop that follows still lays the screen out.
  if (tableView_) {
    tableView_->setFrame(CGRectMake(0, 0, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - bottom)));
  }
}

void VTDepartmentTableViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (needShowNavBar_) {
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
  }
  // This also runs on the way back from a pushed screen. Records already held are kept and paging
  // resumes after them; only an empty screen with no request under way starts from the first page.
  if (!departments_->empty() || !people_->empty()) {
    stop_load_next_data_ = false;
    loadNextData();
  } else if (!loading_) {
    loadTableViewData(true);
  }
}

void VTDepartmentTableViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // The header is built when the table first asks for it, so it may not exist yet.
  if (headerView_) headerView_->setupContentOffset();
}

void VTDepartmentTableViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  // A page already on its way is still taken in; the flag only keeps loadNextData from asking for
  // another one while the screen is hidden.
  stop_load_next_data_ = true;
}

bool VTDepartmentTableViewController::morePagesDue() const {
  // The total covers both kinds of record. With a total of 45, 3 departments and 17 people make
  // 20, so more is due; at 45 paging ends. Before the first answer the total is 0 and nothing is
  // due.
  return static_cast<std::int64_t>(departments_->size() + people_->size()) < total_count_;
}

void VTDepartmentTableViewController::loadTableViewData(bool first) {
  if (first) {
    // Checked before startLoading, so the early return leaves no loading indicator behind.
    // loading_ also stays false, which lets the next viewWillAppear try again.
    if (!VTNetworkManager::sharedInstance().isReachable()) {
      toast(kNoNetworkToast);
      return;
    }
    startLoading();
  }
  // Set for later pages as well, because loadNextData relies on it to keep a second request from
  // starting and moving the page index on.
  loading_ = true;
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()},
                      {"pid", text(*org_, "id")},
                      {"tenant_id", tenantid_},
                      {"page_index", page_index_},
                      {"org_id", org_id_}};
  const std::weak_ptr<VTDepartmentTableViewController> weak = self();
  // Copied when the request is sent. If the request carries 0 and loginUserInfoChanged then raises
  // the field to 1, the late answer no longer matches and its records are dropped.
  const std::uint64_t generation = generation_;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-sub-address", body, "text",
      [weak, first, generation](const WebService::Operation& operation, const Data& answer) {
        auto screen = weak.lock();
        if (!screen) return;
        if (!operation || operation->statusCode() != 200) {
          // Comes before the generation check because this request's own startLoading needs its
          // stop even when the answer is outdated. loading_ is cleared only after the check, since
          // by then it may belong to the newer request.
          if (first) screen->stopLoading();
          if (generation != screen->generation_) return;  // a reload started meanwhile
          screen->loading_ = false;
          if (first) VTToast::showToastMessage(kServiceUnavailable);
          screen->pausePaging();
          return;
        }
        // A large department is read on a worker: its people are many and the frame must go on.
        VTContactManager::readAnswer(
            answer.size(), [operation] { return readPage(operation->responseData()); },
            [weak, first, generation](Value& page) {
              if (auto screen = weak.lock()) screen->takePage(page, first, generation);
            });
      },
      [weak, first, generation](const WebService::Operation&, const NSError&) {
        auto screen = weak.lock();
        if (!screen) return;
        if (first) screen->stopLoading();
        if (generation != screen->generation_) return;
        screen->loading_ = false;
        if (first) VTToast::showToastMessage(kServiceUnavailable);
        screen->pausePaging();
      });
}

void VTDepartmentTableViewController::takePage(Value& page, bool first, std::uint64_t generation) {
  if (first) stopLoading();
  if (generation != generation_) return;  // a reload started meanwhile
  loading_ = false;
  // A refusal shows the server's own message, but only for the first page; later pages fail
  // silently and wait for the screen to appear again.
  if (!isOne(page["ok"])) {
    if (first) VTToast::showToastMessage(text(page, "message"));
    pausePaging();
    return;
  }
  total_count_ = ValueFields::wholeNumber<std::int64_t>(page, "total_count", 0);
  std::size_t added = 0;
  for (const auto& [key, held] :
       {std::pair{"people", people_.get()}, std::pair{"departments", departments_.get()}}) {
    Value& records = page[key];
    // Counted before the swap below, which leaves records holding the old empty list.
    added += records.size();
    // An empty list takes over the whole array at once; otherwise the records are moved in one by
    // one behind those already held, which keeps the server's order within each list.
    if (held->empty()) {
      held->swap(records);
      continue;
    }
    for (Value& record : records) held->push_back(std::move(record));
  }
  emptyView_->setHidden(!departments_->empty() || !people_->empty());
  // close() may have dropped the table while the page was on its way.
  if (tableView_) tableView_->reloadData();
  // A page that brought nothing would be asked for again and again.
  if (added == 0) {
    pausePaging();
    return;
  }
  // Pages follow one another without any scrolling. If page 0 brought 20 of 45 records, page 1 is
  // requested right here.
  loadNextData();
}

void VTDepartmentTableViewController::pausePaging() {
  // The same page is asked for again when the screen next comes into view, not the one after it.
  stop_load_next_data_ = true;
  // If page 3 failed, the index falls to 2 and the next loadNextData raises it to 3 again. The
  // first page is index 0 and was requested without an increment, so it stays at 0.
  if (page_index_ > 0) --page_index_;
}

void VTDepartmentTableViewController::loadNextData() {
  // Without the loading_ check, a viewWillAppear during a request would raise the index twice and
  // mix up which page is pending.
  if (stop_load_next_data_ || loading_ || !morePagesDue()) return;
  // Raised before the call because loadTableViewData puts the current index into the request body.
  ++page_index_;
  loadTableViewData(false);
}

void VTDepartmentTableViewController::updateTable() {
  if (tableView_) tableView_->reloadData();
}

void VTDepartmentTableViewController::loginUserInfoChanged() {
  // Has to change before the new load, which copies it. Answers to earlier requests then return
  // before touching loading_, so the flag is reset by hand on the next line.
  ++generation_;
  loading_ = false;
  *departments_ = Value::array();
  *people_ = Value::array();
  page_index_ = 0;
  total_count_ = 0;
  stop_load_next_data_ = false;
  loadTableViewData(true);
}

void VTDepartmentTableViewController::close() {
  // The view hierarchy still holds the table during the pop, so it is detached first and asks this
  // screen for no more rows. Once tableView_ is reset, methods that may still run test it for
  // null.
  if (tableView_) {
    tableView_->setDataSource({});
    tableView_->setDelegate({});
  }
  if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(true);
  tableView_.reset();
}

void VTDepartmentTableViewController::actionClose() { close(); }

void VTDepartmentTableViewController::cancel_click_org() {
  NSNotificationCenter::defaultCenter().postNotificationName("backback");
}

std::shared_ptr<VTDepartmentTableViewController> VTDepartmentTableViewController::makeSibling(const Value& org,
                                                                                              const Value& path) const {
  // Passes on the tenant, the organisation id and the pick mode, so a choice begun on one level
  // continues on the next. All of it is set before the push, because viewDidLoad reads the org,
  // the path and firstPush_.
  auto next = create();
  next->setTenantid(tenantid_);
  next->setOrg_id(org_id_);
  next->setFirstPush(false);
  // Without an object here, the new screen falls back to the last entry of its path.
  if (org.is_object()) next->setOrg(org);
  next->setOrgArray(path);
  next->setIsActionDepChooseContact(isActionDepChooseContact_);
  next->setContactType(contactType_);
  next->setHidesBottomBarWhenPushed(true);
  return next;
}

void VTDepartmentTableViewController::actionSelectDept(UIButton& button) {
  const long tag = button.tag();
  // The tag is an index into the path. The sign is tested before the cast, which would turn -1
  // into a huge index.
  if (!orgArray_->is_array() || tag < 0 || static_cast<std::size_t>(tag) >= orgArray_->size()) return;
  Value path = Value::array();
  // Keeps the path up to and including the tapped entry: for A, B, C and tag 1 the new screen gets
  // A, B. It is pushed on top of the stack; nothing is popped.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(tag); ++i) path.push_back((*orgArray_)[i]);
  if (auto navigation = navigationController()) {
    navigation->pushViewController(makeSibling((*orgArray_)[static_cast<std::size_t>(tag)], path), true);
  }
}

bool VTDepartmentTableViewController::searchBarShouldBeginEditing(UISearchBar&) {
  // The unified search screen takes over the bar, which takes no keyboard of its own.
  VTContactSearchViewController::openAsChild(self(), false, false, isActionDepChooseContact_, false);
  return false;
}

void VTDepartmentTableViewController::alertViewDidClickBtn(long tag, SRAlertView& view) {
  // Only button 1 sends; any other button leaves the screen as it is.
  if (tag != 1) return;
  const bool sent = ImManager::sharedInstance().sendMulitMsg(view.textView() ? view.textView()->text() : std::string());
  if (sent) {
    showDialogTipSuccess("已发送");
  } else if (auto window = UIApplication::sharedApplication().keyWindow()) {
    // Nothing went: saying "sent" would be untrue. The tip outlives the closing picker.
    makeTip(std::static_pointer_cast<UIView>(window), kTipErrorIcon, "发送失败");
  }
  // Runs whether or not the message went out, and before the notification is posted.
  close();
  NSNotificationCenter::defaultCenter().postNotificationName("notify_name_close_contact_main");
}

// --- Table --------------------------------------------------------------------------------------------

NSInteger VTDepartmentTableViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

NSInteger VTDepartmentTableViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  // Section 0 holds the sub-departments and section 1 the people; the other table methods rely on
  // the same split.
  return static_cast<NSInteger>(section == 0 ? departments_->size() : people_->size());
}

CGFloat VTDepartmentTableViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kDepartmentRowHeight; }

std::shared_ptr<UITableViewCell> VTDepartmentTableViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                        const NSIndexPath& indexPath) {
  const auto row = static_cast<std::size_t>(indexPath.row());
  if (indexPath.section() == 0) {
    auto cell = std::static_pointer_cast<DeptCell>(tableView.dequeueReusableCellWithIdentifier(DeptCell::kReuseIdentifier));
    // loginUserInfoChanged empties the lists without reloading the table, so a row from before may
    // still be asked for. It then gets a cell without new data, or an empty person below.
    if (row < departments_->size()) cell->setData((*departments_)[row]);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ContactCell>(tableView.dequeueReusableCellWithIdentifier("contactCell"));
  // This class registers only DeptCell with the table, so a person cell comes from the nib when
  // there is none to reuse.
  if (!cell) cell = ContactCell::cellFromNibAtIndex(2);
  cell->setBackgroundColor(UIColor::clearColor());
  cell->contentView()->setBackgroundColor(UIColor::clearColor());
  const Value person = row < people_->size() ? (*people_)[row] : Value::object();
  if (isActionDepChooseContact_) {
    cell->setDataCommonV2(person);
  } else {
    cell->setDataCommon(person);
  }
  return cell;
}

CGFloat VTDepartmentTableViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  if (section == 0) return kHeaderHeight;
  return departments_->empty() ? kNone : 0;
}

std::shared_ptr<UIView> VTDepartmentTableViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  if (section != 0) return nullptr;
  // Built once and reused on later reloads. The path is handed over only here, so a later
  // setOrgArray does not reach the breadcrumb.
  if (!headerView_) {
    headerView_ = DeptHeaderView::create();
    headerView_->setDelegate(std::weak_ptr<DeptHeaderViewDelegate>(self()));
    headerView_->configScrollViewContent(*orgArray_);
  }
  return headerView_;
}

CGFloat VTDepartmentTableViewController::heightForFooterInSection(UITableView&, NSInteger section) {
  return section == 1 && morePagesDue() ? kFooterHeight : kNone;
}

std::shared_ptr<UIView> VTDepartmentTableViewController::viewForFooterInSection(UITableView&, NSInteger section) {
  // The loading line stays away while the empty picture is visible, so the two do not appear
  // together.
  if (section != 1 || !morePagesDue() || !emptyView_->isHidden()) return nullptr;
  const CGFloat width = screenSize().width;
  auto footer = UIView::create(CGRectMake(0, 0, width, kFooterHeight));
  auto label = UILabel::create(CGRectMake(0, 0, width, kFooterHeight));
  label->setText("正在努力加载");
  label->setTextColor(hex("999999"));
  label->setFont(UIFont::systemFontOfSize(12));
  label->setTextAlignment(NSTextAlignmentCenter);
  footer->addSubview(label);
  const CGFloat textWidth = label->sizeThatFits(CGSizeMake(width, kFooterHeight)).width;
  auto spinner = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleGray);
  spinner->setFrame(CGRectMake(0, 0, 20, 20));
  // Places the spinner just right of the centred text. With a width of 320 and text 72 wide the
  // text ends at 196 and the centre is 124 + 72 + 15 = 211, so the 20 point spinner starts at 201,
  // a gap of 5. 28 is half the footer height.
  spinner->setCenter(CGPointMake((width - textWidth) / 2 + textWidth + 15, 28));
  spinner->startAnimating();
  footer->addSubview(spinner);
  return footer;
}

void VTDepartmentTableViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto row = static_cast<std::size_t>(indexPath.row());
  if (indexPath.section() == 0) {
    if (row >= departments_->size()) return;
    const Value record = (*departments_)[row];
    // A copy, so this screen's own path stays as it is: from A, B a tap on C passes A, B, C to the
    // next screen.
    Value path = orgArray_->is_array() ? *orgArray_ : Value::array();
    path.push_back(record);
    if (auto navigation = navigationController()) navigation->pushViewController(makeSibling(record, path), true);
    return;
  }
  if (row >= people_->size()) return;
  selectPerson((*people_)[row]);
}

void VTDepartmentTableViewController::selectPerson(const Value& person) {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  // The modes are tested in a fixed order and the first that applies ends the method: adding to a
  // collection, choosing for a message, picking for a group, and otherwise the detail card.
  if (contacts.isAddCollection()) {
    if (text(person, "bmr_user_id") == ProfileRequest::storedUserId()) {
      toast("不能添加自己到我的好友");
    } else {
      NSNotificationCenter::defaultCenter().postNotificationName("contact_collection", person);
    }
    return;
  }
  if (contacts.selectIm()) {
    ImManager& im = ImManager::sharedInstance();
    // Stored before the mode is looked at, so the person is already set when the talk notification
    // goes out or the share view opens.
    im.setDic_contact(person);
    const std::string mode = text(im.dic_share(), "mode");
    if (mode == "talk") {
      if (auto navigation = navigationController()) navigation->popToRootViewControllerAnimated(false);
      NSNotificationCenter::defaultCenter().postNotificationName("notify_im_dismiss_choose_contact");
    } else if (mode == "share") {
      showShareView();
    }
    return;
  }
  if (isActionDepChooseContact_) {
    // Someone already in the group is left alone. A new choice redraws the table so that the rows
    // can reflect it.
    if (!contacts.existedInGroup(person)) {
      contacts.actionSelectContact(person);
      if (tableView_) tableView_->reloadData();
    }
    return;
  }
  auto card = ContactDetailViewController::fromStoryboard();
  if (!card) return;
  card->setDic(person);
  card->setTid(tenantid_);
  card->setOrg_id(org_id_);
  card->setArrOrg(*orgArray_);
  card->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(card, true);
}
