#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// The settings list: account and security, notifications, the start page, shake feedback, cache
// clearing, About and (in developer mode) the developer options, with the sign-out button under the
// last section. The sections are rebuilt and the caches measured on every appearance. Main thread.
class SettingViewController final : public VTViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public UIActionSheetDelegate {
 public:
  static constexpr const char* kStoryboard = "SettingViewController";
  static constexpr const char* kTitle = "设置";
  static constexpr const char* kReuseIdentifier = "NormalCell";
  static constexpr const char* kSecurityRow = "帐号与安全";
  static constexpr const char* kNoticeRow = "新消息通知";
  static constexpr const char* kMainPageRow = "澄帆首页";
  static constexpr const char* kShakeRow = "摇一摇反馈";
  static constexpr const char* kCacheRow = "清理缓存";
  static constexpr const char* kAboutRow = "关于岚拓澄帆";
  static constexpr const char* kDevModeRow = "开发者选项";
  static constexpr const char* kLogoutButton = "退出登录";
  static constexpr const char* kLogoutSheetTitle = "退出后，你将不再收到来自岚拓澄帆的消息";
  static constexpr const char* kMainPageFooter = "将最频繁的工作设置为澄帆启动后的首页，工作更高效";
  static constexpr const char* kClearingText = "正在清理缓存...";
  static constexpr const char* kClearedText = "缓存已清除";
  static constexpr const char* kClearCacheEvent = "20000_04_03";
  static constexpr const char* kLogoutEvent = "20000_04_04";
  static constexpr long kLogoutSheetTag = 1988;
  // The row views a cell carries, found by tag.
  static constexpr long kTitleTag = 101;
  static constexpr long kStatusTag = 102;
  static constexpr long kIconTag = 103;
  static constexpr long kDotTag = 104;
  static constexpr CGFloat kRowHeight = 48;

  static std::shared_ptr<SettingViewController> create() { return std::make_shared<SettingViewController>(); }
  static void registerStoryboard();
  ~SettingViewController() override;

  // The cache row's text: whole kilobytes below one mebibyte, else whole "M".
  static std::string cacheSizeText(double bytes);
  // The image loader's disk cache plus the URL cache's disk usage, in bytes.
  static double measureCaches();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void initData();
  void updateDotStatusSettting();
  void logout_click();
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;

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

  const std::shared_ptr<UITableView>& tbl_setting() const { return tbl_setting_; }
  const std::vector<std::vector<std::string>>& arrTitle() const { return arrTitle_; }
  double cacheSize() const { return cacheSize_; }

 private:
  void showClearCacheSheet();
  void clearCaches();
  void push(const std::shared_ptr<UIViewController>& screen);

  std::vector<std::vector<std::string>> arrTitle_;
  std::shared_ptr<UITableView> tbl_setting_;
  double cacheSize_ = 0;
};
