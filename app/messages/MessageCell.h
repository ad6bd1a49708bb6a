#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/UITableViewCell.h"

class BadgeView;
class RoundView;
class UIImageView;
class UILabel;

// One thread of the messages tab, 67 points high: icon, name, last message, date, and at the right
// end the unread badge or, for a muted thread, the muted marker with a red dot; an optional
// two-letter tag; the pin marker (shown by the screen). Everything is set on each setData, so a
// reused cell keeps nothing of its former row.
class MessageCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "MessageCell";
  static constexpr CGFloat kHeight = 67;
  static std::shared_ptr<MessageCell> create(const std::string& reuseIdentifier = kIdentifier);
  using UITableViewCell::UITableViewCell;

  // A thread row; anything but a dictionary leaves the cell as it is.
  void setData(const Value& row);
  // "HH:mm" for a time of today, "M月D日" otherwise; none for a text shorter than 19 characters.
  static std::optional<std::string> getFormatDate(const std::string& time);

  const std::shared_ptr<UIImageView>& imgvFlag() const { return imgvFlag_; }
  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UILabel>& lblDes() const { return lblDes_; }
  const std::shared_ptr<UILabel>& lblDate() const { return lblDate_; }
  const std::shared_ptr<UIImageView>& imgv_trouble_free() const { return imgvTroubleFree_; }
  const std::shared_ptr<BadgeView>& bv() const { return bv_; }
  const std::shared_ptr<RoundView>& rv() const { return rv_; }
  const std::shared_ptr<UIImageView>& imgvTop() const { return imgvTop_; }
  const std::shared_ptr<UILabel>& lbl_mark() const { return lblMark_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imgvFlag_;
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblDes_;
  std::shared_ptr<UILabel> lblDate_;
  std::shared_ptr<UIImageView> imgvTroubleFree_;
  std::shared_ptr<BadgeView> bv_;
  std::shared_ptr<RoundView> rv_;
  std::shared_ptr<UIImageView> imgvTop_;
  std::shared_ptr<UILabel> lblMark_;
};
