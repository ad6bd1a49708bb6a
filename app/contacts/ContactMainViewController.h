#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/shell/ShellTabRoots.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UILabel;
class UITableView;

// Posted by the picker once a web page's pick is confirmed or cancelled; the chosen people are the
// contacts manager's arrContacts. Object: the screen (UIViewController*) that opened the picker, so
// that only it answers.
inline constexpr const char* kNotifyPluginChooseContactFinish = "notify_plugin_choose_contact_finish";
// Posted by the picker once a person was picked in IM mode, who is then the IM manager's dic_contact.
// Object: the screen (UIViewController*) that opened the picker.
inline constexpr const char* kNotifyImCreateConversationPlugin = "notify_im_create_conversation_plugin";

// The contacts tab's root screen. So far it lists the people in the contacts manager's directory and
// is their picker: for a web page (cancel, the chosen bar and confirm) or, while the manager's IM
// flag is on, the one person of an IM talk or share. As the tab's root it picks nobody.
class ContactMainViewController final : public UIViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate,
                                        public ContactSearchRouting {
 public:
  static std::shared_ptr<ContactMainViewController> create();

  int contactType() const { return contactType_; }
  void setContactType(int type) { contactType_ = type; }
  bool isActionChooseContact() const { return isActionChooseContact_; }
  void setIsActionChooseContact(bool choose) { isActionChooseContact_ = choose; }
  bool isShowVoiceButton() const { return isShowVoiceButton_; }
  void setIsShowVoiceButton(bool show) { isShowVoiceButton_ = show; }
  // The screen the picker answers; named in its notifications. Without one the screen is the tab's
  // root, not a picker.
  UIViewController* requester() const { return requester_; }
  void setRequester(UIViewController* requester) { requester_ = requester; }
  bool isPicker() const { return requester_ != nullptr; }

  // The people on offer and those chosen so far (indexes into the directory, in the order chosen).
  const std::vector<std::size_t>& chosen() const { return chosen_; }
  const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
  const std::shared_ptr<UIButton>& confirmButton() const { return confirmButton_; }
  const std::shared_ptr<UILabel>& chosenLabel() const { return chosenLabel_; }

  void confirm();
  void cancel();
  // The contacts search comes with the search screens; until then the shortcut only shows the tab.
  void shortcut_search() override {}

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;

  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView,
                                                         const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  void refreshChosen();
  void finish(const char* notification);

  int contactType_ = 0;
  bool isActionChooseContact_ = false;
  bool isShowVoiceButton_ = false;
  UIViewController* requester_ = nullptr;
  std::vector<std::size_t> chosen_;
  std::shared_ptr<UITableView> tableView_;
  std::shared_ptr<UIView> chosenBar_;
  std::shared_ptr<UILabel> chosenLabel_;
  std::shared_ptr<UIButton> confirmButton_;
};
