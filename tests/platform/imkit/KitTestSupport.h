#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "server/ImAdmin.h"
#include "tests/support/prosody/ProsodyServer.h"

// What several of the kit's tests share.
namespace kit_test {

// An environment variable of a child process of the test, "" when unset.
inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The shared Prosody's rooms and accounts, made as the local app server makes them.
inline cfserver::ImAdmin& roomAdmin() {
  static cfserver::ImAdmin* admin = [] {
    ProsodyServer& s = ProsodyServer::shared();
    cfserver::ImServerSettings settings;
    settings.port = s.c2sPort();
    settings.domain = s.domain();
    settings.adminJid = s.adminJid();
    settings.adminPassword = s.adminPassword();
    return new cfserver::ImAdmin(settings);
  }();
  return *admin;
}

}  // namespace kit_test
