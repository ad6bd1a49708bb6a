#pragma once

#include <memory>

#include "app/core/VTViewController.h"
#include "app/settings/DevModeCellDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class UITableView;

// The device-wide developer mode (NO when absent): set by five taps on About's logo, cleared by the
// developer switch; the settings list offers the developer options while it is on.
inline constexpr const char* kUserDefaultsDevMode = "UserDefaultsDevMode";

// The developer options: leaving developer mode, and https or http for every server address, which
// recomputes both server bases at once. The initial screen of the storyboard "DevModeController".
// Main thread.
class DevModeController final : public VTViewController,
                                public UITableViewDataSource,
                                public UITableViewDelegate,
                                public DevModeCellDelegate {
 public:
  static constexpr const char* kStoryboard = "DevModeController";
  static constexpr const char* kTitle = "开发者选项";
  static constexpr const char* kDevModeTitle = "开发者选项开关";
  static constexpr const char* kHttpsTitle = "开启HTTPS";
  enum Section : long { DevModeSection = 0, HttpsSection = 1 };

  static std::shared_ptr<DevModeController> create() { return std::make_shared<DevModeController>(); }
  ~DevModeController() override;

  static bool isDevMode();
  // "UserDefaultsEnableHttps", on when never stored.
  static bool isHttpsEnabled();

  void viewDidLoad() override;
  void switchClick(UISwitch& sender) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;

  const std::shared_ptr<UITableView>& tblDevMode() const { return tblDevMode_; }

 private:
  std::shared_ptr<UITableView> tblDevMode_;
};
