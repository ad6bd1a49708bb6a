#pragma once

#include "platform/device/CLLocationManager.h"

#include <memory>
#include <string>

#include "app/chat/EaseViewController.h"
#include "platform/mapkit/MKMapView.h"

class UIButton;

// Told the place the user chose in the send mode.
class EMLocationViewDelegate {
 public:
  virtual ~EMLocationViewDelegate() = default;
  virtual void sendLocationLatitude(double latitude, double longitude, const std::string& address) = 0;
};

// One place on a map: a single pin at the coordinate, zoomed in to 0.01° around it.
class EaseLocationViewController : public EaseViewController,
                                   public MKMapViewDelegate,
                                   public CLLocationManagerDelegate {
 public:
  static constexpr double kSpanDegrees = 0.01;

  // View mode for a received or sent location.
  static std::shared_ptr<EaseLocationViewController> initWithLocation(CLLocationCoordinate2D location);
  // Send mode (nothing in this application opens it): locates the user, shows the place and hands it
  // to the delegate on "发送", with an empty address (this platform has no reverse geocoder).
  static std::shared_ptr<EaseLocationViewController> create();

  void setDelegate(std::weak_ptr<EMLocationViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<EMLocationViewDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<MKMapView>& mapView() const { return mapView_; }
  const std::shared_ptr<MKPointAnnotation>& annotation() const { return annotation_; }
  CLLocationCoordinate2D currentLocationCoordinate() const { return currentLocationCoordinate_; }
  bool isViewMode() const { return viewMode_; }

  void viewDidLoad() override;
  void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) override;
  void locationManagerDidFailWithError(CLLocationManager& manager, const NSError& error) override;
  // The send mode's "发送" item; null in view mode.
  const std::shared_ptr<UIButton>& sendButton() const { return sendButton_; }
  // Centres the map on the coordinate with the one pin on it.
  void createAnnotationWithCoords(CLLocationCoordinate2D coords);

  EaseLocationViewController() = default;

 private:
  void back();
  void sendLocation();

  bool viewMode_ = false;
  CLLocationCoordinate2D currentLocationCoordinate_;
  std::shared_ptr<MKMapView> mapView_;
  std::shared_ptr<MKPointAnnotation> annotation_;
  std::weak_ptr<EMLocationViewDelegate> delegate_;
  std::shared_ptr<CLLocationManager> locationManager_;
  std::shared_ptr<UIButton> sendButton_;
  bool located_ = false;
};
