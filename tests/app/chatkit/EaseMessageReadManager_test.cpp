/*
 * Checks the shared reader behind the chat's picture browser and its voice rows. For pictures, it
 * limits the size, keeps the given order and presents a browser. For voice, it holds the one model
 * that is playing, moves the playing mark between models and writes isPlayed into the message's
 * ext. The last test repeats the marking with a signed-in client, to see that the mark reaches the
 * message store.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

#include "app/chatkit/EaseMessageReadManager.h"
#include "app/im/ImManager.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/im/IMClient.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chatkit/ChatKitFixtures.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/prosody/ProsodyServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using namespace chatkit_fixtures;

// The reader is one object for the whole process, so playback left by an earlier test is stopped
// first. The stop callback captures this fixture and must be cleared in TearDown, or the reader
// would keep a pointer to a destroyed object.
class EaseMessageReadManagerTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    reader.setStopPlaying([this] { ++stops; });
    reader.stopMessageAudioModel();
  }
  void TearDown() override {
    reader.stopMessageAudioModel();
    reader.setStopPlaying(nullptr);
  }

  EaseMessageReadManager& reader = EaseMessageReadManager::defaultManager();
  int stops = 0;
};

// The limit is 3840 x 3840 = 14,745,600 square points, and the factor is limit / area, not its
// square root. 5000 x 5000 is 25,000,000, so the factor is 0.5898 and each side becomes 2949. The
// result lands well below the limit for large pictures and keeps its shape.
TEST_F(EaseMessageReadManagerTest, BigPicturesShrinkByTheRatioOfTheAreasOnEachSide) {
  struct Case {
    double width, height, shownWidth, shownHeight;
  };
  const Case cases[] = {
      {3840, 3840, 3840, 3840},  // at the limit: unchanged
      {3841, 3840, 3840, 3839},  // just over
      {5000, 5000, 2949, 2949},  // each side by the ratio of the areas, so the area by its square
      {4000, 4000, 3686, 3686},
      {20000, 1000, 14746, 737.3},
  };
  for (const Case& c : cases) {
    const double factor = EaseMessageReadManager::shrinkFactor(c.width, c.height);
    EXPECT_NEAR(c.width * factor, c.shownWidth, 1) << c.width << " x " << c.height;
    EXPECT_NEAR(c.height * factor, c.shownHeight, 1) << c.width << " x " << c.height;
    EXPECT_LE(c.width * factor * c.height * factor, EaseMessageReadManager::kMaxPictureArea + 1);
  }
}

TEST_F(EaseMessageReadManagerTest, TheBrowserShowsPicturesAndAddressesInOrderAndSkipsTheRest) {
  UIDriver driver;
  driver.showInWindow(UIViewController::create());
  auto big = UIImage::imageWithColor(UIColor::blueColor(), {8000, 2000}, 1);
  auto small = UIImage::imageWithColor(UIColor::redColor(), {300, 200}, 1);
  // The text value is neither a picture nor an address and is left out, so the fourth item ends up
  // at index 2. The small picture is under the limit and stays the same object.
  reader.showBrowserWithImages({big, EaseMessageReadManager::PictureURL{"http://127.0.0.1:9/p.jpg"},
                                Value("text"), small});
  ASSERT_EQ(reader.photos().size(), 3u);
  ASSERT_TRUE(reader.photos()[0].image);
  const CGSize shown = reader.photos()[0].image->size();
  // 8000 x 2000 is 16,000,000: each side by 14,745,600 / 16,000,000.
  EXPECT_NEAR(shown.width, 7372.8, 1);
  EXPECT_NEAR(shown.height, 1843.2, 1);
  EXPECT_NEAR(shown.width / shown.height, 4, 0.01) << "the picture keeps its shape";
  EXPECT_EQ(reader.photos()[1].url, "http://127.0.0.1:9/p.jpg");
  EXPECT_EQ(reader.photos()[2].image, small);

  sandbox.runUntilIdle();
  auto presented = std::dynamic_pointer_cast<UINavigationController>(driver.presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(presented->viewControllers().front(), reader.photoBrowser());
  EXPECT_EQ(presented->modalTransitionStyle(), UIModalTransitionStyleCrossDissolve);
  EXPECT_EQ(reader.photoBrowser()->numberOfPhotos(), 3u);
  EXPECT_EQ(reader.photoBrowser()->currentIndex(), 0u);
  EXPECT_TRUE(reader.photoBrowser()->closesOnSingleTap);
  EXPECT_FALSE(reader.photoBrowser()->displayActionButton);
  EXPECT_EQ(reader.photoBrowserPhotoAtIndex(*reader.photoBrowser(), 3), std::nullopt);
  EXPECT_EQ(reader.photoBrowser()->imageView()->image(), reader.photos()[0].image) << "it opens on the first";
  EXPECT_TRUE(driver.saveScreenPNG("chatkit/browser.png"));

  ASSERT_TRUE(driver.tap(reader.photoBrowser()->imageView()));
  EXPECT_FALSE(driver.presentedViewController()) << "a single tap closes it";
}

// The return value tells the caller whether to start the sound. The callback gets the model that
// was playing and the one that plays now, with null for none, so both rows can be redrawn. The
// stop count of 1 shows that moving from a to b did not call the stop callback; the second tap on
// b did.
TEST_F(EaseMessageReadManagerTest, OneVoiceRowPlaysAtATimeAndASecondTapStopsIt) {
  auto a = model(voice(3), false);
  auto b = model(voice(5), false);
  std::vector<std::pair<IMessageModelPtr, IMessageModelPtr>> calls;
  auto record = [&](const IMessageModelPtr& previous, const IMessageModelPtr& current) {
    calls.emplace_back(previous, current);
  };

  EXPECT_TRUE(reader.prepareMessageAudioModel(a, record));
  EXPECT_TRUE(a->isMediaPlaying);
  EXPECT_TRUE(reader.prepareMessageAudioModel(b, record));
  EXPECT_TRUE(b->isMediaPlaying);
  EXPECT_FALSE(a->isMediaPlaying) << "the playing mark moves to the new row";
  EXPECT_FALSE(reader.prepareMessageAudioModel(b, record));
  EXPECT_FALSE(b->isMediaPlaying);
  EXPECT_EQ(stops, 1) << "the second tap stops the sound";
  EXPECT_EQ(reader.audioMessageModel(), nullptr);

  const std::vector<std::pair<IMessageModelPtr, IMessageModelPtr>> expected{{nullptr, a}, {a, b}, {b, nullptr}};
  EXPECT_EQ(calls, expected);

  EXPECT_TRUE(reader.prepareMessageAudioModel(a, nullptr));
  EXPECT_EQ(reader.stopMessageAudioModel(), a) << "the end of the playback clears the state";
  EXPECT_FALSE(a->isMediaPlaying);
  EXPECT_EQ(reader.stopMessageAudioModel(), nullptr) << "nothing plays any more";
}

TEST_F(EaseMessageReadManagerTest, TheFirstPlayMarksTheMessagePlayedInItsExt) {
  auto bare = model(voice(3), false);
  reader.prepareMessageAudioModel(bare, nullptr);
  EXPECT_TRUE(bare->isMediaPlayed);
  EXPECT_EQ(bare->message()->ext(), Value({{"isPlayed", true}}));

  auto withExt = model(voice(3), false, IMMessage::Chat, Value{{"em_at_list", Value::array()}});
  reader.prepareMessageAudioModel(withExt, nullptr);
  EXPECT_EQ(withExt->message()->ext(), Value({{"em_at_list", Value::array()}, {"isPlayed", true}}))
      << "the other keys stay";
  // A new model of the same message counts as another row and starts playing, where a second tap
  // on the same model would have stopped it.
  EXPECT_TRUE(reader.prepareMessageAudioModel(EaseMessageModel::initWithMessage(withExt->message()), nullptr));
  EXPECT_TRUE(EaseMessageModel::initWithMessage(withExt->message())->isMediaPlayed) << "a new model reads it back";
}

// Other kinds are turned away before anything changes: no playing mark, no callback and no current
// model.
TEST_F(EaseMessageReadManagerTest, OnlyVoiceMessagesTakePart) {
  bool called = false;
  for (const auto& m : {model(text("hi"), false), model(picture(""), false)}) {
    EXPECT_FALSE(reader.prepareMessageAudioModel(m, [&](auto&&, auto&&) { called = true; }));
    EXPECT_FALSE(m->isMediaPlaying);
  }
  EXPECT_FALSE(called);
  EXPECT_EQ(reader.audioMessageModel(), nullptr);
}

}  // namespace

namespace {

// The played mark on a message kept in a signed-in client's real store.
class PlayedMarkStoreTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    ProsodyServer& im = ProsodyServer::shared();
    // The process id keeps runs that go on at the same time on accounts of their own.
    user = "reader" + std::to_string(::getpid());
    im.createAccount(user, "pw-reader");  // an account left from an earlier run is fine
    ASSERT_FALSE(client->initializeSDKWithOptions(im.clientOptions(sandbox.path("im-store"))));
    IMResult error;
    // The login result is written on another thread; join makes sure it is complete before it is
    // read.
    std::thread([&] { error = client->login(user, "pw-reader"); }).join();
    ASSERT_FALSE(error) << error->errorDescription;
    ImManager::sharedInstance().setClientForTesting(client.get());
    EaseMessageReadManager::defaultManager().setStopPlaying([] {});
  }
  void TearDown() override {
    EaseMessageReadManager::defaultManager().stopMessageAudioModel();
    EaseMessageReadManager::defaultManager().setStopPlaying(nullptr);
    // The manager was given a bare pointer while the fixture owns the client, so it has to be
    // cleared before the client is destroyed.
    ImManager::sharedInstance().setClientForTesting(nullptr);
    client->logout(false);
    sandbox.runUntilIdle();
  }

  std::unique_ptr<IMClient> client = IMClient::create();
  std::string user;
};

TEST_F(PlayedMarkStoreTest, TheFirstPlayIsWrittenToTheStoredMessage) {
  NSFileManager::defaultManager().createFileAtPath(sandbox.path("voice.amr"), std::string("#!AMR\n"));
  auto message = IMMessage::create(user, user, "someone", IMMessageBody::voiceBody(sandbox.path("voice.amr"), "voice.amr", 4),
                                   Value{{"em_at_list", Value::array()}});
  bool sent = false;
  client->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult&) { sent = true; });
  // The mark can be checked only on a message the store already holds, so the test waits for the
  // send to finish before it goes on.
  ASSERT_TRUE(sandbox.runUntil([&] { return sent; }, 60));
  ASSERT_TRUE(client->chatManager().getMessageWithMessageId(message->messageId())) << "kept in the store";

  EXPECT_TRUE(EaseMessageReadManager::defaultManager().prepareMessageAudioModel(EaseMessageModel::initWithMessage(message),
                                                                                 nullptr));
  // Lets queued work finish before the message is fetched by its id, so that the ext compared is
  // what the store returns after the play.
  sandbox.runUntilIdle();
  auto stored = client->chatManager().getMessageWithMessageId(message->messageId());
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->ext(), Value({{"em_at_list", Value::array()}, {"isPlayed", true}}));
  EXPECT_TRUE(EaseMessageModel::initWithMessage(stored)->isMediaPlayed) << "the next model of it starts played";
}

}  // namespace
