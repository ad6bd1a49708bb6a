// The IM round-trip benchmark's other side, a process of its own as the other person's device is:
// signs in and answers every "ping" with "pong <t>" to its sender, either through the IM kit or as bare
// libstrophe stanzas (with receipts as the kit's, or message and reply alone). <t> is the moment the
// ping was shown here (handed to the kit's delegate, or to the bare client's handler) on the
// machine's monotonic clock, in nanoseconds, which the sender's process reads too. Prints "ready"
// once signed in ("failed" if it cannot) and ends when its standard input closes.
//   im_echo_peer kit <host> <port> <domain> <user> <password> <store folder>
//   im_echo_peer bare|bare-receipts <host> <port> <jid> <password>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/BareXmppClient.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/im/IMClient.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {

std::atomic<bool> g_inputClosed{false};

// Reads standard input to its end, then calls `closed`.
void watchInput(void (*closed)()) {
  std::thread([closed] {
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    g_inputClosed = true;
    closed();
  }).detach();
}

void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

bool isPing(const char* text) { return text && std::strcmp(text, "ping") == 0; }

// "pong" with the moment the ping was shown.
std::string pong(std::chrono::steady_clock::time_point shown) {
  return "pong " + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(shown.time_since_epoch()).count());
}

class Echo final : public IMChatManagerDelegate {
 public:
  explicit Echo(IMClient& client) : client_(client) {}
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    const auto shown = std::chrono::steady_clock::now();
    for (const auto& message : messages) {
      if (!isPing(message->body().text.c_str())) continue;
      client_.chatManager().sendMessage(IMMessage::create(message->from(), client_.currentUsername(), message->from(),
                                                          IMMessageBody::textBody(pong(shown)), std::nullopt),
                                        nullptr, nullptr);
    }
  }

 private:
  IMClient& client_;
};

int runKit(char** argv) {
  auto client = IMClient::create();
  IMOptions options = ProsodyServer::clientOptions(argv[2], std::atoi(argv[1]), argv[5]);
  options.chatServer = argv[0];
  client->initializeSDKWithOptions(options);
  if (client->login(argv[3], argv[4])) {
    say("failed");
    return 1;
  }
  auto echo = std::make_shared<Echo>(*client);
  client->chatManager().addDelegate(echo);
  watchInput([] { RunLoop::post([] { RunLoop::quit(); }); });
  say("ready");
  RunLoop::run();
  client->logout(false);
  return 0;
}

int runBare(char** argv, bool receipts) {
  BareXmppClient peer;
  peer.receipts = receipts;
  peer.onMessage = [&peer](xmpp_conn_t* conn, xmpp_stanza_t* stanza) {
    const auto shown = std::chrono::steady_clock::now();
    char* text = xmpp_message_get_body(stanza);
    if (isPing(text)) {
      // As the kit does, the answer goes to the sender's account; message and reply alone go back
      // to the device that asked.
      const char* from = xmpp_stanza_get_from(stanza);
      char* to = peer.receipts ? xmpp_jid_bare(peer.ctx, from) : nullptr;
      xmpp_stanza_t* reply = peer.chat(to ? to : from, pong(shown).c_str());
      if (to) xmpp_free(peer.ctx, to);
      xmpp_send(conn, reply);
      xmpp_stanza_release(reply);
    }
    if (text) xmpp_free(xmpp_conn_get_context(conn), text);
  };
  if (!peer.connect(argv[0], std::atoi(argv[1]), std::string(argv[2]) + "/echo", argv[3])) {
    say("failed");
    return 1;
  }
  watchInput([] {});
  say("ready");
  // libstrophe's own wait: its poll ends as soon as a stanza comes.
  while (!g_inputClosed && !peer.ended) xmpp_run_once(peer.ctx, 100);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 8 && std::strcmp(argv[1], "kit") == 0) return runKit(argv + 2);
  if (argc == 6 && std::strcmp(argv[1], "bare") == 0) return runBare(argv + 2, false);
  if (argc == 6 && std::strcmp(argv[1], "bare-receipts") == 0) return runBare(argv + 2, true);
  std::fprintf(stderr, "usage: %s kit <host> <port> <domain> <user> <password> <store folder>\n"
                       "       %s bare|bare-receipts <host> <port> <jid> <password>\n", argv[0], argv[0]);
  return 2;
}
