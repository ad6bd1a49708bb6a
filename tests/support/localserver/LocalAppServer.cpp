/*
 * Runs the server binary as a child process and steers it through pipes and signals. Starting
 * builds the command line, forks, and reads the child's stdout until the listening line gives the
 * port and scheme from which the URLs are built. The same pipe later carries the answers to clock
 * moves, so unread text is kept between waits. Sign-in goes through the server's HTTP interface,
 * while bulk messages go straight into its SQLite file. Stopping reaps the child before the pipes
 * are closed, and the data folder outlives restarts until the object is destroyed.
 */
#include "tests/support/localserver/LocalAppServer.h"

#include <fcntl.h>
#include <poll.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <httplib.h>
#include <sqlite3.h>

#include "ChengfanPaths.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "server/Wire.h"

namespace fs = std::filesystem;

namespace {

// Reads both pipes to their ends side by side: a child that fills one while the other is read
// (a sanitizer's report on stderr, say) would otherwise wait for good.
void readBoth(int outFd, int errFd, std::string& out, std::string& err) {
  struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* texts[2] = {&out, &err};
  int stillOpen = 2;
  char buffer[4096];
  while (stillOpen > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only a hang-up and no input, so any event leads to a read; the
      // end then shows as 0 bytes.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --stillOpen;
      }
    }
  }
}

// Reaps the child and folds both ways of ending into one number, as shells do: exit code 3 gives
// 3, death by SIGKILL (9) gives 137.
int waitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// fork and exec with stdout to a pipe and stderr to `errPath` (or a second pipe when empty); stdin
// from a pipe when `inFd` is given.
pid_t spawn(const std::vector<std::string>& arguments, int& outFd, const std::string& errPath, int* errFd,
            int* inFd = nullptr) {
  int out[2];
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of other children, where a stray write end would hold
  // off end of file. dup2 clears the flag on the copies that become the child's standard streams.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (errFd && ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (inFd && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The argument array is built before the fork, because a child forked from a threaded process
  // should not allocate memory before exec.
  std::vector<char*> argv;
  const std::string program = LocalAppServer::binary();
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test binary that dies leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out[1], STDOUT_FILENO);
    if (inFd) ::dup2(in[0], STDIN_FILENO);
    if (errFd) {
      ::dup2(err[1], STDERR_FILENO);
    } else {
      // Appending keeps the log of an earlier run when a restart uses the same data folder.
      const int log = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // With the parent's copy of the write end closed, the child's exit shows up on this descriptor
  // as end of file.
  outFd = out[0];
  if (inFd) {
    ::close(in[0]);
    *inFd = in[1];
  }
  if (errFd) {
    ::close(err[1]);
    *errFd = err[0];
  }
  // The id comes back even when exec fails: the child then ends with status 127, and the caller
  // notices by the closed pipe.
  return pid;
}

}  // namespace

std::string LocalAppServer::binary() { return CHENGFAN_SERVER_BINARY; }

std::string LocalAppServer::newDataDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the XXXXXX in place, so the pattern becomes
  // the path that is returned.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/chengfan-server-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

LocalAppServer::LocalAppServer() : LocalAppServer(Config{}) {}

LocalAppServer::LocalAppServer(Config config) : config_(std::move(config)), dataDir_(newDataDir()) {
  start(config_.extraArguments);
}

LocalAppServer::~LocalAppServer() {
  if (pid_ > 0) stop();
  std::error_code ignored;
  fs::remove_all(dataDir_, ignored);
}

void LocalAppServer::start(std::vector<std::string> extra) {
  // port_ is 0 on the first start, which asks for a free port; later it holds the port last
  // printed, so a restart asks for the same one.
  std::vector<std::string> arguments = {"--data", dataDir_, "--host", "127.0.0.1", "--port",
                                        std::to_string(port_)};
  if (config_.seedDemo) arguments.insert(arguments.end(), {"--seed", "demo"});
  if (!config_.fixedSmsCode.empty()) arguments.insert(arguments.end(), {"--fixed-sms-code", config_.fixedSmsCode});
  // A test binary signs in and asks for codes from one address all day, a dozen at once at times, on a
  // machine whose load may make a password check take many times its usual cost; a test of the limits
  // or of the password queue sets its own (a later option wins).
  arguments.insert(arguments.end(), {"--sign-in-limit", "100000", "--password-wait-ms", "60000"});
  if (config_.manualClock) arguments.emplace_back("--manual-clock");
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  // Text left over from an earlier process must not be taken for the new one's.
  pending_.clear();
  // Without manualClock no input pipe is made, so clock_ stays -1 and the child inherits this
  // process's stdin.
  pid_ = spawn(arguments, stdout_, dataDir_ + "/server.log", nullptr, config_.manualClock ? &clock_ : nullptr);
  if (!waitForLine("chengfan-server listening on ")) {
    waitStatus(pid_);
    pid_ = -1;
    throw std::runtime_error("chengfan-server did not start: " + log());
  }
}

// Only whole lines are compared, since a read may end in the middle of one. Lines before the match
// are dropped, and what follows it stays in pending_ for the next wait.
bool LocalAppServer::waitForLine(const std::string& prefix) {
  for (;;) {
    std::size_t newline;
    while ((newline = pending_.find('\n')) != std::string::npos) {
      const std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (line.rfind(prefix, 0) == 0) {
        const auto colon = line.rfind(':');
        if (line.find("listening on ") != std::string::npos) {
          port_ = std::stoi(line.substr(colon + 1));
          const auto url = line.find("listening on ") + 13;
          scheme_ = line.substr(url, line.find("://", url) - url);
        }
        return true;
      }
    }
    char buffer[1024];
    const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
}

std::string LocalAppServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LocalAppServer::baseURL() const { return scheme_ + "://" + host(); }

std::string LocalAppServer::log() const {
  std::ifstream in(dataDir_ + "/server.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A status line looks like "VmRSS:   5120 kB": stol skips the blanks and stops at the unit, giving
// 5120. When the file cannot be opened, the loop ends at once and -1 is returned.
long LocalAppServer::memoryKiB(const std::string& field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// The password is what follows the 10 characters of "password: "; without the file or such a line
// the result is empty.
std::string LocalAppServer::demoPassword() const {
  std::ifstream in(dataDir_ + "/demo-sign-in.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("password: ", 0) == 0) return line.substr(10);
  }
  return {};
}

void LocalAppServer::pointDeploymentHere() const {
  // All three environments lead to this server. The port is read now, so after a restart that
  // moved to another port the override has to be made again.
  NSBundle::mainBundle().overrideDeployment(
      {{"server",
        {{"cloud_domain", "127.0.0.1"},
         {"hosts", {{"production", host()}, {"prerelease", host()}, {"test", host()}}}}}});
}

// Colleague 3 gets the last eight digits 10000411, as 3 * 137 = 411.
std::string LocalAppServer::colleaguePhone(int i) { return "+86139" + std::to_string(10000000 + i * 137); }

nlohmann::json LocalAppServer::signInDevice(const std::string& bmrUserId, const std::string& deviceId) const {
  const bool demo = bmrUserId == kDemoUserId;
  // "u10003" loses its letter and then 10000, which leaves colleague 3.
  const std::string phone = demo ? kDemoPhone : colleaguePhone(std::stoi(bmrUserId.substr(1)) - 10000);
  std::ifstream in(std::string(CHENGFAN_RESOURCES_DIR) + "/deployment.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto server = nlohmann::json::parse(text.str())["server"];
  // The access token and the body's cipher both derive from the deployment file's server section,
  // so these values must match what the server uses.
  const cfserver::SharedSecrets secrets{server["app_key_text"], server["hmac_key"], server["client_id"],
                                        server["stamp"]};
  httplib::Client http("127.0.0.1", port_);
  const std::string query = "?access_token=" + cfserver::expectedAccessToken(secrets);
  const auto post = [&](const std::string& action, const nlohmann::json& body) {
    auto result = http.Post(("/api/bmr/" + action + query).c_str(),
                            cfserver::encipher(body.dump(), secrets.appKeyText), "application/text;charset=utf-8");
    // An empty result means the request itself failed, so it is tested before the status is read.
    if (!result || result->status != 200) throw std::runtime_error(action + " failed on the local server");
    return std::move(result.value());
  };
  // A colleague's code has to be requested before the login; the login then sends
  // config_.fixedSmsCode, the value the server was started with.
  if (!demo) post("get-captcha", {{"phone", phone}, {"device_id", deviceId}});
  const auto answer = post("login", {{"login_type", demo ? "0" : "1"},
                                     {"user_code", phone},
                                     {"password", demo ? demoPassword() : config_.fixedSmsCode},
                                     {"device_id", deviceId},
                                     {"device_name", "test"}});
  // Parsing without exceptions turns a broken body into a non-object, so it ends in the error
  // below together with its text. HTTP 200 alone is not success: the code inside "data" must be 1.
  const auto envelope = nlohmann::json::parse(answer.body, nullptr, false);
  if (!envelope.is_object() || envelope["data"].value("code", 0) != 1) {
    throw std::runtime_error("cannot sign " + phone + " in: " + answer.body);
  }
  const std::string url = baseURL() + "/api/bmr/login";
  NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookies(
      NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", answer.get_header_value("Set-Cookie")}}, url), url);
  return envelope["data"]["user_info"];
}

void LocalAppServer::useSessionOnDevice(const std::string& token) const {
  // No request is made, so an invalid token goes unnoticed until the client uses it. The cookie's
  // Max-Age of 2592000 seconds is 30 days.
  const std::string url = baseURL() + "/api/bmr/login";
  NSHTTPCookieStorage::sharedHTTPCookieStorage().setCookies(
      NSHTTPCookie::cookiesWithResponseHeaderFields(
          {{"Set-Cookie", "cf_session=" + token + "; Path=/api/bmr; Max-Age=2592000; HttpOnly"}}, url),
      url);
}

void LocalAppServer::storeBulkMessages(const std::string& bmrUserId, const std::vector<int>& threads,
                                       std::int64_t created) const {
  sqlite3* db = nullptr;
  const std::string path = (std::filesystem::path(dataDir_) / "chengfan.db").string();
  const auto fail = [&](const char* what) {
    // The error text belongs to the connection, so it is copied before the connection is closed.
    const std::string message = std::string("storeBulkMessages: ") + what + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(message);
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail("open");
  // The server may be using the same database, so a lock is waited for up to 30 s instead of
  // failing at once.
  sqlite3_busy_timeout(db, 30000);
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO message_items (user, app_code, msg_type, content, created)"
                         " SELECT id, ?, 'text', ?, ? FROM users WHERE bmr_user_id = ?",
                         -1, &insert, nullptr) != SQLITE_OK) {
    fail("prepare");
  }
  // IMMEDIATE takes the write lock here, so no later insert has to compete for it.
  bool stored = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (std::size_t i = 0; stored && i < threads.size(); ++i) {
    const std::string code = "bulk" + std::to_string(threads[i]);
    const std::string content =
        nlohmann::json{{"content", "第 " + std::to_string(threads[i]) + " 条通知：请查看本周的审批与公告"}}
            .dump();
    sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, content.c_str(), -1, SQLITE_TRANSIENT);
    // Times rise by one second per message: two threads with `created` 100 are stored at 100 and
    // 101.
    sqlite3_bind_int64(insert, 3, created + static_cast<std::int64_t>(i));
    sqlite3_bind_text(insert, 4, bmrUserId.c_str(), -1, SQLITE_TRANSIENT);
    // For an unknown user the SELECT gives no row and the step still succeeds, so the change count
    // must be 1. The serial row has to follow directly, because last_insert_rowid() refers to the
    // message just added.
    stored =
        sqlite3_step(insert) == SQLITE_DONE && sqlite3_changes(db) == 1 &&
        sqlite3_exec(
            db,
            "INSERT INTO message_serials (sn, item) VALUES (lower(hex(randomblob(16))), last_insert_rowid())",
            nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_reset(insert);
  }
  // sqlite3_close refuses a connection with live statements, so this comes first. If an insert
  // failed, COMMIT is skipped and closing rolls the whole batch back.
  sqlite3_finalize(insert);
  if (!stored || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail("insert");
  sqlite3_close(db);
}

void LocalAppServer::advanceClock(std::chrono::milliseconds by) {
  // 1.5 seconds go to the server's stdin as the line "+1500". clock_ is -1 without manualClock and
  // after the pipes were closed.
  const std::string line = "+" + std::to_string(by.count()) + "\n";
  if (clock_ < 0 || ::write(clock_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("the server's clock is not this test's to move");
  }
  // Once the server says so, what goes by its calendar has moved on.
  if (!waitForLine("clock moved")) throw std::runtime_error("the server did not move its clock");
}

// Call this only after the child is reaped: it also resets pid_, which the wait needs and which
// tells the other methods that no server is running.
void LocalAppServer::closePipes() {
  ::close(stdout_);
  if (clock_ >= 0) ::close(clock_);
  clock_ = -1;
  pid_ = -1;
}

void LocalAppServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitStatus(pid_);
  closePipes();
}

int LocalAppServer::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  // A server holding a request it was told to stall never ends on SIGTERM (a test that failed
  // before killing it): after a while it is killed, so the test reports its failure instead of hanging.
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // The pidfd becomes readable when the process ends, which allows a wait with a time limit;
  // waitpid has none. Where it cannot be opened, the wait below is unlimited.
  if (exited >= 0) {
    pollfd ended{exited, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&ended, 1, 30000)) < 0 && errno == EINTR) {
    }
    // Only a timeout gives 0; the status is then 137 (128 + 9).
    if (ready == 0) ::kill(pid_, SIGKILL);
    ::close(exited);
  }
  const int status = waitStatus(pid_);
  closePipes();
  return status;
}

// The new process gets only the arguments passed here: config_.extraArguments belongs to the first
// start and is not added again.
void LocalAppServer::restart(std::vector<std::string> extraArguments) {
  if (pid_ > 0) stop();
  try {
    // The arguments are copied here so that they are still whole for a second attempt.
    start(extraArguments);
  } catch (const std::runtime_error&) {
    port_ = 0;  // the old port was taken meanwhile
    start(std::move(extraArguments));
  }
}

LocalAppServer::Run LocalAppServer::runToEnd(const std::vector<std::string>& arguments) {
  Run run;
  int out = -1;
  int err = -1;
  const pid_t pid = spawn(arguments, out, {}, &err);
  // Both pipes are drained before the wait, since a child blocked on a full pipe would never exit.
  readBoth(out, err, run.out, run.err);
  ::close(out);
  ::close(err);
  run.status = waitStatus(pid);
  return run;
}
