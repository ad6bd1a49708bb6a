/*
 * Chooses one home folder for the process and derives the other paths from it. The home is settled
 * by setHome, directly or through the command line, or else by the first path request, which falls
 * back on the environment. Either way it is made absolute and its subfolders are created.
 */
#include "platform/foundation/Sandbox.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

std::mutex g_mutex;
std::string g_home;  // guarded by g_mutex; empty until first chosen

std::string nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset.
  return value && *value ? std::string(value) : std::string();
}

std::string userHome() {
  std::string home = nonEmptyEnv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string defaultHome() {
  std::string home = nonEmptyEnv("CHENGFAN_HOME");
  if (!home.empty()) return home;
  // XDG asks to ignore a relative data folder.
  std::string data = nonEmptyEnv("XDG_DATA_HOME");
  // With HOME=/home/u and XDG_DATA_HOME=data, the result is /home/u/.local/share/chengfan.
  if (data.empty() || data.front() != '/') data = userHome() + "/.local/share";
  return data + "/chengfan";
}

// Works on the text alone, without resolving symbolic links: "/a/../b//" becomes "/b", and "/"
// stays as it is.
std::string normalised(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

void createFolders(const std::string& home) {
  for (const char* sub : {"Documents", "Library/Caches", "Library/Preferences", "tmp"}) {
    std::error_code ec;
    // Errors are dropped, so a folder that could not be made shows up only when something uses it.
    fs::create_directories(fs::path(home) / sub, ec);
  }
}

std::string currentHome() {
  std::lock_guard lock(g_mutex);
  if (g_home.empty()) {
    g_home = normalised(defaultHome());
    createFolders(g_home);
  }
  return g_home;
}

}  // namespace

void Sandbox::configureFromArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    // A trailing `--home` without a value is passed over; the first usable option ends the search.
    if (std::strcmp(argv[i], "--home") == 0 && i + 1 < argc && argv[i + 1] && *argv[i + 1]) {
      setHome(argv[i + 1]);
      return;
    }
    if (std::strncmp(argv[i], "--home=", 7) == 0 && argv[i][7] != '\0') {
      setHome(argv[i] + 7);
      return;
    }
  }
}

void Sandbox::setHome(const std::string& path) {
  if (path.empty()) return;
  const std::string home = normalised(path);
  // Done before the home is published, so other threads do not get the new path before its folders
  // have been attempted.
  createFolders(home);
  std::lock_guard lock(g_mutex);
  g_home = home;
}

std::string Sandbox::home() { return currentHome(); }
std::string Sandbox::documents() { return currentHome() + "/Documents"; }
std::string Sandbox::library() { return currentHome() + "/Library"; }
std::string Sandbox::caches() { return currentHome() + "/Library/Caches"; }
std::string Sandbox::preferences() { return currentHome() + "/Library/Preferences"; }
std::string Sandbox::tmp() { return currentHome() + "/tmp"; }
