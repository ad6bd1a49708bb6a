/*
 * Merges friends stored on the device with friends fetched from a server into one list, newest
 * first, and shows it in a table. Notifications and server answers lead to a rebuild in
 * refresh_table or to a single insertion, and swipes remove entries from the store or through a
 * request. The same screen serves for browsing, for choosing group members and for picking an IM
 * contact; mode() decides which at each call. An entry is either local, holding an id and a time,
 * or a server record, and most methods branch on that. Request callbacks hold the screen weakly,
 * so a late answer is dropped once it is gone.
 */
#include "app/contacts/MyCollectionViewController.h"

#include <algorithm>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/PersonCard.h"
#include "app/contacts/ContactCell.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/signin/QNNavController.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr const char* kCollectionTitle = "我的好友";
constexpr const char* kAdd = "添加";
constexpr const char* kTipAdd = "点击添加我的好友";
constexpr const char* kTipNone = "未添加任何联系人";
constexpr const char* kRemoveFailed = "删除失败";
constexpr const char* kSent = "已发送";
constexpr const char* kSendFailed = "发送失败";
constexpr const char* kNotifyCloseContactMain = "notify_name_close_contact_main";
constexpr CGFloat kChosenBarHeight = 49;

// processServerData makes sure each of these keys exists in every record, whatever the server left
// out.
const char* const kTextKeys[] = {"name", "phone", "avatar", "bmr_user_id", "id", "update_time"};

// The phone book can be asked about its people only with the user's leave.
bool addressBookReadable() {
  return ABAddressBook::getAuthorizationStatus() == kABAuthorizationStatusAuthorized &&
         ContactObjectManager::sharedInstance().canAccessAddressbook();
}

}  // namespace

// Returns a reference, so the fallback is a static string that outlives the call. A record whose
// time is missing or not text yields the empty string, which sorts behind every real time.
const std::string& FriendEntry::updateTime() const {
  static const std::string empty;
  if (local) return local->update_time;
  if (record.is_object()) {
    const auto it = record.find("update_time");
    if (it != record.end() && it->is_string()) return it->get_ref<const std::string&>();
  }
  return empty;
}

void MyCollectionViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return MyCollectionViewController::create(); });
}

MyCollectionViewController::~MyCollectionViewController() {
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tblCollection_) {
    tblCollection_->setDataSource({});
    tblCollection_->setDelegate({});
  }
}

std::shared_ptr<MyCollectionViewController> MyCollectionViewController::self() {
  return std::static_pointer_cast<MyCollectionViewController>(sharedController());
}

// Computed afresh each time from a shared flag and a member, so the answer can change during the
// screen's life. IM picking wins when both are set. The add button and the table height are
// settled in viewDidLoad and do not follow later changes.
MyCollectionViewController::Mode MyCollectionViewController::mode() const {
  if (VTContactManager::sharedInstance().selectIm()) return Mode::ImPicking;
  if (isActionCollectionChooseContact_) return Mode::Choosing;
  return Mode::Browse;
}

void MyCollectionViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kCollectionTitle));
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, false);
  if (mode() == Mode::Browse) {
    navigationItem().setRightBarButtonItem(
        VTCustomUI::itemWithTitle(kAdd, VTCustomUI::Action(self(), &MyCollectionViewController::addClick)));
  }
  auto& center = NSNotificationCenter::defaultCenter();
  center.addObserver(self(), &MyCollectionViewController::rebuildFromNotification, kNotifyHandleCollectionLocal);
  center.addObserver(self(), &MyCollectionViewController::rebuildFromNotification, kNotifyNameContactChanged);
  center.addObserver(self(), &MyCollectionViewController::collection_finish, kNotifyContactCollection);
  // A strong pointer in these blocks would let the notification center keep the screen alive, and
  // the destructor that unregisters them would never run.
  std::weak_ptr<MyCollectionViewController> weak = self();
  // Registered under this, the same key the destructor passes to removeObserver.
  center.addObserver(this, kNotifyCollectionHandle, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->requestCollection();
  });
  center.addObserver(this, kNotifyChooseContactChanged, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->updateTable();
  });

  CGRect frame = view()->bounds();
  // The flexible height keeps the gap of 49 when the parent view is resized, because the mask
  // stretches the table by the same amount.
  if (mode() == Mode::Choosing) frame.size.height -= kChosenBarHeight;  // room for the chosen bar
  tblCollection_ = UITableView::create(frame, UITableViewStylePlain);
  tblCollection_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblCollection_->setSeparatorInset({0, 60, 0, 0});
  tblCollection_->setTableFooterView(UIView::create());
  tblCollection_->registerCell(ContactCell::kPersonIdentifier, [](const std::string&) { return ContactCell::cellFromNibAtIndex(2); });
  tblCollection_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
  tblCollection_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
  view()->addSubview(tblCollection_);

  const CGRect screen = UIScreen::mainScreen().bounds();
  const CGFloat width = screen.size.width;
  viewNull_ = UIView::create({{0, 0}, {width, 300}});
  viewNull_->setBackgroundColor(UIColor::clearColor());
  // Stays hidden until the first rebuild, so the empty hint does not flash up while the first
  // request is still running.
  viewNull_->setHidden(true);
  // Screens taller than 568 points place the picture at 140 and the tip at 140 + 118 + 10 = 268;
  // smaller ones use 70 and 198.
  const CGFloat top = screen.size.height > 568 ? 140 : 70;
  imgvNull_ = UIImageView::create({{0, top}, {width, 118}});
  imgvNull_->setImage(UIImage::imageNamed("collection_null"));
  imgvNull_->setContentMode(UIViewContentModeCenter);
  viewNull_->addSubview(imgvNull_);
  imgvArrow_ = UIImageView::create({{width - 88, 5}, {60, 79}});
  imgvArrow_->setImage(UIImage::imageNamed("collection_arrow"));
  imgvArrow_->setContentMode(UIViewContentModeCenter);
  viewNull_->addSubview(imgvArrow_);
  lblTip_ = UILabel::create({{0, top + 118 + 10}, {width, 25}});
  lblTip_->setBackgroundColor(UIColor::clearColor());
  lblTip_->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("888888")));
  lblTip_->setTextAlignment(NSTextAlignmentCenter);
  lblTip_->setText(kTipAdd);
  viewNull_->addSubview(lblTip_);
  view()->addSubview(viewNull_);

  arr_collection_.clear();
  requestCollection();
}

void MyCollectionViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // Clears the flag that addClick sets, so returning from the picker ends the adding state however
  // the picker was closed.
  VTContactManager::sharedInstance().setIsAddCollection(false);
}

void MyCollectionViewController::viewWillDisappear(bool animated) {
  VTViewController::viewWillDisappear(animated);
  // Closes a row left open by a swipe, so the delete button is not still showing on return.
  if (tblCollection_) tblCollection_->setEditing(false);
}

void MyCollectionViewController::requestCollection() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    // Without a network the list is still rebuilt from the stored friends and the last server
    // answer, if there was one.
    refresh_table();
    toast(kNoNetworkToast);
    return;
  }
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()}, {"type", "2"}};
  std::weak_ptr<MyCollectionViewController> weak = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-favorite-people", body, "text",
      [weak](const WebService::Operation& operation, const Data& answer) {
        auto screen = weak.lock();
        if (!screen) return;
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        if (!envelope.is_null()) {
          // An answer without a readable "success" leaves the list as it is.
          if (!envelope.is_object() || !envelope.value("success", Value()).is_number()) return;
          if (ProfileRequest::succeeded(envelope)) {
            const Value& data = envelope["data"];
            const Value contacts = data.is_object() ? data.value("contacts", Value()) : Value();
            // A success without a contacts array counts as an empty list and replaces the earlier
            // one, whereas a refusal only shows its message and keeps what was there.
            screen->arr_collection_server_ = contacts.is_array() ? contacts : Value::array();
          } else {
            const std::string message = ProfileRequest::message(envelope);
            if (!message.empty()) screen->toast(message);
          }
        }
        screen->processServerData();
        screen->refresh_table();
      },
      [weak](const WebService::Operation&, const NSError&) {
        if (auto screen = weak.lock()) screen->refresh_table();
      });
}

void MyCollectionViewController::processServerData() {
  // An unset list means that no successful answer has arrived yet, which is different from an
  // answer with no friends.
  if (!arr_collection_server_) return;
  Value normalised = Value::array();
  for (const Value& entry : *arr_collection_server_) {
    // Entries that are not objects are dropped, since the key lookups below need an object. Keys
    // outside kTextKeys, such as org_id, are copied unchanged and serve later requests.
    if (!entry.is_object()) continue;
    Value copy = entry;
    for (const char* key : kTextKeys) copy[key] = Utility::noneNullString(entry.value(key, Value()));
    normalised.push_back(std::move(copy));
  }
  arr_collection_server_ = std::move(normalised);
}

// Rebuilds the shown list from its two sources and then redraws. The order matters: pruning needs
// the phone book loaded first, the size limit needs the sorted list, and the empty hint needs the
// final one. Stored friends are added only while browsing; the other two modes show server records
// alone.
void MyCollectionViewController::refresh_table() {
  arr_collection_.clear();
  if (mode() == Mode::Browse) {
    // Without access to the phone book nobody can be told gone from it: the stored friends stay.
    const bool prune = addressBookReadable();
    auto& book = ContactObjectManager::sharedInstance();
    if (prune) {
      // A reload already asked for stays asked for, and one is forced when no phone book list
      // exists yet. The flag has to be set before getLocalContactArray, which is called for its
      // loading and not for its result.
      book.setNeedReloadLocalContact(book.needReloadLocalContact() || !book.contactObjectArray());
      book.getLocalContactArray();
    }
    for (const Contact& stored : getLocalCollection()) {
      if (prune && !book.getContactObjectById(stored.contact_id)) {
        // A friend whose id is no longer in the readable phone book is removed from the store too,
        // not merely hidden from this list.
        delete_collection(stored.contact_id);
        continue;
      }
      arr_collection_.push_back({stored, Value()});
    }
  }
  if (arr_collection_server_) {
    for (const Value& record : *arr_collection_server_) arr_collection_.push_back({std::nullopt, record});
  }
  // Times are compared as text, so both sources need the same sortable format. Stability keeps
  // local entries ahead of server ones when times are equal, because they were added first.
  std::stable_sort(arr_collection_.begin(), arr_collection_.end(),
                   [](const FriendEntry& a, const FriendEntry& b) { return a.updateTime() > b.updateTime(); });
  // Cutting after the sort means that the entries with the oldest times, or none, are the ones
  // dropped.
  if (arr_collection_.size() > kLimit) arr_collection_.resize(kLimit);
  updateTable();
  nullDataView();
}

void MyCollectionViewController::nullDataView() {
  if (!viewNull_) return;
  if (!arr_collection_.empty()) {
    viewNull_->setHidden(true);
    return;
  }
  viewNull_->setHidden(false);
  const bool arrow = mode() == Mode::Browse;
  // The arrow is placed for the add button, which exists only while browsing, so it is hidden and
  // the text changed in the other modes.
  imgvArrow_->setHidden(!arrow);
  lblTip_->setText(arrow ? kTipAdd : kTipNone);
}

void MyCollectionViewController::addClick() {
  if (mode() != Mode::Browse) return;
  // Set before the picker is created, so the picker already finds it when it is built.
  VTContactManager::sharedInstance().setIsAddCollection(true);
  auto root = ContactMainViewController::create();
  root->setIsCollectionMode(true);
  root->setIsShowVoiceButton(false);
  auto navigation = QNNavController::create(root);
  navigation->navigationBar().setTranslucent(false);
  presentViewController(navigation, true);
}

// Receives the picked person in one of two forms and tells them apart by the type inside the
// notification: a phone book contact is stored on the device, a JSON record is sent to the server,
// and anything else is ignored. The closing notification goes out first, so it is sent even when
// the person turns out to be a friend already.
void MyCollectionViewController::collection_finish(const NSNotification& notification) {
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyBackback);
  if (const auto* person = std::any_cast<std::shared_ptr<ContactObject>>(&notification.object())) {
    if (!*person || isExist_collection((*person)->person_id)) return;
    save_collection((*person)->person_id, getCurrentTime());
    // Placed at the front without sorting, as the time just taken makes it the newest entry.
    arr_collection_.insert(arr_collection_.begin(), FriendEntry{Contact{(*person)->person_id, getCurrentTime()}, Value()});
    updateTable();
    nullDataView();
    return;
  }
  if (const auto* record = std::any_cast<Value>(&notification.object())) requestAddCollection(*record);
}

void MyCollectionViewController::requestAddCollection(const Value& person) {
  if (!person.is_object()) return;
  const std::string id = ProfileRequest::textOf(person, "id");
  for (const FriendEntry& entry : arr_collection_) {
    // Only server entries with a non-empty id are compared; a local friend has no server id to
    // match. A duplicate ends here quietly, before any request or loading indicator.
    if (!entry.local && !id.empty() && ProfileRequest::textOf(entry.record, "id") == id) return;
  }
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    nullDataView();
    toast(kNoNetworkToast);
    return;
  }
  // Both callbacks call stopLoading before anything else, which keeps the indicator balanced on
  // success, refusal and failure alike.
  startLoading();
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()},
                      {"favorite_user_id", id},
                      {"type", "2"},
                      {"org_id", ProfileRequest::textOf(person, "org_id")}};
  std::weak_ptr<MyCollectionViewController> weak = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/add-favorite-people", body, "text",
      [weak, person](const WebService::Operation& operation, const Data& answer) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->stopLoading();
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        if (ProfileRequest::succeeded(envelope)) {
          // The new friend is shown from the captured record, so no second fetch of the whole list
          // is needed.
          screen->arr_collection_.insert(screen->arr_collection_.begin(), FriendEntry{std::nullopt, person});
          screen->updateTable();
        } else if (!envelope.is_null() && !ProfileRequest::message(envelope).empty()) {
          screen->toast(ProfileRequest::message(envelope));
        }
        screen->nullDataView();
      },
      [weak](const WebService::Operation&, const NSError&) {
        if (auto screen = weak.lock()) {
          screen->stopLoading();
          screen->nullDataView();
        }
      });
}

// The row stays in place until the server confirms, so a refusal or a lost connection leaves the
// list intact. The record is captured whole and later serves to find the entry again.
void MyCollectionViewController::requestRemoveCollection(const Value& record) {
  if (!record.is_object()) return;
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    nullDataView();
    toast(kNoNetworkToast);
    return;
  }
  startLoading();
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()},
                      {"favorite_user_id", ProfileRequest::textOf(record, "id")},
                      {"type", "2"},
                      {"org_id", ProfileRequest::textOf(record, "org_id")}};
  std::weak_ptr<MyCollectionViewController> weak = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/remove-favorite-people", body, "text",
      [weak, record](const WebService::Operation& operation, const Data& answer) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->stopLoading();
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        if (ProfileRequest::succeeded(envelope)) {
          // The entry is found by what it is: the list may have changed while the request ran.
          auto& list = screen->arr_collection_;
          // Row numbers are collected before the erase because the table expects positions from
          // the old list. With five entries and a match at 3, rows holds 3, the list shrinks to
          // four, and the table finds its count reduced by exactly one.
          std::vector<NSIndexPath> rows;
          for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].local && list[i].record == record) rows.push_back(NSIndexPath::indexPathForRow(i, 0));
          }
          list.erase(std::remove_if(list.begin(), list.end(),
                                    [&](const FriendEntry& entry) { return !entry.local && entry.record == record; }),
                     list.end());
          // If a rebuild has already dropped the entry, rows is empty and the table is left alone.
          if (screen->tblCollection_ && !rows.empty()) {
            screen->tblCollection_->beginUpdates();
            screen->tblCollection_->deleteRowsAtIndexPaths(rows, UITableViewRowAnimationLeft);
            screen->tblCollection_->endUpdates();
          }
        } else if (!envelope.is_null() && !ProfileRequest::message(envelope).empty()) {
          screen->toast(ProfileRequest::message(envelope));
        }
        screen->nullDataView();
      },
      [weak](const WebService::Operation&, const NSError&) {
        auto screen = weak.lock();
        if (!screen) return;
        screen->stopLoading();
        screen->toast(kRemoveFailed);
        screen->updateTable();
        screen->nullDataView();
      });
}

void MyCollectionViewController::updateTable() {
  if (tblCollection_) tblCollection_->reloadData();
}

NSInteger MyCollectionViewController::numberOfRowsInSection(UITableView&, NSInteger) {
  return static_cast<NSInteger>(arr_collection_.size());
}

CGFloat MyCollectionViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return ContactCell::kPersonHeight;
}

CGFloat MyCollectionViewController::heightForHeaderInSection(UITableView&, NSInteger) { return 0.1; }

std::shared_ptr<UIView> MyCollectionViewController::viewForHeaderInSection(UITableView& tableView, NSInteger) {
  return UIView::create({{0, 0}, {tableView.bounds().size.width, 0.1}});
}

std::shared_ptr<UITableViewCell> MyCollectionViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                                   const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<ContactCell>(
      tableView.dequeueReusableCellWithIdentifier(ContactCell::kPersonIdentifier, indexPath));
  const FriendEntry& entry = arr_collection_.at(static_cast<std::size_t>(indexPath.row()));
  if (entry.local) {
    // A local entry holds only an id and a time, so the person's details are looked up in the
    // phone book whenever the cell is filled.
    cell->setDataPhoneContact(ContactObjectManager::sharedInstance().getContactObjectById(entry.local->contact_id));
  } else if (mode() == Mode::Choosing) {
    cell->setDataCommonV2(entry.record);
  } else {
    cell->setDataCommon(entry.record);
  }
  return cell;
}

bool MyCollectionViewController::canEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }

// Local friends are removed at once, server friends only after the request succeeds. The bounds
// test covers a list that has become shorter since the swipe began.
void MyCollectionViewController::commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                                                    const NSIndexPath& indexPath) {
  if (style != UITableViewCellEditingStyleDelete || indexPath.row() < 0 ||
      static_cast<std::size_t>(indexPath.row()) >= arr_collection_.size()) {
    return;
  }
  // Taken as a copy, since the erase below would leave a reference pointing at a different entry
  // or past the end.
  const FriendEntry entry = arr_collection_[static_cast<std::size_t>(indexPath.row())];
  if (!entry.local) {
    requestRemoveCollection(entry.record);
    return;
  }
  startLoading();
  delete_collection(entry.local->contact_id);
  // The list must shrink before the table update, because UIKit compares the new row count with
  // the old count minus the deleted rows when the update ends.
  arr_collection_.erase(arr_collection_.begin() + indexPath.row());
  tableView.beginUpdates();
  tableView.deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimationLeft);
  tableView.endUpdates();
  nullDataView();
  stopLoading();
}

void MyCollectionViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (indexPath.row() < 0 || static_cast<std::size_t>(indexPath.row()) >= arr_collection_.size()) return;
  const FriendEntry entry = arr_collection_[static_cast<std::size_t>(indexPath.row())];
  std::shared_ptr<ContactObject> person;
  // Both kinds of friend end up as one dictionary, so the modes below need not tell them apart;
  // person stays null for a server friend, and only browsing passes it on.
  Value dic = entry.record;
  if (entry.local) {
    person = ContactObjectManager::sharedInstance().getContactObjectById(entry.local->contact_id);
    // A friend gone from the phone book until the next rebuild: nothing to show.
    if (!person) return;
    dic = person->dic;
  }
  switch (mode()) {
    case Mode::ImPicking: {
      // The contact is stored before the branch because both ways of continuing, and the later
      // send, work from ImManager. A mode other than "talk" or "share" stores it and stays here.
      ImManager::sharedInstance().setDic_contact(dic);
      const std::string share = ProfileRequest::textOf(ImManager::sharedInstance().dic_share(), "mode");
      if (share == "talk") {
        if (auto navigation = navigationController()) navigation->popViewControllerAnimated(false);
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImDismissChooseContact);
      } else if (share == "share") {
        showShareView();
      }
      return;
    }
    case Mode::Choosing:
      // Someone already in the group is ignored; otherwise the reload lets the cells show the
      // changed selection.
      if (!VTContactManager::sharedInstance().existedInGroup(dic)) {
        VTContactManager::sharedInstance().actionSelectContact(dic);
        updateTable();
      }
      return;
    case Mode::Browse:
      PersonCard::open(*this, dic, person);
      return;
  }
}

// Only the button with tag 1 sends; any other leaves everything as it is. An alert without a text
// view sends an empty text along.
void MyCollectionViewController::alertViewDidClickBtn(long tag, SRAlertView& alert) {
  if (tag != 1) return;
  const std::string text = alert.textView() ? alert.textView()->text() : std::string();
  // The result is kept because the screen closes and the notification goes out in either case; it
  // only decides which tip follows.
  const bool sent = ImManager::sharedInstance().sendMulitMsg(text);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyCloseContactMain);
  // Nothing sent (IM not connected, nothing pending): no success tip.
  if (sent) showDialogTipSuccess(kSent);
  else showDialogTipError(kSendFailed);
}
