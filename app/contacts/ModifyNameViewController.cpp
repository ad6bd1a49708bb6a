/*
 * Builds a one-field form for editing a name and passes the result to a delegate. The length limit
 * is kept in two steps: shouldChangeCharactersInRange refuses growth once the field is full, and
 * textFieldDidChange cuts whatever still gets past it, such as a long paste into a half-full
 * field. The stored name fills the field once, when the view loads, and done reads the field from
 * then on.
 */
#include "app/contacts/ModifyNameViewController.h"

#include <algorithm>

#include "app/contacts/MyInfoViewController.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

constexpr const char* kModifyNameTitle = "姓名";
constexpr const char* kDone = "完成";
constexpr const char* kBlankName = "用户姓名不能为空白";

// The first `limit` UTF-16 units, without splitting a character made of several.
std::string cutToLength(const std::string& text, std::size_t limit) {
  // The text must be longer than limit - 1 units, which the caller ensures. With limit 20 and a
  // two-unit character at 19 and 20, the range ends at 21, past the limit, so the cut moves back
  // to 19 and drops the whole character.
  const NSRange last = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, limit - 1);
  const std::size_t end = NSMaxRange(last) > limit ? last.location : limit;
  return NSStringUtf16::substringToIndex(text, end);
}

}  // namespace

void ModifyNameViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<ModifyNameViewController>(sharedController());
  navigationItem().setTitleView(VTCustomUI::titleLabel(kModifyNameTitle));
  navigationItem().setRightBarButtonItem(
      VTCustomUI::itemWithTitle(kDone, VTCustomUI::Action(self, &ModifyNameViewController::done)));

  const CGFloat width = view()->bounds().size.width;
  viewContent_ = UIView::create({{0, 15}, {width, 44}});
  viewContent_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  viewContent_->setBackgroundColor(UIColor::whiteColor());
  viewContent_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("ededee")));
  viewContent_->layer().setBorderWidth(1);
  view()->addSubview(viewContent_);

  txtf_name_ = UITextField::create({{15, 0}, {width - 30, 44}});
  txtf_name_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  txtf_name_->setFont(UIFont::systemFontOfSize(15));
  txtf_name_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  txtf_name_->setText(name_);
  txtf_name_->setDelegate(std::weak_ptr<UITextFieldDelegate>(self));
  txtf_name_->addTarget(self, &ModifyNameViewController::textFieldDidChange, UIControlEventEditingChanged);
  viewContent_->addSubview(txtf_name_);
}

void ModifyNameViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  // Focus is requested only now because a field can become first responder only once it is in a
  // window.
  if (txtf_name_) txtf_name_->becomeFirstResponder();
}

bool ModifyNameViewController::shouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                                             const std::string& replacement) {
  if (NSStringUtf16::length(textField.text()) < kMaxNameLength) return true;
  // A full field still accepts edits that do not lengthen it: with 3 units selected, 3 typed units
  // pass and 4 are refused; a deletion has length 0 and passes.
  return NSStringUtf16::length(replacement) <= range.length;
}

void ModifyNameViewController::textFieldDidChange() {
  // Text still being composed is not final: it is cut once committed.
  if (!txtf_name_ || txtf_name_->markedTextRange().length > 0) return;
  const std::string text = txtf_name_->text();
  if (NSStringUtf16::length(text) > kMaxNameLength) txtf_name_->setText(cutToLength(text, kMaxNameLength));
}

void ModifyNameViewController::done() {
  const std::string typed = txtf_name_ ? txtf_name_->text() : name_;
  std::string bare = typed;
  // Spaces are stripped from a copy for the blank test only, so inner and outer spaces survive in
  // the name handed on.
  bare.erase(std::remove(bare.begin(), bare.end(), ' '), bare.end());
  if (bare.empty()) {
    if (txtf_name_) txtf_name_->resignFirstResponder();
    showDialogTipError(kBlankName);
    return;
  }
  // The delegate is locked before the pop so that it stays alive until the call below; after the
  // pop only locals are used.
  auto delegate = delegate_.lock();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
  if (delegate) delegate->setMyName(typed);
}
