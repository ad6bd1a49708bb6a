// The pickers and the browser as screens: what a user taps and what their delegates hear.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/photos/CameraCaptureViewController.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/ImageCropViewController.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Stands in as the delegate of both pickers and keeps their last answer for the test to read
// afterwards. The two pickers share the finished and cancelled counters, so a test can also prove
// that an answer came just once, or not at all. info stays empty until the single-picture picker
// has answered.
struct Heard : UIImagePickerControllerDelegate, PhotoPickerControllerDelegate {
  std::optional<UIImagePickerMediaInfo> info;
  std::vector<std::shared_ptr<UIImage>> photos;
  std::vector<PHAsset> assets;
  bool original = false;
  int finished = 0;
  int cancelled = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                          const UIImagePickerMediaInfo& picked) override {
    // Copied, because the test reads it long after the callback has returned.
    info = picked;
    ++finished;
  }
  void imagePickerControllerDidCancel(UIImagePickerController&) override { ++cancelled; }
  void photoPickerControllerDidFinishPickingPhotos(PhotoPickerController&, const std::vector<std::shared_ptr<UIImage>>& p,
                                                   const std::vector<PHAsset>& a, bool o) override {
    photos = p;
    assets = a;
    original = o;
    ++finished;
  }
  void photoPickerControllerDidCancel(PhotoPickerController&) override { ++cancelled; }
};

// Puts three plain pictures in the sandbox's library and an empty root screen in a window before
// each test. Tests then present a picker over root and act on it by accessibility id, as a user
// would.
class PhotoPickersTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    // Each picture has its own colour, so one pixel tells which picture came back. At 1200 by 900
    // the largest square is 900 wide and leaves 150 pixels on either side, which the crop tests
    // count on.
    for (const UIColor& color : {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()}) {
      PHPhotoLibrary::saveImage(UIImage::imageWithColor(color, {1200, 900}));
    }
    // Read back instead of assuming that the library lists pictures in the order they were saved.
    // album[i] is the picture behind the tile "photo.i".
    album = PHPhotoLibrary::fetchAssets();  // the grid's order
    root = UIViewController::create();
    driver.showInWindow(root);
  }
  // The camera source is static state, so without this the test pattern set by one test would
  // still be there for the next.
  void TearDown() override { CameraDevice::reset(); }

  // Presents without animation and lets the screen settle, so its controls can be found as soon as
  // this returns.
  void present(const std::shared_ptr<UIViewController>& picker) {
    root->presentViewController(picker, false);
    driver.settle();
  }
  // Passes on whether the tap did anything. Tests expect false for a button that is switched off,
  // so the result matters in both directions.
  bool tapId(const std::string& id) { return driver.tap(driver.findByAccessibilityId(id)); }

  UIDriver driver;
  std::shared_ptr<UIViewController> root;
  std::vector<PHAsset> album;
  // The fixture holds its own reference, so the record outlives a picker that has been closed.
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

// The limit is 2 and three tiles are tapped in the order 2, 0, 1. The answer has to be pictures 2
// and 0, in that order and not in the grid's.
TEST_F(PhotoPickersTest, MultiPickerMarksUpToItsLimitInTapOrderWithTheFullSizeChoice) {
  auto picker = PhotoPickerController::create(2, heard);
  present(picker);
  // The last of the three tiles being there shows that the grid is filled, so the refused tap on
  // "photo.done" below is due to the missing marks and not to an unfinished screen.
  ASSERT_TRUE(driver.findByAccessibilityId("photo.2"));
  EXPECT_TRUE(driver.saveScreenPNG("photo_picker_empty_marks.png"));
  EXPECT_FALSE(tapId("photo.done")) << "nothing marked: done is off";

  ASSERT_TRUE(tapId("photo.2"));
  ASSERT_TRUE(tapId("photo.0"));
  // The tap itself still lands, hence ASSERT_TRUE. That it marks nothing shows later, when two
  // assets are delivered and not three.
  ASSERT_TRUE(tapId("photo.1"));  // over the limit: not marked
  ASSERT_TRUE(tapId("photo.original"));
  EXPECT_TRUE(driver.saveScreenPNG("photo_picker_two_marked.png"));
  ASSERT_TRUE(tapId("photo.done"));
  EXPECT_EQ(heard->finished, 1);
  // Assets and photos are parallel lists: the first asset belongs to the first photo, which the
  // colour check below confirms.
  EXPECT_EQ(heard->assets, (std::vector<PHAsset>{album[2], album[0]}));
  ASSERT_EQ(heard->photos.size(), 2u);
  EXPECT_EQ(heard->photos[0]->pixelWidth(), PhotoPickerController::kDeliveredPixels) << "fitted, not full size";
  const UIColor got = heard->photos[0]->colorAtPixel(5, 5);
  // The expected colour is read from the library for the same asset, so the test need not know
  // which colour ended up at index 2.
  const UIColor want = PHPhotoLibrary::requestImage(album[2], 0)->colorAtPixel(5, 5);
  // Folds a colour into one number: pure red gives 1, pure green 2 and pure blue 4. The gaps are
  // at least 1, so a tolerance of 0.2 absorbs small colour shifts without mixing up two pictures.
  EXPECT_NEAR(got.red() + 2 * got.green() + 4 * got.blue(), want.red() + 2 * want.green() + 4 * want.blue(), 0.2)
      << "the first one tapped comes first";
  EXPECT_TRUE(heard->original);
  // The result of this tap is left unchecked, since it does not matter whether the button can
  // still be tapped. What counts is that the delegate hears nothing more.
  tapId("photo.done");
  EXPECT_EQ(heard->finished, 1) << "answers once";
}

TEST_F(PhotoPickersTest, TappingAMarkedPictureUnmarksItAndCancelTellsTheDelegate) {
  auto picker = PhotoPickerController::create(3, heard);
  present(picker);
  // The album screen, which hides the fixture's asset list of the same name for the rest of this
  // test.
  auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(picker->topViewController());
  ASSERT_TRUE(album);
  // With a limit of 3 neither tap can be turned away for being one too many, so an empty list
  // means the second tap took back the first.
  tapId("photo.1");
  tapId("photo.1");
  EXPECT_TRUE(album->marked().empty());
  ASSERT_TRUE(driver.tapText("取消"));
  EXPECT_EQ(heard->cancelled, 1);
  // Cancelling must not also report a finished pick, even an empty one.
  EXPECT_EQ(heard->finished, 0);
}

// With editing on, a pick takes two steps: the tile opens the crop screen, and the delegate hears
// nothing until "crop.choose" is tapped there.
TEST_F(PhotoPickersTest, AlbumPickerGivesOnePictureWithItsAddressAndTheSquareWhenEditing) {
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
  picker->setAllowsEditing(true);
  picker->setDelegate(heard);
  present(picker);
  ASSERT_TRUE(tapId("photo.1"));
  driver.settle();
  EXPECT_EQ(heard->finished, 0) << "the square is framed first";
  ASSERT_TRUE(tapId("crop.choose"));
  ASSERT_EQ(heard->finished, 1);
  // Both optionals are checked before the lines below dereference them. A picture from the album
  // has an asset, while one from the camera has none.
  ASSERT_TRUE(heard->info && heard->info->asset);
  EXPECT_EQ(heard->info->mediaType, "public.image");
  EXPECT_EQ(*heard->info->asset, album[1]);
  EXPECT_EQ(heard->info->referenceURL, PHPhotoLibrary::assetURL(album[1]));
  EXPECT_FALSE(heard->info->mediaMetadata) << "library pictures carry no camera metadata";
  EXPECT_EQ(heard->info->originalImage->pixelWidth(), 1200);
  // Nothing was dragged, so the edited picture is the starting square, whose side is the shorter
  // side of 1200 by 900. The original keeps its full width beside it.
  EXPECT_EQ(heard->info->editedImage->pixelWidth(), 900);
  EXPECT_EQ(heard->info->editedImage->pixelHeight(), 900);
}

// Walks from no camera to a picture taken. The test pattern's 320 by 240 pixels run through the
// preview, the metadata and the delivered image, so each can be checked against a known size.
TEST_F(PhotoPickersTest, CameraPickerTakesAPictureWithCameraMetadata) {
  EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypePhotoLibrary));
  // Taken away explicitly first, so the result does not depend on whether the machine running the
  // test has a camera.
  CameraDevice::setNoCamera();
  EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
  // Has to be in place before the picker is made, as the camera screen draws its preview from this
  // source.
  CameraDevice::setSource(GStreamerCameraSource::testPattern(320, 240));
  ASSERT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));

  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypeCamera);
  picker->setDelegate(heard);
  present(picker);
  auto camera = std::dynamic_pointer_cast<CameraCaptureViewController>(picker->topViewController());
  ASSERT_TRUE(camera);
  // The live picture runs while the screen shows.
  ASSERT_TRUE(RunLoop::runUntil([&] { return camera->previewView()->image() != nullptr; }));
  EXPECT_TRUE(camera->isPreviewing());
  // The frame has the source's own width, so this is the test pattern and not some placeholder.
  EXPECT_EQ(camera->previewView()->image()->pixelWidth(), 320);
  driver.settle();
  EXPECT_TRUE(driver.saveScreenPNG("camera_screen.png"));
  ASSERT_TRUE(tapId("camera.shutter"));
  // The picture is delivered through the run loop after the tap, so checking the counter straight
  // away would be too early.
  ASSERT_TRUE(RunLoop::runUntil([&] { return heard->finished == 1; }));
  EXPECT_FALSE(camera->isPreviewing()) << "the camera is let go once the picture is taken";
  ASSERT_TRUE(heard->info->mediaMetadata);
  // The height of the test pattern, so the metadata describes the frame that was really taken.
  EXPECT_EQ((*heard->info->mediaMetadata)["{Exif}"]["PixelYDimension"], 240);
  EXPECT_EQ(heard->info->originalImage->pixelWidth(), 320);
  EXPECT_FALSE(heard->info->editedImage) << "no editing asked";
  EXPECT_FALSE(heard->info->asset);
}

// Red on the left half, blue on the right: what the crop keeps shows in its colours.
std::shared_ptr<UIImage> halves(double width, double height) {
  // Opaque and at scale 1, so points and pixels are the same and the crop tests can count in
  // pixels.
  UIGraphicsBeginImageContextWithOptions({width, height}, true, 1);
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(context, UIColor::redColor());
  // For a width of 1200, red covers 0 to 600 and blue 600 to 1200.
  CGContextFillRect(context, {{0, 0}, {width / 2, height}});
  CGContextSetFillColorWithColor(context, UIColor::blueColor());
  CGContextFillRect(context, {{width / 2, 0}, {width / 2, height}});
  // The image has to be taken while its context is still current, so this comes before the context
  // is ended.
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

// One channel must be high and the other low, so a pixel blended where the halves meet counts as
// neither colour.
bool reddish(const UIColor& color) { return color.red() > 0.8 && color.blue() < 0.2; }
bool bluish(const UIColor& color) { return color.blue() > 0.8 && color.red() < 0.2; }

// Follows the crop rectangle, measured in the picture's pixels, through cancel, drag and zoom.
// Then it checks the colours of the result, since a correct rectangle alone would not prove that
// the right pixels were cut out.
TEST_F(PhotoPickersTest, TheCropKeepsTheSquareTheUserFramedAndCancelGoesBackToTheAlbum) {
  const auto wide = PHPhotoLibrary::saveImage(halves(1200, 900));
  ASSERT_TRUE(wide);
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
  picker->setAllowsEditing(true);
  picker->setDelegate(heard);
  present(picker);
  // The fixture's list was read before this picture was saved, so the library is asked again for
  // the picture's place in the grid.
  const auto assets = PHPhotoLibrary::fetchAssets();
  // Were the picture not listed, this would equal the number of assets, a tile that does not
  // exist, and the tap below would fail.
  const auto at = std::find(assets.begin(), assets.end(), *wide) - assets.begin();
  ASSERT_TRUE(tapId("photo." + std::to_string(at)));
  driver.settle();
  auto crop = std::dynamic_pointer_cast<ImageCropViewController>(picker->topViewController());
  ASSERT_TRUE(crop);
  // cropFrame is the square as it lies on the screen, while cropRect is the part of the picture
  // under it. The first stays put as the picture is dragged or zoomed, and the second changes.
  const CGRect frame = crop->cropFrame();
  EXPECT_DOUBLE_EQ(frame.size.width, frame.size.height);
  EXPECT_DOUBLE_EQ(frame.size.width, crop->view()->bounds().size.width) << "as wide as the screen";
  EXPECT_TRUE(driver.saveScreenPNG("crop_screen.png"));
  // At first the middle: 150..1050 of the 1200 pixels.
  EXPECT_DOUBLE_EQ(crop->cropRect().origin.x, 150);
  EXPECT_DOUBLE_EQ(crop->cropRect().size.width, 900);

  // "取消" leaves the picture for another one.
  ASSERT_TRUE(tapId("crop.cancel"));
  driver.settle();
  // Leaving the crop screen is neither a pick nor a cancel of the whole picker. The album is still
  // open and can be tapped again below.
  EXPECT_EQ(heard->finished + heard->cancelled, 0);
  ASSERT_TRUE(tapId("photo." + std::to_string(at)));
  driver.settle();
  // Looked up again, because the album was on top in between and the earlier pointer belongs to
  // the screen that was left.
  crop = std::dynamic_pointer_cast<ImageCropViewController>(picker->topViewController());
  ASSERT_TRUE(crop);

  // Dragged far to the right, the frame stops at the picture's left edge.
  ASSERT_TRUE(driver.pan(crop->view(), {600, 0}));
  // Dragging the picture right moves the square left over it. There were 150 pixels to go, and a
  // drag of 600 points asks for more than that, so it stops at 0.
  EXPECT_DOUBLE_EQ(crop->cropRect().origin.x, 0);
  crop->toggleZoom();
  // The side halves from 900 to 450. The square covered 0 to 900 with its centre at 450, so the
  // closer one starts at 450 - 225 = 225.
  EXPECT_DOUBLE_EQ(crop->cropRect().size.width, 450) << "twice as close";
  EXPECT_DOUBLE_EQ(crop->cropRect().origin.x, 225) << "around the frame's centre";
  ASSERT_TRUE(driver.pan(crop->view(), {600, 0}));
  // The square now covers 0 to 450, well inside the red half, which ends at 600.
  EXPECT_DOUBLE_EQ(crop->cropRect().origin.x, 0);
  ASSERT_TRUE(tapId("crop.choose"));
  ASSERT_EQ(heard->finished, 1);
  const auto edited = heard->info->editedImage;
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->pixelWidth(), 450);
  EXPECT_EQ(edited->pixelHeight(), 450);
  // Probes close to both sides of the 450 pixels. Had the zoom or the last drag been lost in the
  // cut, the right-hand one would not be certain to be red.
  EXPECT_TRUE(reddish(edited->colorAtPixel(10, 200)));
  EXPECT_TRUE(reddish(edited->colorAtPixel(440, 200))) << "all of it from the left half";
  EXPECT_EQ(heard->info->originalImage->pixelWidth(), 1200);

  // Back to the whole picture and the right edge.
  crop->toggleZoom();
  EXPECT_DOUBLE_EQ(crop->zoom(), 1) << "past the limit the zoom starts again";
  // Asks for far more than there is, so the square stops at the right edge and covers 300 to 1200.
  // Pixel 890 of the crop is then pixel 1190 of the picture, in the blue half.
  crop->moveBy({-2000, 0});
  EXPECT_TRUE(bluish(crop->croppedImage()->colorAtPixel(890, 450)));
}

// Feeds the browser from a plain list that the test can change while the browser is open, as the
// grid test does.
struct Pictures : PhotoBrowserDelegate {
  std::vector<PhotoBrowserPhoto> items;
  std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override { return items.size(); }
  std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) override {
    // An index past the end answers with no picture instead of reading outside the list.
    if (index >= items.size()) return std::nullopt;
    return items[index];
  }
};

// Starts in the middle of three pages, so both directions can be walked to their ends.
TEST_F(PhotoPickersTest, BrowserShowsItsPicturesOneByOneFromTheStartIndex) {
  auto pictures = std::make_shared<Pictures>();
  for (const UIColor& color : {UIColor::redColor(), UIColor::greenColor()}) {
    pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(UIImage::imageWithColor(color, {30, 30})));
  }
  // An entry without an image still counts as a page, so the title reads out of three.
  pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(nullptr));
  auto browser = PhotoBrowser::create(pictures);
  browser->displayNavArrows = true;
  browser->setCurrentPhotoIndex(1);
  present(UINavigationController::create(browser));
  // Indexes start at 0 and the title counts from 1, so index 1 reads as 2.
  EXPECT_EQ(browser->title(), "2 / 3");
  EXPECT_GT(browser->imageView()->image()->colorAtPixel(1, 1).green(), 0.4);
  EXPECT_TRUE(driver.saveScreenPNG("photo_browser.png"));
  ASSERT_TRUE(tapId("browser.next"));
  EXPECT_EQ(browser->title(), "3 / 3");
  EXPECT_FALSE(browser->imageView()->image()) << "a missing picture shows as an empty page";
  EXPECT_FALSE(tapId("browser.next")) << "no page past the end";
  ASSERT_TRUE(tapId("browser.previous"));
  // Two steps back, from index 2 past the starting page to index 0.
  ASSERT_TRUE(tapId("browser.previous"));
  EXPECT_EQ(browser->currentIndex(), 0u);
  ASSERT_TRUE(driver.tapText("完成"));
  // The browser was presented inside a navigation controller, and closing it has to take the whole
  // stack off root.
  EXPECT_FALSE(root->presentedViewController());
}

// The screen as drawn, one pixel a point.
std::shared_ptr<UIImage> drawnScreen(UIDriver& driver) {
  auto window = driver.keyWindow();
  // Scale 1 lets the tests use positions in points directly as pixel coordinates, whatever the
  // device's own scale.
  UIGraphicsBeginImageContextWithOptions(window->bounds().size, true, 1);
  window->renderInContext(UIGraphicsGetCurrentContext());
  auto shot = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return shot;
}

// A green picture with a red band down its left edge (a tenth of its width).
std::shared_ptr<UIImage> bandedPicture(const CGSize& size) {
  UIGraphicsBeginImageContextWithOptions(size, true, 1);
  CGContextRef context = UIGraphicsGetCurrentContext();
  CGContextSetRGBFillColor(context, 0, 1, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, size.width, size.height));
  // Painted after the green that covers everything, so the band stays on top. A picture 400 wide
  // gets a band of 40.
  CGContextSetRGBFillColor(context, 1, 0, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, size.width / 10, size.height));
  auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return picture;
}

// Reads three points off the drawn screen: the left edge, the middle and near the bottom. The
// first catches a picture cropped or shrunk at the sides, and the last tells filling from fitting.
TEST_F(PhotoPickersTest, TheBrowserShowsAPictureWholeUnlessItNearlyHasTheScreensShape) {
  const CGSize screen = driver.keyWindow()->bounds().size;
  struct Case {
    CGSize picture;
    bool fills;
  } cases[] = {
      {{400, 300}, false},                                        // landscape on a portrait screen
      {{screen.width * 2, screen.height * 2 * 1.05}, true},       // the screen's shape within a few percent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height);
    auto pictures = std::make_shared<Pictures>();
    pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(bandedPicture(c.picture)));
    auto browser = PhotoBrowser::create(pictures);  // zoomed to fill, as every caller asks
    present(UINavigationController::create(browser));
    EXPECT_TRUE(driver.saveScreenPNG(c.fills ? "photo_browser_fill.png" : "photo_browser_fit.png"));
    const auto shot = drawnScreen(driver);
    // On a 375 by 667 window, filling with the 400 by 300 picture would push its red band off the
    // left side. Fitting the 5 percent taller one would leave a black margin of about 9 points
    // there. Either mistake makes this pixel something other than red.
    const UIColor edge = shot->colorAtPixel(2, static_cast<int>(screen.height / 2));
    EXPECT_GT(edge.red(), 0.8) << "the picture's left edge shows";
    const UIColor middle = shot->colorAtPixel(static_cast<int>(screen.width / 2), static_cast<int>(screen.height / 2));
    EXPECT_GT(middle.green(), 0.8);
    // Below the picture: black, unless it fills the screen.
    const UIColor low = shot->colorAtPixel(static_cast<int>(screen.width / 2), static_cast<int>(screen.height - 20));
    // Fitted to 375 points of width, the 400 by 300 picture is about 281 high and ends near 474,
    // so 20 points above the bottom is far below it.
    EXPECT_EQ(low.green() > 0.8, c.fills);
    // Closed before the next round, since root presents a new browser for each case.
    ASSERT_TRUE(driver.tapText("完成"));
    driver.settle();
  }
}

// A white picture as large as the screen is the hardest ground for light text, as it lies behind
// the bars at the top and the bottom.
TEST_F(PhotoPickersTest, TheBrowsersBarsStayDarkOverALightPictureAndTheStacksBarComesBack) {
  const CGSize screen = driver.keyWindow()->bounds().size;
  auto pictures = std::make_shared<Pictures>();
  pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(UIImage::imageWithColor(UIColor::whiteColor(), screen)));
  // A second page gives the arrows somewhere to go.
  pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(UIImage::imageWithColor(UIColor::whiteColor(), screen)));
  auto browser = PhotoBrowser::create(pictures);
  browser->displayNavArrows = true;
  auto stack = UINavigationController::create(browser);
  present(stack);
  EXPECT_TRUE(driver.saveScreenPNG("photo_browser_light_picture.png"));
  const auto shot = drawnScreen(driver);
  // Darker than mid-grey: white text reads on it.
  const auto dark = [](const UIColor& c) { return c.red() < 0.5 && c.green() < 0.5 && c.blue() < 0.5; };
  // Beside the title, and between the arrows at the bottom: light text needs a dark ground.
  const CGRect bar = stack->navigationBar().frame();
  // 70 points right of the centre, so the probe hits the bar itself and not the letters of the
  // title.
  EXPECT_TRUE(dark(shot->colorAtPixel(static_cast<int>(screen.width / 2 + 70),
                                      static_cast<int>(bar.origin.y + bar.size.height / 2))));
  EXPECT_TRUE(dark(shot->colorAtPixel(static_cast<int>(screen.width / 2), static_cast<int>(screen.height - 35))));
  // Pushed on a stack of its own screens, the browser gives the bar back as it was.
  auto own = UINavigationController::create(UIViewController::create());
  // The first browser has to be gone before root can present the second stack.
  ASSERT_TRUE(driver.tapText("完成"));
  driver.settle();
  present(own);
  own->pushViewController(PhotoBrowser::create(pictures), false);
  driver.settle();
  // The browser changes the bar it shares with the screens below it, so the style must be put back
  // when it is popped. Without the check here, the one after the pop would also pass if the bar
  // had never changed.
  EXPECT_EQ(own->navigationBar().barStyle(), UIBarStyleBlack);
  own->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(own->navigationBar().barStyle(), UIBarStyleDefault);
}

TEST_F(PhotoPickersTest, TheBrowserGridShowsEveryPictureAndOpensTheOneTapped) {
  auto pictures = std::make_shared<Pictures>();
  // Five pictures, because a row holds four and the fifth is the first to start a new row. The
  // repeated red does no harm, as the tile tapped below is the blue one.
  const UIColor colors[] = {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor(), UIColor::yellowColor(),
                            UIColor::redColor()};
  for (const UIColor& color : colors) {
    pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(UIImage::imageWithColor(color, {30, 30})));
  }
  auto browser = PhotoBrowser::create(pictures);
  // Set before the browser is presented, so the grid is the first thing shown.
  browser->startOnGrid = true;
  present(UINavigationController::create(browser));
  ASSERT_TRUE(browser->isShowingGrid());
  ASSERT_EQ(browser->gridTiles().size(), 5u);
  const CGRect first = browser->gridTiles()[0]->frame();
  const CGRect fifth = browser->gridTiles()[4]->frame();
  EXPECT_DOUBLE_EQ(first.size.width, first.size.height);
  EXPECT_DOUBLE_EQ(fifth.origin.x, first.origin.x) << "four to a row";
  // Strictly greater, so there is a gap between the rows and not just no overlap.
  EXPECT_GT(fifth.origin.y, first.origin.y + first.size.height);
  EXPECT_TRUE(driver.saveScreenPNG("photo_browser_grid.png"));

  ASSERT_TRUE(tapId("browser.grid.2"));
  EXPECT_FALSE(browser->isShowingGrid());
  // The tile's id counts from 0 like the delegate's index, so tile 2 is the third picture.
  EXPECT_EQ(browser->title(), "3 / 5");
  EXPECT_GT(browser->imageView()->image()->colorAtPixel(1, 1).blue(), 0.6);
  ASSERT_TRUE(driver.tapText("全部"));
  EXPECT_TRUE(browser->isShowingGrid());
  ASSERT_TRUE(driver.tapText("返回"));
  // Leaving the grid without tapping a tile keeps the index, which still points at the blue
  // picture.
  EXPECT_EQ(browser->currentIndex(), 2u) << "back to the picture it left";

  // One picture needs no grid.
  pictures->items.resize(1);
  // Index 2 no longer exists in a list of one, so the browser is moved to a page that does before
  // its buttons are checked.
  browser->setCurrentPhotoIndex(0);
  driver.settle();
  EXPECT_FALSE(driver.findByText("全部"));
}

}  // namespace
