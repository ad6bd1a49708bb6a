/*
 * Serves a resource folder: its information dictionary, deployment settings, localized strings and
 * file paths. Loading reads the two JSON files at once, while strings tables are parsed on first
 * use and cached by path. The settings returned are a merge of the deployment file and a list of
 * override patches, recomputed whenever either changes. One mutex in the implementation guards
 * this state; load and remerge leave locking to their callers.
 */
#include "platform/foundation/NSBundle.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "ChengfanPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

// A file that is absent, does not parse or holds something other than a dictionary gives an empty
// dictionary, so callers can search the result directly.
Value readObject(const std::string& path) {
  auto bytes = NSFileManager::defaultManager().contentsAtPath(path);
  if (!bytes) return Value::object();
  auto parsed = Values::parseJSON(Values::stringFromData(*bytes));
  return parsed && parsed->is_object() ? std::move(*parsed) : Value::object();
}

// Strips trailing slashes, except for the root "/", since callers append "/" and a name.
std::string cleanPath(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

using StringTable = std::map<std::string, std::string>;

// Encodes one code point in one to four bytes: 0xE9 gives 0xC3 0xA9. A lone surrogate has no UTF-8
// form and becomes U+FFFD.
void appendUtf8(std::string& out, char32_t code) {
  if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text form of a strings table: "key" = "value"; pairs between white space and C comments.
class StringsTableReader {
 public:
  explicit StringsTableReader(std::string_view text) : text_(text) {
    // Skips a UTF-8 byte order mark, which would otherwise be taken for the start of a key.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }

  // All or nothing: one malformed pair discards the whole table. The text may end only between
  // pairs, and the last of several equal keys wins.
  std::optional<StringTable> read() {
    StringTable table;
    while (skipBlank()) {
      if (pos_ == text_.size()) return table;
      std::string key;
      std::string value;
      if (!quoted(key) || !skipBlank() || !expect('=') || !skipBlank() || !quoted(value) ||
          !skipBlank() || !expect(';')) {
        return std::nullopt;
      }
      table[key] = std::move(value);
    }
    // Reached when a block comment between pairs is left open.
    return std::nullopt;
  }

 private:
  // False for a comment left open.
  bool skipBlank() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else if (text_.compare(pos_, 2, "//") == 0) {
        const auto end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const auto end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Advances only on a match.
  bool expect(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Reads exactly four hex digits, as in 00E9. A bad digit leaves the position moved, so a caller
  // that wants to go on must restore it.
  std::optional<char32_t> hexUnit() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      unit <<= 4;
      if (c >= '0' && c <= '9') unit |= static_cast<char32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') unit |= static_cast<char32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') unit |= static_cast<char32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return unit;
  }

  // Appends the decoded text to `out`; false when the opening or closing quote is missing or a
  // Unicode escape is malformed.
  bool quoted(std::string& out) {
    if (!expect('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return false;
      const char escaped = text_[pos_++];
      switch (escaped) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'U':
        case 'u': {
          auto unit = hexUnit();
          if (!unit) return false;
          char32_t code = *unit;
          // A pair of escaped surrogates is one character.
          if (code >= 0xD800 && code <= 0xDBFF && pos_ + 1 < text_.size() &&
              text_[pos_] == '\\' && (text_[pos_ + 1] == 'U' || text_[pos_ + 1] == 'u')) {
            const std::size_t mark = pos_;
            pos_ += 2;
            auto low = hexUnit();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              // For D83D followed by DE00: 0x3D shifted by 10 is 0xF400, plus 0x200 and 0x10000
              // gives 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              // The second escape is no low surrogate, so it is reread on its own; the high one
              // before it becomes U+FFFD.
              pos_ = mark;
            }
          }
          appendUtf8(out, code);
          break;
        }
        // Any other escaped character stands for itself, which covers the quote and the backslash.
        default: out += escaped; break;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

struct NSBundle::Impl {
  mutable std::mutex mutex;
  std::string path;
  Value info = Value::object();
  // The deployment file as read, kept apart from the merged result so that overrides can be
  // cleared without reading it again.
  Value baseDeployment = Value::object();
  // In order of arrival. Loading another folder does not empty this list, so overrides carry over
  // to it.
  std::vector<Value> patches;
  Value deployment = Value::object();
  std::map<std::string, StringTable> tables;  // by file path; a missing file maps to an empty table

  // Does not lock: the constructor runs before the object is shared, and setMainBundlePath holds
  // the mutex.
  void load(const std::string& folder) {
    path = cleanPath(folder);
    tables.clear();
    info = readObject(path + "/Info.json");
    baseDeployment = readObject(envOr("CHENGFAN_DEPLOYMENT", path + "/deployment.json"));
    remerge();
  }

  // Applies the patches in order, so later ones win. In a merge patch null removes a member:
  // {"a":1,"b":2} with {"a":null,"b":3} becomes {"b":3}. A patch that is no dictionary replaces
  // everything, hence the final check.
  void remerge() {
    Value merged = baseDeployment;
    for (const auto& patch : patches) merged.merge_patch(patch);
    deployment = merged.is_object() ? std::move(merged) : Value::object();
  }
};

NSBundle::NSBundle(std::string path) : impl_(std::make_unique<Impl>()) { impl_->load(path); }

NSBundle::~NSBundle() = default;

// The environment is read on the first call only; later moves go through setMainBundlePath. The
// bundle is never destroyed.
NSBundle& NSBundle::mainBundle() {
  static auto* bundle = new NSBundle(envOr("CHENGFAN_BUNDLE", CHENGFAN_RESOURCES_DIR));
  return *bundle;
}

void NSBundle::setMainBundlePath(const std::string& path) {
  NSBundle& bundle = mainBundle();
  std::lock_guard lock(bundle.impl_->mutex);
  bundle.impl_->load(path);
}

const std::string& NSBundle::bundlePath() const { return impl_->path; }

std::string NSBundle::pathForResource(const std::string& name, const std::string& type,
                                      const std::string& subdirectory) const {
  if (name.empty()) return {};
  std::string file = name;
  // Accepts the extension with or without its dot: "png" and ".png" name the same file.
  if (!type.empty()) file += type.front() == '.' ? type : "." + type;
  std::string root;
  {
    // Copies the path under the lock, so the file check below runs without it.
    std::lock_guard lock(impl_->mutex);
    root = impl_->path;
  }
  fs::path candidate = fs::path(root);
  if (!subdirectory.empty()) candidate /= subdirectory;
  candidate = (candidate / file).lexically_normal();
  // A name that climbs out of the bundle ("../", an absolute path) names no resource of it.
  const fs::path relative = candidate.lexically_relative(root);
  // With root "/b", the name "../x" normalizes to "/x", whose relative form "../x" begins with
  // ".." and is refused.
  if (relative.empty() || *relative.begin() == "..") return {};
  return NSFileManager::defaultManager().fileExistsAtPath(candidate.string()) ? candidate.string() : std::string();
}

// Looks for the key in the region's table, then the language's, then the one at the top of the
// bundle: for zh_CN that is zh_CN.lproj, zh.lproj and the bundle folder. The fallback works per
// key, so a regional table need hold only the entries that differ.
std::string NSBundle::localizedStringForKey(const std::string& key, const std::string& value,
                                            const std::string& table) const {
  if (key.empty()) return value;
  const std::string file = (table.empty() ? std::string("Localizable") : table) + ".strings";
  const std::string identifier = NSLocale::currentLocale().localeIdentifier();
  const std::string language = identifier.substr(0, identifier.find('_'));
  std::lock_guard lock(impl_->mutex);
  for (const std::string& folder : {identifier + ".lproj/", language + ".lproj/", std::string()}) {
    const std::string path = impl_->path + "/" + folder + file;
    auto cached = impl_->tables.find(path);
    if (cached == impl_->tables.end()) {
      StringTable read;
      if (auto bytes = NSFileManager::defaultManager().contentsAtPath(path)) {
        // The reader keeps only a view of its text, so it has to finish within this expression. A
        // malformed table is cached as empty and not read again until the bundle is reloaded.
        read = StringsTableReader(Values::stringFromData(*bytes)).read().value_or(StringTable());
      }
      cached = impl_->tables.emplace(path, std::move(read)).first;
    }
    auto found = cached->second.find(key);
    if (found != cached->second.end()) return found->second;
  }
  // Without a translation or a default, the key itself is shown.
  return value.empty() ? key : value;
}

const Value& NSBundle::infoDictionary() const { return impl_->info; }

// Gives null for an absent key.
Value NSBundle::objectForInfoDictionaryKey(const std::string& key) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->info.find(key);
  return it != impl_->info.end() ? *it : Value();
}

std::string NSBundle::bundleIdentifier() const {
  const Value identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
  return identifier.is_string() ? identifier.get<std::string>() : std::string();
}

const Value& NSBundle::deployment() const { return impl_->deployment; }

// Walks the dictionaries along a slash-separated path, ignoring empty parts, so "/api//host" finds
// "host" inside "api". A part that is absent, or sits below something other than a dictionary,
// gives "".
std::string NSBundle::deploymentString(const std::string& path) const {
  std::lock_guard lock(impl_->mutex);
  const Value* node = &impl_->deployment;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string key = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!key.empty()) {
      if (!node->is_object()) return {};
      auto it = node->find(key);
      if (it == node->end()) return {};
      node = &*it;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // Only strings and numbers have a text form here; booleans, null, arrays and dictionaries give
  // "".
  return node->is_string() || node->is_number() ? Values::description(*node) : std::string();
}

// Adds to the earlier overrides instead of replacing them.
void NSBundle::overrideDeployment(const Value& patch) {
  std::lock_guard lock(impl_->mutex);
  impl_->patches.push_back(patch);
  impl_->remerge();
}

void NSBundle::clearDeploymentOverrides() {
  std::lock_guard lock(impl_->mutex);
  impl_->patches.clear();
  impl_->remerge();
}
