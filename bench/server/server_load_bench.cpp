// The local app server under 50 concurrent clients, each on its own keep-alive connection with its own
// session: reads and writes, beside a floor of the same HTTP library answering a fixed body after
// deciphering the request, measured in turn in the same run (each client connected beforehand). Prints requests per second, the median
// and the 99th percentile, the ratios to the floor and whether each goal is met.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChengfanPaths.h"
#include "server/Wire.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;
using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr int kRequestsPerClient = 60;

cfserver::SharedSecrets secrets() {
  std::ifstream in(std::string(CHENGFAN_RESOURCES_DIR) + "/deployment.json");
  std::stringstream text;
  text << in.rdbuf();
  const auto server = Json::parse(text.str())["server"];
  return {server["app_key_text"], server["hmac_key"], server["client_id"], server["stamp"]};
}

struct Figures {
  double perSecond = 0;
  double medianMs = 0;
  double p99Ms = 0;
  int failures = 0;
};

// Every client sends its requests one after another; all clients at once.
Figures run(int port, const std::vector<std::string>& sessions, const std::string& action,
            const std::vector<std::string>& bodies, const std::string& token) {
  std::vector<std::vector<double>> latencies(kClients);
  std::atomic<int> failures{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  const std::string target = "/api/bmr/" + action + "?access_token=" + token;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client http("127.0.0.1", port);
      http.set_keep_alive(true);
      http.set_tcp_nodelay(true);
      httplib::Headers headers;
      if (!sessions.empty()) headers.emplace("Cookie", "cf_session=" + sessions[static_cast<std::size_t>(c)]);
      // Connected before the clock starts: a burst of 50 connects overflows the library's short accept
      // queue on both sides alike, and a dropped SYN costs a second that is not the work measured.
      http.Post(target.c_str(), headers, bodies[static_cast<std::size_t>(c)], "application/text");
      ++ready;
      while (!go) std::this_thread::yield();
      for (int i = 0; i < kRequestsPerClient; ++i) {
        const auto started = Clock::now();
        const auto result = http.Post(target.c_str(), headers, bodies[static_cast<std::size_t>(c)], "application/text");
        latencies[static_cast<std::size_t>(c)].push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!result || result->status != 200 || result->body.find("\"code\":1") == std::string::npos) {
          if (failures++ == 0) {
            std::fprintf(stderr, "%s failed: %s\n", action.c_str(),
                         result ? (std::to_string(result->status) + " " + result->body).c_str()
                                : httplib::to_string(result.error()).c_str());
          }
        }
      }
    });
  }
  while (ready < kClients) std::this_thread::yield();
  const auto started = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& each : latencies) all.insert(all.end(), each.begin(), each.end());
  std::sort(all.begin(), all.end());
  return {static_cast<double>(all.size()) / seconds, all[all.size() / 2], all[all.size() * 99 / 100], failures.load()};
}

void print(const char* name, const Figures& f) {
  std::printf("%-28s %8.0f req/s  p50 %7.2f ms  p99 %7.2f ms  failures %d\n", name, f.perSecond, f.medianMs, f.p99Ms,
              f.failures);
}

void goal(const char* what, double ratio, double wanted, const Figures& server) {
  const bool tail = server.p99Ms <= 5 * server.medianMs;
  std::printf("%s: %.2fx the floor (goal >= %.1fx) %s; p99 %.1fx the median (goal <= 5x) %s\n", what, ratio, wanted,
              ratio >= wanted ? "met" : "missed", server.p99Ms / server.medianMs, tail ? "met" : "missed");
}

}  // namespace

int main() {
  const cfserver::SharedSecrets shared = secrets();
  const std::string token = cfserver::expectedAccessToken(shared);

  // The floor: the same library, deciphering the body as the server must, answering a fixed envelope.
  httplib::Server floor;
  // As many workers as the server has, so the floor differs only in the work done per request.
  floor.new_task_queue = [] { return new httplib::ThreadPool(64); };
  floor.set_tcp_nodelay(true);
  floor.set_keep_alive_max_count(1000);
  floor.Post(R"(/api/bmr/([^/]+))", [&](const httplib::Request& in, httplib::Response& out) {
    const auto request = cfserver::parseActionRequest(in.matches[1].str(), in.get_param_value("access_token"), in.body, shared);
    out.set_content(request.fault == cfserver::ActionRequest::Fault::None ? R"({"success":1,"data":{"code":1,"message":""}})"
                                                                          : R"({"success":0,"data":"bad"})",
                    "application/json");
  });
  const int floorPort = floor.bind_to_any_port("127.0.0.1");
  std::thread floorThread([&] { floor.listen_after_bind(); });
  while (!floor.is_running()) std::this_thread::yield();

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

  std::printf("%d clients, %d requests each, one keep-alive connection per client\n", kClients, kRequestsPerClient);
  const Figures floorReads = run(floorPort, {}, "get-my-often-used", reads, token);
  const Figures serverReads = run(server.port(), sessions, "get-my-often-used", reads, token);
  const Figures floorWrites = run(floorPort, {}, "set-message-notification-config", writes, token);
  const Figures serverWrites = run(server.port(), sessions, "set-message-notification-config", writes, token);
  print("floor (fixed answer)", floorReads);
  print("server reads", serverReads);
  print("floor (fixed answer)", floorWrites);
  print("server writes", serverWrites);
  goal("reads", serverReads.perSecond / floorReads.perSecond, 0.7, serverReads);
  goal("writes", serverWrites.perSecond / floorWrites.perSecond, 0.3, serverWrites);

  floor.stop();
  floorThread.join();
  return serverReads.failures + serverWrites.failures == 0 ? 0 : 1;
}
