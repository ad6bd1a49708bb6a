#include "platform/foundation/NSBundle.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "ChengfanPaths.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

Value readObject(const std::string& path) {
  auto bytes = NSFileManager::defaultManager().contentsAtPath(path);
  if (!bytes) return Value::object();
  auto parsed = Values::parseJSON(Values::stringFromData(*bytes));
  return parsed && parsed->is_object() ? std::move(*parsed) : Value::object();
}

std::string cleanPath(const std::string& path) {
  std::string text = fs::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

struct NSBundle::Impl {
  mutable std::mutex mutex;
  std::string path;
  Value info = Value::object();
  Value baseDeployment = Value::object();
  std::vector<Value> patches;
  Value deployment = Value::object();

  void load(const std::string& folder) {
    path = cleanPath(folder);
    info = readObject(path + "/Info.json");
    baseDeployment = readObject(envOr("CHENGFAN_DEPLOYMENT", path + "/deployment.json"));
    remerge();
  }

  void remerge() {
    Value merged = baseDeployment;
    for (const auto& patch : patches) merged.merge_patch(patch);
    deployment = merged.is_object() ? std::move(merged) : Value::object();
  }
};

NSBundle::NSBundle(std::string path) : impl_(std::make_unique<Impl>()) { impl_->load(path); }

NSBundle::~NSBundle() = default;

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
  if (!type.empty()) file += type.front() == '.' ? type : "." + type;
  std::string root;
  {
    std::lock_guard lock(impl_->mutex);
    root = impl_->path;
  }
  fs::path candidate = fs::path(root);
  if (!subdirectory.empty()) candidate /= subdirectory;
  candidate = (candidate / file).lexically_normal();
  // A name that climbs out of the bundle ("../", an absolute path) names no resource of it.
  const fs::path relative = candidate.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return {};
  return NSFileManager::defaultManager().fileExistsAtPath(candidate.string()) ? candidate.string() : std::string();
}

const Value& NSBundle::infoDictionary() const { return impl_->info; }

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
  return node->is_string() || node->is_number() ? Values::description(*node) : std::string();
}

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
