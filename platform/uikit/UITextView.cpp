/*
 * Holds a text view's editing state and carries user input into its text. The plain text lives in
 * the model and, once attributes are set, a second copy lives in attributed_; both must hold the
 * same characters, because one range indexes both. Typed, deleted and composed input is accepted
 * only between didBecomeFirstResponder() and didResignFirstResponder(). Typing and deleting ask
 * the delegate, go through edit() and end in userDidChange(); the text setters skip that path and
 * refresh size and drawing themselves.
 */
#include "platform/uikit/UITextView.h"

#include "platform/foundation/NSNotificationCenter.h"

namespace {
void post(const char* name, UITextView& view) {
  NSNotificationCenter::defaultCenter().postNotificationName(
      name, std::static_pointer_cast<UITextView>(view.shared_from_this()));
}
}  // namespace

void UITextView::setText(const std::string& text) {
  model_.setText(text);
  // Without the attributed copy, layout falls back to the view's own font and colour.
  attributed_.reset();
  updateContentSize();
  setNeedsDisplay();
}

NSAttributedString UITextView::attributedText() const {
  if (attributed_) return *attributed_;
  NSAttributeDictionary attrs;
  attrs.font = font_;
  attrs.foregroundColor = textColor_;
  return NSAttributedString(model_.text(), attrs);
}

void UITextView::setAttributedText(const NSAttributedString& text) {
  attributed_ = NSMutableAttributedString(text);
  model_.setText(text.string());
  updateContentSize();
  setNeedsDisplay();
}

void UITextView::setFont(const UIFont& font) {
  font_ = font;
  updateContentSize();
  setNeedsDisplay();
}
void UITextView::setTextColor(const UIColor& color) {
  // Colour does not affect wrapping or height, so the content size stays as it is.
  textColor_ = color;
  setNeedsDisplay();
}
void UITextView::setTextAlignment(NSTextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}
void UITextView::setEditable(bool editable) {
  // Cleared before resigning, so canBecomeFirstResponder() already says no if a handler tries to
  // start editing again.
  editable_ = editable;
  if (!editable && isFirstResponder()) resignFirstResponder();
}
void UITextView::setTextContainerInset(const UIEdgeInsets& inset) {
  textContainerInset_ = inset;
  updateContentSize();
  setNeedsDisplay();
}
void UITextView::setLineFragmentPadding(CGFloat padding) {
  lineFragmentPadding_ = padding;
  updateContentSize();
  setNeedsDisplay();
}

void UITextView::setDelegate(std::weak_ptr<UITextViewDelegate> delegate) {
  delegate_ = delegate;
  // The scroll view keeps its own weak link to the same object; an expired delegate becomes an
  // empty link there.
  UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
}

void UITextView::setSelectedRange(NSRange range) {
  model_.setSelection(range);
  if (auto d = delegate()) d->textViewDidChangeSelection(*this);
  setNeedsDisplay();
}

bool UITextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  // Checked before the delegate is asked, so it hears the question only when editing could really
  // start.
  if (!canBecomeFirstResponder() || !window()) return false;
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  return UIScrollView::becomeFirstResponder();
}

bool UITextView::canResignFirstResponder() const {
  auto d = delegate();
  return !editing_ || !d || d->textViewShouldEndEditing(const_cast<UITextView&>(*this));
}

void UITextView::didBecomeFirstResponder() {
  // A delegate or observer may release the last outside reference; this one keeps the view alive
  // until the method returns.
  auto keep = shared_from_this();
  // Set before the delegate is told, because insertText() called from its handler would otherwise
  // return at once.
  editing_ = true;
  model_.setSelection(NSMakeRange(model_.length(), 0));
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  post(UITextViewTextDidBeginEditingNotification, *this);
}

void UITextView::didResignFirstResponder() {
  auto keep = shared_from_this();
  model_.unmark();
  editing_ = false;
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  post(UITextViewTextDidEndEditingNotification, *this);
}

void UITextView::edit(NSRange range, const std::string& text) {
  // Clamped once, so both copies replace exactly the same units.
  const NSRange r = model_.clamp(range);
  if (attributed_) {
    // Typed text takes the attributes of the character before it, else the view's own.
    NSAttributeDictionary typing;
    typing.font = font_;
    typing.foregroundColor = textColor_;
    if (r.location > 0) {
      // Read before the replacement, while the index still refers to the old text: inserting at 4
      // takes the attributes at 3.
      typing = attributed_->attributesAtIndex(r.location - 1);
    } else if (attributed_->length() > 0) {
      // At the start nothing precedes the range, so the first character's attributes serve; the
      // view's own remain only for an empty text.
      typing = attributed_->attributesAtIndex(0);
    }
    attributed_->replaceCharactersInRange(r, NSAttributedString(text, typing));
  }
  model_.replace(r, text);
}

void UITextView::userDidChange() {
  // The size is brought up to date first, so the delegate and observers already see the new
  // content size.
  updateContentSize();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidChange(*this);
  post(UITextViewTextDidChangeNotification, *this);
}

void UITextView::insertText(const std::string& text) {
  if (!editing_) return;
  auto keep = shared_from_this();
  const NSRange range = model_.rangeForInsertion();
  if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, text)) return;
  // The delegate may have changed the text while deciding; edit() clamps the range to the text as
  // it stands now.
  edit(range, text);
  userDidChange();
}

void UITextView::deleteBackward() {
  if (!editing_) return;
  auto keep = shared_from_this();
  const NSRange range = model_.rangeForDeleteBackward();
  // Nothing to delete: return before the delegate is asked or a change is reported.
  if (range.location == NSNotFound || range.length == 0) return;
  if (auto d = delegate(); d && !d->shouldChangeTextInRange(*this, range, "")) return;
  edit(range, "");
  userDidChange();
}

void UITextView::setMarkedText(const std::string& text, NSRange selectedRange) {
  if (!editing_) return;
  auto keep = shared_from_this();
  // Taken before setMarked() changes the model, so the attributed copy replaces the range as it
  // was before this input.
  const NSRange range = model_.clamp(model_.rangeForInsertion());
  // Keep the attributed text in step, then let the model mark what went in.
  if (attributed_) {
    NSAttributeDictionary typing = range.location > 0 ? attributed_->attributesAtIndex(range.location - 1)
                                                       : attributed_->attributesAtIndex(0);
    attributed_->replaceCharactersInRange(range, NSAttributedString(text, typing));
  }
  model_.setMarked(text, selectedRange);
  userDidChange();
}

void UITextView::unmarkText() {
  if (!model_.hasMarked()) return;
  auto keep = shared_from_this();
  model_.unmark();
  userDidChange();
}

void UITextView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
  UIScrollView::touchesEnded(touches, event);
  // A tap in an editable text view starts editing.
  if (isEditable() && !isFirstResponder()) becomeFirstResponder();
}
