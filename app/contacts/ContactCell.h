#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableViewCell.h"

class ContactObject;
class UIButton;
class UIImageView;
class UILabel;

// One person of a directory or phone-book list (index 2), or the title row of a list section
// (index 0). A person row shows a check box only while it serves a pick (setDataCommonV2).
class ContactCell final : public UITableViewCell {
 public:
  static constexpr CGFloat kAvatarSide = 36;
  static constexpr const char* kTitleIdentifier = "cell0";
  static constexpr const char* kPersonIdentifier = "contactCell";
  static constexpr CGFloat kPersonHeight = 54;
  // The objects of the row's interface file by index: 0 the title row, 2 the person row.
  static std::shared_ptr<ContactCell> cellFromNibAtIndex(long index);
  using UITableViewCell::UITableViewCell;

  // A person of the directory; with the check box of the current pick.
  void setDataCommon(const Value& person);
  void setDataCommonV2(const Value& person);
  // A person of the phone book, as the book holds them now: one who has left it shows empty.
  void setDataPhoneContact(const std::shared_ptr<ContactObject>& person);

  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }
  const std::shared_ptr<UIImageView>& imgvCommon() const { return imgvCommon_; }
  const std::shared_ptr<UILabel>& lblNameCommon() const { return lblNameCommon_; }
  const std::shared_ptr<UILabel>& lbl_local_value() const { return lbl_local_value_; }
  const std::shared_ptr<UILabel>& lbl_local_title() const { return lbl_local_title_; }
  const std::shared_ptr<UIButton>& btnCheck() const { return btnCheck_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void showDirectoryPerson(const Value& person);

  std::shared_ptr<UILabel> lblTitle_;
  std::shared_ptr<UIImageView> imgvCommon_;
  std::shared_ptr<UILabel> lblNameCommon_;
  std::shared_ptr<UILabel> lbl_local_value_;
  std::shared_ptr<UILabel> lbl_local_title_;
  std::shared_ptr<UIButton> btnCheck_;
};

// An organisation entry of the root screen: icon, title and the department it leads to.
class NormalOrgCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "NormalOrgCell";
  static std::shared_ptr<NormalOrgCell> create() {
    return construct<NormalOrgCell>(CGRectMake(0, 0, 320, 49), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // Entry `index` of the tenant's paths: 0 the whole organisation, any other one of the user's own.
  void setDataEnterprise(long index, const Value& tenant);

  const std::shared_ptr<UIImageView>& imageViewFlag() const { return imageViewFlag_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UILabel>& lblMyDep() const { return lblMyDep_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imageViewFlag_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblMyDep_;
};

// The enterprise's name over its organisation entries.
class RootOrgCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "RootOrgCell";
  static std::shared_ptr<RootOrgCell> create() {
    return construct<RootOrgCell>(CGRectMake(0, 0, 320, 64), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  void setData(const Value& tenant);
  const std::shared_ptr<UILabel>& lblRootName() const { return lblRootName_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblRootName_;
};

// The directory's search bar: white, with a light grey field.
class VantrelSearchBar final : public UISearchBar {
 public:
  static std::shared_ptr<VantrelSearchBar> create(const CGRect& frame = CGRectMake(0, 0, 320, 44)) {
    return construct<VantrelSearchBar>(frame);
  }
  void awakeFromNib() override;
};
