#pragma once

#include "platform/uikit/CGGeometry.h"

class UIView;

// Where the phone's own bars lie, from the platform's safe area: one answer for every screen, so
// every phone with the sensor housing gets the taller status area and the home band, whatever its
// pixel size. In points, portrait.
namespace SafeArea {

// The status area at the top: 44 under the sensor housing, else 20.
CGFloat statusStrip();
// What the sensor housing takes at the top even from a window over the status bar: 44 on a phone
// with the housing, else 0.
CGFloat sensorHousing();
// Kept free at the bottom for the home indicator: 34 on a phone that has one, else 0.
CGFloat homeBand();
// The status area and a 44-point navigation or search bar under it.
CGFloat topBars();
// A 49-point tab bar (or a bar in its place) and the home band under it.
CGFloat tabBar();
// How much of the home band `view` reaches into: what a bar at its bottom keeps free. A view
// outside a window is taken to reach the bottom of the screen, as a pushed screen's view does.
CGFloat homeBandIn(const UIView& view);

}  // namespace SafeArea
