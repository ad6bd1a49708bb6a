#pragma once

#include <optional>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/core/WebService.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/shell/ShellTabRoots.h"
#include "platform/foundation/Value.h"
#include "platform/services/im/IMClientDelegate.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class DispatchQueue;
class NSNotification;
class NSTimer;
class UIButton;
class UIImageView;
class UILabel;
class UISearchBar;
class UITableView;

// The messages tab's root, the initial screen of the storyboard "MessageViewController": the app
// server's per-app threads merged with the IM conversations, polled every 60 s, with pins, removal,
// badges on the tab and the icon, chat notifications, the tip header, the search and the add menu.
// Created once with the main interface. Main thread, except the IM rows and the merge, which run in
// the background one merge at a time and publish on the main queue after testing their stamps.
class MessageViewController final : public VTViewController,
                                    public MessageListRouting,
                                    public MessageViewControllerDelgate,
                                    public IMChatManagerDelegate,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public UISearchBarDelegate {
 public:
  static constexpr const char* kStoryboard = "MessageViewController";
  static constexpr const char* kTitle = "消息";
  static constexpr const char* kEmptyText = "暂无任何新消息～";
  static constexpr const char* kNoNetworkText = "无网络信号，请检查您的网络设置";
  static constexpr const char* kListCacheFile = MessageThreadList::kCacheFile;
  static constexpr const char* kReadTipKey = "is_read_msg_tip";
  static constexpr const char* kAssistantCode = "20001";
  static constexpr const char* kClearBadgeNotification = "clear_badge_quelbarin";
  static constexpr const char* kUserInfoChangedNotification = "notify_im_userinfo_changed";
  static constexpr const char* kGroupNameChangedNotification = "notify_im_change_group_name";
  static constexpr const char* kChatByAvatarNotification = "NOTIFY_IM_CHAT_BY_AVATAR_CLICK";
  static constexpr const char* kNeedUpdateNotification = "need_update_message_list";
  static constexpr const char* kOpenEvent = "20000_01_01";
  static constexpr const char* kScanEvent = "20000_04_02";
  static constexpr double kPollSeconds = 60.0;
  static constexpr CGFloat kRowHeight = 67;

  static std::shared_ptr<MessageViewController> create() { return std::make_shared<MessageViewController>(); }
  static void registerStoryboard();
  ~MessageViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // --- The thread list.
  double timestamp_msg_vantrel() const { return lists_->tsVantrel.load(); }
  void setTimestamp_msg_vantrel(double stamp) override { lists_->tsVantrel.store(stamp); }
  double timestamp_msg_im() const { return lists_->tsIm.load(); }
  void setTimestamp_msg_im(double stamp) { lists_->tsIm.store(stamp); }
  // Asks get-message-list when the application is active, a user is signed in and the network is
  // reachable; answers whether it asked.
  bool requestGetMsgList(double stamp) override;
  // What its completion does with an answer (the bench's way in too): the status and the stamp are
  // tested here, the bytes are read and merged in the background, and the poll is re-armed.
  void answerGetMsgList(const WebService::Operation& operation, double stamp);
  void getImMsgList(double stamp);
  void updateGroupInfo();
  void mergeData(double tsVantrel, double tsIm);
  void addGetMsgListTimer();
  void stopTimer();
  void save();
  // Reads the list cache on the merge queue, ahead of every merge, and shows it once read.
  void load();

  // The shown list (a copy) and its rows as they are shared.
  Value arrAll() const;
  const MessageThreadList::Rows& rows() const { return arrAll_; }
  // Shows a merged list: rows, placeholder, badges (a publication without the cache write).
  void showList(MessageThreadList::Rows merged);
  // The serial queue the answers are read and the lists merged on, one at a time (tests hold it).
  const std::shared_ptr<DispatchQueue>& mergeQueue() const { return lists_->queue; }
  Value arrMsg() const;
  Value arrIM() const;
  const Value& dicTip() const { return dicTip_; }
  const std::shared_ptr<NSTimer>& timer_poll() const { return timer_poll_; }
  static double nowMilliseconds();

  // --- Thread actions, badges and chat notifications.
  void msgStickAction(const NSIndexPath& indexPath);
  bool isExistStickCache(const std::string& code) const;
  void removeStickCache(const std::string& code);
  static void removePin(const std::string& user, const std::string& code);
  void deleteMessageByIndexPath(const NSIndexPath& indexPath);
  void requesuRemoveMsg(const Value& body);
  // The thread's search-index files in that Documents folder.
  static void removeLocalMessage(const std::string& documents, const std::string& code);
  void deleteImMsg(const NSNotification& notification);
  void set_msg_count_tabbar();
  long unreadCount() const;
  void clearBadge(const std::string& code);
  void clearBadgeQVZ();
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override;
  // The IM client stored messages, or changed a conversation (a catch-up's page, a group's subject):
  // the IM rows are built again.
  void conversationListDidUpdate() override;
  // A message of the user's own that finished sending (a comment sent after a shared picture, say)
  // is the conversation's newest: its row shows it.
  void messageStatusDidChange(const IMMessagePtr& message, const IMResult& error) override;
  // The alert text of a chat notification ("" for none) by the notification settings.
  static std::string notificationText(const IMMessage& message);

  // --- The screen.
  void needRefreshMsgList() override;
  void needRefreshMsgListByWebview();
  void getImUserInfoSuccess();
  void refreshTbl();
  void openChatByImId(const std::string& imUserId);
  void shortcut_search_by_msgList() override;
  void showLike() override;
  void searchAction();
  void actionAdd(UIButton& sender);
  void voiceClick();
  void btnClose_TouchUpInside();
  void openMsgDetail(const Value& row, const NSIndexPath& indexPath);
  // The search screen added over the list; made by the search once it registers a maker.
  using SearchScreenFactory = std::function<std::shared_ptr<UIViewController>()>;
  static void setSearchScreenFactory(SearchScreenFactory factory);
  // Where the IM rows come from (the IM manager's rows unless set; tests set their own). Called on
  // a background queue with the reader of the newest IM stamp and this refresh's stamp.
  using ConversationSource = std::function<Value(const std::function<double()>& newestStamp, double stamp)>;
  static void setConversationSource(ConversationSource source);

  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, NSInteger buttonIndex) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::vector<std::shared_ptr<UITableViewRowAction>> editActionsForRowAtIndexPath(
      UITableView& tableView, const NSIndexPath& indexPath) override;
  // The swipe buttons: 0 deletes, 1 pins or unpins; other indexes do nothing. Always true.
  bool swipeButtonTapped(const NSIndexPath& indexPath, long index);
  void willBeginEditingRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didEndEditingRowAtIndexPath(UITableView& tableView, const std::optional<NSIndexPath>& indexPath) override;

  const std::shared_ptr<UITableView>& tblMsg() const { return tblMsg_; }
  const std::shared_ptr<UISearchBar>& sBar() const { return sBar_; }
  const std::shared_ptr<UIImageView>& imgNull() const { return imgNull_; }
  const std::shared_ptr<UILabel>& lblNull() const { return lblNull_; }
  bool refreshWhenAppear() const { return refreshWhenAppear_; }

 private:
  std::shared_ptr<MessageViewController> self() {
    return std::static_pointer_cast<MessageViewController>(shared_from_this());
  }
  void refreshServerList();
  void refreshImRows();
  // refreshImRows once the main queue's current work is done: the reports of one batch of messages
  // (received, list changed) build the rows once.
  void scheduleImRefresh();
  bool imRefreshScheduled_ = false;
  void endPullRefresh();
  void showNullIfEmpty();
  // The row lists and the stamps, shared with the work in the background: a worker holds these, never
  // the screen, so a screen that goes meanwhile goes on the main thread and the worker's result only
  // misses the screen's own updates.
  struct ListState {
    std::mutex mutex;  // guards both row lists, each replaced whole and never changed in place
    MessageThreadList::Rows arrMsg;
    MessageThreadList::Rows arrIM;
    std::atomic<double> tsVantrel{0};
    std::atomic<double> tsIm{0};
    std::atomic<bool> loaded{false};  // merges wait for the cache to be read
    std::shared_ptr<DispatchQueue> queue;
    ListState();
  };
  // What a merge needs from the main thread, taken when it is asked for: the stamps it belongs to and
  // the user whose pins it reads and whose cache it writes.
  struct MergeRequest {
    double tsVantrel = 0;
    double tsIm = 0;
    std::string userId;
    std::string cachePath;
  };
  struct Merged {
    MessageThreadList::Rows rows;
    long unread = 0;
  };
  MergeRequest mergeRequest(double tsVantrel, double tsIm) const;
  static void enqueueMerge(const std::shared_ptr<ListState>& lists, std::weak_ptr<MessageViewController> screen,
                           MergeRequest request);
  static std::optional<Merged> mergeLists(ListState& lists, const MergeRequest& request);
  void handle_msg_detail(const std::weak_ptr<MsgDetailViewController>& stream);
  // The answer of a refresh that was not overtaken when it came: read, stored and merged in the
  // background; the main thread gets the tip, the open stream's cue and the finished rows.
  void takeServerAnswer(const WebService::Operation& operation, double stamp);
  void publish(Merged merged, double tsVantrel, double tsIm);
  void showList(MessageThreadList::Rows merged, long unread);
  void set_msg_count_tabbar(long total);
  // The row at that index of the shown list; an empty dictionary for none.
  const Value& rowAt(std::size_t index) const;
  std::string userId() const;
  std::string tipId() const;
  bool tipShown() const;
  Value pinStore() const;
  void writePinStore(const Value& pins);

  std::shared_ptr<UITableView> tblMsg_;
  std::shared_ptr<UISearchBar> sBar_;
  std::shared_ptr<UIImageView> imgNull_;
  std::shared_ptr<UILabel> lblNull_;
  MessageThreadList::Rows arrAll_;
  Value dicTip_ = Value::object();
  bool refreshWhenAppear_ = false;
  // While a row shows its swipe buttons a new list waits: reloading would close them under the
  // finger, and the tap would open the conversation or act on another row.
  bool rowOpen_ = false;
  bool listHeld_ = false;
  std::shared_ptr<NSTimer> timer_poll_;

  std::shared_ptr<ListState> lists_ = std::make_shared<ListState>();
};
