// The local app server under 50 concurrent clients, each on its own keep-alive connection with its own
// session: reads and writes, beside a floor of the same HTTP library answering a fixed body after
// deciphering the request. Floor and server take turns of the same length, in an order shuffled each
// round, so the load of a shared machine falls on both alike; the ratio of each round is the server's
// rate over the floor's in that round, and the median of the rounds is held against the goal. Every
// client sends until the turn's end, so all 50 stay at work to the last request (turns of a fixed
// number of requests ended with the last clients alone, quick requests that were not the load).
// Every turn starts after a short rest, so that it does not pay for the turn before it (on a virtual
// machine the disk's flushes of a write turn slowed the first requests of the next turn, whichever
// program served it). Prints requests per second, the median and the 99th percentile of all the
// server's requests, and whether each goal is met. Then the server's reads again with 2,000 idle and
// 100 slow connections held (reopened as the server cuts them), beside the same reads without them:
// the held connections must not make a client wait. Last, one client's reads, one after another,
// beside 128 sign-ins at once from one address and beside 128 answers of a 16 MiB object that one
// address asked for and never reads, each in turns with the same reads alone, the floor: the read's
// latency beside them against its latency alone.
// Then 36 signed-in users' avatar uploads at once, alone and beside strangers' uploads of 1 MiB held
// open from 16 addresses of 32 connections: every one must be stored.
//   chengfan_server_load_bench [ROUNDS [TURN_MS [reads|writes|held|signins|answers|uploads]]]
//   (the last to profile one kind)
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <deque>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "ChengfanPaths.h"
#include "server/Wire.h"
#include "bench/server/LoadCrowds.h"
#include "tests/server/RawConnection.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;
using load_crowds::Clock;
using load_crowds::HeldConnections;
using load_crowds::SignInCrowd;
using load_crowds::UnreadAnswers;
using load_crowds::UploadFlood;

constexpr int kClients = 50;
constexpr std::chrono::milliseconds kRestBeforeTurn{150};

cfserver::SharedSecrets secrets() {
  std::ifstream in(std::string(CHENGFAN_RESOURCES_DIR) + "/deployment.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto server = Json::parse(text.str())["server"];
  return {server["app_key_text"], server["hmac_key"], server["client_id"], server["stamp"]};
}

struct Figures {
  double perSecond = 0;
  std::vector<double> latencies;
  int failures = 0;
};

double percentile(std::vector<double> values, int which) {
  std::sort(values.begin(), values.end());
  return values[values.size() * static_cast<std::size_t>(which) / 100];
}

// The machine is shared: its load is printed with the figures.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

double median(std::vector<double> values) { return percentile(std::move(values), 50); }

// 50 clients, each connected beforehand and sending its requests one after another until the turn
// ends; all at once. The connections are closed after each turn: a kept one would hold one of the
// server's workers.
class Clients {
 public:
  Clients(int port, const std::vector<std::string>& sessions, std::vector<std::string> bodies, const std::string& target)
      : port_(port), sessions_(sessions), bodies_(std::move(bodies)), target_(target) {}

  Figures run(std::chrono::milliseconds length) {
    std::this_thread::sleep_for(kRestBeforeTurn);
    Figures figures;
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    Clock::time_point end;  // written before `go`
    std::vector<std::thread> threads;
    const auto failed = [&](const httplib::Result& result) {
      if (result && result->status == 200 && result->body.find("\"code\":1") != std::string::npos) return;
      if (failures++ == 0) {
        std::fprintf(stderr, "%s failed: %s\n", target_.substr(0, target_.find('?')).c_str(),
                     result ? (std::to_string(result->status) + " " + result->body).c_str()
                            : httplib::to_string(result.error()).c_str());
      }
    };
    for (int c = 0; c < kClients; ++c) {
      threads.emplace_back([&, c] {
        const auto index = static_cast<std::size_t>(c);
        httplib::Client http("127.0.0.1", port_);
        http.set_keep_alive(true);
        http.set_tcp_nodelay(true);
        httplib::Headers headers;
        if (!sessions_.empty()) headers.emplace("Cookie", "cf_session=" + sessions_[index]);
        // Connected before the clock starts: a burst of 50 connects overflows the library's short
        // accept queue on both sides alike, and a dropped SYN costs a second that is not the work measured.
        failed(http.Post(target_.c_str(), headers, bodies_[index], "application/text"));
        ++ready;
        while (!go) std::this_thread::yield();
        for (auto started = Clock::now(); started < end;) {
          const auto result = http.Post(target_.c_str(), headers, bodies_[index], "application/text");
          const auto answered = Clock::now();
          latencies[index].push_back(std::chrono::duration<double, std::milli>(answered - started).count());
          failed(result);
          started = answered;
        }
      });
    }
    while (ready < kClients) std::this_thread::yield();
    const auto started = Clock::now();
    end = started + length;
    go = true;
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    for (const auto& each : latencies) figures.latencies.insert(figures.latencies.end(), each.begin(), each.end());
    figures.perSecond = static_cast<double>(figures.latencies.size()) / seconds;
    figures.failures = failures.load();
    return figures;
  }

 private:
  int port_;
  std::vector<std::string> sessions_;
  std::vector<std::string> bodies_;
  std::string target_;
};

struct Series {
  std::vector<double> floorRates;
  std::vector<double> serverRates;
  std::vector<double> ratios;
  std::vector<double> serverLatencies;
  std::vector<double> floorLatencies;
  int failures = 0;
};

void report(const char* what, const Series& series, double wanted) {
  const double ratio = median(series.ratios);
  const double p50 = median(series.serverLatencies);
  const double p99 = percentile(series.serverLatencies, 99);
  std::printf("%-7s floor  %7.0f req/s  p50 %6.2f ms  p99 %7.2f ms\n", what, median(series.floorRates),
              median(series.floorLatencies), percentile(series.floorLatencies, 99));
  std::printf("%-7s server %7.0f req/s  p50 %6.2f ms  p99 %7.2f ms  failures %d\n", what, median(series.serverRates),
              p50, p99, series.failures);
  std::printf("%-7s ratio per round:", what);
  for (const double each : series.ratios) std::printf(" %.2f", each);
  // One decimal more than the goal's: rounded to it, 0.2996 printed as 0.30 beside "missed".
  std::printf("\n%s: %.3fx the floor (goal >= %.1fx) %s; p99 %.2fx the median (goal <= 5x) %s\n", what, ratio, wanted,
              ratio >= wanted ? "met" : "missed", p99 / p50, p99 <= 5 * p50 ? "met" : "missed");
}

// The floor: the same library, deciphering the body as the server must, answering a fixed envelope.
// In a process of its own, as the server is: served from the clients' process, every answer would be
// a switch between threads of one process where the server's is a switch between processes.
class Floor {
 public:
  explicit Floor(const cfserver::SharedSecrets& shared) {
    int ports[2];
    if (::pipe(ports) != 0) throw std::runtime_error("pipe failed");
    // Forked before the process has threads; the child dies with the bench.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ports[0]);
      serve(shared, ports[1]);
      ::_exit(0);
    }
    ::close(ports[1]);
    if (::read(ports[0], &port_, sizeof port_) != sizeof port_) throw std::runtime_error("the floor did not start");
    ::close(ports[0]);
  }
  ~Floor() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;
  int port() const { return port_; }

 private:
  static void serve(const cfserver::SharedSecrets& shared, int portOut) {
    httplib::Server floor;
    // As many workers as the server has, so the floor differs only in the work done per request.
    floor.new_task_queue = [] { return new httplib::ThreadPool(64); };
    floor.set_tcp_nodelay(true);
    floor.set_keep_alive_max_count(100000);
    // The server's accept queue, so a burst of connects costs both alike.
    int listening = -1;
    floor.set_socket_options([&listening](int socket) {
      httplib::default_socket_options(socket);
      listening = socket;
    });
    floor.Post(R"(/api/bmr/([^/]+))", [&](const httplib::Request& in, httplib::Response& out) {
      const auto request = cfserver::parseActionRequest(in.matches[1].str(), in.get_param_value("access_token"), in.body, shared);
      out.set_content(request.fault == cfserver::ActionRequest::Fault::None ? R"({"success":1,"data":{"code":1,"message":""}})"
                                                                            : R"({"success":0,"data":"bad"})",
                      "application/json");
    });
    const int port = floor.bind_to_any_port("127.0.0.1");
    ::listen(listening, SOMAXCONN);
    if (::write(portOut, &port, sizeof port) != sizeof port) return;
    ::close(portOut);
    floor.listen_after_bind();
  }

  pid_t pid_ = -1;
  int port_ = 0;
};


std::string post(const std::string& target, const std::string& body, const std::string& session = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + (session.empty() ? "" : "Cookie: cf_session=" + session + "\r\n") +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One client's reads, one after another, until the turn ends: each one's latency.
std::vector<double> readAlone(int port, const std::string& request, std::chrono::milliseconds length, int& failures) {
  std::this_thread::sleep_for(kRestBeforeTurn);
  RawConnection client(port, "127.0.0.5");
  std::vector<double> latencies;
  for (const auto end = Clock::now() + length; Clock::now() < end;) {
    const auto started = Clock::now();
    const bool answered = client.send(request) && client.readAnswer().status == 200;
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!answered) {
      ++failures;
      break;
    }
  }
  return latencies;
}

// The server's peak memory (VmHWM), in MiB.
long peakMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

void reportBeside(const char* what, const char* beside, const Series& series, double p50Goal, double p99Goal) {
  const double aloneP50 = median(series.floorLatencies);
  const double aloneP99 = percentile(series.floorLatencies, 99);
  const double p50 = median(series.serverLatencies);
  const double p99 = percentile(series.serverLatencies, 99);
  std::printf("%-8s a read alone %s p50 %6.2f ms  p99 %7.2f ms\n", what, std::string(std::strlen(beside) - 5, ' ').c_str(),
              aloneP50, aloneP99);
  std::printf("%-8s a read %s p50 %6.2f ms  p99 %7.2f ms  failures %d\n", what, beside, p50, p99, series.failures);
  std::printf("%s: p50 %.2fx the read alone (goal <= %.0fx) %s; p99 %.2fx (goal <= %.0fx) %s\n", what, p50 / aloneP50,
              p50Goal, p50 <= p50Goal * aloneP50 ? "met" : "missed", p99 / aloneP99, p99Goal,
              p99 <= p99Goal * aloneP99 ? "met" : "missed");
}

// 36 signed-in users changing their avatars (about 1 MiB each) at once: how many were stored, and
// each one's time.
struct Uploads {
  int stored = 0;
  int busy = 0;
  std::vector<double> latencies;
};
Uploads avatarUploads(int port, const std::vector<std::string>& requests) {
  Uploads uploads;
  std::vector<std::thread> users;
  std::mutex mutex;
  for (const std::string& request : requests) {
    users.emplace_back([&, request] {
      RawConnection user(port);
      const auto started = Clock::now();
      const int status = user.send(request) ? user.readAnswer().status : 0;
      const std::lock_guard<std::mutex> lock(mutex);
      uploads.latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
      uploads.stored += status == 200;
      uploads.busy += status == 503;
    });
  }
  for (std::thread& each : users) each.join();
  return uploads;
}

// This process's descriptor limit raised as far as it may be: the held connections need 2,100.
void raiseDescriptorLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::chrono::milliseconds length{argc > 2 ? std::max(1, std::atoi(argv[2])) : 200};
  const std::string only = argc > 3 ? argv[3] : "";
  const cfserver::SharedSecrets shared = secrets();
  const std::string token = cfserver::expectedAccessToken(shared);

  const Floor floor(shared);
  const int floorPort = floor.port();

  LocalAppServer server;
  httplib::Client signIn("127.0.0.1", server.port());
  std::vector<std::string> sessions;
  std::vector<std::string> reads;
  std::vector<std::string> writes;
  for (int c = 0; c < kClients; ++c) {
    const std::string device = "bench-" + std::to_string(c);
    const Json login = {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                        {"tenant_code", "cfdemo"}, {"device_id", device}};
    const auto answer = signIn.Post(("/api/bmr/login?access_token=" + token).c_str(),
                                    cfserver::encipher(login.dump(), shared.appKeyText), "application/text");
    const std::string cookie = answer ? answer->get_header_value("Set-Cookie") : "";
    if (cookie.rfind("cf_session=", 0) != 0) {
      std::fprintf(stderr, "sign-in %d failed\n", c);
      return 1;
    }
    sessions.push_back(cookie.substr(11, cookie.find(';') - 11));
    reads.push_back(cfserver::encipher(Json{{"bmr_user_id", LocalAppServer::kDemoUserId}}.dump(), shared.appKeyText));
    writes.push_back(cfserver::encipher(
        Json{{"bmr_user_id", LocalAppServer::kDemoUserId}, {"show_msg_detail", c % 2}}.dump(), shared.appKeyText));
  }

  const std::string readTarget = "/api/bmr/get-my-often-used?access_token=" + token;
  const std::string writeTarget = "/api/bmr/set-message-notification-config?access_token=" + token;
  Clients floorReads(floorPort, {}, reads, readTarget);
  Clients serverReads(server.port(), sessions, reads, readTarget);
  Clients floorWrites(floorPort, {}, writes, writeTarget);
  Clients serverWrites(server.port(), sessions, writes, writeTarget);

  std::printf("%d clients, turns of %lld ms, %d rounds, one keep-alive connection per client; load %s\n", kClients,
              static_cast<long long>(length.count()), rounds, loadAverage().c_str());
  std::mt19937 shuffle(std::random_device{}());
  Series readSeries;
  Series writeSeries;
  // One turn of each, in a shuffled order, into the series.
  const auto turn = [&](const std::function<Figures()>& floorTurn, const std::function<Figures()>& serverTurn,
                        Series& series) {
    Figures floorFigures;
    Figures serverFigures;
    if (shuffle() % 2 == 0) {
      floorFigures = floorTurn();
      serverFigures = serverTurn();
    } else {
      serverFigures = serverTurn();
      floorFigures = floorTurn();
    }
    series.floorRates.push_back(floorFigures.perSecond);
    series.serverRates.push_back(serverFigures.perSecond);
    series.ratios.push_back(serverFigures.perSecond / floorFigures.perSecond);
    series.floorLatencies.insert(series.floorLatencies.end(), floorFigures.latencies.begin(), floorFigures.latencies.end());
    series.serverLatencies.insert(series.serverLatencies.end(), serverFigures.latencies.begin(),
                                  serverFigures.latencies.end());
    series.failures += serverFigures.failures + floorFigures.failures;
  };
  const auto turnOf = [&](Clients& clients) { return [&clients, &length] { return clients.run(length); }; };
  for (int round = 0; round < rounds; ++round) {
    const bool readsFirst = shuffle() % 2 == 0;
    for (const bool reading : {readsFirst, !readsFirst}) {
      if (only.empty() || only == (reading ? "reads" : "writes")) {
        if (reading) turn(turnOf(floorReads), turnOf(serverReads), readSeries);
        else turn(turnOf(floorWrites), turnOf(serverWrites), writeSeries);
      }
    }
  }
  if (!readSeries.ratios.empty()) report("reads", readSeries, 0.7);
  if (!writeSeries.ratios.empty()) report("writes", writeSeries, 0.3);

  // The server's reads with the connections held, beside the same reads without them, in turns.
  Series heldSeries;
  int reopened = 0;
  if (only.empty() || only == "held") {
    raiseDescriptorLimit();
    const std::string slowHead = "POST " + readTarget + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    const auto withHeld = [&] {
      const HeldConnections held(server.port(), slowHead);
      Figures figures = serverReads.run(length);
      reopened += held.reopened();
      return figures;
    };
    for (int round = 0; round < rounds; ++round) turn(turnOf(serverReads), withHeld, heldSeries);
    const double floorP99 = percentile(heldSeries.floorLatencies, 99);
    const double heldP99 = percentile(heldSeries.serverLatencies, 99);
    std::printf("held    reads alone            %7.0f req/s  p50 %6.2f ms  p99 %7.2f ms\n", median(heldSeries.floorRates),
                median(heldSeries.floorLatencies), floorP99);
    std::printf("held    beside 2,000 idle, 100 slow %7.0f req/s  p50 %6.2f ms  p99 %7.2f ms  failures %d, held reopened %d\n",
                median(heldSeries.serverRates), median(heldSeries.serverLatencies), heldP99, heldSeries.failures,
                reopened);
    std::printf("held: %.3fx the rate alone (goal >= 0.8x) %s; p99 %.2fx the p99 alone (goal <= 2x) %s\n",
                median(heldSeries.ratios), median(heldSeries.ratios) >= 0.8 ? "met" : "missed", heldP99 / floorP99,
                heldP99 <= 2 * floorP99 ? "met" : "missed");
  }

  // One client's reads beside 128 sign-ins, and beside 128 unread answers of a 16 MiB object.
  const std::string readRequest = post(readTarget, reads[0], sessions[0]);
  const auto pairOfTurns = [&](Series& series, const std::function<std::vector<double>()>& beside) {
    int failures = 0;
    std::vector<double> alone;
    std::vector<double> withLoad;
    if (shuffle() % 2 == 0) {
      alone = readAlone(server.port(), readRequest, length, failures);
      withLoad = beside();
    } else {
      withLoad = beside();
      alone = readAlone(server.port(), readRequest, length, failures);
    }
    series.floorLatencies.insert(series.floorLatencies.end(), alone.begin(), alone.end());
    series.serverLatencies.insert(series.serverLatencies.end(), withLoad.begin(), withLoad.end());
    series.failures += failures;
  };
  Series signInSeries;
  if (only.empty() || only == "signins") {
    const Json login = {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                        {"tenant_code", "cfdemo"}, {"device_id", "crowd"}};
    const std::string signInRequest =
        post("/api/bmr/login?access_token=" + token, cfserver::encipher(login.dump(), shared.appKeyText));
    int signedIn = 0;
    int busy = 0;
    for (int round = 0; round < rounds; ++round) {
      pairOfTurns(signInSeries, [&] {
        const SignInCrowd crowd(server.port(), signInRequest);
        int failures = 0;
        auto latencies = readAlone(server.port(), readRequest, length, failures);
        signInSeries.failures += failures;
        signedIn += crowd.signedIn();
        busy += crowd.busy();
        return latencies;
      });
    }
    reportBeside("signins", "beside 128 sign-ins", signInSeries, 3, 5);
    std::printf("signins: %d signed in, %d told the server is busy; server peak %ld MiB\n", signedIn, busy,
                peakMiB(server.pid()));
  }
  Series answerSeries;
  if (only.empty() || only == "answers") {
    raiseDescriptorLimit();
    std::filesystem::create_directories(server.dataDir() + "/objects/cfn-test");
    std::ofstream(server.dataDir() + "/objects/cfn-test/large.bin", std::ios::binary) << std::string(16 << 20, 'x');
    for (int round = 0; round < rounds; ++round) {
      pairOfTurns(answerSeries, [&] {
        const UnreadAnswers unread(server.port(), "/objects/cfn-test/large.bin");
        int failures = 0;
        auto latencies = readAlone(server.port(), readRequest, length, failures);
        answerSeries.failures += failures;
        return latencies;
      });
    }
    reportBeside("answers", "beside 128 unread answers", answerSeries, 3, 5);
    std::printf("answers: server peak %ld MiB\n", peakMiB(server.pid()));
  }

  // 36 signed-in users' avatar uploads at once, alone and beside strangers' uploads held open from 16
  // addresses, in turns.
  int uploadFailures = 0;
  if (only.empty() || only == "uploads") {
    raiseDescriptorLimit();
    std::vector<std::string> edits;
    const std::string avatar = "data:image/jpeg;base64," + std::string(700 << 10, 'Q');
    for (int c = 0; c < 36; ++c) {
      const Json edit = {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"type", 0}, {"avatar", avatar}};
      edits.push_back(post("/api/bmr/edit?access_token=" + token, cfserver::encipher(edit.dump(), shared.appKeyText),
                           sessions[static_cast<std::size_t>(c)]));
    }
    Uploads alone;
    Uploads beside;
    for (int round = 0; round < rounds; ++round) {
      const auto add = [](Uploads& into, const Uploads& turn) {
        into.stored += turn.stored;
        into.busy += turn.busy;
        into.latencies.insert(into.latencies.end(), turn.latencies.begin(), turn.latencies.end());
      };
      const auto flooded = [&] {
        const UploadFlood flood(server.port());
        return avatarUploads(server.port(), edits);
      };
      if (shuffle() % 2 == 0) {
        add(alone, avatarUploads(server.port(), edits));
        add(beside, flooded());
      } else {
        add(beside, flooded());
        add(alone, avatarUploads(server.port(), edits));
      }
    }
    std::printf("uploads alone               %4d of %4zu stored, %d busy  p50 %7.2f ms  p99 %7.2f ms\n", alone.stored,
                alone.latencies.size(), alone.busy, median(alone.latencies), percentile(alone.latencies, 99));
    std::printf("uploads beside 512 strangers %4d of %4zu stored, %d busy  p50 %7.2f ms  p99 %7.2f ms\n", beside.stored,
                beside.latencies.size(), beside.busy, median(beside.latencies), percentile(beside.latencies, 99));
    std::printf("uploads: every signed-in upload stored beside the strangers (goal) %s; server peak %ld MiB\n",
                beside.stored == static_cast<int>(beside.latencies.size()) ? "met" : "missed", peakMiB(server.pid()));
    uploadFailures = static_cast<int>(alone.latencies.size()) - alone.stored +
                     static_cast<int>(beside.latencies.size()) - beside.stored;
  }

  return uploadFailures + readSeries.failures + writeSeries.failures + heldSeries.failures + signInSeries.failures +
                     answerSeries.failures ==
                 0
             ? 0
             : 1;
}
