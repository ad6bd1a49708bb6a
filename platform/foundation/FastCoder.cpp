/*
 * Turns value trees into CBOR behind a five-byte header and back, and maps registered C++ types to
 * tagged dictionaries inside such trees. Writers signal failure with empty data, which
 * archiveRootObject checks before it touches the disk; readers compare the header before any CBOR
 * is parsed. The object half goes through one process-wide registry, looked up by type when
 * encoding and by class name when decoding, so a class must be registered before either works.
 */
#include "platform/foundation/FastCoder.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {'C', 'F', 'A', 'R'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = kMagic.size() + 1;
constexpr const char* kClassKey = "$class";
constexpr const char* kPropsKey = "$props";

// One registered class with its type erased: the callbacks take or return void pointers, and
// `type` records what those pointers really are.
struct ClassEntry {
  std::type_index type = typeid(void);
  std::string name;
  std::function<Value(const void*)> encode;
  std::function<std::shared_ptr<void>(const Value&)> decode;
};

struct Registry {
  std::mutex mutex;
  // Shared, so a coder holds its class while it runs without the lock (a class may archive another)
  // and without copying it.
  std::map<std::string, std::shared_ptr<const ClassEntry>> byName;
  std::map<std::type_index, std::shared_ptr<const ClassEntry>> byType;
};

// Allocated once and never destroyed, so static destructors that run at exit can still use it.
Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

}  // namespace

Data FastCoder::dataWithRootObject(const Value& object) {
  // What could not be read back is not written (and the writer recurses per level).
  if (Values::nestingDepth(object) > static_cast<std::size_t>(Values::kMaxNesting)) return {};
  Data out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  try {
    // to_cbor appends after the header already in `out`; if it throws midway, the partial archive
    // is dropped.
    Value::to_cbor(object, out);
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

// Must match the head to_cbor writes for an array of this size. A count of 5 gives the single byte
// 0x85; 300 (0x012C) does not fit one byte, so it gives 0x99 0x01 0x2C.
Data FastCoder::arrayHeader(std::size_t count) {
  Data out(kMagic.begin(), kMagic.end());
  out.push_back(kVersion);
  // CBOR's array head, as the value writer makes it: the count in the fewest bytes, big-endian.
  const auto append = [&out](std::uint8_t head, std::uint64_t number, int bytes) {
    out.push_back(head);
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(number >> shift));
  };
  if (count <= 0x17) {
    out.push_back(static_cast<std::uint8_t>(0x80 + count));
  } else if (count <= 0xFF) {
    append(0x98, count, 1);
  } else if (count <= 0xFFFF) {
    append(0x99, count, 2);
  } else if (count <= 0xFFFFFFFFu) {
    append(0x9A, count, 4);
  } else {
    append(0x9B, count, 8);
  }
  return out;
}

bool FastCoder::appendElement(const Value& element, Data& out) {
  // Inside the array the element sits one level deeper than it would alone.
  if (Values::nestingDepth(element) + 1 > static_cast<std::size_t>(Values::kMaxNesting)) return false;
  const std::size_t size = out.size();
  try {
    Value::to_cbor(element, out);
  } catch (const std::exception&) {
    // Cuts off whatever was written before the throw, so `out` still ends after the previous
    // element.
    out.resize(size);
    return false;
  }
  return true;
}

std::optional<Value> FastCoder::objectWithData(const Data& data) {
  // The size test comes first because the later ones read bytes 0 to 4; a header with no value
  // after it is rejected too.
  if (data.size() <= kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), data.begin()) ||
      data[kMagic.size()] != kVersion) {
    return std::nullopt;
  }
  // The shared reader limits nesting, so a hostile file cannot exhaust the stack.
  return Values::parseCBOR(data.data() + kHeaderSize, data.data() + data.size());
}

bool FastCoder::archiveRootObject(const Value& object, const std::string& path) {
  const Data data = dataWithRootObject(object);
  return !data.empty() && NSFileManager::defaultManager().createFileAtPath(path, data);
}

std::optional<Value> FastCoder::unarchiveObjectWithFile(const std::string& path) {
  auto data = NSFileManager::defaultManager().contentsAtPath(path);
  if (!data) return std::nullopt;
  return objectWithData(*data);
}

// Only a dictionary with exactly these two keys counts as tagged; one more key makes it a plain
// value.
std::string FastCoder::classNameOf(const Value& archived) {
  if (!archived.is_object() || archived.size() != 2) return {};
  const auto name = archived.find(kClassKey);
  if (name == archived.end() || !name->is_string() || !archived.contains(kPropsKey)) return {};
  return name->get<std::string>();
}

void FastCoder::registerErased(const std::string& className, std::type_index type, ErasedEncode encode,
                               ErasedDecode decode) {
  auto entry = std::make_shared<const ClassEntry>(ClassEntry{type, className, std::move(encode), std::move(decode)});
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // When the name moves to another type, the former type must stop encoding under it. This runs
  // before the insertions, since with an unchanged type it would otherwise erase the new entry.
  if (auto old = r.byName.find(className); old != r.byName.end()) r.byType.erase(old->second->type);
  r.byName[className] = entry;
  r.byType[type] = std::move(entry);
}

Value FastCoder::encodeErased(std::type_index type, const void* object) {
  std::shared_ptr<const ClassEntry> entry;
  {
    // The lock covers the lookup only: the mutex is not recursive, so an encode callback that
    // archives a nested object would deadlock on it.
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.byType.find(type);
    if (it == r.byType.end()) return nullptr;
    entry = it->second;
  }
  try {
    Value archived = Value::object();
    auto& fields = archived.get_ref<Value::object_t&>();
    fields.emplace(kClassKey, entry->name);
    fields.emplace(kPropsKey, entry->encode(object));
    return archived;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<void> FastCoder::decodeErased(std::type_index type, const Value& archived) {
  const std::string name = classNameOf(archived);
  if (name.empty()) return nullptr;
  std::shared_ptr<const ClassEntry> entry;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.byName.find(name);
    // decodeObject casts the returned void pointer to T unchecked, so an entry of another type has
    // to be refused here.
    if (it == r.byName.end() || it->second->type != type) return nullptr;
    entry = it->second;
  }
  try {
    return entry->decode(archived.at(kPropsKey));
  } catch (const std::exception&) {
    return nullptr;
  }
}
