// The photo library over the album folder, EXIF reading and the camera's stills.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"
#include "platform/photos/CameraCaptureViewController.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/ExifReader.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/ExifFixture.h"

namespace {

// Stores, lists and reads pictures through the static photo library, whose album is a plain folder
// inside the sandbox, and takes stills from a replaceable camera source. Small solid-colour
// pictures made in memory serve as input, so sizes and bytes are known beforehand. Some tests also
// write files straight into the folders to see which ones the library accepts. Camera stills come
// back through a callback, so the run loop has to turn before they can be checked.
Data jpegOf(const UIColor& color, double width, double height) {
  return UIImageJPEGRepresentation(UIImage::imageWithColor(color, {width, height}), 0.9);
}

class PhotoLibraryTest : public AppSandboxTest {
 protected:
  // Authorization and camera source are static and would otherwise carry over into the next test.
  void TearDown() override {
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    CameraDevice::reset();
  }
};

TEST_F(PhotoLibraryTest, SavedPicturesAreAssetsReadBackByIdAndByAddress) {
  EXPECT_TRUE(PHPhotoLibrary::fetchAssets().empty()) << "no album folder yet";
  const Data jpeg = jpegOf(UIColor::redColor(), 40, 30);
  const auto first = PHPhotoLibrary::saveImageData(jpeg);
  const auto second = PHPhotoLibrary::saveImage(UIImage::imageWithColor(UIColor::blueColor(), {10, 10}));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->extension, "JPG");
  EXPECT_TRUE(std::filesystem::is_regular_file(PHPhotoLibrary::albumPath() + "/" + first->localIdentifier));

  const auto assets = PHPhotoLibrary::fetchAssets();
  ASSERT_EQ(assets.size(), 2u);
  // Equality holds only if the JPEG was stored untouched: decoding and compressing it again would
  // change the bytes.
  EXPECT_EQ(PHPhotoLibrary::requestImageData(*first), jpeg) << "bytes as stored";
  auto picture = PHPhotoLibrary::requestImage(*first, 0);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 40);

  const std::string url = PHPhotoLibrary::assetURL(*first);
  // Finding the text at position 0 makes this a prefix check; the identifier that follows differs
  // from picture to picture.
  EXPECT_EQ(url.rfind("assets-library://asset/asset.JPG?id=", 0), 0u) << url;
  EXPECT_EQ(PHPhotoLibrary::assetForURL(url), first);
  EXPECT_EQ(PHPhotoLibrary::mimeType(*first), "image/jpeg");
}

TEST_F(PhotoLibraryTest, OnlyPicturesOfTheAlbumItselfAreAssets) {
  NSFileManager::defaultManager().createDirectoryAtPath(PHPhotoLibrary::albumPath(), true);
  // One letter is no picture, yet the file counts below: listing goes by the name, whereas
  // saveImageData looks at the bytes.
  std::ofstream(PHPhotoLibrary::albumPath() + "/IMG_0001.jpeg") << "x";  // dropped in by hand: counts
  std::ofstream(PHPhotoLibrary::albumPath() + "/notes.txt") << "x";
  std::ofstream(Sandbox::library() + "/secret.jpg") << "x";
  EXPECT_EQ(PHPhotoLibrary::fetchAssets().size(), 1u);
  EXPECT_FALSE(PHPhotoLibrary::saveImageData(Data{'n', 'o', 't'})) << "bytes that are no picture";

  for (const char* identifier : {"../secret.jpg", "notes.txt", ".hidden.jpg", "", "a/b.jpg"}) {
    EXPECT_FALSE(PHPhotoLibrary::assetWithLocalIdentifier(identifier)) << identifier;
  }
  // The first address hides the slash as %2F, so the identifier has to be judged after unescaping,
  // when it reads ../secret.jpg. The third and the last carry no id at all.
  for (const char* url : {"assets-library://asset/asset.JPG?id=..%2Fsecret.jpg&ext=JPG",
                          "assets-library://asset/asset.JPG?id=../secret.jpg&ext=JPG",
                          "assets-library://asset/asset.JPG", "file:///etc/passwd", "assets-library://asset/x?ext=JPG"}) {
    EXPECT_FALSE(PHPhotoLibrary::assetForURL(url)) << url;
  }
}

TEST_F(PhotoLibraryTest, DesktopFilesThatArePicturesJoinTheAlbum) {
  const std::string folder = Sandbox::tmp();
  NSFileManager::defaultManager().createFileAtPath(folder + "/a.png",
                                                   UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor())));
  NSFileManager::defaultManager().createFileAtPath(folder + "/b.txt", std::string("text"));
  // The text file and the missing one are passed over without failing the call, so the result
  // holds just the assets that were added.
  const auto added = PHPhotoLibrary::importFiles({folder + "/a.png", folder + "/b.txt", folder + "/missing.jpg"});
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].extension, "PNG");
  EXPECT_EQ(PHPhotoLibrary::fetchAssets(), added);
}

TEST_F(PhotoLibraryTest, ExifGivesTheCameraFieldsAndNothingForPlainPictures) {
  const Data plain = jpegOf(UIColor::greenColor(), 8, 8);
  EXPECT_TRUE(ExifReader::exifDictionary(plain).is_null());
  EXPECT_TRUE(ExifReader::exifDictionary(Data{}).is_null());
  // The data ends after one byte of the block's two-byte length, so the reader has to check what
  // is left before it reads a size.
  EXPECT_TRUE(ExifReader::exifDictionary(Data{0xFF, 0xD8, 0xFF, 0xE1, 0x00}).is_null()) << "a cut block";

  const Data full = exif_fixture::withExif(plain, {"2024:05:06 07:08:09", "Vantrel", "Lens 4.2mm f/1.8", 4032, 3024});
  // The whole dictionary is compared, so an additional key would fail too, and the dimensions have
  // to be numbers, not text.
  EXPECT_EQ(ExifReader::exifDictionary(full), (Value{{"DateTimeOriginal", "2024:05:06 07:08:09"},
                                                     {"LensMake", "Vantrel"},
                                                     {"LensModel", "Lens 4.2mm f/1.8"},
                                                     {"PixelXDimension", 4032},
                                                     {"PixelYDimension", 3024}}));
  ASSERT_TRUE(UIImage::imageWithData(full)) << "still a picture";
  // Empty texts and absent numbers must leave their keys out altogether, not yield empty values.
  const Data partial = exif_fixture::withExif(plain, {"2020:01:01 00:00:00", "", "", std::nullopt, std::nullopt});
  EXPECT_EQ(ExifReader::exifDictionary(partial), (Value{{"DateTimeOriginal", "2020:01:01 00:00:00"}}));
}

TEST_F(PhotoLibraryTest, CameraTakesAStillFromItsSourceOrSaysThereIsNone) {
  CameraDevice::setNoCamera();
  EXPECT_FALSE(CameraDevice::isAvailable());

  CameraDevice::setSource(GStreamerCameraSource::testPattern(64, 48));
  ASSERT_TRUE(CameraDevice::isAvailable());
  std::shared_ptr<UIImage> still;
  std::string device;
  bool done = false;
  // The callback writes to these locals by reference, so the test must not go on until done is
  // set.
  CameraDevice::captureStill([&](std::shared_ptr<UIImage> image, std::string name) {
    still = std::move(image);
    device = std::move(name);
    done = true;
  });
  ASSERT_TRUE(RunLoop::runUntil([&] { return done; }));
  ASSERT_TRUE(still);
  EXPECT_EQ(still->pixelWidth(), 64);
  EXPECT_EQ(still->pixelHeight(), 48);
  // The test pattern starts with white, yellow, cyan bars from the left; the alpha is opaque.
  EXPECT_EQ(still->colorAtPixel(2, 2).alpha(), 1.0);
  // Seven bars over 64 pixels are about 9.1 wide each, so x = 2, 13 and 22 fall well inside the
  // first, second and third.
  EXPECT_GT(still->colorAtPixel(2, 2).red(), 0.7);
  // With red and blue swapped, yellow would read as cyan: little red and much blue, failing both
  // checks at this pixel.
  EXPECT_GT(still->colorAtPixel(13, 2).red(), 0.7) << "second bar is yellow: the channels are in order";
  EXPECT_LT(still->colorAtPixel(13, 2).blue(), 0.3);
  EXPECT_LT(still->colorAtPixel(22, 2).red(), 0.3) << "third bar is cyan";

  // The name handed to the callback comes back as the lens model.
  const Value metadata = CameraCaptureViewController::metadataFor(*still, device);
  EXPECT_EQ(metadata["{Exif}"]["PixelXDimension"], 64);
  EXPECT_EQ(metadata["{Exif}"]["LensModel"], "Test Pattern");
  // The time of capture varies, so only its length is checked: ten characters of date, a space and
  // eight of time, as in "2024:05:06 07:08:09".
  EXPECT_EQ(metadata["{Exif}"]["DateTimeOriginal"].get<std::string>().size(), 19u);

  CameraDevice::setSource(std::make_shared<GStreamerCameraSource>("no-such-element", "broken"));
  // Without this reset the wait below would end at once. The earlier picture is still held in
  // still, so finding it empty afterwards proves that the callback ran and delivered none.
  done = false;
  CameraDevice::captureStill([&](std::shared_ptr<UIImage> image, std::string) {
    still = std::move(image);
    done = true;
  });
  ASSERT_TRUE(RunLoop::runUntil([&] { return done; }));
  EXPECT_FALSE(still) << "a source that gives no frame gives no picture";
}

}  // namespace
