/*
 * Reads the phone's address book into one sorted list of shared records and keeps that list in
 * step with the user's access decision. Creating the singleton settles access, applyAccess turns a
 * changed decision into a pending read or a dropped list, and getLocalContactArray reads when
 * access and the pending flag both allow it. Listeners are told by notification and then fetch the
 * list from the singleton. The change callback must mark the list stale before it asks for a read,
 * or nothing is read. A record can also be turned into its archived form and back.
 */
#include "app/contacts/ContactObjectManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kArchiveClass = "ContactObject";
constexpr const char* kChangeCallbackId = "addressbookChanged";

// Kept behind a function so that the pointer can be emptied and looked at without creating a
// reader, which sharedInstance would do. The late access answer relies on that.
std::unique_ptr<ContactObjectManager>& instance() {
  static std::unique_ptr<ContactObjectManager> manager;
  return manager;
}

// The application's own handle, on which launch registers the change callback beside the reader's.
std::shared_ptr<ABAddressBook>& launchHandle() {
  static std::shared_ptr<ABAddressBook> handle;
  return handle;
}

// Tests UTF-16 units, so one ideograph from U+4E00 to U+9FA5 anywhere is enough. A character
// beyond the basic plane arrives as two surrogates and does not count.
bool hasCjk(const std::string& text) {
  for (const char16_t unit : NSStringUtf16::toUtf16(text)) {
    if (unit >= 0x4E00 && unit <= 0x9FA5) return true;
  }
  return false;
}

// Takes a whole composed sequence, so a surrogate pair or a letter with a combining mark is not
// cut in half.
std::string firstCharacter(const std::string& text) {
  if (text.empty()) return "";
  return NSStringUtf16::substringWithRange(text, NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, 0));
}

// Works on bytes: in the default C locale the two bytes of "É" are not letters. The empty test is
// needed because all_of is true for an empty range.
bool isLatinLetters(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

// Words are split at spaces alone: "LI MING" becomes "Li Ming". Bytes of non-ASCII characters stay
// as they are but still end the start of a word, so a letter behind them is lowered.
std::string capitalisedWords(const std::string& text) {
  std::string out = text;
  bool start = true;
  for (char& c : out) {
    if (c == ' ') {
      start = true;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(start ? std::toupper(c) : std::tolower(c));
    start = false;
  }
  return out;
}

// Both directions of the archive call this first, so the class is known whichever is used first;
// the once flag makes repeated calls free of effect.
void registerArchive() {
  static std::once_flag once;
  std::call_once(once, [] {
    FastCoder::registerClass<ContactObject>(
        kArchiveClass,
        [](const ContactObject& object) {
          // Made in place, each value copied once: a search's "more" page archives hundreds of people.
          Value props = Value::object();
          auto& fields = props.get_ref<Value::object_t&>();
          fields.emplace("person_id", object.person_id);
          fields.emplace("order", object.order);
          fields.emplace("pinYin", object.pinYin);
          fields.emplace("name", object.name);
          fields.emplace("dic", object.dic);
          fields.emplace("phones", object.phones);
          fields.emplace("update_time", object.update_time);
          fields.emplace("first_char", object.first_char);
          fields.emplace("arr_search_keyword", Value(object.arr_search_keyword));
          return props;
        },
        [](const Value& props) -> std::shared_ptr<ContactObject> {
          // The id is the one required field: without a whole number there the record is refused
          // with null. A wrongly typed dictionary or list leaves the member at its empty default
          // instead.
          if (!props.is_object() || !props.contains("person_id") || !props["person_id"].is_number_integer()) {
            return nullptr;
          }
          auto object = std::make_shared<ContactObject>();
          object->person_id = props["person_id"].get<std::int32_t>();
          object->order = Utility::noneNullString(props.value("order", Value()));
          object->pinYin = Utility::noneNullString(props.value("pinYin", Value()));
          object->name = Utility::noneNullString(props.value("name", Value()));
          if (props.contains("dic") && props["dic"].is_object()) object->dic = props["dic"];
          if (props.contains("phones") && props["phones"].is_array()) object->phones = props["phones"];
          object->update_time = Utility::noneNullString(props.value("update_time", Value()));
          object->first_char = Utility::noneNullString(props.value("first_char", Value()));
          if (props.contains("arr_search_keyword") && props["arr_search_keyword"].is_array()) {
            for (const auto& key : props["arr_search_keyword"]) {
              if (key.is_string()) object->arr_search_keyword.push_back(key.get<std::string>());
            }
          }
          return object;
        });
  });
}

}  // namespace

Value ContactObject::archived() const {
  registerArchive();
  return FastCoder::encodeObject(*this);
}

std::shared_ptr<ContactObject> ContactObject::fromArchive(const Value& archived) {
  registerArchive();
  return FastCoder::decodeObject<ContactObject>(archived);
}

bool ContactObject::isArchivedContact(const Value& value) { return FastCoder::classNameOf(value) == kArchiveClass; }

ContactObjectManager& ContactObjectManager::sharedInstance() {
  auto& manager = instance();
  if (!manager) {
    // Stored before checkAccess runs, so a call to sharedInstance from within it finds this reader
    // and does not create a second one.
    manager.reset(new ContactObjectManager());
    manager->checkAccess();
  }
  return *manager;
}

void ContactObjectManager::resetSharedInstance() {
  launchHandle().reset();
  instance().reset();
}

ContactObjectManager::ContactObjectManager() {
  // The observer captures a bare this, so the destructor has to remove it before the object goes.
  NSNotificationCenter::defaultCenter().addObserver(this, UIApplicationDidBecomeActiveNotification,
                                                    [this](const NSNotification&) { recheckAccess(); });
}

ContactObjectManager::~ContactObjectManager() {
  *alive_ = false;
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (addressBook_) addressBook_->unregisterExternalChangeCallback(kChangeCallbackId);
}

// A decision already made is applied at once; only an undetermined status leads to a request and a
// wait.
void ContactObjectManager::checkAccess() {
  addressBook_ = ABAddressBook::create();
  const ABAuthorizationStatus status = ABAddressBook::getAuthorizationStatus();
  if (status != kABAuthorizationStatusNotDetermined) {
    applyAccess(status == kABAuthorizationStatusAuthorized);
    return;
  }
  // The answer comes on another thread. It is waited for only briefly: a prompt left open must
  // not freeze the application; a later answer is taken on the main queue.
  struct Answer {
    // The mutex lets exactly one side act on the answer. Either the waiter sees answered in time
    // and applies it, or it sets late and the callback hands the answer to the main queue. Without
    // late, an answer just after the limit would be stored and never applied.
    std::mutex mutex;
    std::condition_variable ready;
    bool answered = false;
    bool granted = false;
    bool late = false;
  };
  // Shared, because the callback may run after this function has returned and its stack is gone.
  auto answer = std::make_shared<Answer>();
  std::weak_ptr<bool> alive = alive_;
  addressBook_->requestAccess([answer, alive](bool granted) {
    {
      std::lock_guard<std::mutex> lock(answer->mutex);
      answer->answered = true;
      answer->granted = granted;
      if (!answer->late) {
        answer->ready.notify_all();
        return;
      }
    }
    DispatchQueue::main().async([alive, granted] {
      // The weak pointer belongs to the reader that asked, so it has expired after a reset even if
      // a new reader now sits in instance().
      if (alive.expired() || !instance()) return;
      ContactObjectManager& manager = *instance();
      manager.applyAccess(granted);
      // The caller that created the reader has long gone on without a list, so the read is started
      // here; its notification tells the screens.
      manager.getLocalContactArray();
    });
  });
  std::unique_lock<std::mutex> lock(answer->mutex);
  // The predicate covers spurious wake-ups and an answer given before the wait began, whose notify
  // nobody would have heard.
  if (answer->ready.wait_for(lock, std::chrono::duration<double>(kAccessWaitSeconds),
                             [&] { return answer->answered; })) {
    const bool granted = answer->granted;
    lock.unlock();
    applyAccess(granted);
    return;
  }
  // The lock is held again after the timed-out wait, so the callback sees either late or an answer
  // already counted above.
  answer->late = true;
}

void ContactObjectManager::applyAccess(bool granted) {
  // An unchanged decision has no effect. A first refusal ends here too, as the flag starts false,
  // and the callback is not registered twice for one grant.
  if (granted == canAccessAddressbook_) return;
  canAccessAddressbook_ = granted;
  needReloadLocalContact_ = true;
  if (granted) {
    addressBook_->registerExternalChangeCallback(kChangeCallbackId, &ContactObjectManager::addressbookChanged);
    return;
  }
  addressBook_->unregisterExternalChangeCallback(kChangeCallbackId);
  if (launchHandle()) launchHandle()->unregisterExternalChangeCallback(kChangeCallbackId);
  // Access taken back: the people read with it are not handed out any more, and the lists that
  // copied them take the list again.
  if (!contactObjectArray_) return;
  contactObjectArray_.reset();
  std::weak_ptr<bool> alive = alive_;
  // Posted later, not at once: applyAccess can run in the middle of a getter or a screen's load,
  // and a direct post would re-enter that screen before it has finished.
  DispatchQueue::main().async([alive] {
    if (!alive.expired()) NSNotificationCenter::defaultCenter().postNotificationName(kNotifyLocalContactsChanged);
  });
}

// Can withdraw access but never grants it; a new grant comes through applyAccess from the request
// or recheckAccess.
bool ContactObjectManager::accessStillGranted() {
  if (!canAccessAddressbook_) return false;
  const ABAuthorizationStatus status = ABAddressBook::getAuthorizationStatus();
  if (status == kABAuthorizationStatusDenied || status == kABAuthorizationStatusRestricted) applyAccess(false);
  return canAccessAddressbook_;
}

void ContactObjectManager::recheckAccess() {
  const ABAuthorizationStatus status = ABAddressBook::getAuthorizationStatus();
  // With the prompt still unanswered there is nothing to apply; the pending request will deliver
  // the answer.
  if (status == kABAuthorizationStatusNotDetermined) return;
  const bool granted = status == kABAuthorizationStatusAuthorized;
  if (granted == canAccessAddressbook_) return;
  applyAccess(granted);
  if (granted) getLocalContactArray();
}

void ContactObjectManager::getLocalContactArray() {
  if (!accessStillGranted() || !needReloadLocalContact_) return;
  // Filled as a new vector, so whoever still holds the previous list does not see it change while
  // reading it.
  auto people = std::make_shared<std::vector<std::shared_ptr<ContactObject>>>();
  for (const ABPerson& person : addressBook_->copyArrayOfAllPeople()) {
    if (auto record = getConactobj(person)) people->push_back(std::move(record));
  }
  // Cleared before the notification below, because a listener may call this method again at once;
  // with the flag still set that would read and post without end.
  needReloadLocalContact_ = false;
  // Compares bytes, so "ZA" falls directly behind "Z". Stability keeps the book's own order among
  // people with the same title.
  std::stable_sort(people->begin(), people->end(),
                   [](const auto& a, const auto& b) { return a->order < b->order; });
  contactObjectArray_ = std::move(people);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyLocalContactsChanged);
}

std::shared_ptr<ContactObject> ContactObjectManager::getContactObjectById(std::int32_t personId) {
  if (!accessStillGranted()) return nullptr;
  // Reads on demand when there is no list yet; an existing list is searched as it is, even if a
  // reload is pending.
  if (!contactObjectArray_) getLocalContactArray();
  if (!contactObjectArray_) return nullptr;
  for (const auto& record : *contactObjectArray_) {
    if (record->person_id == personId) return record;
  }
  return nullptr;
}

std::shared_ptr<ContactObject> ContactObjectManager::getConactobj(const ABPerson& person) {
  const std::string& first = person.firstName;
  const std::string& last = person.lastName;
  std::string name;
  // One ideograph in either part selects family name first without a space: "王" and "小明" give
  // "王小明", while "Smith" and "Anna" give "Anna Smith".
  if (hasCjk(first + last)) {
    name = person.prefix + last + first + person.suffix;
  } else if (!first.empty() && !last.empty()) {
    name = person.prefix + first + " " + last + person.suffix;
  } else {
    name = person.prefix + first + last + person.suffix;
  }
  // A company entry without a personal name goes by its organization; with neither, the null
  // result makes the read skip it.
  if (name.empty()) name = person.organization;
  if (name.empty()) return nullptr;

  auto record = std::make_shared<ContactObject>();
  record->person_id = person.recordId;
  record->name = name;

  std::string initial;
  // The first part that is not empty supplies the index letter, family name before given name:
  // "Anna Smith" is filed under S. The full name stands last and covers entries named by their
  // organization.
  for (const std::string* part : std::initializer_list<const std::string*>{&person.prefix, &last, &first, &person.suffix, &name}) {
    if (!part->empty()) {
      initial = firstCharacter(*part);
      break;
    }
  }
  if (isLatinLetters(initial)) {
    record->order = initial;
    std::transform(record->order.begin(), record->order.end(), record->order.begin(),
                   [](unsigned char c) { return std::toupper(c); });
  } else if (!initial.empty() && NSStringUtf16::characterAtIndex(initial, 0) >= 0x4E00 &&
             NSStringUtf16::characterAtIndex(initial, 0) <= 0x9FFF) {
    // Without a reading the conversion keeps the character, which then is the index title.
    record->order = capitalisedWords(firstCharacter(NSString_VTCategory::convertToPinYin(initial)));
  } else {
    // Digits, symbols and accented letters end up here. The value sorts behind "Z" and is shown as
    // "#" by the list screen.
    record->order = "ZA";
  }

  record->pinYin = capitalisedWords(NSString_VTCategory::convertToPinYin(name));
  for (const auto& key : Utility::getSearchKeyword(Value(name))) {
    if (key.is_string()) record->arr_search_keyword.push_back(key.get<std::string>());
  }
  // A dictionary for each number lets two numbers with the same label both survive.
  for (const auto& [label, number] : person.phones) record->phones.push_back(Value{{label, number}});
  record->dic = Value{{"name", name},
                      {"email", person.emails.empty() ? std::string() : person.emails.front()},
                      {"sex", "-1"},
                      {"person_id", std::to_string(person.recordId)}};
  return record;
}

void ContactObjectManager::addressbookChanged() {
  ContactObjectManager& manager = sharedInstance();
  // Without the flag the next call would return early and the change would be missed. The second
  // notification is posted even when no read took place.
  manager.setNeedReloadLocalContact(true);
  manager.getLocalContactArray();
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyNameContactChanged);
}

void ContactObjectManager::launch() {
  // Leaving early without a grant keeps the launch from creating the reader, whose creation could
  // open the access prompt.
  if (ABAddressBook::getAuthorizationStatus() != kABAuthorizationStatusAuthorized) return;
  // A registration of the application's own beside the reader's: a change is read once for each.
  launchHandle() = ABAddressBook::create();
  launchHandle()->registerExternalChangeCallback(kChangeCallbackId, &ContactObjectManager::addressbookChanged);
  sharedInstance().getLocalContactArray();
}
