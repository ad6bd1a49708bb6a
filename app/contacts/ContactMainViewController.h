#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/core/VTViewController.h"
#include "app/shell/ShellTabRoots.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class RecentContactsList;
class UITableView;
class VantrelSearchBar;

// Posted by the picker once a web page's pick is confirmed or cancelled; the chosen people are the
// contacts manager's arrContacts. Object: the screen (UIViewController*) that opened the picker, so
// that only it answers.
inline constexpr const char* kNotifyPluginChooseContactFinish = "notify_plugin_choose_contact_finish";
// Posted by the picker once a person was picked in IM mode, who is then the IM manager's dic_contact.
// Object: the screen (UIViewController*) that opened the picker.
inline constexpr const char* kNotifyImCreateConversationPlugin = "notify_im_create_conversation_plugin";
// Posted by the directory screens when the IM partner was picked; the root of the pick closes.
inline constexpr const char* kNotifyImDismissChooseContact = "notify_im_dismiss_choose_contact";

// The first screen of the directory: the user's enterprises with their organisation entries, the
// phone book and my friends, and the recent contacts. As the contacts tab it browses; created anew
// it is the root of a pick: a web page's (contact type 1), a discussion's (2, 3, pushed by the
// member picker), an IM partner's (the manager's selectIm) or a friend to add (collection mode).
class ContactMainViewController final : public VTViewController,
                                        public UITableViewDataSource,
                                        public UITableViewDelegate,
                                        public UISearchBarDelegate,
                                        public ContactSearchRouting {
 public:
  static constexpr const char* kEnterpriseCache = "Contact_department.fast";
  // The user's cached enterprises with their paths; nothing (and the file dropped) when it is
  // damaged or of another shape.
  static std::optional<Value> readEnterpriseCache();
  static std::shared_ptr<ContactMainViewController> create();
  ~ContactMainViewController() override;

  int contactType() const { return contactType_; }
  void setContactType(int type) { contactType_ = type; }
  bool isActionChooseContact() const { return isActionChooseContact_; }
  void setIsActionChooseContact(bool choose) { isActionChooseContact_ = choose; }
  bool isShowVoiceButton() const { return isShowVoiceButton_; }
  void setIsShowVoiceButton(bool show) { isShowVoiceButton_ = show; }
  bool isCollectionMode() const { return isCollectionMode_; }
  void setIsCollectionMode(bool mode) { isCollectionMode_ = mode; }
  // The screen the pick answers, named in its notifications.
  UIViewController* requester() const { return requester_; }
  void setRequester(UIViewController* requester) { requester_ = requester; }

  // The enterprises (tenant records with their department paths) and the recent contacts shown.
  const Value& enterprises() const { return *enterprises_; }
  const std::shared_ptr<RecentContactsList>& recentList() const { return recentList_; }
  const std::shared_ptr<UITableView>& tableView() const { return tblContact_; }
  const std::shared_ptr<VantrelSearchBar>& searchBar() const { return sBar_; }
  // The section of the recent contacts; -1 when the table has none.
  long recentSection() const;

  void requestAddress();
  void cancel();
  void shortcut_search() override;

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;
  bool searchBarShouldBeginEditing(UISearchBar& searchBar) override;
  void scrollViewDidScroll(UIScrollView& scrollView) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool canEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  bool respondsToCommitEditingStyle() const override { return true; }
  void commitEditingStyle(UITableView& tableView, UITableViewCellEditingStyle style,
                          const NSIndexPath& indexPath) override;

 private:
  enum class Entry { Enterprise, PhoneBook, Friends, Recent };
  std::shared_ptr<ContactMainViewController> self();
  bool pickerLook() const;
  bool pickLayout() const;
  bool chooserEntries() const;
  bool addressEnabled() const;
  Entry entryOf(long section) const;
  bool isActivePick() const;
  void confirmWebPick();
  void imPartnerPicked();
  void openStoryboard(const std::string& name);
  void endRefreshing();

  int contactType_ = 0;
  bool isActionChooseContact_ = false;
  bool isShowVoiceButton_ = false;
  bool isCollectionMode_ = false;
  UIViewController* requester_ = nullptr;
  std::unique_ptr<Value> enterprises_;
  std::shared_ptr<RecentContactsList> recentList_;
  std::shared_ptr<UITableView> tblContact_;
  std::shared_ptr<VantrelSearchBar> sBar_;
};
