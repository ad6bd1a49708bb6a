// The movie screen on real GStreamer: pictures of a WebM file reach the screen, the end of the
// movie, "完成" and an unplayable file close it.
#include <gtest/gtest.h>

#include "platform/audio/AudioDevices.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/MPMoviePlayerController.h"
#include "platform/media/MPMoviePlayerViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/media/MovieFixture.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Runs real movie files through the full-screen player and watches the result from the screen that
// presented it. A test writes or names a movie, hands its address to present, and then turns the
// sandbox's run loop until a condition holds, since pictures and closing arrive through it.
// Closing is seen as root having no presented screen any more. Player and screen are held by
// shared pointers, so their state and picture count can still be read after that.
class MoviePlayerTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // GStreamer's fakesink throws the sound away, so no audio device is needed, and sync=false
    // keeps it from waiting for the clock. The setting is static, so it is made before a player
    // exists and undone in TearDown.
    AudioDevices::setOutputDescription("fakesink sync=false");
    root = UIViewController::create();
    driver.showInWindow(root);
  }
  void TearDown() override { AudioDevices::reset(); }

  // The screen may be returned before its presentation is complete, so callers wait on the run
  // loop before they check it. Root must be presenting nothing when this is called again.
  std::shared_ptr<MPMoviePlayerViewController> present(const std::string& path) {
    auto screen = MPMoviePlayerViewController::initWithContentURL(MPMoviePlayerController::fileURLWithPath(path));
    UIViewControllerMediaPlayback::presentMoviePlayerViewControllerAnimated(*root, screen);
    return screen;
  }

  UIDriver driver;
  std::shared_ptr<UIViewController> root;
};

TEST_F(MoviePlayerTest, PicturesReachTheScreenAndTheEndClosesIt) {
  const std::string movie = sandbox.path("short.webm");
  ASSERT_TRUE(movie_fixture::write(movie, 20, 64, 48));
  auto screen = present(movie);
  auto player = screen->moviePlayer();
  EXPECT_EQ(player->movieSourceType(), MPMovieSourceTypeFile);
  ASSERT_TRUE(sandbox.runUntil([&] { return player->framesShown() > 0 && root->presentedViewController() == screen; }));
  ASSERT_TRUE(player->view()->image());
  EXPECT_EQ(player->view()->image()->pixelWidth(), 64);
  EXPECT_EQ(player->view()->image()->pixelHeight(), 48);
  // Full screen, the picture over all of it, "完成" below the status bar.
  const CGRect bounds = screen->view()->bounds();
  EXPECT_EQ(screen->view()->frame().size.width, UIScreen::mainScreen().bounds().size.width);
  EXPECT_EQ(player->view()->frame().size.height, bounds.size.height);
  EXPECT_EQ(screen->doneButton()->frame().origin.y, 20);
  EXPECT_TRUE(driver.saveScreenPNG("media/movie-playing.png"));
  ASSERT_TRUE(sandbox.runUntil([&] { return root->presentedViewController() == nullptr; }));
  EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
  // More than one picture shows that playback moved on and did not merely put up the first one.
  EXPECT_GT(player->framesShown(), 1u);
}

TEST_F(MoviePlayerTest, DoneStopsTheMovieAndClosesTheScreen) {
  const std::string movie = sandbox.path("long.webm");
  // 900 against the 20 of the short movie: the end must not come before the tap, or the closing
  // would say nothing about the button.
  ASSERT_TRUE(movie_fixture::write(movie, 900));
  auto screen = present(movie);
  auto player = screen->moviePlayer();
  ASSERT_TRUE(sandbox.runUntil([&] { return player->framesShown() > 0; }));
  EXPECT_EQ(player->playbackState(), MPMoviePlaybackStatePlaying);
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(sandbox.runUntil([&] { return root->presentedViewController() == nullptr; }));
  EXPECT_EQ(player->playbackState(), MPMoviePlaybackStateStopped);
  // No picture arrives after the stop.
  const unsigned long shown = player->framesShown();
  // Draining the run loop gives a picture already on its way the chance to arrive and raise the
  // count.
  sandbox.runUntilIdle();
  EXPECT_EQ(player->framesShown(), shown);
}

TEST_F(MoviePlayerTest, WhatCannotBePlayedClosesTheScreenWithoutPictures) {
  const std::string text = sandbox.path("notes.webm");
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(text, Data{'n', 'o', 't', 'e', 's'}));
  struct Case {
    const char* name;
    std::string url;
  };
  // The empty address is also what fileURLWithPath gives for a path it refuses.
  for (const Case& c : {Case{"not a movie", MPMoviePlayerController::fileURLWithPath(text)},
                        Case{"missing file", MPMoviePlayerController::fileURLWithPath(sandbox.path("gone.webm"))},
                        Case{"web address", "http://127.0.0.1:9/movie.webm"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    auto player = MPMoviePlayerController::initWithContentURL(c.url);
    // Asked on a player of its own, so the refusal is seen directly; the screen below builds
    // another from the same address.
    EXPECT_FALSE(player->prepareToPlay());
    auto screen = MPMoviePlayerViewController::initWithContentURL(c.url);
    UIViewControllerMediaPlayback::presentMoviePlayerViewControllerAnimated(*root, screen);
    ASSERT_TRUE(sandbox.runUntil([&] { return root->presentedViewController() == nullptr; }));
    EXPECT_EQ(screen->moviePlayer()->framesShown(), 0u);
  }
}

TEST(MovieAddressTest, OnlyAbsolutePathsHaveAFileAddress) {
  EXPECT_EQ(MPMoviePlayerController::fileURLWithPath("/a b/c.webm"), "file:///a%20b/c.webm");
  EXPECT_EQ(MPMoviePlayerController::fileURLWithPath("c.webm"), "");
  EXPECT_EQ(MPMoviePlayerController::fileURLWithPath(""), "");
}

}  // namespace
