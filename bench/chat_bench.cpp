// The chat screen over a conversation of 10,000 stored messages (text with emoji, pictures and
// voices, both directions): opening it as openChat does, to its first laid-out screen; and going
// back through its history, each older page loaded, formatted and laid out. Both beside a 60 Hz
// frame; process CPU time, since the page is read and formatted off the main thread. And a burst of
// messages from the colleague arriving in the open chat: the main thread's time per batch the kit
// hands over, beside a frame, and how long anything else waited on the main queue meanwhile.
#include <benchmark/benchmark.h>
#include <strophe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/chat/ChatViewController.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/im/ImManager.h"
#include "app/messages/MessageViewController.h"
#include "bench/BareXmppClient.h"
#include "bench/DrawScreen.h"
#include "bench/MainLoopWait.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kStoredMessages = 10000;
constexpr int kTimedPages = 40;
constexpr const char* kMe = "chatbench-me";
constexpr const char* kPeer = "chatbench-peer";

std::string benchFolder() {
  static const std::string folder = runFolder("chengfan-chat-bench");
  return folder;
}

void writeFile(const std::string& path, const Data& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Message i of the conversation: mostly text (every third with emoji codes), every 11th a
// picture and every 7th a voice, both already on the device; 45 s apart, so a time row comes
// every other message or so.
IMMessagePtr storedMessage(int i, const std::string& picture, const std::string& voice) {
  const bool mine = i % 3 == 0;
  IMMessageBody body;
  if (i % 11 == 5) {
    body = IMMessageBody::imageBody(picture, "p.png");
    body.thumbnailLocalPath = picture;
    body.width = body.thumbnailWidth = 200;
    body.height = body.thumbnailHeight = 150;
    body.downloadStatus = IMMessageBody::Succeed;
    body.thumbnailDownloadStatus = IMMessageBody::Succeed;
  } else if (i % 7 == 3) {
    body = IMMessageBody::voiceBody(voice, "v.amr", 1 + i % 30);
    body.downloadStatus = IMMessageBody::Succeed;
  } else {
    body = IMMessageBody::textBody("第" + std::to_string(i) + "条：明天上午的例会改到三楼会议室" +
                                   (i % 3 == 1 ? " [):][:D]" : ""));
  }
  auto message = IMMessage::create(kPeer, mine ? kMe : kPeer, mine ? kPeer : kMe, body, std::nullopt);
  message->setMessageId("bench-" + std::to_string(i));
  message->setDirection(mine ? IMMessage::Send : IMMessage::Receive);
  message->setStatus(IMMessage::Succeed);
  // Long read, as a chat's history is: opening it has nothing left to mark.
  message->setIsRead(true);
  message->setIsReadAcked(true);
  message->setTimestamp(1767225600000LL + static_cast<std::int64_t>(i) * 45'000);
  return message;
}

// The signed-in device with the conversation in its store, made once for the process.
struct ChatWorld {
  std::unique_ptr<IMClient> client;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<UINavigationController> stack;
  bool ready = false;

  ChatWorld() {
    Sandbox::setHome(benchFolder() + "/home");
    Reachability::setOverride(Reachability::Status::NotReachable);
    const std::string storeRoot = benchFolder() + "/im";
    const std::string userFolder = storeRoot + "/" + kMe;
    std::filesystem::create_directories(userFolder);
    const std::string picture = benchFolder() + "/p.png";
    writeFile(picture, UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::blueColor(), {200, 150})));
    const std::string voice = benchFolder() + "/v.amr";
    writeFile(voice, Data({'#', '!', 'A', 'M', 'R', '\n'}));
    {
      auto store = IMStore::open(userFolder + "/messages.sqlite");
      if (!store) return;
      store->ensureConversation(kPeer, 0);
      std::vector<IMMessagePtr> batch;
      for (int i = 0; i < kStoredMessages; i += 1000) {
        batch.clear();
        for (int j = i; j < i + 1000; ++j) batch.push_back(storedMessage(j, picture, voice));
        store->insertMessages(batch, 0);
      }
    }
    ProsodyServer& server = ProsodyServer::shared();
    if (!server.createAccount(kMe, "pw") || !server.createAccount(kPeer, "pw")) return;
    client = IMClient::create();
    client->initializeSDKWithOptions(server.clientOptions(storeRoot));
    if (client->login(kMe, "pw")) return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(kMe), ImManager::kImUserIdKey);
    defaults.setObject(Value(true), ImManager::kImEnableKey);
    ImManager::sharedInstance().setClientForTesting(client.get());
    ImManager::sharedInstance().setIsImInitSuccess(true);
    ChatViewController::registerChatScreen();
    window = UIWindow::create();
    window->makeKeyAndVisible();
    stack = UINavigationController::create(UIViewController::create());
    window->setRootViewController(stack);
    window->layoutIfNeeded();
    ready = true;
  }
};

// The home and the network are set again on every call: the run's other benchmarks move these
// process-wide settings between repetitions.
ChatWorld& world() {
  static ChatWorld* w = new ChatWorld();
  Sandbox::setHome(benchFolder() + "/home");
  Reachability::setOverride(Reachability::Status::NotReachable);
  return *w;
}

// The chat as openChat pushes it, its newest page laid out in the window; null when it did not open.
std::shared_ptr<ChatViewController> openChat(ChatWorld& w) {
  ImManager::sharedInstance().openChat(w.stack->topViewController(), "同事", kPeer, 0, 0, Value());
  auto screen = std::dynamic_pointer_cast<ChatViewController>(w.stack->topViewController());
  if (!screen) return nullptr;
  RunLoop::runUntil([&] { return !screen->messsagesSource().empty(); });
  w.window->layoutIfNeeded();
  return screen;
}

// Back to the stack's root, with the screen gone, off the clock.
void closeChat(ChatWorld& w, std::shared_ptr<ChatViewController>& screen) {
  w.stack->popToRootViewControllerAnimated(false);
  screen.reset();
  RunLoop::runUntilIdle();
}

void reportPercentiles(benchmark::State& state, std::vector<double>& ms) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

// From openChat to the newest page laid out in the window.
void BM_ChatOpenFirstScreen(benchmark::State& state) {
  ChatWorld& w = world();
  if (!w.ready) {
    state.SkipWithError("the device could not sign in");
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto screen = openChat(w);
    if (!screen) {
      state.SkipWithError("the chat did not open");
      return;
    }
    benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (screen->messsagesSource().size() != 10 || screen->tableView()->visibleCells().empty()) {
      state.SkipWithError("the first page was not laid out");
    }
    closeChat(w, screen);
    state.ResumeTiming();
  }
  reportPercentiles(state, ms);
}

// Pages back one by one until `depth` messages are on screen (off the clock); false when one failed.
bool pageBackTo(ChatWorld& w, const std::shared_ptr<ChatViewController>& screen, std::size_t depth) {
  while (screen->messsagesSource().size() < depth) {
    const std::size_t before = screen->messsagesSource().size();
    screen->tableViewDidTriggerHeaderRefresh();
    RunLoop::runUntil([&] { return screen->messsagesSource().size() > before; });
    w.window->layoutIfNeeded();
    if (screen->messsagesSource().size() != before + 10) return false;
  }
  return true;
}

// One older page of ten: asked of the store, formatted, inserted above and laid out where the
// table now shows it. The argument is how many messages are already on screen when the timed pages
// start: a page deep in the history should cost what an early one does, and stay within a frame,
// though every reload asks the height of every row above it.
void BM_ChatHistoryPage(benchmark::State& state) {
  ChatWorld& w = world();
  if (!w.ready) {
    state.SkipWithError("the device could not sign in");
    return;
  }
  auto screen = openChat(w);
  if (!screen) {
    state.SkipWithError("the chat did not open");
    return;
  }
  if (!pageBackTo(w, screen, static_cast<std::size_t>(state.range(0)))) {
    state.SkipWithError("a page did not arrive whole");
    closeChat(w, screen);
    return;
  }
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t before = screen->messsagesSource().size();
    screen->tableViewDidTriggerHeaderRefresh();
    RunLoop::runUntil([&] { return screen->messsagesSource().size() > before; });
    w.window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->tableView()->visibleCells().size());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (screen->messsagesSource().size() != before + 10) {
      state.SkipWithError("a page did not arrive whole");
      break;
    }
  }
  state.counters["rows"] = static_cast<double>(screen->dataArray().size());
  reportPercentiles(state, ms);
  // The part that grows with depth: one reload, which asks the height of every row (off the clock).
  std::vector<double> reloads;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    screen->tableView()->reloadData();
    reloads.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(reloads.begin(), reloads.end());
  state.counters["reload_ms"] = reloads[reloads.size() / 2];
  closeChat(w, screen);
}

double mainThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The batches the kit hands the main thread, as the chat gets them (told after the screen): the
// main thread's processor time at each, so the time between two is what the earlier one cost (its
// report, its rows appended once formatted off the main thread, the table laid out, frames drawn).
class BatchClock final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    marks.push_back(mainThreadMs());
    received += static_cast<int>(messages.size());
    dirty = true;
  }
  std::vector<double> marks;
  int received = 0;
  bool dirty = false;
};

// The colleague's phone: a bare client on a thread of its own sending `count` messages as fast as
// the socket takes them (with ids and receipt requests, as the kit's), then answering nothing more
// until stopped.
class BurstSender {
 public:
  explicit BurstSender(int count) {
    thread_ = std::thread([this, count] {
      ProsodyServer& server = ProsodyServer::shared();
      BareXmppClient peer;
      peer.receipts = true;
      if (!peer.connect(ProsodyServer::host(), server.c2sPort(), server.jid(kPeer), "pw")) {
        failed_ = true;
        return;
      }
      const std::string to = server.jid(kMe);
      for (int i = 0; i < count; ++i) {
        const std::string text = "第" + std::to_string(i) + "条：下午三点开会，请带上季度报表";
        xmpp_stanza_t* message = peer.chat(to.c_str(), text.c_str());
        xmpp_send(peer.conn, message);
        xmpp_stanza_release(message);
        if (i % 20 == 19) xmpp_run_once(peer.ctx, 0);
      }
      while (!stop_ && !peer.ended) xmpp_run_once(peer.ctx, 20);
    });
  }
  ~BurstSender() {
    stop_ = true;
    thread_.join();
  }
  bool failed() const { return failed_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

// How long a task posted to the main queue waits: a probe every 5 ms from a thread of its own, as a
// key pressed or a tap would be.
class MainQueueProbe {
 public:
  MainQueueProbe() {
    thread_ = std::thread([this] {
      while (!stop_) {
        const double posted = wallMs();
        RunLoop::post([this, posted] {
          std::lock_guard<std::mutex> lock(mutex_);
          longest_ = std::max(longest_, wallMs() - posted);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  ~MainQueueProbe() { stopNow(); }
  // Stops posting; the longest wait of the probes that ran.
  double stopNow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    RunLoop::runUntilIdle();
    std::lock_guard<std::mutex> lock(mutex_);
    return longest_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  double longest_ = 0;
  std::thread thread_;
};

// The messages tab the chat is opened from, listing 2,000 threads of the app server besides the IM
// ones; it hears every batch too (its IM rows built again, a notification).
std::shared_ptr<MessageViewController> messagesTab(ChatWorld& w) {
  auto tab = MessageViewController::create();
  w.stack->pushViewController(tab, false);
  Value list = Value::array();
  for (int i = 0; i < 2000; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "2026-%02d-%02d %02d:%02d:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    list.push_back({{"app_code", "app" + std::to_string(i)}, {"app_name", "应用" + std::to_string(i)},
                    {"last_msg_content", "最新的一条消息 " + std::to_string(i)}, {"last_msg_time", time},
                    {"new_msg_count", i % 7}, {"is_avoid_disturbing", 0}, {"tenant_id", "t1"},
                    {"app_logo_url", ""}, {"is_app", 1}, {"msg_mode", 0}});
  }
  const std::string text =
      Value{{"success", 1}, {"data", {{"code", 1}, {"tip", Value::object()}, {"message_list", list}}}}.dump();
  NSHTTPURLResponse response;
  response.statusCode = 200;
  response.headers = {{"Content-Type", "application/json;charset=utf-8"}};
  const double stamp = MessageViewController::nowMilliseconds() + 1;
  tab->setTimestamp_msg_vantrel(stamp);
  tab->answerGetMsgList(
      std::make_shared<const HTTPRequestOperation>(NSURLRequest{}, response, Data(text.begin(), text.end())), stamp);
  RunLoop::runUntil([&] { return tab->rows().size() >= 2000; });
  return tab;
}

// A burst of 300 messages from the colleague arriving in the open chat, which shows its newest 500
// messages (about 1,000 rows, as a chat read back a while), over the messages tab it was opened
// from: the main thread's processor time per batch of received messages the kit hands over (the
// reports to both screens, the rows appended, the table laid out, a frame drawn at 60 Hz at most
// whenever a batch changed the chat); and the longest any other main-thread task (a key pressed, a
// tap) waited meanwhile. Both screens are opened afresh for each burst.
void BM_ChatIncomingBurst(benchmark::State& state) {
  constexpr int kBurst = 300;
  ChatWorld& w = world();
  if (!w.ready) {
    state.SkipWithError("the device could not sign in");
    return;
  }
  std::vector<double> perBatch, longestBatch, batches, waits;
  for (auto _ : state) {
    state.PauseTiming();
    auto tab = messagesTab(w);
    auto screen = openChat(w);
    if (!screen || !pageBackTo(w, screen, static_cast<std::size_t>(state.range(0)))) {
      state.SkipWithError("the chat did not open");
      return;
    }
    RunLoop::runUntilIdle();
    drawScreen();
    auto clock = std::make_shared<BatchClock>();
    w.client->chatManager().addDelegate(clock);
    const std::size_t before = screen->messsagesSource().size();
    state.ResumeTiming();
    {
      MainQueueProbe probe;
      BurstSender sender(kBurst);
      const double start = mainThreadMs();
      double lastFrame = 0;
      // The desktop draws a changed window once per frame.
      const auto frame = [&] {
        if (!clock->dirty || wallMs() - lastFrame < 1000.0 / 60) return;
        clock->dirty = false;
        lastFrame = wallMs();
        drawScreen();
      };
      RunLoop::TimerHandle frames;
      std::function<void()> tick = [&] {
        frame();
        frames = RunLoop::schedule(Clock::current().now() + std::chrono::milliseconds(4), tick);
      };
      tick();
      const bool arrived = waitOnMainLoop(
          [&] { return sender.failed() || screen->messsagesSource().size() >= before + kBurst; }, 120);
      frames.cancel();
      clock->dirty = true;
      lastFrame = 0;
      frame();
      const double end = mainThreadMs();
      waits.push_back(probe.stopNow());
      if (!arrived || sender.failed()) {
        state.SkipWithError("the burst did not arrive");
        return;
      }
      std::vector<double> costs;
      for (std::size_t i = 0; i < clock->marks.size(); ++i) {
        const double until = i + 1 < clock->marks.size() ? clock->marks[i + 1] : end;
        costs.push_back(until - clock->marks[i]);
      }
      batches.push_back(static_cast<double>(costs.size()));
      perBatch.push_back((end - start) / std::max<std::size_t>(1, costs.size()));
      longestBatch.push_back(costs.empty() ? 0 : *std::max_element(costs.begin(), costs.end()));
    }
    state.PauseTiming();
    closeChat(w, screen);
    tab.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  };
  state.counters["batches"] = median(batches);
  state.counters["batch_main_ms"] = median(perBatch);
  state.counters["batch_main_max_ms"] = median(longestBatch);
  state.counters["queue_wait_max_ms"] = median(waits);
}

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareCounter("BM_ChatIncomingBurst", "batch_main_max_ms", 1000.0 / 60,
                              "main-thread ms per batch, 60 Hz frame");
  BenchRatios::compareCounter("BM_ChatIncomingBurst", "queue_wait_max_ms", 100, "ms a key or tap waits");
  BenchRatios::compareToSeconds("BM_ChatOpenFirstScreen", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  BenchRatios::compareToSeconds("BM_ChatHistoryPage", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  return true;
}();

}  // namespace

BENCHMARK(BM_ChatOpenFirstScreen)
    ->Arg(kStoredMessages)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(50);
// Early (just opened), then 1,500, 3,000 and 4,500 messages back (about 2,300 to 6,800 rows).
BENCHMARK(BM_ChatHistoryPage)
    ->Arg(10)
    ->Arg(1500)
    ->Arg(3000)
    ->Arg(4500)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(kTimedPages);
// 300 messages into a chat showing its newest 500 (about 1,000 rows).
BENCHMARK(BM_ChatIncomingBurst)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
