// Sending a picture and a voice note through the IM kit (thumbnail, upload slots, HTTP PUTs to the
// private Prosody's file share, the message) beside the same exchange done plainly: a bare
// libstrophe session asking the same slots, libcurl PUTting the same bytes, the same message and the
// receiver's receipt that confirms it. The receiver is signed in, as a colleague in a chat is; a
// message to someone away waits a moment for a receipt before the kit asks the server instead. Floor
// and kit run in turns within one benchmark, so both see the same load.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <strophe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/BareXmppClient.h"
#include "bench/ImBench.h"
#include "bench/RunFolder.h"
#include "bench/WallTime.h"
#include "platform/foundation/RunLoop.h"

namespace {

constexpr const char* kUploadNs = "urn:xmpp:http:upload:0";

std::string folder() {
  static const std::string path = runFolder("chengfan-upload-bench");
  return path;
}

ProsodyServer& server() { return benchProsody(); }

// A 400×300 JPEG of a few kilobytes, like a photo shrunk for chat.
std::string picture() {
  const std::string path = folder() + "/picture.jpg";
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 400, 300);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400 * 3; ++x) pixels[y * stride + x] = static_cast<guchar>((x * 7 + y * 3) ^ (x / 5));
  }
  gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "60", nullptr);
  g_object_unref(pixbuf);
  return path;
}

// Five seconds of AMR frames (silence frames are as large as any of their mode).
std::string voice() {
  const std::string path = folder() + "/voice.amr";
  std::ofstream out(path, std::ios::binary);
  out << "#!AMR\n";
  for (int frame = 0; frame < 250; ++frame) out << '\x3c' << std::string(31, '\x11');
  return path;
}

long long fileSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  return static_cast<long long>(in.tellg());
}

// --- The floor: one bare session on this thread.

struct Plain {
  BareXmppClient client;
  std::string put, get;
  std::vector<std::string> headers;  // what the slot asks the PUT to carry
  std::string awaitedReceipt;
  bool answered = false;
};

int slotAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* plain = static_cast<Plain*>(userdata);
  plain->answered = true;
  xmpp_stanza_t* slot = xmpp_stanza_get_child_by_name_and_ns(stanza, "slot", kUploadNs);
  if (!slot) return 0;
  xmpp_stanza_t* put = xmpp_stanza_get_child_by_name(slot, "put");
  xmpp_stanza_t* get = xmpp_stanza_get_child_by_name(slot, "get");
  if (put && xmpp_stanza_get_attribute(put, "url")) plain->put = xmpp_stanza_get_attribute(put, "url");
  if (get && xmpp_stanza_get_attribute(get, "url")) plain->get = xmpp_stanza_get_attribute(get, "url");
  for (xmpp_stanza_t* h = put ? xmpp_stanza_get_children(put) : nullptr; h; h = xmpp_stanza_get_next(h)) {
    const char* name = xmpp_stanza_get_attribute(h, "name");
    char* value = xmpp_stanza_get_text(h);
    if (name && value) plain->headers.push_back(std::string(name) + ": " + value);
    if (value) xmpp_free(xmpp_stanza_get_context(stanza), value);
  }
  return 0;
}

constexpr const char* kReceiptsNs = "urn:xmpp:receipts";

// The receipt for the message last sent; others are left for later.
int receiptAnswer(xmpp_conn_t*, xmpp_stanza_t* stanza, void* userdata) {
  auto* plain = static_cast<Plain*>(userdata);
  xmpp_stanza_t* received = xmpp_stanza_get_child_by_name_and_ns(stanza, "received", kReceiptsNs);
  const char* id = received ? xmpp_stanza_get_attribute(received, "id") : nullptr;
  if (id && plain->awaitedReceipt == id) plain->answered = true;
  return 1;
}

bool waitAnswer(Plain& plain) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!plain.answered && std::chrono::steady_clock::now() < deadline) xmpp_run_once(plain.client.ctx, 1);
  return plain.answered;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

bool plainPut(const Plain& plain, const std::string& path, long long size, const char* type) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, (std::string("Content-Type: ") + type).c_str());
  headers = curl_slist_append(headers, "Expect:");
  for (const auto& header : plain.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, plain.put.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READDATA, file);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::fclose(file);
  return rc == CURLE_OK && status >= 200 && status < 300;
}

// Slot, PUT of the bytes; false when either failed.
bool plainUpload(Plain& plain, const std::string& path, const char* type, int n) {
  const long long size = fileSize(path);
  plain.answered = false;
  plain.put.clear();
  plain.headers.clear();
  const std::string id = "s" + std::to_string(n);
  xmpp_stanza_t* iq = xmpp_iq_new(plain.client.ctx, "get", id.c_str());
  xmpp_stanza_set_to(iq, server().uploadDomain().c_str());
  xmpp_stanza_t* request = plain.client.element("request", kUploadNs);
  xmpp_stanza_set_attribute(request, "filename", ("f" + std::to_string(n)).c_str());
  xmpp_stanza_set_attribute(request, "size", std::to_string(size).c_str());
  xmpp_stanza_set_attribute(request, "content-type", type);
  xmpp_stanza_add_child_ex(iq, request, 0);
  xmpp_id_handler_add(plain.client.conn, slotAnswer, id.c_str(), &plain);
  xmpp_send(plain.client.conn, iq);
  xmpp_stanza_release(iq);
  return waitAnswer(plain) && !plain.put.empty() && plainPut(plain, path, size, type);
}

// The message naming the file, asking for the receipt that says the receiver has it.
bool plainMessage(Plain& plain, const std::string& to, int n) {
  plain.answered = false;
  plain.awaitedReceipt = "m" + std::to_string(n);
  xmpp_stanza_t* message = xmpp_message_new(plain.client.ctx, "chat", to.c_str(), plain.awaitedReceipt.c_str());
  xmpp_message_set_body(message, plain.get.c_str());
  xmpp_stanza_add_child_ex(message, plain.client.element("request", kReceiptsNs), 0);
  xmpp_send(plain.client.conn, message);
  xmpp_stanza_release(message);
  return waitAnswer(plain);
}

// The receiver: a bare client on a thread of its own that answers every receipt request, as any
// standard client does.
class ReceiptingPeer {
 public:
  bool signIn(const std::string& user) {
    server().createAccount(user, "pw");
    client_.receipts = true;
    if (!client_.connect(ProsodyServer::host(), server().c2sPort(), server().jid(user) + "/peer", "pw")) return false;
    thread_ = std::thread([this] {
      while (!stop_ && !client_.ended) xmpp_run_once(client_.ctx, 1);
    });
    return true;
  }
  ~ReceiptingPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  BareXmppClient client_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::unique_ptr<Plain> plainSession(const std::string& user) {
  server().createAccount(user, "pw");
  auto plain = std::make_unique<Plain>();
  if (!plain->client.connect(ProsodyServer::host(), server().c2sPort(), server().jid(user) + "/floor", "pw")) {
    return nullptr;
  }
  xmpp_handler_add(plain->client.conn, receiptAnswer, nullptr, "message", nullptr, plain.get());
  return plain;
}

// A picture (with its thumbnail) or a voice note, sent until the kit reports it delivered.
enum class Kind { Picture, Voice };

void BM_AttachmentSend(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  const std::string source = kind == Kind::Picture ? picture() : voice();
  const char* type = kind == Kind::Picture ? "image/jpeg" : "audio/amr";
  const std::string tag = kind == Kind::Picture ? "picture" : "voice";
  auto kit = signInToBenchProsody("kit-" + tag, folder());
  auto plain = plainSession("plain-" + tag);
  ReceiptingPeer receiver;
  if (!kit || !plain || !receiver.signIn("peer-" + tag)) {
    state.SkipWithError("sign-in failed");
    return;
  }
  const std::string peer = server().jid("peer-" + tag);
  const std::string thumbnail = folder() + "/thumbnail.jpg";
  std::vector<double> kitMs, floorMs;
  int n = 0;
  bool failed = false;
  for (auto _ : state) {
    ++n;
    // Each send takes its own copy, as the chat screen writes each picture or recording anew; the
    // count runs on over the repetitions, which share the folder.
    static int copies = 0;
    const std::string copy =
        folder() + "/" + tag + "-" + std::to_string(++copies) + (kind == Kind::Picture ? ".jpg" : ".amr");
    std::filesystem::copy_file(source, copy);

    auto start = std::chrono::steady_clock::now();
    // The picture's thumbnail, made as the kit makes it, goes first.
    if (kind == Kind::Picture) {
      GdkPixbuf* small = gdk_pixbuf_new_from_file_at_scale(copy.c_str(), 200, 200, TRUE, nullptr);
      gdk_pixbuf_save(small, thumbnail.c_str(), "jpeg", nullptr, "quality", "80", nullptr);
      g_object_unref(small);
    }
    bool ok = (kind != Kind::Picture || plainUpload(*plain, thumbnail, "image/jpeg", 2 * n)) &&
              plainUpload(*plain, source, type, 2 * n + 1) && plainMessage(*plain, peer, n);
    floorMs.push_back(WallTime::msSince(start));

    IMMessageBody body = kind == Kind::Picture ? IMMessageBody::imageBody(copy, "picture.jpg")
                                               : IMMessageBody::voiceBody(copy, "voice", 5);
    auto message = IMMessage::create("peer-" + tag, "kit-" + tag, "peer-" + tag, body, std::nullopt);
    std::atomic<bool> done{false};
    std::atomic<bool> sent{false};
    start = std::chrono::steady_clock::now();
    kit->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& error) {
      sent = !error;
      done = true;
    });
    RunLoop::runUntil([&] { return done.load(); }, 60);
    kitMs.push_back(WallTime::msSince(start));
    if (!ok || !sent) {
      std::fprintf(stderr, "%s: %s failed\n", tag.c_str(), ok ? "the kit's send" : "the plain exchange");
      failed = true;
      break;
    }
  }
  if (failed) {
    state.SkipWithError("an upload failed");
    return;
  }
  state.counters["kit_ms"] = WallTime::median(kitMs);
  state.counters["floor_ms"] = WallTime::median(floorMs);
  WallTime::report(tag + " sent through the IM kit", kitMs, "plain slots, PUTs, message and receipt", floorMs, 1.5);
}

}  // namespace

BENCHMARK(BM_AttachmentSend)->Arg(static_cast<int>(Kind::Picture))->Arg(static_cast<int>(Kind::Voice))
    ->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);
