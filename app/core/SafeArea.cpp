#include "app/core/SafeArea.h"

#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"

namespace SafeArea {

namespace {
constexpr CGFloat kBarHeight = 44;
constexpr CGFloat kTabBarHeight = 49;
}  // namespace

CGFloat statusStrip() { return UIScreen::mainScreen().safeAreaInsets().top; }

// Every phone with the housing has the home indicator, and only those.
CGFloat sensorHousing() { return homeBand() > 0 ? statusStrip() : 0; }

CGFloat homeBand() { return UIScreen::mainScreen().safeAreaInsets().bottom; }

CGFloat topBars() { return statusStrip() + kBarHeight; }

CGFloat tabBar() { return kTabBarHeight + homeBand(); }

CGFloat homeBandIn(const UIView& view) { return view.window() ? view.safeAreaInsets().bottom : homeBand(); }

}  // namespace SafeArea
