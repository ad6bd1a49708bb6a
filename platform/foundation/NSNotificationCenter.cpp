/*
 * Keeps a list of observations and delivers posted notifications to those whose name matches. The
 * addObserver forms all end in addEntry, which wraps the callback and gives it a unique id; the
 * postNotificationName forms all end in postNotification. That method copies the matching entries
 * under the mutex and calls them without it, so a callback may post, add or remove observers
 * itself.
 */
#include "platform/foundation/NSNotificationCenter.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"

NSNotification::NSNotification(std::string name, std::any object, std::shared_ptr<const Value> userInfo)
    : name_(std::move(name)), object_(std::move(object)), userInfo_(std::move(userInfo)) {}

std::string NSNotification::objectString() const {
  if (const auto* s = std::any_cast<std::string>(&object_)) return *s;
  // A string literal stored in std::any decays to const char*, so it needs its own case; a null
  // pointer reads as "".
  if (const auto* c = std::any_cast<const char*>(&object_)) return *c ? *c : "";
  return {};
}

const Value& NSNotification::userInfo() const {
  // Gives a reference that stays valid when the notification was posted without a value.
  static const Value null;
  return userInfo_ ? *userInfo_ : null;
}

NSNotificationCenter& NSNotificationCenter::defaultCenter() {
  // Not destroyed at exit, so static destructors can still use it.
  static auto* center = new NSNotificationCenter();
  return *center;
}

void NSNotificationCenter::addEntry(const void* observer, const std::string& name, DispatchQueue* queue,
                                    Delivery delivery) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::make_shared<Entry>(Entry{nextId_++, observer, name, queue, std::move(delivery)}));
}

void NSNotificationCenter::addObserver(const void* observer, const std::string& name, Block block) {
  addEntry(observer, name, nullptr, [block = std::move(block)](const NSNotification& n) {
    block(n);
    return true;
  });
}

std::shared_ptr<void> NSNotificationCenter::addObserverForName(const std::string& name, DispatchQueue* queue,
                                                               Block block) {
  // The token's address is the identity to pass to removeObserver. The centre does not hold the
  // token, and letting go of it does not end the observation.
  auto token = std::make_shared<int>(0);
  addEntry(token.get(), name, queue, [block = std::move(block)](const NSNotification& n) {
    block(n);
    return true;
  });
  return token;
}

void NSNotificationCenter::removeObserver(const void* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e->observer == observer; });
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e->observer == observer && e->name == name; });
}

bool NSNotificationCenter::hasObserver(const void* observer, const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const auto& e) { return e->observer == observer && (name.empty() || e->name == name); });
}

bool NSNotificationCenter::isRegistered(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
}

void NSNotificationCenter::removeEntry(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const auto& e) { return e->id == id; });
}

void NSNotificationCenter::postNotificationName(const std::string& name) { postNotificationName(name, {}); }

void NSNotificationCenter::postNotificationName(const std::string& name, std::any object) {
  postNotification(NSNotification(name, std::move(object), nullptr));
}

void NSNotificationCenter::postNotificationName(const std::string& name, std::any object, const Value& userInfo) {
  postNotification(NSNotification(name, std::move(object), std::make_shared<const Value>(userInfo)));
}

void NSNotificationCenter::postNotification(const NSNotification& notification) {
  // Shared pointers keep an entry alive while it is being called, even if its callback removes it.
  // Observers added during the post are not in this list and first hear the next one.
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_) {
      if (e->name.empty() || e->name == notification.name()) matching.push_back(e);
    }
  }
  for (const auto& e : matching) {
    // An observer removed by an earlier one in this same post is not called.
    if (!isRegistered(e->id)) continue;
    if (e->queue) {
      // The block may run after this call has returned, so it holds its own copy of the
      // notification. Registration is checked when queuing, not again when the block runs.
      auto copy = notification;
      e->queue->async([e, copy] { e->delivery(copy); });
      continue;
    }
    // False comes from a weak target that has gone. Its entry is dropped by id, since a new object
    // at the same address could share the observer pointer.
    if (!e->delivery(notification)) removeEntry(e->id);
  }
}
