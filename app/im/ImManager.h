#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

class DispatchQueue;
class UIImage;
class UIViewController;

// The one object through which the application uses the hosted IM service. It keeps the in-memory
// directory of the current tenant's IM users that the lookups of Utility read from any thread, and
// the one pending share that waits while the user picks its receiver.
class ImManager final {
 public:
  static ImManager& sharedInstance();

  // The tenant's IM user records; null until a directory was loaded. Replaced whole, never changed
  // in place, so a reader keeps a consistent array for as long as it holds it.
  std::shared_ptr<const Value> arrImUsers() const;
  void setArrImUsers(std::shared_ptr<const Value> users);

  // Loads the current tenant's directory from the store, emptying it once per tenant first.
  void readImUserInfoCacheToMemory();

  // Applies the stored push settings to the IM account.
  void configPush();

  // Stores the user info's "im" part in the background: the enable flag, the IM user id, the
  // password (sent enciphered; kept deciphered in the keychain, never in the user defaults) and
  // the user's own IM record, which also joins the directory when it has an IM id. An empty
  // password keeps the stored one.
  void saveImInfo(const Value& im);
  // Starts the IM client and signs in, in the background, when IM is enabled for the user. Work
  // submitted by saveImInfo before it is done first.
  void initAndLoginIm();
  // Signs out of IM in the background and unbinds the push token, when the client was started.
  void logoutIm();
  // The IM client was started; false makes the next sign-in start it again.
  bool isImInitSuccess() const { return isImInitSuccess_; }
  void setIsImInitSuccess(bool started) { isImInitSuccess_ = started; }
  // The IM password kept by saveImInfo; "" when none.
  static std::string storedImPassword();

  static constexpr const char* kImEnableKey = "ud_im_enable";
  static constexpr const char* kImUserIdKey = "ud_im_user_id";
  static constexpr const char* kImPasswordItem = "ud_im_user_password";
  static constexpr const char* kImCurrentUserKey = "ud_im_current_user_info";

  // The pending share, one at a time, overwritten by the next; main thread only. A null value
  // stands for "none".
  // 0: a web page's share (its own argument), 1: a link from the share sheet, 2: a picture.
  int cfnShareType() const { return cfnShareType_; }
  void setCfnShareType(int type) { cfnShareType_ = type; }
  // {"mode": "share" or "talk", "topic": {...}, ...}.
  Value dic_share() const;
  void setDic_share(const Value& share);
  std::shared_ptr<UIImage> img_share() const { return img_share_; }
  void setImg_share(std::shared_ptr<UIImage> image) { img_share_ = std::move(image); }
  // The receiver a web page named, {"imUserId", "name"}.
  Value dic_talkto() const;
  void setDic_talkto(const Value& talkTo);
  // The person record picked in the directory.
  Value dic_contact() const;
  void setDic_contact(const Value& contact);

  // --- Talks and shares a page or the share sheet started (ImManagerChat.cpp).
  // Presents the directory over `presenter` to pick the one person of a talk or a share; the pick is
  // told to `presenter` alone ("notify_im_create_conversation_plugin" with it as object).
  void selectContact(const std::shared_ptr<UIViewController>& presenter);
  // Sends the pending share card and picture, then `text` without blanks when any is left, to the
  // named receiver (dic_talkto) or else the picked person; false when there is nobody to send to.
  bool sendMulitMsg(const std::string& text);
  // Pushes the chat with `targetId` on the presenter's stack when both it and the signed-in user's
  // own IM id are known; otherwise toasts kOpenChatFailedText on the presenter's view.
  void openChat(const std::shared_ptr<UIViewController>& presenter, const std::string& title,
                const std::string& targetId, int chatType, int groupEntryType, const Value& groupInfo);
  // The chat screen, made by the chat subsystem once it registers; none opens until then.
  struct ChatRequest {
    std::string title;
    std::string targetId;
    int chatType = 0;
    int groupEntryType = 0;
  };
  using ChatScreenFactory = std::function<std::shared_ptr<UIViewController>(const ChatRequest&)>;
  static void setChatScreenFactory(ChatScreenFactory factory);
  // The container that opened the current discussion group from a page.
  std::shared_ptr<UIViewController> mainVC() const { return mainVC_.lock(); }
  void setMainVC(std::weak_ptr<UIViewController> container) { mainVC_ = std::move(container); }
  // The outbox of the stand-in IM service, where sent messages are recorded.
  static constexpr const char* kOutboxService = "im";
  // The joined group of that id as the IM service knows it locally ("subject" its name); none while
  // no group is known.
  std::optional<Value> getGroupInfoById(const std::string& groupId) const;
  static constexpr const char* kOpenChatFailedText = "创建聊天不成功";

  ImManager(const ImManager&) = delete;
  ImManager& operator=(const ImManager&) = delete;

 private:
  struct PendingShare;

  ImManager();
  ~ImManager();

  mutable std::mutex usersMutex_;
  std::shared_ptr<const Value> arrImUsers_;
  // Keeps a load's read of the store and its replacement of the directory together, so a slower
  // load cannot put back an older array after a newer one.
  std::mutex loadMutex_;

  // Keeps the stores of saveImInfo ahead of the sign-in that reads them.
  std::shared_ptr<DispatchQueue> background_;

  std::atomic<bool> isImInitSuccess_{false};
  int cfnShareType_ = 0;
  std::shared_ptr<UIImage> img_share_;
  std::unique_ptr<PendingShare> pending_;  // the dictionaries, kept out of this header
  std::weak_ptr<UIViewController> mainVC_;
};
