// The input bar's behaviour: its heights, the keyboard and the panels under the row, the buttons,
// the record button, the text view's callbacks and the emotion panel's input.
#include <algorithm>
#include <cmath>

#include "app/chatkit/EaseChatToolbar.h"
#include "app/chatkit/EaseEmotionEscape.h"
#include "app/chatkit/EaseRecordView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {
// The platform's animation option "begin from the current state".
constexpr unsigned kToolbarBeginFromCurrentState = 1u << 2;
}  // namespace

// MARK: heights

CGFloat EaseChatToolbar::getTextViewContentH() const {
  // The view is measured at its present width, and the result is rounded up to whole points so
  // that the last line is not clipped.
  return std::ceil(inputTextView_->sizeThatFits(inputTextView_->frame().size).height);
}

void EaseChatToolbar::measureAndApply() { willShowInputTextViewToHeight(getTextViewContentH()); }

// Resizes the bar by the difference from the last applied height, so
// previousTextViewContentHeight_ must match what the frames show. With limits 36 and 150, going
// from 36 to 53 adds 17 to the bar and the row and moves the bar's top up 17; the bottom edge
// stays put.
void EaseChatToolbar::willShowInputTextViewToHeight(CGFloat toHeight) {
  toHeight = std::min(std::max(toHeight, inputViewMinHeight_), inputViewMaxHeight_);
  // Most keystrokes leave the clamped height as it was, and the delegate then hears nothing. Past
  // the maximum, 180 and 200 both count as 150.
  if (toHeight == previousTextViewContentHeight_) return;
  const CGFloat change = toHeight - previousTextViewContentHeight_;
  CGRect rect = frame();
  rect.size.height += change;
  rect.origin.y -= change;
  setFrame(rect);
  CGRect row = toolbarView_->frame();
  row.size.height += change;
  toolbarView_->setFrame(row);
  const CGFloat contentHeight = inputTextView_->contentSize().height;
  // Half of what does not fit: 190 points of content in a view of 150 give 20. Content that fits
  // gives 0, not a negative offset.
  const CGFloat offset = std::max<CGFloat>(0, (contentHeight - inputTextView_->frame().size.height) / 2);
  inputTextView_->setContentOffset(CGPointMake(0, offset), true);
  previousTextViewContentHeight_ = toHeight;
  if (auto delegate = delegate_.lock()) delegate->chatToolbarDidChangeFrameToHeight(frame().size.height);
}

// Sets the bar to its row plus bottomHeight, keeping the bottom edge. With a row of 46 and a
// bottom edge at 667, a height of 216 makes the bar 262 high with its top at 405.
void EaseChatToolbar::willShowBottomHeight(CGFloat bottomHeight) {
  const CGRect from = frame();
  const CGFloat toHeight = toolbarView_->frame().size.height + bottomHeight;
  // Only closing an already closed bar is skipped; a repeated height other than 0 is reported to
  // the delegate again.
  if (bottomHeight == 0 && from.size.height == toolbarView_->frame().size.height) return;
  setFrame(CGRectMake(from.origin.x, CGRectGetMaxY(from) - toHeight, from.size.width, toHeight));
  if (auto delegate = delegate_.lock()) delegate->chatToolbarDidChangeFrameToHeight(toHeight);
}

void EaseChatToolbar::willShowBottomView(const std::shared_ptr<UIView>& bottomView) {
  willShowBottomViewInternal(bottomView);
}

void EaseChatToolbar::willShowBottomViewInternal(const std::shared_ptr<UIView>& bottomView) {
  // Without this test a panel that is already shown would be added again and then removed below as
  // the old one. It also means that null does nothing while the keyboard is up, since no panel is
  // active then; that space goes when the keyboard reports its own change.
  if (bottomView == activityButtomView_) return;
  willShowBottomHeight(bottomView ? bottomView->frame().size.height : 0);
  if (bottomView) {
    CGRect rect = bottomView->frame();
    rect.origin.y = CGRectGetMaxY(toolbarView_->frame());
    bottomView->setFrame(rect);
    addSubview(bottomView);
  }
  if (activityButtomView_) activityButtomView_->removeFromSuperview();
  activityButtomView_ = bottomView;
}

void EaseChatToolbar::chatKeyboardWillChangeFrame(const NSNotification& notification) {
  // Keyboard changes caused by another screen must not move this bar; followShownKeyboard catches
  // up later.
  if (!isViewAppear_) return;
  const Value& info = notification.userInfo();
  const CGRect end = UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameEndUserInfoKey);
  const CGRect begin = UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameBeginUserInfoKey);
  // These defaults hold when the notification carries no number for the duration or the curve.
  double duration = UIKeyboard::kAnimationDuration;
  long curve = UIKeyboard::kAnimationCurve;
  if (info.is_object()) {
    if (auto it = info.find(UIKeyboardAnimationDurationUserInfoKey); it != info.end() && it->is_number()) {
      duration = it->get<double>();
    }
    if (auto it = info.find(UIKeyboardAnimationCurveUserInfoKey); it != info.end() && it->is_number()) {
      curve = it->get<long>();
    }
  }
  std::weak_ptr<EaseChatToolbar> weak = std::static_pointer_cast<EaseChatToolbar>(shared());
  // The options keep the curve from bit 16 up, so curve 7 becomes 7 << 16, with bit 2 added for
  // the current state. The bar then moves in step with the keyboard.
  UIView::animateWithDuration(duration, 0, static_cast<UIViewAnimationOptions>((curve << 16) | kToolbarBeginFromCurrentState),
                              [weak, begin, end] {
                                if (auto self = weak.lock()) self->willShowKeyboardFromFrame(begin, end);
                              });
}

CGFloat EaseChatToolbar::keyboardHeightAboveBottomEdge(const CGRect& keyboardFrame) const {
  // The bar's bottom edge may stand above the screen's (the tall phone keeps 34 points free under
  // it, where the keyboard's own lower part already lies): only the part above the edge counts.
  auto window = this->window();
  // Outside a window there is no position to compare, so the whole keyboard height counts.
  if (!window) return keyboardFrame.size.height;
  const CGRect mine = convertRectToView(bounds(), nullptr);
  const CGFloat bottomOnScreen = window->frame().origin.y + CGRectGetMaxY(mine);
  // With the bar's edge at 778 and a keyboard 335 high starting at 477, the result is 301 and not
  // 335. A keyboard wholly below the edge gives 0.
  return std::clamp<CGFloat>(bottomOnScreen - keyboardFrame.origin.y, 0, keyboardFrame.size.height);
}

// The frames' tops tell the three cases apart: a start at the screen's bottom is a keyboard
// appearing, an end there is one leaving, and anything else is a change of size or place while
// shown.
void EaseChatToolbar::willShowKeyboardFromFrame(const CGRect& beginFrame, const CGRect& toFrame) {
  const CGFloat screenHeight = UIScreen::mainScreen().bounds().size.height;
  if (beginFrame.origin.y == screenHeight) {
    // Coming up from below: it takes the panel's place.
    willShowBottomHeight(keyboardHeightAboveBottomEdge(toFrame));
    // The panel is dropped by hand, not through willShowBottomViewInternal(nullptr), which would
    // set the bottom height back to 0.
    if (activityButtomView_) activityButtomView_->removeFromSuperview();
    activityButtomView_ = nullptr;
  } else if (toFrame.origin.y == screenHeight) {
    willShowBottomHeight(0);
  } else {
    willShowBottomHeight(keyboardHeightAboveBottomEdge(toFrame));
  }
}

void EaseChatToolbar::followShownKeyboard() {
  // A panel owns the bottom area, so the keyboard's state must not resize it.
  if (activityButtomView_) return;
  const UIKeyboard& keyboard = UIKeyboard::sharedKeyboard();
  willShowBottomHeight(keyboard.isVisible() ? keyboardHeightAboveBottomEdge(keyboard.frame()) : 0);
}

// MARK: buttons

void EaseChatToolbar::showRecordMode(bool voice) {
  // The animation holds the bar weakly, so it neither keeps a closed screen's bar alive nor
  // touches one that is gone.
  std::weak_ptr<EaseChatToolbar> weak = std::static_pointer_cast<EaseChatToolbar>(shared());
  UIView::animateWithDuration(0.2, [weak, voice] {
    if (auto self = weak.lock()) {
      self->recordButton_->setHidden(!voice);
      self->inputTextView_->setHidden(voice);
    }
  });
}

// The selected state of the voice button is the voice mode itself: it is flipped first, and
// everything after reads it.
void EaseChatToolbar::styleButtonAction() {
  styleChangeButton_->setSelected(!styleChangeButton_->isSelected());
  if (styleChangeButton_->isSelected()) {
    for (const auto& item : rightItems_) item->button()->setSelected(false);
    for (const auto& item : leftItems_) {
      // The voice button is skipped when it stands among the left items; clearing it here would
      // make the last line show the text view again.
      if (item->button() != styleChangeButton_) item->button()->setSelected(false);
    }
    willShowBottomViewInternal(nullptr);
    // Voice mode drops what was typed; nothing is sent.
    inputTextView_->setText("");
    // Text set from code does not raise textViewDidChange in UIKit, so each such change is
    // followed by a measurement; here the row shrinks back to its lowest height.
    measureAndApply();
    inputTextView_->resignFirstResponder();
  } else {
    inputTextView_->becomeFirstResponder();
  }
  showRecordMode(styleChangeButton_->isSelected());
}

// A first press opens the button's panel, a second brings the keyboard back, which removes the
// panel as it comes up. A button that is not among the right items has no panel, so pressing it
// closes the one shown.
void EaseChatToolbar::toggleRightButton(const std::shared_ptr<UIButton>& pressed) {
  pressed->setSelected(!pressed->isSelected());
  std::shared_ptr<UIView> panel;
  for (const auto& item : rightItems_) {
    if (item->button() == pressed) {
      panel = item->button2View;
    } else {
      item->button()->setSelected(false);
    }
  }
  // This also clears the voice button, so voice mode ends when a panel opens.
  for (const auto& item : leftItems_) item->button()->setSelected(false);
  if (pressed->isSelected()) {
    // The keyboard is sent away before the panel opens: its leaving sets the bottom height to 0,
    // which would fold the panel's space if it came afterwards.
    inputTextView_->resignFirstResponder();
    willShowBottomViewInternal(panel);
    showRecordMode(false);
  } else {
    inputTextView_->becomeFirstResponder();
  }
}

void EaseChatToolbar::faceButtonAction() { toggleRightButton(faceButton_); }

void EaseChatToolbar::moreButtonAction() { toggleRightButton(moreButton_); }

// The argument has no effect. A first responder outside the bar is left alone and the result is
// then true; the panel closes even when a responder inside refuses.
bool EaseChatToolbar::endEditing(bool) {
  bool ended = true;
  if (auto responder = UIResponder::currentFirstResponder()) {
    if (auto view = std::dynamic_pointer_cast<UIView>(responder); view && view->isDescendantOfView(this)) {
      ended = view->resignFirstResponder();
    }
  }
  for (const auto& item : rightItems_) item->button()->setSelected(false);
  willShowBottomViewInternal(nullptr);
  return ended;
}

void EaseChatToolbar::cancelTouchRecord() {
  // Acts only on an EaseRecordView; with no recording view, or one of another class, nothing
  // happens.
  if (auto view = std::dynamic_pointer_cast<EaseRecordView>(recordView_)) {
    view->recordButtonTouchUpInside();
    view->removeFromSuperview();
  }
}

// MARK: record button

void EaseChatToolbar::recordButtonTouchDown() {
  if (auto delegate = delegate_.lock()) delegate->didStartRecordingVoiceAction(*recordView());
}

void EaseChatToolbar::recordButtonTouchUpOutside() {
  if (auto delegate = delegate_.lock()) delegate->didCancelRecordingVoiceAction(*recordView());
}

// A touch the system takes away drops the recording, as a release outside the button does.
void EaseChatToolbar::recordButtonTouchCancel() { recordButtonTouchUpOutside(); }

void EaseChatToolbar::recordButtonTouchUpInside() {
  // The button stays disabled while the delegate finishes the recording, so it takes no new touch
  // during that call.
  recordButton_->setEnabled(false);
  if (auto delegate = delegate_.lock()) delegate->didFinishRecoingVoiceAction(*recordView());
  recordButton_->setEnabled(true);
}

void EaseChatToolbar::recordDragOutside() {
  if (auto delegate = delegate_.lock()) delegate->didDragOutsideAction(*recordView());
}

void EaseChatToolbar::recordDragInside() {
  if (auto delegate = delegate_.lock()) delegate->didDragInsideAction(*recordView());
}

// MARK: text view

bool EaseChatToolbar::textViewShouldBeginEditing(UITextView&) {
  if (auto delegate = delegate_.lock()) delegate->inputTextViewWillBeginEditing(*inputTextView_);
  // With all buttons cleared, the next press on one counts as a first press and opens its panel.
  for (const auto& item : leftItems_) item->button()->setSelected(false);
  for (const auto& item : rightItems_) item->button()->setSelected(false);
  return true;
}

void EaseChatToolbar::textViewDidBeginEditing(UITextView&) {
  if (auto delegate = delegate_.lock()) delegate->inputTextViewDidBeginEditing(*inputTextView_);
}

void EaseChatToolbar::textViewDidEndEditing(UITextView& textView) { textView.resignFirstResponder(); }

// Returning false keeps the change out of the text view. Only a lone "@" is offered to the
// delegate; pasted text that contains one goes in directly.
bool EaseChatToolbar::shouldChangeTextInRange(UITextView& textView, NSRange range, const std::string& text) {
  auto delegate = delegate_.lock();
  if (text == "\n") {
    // The return key sends; a line break never goes in.
    if (delegate) {
      // The text goes out as it stands, even when empty. Without a delegate it stays in the view.
      delegate->didSendText(textView.text());
      inputTextView_->setText("");
      measureAndApply();
    }
    return false;
  }
  if (text == "@") {
    if (delegate && delegate->didInputAtInLocation(range.location)) {
      // The delegate may have changed the text itself, so the height is measured again.
      measureAndApply();
      return false;
    }
    return true;
  }
  if (!text.empty()) return true;
  // Only a deletion of one UTF-16 unit is offered to the delegate; a longer selection or an emoji
  // of two units is deleted without asking.
  if (range.length == 1 && delegate && delegate->didDeleteCharacterFromLocation(range.location)) return false;
  return true;
}

void EaseChatToolbar::textViewDidChange(UITextView&) { measureAndApply(); }

// MARK: emotion panel

NSMutableAttributedString& EaseChatToolbar::backspaceText(NSMutableAttributedString& text, std::size_t length) const {
  const std::size_t start = inputTextView_->selectedRange().location;
  if (start > 0 && start <= text.length()) {
    // The limit keeps the unsigned subtraction below from wrapping. With the selection at 5 and a
    // length of 2, units 3 and 4 go.
    const std::size_t count = std::min(length, start);
    text.deleteCharactersInRange(NSMakeRange(start - count, count));
  }
  return text;
}

// The last composed character before the caret, as the keyboard's delete key takes it. Counting two
// units whenever the two before the caret hold an emoji took a letter with a sign such as "℃" or
// "①" (the emoji test counts them) and, after one of them, the character typed next.
std::size_t EaseChatToolbar::deleteKeyLength(const std::string& text, std::size_t caret) {
  if (caret == 0) return 0;
  const NSRange last = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, caret - 1);
  // Without a usable sequence one unit is removed. For "a" and a two-unit emoji with the caret at
  // 3, the sequence starts at 1 and the result is 2.
  if (last.location == NSNotFound || last.location >= caret) return 1;
  return caret - last.location;
}

void EaseChatToolbar::selectedFacialView(const std::string& text, bool isDelete) {
  NSMutableAttributedString attributed(inputTextView_->attributedText());
  // The selection's start is limited to the text's length, so the insertion below cannot go past
  // the end.
  const std::size_t start = std::min(inputTextView_->selectedRange().location, attributed.length());
  // An empty text counts as a deletion even when isDelete is false. An insertion goes in at the
  // selection's start and leaves the selected text in place.
  if (!isDelete && !text.empty()) {
    const auto emoji = EaseEmotionEscape::sharedInstance().attStringFromTextForInputView(text, inputTextView_->font());
    attributed.insertAttributedString(emoji, start);
    inputTextView_->setAttributedText(attributed);
  } else {
    // backspaceText reads the selection again, so the view's text may be replaced only after this
    // call.
    backspaceText(attributed, deleteKeyLength(attributed.string(), start));
    inputTextView_->setAttributedText(attributed);
  }
  measureAndApply();
}

void EaseChatToolbar::sendFace() {
  auto delegate = delegate_.lock();
  // Unlike the return key, the panel's send button passes on no empty text.
  if (inputTextView_->text().empty() || !delegate) return;
  // The input view holds plain characters (emoji included), never picture attachments.
  delegate->didSendText(inputTextView_->text());
  inputTextView_->setText("");
  measureAndApply();
}

void EaseChatToolbar::sendFaceWithEmotion(const std::shared_ptr<EaseEmotion>& emotion) {
  if (!emotion) return;
  if (auto delegate = delegate_.lock()) {
    // The receiver must take the value out as std::shared_ptr<EaseEmotion>, the exact type stored.
    // What is typed in the text view stays there.
    delegate->didSendTextWithExt(emotion->emotionTitle, {{"em_emotion", std::any(emotion)}});
    measureAndApply();
  }
}
