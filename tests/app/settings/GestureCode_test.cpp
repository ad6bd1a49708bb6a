#include "app/settings/VTGestureCode.h"

#include "tests/app/settings/GestureFixture.h"

namespace {

using GestureCodeStore = AppSandboxTest;

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

TEST_F(GestureCodeStore, NothingStoredMeansNoCodeAndTheLockOff) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), std::nullopt);
  EXPECT_FALSE(VTGestureCode::get_screenStatus());

  VTGestureCode::set_gestureCode("");
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_EQ(defaults().objectForKey("gesture3.0+42"), "");
}

TEST_F(GestureCodeStore, EachUserHasHisOwnPairUnderHisOwnKeys) {
  defaults().setString("42", kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  EXPECT_EQ(defaults().objectForKey("gesture3.0+42"), "0124");
  EXPECT_EQ(defaults().objectForKey("lockScreenStatus3.0+42"), true);

  defaults().setString("77", kUserDefaultsBmrUserId);
  EXPECT_FALSE(VTGestureCode::has_gestureCode());
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
  VTGestureCode::set_gestureCode("876");

  defaults().setString("42", kUserDefaultsBmrUserId);
  EXPECT_TRUE(VTGestureCode::has_gestureCode());
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
  EXPECT_EQ(defaults().objectForKey("gesture3.0+77"), "876");
}

TEST_F(GestureCodeStore, ANumericUserIdMakesTheSameKeysAsItsText) {
  defaults().setObject(42, kUserDefaultsBmrUserId);
  VTGestureCode::set_gestureCode("345");
  EXPECT_EQ(defaults().objectForKey("gesture3.0+42"), "345");
  EXPECT_EQ(VTGestureCode::keyForCurrentUser("%@touchid"), "42touchid");
}

}  // namespace
