#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/scan/BaseView.h"

class UILabel;
class UIResponder;

// The navigation title of the messages and contacts tabs: one label, loaded from the nib
// "NavTitleView", whose text the screen sets.
class NavTitleView final : public BaseView {
 public:
  static constexpr const char* kNibName = "NavTitleView";
  static constexpr double kWidth = 200;
  static constexpr double kHeight = 44;
  static constexpr double kFontSize = 18;

  // Registers the nib; done once when the program starts, harmless again.
  static void registerNib();
  // The nib's contents: the title view with its label.
  static std::vector<std::shared_ptr<UIView>> loadNib(UIResponder* owner);

  std::shared_ptr<UILabel> lblNavTitle() const { return lblNavTitle_.lock(); }
  void setData(const std::optional<std::string>& text);

 private:
  std::weak_ptr<UILabel> lblNavTitle_;
};
