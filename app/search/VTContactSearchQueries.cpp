// The search screen's query engine: typed and spoken queries over the phone book, the app server and
// the message caches, each stamped so that an older query never publishes over a newer one; and the
// automatic opening (and call) of the single person a spoken query finds.
#include <algorithm>
#include <utility>
#include <nlohmann/json.hpp>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/HanziPinyin.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTToast.h"
#include "app/core/WebService.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactSearchViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITableView.h"

namespace {

// Turns a query into rows for the two result tables. requestSearchContact and requestVoiceSearch
// take a new stamp, decide whether the server is needed and merge up to three sources in a fixed
// order: searchContact replaces searchResult_ with the phone-book groups, the server's groups are
// appended, and searchMsg adds the cached messages last. With a group id the outcome goes to
// searchAllResult_, the page of a single group, instead. The lists and tables are shared between
// queries, so passes(stamp) is asked again between steps. closingStep then refreshes the main
// table, and a spoken query that went to the server ends in whetherCallPhone.
std::string storedUserId() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
}

// Gives a null Value when there is no operation or the status is not 200, which accepted() then
// turns down.
Value envelopeOf(const WebService::Operation& operation, const Data& answer) {
  if (!operation || operation->statusCode() != 200) return Value();
  return Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
}

// The server's yes needs both flags equal to 1: {"success": 1, "code": 0} counts as a refusal, and
// so does a missing key, which falls back to 0.
bool accepted(const Value& envelope) {
  auto one = [&](const char* key) {
    const Value number = Utility::numberWithObject(envelope.value(key, Value()), 0);
    return number.is_number() && number.get<double>() == 1;
  };
  // The is_object() test has to stay first, because value() may be called on a JSON object only.
  return envelope.is_object() && one("success") && one("code");
}

void toastRefusal(const Value& envelope) {
  const std::string message = Utility::noneNullString(envelope.value("message", Value()));
  if (!message.empty()) VTToast::showToastMessage(message);
}

// Reads a field as a string; a record that is no object and a key that is absent both give "", so
// callers need a single test for emptiness.
std::string text(const Value& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

}  // namespace

std::uint64_t VTContactSearchViewController::newStamp() {
  // Two keystrokes within one millisecond would share a stamp and both publish; a later query
  // always gets a later stamp.
  const auto now = static_cast<std::uint64_t>(NSDate::millisecondsSince1970(NSDate::date()));
  // With the last stamp at 1000 and the clock still at 1000 the result is 1001; if the clock was
  // set back to 900 it is 1001 as well, so stamps keep rising.
  currentQueryTimestamp_ = std::max(now, currentQueryTimestamp_ + 1);
  return currentQueryTimestamp_;
}

// Either kind of picker, the message one or the group one, makes the server search in "select"
// mode.
std::string VTContactSearchViewController::getSearchMode() const {
  return VTContactManager::sharedInstance().selectIm() || isActionSearchChooseContact_ ? "select" : "view";
}

// Keeps the groups that have at least one record, in their order: of three groups with two
// records, an empty array and no "records" key, the first remains. Without this the main table
// would show a header with no rows under it.
Value VTContactSearchViewController::filterNullRecords(const Value& groups) {
  Value out = Value::array();
  if (!groups.is_array()) return out;
  for (const Value& group : groups) {
    if (!group.is_object()) continue;
    const auto records = group.find("records");
    if (records != group.end() && records->is_array() && !records->empty()) out.push_back(group);
  }
  return out;
}

// Marks copies of the groups with the type that later code branches on: the table draws and opens
// such rows as server messages, and whetherCallPhone refuses to treat one as a person.
Value VTContactSearchViewController::doServerMsgData(const Value& groups) {
  Value out = Value::array();
  if (!groups.is_array()) return out;
  for (const Value& group : groups) {
    if (!group.is_object()) continue;
    Value copy = group;
    copy["type"] = "server_message";
    out.push_back(std::move(copy));
  }
  return out;
}

// Without the network: the phone book and the message caches only, and the user is told.
void VTContactSearchViewController::searchOffline(const std::string& key, const std::optional<std::string>& groupId,
                                                 std::uint64_t stamp) {
  toast(kNoNetworkToast);
  // The phone book comes first because it replaces searchResult_, while the messages are added to
  // what is there.
  searchContact(key, groupId, stamp);
  searchMsg(key, groupId, stamp);
  closingStep(stamp, false);
  stopLoading();
}

// Publishes the main table at the end of a query. With checkHistory set, a visible search history
// keeps the separators and the "no result" label untouched; the offline path passes false and
// updates them regardless. The reload happens in both cases.
void VTContactSearchViewController::closingStep(std::uint64_t stamp, bool checkHistory) {
  if (!passes(stamp)) return;
  if (!checkHistory || !isHistory_) {
    setSeparators(*tableView_, !searchResult_->empty());
    showNoneResultAlertLabel(searchResult_->empty());
  }
  tableView_->reloadData();
}

// --- Steps --------------------------------------------------------------------------------------------

void VTContactSearchViewController::searchContact(const std::string& keyword, const std::optional<std::string>& groupId,
                                                  std::uint64_t stamp) {
  // Search type 2 is answered from messages alone, unless the query was spoken (search action 1).
  if (searchType_ == 2 && searchAction_ != 1) return;
  if (groupId && *groupId == SearchHelper::kPhoneBookGroup) {
    // While choosing people for a group the phone book contributes nothing, hence the empty list
    // here and in the branch for the main table.
    Value list =
        isActionSearchChooseContact_ ? Value::array() : SearchHelper::searchLocalContact(keyword, true, searchAction_);
    if (!passes(stamp)) return;
    // Moved, not copied: the page of every match may hold thousands of people.
    *searchAllResult_ = std::move(list);
    // didSelectRowAtIndexPath looks up message records in messagePage_ by row number, so a page
    // belonging to the previous list must not outlive it.
    messagePage_.reset();
    tableViewAllData_->reloadData();
    setSeparators(*tableViewAllData_, true);
    showAllDataView();
    return;
  }
  // Any other group id names a page that the phone book has no part in, so both lists stay as they
  // are.
  if (groupId) return;
  Value list =
      isActionSearchChooseContact_ ? Value::array() : SearchHelper::searchLocalContact(keyword, false, searchAction_);
  // This assigns the whole list and drops the previous query's rows. It must therefore run before
  // anything is appended for the same stamp.
  if (passes(stamp)) *searchResult_ = std::move(list);
}

void VTContactSearchViewController::searchMsg(const std::string& keyword, const std::optional<std::string>& groupId,
                                              std::uint64_t stamp) {
  if (!passes(stamp)) return;
  // A spoken query takes this branch whatever the search type is, and adds messages below the
  // groups already found. A typed one does so for type 0 only; type 2 is handled below and other
  // types skip messages.
  if (searchAction_ == 1 || searchType_ == 0) {
    searchMessage(keyword, groupId, stamp);
  } else if (searchType_ == 2) {
    *searchResult_ = Value::array();
    // requestSearchContact returns right after this branch without calling closingStep, so
    // clearing the list, the separators, the label and the reload are all done here.
    searchMessage(keyword, groupId, stamp);
    if (!passes(stamp)) return;
    setSeparators(*tableView_, !searchResult_->empty());
    showNoneResultAlertLabel(searchResult_->empty());
    tableView_->reloadData();
  }
}

void VTContactSearchViewController::searchMessage(const std::string& keyword,
                                                  const std::optional<std::string>& groupId, std::uint64_t stamp) {
  const LocalMessageSearch::Query query{keyword, groupId, searchAction_, parseFenci_.get()};
  // Opening a group builds its page: one group of light rows for the table, and the page object
  // from which a tapped row's whole record is fetched. The two are set together because they are
  // matched by row number.
  if (groupId) {
    std::optional<LocalMessageSearch::Paged> paged = LocalMessageSearch::searchPage(query);
    // Finding no page leaves searchAllResult_ untouched, so groups that the server's answer has
    // just put there survive.
    if (!paged || !passes(stamp)) return;
    *searchAllResult_ = Value::array();
    searchAllResult_->push_back(std::move(paged->group));
    messagePage_ = std::move(paged->page);
    setSeparators(*tableViewAllData_, true);
    tableViewAllData_->reloadData();
    showAllDataView();
    return;
  }
  std::optional<Value> group = LocalMessageSearch::search(query);
  if (!group || !passes(stamp)) return;
  searchResult_->push_back(std::move(*group));
}

void VTContactSearchViewController::voiceSearchLocalContact(const std::optional<std::string>& groupId,
                                                            std::uint64_t stamp) {
  // Uses the people that the server recognised in the sentence, as kept in parseFenci_. The first
  // one alone is looked up, by the pinyin of its "item", so a sentence naming two people searches
  // the phone book for one.
  const Value people = parseFenci_->value("person", Value());
  if (!people.is_array() || people.empty()) return;
  const std::string name = text(people[0], "item");
  searchContact(HanziPinyin::pinyinOfText(name), groupId, stamp);
}

// --- Typed queries ------------------------------------------------------------------------------------

void VTContactSearchViewController::requestSearchContact(const std::string& keyword,
                                                         const std::optional<std::string>& groupId) {
  const std::string key = VTToast::trimmed(keyword);
  if (key.empty()) return;
  // A change of letter case alone keeps the old keyword for highlighting: after "li", typing "Li"
  // leaves "li" here, though the query itself is sent with "Li".
  if (SearchHelper::lowercase(key) != SearchHelper::lowercase(currentSearchKeyword_)) currentSearchKeyword_ = key;
  const std::uint64_t stamp = newStamp();
  startLoading();
  // The cases that need no server are settled first, in this order: messages only, then the phone
  // book's own page. Neither is affected by being offline.
  if (searchType_ == 2) {
    searchMsg(key, groupId, stamp);
    stopLoading();
    return;
  }
  if (groupId && *groupId == SearchHelper::kPhoneBookGroup) {
    searchContact(key, groupId, stamp);
    stopLoading();
    return;
  }
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    searchOffline(key, groupId, stamp);
    return;
  }
  const Value body = {{"bmr_user_id", storedUserId()},
                      {"keyword", key},
                      {"group_id", groupId.value_or("")},
                      {"search_mode", getSearchMode()}};
  // A pending request keeps the screen alive until its answer has been handled.
  auto me = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/search-contact", body, "text",
      [me, key, groupId, stamp](const WebService::Operation& operation, const Data& answer) {
        me->stopLoading();
        if (!me->passes(stamp)) return;
        // Runs only once the answer is in, so the earlier rows stay on screen while waiting and
        // the phone-book groups land above the server's.
        me->searchContact(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        if (operation && operation->statusCode() == 200) {
          const Value envelope = envelopeOf(operation, answer);
          if (accepted(envelope)) {
            const Value data = envelope.value("data", Value::object());
            const Value groups = data.is_object() ? data.value("group", Value()) : Value();
            // A group's page is replaced by the answer, while the main list gets the server's
            // groups appended below the phone book's. An answer without a group array empties the
            // page but adds nothing to the main list.
            if (groupId) {
              *me->searchAllResult_ = groups.is_array() ? groups : Value::array();
              me->messagePage_.reset();
              me->setSeparators(*me->tableViewAllData_, !me->searchAllResult_->empty());
              me->tableViewAllData_->reloadData();
              me->showAllDataView();
            } else if (groups.is_array()) {
              for (const Value& group : groups) me->searchResult_->push_back(group);
            }
          } else {
            toastRefusal(envelope);
          }
        }
        // Reached after a refusal or a bad status too, so the message caches are searched whatever
        // the server said.
        me->searchMsg(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        me->closingStep(stamp, true);
      },
      [me, key, groupId, stamp](const WebService::Operation&, const NSError&) {
        me->stopLoading();
        if (!me->passes(stamp)) return;
        me->searchContact(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        me->searchMsg(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        me->closingStep(stamp, true);
      });
}

// --- Spoken queries -----------------------------------------------------------------------------------

void VTContactSearchViewController::requestVoiceSearch(const std::string& sentence,
                                                       const std::optional<std::string>& groupId) {
  const std::string key = VTToast::trimmed(sentence);
  if (key.empty()) return;
  if (SearchHelper::lowercase(key) != SearchHelper::lowercase(currentSearchKeyword_)) currentSearchKeyword_ = key;
  const std::uint64_t stamp = newStamp();
  startLoading();
  // No request is made for this page, so the name comes from the parseFenci_ left by the spoken
  // query that produced the main list.
  if (groupId && *groupId == SearchHelper::kPhoneBookGroup) {
    voiceSearchLocalContact(groupId, stamp);
    stopLoading();
    return;
  }
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    searchOffline(key, groupId, stamp);
    return;
  }
  const Value body = {{"bmr_user_id", storedUserId()}, {"keyword", key}, {"group_id", groupId.value_or("")}};
  auto me = self();
  WebService::request_server(
      Bmr_Host() + "/api/bmr/voice-search", body, "text",
      [me, key, groupId, stamp](const WebService::Operation& operation, const Data& answer) {
        me->stopLoading();
        if (!me->passes(stamp)) return;
        if (operation && operation->statusCode() == 200) {
          const Value envelope = envelopeOf(operation, answer);
          if (accepted(envelope)) {
            const Value data = envelope.value("data", Value::object());
            const Value fenci = data.is_object() ? data.value("fenci", Value()) : Value();
            // Must precede the two local searches: voiceSearchLocalContact reads the person from
            // parseFenci_, and searchMessage hands it to the message search.
            if (fenci.is_object()) *me->parseFenci_ = SearchHelper::parseFenci(fenci);
            me->voiceSearchLocalContact(groupId, stamp);
            const Value contacts = data.is_object() ? data.value("contacts", Value()) : Value();
            const Value apps = data.is_object() ? data.value("apps", Value()) : Value();
            if (!me->passes(stamp)) return;
            // The page of one group joins contacts and apps into a single list, contacts first,
            // without dropping empty groups. The main list below does drop them, filtering the
            // apps before marking them as server messages.
            if (groupId) {
              Value all = Value::array();
              if (contacts.is_array()) {
                for (const Value& group : contacts) all.push_back(group);
              }
              for (const Value& group : doServerMsgData(apps)) all.push_back(group);
              *me->searchAllResult_ = all;
              me->messagePage_.reset();
              me->setSeparators(*me->tableViewAllData_, !all.empty());
              me->tableViewAllData_->reloadData();
              me->showAllDataView();
            } else {
              for (const Value& group : filterNullRecords(contacts)) me->searchResult_->push_back(group);
              for (const Value& group : doServerMsgData(filterNullRecords(apps))) me->searchResult_->push_back(group);
            }
          } else {
            toastRefusal(envelope);
          }
        }
        me->searchMsg(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        me->closingStep(stamp, true);
        // Comes last, when all sources have been merged; earlier, a list that still lacks its
        // messages could look like a single match.
        me->whetherCallPhone();
      },
      [me, key, groupId, stamp](const WebService::Operation&, const NSError&) {
        me->stopLoading();
        if (!me->passes(stamp)) return;
        me->voiceSearchLocalContact(groupId, stamp);
        if (!me->passes(stamp)) return;
        me->searchMsg(key, groupId, stamp);
        if (!me->passes(stamp)) return;
        me->closingStep(stamp, true);
        me->whetherCallPhone();
      });
}

// --- The single person of a spoken query --------------------------------------------------------------

void VTContactSearchViewController::whetherCallPhone() {
  // Acts on exactly one group holding exactly one record. One person together with one group of
  // messages makes two groups, so nothing is opened and the user chooses.
  if (searchResult_->size() != 1 || !(*searchResult_)[0].is_object()) return;
  // Copies, since contactClick runs next and the record is used again after the delay, when the
  // list may hold another query's rows.
  const Value group = (*searchResult_)[0];
  const Value records = group.value("records", Value());
  if (!records.is_array() || records.size() != 1) return;
  if (text(group, "type") == "server_message" || text(group, "group_id") == SearchHelper::kMessageGroup) return;
  const Value record = records[0];
  contactClick(group, record);
  // The card opens for any single person, but a call needs one of the words for "call" or "make a
  // phone call" in the sentence.
  if (currentSearchKeyword_.find("呼叫") == std::string::npos &&
      currentSearchKeyword_.find("打电话") == std::string::npos) {
    return;
  }
  // The weak pointer lets a screen closed during the delay go away, and then no call is made.
  const std::weak_ptr<VTContactSearchViewController> weak = self();
  dispatch_after_main(0.1, [weak, record] {
    if (auto screen = weak.lock()) screen->autoCallPhone(record);
  });
}

// Finds the one number to dial and records the person among the recent contacts. A phone-book
// person is told from a directory one by the "localObj" key, and each kind has its own way into
// the recent contacts.
void VTContactSearchViewController::autoCallPhone(const Value& record) {
  if (!record.is_object()) return;
  std::string number;
  if (record.contains("localObj")) {
    // The recent contacts take the phone-book person itself, not its archive.
    const std::shared_ptr<ContactObject> person = phoneBookPersonOf(record);
    // With several numbers there is no telling which was meant, so nothing is dialled and the open
    // card leaves the choice to the user.
    if (!person || !person->phones.is_array() || person->phones.size() != 1) return;
    const Value& entry = person->phones[0];
    // Each entry is an object whose value is the number, whatever its key: {"home": "12345"} gives
    // "12345".
    if (entry.is_object() && !entry.empty()) number = Utility::noneNullString(entry.begin().value());
    NSNotificationCenter::defaultCenter().postNotificationName(kNotifyAddFavoriteLocal, person);
  } else {
    const std::string phone = text(record, "phone");
    if (phone.empty()) return;
    // A directory record's phone goes through aesDecry before use, while the phone book's numbers
    // are taken as they are.
    number = NSString_VTCategory::aesDecry(phone);
    SearchHelper::requestAddFavoritePeople(self(), record);
  }
  // Only the digits and "+" of a number go into the address.
  const std::string dialable = ContactDetailViewController::dialableNumber(number);
  if (dialable.empty()) return;
  // On iOS the telprompt scheme asks the user to confirm before dialling.
  UIApplication::sharedApplication().openURL("telprompt:" + dialable);
}
