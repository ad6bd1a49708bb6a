#pragma once

#include <memory>
#include <string>

#include "app/core/ScreenRef.h"
#include "app/core/VTViewController.h"
#include "app/messages/MsgBackView.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/LinkLabel.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UIButton;
class UIImageView;
class UILabel;
class UITableView;

// Told by a message stream that it consumed unread messages (the messages tab refreshes its list).
// Spelled so: the name other subsystems know.
class MessageViewControllerDelgate {
 public:
  virtual ~MessageViewControllerDelgate() = default;
  virtual void needRefreshMsgList() {}
};

// One app's messages, oldest at the top: pages of 10 from the app server, older ones by pulling
// down, newer ones when the list reports unread messages; a copy for the local message search; the
// menu bar of the app at the bottom and the settings entry in the navigation bar. The initial screen
// of the storyboard "MsgDetailViewController", configured by its opener before it loads.
class MsgDetailViewController final : public VTViewController,
                                      public MessageStreamPage,
                                      public MsgDetailCellDelegate,
                                      public LinkLabelDelegate,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate {
 public:
  static constexpr const char* kStoryboard = "MsgDetailViewController";
  static constexpr const char* kNoNetworkText = "无网络信号，请检查您的网络设置";
  static constexpr const char* kEmptyText = "暂无任何新消息～";
  static constexpr const char* kMenuEvent = "20000_01_03";
  static constexpr const char* kOpenEvent = "20000_01_02";
  static constexpr const char* kSecurityCode = "20003";
  static constexpr int kPageSize = 10;
  static constexpr CGFloat kMenuHeight = 50;

  static std::shared_ptr<MsgDetailViewController> create() { return std::make_shared<MsgDetailViewController>(); }
  static void registerStoryboard();

  // --- Configuration, set by the opener before the screen loads.
  std::string title_name, app_code, tenant_id, app_logo_url, openurl, app_secret;
  bool is_app = true;
  long avoid_disturbing = -1;
  long app_type = 0;
  Value native;
  bool showOnlyOneMsg = false;
  Value messageDetail;
  std::weak_ptr<MessageViewControllerDelgate> delegate;

  void viewDidLoad() override;

  // --- Paging and changes.
  void showNewMessageButton();
  void updateMessageStateByWeb() override;
  void removeMessageByWeb() override;
  void deleteMessage(MsgDetailCell& cell) override;
  void requestGetMsgDetail(const std::string& anchor, bool more, bool isFirst, int direction);
  void load_more_data();
  void requestGetSingleMsgDetail();
  void savelocalForSearch();
  // The search index as the stream writes it: the file and the dictionary around the list. No file
  // in single-message mode or for a title that could leave the user's folder.
  struct SearchIndex {
    std::string path;
    Value header;
    void write(const Value& list) const;
  };
  SearchIndex searchIndex() const;
  void scrollToBottom();
  bool isTableBottom() const;
  void showNewMsg();
  // "MessageSearchList_<app code>_<title>.fastSearch" in the user's folder.
  std::string searchIndexPath() const;

  // --- Menu bar and settings entry.
  void cacheMenu(bool write);
  void requestGetCustomMenu();
  void configH5CustomMenu();
  void configNativeCustomMenu();
  void setViewPostion(bool shown);
  void actionCustomMenuClick(UIButton& sender);
  void openMenuH5(const std::string& url);
  void actionOpenNativeApp();
  void btnSecurityTouchUpInside();
  void btnDeviceMngTouchUpInside();
  void openLightAppSetting();
  std::string menuCachePath() const;
  // The menu cache file, or "" when the user id and app code do not make a plain file name.
  std::string menuCacheFile() const;

  // --- Cards.
  CGFloat setTextCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& record);
  CGFloat setNewsCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& record, long section);
  CGFloat setOaCell(const std::shared_ptr<MsgDetailCell>& cell, const Value& record);
  void setAppIcon(const std::shared_ptr<MsgDetailCell>& cell);
  static std::string getMsgContent(const Value& dictionary);
  // Opens the message with the tag of the tapped part (section × 1000 + article; -1 names none).
  void cell_click(const Value& record, long tag);
  void btn_main_click(UIButton& sender);
  void didSelectLinkWithURL(LinkLabel& label, const std::string& url) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const Value& arrDetail() const { return arrDetail_; }
  const Value& arrMenu() const { return arrMenu_; }
  const std::string& selected_msg_id() const { return selectedMsgId_; }
  void setSelected_msg_id(const std::string& id) { selectedMsgId_ = id; }
  long oldMsgCount() const { return oldMsgCount_; }
  long newMsgCount() const { return newMsgCount_; }
  const std::shared_ptr<UITableView>& tblMsgDetail() const { return tblMsgDetail_; }
  const std::shared_ptr<UIButton>& btn_newMsg() const { return btnNewMsg_; }
  const std::shared_ptr<UIView>& viewCustomMenu() const { return viewCustomMenu_; }
  const std::shared_ptr<UIImageView>& imgNull() const { return imgNull_; }

 private:
  std::shared_ptr<MsgDetailViewController> self() {
    return std::static_pointer_cast<MsgDetailViewController>(shared_from_this());
  }
  static void tell(const std::weak_ptr<MessageViewControllerDelgate>& delegate);
  void updateEmptyState();
  void endPullRefresh();
  // What a page answer changes: the shared list, the index and the messages tab always; the screen's
  // counters, button and table only while it is there.
  static void applyPage(const ScreenRef<MsgDetailViewController>& screen, Value& list, const SearchIndex& index,
                        const std::weak_ptr<MessageViewControllerDelgate>& delegate, const Value& page, bool more,
                        bool isFirst, int direction);
  void layoutStream();
  Value record(long section) const;

  // The loaded messages are shared with the answers still on their way, so that an answer that comes
  // after the user has left still reaches the list the search index is written from.
  std::shared_ptr<Value> messages_ = std::make_shared<Value>(Value::array());
  Value& arrDetail_ = *messages_;
  Value arrMenu_ = Value::array();
  std::string selectedMsgId_;
  long oldMsgCount_ = 0;
  long newMsgCount_ = 0;
  bool menuShown_ = false;
  std::shared_ptr<UITableView> tblMsgDetail_;
  std::shared_ptr<UIButton> btnNewMsg_;
  std::shared_ptr<UIView> viewCustomMenu_;
  std::shared_ptr<UIImageView> imgNull_;
  std::shared_ptr<UILabel> lblNull_;
};
