// The shake-feedback form opened by the shell: text limit, picture tiles, the pickers and the
// commit against the real local app server, whose object storage receives the pictures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/core/AliyunOssMng.h"
#include "app/core/BmrHost.h"
#include "app/core/LocalImageMng.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/scan/FeedbackController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// One server for the binary: starting it is the slow part.
LocalAppServer& localServer() {
  // Built on the first call and shared by every test here, so stored feedback piles up; tests
  // compare with a count taken beforehand.
  static LocalAppServer server;
  return server;
}

// Opens the feedback form through the app delegate, over a plain screen in a navigation stack,
// with a signed-in user and Wi-Fi. openForm() must come before tile() and commit(), which use
// `form`. An accepted commit leaves two traces on the server: a database row, read by
// storedFeedback(), and a file for each picture, found by objectPath(). The two arrive separately,
// so tests wait for each.
class FeedbackForm : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // Uploads go to the server's test bucket; requests go to it as the tenant's host.
    pointUploadsAt(localServer());
    setBmr_Host(localServer().baseURL());
    NSUserDefaults::standardUserDefaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
    localServer().signInDevice(LocalAppServer::kDemoUserId);
    VTSessionManager::sharedInstance().setLogined(true);
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    screen = UIViewController::create();
    auto stack = UINavigationController::create(screen);
    stack->navigationBar().setTranslucent(false);
    delegate->setWindow(driver.showInWindow(stack));
  }
  // Pending work runs out first, while the network state and the delegate it may use are still in
  // place. The camera, the permissions and the network state are shared by the whole process and
  // would otherwise carry over into the next test.
  void TearDown() override {
    sandbox.runUntilIdle();
    CameraDevice::reset();
    CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    Reachability::setOverride(std::nullopt);
    setBmr_public_host("");
    UIApplication::sharedApplication().reset();
  }

  // The delegate makes the form, so it is fetched from there once the popup has settled. The check
  // is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value; on
  // failure the caller gets null.
  std::shared_ptr<FeedbackController> openForm() {
    delegate->showFeedbackView();
    driver.settle();
    form = std::dynamic_pointer_cast<FeedbackController>(delegate->feedBackVC());
    EXPECT_TRUE(form);
    return form;
  }
  static std::shared_ptr<UIImage> picture(double shade) {
    return UIImage::imageWithColor(UIColor(shade, 0.5, 0.2, 1), {40, 30}, 1);
  }
  // Looks inside the form alone and gives null when it has no such tile, which is how tests check
  // that one is gone.
  std::shared_ptr<UIView> tile(const std::string& id) { return driver.findByAccessibilityId(id, {form->view().get()}); }
  // The toast in sight, on the form or where it went when the form closed.
  std::string toast() const { return driver.shownToast(); }
  // Feedback rows the server stored, oldest first.
  std::vector<Value> storedFeedback() const {
    std::vector<Value> rows;
    sqlite3* db = nullptr;
    // Reads the server's database directly, without writing. SQLite can hand back a handle even
    // when opening fails, so that path closes it too. If the query cannot be prepared, the
    // statement stays null, stepping it yields no row, and the result is empty, just as when
    // nothing is stored.
    if (sqlite3_open_v2((localServer().dataDir() + "/chengfan.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      return rows;
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT payload FROM events WHERE kind = 'feedback' ORDER BY id", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      // The text belongs to the statement and is lost at the next step, so it is parsed here and
      // now.
      rows.push_back(Value::parse(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
  }
  static std::vector<std::string> jobFiles() {
    std::vector<std::string> jobs;
    const auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(LocalImageMng::createImageSavePath());
    for (const auto& name : names.value_or(std::vector<std::string>())) {
      if (name.rfind("uploadImage_", 0) == 0) jobs.push_back(name);
    }
    return jobs;
  }
  // Where the server keeps an uploaded picture; the part from /objects/ on is the same as in the
  // address sent with the feedback.
  static std::string objectPath(const std::string& localId) {
    return localServer().dataDir() + "/objects/" + kLocalObjectBucket + "/0000/bmr/upload/20000/" + localId;
  }
  // Typing adds to what is in the field, so a second use needs driver.clear() first. A failed
  // ASSERT leaves this helper but not the test that called it.
  void commit(const std::string& text) {
    ASSERT_TRUE(driver.type(form->textViewFeedback(), text));
    ASSERT_TRUE(driver.tap(form->btnCommit()));
  }

  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
  std::shared_ptr<UIViewController> screen;
  // Held by the fixture too, so the local ids can still be read after the delegate has closed the
  // popup.
  std::shared_ptr<FeedbackController> form;
};

TEST_F(FeedbackForm, OpensWithTheScreenshotAndTheAddTileAndKeepsAtMostThreePictures) {
  openForm();
  ASSERT_EQ(form->pictures().size(), 1u);
  EXPECT_TRUE(tile("feedback.picture.0"));
  EXPECT_TRUE(tile("feedback.add"));
  EXPECT_TRUE(driver.saveScreenPNG("feedback_form.png"));

  // The screenshot is there already, so two more make three, the limit.
  form->configSelectImage({picture(0.1), picture(0.2)});
  EXPECT_FALSE(tile("feedback.add")) << "three pictures: no add tile";
  // Deleting the first brings the add tile back and renumbers the rest.
  const auto second = form->pictures()[1];
  // Of the screenshot, 0.1 and 0.2 the first goes, and 0.1 moves from index 1 to 0. It was
  // remembered beforehand to prove that the pictures move up in order.
  ASSERT_TRUE(driver.tap(tile("feedback.delete.0")));
  ASSERT_EQ(form->pictures().size(), 2u);
  EXPECT_EQ(form->pictures()[0], second);
  EXPECT_TRUE(tile("feedback.add"));
  EXPECT_FALSE(tile("feedback.delete.2"));

  // The first remaining picture opens the browser on itself.
  ASSERT_TRUE(driver.tap(tile("feedback.picture.0")));
  auto shown = std::dynamic_pointer_cast<UINavigationController>(screen->navigationController()->presentedViewController());
  ASSERT_TRUE(shown);
  auto browser = std::dynamic_pointer_cast<PhotoBrowser>(shown->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(browser->currentIndex(), 0u);
  EXPECT_EQ(browser->numberOfPhotos(), 2u);
  EXPECT_EQ(form->photoBrowserPhotoAtIndex(*browser, 0)->image, second);
}

TEST_F(FeedbackForm, TheAlbumAllowsWhatIsLeftAndADeniedAlbumAsksForTheSettings) {
  openForm();
  form->configSelectImage({picture(0.3)});
  ASSERT_TRUE(driver.tap(tile("feedback.add")));
  ASSERT_TRUE(driver.pressAlertButton(FeedbackController::kFromAlbum));
  auto picker = std::dynamic_pointer_cast<PhotoPickerController>(screen->navigationController()->presentedViewController());
  ASSERT_TRUE(picker);
  // The screenshot and the added picture take two of the three places, so the album may hand over
  // 3 - 2 = 1.
  EXPECT_EQ(picker->maxImagesCount(), 1);
  EXPECT_FALSE(picker->allowTakePicture());
  picker->dismissViewControllerAnimated(false);
  driver.settle();

  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
  ASSERT_TRUE(driver.tap(tile("feedback.add")));
  ASSERT_TRUE(driver.pressAlertButton(FeedbackController::kFromAlbum));
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。");
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), UIApplicationOpenSettingsURLString);
}

TEST_F(FeedbackForm, TakingAPhotoNeedsACameraAndItsPermission) {
  openForm();
  const auto presented = [&] { return screen->navigationController()->presentedViewController(); };
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusDenied);
  ASSERT_TRUE(driver.tap(tile("feedback.add")));
  ASSERT_TRUE(driver.pressAlertButton(FeedbackController::kTakePhoto));
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。");
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  EXPECT_FALSE(presented());

  // Permission is given back, so that the missing camera is the one reason left for nothing
  // opening.
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
  CameraDevice::setNoCamera();
  ASSERT_TRUE(driver.tap(tile("feedback.add")));
  ASSERT_TRUE(driver.pressAlertButton(FeedbackController::kTakePhoto));
  EXPECT_FALSE(presented()) << "no camera: nothing opens";

  CameraDevice::setSource(GStreamerCameraSource::testPattern(64, 48));
  ASSERT_TRUE(driver.tap(tile("feedback.add")));
  ASSERT_TRUE(driver.pressAlertButton(FeedbackController::kTakePhoto));
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(presented());
  ASSERT_TRUE(picker);
  // What the camera hands back joins the strip as taken, not as the edited square.
  UIImagePickerMediaInfo info;
  // Two shades tell the pictures apart, and the form's callback gets them directly, so no shot has
  // to be taken.
  info.originalImage = picture(0.9);
  info.editedImage = picture(0.3);
  form->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, info);
  driver.settle();
  ASSERT_EQ(form->pictures().size(), 2u);
  EXPECT_EQ(form->pictures()[1], info.originalImage);
}

TEST_F(FeedbackForm, TheTextHoldsTwoHundredUnitsAndAPasteInsertsWhatFits) {
  openForm();
  auto text = form->textViewFeedback();
  const std::string base(180, 'a');
  ASSERT_TRUE(driver.type(text, base));
  const std::string paste = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";  // 50 units
  // 200 - 180 leaves 20 units, so the first 20 of the 50 go in. False tells the text view not to
  // make the change itself: the form has already put in the part that fits, and true would let the
  // view insert the paste as well.
  EXPECT_FALSE(form->shouldChangeTextInRange(*text, NSRange{180, 0}, paste));
  EXPECT_EQ(text->text(), base + paste.substr(0, 20));
  ASSERT_TRUE(driver.type(text, "z"));
  EXPECT_EQ(NSStringUtf16::length(text->text()), 200u) << "the 201st unit is refused";

  // A character of two units that would straddle the limit is left out whole.
  text->setText(std::string(199, 'b'));
  // 199 + 2 would be 201, and cutting at 200 would leave half of a surrogate pair, so nothing is
  // put in.
  EXPECT_FALSE(form->shouldChangeTextInRange(*text, NSRange{199, 0}, "😀"));
  EXPECT_EQ(text->text(), std::string(199, 'b'));
  // Input that bypassed the check is cut after the change.
  text->setText(std::string(230, 'c'));
  form->textViewDidChange(*text);
  EXPECT_EQ(text->text(), std::string(200, 'c'));
}

TEST_F(FeedbackForm, TheKeyboardLiftsTheCardAndItsGoingCentresItAgain) {
  openForm();
  // With a 420-point card on the 667-point screen this is (667 - 420) / 2 = 123.5.
  const CGFloat centred = form->view()->frame().origin.y;
  EXPECT_EQ(centred, (UIScreen::mainScreen().bounds().size.height - FeedbackController::kCardHeight) / 2);
  ASSERT_TRUE(driver.tap(form->textViewFeedback()));
  EXPECT_EQ(form->view()->frame().origin.y, 34) << "a screen taller than 568 points";
  form->textViewFeedback()->resignFirstResponder();
  driver.settle();
  EXPECT_EQ(form->view()->frame().origin.y, centred);
}

TEST_F(FeedbackForm, BlankTextOrNoNetworkSendsAndStoresNothing) {
  openForm();
  const auto before = storedFeedback().size();
  commit("   ");
  EXPECT_EQ(toast(), FeedbackController::kEmptyToast);
  sandbox.advance(5);
  Reachability::setOverride(Reachability::Status::NotReachable);
  // The blanks of the first try are still in the field and would stand before the new text.
  ASSERT_TRUE(driver.clear(form->textViewFeedback()));
  commit("无法打开审批");
  EXPECT_EQ(toast(), "无网络信号，请检查您的网络设置");
  sandbox.runUntilIdle();
  EXPECT_EQ(storedFeedback().size(), before);
  // A commit that stores its pictures leaves their ids here, so an empty list shows that both
  // tries stopped before that step.
  EXPECT_TRUE(form->lastCommitLocalIds().empty()) << "no picture stored";
}

TEST_F(FeedbackForm, AnAcceptedCommitSendsTheTextAsTypedAndItsPicturesReachObjectStorage) {
  openForm();
  form->configSelectImage({picture(0.6)});
  const auto before = storedFeedback().size();
  // The two leading blanks must reach the server: text of blanks alone is turned away, but blanks
  // around real text are not trimmed.
  commit("  审批页面打不开");
  ASSERT_TRUE(sandbox.runUntil([&] { return !delegate->isShowingFeedback(); })) << "accepted: the popup closes";
  // The form closes in the same call: the word of success stays in sight over the screen below.
  sandbox.runUntilIdle();
  EXPECT_TRUE(driver.showsMessage(FeedbackController::kSuccessToast));
  EXPECT_EQ(toast(), FeedbackController::kSuccessToast);
  const auto rows = storedFeedback();
  ASSERT_EQ(rows.size(), before + 1);
  EXPECT_EQ(rows.back()["description"], "  审批页面打不开");
  const auto ids = form->lastCommitLocalIds();
  // The screenshot and the added picture, in the same order as the row's pics: address i must end
  // in id i.
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(rows.back()["pics"].size(), 2u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(rows.back()["pics"][i], localServer().baseURL() + "/objects/" + kLocalObjectBucket +
                                          "/0000/bmr/upload/20000/" + ids[i]);
    // The row with the address can be there before the file is, since the upload goes its own way;
    // hence the wait for each one.
    ASSERT_TRUE(sandbox.runUntil([&] { return std::filesystem::exists(objectPath(ids[i])); })) << ids[i];
  }
}

// Each commit queues its pictures before the feedback goes out: a refused or failed try may still
// have been kept by the server, and the addresses it holds must not point at nothing.
TEST_F(FeedbackForm, EveryCommitQueuesItsOwnPicturesWhateverTheAnswer) {
  openForm();
  const std::string reachable = Bmr_Host();
  FakeAppServer refusing;
  // The request itself succeeds; the refusal lies in code 0, with the message to show. Just the
  // request host moves to this server, while uploads still go to the local one, where the files
  // can be checked.
  refusing.on("feedback", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 0}, {"message", "反馈太频繁"}});
  });
  setBmr_Host(refusing.baseURL());
  commit("扫码后没有反应");
  ASSERT_TRUE(sandbox.runUntil([&] { return refusing.requestsFor("feedback").size() == 1; }));
  sandbox.runUntilIdle();
  EXPECT_EQ(toast(), "反馈太频繁");
  EXPECT_TRUE(delegate->isShowingFeedback()) << "a refusal leaves the form open";
  const auto first = form->lastCommitLocalIds();
  ASSERT_EQ(first.size(), 1u);
  // The address is worked out from the local id without waiting for the upload, so it can go out
  // with the feedback.
  EXPECT_EQ(refusing.lastRequest("feedback")->body["feedback"]["pics"][0],
            AliyunOssMng::sharedInstance().makeImageOssUrl(first[0], "20000"));
  ASSERT_TRUE(sandbox.runUntil([&] { return std::filesystem::exists(objectPath(first[0])); }))
      << "the refused try's picture is uploaded all the same";

  setBmr_Host(reachable);
  // The refused text is still in the field, so a tap is enough to commit again, this time to the
  // local server.
  ASSERT_TRUE(driver.tap(form->btnCommit()));
  ASSERT_TRUE(sandbox.runUntil([&] { return !delegate->isShowingFeedback(); }));
  const auto second = form->lastCommitLocalIds();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]) << "a second commit stores its own copy";
  ASSERT_TRUE(sandbox.runUntil([&] { return std::filesystem::exists(objectPath(second[0])); }));
  EXPECT_EQ(storedFeedback().back()["pics"][0], localServer().baseURL() + "/objects/" + kLocalObjectBucket +
                                                    "/0000/bmr/upload/20000/" + second[0]);
}

TEST_F(FeedbackForm, ARefusalWithoutAMessageShowsNothingAndTappingBesideTheCardLeavesItOpen) {
  FakeAppServer refusing;
  refusing.on("feedback", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 0}, {"message", ""}}); });
  setBmr_Host(refusing.baseURL());
  openForm();
  // Takes away the screenshot, the form's one picture, so that pics has to go out as an empty
  // array.
  ASSERT_TRUE(driver.tap(tile("feedback.delete.0")));
  commit("x");
  ASSERT_TRUE(sandbox.runUntil([&] { return refusing.requestsFor("feedback").size() == 1; }));
  sandbox.runUntilIdle();
  EXPECT_EQ(toast(), "");
  EXPECT_EQ(refusing.lastRequest("feedback")->body["feedback"]["pics"], Value::array());
  // Above the card even when the keyboard has lifted it to y 34, so this tap lands beside it.
  ASSERT_TRUE(driver.tapAt({5, 5}));
  EXPECT_TRUE(delegate->isShowingFeedback());
}

}  // namespace

namespace {

// Typing into the form on each phone: the text and the commit button stay above the keyboard, and on
// a phone with the sensor housing the card's title and close button stay below the taller status area.
TEST_F(FeedbackForm, WhileTypingTheCardStaysBetweenTheStatusAreaAndTheKeyboard) {
  for (auto model : kFourPhones) {
    const std::string name = usePhone(model);
    const CGSize size = UIScreen::mainScreen().bounds().size;
    SCOPED_TRACE(name);
    // Each phone gets its own screen, stack and window, built after the model is set; the delegate
    // from SetUp opens the form over them.
    screen = UIViewController::create();
    auto stack = UINavigationController::create(screen);
    stack->navigationBar().setTranslucent(false);
    delegate->setWindow(driver.showInWindow(stack));
    openForm();
    ASSERT_TRUE(driver.tap(form->textViewFeedback()));
    driver.settle();
    ASSERT_TRUE(form->textViewFeedback()->isFirstResponder());
    const CGFloat keyboardTop = size.height - UIScreen::mainScreen().keyboardHeight();
    // A null target means the window's coordinates, so views nested in the card can be compared
    // with the keyboard and the status area.
    const auto onScreen = [](const UIView& view) { return view.convertRectToView(view.bounds(), nullptr); };
    EXPECT_LE(CGRectGetMaxY(onScreen(*form->btnCommit())), keyboardTop);
    EXPECT_LE(CGRectGetMaxY(onScreen(*form->textViewFeedback())), keyboardTop);
    LayoutCheckOptions typing;
    if (size.height <= 568) {
      // A 420-point card does not fit above this keyboard: the card's top goes up under the status
      // bar so that the text and the commit button stay in sight; the close button is back once
      // the keyboard goes.
      EXPECT_EQ(form->view()->frame().origin.y, -55);
      // At y -55 the card ends at 420 - 55 = 365. The views listed are left out of the layout
      // check made with the screenshot.
      typing.ignore = {form->lblTitle().get(), form->btnClose().get(), form->textViewFeedback().get()};
    } else {
      const CGFloat statusArea = size.height >= 812 ? 44 : 20;
      EXPECT_GE(onScreen(*form->lblTitle()).origin.y, statusArea);
      EXPECT_GE(onScreen(*form->btnClose()->titleLabel()).origin.y, statusArea) << "the ×";
      // The close button's 70-point touch area overhangs the card's corner and reaches a point into
      // the status area; its × lies below it (checked above).
      typing.ignore = {form->btnClose().get()};
    }
    EXPECT_TRUE(driver.saveScreenPNG("scan/feedback_typing_" + name + ".png", typing));
    form->textViewFeedback()->resignFirstResponder();
    driver.settle();
    EXPECT_EQ(form->view()->frame().origin.y, (size.height - 420) / 2);
    // No ignore list this time: with the card back in the middle, the title and the close button
    // have to pass the layout check as well.
    EXPECT_TRUE(driver.saveScreenPNG("scan/feedback_" + name + ".png"));
    // Closes the popup, so that the next phone opens a new form over its own window.
    form->dismissPopup();
    driver.settle();
  }
  // The model belongs to the shared screen, and fixed positions in other tests, such as y 34 for
  // the lifted card, hold for this phone.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

}  // namespace
