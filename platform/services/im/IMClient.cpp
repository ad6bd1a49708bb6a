/*
 * Fronts the core for the app and keeps the account's push settings itself. Login reads the
 * settings and device token from the server into pushOptions_ and deviceToken_; the setters change
 * these and then write the whole set back, and logging out of a live session drops them.
 * pushMutex_ guards both members and is released before a network request starts, since a request
 * blocks and the write takes the same mutex. A null pushOptions_ makes the setters answer
 * NotLoggedIn.
 */
#include "platform/services/im/IMClient.h"

#include <strophe.h>

#include "platform/foundation/Value.h"
#include "platform/services/im/IMClientCore.h"
#include "platform/services/im/IMStanza.h"

namespace {

using IMStanza::kPrivateNs;
// Reading and writing must name the same namespace, or the stored settings element is not found
// again.
constexpr const char* kSettingsNs = "urn:chengfan:im:push";

const char kHex[] = "0123456789abcdef";

std::string hexOf(const Data& bytes) {
  std::string out;
  for (auto b : bytes) {
    // High half first: the byte 0x3A becomes "3a", so n bytes give 2n digits.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

int intOf(const Value& v, const char* key, int fallback) {
  auto it = v.find(key);
  // Only a JSON integer is taken: a missing key, the text "22" or the number 22.5 gives the
  // fallback.
  return it != v.end() && it->is_number_integer() ? Values::wholeNumber<int>(*it, fallback) : fallback;
}

}  // namespace

IMClient& IMClient::sharedClient() {
  // Deliberately not deleted, so no destructor joins the core's thread while the process's statics
  // are being torn down.
  static IMClient* client = new IMClient();
  return *client;
}

std::unique_ptr<IMClient> IMClient::create() { return std::unique_ptr<IMClient>(new IMClient()); }

IMClient::IMClient()
    : core_(std::make_shared<IMClientCore>()),
      chatManager_(std::make_unique<IMChatManager>(core_)),
      groupManager_(std::make_unique<IMGroupManager>(core_)) {}

IMClient::~IMClient() {
  // The order matters: shutdown ends the core's thread, and work posted after it is dropped, so a
  // later logout could not be carried out.
  core_->logout();
  core_->shutdown();
}

IMResult IMClient::initializeSDKWithOptions(const IMOptions& options) { return core_->initialize(options); }
IMOptions IMClient::options() const { return core_->options(); }
bool IMClient::isLoggedIn() const { return core_->isLoggedIn(); }
bool IMClient::isConnected() const { return core_->isConnected(); }
std::string IMClient::currentUsername() const { return core_->currentUsername(); }

void IMClient::addDelegate(const std::weak_ptr<IMClientDelegate>& delegate) { core_->clientDelegates().add(delegate); }
void IMClient::removeDelegate(const std::weak_ptr<IMClientDelegate>& delegate) {
  core_->clientDelegates().remove(delegate);
}

// With a negative cap the core's poll has no idle limit once the socket is open.
void IMClient::disableIdleWakeForTesting() { core_->setIdleWakeForTesting(-1); }

std::optional<double> IMClient::reconnectDelayForTesting() const { return core_->reconnectDelayForTesting(); }

void IMClient::setClockSkewForTesting(double seconds) {
  // The core counts in milliseconds: 1.5 becomes 1500 and -2 becomes -2000.
  core_->setClockSkewForTesting(static_cast<std::int64_t>(seconds * 1000));
}

IMResult IMClient::login(const std::string& username, const std::string& password) {
  IMResult error = core_->login(username, password);
  if (error) return error;
  // The result is not looked at: the sign-in stands even when the settings cannot be read, and
  // pushOptions_ then holds the defaults.
  readPushSettings();
  return std::nullopt;
}

IMResult IMClient::logout(bool unbindDeviceToken) {
  if (!core_->isLoggedIn()) return core_->logout();  // closes the store a failed or taken session kept
  // The token is emptied first because writePushSettings sends whatever deviceToken_ holds. The
  // block ends before that call, which locks the same non-recursive mutex.
  if (unbindDeviceToken && core_->isConnected()) {
    std::lock_guard<std::mutex> lock(pushMutex_);
    deviceToken_.clear();
  }
  if (unbindDeviceToken && core_->isConnected()) {
    // Leaving here keeps the account signed in, so the caller can try the logout again.
    if (auto error = writePushSettings()) return error;
  }
  IMResult error = core_->logout();
  std::lock_guard<std::mutex> lock(pushMutex_);
  pushOptions_.reset();
  deviceToken_.clear();
  return error;
}

std::shared_ptr<IMPushOptions> IMClient::pushOptions() const {
  std::lock_guard<std::mutex> lock(pushMutex_);
  // The caller gets the live object, not a copy: its edits go out with the next write, such as
  // updatePushOptionsToServer.
  return pushOptions_;
}

std::string IMClient::boundDeviceToken() const {
  std::lock_guard<std::mutex> lock(pushMutex_);
  return deviceToken_;
}

IMResult IMClient::updatePushOptionsToServer() { return writePushSettings(); }

IMResult IMClient::setApnsNickname(const std::string& nickname) {
  {
    std::lock_guard<std::mutex> lock(pushMutex_);
    if (!pushOptions_) return IMError::make(IMError::NotLoggedIn, "not signed in");
    pushOptions_->displayName = nickname;
  }
  return writePushSettings();
}

IMResult IMClient::bindDeviceToken(const Data& token) {
  // An empty token is refused because an empty deviceToken_ stands for an unbound device.
  if (token.empty()) return IMError::make(IMError::InvalidParameter, "empty device token");
  {
    std::lock_guard<std::mutex> lock(pushMutex_);
    if (!pushOptions_) return IMError::make(IMError::NotLoggedIn, "not signed in");
    deviceToken_ = hexOf(token);
  }
  return writePushSettings();
}

// The settings live in the account's private storage on the server, one JSON text.
IMResult IMClient::readPushSettings() {
  std::string text;
  bool answered = core_->iqSync(
      [](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", nullptr);
        xmpp_stanza_t* query = IMStanza::element(ctx, "query", kPrivateNs);
        // The 0 means no clone: the parent takes over the child's reference, so the child is not
        // released here.
        xmpp_stanza_add_child_ex(query, IMStanza::element(ctx, "settings", kSettingsNs), 0);
        xmpp_stanza_add_child_ex(iq, query, 0);
        return iq;
      },
      [&text](xmpp_stanza_t* answer) {
        if (IMStanza::type(answer) != "result") return;
        text = IMStanza::childText(xmpp_stanza_get_child_by_name_and_ns(answer, "query", kPrivateNs), "settings",
                                   kSettingsNs);
      });
  // Starts from the defaults; each field is replaced only if the stored JSON has it in the right
  // type.
  auto options = std::make_shared<IMPushOptions>();
  std::string token;
  if (auto v = Values::parseJSON(text); v && v->is_object()) {
    auto name = v->find("displayName");
    if (name != v->end() && name->is_string()) options->displayName = name->get<std::string>();
    options->displayStyle = intOf(*v, "displayStyle", options->displayStyle);
    options->noDisturbStatus = intOf(*v, "noDisturbStatus", options->noDisturbStatus);
    options->noDisturbingStartH = intOf(*v, "noDisturbingStartH", options->noDisturbingStartH);
    options->noDisturbingEndH = intOf(*v, "noDisturbingEndH", options->noDisturbingEndH);
    auto t = v->find("deviceToken");
    if (t != v->end() && t->is_string()) token = t->get<std::string>();
  }
  std::lock_guard<std::mutex> lock(pushMutex_);
  // A new object is put in place even without an answer. Whoever still holds the earlier one no
  // longer affects what is written.
  pushOptions_ = options;
  deviceToken_ = token;
  return answered ? IMResult() : IMError::make(IMError::ServerNotReachable, "push settings not read");
}

IMResult IMClient::writePushSettings() {
  Value v = Value::object();
  {
    // Copies the fields under the lock so the request can run without it. Every field goes along,
    // since one text holds them all: a new nickname resends the token too.
    std::lock_guard<std::mutex> lock(pushMutex_);
    if (!pushOptions_) return IMError::make(IMError::NotLoggedIn, "not signed in");
    v["displayName"] = pushOptions_->displayName;
    v["displayStyle"] = pushOptions_->displayStyle;
    v["noDisturbStatus"] = pushOptions_->noDisturbStatus;
    v["noDisturbingStartH"] = pushOptions_->noDisturbingStartH;
    v["noDisturbingEndH"] = pushOptions_->noDisturbingEndH;
    v["deviceToken"] = deviceToken_;
  }
  std::string text = Values::jsonText(v).value_or("{}");
  bool ok = false;
  bool answered = core_->iqSync(
      [text](xmpp_ctx_t* ctx) {
        xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", nullptr);
        xmpp_stanza_t* query = IMStanza::element(ctx, "query", kPrivateNs);
        xmpp_stanza_t* settings = IMStanza::element(ctx, "settings", kSettingsNs);
        IMStanza::addText(ctx, settings, text);
        xmpp_stanza_add_child_ex(query, settings, 0);
        xmpp_stanza_add_child_ex(iq, query, 0);
        return iq;
      },
      [&ok](xmpp_stanza_t* answer) { ok = IMStanza::type(answer) == "result"; });
  // Checked before ok, which is false both when no answer came and when the server refused.
  if (!answered) return IMError::make(IMError::ServerNotReachable, "the IM server did not answer");
  if (!ok) return IMError::make(IMError::General, "the IM server refused the push settings");
  return std::nullopt;
}
