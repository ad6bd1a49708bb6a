#pragma once

#include <functional>
#include <memory>

#include "app/core/VTViewController.h"
#include "app/settings/MsgNoticeCellDelegate.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UITableView;

// "新消息通知": the device's notification permission and, when notifications are allowed, the
// server-owned options (message details, night quiet hours). A change is kept, stored and handed to
// IM push only once the server accepts it; every other road redraws the confirmed state. Main thread.
class MsgNoticeViewController final : public VTViewController,
                                      public UITableViewDataSource,
                                      public UITableViewDelegate,
                                      public MsgNoticeCellDelegate {
 public:
  static constexpr long kDetailTag = 1;
  static constexpr long kFreeTag = 2;

  static std::shared_ptr<MsgNoticeViewController> create() {
    return std::make_shared<MsgNoticeViewController>();
  }
  ~MsgNoticeViewController() override;

  // Whether the user lets the application post notifications: the types of the application's
  // current notification settings are not empty, unless a source is set (nullptr restores that).
  static bool notificationsAllowed();
  static void setNotificationPermissionSource(std::function<bool()> source);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void switch_touchUpInside(UISwitch& sender) override;
  void requestSetMsgNotifyConfig(const Value& body, long type);
  void getMsgConfig(const NSNotification& notification);

  bool isDetail() const { return isDetail_; }
  bool isFree() const { return isFree_; }
  const std::shared_ptr<UITableView>& tblMsgNotice() const { return tblMsgNotice_; }

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void reload();

  bool isDetail_ = false;
  bool isFree_ = false;
  std::shared_ptr<UITableView> tblMsgNotice_;
};
