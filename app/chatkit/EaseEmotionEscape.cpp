/*
 * Wraps plain text in an attributed string and, where a font is given, lays that font over the
 * whole of it. The entry points for message rows and for the input view both go through
 * attributedStringInFont, so a change there shows in both.
 */
#include "app/chatkit/EaseEmotionEscape.h"

#include "platform/uikit/NSAttributedString.h"

EaseEmotionEscape& EaseEmotionEscape::sharedInstance() {
  // Made once, thread-safely, and kept for the life of the process.
  static auto* instance = new EaseEmotionEscape();
  return *instance;
}

NSMutableAttributedString EaseEmotionEscape::attStringFromTextForChatting(
    const std::string& text, const std::optional<UIFont>& font) const {
  return attributedStringInFont(text, font);
}

NSMutableAttributedString EaseEmotionEscape::attStringFromTextForInputView(
    const std::string& text, const std::optional<UIFont>& font) const {
  return attributedStringInFont(text, font);
}

NSMutableAttributedString EaseEmotionEscape::attributtedStringFromText(const std::string& text) const {
  return NSMutableAttributedString(text);
}

NSMutableAttributedString EaseEmotionEscape::attributedStringInFont(const std::string& text,
                                                                    const std::optional<UIFont>& font) const {
  NSMutableAttributedString attributed = attributtedStringFromText(text);
  if (font) {
    NSAttributeDictionary attributes;
    attributes.font = *font;
    // The range takes its length from the attributed string, because text.size() counts UTF-8
    // bytes, four for one panel emoji.
    attributed.addAttributes(attributes, NSMakeRange(0, attributed.length()));
  }
  return attributed;
}
