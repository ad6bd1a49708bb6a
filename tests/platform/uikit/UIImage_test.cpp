#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/ImageCodec.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/GreyJpeg.h"

namespace {
::testing::AssertionResult near(const UIColor& actual, const UIColor& expected, double tolerance = 3.0 / 255) {
  if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.description() << " is not " << expected.description();
}

// A picture in four quadrants: red, green / blue, half-transparent white.
std::shared_ptr<UIImage> quadrants(const CGSize& size, CGFloat scale) {
  UIGraphicsBeginImageContextWithOptions(size, false, scale);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  const CGFloat w = size.width / 2, h = size.height / 2;
  CGContextSetFillColorWithColor(ctx, UIColor::redColor());
  CGContextFillRect(ctx, CGRectMake(0, 0, w, h));
  CGContextSetFillColorWithColor(ctx, UIColor::greenColor());
  CGContextFillRect(ctx, CGRectMake(w, 0, w, h));
  CGContextSetFillColorWithColor(ctx, UIColor::blueColor());
  CGContextFillRect(ctx, CGRectMake(0, h, w, h));
  CGContextSetFillColorWithColor(ctx, UIColor::colorWithWhite(1, 0.5));
  CGContextFillRect(ctx, CGRectMake(w, h, w, h));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

void writeFile(const std::string& path, const Data& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A two-frame GIF (4 × 2: red then blue), 50 ms per frame, written out byte by byte.
Data twoFrameGif() {
  Data d = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0xF0, 0, 0,
            // global colour table of two entries: red, blue
            0xFF, 0, 0, 0, 0, 0xFF,
            // looping extension
            0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  auto frame = [&d](uint8_t colour) {
    const Data control = {0x21, 0xF9, 4, 0, 5, 0, 0, 0};  // delay 5/100 s
    d.insert(d.end(), control.begin(), control.end());
    const Data descriptor = {0x2C, 0, 0, 0, 0, 4, 0, 2, 0, 0};
    d.insert(d.end(), descriptor.begin(), descriptor.end());
    // LZW, minimum code size 2: clear, eight pixels of one index, end (codes of 3 bits).
    const uint8_t c = colour;
    // Codes: 4 (clear), c, c, c, c, c, c, c, c, 5 (end), packed little-endian 3 bits each.
    uint32_t bits = 0;
    int count = 0;
    Data packed;
    auto put = [&](uint32_t code, int width) {
      bits |= code << count;
      count += width;
      while (count >= 8) {
        packed.push_back(static_cast<uint8_t>(bits & 0xFF));
        bits >>= 8;
        count -= 8;
      }
    };
    // Literal codes only; after the third the decoder's table reaches 8 entries and codes widen to 4 bits.
    put(4, 3);
    for (int i = 0; i < 8; ++i) put(c, i < 3 ? 3 : 4);
    put(5, 4);
    if (count > 0) packed.push_back(static_cast<uint8_t>(bits & 0xFF));
    d.push_back(2);
    d.push_back(static_cast<uint8_t>(packed.size()));
    d.insert(d.end(), packed.begin(), packed.end());
    d.push_back(0);
  };
  frame(0);
  frame(1);
  d.push_back(0x3B);
  return d;
}
}  // namespace

TEST(UIImageTest, ImageContextsKeepTheScaleAndPngRoundTripsExactly) {
  auto image = quadrants({20, 10}, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(20, 10));
  EXPECT_EQ(image->pixelWidth(), 40);
  EXPECT_TRUE(near(image->colorAtPixel(1, 1), UIColor::redColor()));
  EXPECT_TRUE(near(image->colorAtPixel(39, 19), UIColor::colorWithWhite(1, 0.5)));
  EXPECT_TRUE(near(image->colorAtPixel(-1, 0), UIColor::clearColor()));

  const Data png = UIImagePNGRepresentation(image);
  auto back = UIImage::imageWithData(png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), image->size());
  for (const auto& [x, y] : {std::pair{1, 1}, {39, 1}, {1, 19}, {39, 19}}) {
    EXPECT_TRUE(near(back->colorAtPixel(x, y), image->colorAtPixel(x, y))) << x << "," << y;
  }
  EXPECT_FALSE(UIImage::imageWithData(Data{1, 2, 3}));
  EXPECT_FALSE(UIImage::imageWithData(Data{}));
  EXPECT_TRUE(UIImagePNGRepresentation(nullptr).empty());
}

TEST(UIImageTest, JpegQualityTradesSizeForFidelity) {
  // Noise in the top half, so that quality matters to the size; one flat colour below.
  UIGraphicsBeginImageContextWithOptions({64, 64}, true, 1);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(ctx, UIColor::colorWithRed(0.2, 0.5, 0.8, 1));
  CGContextFillRect(ctx, CGRectMake(0, 32, 64, 32));
  for (int y = 0; y < 32; y += 2) {
    for (int x = 0; x < 64; x += 2) {
      CGContextSetFillColorWithColor(ctx, UIColor::colorWithHue(((x * 7 + y * 13) % 64) / 64.0, 0.8, 0.9, 1));
      CGContextFillRect(ctx, CGRectMake(x, y, 2, 2));
    }
  }
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  const Data high = UIImageJPEGRepresentation(image, 0.95);
  const Data low = UIImageJPEGRepresentation(image, 0.1);
  ASSERT_FALSE(high.empty());
  ASSERT_FALSE(low.empty());
  EXPECT_LT(low.size(), high.size());
  EXPECT_EQ(high[0], 0xFF);
  EXPECT_EQ(high[1], 0xD8);
  auto decoded = UIImage::imageWithData(high);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), CGSizeMake(64, 64));
  EXPECT_TRUE(near(decoded->colorAtPixel(30, 50), UIColor::colorWithRed(0.2, 0.5, 0.8, 1), 0.03));
}

TEST(UIImageTest, AnimatedGifKeepsItsFrames) {
  auto gif = UIImage::imageWithData(twoFrameGif());
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->images().size(), 2u);
  EXPECT_TRUE(near(gif->images()[0]->colorAtPixel(0, 0), UIColor::redColor()));
  EXPECT_TRUE(near(gif->images()[1]->colorAtPixel(3, 1), UIColor::blueColor()));
  EXPECT_NEAR(gif->duration(), 0.1, 1e-9);
  EXPECT_EQ(gif->size(), CGSizeMake(4, 2));
}

void le(Data& d, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void be(Data& d, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) d.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Headers that declare far more pixels than their few bytes hold; the loaders would allocate what
// the header says (4.2 GB for the BMP, 15.5 GB for the GIF).
std::vector<std::pair<const char*, Data>> hugeHeaders() {
  Data bmp = {'B', 'M'};  // 26 bytes: file header and the start of an info header
  le(bmp, 26, 4), le(bmp, 0, 4), le(bmp, 26, 4), le(bmp, 40, 4), le(bmp, 32768, 4), le(bmp, 32768, 4);
  Data gif = {'G', 'I', 'F', '8', '9', 'a'};  // 50 bytes, screen and frame of 62194 × 62194
  le(gif, 62194, 2), le(gif, 62194, 2), gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  gif.push_back(0x2C), le(gif, 0, 4), le(gif, 62194, 2), le(gif, 62194, 2), gif.push_back(0);
  gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
  while (gif.size() < 50) gif.insert(gif.end() - 1, 0);
  Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  be(png, 13, 4), png.insert(png.end(), {'I', 'H', 'D', 'R'}), be(png, 100000, 4), be(png, 100000, 4);
  png.insert(png.end(), {8, 6, 0, 0, 0}), be(png, 0, 4);
  Data jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8};  // a JFIF stub, then the frame
  be(jpeg, 60000, 2), be(jpeg, 60000, 2), jpeg.insert(jpeg.end(), {1, 1, 0x11, 0});
  // An info header said to be 1.9 GB long, which the loader allocates before it reads a size.
  Data bmpHeader = {'B', 'M'};
  le(bmpHeader, 1024, 4), le(bmpHeader, 0, 4), le(bmpHeader, 56, 4), le(bmpHeader, 0x70602300, 4),
      le(bmpHeader, 0, 4), le(bmpHeader, 0, 4);
  // Pixel data said to start 1.1 GB into a 58-byte file: the loader buffers the headers up to there.
  Data bmpOffset = {'B', 'M'};
  le(bmpOffset, 58, 4), le(bmpOffset, 0, 4), le(bmpOffset, 0x44530036, 4), le(bmpOffset, 40, 4), le(bmpOffset, 1, 4),
      le(bmpOffset, 1, 4), le(bmpOffset, 1, 2), le(bmpOffset, 24, 2);
  bmpOffset.resize(58);
  // A screen of one pixel, a stray byte the loader passes over, then a frame of 20000 × 20000.
  Data gifStray = {'G', 'I', 'F', '8', '9', 'a'};
  le(gifStray, 1, 2), le(gifStray, 1, 2), gifStray.insert(gifStray.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, '8'});
  gifStray.push_back(0x2C), le(gifStray, 0, 4), le(gifStray, 20000, 2), le(gifStray, 20000, 2), gifStray.push_back(0);
  gifStray.insert(gifStray.end(), {2, 2, 0x4C, 0x01, 0, 0x3B});
  return {{"bmp", bmp},
          {"gif", gif},
          {"png", png},
          {"jpeg", jpeg},
          {"bmp info header", bmpHeader},
          {"bmp pixel offset", bmpOffset},
          {"gif frame after a stray byte", gifStray}};
}

TEST(UIImageTest, PicturesDeclaringMoreThanTheLimitAreRefusedFromTheirHeader) {
  for (const auto& [what, bytes] : hugeHeaders()) {
    EXPECT_GT(image_codec::declaredPixels(bytes), image_codec::kMaxPixels) << what;
    EXPECT_EQ(UIImage::imageWithData(bytes), nullptr) << what;
  }
  EXPECT_EQ(hugeHeaders()[0].second.size(), 26u);
  EXPECT_EQ(hugeHeaders()[1].second.size(), 50u);
  // Real pictures state their size and still decode.
  const auto picture = quadrants(CGSizeMake(6, 4), 1);
  const Data png = UIImagePNGRepresentation(picture);
  EXPECT_EQ(image_codec::declaredPixels(png), 24u);
  EXPECT_EQ(image_codec::declaredPixels(UIImageJPEGRepresentation(picture, 0.9)), 24u);
  EXPECT_EQ(image_codec::declaredPixels(twoFrameGif()), 8u);
  EXPECT_TRUE(UIImage::imageWithData(png));
  EXPECT_EQ(image_codec::declaredPixels(Values::dataFromString("not a picture")), 0u);
  EXPECT_EQ(image_codec::decode(png, 1, 23), nullptr);
  EXPECT_TRUE(image_codec::decode(png, 1, 24));
}

// Every drawn frame of an animation is a picture of its full size: the frames together stay within
// the limit of one picture. A two-frame GIF of a few bytes declaring 64514 × 1535 (just under the
// limit) took seconds and half a gigabyte to decode.
TEST(UIImageTest, TheDrawnFramesOfAnAnimationShareTheLimitOfOnePicture) {
  Data gif = {'G', 'I', 'F', '8', '9', 'a'};
  le(gif, 64514, 2), le(gif, 1535, 2), gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  for (int frame = 0; frame < 2; ++frame) {
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0, 5, 0, 0, 0});
    gif.push_back(0x2C), le(gif, 0, 4), le(gif, 64514, 2), le(gif, 1535, 2), gif.push_back(0);
    gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0});
  }
  gif.push_back(0x3B);
  ASSERT_EQ(image_codec::gifFrameCount(gif), 2u);
  EXPECT_LE(image_codec::declaredPixels(gif), image_codec::kMaxPixels) << "one such frame is a picture allowed";
  EXPECT_EQ(UIImage::imageWithData(gif), nullptr);

  // The small animation of 4 × 2 draws two frames: 16 pixels.
  EXPECT_EQ(image_codec::decode(twoFrameGif(), 1, 15), nullptr);
  const auto shown = image_codec::decode(twoFrameGif(), 1, 16);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->images().size(), 2u);
}

TEST(UIImageTest, FormatsWithoutAHeaderReaderAreStoppedByTheLoadersOwnSize) {
  // A whole 6 × 4 portable pixmap: only the loader reads its size, and it stops at the limit.
  Data pnm = Values::dataFromString("P6\n6 4\n255\n");
  for (int i = 0; i < 24; ++i) pnm.insert(pnm.end(), {0, 0x80, 0xFF});
  EXPECT_EQ(image_codec::declaredPixels(pnm), 0u);
  const auto decoded = image_codec::decode(pnm, 1, 24);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 6);
  EXPECT_EQ(image_codec::decode(pnm, 1, 23), nullptr);
}

// The bytes of the decoded picture, as its surface holds them.
std::size_t surfaceBytes(const UIImage& image) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.surface())) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image.surface()));
}

// A grey 10,000 × 10,000 picture (390 KB, within the 100-megapixel rule) decoded whole is 400 MB of
// surface; drawn in a box of 240 × 240 pixels it is decoded at that size, and keeps its size in points.
TEST(UIImageTest, APictureDrawnSmallIsDecodedAtTheSizeItIsDrawn) {
  const std::string jpeg = grey_jpeg::make(10000, 10000);
  ASSERT_EQ(jpeg.size(), 390765u);
  const Data bytes(jpeg.begin(), jpeg.end());
  ASSERT_EQ(image_codec::declaredPixels(bytes), image_codec::kMaxPixels);
  const auto drawn = UIImage::imageWithData(bytes, 1, CGSizeMake(240, 240));
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->pixelWidth(), 240);
  EXPECT_EQ(drawn->pixelHeight(), 240);
  EXPECT_LE(surfaceBytes(*drawn), 240u * 240u * 4u);
  EXPECT_EQ(drawn->size(), CGSizeMake(10000, 10000));
  EXPECT_TRUE(near(drawn->colorAtPixel(120, 120), UIColor::colorWithWhite(128.0 / 255, 1)));

  // The same from a file, and a picture already smaller than the box stays as it is.
  const std::string folder = testing::TempDir() + "drawn-size";
  writeFile(folder + "/grey@2x.jpg", bytes);
  const auto fromFile = UIImage::imageWithContentsOfFile(folder + "/grey@2x.jpg", CGSizeMake(300, 100));
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(fromFile->pixelWidth(), 300);
  EXPECT_EQ(fromFile->size(), CGSizeMake(5000, 5000));
  std::filesystem::remove_all(folder);
  const Data small = UIImagePNGRepresentation(quadrants({60, 40}, 1));
  const auto kept = UIImage::imageWithData(small, 1, CGSizeMake(240, 240));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->pixelWidth(), 60);
  EXPECT_EQ(kept->scale(), 1);

  // An animation's frames are decoded at the same reduced size.
  const auto gif = UIImage::imageWithData(twoFrameGif(), 1, CGSizeMake(1, 1));
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->images().size(), 2u);
  for (const auto& frame : gif->images()) EXPECT_EQ(frame->pixelWidth(), 2);
  EXPECT_EQ(gif->size(), CGSizeMake(4, 2));
  EXPECT_TRUE(near(gif->images()[1]->colorAtPixel(1, 0), UIColor::blueColor()));
}

TEST(UIImageTest, TheSizeDrawnCoversTheBoxEitherWayRoundAndNoMore) {
  const struct {
    int width, height;
    double boxWidth, boxHeight;
    int expectedWidth, expectedHeight;
  } cases[] = {
      {10000, 10000, 240, 240, 240, 240},
      {4000, 3000, 240, 240, 320, 240},  // covers the box: the shorter side fills it
      {3000, 4000, 160, 90, 160, 213},   // covers it turned a quarter too (an EXIF orientation)
      {8000, 200, 100, 100, 1250, 32},   // a strip keeps four times the box's pixels
      {60, 40, 240, 240, 60, 40},        // never enlarged
      {5000, 5000, 0, 240, 5000, 5000},  // no box: whole
      {100000, 1, 10, 10, 400, 1},       // at least one pixel a side
  };
  for (const auto& c : cases) {
    const auto [w, h] = image_codec::drawnSize(c.width, c.height, c.boxWidth, c.boxHeight);
    EXPECT_EQ(w, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.expectedHeight) << c.width << "x" << c.height;
  }
}

TEST(UIImageTest, NamedImagesComeFromTheBundleWithTheirScale) {
  AppSandbox sandbox;
  const std::string bundle = sandbox.path("bundle");
  writeFile(bundle + "/Info.json", Data{'{', '}'});
  writeFile(bundle + "/logo@2x.png", UIImagePNGRepresentation(quadrants({8, 8}, 1)));
  writeFile(bundle + "/images/avatar.png", UIImagePNGRepresentation(quadrants({6, 6}, 1)));
  writeFile(bundle + "/Res.bundle/fail.jpg", UIImageJPEGRepresentation(quadrants({4, 4}, 1), 0.9));
  NSBundle::setMainBundlePath(bundle);

  auto logo = UIImage::imageNamed("logo");
  ASSERT_TRUE(logo);
  EXPECT_DOUBLE_EQ(logo->scale(), 2);
  EXPECT_EQ(logo->size(), CGSizeMake(4, 4));
  EXPECT_EQ(UIImage::imageNamed("logo"), logo);  // cached
  // As on the platform, a name with its extension still finds the @2x file.
  ASSERT_TRUE(UIImage::imageNamed("logo.png"));
  EXPECT_DOUBLE_EQ(UIImage::imageNamed("logo.png")->scale(), 2);
  ASSERT_TRUE(UIImage::imageNamed("avatar"));
  EXPECT_EQ(UIImage::imageNamed("avatar")->size(), CGSizeMake(6, 6));
  ASSERT_TRUE(UIImage::imageNamed("Res.bundle/fail"));
  EXPECT_EQ(UIImage::imageNamed("Res.bundle/fail")->size(), CGSizeMake(4, 4));
  EXPECT_EQ(UIImage::imageNamed("missing"), nullptr);
  writeFile(sandbox.path("outside.png"), UIImagePNGRepresentation(quadrants({4, 4}, 1)));
  EXPECT_EQ(UIImage::imageNamed("../outside"), nullptr);  // nothing outside the bundle
  EXPECT_EQ(UIImage::imageNamed(""), nullptr);
}

TEST(UIImageTest, ResizingKeepsProportionsAndCapsKeepTheirSize) {
  auto image = quadrants({20, 10}, 2);
  auto fitted = image->imageByScalingAspectFitToSize({10, 10});
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->size(), CGSizeMake(10, 5));
  auto stretched = image->imageByScalingToSize({40, 40});
  EXPECT_EQ(stretched->size(), CGSizeMake(40, 40));
  EXPECT_TRUE(near(stretched->colorAtPixel(4, 4), UIColor::redColor()));

  // Caps of 4 points: drawn into 100 × 10, the left 4 points stay red, the right 4 green,
  // and the middle (one point of the seam, stretched) spreads between them.
  auto sliced = image->resizableImageWithCapInsets(UIEdgeInsetsMake(0, 4, 0, 4), UIImageResizingModeStretch);
  EXPECT_EQ(sliced->capInsets(), UIEdgeInsetsMake(0, 4, 0, 4));
  UIGraphicsBeginImageContextWithOptions({100, 10}, false, 1);
  sliced->drawInRect(CGRectMake(0, 0, 100, 10));
  auto drawn = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  EXPECT_TRUE(near(drawn->colorAtPixel(1, 2), UIColor::redColor()));
  EXPECT_TRUE(near(drawn->colorAtPixel(98, 2), UIColor::greenColor()));
  EXPECT_TRUE(near(drawn->colorAtPixel(20, 2), UIColor::redColor()));
  EXPECT_TRUE(near(drawn->colorAtPixel(80, 2), UIColor::greenColor()));

  auto legacy = image->stretchableImageWithLeftCapWidth(9, 0);
  EXPECT_EQ(legacy->capInsets(), UIEdgeInsetsMake(0, 9, 0, 10));
}

// Slices that meet between device pixels must not each paint part of the shared pixel: a bubble
// would show a faint line wherever two slices meet.
TEST(UIImageTest, StretchedSlicesLeaveNoSeamAtFractionalEdges) {
  auto opaque = UIImage::imageWithColor(UIColor::blueColor(), {20, 20}, 2);
  ASSERT_TRUE(opaque);
  auto sliced = opaque->resizableImageWithCapInsets(UIEdgeInsetsMake(7.3, 6.6, 5.7, 8.2), UIImageResizingModeStretch);
  for (const CGFloat scale : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(scale);
    UIGraphicsBeginImageContextWithOptions({60, 40}, false, scale);
    sliced->drawInRect(CGRectMake(3.4, 2.45, 51.3, 33.1));
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // Every pixel wholly inside the target is fully covered.
    for (int y = static_cast<int>(std::ceil(2.45 * scale)); y < static_cast<int>((2.45 + 33.1) * scale); ++y) {
      for (int x = static_cast<int>(std::ceil(3.4 * scale)); x < static_cast<int>((3.4 + 51.3) * scale); ++x) {
        CGFloat r, g, b, a;
        drawn->colorAtPixel(x, y).getRed(&r, &g, &b, &a);
        ASSERT_GT(a, 0.99) << "pixel " << x << "," << y;
      }
    }
  }
}

// A picture with more pixels than the screen gives it is drawn from a copy filtered once at that
// size; the copy must give the very pixels the picture itself gives, at each size and opacity.
TEST(UIImageTest, APictureDrawnSmallerThanItsPixelsLooksTheSameFromItsScaledCopy) {
  auto picture = quadrants({30, 20}, 3);
  ASSERT_TRUE(picture);
  auto direct = [&](const CGRect& target, double alpha) {
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
    cairo_t* cr = cairo_create(out);
    cairo_rectangle(cr, target.origin.x, target.origin.y, target.size.width, target.size.height);
    cairo_clip(cr);
    cairo_translate(cr, target.origin.x, target.origin.y);
    cairo_scale(cr, target.size.width / picture->pixelWidth(), target.size.height / picture->pixelHeight());
    cairo_set_source_surface(cr, picture->surface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_destroy(cr);
    return out;
  };
  struct Case {
    const char* name;
    CGRect target;
    double alpha;
    CGSize preparedAhead;  // prepared on another thread at this size (points of a 2x surface) first
  };
  const Case cases[] = {
      {"its own size", CGRectMake(5, 4, 30, 20), 1, {}},
      {"again, from the copy", CGRectMake(5, 4, 30, 20), 1, {}},
      {"half transparent", CGRectMake(5, 4, 30, 20), 0.5, {}},
      {"another size", CGRectMake(2, 3, 17, 29), 1, {}},
      {"between pixels", CGRectMake(2.5, 3.25, 17, 29), 1, {}},
      {"prepared ahead at the size drawn", CGRectMake(1, 2, 22, 14), 1, {11, 7}},
      {"prepared ahead at another size", CGRectMake(5, 4, 30, 20), 1, {12, 8}},
      {"prepared at more pixels than it has", CGRectMake(5, 4, 30, 20), 1, {60, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.preparedAhead.width > 0) {
      std::thread([&] { picture->prepareToDraw(c.preparedAhead, 2); }).join();
    }
    UIGraphicsBeginImageContextWithOptions({60, 40}, false, 1);
    picture->drawInRect(c.target, kCGBlendModeNormal, c.alpha);
    auto drawn = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    cairo_surface_t* expected = direct(c.target, c.alpha);
    cairo_surface_flush(drawn->surface());
    cairo_surface_flush(expected);
    const int stride = cairo_image_surface_get_stride(expected);
    ASSERT_EQ(cairo_image_surface_get_stride(drawn->surface()), stride);
    const unsigned char* got = cairo_image_surface_get_data(drawn->surface());
    const unsigned char* want = cairo_image_surface_get_data(expected);
    int differing = 0;
    for (int i = 0; i < stride * 40; ++i) differing += std::abs(got[i] - want[i]) > 1;
    EXPECT_EQ(differing, 0);
    cairo_surface_destroy(expected);
  }
}

TEST(UIImageTest, SolidColourPictures) {
  auto white = UIImage::imageWithColor(UIColor::whiteColor(), {3, 2}, 2);
  ASSERT_TRUE(white);
  EXPECT_EQ(white->size(), CGSizeMake(3, 2));
  EXPECT_TRUE(near(white->colorAtPixel(5, 3), UIColor::whiteColor()));
  EXPECT_EQ(UIImage::imageWithColor(UIColor::whiteColor(), {0, 2}), nullptr);
}
