#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/CLLocationCoordinate2D.h"
#include "platform/mapkit/MKTileRenderer.h"
#include "platform/uikit/UIView.h"

class UILabel;
class UIGestureRecognizer;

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
  // Tiles of the region are drawn (`fullyRendered`: every tile of it was there).
  virtual void mapViewDidFinishRenderingMap(MKMapView& /*mapView*/, bool /*fullyRendered*/) {}
  // No tile could be had for the region: the placeholder shows (or the earlier tiles stay).
  virtual void mapViewDidFailLoadingMap(MKMapView& /*mapView*/) {}
};

// Where the map's tiles stand.
enum class MKMapTileState {
  None,     // never asked (tiles are off, or the view has no size yet)
  Loading,  // asked of the map process
  Shown,    // the latest answer was a picture
  Failed,   // the latest answer was none: the placeholder (or the earlier picture) shows
};

enum MKMapType { MKMapTypeStandard = 0, MKMapTypeSatellite = 1, MKMapTypeHybrid = 2 };

// A map of a region with point annotations. The tiles come from the map process (MKTileRenderer) as
// a picture of the region at the tile zoom level just finer than the view's scale, drawn scaled so
// the region is exact, under the pins. Without tiles (turned off, offline with nothing cached, no
// screen, or the map process missing or failing) it draws a plain placeholder: a grid, each pin where
// its coordinate lies, and the pinned coordinate in text. Places map to points in Web Mercator, as the
// tiles do. A drag moves the map; a double tap zooms in, a two-finger tap out.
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
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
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

  MKMapTileState tileState() const { return tileState_; }
  // The picture drawn under the pins, if any.
  const std::optional<MKTilePicture>& tiles() const { return tiles_; }
  // What the view asks of the map process for its region, size and screen scale.
  MKTileRequest tileRequest() const;

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  ~MKMapView() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void rebuildPins();
  void requestTiles();
  void tilesArrived(std::optional<MKTilePicture> picture, const std::string& key);
  void pan(UIGestureRecognizer& recognizer);
  void zoomBy(double factor, CGPoint around);
  // Where a world pixel at `zoom` lies in this view under the current region.
  CGPoint pointOfWorldPixel(double x, double y, int zoom) const;
  // View points per world pixel at `zoom`, across and down.
  CGSize pointsPerWorldPixel(int zoom) const;

  MKCoordinateRegion region_;
  MKMapType mapType_ = MKMapTypeStandard;
  bool zoomEnabled_ = true;
  bool scrollEnabled_ = true;
  bool showsUserLocation_ = false;
  MKMapTileState tileState_ = MKMapTileState::None;
  std::optional<MKTilePicture> tiles_;
  std::string lastRequestKey_;
  CGPoint lastPanTranslation_{0, 0};
  std::weak_ptr<MKMapViewDelegate> delegate_;
  std::vector<std::shared_ptr<MKPointAnnotation>> annotations_;
  std::vector<std::shared_ptr<UIView>> pinViews_;
  std::shared_ptr<UILabel> coordinateLabel_;
};
