/*
 * Drives the signed-in user's own profile: rows from the stored user, the enterprise details
 * fetched below them, and the editors for name, sex and avatar. An edit goes from its editor to
 * the server, comes back into the stored user and is announced by a notification; the first
 * fixture counts these, and its tests wait for the count before they read the result. Loading the
 * details also stores the user but announces nothing, so the count stands for edits alone. A
 * second fixture scripts the server's answer to get five enterprises, and a last test checks the
 * text form of an avatar.
 */
#include "app/contacts/MyInfoViewController.h"

#include "app/contacts/ContactDetailCells.h"
#include "app/contacts/ModifyNameViewController.h"
#include "app/contacts/ModifySexViewController.h"
#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/core/UtilityKeys.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "tests/app/contacts/ProfileFixture.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

// A fresh fixture is built for each test, so the count of announcements starts at zero every time.
class OwnProfile : public SignedInScreenTest {
 protected:
  void SetUp() override {
    SignedInScreenTest::SetUp();
    // open() makes the screen by its nib name, so the storyboard has to be registered before that.
    MyInfoViewController::registerStoryboard();
    NSNotificationCenter::defaultCenter().addObserver(this, kLoginUserInfoChangedNotifcation,
                                                      [this](const NSNotification&) { ++changes; });
  }
  // Returns without waiting for the enterprise details. A test that needs them waits until
  // arrTbl() is filled; the first section can be read straight away from the stored user.
  void open() {
    screen = std::dynamic_pointer_cast<MyInfoViewController>(VTViewController::initFromNibNamed("MyInfoViewController"));
    ASSERT_TRUE(screen);
    push(screen);
  }
  // Reads the first section only: row 0 is the avatar, 1 the name, 2 the sex. The result is null
  // for a cell of another type.
  std::shared_ptr<MyInfoCell> row(NSInteger index) {
    return std::dynamic_pointer_cast<MyInfoCell>(
        screen->tblInfo()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(index, 0)));
  }
  Value info() { return VTSessionManager::sharedInstance().loginUserInfo(); }
  // The count runs from the start of the test, so a second edit in the same test waits for 2 and
  // not for 1 again.
  bool saved(int count) {
    return until([&] { return changes == count; });
  }
  // A plain red image of 40 by 40 pixels, as the scale is 1. The image has to be taken before the
  // context is ended, and each begin needs its end.
  std::shared_ptr<UIImage> picture() {
    UIGraphicsBeginImageContextWithOptions({40, 40}, true, 1);
    CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), UIColor::redColor());
    CGContextFillRect(UIGraphicsGetCurrentContext(), {{0, 0}, {40, 40}});
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
  }
  // The avatar screen, its picker answered with `image` as the cropped picture.
  std::shared_ptr<ProfilePhotoBrowser> pickAvatar(const std::shared_ptr<UIImage>& image) {
    // The avatar row pushes the browser. A null result means that the row or the browser was not
    // reached, so callers assert on it before going on.
    if (!driver.tap(row(0))) return nullptr;
    auto browser = std::dynamic_pointer_cast<ProfilePhotoBrowser>(nav->topViewController());
    if (!browser) return nullptr;
    // This picker is never presented; it only fills the delegate call's argument, so the upload
    // starts without going through the photo library.
    auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
    UIImagePickerMediaInfo media;
    media.editedImage = image;
    browser->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, media);
    return browser;
  }

  std::shared_ptr<MyInfoViewController> screen;
  // Announcements of a changed user since SetUp; the observer adds to it and saved() compares with
  // it.
  int changes = 0;
};

TEST_F(OwnProfile, TheFirstSectionShowsTheStoredUser) {
  // A sex of -1 means that none is set: the row shows "未设置" and the editor checks neither choice.
  // A stored 0 is a real value and shows "男".
  VTSessionManager::sharedInstance().setLoginUserInfo({{"name", "演示用户"}, {"sex", -1}, {"avatar", ""}});
  setOffline(true);  // no details: what is stored, nothing below
  open();
  EXPECT_TRUE(driver.findByText("我的资料"));
  EXPECT_EQ(screen->tblInfo()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(screen->tblInfo()->numberOfRowsInSection(1), 0);  // no enterprise details
  EXPECT_EQ(row(1)->lblValue()->text(), "演示用户");
  EXPECT_EQ(row(2)->lblValue()->text(), "未设置");
  EXPECT_TRUE(row(0)->imgvAvatar()->image());  // the drawn default
  EXPECT_DOUBLE_EQ(row(0)->frame().size.height, 64);
  EXPECT_DOUBLE_EQ(row(1)->frame().size.height, 54);
  // The second row starts exactly where the first, 64 high, ends, so there is no gap between them.
  EXPECT_DOUBLE_EQ(row(1)->frame().origin.y - row(0)->frame().origin.y, 64);
  EXPECT_TRUE(driver.saveScreenPNG("contacts/own-profile.png"));

  // Opening the editor works offline as well, since it starts from the stored value.
  ASSERT_TRUE(driver.tap(row(2)));
  auto editor = std::dynamic_pointer_cast<ModifySexViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  for (NSInteger i = 0; i < 2; ++i) {  // stored sex -1: no row checked
    auto cell = std::static_pointer_cast<ModifySexCell>(
        editor->tblSex()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(i, 0)));
    EXPECT_TRUE(cell->imgvSex()->isHidden());
  }
}

TEST_F(OwnProfile, TheEnterpriseDetailsComeFromTheServerReadOnly) {
  defaults().setString("1", kUserDefaultsContactId);  // as the sign-in stores it
  open();
  ASSERT_TRUE(until([&] { return !screen->arrTbl().empty(); }));
  const Value& rows = screen->arrTbl();
  EXPECT_EQ(rows[0], (Value{{"phone", "+8613800000000"}}));  // deciphered
  EXPECT_TRUE(rows.back().contains("org"));
  // The section has one row more than there are details, because the enterprise strip takes row 0.
  // Detail 0 therefore stands in row 1.
  EXPECT_EQ(screen->tblInfo()->numberOfRowsInSection(1), static_cast<NSInteger>(rows.size()) + 1);
  const auto strip = screen->tblInfo()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
  const auto first = screen->tblInfo()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(1, 1));
  EXPECT_DOUBLE_EQ(strip->frame().size.height, 50);
  EXPECT_DOUBLE_EQ(first->frame().size.height, 64);
  // The person card's strip and rows, in their own-profile mode.
  auto corp = std::dynamic_pointer_cast<CorpHeaderCell>(strip);
  ASSERT_TRUE(corp);
  EXPECT_TRUE(driver.findByText("企业信息（" + screen->arrTenants()[0].value("org_name", "") + "）"));
  auto phone = std::dynamic_pointer_cast<ContactDetailCell>(first);
  ASSERT_TRUE(phone);
  EXPECT_EQ(phone->lblDes()->text(), "手机号");
  EXPECT_EQ(phone->lblName()->text(), "+8613800000000");
  // No minus one here: the strip shifts the details down by one, so the last of, say, 5 details is
  // in row 5.
  const NSInteger last = static_cast<NSInteger>(rows.size());
  auto department = std::dynamic_pointer_cast<ContactDetailCell>(
      screen->tblInfo()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(last, 1)));
  ASSERT_TRUE(department);
  const std::string path = rows.back()["org"];
  EXPECT_EQ(department->lblDes()->text(), "部门");
  // Only the last department of the path is shown: "A-B-C" gives "C", and a path without a dash is
  // shown whole.
  EXPECT_EQ(department->lblName()->text(), path.substr(path.rfind('-') == std::string::npos ? 0 : path.rfind('-') + 1));
  EXPECT_EQ(department->accessoryType(), UITableViewCellAccessoryNone);
  EXPECT_EQ(info()["name"], "演示用户");  // the detail's first record is stored as the user's
  EXPECT_EQ(changes, 0);                // without an announcement
  EXPECT_TRUE(driver.saveScreenPNG("contacts/own-profile-details.png"));

  // One enterprise: a tap on a strip button that names no enterprise changes nothing.
  auto button = UIButton::buttonWithType(UIButtonTypeCustom);
  // A strip button's tag is 999 plus the index of its enterprise. This one names index 5 where
  // there is one enterprise, so the choice has to stay at 0.
  button->setTag(999 + 5);
  screen->actionTenantChange(*button);
  EXPECT_EQ(screen->tenantIndex(), 0u);
}

// Without the stored contact id the screen falls back on the account id, has to get the same
// person's details, and must not report that the contact does not exist.
TEST_F(OwnProfile, WithoutAStoredUserIdTheDetailsAreAskedForByAccountId) {
  defaults().removeObjectForKey(kUserDefaultsContactId);
  open();
  ASSERT_TRUE(until([&] { return !screen->arrTbl().empty(); }));
  EXPECT_EQ(screen->arrTbl()[0], (Value{{"phone", "+8613800000000"}}));
  EXPECT_FALSE(driver.findByText("该联系人不存在"));
}

TEST_F(OwnProfile, ANameChangeRoundTripsThroughTheServerWithItsSpaces) {
  open();
  ASSERT_TRUE(driver.tap(row(1)));
  auto editor = std::dynamic_pointer_cast<ModifyNameViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->txtf_name()->text(), "演示用户");
  // The editor opens with the stored name in it, so the field is emptied before the new one is
  // typed.
  ASSERT_TRUE(driver.clear(editor->txtf_name()));
  // The leading and the inner space are part of the name and have to come back from the server
  // unchanged.
  ASSERT_TRUE(driver.type(editor->txtf_name(), " 新 名"));
  ASSERT_TRUE(driver.tapText("完成"));
  ASSERT_TRUE(saved(1));
  // The editor closes itself once the save has succeeded.
  EXPECT_EQ(nav->topViewController(), screen);
  EXPECT_EQ(info()["name"], " 新 名");
  EXPECT_EQ(info()["sex"], 1);  // the stored sex went with it
  // The drawn avatar shows the name: its new address comes with the rename (the old one is cached).
  EXPECT_EQ(info()["avatar"], server.baseURL() + "/avatars/u10000.svg?v=1");
  EXPECT_EQ(row(1)->lblValue()->text(), " 新 名");
  EXPECT_TRUE(driver.findByText("保存成功"));
}

TEST_F(OwnProfile, ANameOfBlanksStaysInTheEditorAndLongTextIsCut) {
  open();
  ASSERT_TRUE(driver.tap(row(1)));
  auto editor = std::dynamic_pointer_cast<ModifyNameViewController>(nav->topViewController());
  ASSERT_TRUE(editor);
  ASSERT_TRUE(driver.clear(editor->txtf_name()));
  // Blanks alone are refused in the editor, before anything is sent: a message appears, the editor
  // stays open, and the count of changes is still 0 at the end.
  ASSERT_TRUE(driver.type(editor->txtf_name(), "   "));
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_TRUE(driver.findByText("用户姓名不能为空白"));
  EXPECT_EQ(nav->topViewController(), editor);

  ASSERT_TRUE(driver.clear(editor->txtf_name()));
  // These are 22 characters, of which the last two are cut. The limit of 20 counts characters and
  // not bytes, as each of these takes three bytes in UTF-8.
  ASSERT_TRUE(driver.type(editor->txtf_name(), "一二三四五六七八九十一二三四五六七八九十多出"));
  EXPECT_EQ(editor->txtf_name()->text(), "一二三四五六七八九十一二三四五六七八九十");
  // Setting the text in code does not report a change by itself, so the handler is called by hand.
  // Of the 26 letters the first 20 stay, "a" to "t".
  editor->txtf_name()->setText("abcdefghijklmnopqrstuvwxyz");  // pasted whole
  editor->textFieldDidChange();
  EXPECT_EQ(editor->txtf_name()->text(), "abcdefghijklmnopqrst");
  EXPECT_EQ(changes, 0);
}

TEST_F(OwnProfile, ChoosingTheSexSendsItEvenWhenUnchanged) {
  open();
  // Both rounds choose the same row. The first changes the stored sex from 1 to 0, the second
  // picks 0 again, and still each has to reach the server and be announced.
  for (const auto& [rowIndex, shown, count] : {std::tuple{0, "男", 1}, std::tuple{0, "男", 2}}) {
    ASSERT_TRUE(driver.tap(row(2)));
    auto editor = std::dynamic_pointer_cast<ModifySexViewController>(nav->topViewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(driver.tap(editor->tblSex()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(rowIndex, 0))));
    ASSERT_TRUE(saved(count));
    EXPECT_EQ(row(2)->lblValue()->text(), shown);
    EXPECT_EQ(info()["sex"], 0);
    sandbox.advance(3);  // the tip goes
  }
}

TEST_F(OwnProfile, AnAvatarChangeStoresTheServersAddressAndTheBrowserShowsIt) {
  open();
  auto browser = pickAvatar(picture());
  ASSERT_TRUE(browser);
  // The progress shows as soon as the picture is handed over, before the server has answered.
  EXPECT_TRUE(browser->isProgressShowing());
  EXPECT_TRUE(driver.findByText("正在上传头像"));
  ASSERT_TRUE(saved(1));
  const std::string avatar = info()["avatar"];
  // Tests for a beginning: rfind from position 0 can match only there. The rest of the address is
  // the server's to choose, so it is not compared.
  EXPECT_EQ(avatar.rfind(server.baseURL() + "/avatars/u10000/", 0), 0u) << avatar;
  EXPECT_FALSE(browser->isProgressShowing());
  // The browser now loads the picture from the server's address and no longer shows just the local
  // copy.
  EXPECT_EQ(UIImageView_WebCache::imageURL(*browser->imageView()), avatar);
  // The encoded picture is held only for the upload and is dropped once it has been saved.
  EXPECT_TRUE(screen->strBase64Avatar().empty());
  EXPECT_EQ(info()["name"], "演示用户");
}

TEST_F(OwnProfile, AFailedAvatarChangeFreesTheBrowserAndKeepsTheOldPicture) {
  open();
  // The details also write the stored user, so they have to be in before the old avatar is noted
  // and the network goes; otherwise the comparison could see that write.
  ASSERT_TRUE(until([&] { return !screen->arrTbl().empty(); }));
  const Value before = info()["avatar"];
  setOffline(true);
  auto browser = pickAvatar(picture());
  ASSERT_TRUE(browser);
  // A failed upload announces nothing, so there is no count to wait for; the sandbox runs until no
  // work is left.
  sandbox.runUntilIdle();
  EXPECT_FALSE(browser->isProgressShowing());
  EXPECT_EQ(info()["avatar"], before);
  EXPECT_EQ(changes, 0);
  // The back button has to work again after the failure, or the user would be stuck behind the
  // progress.
  EXPECT_TRUE(driver.tap(browser->backBtn()));
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(OwnProfile, TheAvatarScreensMoreButtonOffersPhotosAndExplainsARefusal) {
  open();
  ASSERT_TRUE(driver.tap(row(0)));
  auto browser = std::dynamic_pointer_cast<ProfilePhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(driver.findByText("个人头像"));
  auto more = browser->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(more);

  // Both ways to a picture are closed first, so one sheet can show a refusal with a way to the
  // settings and then a camera choice that does nothing.
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
  CameraDevice::setNoCamera();
  browser->moreAction();
  driver.settle();
  ASSERT_TRUE(driver.pressAlertButton("从手机相册选择"));
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。");
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  // Opened addresses are recorded by the application object, and the last one is what the button
  // just asked for.
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), UIApplicationOpenSettingsURLString);

  browser->moreAction();
  driver.settle();
  ASSERT_TRUE(driver.pressAlertButton("拍照"));  // no camera: nothing opens
  EXPECT_FALSE(driver.frontAlert());
  EXPECT_FALSE(browser->presentedViewController());

  // The access is read anew at each choice, so the same browser now gets its picker.
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
  browser->moreAction();
  driver.settle();
  ASSERT_TRUE(driver.pressAlertButton("从手机相册选择"));
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(browser->presentedViewController());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->allowsEditing());
  picker->cancel();  // cancelling sends nothing and shows no progress
  driver.settle();
  EXPECT_FALSE(browser->isProgressShowing());
  EXPECT_EQ(changes, 0);
  // The camera's state and the opened addresses are shared by the whole process and would leak
  // into later tests.
  CameraDevice::reset();
  UIApplication::sharedApplication().reset();
}

// A user of five enterprises: one tab each on the person card's strip, the later ones reached by
// scrolling it.
class OwnProfileOfManyEnterprises : public AppSandboxTest {
 protected:
  // There is no sign-in here: the user id and the stored user are written directly, and the
  // server's answer is scripted in the test. The network is declared reachable, so the result does
  // not depend on the machine's own connection.
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setString("u1", kUserDefaultsBmrUserId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"name", "演示用户"}, {"sex", 1}, {"avatar", ""}});
    MyInfoViewController::registerStoryboard();
  }
  // Work still under way is finished while the server and the driver exist, as both are destroyed
  // after this. The network override is lifted only then.
  void TearDown() override {
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
  }
  FakeAppServer server;
  UIDriver driver;
};

TEST_F(OwnProfileOfManyEnterprises, EveryEnterpriseHasATabTheLastReachedByScrolling) {
  Value details = Value::array();
  for (int i = 0; i < 5; ++i) {
    // Each record differs by its number, so the tab that was tapped can be told from the row it
    // fills. The department is a chain linked by pid: "d4" hangs under "r4", whose own pid is
    // empty.
    const std::string n = std::to_string(i);
    details.push_back({{"name", "演示用户"}, {"sex", 1}, {"avatar", ""}, {"org_name", "澄帆第" + n + "置业有限公司"},
                       {"post", "岗位" + n},
                       {"org", {{{"id", "r" + n}, {"pid", ""}, {"name", "企业" + n}},
                                {{"id", "d" + n}, {"pid", "r" + n}, {"name", "部门" + n}}}}});
  }
  // The handler keeps its own copy of the details, so it does not depend on the local variable.
  server.on("get-contact-detail", [details](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"details", details}});
  });
  auto screen = std::dynamic_pointer_cast<MyInfoViewController>(VTViewController::initFromNibNamed("MyInfoViewController"));
  ASSERT_TRUE(screen);
  auto stack = UINavigationController::create(VTViewController::create());
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  stack->pushViewController(screen, false);
  // Five enterprises have to be in before the strip's tabs can be looked for.
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrTenants().size() == 5; }));
  driver.settle();
  auto strip = std::dynamic_pointer_cast<CorpHeaderCell>(
      screen->tblInfo()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1)));
  ASSERT_TRUE(strip);
  std::shared_ptr<UIButton> last;
  // The tabs carry 999 plus their index, so the fifth has tag 1003. Any other subview of the strip
  // is passed over by its tag.
  for (const auto& view : strip->scrollTenants()->subviews()) {
    if (view->tag() == 999 + 4) last = std::dynamic_pointer_cast<UIButton>(view);
  }
  ASSERT_TRUE(last);
  // The tab's right edge has to lie beyond the visible width, or the test would not need to
  // scroll, and within the content, or no scrolling would reach it.
  const CGFloat width = strip->scrollTenants()->bounds().size.width;
  EXPECT_GT(CGRectGetMaxX(last->frame()), width) << "off screen at first";
  EXPECT_GE(strip->scrollTenants()->contentSize().width, CGRectGetMaxX(last->frame()));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/own-profile-five.png"));

  // The furthest offset is the content's width less the visible width: 900 of content in a strip
  // of 320 would scroll by 580.
  strip->scrollTenants()->setContentOffset({strip->scrollTenants()->contentSize().width - width, 0}, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(last));
  // The choice moves to index 4 and the rows follow it. These records have no phone, so the post
  // is the first row.
  EXPECT_EQ(screen->tenantIndex(), 4u);
  EXPECT_EQ(screen->arrTbl()[0], (Value{{"post", "岗位4"}}));
}

TEST(AvatarHandOver, TheTextIsAJpegDataAddressWithoutLineBreaks) {
  // 200 bytes make 67 groups of three, the last one padded, and each group gives 4 characters: 67
  // * 4 = 268. That is longer than the usual line of encoded text, so an encoder that wraps its
  // lines would be noticed.
  const Data jpeg(200, 0xFF);
  const std::string text = ProfilePhotoBrowser::handOverText(jpeg);
  EXPECT_EQ(text.rfind("data:image/jpeg;base64,", 0), 0u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.size(), std::string("data:image/jpeg;base64,").size() + 268);
}

}  // namespace
