#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/web/BridgeCommand.h"
#include "app/web/BridgePlugin.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"

class BridgeResult;
class NSNotification;
class VantrelPluginDelegate;

// The plug-in of the service "vantrelplugin", one per container, through which light-app pages reach
// the native actions. The container makes itself the delegate as soon as its view has loaded, so
// every action the plug-in hands over reaches that container and no other. 38 actions go to the
// container's handlers unchanged; the dialogs, the toast, the scan, the crash report and the IM and
// person-card actions the plug-in carries out itself.
class VantrelPlugin final : public BridgePlugin, public UIAlertViewDelegate, public UIActionSheetDelegate {
 public:
  static constexpr const char* kClassName = "VantrelPlugin";
  // Posted by the scanner a page opened, with {"code": 0, "message": "", "data": text}.
  static constexpr const char* kScanEndWeb = "scan_end_web";
  static constexpr long kAlertTag = 100;
  static constexpr long kConfirmTag = 101;
  static constexpr long kPromptTag = 102;
  // A page's second scan while its first scanner is still open.
  static constexpr const char* kScanBusyMessage = "正在扫码";
  // A page's scan while another screen is presented over it.
  static constexpr const char* kScanBlockedMessage = "无法打开扫码";
  static constexpr const char* kDefaultButton = "确定";
  static constexpr const char* kDefaultCancel = "取消";
  // The toast's shortest and longest stay, in milliseconds.
  static constexpr int kToastMinMs = 2000;
  static constexpr int kToastMaxMs = 5000;

  // An action the plug-in hands to the container, and the container's handler for it.
  struct Forward {
    const char* action;
    void (VantrelPluginDelegate::*handler)(const BridgeCommand&);
  };
  // The 38 forwarded rows, in the order of the action table.
  static const std::vector<Forward>& forwardedActions();
  // The 12 actions the plug-in carries out itself.
  static const std::vector<std::string>& ownActions();

  explicit VantrelPlugin(const std::shared_ptr<UIWebView>& webView);
  // Out of line, so that the container's use of the class links this file and its registration.
  ~VantrelPlugin() override;

  std::shared_ptr<VantrelPluginDelegate> delegate_plugin() const { return delegate_plugin_.lock(); }
  void setDelegate_plugin(std::weak_ptr<VantrelPluginDelegate> delegate) { delegate_plugin_ = std::move(delegate); }

  // Makes the class known to the containers under kClassName, as the configuration file maps it.
  static void registerPluginClass();

  void pluginInitialize() override;
  void dispose() override;

  // --- The plug-in's own actions.
  void alert(const BridgeCommand& command);
  void confirm(const BridgeCommand& command);
  void prompt(const BridgeCommand& command);
  void actionSheet(const BridgeCommand& command);
  void toast(const BridgeCommand& command);
  void scan(const BridgeCommand& command);
  void bugly(const BridgeCommand& command);
  void isImEnable(const BridgeCommand& command);
  void createConversation(const BridgeCommand& command);
  void createDiscussionGroup(const BridgeCommand& command);
  void openDiscussionGroup(const BridgeCommand& command);
  void openContactDetail(const BridgeCommand& command);

  // --- State.
  int scanMode() const { return scanMode_; }
  // Whether a scan this plug-in opened waits for the scanner's answer.
  bool scanWaiting() const { return scanWaiting_; }
  const std::optional<BridgeCommand>& command_scan() const { return command_scan_; }
  const std::optional<BridgeCommand>& command_im() const { return command_im_; }
  const std::optional<BridgeCommand>& command_contact() const { return command_contact_; }
  const std::optional<BridgeCommand>& command_pop_alert() const { return command_pop_alert_; }
  const std::optional<BridgeCommand>& command_pop_confirm() const { return command_pop_confirm_; }
  const std::optional<BridgeCommand>& command_pop_prompt() const { return command_pop_prompt_; }
  const std::optional<BridgeCommand>& command_pop_actionSheet() const { return command_pop_actionSheet_; }

  // The scanner has ended (the notification's object).
  void scanEnded(const Value& result);

  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;

 private:
  void forward(const BridgeCommand& command, void (VantrelPluginDelegate::*handler)(const BridgeCommand&));
  void answer(const std::optional<BridgeCommand>& command, const BridgeResult& result);
  void answerParamError(const BridgeCommand& command);
  void answerImNotAvailable(const BridgeCommand& command);
  // The IM parameter error to command_im, with its failure report under `label`.
  void answerImParamError(const BridgeCommand& command, const char* label);
  void answerIm(const Value& message, int status);
  // The usage event of a conversation or discussion a page started.
  void recordImEvent(const char* eventId, const Value& argument);
  void askWithTwoButtons(const BridgeCommand& command, long tag);
  void showDialog(const std::shared_ptr<UIAlertView>& dialog, const BridgeCommand& command);
  std::weak_ptr<UIAlertViewDelegate> weakDialogDelegate();
  void dispatchScanned(const std::string& text);

  int scanMode_ = 0;
  bool scanWaiting_ = false;
  std::optional<BridgeCommand> command_scan_;
  std::optional<BridgeCommand> command_im_;
  std::optional<BridgeCommand> command_contact_;
  std::optional<BridgeCommand> command_pop_alert_;
  std::optional<BridgeCommand> command_pop_confirm_;
  std::optional<BridgeCommand> command_pop_prompt_;
  std::optional<BridgeCommand> command_pop_actionSheet_;
  std::weak_ptr<VantrelPluginDelegate> delegate_plugin_;
  // The command each open dialog and sheet answers.
  std::map<const UIAlertView*, BridgeCommand> pendingDialogs_;
  std::map<const UIActionSheet*, BridgeCommand> pendingSheets_;
};
