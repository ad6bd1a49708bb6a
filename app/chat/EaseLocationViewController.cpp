/*
 * Shows a single pin on a map in one of two modes, fixed by the factory before the view loads.
 * View mode places the given coordinate and sets up nothing more. Send mode starts location
 * updates and keeps its button disabled until a position arrives. Both modes place the pin through
 * createAnnotationWithCoords, which also stores the coordinate that sendLocation later gives the
 * delegate.
 */
#include "app/chat/EaseLocationViewController.h"

#include "app/chatkit/ChatKitResources.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

std::shared_ptr<EaseLocationViewController> EaseLocationViewController::initWithLocation(
    CLLocationCoordinate2D location) {
  auto screen = std::make_shared<EaseLocationViewController>();
  screen->viewMode_ = true;
  screen->currentLocationCoordinate_ = location;
  return screen;
}

std::shared_ptr<EaseLocationViewController> EaseLocationViewController::create() {
  return std::make_shared<EaseLocationViewController>();
}

void EaseLocationViewController::viewDidLoad() {
  EaseViewController::viewDidLoad();
  navigationItem().setTitle(ChatKitResources::localizedString("location.messageType"));

  auto me = std::static_pointer_cast<EaseLocationViewController>(sharedController());
  auto backButton = UIButton::buttonWithType(UIButtonTypeCustom);
  backButton->setFrame(CGRectMake(0, 0, 44, 44));
  backButton->setImage(UIImage::imageNamed("TolvaneResource.bundle/back"), UIControlStateNormal);
  backButton->addTarget(me, &EaseLocationViewController::back, UIControlEventTouchUpInside);
  navigationItem().setLeftBarButtonItem(UIBarButtonItem::createWithCustomView(backButton));

  mapView_ = MKMapView::create(view()->bounds());
  mapView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  mapView_->setMapType(MKMapTypeStandard);
  mapView_->setZoomEnabled(true);
  mapView_->setShowsUserLocation(false);
  mapView_->setDelegate(std::weak_ptr<MKMapViewDelegate>(me));
  view()->addSubview(mapView_);

  // This has to follow the creation of mapView_, which the pin is placed on. The early return
  // leaves sendButton_ and locationManager_ null in view mode.
  if (viewMode_) {
    createAnnotationWithCoords(currentLocationCoordinate_);
    return;
  }
  sendButton_ = UIButton::buttonWithType(UIButtonTypeCustom);
  sendButton_->setFrame(CGRectMake(0, 0, 60, 44));
  sendButton_->setTitle(ChatKitResources::localizedString("send"), UIControlStateNormal);
  sendButton_->setEnabled(false);
  sendButton_->addTarget(me, &EaseLocationViewController::sendLocation, UIControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(UIBarButtonItem::createWithCustomView(sendButton_));
  // Held in a member because updates arrive after viewDidLoad has returned, and a local manager
  // would be gone by then.
  locationManager_ = CLLocationManager::create();
  locationManager_->setDelegate(std::weak_ptr<CLLocationManagerDelegate>(me));
  locationManager_->startUpdatingLocation();
}

void EaseLocationViewController::locationManagerDidUpdateLocations(CLLocationManager& manager,
                                                                   const std::vector<CLLocation>& locations) {
  if (locations.empty()) return;
  // One position is enough, so updates stop with the first non-empty batch. The newest location is
  // the last in the list.
  manager.stopUpdatingLocation();
  located_ = true;
  createAnnotationWithCoords(locations.back().coordinate);
  if (sendButton_) sendButton_->setEnabled(true);
}

void EaseLocationViewController::locationManagerDidFailWithError(CLLocationManager& manager, const NSError&) {
  // Without an earlier position located_ stays false and the send button stays disabled, so the
  // user can only go back.
  manager.stopUpdatingLocation();
}

void EaseLocationViewController::sendLocation() {
  if (!located_) return;
  // The delegate is held weakly; if it has gone, nothing is sent but the screen still closes.
  if (auto target = delegate()) {
    target->sendLocationLatitude(currentLocationCoordinate_.latitude, currentLocationCoordinate_.longitude, "");
  }
  back();
}

void EaseLocationViewController::createAnnotationWithCoords(CLLocationCoordinate2D coords) {
  ProgressHUD::hideHUDForView(*view(), true);
  currentLocationCoordinate_ = coords;
  mapView_->setRegion(MKCoordinateRegionMake(coords, {kSpanDegrees, kSpanDegrees}), true);
  // The same annotation object is reused: it is taken off the map, moved and added again, so
  // repeated calls never leave a second pin.
  if (annotation_) {
    mapView_->removeAnnotation(annotation_);
  } else {
    annotation_ = MKPointAnnotation::create();
  }
  annotation_->setCoordinate(coords);
  mapView_->addAnnotation(annotation_);
}

void EaseLocationViewController::back() {
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
