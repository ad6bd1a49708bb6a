/*
 * Handles the text, focus and typing of a one-line field. Key input works out a range from the
 * model, asks the delegate, edits the model and ends in textDidChange, which refreshes the views
 * and tells observers. Gaining or losing first responder status switches editing_, and the typing
 * methods do nothing while it is false.
 */
#include "platform/uikit/UITextField.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UIButton.h"

namespace {
// The field must be owned by a shared_ptr, or shared_from_this throws.
void post(const char* name, UITextField& field) {
  NSNotificationCenter::defaultCenter().postNotificationName(
      name, std::static_pointer_cast<UITextField>(field.shared_from_this()));
}
}  // namespace

void UITextField::setText(const std::string& text) {
  model_.setText(text);
  // Text set in code is not the old secret, so the next key should add to it instead of replacing
  // it.
  replaceAllOnNextEdit_ = false;
  updateAccessoryViews();
  setNeedsDisplay();
}

void UITextField::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  // drawPlaceholderInRect prefers the attributed version, so a stale one would hide the new text.
  attributedPlaceholder_.reset();
  setNeedsDisplay();
}

void UITextField::setAttributedPlaceholder(const NSAttributedString& placeholder) {
  attributedPlaceholder_ = placeholder;
  placeholder_ = placeholder.string();
  setNeedsDisplay();
}

void UITextField::setFont(const UIFont& font) {
  font_ = font;
  setNeedsDisplay();
}
void UITextField::setTextColor(const UIColor& color) {
  textColor_ = color;
  setNeedsDisplay();
}
void UITextField::setTextAlignment(NSTextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}
void UITextField::setSecureTextEntry(bool secure) {
  UIKeyInput::setSecureTextEntry(secure);
  setNeedsDisplay();
}

void UITextField::setSelectedRange(NSRange range) {
  model_.setSelection(range);
  setNeedsDisplay();
}

bool UITextField::becomeFirstResponder() {
  // A field that already has focus doesn't ask the delegate again, nor does one that is disabled
  // or outside a window.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  return UIControl::becomeFirstResponder();
}

void UITextField::endTracking(const CGPoint& location, UIEvent* event) {
  UIControl::endTracking(location, event);
  // A finger lifted inside the field starts editing.
  if (isTouchInside() && !isFirstResponder()) becomeFirstResponder();
}

bool UITextField::canResignFirstResponder() const {
  // The delegate has a say just while editing is under way.
  auto d = delegate();
  return !editing_ || !d || d->textFieldShouldEndEditing(const_cast<UITextField&>(*this));
}

void UITextField::didBecomeFirstResponder() {
  // Holds the field alive in case the delegate, an action or an observer releases the last other
  // reference.
  auto keep = shared_from_this();
  editing_ = true;
  // Clearing comes first, so that hasText below is false and no replacement is left pending.
  if (clearsOnBeginEditing_) model_.setText("");
  replaceAllOnNextEdit_ = isSecureTextEntry() && hasText();
  model_.setSelection(NSMakeRange(model_.length(), 0));
  updateAccessoryViews();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidBegin);
  post(UITextFieldTextDidBeginEditingNotification, *this);
}

void UITextField::didResignFirstResponder() {
  auto keep = shared_from_this();
  model_.unmark();
  // Must be false before updateAccessoryViews, which picks the visible views by it.
  editing_ = false;
  replaceAllOnNextEdit_ = false;
  updateAccessoryViews();
  setNeedsDisplay();
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(UIControlEventEditingDidEnd);
  post(UITextFieldTextDidEndEditingNotification, *this);
}

void UITextField::textDidChange() {
  updateAccessoryViews();
  setNeedsDisplay();
  post(UITextFieldTextDidChangeNotification, *this);
  sendActionsForControlEvents(UIControlEventEditingChanged);
}

void UITextField::insertText(const std::string& text) {
  if (!editing_) return;
  auto keep = shared_from_this();
  // A lone newline is the return key and is not inserted.
  if (text == "\n") {
    auto d = delegate();
    if (d && !d->textFieldShouldReturn(*this)) return;
    // With an action for "did end on exit" the return key also ends editing.
    const bool endsEditing = allControlEvents() & UIControlEventEditingDidEndOnExit;
    // `endsEditing` was read beforehand, as an action may change the registered targets.
    sendActionsForControlEvents(UIControlEventEditingDidEndOnExit);
    if (endsEditing) resignFirstResponder();
    return;
  }
  // In a refocused secure field holding "abcd", typing "x" gives the range 0 to 4, so the result
  // is "x".
  const NSRange range = replaceAllOnNextEdit_ ? NSMakeRange(0, model_.length()) : model_.rangeForInsertion();
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, text)) return;
  // Cleared only once the delegate has agreed; after a refusal the next key still replaces
  // everything.
  replaceAllOnNextEdit_ = false;
  model_.replace(range, text);
  textDidChange();
}

void UITextField::deleteBackward() {
  if (!editing_) return;
  auto keep = shared_from_this();
  const NSRange range = replaceAllOnNextEdit_ ? NSMakeRange(0, model_.length()) : model_.rangeForDeleteBackward();
  // Nothing to delete, so neither the delegate nor observers are called.
  if (range.location == NSNotFound || range.length == 0) return;
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, range, "")) return;
  replaceAllOnNextEdit_ = false;
  model_.replace(range, "");
  textDidChange();
}

void UITextField::setMarkedText(const std::string& text, NSRange selectedRange) {
  if (!editing_) return;
  auto keep = shared_from_this();
  replaceAllOnNextEdit_ = false;
  model_.setMarked(text, selectedRange);
  textDidChange();
}

void UITextField::unmarkText() {
  if (!model_.hasMarked()) return;
  auto keep = shared_from_this();
  model_.unmark();
  textDidChange();
}

void UITextField::clearText() {
  auto keep = shared_from_this();
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return;
  // The clear button also starts editing, as on the platform.
  if (!editing_ && !becomeFirstResponder()) return;
  // Starting to edit may already have emptied the text, and then there is no change to report.
  if (!hasText()) return;
  model_.setText("");
  replaceAllOnNextEdit_ = false;
  textDidChange();
}

std::string UITextField::displayedText() const {
  if (!isSecureTextEntry()) return text();
  // One bullet per character as the user sees it (an emoji is one).
  std::string bullets;
  for (std::size_t i = 0; i < model_.length();) {
    const NSRange r = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(model_.text(), i);
    // Steps past the whole character: an emoji of two UTF-16 units at index 1 moves `i` to 3 and
    // adds one bullet. Without the fallback of one unit, a range that isn't found would break the
    // stepping.
    i = r.location == NSNotFound ? i + 1 : NSMaxRange(r);
    bullets += "\u2022";
  }
  return bullets;
}
