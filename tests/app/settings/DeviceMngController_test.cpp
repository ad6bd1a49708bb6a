/*
 * Drives the device list and the rename screen reached from it against a fake server. Opening
 * fetches the list; deleting or renaming sends a request, and the tests check that a row changes
 * only after the server has agreed. Refusals, server failures, a missing connection and an
 * unreachable host each have to leave the rows as they were. The fixture installs successful
 * answers first, and a test replaces the one it wants to differ.
 */
#include "app/settings/DeviceMngController.h"

#include "app/settings/DeviceMngCell.h"
#include "app/settings/ModifyDeviceViewController.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTKeys.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/settings/AccountSecurityFixture.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {

// One list covers several shapes of record: the first has all values plus a field the screen does
// not know, the second a number as id, no name and an empty system version.
Value twoDevices() {
  return Value::array({{{"device_id", "d1"}, {"device_name", "工作手机"}, {"os_version", "iOS 12.1"}, {"x", 7}},
                       {{"device_id", 2}, {"os_version", ""}}});
}

class DeviceScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    list(Value{{"code", 1}, {"devices", twoDevices()}});
    onDelete(FakeAppServer::success({{"code", 1}}));
    onRename(FakeAppServer::success({{"code", 1}}));
  }
  void list(const Value& data) {
    // The answer is captured by value because the handler runs long after this call has returned.
    server.on("get-device-list", [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  void onDelete(FakeAppServer::Reply reply) {
    server.on("del-device", [reply](const FakeAppServer::Request&) { return reply; });
  }
  void onRename(FakeAppServer::Reply reply) {
    server.on("update-device", [reply](const FakeAppServer::Request&) { return reply; });
  }
  void open() {
    screen = DeviceMngController::create();
    push(screen);
    // Counts the list requests over the whole test, so a second open() waits for its own request
    // and is not satisfied by the first one.
    settle("get-device-list", ++lists);
  }
  std::shared_ptr<DeviceMngCell> row(NSInteger index) {
    return std::static_pointer_cast<DeviceMngCell>(
        screen->tblDevice()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0)));
  }
  NSInteger rows() { return screen->tblDevice()->numberOfRowsInSection(0); }
  // The row's delete button, as a left swipe shows it.
  bool deleteRow(NSInteger index) {
    // Answers false when the swipe or the tap on the button fails, so callers can assert on it.
    if (!driver.swipe(row(index), UISwipeGestureRecognizerDirectionLeft)) return false;
    return driver.tapText("删除");
  }
  std::shared_ptr<ModifyDeviceViewController> openRename(NSInteger index) {
    // Null means that the tap failed or that something other than the rename screen came up.
    if (!driver.tap(row(index))) return nullptr;
    return std::dynamic_pointer_cast<ModifyDeviceViewController>(nav->topViewController());
  }

  std::shared_ptr<DeviceMngController> screen;
  std::size_t lists = 0;
};

TEST_F(DeviceScreen, TheListShowsTheServersDevicesWithUnknownForMissingValues) {
  open();
  EXPECT_EQ(server.lastRequest("get-device-list")->body["bmr_user_id"], "42");
  ASSERT_EQ(rows(), 2);
  EXPECT_EQ(row(0)->lblPhoneName()->text(), "工作手机");
  EXPECT_EQ(row(0)->lblPhoneOs()->text(), "iOS 12.1");
  EXPECT_EQ(row(1)->lblPhoneName()->text(), "未知");
  EXPECT_EQ(row(1)->lblPhoneOs()->text(), "未知");
  EXPECT_TRUE(driver.findByText("常用设备：你可以删除列表中的设备，删除后在该设备登录时需要进行身份验证"));
  // The spacing around the text already takes 20 points, so anything above that means the text has
  // a height.
  EXPECT_GT(screen->configHeaderView(nullptr), 20);
  EXPECT_TRUE(driver.findByText("设备管理"));
}

TEST_F(DeviceScreen, NoDevicesMeansNoRowsAndNoHeader) {
  // An empty list, a missing one, a value that is not a list and a refusal that still carries
  // devices must all end the same way.
  const Value answers[] = {
      Value{{"code", 1}, {"devices", Value::array()}},
      Value{{"code", 1}},
      Value{{"code", 1}, {"devices", "none"}},
      Value{{"code", 0}, {"devices", twoDevices()}},  // refused: the list stays empty
  };
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.dump());
    list(answer);
    open();
    EXPECT_EQ(rows(), 0);
    // A height of 0.1 is what the screen answers when there is no header to show.
    EXPECT_DOUBLE_EQ(screen->configHeaderView(nullptr), 0.1);
    EXPECT_FALSE(driver.findByText("常用设备：你可以删除列表中的设备，删除后在该设备登录时需要进行身份验证"));
  }
}

TEST_F(DeviceScreen, OfflineTheListIsNotAsked) {
  setOffline(true);
  // Pushed by hand, because open() would wait for a list request that is never sent.
  screen = DeviceMngController::create();
  push(screen);
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DeviceScreen, EditModeTogglesTheRightButton) {
  open();
  ASSERT_TRUE(driver.tapText("编辑"));
  EXPECT_TRUE(screen->isEdit());
  EXPECT_TRUE(screen->tblDevice()->isEditing());
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_FALSE(screen->tblDevice()->isEditing());
  EXPECT_TRUE(driver.findByText("编辑"));
}

TEST_F(DeviceScreen, ADeletedDeviceLeavesTheList) {
  open();
  ASSERT_TRUE(deleteRow(0));
  settle("del-device");
  const auto request = server.lastRequest("del-device");
  EXPECT_EQ(request->body["device_id"], "d1");
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  ASSERT_EQ(rows(), 1);
  // The second device has moved up to index 0, which is why the next deletion uses the same index.
  EXPECT_EQ(row(0)->lblPhoneName()->text(), "未知");

  ASSERT_TRUE(deleteRow(0));
  settle("del-device", 2);
  EXPECT_EQ(server.lastRequest("del-device")->body["device_id"], "2");  // a number id goes as text
  EXPECT_EQ(rows(), 0);
  EXPECT_DOUBLE_EQ(screen->configHeaderView(nullptr), 0.1);
}

TEST_F(DeviceScreen, AFailedDeletionKeepsTheRow) {
  const struct {
    const char* name;
    FakeAppServer::Reply reply;
    const char* toast;  // null: no text at all
  } cases[] = {
      {"refused", FakeAppServer::success({{"code", 2}, {"message", "当前设备不能删除"}}), "当前设备不能删除"},
      {"refused silently", FakeAppServer::success({{"code", 2}, {"message", ""}}), nullptr},
      {"failed", FakeAppServer::failure("稍后再试"), "稍后再试"},
  };
  // The server's record of deletions runs on over the cases, so the number to wait for does too.
  std::size_t deletions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onDelete(c.reply);
    open();
    ASSERT_TRUE(deleteRow(0));
    settle("del-device", ++deletions);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(row(0)->lblPhoneName()->text(), "工作手机");
    if (c.toast) {
      EXPECT_TRUE(driver.findByText(c.toast));
    }
    // This text is kept for a request that never reached the server; a refusal or failure shows
    // the server's own message, or none when that is empty.
    EXPECT_FALSE(driver.findByText("删除失败"));
  }
}

TEST_F(DeviceScreen, DeletingOfflineOrWithoutTheServer) {
  open();
  setOffline(true);
  ASSERT_TRUE(deleteRow(1));
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  EXPECT_TRUE(server.requestsFor("del-device").empty());
  EXPECT_EQ(rows(), 2);

  sandbox.advance(4);  // toasts queue: let the first one go
  setOffline(false);
  // The device is online again but nothing listens at this host, so the request goes out and fails
  // on the way, unlike the offline case, where none is sent.
  setBmr_Host(closedHost());
  ASSERT_TRUE(deleteRow(1));
  // No server records this request, so there is no count to wait for and the toast itself is
  // awaited.
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("删除失败") != nullptr; }));
  EXPECT_EQ(rows(), 2);
}

TEST_F(DeviceScreen, RenamingSendsTheNameWithoutBlanksAndUpdatesTheRow) {
  open();
  auto rename = openRename(0);
  ASSERT_TRUE(rename);
  EXPECT_EQ(rename->txtf_name()->text(), "工作手机");
  EXPECT_EQ(rename->deviceId(), "d1");
  // The field opens with the current name, so it is emptied to make the sent name exactly what is
  // typed.
  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  ASSERT_TRUE(driver.type(rename->txtf_name(), " My  Phone 2 "));
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_EQ(nav->topViewController(), screen);  // leaves at once
  settle("update-device");
  const auto request = server.lastRequest("update-device");
  // Blanks inside the name go as well as those at its ends: " My  Phone 2 " is sent as "MyPhone2".
  EXPECT_EQ(request->body["device_name"], "MyPhone2");
  EXPECT_EQ(request->body["device_id"], "d1");
  EXPECT_TRUE(driver.findByText("修改设备名称成功"));
  EXPECT_EQ(row(0)->lblPhoneName()->text(), "MyPhone2");
  EXPECT_EQ(screen->arrDevice()[0]["x"], 7);  // the rest of the record stays
}

TEST_F(DeviceScreen, AnUnknownNameReachesTheRenameScreenEmpty) {
  open();
  auto rename = openRename(1);
  ASSERT_TRUE(rename);
  // The list shows 未知 for this device, but that placeholder must not turn up as an editable name.
  EXPECT_EQ(rename->txtf_name()->text(), "");
  EXPECT_EQ(rename->deviceId(), "2");
}

TEST_F(DeviceScreen, ANameOfBlanksIsRefusedOnTheSpot) {
  open();
  auto rename = openRename(0);
  ASSERT_TRUE(rename);
  ASSERT_TRUE(driver.clear(rename->txtf_name()));
  ASSERT_TRUE(driver.type(rename->txtf_name(), "   "));
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_TRUE(driver.findByText("设备名称不能为空"));
  EXPECT_EQ(nav->topViewController(), rename);
  // Lets a request that was wrongly started reach the server before the record is checked.
  sandbox.runUntilIdle();
  EXPECT_TRUE(server.requestsFor("update-device").empty());
}

TEST_F(DeviceScreen, ARenameThatDoesNotReachTheServerKeepsTheOldName) {
  open();
  // Set after opening, which works because the answer is looked up when the rename request
  // arrives.
  onRename(FakeAppServer::success({{"code", 0}, {"message", "名称重复"}}));
  auto rename = openRename(0);
  ASSERT_TRUE(rename);
  ASSERT_TRUE(driver.type(rename->txtf_name(), "X"));
  ASSERT_TRUE(driver.tapText("完成"));
  settle("update-device");
  EXPECT_TRUE(driver.findByText("名称重复"));
  EXPECT_EQ(row(0)->lblPhoneName()->text(), "工作手机");

  sandbox.advance(4);  // toasts queue: let the first one go
  setOffline(true);
  rename = openRename(0);
  ASSERT_TRUE(rename);
  ASSERT_TRUE(driver.type(rename->txtf_name(), "Y"));
  ASSERT_TRUE(driver.tapText("完成"));
  // The rename screen closes at once even offline, and the message then shows over the list.
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  // The one request is the refused rename from before; the offline attempt adds none.
  EXPECT_EQ(server.requestsFor("update-device").size(), 1u);
  EXPECT_EQ(row(0)->lblPhoneName()->text(), "工作手机");
}

TEST_F(DeviceScreen, TheNameStopsAtThirtyCharacters) {
  open();
  auto rename = openRename(1);
  ASSERT_TRUE(rename);
  auto field = rename->txtf_name();
  const std::string thirty = "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十";
  ASSERT_TRUE(driver.type(field, thirty));
  ASSERT_TRUE(driver.type(field, "多"));
  EXPECT_EQ(field->text(), thirty);  // typing at the limit does nothing
  // Removing one character leaves 29, so the next one fits again and lands at index 29, the last
  // place.
  field->deleteBackward();
  ASSERT_TRUE(driver.type(field, "尾"));
  // The limit counts UTF-16 units, not bytes: each of these characters is one unit but three bytes
  // in UTF-8.
  EXPECT_EQ(NSStringUtf16::length(field->text()), 30u);
  EXPECT_EQ(NSStringUtf16::substringFromIndex(field->text(), 29), "尾");

  ASSERT_TRUE(driver.clear(field));
  field->insertText(thirty + "0123456789");  // a paste of 40
  EXPECT_EQ(field->text(), thirty);

  // A composition is left alone until it is committed, then cut.
  ASSERT_TRUE(driver.clear(field));
  field->insertText("abcdefghijklmnopqrstuvwxyz12");
  field->setMarkedText("zhongwen", NSMakeRange(8, 0));
  // The 28 characters inserted and the 8 being composed make 36, which may exceed the limit while
  // the composition is open.
  EXPECT_EQ(NSStringUtf16::length(field->text()), 36u);
  field->unmarkText();
  // The change handler is called by hand after the commit; it cuts the 36 characters down to 30.
  rename->textFieldDidChange();
  EXPECT_EQ(NSStringUtf16::length(field->text()), 30u);
}

// The header text and the rows keep their places at the narrow and the wide phone; the header grows
// with the text it wraps.
TEST_F(DeviceScreen, TheHeaderAndRowsFitAtEveryWidth) {
  // The first device is the one in hand: its row carries the mark beside its name.
  NSUserDefaults::standardUserDefaults().setString("d1", kCacheDeviceId);
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    // The search is confined to one row, so the mark of the first device cannot be mistaken for
    // one in the second.
    ASSERT_TRUE(driver.findByText(DeviceMngCell::kThisDevice, {row(0).get()}));
    EXPECT_FALSE(driver.findByText(DeviceMngCell::kThisDevice, {row(1).get()}));
    // The name has to end before the mark begins, also on the narrow phone.
    EXPECT_LE(CGRectGetMaxX(row(0)->lblPhoneName()->frame()), CGRectGetMinX(row(0)->lblThisDevice()->frame()));
    expectCleanLayout();
    auto header = std::dynamic_pointer_cast<UILabel>(
        driver.findByText("常用设备：你可以删除列表中的设备，删除后在该设备登录时需要进行身份验证"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->frame().origin, CGPointMake(20, 15));
    // A margin of 20 on both sides gives the text 280 points at width 320 and 374 at width 414.
    EXPECT_EQ(header->frame().size.width, W - 40);
    // The header's height follows the wrapped text: 15 points above it, its own height and 5
    // below.
    EXPECT_EQ(screen->configHeaderView(nullptr), 15 + header->frame().size.height + 5);
    EXPECT_EQ(header->textColor(), UIColor_HexRGB::colorFromHexRGB(Value("666666")));
    EXPECT_EQ(screen->tblDevice()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 0)).size.height, 50);
    EXPECT_TRUE(driver.saveScreenPNG("settings/devices-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

}  // namespace
