/*
 * Checks how locale identifiers are normalised and how the process-wide current locale is chosen.
 * The choice comes from the environment until a setter overrides it, and a reset returns to the
 * environment. Tests that touch this shared state end with a reset so that later tests start
 * clean.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NSLocale.h"
#include "tests/platform/foundation/EnvironmentScope.h"

namespace {

TEST(NSLocaleTest, CanonicalisesIdentifiers) {
  // A hyphen becomes an underscore, and everything from the encoding or modifier on is cut:
  // de_DE.UTF-8@euro becomes de_DE. C and POSIX name no language and fall back to zh_CN.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"zh_CN", "zh_CN"},
      {"en-US", "en_US"},
      {"en_US.UTF-8", "en_US"},
      {"de_DE.UTF-8@euro", "de_DE"},
      {"zh_Hans_CN", "zh_Hans_CN"},
      {"C", "zh_CN"},
      {"C.UTF-8", "zh_CN"},
      {"POSIX", "zh_CN"},
      {"", "zh_CN"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(NSLocale::localeWithLocaleIdentifier(given).localeIdentifier(), expected) << given;
  }
}

// A null pointer stands for a variable that is not set.
struct EnvironmentCase {
  const char* lcAll;
  const char* lang;
  const char* expected;
};

TEST(NSLocaleTest, EnvironmentChoosesTheCurrentLocale) {
  // LC_ALL comes before LANG. In the last row C still wins over LANG, so the result is the
  // fallback zh_CN and not en_US.
  const std::vector<EnvironmentCase> cases = {
      {"en_US.UTF-8", "de_DE.UTF-8", "en_US"},
      {nullptr, "de_DE.UTF-8", "de_DE"},
      {"", "ja_JP.UTF-8", "ja_JP"},
      {nullptr, nullptr, "zh_CN"},
      {"C", "en_US.UTF-8", "zh_CN"},
  };
  for (const auto& c : cases) {
    EnvironmentScope lcAll("LC_ALL", c.lcAll);
    EnvironmentScope lang("LANG", c.lang);
    // The reset must follow both scopes, so that the locale is worked out from the variables just
    // set and not from the previous round.
    NSLocale::resetCurrentLocale();
    EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " / " << (c.lang ? c.lang : "-");
  }
  // Both scopes have ended by now, so this drops the last case's locale.
  NSLocale::resetCurrentLocale();
}

TEST(NSLocaleTest, SetterOverridesTheEnvironmentUntilReset) {
  EnvironmentScope lcAll("LC_ALL", nullptr);
  EnvironmentScope lang("LANG", "en_US.UTF-8");
  NSLocale::setCurrentLocale(NSLocale("ja_JP"));
  EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), "ja_JP");
  // environmentLocale goes past the setter, so it still reports en_US while the override is in
  // force.
  EXPECT_EQ(NSLocale::environmentLocale().localeIdentifier(), "en_US");
  NSLocale::resetCurrentLocale();
  EXPECT_EQ(NSLocale::currentLocale().localeIdentifier(), "en_US");
}

TEST(NSLocaleTest, SettingAndReadingFromManyThreadsIsSafe) {
  const NSLocale first("zh_CN");
  const NSLocale second("en_US");
  std::atomic<int> strange{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Thread 0 switches between two locales while three others read. A reader must see one of them
    // whole; a value mixed from both would equal neither and be counted. The counter is atomic
    // because several readers may raise it at once.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (t == 0) {
          NSLocale::setCurrentLocale(i % 2 ? first : second);
        } else {
          const NSLocale seen = NSLocale::currentLocale();
          if (seen != first && seen != second) ++strange;
        }
      }
    });
  }
  NSLocale::setCurrentLocale(first);
  for (auto& thread : threads) thread.join();
  // Reset after the joins, when no thread can set a locale again.
  NSLocale::resetCurrentLocale();
  EXPECT_EQ(strange, 0);
}

}  // namespace
