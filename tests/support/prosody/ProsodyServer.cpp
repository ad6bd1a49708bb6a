/*
 * Starts a Prosody process on a private folder and ports, makes accounts in it and ends it again.
 * The constructor picks ports, has the configuration script write the settings, registers the
 * administrator while the server is still down, and then starts it. A start launches the process
 * and polls its sockets and its log until it is ready, choosing new ports if the old ones were
 * taken. Account changes run prosodyctl to its end and judge its exit status and output. The
 * process id ties it together: it is positive while a child is held and -1 once that child has
 * been reaped.
 */
#include "tests/support/prosody/ProsodyServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "ChengfanPaths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kFakeTimeLibrary = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

// mkdtemp replaces the X's inside the string itself and makes the folder for its owner alone, so
// the string returned is the real path. An empty TMPDIR counts as unset.
std::string makeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/chengfan-prosody-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Two digits for each byte, so 16 bytes give 32 characters; just the low 8 bits of each draw are
// used.
std::string randomHex(int bytes) {
  std::random_device device;
  static const char* const kDigits = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    const unsigned value = device() & 0xFF;
    text += kDigits[value >> 4];
    text += kDigits[value & 0xF];
  }
  return text;
}

// The result is in network byte order, ready for sin_addr. A host name such as "localhost" is
// refused, as inet_pton reads numbers only.
in_addr_t ipv4(const std::string& text) {
  in_addr address{};
  if (::inet_pton(AF_INET, text.c_str(), &address) != 1) throw std::runtime_error("not an IPv4 address: " + text);
  return address.s_addr;
}

// Two ports the kernel hands out now, both sockets held until both are chosen so the second is not
// the first again (Prosody refuses two services on one port). Either may be taken by someone else
// before Prosody binds it, which the start-up check notices.
std::pair<int, int> freePorts(const std::string& host) {
  int fds[2] = {-1, -1};
  int ports[2] = {0, 0};
  const auto closeAll = [&] {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  };
  for (int i = 0; i < 2; ++i) {
    fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ipv4(host);
    socklen_t length = sizeof address;
    // The port was left at 0, which makes bind pick a free one; getsockname then writes the chosen
    // port back into the address.
    if (fds[i] < 0 || ::bind(fds[i], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fds[i], reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closeAll();
      throw std::runtime_error("no free port");
    }
    ports[i] = ntohs(address.sin_port);
  }
  closeAll();
  return {ports[0], ports[1]};
}

bool accepts(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ipv4(host);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

bool acceptsLocal(const std::string& path) {
  sockaddr_un address{};
  // A path as long as sun_path would leave no room for its NUL. For shorter ones the zeroed
  // address supplies it, as copy() adds none.
  if (path.size() >= sizeof address.sun_path) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A file that does not exist reads as empty, which lets the start-up loop look at the log before
// the server has made it.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// substr would throw for a start beyond the end, which happens here when the text is shorter than
// the offset noted earlier.
std::string from(const std::string& text, std::size_t start) {
  return start < text.size() ? text.substr(start) : std::string();
}

// Blocks until the child is gone, going on after an interrupting signal. Death by a signal is
// reported as a shell does, 128 plus its number: SIGKILL (9) gives 137.
int waitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Runs a program to its end with both outputs into `output`; its exit status.
int runToEnd(const std::vector<std::string>& arguments, std::string& output) {
  int out[2];
  // Both ends close on exec, but the copies that dup2 makes do not: the program keeps its two
  // outputs and no stray pipe end.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  output.clear();
  char buffer[4096];
  // The output is drained before the wait, because a child that fills the pipe would block and
  // never exit. End of file comes once no process holds the write end, which is why the parent has
  // closed its own copy first.
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  return waitStatus(pid);
}

}  // namespace

ProsodyServer::ProsodyServer() : ProsodyServer(Config{}) {}

ProsodyServer::ProsodyServer(Config config)
    : config_(std::move(config)), folder_(makeTempDir()), adminPassword_(randomHex(16)) {
  // A constructor that throws gets no destructor call, so the folder has to be removed here. A
  // failed start leaves no process to end, since launch() reaps the child before it reports
  // failure.
  try {
    std::tie(c2sPort_, httpPort_) = freePorts(config_.host);
    configure();
    std::string output;
    if (prosodyctl({"register", kAdminUser, config_.domain, adminPassword_}, output) != 0) {
      throw std::runtime_error("prosodyctl could not make the admin account: " + output);
    }
    start();
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    throw;
  }
}

// The server has to be gone before its folder is, or it could still write into it.
ProsodyServer::~ProsodyServer() {
  if (running()) stop();
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// Built on the first call; if that throws, the next call tries again.
ProsodyServer& ProsodyServer::shared() {
  static ProsodyServer server;
  return server;
}

std::string ProsodyServer::log() const { return readFile(folder_ + "/prosody.log"); }

// The written configuration holds the ports, so it must be made anew whenever they change and
// before the process is launched. The key is passed along with the certificate and is not looked
// at without one.
void ProsodyServer::configure() {
  std::string output;
  std::vector<std::string> arguments = {std::string(CHENGFAN_SOURCE_DIR) + "/scripts/prosody-config",
                                        "--dir", folder_, "--domain", config_.domain, "--host", config_.host,
                                        "--c2s-port", std::to_string(c2sPort_), "--http-port",
                                        std::to_string(httpPort_), "--admin", adminJid(), "--log-level",
                                        config_.logLevel};
  if (!config_.tlsCertificate.empty()) {
    arguments.insert(arguments.end(), {"--tls-cert", config_.tlsCertificate, "--tls-key", config_.tlsKey});
  }
  const int status = runToEnd(arguments, output);
  if (status != 0) throw std::runtime_error("scripts/prosody-config failed: " + output);
}

// The private configuration goes ahead of the caller's arguments, so that the command works on
// this server's data and not on one installed on the machine.
int ProsodyServer::prosodyctl(const std::vector<std::string>& arguments, std::string& output) const {
  std::vector<std::string> command = {"prosodyctl", "--config", configPath()};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return runToEnd(command, output);
}

// The file is written again on each call, and the arguments carry its path rather than the
// password. A short write counts as a failure, since half a password would show up only later as a
// refused login.
std::vector<std::string> ProsodyServer::appServerArguments() const {
  const std::string passwordFile = folder_ + "/admin-password";
  const int fd = ::open(passwordFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string line = adminPassword_ + "\n";
  const bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + passwordFile);
  return {"--im-host",    address(),       "--im-port", std::to_string(c2sPort_),   "--im-domain",
          config_.domain, "--im-admin", adminJid(),  "--im-admin-password-file", passwordFile};
}

// With the server down, the exit status decides; through the shell the output must also contain
// "OK". Each command clears the output first, so after a refused password change lastError() holds
// that answer and not the earlier "User exists".
bool ProsodyServer::createAccount(const std::string& user, const std::string& password) {
  std::string output;
  bool done = false;
  if (!running()) {
    done = prosodyctl({"register", user, config_.domain, password}, output) == 0;
  } else {
    // As "register" does, an account that exists gets the new password.
    done = prosodyctl({"shell", "user", "create", jid(user), password}, output) == 0 &&
           output.find("OK") != std::string::npos;
    if (!done && output.find("User exists") != std::string::npos) {
      done = prosodyctl({"shell", "user", "password", jid(user), password}, output) == 0 &&
             output.find("OK") != std::string::npos;
    }
  }
  lastError_ = done ? std::string() : output;
  return done;
}

bool ProsodyServer::deleteAccount(const std::string& user) {
  std::string output;
  // Through the running server, which then ends the account's sessions ("Account deleted").
  const bool done = running() ? prosodyctl({"shell", "user", "delete", jid(user)}, output) == 0 &&
                                    output.find("OK") != std::string::npos
                              : prosodyctl({"deluser", jid(user)}, output) == 0;
  lastError_ = done ? std::string() : output;
  return done;
}

bool ProsodyServer::evaluate(const std::string& lua) {
  std::string output;
  const bool done = prosodyctl({"shell", ">" + lua}, output) == 0;
  lastError_ = done ? std::string() : output;
  return done;
}

// Up to three launches. A refused port leads to another pair and a new configuration, since the
// old file still names the old ports; with any other reason a further try would not help, so the
// loop ends and the reason goes into the exception.
void ProsodyServer::start() {
  if (running()) return;
  std::string why;
  // Configured on every start, as scripts/run does (which also takes in a file store from before).
  configure();
  // A port taken by someone else between choosing and binding: choose again, twice at most.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (launch(why)) return;
    if (why.find("Failed to open server port") == std::string::npos) break;
    std::tie(c2sPort_, httpPort_) = freePorts(config_.host);
    configure();
  }
  throw std::runtime_error("prosody did not start: " + why);
}

bool ProsodyServer::launch(std::string& why) {
  if (config_.clockAheadSeconds != 0 && !fs::exists(kFakeTimeLibrary)) {
    why = std::string(kFakeTimeLibrary) + " is missing (scripts/deps installs libfaketime)";
    return false;
  }
  const std::string logPath = folder_ + "/prosody.log";
  std::error_code ignored;
  // The log outlives a restart, so its length now marks where this start's lines begin. If it
  // holds 5000 bytes, whatever is searched below comes after byte 5000, and an earlier start's
  // "Activated service" cannot pass for this one's.
  const auto logStart = fs::exists(logPath) ? fs::file_size(logPath, ignored) : 0;
  const std::string outPath = folder_ + "/prosody.out";
  const std::string config = configPath();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A test binary that dies leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      ::dup2(out, STDOUT_FILENO);
      ::dup2(out, STDERR_FILENO);
    }
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    // Set after the fork, so the shifted clock applies to the server and not to the test process.
    if (config_.clockAheadSeconds != 0) {
      ::setenv("LD_PRELOAD", kFakeTimeLibrary, 1);
      ::setenv("FAKETIME", ("+" + std::to_string(config_.clockAheadSeconds) + "s").c_str(), 1);
      // Only the wall clock: its timers keep the machine's pace.
      ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    }
    ::execlp("prosody", "prosody", "--config", config.c_str(), "-F", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // With -F the server stays in the foreground and keeps this process id, so signals and waitpid
  // reach the server itself.
  pid_ = pid;

  // Ready when the client port and the admin shell's socket accept (accounts are made through the
  // shell; the socket may open after the ports) and this start's log claims both ports.
  const std::string c2sLine = "Activated service 'c2s' on [" + config_.host + "]:" + std::to_string(c2sPort_);
  const std::string httpLine = "Activated service 'http' on [" + config_.host + "]:" + std::to_string(httpPort_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child lives. Getting its id means it has exited and is already
    // reaped, so the id is dropped at once; a later kill() must not signal or wait for it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped();
      why = "it exited: " + readFile(outPath) + from(log(), logStart);
      return false;
    }
    const std::string thisStart = from(log(), logStart);
    // The process can still be running after it failed to open a port, so it is ended before
    // start() launches another over the same data.
    if (thisStart.find("Failed to open server port") != std::string::npos) {
      why = thisStart;
      kill();
      return false;
    }
    // A connection alone proves little, because a foreign process may hold the port and accept as
    // well; the log lines show that this server bound both.
    if (accepts(config_.host, c2sPort_) && thisStart.find(c2sLine) != std::string::npos &&
        thisStart.find(httpLine) != std::string::npos && acceptsLocal(folder_ + "/data/prosody.sock")) {
      return true;
    }
    ::poll(nullptr, 0, 10);
  }
  why = "not listening after 30 s: " + from(log(), logStart);
  kill();
  return false;
}

// The guard matters: kill(2) with -1 would signal every process this user may signal, and with 0
// the caller's own group. Waiting before reaped() makes sure the process has let go of its ports
// and files when this returns.
void ProsodyServer::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitStatus(pid_);
  reaped();
}

// The same order as kill(), but SIGTERM lets the server close down by itself first.
void ProsodyServer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitStatus(pid_);
  reaped();
}

// The faked clock's library makes a shared-memory object and a semaphore named after the process
// in the first program it is loaded into (the launcher that the server's script names), which then
// runs the interpreter in its place and never removes them: they would stay in /dev/shm.
void ProsodyServer::reaped() {
  if (config_.clockAheadSeconds != 0) {
    // The names need the old process id, so this comes before it is reset.
    const std::string pid = std::to_string(pid_);
    ::shm_unlink(("/faketime_shm_" + pid).c_str());
    ::sem_unlink(("/faketime_sem_" + pid).c_str());
  }
  pid_ = -1;
}
