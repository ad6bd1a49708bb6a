// The actions the plug-in carries out itself: the system dialogs, the toast, the scan with the
// dispatch of its text, and the crash reporter's test report. The IM and person-card actions are in
// VantrelPluginIm.cpp.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/ConsoleLog.h"
#include "app/core/NSURL_extentsion.h"
#include "app/core/ValueFields.h"
#include "app/core/Utility.h"
#include "app/scan/QRResultViewController.h"
#include "app/web/BridgeResult.h"
#include "app/web/CDVViewController.h"
#include "app/web/VantrelPlugin.h"
#include "app/web/VantrelPluginDelegate.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/URLParts.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"

namespace {

// Position 0 of the arguments when it is an object.
const Value* objectArgument(const BridgeCommand& command, Value& holder) {
  holder = command.argumentAtIndex(0);
  return holder.is_object() ? &holder : nullptr;
}

using ValueFields::text;

using ValueFields::member;

// The texts of an array whose every element reads as a non-empty text; nothing otherwise.
std::optional<std::vector<std::string>> labels(const Value& list) {
  if (!list.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Value& element : list) {
    std::string label = Utility::noneNullString(element);
    if (label.empty()) return std::nullopt;
    out.push_back(std::move(label));
  }
  return out;
}


}  // namespace

// --- Dialogs

void VantrelPlugin::alert(const BridgeCommand& command) {
  Value holder;
  const Value* argument = objectArgument(command, holder);
  if (!argument || text(*argument, "message").empty()) return answerParamError(command);
  command_pop_alert_ = command;
  std::string button = text(*argument, "buttonName");
  if (button.empty()) button = kDefaultButton;
  auto dialog = UIAlertView::create(text(*argument, "title"), text(*argument, "message"), weakDialogDelegate(), button);
  dialog->setTag(kAlertTag);
  showDialog(dialog, command);
}

void VantrelPlugin::confirm(const BridgeCommand& command) { askWithTwoButtons(command, kConfirmTag); }
void VantrelPlugin::prompt(const BridgeCommand& command) { askWithTwoButtons(command, kPromptTag); }

void VantrelPlugin::askWithTwoButtons(const BridgeCommand& command, long tag) {
  Value holder;
  const Value* argument = objectArgument(command, holder);
  if (!argument || text(*argument, "message").empty()) return answerParamError(command);
  const auto buttons = labels(member(*argument, "buttonLabels"));
  // Only a command whose dialog shows is kept, so a later tap never answers a refused command.
  if (!buttons || buttons->size() != 2) return answerParamError(command);
  (tag == kPromptTag ? command_pop_prompt_ : command_pop_confirm_) = command;
  auto dialog = UIAlertView::create(text(*argument, "title"), text(*argument, "message"), weakDialogDelegate(), "",
                                    *buttons);
  dialog->setTag(tag);
  if (tag == kPromptTag) dialog->setAlertViewStyle(UIAlertViewStylePlainTextInput);
  showDialog(dialog, command);
}

void VantrelPlugin::showDialog(const std::shared_ptr<UIAlertView>& dialog, const BridgeCommand& command) {
  pendingDialogs_[dialog.get()] = command;
  dialog->show();
}

std::weak_ptr<UIAlertViewDelegate> VantrelPlugin::weakDialogDelegate() {
  return std::static_pointer_cast<VantrelPlugin>(shared_from_this());
}

void VantrelPlugin::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // Each dialog answers the command that opened it, once.
  const auto pending = pendingDialogs_.find(&alertView);
  if (pending == pendingDialogs_.end()) return;
  const BridgeCommand command = pending->second;
  pendingDialogs_.erase(pending);
  Value message;
  switch (alertView.tag()) {
    case kAlertTag:
      message = {{"code", 0}, {"message", ""}};
      break;
    case kConfirmTag:
      message = {{"buttonIndex", buttonIndex}, {"code", 0}, {"message", ""}};
      break;
    case kPromptTag: {
      const auto field = alertView.textFieldAtIndex(0);
      message = {{"buttonIndex", buttonIndex}, {"value", field ? field->text() : ""}, {"code", 0}, {"message", ""}};
      break;
    }
    default:
      return;
  }
  answer(command, BridgeResult::resultWithStatus(BridgeCommandStatus::OK, message));
}

void VantrelPlugin::actionSheet(const BridgeCommand& command) {
  Value holder;
  const Value* argument = objectArgument(command, holder);
  if (!argument || text(*argument, "title").empty()) return answerParamError(command);
  const auto buttons = labels(member(*argument, "otherButtons"));
  if (!buttons || buttons->empty()) return answerParamError(command);
  auto container = viewController();
  if (!container) return;
  command_pop_actionSheet_ = command;
  auto sheet = UIActionSheet::create(text(*argument, "title"),
                                     std::static_pointer_cast<VantrelPlugin>(shared_from_this()), "", "");
  for (const std::string& button : *buttons) sheet->addButtonWithTitle(button);
  std::string cancel = text(*argument, "cancelButton");
  sheet->setCancelButtonIndex(sheet->addButtonWithTitle(cancel.empty() ? kDefaultCancel : cancel));
  pendingSheets_[sheet.get()] = command;
  sheet->showInView(container->view());
}

void VantrelPlugin::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) {
  const auto pending = pendingSheets_.find(&sheet);
  if (pending == pendingSheets_.end()) return;
  const BridgeCommand command = pending->second;
  pendingSheets_.erase(pending);
  ConsoleLog::write(std::to_string(buttonIndex));
  const long index = buttonIndex == sheet.numberOfButtons() - 1 ? -1 : buttonIndex;
  answer(command, BridgeResult::resultWithStatus(BridgeCommandStatus::OK,
                                                 {{"buttonIndex", index}, {"code", 0}, {"message", ""}}));
}

void VantrelPlugin::toast(const BridgeCommand& command) {
  Value holder;
  const Value* argument = objectArgument(command, holder);
  if (!argument || text(*argument, "text").empty()) return answerParamError(command);
  const Value number = Utility::numberWithObject(member(*argument, "duration"), kToastMinMs);
  const double milliseconds = std::clamp(number.is_number() ? number.get<double>() : double(kToastMinMs),
                                         double(kToastMinMs), double(kToastMaxMs));
  auto container = viewController();
  if (!container) return;
  ToastView::makeToast(container->view(), text(*argument, "text"), milliseconds / 1000.0, ToastPositionBottom);
}

// --- Scan

void VantrelPlugin::scan(const BridgeCommand& command) {
  auto answerError = [&] {
    if (auto delegate = delegate_plugin()) {
      delegate->scan_callback(command, {{"code", -1}, {"message", "参数错误"}}, int(BridgeCommandStatus::Error));
    }
  };
  Value holder;
  const Value* argument = objectArgument(command, holder);
  if (!argument) return answerError();
  // Out of range is no mode, the parameter error below.
  const int scanMode = ValueFields::pageNumber<int>(member(*argument, "scanMode"), -1).value_or(-1);
  // A refused scan leaves a waiting one and its command as they are, so its result still reaches it.
  if (scanMode != 0 && scanMode != 1) return answerError();
  auto container = viewController();
  if (!container) return;
  if (container->presentedViewController()) {
    // One scanner per page at a time: the waiting one keeps its command. Over another screen (a
    // picker, the doodle board) no scanner can show, and a scan that never showed would leave the
    // page waiting and every later scan refused.
    if (auto delegate = delegate_plugin()) {
      delegate->scan_callback(command, {{"code", -2}, {"message", scanWaiting_ ? kScanBusyMessage : kScanBlockedMessage}},
                              int(BridgeCommandStatus::Error));
    }
    return;
  }
  command_scan_ = command;
  scanMode_ = scanMode;
  scanWaiting_ = true;
  Utility::openScan(container, 1);
}

void VantrelPlugin::scanEnded(const Value& result) {
  if (!scanWaiting_ || !command_scan_) return;
  scanWaiting_ = false;
  if (auto delegate = delegate_plugin()) delegate->scan_callback(*command_scan_, result, int(BridgeCommandStatus::OK));
  if (scanMode_ != 0) return;
  const std::string scanned = result.is_object() ? text(result, "data") : "";
  if (!scanned.empty()) dispatchScanned(scanned);
}

void VantrelPlugin::dispatchScanned(const std::string& scanned) {
  auto container = viewController();
  if (!container) return;
  if (URLParts::hasWebPrefix(scanned)) {
    // Outside the application: a scanned address is no page of the tenant's, and a container would
    // hand it the user's identity.
    if (const auto address = NSURL_extentsion::cfn_URLWithString(scanned); address && !address->empty()) {
      UIApplication::sharedApplication().openURL(*address);
      return;
    }
  }
  std::weak_ptr<CDVViewController> weak = container;
  dispatch_after_main(0.1, [weak, scanned] {
    auto owner = weak.lock();
    auto navigation = owner ? owner->navigationController() : nullptr;
    if (!navigation) return;
    auto screen = QRResultViewController::create();
    screen->setResult(scanned);
    navigation->pushViewController(screen, true);
  });
}

// --- Crash report

void VantrelPlugin::bugly(const BridgeCommand&) {
  CrashReporter::sharedInstance().reportException("自定义错误类型", "测试自定义错误上报", Value());
}

