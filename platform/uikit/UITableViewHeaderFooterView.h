#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

// A section header or footer that a table can reuse by identifier; the table also makes one for a
// section title, styled for the table's style.
class UITableViewHeaderFooterView : public UIView {
 public:
  static std::shared_ptr<UITableViewHeaderFooterView> create(const std::string& reuseIdentifier) {
    return construct<UITableViewHeaderFooterView>(CGRectZero, reuseIdentifier);
  }
  explicit UITableViewHeaderFooterView(std::string reuseIdentifier);
  ~UITableViewHeaderFooterView() override;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  virtual void prepareForReuse() {}
  const std::shared_ptr<UIView>& contentView() const { return contentView_; }
  const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
  std::shared_ptr<UIView> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<UIView> view);

  // The look of a title in a plain table (grey band, dark text) or a grouped one (small grey text
  // near the rows); a footer's text sits at its top.
  void applyTitleStyle(bool grouped, bool footer);

  void layoutSubviews() override;
  std::string displayedText() const override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UILabel> textLabel_;
  std::shared_ptr<UIView> backgroundView_;
  bool grouped_ = false;
  bool footer_ = false;
};
