// The map's own pan: fingers moving on the map drag it along. Its owner adds
// the other gestures (taps, long press, pinch, rotation) on top.

#include <algorithm>
#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/MapView.h"
#include "ui/GestureRecognizers.h"

namespace platform {

void MapView::installOwnPanGesture() {
    ownPan_ = std::make_shared<PanGestureRecognizer>(
        [this](GestureRecognizer& recognizer) { handleOwnPan(recognizer); });
    addGestureRecognizer(ownPan_);
}

void MapView::handleOwnPan(GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    if (!pan)
        return;
    const GestureRecognizerState state = pan->state();
    // The way the fingers went before the pan was recognised counts too.
    if (state == GestureRecognizerState::Began)
        ownPanLastTranslation_ = Point{0, 0};
    else if (state != GestureRecognizerState::Changed)
        return;
    const Point translation = pan->translationInView(this);
    const double dx = translation.x - ownPanLastTranslation_.x;
    const double dy = translation.y - ownPanLastTranslation_.y;
    ownPanLastTranslation_ = translation;
    if ((dx == 0 && dy == 0) || !TRLocationCoordinateIsValid(camera_.centerCoordinate))
        return;
    // The place that now has to come under the view's centre lies against
    // the fingers' way; through the view's points this holds on a turned map.
    const Rect b = bounds();
    TRMapPoint centre = mapPointForPoint(Point{b.x + b.width / 2 - dx, b.y + b.height / 2 - dy});
    // Not past the poles.
    centre.y = std::clamp(centre.y, 0.0, TRMapWorldLength);
    const TRLocationCoordinate coordinate = TRCoordinateForMapPoint(centre);
    if (!TRLocationCoordinateIsValid(coordinate))
        return;
    // The altitude that shows the same scale at the new centre: the ground
    // per point changes with the latitude, and a drag must not zoom.
    const double altitude = altitudeForZoomScale(zoomScale(), coordinate.latitude);
    if (!(altitude > 0) || !std::isfinite(altitude))
        return;
    MapCamera moved = camera_;
    moved.centerCoordinate = coordinate;
    moved.altitude = altitude;
    setCamera(moved, false);
}

} // namespace platform
