#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"

class ContactObject;
class UIImageView;
class UILabel;

// A row of one person in the friends, recent and phone-book lists: the avatar (the picture's
// address, else the drawn default for the name), the name and, while picking, a check box.
class PersonRowCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "contactcell";
  static constexpr CGFloat kHeight = 54;
  static std::shared_ptr<PersonRowCell> create(const std::string& reuseIdentifier = kIdentifier) {
    return construct<PersonRowCell>(CGRectMake(0, 0, 320, kHeight), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  // A directory person record; with `check` the box shows, ticked or not.
  void setDataCommon(const Value& record, std::optional<bool> check = std::nullopt);
  // A directory person while picking: the box of the chosen list, or a grey tick that never
  // toggles for a member of the group being edited.
  void setDataCommonV2(const Value& record);
  // A phone-book person; null (gone from the book) leaves the row empty.
  void setDataPhoneContact(const std::shared_ptr<ContactObject>& person);

  const std::shared_ptr<UIImageView>& imgvAvatar() const { return imgvAvatar_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UIImageView>& imgvCheck() const { return imgvCheck_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imgvAvatar_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UIImageView> imgvCheck_;
};
