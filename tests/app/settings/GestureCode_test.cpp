/*
 * Checks where VTGestureCode keeps a user's pattern and lock switch: the pattern in the keychain,
 * the switch in the user defaults. Both keys end in the id of the current user, which is read from
 * the defaults, so a test changes user by writing another id. The tests write through
 * VTGestureCode and then look into both stores directly, which also shows that a pattern found in
 * the defaults is moved out of them.
 */
#include "app/settings/VTGestureCode.h"

#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/NSFileManager.h"
#include "tests/app/settings/GestureFixture.h"

namespace {

using GestureCodeStore = AppSandboxTest;

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// Reads past VTGestureCode, so a test sees what was really stored and under which account.
std::optional<std::string> keychainItem(const std::string& account) {
  return KeychainStore::passwordForService(KeychainStore::defaultService(), account);
}

// The defaults as a relaunch reads them from their file.
Value defaultsOnDisk() {
  // The write has to succeed before the shared instance is dropped, or values not yet saved would
  // be lost with it.
  EXPECT_TRUE(defaults().synchronize());
  NSUserDefaults::resetStandardUserDefaults();
  return defaults().dictionaryRepresentation();
}

TEST_F(GestureCodeStore, NothingStoredMeansNoCodeAndTheLockOff) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), std::nullopt);
  EXPECT_FALSE(VTGestureCode::get_screenStatus());

  // An empty code is stored as an item and not removed: reading then gives an empty string instead
  // of nullopt, while has_gestureCode is false in both cases.
  VTGestureCode::set_gestureCode("");
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_EQ(keychainItem("gesture3.0+42"), "");
  EXPECT_FALSE(defaults().hasObjectForKey("gesture3.0+42"));
}

TEST_F(GestureCodeStore, EachUserHasHisOwnPairUnderHisOwnKeys) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  EXPECT_EQ(keychainItem("gesture3.0+42"), "0124");
  EXPECT_EQ(defaults().objectForKey("lockScreenStatus3.0+42"), true);

  // Changing the id is all it takes to switch to the other pair; nothing is copied or cleared.
  defaults().setString("77", kUserDefaultsBmrUserId);
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
  VTGestureCode::set_gestureCode("876");

  defaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_TRUE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
  EXPECT_EQ(keychainItem("gesture3.0+77"), "876");
}

TEST_F(GestureCodeStore, ANumericUserIdMakesTheSameKeysAsItsText) {
  defaults().setObject(42, kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("345");
  EXPECT_EQ(keychainItem("gesture3.0+42"), "345");
  // The id takes the place of %@, and the number 42 must give the same text as the string.
  EXPECT_EQ(VTGestureCode::keyForCurrentUser("%@touchid"), "42touchid");
}

TEST_F(GestureCodeStore, TheCodeIsKeptInTheKeychainNeverInTheDefaults) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  defaults().setBool(true, "42touchid");

  const Value onDisk = defaultsOnDisk();
  EXPECT_FALSE(onDisk.contains("gesture3.0+42"));
  EXPECT_EQ(onDisk.value("lockScreenStatus3.0+42", Value()), true);  // the switches stay where they were
  EXPECT_EQ(onDisk.value("42touchid", Value()), true);
  // Looks at every value, so a copy of the code under some other key would be found as well.
  for (const auto& [key, value] : onDisk.items()) EXPECT_NE(value, "0124") << key;

  // The keychain outlives a reset of the defaults, and the code with it.
  EXPECT_EQ(keychainItem("gesture3.0+42"), "0124");
  defaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
}

TEST_F(GestureCodeStore, ACodeAnEarlierVersionLeftInTheDefaultsIsMovedOnFirstRead) {
  // Either call may be the first to meet an old copy, so each has to do the move by itself.
  struct Case {
    const char* name;
    bool (*firstRead)();
  };
  const Case cases[] = {
      {"has", [] { return VTGestureCode::has_gestureCode(); }},
      {"get", [] { return VTGestureCode::get_gestureCode() == "0148"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the item that the previous pass moved in; otherwise the second read would find the
    // keychain filled already.
    KeychainStore::deletePassword(KeychainStore::defaultService(), "gesture3.0+42");
    defaults().setString("42", kUserDefaultsBmrUserId);
    defaults().setString("0148", "gesture3.0+42");

    EXPECT_TRUE(c.firstRead());
    EXPECT_EQ(keychainItem("gesture3.0+42"), "0148");
    EXPECT_FALSE(defaultsOnDisk().contains("gesture3.0+42"));
    defaults().setString("42", kUserDefaultsBmrUserId);
    EXPECT_EQ(VTGestureCode::get_gestureCode(), "0148");
  }
}

TEST_F(GestureCodeStore, ClearingTheCodeEmptiesTheKeychainItemAndAnyOldCopy) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("0124");
  // The keychain and the defaults now disagree. Clearing must remove this copy as well, or a later
  // read could take it for a code still to be moved.
  defaults().setString("9999", "gesture3.0+42");  // a stale copy from an earlier version

  VTGestureCode::set_gestureCode("");
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(keychainItem("gesture3.0+42"), "");
  EXPECT_FALSE(defaults().hasObjectForKey("gesture3.0+42"));
  // Searches the raw bytes of the keychain's file, because an emptied item alone would not show
  // that the old digits are gone from it.
  const auto file = NSFileManager::defaultManager().contentsAtPath(KeychainStore::storePath());
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->begin(), file->end()).find("0124"), std::string::npos);
}

}  // namespace
