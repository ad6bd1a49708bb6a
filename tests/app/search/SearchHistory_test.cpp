// The search history file of the signed-in user.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/search/VTContactUtility.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// The history path follows the user id held in the user defaults, as in
// Documents/42/SearchHistory/History.plist, so a test picks its file by signing in first.
class SearchHistoryTest : public AppSandboxTest {
 protected:
  void signIn(const std::string& user) { NSUserDefaults::standardUserDefaults().setObject(Value(user), "UserDefaultsBmrUserId"); }
  // A failed read becomes a null Value here, which is not equal to an empty array; tests that must
  // see the failure itself ask getSearchHistoryStringList directly.
  Value list() { return VTContactUtility::getSearchHistoryStringList().value_or(Value()); }
};

TEST_F(SearchHistoryTest, NewestFirstWithoutDuplicatesAndNothingForEmptyTexts) {
  signIn("42");
  EXPECT_EQ(list(), Value::array());  // asking writes an empty list
  EXPECT_TRUE(VTContactUtility::saveSearchHistoryString(Value("A")));
  EXPECT_TRUE(VTContactUtility::saveSearchHistoryString(Value("B")));
  EXPECT_TRUE(VTContactUtility::saveSearchHistoryString(Value("A")));
  // A number is stored as its text, hence "12" in the list below.
  EXPECT_TRUE(VTContactUtility::saveSearchHistoryString(Value(12)));
  // Saving "A" again moved it ahead of "B" instead of adding a second one: A, then B A, then A B,
  // then 12 A B.
  EXPECT_EQ(list(), Value::parse(R"(["12","A","B"])"));
  for (const Value& empty : {Value(""), Value(), Value::object()}) {
    EXPECT_FALSE(VTContactUtility::saveSearchHistoryString(empty));
  }
  for (int i = 0; i < 10; ++i) VTContactUtility::saveSearchHistoryString(Value("k" + std::to_string(i)));
  // The 3 entries from before plus 10 new ones; the refused values added nothing.
  EXPECT_EQ(list().size(), 13u);  // the file keeps every entry; the screen shows 8
  EXPECT_EQ(list()[0], "k9");
  // The file is an XML property list.
  std::ifstream file(sandbox.path("Documents/42/SearchHistory/History.plist"));
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string xml((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(xml.find("<string>k9</string>"), std::string::npos);
}

TEST_F(SearchHistoryTest, ClearingRemovesTheFileAndEachUserKeepsTheirOwn) {
  signIn("1");
  VTContactUtility::saveSearchHistoryString(Value("one"));
  signIn("2");
  EXPECT_TRUE(VTContactUtility::clearSearchHistory());  // nothing stored yet still clears
  VTContactUtility::saveSearchHistoryString(Value("two"));
  EXPECT_EQ(list(), Value::parse(R"(["two"])"));
  // Back to the first user, whose entry must have outlived the clearing and saving done as "2".
  signIn("1");
  EXPECT_EQ(list(), Value::parse(R"(["one"])"));
  EXPECT_TRUE(VTContactUtility::clearSearchHistory());
  EXPECT_EQ(list(), Value::array());
}

TEST_F(SearchHistoryTest, AFileThatHoldsNoListReadsAsNothingUntilCleared) {
  signIn("7");
  // Asking for the path also makes the folder, without which the stream below could not create the
  // file.
  const std::string path = *VTContactUtility::pathOfSearchHistory();
  std::ofstream(path) << "not a property list";
  EXPECT_FALSE(VTContactUtility::getSearchHistoryStringList().has_value());
  // Saving needs a readable list to add to, so it refuses and leaves the file's content alone.
  EXPECT_FALSE(VTContactUtility::saveSearchHistoryString(Value("x")));
  EXPECT_TRUE(VTContactUtility::clearSearchHistory());
  EXPECT_TRUE(VTContactUtility::saveSearchHistoryString(Value("x")));
}

// Nothing is stored, read or cleared where the folder cannot be made or a folder stands for the file.
TEST_F(SearchHistoryTest, NoFolderOrAFolderInPlaceOfTheFileStoresNothing) {
  signIn("8");
  const std::string folder = sandbox.path("Documents/8/SearchHistory");
  // Called to create the parent folders; the plain file can then take the place of SearchHistory.
  VTContactUtility::pathOfSearchHistory();
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "a file where the folder belongs";
  EXPECT_FALSE(VTContactUtility::pathOfSearchHistory().has_value());
  EXPECT_FALSE(VTContactUtility::saveSearchHistoryString(Value("x")));
  EXPECT_FALSE(VTContactUtility::getSearchHistoryStringList().has_value());
  EXPECT_FALSE(VTContactUtility::clearSearchHistory());

  signIn("9");
  VTContactUtility::pathOfSearchHistory();
  const std::string file = sandbox.path("Documents/9/SearchHistory/History.plist");
  // Frees the name in case a file is there, since create_directory would make no folder over it.
  std::remove(file.c_str());
  std::filesystem::create_directory(file);
  // The path is still given, because its folder is fine; the calls on the file itself are what
  // fail.
  EXPECT_EQ(VTContactUtility::pathOfSearchHistory(), file);
  EXPECT_FALSE(VTContactUtility::saveSearchHistoryString(Value("x")));
  EXPECT_FALSE(VTContactUtility::getSearchHistoryStringList().has_value());
  EXPECT_FALSE(VTContactUtility::clearSearchHistory());
  EXPECT_TRUE(std::filesystem::is_directory(file));  // the folder stays
}

}  // namespace
