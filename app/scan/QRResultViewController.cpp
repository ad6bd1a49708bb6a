/*
 * Shows the result in a read-only text view whose height is fitted to the text, with a copy button
 * below it. On load the screen builds both views, observes the text view, sets the text and then
 * computes the frames. Centring works through the content offset and is redone after a change of
 * height or content size. The view tree owns both controls, and this class holds them weakly.
 */
#include "app/scan/QRResultViewController.h"

#include <algorithm>

#include "app/core/SafeArea.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextView.h"

namespace {
using UIColor_HexRGB::hex;
}  // namespace

QRResultViewController::~QRResultViewController() {
  // Passes the plain pointer, since no new shared pointer to this object can be made in its
  // destructor.
  if (auto textView = txtResult()) textView->removeScrollObserver(this);
}

void QRResultViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  // Has to come before the lines below, which use txtResult() without a check.
  buildInterface();
  auto self = std::static_pointer_cast<QRResultViewController>(sharedController());
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  navigationItem().setLeftBarButtonItem(
      VTCustomUI::whiteArrowItem(VTCustomUI::Action(self, &QRResultViewController::backView)));

  auto textView = txtResult();
  // Observing starts before the text is set, so a content size change that the text causes is seen
  // too.
  textView->addScrollObserver(self);
  textView->layer().setBorderColor(hex(kBorderColor));
  textView->layer().setBorderWidth(1);
  textView->setClipsToBounds(true);
  textView->setText(result_);
  setResultControlFrame();
}

// In place of the interface file: the text view and the copy button with their looks.
void QRResultViewController::buildInterface() {
  auto self = std::static_pointer_cast<QRResultViewController>(sharedController());
  auto textView = UITextView::create();
  textView->setFont(UIFont::systemFontOfSize(kFontSize));
  textView->setTextColor(hex("333333"));
  textView->setBackgroundColor(UIColor::whiteColor());
  textView->setEditable(false);
  view()->addSubview(textView);
  txtResult_ = textView;

  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  button->setTitle(kCopyTitle, UIControlStateNormal);
  button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
  button->setBackgroundColor(hex(kButtonColor));
  button->addTarget(self, &QRResultViewController::btn_copy_touchUpInside, UIControlEventTouchUpInside);
  view()->addSubview(button);
  btn_copy_ = button;
}

void QRResultViewController::setResultControlFrame() {
  auto textView = txtResult();
  auto button = btn_copy();
  if (!textView || !button) return;
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  NSAttributeDictionary attributes;
  attributes.font = textView->font();
  // The line-fragment option makes the measurement wrap over several lines at the given width;
  // without it the text would be measured as a single line.
  const CGRect measured = NSStringDrawing::boundingRectWithSize(
      result_, CGSizeMake(kMeasureWidth, kNSStringDrawingUnlimited),
      NSStringDrawingUsesLineFragmentOrigin | NSStringDrawingUsesFontLeading, attributes);
  const CGFloat textHeight = std::max(measured.size.height, kMinTextHeight);
  // Pushed below the navigation bar: the button ends above the home indicator.
  const CGFloat room = screen.height - SafeArea::topBars() - SafeArea::homeBand() - kReservedHeight;
  // With a 667-point screen, bars of 64 and no home band, room is 667 - 64 - 164 = 439. A text 20
  // high is raised to 80 and gets 120 with padding; one 500 high would need 540 and is held to
  // 439, where it scrolls.
  const CGFloat height = std::min(textHeight + kTextPadding, room);
  textView->setFrame(CGRectMake(kMargin, kTextTop, screen.width - 2 * kMargin, height));

  // Placed from the computed height, so the button moves with the text view: a height of 120 puts
  // it at 95 + 120 + 25 = 240.
  button->setFrame(CGRectMake(kMargin, kTextTop + height + kButtonGap, screen.width - 2 * kMargin, kButtonHeight));
  button->layer().setCornerRadius(kButtonRadius);
  button->setClipsToBounds(true);
  // A new height with an unchanged content size still moves the centre.
  centreText(*textView);
}

void QRResultViewController::scrollViewDidChangeContentSize(UIScrollView& scrollView) { centreText(scrollView); }

void QRResultViewController::centreText(UIScrollView& textView) {
  const CGFloat zoomScale = 1;
  // A view 120 high with content of 40 gives 40, and the negative offset moves the text down by
  // that much. Content taller than the view gives 0, so it starts at its first line.
  const CGFloat top = std::max<CGFloat>(0, (textView.bounds().size.height - textView.contentSize().height * zoomScale) / 2);
  textView.setContentOffset(CGPointMake(0, -top));
}

void QRResultViewController::btn_copy_touchUpInside(UIButton& sender) {
  (void)sender;
  auto textView = txtResult();
  if (!textView) return;
  // Copies what the text view shows, not result_, which a later setResult can change without
  // updating the view.
  UIPasteboard::generalPasteboard().setString(textView->text());
  showDialogTipSuccess(kCopiedTip);
}

void QRResultViewController::backView() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
