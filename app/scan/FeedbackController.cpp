#include "app/scan/FeedbackController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

std::shared_ptr<FeedbackController> FeedbackController::create(std::shared_ptr<UIImage> image) {
  auto controller = std::make_shared<FeedbackController>();
  controller->imgScreen_ = std::move(image);
  return controller;
}

void FeedbackController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<FeedbackController>(sharedController());
  auto card = view();
  const CGRect screen = UIScreen::mainScreen().bounds();
  const double width = screen.size.width - kSideMargin;
  card->setFrame(CGRectMake(kSideMargin / 2, (screen.size.height - kCardHeight) / 2, width, kCardHeight));
  card->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("f8f8f8")));
  card->layer().setCornerRadius(kCornerRadius);

  auto title = UILabel::create(CGRectMake(0, kTitleTop, width, kTitleHeight));
  title->setText(kTitle);
  title->setTextAlignment(NSTextAlignmentCenter);
  title->setFont(UIFont::boldSystemFontOfSize(18));
  card->addSubview(title);
  lblTitle_ = title;

  // Overhangs the card's top-right corner so a thumb finds it; the mark sits on the corner.
  auto close = UIButton::create(CGRectMake(width - 40, -15, kCloseSide, kCloseSide));
  close->setTitle("×", UIControlStateNormal);
  close->setTitleColor(UIColor_HexRGB::colorFromHexRGB(Value("999999")), UIControlStateNormal);
  close->titleLabel()->setFont(UIFont::systemFontOfSize(24));
  close->setTitleEdgeInsets(UIEdgeInsets{0, 0, 0, 40});
  close->addTarget(self, &FeedbackController::closeTouchUpInside, UIControlEventTouchUpInside);
  card->addSubview(close);
  btnClose_ = close;
}

void FeedbackController::closeTouchUpInside(UIButton&) { dismissPopup(); }

void FeedbackController::dismissPopup() {
  if (auto top = Utility::getCurrentVC()) UIViewController_MJPopupViewController::dismissPopupViewControllerWithanimation(*top);
}
