// The location screen: one pin at the coordinate, a 0.01° span fitted to the view, the title and
// back button, and the placeholder map it draws without tiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/chat/EaseLocationViewController.h"
#include "platform/device/CLLocationManager.h"
#include "platform/mapkit/MKMapView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/chat/LocationScreenHost.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Shows the location screen over a plain root and checks its map, pin, back button and send mode.
// The tests that view a given place open it with a coordinate through the shared helper, and one
// moves the pin afterwards. The send mode starts without a coordinate instead: a simulated source
// delivers a position, the send button becomes usable, and a tap passes the place to the delegate
// and closes the screen. The screen model and the location source are set for the whole process,
// so tests that change them put them back.
class LocationScreenTest : public AppSandboxTest {
 protected:
  void TearDown() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667); }

  // A chat below the map screen, as a tap on a location row leaves them.
  std::shared_ptr<EaseLocationViewController> open(CLLocationCoordinate2D where) {
    return showLocationScreen(driver, sandbox, where);
  }
  UIDriver driver;
};

TEST_F(LocationScreenTest, OnePinAtTheCoordinateInA001DegreeSpanFittedToTheView) {
  struct Case {
    const char* name;
    CLLocationCoordinate2D where;
    UIScreenModel model;
  };
  for (const Case& c : {Case{"shanghai-375", {31.2304, 121.4737}, UIScreenModel::Phone375x667},
                        Case{"null-island-320", {0, 0}, UIScreenModel::Phone320x568},
                        Case{"north-414", {60.0, 10.0}, UIScreenModel::Phone414x736}}) {
    SCOPED_TRACE(c.name);
    // The model has to be set before the screen opens, because the window and the map take their
    // size from it.
    UIScreen::mainScreen().setModel(c.model);
    auto screen = open(c.where);
    auto map = screen->mapView();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->frame(), screen->view()->bounds());
    EXPECT_EQ(map->mapType(), MKMapTypeStandard);
    EXPECT_TRUE(map->isZoomEnabled());
    EXPECT_FALSE(map->showsUserLocation());

    ASSERT_EQ(map->annotations().size(), 1u);
    EXPECT_EQ(map->annotations()[0]->coordinate().latitude, c.where.latitude);
    EXPECT_EQ(map->annotations()[0]->coordinate().longitude, c.where.longitude);
    const MKCoordinateRegion region = map->region();
    EXPECT_EQ(region.center.latitude, c.where.latitude);
    EXPECT_EQ(region.center.longitude, c.where.longitude);
    // Fitted: neither side shrinks below 0.01 and one keeps it exactly.
    EXPECT_GE(region.span.latitudeDelta, 0.01 - 1e-12);
    EXPECT_GE(region.span.longitudeDelta, 0.01 - 1e-12);
    // A region of 0.01 by 0.01 seldom has the shape of the view, so one side grows until it fits.
    // Which one depends on shape and latitude: a tall view at the equator has room to spare in
    // latitude, but at 60° north a degree of longitude covers half the ground, so there longitude
    // may be the side that grows. The tiny tolerance absorbs rounding.
    EXPECT_TRUE(std::abs(region.span.latitudeDelta - 0.01) < 1e-12 || std::abs(region.span.longitudeDelta - 0.01) < 1e-12);

    // The pin's tip is the middle of the map.
    ASSERT_EQ(map->pinViews().size(), 1u);
    const CGRect pin = map->pinViews()[0]->frame();
    // The tip is the middle of the pin's bottom edge, so the horizontal check uses half the width
    // and the vertical one the full height.
    EXPECT_NEAR(pin.origin.x + pin.size.width / 2, map->bounds().size.width / 2, 1e-6);
    EXPECT_NEAR(pin.origin.y + pin.size.height, map->bounds().size.height / 2, 1e-6);
    EXPECT_EQ(map->coordinateLabel()->text(), MKMapView::coordinateText(c.where));
    EXPECT_EQ(screen->navigationItem().title(), "位置");
    EXPECT_TRUE(driver.saveScreenPNG(std::string("chat/location-") + c.name + ".png"));
  }
}

TEST_F(LocationScreenTest, ShowingAnotherCoordinateMovesTheOnePin) {
  auto screen = open({31.2, 121.5});
  // Kept to compare by identity later: the same pin must be moved, not replaced by an equal one.
  const auto pin = screen->annotation();
  screen->createAnnotationWithCoords({39.9, 116.4});
  ASSERT_EQ(screen->mapView()->annotations().size(), 1u);
  EXPECT_EQ(screen->mapView()->annotations()[0], pin);
  EXPECT_EQ(pin->coordinate().latitude, 39.9);
  EXPECT_EQ(screen->currentLocationCoordinate().longitude, 116.4);
  // The map follows the pin; without a new region the pin could lie far outside the visible part.
  EXPECT_EQ(screen->mapView()->region().center.latitude, 39.9);
}

TEST_F(LocationScreenTest, TheBackButtonPopsTheScreen) {
  auto screen = open({31.2, 121.5});
  // The plain root and the location screen. After the tap just the root is left.
  ASSERT_EQ(driver.navigationStack().size(), 2u);
  auto item = screen->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(item && item->customView());
  EXPECT_EQ(item->customView()->frame().size, (CGSize{44, 44}));
  // The tap goes to the item's custom view, since that is the control on screen; its 44 by 44
  // points are the usual smallest touch target.
  ASSERT_TRUE(driver.tap(item->customView()));
  EXPECT_EQ(driver.navigationStack().size(), 1u);
}

// Opened to send, the screen locates the user, shows the place and hands it over on "发送"; with no
// reverse geocoder on this platform the address is empty.
TEST_F(LocationScreenTest, TheSendModeShowsWhereTheUserIsAndHandsItToItsDelegate) {
  auto source = std::make_shared<CLSimulatedLocationSource>();
  // Installed before the screen exists, so that the screen finds this source when it starts
  // locating.
  CLLocationManager::setSource(source);
  struct Receiver : EMLocationViewDelegate {
    void sendLocationLatitude(double latitude, double longitude, const std::string& where) override {
      sent.emplace_back(latitude, longitude);
      address = where;
    }
    std::vector<std::pair<double, double>> sent;
    // Starts as a word no result would contain, so an empty address at the end proves that the
    // delegate was called with one.
    std::string address = "unset";
  };
  auto receiver = std::make_shared<Receiver>();
  auto below = UIViewController::create();
  auto navigation = UINavigationController::create(below);
  driver.showInWindow(navigation);
  // Created without a coordinate, which is what puts the screen into send mode.
  auto screen = EaseLocationViewController::create();
  screen->setDelegate(receiver);
  navigation->pushViewController(screen, true);
  sandbox.runUntilIdle();
  ASSERT_TRUE(screen->sendButton());
  // Until a position arrives there is no coordinate to hand over, so a tap at this point must do
  // nothing.
  EXPECT_FALSE(screen->sendButton()->isEnabled()) << "nothing to send before the first position";

  // The delivery has to be accepted for the rest to mean anything, so its result is asserted.
  ASSERT_TRUE(source->deliver({CLLocation{{31.2304, 121.4737}, 10}}));
  sandbox.runUntilIdle();
  EXPECT_TRUE(screen->sendButton()->isEnabled());
  EXPECT_DOUBLE_EQ(screen->currentLocationCoordinate().latitude, 31.2304);
  ASSERT_TRUE(screen->annotation());
  ASSERT_TRUE(driver.tap(screen->sendButton()));
  sandbox.runUntilIdle();
  // Comparing the whole list also shows that one tap hands the place over once.
  EXPECT_EQ(receiver->sent, (std::vector<std::pair<double, double>>{{31.2304, 121.4737}}));
  EXPECT_EQ(receiver->address, "");
  // Sending closes the screen as well, which brings the chat below back to the top.
  EXPECT_EQ(navigation->topViewController(), below);
  // The local source is taken out again so that later tests do not locate through it.
  CLLocationManager::setSource(nullptr);
}

}  // namespace
