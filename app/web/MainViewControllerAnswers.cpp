// Answers that reach a page after another screen has done its part: the contact picker's chosen
// people, the person picked for a talk or a share in the IM service, a chat opened from a person's
// card and the doodle screen's failed download.
#include <nlohmann/json.hpp>

#include "app/contacts/ContactMainViewController.h"
#include "app/core/ValueFields.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/signin/QNNavController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"

namespace {

// A member of a dictionary; null when the value is no dictionary or lacks it.
using ValueFields::member;

// A chosen person as the page gets it.
Value personRecord(const Value& person) {
  return {{"name", Utility::noneNullString(member(person, "name"))},
          {"avatar", Utility::noneNullString(member(person, "avatar"))},
          {"userId", Utility::noneNullString(member(person, "id"))},
          {"bmrUserId", Utility::noneNullString(member(person, "bmr_user_id"))},
          {"imUserId", Utility::noneNullString(member(member(person, "im"), "im_user_id"))}};
}

}  // namespace

void MainViewController::chooseContact_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  const auto max = ValueFields::pageNumber<long>(member(options, "max"), 0);
  if (!max) {
    sendParamErrorToCordova(command);
    return;
  }
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.setMaxLimit(*max);
  std::string tips = Utility::noneNullString(member(options, "limitTips"));
  if (tips.empty()) tips = "人数超过最大限制";
  contacts.setLimitTips(tips);
  cmd_choose_contact_ = command;

  // A page's pick starts empty and is no IM pick, whatever an earlier pick left behind.
  contacts.setSelectIm(false);
  contacts.setArrContacts(Value::array());
  auto picker = ContactMainViewController::create();
  picker->setContactType(1);
  picker->setIsActionChooseContact(true);
  picker->setRequester(this);
  auto navigation = QNNavController::create(picker);
  navigation->navigationBar().setTranslucent(false);
  if (!presentForPage(command, navigation)) cmd_choose_contact_.reset();
}

void MainViewController::chooseContactFinish() {
  if (!cmd_choose_contact_) return;
  Value people = Value::array();
  for (const Value& person : VTContactManager::sharedInstance().arrContacts()) people.push_back(personRecord(person));
  const Value message = {{"code", 0}, {"message", "success"}, {"data", people}};
  // Answered once: a later pick needs a new command.
  const BridgeCommand command = *cmd_choose_contact_;
  cmd_choose_contact_.reset();
  answer(command, BridgeCommandStatus::OK, message);
}

void MainViewController::openChatVC() {
  ImManager& im = ImManager::sharedInstance();
  const std::string mode = Utility::noneNullString(member(im.dic_share(), "mode"));
  if (mode == "talk") {
    const Value contact = im.dic_contact();
    im.sendMulitMsg("");
    im.openChat(sharedMain(), Utility::noneNullString(member(contact, "name")),
                Utility::noneNullString(member(member(contact, "im"), "im_user_id")), 0, -1, Value());
  } else if (mode == "share") {
    shareMsgByIm();
  }
}

void MainViewController::shareMsgByIm() {
  SRAlertView::sr_showAlertViewWithTitle("", "", "取消", "发送", 0,
                                         std::static_pointer_cast<SRAlertViewDelegate>(sharedMain()));
}

void MainViewController::alertViewDidClickBtn(long index, SRAlertView& view) {
  if (index != 1) return;
  const std::string text = view.textView() ? view.textView()->text() : std::string();
  if (ImManager::sharedInstance().sendMulitMsg(text)) {
    showDialogTipSuccess("已发送");
  } else {
    // Nobody to send to: saying "sent" would be untrue.
    showDialogTipError("发送失败");
  }
}

void MainViewController::openChatByImId(const std::string& imUserId) {
  std::weak_ptr<MainViewController> weak = sharedMain();
  dispatch_after_main(0.1, [weak, imUserId] {
    auto self = weak.lock();
    if (!self) return;
    const std::optional<Value> user = Utility::getImUserInfoById(imUserId);
    const std::string title = user ? Utility::noneNullString(member(*user, "name")) : std::string();
    ImManager::sharedInstance().openChat(self, title, imUserId, 0, 0, Value());
  });
}

void MainViewController::download_failure() {
  if (drawCallbackId_.empty()) return;
  if (auto answers = commandDelegate()) {
    answers->sendPluginResult(
        BridgeResult::resultWithStatus(BridgeCommandStatus::Error, Value{{"code", -3}, {"message", "图片下载失败"}}),
        drawCallbackId_);
  }
}
