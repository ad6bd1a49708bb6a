#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The readers of the ".fast" caches and stores. A file is read only when its value has the shape
// its readers rely on: a file that does not read, or whose value or any element has another shape,
// is unreadable. It is removed and nothing comes back, so the reader starts as without it and asks
// the server, whose answer writes the file anew (kept, one wrong element broke a screen at every
// start, as nothing ever replaced the file).
namespace CacheFiles {

std::optional<Value> read(const std::string& path, const std::function<bool(const Value&)>& fits);

// An array whose every element is a dictionary: the shape of the cached lists.
bool isRecordList(const Value& value);
// An array whose elements are all arrays of dictionaries: department paths.
bool isPathList(const Value& value);

}  // namespace CacheFiles
