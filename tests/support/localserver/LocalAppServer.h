#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

// The real chengfan-server as a child process on a free 127.0.0.1 port, with its own temporary data
// folder (removed afterwards), for end-to-end tests; its sign-in limits and the longest wait for a
// password check are set past what a test binary sends from its one address. Ready once the server printed its listening
// line; its log goes to server.log in the data folder.
class LocalAppServer final {
 public:
  struct Config {
    bool seedDemo = true;
    std::string fixedSmsCode = "1234";
    std::vector<std::string> extraArguments;
    // The deadlines of the server's connections and its calendar stand still but for advanceClock.
    bool manualClock = false;
  };

  LocalAppServer();
  explicit LocalAppServer(Config config);
  ~LocalAppServer();
  LocalAppServer(const LocalAppServer&) = delete;
  LocalAppServer& operator=(const LocalAppServer&) = delete;

  int port() const { return port_; }
  std::string host() const;     // "127.0.0.1:<port>"
  std::string baseURL() const;  // "http://127.0.0.1:<port>" ("https" when started with TLS)
  const std::string& dataDir() const { return dataDir_; }
  pid_t pid() const { return pid_; }
  // The server's memory as the kernel counts it, in KiB: "VmRSS" what it holds now, "VmHWM" the most
  // it ever held; -1 when it is gone.
  long memoryKiB(const std::string& field = "VmRSS") const;
  std::string log() const;

  // The seeded demo sign-in.
  static constexpr const char* kDemoPhone = "+8613800000000";
  static constexpr const char* kDemoAccount = "demo";
  static constexpr const char* kDemoEnterprise = "cfdemo";
  static constexpr const char* kDemoUserId = "u10000";
  std::string demoPassword() const;

  // Points the client's deployment hosts at this server (same form as the fake server's).
  void pointDeploymentHere() const;

  // For tests that start the application as a user who signed in earlier: signs the user in on the
  // device (the demo user kDemoUserId by password, a seeded colleague "u100NN" by the SMS code) and
  // puts the session cookie into the client's shared cookie store, as the client's own sign-in
  // would. The user record of the answer; throws when the sign-in fails.
  nlohmann::json signInDevice(const std::string& bmrUserId, const std::string& deviceId = "device-test") const;
  // Puts a session token into the client's shared cookie store, as the server's Set-Cookie would.
  void useSessionOnDevice(const std::string& token) const;
  // The phone of seeded colleague `i` (1 to 36).
  static std::string colleaguePhone(int i);

  // A new text message in each thread "bulk<i>" of `threads` for the user (the thread made if new),
  // created at `created` seconds since 1970, written straight into the database in one transaction:
  // posting tens of thousands one by one takes minutes. The user's message tables must exist (the
  // user asked for the message list once).
  void storeBulkMessages(const std::string& bmrUserId, const std::vector<int>& threads,
                         std::int64_t created) const;

  // Moves the clock of the connections' deadlines and of the server's calendar on (a server started
  // with manualClock); returns once the server has moved it.
  void advanceClock(std::chrono::milliseconds by);

  // Reads the child's standard output up to a line that starts with `prefix`; false at its end.
  bool waitForLine(const std::string& prefix);
  // SIGKILL, reaped; the data folder stays.
  void kill();
  // SIGTERM (SIGKILL if it has not ended 30 s later) and the exit status.
  int stop();
  // A fresh process over the same data folder (and port when it is free again; else a new one).
  void restart(std::vector<std::string> extraArguments = {});

  // Runs the server binary with `arguments` to its end: exit status and both outputs.
  struct Run {
    int status = -1;
    std::string out;
    std::string err;
  };
  static Run runToEnd(const std::vector<std::string>& arguments);
  static std::string binary();
  // A new empty data folder under TMPDIR, as each server gets; the caller removes it.
  static std::string newDataDir();

 private:
  void start(std::vector<std::string> arguments);
  void closePipes();

  Config config_;
  std::string dataDir_;
  pid_t pid_ = -1;
  int stdout_ = -1;
  int clock_ = -1;  // the server's standard input, under manualClock
  std::string pending_;
  int port_ = 0;
  std::string scheme_ = "http";
};
