// Correct password sign-ins while others flood the password queue, against the real server with its
// defaults: for each flood, the sign-ins of a user who is not part of it (one after another, each from
// an address of its own, by turns from a new device and from the device it signed in on before, with
// the device key the server gave it), how many got in, how many were told the server is busy, and
// how long the ones that got in took. The floods: none; two addresses holding an employee's password
// signing in over and over (64 connections each); wrong passwords for accounts that do not exist
// from many addresses, each sending what the server's per-address bound lets it (30), one at a time.
//   chengfan_server_flood_bench [SECONDS [ADDRESSES]]   (default 8 s a flood, 500 addresses)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/Database.h"
#include "server/Passwords.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;
using Clock = std::chrono::steady_clock;

// One sign-in's answer: its "code", or minus its status when it is no 200, and its "data".
struct Outcome {
  int code = 0;
  Json data;
};

Outcome signIn(int port, const std::string& source, const std::string& body) {
  static const ServerClient client(port);
  RawConnection connection(port, source);
  connection.guardFor(60);
  if (!connection.send("POST /api/bmr/login?access_token=" + client.token() +
                       " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body)) {
    return {-1, {}};
  }
  const auto answer = connection.readAnswer();
  const Json envelope = Json::parse(answer.body, nullptr, false);
  if (answer.status != 200 || !envelope.is_object() || !envelope["data"].is_object()) return {-answer.status, {}};
  return {envelope["data"].value("code", 0), envelope["data"]};
}

// How one kind of sign-in fared.
struct Tally {
  int in = 0;
  int busy = 0;
  int other = 0;
  std::vector<double> waits;  // of those that got in, ms
  void count(const Outcome& outcome, double ms) {
    if (outcome.code == 1) {
      ++in;
      waits.push_back(ms);
    } else if (outcome.code == -503) {
      ++busy;
    } else {
      ++other;
    }
  }
};

// Threads that send until told to stop.
class Flood {
 public:
  void add(std::function<void(const std::atomic<bool>& stop)> sender) {
    threads_.emplace_back([this, sender = std::move(sender)] { sender(stop_); });
  }
  ~Flood() {
    stop_ = true;
    for (std::thread& each : threads_) each.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

double percentile(std::vector<double> values, int which) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(which) / 100)];
}

}  // namespace

int main(int argc, char** argv) {
  const std::chrono::seconds length{argc > 1 ? std::max(1, std::atoi(argv[1])) : 8};
  const int addresses = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 60000) : 500;
  // The server's own per-address bound of wrong sign-ins and its own deadline of the password queue,
  // not the tests' raised ones.
  LocalAppServer server({.extraArguments = {"--sign-in-limit", "30", "--password-wait-ms", "5000"}});
  const int port = server.port();
  const ServerClient client(port);
  const std::string employee = LocalAppServer::colleaguePhone(1);
  cfserver::Database(server.dataDir() + "/chengfan.db")
      .execute("UPDATE users SET password_hash = ? WHERE phone = ?", {cfserver::hashPassword("employee-1"), employee});
  const std::string employeeSignIn = client.cipherText(
      {{"login_type", "0"}, {"user_code", employee}, {"password", "employee-1"}, {"device_id", "flood"}});

  // The demo user's known device: the key the server gave it, when it gives keys.
  const Outcome first = signIn(port, "127.0.2.1", client.cipherText({{"login_type", "2"}, {"user_code", "demo"},
                                                                     {"password", server.demoPassword()},
                                                                     {"tenant_code", "cfdemo"}, {"device_id", "known"}}));
  const std::string deviceKey = first.data.is_object() ? first.data.value("device_key", "") : "";
  if (deviceKey.empty()) std::printf("the server gives no device keys: the known device signs in as any other\n");

  int round = 0;
  const auto report = [](const char* flood, const char* who, Tally& tally) {
    std::printf("%-44s %-13s %3d in, %4d busy, %d other; in after p50 %7.1f ms, p99 %7.1f ms, max %7.1f ms\n", flood, who,
                tally.in, tally.busy, tally.other, percentile(tally.waits, 50), percentile(tally.waits, 99),
                percentile(tally.waits, 100));
  };
  // The demo user signs in one sign-in after another, by turns from a new device and from its known
  // one, each from an address of its own, while the flood goes on.
  const auto measure = [&](const char* flood, const std::function<void(Flood&)>& start) {
    Tally fresh;
    Tally known;
    {
      Flood crowd;
      start(crowd);
      // The flood under way before the first of the owner's sign-ins.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto end = Clock::now() + length;
      while (Clock::now() < end) {
        ++round;
        const bool proven = round % 2 == 0;
        Json body = {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                     {"tenant_code", "cfdemo"}, {"device_id", proven ? "known" : "new-" + std::to_string(round)}};
        if (proven && !deviceKey.empty()) body["device_key"] = deviceKey;
        const std::string text = client.cipherText(body);
        const auto began = Clock::now();
        const Outcome outcome = signIn(port, "127.0.2." + std::to_string(2 + round % 250), text);
        (proven ? known : fresh).count(outcome, std::chrono::duration<double, std::milli>(Clock::now() - began).count());
      }
    }
    report(flood, "new device", fresh);
    report(flood, "known device", known);
  };

  measure("no flood", [](Flood&) {});
  measure("2 addresses x 64 with an employee's password", [&](Flood& crowd) {
    for (int i = 0; i < 128; ++i) {
      crowd.add([&, source = "127.0.1." + std::to_string(1 + i % 2)](const std::atomic<bool>& stop) {
        while (!stop) signIn(port, source, employeeSignIn);
      });
    }
  });
  const std::string strangers = std::to_string(addresses) + " addresses with wrong passwords";
  measure(strangers.c_str(), [&](Flood& crowd) {
    for (int i = 0; i < addresses; ++i) {
      crowd.add([&, i](const std::atomic<bool>& stop) {
        const std::string source = "127.1." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
        for (int guess = 0; !stop && guess < 40; ++guess) {
          const std::string body = client.cipherText({{"login_type", "0"},
                                                      {"user_code", "+86137" + std::to_string(10000000 + i * 40 + guess)},
                                                      {"password", "guess"},
                                                      {"device_id", "stranger"}});
          if (signIn(port, source, body).code == -4) break;  // this address's bound is used up
        }
      });
    }
  });
  return 0;
}
