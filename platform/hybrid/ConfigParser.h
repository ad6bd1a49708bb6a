#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"

// Reads a container's "config.xml": preferences, the plug-in map, start-up plug-ins, allowed origins
// and the start page. Preference, feature and parameter names are kept in lower case.
class ConfigParser final {
 public:
  ConfigParser();
  ~ConfigParser();

  // False when the file cannot be read, is not well-formed XML or nests elements deeper than
  // Values::kMaxNesting; nothing is kept then.
  bool parseFile(const std::string& path);
  bool parseString(const std::string& xml);
  const std::string& error() const { return error_; }

  const Value& settings() const;  // lower-case name -> value text
  const std::map<std::string, std::string>& pluginsDict() const { return plugins_; }
  const std::vector<std::string>& startupPluginNames() const { return startup_; }
  const std::vector<std::string>& whitelistHosts() const { return origins_; }
  const std::string& startPage() const { return startPage_; }

 private:
  std::unique_ptr<Value> settings_;
  std::map<std::string, std::string> plugins_;
  std::vector<std::string> startup_;
  std::vector<std::string> origins_;
  std::string startPage_;
  std::string error_;
};
