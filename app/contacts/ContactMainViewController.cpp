/*
 * Shows the contacts root as one table: a section per enterprise, then the phone book and friends
 * entries, then the recent contacts, either for browsing or as the root of a pick. viewDidLoad
 * fills it from the disk cache and requestAddress replaces the enterprises when the server
 * answers. entryOf turns a section number into its kind, and rows, heights, cells and taps go by
 * it. The mode flags and the contact type have to be set before the view loads, because buttons,
 * title, list mode and pick registration are settled there. Picks share activePick and
 * VTContactManager's selectIm, which the methods that end a pick reset.
 */
#include "app/contacts/ContactMainViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/contacts/ContactCell.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/CacheFiles.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/ScreenRef.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTToast.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/scan/NavTitleView.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VoiceController.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace {

using ValueFields::text;
using ValueFields::isOne;

// The pick whose notifications this process answers: the root screen of a pick created last.
std::weak_ptr<ContactMainViewController>& activePick() {
  // Held weakly, so the registration doesn't keep a closed picker alive, and a picker destroyed
  // without ending its pick simply expires here. A newer pick overwrites an older one.
  static std::weak_ptr<ContactMainViewController> pick;
  return pick;
}

}  // namespace

std::shared_ptr<ContactMainViewController> ContactMainViewController::create() {
  // Has to be owned by a shared_ptr from the start, since self() goes through shared_from_this; an
  // instance on the stack could not hand out the weak references used below.
  return std::make_shared<ContactMainViewController>();
}

std::shared_ptr<ContactMainViewController> ContactMainViewController::self() {
  return std::static_pointer_cast<ContactMainViewController>(shared_from_this());
}

ContactMainViewController::~ContactMainViewController() {
  // Both calls identify the observer by this raw address, so they have to run before the memory
  // can be reused. self() is no longer usable at this point, as the last owner is gone.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  VTContactManager::sharedInstance().removeContactsObserver(this);
  // Null when the view was never loaded. tableView() hands out shared ownership, so the table can
  // outlive the screen and is detached from it here.
  if (tblContact_) {
    tblContact_->setDataSource({});
    tblContact_->setDelegate({});
  }
}

bool ContactMainViewController::pickerLook() const {
  // Decides the cancel button and the picker title. A pick of type 2 with isActionChooseContact_
  // set, but neither IM nor collection mode, gives false here and true in pickLayout: it keeps the
  // ordinary title, yet is registered as the active pick.
  return isCollectionMode_ || VTContactManager::sharedInstance().selectIm() || contactType_ == 1;
}
bool ContactMainViewController::pickLayout() const {
  // Decides whether the screen registers itself in activePick, without which cancel,
  // confirmWebPick and imPartnerPicked return at once.
  return isCollectionMode_ || VTContactManager::sharedInstance().selectIm() || isActionChooseContact_;
}
bool ContactMainViewController::chooserEntries() const {
  // True drops the phone book and leaves friends as the one fixed entry. Collection mode is left
  // out on purpose of this test: entryOf checks it first, because it keeps the phone book instead.
  return VTContactManager::sharedInstance().selectIm() || isActionChooseContact_;
}
bool ContactMainViewController::addressEnabled() const {
  // When this is off the table shows just the enterprises: recentSection gives -1 and the fixed
  // entries are not counted either.
  return Utility::boolWithObject(NSUserDefaults::standardUserDefaults().objectForKey("ud_address_enable"), true);
}

bool ContactMainViewController::isActivePick() const {
  // Several instances can be alive and observe the same notifications; comparing addresses lets
  // one of them respond. An expired pick locks to null and matches nobody.
  auto pick = activePick().lock();
  return pick && pick.get() == this;
}

void ContactMainViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Null until now, while entryOf, numberOfSectionsInTableView and enterprises() dereference it
  // unchecked. It therefore has to exist before the table gets its data source.
  enterprises_ = std::make_unique<Value>(Value::array());
  auto me = self();
  if (auto navigation = navigationController()) setNavBarBottomLine(navigation->navigationBar(), "ffffff");
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);

  tblContact_ = UITableView::create(view()->bounds(), UITableViewStylePlain);
  tblContact_->setTableFooterView(UIView::create(CGRectZero));
  // cellForRowAtIndexPath casts dequeued cells statically and uses them without a null check, so
  // each identifier must stay registered with a factory of the matching cell class.
  tblContact_->registerCell(RootOrgCell::kReuseIdentifier, [](const std::string&) { return RootOrgCell::create(); });
  tblContact_->registerCell(NormalOrgCell::kReuseIdentifier, [](const std::string&) { return NormalOrgCell::create(); });
  tblContact_->setDataSource(std::weak_ptr<UITableViewDataSource>(me));
  tblContact_->setDelegate(std::weak_ptr<UITableViewDelegate>(me));
  sBar_ = VantrelSearchBar::create(CGRectMake(0, 0, view()->bounds().size.width, 44));
  // The bar is created in code, so no nib loading makes this call for it.
  sBar_->awakeFromNib();
  sBar_->setPlaceholder("搜索");
  sBar_->setDelegate(std::weak_ptr<UISearchBarDelegate>(me));
  tblContact_->setTableHeaderView(sBar_);
  view()->addSubview(tblContact_);

  if (isShowVoiceButton_) {
    auto voice = UIButton::buttonWithType(UIButtonTypeCustom);
    // Covers the right 60 points of the 44 point high bar: on a 375 point wide screen it starts at
    // x = 315.
    voice->setFrame(CGRectMake(UIScreen::mainScreen().bounds().size.width - 60, 0, 60, 44));
    voice->setBackgroundColor(UIColor::clearColor());
    voice->setImage(UIImage::imageNamed("microphone_icon"), UIControlStateNormal);
    voice->setImageEdgeInsets(UIEdgeInsetsMake(0, 5, 0, 0));
    // The screen owns the bar, the bar owns the button and the button owns this action, so
    // capturing the strong pointer would close a cycle and the screen would never be freed.
    const std::weak_ptr<ContactMainViewController> weak = me;
    voice->addAction(
        [weak](UIControl&) {
          auto screen = weak.lock();
          if (!screen) return;
          VoiceController::presentFrom(screen);
        },
        UIControlEventTouchUpInside);
    sBar_->addSubview(voice);
  }

  // The stack includes this screen, so a size of 1 means there is nothing to go back to and the
  // left item stays empty.
  if (auto navigation = navigationController(); navigation && navigation->viewControllers().size() > 1) {
    navigationItem().setLeftBarButtonItem(VTCustomUI::whiteArrowItem(
        VTCustomUI::Action(std::static_pointer_cast<VTViewController>(me), &VTViewController::backVC)));
  }
  if (pickerLook()) {
    navigationItem().setRightBarButtonItem(
        VTCustomUI::itemWithTitle("取消", VTCustomUI::Action(me, &ContactMainViewController::cancel)));
    navigationItem().setTitleView(VTCustomUI::titleLabel("选择联系人"));
  } else {
    auto title = std::dynamic_pointer_cast<NavTitleView>(BaseView::initFromNibNamed(NavTitleView::kNibName));
    // Null when the nib gives no view or one of another class; the plain title then stands in.
    if (title) {
      title->setData(std::string("通讯录"));
      navigationItem().setTitleView(title);
    } else {
      navigationItem().setTitle("通讯录");
    }
  }
  if (pickLayout()) activePick() = me;
  if (contactType_ == 1) {
    VTContactManager::sharedInstance().initChooseContactStatusView(
        this, [] { VTContactManager::sharedInstance().configChoosedContactControlValue(); }, 1, Value());
  }

  // Read before the first reload and before the request, so the cached enterprises show while the
  // server is asked and a later answer overwrites them. Without a usable cache the empty array
  // stays.
  if (auto cached = readEnterpriseCache()) *enterprises_ = std::move(*cached);
  using Mode = RecentContactsList::Mode;
  // The order matters where flags overlap: with both selectIm and isActionChooseContact_ set, the
  // list works in ImPicking, and collection mode wins over both. entryOf also tests collection
  // mode first.
  const Mode mode = isCollectionMode_                                 ? Mode::AddFriend
                    : VTContactManager::sharedInstance().selectIm() ? Mode::ImPicking
                    : isActionChooseContact_                        ? Mode::Pick
                                                                    : Mode::Browse;
  recentList_ = RecentContactsList::create(me, mode);
  const std::weak_ptr<ContactMainViewController> weakScreen = me;
  // The list belongs to this screen, so its callbacks hold the screen weakly; a strong capture
  // would keep both alive.
  recentList_->setOnReload([weakScreen] {
    if (auto screen = weakScreen.lock(); screen && screen->tblContact_) screen->tblContact_->reloadData();
  });
  recentList_->setOnEndRefreshing([weakScreen] {
    if (auto screen = weakScreen.lock()) screen->endRefreshing();
  });
  // The enterprises before it may change while a removal is on its way.
  recentList_->setSection([weakScreen] {
    auto screen = weakScreen.lock();
    return screen ? static_cast<NSInteger>(screen->recentSection()) : 0;
  });
  tblContact_->reloadData();
  // Has to come after recentList_ is created, because requestAddress also asks that list for its
  // favourites.
  requestAddress();

  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  const std::weak_ptr<ContactMainViewController> weak = me;
  // Wraps a member function as an observer that holds the screen weakly. The registration itself
  // is keyed by this, which is how the destructor removes it.
  auto on = [&](const char* name, void (ContactMainViewController::*action)()) {
    center.addObserver(this, name, [weak, action](const NSNotification&) {
      if (auto screen = weak.lock()) ((*screen).*action)();
    });
  };
  on("backback", &ContactMainViewController::cancel);
  on("notify_name_close_contact_main", &ContactMainViewController::cancel);
  on(kNotifyChooseContactConfirm, &ContactMainViewController::confirmWebPick);
  on(kNotifyImDismissChooseContact, &ContactMainViewController::imPartnerPicked);
  center.addObserver(this, kNotifyChooseContactChanged, [weak](const NSNotification&) {
    if (auto screen = weak.lock(); screen && screen->tblContact_) screen->tblContact_->reloadData();
  });
}

void ContactMainViewController::viewWillLayoutSubviews() {
  VTViewController::viewWillLayoutSubviews();
  const CGRect bounds = view()->bounds();
  // A pick keeps its list clear of the chosen bar at the bottom of the window.
  const bool bar = contactType_ == 1 || contactType_ == 2;
  // Type 3 reserves nothing, although it is a pick as well.
  const CGFloat bottom = bar ? VTContactManager::chosenBarClearance() : 0;
  // The lower bound avoids a negative height when the clearance exceeds the view: 40 points of
  // height with 60 reserved would give -20, and gives 0.
  tblContact_->setFrame(CGRectMake(0, 0, bounds.size.width, std::max<CGFloat>(0, bounds.size.height - bottom)));
}

void ContactMainViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (tblContact_) tblContact_->reloadData();
  // Undoes the hiding done in didSelectRowAtIndexPath when a recent contact was opened. There is
  // no header until a first request has ended.
  if (auto header = tblContact_ ? RefreshHeader::headerOf(*tblContact_) : nullptr) header->setHidden(false);
}

void ContactMainViewController::shortcut_search() {
  if (VTContactManager::sharedInstance().isSearchPeopleByContact()) return;
  const std::weak_ptr<ContactMainViewController> weak = self();
  // Calls the delegate method directly, which opens the search screen without the bar gaining
  // focus. The screen may be gone after the delay, hence the weak reference.
  dispatch_after_main(0.1, [weak] {
    if (auto screen = weak.lock(); screen && screen->sBar_) screen->searchBarShouldBeginEditing(*screen->sBar_);
  });
}

bool ContactMainViewController::searchBarShouldBeginEditing(UISearchBar&) {
  // The unified search screen opens over this one; the bar itself never takes the keyboard.
  VTContactSearchViewController::openFromContactsRoot(self(), isCollectionMode_, isActionChooseContact_);
  return false;
}

void ContactMainViewController::scrollViewDidScroll(UIScrollView& scrollView) {
  auto navigation = navigationController();
  if (!navigation) return;
  // Grey once the list has moved under the bar. At rest, or pulled down to a negative offset, the
  // line is white as viewDidLoad left it.
  setNavBarBottomLine(navigation->navigationBar(), scrollView.contentOffset().y > 0 ? "eeeeee" : "ffffff");
}

// --- Server -------------------------------------------------------------------------------------------

void ContactMainViewController::endRefreshing() {
  if (!tblContact_) return;
  // Does nothing while no header is installed, so callers need not know whether a first request
  // has ended.
  if (auto header = RefreshHeader::headerOf(*tblContact_)) header->endRefreshing();
}

std::optional<Value> ContactMainViewController::readEnterpriseCache() {
  // One bad record rejects the whole cache. An enterprise with no "org" at all is accepted, and
  // numberOfRowsInSection gives it zero rows.
  return CacheFiles::read(Utility::documentsDirectory() + "/" + kEnterpriseCache, [](const Value& enterprises) {
    if (!CacheFiles::isRecordList(enterprises)) return false;
    for (const Value& enterprise : enterprises) {
      const auto paths = enterprise.find("org");
      if (paths != enterprise.end() && !CacheFiles::isPathList(*paths)) return false;
    }
    return true;
  });
}

namespace {

// The organisation requests of the process, by number, and the number of the newest answer used.
std::uint64_t& addressRequests() {
  // Shared by the instances of this screen, as they write the same cache. Neither counter has a
  // lock, so both must be used from one thread.
  static std::uint64_t count = 0;
  return count;
}
std::uint64_t& addressApplied() {
  static std::uint64_t applied = 0;
  return applied;
}

}  // namespace

void ContactMainViewController::requestAddress() {
  // Offline, the pull control is released and nothing is sent, which includes the favourites
  // request at the end of this method.
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    endRefreshing();
    toast(kNoNetworkToast);
    return;
  }
  const ScreenRef<ContactMainViewController> screen(self());
  // Run on success and on failure alike. It adds the pull control the first time, so the table has
  // none until a request has ended, and then stops the spinner.
  auto installRefresh = [screen] {
    screen.update([](ContactMainViewController& shown) {
      if (!shown.tblContact_) return;
      if (!RefreshHeader::headerOf(*shown.tblContact_)) {
        // The table owns the header and the header owns its block, so a strong capture here would
        // keep the screen alive through its own table.
        std::weak_ptr<ContactMainViewController> weak = shown.self();
        auto header = RefreshHeader::headerWithRefreshingBlock([weak] {
          if (auto again = weak.lock()) again->requestAddress();
        });
        header->setArrowColor(UIColor::darkGrayColor());
        shown.tblContact_->addSubview(header);
      }
      shown.endRefreshing();
    });
  };
  // The cache is the user's, whether or not the picking screen is still up when the answer comes.
  const std::string cachePath = documentsDirectory() + "/" + kEnterpriseCache;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-root-address", Value{{"bmr_user_id", ProfileRequest::storedUserId()}}, "text",
      [screen, installRefresh, cachePath, asked = ++addressRequests()](const WebService::Operation& operation,
                                                                        const Data& answer) {
        // Comes before the status check so that the spinner also stops for an answer that is then
        // ignored.
        installRefresh();
        // Any other status leaves the shown enterprises and the cache as they are, without a
        // message.
        if (!operation || operation->statusCode() != 200) return;
        // The text is copied into the reading step because that step may run after this callback
        // has returned, when the answer reference is no longer valid. It touches no screen state;
        // results are applied in the second step.
        VTContactManager::readAnswer(
            answer.size(),
            [text = std::string(answer.begin(), answer.end())] {
              Value envelope = Utility::parseHttpResponse(text);
              // Both fields must be one. The result then carries either "message" or
              // "enterprises", and the presence of the latter is what marks success below.
              if (!isOne(envelope["success"]) || !isOne(envelope["code"])) {
                return Value{{"message", envelope.value("message", Value())}};
              }
              const Value address = envelope["data"].value("address", Value());
              // An address that is missing or not an array is handled as an empty list and takes
              // the success path, rather than being reported as an error.
              return Value{{"enterprises", VTContactManager::getAddressData(address.is_array() ? address : Value::array())}};
            },
            [screen, cachePath, asked](Value& read) {
              // An answer read off the main queue may come after a later request's: the later one holds.
              if (asked < addressApplied()) return;
              addressApplied() = asked;
              const auto enterprises = read.find("enterprises");
              if (enterprises == read.end()) {
                screen.update([&](ContactMainViewController& shown) { shown.toast(read["message"]); });
                return;
              }
              // Must precede the update below, which moves the enterprises out of the result and
              // would leave nothing to store.
              FastCoder::archiveRootObject(*enterprises, cachePath);
              screen.update([&](ContactMainViewController& shown) {
                *shown.enterprises_ = std::move(*enterprises);
                // Replacing the enterprises shifts the sections after them, so the table has to
                // reload before it uses old section numbers again.
                if (shown.tblContact_) shown.tblContact_->reloadData();
              });
            });
      },
      [installRefresh](const WebService::Operation&, const NSError&) { installRefresh(); });
  // Starts alongside the organisation request and doesn't wait for its answer.
  if (recentList_) recentList_->requestFavorite();
}

// --- Ending a pick ------------------------------------------------------------------------------------

void ContactMainViewController::cancel() {
  if (!isActivePick()) return;
  const std::weak_ptr<ContactMainViewController> weak = self();
  dispatch_after_main(0.1, [weak] {
    VTContactManager& contacts = VTContactManager::sharedInstance();
    // Done before looking at the screen, so IM mode is switched off even if the picker was
    // destroyed during the delay.
    contacts.setSelectIm(false);
    auto screen = weak.lock();
    if (!screen) return;
    activePick().reset();
    if (screen->isActionChooseContact_) {
      // Emptied before the notification goes out: the requester of a web pick reads the chosen
      // people from the manager, and an empty list is how it sees a cancelled pick.
      contacts.setArrContacts(Value::array());
      contacts.removeSelectedView();
      if (screen->contactType_ == 1) {
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyPluginChooseContactFinish,
                                                                   screen->requester_);
      }
    }
    screen->dismissViewControllerAnimated(true);
  });
}

void ContactMainViewController::confirmWebPick() {
  if (!isActivePick() || contactType_ != 1) return;
  // Cleared first, so a second confirm arriving during the closing animation fails the check above
  // and the requester isn't answered twice.
  activePick().reset();
  // Copied so that the completion doesn't reach through this, which may be destroyed by then. The
  // pointer just serves as the notification's object and isn't dereferenced here.
  UIViewController* requester = requester_;
  // From the picker's presenter: the confirm may come from the chosen list shown over the picker,
  // which would otherwise be all that closes.
  auto presenter = presentingViewController();
  UIViewController& closing = presenter ? *presenter : *this;
  closing.dismissViewControllerAnimated(true, [requester] {
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyPluginChooseContactFinish, requester);
  });
}

void ContactMainViewController::imPartnerPicked() {
  if (!isActivePick()) return;
  activePick().reset();
  // Switched off before the notification is posted, so whoever handles it no longer finds the
  // manager in IM mode.
  VTContactManager::sharedInstance().setSelectIm(false);
  UIViewController* requester = requester_;
  auto post = [requester] {
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImCreateConversationPlugin, requester);
  };
  // With neither this screen nor its navigation controller presented, there is no closing to wait
  // for, so the notification goes out directly. Otherwise it is posted from the dismissal's
  // completion.
  if (!presentingViewController() && !(navigationController() && navigationController()->presentingViewController())) {
    post();
    return;
  }
  dismissViewControllerAnimated(false, post);
}

void ContactMainViewController::alertViewDidClickBtn(long tag, SRAlertView& view) {
  // Other buttons leave the pick running and the picker open.
  if (tag != 1) return;
  // Sent before the picker closes, while the alert's text can still be read; without a text view
  // the message is empty. The pick ends whether or not sending succeeds, and the result just
  // chooses the tip.
  const bool sent = ImManager::sharedInstance().sendMulitMsg(view.textView() ? view.textView()->text() : std::string());
  activePick().reset();
  VTContactManager::sharedInstance().setSelectIm(false);
  dismissViewControllerAnimated(true);
  if (sent) {
    showDialogTipSuccess("已发送");
  } else if (auto window = UIApplication::sharedApplication().keyWindow()) {
    // Nothing went: saying "sent" would be untrue. The tip outlives the closing picker.
    makeTip(std::static_pointer_cast<UIView>(window), kTipErrorIcon, "发送失败");
  }
}

// --- Table --------------------------------------------------------------------------------------------

ContactMainViewController::Entry ContactMainViewController::entryOf(long section) const {
  const long tenants = static_cast<long>(enterprises_->size());
  if (section < tenants) return Entry::Enterprise;
  const long extra = section - tenants;
  if (isCollectionMode_) return extra == 0 ? Entry::PhoneBook : Entry::Recent;
  if (chooserEntries()) return extra == 0 ? Entry::Friends : Entry::Recent;
  return extra == 0 ? Entry::PhoneBook : extra == 1 ? Entry::Friends : Entry::Recent;
}

long ContactMainViewController::recentSection() const {
  if (!addressEnabled()) return -1;
  const long tenants = static_cast<long>(enterprises_->size());
  // Must change together with entryOf: enterprises plus the fixed entries before the recent list.
  // With 2 enterprises that is 4 when browsing and 3 in collection mode or a chooser.
  return tenants + (isCollectionMode_ || chooserEntries() ? 1 : 2);
}

NSInteger ContactMainViewController::numberOfSectionsInTableView(UITableView&) {
  // The recent section comes last, so its index plus one is the count: index 4 makes 5 sections.
  return static_cast<NSInteger>(addressEnabled() ? recentSection() + 1 : static_cast<long>(enterprises_->size()));
}

NSInteger ContactMainViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  switch (entryOf(section)) {
    case Entry::Enterprise: {
      const Value* found = ValueFields::findMember((*enterprises_)[static_cast<std::size_t>(section)], "org");
      // Static, so the reference below has something lasting to bind to when the record has no
      // "org".
      static const Value kNoPaths;
      const Value& paths = found ? *found : kNoPaths;
      // One extra row for the enterprise's title: 3 paths make 4 rows. Without paths the title
      // goes too, but the section remains, keeping section numbers equal to indexes in
      // enterprises_.
      return paths.is_array() && !paths.empty() ? static_cast<NSInteger>(paths.size() + 1) : 0;
    }
    case Entry::PhoneBook:
    case Entry::Friends:
      return 1;
    case Entry::Recent:
      return recentList_ ? recentList_->numberOfRows() : 0;
  }
  return 0;
}

CGFloat ContactMainViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  switch (entryOf(indexPath.section())) {
    case Entry::Enterprise:
      // Row 0 is the enterprise's title, the rows below it are its paths.
      return indexPath.row() == 0 ? 64 : 49;
    case Entry::Recent:
      return recentList_ ? recentList_->heightForRow(indexPath.row()) : 0;
    default:
      return 49;
  }
}

CGFloat ContactMainViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  return section == 0 ? 0 : 8;
}

std::shared_ptr<UIView> ContactMainViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  if (section == 0) return nullptr;
  // The height must match the 8 given by heightForHeaderInSection.
  auto gap = UIView::create(CGRectMake(0, 0, view()->bounds().size.width, 8));
  gap->setBackgroundColor(UIColor::clearColor());
  return gap;
}

std::shared_ptr<UITableViewCell> ContactMainViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                  const NSIndexPath& indexPath) {
  const long row = indexPath.row();
  switch (entryOf(indexPath.section())) {
    case Entry::Enterprise: {
      const Value& tenant = (*enterprises_)[static_cast<std::size_t>(indexPath.section())];
      if (row == 0) {
        auto cell = std::static_pointer_cast<RootOrgCell>(tableView.dequeueReusableCellWithIdentifier(RootOrgCell::kReuseIdentifier));
        cell->setData(tenant);
        return cell;
      }
      auto cell = std::static_pointer_cast<NormalOrgCell>(tableView.dequeueReusableCellWithIdentifier(NormalOrgCell::kReuseIdentifier));
      // Shifted by the title row: table row 1 shows path 0.
      cell->setDataEnterprise(row - 1, tenant);
      return cell;
    }
    case Entry::PhoneBook:
    case Entry::Friends: {
      const bool phone = entryOf(indexPath.section()) == Entry::PhoneBook;
      auto cell = std::static_pointer_cast<NormalOrgCell>(tableView.dequeueReusableCellWithIdentifier(NormalOrgCell::kReuseIdentifier));
      cell->imageViewFlag()->setImage(UIImage::imageNamed(phone ? "icon_phone_contact" : "icon_my_friend"));
      cell->lblName()->setText(phone ? "手机通讯录" : "我的好友");
      // These cells are shared with the enterprise rows, so a reused one may still carry a
      // department text that has to be cleared.
      cell->lblMyDep()->setText("");
      return cell;
    }
    case Entry::Recent:
      if (recentList_) return recentList_->cellForRow(tableView, row);
      break;
  }
  // Reached when there is no recent list; the table still needs a cell, so it gets an empty one.
  return UITableViewCell::create(UITableViewCellStyleDefault, "empty");
}

void ContactMainViewController::openStoryboard(const std::string& name) {
  auto storyboard = UIStoryboard::storyboardWithName(name);
  auto screen = storyboard ? storyboard->instantiateInitialViewController() : nullptr;
  if (!screen) return;
  // Inside a pick the friends are people to choose, not cards to open.
  if (auto friends = std::dynamic_pointer_cast<MyCollectionViewController>(screen)) {
    friends->setIsActionCollectionChooseContact(isActionChooseContact_);
  }
  // Has to be set before the push, which is when the navigation controller reads it.
  screen->setHidesBottomBarWhenPushed(true);
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void ContactMainViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const long row = indexPath.row();
  switch (entryOf(indexPath.section())) {
    case Entry::Enterprise: {
      if (row == 0) return;
      const Value& tenant = (*enterprises_)[static_cast<std::size_t>(indexPath.section())];
      // A copy, so the department gets its path from data that a refresh of enterprises_ can't
      // replace meanwhile.
      const Value paths = tenant.value("org", Value());
      const auto index = static_cast<std::size_t>(row - 1);
      // Guards against a path list shorter than the tapped row implies.
      if (!paths.is_array() || index >= paths.size()) return;
      // The first path is counted apart from the others: row 1 gives index 0 and the first code,
      // row 2 and below give the second.
      Utility::saveEvens(index == 0 ? "20000_03_01" : "20000_03_02", Value(), 0, 0, 0);
      const Value path = paths[index];
      auto department = VTDepartmentTableViewController::create();
      department->setFirstPush(true);
      // The last element of the path is the department to open, while setOrgArray below receives
      // the whole path. An empty path, or one not ending in an object, sets no department.
      if (path.is_array() && !path.empty() && path.back().is_object()) department->setOrg(path.back());
      department->setOrg_id(text(tenant, "org_id"));
      department->setTenantid(text(tenant, "tenant_id"));
      department->setOrgArray(path);
      // Passing on the choosing flag and the contact type lets the pick continue in the department
      // screens.
      department->setIsActionDepChooseContact(isActionChooseContact_);
      department->setContactType(contactType_);
      department->setHidesBottomBarWhenPushed(true);
      if (auto navigation = navigationController()) navigation->pushViewController(department, true);
      return;
    }
    case Entry::PhoneBook:
      Utility::saveEvens("20000_03_03", Value(), 0, 0, 0);
      openStoryboard("LocalContactsController");
      return;
    case Entry::Friends:
      Utility::saveEvens("20000_03_04", Value(), 0, 0, 0);
      openStoryboard("MyCollectionViewController");
      return;
    case Entry::Recent: {
      // Row 0 is the list's title and doesn't react to taps.
      if (row == 0 || !recentList_) return;
      // Opening a card (or leaving for a chat) hides the refresh control until the screen is back.
      if (!isCollectionMode_ && !isActionChooseContact_) {
        if (auto header = tblContact_ ? RefreshHeader::headerOf(*tblContact_) : nullptr) header->setHidden(true);
      }
      recentList_->didSelectRow(row);
      return;
    }
  }
}

bool ContactMainViewController::canEditRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
  // Only the tab's own recent people, never their title.
  return entryOf(indexPath.section()) == Entry::Recent && recentList_ && recentList_->canEditRow(indexPath.row());
}

void ContactMainViewController::commitEditingStyle(UITableView&, UITableViewCellEditingStyle style,
                                                   const NSIndexPath& indexPath) {
  // Asks canEditRowAtIndexPath again before deleting, so a commit for the title or for a row of
  // another section changes nothing.
  if (style != UITableViewCellEditingStyleDelete || !canEditRowAtIndexPath(*tblContact_, indexPath)) return;
  recentList_->commitDelete(*tblContact_, indexPath.row());
}
