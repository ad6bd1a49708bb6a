// The settings list: its sections, the state on its rows, cache clearing and the sign-out.
#include <gtest/gtest.h>

#include "platform/uikit/ProgressHUD.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/core/LocalImageMng.h"
#include "app/core/UploadImageJobs.h"
#include "app/core/UtilityKeys.h"
#include "app/settings/DevModeController.h"
#include "app/settings/MainSettingViewController.h"
#include "app/settings/SecurityViewController.h"
#include "app/settings/SettingViewController.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "tests/app/settings/AccountSecurityFixture.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

// Opens the settings list and reads its rows through the tags the screen puts on the parts of a
// cell. The rows take their state from user defaults, so a test writes those before open(), or
// makes the screen read them again afterwards.
class SettingsList : public AccountSecurityTest {
 protected:
  std::shared_ptr<SettingViewController> open() {
    screen = SettingViewController::create();
    push(screen);
    return screen;
  }
  // Needs open() first. The helpers below use the returned cell without checking it, so the row
  // must exist.
  std::shared_ptr<UITableViewCell> cell(NSInteger section, NSInteger row) {
    return screen->tbl_setting()->cellForRowAtIndexPath(NSIndexPath(section, row));
  }
  // Gives null when the tag is absent or belongs to a view of another type.
  template <class T>
  std::shared_ptr<T> part(NSInteger section, NSInteger row, long tag) {
    return std::dynamic_pointer_cast<T>(cell(section, row)->contentView()->viewWithTag(tag));
  }
  // The marker keeps a hidden label apart from one that is shown with empty text.
  std::string status(NSInteger section, NSInteger row) {
    auto label = part<UILabel>(section, row, SettingViewController::kStatusTag);
    return label->isHidden() ? "<hidden>" : label->text();
  }
  bool dotShows(NSInteger section, NSInteger row) {
    return !part<UIView>(section, row, SettingViewController::kDotTag)->isHidden();
  }
  // Reads the ids of the logged events in order. With no log stored the list is empty, which is
  // how the tests show that a cancelled action recorded nothing.
  std::vector<std::string> events() {
    std::vector<std::string> ids;
    const Value log = defaults().objectForKey(kUdEvents);
    if (log.is_array()) {
      for (const auto& event : log) ids.push_back(event.value("event_id", ""));
    }
    return ids;
  }
  std::shared_ptr<SettingViewController> screen;
};

TEST_F(SettingsList, DeveloperModeAddsTheLastSectionAndTheSignOutButtonFollowsTheLastSection) {
  // Each round writes the flag and opens a new screen: four sections without developer mode, five
  // with it.
  for (const bool dev : {false, true}) {
    defaults().setBool(dev, kUserDefaultsDevMode);
    open();
    auto& table = *screen->tbl_setting();
    ASSERT_EQ(table.numberOfSections(), dev ? 5 : 4);
    const NSInteger last = table.numberOfSections() - 1;
    // The final section starts with the about row, or with the developer row once that section is
    // added; the sign-out button has to move to the footer of whichever is last.
    EXPECT_EQ(cell(last, 0)->contentView()->viewWithTag(SettingViewController::kTitleTag)->displayedText(),
              dev ? SettingViewController::kDevModeRow : SettingViewController::kAboutRow);
    auto footer = table.footerViewForSection(last);
    ASSERT_TRUE(footer);
    EXPECT_TRUE(driver.findByText(SettingViewController::kLogoutButton, {footer.get()}));
    EXPECT_FALSE(driver.findByText(SettingViewController::kLogoutButton, {table.footerViewForSection(0).get(), true}));
    EXPECT_TRUE(driver.findByText(SettingViewController::kMainPageFooter, {table.footerViewForSection(1).get()}));
    EXPECT_TRUE(driver.saveScreenPNG(dev ? "settings_list_dev.png" : "settings_list.png"));
  }
}

TEST_F(SettingsList, TheSecurityRowShowsProtectionOnlyWithABoundPhoneAndTheDotUntilSeen) {
  // Protection needs both the flag and a phone: in the first case the flag is on but the phone is
  // empty, so the row reads 未保护. The dot needs an unprotected account and an unseen notice, so the
  // second and third cases each lack one of the two.
  const struct {
    bool on;
    const char* phone;
    bool seen;
    const char* text;
    bool dot;
  } cases[] = {
      {true, "", false, "未保护", true},
      {true, "138 0000 0000", false, "已保护", false},
      {false, "138 0000 0000", true, "未保护", false},
      {false, "", false, "未保护", true},
  };
  for (const auto& c : cases) {
    // All three values are written each round, since defaults keep what the round before left.
    defaults().setBool(c.on, kUserDefaultsAccountProtectStatus);
    defaults().setString(c.phone, kBindPhone);
    defaults().setBool(c.seen, kUserDefaultsIsCheckProrect);
    open();
    EXPECT_EQ(status(0, 0), c.text) << c.on << " '" << c.phone << "'";
    EXPECT_EQ(dotShows(0, 0), c.dot) << c.on << " '" << c.phone << "' seen " << c.seen;
    auto icon = part<UIImageView>(0, 0, SettingViewController::kIconTag);
    EXPECT_FALSE(icon->isHidden());
    // The icon has to agree with the text, not with the raw flag: the first case has the flag on
    // and still shows protectNo_icon.
    EXPECT_EQ(icon->image(), UIImage::imageNamed(std::string(c.text) == "已保护" ? "protect_icon" : "protectNo_icon"));
  }
  // Rows that show no state keep every part hidden, whatever row the cell drew before.
  EXPECT_EQ(status(0, 1), "<hidden>");
  EXPECT_FALSE(dotShows(0, 1));
  EXPECT_TRUE(part<UIImageView>(0, 1, SettingViewController::kIconTag)->isHidden());
}

TEST_F(SettingsList, StatesOfTheStartPageShakeAndCacheRows) {
  // An unknown page code falls back to the message page, whereas 200300 below names the contacts
  // page.
  defaults().setString("no-such-app", MainSettingViewController::kPageCodeKey);
  open();
  EXPECT_EQ(status(1, 0), "消息");
  EXPECT_EQ(status(2, 0), "开启") << "an absent shake setting reads as on";
  defaults().setString("200300", MainSettingViewController::kPageCodeKey);
  defaults().setBool(false, kUserDefaultsShakeEnable);
  // Called by hand to show that an open screen reads the changed defaults again when it reappears.
  screen->viewWillAppear(false);
  EXPECT_EQ(status(1, 0), "联系人");
  EXPECT_EQ(status(2, 0), "关闭");

  // Sizes are rounded to whole units and the unit changes at 1024 * 1024 bytes. One byte less is
  // 1023.999 KB and reads 1024KB, the limit itself reads 1M, and 5.6 M rounds up to 6M.
  const struct {
    double bytes;
    const char* text;
  } sizes[] = {{0, "0KB"}, {1048575, "1024KB"}, {1048576, "1M"}, {5.6 * 1048576, "6M"}};
  for (const auto& s : sizes) EXPECT_EQ(SettingViewController::cacheSizeText(s.bytes), s.text) << s.bytes;
}

TEST_F(SettingsList, ClearingEmptiesTheCachesAndThePickedPicturesAndCancelRecordsNothing) {
  // Two kinds of content are prepared, a cached web picture and a picked picture saved as a file,
  // because clearing has to remove both.
  ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor(1, 0, 0, 1), {300, 300}),
                                            "http://pictures.test/a.png", true);
  ImageCache::sharedImageCache().flush();
  const std::string picked = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(0, 1, 0, 1), {20, 20}));
  open();
  ASSERT_GT(screen->cacheSize(), 0);
  EXPECT_NE(status(2, 1), "0KB");

  // Cancel comes first, while there is still something to lose: no event may be logged and the
  // image cache must keep its content.
  ASSERT_TRUE(driver.tapText(SettingViewController::kCacheRow));
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_TRUE(events().empty());
  EXPECT_GT(ImageCache::sharedImageCache().getSize(), 0u);

  ASSERT_TRUE(driver.tapText(SettingViewController::kCacheRow));
  ASSERT_TRUE(driver.pressAlertButton(SettingViewController::kCacheRow));
  // The progress box is caught before the loop is drained, while the clearing is still under way.
  auto hud = ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(hud);
  EXPECT_TRUE(hud->boxColor() == UIColor::colorWithWhite(0, 0.7));
  sandbox.runUntilIdle();
  // Comparing the whole list also proves that the event is logged once, and that the earlier
  // cancel added nothing.
  EXPECT_EQ(events(), std::vector<std::string>{SettingViewController::kClearCacheEvent});
  EXPECT_EQ(ImageCache::sharedImageCache().getSize(), 0u);
  EXPECT_FALSE(NSFileManager::defaultManager().fileExistsAtPath(LocalImageMng::createImageSavePath() + "/" + picked));
  // The size row updates on the screen already open, without opening it again.
  EXPECT_EQ(status(2, 1), "0KB");
  EXPECT_TRUE(driver.findByText(SettingViewController::kClearedText));
}

// Pictures a page or the feedback form queued while offline are no cache: clearing keeps the job
// files and what they name, and the queue is sent once the network is back.
TEST_F(SettingsList, ClearingKeepsTheOfflineUploadQueueWhichGoesOutWhenTheNetworkReturns) {
  // Declared first and so destroyed last: the local server outlives the host reset below.
  LocalAppServer local;
  // The uploads go to its test bucket, told by the public host, which the fixture's hosts would hide.
  NSBundle::mainBundle().clearDeploymentOverrides();
  pointUploadsAt(local);
  // Clears the public host when the scope ends, also when a failed ASSERT returns early, so that
  // later tests do not inherit it.
  struct PublicHostReset {
    ~PublicHostReset() { setBmr_public_host(""); }
  } publicHostReset;
  setBmr_Host(local.baseURL());
  // The user stored on the device and the one signed in at the local server must be the same for
  // the uploads to go through as that user.
  defaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
  local.signInDevice(LocalAppServer::kDemoUserId);
  // Switched off before the jobs are written, so they stay queued while the cache is cleared.
  setOffline(true);
  auto store = [](double shade) {
    return LocalImageMng::saveImage(UIImage::imageWithColor(UIColor(shade, 0.4, 0.2, 1), {30, 20}));
  };
  const std::string first = store(0.1);
  const std::string second = store(0.5);
  const std::string loose = store(0.9);
  // The two job forms name their pictures differently, one through a list in urls and the other
  // through a single localId. Clearing has to honour both; the loose picture is named by neither.
  ASSERT_TRUE(LocalImageMng::writeUploadFast({{"appCode", "20000"}, {"sync", false}, {"urls", {first}}}));
  ASSERT_TRUE(LocalImageMng::writeUploadFastV2({{"appCode", "20000"}, {"sync", false}, {"localId", second}}));
  const std::filesystem::path folder = LocalImageMng::createImageSavePath();
  // Counts the job files by their name prefix: two after clearing, none once the queue has been
  // sent.
  auto jobs = [&] {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with("uploadImage_")) ++count;
    }
    return count;
  };

  open();
  ASSERT_TRUE(driver.tapText(SettingViewController::kCacheRow));
  ASSERT_TRUE(driver.pressAlertButton(SettingViewController::kCacheRow));
  sandbox.runUntilIdle();
  EXPECT_FALSE(std::filesystem::exists(folder / loose)) << "a picture nothing waits for is cleared";
  EXPECT_TRUE(std::filesystem::exists(folder / first));
  EXPECT_TRUE(std::filesystem::exists(folder / second));
  EXPECT_EQ(jobs(), 2u);

  setOffline(false);
  // The queue is started here explicitly, after the network is back.
  UploadImageJobs::uploadImageThread();
  // The job's appCode, 20000, becomes part of the object path and the local file name is kept, so
  // folder and name together give the place where a picture must arrive.
  const std::string objects = local.dataDir() + "/objects/" + kLocalObjectBucket + "/0000/bmr/upload/20000/";
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(std::filesystem::exists(objects + first));
  EXPECT_TRUE(std::filesystem::exists(objects + second));
  EXPECT_EQ(jobs(), 0u) << "sent, so gone from the queue";
}

TEST_F(SettingsList, SignOutTellsTheServerAndEndsTheSessionOnlyOnTheDestructiveButton) {
  open();
  ASSERT_TRUE(driver.tapText(SettingViewController::kLogoutButton));
  EXPECT_EQ(driver.alertTitle(), SettingViewController::kLogoutSheetTitle);
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  // The loop is drained before the checks, so a sign-out started by mistake would have time to
  // show.
  sandbox.runUntilIdle();
  EXPECT_EQ(logouts, 0);
  EXPECT_TRUE(events().empty());
  EXPECT_TRUE(server.requestsFor("logoff").empty());

  ASSERT_TRUE(driver.tapText(SettingViewController::kLogoutButton));
  ASSERT_TRUE(driver.pressAlertButton(SettingViewController::kLogoutButton));
  // Waits for the logoff request before the session and the event log are checked.
  settle("logoff");
  EXPECT_EQ(logouts, 1);
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_EQ(events(), std::vector<std::string>{SettingViewController::kLogoutEvent});
  const auto body = server.lastRequest("logoff")->body;
  // The request still has to name the user and the device, although the session is over by the
  // time this is read.
  EXPECT_EQ(body.value("bmr_user_id", ""), "42");
  EXPECT_EQ(body.value("device_id", ""), "dev-1");
}

TEST_F(SettingsList, SignOutGoesOnWhenTheServerCannotBeReached) {
  // With a closed host no request can arrive, so the test drains the loop instead of waiting for
  // logoff. The sign-out must still be reported exactly once.
  setBmr_Host(closedHost());
  open();
  ASSERT_TRUE(driver.tapText(SettingViewController::kLogoutButton));
  ASSERT_TRUE(driver.pressAlertButton(SettingViewController::kLogoutButton));
  sandbox.runUntilIdle();
  EXPECT_EQ(logouts, 1);
}

TEST_F(SettingsList, TheRedDotFollowsTheSettingsNotification) {
  defaults().setBool(false, kUserDefaultsIsCheckProrect);
  open();
  EXPECT_TRUE(dotShows(0, 0));
  // The flag is written before the notification is posted, because the row reads it when the
  // notification arrives. Nothing is reopened in between.
  defaults().setBool(true, kUserDefaultsIsCheckProrect);
  NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDotInSetting);
  EXPECT_FALSE(dotShows(0, 0));
}

}  // namespace
