#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewCell.h"

class NSAttributedString;
class UIButton;

// The row of one search result: a round avatar or app icon, the name or title with a detail line,
// the parts matching the keyword in blue (directly or through the pinyin of Chinese characters), and
// inside a contact picker a check box at the right end.
class VTContactListCell final : public UITableViewCell {
 public:
  static constexpr double kRowHeight = 56;
  static constexpr double kAvatarSide = 30;
  static std::shared_ptr<VTContactListCell> initWithCellType(int cellType, bool showControl,
                                                             const std::string& reuseIdentifier);
  VTContactListCell(int cellType, const std::string& reuseIdentifier);

  int cellType() const { return cellType_; }
  const std::shared_ptr<UIButton>& btnCheck() const { return btnCheck_; }
  void setBtnCheck(std::shared_ptr<UIButton> button) { btnCheck_ = std::move(button); }

  void updateCellWithContact(const Value& record, const std::string& keyword, const std::string& groupId,
                             const std::string& type);
  void updateCellWithContactV2(const Value& record, const std::string& keyword, const std::string& groupId,
                               const std::string& type);
  // The line with the keyword's matches in blue; nothing when nothing matches.
  static std::optional<NSAttributedString> attributeStringByPinyin(const std::string& text, const std::string& keyword);

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  bool show(const Value& record, const std::string& keyword, const std::string& groupId, const std::string& type);

  int cellType_;
  std::shared_ptr<UIButton> btnCheck_;
};
