// The page's actions that steer its own screen and the screens around it: back, close, title, bar,
// reload, landscape, the business and badge signals, the custom right button, another window, the
// progress colour, the modal card and the share action; and the answers every handler gives.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/ValueFields.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/shell/AppDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/ModalViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/webkit/UIWebView.h"

namespace {

// Posted (no object) when a page's badge changed; the message centre refreshes its list.
constexpr const char* kNeedUpdateMessageList = "need_update_message_list";

Value argument0(const BridgeCommand& command) { return command.argumentAtIndex(0); }

// A member of an object argument; null for anything else.
using ValueFields::member;

// Nothing for a number out of range: the parameter error.
std::optional<long> numberOf(const Value& value, long defaultValue) {
  return ValueFields::pageNumber<long>(value, defaultValue);
}

}  // namespace

// --- Answers

void MainViewController::answer(const BridgeCommand& command, BridgeCommandStatus status, const Value& message) {
  sendPluginResult(command, BridgeResult::resultWithStatus(status, message));
}

void MainViewController::answerSuccess(const BridgeCommand& command) {
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", "success"}});
}

bool MainViewController::presentForPage(const BridgeCommand& command, const std::shared_ptr<UIViewController>& screen) {
  presentViewController(screen, true);
  if (screen->presentingViewController()) return true;
  // Something else is shown over this screen (an earlier call's question): this call is told so
  // instead of waiting for a screen that never came.
  answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", "操作进行中"}});
  return false;
}

void MainViewController::openOutside(const BridgeCommand& command, const std::string& address,
                                     const std::string& question, const std::optional<Value>& failure) {
  // A page may ask this without a tap: leaving the application is the user's choice.
  auto alert = UIAlertController::create("", question, UIAlertControllerStyleAlert);
  std::weak_ptr<MainViewController> weak = sharedMain();
  alert->addAction(UIAlertAction::create("取消", UIAlertActionStyleCancel, [weak, command](UIAlertAction&) {
    if (auto self = weak.lock()) {
      self->answer(command, BridgeCommandStatus::Error, Value{{"code", -3}, {"message", "用户取消"}});
    }
  }));
  alert->addAction(UIAlertAction::create("打开", UIAlertActionStyleDefault, [weak, command, address, failure](UIAlertAction&) {
    auto self = weak.lock();
    if (!self) return;
    if (UIApplication::sharedApplication().openURL(address) || !failure) {
      self->answerSuccess(command);
    } else {
      self->answer(command, BridgeCommandStatus::Error, *failure);
    }
  }));
  presentForPage(command, alert);
}

// --- Window and page

void MainViewController::back_callback(const BridgeCommand& command) {
  if (webView() && webView()->canGoBack()) webView()->goBack();
  answerSuccess(command);
}

void MainViewController::close_callback(const BridgeCommand& command) {
  // Answered while the page is still there to hear it.
  answerSuccess(command);
  auto navigation = navigationController();
  if (!navigation) return;
  if (navigation->topViewController().get() == this) {
    navigation->popViewControllerAnimated(true);
  } else {
    // A screen above this one: only this screen leaves the stack.
    auto controllers = navigation->viewControllers();
    std::erase_if(controllers, [this](const auto& controller) { return controller.get() == this; });
    navigation->setViewControllers(controllers, false);
  }
}

void MainViewController::setNavigateionTitle_callback(const BridgeCommand& command) {
  navigationItem().setTitle(Utility::noneNullString(argument0(command)));
  answerSuccess(command);
}

void MainViewController::hideNavigateionBar_callback(const BridgeCommand& command) {
  navigationBarHidden_ = Utility::boolWithObject(argument0(command), false);
  if (auto navigation = navigationController(); navigation && navigation->topViewController().get() == this) {
    navigation->setNavigationBarHidden(navigationBarHidden_, true);
  }
  setCustomNavBg();
  answerSuccess(command);
}

void MainViewController::reloadAppUrl_callback(const BridgeCommand&) {
  // The page that asked goes with the reload, so nothing is answered.
  if (webView()) webView()->reload();
}

void MainViewController::enableLandscape_callback(const BridgeCommand& command) {
  enableLandscape_ = Utility::boolWithObject(argument0(command), false);
  answerSuccess(command);
}

void MainViewController::onBusinessStatusChanged_callback(const BridgeCommand& command) {
  answerSuccess(command);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyBusinessChanged,
                                                             static_cast<MainViewController*>(this));
  if (msg_detail_vc_) msg_detail_vc_->updateMessageStateByWeb();
}

void MainViewController::onBusinessProcessRemoved_callback(const BridgeCommand& command) {
  answerSuccess(command);
  if (msg_detail_vc_) msg_detail_vc_->removeMessageByWeb();
}

void MainViewController::onBadgeChanged_callback(const BridgeCommand& command) {
  NSNotificationCenter::defaultCenter().postNotificationName(kNeedUpdateMessageList);
  answerSuccess(command);
}

void MainViewController::setHeadViewRight_callback(const BridgeCommand& command) {
  const Value options = argument0(command);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  if (Utility::boolWithObject(member(options, "isShow"), false)) {
    setRightBtnCustom(Utility::noneNullString(member(options, "text")));
    cmd_right_button_ = command;  // each tap answers it
    return;
  }
  if (getCurrentPageType(webLocation_) == 1) {
    setRightBtnFeedback();
  } else {
    setRightBtnDefault();
  }
}

void MainViewController::openWindow_callback(const BridgeCommand& command) {
  const Value options = argument0(command);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  const std::string url = Utility::noneNullString(member(options, "url"));
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    sendParamErrorToCordova(command);
    return;
  }
  const long openWay = numberOf(member(options, "openWay"), 0).value_or(-1);
  if (openWay != 0 && openWay != 1) {
    sendParamErrorToCordova(command);
    return;
  }
  if (openWay == 0) {
    auto window = MainViewController::create();
    window->setPreViewNavigationBarHidden(navigationBarHidden_);
    window->setPreViewNavigationCustom(isCustomNavBg());
    window->setStartPage(Utility::makeUrl(Value(url)));
    if (auto navigation = navigationController()) navigation->pushViewController(window, true);
    answerSuccess(command);
    return;
  }
  // The Part's "whatever the outcome": the answer is success once the user agreed.
  openOutside(command, url, "是否离开应用，用浏览器打开“" + url + "”？", std::nullopt);
}

void MainViewController::setProgressBarColor_callback(const BridgeCommand& command) {
  const Value options = argument0(command);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  const Value color(Utility::noneNullString(member(options, "color")));
  if (!UIColor_HexRGB::isColorValid(color)) {
    sendParamErrorToCordova(command);
    return;
  }
  progressView_->setProgressTintColor(UIColor_HexRGB::colorFromHexRGB(color));
  answerSuccess(command);
}

void MainViewController::modal_callback(const BridgeCommand& command) {
  const Value options = argument0(command);
  const Value labels = member(options, "buttonLabels");
  const Value entries = member(options, "entity");
  // Labels and pictures are shown as the string reader gives them; only the texts must be there.
  const auto filled = [](const Value& entry, const char* key) { return !Utility::noneNullString(member(entry, key)).empty(); };
  const bool valid = options.is_object() && labels.is_array() && (labels.size() == 1 || labels.size() == 2) &&
                     entries.is_array() && !entries.empty() &&
                     std::all_of(entries.begin(), entries.end(), [&](const Value& entry) {
                       return entry.is_object() && filled(entry, "title") && filled(entry, "content");
                     });
  if (!valid) {
    sendParamErrorToCordova(command);
    return;
  }
  // One card at a time: a card still open goes, and its page hears that no button was chosen.
  if (modalVC_) {
    UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*this);
    modalClosedWithoutChoice();
  }
  cmd_modal_ = command;
  auto modal = ModalViewController::create();
  modal->setDelegate_modalVC(std::static_pointer_cast<ModalVcDelegate>(sharedMain()));
  modal->setDic(options);
  modalVC_ = modal;
  if (auto app = AppDelegate::shared()) app->setPopType(0);
  UIViewController_MJPopupViewController::presentPopupViewController(*this, modalVC_, popupLeftWithScreen());
}

void MainViewController::btn_touchUpInside(UIButton& button) {
  UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*this);
  modalVC_.reset();
  answerModal(button.tag());
}

void MainViewController::modalClosedWithoutChoice() {
  modalVC_.reset();
  answerModal(-1);
}

void MainViewController::answerModal(long buttonIndex) {
  if (!cmd_modal_) return;
  // Answered once: a second tap during the card's fade finds no command.
  const BridgeCommand command = *cmd_modal_;
  cmd_modal_.reset();
  answer(command, BridgeCommandStatus::OK,
         Value{{"code", 0}, {"message", ""}, {"data", {{"buttonIndex", buttonIndex}}}});
}

void MainViewController::share_callback(const BridgeCommand& command) {
  const Value options = argument0(command);
  const long type = numberOf(member(options, "type"), 1).value_or(-1);
  if (!options.is_object() || type < 0 || type > 2) {
    sendParamErrorToCordova(command);
    return;
  }
  std::string url = Utility::noneNullString(member(options, "url"));
  if (url.empty()) url = webLocation_;
  std::string title = Utility::noneNullString(member(options, "title"));
  if (title.empty()) title = webTitle_;
  answerSuccess(command);
  shareImageUrl_ = Utility::noneNullString(member(options, "image"));
  shareTitle_ = title;
  shareDescription_ = Utility::noneNullString(member(options, "content"));
  openShareDialog(url, shareTitle_, shareDescription_, shareImageUrl_, static_cast<int>(type));
}
