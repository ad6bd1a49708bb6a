#include "platform/mapkit/MKMapView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr CGFloat kPinWidth = 20;
constexpr CGFloat kPinHeight = 30;
constexpr CGFloat kGridStep = 40;

// Longitude degrees shrink towards the poles; kept away from zero so a pole stays finite.
double longitudeScale(double latitude) { return std::max(0.01, std::cos(latitude * kPi / 180.0)); }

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

CGPoint MKMapView::convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const {
  const CGSize size = bounds().size;
  const MKCoordinateSpan span = region_.span;
  CGFloat x = size.width / 2;
  CGFloat y = size.height / 2;
  if (span.longitudeDelta > 0) x += (coordinate.longitude - region_.center.longitude) / span.longitudeDelta * size.width;
  if (span.latitudeDelta > 0) y -= (coordinate.latitude - region_.center.latitude) / span.latitudeDelta * size.height;
  return {x, y};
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
}
