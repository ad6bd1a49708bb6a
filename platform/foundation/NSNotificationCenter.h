#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"

class DispatchQueue;

// A posted notification: a plain-string name, an optional object (a text, an id, a sender) and,
// for the platform's own notifications, a user-info value.
class NSNotification final {
 public:
  NSNotification(std::string name, std::any object, std::shared_ptr<const Value> userInfo);

  const std::string& name() const { return name_; }
  const std::any& object() const { return object_; }
  bool hasObject() const { return object_.has_value(); }
  // The object as T, or nullptr when it holds something else.
  template <class T>
  const T* objectAs() const {
    return std::any_cast<T>(&object_);
  }
  // The object as text when it holds a std::string (or a C string), else "".
  std::string objectString() const;
  const Value& userInfo() const;

 private:
  std::string name_;
  std::any object_;
  std::shared_ptr<const Value> userInfo_;
};

// The default notification centre. Delivery is synchronous on the posting thread, unless an
// observer asked for a queue. Observers are keyed by an identity pointer, so one call removes
// every observation of an observer.
class NSNotificationCenter final {
 public:
  using Block = std::function<void(const NSNotification&)>;

  static NSNotificationCenter& defaultCenter();

  // `observer` identifies the observation for removal; the block runs for every post of `name`
  // (every name when empty).
  void addObserver(const void* observer, const std::string& name, Block block);

  // Observation by a weak target: once the target has gone it is not called and is dropped.
  template <class T>
  void addObserver(const std::shared_ptr<T>& target, void (T::*selector)(const NSNotification&),
                   const std::string& name) {
    std::weak_ptr<T> weak = target;
    addEntry(target.get(), name, nullptr, [weak, selector](const NSNotification& n) {
      if (auto strong = weak.lock()) {
        ((*strong).*selector)(n);
        return true;
      }
      return false;
    });
  }

  // Like addObserverForName:object:queue:usingBlock:, the token is the observer to remove; with a
  // queue the block runs there instead of on the posting thread.
  std::shared_ptr<void> addObserverForName(const std::string& name, DispatchQueue* queue, Block block);

  void removeObserver(const void* observer);
  void removeObserver(const void* observer, const std::string& name);

  void postNotificationName(const std::string& name);
  void postNotificationName(const std::string& name, std::any object);
  void postNotificationName(const std::string& name, std::any object, const Value& userInfo);
  void postNotification(const NSNotification& notification);

  bool hasObserver(const void* observer, const std::string& name) const;

 private:
  using Delivery = std::function<bool(const NSNotification&)>;  // false: the target is gone
  struct Entry {
    std::uint64_t id;
    const void* observer;
    std::string name;
    DispatchQueue* queue;
    Delivery delivery;
  };
  void addEntry(const void* observer, const std::string& name, DispatchQueue* queue, Delivery delivery);
  bool isRegistered(std::uint64_t id) const;
  void removeEntry(std::uint64_t id);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};
