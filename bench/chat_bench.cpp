// The chat screen: opening a conversation of 10,000 stored messages to its first laid-out screen,
// and one more page of history (load, format, insert and lay out), each beside a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/chat/EaseMessageViewController.h"
#include "app/im/ImManager.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/im/IMClient.h"
#include "platform/services/im/IMStore.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kStored = 10000;
constexpr const char* kMe = "bench-chat-me";
constexpr const char* kPeer = "bench-chat-peer";

ProsodyServer& chatServer() {
  static ProsodyServer* s = new ProsodyServer();
  return *s;
}

IMMessagePtr stored(int i) {
  auto m = IMMessage::createEmpty();
  m->setMessageId("c" + std::to_string(i));
  m->setConversationId(kPeer);
  m->setFrom(i % 2 ? kPeer : kMe);
  m->setTo(i % 2 ? kMe : kPeer);
  m->setDirection(i % 2 ? IMMessage::Receive : IMMessage::Send);
  m->setStatus(IMMessage::Succeed);
  m->setIsRead(true);
  m->setIsReadAcked(true);
  // Two minutes apart, so every message brings a time row.
  m->setTimestamp(1767225600000LL + i * 120000LL);
  m->setBody(IMMessageBody::textBody("第" + std::to_string(i) + "条消息，看看这一行排版要多久"));
  return m;
}

// My client signed in over a store that already holds the conversation.
IMClient* signedInClient() {
  static IMClient* client = [] {
    const std::string folder = runFolder("chengfan-chat-bench");
    Sandbox::setHome(folder + "/home");
    const std::string storeFolder = folder + "/im";
    {
      std::filesystem::create_directories(storeFolder + "/" + kMe);
      auto store = IMStore::open(storeFolder + "/" + kMe + "/messages.sqlite");
      std::vector<IMMessagePtr> batch;
      for (int i = 0; i < kStored; i += 1000) {
        batch.clear();
        for (int j = i; j < i + 1000; ++j) batch.push_back(stored(j));
        store->insertMessages(batch, IMConversation::Chat);
      }
    }
    chatServer().createAccount(kMe, "pw");
    auto* made = IMClient::create().release();
    IMOptions options;
    options.appkey = "1100000000000000#chengfan";
    options.domain = chatServer().domain();
    options.chatServer = ProsodyServer::host();
    options.chatPort = chatServer().c2sPort();
    options.allowPlainOnLoopback = true;
    options.storeDirectory = storeFolder;
    made->initializeSDKWithOptions(options);
    if (made->login(kMe, "pw")) return static_cast<IMClient*>(nullptr);
    auto& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value(kMe), ImManager::kImUserIdKey);
    defaults.setObject(Value(true), ImManager::kImEnableKey);
    ImManager::sharedInstance().setClientForTesting(made);
    ImManager::sharedInstance().setIsImInitSuccess(true);
    return made;
  }();
  return client;
}

std::shared_ptr<EaseMessageViewController> showChat(const std::shared_ptr<UIWindow>& window) {
  auto screen = EaseMessageViewController::initWithConversationChatter(kPeer, IMConversation::Chat);
  window->setRootViewController(UINavigationController::create(screen));
  RunLoop::runUntil([&] { return !screen->messsagesSource().empty(); });
  RunLoop::runUntilIdle();
  screen->tableView()->layoutIfNeeded();
  return screen;
}

// From the screen's creation to its first page of rows laid out in the window.
void BM_ChatOpenFirstScreen(benchmark::State& state) {
  if (!signedInClient()) {
    state.SkipWithError("sign-in failed");
    return;
  }
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  for (auto _ : state) {
    auto screen = showChat(window);
    benchmark::DoNotOptimize(screen->dataArray().size());
    state.PauseTiming();
    window->setRootViewController(nullptr);
    screen.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
}

// One older page: the store's page, its rows formatted off the main thread, inserted and laid out.
void BM_ChatHistoryPage(benchmark::State& state) {
  if (!signedInClient()) {
    state.SkipWithError("sign-in failed");
    return;
  }
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  auto screen = showChat(window);
  for (auto _ : state) {
    const std::size_t before = screen->messsagesSource().size();
    if (before + 10 > static_cast<std::size_t>(kStored)) {
      state.PauseTiming();
      window->setRootViewController(nullptr);
      screen = showChat(window);
      state.ResumeTiming();
      continue;
    }
    screen->tableViewDidTriggerHeaderRefresh();
    RunLoop::runUntil([&] { return screen->messsagesSource().size() > before; });
    RunLoop::runUntilIdle();
    screen->tableView()->layoutIfNeeded();
  }
  window->setRootViewController(nullptr);
}

BENCHMARK(BM_ChatOpenFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);
BENCHMARK(BM_ChatHistoryPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareToSeconds("BM_ChatOpenFirstScreen", kFrameSeconds, "60 Hz frame (16.7 ms)");
  BenchRatios::compareToSeconds("BM_ChatHistoryPage", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  return true;
}();

}  // namespace
