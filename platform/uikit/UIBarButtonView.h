#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/UIControl.h"

// Internal to the view layer: the button a bar makes for a title or image item (and the back
// button): it draws the title or image in the tint and runs its action on touch-up-inside.
class UIBarButtonView final : public UIControl {
 public:
  static std::shared_ptr<UIBarButtonView> create(const std::string& title, std::shared_ptr<UIImage> image,
                                                 bool backChevron, std::function<void()> action);

  const std::string& title() const { return title_; }
  void setTitleTextAttributes(const NSAttributeDictionary& attributes) { attributes_ = attributes; }
  // The width the content needs at the bar's height.
  CGFloat preferredWidth() const;

  void drawRect(const CGRect& rect) override;
  std::string displayedText() const override { return title_; }

 private:
  NSAttributeDictionary effectiveAttributes() const;

  std::string title_;
  std::shared_ptr<UIImage> image_;
  bool backChevron_ = false;
  NSAttributeDictionary attributes_;
};
