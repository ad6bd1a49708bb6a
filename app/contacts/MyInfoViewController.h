#pragma once

#include <memory>
#include <string>

#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/core/VTViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"

class NSNotification;
class UIButton;
class UIImageView;
class UILabel;
class UITableView;

// Posted after every accepted change of the own profile (no object).
inline constexpr const char* kLoginUserInfoChangedNotifcation = "kLoginUserInfoChangedNotifcation";
// Posted by the avatar screen with the picked picture as "data:image/jpeg;base64,..." text.
inline constexpr const char* kNotifyModifyPersonalAvatar = "notify_modify_personal_avatar";

class ModifyNameDelegate {
 public:
  virtual ~ModifyNameDelegate() = default;
  virtual void setMyName(const std::string& name) = 0;
};

class ModifySexDelegate {
 public:
  virtual ~ModifySexDelegate() = default;
  virtual void setMySex(long sex) = 0;
};

// A row of the profile's first section: the avatar row, or a title with its value.
class MyInfoCell final : public UITableViewCell {
 public:
  static constexpr const char* kAvatarIdentifier = "MyInfoCellAvatarID";
  static constexpr const char* kIdentifier = "MyInfoCellID";
  static std::shared_ptr<MyInfoCell> create(const std::string& reuseIdentifier) {
    return construct<MyInfoCell>(CGRectMake(0, 0, 320, 54), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UIImageView>& imgvAvatar() const { return imgvAvatar_; }
  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UILabel>& lblValue() const { return lblValue_; }

  // The signed-in user's avatar (or the drawn default for the name).
  void setAvatarInfo();
  void setInfo(const std::string& title, const std::string& value);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imgvAvatar_;
  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UILabel> lblValue_;
};

// The own profile: avatar, name and sex, which the user changes through the app server's "edit",
// and per enterprise the read-only phone, mail, position and departments. Main thread.
class MyInfoViewController final : public VTViewController,
                                   public UITableViewDataSource,
                                   public UITableViewDelegate,
                                   public ModifyNameDelegate,
                                   public ModifySexDelegate,
                                   public CorpHeaderCellDelegate,
                                   public ProfilePhotoBrowserDataSource {
 public:
  static constexpr const char* kStoryboard = "MyInfoViewController";
  static std::shared_ptr<MyInfoViewController> create() { return std::make_shared<MyInfoViewController>(); }
  static void registerStoryboard();
  ~MyInfoViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  void requestContactDetail();
  void selectTenantInfo();
  void setTableInfo();
  // The enterprise strip's button: its tag is 999 plus the enterprise's index.
  void actionTenantChange(UIButton& sender) override;
  void setMyName(const std::string& name) override;
  void setMySex(long sex) override;
  void modifyAvatar(const NSNotification& notification);
  // 1: name and sex, 0: the avatar.
  void requestEdit(int type);
  void openAvatarView();

  // For the avatar screen: the one picture of the avatar.
  std::size_t numberOfPhotosInPhotoBrowser() override;
  std::optional<ProfilePhoto> photoAtIndex(std::size_t index) override;
  const std::shared_ptr<ProfilePhotoBrowser>& browser() const { return browser_; }

  const std::shared_ptr<UITableView>& tblInfo() const { return tblInfo_; }
  const Value& arrTenants() const { return arrTenants_; }
  std::size_t tenantIndex() const { return tenantIndex_; }
  const Value& dicCurrentTenant() const { return dicCurrentTenant_; }
  const Value& arrTbl() const { return arrTbl_; }
  const std::string& modifyName() const { return modifyName_; }
  long modifySex() const { return modifySex_; }
  const std::string& strBase64Avatar() const { return strBase64Avatar_; }

  NSInteger numberOfSectionsInTableView(UITableView& tableView) override;
  NSInteger numberOfRowsInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
  CGFloat heightForHeaderInSection(UITableView& tableView, NSInteger section) override;
  std::shared_ptr<UIView> viewForHeaderInSection(UITableView& tableView, NSInteger section) override;
  void didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

 private:
  std::shared_ptr<MyInfoViewController> self();
  void rebuildPhotos();
  void avatarChangeEnded();
  std::shared_ptr<UITableViewCell> tenantStripCell(UITableView& tableView);
  std::shared_ptr<UITableViewCell> detailCell(UITableView& tableView, const Value& row);

  std::shared_ptr<UITableView> tblInfo_;
  Value arrTenants_ = Value::array();
  std::size_t tenantIndex_ = 0;
  Value dicCurrentTenant_ = Value::object();
  Value arrTbl_ = Value::array();
  std::vector<ProfilePhoto> photos_;
  std::shared_ptr<ProfilePhotoBrowser> browser_;
  std::string modifyName_;
  long modifySex_ = -1;
  std::string strBase64Avatar_;
};
