#pragma once

#include <optional>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIKitFwd.h"

// Turns plain message text into attributed text: the characters as they are, one font over all of
// them, never an attachment. One instance for the process; it holds nothing that changes.
class EaseEmotionEscape final {
 public:
  static EaseEmotionEscape& sharedInstance();

  // For a message row; no font leaves the text without a font attribute.
  NSMutableAttributedString attStringFromTextForChatting(const std::string& text,
                                                         const std::optional<UIFont>& font) const;
  // For the input view; the same as for a row.
  NSMutableAttributedString attStringFromTextForInputView(const std::string& text,
                                                          const std::optional<UIFont>& font) const;
  // The characters of the text without attributes.
  NSMutableAttributedString attributtedStringFromText(const std::string& text) const;

  EaseEmotionEscape(const EaseEmotionEscape&) = delete;
  EaseEmotionEscape& operator=(const EaseEmotionEscape&) = delete;

 private:
  EaseEmotionEscape() = default;
  NSMutableAttributedString attributedStringInFont(const std::string& text,
                                                   const std::optional<UIFont>& font) const;
};
