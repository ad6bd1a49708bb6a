#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class UILabel;

struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
};

struct MKCoordinateSpan {
  double latitudeDelta = 0;
  double longitudeDelta = 0;
};

struct MKCoordinateRegion {
  CLLocationCoordinate2D center;
  MKCoordinateSpan span;
};

inline MKCoordinateRegion MKCoordinateRegionMake(CLLocationCoordinate2D center, MKCoordinateSpan span) {
  return {center, span};
}

// One pin: a coordinate with an optional title.
class MKPointAnnotation final {
 public:
  static std::shared_ptr<MKPointAnnotation> create() { return std::make_shared<MKPointAnnotation>(); }
  CLLocationCoordinate2D coordinate() const { return coordinate_; }
  void setCoordinate(CLLocationCoordinate2D coordinate) { coordinate_ = coordinate; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

 private:
  CLLocationCoordinate2D coordinate_;
  std::string title_;
};

class MKMapView;

class MKMapViewDelegate {
 public:
  virtual ~MKMapViewDelegate() = default;
  virtual void regionDidChangeAnimated(MKMapView& /*mapView*/, bool /*animated*/) {}
};

enum MKMapType { MKMapTypeStandard = 0, MKMapTypeSatellite = 1, MKMapTypeHybrid = 2 };

// A map of a region with point annotations. Without map tiles (offline, or no screen) it draws a
// plain placeholder: a grid, each pin where its coordinate lies, and the pinned coordinate in text.
class MKMapView : public UIView {
 public:
  static std::shared_ptr<MKMapView> create(const CGRect& frame = CGRectZero) { return construct<MKMapView>(frame); }

  MKCoordinateRegion region() const { return region_; }
  // The region as adjusted to the view's proportions: the span grows on one axis, never shrinks.
  void setRegion(const MKCoordinateRegion& region, bool animated);
  MKCoordinateRegion regionThatFits(const MKCoordinateRegion& region) const;
  CLLocationCoordinate2D centerCoordinate() const { return region_.center; }

  MKMapType mapType() const { return mapType_; }
  void setMapType(MKMapType type) { mapType_ = type; }
  bool isZoomEnabled() const { return zoomEnabled_; }
  void setZoomEnabled(bool enabled) { zoomEnabled_ = enabled; }
  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows) { showsUserLocation_ = shows; }
  void setDelegate(std::weak_ptr<MKMapViewDelegate> delegate) { delegate_ = std::move(delegate); }

  void addAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation);
  void removeAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation);
  const std::vector<std::shared_ptr<MKPointAnnotation>>& annotations() const { return annotations_; }

  // Where a coordinate lies in this view's points under the current region.
  CGPoint convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const;
  // The placeholder's text of the pinned (or else the centre) coordinate.
  static std::string coordinateText(CLLocationCoordinate2D coordinate);
  const std::shared_ptr<UILabel>& coordinateLabel() const { return coordinateLabel_; }
  // The pin views, one per annotation, in annotation order (tests read their frames).
  const std::vector<std::shared_ptr<UIView>>& pinViews() const { return pinViews_; }

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void rebuildPins();

  MKCoordinateRegion region_;
  MKMapType mapType_ = MKMapTypeStandard;
  bool zoomEnabled_ = true;
  bool showsUserLocation_ = false;
  std::weak_ptr<MKMapViewDelegate> delegate_;
  std::vector<std::shared_ptr<MKPointAnnotation>> annotations_;
  std::vector<std::shared_ptr<UIView>> pinViews_;
  std::shared_ptr<UILabel> coordinateLabel_;
};
