#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/services/im/IMChatManager.h"
#include "platform/services/im/IMClientDelegate.h"
#include "platform/services/im/IMError.h"
#include "platform/services/im/IMGroupManager.h"
#include "platform/services/im/IMOptions.h"
#include "platform/services/im/IMPushOptions.h"

class IMClientCore;

// The client kit of the hosted IM service: one signed-in account over XMPP, its local store and its
// push settings. The synchronous calls (login, logout, push settings) block the calling thread and
// are meant for worker threads; delegates are held weakly and called on the main queue.
class IMClient final {
 public:
  // The process's client.
  static IMClient& sharedClient();
  // A client of its own (tests run two in one process).
  static std::unique_ptr<IMClient> create();
  ~IMClient();

  IMResult initializeSDKWithOptions(const IMOptions& options);
  IMOptions options() const;

  IMResult login(const std::string& username, const std::string& password);
  // Signs out; with unbindDeviceToken the device's push token is removed from the account first.
  // Also closes the account's local store, which stays open after a sign-in that did not come
  // through or a session another device took (what it holds is still listed, and messages written
  // meanwhile are kept as failed).
  IMResult logout(bool unbindDeviceToken);
  bool isLoggedIn() const;
  bool isConnected() const;
  std::string currentUsername() const;

  void addDelegate(const std::weak_ptr<IMClientDelegate>& delegate);
  void removeDelegate(const std::weak_ptr<IMClientDelegate>& delegate);

  IMChatManager& chatManager() { return *chatManager_; }
  IMGroupManager& groupManager() { return *groupManager_; }

  // The push settings as last read from or set on the server; nothing while signed out.
  std::shared_ptr<IMPushOptions> pushOptions() const;
  IMResult updatePushOptionsToServer();
  IMResult setApnsNickname(const std::string& nickname);
  IMResult bindDeviceToken(const Data& token);
  // The device token kept on the server, for tests and diagnostics.
  std::string boundDeviceToken() const;
  // For tests: the kit's thread never wakes on its own (libstrophe's time-outs then wait for
  // traffic), so a step that leans on that wake stalls for good instead of for a moment.
  void disableIdleWakeForTesting();
  // For tests on the manual clock: while the kit waits for its clock to try the server again, how
  // many seconds are left.
  std::optional<double> reconnectDelayForTesting() const;
  // This device's clock as the kit reads it, set ahead (or behind) the real one by `seconds`.
  void setClockSkewForTesting(double seconds);

  IMClient(const IMClient&) = delete;
  IMClient& operator=(const IMClient&) = delete;

 private:
  IMClient();
  IMResult readPushSettings();
  IMResult writePushSettings();

  std::shared_ptr<IMClientCore> core_;
  std::unique_ptr<IMChatManager> chatManager_;
  std::unique_ptr<IMGroupManager> groupManager_;
  mutable std::mutex pushMutex_;
  std::shared_ptr<IMPushOptions> pushOptions_;
  std::string deviceToken_;
};
