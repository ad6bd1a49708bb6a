/*
 * Finds a keyword in the phone book and in message texts, opens what was found and marks the
 * keyword for display. The searches compare a lower-cased keyword with texts prepared as
 * PhoneBookKeys or SearchableText, so that a text asked for again need not be converted again. For
 * spoken queries parseFenci gives the shape that voiceRuleBeyondText reads and weighs against a
 * message's app code and time. The openers turn a result record into a pushed screen or a native
 * call. highlightRanges stands apart and works on UTF-16 positions.
 */
#include "app/search/SearchHelper.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/HanziPinyin.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTViewController.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/core/AppNativeManager.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

// A record of another shape or without the key gives "", which lets the openers read fields
// without checking first.
std::string str(const Value& record, const char* key) {
  if (!record.is_object()) return "";
  const auto it = record.find(key);
  return it == record.end() ? std::string() : Utility::noneNullString(*it);
}

// An empty part is contained in nothing here, whereas find would report it at the start of any
// text.
bool contains(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// The first UTF-16 unit of the name as text ("" for an empty name). Asked for every person at every
// keystroke, so the usual name is answered from its own bytes.
std::string firstUnit(const std::string& name) {
  if (name.empty()) return "";
  std::int32_t end = 0;
  UChar32 c = 0;
  // Moves `end` behind the first character and gives a negative value for malformed bytes. A
  // character up to 0xFFFF is a single UTF-16 unit, so its bytes are the answer: for "王" the first
  // three. A character above that takes two units and needs the conversion below.
  U8_NEXT(name.data(), end, static_cast<std::int32_t>(name.size()), c);
  if (c >= 0 && c <= 0xFFFF) return name.substr(0, static_cast<std::size_t>(end));
  const std::u16string units = NSStringUtf16::toUtf16(name);
  if (units.empty()) return "";
  return NSStringUtf16::fromUtf16(units.substr(0, 1));
}

}  // namespace

std::string SearchHelper::lowercase(const std::string& text) {
  // Keys and texts are mostly pinyin and Chinese, which lower-casing leaves alone: only a text with
  // a character it changes (or bytes that are not UTF-8) goes through ICU.
  std::string out = text;
  const auto size = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < size;) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (byte < 0x80) {
      // Changed in place, as a small ASCII letter takes the same single byte.
      if (byte >= 'A' && byte <= 'Z') out[static_cast<std::size_t>(i)] = static_cast<char>(byte - 'A' + 'a');
      ++i;
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(text.data(), i, size, c);
    if (c < 0 || u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) {
      // Starts over from the whole original text; what was lowered in `out` so far is thrown away.
      icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
      unicode.toLower();
      out.clear();
      unicode.toUTF8String(out);
      return out;
    }
  }
  return out;
}

// --- Phone book ---------------------------------------------------------------------------------------

PhoneBookKeys::PhoneBookKeys(const std::vector<std::shared_ptr<ContactObject>>& people) {
  // Lays all keys and numbers of the book into one text, with a span for each. A person's entry
  // names two neighbouring runs of spans: the lower-cased search keys from `keys` up to `numbers`,
  // and the phone numbers from there up to `end`. The entries point to the records without owning
  // them, so the people must outlive this object.
  people_.reserve(people.size());
  const auto add = [this](const std::string& text) {
    // The span is noted before the text is added, because its start is the length so far.
    spans_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size())});
    text_ += text;
  };
  for (const std::shared_ptr<ContactObject>& person : people) {
    if (!person) continue;
    // With 4 spans present, a person with two keys and one number gets keys 4, numbers 6 and end
    // 7. The last two are filled in as the spans are added.
    Person entry{person.get(), static_cast<std::uint32_t>(spans_.size()), 0, 0};
    for (const std::string& key : person->arr_search_keyword) add(SearchHelper::lowercase(key));
    entry.numbers = static_cast<std::uint32_t>(spans_.size());
    // Every entry is a one-entry dictionary {label: number}; the number is its first value.
    if (person->phones.is_array()) {
      for (const Value& phone : person->phones) {
        if (phone.is_object() && !phone.empty()) add(Utility::noneNullString(phone.begin().value()));
      }
    }
    entry.end = static_cast<std::uint32_t>(spans_.size());
    people_.push_back(std::move(entry));
  }
}

// Gives an empty list when the book may not be read, when the contact manager's selectIm is set,
// or when no book has been loaded.
Value SearchHelper::searchLocalContact(const std::string& keyword, bool searchAll, long searchAction) {
  ContactObjectManager& book = ContactObjectManager::sharedInstance();
  if (!book.canAccessAddressbook() || VTContactManager::sharedInstance().selectIm()) return Value::array();
  const auto& people = book.contactObjectArray();
  if (!people) return Value::array();
  // Prepared once per read of the book: each read makes a new array, whose records' keys and numbers
  // are not changed after.
  static std::weak_ptr<const void> preparedFor;
  static std::unique_ptr<const PhoneBookKeys> prepared;
  // If neither pointer orders before the other, both belong to the same array. Comparing owners is
  // surer than comparing addresses, which a later array could reuse. The weak pointer does not
  // keep an old book alive, and the keys made for it are replaced here before their record
  // pointers are used again.
  if (preparedFor.expired() || preparedFor.owner_before(people) || people.owner_before(preparedFor)) {
    prepared = std::make_unique<const PhoneBookKeys>(*people);
    preparedFor = people;
  }
  return searchLocalContact(*prepared, keyword, searchAll, searchAction);
}

Value SearchHelper::searchLocalContact(const std::vector<std::shared_ptr<ContactObject>>& people,
                                       const std::string& keyword, bool searchAll, long searchAction) {
  // The temporary keys last until the call returns, and the rows hold copies, so nothing points
  // back to them.
  return searchLocalContact(PhoneBookKeys(people), keyword, searchAll, searchAction);
}

// A person whose name key begins with the keyword gives one row, and the numbers are then not
// looked at. Otherwise each number that contains the keyword gives a row of its own, so one person
// can appear several times.
Value SearchHelper::searchLocalContact(const PhoneBookKeys& keys, const std::string& keyword, bool searchAll,
                                       long searchAction) {
  const std::string key = lowercase(keyword);
  // An empty keyword begins every key: it would list arbitrary people.
  if (key.empty()) return Value::array();
  // The matches are found and ordered first and their rows made after, each once and in place: a
  // "more" page holds hundreds of people, and rows made as they were found and then sorted were
  // most of its time.
  constexpr std::uint32_t kByName = UINT32_MAX;
  struct Match {
    const PhoneBookKeys::Person* entry;
    std::uint32_t number;  // the matching number's span, or kByName
  };
  std::vector<Match> matches;
  const std::vector<PhoneBookKeys::Person>& people = keys.people();
  for (std::size_t i = 0; i < people.size(); ++i) {
    // Every record is written, and they lie apart from each other and from the keys: fetched a few
    // people ahead, their misses overlap instead of coming one after another.
    constexpr std::size_t kAhead = 8;
    if (i + kAhead < people.size()) {
      const ContactObject* ahead = people[i + kAhead].record;
      __builtin_prefetch(&ahead->name);
      __builtin_prefetch(&ahead->first_char, 1);
    }
    const PhoneBookKeys::Person& entry = people[i];
    ContactObject& person = *entry.record;
    // Written into the shared record even when the person does not match; the sort and the rows
    // below read it from there.
    person.first_char = firstUnit(person.name);
    bool nameMatches = false;
    for (std::uint32_t k = entry.keys; k < entry.numbers && !nameMatches; ++k) {
      const std::string_view lowerKey = keys.text(k);
      // A key has to begin with the keyword, while a number further down may hold it anywhere:
      // "38" finds the number "1385" but not the key "a38".
      nameMatches = lowerKey.size() >= key.size() && lowerKey.compare(0, key.size(), key) == 0;
    }
    if (nameMatches) {
      matches.push_back({&entry, kByName});
    } else {
      for (std::uint32_t k = entry.numbers; k < entry.end; ++k) {
        if (keys.text(k).find(key) != std::string_view::npos) matches.push_back({&entry, k});
      }
    }
    // Six are enough to tell that there are more than five. The test comes after a whole person,
    // so five matches and then a person with two matching numbers make seven.
    if (!searchAll && matches.size() >= 6) break;
  }
  if (matches.empty()) return Value::array();
  // Counted before the cut to five, so the group can report more than it lists.
  const auto counter = static_cast<long>(matches.size());
  if (!searchAll && matches.size() > 5) matches.resize(5);
  std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    return a.entry->record->first_char < b.entry->record->first_char;
  });
  Value rows = Value::array();
  auto& list = rows.get_ref<Value::array_t&>();
  list.reserve(matches.size());
  for (const Match& match : matches) {
    const ContactObject& person = *match.entry->record;
    Value row = Value::object();
    auto& fields = row.get_ref<Value::object_t&>();
    fields.emplace("name", person.name);
    // The row's second line is the number that matched, and stays empty when the name did.
    fields.emplace("dept", match.number == kByName ? std::string() : std::string(keys.text(match.number)));
    fields.emplace("localObj", person.archived());
    fields.emplace("first_char", person.first_char);
    list.push_back(std::move(row));
  }
  Value group = {{"group_id", kPhoneBookGroup}, {"group_name", kPhoneBookGroup}, {"total_count", counter}};
  group[searchAction == 1 ? "records" : "contacts"] = std::move(rows);
  return Value::array({std::move(group)});
}

// --- Text ---------------------------------------------------------------------------------------------

SearchableText SearchableText::of(const std::string& text) {
  // Both forms are lowered here, so `matches` needs just a plain search for each keyword.
  return {SearchHelper::lowercase(text), SearchHelper::lowercase(HanziPinyin::pinyinOfText(text))};
}

// The keyword must already be lower-cased; a capital letter in it would find nothing.
bool SearchableText::matches(const std::string& lowerKeyword) const {
  return contains(lower, lowerKeyword) || contains(pinyinLower, lowerKeyword);
}

// Prepares the text anew on each call; for texts asked at every keystroke there is the overload of
// isFindResult with prepared texts.
bool SearchHelper::searchString(const std::string& text, const std::string& keyword) {
  if (keyword.empty()) return false;
  return SearchableText::of(text).matches(lowercase(keyword));
}

bool SearchHelper::isFindResult(const std::string& title, const std::string& keyword, const std::string& desc) {
  if (!title.empty() && searchString(title, keyword)) return true;
  return !desc.empty() && searchString(NSString_VTCategory::clearHtml(desc), keyword);
}

// A null pointer stands for a text that does not exist and cannot match. The keyword is expected
// in lower case.
bool SearchHelper::isFindResult(const SearchableText* title, const std::string& lowerKeyword,
                                const SearchableText* desc) {
  return (title && title->matches(lowerKeyword)) || (desc && desc->matches(lowerKeyword));
}

// Sorts the word split into persons and times and drops the other items. Anything but an object
// gives an empty object, which voiceRuleBeyondText takes as a query without a time.
Value SearchHelper::parseFenci(const Value& fenci) {
  if (!fenci.is_object()) return Value::object();
  Value person = Value::array();
  Value time = Value::array();
  const auto items = fenci.find("items");
  if (items != fenci.end() && items->is_array()) {
    for (const Value& item : *items) {
      const std::string ne = str(item, "ne");
      if (ne == "PER") person.push_back(item);
      if (ne == "TIME") time.push_back(item);
    }
  }
  return {{"person", std::move(person)}, {"time", std::move(time)}};
}

// Tells whether a message lies in the period a time word names, counted from `now`. A time that
// cannot be parsed and a word not listed here both give false.
bool SearchHelper::messageTimeInPeriod(const std::string& timeWord, const std::string& msgTime,
                                       Clock::time_point now) {
  const std::optional<Clock::time_point> date = NSDateFormatter("yyyy-MM-dd HH:mm:ss").dateFromString(msgTime);
  if (!date) return false;
  const NSCalendar calendar = NSCalendar::currentCalendar();
  const NSDateComponents day = calendar.components(*date);
  auto sameDay = [&](Clock::time_point other) {
    const NSDateComponents o = calendar.components(other);
    return o.year == day.year && o.month == day.month && o.day == day.day;
  };
  constexpr auto kDay = std::chrono::seconds(86400);
  constexpr auto kWeek = std::chrono::seconds(604800);
  auto withinWeekOf = [&](Clock::time_point anchor) {
    const auto distance = *date > anchor ? *date - anchor : anchor - *date;
    // Both tests are needed. The week number alone would accept the same week of another year, and
    // the distance alone would accept days of the neighbouring week.
    return calendar.components(anchor).weekOfYear == day.weekOfYear && distance < kWeek;
  };
  // With `now` on the 10th, "前天" takes the 8th, "昨天" the 9th and "今天" the 10th, compared by
  // calendar day and not by hours passed.
  if (timeWord == "前天") return sameDay(now - 2 * kDay);
  if (timeWord == "昨天") return sameDay(now - kDay);
  if (timeWord == "今天") return sameDay(now);
  if (timeWord == "本周") return withinWeekOf(now);
  if (timeWord == "上周") return withinWeekOf(now - kWeek);
  if (timeWord == "本月") {
    const NSDateComponents n = calendar.components(now);
    // The year is compared too, or the same month of an earlier year would count.
    return n.year == day.year && n.month == day.month;
  }
  return false;
}

// The text decides first and the voice rule is asked only if it fails. The message search keeps
// the same order with its prepared texts, so a change here has to be made there as well.
bool SearchHelper::voiceLocalMessageMatchRule(const std::string& text, const std::string& title,
                                              const std::string& desc, const Value& fc, const std::string& appCode,
                                              const std::string& msgTime) {
  if (isFindResult(title, text, desc)) return true;
  return voiceRuleBeyondText(text, fc, appCode, msgTime);
}

// A spoken text can name an app, a time or both. An app word counts only for messages with that
// app's code. With exactly one time word the message must also lie in its period; with none or
// several the app alone decides. For "今天的审批" with the time "今天", today's messages of code "3022"
// match.
bool SearchHelper::voiceRuleBeyondText(const std::string& text, const Value& fc, const std::string& appCode,
                                       const std::string& msgTime) {
  bool appMatch = false;
  for (const char* word : {"待办", "流程", "审批", "移动审批"}) {
    if (contains(text, word)) appMatch = appMatch || appCode == "3022";
  }
  for (const char* word : {"简讯", "管理简讯"}) {
    if (contains(text, word)) appMatch = appMatch || appCode == "3021";
  }
  // Expects the shape parseFenci gives; a missing or foreign value counts as no time.
  const Value time = fc.is_object() ? fc.value("time", Value()) : Value();
  if (!time.is_array() || time.size() != 1) return appMatch;
  const std::string timeWord = time[0].is_object() ? str(time[0], "item") : std::string();
  const bool inPeriod = messageTimeInPeriod(timeWord, msgTime, Clock::current().now());
  if (appMatch) return inPeriod;
  if (timeWord.empty()) return false;
  // Without an app the sentence must ask for messages as such: "今天的消息" or "今天消息" takes today's
  // messages of every app, while "今天" in another sentence takes none.
  return inPeriod && (contains(text, timeWord + "消息") || contains(text, timeWord + "的消息"));
}

// --- Openers ------------------------------------------------------------------------------------------

namespace {

// Without a navigation stack nothing is opened. The bar is shown after the push, so the page has
// one even if the screen beneath had hidden it.
void pushPage(const std::shared_ptr<UIViewController>& vc, const std::shared_ptr<MainViewController>& page) {
  auto navigation = vc ? vc->navigationController() : nullptr;
  if (!navigation) return;
  navigation->pushViewController(page, true);
  navigation->setNavigationBarHidden(false, true);
}

}  // namespace

// Opens the message stream reduced to the one message of the record. Nothing happens when the
// storyboard gives no such screen or there is no stack to push it on.
void SearchHelper::openMsgDetail(const Value& record, const std::shared_ptr<UIViewController>& vc) {
  auto storyboard = UIStoryboard::storyboardWithName(MsgDetailViewController::kStoryboard);
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(
      storyboard ? storyboard->instantiateInitialViewController() : nullptr);
  auto navigation = vc ? vc->navigationController() : nullptr;
  if (!stream || !navigation) return;
  stream->setHidesBottomBarWhenPushed(true);
  const Value msg = record.is_object() ? record.value("msg", Value()) : Value();
  stream->title_name = str(record, "appName");
  stream->showOnlyOneMsg = true;
  stream->app_logo_url = str(record, "avatar");
  // The screen gets an empty object rather than a null when the record carries no message.
  stream->messageDetail = msg.is_object() ? msg : Value::object();
  stream->is_app = Utility::boolWithObject(record.is_object() ? record.value("isapp", Value()) : Value(), true);
  stream->openurl = str(record, "openurl");
  stream->app_code = str(record, "appCode");
  stream->avoid_disturbing = -1;
  stream->app_secret = str(record, "app_secret");
  stream->app_type = ValueFields::wholeNumber<long>(record, "app_type", 0);
  stream->native = record.is_object() ? record.value("native", Value()) : Value();
  // Pushed only now that the fields are set, since the push brings up the view that uses them.
  navigation->pushViewController(stream, true);
  navigation->setNavigationBarHidden(false, true);
}

// An app of type 1 is handed to the native opener with the message's id and address; every other
// type opens the address as a web page. The record's "name" serves as page title and, where
// sharing details are set, as share title.
void SearchHelper::openSingleMessage(const Value& record, const std::shared_ptr<UIViewController>& vc) {
  const Value msg = record.is_object() ? record.value("msg", Value()) : Value();
  const Value appType = Utility::numberWithObject(record.is_object() ? record.value("app_type", Value()) : Value(), 0);
  // The check for a number comes first because get<double> throws on a value of another type.
  if (appType.is_number() && appType.get<double>() == 1) {
    // Besides the missing message this also rules out a record that is no object, on which the
    // calls of `value` below would throw.
    if (!msg.is_object()) return;
    AppNativeManager::nativeApp_click(str(msg, "msg_id"), str(record, "url"), record.value("native", Value()),
                                      str(record, "app_secret"));
    return;
  }
  auto page = MainViewController::create();
  page->setHidesBottomBarWhenPushed(true);
  page->setStartPage(Utility::makeUrl(str(record, "url")));
  page->setApp_code(str(record, "appCode"));
  page->setStrTitle(str(record, "name"));
  if (msg.is_object()) {
    // Without a message the page keeps the share type it was created with.
    page->setShareType(ValueFields::wholeNumber<int>(msg, "share_type", 1));
  }
  // Share types 0 and 2 get a title, text and image from the record; for the others the page keeps
  // its own. An empty picture address leaves the image unset.
  if (page->shareType() == 0 || page->shareType() == 2) {
    if (!str(record, "picurl").empty()) page->setShareImageUrl(str(record, "picurl"));
    page->setShareTitle(str(record, "name"));
    page->setShareDescription(NSString_VTCategory::clearHtml(str(record, "dept")));
  }
  pushPage(vc, page);
}

// The counterpart of openSingleMessage for results of the server, where message and app come as
// two values. The share type and the page title are taken from the app, the address and the
// sharing details from the message.
void SearchHelper::openSingleMessageFromServer(const Value& message, const Value& app,
                                               const std::shared_ptr<UIViewController>& vc) {
  const Value appType = Utility::numberWithObject(app.is_object() ? app.value("app_type", Value()) : Value(), 0);
  if (appType.is_number() && appType.get<double>() == 1) {
    // The native opener gets an empty message id here, and the address comes from "open_url".
    AppNativeManager::nativeApp_click("", str(message, "open_url"), app.value("native", Value()),
                                      str(app, "app_secret"));
    return;
  }
  auto page = MainViewController::create();
  page->setHidesBottomBarWhenPushed(true);
  page->setStartPage(Utility::makeUrl(str(message, "open_url")));
  page->setApp_code(str(app, "app_code"));
  page->setStrTitle(str(app, "app_name"));
  page->setShareType(ValueFields::wholeNumber<int>(app, "share_type", 1));
  if (page->shareType() == 0 || page->shareType() == 2) {
    if (!str(message, "picurl").empty()) page->setShareImageUrl(str(message, "picurl"));
    page->setShareTitle(str(message, "title"));
    page->setShareDescription(NSString_VTCategory::clearHtml(str(message, "description")));
  }
  pushPage(vc, page);
}

// Without a network the user gets a toast and no request is sent. Otherwise the outcome is told by
// notification, not to the caller, who gets control back without it.
void SearchHelper::requestAddFavoritePeople(const std::shared_ptr<VTViewController>& vc, const Value& person) {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    if (vc) vc->toast(kNoNetworkToast);
    return;
  }
  const Value stored = NSUserDefaults::standardUserDefaults().objectForKey("UserDefaultsBmrUserId");
  const Value body = {{"bmr_user_id", Utility::noneNullString(stored)},
                      {"favorite_user_id", str(person, "id")},
                      {"type", "1"},
                      {"org_id", str(person, "org_id")}};
  WebService::request_server(
      Bmr_Host() + "/api/bmr/add-favorite-people", body, "text",
      [](const WebService::Operation& operation, const Data& answer) {
        // Listeners hear of the new favourite only after an answer with status 200; other answers
        // and failed requests change nothing here.
        if (!operation || operation->statusCode() != 200) return;
        ConsoleLog::write("添加常用联系人\n" + std::string(answer.begin(), answer.end()));
        NSNotificationCenter::defaultCenter().postNotificationName("add_favorite_server");
      },
      [](const WebService::Operation&, const NSError&) {});
}

// --- Highlight ----------------------------------------------------------------------------------------

namespace {

// Simple folding gives one character for one, so lengths and positions stay the same. Halves of a
// surrogate pair fold to themselves.
char16_t foldUnit(char16_t unit) { return static_cast<char16_t>(u_foldCase(unit, U_FOLD_CASE_DEFAULT)); }

// Gives the first place at or after `from`, or npos. An empty key is never found, which also keeps
// the caller's loop from standing still.
std::size_t findUnits(const std::u16string& text, const std::u16string& key, std::size_t from, bool ignoreCase) {
  if (key.empty() || key.size() > text.size()) return std::u16string::npos;
  if (!ignoreCase) return text.find(key, from);
  for (std::size_t i = from; i + key.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < key.size() && foldUnit(text[i + k]) == foldUnit(key[k])) ++k;
    if (k == key.size()) return i;
  }
  return std::u16string::npos;
}

double widthOf(const std::string& text) {
  return NSString_VTCategory::getWidthByStr(Value(text), 1000, 11).size.width;
}

}  // namespace

// Gives the text to show and the UTF-16 ranges to mark in it. The keyword is looked up in the text
// itself and, if it consists of letters, also in the joined pinyin. When the first match lies far
// back, the start of the text is replaced by dots and the ranges are moved to fit.
SearchHelper::Highlight SearchHelper::highlightRanges(const std::string& text, const std::string& keyword,
                                                      double limitWidth) {
  Highlight out{text, {}};
  if (text.empty() || keyword.empty()) return out;
  const std::u16string units = NSStringUtf16::toUtf16(text);
  const std::u16string key = NSStringUtf16::toUtf16(keyword);
  bool letters = true;
  // Every unit must lie between 'A' (65) and 'z' (122); a single digit or Chinese character in the
  // keyword turns the pinyin search off.
  for (const char16_t unit : key) letters = letters && unit >= 65 && unit <= 122;

  std::vector<NSRange> ranges;
  // Starts behind the last unit, so any real match lies before it and takes its place.
  NSRange first{units.size(), 1};
  // Direct: the first with exact case, the rest ignoring it.
  for (std::size_t at = findUnits(units, key, 0, false); at != std::u16string::npos;
       at = findUnits(units, key, at + key.size(), true)) {
    // In "Abc abc ABC" the key "abc" gives places 4 and 8: the exact search passes over 0, and the
    // second search starts at 7 and ignores case.
    ranges.push_back({at, key.size()});
    if (at < first.location) first = {at, key.size()};
  }
  if (letters) {
    // Each character's own pinyin, which joined is the whole text's.
    struct Piece {
      std::size_t index, length;
      std::u16string pinyin;
    };
    std::vector<Piece> pieces;
    std::u16string whole;
    for (std::size_t i = 0; i < units.size();) {
      char32_t c = units[i];
      std::size_t length = 1;
      // A surrogate pair is one character: it is read as a whole and later marked with both units.
      if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
        c = U16_GET_SUPPLEMENTARY(units[i], units[i + 1]);
        length = 2;
      }
      const std::string reading = HanziPinyin::pinyinOfCharacter(c);
      // A character without a reading stands for itself, so letters and digits in the text take
      // part in the match.
      std::u16string pinyin = reading.empty() ? units.substr(i, length) : NSStringUtf16::toUtf16(reading);
      whole += pinyin;
      pieces.push_back({i, length, std::move(pinyin)});
      i += length;
    }
    const std::size_t at = whole.find(key);
    if (at != std::u16string::npos) {
      const std::size_t end = at + key.size();
      std::size_t p = 0;
      for (const Piece& piece : pieces) {
        const std::size_t length = piece.pinyin.size();
        // Marks each character whose pinyin shares at least one letter with the match. For
        // readings "bei" and "jing" the key "ij" covers letters 2 to 4 of "beijing"; the
        // characters cover 0 to 3 and 3 to 7, so both are marked.
        if (at < p + length && end > p) {
          ranges.push_back({piece.index, piece.length});
          if (piece.index < first.location) {
            first = {piece.index, piece.length};
          } else if (piece.index == first.location + first.length) {
            // Neighbouring characters join the first match, so the prefix measured below reaches
            // to the end of it and not just of its first character.
            first.length += piece.length;
          }
        }
        p += length;
      }
    }
  }
  if (ranges.empty()) return out;
  // Kept in the order found, and they may overlap: where letters stand for themselves, "abc" with
  // the key "abc" gives {0, 3} and then {0, 1}, {1, 1} and {2, 1}.
  out.ranges = ranges;

  // A match that starts within the first 21 units is shown with the text uncut, whatever the
  // width.
  if (first.location > 20) {
    const std::string prefix = NSStringUtf16::substringToIndex(text, first.location + first.length);
    const double limit = std::floor(limitWidth);
    double width = widthOf(prefix);
    std::size_t k = 0;
    const std::size_t prefixLength = NSStringUtf16::length(prefix);
    // Drops one unit after another from the front until the rest up to the match fits with dots on
    // both sides. The second condition keeps at least one unit to measure, so the loop also ends
    // when the width is too small for anything.
    while (width > limit - 5 && k + 1 < prefixLength) {
      ++k;
      width = widthOf("..." + NSStringUtf16::substringFromIndex(prefix, k) + "...");
    }
    // The cut goes one unit further than the text last measured, which is why the shift below uses
    // k + 1.
    out.text = "..." + NSStringUtf16::substringFromIndex(text, k + 1);
    const std::size_t shownLength = NSStringUtf16::length(out.text);
    std::vector<NSRange> moved;
    for (const NSRange& range : ranges) {
      // The dots stand for the first k + 1 units; a range that started among them is clipped.
      const long start = static_cast<long>(range.location) + 3 - static_cast<long>(k + 1);
      const long end = start + static_cast<long>(range.length);
      // With the same cut the range {10, 4} runs from 1 to 5 and is clipped to {3, 2}, so the dots
      // are not marked.
      const long clippedStart = std::max<long>(start, 3);
      // Ranges that lie wholly under the dots or start past the shown text are left out.
      if (end <= clippedStart || clippedStart >= static_cast<long>(shownLength)) continue;
      moved.push_back({static_cast<std::size_t>(clippedStart), static_cast<std::size_t>(end - clippedStart)});
    }
    out.ranges = moved;
  }
  return out;
}
