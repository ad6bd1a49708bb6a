#pragma once

#include <string>

#include "platform/foundation/ValueFwd.h"

// The main bundle over resources/: Info.json (the information dictionary), deployment.json (the
// deployment values: hosts, keys, ids) and every other resource by name, type and sub-folder.
class NSBundle final {
 public:
  static NSBundle& mainBundle();
  // Points the main bundle at another folder (the installed resources, a test fixture).
  static void setMainBundlePath(const std::string& path);

  const std::string& bundlePath() const;
  // "" when there is no such resource. `type` is the extension without the dot ("" for none).
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& subdirectory = "") const;

  const Value& infoDictionary() const;
  Value objectForInfoDictionaryKey(const std::string& key) const;  // null when missing

  // deployment.json, or the file named by CHENGFAN_DEPLOYMENT, with test overrides on top.
  const Value& deployment() const;
  // The text at a "/"-separated path of the deployment values ("hosts/test"); "" when missing.
  std::string deploymentString(const std::string& path) const;
  // Merges `patch` over the deployment values (tests point hosts at their fake servers).
  void overrideDeployment(const Value& patch);
  void clearDeploymentOverrides();

  explicit NSBundle(std::string path);
  ~NSBundle();

 private:
  struct Impl;
  Impl* impl_;
};
