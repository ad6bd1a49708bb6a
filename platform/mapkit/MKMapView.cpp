#include "platform/mapkit/MKMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITapGestureRecognizer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr CGFloat kPinWidth = 20;
constexpr CGFloat kPinHeight = 30;
constexpr CGFloat kGridStep = 40;

constexpr double kTileSize = 256;
// Web Mercator stops here; beyond it the world is not square.
constexpr double kMaxLatitude = 85.0511287798;
constexpr int kMaxPictureSide = 4096;

// Longitude degrees shrink towards the poles; kept away from zero so a pole stays finite.
double longitudeScale(double latitude) { return std::max(0.01, std::cos(latitude * kPi / 180.0)); }

// The world's pixels at a tile zoom level: x east from 180° W, y south from the top of the map.
double worldSize(int zoom) { return kTileSize * std::ldexp(1.0, zoom); }
double worldX(double longitude, int zoom) { return (longitude + 180.0) / 360.0 * worldSize(zoom); }
double worldY(double latitude, int zoom) {
  const double phi = std::clamp(latitude, -kMaxLatitude, kMaxLatitude) * kPi / 180.0;
  return (1.0 - std::asinh(std::tan(phi)) / kPi) / 2.0 * worldSize(zoom);
}

// A red head on a short stem, its tip at the bottom middle of the view.
class PinView final : public UIView {
 public:
  void drawRect(const CGRect&) override {
    CGContextRef ctx = UIGraphicsGetCurrentContext();
    const CGFloat w = bounds().size.width;
    const CGFloat h = bounds().size.height;
    CGContextSetRGBStrokeColor(ctx, 0.35, 0.1, 0.1, 1);
    CGContextSetLineWidth(ctx, 2);
    CGContextBeginPath(ctx);
    CGContextMoveToPoint(ctx, w / 2, w / 2);
    CGContextAddLineToPoint(ctx, w / 2, h);
    CGContextStrokePath(ctx);
    CGContextSetRGBFillColor(ctx, 0.86, 0.2, 0.18, 1);
    CGContextFillEllipseInRect(ctx, CGRectMake(1, 1, w - 2, w - 2));
    CGContextSetRGBFillColor(ctx, 1, 1, 1, 0.8);
    CGContextFillEllipseInRect(ctx, CGRectMake(w / 2 - 3, w / 2 - 3, 6, 6));
  }
};

}  // namespace

void MKMapView::initWithFrame(const CGRect& frame) {
  UIView::initWithFrame(frame);
  std::weak_ptr<MKMapView> weak = std::static_pointer_cast<MKMapView>(shared_from_this());
  addGestureRecognizer(UIPanGestureRecognizer::create([weak](UIGestureRecognizer& recognizer) {
    if (auto map = weak.lock()) map->pan(recognizer);
  }));
  auto zoomIn = UITapGestureRecognizer::create([weak](UIGestureRecognizer& recognizer) {
    if (auto map = weak.lock(); map && map->zoomEnabled_) map->zoomBy(0.5, recognizer.locationInView(map.get()));
  });
  zoomIn->setNumberOfTapsRequired(2);
  addGestureRecognizer(zoomIn);
  auto zoomOut = UITapGestureRecognizer::create([weak](UIGestureRecognizer& recognizer) {
    if (auto map = weak.lock(); map && map->zoomEnabled_) map->zoomBy(2, recognizer.locationInView(map.get()));
  });
  zoomOut->setNumberOfTouchesRequired(2);
  addGestureRecognizer(zoomOut);

  setBackgroundColor(UIColor::colorWithRed(0.91, 0.93, 0.87, 1));
  setClipsToBounds(true);
  coordinateLabel_ = UILabel::create();
  coordinateLabel_->setFont(UIFont::systemFontOfSize(13));
  coordinateLabel_->setTextColor(UIColor::colorWithWhite(0.2, 1));
  coordinateLabel_->setTextAlignment(NSTextAlignmentCenter);
  coordinateLabel_->setBackgroundColor(UIColor::colorWithWhite(1, 0.85));
  coordinateLabel_->layer().setCornerRadius(4);
  coordinateLabel_->setClipsToBounds(true);
  addSubview(coordinateLabel_);
}

MKCoordinateRegion MKMapView::regionThatFits(const MKCoordinateRegion& region) const {
  const CGSize size = bounds().size;
  MKCoordinateRegion fitted = region;
  if (size.width <= 0 || size.height <= 0) return fitted;
  const double scale = longitudeScale(region.center.latitude);
  // Degrees of latitude per point; longitude degrees are narrower by the scale at this latitude.
  const double perPoint = std::max(region.span.longitudeDelta * scale / size.width, region.span.latitudeDelta / size.height);
  fitted.span.latitudeDelta = perPoint * size.height;
  fitted.span.longitudeDelta = perPoint * size.width / scale;
  return fitted;
}

void MKMapView::setRegion(const MKCoordinateRegion& region, bool animated) {
  region_ = regionThatFits(region);
  setNeedsLayout();
  setNeedsDisplay();
  if (auto delegate = delegate_.lock()) delegate->regionDidChangeAnimated(*this, animated);
}

CGSize MKMapView::pointsPerWorldPixel(int zoom) const {
  const CGSize size = bounds().size;
  const MKCoordinateSpan span = region_.span;
  const double across = span.longitudeDelta / 360.0 * worldSize(zoom);
  const double down = worldY(region_.center.latitude - span.latitudeDelta / 2, zoom) -
                      worldY(region_.center.latitude + span.latitudeDelta / 2, zoom);
  return {across > 0 ? size.width / across : 0, down > 0 ? size.height / down : 0};
}

CGPoint MKMapView::pointOfWorldPixel(double x, double y, int zoom) const {
  const CGSize size = bounds().size;
  const CGSize scale = pointsPerWorldPixel(zoom);
  return {size.width / 2 + (x - worldX(region_.center.longitude, zoom)) * scale.width,
          size.height / 2 + (y - worldY(region_.center.latitude, zoom)) * scale.height};
}

CGPoint MKMapView::convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const {
  // Zoom 0 is as good as any: the ratios do not depend on it. Of the place's copies east and west
  // of the date line, the nearer one to the centre.
  const double world = worldSize(0);
  const double centre = worldX(region_.center.longitude, 0);
  const double x = centre + std::remainder(worldX(coordinate.longitude, 0) - centre, world);
  return pointOfWorldPixel(x, worldY(coordinate.latitude, 0), 0);
}

MKTileRequest MKMapView::tileRequest() const {
  MKTileRequest request;
  const CGSize size = bounds().size;
  const MKCoordinateSpan span = region_.span;
  if (size.width <= 0 || size.height <= 0 || span.longitudeDelta <= 0 || span.latitudeDelta <= 0) return request;
  // The level whose pixels come nearest the screen's across the region; the picture is then drawn
  // scaled (by at most √2 either way) so the region is exact. The next finer level would cost up to
  // four times the tiles for a sharpness few could see.
  const double screenPixels = size.width * UIScreen::mainScreen().scale();
  const double exact = std::log2(screenPixels * 360.0 / (span.longitudeDelta * kTileSize));
  const int maximum = std::clamp(MKTileRenderer::shared().settings().maximumZoom, 0, 20);
  request.zoom = std::clamp(static_cast<int>(std::lround(exact)), 0, maximum);
  const CGSize scale = pointsPerWorldPixel(request.zoom);
  // Two more pixels each way cover the rounding of the picture's edges.
  request.width = std::clamp(static_cast<int>(std::ceil(size.width / scale.width)) + 2, 1, kMaxPictureSide);
  request.height = std::clamp(static_cast<int>(std::ceil(size.height / scale.height)) + 2, 1, kMaxPictureSide);
  request.latitude = std::clamp(region_.center.latitude, -kMaxLatitude, kMaxLatitude);
  request.longitude = region_.center.longitude;
  return request;
}

void MKMapView::requestTiles() {
  MKTileRenderer& renderer = MKTileRenderer::shared();
  if (!renderer.isEnabled()) return;
  const MKTileRequest request = tileRequest();
  if (request.width <= 0 || request.height <= 0) return;
  char key[160];
  std::snprintf(key, sizeof key, "%d %d %d %.9f %.9f", request.width, request.height, request.zoom, request.latitude,
                request.longitude);
  if (key == lastRequestKey_) return;
  lastRequestKey_ = key;
  tileState_ = MKMapTileState::Loading;
  std::weak_ptr<MKMapView> weak = std::static_pointer_cast<MKMapView>(shared_from_this());
  renderer.render(this, request, [weak, key = lastRequestKey_](std::optional<MKTilePicture> picture) {
    if (auto map = weak.lock()) map->tilesArrived(std::move(picture), key);
  });
}

void MKMapView::tilesArrived(std::optional<MKTilePicture> picture, const std::string& key) {
  if (key != lastRequestKey_) {
    // An earlier region's picture: still right where it lies, so drawn until the latest one comes.
    if (picture) {
      tiles_ = std::move(picture);
      coordinateLabel_->setHidden(true);
      setNeedsDisplay();
    }
    return;
  }
  if (picture) {
    const bool full = picture->tilesFound == picture->tilesNeeded;
    tiles_ = std::move(picture);
    tileState_ = MKMapTileState::Shown;
    coordinateLabel_->setHidden(true);
    setNeedsDisplay();
    if (auto delegate = delegate_.lock()) delegate->mapViewDidFinishRenderingMap(*this, full);
    return;
  }
  tileState_ = MKMapTileState::Failed;
  // The request may be asked again (the server may be back by then).
  lastRequestKey_.clear();
  if (auto delegate = delegate_.lock()) delegate->mapViewDidFailLoadingMap(*this);
}

MKMapView::~MKMapView() { MKTileRenderer::shared().cancel(this); }

void MKMapView::pan(UIGestureRecognizer& recognizer) {
  auto* drag = dynamic_cast<UIPanGestureRecognizer*>(&recognizer);
  if (!drag || !scrollEnabled_) return;
  if (drag->state() == UIGestureRecognizerStateBegan) lastPanTranslation_ = {0, 0};
  const CGPoint now = drag->translationInView(this);
  const CGSize scale = pointsPerWorldPixel(0);
  if (scale.width <= 0 || scale.height <= 0) return;
  // The place under the finger stays under it: the centre moves the other way.
  const double x = worldX(region_.center.longitude, 0) - (now.x - lastPanTranslation_.x) / scale.width;
  const double y = worldY(region_.center.latitude, 0) - (now.y - lastPanTranslation_.y) / scale.height;
  lastPanTranslation_ = now;
  MKCoordinateRegion moved = region_;
  const double world = worldSize(0);
  moved.center.longitude = std::fmod(std::fmod(x / world * 360.0, 360.0) + 360.0, 360.0) - 180.0;
  const double n = kPi * (1.0 - 2.0 * std::clamp(y, 0.0, world) / world);
  moved.center.latitude = std::atan(std::sinh(n)) * 180.0 / kPi;
  region_ = moved;
  setNeedsLayout();
  setNeedsDisplay();
  if (drag->state() == UIGestureRecognizerStateEnded || drag->state() == UIGestureRecognizerStateCancelled) {
    if (auto delegate = delegate_.lock()) delegate->regionDidChangeAnimated(*this, false);
  }
}

void MKMapView::zoomBy(double factor, CGPoint around) {
  const CGSize size = bounds().size;
  if (size.width <= 0 || size.height <= 0) return;
  // The place under the finger stays under it.
  const double fx = around.x / size.width - 0.5;
  const double fy = around.y / size.height - 0.5;
  MKCoordinateRegion zoomed = region_;
  // From about a room across to the whole world.
  zoomed.span.longitudeDelta = std::clamp(region_.span.longitudeDelta * factor, 1e-5, 360.0);
  zoomed.span.latitudeDelta = std::clamp(region_.span.latitudeDelta * factor, 1e-5, 170.0);
  zoomed.center.longitude =
      std::remainder(region_.center.longitude + fx * (region_.span.longitudeDelta - zoomed.span.longitudeDelta), 360.0);
  zoomed.center.latitude = std::clamp(region_.center.latitude - fy * (region_.span.latitudeDelta - zoomed.span.latitudeDelta),
                                      -kMaxLatitude, kMaxLatitude);
  setRegion(zoomed, false);
}

std::string MKMapView::coordinateText(CLLocationCoordinate2D coordinate) {
  char text[96];
  std::snprintf(text, sizeof text, "%.6f, %.6f", coordinate.latitude, coordinate.longitude);
  return text;
}

void MKMapView::addAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation) {
  if (!annotation) return;
  if (std::find(annotations_.begin(), annotations_.end(), annotation) != annotations_.end()) return;
  annotations_.push_back(annotation);
  rebuildPins();
}

void MKMapView::removeAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation) {
  annotations_.erase(std::remove(annotations_.begin(), annotations_.end(), annotation), annotations_.end());
  rebuildPins();
}

void MKMapView::rebuildPins() {
  for (auto& pin : pinViews_) pin->removeFromSuperview();
  pinViews_.clear();
  for (std::size_t i = 0; i < annotations_.size(); ++i) {
    auto pin = construct<PinView>(CGRectMake(0, 0, kPinWidth, kPinHeight));
    pin->setBackgroundColor(UIColor::clearColor());
    insertSubviewBelow(pin, coordinateLabel_);
    pinViews_.push_back(pin);
  }
  setNeedsLayout();
}

void MKMapView::layoutSubviews() {
  UIView::layoutSubviews();
  requestTiles();
  for (std::size_t i = 0; i < pinViews_.size() && i < annotations_.size(); ++i) {
    const CGPoint tip = convertCoordinateToPoint(annotations_[i]->coordinate());
    pinViews_[i]->setFrame(CGRectMake(tip.x - kPinWidth / 2, tip.y - kPinHeight, kPinWidth, kPinHeight));
  }
  const CLLocationCoordinate2D shown = annotations_.empty() ? region_.center : annotations_.back()->coordinate();
  coordinateLabel_->setText(coordinateText(shown));
  const CGSize size = bounds().size;
  const CGSize fit = coordinateLabel_->sizeThatFits(size);
  const CGFloat width = std::min(size.width - 20, fit.width + 16);
  coordinateLabel_->setFrame(CGRectMake((size.width - width) / 2, size.height - fit.height - 28, width, fit.height + 8));
}

void MKMapView::drawRect(const CGRect&) {
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  const CGSize size = bounds().size;
  CGContextSetRGBStrokeColor(ctx, 1, 1, 1, 0.9);
  CGContextSetLineWidth(ctx, 1);
  for (CGFloat x = std::fmod(size.width / 2, kGridStep); x < size.width; x += kGridStep) {
    CGContextMoveToPoint(ctx, x, 0);
    CGContextAddLineToPoint(ctx, x, size.height);
  }
  for (CGFloat y = std::fmod(size.height / 2, kGridStep); y < size.height; y += kGridStep) {
    CGContextMoveToPoint(ctx, 0, y);
    CGContextAddLineToPoint(ctx, size.width, y);
  }
  CGContextStrokePath(ctx);
  if (!tiles_ || !tiles_->image) return;
  // The picture where its world pixels lie now: exact for the region it was made for, and moved or
  // scaled with the map while a newer one is on its way.
  const CGSize scale = pointsPerWorldPixel(tiles_->zoom);
  const CGPoint origin = pointOfWorldPixel(tiles_->originX, tiles_->originY, tiles_->zoom);
  const CGSize pixels = tiles_->image->size();
  tiles_->image->drawInRect(CGRectMake(origin.x, origin.y, pixels.width * scale.width, pixels.height * scale.height));
}
