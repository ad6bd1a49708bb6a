// The location screen with tiles from the map process and a tile server on 127.0.0.1: the pin at the
// message's coordinate over the tiles of that place, the map filling the screen.
#include <gtest/gtest.h>

#include <cmath>

#include "app/chat/EaseLocationViewController.h"
#include "platform/mapkit/MKMapView.h"
#include "platform/mapkit/MKTileRenderer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/chat/LocationScreenHost.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/mapkit/TileServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class LocationTilesTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    MKTileRenderer::Settings settings;
    settings.enabled = true;
    settings.source = server.source();
    MKTileRenderer::shared().configure(settings);
  }
  void TearDown() override {
    MKTileRenderer::shared().configure({});
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  }
  TileServer server;
  UIDriver driver;
};

TEST_F(LocationTilesTest, ThePinStandsOnTheTilesOfItsPlace) {
  struct Case {
    const char* name;
    UIScreenModel model;
  };
  // A corner of four tiles at every zoom from 15 to 19 (column and row at zoom 17 divisible by 4).
  const double n = std::ldexp(1.0, 17);
  const CLLocationCoordinate2D where{std::atan(std::sinh(kPi * (1 - 2 * 53600 / n))) * 180 / kPi, 109760 / n * 360 - 180};
  for (const Case& c : {Case{"375", UIScreenModel::Phone375x667}, Case{"414", UIScreenModel::Phone414x736}}) {
    SCOPED_TRACE(c.name);
    UIScreen::mainScreen().setModel(c.model);
    auto screen = showLocationScreen(driver, sandbox, where);
    auto map = screen->mapView();
    ASSERT_TRUE(map);
    ASSERT_TRUE(sandbox.runUntil([&] { return map->tileState() != MKMapTileState::Loading; }));
    ASSERT_EQ(map->tileState(), MKMapTileState::Shown);

    EXPECT_EQ(map->frame(), screen->view()->bounds());
    const CGSize size = map->bounds().size;
    const CGRect pin = map->pinViews()[0]->frame();
    EXPECT_NEAR(pin.origin.x + pin.size.width / 2, size.width / 2, 1e-6);
    EXPECT_NEAR(pin.origin.y + pin.size.height, size.height / 2, 1e-6);
    EXPECT_TRUE(map->coordinateLabel()->isHidden());
    EXPECT_EQ(screen->navigationItem().title(), "位置");

    // Each quadrant around the pin's tip shows its own tile: the one south-east of the corner is of
    // even column and row.
    const CGFloat scale = UIScreen::mainScreen().scale();
    auto image = map->snapshotImage(scale);
    ASSERT_TRUE(image);
    auto at = [&](CGFloat dx, CGFloat dy) {
      return pixelAt(*image, static_cast<int>((size.width / 2 + dx) * scale), static_cast<int>((size.height / 2 + dy) * scale));
    };
    EXPECT_EQ(at(20, 20), TileServer::colourOf(0, 0));
    EXPECT_EQ(at(-20, 20), TileServer::colourOf(1, 0));
    EXPECT_EQ(at(20, -20), TileServer::colourOf(0, 1));
    EXPECT_EQ(at(-20, -20), TileServer::colourOf(1, 1));
    EXPECT_TRUE(driver.saveScreenPNG(std::string("chat/location-tiles-") + c.name + ".png"));
  }
}

}  // namespace
