#include "platform/foundation/NSUserDefaults.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace {

// The file name follows the bundle identifier, as the platform names preference files.
std::string preferencesPath() {
  std::string identifier = NSBundle::mainBundle().bundleIdentifier();
  if (identifier.empty() || identifier.find('/') != std::string::npos) identifier = "defaults";
  return Sandbox::preferences() + "/" + identifier + ".defaults";
}

// Leading white space, an optional sign and the digits that follow, as the platform reads a
// number out of a text ("12abc" → 12, "abc" → 0).
long long leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

DispatchQueue& writerQueue() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::createSerial("defaults.writer"));
  return **queue;
}

}  // namespace

struct NSUserDefaults::Impl {
  // Lock order: writeMutex, then mutex. writeMutex keeps file writes in the order of their snapshots.
  mutable std::mutex mutex;
  std::mutex writeMutex;
  bool loaded = false;
  std::string path;
  Value stored = Value::object();
  Value registered = Value::object();
  bool dirty = false;
  bool writeScheduled = false;
  int batches = 0;  // open Batch objects; writes wait while there are any

  void loadLocked() {
    if (loaded) return;
    path = preferencesPath();
    auto archived = FastCoder::unarchiveObjectWithFile(path);
    // A damaged or foreign file reads as an empty store; the next write replaces it.
    stored = archived && archived->is_object() ? std::move(*archived) : Value::object();
    loaded = true;
    dirty = false;
  }

  Value lookup(const std::string& key) {
    std::lock_guard lock(mutex);
    loadLocked();
    if (auto it = stored.find(key); it != stored.end()) return *it;
    if (auto it = registered.find(key); it != registered.end()) return *it;
    return nullptr;
  }

  void changed() {
    // Called with `mutex` held.
    dirty = true;
    if (writeScheduled || batches > 0) return;
    writeScheduled = true;
    writerQueue().async([this] {
      {
        std::lock_guard lock(mutex);
        writeScheduled = false;
      }
      flush(false);
    });
  }

  // Writes what changed; while a batch is open only when `evenInBatch` (the batch's end writes).
  bool flush(bool evenInBatch) {
    std::lock_guard writeLock(writeMutex);
    Value snapshot;
    std::string target;
    {
      std::lock_guard lock(mutex);
      if (!loaded || !dirty || (batches > 0 && !evenInBatch)) return true;
      snapshot = stored;
      target = path;
      dirty = false;
    }
    if (FastCoder::archiveRootObject(snapshot, target)) return true;
    std::lock_guard lock(mutex);
    if (target == path) dirty = true;  // try again with the next change or synchronize()
    return false;
  }
};

NSUserDefaults::NSUserDefaults() : impl_(std::make_unique<Impl>()) {}
NSUserDefaults::~NSUserDefaults() {
  impl_->flush(true);
  // A write still queued refers to this store; let it finish first.
  writerQueue().sync([] {});
}

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
  // One object for the process: code may keep the reference; a reset replaces only its contents.
  static NSUserDefaults* defaults = [] {
    auto* created = new NSUserDefaults();
    // What a batch still holds back is written too.
    std::atexit([] { standardUserDefaults().impl_->flush(true); });
    return created;
  }();
  return *defaults;
}

void NSUserDefaults::resetStandardUserDefaults() {
  Impl& impl = *standardUserDefaults().impl_;
  std::lock_guard writeLock(impl.writeMutex);
  Value snapshot;
  std::string target;
  {
    std::lock_guard lock(impl.mutex);
    if (impl.loaded && impl.dirty) {
      snapshot = impl.stored;
      target = impl.path;
    }
    impl.loaded = false;
    impl.dirty = false;
    impl.path.clear();
    impl.stored = Value::object();
    impl.registered = Value::object();
  }
  // Changes not yet written go where they belonged, as a process ending normally writes them.
  if (!target.empty()) FastCoder::archiveRootObject(snapshot, target);
}

Value NSUserDefaults::objectForKey(const std::string& key) const { return impl_->lookup(key); }

bool NSUserDefaults::hasObjectForKey(const std::string& key) const { return !impl_->lookup(key).is_null(); }

std::string NSUserDefaults::stringForKey(const std::string& key) const {
  const Value value = impl_->lookup(key);
  if (value.is_string() || value.is_number() || value.is_boolean()) return Values::description(value);
  return {};
}

long long NSUserDefaults::integerForKey(const std::string& key) const {
  const Value value = impl_->lookup(key);
  if (value.is_number()) return Values::wholeNumber<long long>(value, 0);
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return leadingInteger(value.get<std::string>());
  return 0;
}

double NSUserDefaults::doubleForKey(const std::string& key) const {
  const Value value = impl_->lookup(key);
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_string()) return std::strtod(value.get<std::string>().c_str(), nullptr);
  return 0.0;
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
  const Value value = impl_->lookup(key);
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (strcasecmp(text.c_str(), "yes") == 0 || strcasecmp(text.c_str(), "true") == 0) return true;
    return leadingInteger(text) != 0;
  }
  return false;
}

Value NSUserDefaults::dictionaryForKey(const std::string& key) const {
  Value value = impl_->lookup(key);
  return value.is_object() ? value : Value();
}

Value NSUserDefaults::arrayForKey(const std::string& key) const {
  Value value = impl_->lookup(key);
  return value.is_array() ? value : Value();
}

Data NSUserDefaults::dataForKey(const std::string& key) const {
  return Values::dataOf(impl_->lookup(key)).value_or(Data());
}

void NSUserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.is_null() || value.is_discarded()) {
    removeObjectForKey(key);
    return;
  }
  std::lock_guard lock(impl_->mutex);
  impl_->loadLocked();
  impl_->stored[key] = value;
  impl_->changed();
}

void NSUserDefaults::setString(const std::string& value, const std::string& key) { setObject(Value(value), key); }
void NSUserDefaults::setInteger(long long value, const std::string& key) { setObject(Value(value), key); }
void NSUserDefaults::setDouble(double value, const std::string& key) { setObject(Value(value), key); }
void NSUserDefaults::setBool(bool value, const std::string& key) { setObject(Value(value), key); }
void NSUserDefaults::setData(const Data& value, const std::string& key) { setObject(Values::dataValue(value), key); }

void NSUserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(impl_->mutex);
  impl_->loadLocked();
  if (impl_->stored.erase(key) > 0) impl_->changed();
}

void NSUserDefaults::registerDefaults(const Value& dictionary) {
  if (!dictionary.is_object()) return;
  std::lock_guard lock(impl_->mutex);
  for (const auto& [key, value] : dictionary.items()) impl_->registered[key] = value;
}

bool NSUserDefaults::synchronize() { return impl_->flush(false); }

NSUserDefaults::Batch::Batch() {
  Impl& impl = *standardUserDefaults().impl_;
  std::lock_guard lock(impl.mutex);
  ++impl.batches;
}

NSUserDefaults::Batch::~Batch() {
  Impl& impl = *standardUserDefaults().impl_;
  std::lock_guard lock(impl.mutex);
  if (--impl.batches > 0 || !impl.dirty) return;
  impl.changed();
}

Value NSUserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(impl_->mutex);
  impl_->loadLocked();
  return impl_->stored;
}
