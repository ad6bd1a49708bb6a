/*
 * Checks what the application delegate answers in two matters: the orientations it allows a
 * window, and the favourites store it hands out, which has to come back usable after its file is
 * gone.
 */
#include <filesystem>

#include "app/core/ContactCollectionStore.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "tests/app/shell/ShellFixture.h"

namespace {

using SharedStateTest = ShellTest;

// A web page on top is the web tests' (it needs the engine).
TEST_F(SharedStateTest, PortraitUnderTheLockOutsideTheTabBarAndOverNativeScreens) {
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);

  // The tab bar holds a plain native controller in its stack, so having a tab bar does not by
  // itself widen the mask.
  auto stack = UINavigationController::create(UIViewController::create());
  auto tabs = UITabBarController::create();
  tabs->setViewControllers({stack});
  delegate->setTabbarController(tabs);
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);

  // The flag belongs to the class, not to an instance, so it is cleared again below lest it
  // outlive this test.
  VTGestureUnlockViewController::setIsGestureLockShowing(true);
  EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);
  VTGestureUnlockViewController::setIsGestureLockShowing(false);
}

TEST_F(SharedStateTest, TheFavouritesStoreOpensOnFirstUseAndADeletedFileReadsEmpty) {
  ContactCollectionStore* store = delegate->managedObjectContext();
  ASSERT_TRUE(store);
  store->save_collection(7, "");
  store->flush();
  EXPECT_EQ(delegate->managedObjectContext()->getLocalCollection().size(), 1u);

  // As if deleted while the application was not running.
  store->close();
  // The store is closed before its file goes, and then asked for again through the delegate; the
  // one favourite saved above must not reappear from memory.
  std::filesystem::remove(sandbox.path(std::string("Documents/") + ContactCollectionStore::kFileName));
  ASSERT_TRUE(delegate->managedObjectContext());
  EXPECT_TRUE(delegate->managedObjectContext()->getLocalCollection().empty());
}

}  // namespace
