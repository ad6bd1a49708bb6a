/*
 * Looks up texts in a bundle of .strings tables written afresh for each test. The lookup depends
 * on the process-wide current locale, which the tests set and TearDown resets, and tries the
 * locale's folder, then the language's, then the bundle's root. Values differ from table to table,
 * so the text returned tells which one answered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSLocale.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class NSBundleStringsTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    root = sandbox.path("tmp/Kit.bundle");
    write("Localizable.strings", R"(/* The kit's texts. */
"plain" = "值";
"quoted" = "say \"hi\"\n\tend \\ done";  // a comment after the pair
"escaped" = "\U4E2D\U6587 \UD83D\UDE0A";
"pattern" = "'昨天' HH:mm";
"only.root" = "root";
/* spread
   over lines */ "spaced"
   =
   "yes" ;
)");
    write("zh_CN.lproj/Localizable.strings", R"("plain" = "本地区";)");
    write("zh.lproj/Localizable.strings", R"("plain" = "中文"; "only.language" = "语言";)");
    write("Other.strings", R"("plain" = "other table";)");
    // Only the second pair is damaged, by its missing semicolon; the first is well formed, so a
    // lenient reader would return "read" for it.
    write("Broken.strings", R"("first" = "read"; "second" = "no semicolon")");
  }
  // The locale outlives the fixture, so without this a later test would start with the one set
  // here.
  void TearDown() override { NSLocale::resetCurrentLocale(); }

  void write(const std::string& relative, const std::string& text) {
    const std::string path = root + "/" + relative;
    // Cutting at the last slash gives the folder, such as zh.lproj, which has to exist before the
    // file is created.
    ASSERT_TRUE(NSFileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true));
    ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(path, text));
  }

  std::string root;
};

TEST_F(NSBundleStringsTest, TheDefaultTableIsReadWithEscapesAndComments) {
  // No en_US or en folder exists, so the root's table answers.
  NSLocale::setCurrentLocale(NSLocale("en_US"));
  const NSBundle bundle(root);
  struct Case {
    const char* key;
    std::string expected;
  };
  // In "escaped", \UD83D\UDE0A is a UTF-16 surrogate pair that must be joined into one character.
  const std::vector<Case> cases = {
      {"plain", "值"},       {"quoted", "say \"hi\"\n\tend \\ done"},
      {"escaped", "中文 😊"}, {"pattern", "'昨天' HH:mm"},
      {"spaced", "yes"},
  };
  for (const auto& c : cases) EXPECT_EQ(bundle.localizedStringForKey(c.key, "", ""), c.expected) << c.key;
}

TEST_F(NSBundleStringsTest, TheLocalesFoldersComeFirst) {
  const NSBundle bundle(root);
  NSLocale::setCurrentLocale(NSLocale("zh_CN"));
  EXPECT_EQ(bundle.localizedStringForKey("plain", "", ""), "本地区");
  EXPECT_EQ(bundle.localizedStringForKey("only.language", "", ""), "语言");
  EXPECT_EQ(bundle.localizedStringForKey("only.root", "", ""), "root");
  // The bundle is the same object as before, so the locale has to be consulted at lookup. With no
  // zh_TW folder the search goes on to zh.
  NSLocale::setCurrentLocale(NSLocale("zh_TW"));
  EXPECT_EQ(bundle.localizedStringForKey("plain", "", ""), "中文");
}

TEST_F(NSBundleStringsTest, MissingKeysGiveTheDefaultOrTheKey) {
  NSLocale::setCurrentLocale(NSLocale("en_US"));
  const NSBundle bundle(root);
  EXPECT_EQ(bundle.localizedStringForKey("missing", "", ""), "missing");
  EXPECT_EQ(bundle.localizedStringForKey("missing", "fallback", ""), "fallback");
  EXPECT_EQ(bundle.localizedStringForKey("", "fallback", ""), "fallback");
  EXPECT_EQ(bundle.localizedStringForKey("plain", "", "Other"), "other table");
  // An unknown table does not fall back to the default one, which would have given "值".
  EXPECT_EQ(bundle.localizedStringForKey("plain", "", "Nowhere"), "plain");
  // A damaged table counts as empty, not as the part before the damage.
  EXPECT_EQ(bundle.localizedStringForKey("first", "", "Broken"), "first");
}

}  // namespace
