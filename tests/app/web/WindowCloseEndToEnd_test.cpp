// The whole application in its desktop window against the real local server: closing the window
// while a light app is open ends the process the way the process entry does, settings written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/web/MainViewController.h"
#include "app/workbench/AppItemView.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/shell/EndToEndFixture.h"
#include "tests/platform/host/WindowSystem.h"
#include "tests/support/web/WebPageProbe.h"

namespace {

// The child's sandbox and server folder are left by exit(), not by its fixture: removed after the
// process's own objects.
void removeAtExit(const std::string& home, const std::string& serverData) {
  static std::string folders[2];
  folders[0] = home;
  folders[1] = serverData;
  std::atexit([] {
    std::error_code ignored;
    for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
  });
}

class WindowCloseEndToEnd : public EndToEndTest {
 protected:
  // The child's outcome: 0 when all held, else the step that did not.
  enum Outcome { kClean = 0, kSetUpFailed = 2, kSettingsLost = 3 };

  void runUntilClosed() {
    DesktopWindow window(DesktopWindow::Options{UIScreenModel::Phone375x812, "Chengfan test"});
    window.show();
    WindowSystem system(window);
    launchAndSignInWithDemoAccount();
    if (HasFailure()) std::exit(kSetUpFailed);
    expectTheWorkbench("window_close_workbench.png");
    std::shared_ptr<AppItemView> tile;
    for (const auto& found : driver.findAllByClass<AppItemView>()) {
      if (found->titleLabel() && found->titleLabel()->text() == "公司公告") tile = found;
    }
    if (!tile || !driver.tap(tile)) std::exit(kSetUpFailed);
    driver.settle();
    auto tabs = delegate->tabbarController();
    auto stack = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
    auto page = stack ? std::dynamic_pointer_cast<MainViewController>(stack->topViewController()) : nullptr;
    if (!page) std::exit(kSetUpFailed);
    if (!WebPageProbe::waitFor([&] { return page->loadSuccessOnceTime() && !page->webView()->isLoading(); })) {
      std::exit(kSetUpFailed);
    }
    page.reset(), stack.reset(), tabs.reset(), tile.reset();
    NSUserDefaults::standardUserDefaults().setObject(Value("kept"), "WindowCloseKey");
    // As in the process entry, only the application holds its delegate and the screens.
    delegate.reset();

    // The close button pressed while the process entry's loop turns; the loop ends with it.
    RunLoop::post([&system] { system.requestClose(); });
    window.run();
    sandbox.restartUserDefaults();
    if (NSUserDefaults::standardUserDefaults().stringForKey("WindowCloseKey") != "kept") std::exit(kSettingsLost);
  }
};

TEST_F(WindowCloseEndToEnd, ClosingTheWindowWithALightAppOpenWritesTheSettingsAndExitsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        removeAtExit(sandbox.home(), server.dataDir());
        runUntilClosed();
        // The process entry's own end: everything that lives for the process goes.
        std::exit(kClean);
      },
      ::testing::ExitedWithCode(kClean), "");
}

}  // namespace
