#pragma once

#include <string>

// The chat kit's resource bundle, "TolvaneResource.bundle" in the main bundle: its pictures go by
// paths that begin with the bundle's name, its texts by key.
namespace ChatKitResources {

inline constexpr const char* kBundleName = "TolvaneResource";
inline constexpr const char* kBundleExtension = "bundle";

// "" when the main bundle holds no such bundle.
std::string bundlePath();
// The kit's localised text of a key, default table, empty default: the key itself when the table
// lacks it, "" when the bundle is missing.
std::string localizedString(const std::string& key);

}  // namespace ChatKitResources
