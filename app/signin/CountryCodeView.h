#pragma once

#include <memory>
#include <string>

#include "app/scan/BaseView.h"

class UIImageView;
class UILabel;
class UITapGestureRecognizer;

class CountryCodeViewDelegate {
 public:
  virtual ~CountryCodeViewDelegate() = default;
  // The code view was tapped.
  virtual void countryCodeClick() {}
};

// The tappable country code left of a phone field: the code, an arrow and a thin divider.
class CountryCodeView : public BaseView {
 public:
  static constexpr const char* kArrowImage = "country_select_arrow";

  static std::shared_ptr<CountryCodeView> create();
  void initWithFrame(const CGRect& frame) override;

  // Shows the code and lays the three parts out at height `ht`; answers the width the owner gives
  // the view (the divider's right edge).
  double updateFrame(const std::string& code, double ht);

  const std::shared_ptr<UILabel>& lblCode() const { return lblCode_; }
  const std::shared_ptr<UIImageView>& imgArrow() const { return imgArrow_; }
  const std::shared_ptr<UIView>& vLine() const { return vLine_; }
  std::shared_ptr<CountryCodeViewDelegate> delegate_codeView() const { return delegate_.lock(); }
  void setDelegate_codeView(std::weak_ptr<CountryCodeViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void countryCodeAction(UITapGestureRecognizer& recognizer);

 private:
  std::shared_ptr<UILabel> lblCode_;
  std::shared_ptr<UIImageView> imgArrow_;
  std::shared_ptr<UIView> vLine_;
  std::weak_ptr<CountryCodeViewDelegate> delegate_;
};
