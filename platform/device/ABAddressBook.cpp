#include "platform/device/ABAddressBook.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

std::mutex gMutex;
std::shared_ptr<ABAddressBookSource> gSource;
std::function<bool()> gPromptAnswer;
std::size_t gPrompts = 0;

// The decision lives with the device (the sandbox), as the system keeps it across launches.
std::string statusFile() { return Sandbox::preferences() + "/addressbook-access"; }

ABAuthorizationStatus readStatus() {
  std::ifstream in(statusFile());
  int value = 0;
  if (!(in >> value) || value < kABAuthorizationStatusNotDetermined || value > kABAuthorizationStatusAuthorized) {
    return kABAuthorizationStatusNotDetermined;
  }
  return static_cast<ABAuthorizationStatus>(value);
}

void writeStatus(ABAuthorizationStatus status) {
  NSFileManager::defaultManager().createFileAtPath(statusFile(), std::to_string(static_cast<int>(status)));
}

// Two people may hash alike: the later ones (in the book's order) take the next free id.
void makeIdsUnique(std::vector<ABPerson>& people) {
  std::set<std::int32_t> taken;
  for (auto& person : people) {
    while (person.recordId == 0 || !taken.insert(person.recordId).second) {
      person.recordId = person.recordId >= 0x7FFFFFFF || person.recordId <= 0 ? 1 : person.recordId + 1;
    }
  }
}

}  // namespace

std::int32_t ABRecordIdForKey(const std::string& key) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  for (const unsigned char c : key) {
    hash ^= c;
    hash *= 16777619u;
  }
  const auto id = static_cast<std::int32_t>(hash & 0x7FFFFFFFu);
  return id == 0 ? 1 : id;
}

std::string ABLocalizedPhoneLabel(const std::vector<std::string>& types) {
  std::set<std::string> upper;
  for (std::string type : types) {
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
    upper.insert(type);
  }
  const bool fax = upper.count("FAX") > 0;
  if (fax && upper.count("HOME")) return "住宅传真";
  if (fax && upper.count("WORK")) return "工作传真";
  if (fax) return "传真";
  if (upper.count("CELL")) return "手机";
  if (upper.count("IPHONE")) return "iPhone";
  if (upper.count("HOME")) return "住宅";
  if (upper.count("WORK")) return "工作";
  if (upper.count("MAIN") || upper.count("PREF")) return "主要";
  if (upper.count("PAGER")) return "传呼";
  if (upper.count("OTHER") || upper.count("VOICE")) return "其他";
  return types.empty() ? "" : types.front();
}

std::shared_ptr<ABAddressBook> ABAddressBook::create() {
  auto book = std::shared_ptr<ABAddressBook>(new ABAddressBook());
  book->source_ = source();
  return book;
}

ABAddressBook::~ABAddressBook() {
  if (!source_) return;
  for (const auto& [id, token] : watches_) source_->unwatch(token);
}

ABAuthorizationStatus ABAddressBook::getAuthorizationStatus() {
  std::lock_guard<std::mutex> lock(gMutex);
  return readStatus();
}

void ABAddressBook::requestAccess(std::function<void(bool granted)> completion) {
  bool granted = false;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    ABAuthorizationStatus status = readStatus();
    if (status == kABAuthorizationStatusNotDetermined) {
      ++gPrompts;
      const bool yes = gPromptAnswer ? gPromptAnswer() : true;
      status = yes ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
      writeStatus(status);
    }
    granted = status == kABAuthorizationStatusAuthorized;
  }
  DispatchQueue::global().async([completion = std::move(completion), granted] {
    if (completion) completion(granted);
  });
}

std::vector<ABPerson> ABAddressBook::copyArrayOfAllPeople() const {
  if (!source_ || getAuthorizationStatus() != kABAuthorizationStatusAuthorized) return {};
  auto people = source_->allPeople();
  makeIdsUnique(people);
  return people;
}

std::optional<ABPerson> ABAddressBook::getPersonWithRecordID(std::int32_t recordId) const {
  for (auto& person : copyArrayOfAllPeople()) {
    if (person.recordId == recordId) return person;
  }
  return std::nullopt;
}

bool ABAddressBook::addPerson(ABPerson& person) {
  if (!source_ || getAuthorizationStatus() != kABAuthorizationStatusAuthorized) return false;
  return source_->addPerson(person);
}

bool ABAddressBook::savePerson(const ABPerson& person) {
  if (!source_ || getAuthorizationStatus() != kABAuthorizationStatusAuthorized) return false;
  return source_->updatePerson(person);
}

void ABAddressBook::registerExternalChangeCallback(const std::string& id, std::function<void()> callback) {
  if (!source_) return;
  unregisterExternalChangeCallback(id);
  watches_.emplace_back(id, source_->watch(std::move(callback)));
}

void ABAddressBook::unregisterExternalChangeCallback(const std::string& id) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->first != id) continue;
    source_->unwatch(it->second);
    watches_.erase(it);
    return;
  }
}

void ABAddressBook::setSource(std::shared_ptr<ABAddressBookSource> source) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = std::move(source);
}

std::shared_ptr<ABAddressBookSource> ABAddressBook::source() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gSource) return gSource;
  }
  // The desktop's book when its service answers soon; a folder otherwise, so the feature works.
  std::shared_ptr<ABAddressBookSource> made = ABEvolutionSource::connect(3);
  if (!made) made = std::make_shared<ABVCardFolderSource>(ABVCardFolderSource::defaultFolder());
  std::lock_guard<std::mutex> lock(gMutex);
  if (!gSource) gSource = std::move(made);
  return gSource;
}

void ABAddressBook::setAuthorizationStatus(ABAuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(gMutex);
  writeStatus(status);
}

void ABAddressBook::setPromptAnswer(std::function<bool()> answer) {
  std::lock_guard<std::mutex> lock(gMutex);
  gPromptAnswer = std::move(answer);
}

std::size_t ABAddressBook::promptCount() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gPrompts;
}

void ABAddressBook::resetDevice() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::error_code ignored;
  NSFileManager::defaultManager().removeItemAtPath(statusFile());
  gPromptAnswer = nullptr;
  gPrompts = 0;
  gSource.reset();
}
