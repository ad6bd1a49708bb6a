// Where the client and the real server disagreed, each seen through the client's own screens and
// requests against the real server: the switch of account protection, a large avatar and a refused
// one, a long list of IM people, a person in no department, the user-info refresh of a session that
// is not (or no longer) there, and a usage-event log larger than one request may carry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <mutex>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/core/WebService.h"
#include "app/settings/ProtectCell.h"
#include "app/settings/ProtectViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/contract/ContractFixture.h"
#include "tests/support/ui/NoisePicture.h"

namespace {

using Mismatches = ContractTest;

TEST_F(Mismatches, AccountProtectionSwitchesFromItsScreenAndFromTheShellsPrompt) {
  signInAs(colleague(26));
  auto screen = show(ProtectViewController::create());
  auto toggle = [&] {
    return std::static_pointer_cast<ProtectCell>(
               screen->tblProtect()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)))
        ->st();
  };
  ASSERT_FALSE(toggle()->isOn());
  mark();
  ASSERT_TRUE(driver.tap(toggle()));
  accepted("set-account-protect-status");
  EXPECT_TRUE(defaults().boolForKey(kUserDefaultsAccountProtectStatus));
  EXPECT_TRUE(driver.findByText("帐号保护已开启"));
  EXPECT_TRUE(toggle()->isOn());
  sandbox.advance(3);  // the heads-up goes

  mark();
  ASSERT_TRUE(driver.tap(toggle()));
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  accepted("set-account-protect-status");
  EXPECT_FALSE(defaults().boolForKey(kUserDefaultsAccountProtectStatus));
  EXPECT_FALSE(toggle()->isOn());

  // The shell's prompt of an enterprise that requires protection switches it on, silently.
  auto prompt = UIAlertView::create("", "当前企业要求必须开启帐号保护，将自动为你开启帐号保护",
                                    std::weak_ptr<UIAlertViewDelegate>(appDelegate), "确定");
  prompt->setTag(1993);
  mark();
  appDelegate->alertViewClickedButtonAtIndex(*prompt, 0);
  accepted("set-account-protect-status");
  EXPECT_TRUE(defaults().boolForKey(kUserDefaultsAccountProtectStatus));
}

TEST_F(Mismatches, ALargeCroppedAvatarIsAcceptedAndARefusedOneSaysSo) {
  signInAs(colleague(27));
  auto profile = show(MyInfoViewController::create());
  accepted("get-contact-detail");
  profile->openAvatarView();
  driver.settle();
  auto browser = profile->browser();
  ASSERT_TRUE(browser);

  // A 2400-pixel crop full of detail: its JPEG alone would be over the server's body limit.
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
  UIImagePickerMediaInfo media;
  media.editedImage = noisePicture(2400, 2400);
  mark();
  browser->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, media);
  accepted("edit");
  const std::string avatar = VTSessionManager::sharedInstance().loginUserInfo().value("avatar", "");
  EXPECT_NE(avatar.find("/avatars/u10027/"), std::string::npos) << avatar;
  EXPECT_FALSE(browser->isProgressShowing());

  // A change the server refuses outright (a body over its limit) shows the server's words.
  mark();
  NSNotificationCenter::defaultCenter().postNotificationName(
      kNotifyModifyPersonalAvatar, "data:image/jpeg;base64," + std::string(1200 * 1024, 'A'));
  const Exchange refused = exchange("edit");
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(shownToast(), "请求内容过大");
  EXPECT_EQ(VTSessionManager::sharedInstance().loginUserInfo().value("avatar", ""), avatar) << "the old avatar stays";
}

TEST_F(Mismatches, MoreImPeopleThanOneRequestMayNameAllGetTheirNames) {
  signInAs(LocalAppServer::kDemoUserId);
  // Every user of the demo tenant among more unknown ids than the server answers at once.
  Value ids = Value::array();
  for (int i = 0; i < 600; ++i) ids.push_back("im-unknown-" + std::to_string(i));
  for (int i = 0; i <= 36; ++i) ids.push_back("im" + std::to_string(10000 + i));
  std::mutex mutex;
  std::optional<Value> records;
  WebService::setImUserRecordsReceiver([&](const Value& got) {
    std::lock_guard lock(mutex);
    records = got;
  });
  WebService::syncGetImUserInfo(ids);
  EXPECT_TRUE(sandbox.runUntil([&] {
    std::lock_guard lock(mutex);
    return records.has_value();
  }));
  WebService::setImUserRecordsReceiver(nullptr);
  ASSERT_TRUE(records);
  EXPECT_EQ(records->size(), 37u);
  accepted("get-im-user-info-v2");
}

TEST_F(Mismatches, APersonInNoDepartmentHasACard) {
  signInAs(LocalAppServer::kDemoUserId);
  onServerDatabase("UPDATE users SET department = NULL WHERE bmr_user_id = ?", {std::string(colleague(30))});
  auto card = ContactDetailViewController::create();
  card->setContact_id("31");
  mark();
  show(card);
  accepted("get-contact-detail");
  ASSERT_EQ(card->arrTenants().size(), 1u);
  bool named = false;
  bool phone = false;
  for (const Value& row : card->arrTbl()) {
    named = named || row.contains("name");
    phone = phone || row.contains("phone");
    EXPECT_FALSE(row.contains("org")) << row.dump();
  }
  EXPECT_TRUE(named);
  EXPECT_TRUE(phone);
}

// The server answers a refresh without a session "login expired" (code -1): a signed-out device whose
// network comes back asks nothing, and a signed-in one refreshes.
TEST_F(Mismatches, ANetworkThatComesBackRefreshesOnlyASignedInUser) {
  show(VTViewController::create());
  appDelegate->monitorNetwork();
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto loseAndRegain = [&] {
    Reachability::setOverride(Reachability::Status::NotReachable);
    ASSERT_TRUE(sandbox.runUntilIdle());
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    ASSERT_TRUE(sandbox.runUntilIdle());
  };

  mark();
  loseAndRegain();
  EXPECT_EQ(sentSinceMark("get-user-info"), 0u);
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();

  signInAs(colleague(31));
  loseAndRegain();
  const Value data = accepted("get-user-info");
  EXPECT_EQ(data["user_info"].value("bmr_user_id", ""), colleague(31));
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
}

// A refresh asked in one session and answered after another user signed in on the device leaves the
// new user's record and session alone.
TEST_F(Mismatches, ARefreshAnsweredAfterAnotherSignInChangesNothing) {
  show(VTViewController::create());
  signInAs(colleague(28));
  appDelegate->requestGetUserInfo(false);
  signInAs(colleague(29));  // its settling lets the first user's answer come in
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(defaults().stringForKey(kUserDefaultsBmrUserId), colleague(29));
  EXPECT_EQ(VTSessionManager::sharedInstance().loginUserInfo().value("bmr_user_id", ""), colleague(29));
  EXPECT_TRUE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(driver.frontAlert()) << driver.alertMessage();
}

// More events than one request may carry (a page's values can be large) reach the server in requests
// it takes; an event too large to go even alone is dropped instead of holding the log back for good.
TEST_F(Mismatches, AUsageEventLogLargerThanOneRequestReachesTheServer) {
  signInAs(colleague(32));
  const std::string text(30 * 1024, 'x');
  Utility::saveEvens("contract_page_event", Value{{"text", std::string(900 * 1024, 'y')}}, 0, 0, 0);
  for (int i = 0; i < 60; ++i) Utility::saveEvens("contract_page_event", Value{{"n", i}, {"text", text}}, 0, 0, 0);
  mark();
  appDelegate->startUploadEvent(false);
  for (int pass = 0; pass < 20 && appDelegate->isUploading(); ++pass) {
    ASSERT_TRUE(sandbox.runUntilIdle());
    sandbox.advance(5);
  }
  ASSERT_FALSE(appDelegate->isUploading());
  EXPECT_TRUE(Utility::oldestEvents(1).empty()) << "the log is delivered";
  EXPECT_GE(sentSinceMark("upload-events"), 2u);
  cfserver::Database db(cfserver::Database::pathIn(server().dataDir()));
  const auto row = db.queryOne(
      "SELECT COUNT(*), COUNT(DISTINCT json_extract(e.value, '$.event_value.n')) FROM events, "
      "json_each(events.payload, '$.events') e WHERE events.kind = 'events' AND "
      "json_extract(e.value, '$.event_id') = 'contract_page_event'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->integer(0), 60) << "each once, the one too large left out";
  EXPECT_EQ(row->integer(1), 60);
}

}  // namespace
