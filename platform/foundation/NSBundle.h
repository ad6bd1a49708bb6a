#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The main bundle over resources/: Info.json (the information dictionary), deployment.json (the
// deployment values: hosts, keys, ids) and every other resource by name, type and sub-folder.
class NSBundle final {
 public:
  // resources/ of the source tree, or the folder named by CHENGFAN_BUNDLE.
  static NSBundle& mainBundle();
  // Points the main bundle at another folder (the installed resources, a test fixture).
  static void setMainBundlePath(const std::string& path);

  const std::string& bundlePath() const;
  // "" when there is no such resource. `type` is the extension without the dot ("" for none).
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& subdirectory = "") const;

  // The text of a key in a string table ("" names "Localizable"): <table>.strings in the
  // current locale's "<identifier>.lproj", then its "<language>.lproj", then the bundle itself.
  // A key found nowhere gives `value`, or the key itself when `value` is empty.
  // The files hold lines of "key" = "value"; with C comments and backslash escapes; a damaged file
  // counts as an empty table. Tables are read once per bundle object.
  std::string localizedStringForKey(const std::string& key, const std::string& value,
                                    const std::string& table = "") const;

  const Value& infoDictionary() const;
  Value objectForInfoDictionaryKey(const std::string& key) const;  // null when missing
  std::string bundleIdentifier() const;                            // "CFBundleIdentifier", or ""

  // deployment.json, or the file named by CHENGFAN_DEPLOYMENT, with test overrides on top.
  const Value& deployment() const;
  // The text at a "/"-separated path of the deployment values ("hosts/test"); "" when missing.
  // A number there gives its text.
  std::string deploymentString(const std::string& path) const;
  // Merges `patch` over the deployment values (tests point hosts at their fake servers), as a JSON
  // merge patch: objects merge key by key, null removes a key. Patches pile up until cleared.
  void overrideDeployment(const Value& patch);
  void clearDeploymentOverrides();

  explicit NSBundle(std::string path);
  ~NSBundle();
  NSBundle(const NSBundle&) = delete;
  NSBundle& operator=(const NSBundle&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
