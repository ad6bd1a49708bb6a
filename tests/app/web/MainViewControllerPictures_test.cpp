// The picture actions called by a real page: the source sheet, the scripted album and camera, what
// the page receives, and that a page reads back only the pictures its own container picked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "app/core/LocalImageMng.h"
#include "app/core/NSData_Vantrel.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/ExifFixture.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace pictures_test {

// Every bridge callback appends ['ok', payload] or ['error', payload] to window.answers, so a test
// identifies an answer by its position in arrival order. fetchAsset clears window.asset first and
// then fills it with "status:byteLength" or "error"; a non-null value therefore belongs to the
// latest fetch.
const char* kPicturesPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>图片</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){cfnbridge.vantrel[action](arg,function(m){answers.push(['ok',m]);},"
    "function(m){answers.push(['error',m]);});}"
    "function fetchAsset(u){window.asset=null;fetch(u).then(function(r){return r.arrayBuffer().then(function(b){"
    "asset=r.status+':'+b.byteLength;});}).catch(function(){asset='error';});}"
    "</script></head><body><p>pictures</p></body></html>";

// Written in the page's answer shape: the outer braces give a two-element array because the first
// element is a plain string, while the inner pairs become an object.
const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};
// A cancelled pick arrives through the success callback with an empty list, and sourceType is
// "album" even when no picker was opened.
const Value kCancelled = {"ok", {{"sourceType", "album"}, {"images", Value::array()}, {"errMsg", "chooseImage:ok"}}};

// rfind with position 0 can only match at the start, so it acts as a prefix check. The check does
// not stop the test, and its message shows 40 characters because the rest of the URL is a whole
// encoded picture.
Data decodedDataURL(const std::string& url, const std::string& prefix) {
  EXPECT_EQ(url.rfind(prefix, 0), 0u) << url.substr(0, 40);
  return NSData_Vantrel::dataWithBase64EncodedString(url.substr(prefix.size()));
}

// Each test pushes one or more containers onto a shared navigation stack and drives the real
// screens by tapping. Answers add up per page and are never cleared, so tests that pick several
// times in one container pass a rising count to lastAnswer.
class PicturesTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    // The 320 x 240 size is relied on by the camera tests, which expect it in the EXIF, in the
    // stored picture and in the thumbnail arithmetic.
    CameraDevice::setSource(GStreamerCameraSource::testPattern(320, 240));
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    window = driver.showInWindow(stack);
    server.setPage("/p.html", kPicturesPage);
    // The same content at a second address, so that a page opened without a light app can differ
    // from /p.html in its address alone.
    server.setPage("/q.html", kPicturesPage);
  }
  // Authorization, camera, reachability and opened URLs are set through static or shared objects
  // that outlive the fixture. Without these resets the denied album of one test would still be in
  // force in the next.
  void TearDown() override {
    CameraDevice::reset();
    CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }

  // A container of the light app `appCode` (none: a page opened without one, at `page`).
  std::shared_ptr<MainViewController> push(const std::string& appCode = "", const std::string& page = "/p.html") {
    auto vc = MainViewController::create();
    vc->setApp_code(appCode);
    // The code and the start page are set before the push, so the container already has both when
    // it comes on screen and loads.
    vc->setStartPage(server.url(page));
    stack->pushViewController(vc, false);
    driver.settle();
    // Waits for a first successful load as well as an idle web view, since a view that has not
    // begun loading is idle too. Script calls made before this point could find no bridge on the
    // page.
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }
  // An album picture of the given size whose EXIF tells that size and a lens model.
  PHAsset addToAlbum(const UIColor& color, int width, int height, const std::string& model) {
    // The EXIF size is written from the same width and height as the pixels, so a test can compare
    // a record's exif with the size it asked for.
    const Data jpeg = UIImageJPEGRepresentation(UIImage::imageWithColor(color, {double(width), double(height)}), 0.9);
    // Dereferencing the result requires the save to have succeeded; the returned asset is what
    // tests use to find the picture again.
    return *PHPhotoLibrary::saveImageData(exif_fixture::withExif(jpeg, {"2023:01:02 03:04:05", "Maker", model, width, height}));
  }
  // Calls chooseImage and picks the sheet's button.
  void choose(MainViewController& vc, const std::string& argument, const std::string& button) {
    // Uses call rather than ask because chooseImage answers only once the pick has ended, and the
    // sheet still has to be worked by the driver. The two assertions below leave just this helper
    // when they fail; the calling test carries on.
    call(vc, "chooseImage", argument);
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc.photoSourceSheet() != nullptr; }));
    driver.settle();
    // The button is found by its visible title: 拍照 takes a photo, 从手机相册选择 opens the album and 取消
    // cancels.
    ASSERT_TRUE(driver.pressAlertButton(button)) << button;
    driver.settle();
  }
  bool tapId(const std::string& id) { return driver.tap(driver.findByAccessibilityId(id)); }
  // count is the number of answers since the page loaded, starting at 1: with count 2 this waits
  // for two answers and returns all[1]. If they do not arrive in time it returns a null Value,
  // which equals none of the expected answers.
  Value lastAnswer(MainViewController& vc, std::size_t count) {
    EXPECT_TRUE(waitForAnswers(vc, count));
    const Value all = answers(vc);
    return all.size() >= count ? all[count - 1] : Value();
  }

  // Members are released in reverse order, so the window and the stack let go of their controllers
  // before the server and the driver are destroyed.
  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
};

TEST_F(PicturesTest, ChooseImageOffersCameraAndAlbumAndACancelAnswersEmpty) {
  auto vc = push();
  // The argument is script source, so 'x' reaches the action as a string instead of an object. The
  // refusal is itself an answer, which is why the cancel below is number 2.
  EXPECT_EQ(ask(*vc, "chooseImage", "'x'"), kParamError);
  choose(*vc, "{}", "取消");
  EXPECT_EQ(lastAnswer(*vc, 2), kCancelled);
  EXPECT_FALSE(stack->presentedViewController());

  // Cancelling the picker itself answers the same way.
  choose(*vc, "{\"maxCount\": 3}", "从手机相册选择");
  ASSERT_TRUE(std::dynamic_pointer_cast<PhotoPickerController>(stack->presentedViewController()));
  ASSERT_TRUE(driver.tapText("取消"));
  EXPECT_EQ(lastAnswer(*vc, 3), kCancelled);
  driver.settle();
  EXPECT_FALSE(stack->presentedViewController());
}

// Each row is one chooseImage argument with the limit, picker and thumbnail box it must produce. A
// numeric string counts as a number ("5" gives 5), and each side falls back separately: width 80
// with no height gives 80 x 200. crop overrides maxCount 9 and switches to the system picker.
TEST_F(PicturesTest, TheLimitOfAPickIsOneForZeroNegativeOrCropAndSizesFallBackTo200) {
  auto vc = push();
  struct Case {
    const char* argument;
    int limit;
    bool systemPicker;
    CGSize thumb;
  } cases[] = {
      {"{\"maxCount\": 0}", 1, false, {200, 200}},
      {"{\"maxCount\": -3, \"width\": -1, \"height\": 0}", 1, false, {200, 200}},
      {"{\"maxCount\": \"5\", \"width\": 80}", 5, false, {80, 200}},
      {"{\"maxCount\": 9, \"crop\": true}", 1, true, {200, 200}},
  };
  // All cases share one container, so the counter moves on with every cancel and keeps a case from
  // reading the previous one's answer.
  std::size_t count = 0;
  for (const Case& c : cases) {
    choose(*vc, c.argument, "从手机相册选择");
    EXPECT_EQ(vc->photoSelectMaxCount(), c.limit) << c.argument;
    EXPECT_EQ(vc->thumSize().width, c.thumb.width) << c.argument;
    EXPECT_EQ(vc->thumSize().height, c.thumb.height) << c.argument;
    auto presented = stack->presentedViewController();
    if (c.systemPicker) {
      auto picker = std::dynamic_pointer_cast<UIImagePickerController>(presented);
      ASSERT_TRUE(picker) << c.argument;
      EXPECT_TRUE(picker->allowsEditing());
    } else {
      auto picker = std::dynamic_pointer_cast<PhotoPickerController>(presented);
      ASSERT_TRUE(picker) << c.argument;
      EXPECT_EQ(picker->maxImagesCount(), c.limit);
      EXPECT_FALSE(picker->allowTakePicture());
      EXPECT_FALSE(picker->allowPickingVideo());
    }
    ASSERT_TRUE(driver.tapText("取消"));
    EXPECT_EQ(lastAnswer(*vc, ++count), kCancelled);
    // Lets the dismissal finish, so the next round's sheet and picker are not presented over a
    // controller that is still leaving.
    driver.settle();
  }
}

TEST_F(PicturesTest, AMultiPickAnswersInPickOrderWithEachPicturesOwnExif) {
  struct Shot {
    UIColor color;
    int width;
    int height;
    const char* model;
  };
  const Shot shots[] = {{UIColor::redColor(), 1600, 400, "wide lens"},
                        {UIColor::blueColor(), 300, 900, "tall lens"},
                        {UIColor::greenColor(), 500, 500, "square lens"}};
  // Looks a shot up by its asset identifier, so the test does not depend on the order in which the
  // album lists the saved pictures. The pointers refer to shots, which lives until the test ends.
  std::map<std::string, const Shot*> byAsset;
  for (const Shot& shot : shots) byAsset[addToAlbum(shot.color, shot.width, shot.height, shot.model).localIdentifier] = &shot;
  // Fetched after all three saves; tile "photo.N" is taken to show grid[N].
  const auto grid = PHPhotoLibrary::fetchAssets();
  auto vc = push();
  choose(*vc, "{\"maxCount\": 3, \"width\": 100, \"height\": 50}", "从手机相册选择");
  EXPECT_TRUE(driver.saveScreenPNG("choose_image_album.png"));
  // No tile is tapped at its own position, so an answer in album order would fail for every
  // picture: images[0] must be grid[1], images[1] grid[2] and images[2] grid[0].
  const std::size_t order[] = {1, 2, 0};
  for (std::size_t tile : order) ASSERT_TRUE(tapId("photo." + std::to_string(tile)));
  ASSERT_TRUE(tapId("photo.done"));
  const Value answer = lastAnswer(*vc, 1);
  ASSERT_EQ(answer[0], "ok");
  EXPECT_EQ(answer[1]["sourceType"], "album");
  EXPECT_EQ(answer[1]["errMsg"], "chooseImage:ok");
  const Value& images = answer[1]["images"];
  ASSERT_EQ(images.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Shot& shot = *byAsset.at(grid[order[i]].localIdentifier);
    const Value& record = images[i];
    const std::string localId = record["localId"];
    EXPECT_TRUE(PickedPictures::isLocalId(localId)) << localId;
    EXPECT_EQ(record["isOriginal"], false);
    EXPECT_EQ(record["exif"], (Value{{"time", "2023:01:02 03:04:05"},
                                     {"make", "Maker"},
                                     {"model", shot.model},
                                     {"width", shot.width},
                                     {"height", shot.height}}));
    auto thumb = UIImage::imageWithData(decodedDataURL(record["image"], "data:image/jpeg;base64,"));
    ASSERT_TRUE(thumb);
    // Only upper bounds are checked, because the three shapes fill the box differently: at kept
    // proportions 1600 x 400 fits as 100 x 25, while 500 x 500 fits as 50 x 50.
    EXPECT_LE(thumb->pixelWidth(), 100);
    EXPECT_LE(thumb->pixelHeight(), 50);
    // Stored as the picker delivered it (fitted, JPEG), and the EXIF belongs to this very picture.
    auto stored = LocalImageMng::loadImage(localId);
    ASSERT_TRUE(stored);
    // The tolerance absorbs rounding to whole pixels. The shots' ratios are 4, 0.33 and 1, far
    // enough apart that a swapped picture cannot pass.
    EXPECT_NEAR(double(stored->pixelWidth()) / stored->pixelHeight(), double(shot.width) / shot.height, 0.02);
    const UIColor got = stored->colorAtPixel(1, 1);
    // The weights turn a colour into one number: red gives 1, green 2 and blue 4. The 0.2 margin
    // leaves room for JPEG loss but is much smaller than the gap between any two shots.
    EXPECT_NEAR(got.red() + 2 * got.green() + 4 * got.blue(), shot.color.red() + 2 * shot.color.green() + 4 * shot.color.blue(),
                0.2);
  }
}

TEST_F(PicturesTest, OriginalsAreStoredByteForByteAndTheFlagCarriesToTheCamera) {
  const PHAsset asset = addToAlbum(UIColor::redColor(), 640, 480, "m");
  auto vc = push();
  choose(*vc, "{\"maxCount\": 2}", "从手机相册选择");
  ASSERT_TRUE(tapId("photo.0"));
  // Marks the pick as original before it is confirmed. With a limit above one a tile tap only
  // selects, so photo.done is needed to finish.
  ASSERT_TRUE(tapId("photo.original"));
  ASSERT_TRUE(tapId("photo.done"));
  Value answer = lastAnswer(*vc, 1);
  ASSERT_EQ(answer[1]["images"].size(), 1u);
  EXPECT_EQ(answer[1]["images"][0]["isOriginal"], true);
  const std::string localId = answer[1]["images"][0]["localId"];
  // Compares the stored file itself with the album's data, since comparing decoded pixels would
  // not reveal a re-encoding.
  EXPECT_EQ(NSFileManager::defaultManager().contentsAtPath(LocalImageMng::getlocalPathByLocalId(localId)),
            PHPhotoLibrary::requestImageData(asset));

  choose(*vc, "{}", "拍照");
  ASSERT_TRUE(std::dynamic_pointer_cast<UIImagePickerController>(stack->presentedViewController()));
  EXPECT_TRUE(driver.saveScreenPNG("choose_image_camera.png"));
  ASSERT_TRUE(tapId("camera.shutter"));
  answer = lastAnswer(*vc, 2);
  ASSERT_EQ(answer[1]["images"].size(), 1u);
  const Value& taken = answer[1]["images"][0];
  EXPECT_EQ(taken["isOriginal"], true) << "the screen's flag, left by the last multi-pick";
  EXPECT_EQ(taken["exif"]["width"], 320);
  EXPECT_EQ(taken["exif"]["height"], 240);
  EXPECT_EQ(taken["exif"]["model"], "Test Pattern");
  // The time is that of the capture and cannot be predicted, so only its length is checked:
  // "2023:01:02 03:04:05" has 19 characters.
  EXPECT_EQ(taken["exif"]["time"].get<std::string>().size(), 19u);
  auto stored = LocalImageMng::loadImage(taken["localId"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pixelWidth(), 320);
  driver.settle();
  EXPECT_FALSE(stack->presentedViewController());
}

// A page's box only shrinks: a box larger than the picture gives the picture's own size, so no box,
// however large, makes the main thread scale a picture up into gigabytes.
TEST_F(PicturesTest, ThumbnailsFitTheBoxButNeverGrowBeyondThePicture) {
  addToAlbum(UIColor::redColor(), 640, 480, "m");
  auto vc = push();
  const auto thumbOf = [&](std::size_t count) {
    const Value answer = lastAnswer(*vc, count);
    EXPECT_EQ(answer[1]["images"].size(), 1u);
    return UIImage::imageWithData(decodedDataURL(answer[1]["images"][0].value("image", ""), "data:image/jpeg;base64,"));
  };
  struct Case {
    const char* box;
    bool camera;  // the camera's 320 x 240 test pattern, else the album's 640 x 480 original
    int width;
    int height;
  } cases[] = {
      {"{\"width\": 1000, \"height\": 1000}", true, 320, 240},
      {"{\"width\": 1280, \"height\": 120}", true, 160, 120},
      {"{\"width\": 1280, \"height\": 960, \"maxCount\": 2}", false, 640, 480},
  };
  std::size_t count = 0;
  for (const Case& c : cases) {
    if (c.camera) {
      choose(*vc, c.box, "拍照");
      ASSERT_TRUE(tapId("camera.shutter"));
    } else {
      choose(*vc, c.box, "从手机相册选择");
      ASSERT_TRUE(tapId("photo.0"));
      // Choosing the original keeps the stored picture at 640 x 480, so the expected size does not
      // depend on how the picker fits pictures.
      ASSERT_TRUE(tapId("photo.original"));
      ASSERT_TRUE(tapId("photo.done"));
    }
    auto thumb = thumbOf(++count);
    ASSERT_TRUE(thumb) << c.box;
    EXPECT_EQ(thumb->pixelWidth(), c.width) << c.box;
    EXPECT_EQ(thumb->pixelHeight(), c.height) << c.box;
    driver.settle();
  }
}

// The source is 400 x 200 and does carry EXIF, so the empty exif comes from the picker used. The
// expected square has the picture's shorter side, 200.
TEST_F(PicturesTest, CropPicksASquareFromTheAlbumWithAnEmptyExif) {
  addToAlbum(UIColor::blueColor(), 400, 200, "m");
  auto vc = push();
  choose(*vc, "{\"crop\": true}", "从手机相册选择");
  ASSERT_TRUE(tapId("photo.0"));
  // The tile tap opens the crop screen; its button can be tapped only after that screen has
  // settled.
  driver.settle();
  ASSERT_TRUE(tapId("crop.choose"));
  const Value answer = lastAnswer(*vc, 1);
  ASSERT_EQ(answer[1]["images"].size(), 1u);
  EXPECT_EQ(answer[1]["images"][0]["exif"], Value::object()) << "album pictures of the system picker carry none";
  auto stored = LocalImageMng::loadImage(answer[1]["images"][0]["localId"]);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pixelWidth(), 200);
  EXPECT_EQ(stored->pixelHeight(), 200);
}

TEST_F(PicturesTest, RefusedAccessShowsItsAlertAndNoCameraOpensNothing) {
  auto vc = push();
  PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusDenied);
  choose(*vc, "{}", "从手机相册选择");
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－照片”选项中，允许岚拓澄帆访问你的手机相册。");
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  // The settings button must open exactly one URL, the system's settings address. That single
  // entry stays in the list and is the baseline for the count after the camera alert.
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(), std::vector<std::string>{UIApplicationOpenSettingsURLString});

  // Restricted, unlike the denied status used for the album, means the user may be unable to
  // change it; it must lead to an alert all the same.
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusRestricted);
  choose(*vc, "{}", "拍照");
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。");
  ASSERT_TRUE(driver.pressAlertButton("好的"));
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u) << "好的 only closes";

  // Drains pending work first, so that an answer still on its way would be seen instead of being
  // missed by an early check.
  RunLoop::runUntilIdle();
  EXPECT_TRUE(answers(*vc).empty()) << "a refused pick is not answered";

  // Without a camera the user is told and the page is not left waiting: its pick ends empty, as a
  // cancel does (rather than the silent tap and the callback that never comes).
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
  CameraDevice::setNoCamera();
  choose(*vc, "{}", "拍照");
  EXPECT_FALSE(stack->presentedViewController());
  EXPECT_TRUE(driver.findByText("当前设备不支持拍照"));
  // This is answer number 1 because neither of the two refused picks above added one.
  EXPECT_EQ(lastAnswer(*vc, 1), kCancelled);
}

TEST_F(PicturesTest, GetImageByLocalidShrinksToTheLimitAndAnswersOnlyThisLightAppsIds) {
  const Data noisy = [] {
    // A picture that does not compress well, so the size limit matters.
    auto image = GStreamerCameraSource("videotestsrc pattern=snow ! video/x-raw,width=800,height=600", "").captureStill();
    return UIImageJPEGRepresentation(image, 1.0);
  }();
  // Guards the test's own premise: a picture already under 307200 bytes would meet the default
  // limit without any shrinking.
  ASSERT_GT(noisy.size(), 300u * 1024);
  PHPhotoLibrary::saveImageData(noisy);
  auto vc = push();
  choose(*vc, "{}", "从手机相册选择");
  // With no maxCount the limit is one, so the tile tap alone completes the pick and photo.done is
  // not needed.
  ASSERT_TRUE(tapId("photo.0"));
  const std::string mine = lastAnswer(*vc, 1)[1]["images"][0]["localId"];
  // Saved directly into the store, so the file exists but no container has picked it. This
  // separates a refusal based on ownership from a missing file.
  const std::string stranger = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor::redColor(), {10, 10}));
  // Has the form of a local id, a prefix and 32 upper-case hex digits, so it passes the argument
  // check and fails only at the lookup.
  const std::string missing = "bmrLocalResource_0123456789ABCDEF0123456789ABCDEF";

  const Value answer = ask(*vc, "getImageByLocalid",
                           "{\"localIds\": [\"" + mine + "\", 7, \"" + stranger + "\", \"" + missing + "\"], \"maxSize\": 0}");
  ASSERT_EQ(answer[0], "ok");
  // Three records for four entries: a non-string is dropped, whereas a well-formed id that cannot
  // be read keeps its place with an empty base64.
  ASSERT_EQ(answer[1].size(), 3u) << "the number is skipped";
  EXPECT_EQ(answer[1][0]["localId"], mine);
  const Data shrunk = decodedDataURL(answer[1][0]["base64"], "data:image/jpg;base64,");
  EXPECT_LE(shrunk.size(), 300u * 1024) << "maxSize 0 means 300 KiB";
  EXPECT_TRUE(UIImage::imageWithData(shrunk));
  EXPECT_EQ(answer[1][1], (Value{{"localId", stranger}, {"base64", ""}})) << "another page's picture is not given";
  EXPECT_EQ(answer[1][2], (Value{{"localId", missing}, {"base64", ""}}));

  // The limit is in kilobytes, so 1000 leaves enough room for the first encoding to be returned as
  // it is.
  const Value small = ask(*vc, "getImageByLocalid", "{\"localIds\": [\"" + mine + "\"], \"maxSize\": 1000}");
  EXPECT_EQ(decodedDataURL(small[1][0]["base64"], "data:image/jpg;base64,"),
            UIImageJPEGRepresentation(LocalImageMng::loadImage(mine), 1.0))
      << "within the limit at quality 1.0: encoded once";

  // A list without a single well-formed id is refused as a whole, whereas the mixed list above was
  // answered. The form is strict: paths fail, and so does the right prefix followed by lower-case
  // hex digits.
  for (const char* bad : {"'x'", "{}", "{\"localIds\": []}", "{\"localIds\": \"a\"}", "{\"localIds\": [\"../../etc/passwd\"]}",
                          "{\"localIds\": [\"bmrLocalResource_0123456789abcdef0123456789abcdef\"]}",
                          "{\"localIds\": [\"temp_exif\"]}"}) {
    EXPECT_EQ(ask(*vc, "getImageByLocalid", bad), kParamError) << bad;
  }
  // 2^54 kilobytes is no byte count: it wrapped to a limit of 0.
  EXPECT_EQ(ask(*vc, "getImageByLocalid", "{\"localIds\": [\"" + mine + "\"], \"maxSize\": 18014398509481984}"),
            kParamError);
}

TEST_F(PicturesTest, PreviewImageOpensTheBrowserAtCurrentCountingEveryPosition) {
  PHPhotoLibrary::saveImage(UIImage::imageWithColor(UIColor::greenColor(), {60, 60}));
  auto vc = push();
  choose(*vc, "{}", "从手机相册选择");
  ASSERT_TRUE(tapId("photo.0"));
  const std::string mine = lastAnswer(*vc, 1)[1]["images"][0]["localId"];
  driver.settle();
  const std::string stranger = LocalImageMng::saveImage(UIImage::imageWithColor(UIColor::redColor(), {10, 10}));

  const Value success = {"ok", {{"code", 0}, {"message", "success"}}};
  // The entries are a number, a web address, the page's own id and an id it did not pick. Only the
  // number is dropped, so the items are the address at 0, the own picture at 1 and the other one
  // at 2.
  EXPECT_EQ(ask(*vc, "previewImage",
                "{\"urls\": [5, \"" + server.url("/a.png") + "\", \"" + mine + "\", \"" + stranger + "\"], \"current\": \"" +
                    mine + "\"}"),
            success);
  driver.settle();
  auto presented = std::dynamic_pointer_cast<UINavigationController>(stack->presentedViewController());
  ASSERT_TRUE(presented);
  auto browser = std::dynamic_pointer_cast<PhotoBrowser>(presented->topViewController());
  ASSERT_TRUE(browser);
  ASSERT_EQ(vc->modelsM().size(), 3u) << "the number gets no item";
  // Only the address held by the item is checked; the server has no page set for /a.png, so
  // nothing here depends on a download.
  EXPECT_EQ(vc->modelsM()[0].url, server.url("/a.png"));
  EXPECT_TRUE(vc->modelsM()[1].image);
  EXPECT_FALSE(vc->modelsM()[2].image) << "another page's picture shows as missing";
  // "current" is third in "urls" but second among the items: the browser opens one further on.
  EXPECT_EQ(browser->currentIndex(), 2u);
  EXPECT_FALSE(browser->displayActionButton);
  EXPECT_TRUE(browser->displayNavArrows);
  EXPECT_TRUE(driver.saveScreenPNG("preview_image.png"));
  ASSERT_TRUE(driver.tapText("完成"));
  driver.settle();
  EXPECT_FALSE(stack->presentedViewController());

  // A current that matches no entry is not an error: the browser opens at the first item.
  EXPECT_EQ(ask(*vc, "previewImage", "{\"urls\": [\"" + mine + "\"], \"current\": \"nowhere\"}"), success);
  driver.settle();
  presented = std::dynamic_pointer_cast<UINavigationController>(stack->presentedViewController());
  ASSERT_TRUE(presented);
  EXPECT_EQ(std::dynamic_pointer_cast<PhotoBrowser>(presented->topViewController())->currentIndex(), 0u);
  // Closes the browser so that the refused calls below start from the page itself.
  stack->dismissViewControllerAnimated(false);
  driver.settle();

  // Local paths and file URLs count neither as web addresses nor as local ids, so a list holding
  // nothing else is a parameter error.
  for (const char* bad : {"'x'", "{}", "{\"urls\": []}", "{\"urls\": [\"/etc/passwd\"]}", "{\"urls\": [\"file:///etc/passwd\"]}"}) {
    EXPECT_EQ(ask(*vc, "previewImage", bad), kParamError) << bad;
  }
}

TEST_F(PicturesTest, AssetAddressesAnswerOnlyTheLightAppThatPickedThem) {
  const PHAsset picked = addToAlbum(UIColor::redColor(), 50, 40, "m");
  auto first = push("notice");
  choose(*first, "{}", "从手机相册选择");
  ASSERT_TRUE(tapId("photo.0"));
  ASSERT_TRUE(waitForAnswers(*first, 1));
  driver.settle();
  // Saved only after the first page's pick, so it is a real album asset that neither page has
  // chosen.
  const PHAsset other = addToAlbum(UIColor::blueColor(), 50, 40, "m");
  auto second = push("approval");

  // The expected length is that of the complete album data, so a re-encoded or shortened response
  // would not match.
  const std::string size = std::to_string(PHPhotoLibrary::requestImageData(picked)->size());
  auto fetched = [&](MainViewController& vc, const PHAsset& asset) {
    vc.webView()->stringByEvaluatingJavaScriptFromString("fetchAsset('" + PHPhotoLibrary::assetURL(asset) + "')");
    // fetchAsset sets asset to null before it starts, so leaving "null" means this fetch has
    // ended. Without that reset the second fetch on the first page could read the result of the
    // one before.
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return WebPageProbe::read(*vc.webView(), "String(asset)") != "null"; }));
    return WebPageProbe::read(*vc.webView(), "String(asset)");
  };
  EXPECT_EQ(fetched(*second, picked), "404:0") << "another light app";
  EXPECT_EQ(fetched(*first, other), "404:0") << "an asset the page did not pick";
  // Succeeds on the same page that was just refused the other asset, which shows that the decision
  // is made per asset and not per page.
  EXPECT_EQ(fetched(*first, picked), "200:" + size);
}

// A picture's local id belongs to the light app that picked it, not to the container: the page
// hands it again after the light app was closed and opened anew, while another light app, or a page
// opened without one elsewhere, reads it as missing.
TEST_F(PicturesTest, APicturesIdServesItsLightAppOpenedAgainAndNoOther) {
  PHPhotoLibrary::saveImage(UIImage::imageWithColor(UIColor::greenColor(), {60, 60}));
  std::string picked;
  {
    auto first = push("notice");
    choose(*first, "{}", "从手机相册选择");
    ASSERT_TRUE(tapId("photo.0"));
    picked = lastAnswer(*first, 1)[1]["images"][0]["localId"];
    driver.settle();
    // The stack and the local pointer both own the container, so it is popped and reset before the
    // check. Expiry proves that the reopened light app cannot be reading from the first
    // container's memory.
    std::weak_ptr<MainViewController> gone = first;
    stack->popViewControllerAnimated(false);
    driver.settle();
    first.reset();
    ASSERT_TRUE(gone.expired()) << "the first container is closed";
  }
  // Tells whether the page gets the picture's bytes. The call itself succeeds in both cases
  // because the id is well formed; a refusal shows only as an empty base64.
  const auto read = [&](MainViewController& vc) {
    const Value answer = ask(vc, "getImageByLocalid", "{\"localIds\": [\"" + picked + "\"]}");
    EXPECT_EQ(answer[0], "ok");
    return !answer[1][0].value("base64", "").empty();
  };
  auto again = push("notice");
  EXPECT_TRUE(read(*again)) << "the light app opened again";
  stack->popViewControllerAnimated(false);
  driver.settle();
  auto other = push("approval");
  EXPECT_FALSE(read(*other)) << "another light app";
  stack->popViewControllerAnimated(false);
  driver.settle();
  auto elsewhere = push("", "/q.html");
  EXPECT_FALSE(read(*elsewhere)) << "a page without a light app, at another address";
}

}  // namespace pictures_test
