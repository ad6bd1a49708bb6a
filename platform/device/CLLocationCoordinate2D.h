#pragma once

// A place on the globe in degrees; shared by the location service and the map view.
struct CLLocationCoordinate2D {
  double latitude = 0;
  double longitude = 0;
};
