#pragma once

#include <string>

// The application's sandbox: one home folder holding Documents, Library, Library/Caches,
// Library/Preferences and tmp. Chosen by `--home`, else the environment variable CHENGFAN_HOME, else a
// folder under the user's data folder ($XDG_DATA_HOME or ~/.local/share, then "chengfan").
class Sandbox final {
 public:
  // Takes `--home DIR` (or `--home=DIR`) from the command line when present.
  static void configureFromArguments(int argc, char** argv);
  // Makes `path` the home and creates its folders; every later path lies beneath it.
  static void setHome(const std::string& path);

  static std::string home();
  static std::string documents();
  static std::string library();
  static std::string caches();
  static std::string preferences();
  static std::string tmp();
};

// The familiar spellings.
inline std::string NSHomeDirectory() { return Sandbox::home(); }
inline std::string NSTemporaryDirectory() { return Sandbox::tmp() + "/"; }
