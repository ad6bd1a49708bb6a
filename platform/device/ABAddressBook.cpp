/*
 * Gives access to contacts through a source that is loaded once from a module and shared by the
 * books created afterwards. Reading, adding and saving people first check the access decision,
 * which is kept in a file in the sandbox, so they yield nothing or false until access is granted.
 * The source, the prompt hook, the counters and the decision file are shared by the whole process
 * and used under gMutex.
 */
#include "platform/device/ABAddressBook.h"

#include <gmodule.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/LoadableModule.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"

namespace {

// Not recursive: readStatus() and writeStatus() expect the caller to hold it, while
// getAuthorizationStatus() and source() take it themselves.
std::mutex gMutex;
std::shared_ptr<ABAddressBookSource> gSource;
std::function<bool()> gPromptAnswer;
std::size_t gPrompts = 0;
// The module did not load: the book stays without a source rather than retrying each handle.
bool gLoadFailed = false;

// The module of the sources (ABVCardSources.cpp) and its entry points.
constexpr char kModuleName[] = "chengfan-addressbook";
using MakeSource = ABAddressBookSource* (*)(const char* folder, unsigned desktopTimeoutSeconds);
using FreeSource = void (*)(ABAddressBookSource* source);

// The decision lives with the device (the sandbox), as the system keeps it across launches.
std::string statusFile() { return Sandbox::preferences() + "/addressbook-access"; }

ABAuthorizationStatus readStatus() {
  std::ifstream in(statusFile());
  int value = 0;
  // A missing file, text that is not a number or a value outside the enum all count as undecided,
  // so the next requestAccess() asks again.
  if (!(in >> value) || value < kABAuthorizationStatusNotDetermined || value > kABAuthorizationStatusAuthorized) {
    return kABAuthorizationStatusNotDetermined;
  }
  return static_cast<ABAuthorizationStatus>(value);
}

void writeStatus(ABAuthorizationStatus status) {
  NSFileManager::defaultManager().createFileAtPath(statusFile(), std::to_string(static_cast<int>(status)));
}

}  // namespace

std::shared_ptr<ABAddressBook> ABAddressBook::create() {
  auto book = std::shared_ptr<ABAddressBook>(new ABAddressBook());
  // May be null when the module gives no source; the book is still returned, and its methods check
  // for that.
  book->source_ = source();
  return book;
}

ABAddressBook::~ABAddressBook() {
  if (!source_) return;
  // The source can outlive this book, so callbacks left registered would still be held there.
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
      // The hook runs with gMutex held, so it must not call back into functions here that take the
      // lock. Without a hook the answer is yes.
      const bool yes = gPromptAnswer ? gPromptAnswer() : true;
      status = yes ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
      // Stored at once, so later requests take the saved answer and neither prompt nor count
      // again.
      writeStatus(status);
    }
    granted = status == kABAuthorizationStatusAuthorized;
  }
  // The completion runs on the global queue after the lock is released, so it may call this class
  // again, but it must not assume the main thread.
  DispatchQueue::global().async([completion = std::move(completion), granted] {
    if (completion) completion(granted);
  });
}

std::vector<ABPerson> ABAddressBook::copyArrayOfAllPeople() const {
  // The decision is read again for each call, so a change of access also affects books that
  // already exist.
  if (!source_ || getAuthorizationStatus() != kABAuthorizationStatusAuthorized) return {};
  // The source gives every person an id of its own, the one a save finds it by: an id changed here
  // would save into another person's card, or into none.
  return source_->allPeople();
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
  // An id has at most one watch: registering it again drops the earlier callback first.
  unregisterExternalChangeCallback(id);
  watches_.emplace_back(id, source_->watch(std::move(callback)));
}

void ABAddressBook::unregisterExternalChangeCallback(const std::string& id) {
  for (auto it = watches_.begin(); it != watches_.end(); ++it) {
    if (it->first != id) continue;
    source_->unwatch(it->second);
    watches_.erase(it);
    // Erasing invalidates the iterator, so the loop must end here.
    return;
  }
}

void ABAddressBook::setSource(std::shared_ptr<ABAddressBookSource> source) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSource = std::move(source);
  // Setting null therefore makes the next source() call try the module again.
  gLoadFailed = false;
}

std::shared_ptr<ABAddressBookSource> ABAddressBook::source() {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // After a failed load this returns null without another attempt, until setSource() or
    // resetDevice() clears the flag.
    if (gSource || gLoadFailed) return gSource;
  }
  // The desktop's book when its service answers soon; a folder otherwise, so the feature works.
  std::shared_ptr<ABAddressBookSource> made = loadSource(moduleFolder(), ABVCardFolderSource::defaultFolder(), 3);
  std::lock_guard<std::mutex> lock(gMutex);
  if (!made) gLoadFailed = true;
  // The load ran without the lock, so another thread may have set a source meanwhile; that one
  // wins and the one made here is released on return.
  if (!gSource) gSource = std::move(made);
  return gSource;
}

std::shared_ptr<ABAddressBookSource> ABAddressBook::loadSource(const std::string& moduleFolder,
                                                               const std::string& folder,
                                                               unsigned desktopTimeoutSeconds) {
  // GLib adds the platform's library prefix and suffix to the name; the string it returns must be
  // freed with g_free.
  gchar* built = g_module_build_path(moduleFolder.c_str(), kModuleName);
  const std::string path = built;
  g_free(built);
  // Never closed: the sources it makes run its code until the process ends.
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (!module) {
    std::fprintf(stderr, "address book: no source, the module does not load: %s\n", g_module_error());
    return nullptr;
  }
  gpointer make = nullptr;
  gpointer destroy = nullptr;
  if (!g_module_symbol(module, "chengfan_addressbook_source_new", &make) ||
      !g_module_symbol(module, "chengfan_addressbook_source_free", &destroy)) {
    std::fprintf(stderr, "address book: no source, %s has no entry point: %s\n", path.c_str(), g_module_error());
    return nullptr;
  }
  ABAddressBookSource* made = reinterpret_cast<MakeSource>(make)(folder.c_str(), desktopTimeoutSeconds);
  if (!made) {
    std::fprintf(stderr, "address book: no source from %s (folder \"%s\")\n", path.c_str(), folder.c_str());
    return nullptr;
  }
  // The module's own free function is the deleter, so the object is released by the code that made
  // it.
  return std::shared_ptr<ABAddressBookSource>(made, reinterpret_cast<FreeSource>(destroy));
}

std::string ABAddressBook::moduleFolder() { return LoadableModule::folder(kModuleName); }

std::string ABVCardFolderSource::defaultFolder() { return Sandbox::library() + "/AddressBook"; }

// Stores a decision directly, without a prompt or a change to the prompt count.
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
  // With the file gone the status reads as undecided again.
  NSFileManager::defaultManager().removeItemAtPath(statusFile());
  gPromptAnswer = nullptr;
  gPrompts = 0;
  // Drops only the shared reference: books created earlier keep the source they hold, and the next
  // source() call loads a new one.
  gSource.reset();
  gLoadFailed = false;
}
