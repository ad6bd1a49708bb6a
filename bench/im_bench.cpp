// The IM kit: a message and its reply between two kit clients through a private Prosody, each in a
// process of its own as on two devices, beside bare libstrophe stanzas between two processes in the
// same way (the kit's exchange, and message and reply alone), all interleaved. The goal is on the
// round trip (the reply shown back on the first device) over a bare message and its reply between
// two bare clients, at the median and the 99th percentile; the one-way wait (the message shown on
// the other device) and the round trip over the kit's exchange done bare are printed beside it. And
// the local store's insert and page load in a conversation of 100,000 messages, beside plain SQLite
// on a table of the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BareXmppClient.h"
#include "bench/ImBench.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "tests/support/prosody/ProsodyServer.h"

extern char** environ;

namespace {

constexpr int kConversationSize = 100000;
constexpr int kPage = 10;
// The kit's round trip over a bare message and reply's, wall time, median and p99.
constexpr double kRoundTripGoal = 1.5;
constexpr int kWarmUp = 20;

std::string benchFolder() {
  static const std::string folder = runFolder("chengfan-im-bench");
  return folder;
}

struct Percentiles {
  double median = 0;
  double p99 = 0;
};

Percentiles percentiles(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The other device: bench/im_echo_peer in a child process, answering "ping" with "pong".
class EchoPeer {
 public:
  explicit EchoPeer(std::vector<std::string> arguments) {
    int toChild[2], fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    arguments.insert(arguments.begin(), CHENGFAN_IM_ECHO_PEER);
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    if (rc != 0) {
      pid_ = -1;
      ::close(fromChild[0]);
      return;
    }
    std::string line;
    char c;
    while (::read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(fromChild[0]);
    ready_ = line == "ready";
  }
  ~EchoPeer() {
    ::close(input_);  // its cue to sign out and end
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool ready_ = false;
};

// The answers heard here: how many, and the last one's text.
class Echo final : public IMChatManagerDelegate {
 public:
  std::atomic<int> received{0};
  std::string lastText;  // main thread
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    if (!messages.empty()) lastText = messages.back()->body().text;
    received += static_cast<int>(messages.size());
  }
};

ProsodyServer& server() { return benchProsody(); }

std::unique_ptr<IMClient> signIn(const std::string& user) { return signInToBenchProsody(user, benchFolder()); }

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One exchange: the user's wait, until the ping was shown on the other device (its answer says when,
// on the monotonic clock both processes read), and the whole round trip, until its answer was shown
// here.
struct Exchange {
  double shownMs = 0;
  double roundTripMs = 0;
};

Exchange measuredExchange(Clock::time_point start, const std::string& answer) {
  const double ms = msSince(start);
  constexpr const char* kPong = "pong ";
  if (answer.rfind(kPong, 0) != 0) throw std::runtime_error("an answer without the moment it was shown: " + answer);
  const Clock::time_point shown{std::chrono::nanoseconds(std::stoll(answer.substr(std::strlen(kPong))))};
  return {std::chrono::duration<double, std::milli>(shown - start).count(), ms};
}

// "ping" to the other device and its "pong" back, as the user sees it: from the send call to the
// answer handed to the chat manager's delegate on the main thread.
Exchange kitRoundTrip(IMClient& alice, Echo& echo, int& answers) {
  const auto start = Clock::now();
  alice.chatManager().sendMessage(
      IMMessage::create("bench-bob", "bench-alice", "bench-bob", IMMessageBody::textBody("ping"), std::nullopt), nullptr,
      nullptr);
  ++answers;
  if (!RunLoop::runUntil([&] { return echo.received >= answers; }, 30)) throw std::runtime_error("no kit answer");
  return measuredExchange(start, echo.lastText);
}

// The same with bare stanzas, waiting in libstrophe's own poll. A receipt the answer asked for goes
// out after the clock stops, as the kit's thread sends it while its delegate is told.
Exchange bareRoundTrip(BareXmppClient& alice, const std::string& to, const std::string& lastBody) {
  const auto start = Clock::now();
  const int before = alice.received;
  xmpp_stanza_t* message = alice.chat(to.c_str(), "ping");
  xmpp_send(alice.conn, message);
  xmpp_stanza_release(message);
  while (alice.received == before) {
    if (alice.ended || msSince(start) > 30000) throw std::runtime_error("no bare answer");
    xmpp_run_once(alice.ctx, 100);
  }
  const Exchange measured = measuredExchange(start, lastBody);
  while (!alice.ended && xmpp_conn_send_queue_len(alice.conn) > 0) xmpp_run_once(alice.ctx, 0);
  return measured;
}

// One bare client and its echo in a process of its own.
struct BareSide {
  BareSide(const std::string& user, const std::string& peer, bool receipts)
      : echo({receipts ? "bare-receipts" : "bare", ProsodyServer::host(), std::to_string(server().c2sPort()),
              server().jid(peer), "pw"}),
        to(server().jid(peer)) {
    client.receipts = receipts;
    client.onMessage = [this](xmpp_conn_t*, xmpp_stanza_t* stanza) {
      char* text = xmpp_message_get_body(stanza);
      lastBody = text ? text : "";
      if (text) xmpp_free(client.ctx, text);
    };
    signedIn = client.connect(ProsodyServer::host(), server().c2sPort(), server().jid(user) + "/floor", "pw");
  }
  EchoPeer echo;
  BareXmppClient client;
  std::string to;
  std::string lastBody;
  bool signedIn = false;
};

struct Measured {
  std::vector<double> shown;
  std::vector<double> roundTrip;
  void add(const Exchange& e) {
    shown.push_back(e.shownMs);
    roundTrip.push_back(e.roundTripMs);
  }
};

// The kit's times over a floor's, at the median and the 99th percentile; with a goal, its verdict.
std::pair<double, double> compared(const char* floorName, const std::vector<double>& kitMs,
                                   const std::vector<double>& floorMs, bool goal) {
  const Percentiles k = percentiles(kitMs), f = percentiles(floorMs);
  const double median = k.median / f.median, p99 = k.p99 / f.p99;
  std::printf("  over %-34s median %.2f / %.2f ms = %.3fx, p99 %.2f / %.2f ms = %.3fx", floorName, k.median,
              f.median, median, k.p99, f.p99, p99);
  if (goal) {
    std::printf("; goal <= %.2fx: %s", kRoundTripGoal,
                median <= kRoundTripGoal && p99 <= kRoundTripGoal ? "met" : "MISSED");
  }
  std::printf("\n");
  return {median, p99};
}

void report(benchmark::State& state, const Measured& kit, const Measured& bare, const Measured& least) {
  const Percentiles shown = percentiles(kit.shown), trip = percentiles(kit.roundTrip);
  state.counters["kit_round_trip_median_ms"] = trip.median;
  state.counters["kit_round_trip_p99_ms"] = trip.p99;
  state.counters["kit_shown_median_ms"] = shown.median;
  std::printf("IM round trip (the reply shown back here; the goal's measure), wall time:\n");
  const auto [median, p99] =
      compared("bare message and reply (the goal's):", kit.roundTrip, least.roundTrip, true);
  const auto [exchange, exchangeP99] =
      compared("bare stanzas of the kit's exchange:", kit.roundTrip, bare.roundTrip, false);
  std::printf("IM message shown on the other device (the one-way wait), wall time:\n");
  compared("bare stanzas of the kit's exchange:", kit.shown, bare.shown, false);
  compared("bare message and reply alone:", kit.shown, least.shown, false);
  state.counters["round_trip_x_message_reply"] = median;
  state.counters["round_trip_p99_x_message_reply"] = p99;
  state.counters["round_trip_x_exchange"] = exchange;
  state.counters["round_trip_p99_x_exchange"] = exchangeP99;
}

// Each iteration is one kit round trip and two bare ones: the kit's exchange (its message asking
// for a receipt and offering read markers, the receiver's receipt ahead of its answer, the sender's
// receipt for that), which shows what the exchange itself costs the server, and message and reply
// alone, which is the goal's floor. Their order rotates, so all three meet the same load on a shared
// machine and follow each other equally; the ratios are of wall time, which is what the user waits.
void BM_IMRoundTrip(benchmark::State& state) {
  for (const char* user : {"bench-alice", "bench-bob", "floor-alice", "floor-bob", "least-alice", "least-bob"}) {
    server().createAccount(user, "pw");
  }
  const std::string port = std::to_string(server().c2sPort());
  EchoPeer kitPeer({"kit", ProsodyServer::host(), port, server().domain(), "bench-bob", "pw", benchFolder() + "/bench-bob"});
  // The bare clients sign in first, one after the other: libstrophe sign-ins in one process must not
  // overlap.
  BareSide floor("floor-alice", "floor-bob", true);
  BareSide least("least-alice", "least-bob", false);
  auto alice = signIn("bench-alice");
  if (!kitPeer.ready() || !floor.echo.ready() || !least.echo.ready() || !floor.signedIn || !least.signedIn || !alice) {
    state.SkipWithError("sign-in failed");
    return;
  }
  auto echo = std::make_shared<Echo>();
  alice->chatManager().addDelegate(echo);
  int answers = 0;
  Measured kit, bare, alone;
  auto one = [&](int which, bool keep) {
    if (which == 0) {
      const Exchange e = kitRoundTrip(*alice, *echo, answers);
      if (keep) kit.add(e);
    } else {
      BareSide& side = which == 1 ? floor : least;
      const Exchange e = bareRoundTrip(side.client, side.to, side.lastBody);
      if (keep) (which == 1 ? bare : alone).add(e);
    }
  };
  try {
    for (int i = 0; i < kWarmUp; ++i) {
      for (int which = 0; which < 3; ++which) one(which, false);
    }
    int turn = 0;
    for (auto _ : state) {
      for (int k = 0; k < 3; ++k) one((turn + k) % 3, true);
      turn = (turn + 1) % 3;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  report(state, kit, bare, alone);
}

IMMessagePtr storedMessage(int i) {
  auto m = IMMessage::createEmpty();
  m->setMessageId("m" + std::to_string(i));
  m->setConversationId("peer");
  m->setFrom(i % 2 ? "peer" : "me");
  m->setTo(i % 2 ? "me" : "peer");
  m->setDirection(i % 2 ? IMMessage::Receive : IMMessage::Send);
  m->setStatus(IMMessage::Succeed);
  m->setTimestamp(1767225600000LL + i);
  m->setBody(IMMessageBody::textBody("message number " + std::to_string(i) + " of the benchmark conversation"));
  return m;
}

// 100,000 messages into a fresh store, in transactions of 1,000.
void BM_IMStoreInsert(benchmark::State& state) {
  std::vector<IMMessagePtr> batch;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = benchFolder() + "/insert-" + std::to_string(run++) + ".sqlite";
    auto store = IMStore::open(path);
    state.ResumeTiming();
    for (int i = 0; i < kConversationSize; i += 1000) {
      batch.clear();
      for (int j = i; j < i + 1000; ++j) batch.push_back(storedMessage(j));
      store->insertMessages(batch, 0);
    }
  }
}

const char* kFloorSchema =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
    "CREATE TABLE m (seq INTEGER PRIMARY KEY, id TEXT UNIQUE, conv TEXT, ts INTEGER, body TEXT);"
    "CREATE INDEX m_time ON m(conv, ts, seq);";

// The floor: the same rows (id, conversation, time, body text) with one prepared statement.
void BM_IMStoreInsertFloor(benchmark::State& state) {
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string path = benchFolder() + "/floor-" + std::to_string(run++) + ".sqlite";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, kFloorSchema, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO m (id, conv, ts, body) VALUES (?1, 'peer', ?2, ?3)", -1, &insert, nullptr);
    state.ResumeTiming();
    for (int i = 0; i < kConversationSize; i += 1000) {
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      for (int j = i; j < i + 1000; ++j) {
        std::string id = "m" + std::to_string(j);
        std::string body = "message number " + std::to_string(j) + " of the benchmark conversation";
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, 1767225600000LL + j);
        sqlite3_bind_text(insert, 3, body.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

IMStore& fullStore() {
  static std::unique_ptr<IMStore> store = [] {
    auto s = IMStore::open(benchFolder() + "/full.sqlite");
    std::vector<IMMessagePtr> batch;
    for (int i = 0; i < kConversationSize; i += 1000) {
      batch.clear();
      for (int j = i; j < i + 1000; ++j) batch.push_back(storedMessage(j));
      s->insertMessages(batch, 0);
    }
    return s;
  }();
  return *store;
}

// One page of 10 before a message somewhere in the 100,000.
void BM_IMStorePageLoad(benchmark::State& state) {
  IMStore& store = fullStore();
  int i = 0;
  for (auto _ : state) {
    std::string anchor = "m" + std::to_string(1000 + (i++ * 7919) % (kConversationSize - 1000));
    benchmark::DoNotOptimize(store.loadMessages("peer", anchor, kPage));
  }
}

// The floor: the same page as ten rows read by time from the plain table.
void BM_IMStorePageLoadFloor(benchmark::State& state) {
  static sqlite3* db = [] {
    sqlite3* d = nullptr;
    sqlite3_open((benchFolder() + "/floor-full.sqlite").c_str(), &d);
    sqlite3_exec(d, kFloorSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(d, "INSERT INTO m (id, conv, ts, body) VALUES (?1, 'peer', ?2, 'message body')", -1, &insert,
                       nullptr);
    for (int j = 0; j < kConversationSize; ++j) {
      std::string id = "m" + std::to_string(j);
      sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 2, 1767225600000LL + j);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
    return d;
  }();
  sqlite3_stmt* page = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, ts, body FROM m WHERE conv = 'peer' AND ts < (SELECT ts FROM m WHERE id = ?1) "
                     "ORDER BY ts DESC LIMIT 10",
                     -1, &page, nullptr);
  int i = 0;
  for (auto _ : state) {
    std::string anchor = "m" + std::to_string(1000 + (i++ * 7919) % (kConversationSize - 1000));
    sqlite3_bind_text(page, 1, anchor.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> rows;
    while (sqlite3_step(page) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page, 2)));
    sqlite3_reset(page);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(page);
}

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareCounter("BM_IMRoundTrip", "round_trip_x_message_reply", kRoundTripGoal,
                              "kit round trip over a bare message and reply, median");
  BenchRatios::compareCounter("BM_IMRoundTrip", "round_trip_p99_x_message_reply", kRoundTripGoal,
                              "kit round trip over a bare message and reply, p99");
  BenchRatios::compare("BM_IMStoreInsert", "BM_IMStoreInsertFloor");
  BenchRatios::compare("BM_IMStorePageLoad", "BM_IMStorePageLoadFloor");
  return true;
}();

}  // namespace

BENCHMARK(BM_IMRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_IMStoreInsert)->Arg(kConversationSize)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IMStoreInsertFloor)->Arg(kConversationSize)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IMStorePageLoad)->Arg(kConversationSize);
BENCHMARK(BM_IMStorePageLoadFloor)->Arg(kConversationSize);
