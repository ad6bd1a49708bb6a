// The map view's tiles from the real map process and a tile server on 127.0.0.1: placed exactly
// under the pin, served again from the tile cache offline, and the placeholder whenever no tile can
// be had (no server, no program, a program that crashes, has no display or hangs).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <glib.h>

#include "platform/foundation/Sandbox.h"
#include "platform/mapkit/MKMapView.h"
#include "platform/mapkit/MKTileRenderer.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ChildTest.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/mapkit/TileServer.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The corner of four tiles at zoom 17 (column and row divisible by four, so it is a corner at every
// zoom from 15 to 19 too): the tile south-east of it is of even column and row at each of them.
constexpr long kCornerX = 109760;
constexpr long kCornerY = 53600;
CLLocationCoordinate2D corner() {
  const double n = std::ldexp(1.0, 17);
  return {std::atan(std::sinh(kPi * (1 - 2 * kCornerY / n))) * 180 / kPi, kCornerX / n * 360 - 180};
}

const TileServer::Rgb kPlaceholder{232, 237, 222};
const TileServer::Rgb kPinRed{219, 51, 46};

class MapTilesTest : public AppSandboxTest {
 protected:
  void SetUp() override { use(server.source()); }
  void TearDown() override { MKTileRenderer::shared().configure({}); }

  void use(const std::string& source, const std::string& executable = "") {
    MKTileRenderer::Settings settings;
    settings.enabled = true;
    settings.source = source;
    settings.executable = executable;
    MKTileRenderer::shared().configure(settings);
  }

  // A 320 × 240 map with one pin, asked for its tiles.
  std::shared_ptr<MKMapView> mapAt(CLLocationCoordinate2D where) {
    auto map = MKMapView::create(CGRectMake(0, 0, 320, 240));
    map->setRegion(MKCoordinateRegionMake(where, {0.01, 0.01}), false);
    auto pin = MKPointAnnotation::create();
    pin->setCoordinate(where);
    map->addAnnotation(pin);
    map->layoutIfNeeded();
    return map;
  }

  bool settled(MKMapView& map) {
    return sandbox.runUntil([&] { return map.tileState() != MKMapTileState::Loading; });
  }

  // A small program standing in for the map process.
  std::string script(const std::string& name, const std::string& body) {
    const std::string path = sandbox.path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }

  TileServer server;
};

// Gone: no such process, or one that has ended and waits only to be reaped.
bool processGone(const std::string& id) {
  std::ifstream stat("/proc/" + id + "/stat");
  std::string pid, name, state;
  return !(stat >> pid >> name >> state) || state == "Z";
}

// Files in a folder and its sub-folders, the rendered pictures' folder left out.
int filesUnder(const std::string& path) {
  GDir* folder = g_dir_open(path.c_str(), 0, nullptr);
  if (!folder) return 0;
  int count = 0;
  for (const char* name = g_dir_read_name(folder); name; name = g_dir_read_name(folder)) {
    const std::string child = path + "/" + name;
    if (std::string(name) == "renders") continue;
    count += g_file_test(child.c_str(), G_FILE_TEST_IS_DIR) ? filesUnder(child) : 1;
  }
  g_dir_close(folder);
  return count;
}

// The zoom the view should ask for: the one whose pixels come nearest the screen's.
int expectedZoom(const MKMapView& map) {
  return static_cast<int>(std::lround(std::log2(320.0 * 2 * 360 / (map.region().span.longitudeDelta * 256))));
}

void expectTilesAroundTheCorner(MKMapView& map, const char* png) {
  auto image = map.snapshotImage(2);
  ASSERT_TRUE(image);
  map.renderToPNG(testOutputPath(std::string("mapkit/") + png), 2);
  // The pin's tip is the corner, in the middle: each quadrant shows its own tile, the pin's head
  // stays over them.
  EXPECT_EQ(pixelAt(*image, 2 * 180, 2 * 140), TileServer::colourOf(0, 0));
  EXPECT_EQ(pixelAt(*image, 2 * 140, 2 * 140), TileServer::colourOf(1, 0));
  EXPECT_EQ(pixelAt(*image, 2 * 180, 2 * 100), TileServer::colourOf(0, 1));
  EXPECT_EQ(pixelAt(*image, 2 * 140, 2 * 100), TileServer::colourOf(1, 1));
  EXPECT_TRUE(near(pixelAt(*image, 2 * 154, 2 * 100), kPinRed)) << "the pin over the tiles";
  // The next tile edge east lies one tile's width in points away: the picture is scaled exactly.
  const int zoom = expectedZoom(map);
  const double pointsPerPixel = 320 / (map.region().span.longitudeDelta / 360 * 256 * std::ldexp(1.0, zoom));
  const double edge = 160 + 256 * pointsPerPixel;
  ASSERT_LT(edge, 316);
  EXPECT_EQ(pixelAt(*image, static_cast<int>(2 * edge) - 3, 2 * 200), TileServer::colourOf(0, 0));
  EXPECT_EQ(pixelAt(*image, static_cast<int>(2 * edge) + 3, 2 * 200), TileServer::colourOf(1, 0));
}

TEST_F(MapTilesTest, TilesLieUnderThePinWhereTheCoordinateIs) {
  struct Case {
    const char* name;
    CLLocationCoordinate2D where;
  };
  // On the date line too, where the picture spans both ends of the world (column 0 is even, the
  // last one odd, as around any other corner).
  for (const Case& c : {Case{"corner", corner()}, Case{"date-line-east", {corner().latitude, 180}},
                        Case{"date-line-west", {corner().latitude, -180}}}) {
    SCOPED_TRACE(c.name);
    auto map = mapAt(c.where);
    EXPECT_EQ(map->tileState(), MKMapTileState::Loading);
    ASSERT_TRUE(settled(*map));
    ASSERT_EQ(map->tileState(), MKMapTileState::Shown);
    EXPECT_EQ(server.zoomsAsked(), std::set<int>{expectedZoom(*map)});
    EXPECT_EQ(map->tiles()->tilesFound, map->tiles()->tilesNeeded);
    EXPECT_TRUE(map->coordinateLabel()->isHidden()) << "the map itself shows the place";
    expectTilesAroundTheCorner(*map, (std::string("tiles-") + c.name + ".png").c_str());
  }
}

TEST_F(MapTilesTest, TheWholeWorldAtTheLowestLevel) {
  // 100 points across for all 360°: level 0, one tile for the whole world, drawn edge to edge.
  auto map = MKMapView::create(CGRectMake(0, 0, 100, 100));
  map->setRegion(MKCoordinateRegionMake({0, 0}, {170, 360}), false);
  map->layoutIfNeeded();
  EXPECT_EQ(map->tileRequest().zoom, 0);
  ASSERT_TRUE(settled(*map));
  ASSERT_EQ(map->tileState(), MKMapTileState::Shown);
  EXPECT_EQ(map->tiles()->zoom, 0);
  auto image = map->snapshotImage(2);
  map->renderToPNG(testOutputPath("mapkit/tiles-world.png"), 2);
  for (int x : {4, 100, 196}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(pixelAt(*image, x, 100), TileServer::colourOf(0, 0));
  }
}

TEST(MapPins, APinAcrossTheDateLineStandsOnTheNearSide) {
  AppSandbox sandbox;
  auto map = MKMapView::create(CGRectMake(0, 0, 320, 240));
  map->setRegion(MKCoordinateRegionMake({10, -179.999}, {0.01, 0.01}), false);
  const CGPoint east = map->convertCoordinateToPoint({10, 179.999});
  const CGPoint west = map->convertCoordinateToPoint({10, -179.998});
  // 0.002° west of the centre, and 0.001° east of it.
  EXPECT_NEAR(east.x, 160 - 0.002 / map->region().span.longitudeDelta * 320, 1e-6);
  EXPECT_NEAR(west.x, 160 + 0.001 / map->region().span.longitudeDelta * 320, 1e-6);
  EXPECT_NEAR(east.y, 120, 1e-6);
}

TEST_F(MapTilesTest, TheSamePlaceAgainComesFromTheTileCacheOffline) {
  auto first = mapAt(corner());
  ASSERT_TRUE(settled(*first));
  ASSERT_EQ(first->tileState(), MKMapTileState::Shown);
  const int served = server.requests();
  server.stop();
  // A new map process too, so nothing is left in its memory: only the files of the cache. The old
  // one is gone once configure returns.
  const std::string before = MKTileRenderer::shared().processIdentifier();
  ASSERT_FALSE(before.empty());
  use(server.source());
  EXPECT_TRUE(processGone(before));
  auto again = mapAt(corner());
  ASSERT_TRUE(settled(*again));
  ASSERT_EQ(again->tileState(), MKMapTileState::Shown);
  EXPECT_EQ(server.requests(), served);
  expectTilesAroundTheCorner(*again, "tiles-from-cache.png");
}

TEST_F(MapTilesTest, NoTileFromTheServerAndNoneCachedLeaveThePlaceholder) {
  for (const char* how : {"no-server", "not-pictures"}) {
    SCOPED_TRACE(how);
    TileServer broken;
    if (std::string(how) == "no-server") {
      broken.stop();
    } else {
      broken.serveNonsense();
    }
    use(broken.source());
    auto map = mapAt(corner());
    ASSERT_TRUE(settled(*map));
    EXPECT_EQ(map->tileState(), MKMapTileState::Failed);
    EXPECT_FALSE(map->tiles());
    EXPECT_FALSE(map->coordinateLabel()->isHidden());
    auto image = map->snapshotImage(2);
    map->renderToPNG(testOutputPath(std::string("mapkit/tiles-placeholder-") + how + ".png"), 2);
    EXPECT_TRUE(near(pixelAt(*image, 2 * 180, 2 * 140), kPlaceholder, 2));
    EXPECT_TRUE(near(pixelAt(*image, 2 * 154, 2 * 100), kPinRed));
    // Nothing that is not a tile went into the cache, so nothing wrong is drawn later either.
    EXPECT_EQ(filesUnder(Sandbox::caches() + "/MapTiles"), 0);
  }
}

TEST_F(MapTilesTest, AMapProcessThatCannotServeLeavesThePlaceholderWithoutHanging) {
  struct Case {
    const char* name;
    const char* body;  // empty: no such program
    bool usableAfter;  // whether a later request is sent to one
    int starts;        // processes started for two requests
  };
  // The real map process without a display, as on a machine with no screen.
  const std::string headless = "unset DISPLAY WAYLAND_DISPLAY; exec '" + MKTileRenderer::defaultExecutable() + "' \"$@\"";
  for (const Case& c : {Case{"missing", "", false, 1}, Case{"crashes", "kill -SEGV $$", true, 2},
                        Case{"no-display", headless.c_str(), false, 1},
                        Case{"garbles", "while read verb id rest; do echo \"done $id nonsense\"; done", true, 1}}) {
    SCOPED_TRACE(c.name);
    const std::string program = *c.body ? script(c.name, c.body) : sandbox.path("no-such-program");
    use(server.source(), program);
    auto map = mapAt(corner());
    ASSERT_TRUE(settled(*map));
    EXPECT_EQ(map->tileState(), MKMapTileState::Failed);
    EXPECT_FALSE(map->tiles());
    EXPECT_FALSE(map->coordinateLabel()->isHidden());
    EXPECT_EQ(MKTileRenderer::shared().isEnabled(), c.usableAfter);
    auto later = mapAt({corner().latitude + 0.001, corner().longitude});
    ASSERT_TRUE(settled(*later));
    EXPECT_NE(later->tileState(), MKMapTileState::Shown);
    EXPECT_EQ(MKTileRenderer::shared().processStarts(), c.starts);
  }
}

TEST_F(MapTilesTest, AHangingMapProcessIsStoppedAfterTheTimeout) {
  use(server.source(), script("hangs", "exec sleep 600"));
  auto map = mapAt(corner());
  sandbox.runUntilIdle();
  EXPECT_EQ(map->tileState(), MKMapTileState::Loading);
  const std::string hanging = MKTileRenderer::shared().processIdentifier();
  ASSERT_FALSE(hanging.empty());
  sandbox.advance(MKTileRenderer::shared().settings().timeoutSeconds + 1);
  EXPECT_EQ(map->tileState(), MKMapTileState::Failed);
  EXPECT_FALSE(MKTileRenderer::shared().isRunning());
  EXPECT_TRUE(sandbox.runUntil([&] { return processGone(hanging); })) << "killed, not left behind";
}

TEST_F(MapTilesTest, RequestsAreAnsweredInOrderAndAViewsNewerRequestReplacesItsWaitingOne) {
  MKTileRenderer& renderer = MKTileRenderer::shared();
  std::vector<std::string> answers;
  const int a = 0, b = 0;
  auto note = [&](std::string name) {
    return [&answers, name](std::optional<MKTilePicture> picture) { answers.push_back(name + (picture ? "+" : "-")); };
  };
  const CLLocationCoordinate2D at = corner();
  renderer.render(&a, {64, 64, 16, at.latitude, at.longitude}, note("a"));
  renderer.render(&b, {64, 64, 16, at.latitude, at.longitude}, note("b-older"));
  renderer.render(&b, {96, 32, 17, at.latitude, at.longitude}, note("b-newer"));
  ASSERT_TRUE(sandbox.runUntil([&] { return answers.size() == 2; }));
  sandbox.runUntilIdle();
  EXPECT_EQ(answers, (std::vector<std::string>{"a+", "b-newer+"}));
  EXPECT_EQ(server.zoomsAsked(), (std::set<int>{16, 17}));
}

TEST_F(MapTilesTest, PanningAndZoomingRenderTheNewRegion) {
  auto screen = UIViewController::create();
  UIDriver driver;
  driver.showInWindow(screen);
  auto map = mapAt(corner());
  map->setFrame(CGRectMake(0, 0, 320, 240));
  screen->view()->addSubview(map);
  map->layoutIfNeeded();
  ASSERT_TRUE(settled(*map));
  ASSERT_EQ(map->tileState(), MKMapTileState::Shown);
  const double firstOriginX = map->tiles()->originX;

  // Dragged west by 100 points: the pin follows the finger and the region east of it is drawn.
  ASSERT_TRUE(driver.pan(map, {-100, 0}));
  map->layoutIfNeeded();
  EXPECT_GT(map->region().center.longitude, corner().longitude);
  EXPECT_NEAR(map->pinViews()[0]->center().x, 60, 1);
  ASSERT_TRUE(settled(*map));
  ASSERT_EQ(map->tileState(), MKMapTileState::Shown);
  EXPECT_GT(map->tiles()->originX, firstOriginX);
  auto image = map->snapshotImage(2);
  map->renderToPNG(testOutputPath("mapkit/tiles-panned.png"), 2);
  // The corner moved with the pin: the tile south-east of it is now left of the middle.
  EXPECT_EQ(pixelAt(*image, 2 * 80, 2 * 140), TileServer::colourOf(0, 0));
  EXPECT_EQ(pixelAt(*image, 2 * 40, 2 * 140), TileServer::colourOf(1, 0));

  // A double tap zooms in a level around the finger, a two-finger tap back out.
  const int before = map->tileRequest().zoom;
  const MKCoordinateSpan span = map->region().span;
  UIView& root = TouchDriver::rootOf(*map);
  ASSERT_TRUE(TouchDriver::tapAt(root, TouchDriver::centerInRoot(*map), 2));
  map->layoutIfNeeded();
  EXPECT_NEAR(map->region().span.longitudeDelta, span.longitudeDelta / 2, 1e-12);
  EXPECT_EQ(map->tileRequest().zoom, before + 1);
  ASSERT_TRUE(settled(*map));
  ASSERT_EQ(map->tileState(), MKMapTileState::Shown);
  EXPECT_EQ(map->tiles()->zoom, before + 1);
  ASSERT_TRUE(TouchDriver::tapAt(root, TouchDriver::centerInRoot(*map), 1, 2));
  map->layoutIfNeeded();
  EXPECT_NEAR(map->region().span.longitudeDelta, span.longitudeDelta, 1e-12);
  ASSERT_TRUE(settled(*map));
  EXPECT_EQ(map->tiles()->zoom, before);
}

}  // namespace

namespace {

constexpr char kReportVariable[] = "CHENGFAN_MAP_TEST_REPORT";
constexpr char kProgramVariable[] = "CHENGFAN_MAP_TEST_PROGRAM";

// The map process does not outlive the application: a second instance of this binary starts one
// that heeds nothing but signals, and exits.
TEST(MapProcessAtExit, TheMapProcessEndsWithTheApplication) {
  AppSandbox sandbox;
  const std::string program = sandbox.path("waits");
  std::ofstream(program) << "#!/bin/sh\nexec sleep 600\n";
  chmod(program.c_str(), 0700);
  const std::string report = sandbox.path("map-process-id");
  const pid_t child = spawnChildTest("MapProcessAtExit.OtherInstance",
                                     {std::string(kReportVariable) + "=" + report,
                                      std::string(kProgramVariable) + "=" + program},
                                     sandbox.path("other-instance.log"));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string id;
  std::ifstream(report) >> id;
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(processGone(id));
}

TEST(MapProcessAtExit, OtherInstance) {
  const char* report = std::getenv(kReportVariable);
  const char* program = std::getenv(kProgramVariable);
  if (!report || !program) GTEST_SKIP() << "started by TheMapProcessEndsWithTheApplication";
  AppSandbox sandbox;
  MKTileRenderer::Settings settings;
  settings.enabled = true;
  settings.executable = program;
  MKTileRenderer::shared().configure(settings);
  MKTileRenderer::shared().render(&sandbox, {64, 64, 3, 0, 0}, nullptr);
  ASSERT_TRUE(MKTileRenderer::shared().isRunning());
  std::ofstream(report) << MKTileRenderer::shared().processIdentifier();
  // Left running: the exit stops it.
}

}  // namespace
