#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/ContactDetailCells.h"
#include "app/core/VTViewController.h"
#include "platform/addressbookui/ABNewPersonViewController.h"
#include "platform/addressbookui/ABPeoplePickerNavigationController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class CALayer;
class ContactObject;
class UIButton;
class UITableView;

// The person card: header, the person's enterprises as tabs and the rows of the chosen one, a
// watermark of the signed-in user's name behind them, and the actions on the person (message,
// call, SMS, mail, friends, saving to the phone book). A phone-book person shows the entry as the
// book holds it, without request or watermark.
class ContactDetailViewController final : public VTViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate,
                                          public CorpHeaderCellDelegate,
                                          public PhoneCellDelegate,
                                          public UIActionSheetDelegate,
                                          public ABNewPersonViewControllerDelegate,
                                          public ABPeoplePickerNavigationControllerDelegate {
 public:
  static constexpr const char* kStoryboard = "ContactDetailVC";
  // Posted when the user has edited the own profile.
  static constexpr const char* kLoginUserInfoChanged = "kLoginUserInfoChangedNotifcation";
  static std::shared_ptr<ContactDetailViewController> create();
  // The initial screen of the card's storyboard.
  static std::shared_ptr<ContactDetailViewController> fromStoryboard();
  ~ContactDetailViewController() override;

  void setDic(const Value& person);
  void setArrOrg(const Value& path);
  void setTid(const std::string& tid) { tid_ = tid; }
  void setOrg_id(const std::string& id) { org_id_ = id; }
  void setContact_id(const std::string& id) { contact_id_ = id; }
  void setIsSearch(bool search) { isSearch_ = search; }
  // Content a page asked to send the person as a share card before the chat opens.
  void setTopic(const Value& topic);
  // 0 from the directory, 300 a one-to-one chat, 301 a discussion in the app, 302 one a page started.
  void setOpenDetailWay(int way) { openDetailWay_ = way; }
  int openDetailWay() const { return openDetailWay_; }
  void setIsLocalContact(bool local) { isLocalContact_ = local; }
  void setLocalObj(std::shared_ptr<ContactObject> person) { localObj_ = std::move(person); }
  bool isLocalContact() const { return isLocalContact_; }
  // The phone book's editor was opened from the card.
  bool openAddressbook() const { return openAddressbook_; }

  const Value& dicCurrentTenant() const { return *dicCurrentTenant_; }
  const Value& arrTenants() const { return *arrTenants_; }
  const Value& arrTbl() const { return *arrTbl_; }
  long tenantIndex() const { return tenantIndex_; }
  bool isCollection() const { return isCollection_; }
  const std::shared_ptr<UITableView>& tblDetail() const { return tblDetail_; }
  const std::shared_ptr<UIButton>& btn_sendMsg() const { return btn_sendMsg_; }
  // The watermark layers behind the rows now.
  const std::vector<std::shared_ptr<CALayer>>& watermarkLayers() const { return watermarkLayers_; }

  bool judgeCurrentUser() const;
  void requestContactDetail();
  void selectTenantInfo();
  void setTableInfo();
  void addBgLayerForWatermark();
  void btnEdit_click();

  // Actions.
  void sendMsg_click();
  void callPhone(const std::string& number);
  void actionCall(const std::string& number) override;
  void actionSendMsg(const std::string& number) override;
  void sendMail(const std::string& address);
  void actionMoreClick();
  void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, NSInteger index) override;
  void addFavoritePeople();
  void requestAddCollection();
  void requestRemoveCollection();
  // 0 a new contact, 1 into a contact the user picks.
  void saveContactToAddressBook(int index);
  // The shown person as a new phone-book person.
  ABPerson convertContact() const;
  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void newPersonViewControllerDidCompleteWithNewPerson(ABNewPersonViewController& controller,
                                                       const ABPerson* person) override;
  void peoplePickerNavigationControllerDidCancel(ABPeoplePickerNavigationController& picker) override;
  void peoplePickerNavigationControllerDidSelectPerson(ABPeoplePickerNavigationController& picker,
                                                       const ABPerson& person) override;
  void actionTenantChange(UIButton& button) override;

  // The digits and "+" of the main number, before any extension ("转", ",", ";", "ext"): all a dial or
  // message address may carry.
  static std::string dialableNumber(const std::string& number);

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<ContactDetailViewController> self();
  Value placeholderRecord() const;
  void buildRows();
  // The enterprise a detail answer shows: the one of the card's organisation, else `current` while
  // the list has it, else the first.
  static std::size_t tenantIndexFor(const Value& tenants, const std::string& orgId, long current);
  // Merges the person of an enterprise record into the IM user directory.
  static void saveImUserOf(const Value& record);
  void changeCollection(bool add);
  void changeLocalCollection();
  void showPersonEditor(const std::shared_ptr<ABAddressBook>& book, const ABPerson& person);

  std::unique_ptr<Value> dic_;
  std::unique_ptr<Value> arrOrg_;
  std::unique_ptr<Value> topic_;
  std::string tid_;
  std::string org_id_;
  std::string contact_id_;
  bool isSearch_ = false;
  int openDetailWay_ = 0;
  bool isLocalContact_ = false;
  std::shared_ptr<ContactObject> localObj_;
  bool openAddressbook_ = false;

  std::unique_ptr<Value> dicData_;
  std::unique_ptr<Value> arrTenants_;
  std::unique_ptr<Value> dicCurrentTenant_;
  std::unique_ptr<Value> arrTbl_;
  long tenantIndex_ = 0;
  bool isCollection_ = false;
  bool needReLoad_ = false;
  std::shared_ptr<UIImage> watermarkImg_;
  CGFloat watermarkWidth_ = 0;
  std::vector<std::shared_ptr<CALayer>> watermarkLayers_;
  std::shared_ptr<UITableView> tblDetail_;
  std::shared_ptr<UIButton> btn_sendMsg_;
};
