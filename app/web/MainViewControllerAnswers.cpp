// Answers that reach a page after another screen has done its part: the contact picker's chosen
// people and the person picked for a talk or a share in the IM service.
#include <nlohmann/json.hpp>

#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// A member of a dictionary; null when the value is no dictionary or lacks it.
Value member(const Value& dictionary, const char* key) {
  if (!dictionary.is_object()) return Value();
  const auto it = dictionary.find(key);
  return it == dictionary.end() ? Value() : *it;
}

// A chosen person as the page gets it.
Value personRecord(const Value& person) {
  return {{"name", Utility::noneNullString(member(person, "name"))},
          {"avatar", Utility::noneNullString(member(person, "avatar"))},
          {"userId", Utility::noneNullString(member(person, "id"))},
          {"bmrUserId", Utility::noneNullString(member(person, "bmr_user_id"))},
          {"imUserId", Utility::noneNullString(member(member(person, "im"), "im_user_id"))}};
}

}  // namespace

void MainViewController::chooseContactFinish() {
  // Every open container hears the picker; only one whose page asked has a pick to answer.
  if (!cmd_choose_contact_) return;
  Value people = Value::array();
  for (const Value& person : VTContactManager::sharedInstance().arrContacts()) people.push_back(personRecord(person));
  const Value message = {{"code", 0}, {"message", "success"}, {"data", people}};
  commandDelegate()->sendPluginResult(BridgeResult::resultWithStatus(BridgeCommandStatus::OK, message),
                                      cmd_choose_contact_->callbackId());
}

void MainViewController::openChatVC() {
  // Every open container hears the pick, but one dialog or chat is wanted: the container on view at
  // the top of its stack, from which the pick was started, takes it.
  auto navigation = navigationController();
  if (!navigation || navigation->topViewController().get() != this || !isViewLoaded() || !view()->window()) return;
  const std::string mode = Utility::noneNullString(member(ImManager::sharedInstance().dic_share(), "mode"));
  if (mode == "share") {
    shareMsgByIm();
    return;
  }
  // Mode "talk" sends what is pending to the picked person and opens the chat with them; both wait
  // for the IM service's sending and chat screen.
}

void MainViewController::shareMsgByIm() {
  SRAlertView::sr_showAlertViewWithTitle("", "", "取消", "发送", 0,
                                         std::static_pointer_cast<SRAlertViewDelegate>(sharedMain()));
}

void MainViewController::alertViewDidClickBtn(long, SRAlertView&) {
  // "发送" sends the typed text with the pending share card and then tips "已发送"; the tip must not
  // come before the IM service can send, so until then the dialog only closes.
}
