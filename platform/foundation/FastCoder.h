#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "platform/foundation/ValueFwd.h"

// The compact binary archive of property-list values behind the ".fast" caches: a short magic
// header with a format version, then the value as CBOR (bytes stay bytes). Reading a damaged,
// truncated or foreign archive gives nothing; it never throws.
//
// Objects of registered classes are archived by class name with their properties, as the tagged
// dictionary {"$class": name, "$props": {...}}, so they can sit anywhere inside a value tree.
class FastCoder final {
 public:
  static Data dataWithRootObject(const Value& object);
  static std::optional<Value> objectWithData(const Data& data);

  // The archive written atomically to `path`; false when it could not be written.
  static bool archiveRootObject(const Value& object, const std::string& path);
  static std::optional<Value> unarchiveObjectWithFile(const std::string& path);

  // An array's archive put together from its elements' encodings: `arrayHeader` for the count, then
  // each element appended by `appendElement` (or copied from an earlier archive made this way), gives
  // the bytes dataWithRootObject gives the array. A writer that keeps the encodings of elements it
  // wrote before encodes only the new ones. appendElement adds nothing and answers false for an
  // element that cannot be archived.
  static Data arrayHeader(std::size_t count);
  static bool appendElement(const Value& element, Data& out);

  // Registers T under `className`: `encode` gives its properties, `decode` makes an object from
  // them (nullptr when they do not fit). A later registration of the same name replaces it.
  template <class T>
  static void registerClass(const std::string& className, std::function<Value(const T&)> encode,
                            std::function<std::shared_ptr<T>(const Value&)> decode) {
    registerErased(
        className, typeid(T),
        [encode = std::move(encode)](const void* object) { return encode(*static_cast<const T*>(object)); },
        [decode = std::move(decode)](const Value& props) -> std::shared_ptr<void> { return decode(props); });
  }

  // The tagged dictionary of a registered object; null when T is not registered.
  template <class T>
  static Value encodeObject(const T& object) {
    return encodeErased(typeid(T), &object);
  }

  // The object a tagged dictionary stands for; nullptr when it is not one of class T.
  template <class T>
  static std::shared_ptr<T> decodeObject(const Value& archived) {
    return std::static_pointer_cast<T>(decodeErased(typeid(T), archived));
  }

  // The class name of a tagged dictionary; "" for a plain value.
  static std::string classNameOf(const Value& archived);

 private:
  using ErasedEncode = std::function<Value(const void*)>;
  using ErasedDecode = std::function<std::shared_ptr<void>(const Value&)>;
  static void registerErased(const std::string& className, std::type_index type, ErasedEncode encode,
                             ErasedDecode decode);
  static Value encodeErased(std::type_index type, const void* object);
  static std::shared_ptr<void> decodeErased(std::type_index type, const Value& archived);
};
