/*
 * Shows a text field with a group's name and carries the changed name to the server and into the
 * chat. The bar button runs modifyGroupName(), which sends the request from a background queue;
 * its answer returns to the main queue in renameDone(). There a success is posted as a
 * notification, passed to the chat screen or written through DiscussionGroups, and followed by the
 * tip, before the screen is popped. renaming_ is set for that whole trip, so a second tap
 * meanwhile does nothing.
 */
#include "app/im/groups/ModifyGroupNameVC.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/im/ImManager.h"
#include "app/im/groups/DiscussionGroups.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

std::shared_ptr<ModifyGroupNameVC> ModifyGroupNameVC::self() {
  return std::static_pointer_cast<ModifyGroupNameVC>(sharedController());
}

void ModifyGroupNameVC::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitle("群聊名称");
  auto me = self();
  navigationItem().setRightBarButtonItem(VTCustomUI::itemWithTitle("完成", {me, &ModifyGroupNameVC::modifyGroupName}));
  auto background = UIView::create(CGRectMake(0, 20, view()->bounds().size.width, 44));
  background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  background->setBackgroundColor(UIColor::whiteColor());
  view()->addSubview(background);
  txtf_name_ = UITextField::create(CGRectMake(15, 0, view()->bounds().size.width - 30, 44));
  txtf_name_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  txtf_name_->setFont(UIFont::systemFontOfSize(16));
  txtf_name_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  txtf_name_->setText(name_);
  txtf_name_->setDelegate(std::weak_ptr<UITextFieldDelegate>(me));
  txtf_name_->addTarget(me, &ModifyGroupNameVC::textFieldDidChange, UIControlEventEditingChanged);
  background->addSubview(txtf_name_);
}

// Walks whole characters and keeps the end of the last one that still fits. With a limit of 16,
// fifteen letters and an emoji of two units make 17 units; the emoji ends at 15 + 2 = 17, so the
// cut falls at 15 and no half of a surrogate pair is left.
std::string ModifyGroupNameVC::cutToLength(const std::string& text, std::size_t limit) {
  const std::u16string units = NSStringUtf16::toUtf16(text);
  if (units.size() <= limit) return text;
  std::size_t kept = 0;
  for (const NSRange& character : NSStringUtf16::composedCharacterSequences(units)) {
    if (character.location + character.length > limit) break;
    kept = character.location + character.length;
  }
  return NSStringUtf16::fromUtf16(units.substr(0, kept));
}

void ModifyGroupNameVC::textFieldDidChange() {
  // While an input method composes, the text is not final yet.
  if (txtf_name_->markedTextRange().length > 0) return;
  const std::string cut = cutToLength(txtf_name_->text(), kMaxLength);
  // Text within the limit is not written back, so ordinary typing leaves the field alone.
  if (cut != txtf_name_->text()) txtf_name_->setText(cut);
}

void ModifyGroupNameVC::modifyGroupName() {
  if (renaming_) return;
  // The copy without spaces serves the emptiness test alone: three spaces are refused, while "a b"
  // is sent with its space kept.
  std::string check;
  for (char c : txtf_name_->text()) {
    if (c != ' ') check += c;
  }
  if (check.empty()) {
    showDialogTipError(kEmptyNameText);
    return;
  }
  isSuccess_ = false;
  renaming_ = true;
  startLoading();
  auto me = self();
  // Copied on the main thread, so the background block need not touch the text field or the
  // members. The captured me keeps this screen alive until renameDone() has run.
  const std::string name = txtf_name_->text();
  const std::string group = groupId_;
  const std::string old = name_;
  dispatch_async_global([me, name, group, old] {
    const bool renamed = DiscussionGroups::modifyGroupName(name, group, old);
    dispatch_async_main([me, renamed, name] { me->renameDone(renamed, name); });
  });
}

void ModifyGroupNameVC::renameDone(bool renamed, const std::string& name) {
  renaming_ = false;
  isSuccess_ = renamed;
  stopLoading();
  if (!renamed) {
    // Said on the screen below, which stays when this one goes.
    if (auto navigation = navigationController()) {
      // Popping first makes topViewController() the screen that was below. The local navigation is
      // still needed for that after this screen has left the stack.
      navigation->popViewControllerAnimated(true);
      if (auto below = std::dynamic_pointer_cast<VTViewController>(navigation->topViewController()))
        below->showDialogTipError(kFailedText);
    }
    return;
  }
  NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImChangeGroupName, name);
  // The cast gives null both when no chat was set and when the controller is of another kind; the
  // group's record is then written from here.
  if (auto chat = std::dynamic_pointer_cast<DiscussionChatScreen>(chatVC_)) {
    chat->groupRenamed(name);
  } else {
    DiscussionGroups::requestSetDiscussionGroupInfo(Value(), std::nullopt, name, groupId_, 2);
  }
  sendTipMsg();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void ModifyGroupNameVC::sendTipMsg() {
  const Value user = NSUserDefaults::standardUserDefaults().objectForKey(kUserInfo);
  // Without a stored user there is no name to put in the tip, so none is sent; the rename itself
  // stands.
  if (!user.is_object()) return;
  const std::string name = txtf_name_->text();
  const std::string text =
      "“" + Utility::noneNullString(user.value("name", Value())) + "”修改群名为“" + name + "”";
  const Value ext = {{ImManager::kTipMsg, true},
                     {ImManager::kTipType, 0},
                     {ImManager::kModifyPersonId, DiscussionGroups::getCurrentUsername()},
                     {ImManager::kGroupId, groupId_},
                     {ImManager::kGroupName, name}};
  if (auto chat = std::dynamic_pointer_cast<DiscussionChatScreen>(chatVC_)) {
    chat->sendTextMessage(text, ext);
  } else {
    DiscussionGroups::sendGroupText(groupId_, text, ext);
  }
}
