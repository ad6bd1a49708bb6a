#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/ContactDetailCells.h"
#include "app/core/VTViewController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class CALayer;
class UIButton;
class UITableView;

// The person card: header, the person's enterprises as tabs and the rows of the chosen one, a
// watermark of the signed-in user's name behind them, and the actions on the person (message,
// call, SMS, mail, friends).
class ContactDetailViewController final : public VTViewController,
                                          public UITableViewDataSource,
                                          public UITableViewDelegate,
                                          public CorpHeaderCellDelegate,
                                          public PhoneCellDelegate,
                                          public UIActionSheetDelegate {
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
  // 0 from the directory, 300 a one-to-one chat, 301 a discussion in the app, 302 one a page started.
  void setOpenDetailWay(int way) { openDetailWay_ = way; }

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
  void actionTenantChange(UIButton& button) override;

  // The digits and "+" of a number: all a dial or message address may carry.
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
  void changeCollection(bool add);

  std::unique_ptr<Value> dic_;
  std::unique_ptr<Value> arrOrg_;
  std::string tid_;
  std::string org_id_;
  std::string contact_id_;
  bool isSearch_ = false;
  int openDetailWay_ = 0;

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
