#pragma once

#include <string>

#include "platform/foundation/NSRange.h"

enum UIKeyboardType {
  UIKeyboardTypeDefault,
  UIKeyboardTypeASCIICapable,
  UIKeyboardTypeNumbersAndPunctuation,
  UIKeyboardTypeURL,
  UIKeyboardTypeNumberPad,
  UIKeyboardTypePhonePad,
  UIKeyboardTypeNamePhonePad,
  UIKeyboardTypeEmailAddress,
  UIKeyboardTypeDecimalPad,
};

enum UIReturnKeyType {
  UIReturnKeyDefault,
  UIReturnKeyGo,
  UIReturnKeyGoogle,
  UIReturnKeyJoin,
  UIReturnKeyNext,
  UIReturnKeyRoute,
  UIReturnKeySearch,
  UIReturnKeySend,
  UIReturnKeyYahoo,
  UIReturnKeyDone,
  UIReturnKeyEmergencyCall,
  UIReturnKeyContinue,
};

enum UIKeyboardAppearance { UIKeyboardAppearanceDefault, UIKeyboardAppearanceDark, UIKeyboardAppearanceLight };
enum UITextAutocapitalizationType {
  UITextAutocapitalizationTypeNone,
  UITextAutocapitalizationTypeWords,
  UITextAutocapitalizationTypeSentences,
  UITextAutocapitalizationTypeAllCharacters,
};
enum UITextAutocorrectionType {
  UITextAutocorrectionTypeDefault,
  UITextAutocorrectionTypeNo,
  UITextAutocorrectionTypeYes,
};

// What the keyboard types into (text fields and text views), with the traits the keyboard shows.
// Ranges count UTF-16 units. Typing goes through the receiver's delegate (should-change), so a
// keyboard or a test types exactly as a user would: insertText("\n") is the return key.
class UIKeyInput {
 public:
  virtual ~UIKeyInput() = default;

  virtual bool hasText() const = 0;
  virtual void insertText(const std::string& text) = 0;
  // Deletes the selection, or the whole character before the caret (an emoji with its modifiers).
  virtual void deleteBackward() = 0;

  // Input-method composition: the marked text replaces the marked range (or the selection) and
  // stays marked until unmarkText commits it or insertText replaces it.
  virtual void setMarkedText(const std::string& text, NSRange selectedRange) = 0;
  virtual void unmarkText() = 0;
  // {NSNotFound, 0} when nothing is marked.
  virtual NSRange markedTextRange() const = 0;
  virtual NSRange selectedRange() const = 0;
  virtual void setSelectedRange(NSRange range) = 0;

  UIKeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(UIKeyboardType type) { keyboardType_ = type; }
  UIReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(UIReturnKeyType type) { returnKeyType_ = type; }
  UIKeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
  void setKeyboardAppearance(UIKeyboardAppearance appearance) { keyboardAppearance_ = appearance; }
  UITextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
  void setAutocapitalizationType(UITextAutocapitalizationType type) { autocapitalization_ = type; }
  UITextAutocorrectionType autocorrectionType() const { return autocorrection_; }
  void setAutocorrectionType(UITextAutocorrectionType type) { autocorrection_ = type; }
  bool enablesReturnKeyAutomatically() const { return enablesReturnKeyAutomatically_; }
  void setEnablesReturnKeyAutomatically(bool enables) { enablesReturnKeyAutomatically_ = enables; }
  bool isSecureTextEntry() const { return secureTextEntry_; }
  virtual void setSecureTextEntry(bool secure) { secureTextEntry_ = secure; }

 private:
  UIKeyboardType keyboardType_ = UIKeyboardTypeDefault;
  UIReturnKeyType returnKeyType_ = UIReturnKeyDefault;
  UIKeyboardAppearance keyboardAppearance_ = UIKeyboardAppearanceDefault;
  UITextAutocapitalizationType autocapitalization_ = UITextAutocapitalizationTypeSentences;
  UITextAutocorrectionType autocorrection_ = UITextAutocorrectionTypeDefault;
  bool enablesReturnKeyAutomatically_ = false;
  bool secureTextEntry_ = false;
};
