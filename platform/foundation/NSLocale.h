#pragma once

#include <string>
#include <string_view>

// A locale named by its ICU identifier ("zh_CN", "en_US"). The process-wide current locale comes
// from the environment (LC_ALL, then LANG) and falls back to "zh_CN", where the users are.
class NSLocale final {
 public:
  // Canonicalises the identifier: "en-US" and "en_US.UTF-8" both give "en_US".
  explicit NSLocale(std::string_view identifier);

  static NSLocale localeWithLocaleIdentifier(std::string_view identifier) { return NSLocale(identifier); }

  const std::string& localeIdentifier() const { return identifier_; }

  // Thread-safe; the setter is for settings and tests, the reset goes back to the environment.
  static NSLocale currentLocale();
  static void setCurrentLocale(const NSLocale& locale);
  static void resetCurrentLocale();
  // What the environment asks for right now, whatever the current locale is set to.
  static NSLocale environmentLocale();

  bool operator==(const NSLocale& other) const { return identifier_ == other.identifier_; }
  bool operator!=(const NSLocale& other) const { return !(*this == other); }

 private:
  std::string identifier_;
};
