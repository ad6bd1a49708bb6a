#pragma once

#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UIImageView;
class UITableView;

// Posted by the shell's update check when it was asked to report (any object).
inline constexpr const char* kCheckUpdateFinish = "check_update_finish";

// About: logo, name, version and build, the server environment unless production, and the rows
// for the new version (only when one was found), store rating and the welcome pages. Opening it
// counts as having looked at the new version; five taps on the logo turn developer mode on. No
// server. Main thread.
class VTAboutViewController final : public VTViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate {
 public:
  static constexpr const char* kTitle = "关于岚拓澄帆";
  static constexpr const char* kProductName = "岚拓澄帆";
  static constexpr const char* kVersionFormat = "v%@ (%@)";
  static constexpr const char* kCopyright = "Copyright © 岚拓澄帆. All rights reserved.";
  static constexpr const char* kReuseIdentifier = "more";
  static constexpr const char* kVersionRowTitle = "版本检测";
  static constexpr const char* kRateRowTitle = "去评分";
  static constexpr const char* kGuideRowTitle = "欢迎页";
  static constexpr const char* kNewVersionTip = "有新版本可用";
  static constexpr const char* kNewVersionBadge = "new_version";
  static constexpr const char* kLogo = "logo_about";
  static constexpr const char* kDevModeToast = "您已进入开发者模式";
  static constexpr long kDevModeTaps = 5;
  static constexpr long kLogoTag = 500;
  static constexpr long kBadgeTag = 501;
  static constexpr long kNewVersionTipTag = 502;
  static constexpr double kHeaderHeight = 159;

  static std::shared_ptr<VTAboutViewController> create() { return std::make_shared<VTAboutViewController>(); }
  ~VTAboutViewController() override;

  // The new-version red dot of the settings area: a newer version that nobody has looked at.
  static bool showsNewVersionDot();
  // "v<short version> (<build>)" from the main bundle.
  static std::string versionText();
  // The store addresses of the deployment ("app_store": "page", "write_review"); "" when not set.
  static std::string appStorePage();
  static std::string appStoreReviewPage();
  // Whether bmr_public_host is the production public cloud under today's scheme.
  static bool isProductionHost();

  void viewDidLoad() override;

  void avatarClick();
  void actionAppStore();
  void showUserGuideViewController();
  void checkAppUpdate_finish(const NSNotification& notification);

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForFooterInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  long tapCount() const { return tapCount_; }

 private:
  enum class Row { NewVersion, Rate, Guide };
  static Row rowAt(NSInteger row);
  void openNewVersion();

  std::shared_ptr<UITableView> tableView_;
  long tapCount_ = 0;
};
