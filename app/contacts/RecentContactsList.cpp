/*
 * Keeps the recent contacts and serves them as the rows of a table: a title in row 0, then one row
 * for each person. An entry is either a directory record or a phone-book person, and the list
 * starts from the local store. Server answers and phone-book changes lead to a merge that
 * rebuilds, sorts, cuts, saves and announces the entries. The mode decides what a tap does, and
 * whether phone-book people are listed and the store is written. Asynchronous callbacks hold the
 * list weakly and do nothing to it once it is gone.
 */
#include "app/contacts/RecentContactsList.h"

#include <algorithm>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/PersonCard.h"
#include "app/contacts/ContactCell.h"
#include "app/contacts/ProfileRequest.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalFavoriteStore.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"

namespace {

constexpr const char* kRecentTitle = "最近联系人";
constexpr const char* kNotSelf = "不能添加自己到我的好友";
const char* const kRecentTextKeys[] = {"name", "phone", "avatar", "bmr_user_id", "id", "update_time"};

// The same directory person: the same user id and account id, at least one of them given.
bool samePerson(const Value& a, const Value& b) {
  const std::string id = ProfileRequest::textOf(a, "id");
  const std::string account = ProfileRequest::textOf(a, "bmr_user_id");
  // Without this, two records lacking both ids would count as the same person, and removing one
  // could take out the other.
  if (id.empty() && account.empty()) return false;
  return id == ProfileRequest::textOf(b, "id") && account == ProfileRequest::textOf(b, "bmr_user_id");
}

// Takes a directory person out of the stored recent contacts; phone-book people stay.
void forgetStored(const Value& person) {
  LocalFavoriteStore::removeStored(
      [person](const Value& item) { return !ContactObject::isArchivedContact(item) && samePerson(item, person); });
}

}  // namespace

std::string RecentEntry::updateTime() const {
  // The time is text in both kinds of entry, so the merge can sort them together.
  if (local) return local->update_time;
  return ProfileRequest::textOf(record, "update_time");
}

std::shared_ptr<RecentContactsList> RecentContactsList::create(const std::shared_ptr<VTViewController>& host, Mode mode) {
  auto list = std::shared_ptr<RecentContactsList>(new RecentContactsList(host, mode));
  const Value stored = LocalFavoriteStore::getLocalFavorite();
  if (stored.is_array()) {
    for (const Value& item : stored) {
      // The store mixes two forms, archived phone-book people and plain directory records, just as
      // save writes them. An archive that cannot be read back is left out.
      if (ContactObject::isArchivedContact(item)) {
        if (list->picking()) continue;  // picks list directory people only
        if (auto person = ContactObject::fromArchive(item)) list->entries_.push_back({Value(), person});
      } else if (item.is_object()) {
        list->entries_.push_back({item, nullptr});
      }
    }
  }
  // Observing needs shared_from_this, which works only once a shared pointer owns the list, so it
  // cannot move into the constructor.
  list->observe();
  return list;
}

RecentContactsList::RecentContactsList(std::weak_ptr<VTViewController> host, Mode mode)
    : host_(std::move(host)), mode_(mode) {}

RecentContactsList::~RecentContactsList() { NSNotificationCenter::defaultCenter().removeObserver(this); }

void RecentContactsList::observe() {
  auto& center = NSNotificationCenter::defaultCenter();
  // The notification centre keeps these blocks, and a strong pointer in them would keep the list
  // alive, so its destructor would never remove them.
  std::weak_ptr<RecentContactsList> weak = shared_from_this();
  center.addObserver(this, kNotifyAddFavoriteServer, [weak](const NSNotification&) {
    if (auto list = weak.lock()) list->requestFavorite();
  });
  center.addObserver(this, kNotifyAddFavoriteLocal, [weak](const NSNotification& note) {
    auto list = weak.lock();
    // The pointer form of any_cast gives null for an object of another type, so such a
    // notification is ignored instead of throwing.
    const auto* person = std::any_cast<std::shared_ptr<ContactObject>>(&note.object());
    if (list && person && *person) list->addLocal(*person);
  });
  center.addObserver(this, kNotifyLocalContactsChanged, [weak](const NSNotification&) {
    if (auto list = weak.lock()) list->mergeFavoriteData();
  });
}

void RecentContactsList::reload() {
  if (onReload_) onReload_();
}

void RecentContactsList::endRefreshing() {
  if (onEndRefreshing_) onEndRefreshing_();
}

void RecentContactsList::save() {
  // A pick lists no phone-book people: its list would drop those the tab keeps in the store.
  if (picking()) return;
  Value list = Value::array();
  // Keeps the order of the entries, which is the order in which create reads them back.
  for (const RecentEntry& entry : entries_) list.push_back(entry.local ? entry.local->archived() : entry.record);
  LocalFavoriteStore::saveLocalFavorite(list);
  if (entries_.size() > kLimit) entries_.resize(kLimit);
}

void RecentContactsList::requestFavorite() {
  auto host = host_.lock();
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    // The pull-to-refresh may already be running, so each way out of this method ends it, here and
    // in both callbacks.
    endRefreshing();
    if (host) host->toast(kNoNetworkToast);
    return;
  }
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()}, {"type", "1"}};
  std::weak_ptr<RecentContactsList> weak = shared_from_this();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-favorite-people", body, "text",
      [weak](const WebService::Operation& operation, const Data& answer) {
        auto list = weak.lock();
        if (!list) return;
        list->endRefreshing();
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        if (ProfileRequest::succeeded(envelope)) {
          const Value& data = envelope["data"];
          const Value contacts = data.is_object() ? data.value("contacts", Value()) : Value();
          // A successful answer replaces the former server list even when it has no contacts. A
          // refused one leaves that list as it was.
          list->serverList_ = contacts.is_array() ? contacts : Value::array();
        } else if (!envelope.is_null() && !ProfileRequest::message(envelope).empty()) {
          if (auto host = list->host_.lock()) host->toast(ProfileRequest::message(envelope));
        }
        // Also runs after a refused answer, then on the former server list.
        list->processServerData();
        list->mergeFavoriteData();
      },
      [weak](const WebService::Operation&, const NSError&) {
        // When the request itself fails, the entries, the server list and the store stay
        // untouched.
        if (auto list = weak.lock()) list->endRefreshing();
      });
}

void RecentContactsList::processServerData() {
  Value normalised = Value::array();
  for (const Value& entry : serverList_) {
    if (!entry.is_object()) continue;
    Value copy = entry;
    // Makes these keys present as text, so later code need not deal with null or missing values: a
    // record with just a name gains "" for the other five. Keys not listed here, such as "org_id",
    // keep their value.
    for (const char* key : kRecentTextKeys) copy[key] = Utility::noneNullString(entry.value(key, Value()));
    normalised.push_back(std::move(copy));
  }
  serverList_ = std::move(normalised);
}

void RecentContactsList::mergeFavoriteData() {
  // A first read of the phone book announces itself, which merges again: once is enough.
  if (merging_) return;
  merging_ = true;
  std::vector<RecentEntry> merged;
  if (!picking()) {
    auto& book = ContactObjectManager::sharedInstance();
    // Has the book read before the lookups below depend on it.
    book.getLocalContactArray();
    for (const RecentEntry& entry : entries_) {
      if (!entry.local) continue;
      // Those still in the phone book, as the book now has them, with their time of last use.
      if (auto current = book.getContactObjectById(entry.local->person_id)) {
        // The book's object replaces the stored one, so a changed name or number shows up. The
        // time of use comes from the list and has to be carried over, as the sort below reads it
        // from the object.
        current->update_time = entry.local->update_time;
        merged.push_back({Value(), current});
      } else if (!book.canAccessAddressbook()) {
        merged.push_back(entry);  // a closed book tells nothing about who left it
      }
    }
  }
  // Directory people come from the server list alone; the directory records in entries_ are not
  // carried over.
  for (const Value& record : serverList_) merged.push_back({record, nullptr});
  // Newest first, compared as text: "2024-03-02 09:00" comes before "2024-03-01 18:00", and an
  // empty time goes last. With equal times the stable sort keeps phone-book people ahead of
  // directory people and the server's own order among the latter.
  std::stable_sort(merged.begin(), merged.end(),
                   [](const RecentEntry& a, const RecentEntry& b) { return a.updateTime() > b.updateTime(); });
  entries_ = std::move(merged);
  // Cutting after the sort drops the oldest entries, whichever kind they are.
  if (entries_.size() > kLimit) entries_.resize(kLimit);
  // Lowered before save and reload, so a merge that the reload sets off is not swallowed.
  merging_ = false;
  save();
  reload();
}

void RecentContactsList::addLocal(const std::shared_ptr<ContactObject>& person) {
  if (picking() || !person) return;
  if (auto host = host_.lock()) person->update_time = host->getCurrentTime();
  // Someone already listed moves to the front instead of appearing twice: adding B to A, B, C
  // gives B, A, C. The time was set just before, so the front is also the right place by time and
  // no sort is needed.
  const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const RecentEntry& entry) {
    return entry.local && entry.local->person_id == person->person_id;
  });
  if (same != entries_.end()) entries_.erase(same);
  entries_.insert(entries_.begin(), RecentEntry{Value(), person});
  save();
  reload();
}

NSInteger RecentContactsList::numberOfRows() const {
  // The title counts as a row only while there are people: three entries make four rows, none make
  // zero.
  return entries_.empty() ? 0 : static_cast<NSInteger>(entries_.size()) + 1;
}

CGFloat RecentContactsList::heightForRow(NSInteger row) const { return row == 0 ? kTitleHeight : kRowHeight; }

std::shared_ptr<UITableViewCell> RecentContactsList::cellForRow(UITableView& tableView, NSInteger row) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  if (row == 0) {
    auto cell = std::dynamic_pointer_cast<ContactCell>(tableView.dequeueReusableCellWithIdentifier(ContactCell::kTitleIdentifier));
    if (!cell) cell = ContactCell::cellFromNibAtIndex(0);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->setAccessoryType(UITableViewCellAccessoryNone);
    cell->lblTitle()->setText(kRecentTitle);
    // A left inset as wide as the screen pushes the separator out of sight.
    cell->setSeparatorInset({0, width, 0, 0});
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<ContactCell>(tableView.dequeueReusableCellWithIdentifier(ContactCell::kPersonIdentifier));
  if (!cell) cell = ContactCell::cellFromNibAtIndex(2);
  // Row 1 is entry 0, because the title takes row 0.
  const RecentEntry& entry = entries_.at(static_cast<std::size_t>(row - 1));
  if (entry.local) {
    cell->setDataPhoneContact(entry.local);
  } else if (mode_ == Mode::Pick) {
    cell->setDataCommonV2(entry.record);
  } else {
    cell->setDataCommon(entry.record);
  }
  // The last person's row, row 3 of three entries, hides its separator in the same way; the others
  // start theirs at 60.
  cell->setSeparatorInset({0, static_cast<std::size_t>(row) == entries_.size() ? width : 60, 0, 0});
  return cell;
}

void RecentContactsList::didSelectRow(NSInteger row) {
  if (row <= 0 || static_cast<std::size_t>(row) > entries_.size()) return;
  // A copy, because the actions below can change entries_ while this method still uses the entry.
  const RecentEntry entry = entries_[static_cast<std::size_t>(row - 1)];
  auto host = host_.lock();
  if (!host) return;
  // A phone-book person as the book holds them now.
  std::shared_ptr<ContactObject> local = entry.local;
  if (local) {
    // Someone the book does not return keeps the object held by the list.
    if (auto current = ContactObjectManager::sharedInstance().getContactObjectById(local->person_id)) local = current;
  }
  const Value dic = local ? local->dic : entry.record;
  switch (mode_) {
    case Mode::Browse:
      Utility::saveEvens("20000_03_05", Value(), 0, 0, 0);
      PersonCard::open(*host, dic, local);
      return;
    case Mode::ImPicking: {
      Utility::saveEvens("20000_03_05", Value(), 0, 0, 0);
      // Stored before the notification goes out or the share view opens, so the chosen person is
      // already in place for both.
      ImManager::sharedInstance().setDic_contact(dic);
      const std::string share = ProfileRequest::textOf(ImManager::sharedInstance().dic_share(), "mode");
      if (share == "talk") NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImDismissChooseContact);
      if (share == "share") host->showShareView();
      return;
    }
    case Mode::Pick: {
      auto& session = VTContactManager::sharedInstance();
      // Members of the group being edited cannot be chosen or dropped, so a tap on them changes
      // nothing.
      if (session.existedInGroup(dic)) return;
      session.actionSelectContact(dic);
      reload();
      return;
    }
    case Mode::AddFriend:
      // The test for oneself applies to directory people only, as it compares account ids.
      if (!entry.local && ProfileRequest::textOf(entry.record, "bmr_user_id") == ProfileRequest::storedUserId()) {
        host->toast(kNotSelf);
        return;
      }
      if (local) {
        // The notification carries a ContactObject pointer for a phone-book person and a Value
        // record for a directory person, so an observer has to handle both types.
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, local);
      } else {
        NSNotificationCenter::defaultCenter().postNotificationName(kNotifyContactCollection, entry.record);
      }
      return;
  }
}

bool RecentContactsList::canEditRow(NSInteger row) const {
  // The upper bound is inclusive because rows run one ahead of entries: with three people, rows 1
  // to 3 can be edited.
  return mode_ == Mode::Browse && row > 0 && static_cast<std::size_t>(row) <= entries_.size();
}

void RecentContactsList::removeRows(UITableView* tableView, std::size_t index) {
  // The entry goes first, because the table compares numberOfRows with the deleted rows when the
  // updates end. The index must lie within entries_.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!tableView) return reload();
  const NSInteger section = section_ ? section_() : 0;
  std::vector<NSIndexPath> rows = {NSIndexPath::indexPathForRow(static_cast<NSInteger>(index) + 1, section)};
  // Removing the last person takes the count from two rows to zero, so the title row has to be
  // deleted in the same update; otherwise the table finds a mismatch and raises an exception.
  if (entries_.empty()) rows.push_back(NSIndexPath::indexPathForRow(0, section));
  tableView->beginUpdates();
  tableView->deleteRowsAtIndexPaths(rows, UITableViewRowAnimationLeft);
  tableView->endUpdates();
}

void RecentContactsList::commitDelete(UITableView& tableView, NSInteger row) {
  if (!canEditRow(row)) return;
  const RecentEntry entry = entries_[static_cast<std::size_t>(row - 1)];
  auto host = host_.lock();
  if (entry.local) {
    // Phone-book people are known only on this device, so they leave at once and the store is
    // rewritten without asking the server.
    removeRows(&tableView, static_cast<std::size_t>(row - 1));
    save();
    return;
  }
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    endRefreshing();
    if (host) host->toast(kNoNetworkToast);
    return;
  }
  // A directory person's row stays until the server confirms the removal; both callbacks stop this
  // indicator.
  if (host) host->startLoading();
  const Value body = {{"bmr_user_id", ProfileRequest::storedUserId()},
                      {"favorite_user_id", ProfileRequest::textOf(entry.record, "id")},
                      {"type", "1"},
                      {"org_id", ProfileRequest::textOf(entry.record, "org_id")}};
  std::weak_ptr<RecentContactsList> weak = shared_from_this();
  std::weak_ptr<UITableView> table = std::static_pointer_cast<UITableView>(tableView.shared());
  // The callback gets its own copy of the record, since the entry may have changed or gone when
  // the answer comes.
  const Value record = entry.record;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/remove-favorite-people", body, "text",
      [weak, table, record](const WebService::Operation& operation, const Data& answer) {
        const Value envelope = ProfileRequest::envelopeOf(operation, answer);
        const bool removed = ProfileRequest::succeeded(envelope);
        // The server no longer has them: neither has the store, with the list or without, so they do
        // not come back at the next start without network.
        if (removed) forgetStored(record);
        auto list = weak.lock();
        if (!list) return;
        if (auto host = list->host_.lock()) host->stopLoading();
        list->endRefreshing();
        if (removed) {
          // The answer may come after a merge moved the entry, took it away or brought it back with a
          // newer time: found by who it is.
          const auto it = std::find_if(list->entries_.begin(), list->entries_.end(), [&](const RecentEntry& entry) {
            return !entry.local && samePerson(entry.record, record);
          });
          if (it != list->entries_.end()) {
            // The temporary pointer from lock keeps the table alive for the whole call. If the
            // table has gone, removeRows gets null and reloads instead of animating.
            list->removeRows(table.lock().get(), static_cast<std::size_t>(it - list->entries_.begin()));
          }
        } else if (!envelope.is_null() && !ProfileRequest::message(envelope).empty()) {
          if (auto host = list->host_.lock()) host->toast(ProfileRequest::message(envelope));
        }
      },
      [weak](const WebService::Operation&, const NSError&) {
        auto list = weak.lock();
        if (!list) return;
        // A failed request only ends the two indicators; the entry stays in the list and in the
        // store.
        if (auto host = list->host_.lock()) host->stopLoading();
        list->endRefreshing();
      });
}
