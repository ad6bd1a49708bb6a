#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ValueFwd.h"
#include "platform/services/im/IMGroup.h"
#include "platform/services/im/IMMessage.h"

class DispatchQueue;
class IMClient;
class UIImage;
class UIViewController;

// The one object through which the application uses the hosted IM service: starting and signing in
// the IM client, sending, the message centre's conversation rows, opening chats, group calls and the
// failure reports. It keeps the in-memory directory of the current tenant's IM users that the
// lookups of Utility read from any thread, and the one pending share that waits while the user
// picks its receiver.
class ImManager final {
 public:
  static ImManager& sharedInstance();

  // --- Start, sign-in and sign-out (ImManager.cpp).

  // The tenant's IM user records; null until a directory was loaded. Replaced whole, never changed
  // in place, so a reader keeps a consistent array for as long as it holds it.
  std::shared_ptr<const Value> arrImUsers() const;
  void setArrImUsers(std::shared_ptr<const Value> users);

  // Loads the current tenant's directory from the store, emptying it once per tenant first.
  void readImUserInfoCacheToMemory();

  // Applies the stored push settings to the IM account (upload in the background).
  void configPush();
  // Binds the push token to the IM account; a failure is ignored.
  void initDeviceToken(const Data& token);

  // Stores the user info's "im" part in the background: the enable flag, the IM user id, the
  // password (sent enciphered; kept deciphered in the keychain, never in the user defaults) and
  // the user's own IM record, which also joins the directory when it has an IM id. An empty
  // password keeps the stored one.
  void saveImInfo(const Value& im);
  // Starts the IM client and signs in, in the background, when IM is enabled for the user. Work
  // submitted by saveImInfo before it is done first. A failed sign-in is tried again later, with
  // growing pauses, while the application stays signed in.
  void initAndLoginIm();
  // Starts the IM client for the current environment; the result is isImInitSuccess().
  bool initImSDK();
  // Synchronous sign-in; for the background work of initAndLoginIm.
  void loginIM();
  // Signs the IM client out in the background (unbinding the push token) whenever it is signed in,
  // gate or not, so the next user never runs on this account; pending retries stop.
  void logoutIm();
  // The gate every IM action asks: enabled for the user, started, and connected.
  bool enableHuanXinAPI() const;
  // Enabled for the user and started, connected or not.
  bool isImStarted() const;
  // The signed-in IM user name, "" while the gate is closed.
  std::string getCurrentUsername() const;
  // The IM client was started; false makes the next sign-in start it again.
  bool isImInitSuccess() const { return isImInitSuccess_; }
  void setIsImInitSuccess(bool started) { isImInitSuccess_ = started; }
  // The IM password kept by saveImInfo (deleted at sign-out); "" when none.
  static std::string storedImPassword();
  // Asks the app server for every discussion group of the user and enters their rooms, so what is
  // said there reaches this device; done after each sign-in.
  void enterListedGroups();

  // The IM server refused the stored password (the app server replaces it when the account password
  // changes or a device is removed): asks for the user record again (kPasswordRefusedNotification,
  // answered by the shell with get-user-info, whose "im" is saved and signed in with), once per
  // refused password. No stored password (withheld by the server, or gone with a sign-out) counts as
  // a refused "": asked once, and no sign-in is tried with nothing. Whether it asked.
  bool askForNewPassword();
  static constexpr const char* kPasswordRefusedNotification = "notify_im_password_refused";
  // Seconds before the n-th retry of a failed sign-in (n from 1): 2, 4, 8 … up to 300.
  static double signInRetryDelay(int attempt);
  // Retries scheduled since the last success or sign-out (tests and diagnostics).
  int signInRetries() const { return retryAttempt_; }

  // The IM client in use (the process's; tests may hand one of their own).
  IMClient& client() const;
  void setClientForTesting(IMClient* client);

  // Told by the IM client (main thread).
  void userAccountDidLoginFromOtherDevice();
  void userAccountDidRemoveFromServer();

  static constexpr const char* kImEnableKey = "ud_im_enable";
  static constexpr const char* kImUserIdKey = "ud_im_user_id";
  static constexpr const char* kImPasswordItem = "ud_im_user_password";
  static constexpr const char* kImCurrentUserKey = "ud_im_current_user_info";
  static constexpr const char* kLoginSuccessNotification = "notify_im_login_success";
  static constexpr const char* kOtherDeviceText = "当前登录账号在其它设备登录";
  static constexpr const char* kRemovedText = "当前登录账号已经从服务器端删除";

  // --- Failure reports (ImManagerReports.cpp).

  // Hands an "IMException" with a JSON reason to the crash reporter; any thread.
  void reportImErrorLog(int code, const std::optional<std::string>& message, const std::string& function,
                        const std::optional<Value>& extra, const std::string& to);
  // The reason text a report carries (enciphered for the two group labels of the app server).
  static std::string reportReason(int code, const std::optional<std::string>& message, const std::string& function,
                                  const std::optional<Value>& extra, const std::string& to);

  // --- Extension keys of marked messages (ImManagerReports.cpp); any thread.
  static bool isImageTextMessage(const Value& ext);
  static bool isModifyGroupNameMessage(const Value& ext);
  static constexpr const char* kShareMsg = "VANTREL_SHARE_MSG";
  static constexpr const char* kShareTitle = "VANTREL_SHARE_MSG_TITLE";
  static constexpr const char* kShareDescr = "VANTREL_SHARE_MSG_DESCR";
  static constexpr const char* kShareOpenUrl = "VANTREL_SHARE_MSG_OPEN_URL";
  static constexpr const char* kShareIcon = "VANTREL_SHARE_MSG_ICON";
  static constexpr const char* kTipMsg = "VANTREL_TIP_MSG";
  static constexpr const char* kTipType = "TIP_TYPE";
  static constexpr const char* kModifyPersonId = "MODIFY_PERSON_ID";
  static constexpr const char* kGroupId = "GROUP_ID";
  static constexpr const char* kGroupName = "GROUP_NAME";

  // --- Pending share and sending (ImManagerSend.cpp).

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
  // Forgets the pending share. The application keeps it until the next share replaces it (a
  // cancelled dialog may be answered again); tests start from nothing.
  void clearPendingShare();

  // Presents the directory over `presenter` to pick the one person of a talk or a share; the pick is
  // told to `presenter` alone ("notify_im_create_conversation_plugin" with it as object).
  void selectContact(const std::shared_ptr<UIViewController>& presenter);
  // Sends the pending share (card, picture, then `text` without the spaces around it; those between
  // its words stay) to the named receiver (dic_talkto) or else the picked person. The share is kept
  // either way, until the next share replaces it. False, with nothing sent, when there is nobody or
  // nothing to send or the gate is closed.
  bool sendMulitMsg(const std::string& text);
  // A share card, then the picture or else the text, each after the previous one completed. False
  // when nothing was sent (gate closed, no receiver, a topic without title or address and no picture).
  bool sendImageTextMsg(const Value& topic, const std::string& to, std::shared_ptr<UIImage> image,
                        const std::string& text);
  bool sendTextMsg(const std::string& text, const std::string& to);
  // The picture as JPEG at full quality, then the text when not empty.
  bool sendImageMsg(std::shared_ptr<UIImage> image, const std::string& to, const std::string& text);
  // The usage event "20000_98_01" of a message whose sending finished.
  static void imEventTracking(const IMMessage& message);
  // The picture scaled for a chat bubble (at most kChatThumbnailSide points, wide pictures at least
  // 100 high).
  static constexpr double kChatThumbnailSide = 270;
  static std::shared_ptr<UIImage> getChatThumbnailImage(const std::shared_ptr<UIImage>& image);
  // Called with every message of a chain once its sending finished (tests and the chat screen).
  using SendObserver = std::function<void(const IMMessagePtr&, bool sent)>;
  void setSendObserver(SendObserver observer);

  // --- Conversation rows of the message centre (ImManagerConversations.cpp).

  // One row per IM conversation with a last message, connected or not; empty while IM is not
  // started, and when `newestStamp` (the caller's newest refresh) passes `tsIm` on the way. Blocks on
  // the IM server for unknown groups while connected: call it off the main thread.
  Value getAllConversation(const std::function<double()>& newestStamp, double tsIm);
  // Hides the conversation (its messages stay); posts "notify_im_delete_msg".
  void deleteConversationById(const std::string& conversationId);
  static constexpr const char* kDeleteMsgNotification = "notify_im_delete_msg";

  // --- Chats, person cards and groups (ImManagerChat.cpp).

  // Pushes the chat with `targetId` on the presenter's stack when both it and the signed-in user's
  // own IM id are known; otherwise toasts kOpenChatFailedText on the presenter's view. Kinds: 0
  // one-to-one, 1 group, 2 chat room; anything else is one-to-one.
  void openChat(const std::shared_ptr<UIViewController>& presenter, const std::string& title,
                const std::string& targetId, int chatType, int groupEntryType, const Value& groupInfo);
  // The chat screen, made by the chat subsystem once it registers; none opens until then.
  struct ChatRequest {
    std::string title;
    std::string targetId;
    int chatType = 0;
    int groupEntryType = 0;
    Value* groupInfo = nullptr;  // the page's discussion dictionary (entry type 1), else null
  };
  using ChatScreenFactory = std::function<std::shared_ptr<UIViewController>(const ChatRequest&)>;
  static void setChatScreenFactory(ChatScreenFactory factory);
  // Pushes the person card of `contactId` (nothing for an empty id).
  void openContactDetail(const std::shared_ptr<UIViewController>& presenter, const std::string& contactId,
                         int openWay);
  using ContactCardFactory =
      std::function<std::shared_ptr<UIViewController>(const std::string& contactId, int openWay, const Value& topic)>;
  // The directory's ContactDetailViewController unless a factory is set (tests).
  static void setContactCardFactory(ContactCardFactory factory);
  static std::shared_ptr<UIViewController> makeContactCard(const std::string& contactId, int openWay,
                                                           const Value& topic);
  // The discussion member picker (storyboard "SelectMemberVC") given the page's discussion
  // dictionary, the pick type (2 create, 3 add members) and the page's container: the discussion
  // screens' SelectMemberController unless a factory is set (tests).
  using MemberPickerFactory = std::function<std::shared_ptr<UIViewController>(
      const Value& dicData, int chooseContactType, const std::weak_ptr<UIViewController>& mainVC)>;
  static void setMemberPickerFactory(MemberPickerFactory factory);
  static std::shared_ptr<UIViewController> makeMemberPicker(const Value& dicData, int chooseContactType,
                                                            const std::weak_ptr<UIViewController>& mainVC);
  // Opens a share card a chat shows: only http(s) addresses, in a new web container on the
  // presenter's stack, through the container's allowed-address list; the user's identity is added
  // only for the tenant's own hosts. False when the card was not opened.
  bool openShareCard(const std::shared_ptr<UIViewController>& presenter, const Value& ext);
  // The container that opened the current discussion group from a page.
  std::shared_ptr<UIViewController> mainVC() const { return mainVC_.lock(); }
  void setMainVC(std::weak_ptr<UIViewController> container) { mainVC_ = std::move(container); }
  // The group with its members from the IM server; none while the gate is closed or on failure.
  // Blocks: call it off the main thread.
  std::optional<IMGroup> getGroupServerById(const std::string& groupId) const;
  // The joined group of that id as the IM client knows it locally; none while the gate is closed.
  std::optional<IMGroup> getGroupInfoById(const std::string& groupId) const;
  // Removes members from the group on the IM server, in order; reported and false on failure, with
  // `removed` naming those removed before it (all on success). Blocks.
  bool removeMember(const std::vector<std::string>& users, const std::string& groupId,
                    std::vector<std::string>* removed = nullptr);
  // Renames the group on the IM server; reported and false on failure. Blocks.
  bool modifyGroupName(const std::string& name, const std::string& groupId, const std::string& oldName);
  // Writes the discussion record to the app server ("set-discussion-group-info"): mode 0 from the
  // page's parameters and the group, 1 from the group, 2 the new name of `groupId`. Fire and forget.
  void requestSetDiscussionGroupInfo(const Value& params, const std::optional<IMGroup>& group,
                                     const std::string& modifyName, const std::string& groupId, int mode);
  // The record that request carries.
  static Value discussionRecord(const Value& params, const std::optional<IMGroup>& group,
                                const std::string& modifyName, const std::string& groupId, int mode);

  static constexpr const char* kOpenChatFailedText = "创建聊天不成功";

  ImManager(const ImManager&) = delete;
  ImManager& operator=(const ImManager&) = delete;

 private:
  struct PendingShare;
  class ClientListener;

  ImManager();
  ~ImManager();

  void scheduleSignInRetry();
  void sendNext(std::vector<IMMessagePtr> chain, std::size_t index);

  mutable std::mutex usersMutex_;
  std::shared_ptr<const Value> arrImUsers_;
  // Keeps a load's read of the store and its replacement of the directory together, so a slower
  // load cannot put back an older array after a newer one.
  std::mutex loadMutex_;

  // Keeps the stores of saveImInfo ahead of the sign-in that reads them.
  std::shared_ptr<DispatchQueue> background_;
  std::shared_ptr<ClientListener> listener_;
  std::atomic<IMClient*> client_{nullptr};

  std::atomic<bool> isImInitSuccess_{false};
  // Bumped by every sign-out, so a retry scheduled before it does nothing.
  std::atomic<int> generation_{0};
  std::atomic<int> retryAttempt_{0};
  std::atomic<int> retryGeneration_{-1};  // the sign-in generation a retry is pending for; -1 none
  // The refused IM password the app server was last asked about since the last sign-out: asked once
  // per refused password, so a server that still gives it is not asked again and again.
  std::mutex refusalMutex_;
  std::optional<std::string> askedAfterRefusing_;

  int cfnShareType_ = 0;
  std::shared_ptr<UIImage> img_share_;
  std::unique_ptr<PendingShare> pending_;  // the dictionaries, kept out of this header
  std::weak_ptr<UIViewController> mainVC_;
  SendObserver sendObserver_;
};
