#pragma once

// Internal to the view layer: the text, selection and marked range of an editable text, in UTF-16
// units, shared by text fields and text views. Ranges are always on whole characters.
#include <cstddef>
#include <string>

#include "platform/foundation/NSRange.h"

class TextInputModel {
 public:
  const std::string& text() const { return text_; }
  std::size_t length() const { return length_; }
  // Replaces everything; the caret goes to the end and nothing stays marked.
  void setText(const std::string& text);

  NSRange selection() const { return selection_; }
  void setSelection(NSRange range);
  NSRange marked() const { return marked_; }
  bool hasMarked() const { return marked_.location != NSNotFound; }

  // The range typing replaces: the marked text, else the selection.
  NSRange rangeForInsertion() const;
  // The range a backspace removes: the marked text or selection, else the whole character before
  // the caret; {NSNotFound, 0} at the start of the text.
  NSRange rangeForDeleteBackward() const;
  // Snaps to whole characters and cuts to the text.
  NSRange clamp(NSRange range) const;

  // Puts `text` in place of `range`; the caret lands after it; nothing stays marked.
  void replace(NSRange range, const std::string& text);
  // Puts `text` in place of the marked range (or the selection) and marks it; the selection is
  // `selectedWithin` inside it.
  void setMarked(const std::string& text, NSRange selectedWithin);
  void unmark() { marked_ = NSMakeRange(NSNotFound, 0); }

 private:
  std::string text_;
  std::size_t length_ = 0;
  NSRange selection_{0, 0};
  NSRange marked_{NSNotFound, 0};
};
