// The IM kit: a message's round trip between two clients through a private Prosody, beside the same
// exchange of bare stanzas over libstrophe; and the local store's insert and page load in a
// conversation of 100,000 messages, beside plain SQLite on a table of the same rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <strophe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "bench/ImBench.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

constexpr int kConversationSize = 100000;
constexpr int kPage = 10;

std::string benchFolder() {
  static const std::string folder = runFolder("chengfan-im-bench");
  return folder;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

class Echo final : public IMChatManagerDelegate {
 public:
  std::atomic<int> received{0};
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override { received += static_cast<int>(messages.size()); }
};

ProsodyServer& server() { return benchProsody(); }

std::unique_ptr<IMClient> signIn(const std::string& user) { return signInToBenchProsody(user, benchFolder()); }

// Alice sends, Bob answers when he has it; one iteration ends when Alice has the answer.
void BM_IMRoundTrip(benchmark::State& state) {
  auto alice = signIn("bench-alice");
  auto bob = signIn("bench-bob");
  if (!alice || !bob) {
    state.SkipWithError("sign-in failed");
    return;
  }
  auto aliceEcho = std::make_shared<Echo>();
  auto bobEcho = std::make_shared<Echo>();
  alice->chatManager().addDelegate(aliceEcho);
  bob->chatManager().addDelegate(bobEcho);
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ++n;
    alice->chatManager().sendMessage(
        IMMessage::create("bench-bob", "bench-alice", "bench-bob", IMMessageBody::textBody("ping"), std::nullopt),
        nullptr, nullptr);
    RunLoop::runUntil([&] { return bobEcho->received >= n; }, 30);
    bob->chatManager().sendMessage(
        IMMessage::create("bench-alice", "bench-bob", "bench-alice", IMMessageBody::textBody("pong"), std::nullopt),
        nullptr, nullptr);
    RunLoop::runUntil([&] { return aliceEcho->received >= n; }, 30);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  reportPercentiles(state, ms);
}

struct RawPeer {
  xmpp_conn_t* conn = nullptr;
  bool connected = false;
  int received = 0;
  bool answer = false;
};

int rawMessage(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata) {
  auto* peer = static_cast<RawPeer*>(userdata);
  if (!xmpp_stanza_get_child_by_name(stanza, "body")) return 1;
  ++peer->received;
  if (peer->answer) {
    xmpp_stanza_t* reply = xmpp_message_new(xmpp_conn_get_context(conn), "chat", xmpp_stanza_get_from(stanza), nullptr);
    xmpp_message_set_body(reply, "pong");
    xmpp_send(conn, reply);
    xmpp_stanza_release(reply);
  }
  return 1;
}

void rawConnected(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata) {
  auto* peer = static_cast<RawPeer*>(userdata);
  peer->connected = event == XMPP_CONN_CONNECT;
  if (peer->connected) {
    xmpp_handler_add(conn, rawMessage, nullptr, "message", nullptr, peer);
    xmpp_stanza_t* presence = xmpp_presence_new(xmpp_conn_get_context(conn));
    xmpp_send(conn, presence);
    xmpp_stanza_release(presence);
  }
}

int floorSocket(xmpp_conn_t* conn, void* sock) {
  int one = 1;
  setsockopt(*static_cast<int*>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return xmpp_sockopt_cb_keepalive(conn, sock);
}

// The floor: the same two messages as bare stanzas over libstrophe (the kit's socket options), both
// peers on this thread.
void BM_IMRoundTripFloor(benchmark::State& state) {
  xmpp_initialize();
  server().createAccount("floor-alice", "pw");
  server().createAccount("floor-bob", "pw");
  xmpp_ctx_t* ctx = xmpp_ctx_new(nullptr, nullptr);
  RawPeer alice, bob;
  bob.answer = true;
  for (auto [peer, user] : {std::pair{&alice, "floor-alice"}, std::pair{&bob, "floor-bob"}}) {
    peer->conn = xmpp_conn_new(ctx);
    xmpp_conn_set_flags(peer->conn, XMPP_CONN_FLAG_DISABLE_TLS);
    xmpp_conn_set_sockopt_callback(peer->conn, floorSocket);
    xmpp_conn_set_jid(peer->conn, (server().jid(user) + "/floor").c_str());
    xmpp_conn_set_pass(peer->conn, "pw");
    xmpp_connect_client(peer->conn, ProsodyServer::host().c_str(), static_cast<unsigned short>(server().c2sPort()),
                        rawConnected, peer);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(alice.connected && bob.connected) && std::chrono::steady_clock::now() < deadline) xmpp_run_once(ctx, 5);
  std::vector<double> ms;
  std::string to = server().jid("floor-bob");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int before = alice.received;
    xmpp_stanza_t* message = xmpp_message_new(ctx, "chat", to.c_str(), nullptr);
    xmpp_message_set_body(message, "ping");
    xmpp_send(alice.conn, message);
    xmpp_stanza_release(message);
    while (alice.received == before && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60)) {
      xmpp_run_once(ctx, 1);
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  reportPercentiles(state, ms);
  for (RawPeer* peer : {&alice, &bob}) {
    xmpp_disconnect(peer->conn);
  }
  for (int i = 0; i < 20; ++i) xmpp_run_once(ctx, 5);
  xmpp_conn_release(alice.conn);
  xmpp_conn_release(bob.conn);
  xmpp_ctx_free(ctx);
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
  BenchRatios::compare("BM_IMRoundTrip", "BM_IMRoundTripFloor");
  BenchRatios::compare("BM_IMStoreInsert", "BM_IMStoreInsertFloor");
  BenchRatios::compare("BM_IMStorePageLoad", "BM_IMStorePageLoadFloor");
  return true;
}();

}  // namespace

BENCHMARK(BM_IMRoundTrip)->Arg(1)->UseRealTime()->Iterations(200);
BENCHMARK(BM_IMRoundTripFloor)->Arg(1)->UseRealTime()->Iterations(200);
BENCHMARK(BM_IMStoreInsert)->Arg(kConversationSize)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IMStoreInsertFloor)->Arg(kConversationSize)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_IMStorePageLoad)->Arg(kConversationSize);
BENCHMARK(BM_IMStorePageLoadFloor)->Arg(kConversationSize);
