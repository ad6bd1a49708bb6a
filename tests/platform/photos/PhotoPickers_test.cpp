// The pickers and the browser as screens: what a user taps and what their delegates hear.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/PhotoAlbumViewController.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/photos/PhotoPickerController.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

struct Heard : UIImagePickerControllerDelegate, PhotoPickerControllerDelegate {
  std::optional<UIImagePickerMediaInfo> info;
  std::vector<std::shared_ptr<UIImage>> photos;
  std::vector<PHAsset> assets;
  bool original = false;
  int finished = 0;
  int cancelled = 0;
  void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                          const UIImagePickerMediaInfo& picked) override {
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

class PhotoPickersTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    for (const UIColor& color : {UIColor::redColor(), UIColor::greenColor(), UIColor::blueColor()}) {
      album.push_back(*PHPhotoLibrary::saveImage(UIImage::imageWithColor(color, {1200, 900})));
    }
    root = UIViewController::create();
    driver.showInWindow(root);
  }
  void TearDown() override { CameraDevice::reset(); }

  void present(const std::shared_ptr<UIViewController>& picker) {
    root->presentViewController(picker, false);
    driver.settle();
  }
  bool tapId(const std::string& id) { return driver.tap(driver.findByAccessibilityId(id)); }

  UIDriver driver;
  std::shared_ptr<UIViewController> root;
  std::vector<PHAsset> album;
  std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

TEST_F(PhotoPickersTest, MultiPickerMarksUpToItsLimitInTapOrderWithTheFullSizeChoice) {
  auto picker = PhotoPickerController::create(2, heard);
  present(picker);
  ASSERT_TRUE(driver.findByAccessibilityId("photo.2"));
  EXPECT_TRUE(driver.saveScreenPNG("photo_picker_empty_marks.png"));
  EXPECT_FALSE(tapId("photo.done")) << "nothing marked: done is off";

  ASSERT_TRUE(tapId("photo.2"));
  ASSERT_TRUE(tapId("photo.0"));
  ASSERT_TRUE(tapId("photo.1"));  // over the limit: not marked
  ASSERT_TRUE(tapId("photo.original"));
  EXPECT_TRUE(driver.saveScreenPNG("photo_picker_two_marked.png"));
  ASSERT_TRUE(tapId("photo.done"));
  EXPECT_EQ(heard->finished, 1);
  EXPECT_EQ(heard->assets, (std::vector<PHAsset>{album[2], album[0]}));
  ASSERT_EQ(heard->photos.size(), 2u);
  EXPECT_EQ(heard->photos[0]->pixelWidth(), PhotoPickerController::kDeliveredPixels) << "fitted, not full size";
  EXPECT_GT(heard->photos[0]->colorAtPixel(5, 5).blue(), 0.9);
  EXPECT_TRUE(heard->original);
  tapId("photo.done");
  EXPECT_EQ(heard->finished, 1) << "answers once";
}

TEST_F(PhotoPickersTest, TappingAMarkedPictureUnmarksItAndCancelTellsTheDelegate) {
  auto picker = PhotoPickerController::create(3, heard);
  present(picker);
  auto album = std::dynamic_pointer_cast<PhotoAlbumViewController>(picker->topViewController());
  ASSERT_TRUE(album);
  tapId("photo.1");
  tapId("photo.1");
  EXPECT_TRUE(album->marked().empty());
  ASSERT_TRUE(driver.tapText("取消"));
  EXPECT_EQ(heard->cancelled, 1);
  EXPECT_EQ(heard->finished, 0);
}

TEST_F(PhotoPickersTest, AlbumPickerGivesOnePictureWithItsAddressAndTheSquareWhenEditing) {
  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypePhotoLibrary);
  picker->setAllowsEditing(true);
  picker->setDelegate(heard);
  present(picker);
  ASSERT_TRUE(tapId("photo.1"));
  ASSERT_EQ(heard->finished, 1);
  ASSERT_TRUE(heard->info && heard->info->asset);
  EXPECT_EQ(heard->info->mediaType, "public.image");
  EXPECT_EQ(*heard->info->asset, album[1]);
  EXPECT_EQ(heard->info->referenceURL, PHPhotoLibrary::assetURL(album[1]));
  EXPECT_FALSE(heard->info->mediaMetadata) << "library pictures carry no camera metadata";
  EXPECT_EQ(heard->info->originalImage->pixelWidth(), 1200);
  EXPECT_EQ(heard->info->editedImage->pixelWidth(), 900);
  EXPECT_EQ(heard->info->editedImage->pixelHeight(), 900);
}

TEST_F(PhotoPickersTest, CameraPickerTakesAPictureWithCameraMetadata) {
  EXPECT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypePhotoLibrary));
  CameraDevice::setNoCamera();
  EXPECT_FALSE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));
  CameraDevice::setSource(GStreamerCameraSource::testPattern(320, 240));
  ASSERT_TRUE(UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceTypeCamera));

  auto picker = UIImagePickerController::create(UIImagePickerControllerSourceTypeCamera);
  picker->setDelegate(heard);
  present(picker);
  EXPECT_TRUE(driver.saveScreenPNG("camera_screen.png"));
  ASSERT_TRUE(tapId("camera.shutter"));
  ASSERT_TRUE(RunLoop::runUntil([&] { return heard->finished == 1; }));
  ASSERT_TRUE(heard->info->mediaMetadata);
  EXPECT_EQ((*heard->info->mediaMetadata)["{Exif}"]["PixelYDimension"], 240);
  EXPECT_EQ(heard->info->originalImage->pixelWidth(), 320);
  EXPECT_FALSE(heard->info->editedImage) << "no editing asked";
  EXPECT_FALSE(heard->info->asset);
}

struct Pictures : PhotoBrowserDelegate {
  std::vector<PhotoBrowserPhoto> items;
  std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser&) override { return items.size(); }
  std::optional<PhotoBrowserPhoto> photoBrowserPhotoAtIndex(PhotoBrowser&, std::size_t index) override {
    if (index >= items.size()) return std::nullopt;
    return items[index];
  }
};

TEST_F(PhotoPickersTest, BrowserShowsItsPicturesOneByOneFromTheStartIndex) {
  auto pictures = std::make_shared<Pictures>();
  for (const UIColor& color : {UIColor::redColor(), UIColor::greenColor()}) {
    pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(UIImage::imageWithColor(color, {30, 30})));
  }
  pictures->items.push_back(PhotoBrowserPhoto::photoWithImage(nullptr));
  auto browser = PhotoBrowser::create(pictures);
  browser->displayNavArrows = true;
  browser->setCurrentPhotoIndex(1);
  present(UINavigationController::create(browser));
  EXPECT_EQ(browser->title(), "2 / 3");
  EXPECT_GT(browser->imageView()->image()->colorAtPixel(1, 1).green(), 0.4);
  EXPECT_TRUE(driver.saveScreenPNG("photo_browser.png"));
  ASSERT_TRUE(tapId("browser.next"));
  EXPECT_EQ(browser->title(), "3 / 3");
  EXPECT_FALSE(browser->imageView()->image()) << "a missing picture shows as an empty page";
  EXPECT_FALSE(tapId("browser.next")) << "no page past the end";
  ASSERT_TRUE(tapId("browser.previous"));
  ASSERT_TRUE(tapId("browser.previous"));
  EXPECT_EQ(browser->currentIndex(), 0u);
  ASSERT_TRUE(driver.tapText("完成"));
  EXPECT_FALSE(root->presentedViewController());
}

}  // namespace
