#pragma once

#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTViewController.h"
#include "app/settings/SettingsKeys.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/app/settings/GestureFixture.h"

// The gesture fixture's signed-in user and server, with a navigation stack to push screens on and
// a count of the settings area's red-dot posts.
class AccountSecurityTest : public GestureTest {
 protected:
  void SetUp() override {
    GestureTest::SetUp();
    NSNotificationCenter::defaultCenter().addObserver(this, kNotificationDotInSetting,
                                                      [this](const NSNotification&) { ++dotPosts; });
  }

  // Pushes the screen on a fresh stack in a shown window and lets it load; the bar is opaque, as the
  // application's stacks style it, so the screen starts below it.
  void push(std::shared_ptr<UIViewController> screen) {
    nav = UINavigationController::create(VTViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    showMainWindow(nav);
    nav->pushViewController(std::move(screen), false);
    driver.settle();
  }

  // A host where nothing listens: every request fails in transport.
  static std::string closedHost() {
    FakeAppServer gone;
    return gone.baseURL();
  }

  static void setOffline(bool offline) {
    Reachability::setOverride(offline ? Reachability::Status::NotReachable
                                      : Reachability::Status::ReachableViaWiFi);
  }

  std::shared_ptr<UINavigationController> nav;
  int dotPosts = 0;
};
