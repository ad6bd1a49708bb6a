#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/services/im/IMOptions.h"

// A real Prosody as a child process for tests: a private configuration (scripts/prosody-config) in a
// folder this fixture creates and removes, on free ports of its address (127.0.0.1 unless told), with
// its own data, pid file and log; plain XMPP on loopback, or required TLS with the given certificate,
// multi-user chat, message archive, HTTP file share, stream management, carbons, entity time,
// registration off. Ready once its client port accepts connections and its log says both ports are
// its own. Stopped (and the folder removed) when the object goes; a test binary
// that dies takes it along.
class ProsodyServer final {
 public:
  struct Config {
    std::string domain = "chengfan.test";
    std::string logLevel = "info";  // "debug" logs every stanza to prosody.log
    std::string host = "127.0.0.1";  // the IPv4 address it listens on
    // With both, clients must start TLS and are shown this certificate (PEM files).
    std::string tlsCertificate;
    std::string tlsKey;
    // Its clock runs this far ahead of the machine's (libfaketime, scripts/deps), as a server
    // elsewhere may.
    int clockAheadSeconds = 0;
  };

  ProsodyServer();
  explicit ProsodyServer(Config config);
  ~ProsodyServer();
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  // One server for the whole test binary, started on first use and stopped at exit. Tests that kill
  // or restart the server make their own instead.
  static ProsodyServer& shared();

  const std::string& domain() const { return config_.domain; }
  std::string mucDomain() const { return "conference." + config_.domain; }
  std::string uploadDomain() const { return "upload." + config_.domain; }
  static std::string host() { return "127.0.0.1"; }
  // Where this one listens (host() unless its configuration names another address).
  const std::string& address() const { return config_.host; }
  int c2sPort() const { return c2sPort_; }
  int httpPort() const { return httpPort_; }
  std::string jid(const std::string& user) const { return user + "@" + config_.domain; }

  // What a kit client of this server is started with, its users' stores under `storeDirectory`.
  IMOptions clientOptions(const std::string& storeDirectory) const {
    return clientOptions(config_.domain, c2sPort_, storeDirectory);
  }
  // The same for a server known only by its domain and client port (in a child process of a test).
  static IMOptions clientOptions(const std::string& domain, int c2sPort, const std::string& storeDirectory) {
    IMOptions options;
    options.appkey = "1100000000000000#chengfan";
    options.domain = domain;
    options.chatServer = host();
    options.chatPort = c2sPort;
    options.allowPlainOnLoopback = true;
    options.storeDirectory = storeDirectory;
    return options;
  }
  const std::string& folder() const { return folder_; }
  std::string configPath() const { return folder_ + "/prosody.cfg.lua"; }
  std::string log() const;

  // The server administrator (listed in "admins"), made with a random password at start.
  static constexpr const char* kAdminUser = "admin";
  std::string adminJid() const { return jid(kAdminUser); }
  const std::string& adminPassword() const { return adminPassword_; }

  // The local app server's options for this IM server (its administrator's password goes to a file
  // in this server's folder, readable by the owner only).
  std::vector<std::string> appServerArguments() const;

  // Accounts through prosodyctl with the private configuration; works while the server runs, and then
  // goes through the server (its database then has one writer; a deletion closes the account's
  // sessions). Making an account that exists sets its password. False (with prosodyctl's output in
  // lastError()) when prosodyctl refused.
  bool createAccount(const std::string& user, const std::string& password);
  bool deleteAccount(const std::string& user);
  const std::string& lastError() const { return lastError_; }
  // Runs one line of Lua inside the running server (prosodyctl shell); false with the output in
  // lastError() when it raised an error.
  bool evaluate(const std::string& lua);

  // From the next start() on, its clock runs this far ahead of the machine's (as Config).
  void setClockAheadSeconds(int seconds) { config_.clockAheadSeconds = seconds; }

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // SIGKILL, reaped; the data stays.
  void kill();
  // SIGTERM, waits for the exit; the data stays.
  void stop();
  // Configures (scripts/prosody-config) and starts again over the same data and ports; throws
  // std::runtime_error when it does not come up.
  void start();
  void restart() {
    if (running()) kill();
    start();
  }

 private:
  void configure();
  bool launch(std::string& why);
  // After the server's process was reaped.
  void reaped();
  int prosodyctl(const std::vector<std::string>& arguments, std::string& output) const;

  Config config_;
  std::string folder_;
  std::string adminPassword_;
  std::string lastError_;
  int c2sPort_ = 0;
  int httpPort_ = 0;
  pid_t pid_ = -1;
};
