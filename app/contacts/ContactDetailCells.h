/*
 * Declares the rows of a person's card and the delegate interfaces through which their taps reach
 * the screen. Cells are made with create(), which passes a starting size and the reuse identifier
 * under which the table registers and dequeues them. The table's owner fills a cell after
 * dequeuing it and sets the delegate where there is one. Delegates are held weakly, so a cell does
 * not keep its screen alive, and a tap after the screen has gone does nothing.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewCell.h"

// Forward declarations are enough here, since the members are shared pointers to these classes.
class UIButton;
class UIImageView;
class UILabel;
class UIScrollView;

// A label and its value: name, job title, department (the last part of its path), mail, phone.
class ContactDetailCell final : public UITableViewCell {
 public:
  // Registration and dequeuing must both use this constant, because the controller casts the
  // dequeued cell to this type without a check.
  static constexpr const char* kReuseIdentifier = "ContactDetailCellID";
  static std::shared_ptr<ContactDetailCell> create() {
    // 64 is the height the controller gives these rows.
    return construct<ContactDetailCell>(CGRectMake(0, 0, 320, 64), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // The row is a dictionary with one entry, such as {"org": "A-B"}, whose key picks the caption.
  // With isMine set, a department row shows no arrow.
  void setData(const Value& row, bool isMine);
  const std::shared_ptr<UILabel>& lblDes() const { return lblDes_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Null until initWithFrame has run.
  std::shared_ptr<UILabel> lblDes_;
  std::shared_ptr<UILabel> lblName_;
};

// Receives the number as the row shows it, separators and extension included; cleaning it up is
// the receiver's task.
class PhoneCellDelegate {
 public:
  virtual ~PhoneCellDelegate() = default;
  virtual void actionCall(const std::string& number) = 0;
  virtual void actionSendMsg(const std::string& number) = 0;
};

// A phone number with its call and message buttons.
class PhoneCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "PhoneCellID";
  static std::shared_ptr<PhoneCell> create() {
    return construct<PhoneCell>(CGRectMake(0, 0, 320, 64), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // Takes one entry: "phone" for a directory number, or the phone book's own label as the key.
  void setData(const Value& row);
  void msg_touchUpInside();
  void call_touchUpInside();
  void setDelegate(std::weak_ptr<PhoneCellDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UILabel>& lblKey() const { return lblKey_; }
  const std::shared_ptr<UILabel>& lblValue() const { return lblValue_; }
  const std::shared_ptr<UIButton>& btnMsg() const { return btnMsg_; }
  const std::shared_ptr<UIButton>& btnCall() const { return btnCall_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  // Weak, because the screen owns the table and the table holds the cells.
  std::weak_ptr<PhoneCellDelegate> delegate_;
  std::shared_ptr<UILabel> lblKey_;
  std::shared_ptr<UILabel> lblValue_;
  std::shared_ptr<UIButton> btnMsg_;
  std::shared_ptr<UIButton> btnCall_;
};

class CorpHeaderCellDelegate {
 public:
  virtual ~CorpHeaderCellDelegate() = default;
  // The tapped tab, tagged 999 + the enterprise's index.
  virtual void actionTenantChange(UIButton& button) = 0;
};

// One tab per enterprise of the person, or one label when there are fewer than two.
class CorpHeaderCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "CorpHeaderCellID";
  static std::shared_ptr<CorpHeaderCell> create() {
    // 50 is the height the controller gives the tab row.
    return construct<CorpHeaderCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // Rebuilds the tabs from nothing on each call. tenantIndex counts from 0 and marks the selected
  // tab; it has no effect when the single label is shown.
  void setScollViewData(bool isLocalContact, const Value& tenants, long tenantIndex);
  void tenantClick(UIButton& button);
  void setDelegate(std::weak_ptr<CorpHeaderCellDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIScrollView>& scrollTenants() const { return scrollTenants_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::weak_ptr<CorpHeaderCellDelegate> delegate_;
  std::shared_ptr<UIScrollView> scrollTenants_;
};

// The header of a person: avatar, name, sex mark, friend star and enterprise, on a card panel.
class BasicInfoCell final : public UITableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "BasicInfoCellID";
  static std::shared_ptr<BasicInfoCell> create() {
    // 176 is the header height the controller uses, and its watermark starts below it.
    return construct<BasicInfoCell>(CGRectMake(0, 0, 320, 176), UITableViewCellStyleDefault, kReuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // isCollection decides whether the star shows; the person's sex, avatar and enterprise come from
  // the dictionary.
  void setData(const Value& person, bool isCollection);
  void avatar_click();
  const std::shared_ptr<UIView>& viewContent() const { return viewContent_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UILabel>& lblCorpName() const { return lblCorpName_; }
  const std::shared_ptr<UIImageView>& imageViewSex() const { return imageViewSex_; }
  const std::shared_ptr<UIImageView>& imageViewStar() const { return imageViewStar_; }
  const std::shared_ptr<UIImageView>& imageViewAvatar() const { return imageViewAvatar_; }
  // The full-screen picture the avatar tap opened; null when none shows.
  const std::shared_ptr<UIView>& zoomedAvatar() const { return zoomedAvatar_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;
  // Run at the end of initWithFrame, once the panel and the avatar exist.
  void awakeFromNib() override;

 private:
  std::shared_ptr<UIView> viewContent_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblCorpName_;
  std::shared_ptr<UIImageView> imageViewSex_;
  std::shared_ptr<UIImageView> imageViewStar_;
  std::shared_ptr<UIImageView> imageViewAvatar_;
  std::string avatarAddress_;  // "" for a drawn default avatar
  // Set when the avatar is tapped and reset by the tap that closes the picture.
  std::shared_ptr<UIView> zoomedAvatar_;
};
