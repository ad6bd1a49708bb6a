#pragma once

#include <memory>
#include <string>

#include "app/scan/BaseView.h"
#include "app/signin/CountryCodeViewDelegate.h"

class UIImageView;
class UILabel;
class UITapGestureRecognizer;

// The tappable country code left of a phone field: the code, an arrow and a thin divider. The
// owner adds it to its view and gives it the width updateFrame answers. Main thread.
class CountryCodeView final : public BaseView {
 public:
  static constexpr CGFloat kFontSize = 16;
  static constexpr const char* kArrowImage = "country_select_arrow";

  static std::shared_ptr<CountryCodeView> create();

  // Shows the code at height `height`, lays the parts out and answers the width they take: the
  // code's measured width (fraction kept) + 26, the right edge of the divider.
  double updateFrame(const std::string& code, CGFloat height);
  // A tap anywhere on the view.
  void countryCodeAction();

  std::shared_ptr<CountryCodeViewDelegate> delegate_codeView() const { return delegate_.lock(); }
  void setDelegate_codeView(std::weak_ptr<CountryCodeViewDelegate> delegate) { delegate_ = std::move(delegate); }

  const std::shared_ptr<UILabel>& lblCode() const { return lblCode_; }
  const std::shared_ptr<UIImageView>& imgArrow() const { return imgArrow_; }
  const std::shared_ptr<UIView>& vLine() const { return vLine_; }

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void onTap(UITapGestureRecognizer& recognizer);

  std::shared_ptr<UILabel> lblCode_;
  std::shared_ptr<UIImageView> imgArrow_;
  std::shared_ptr<UIView> vLine_;
  std::weak_ptr<CountryCodeViewDelegate> delegate_;
};
