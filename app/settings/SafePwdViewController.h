/*
 * Declares a table screen that is at once data source, table delegate, alert delegate and switch
 * delegate, so rows, prompts and touches all come back to one object. The rows to show are worked
 * out from stored state on demand by sections(), and the members hold just what cannot be read
 * back: the table, the biometric ability, the wrong-password count and the awaited check.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/core/VTViewController.h"
#include "app/settings/SafePwdCellDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UITableView;

// The gesture-lock settings: the lock switch, unlocking by biometrics, changing the pattern and
// replacing a forgotten one after the login password. The rows show the stored state at their last
// reload; the pattern itself changes on the gesture-code screen. Main thread.
class SafePwdViewController final : public VTViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate,
                                    public SafePwdCellDelegate {
 public:
  // Both switches report to switch_click and are told apart by these tags alone, so the values
  // must differ.
  static constexpr long kLockSwitchTag = 1988;
  static constexpr long kBiometricSwitchTag = 1989;
  // The alerts share one handler too; their tags decide whether a button press reopens the prompt,
  // sends the password or does nothing.
  static constexpr long kWrongPasswordAlertTag = 2000;
  static constexpr long kPasswordAlertTag = 2001;
  static constexpr long kForcedAlertTag = 2002;

  static std::shared_ptr<SafePwdViewController> create() { return std::make_shared<SafePwdViewController>(); }
  ~SafePwdViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void request_get_gesture_config();
  void switch_click(UISwitch& sender) override;
  void showPwdInutAlert();
  void requestVerifyPassword(const std::string& password);
  void verifyPasswordFinish(const NSNotification& notification);
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  CGFloat heightForFooterInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

  const std::shared_ptr<UITableView>& tbl_safepwd() const { return tbl_safepwd_; }
  bool canEvaluateBiometrics() const { return canEvaluateBiometrics_; }

 private:
  // Names the kinds of section, not their positions: Pattern is at index 1 or 2 depending on
  // biometrics, so convert an index through sections() and do not cast it.
  enum class Section { Lock, Biometrics, Pattern };
  std::vector<Section> sections() const;
  void pushGestureCode(long mode);

  std::shared_ptr<UITableView> tbl_safepwd_;
  // Stays false until viewDidLoad has asked the device.
  bool canEvaluateBiometrics_ = false;
  // Wrong login passwords given on this screen by accounts other than enterprise ones; it selects
  // the message, and blocks nothing.
  std::int32_t pwd_error_times_ = 0;
  // The password check this screen waits for; 0 when none.
  std::uint64_t awaitedCheck_ = 0;
};
