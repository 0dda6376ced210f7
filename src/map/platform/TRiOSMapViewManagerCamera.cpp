// The camera half of the platform manager: one camera function that moves,
// turns, tilts and zooms the map with animation and a buffer for requests
// arriving while an animation runs, and the region operations on top.

#include <algorithm>
#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/math/KSMathHelpers.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "ui/UIClock.h"

namespace {

constexpr double kCameraPi = 3.14159265358979323846;
constexpr double kCameraOneDegree = 0.017453292519943295;
// These three values are single bits of the user locating mode and are tested with &, so one mode
// can carry several of them: 0x18 follows the position and turns with the heading.
constexpr int32_t kCameraFollows = 0x8;
constexpr int32_t kCameraTurnsWithHeading = 0x10;
constexpr int32_t kCameraTurnsTowardsFollowed = 0x20;

// Counter-clockwise radians to the camera's clockwise degrees in [0, 360).
double cameraHeadingForAngle(double angle) {
    // A quarter turn to the left, pi/2, gives -90 + 360 = 270. Angle 0 gives 360, which has to
    // come back as exactly 0, because the compass is hidden on an exact comparison of the heading
    // with 0.
    return KSWrapValueIntoRange(false, angle * -180 / kCameraPi + 360, 0, 360, 360);
}

bool cameraSameCoordinate(TRLocationCoordinate a, TRLocationCoordinate b) {
    // Compares exactly, without a tolerance, so the smallest difference counts as another place.
    return a.latitude == b.latitude && a.longitude == b.longitude;
}

} // namespace

// Sets the four parts to the same "not given" values the camera function understands, an invalid
// coordinate and -1, so the buffer can be handed back to it as arguments without translation.
void TRiOSMapViewManager::emptyCameraBuffer() {
    m_bufferedCameraCenterCoordinate = TRLocationCoordinateInvalid;
    m_bufferedCameraCenterHeadingAngle = -1;
    m_bufferedCameraCenterPitch = -1;
    m_bufferedCameraCenterAltitude = -1;
}

bool TRiOSMapViewManager::cameraBufferIsEmpty() const {
    // A single given part is enough to make the buffer worth replaying. Heading angle 0 and pitch
    // 0 count as given, since they ask for north up and a flat view.
    return !TRLocationCoordinateIsValid(m_bufferedCameraCenterCoordinate) &&
           m_bufferedCameraCenterHeadingAngle < 0 && m_bufferedCameraCenterPitch < 0 &&
           m_bufferedCameraCenterAltitude < 0;
}

// The last step of a camera change, used both inside the view animation and for an immediate
// change. Annotation views get the angle in the same step as the camera, so they turn together
// with the map; without a given angle their transforms stay as they are.
void TRiOSMapViewManager::applyCamera(const platform::MapCamera& camera, bool angleGiven,
                                      double angle, bool animated) {
    m_mkMapView->setCamera(camera, animated);
    if (angleGiven) {
        for (const auto& view : m_mkMapView->workingAnnotationViews())
            if (auto annotationView = std::dynamic_pointer_cast<TRiOSAnnotationView>(view))
                annotationView->updateTransformForMapRotateAngle(angle);
        // A compass that is already shown follows the angle here. Bringing or hiding it is decided
        // earlier, in the camera function.
        if (compassButton())
            showCompassAnimatedWithMapAngle(angle);
    }
}

// Parts that are not given keep the value the map's camera has. The result is true when the
// request was applied, started, put into the buffer or asked for nothing, and false when a gesture
// refuses it or there is no map view.
bool TRiOSMapViewManager::setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
    TRLocationCoordinate centre, double rotateAngle, double pitch, double altitude, double duration,
    bool byGesture) {
    // While the user pans, pinches or rotates, requests from elsewhere are refused, and the
    // waiting ones are dropped with them so they do not move the map once the running animation
    // ends.
    if (!byGesture &&
        (m_isHandlingPanGesture || m_isHandlingPinchGesture || m_isHandlingRotatingGesture)) {
        emptyCameraBuffer();
        return false;
    }
    const bool centreGiven = TRLocationCoordinateIsValid(centre);
    // NaN counts as not given, like a negative part; so does an infinite
    // altitude, which no zoom level shows.
    const bool angleGiven = rotateAngle >= 0;
    const bool pitchGiven = pitch >= 0;
    const bool altitudeGiven = altitude >= 0 && std::isfinite(altitude);
    // A request with no usable part works as a cancel for what waits in the buffer; an animation
    // already running goes on.
    if (!centreGiven && !angleGiven && !pitchGiven && !altitudeGiven) {
        emptyCameraBuffer();
        return true;
    }
    // Requests merge part by part: a pan followed by a turn during one animation leaves both a
    // centre and an angle, replayed as one move, while a second pan replaces the first. The
    // duration and the gesture flag are not kept.
    if (m_isUpdatingCamera) {
        if (centreGiven)
            m_bufferedCameraCenterCoordinate = centre;
        if (angleGiven)
            m_bufferedCameraCenterHeadingAngle = rotateAngle;
        if (pitchGiven)
            m_bufferedCameraCenterPitch = pitch;
        if (altitudeGiven)
            m_bufferedCameraCenterAltitude = altitude;
        return true;
    }
    // Has to come before the flag is set. With the flag left on and no animation to end it, later
    // requests would go into the buffer and wait there.
    if (!m_mkMapView)
        return false;
    // From here until the change ends, further requests are buffered and
    // handleVisibleRegionDidChangeAnimated leaves the turn and the compass alone.
    m_isUpdatingCamera = true;
    platform::MapCamera camera = m_mkMapView->camera();
    // A compass that comes with a tilt alone shows the turn the map has.
    double angle = m_lastMapCameraRotateAngle;
    if (centreGiven) {
        // The same altitude shows another scale at another latitude: a
        // centre moved without an altitude keeps the scale the map shows,
        // so a pan does not zoom and a turn keeps its pivot in place.
        if (!altitudeGiven) {
            // A result that is zero, negative or NaN is not used, and the camera then keeps its
            // present altitude.
            const double kept =
                m_mkMapView->altitudeForZoomScale(m_mkMapView->zoomScale(), centre.latitude);
            if (kept > 0)
                camera.altitude = kept;
        }
        // Set before the altitude is clamped below, because the clamp reads the latitude of the
        // new centre.
        camera.centerCoordinate = centre;
    }
    if (angleGiven) {
        // Wraps full turns away: 5 * pi / 2 becomes pi / 2, and the heading becomes 270.
        angle = KSWrapValueIntoRange(false, rotateAngle, 0, 2 * kCameraPi, 2 * kCameraPi);
        // Holds the target from the start of an animation, not the turn seen on screen at that
        // moment. Later turns are compared with this value.
        m_lastMapCameraRotateAngle = angle;
        camera.heading = cameraHeadingForAngle(angle);
    }
    if (pitchGiven)
        camera.pitch = pitch >= 90 ? 0 : pitch;
    if (altitudeGiven) {
        // Kept inside the map's zoom levels, so the last altitude is the
        // one the map shows.
        const double clamped =
            m_mkMapView->altitudeClampedToZoomLevels(altitude, camera.centerCoordinate.latitude);
        m_lastMapCameraAltitude = clamped;
        camera.altitude = clamped;
    }
    // The compass, shown, goes with a straight map; missing, it comes with
    // a turned or tilted one. A shown compass then follows the angle.
    if (angleGiven || pitchGiven) {
        // Heading and pitch are read from the finished camera, so parts kept from before count
        // too: turning to north with a tilt of 30 keeps the compass, and it goes once both are 0.
        if (compassButton()) {
            if (camera.heading == 0 && camera.pitch == 0)
                hideCompassAnimated(true);
        } else if (camera.heading > 0 || camera.pitch > 0) {
            showCompassAnimatedWithMapAngle(angle);
        }
    }
    // Zero applies the camera at once, a negative duration stands for the default of 0.2 seconds,
    // and a positive one is taken as seconds.
    if (duration != 0) {
        // The new move replaces whatever was waiting. A replay relies on this as well: if its own
        // values stayed in the buffer, the end of its animation would replay them again, without
        // end.
        emptyCameraBuffer();
        const double seconds = duration < 0 ? 0.2 : duration;
        // A zoom slows down towards its end, other moves run evenly. The options below make the
        // same choice a second time, so the two must be changed together.
        const auto curve =
            altitudeGiven ? platform::AnimationCurve::EaseOut : platform::AnimationCurve::Linear;
        // Keeps the list of animations bounded: the oldest entry at the front makes room for the
        // new one at the back.
        if (m_cameraAnimations.size() >= keptCameraAnimations)
            m_cameraAnimations.erase(m_cameraAnimations.begin());
        m_cameraAnimations.push_back({seconds, curve});
        const uint64_t options = platform::ViewAnimationOptionAllowUserInteraction |
                                 platform::ViewAnimationOptionBeginFromCurrentState |
                                 (altitudeGiven ? platform::ViewAnimationOptionCurveEaseOut
                                                : platform::ViewAnimationOptionCurveLinear);
        platform::View::animateWithDurationDelayOptionsAnimationsCompletion(
            seconds, 0, options,
            [this, camera, angleGiven, angle] { applyCamera(camera, angleGiven, angle, true); },
            nullptr);
        // The camera itself has no presentation value the view animation
        // would wait for, so its end comes on the clock after the duration.
        // The map view may outlive the manager (a window still holds it):
        // the end reaches the manager only while it lives.
        std::weak_ptr<TRMapViewManager> owner = weak_from_this();
        std::weak_ptr<platform::MapView> map = m_mkMapView;
        platform::UIClock::scheduleAfter(seconds, [owner, map] {
            // weak_from_this gives a pointer to the base class. The cast back needs no check,
            // since this function belongs to the derived class and the owner is the same object.
            auto self = std::static_pointer_cast<TRiOSMapViewManager>(owner.lock());
            if (!self || map.expired() || map.lock() != self->m_mkMapView)
                return;
            // Cleared before the replay below; otherwise the replayed request would land in the
            // buffer again instead of running.
            self->m_isUpdatingCamera = false;
            if (self->cameraBufferIsEmpty())
                return;
            // Taken out before the call, which empties the buffer.
            const TRLocationCoordinate c = self->m_bufferedCameraCenterCoordinate;
            const double a = self->m_bufferedCameraCenterHeadingAngle;
            const double p = self->m_bufferedCameraCenterPitch;
            const double h = self->m_bufferedCameraCenterAltitude;
            // Parts nobody asked for are still invalid or -1 and so stay not given. The replay
            // starts an animation of its own with its own end, so requests arriving during it are
            // handled the same way. As it does not count as a gesture, a gesture running by now
            // drops it.
            self->setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(c, a, p, h,
                                                                                      0.2, false);
        });
        return true;
    }
    // No end is scheduled on this path, so the flag and the buffer are cleared right here.
    applyCamera(camera, angleGiven, angle, false);
    m_isUpdatingCamera = false;
    emptyCameraBuffer();
    return true;
}

TRLocationCoordinate TRiOSMapViewManager::centerCoordinate() const {
    return m_mkMapView ? m_mkMapView->centerCoordinate() : TRLocationCoordinateInvalid;
}

// Turns the map about a pivot by turning the camera's centre around the pivot's place on the
// projected map, then sends the new centre and the angle as one camera request, so both move
// together.
void TRiOSMapViewManager::rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(double angle,
                                                                                  KSGPoint pivot,
                                                                                  bool byGesture,
                                                                                  bool animated) {
    // Negative angles are welcome here because they are wrapped first: -pi/2 becomes 3 * pi / 2.
    // Passed on unwrapped, the camera function would take them as not given.
    if (!m_mkMapView || !std::isfinite(angle))
        return;
    const double a = KSWrapValueIntoRange(false, angle, 0, 2 * kCameraPi, 2 * kCameraPi);
    TRLocationCoordinate centre = TRLocationCoordinateInvalid;
    // The pivot is a point of the map view; the place under it stays put.
    const TRLocationCoordinate pivotCoordinate =
        std::isfinite(pivot.x) && std::isfinite(pivot.y)
            ? m_mkMapView->convertPointToCoordinateFromView({pivot.x, pivot.y}, m_mkMapView.get())
            : TRLocationCoordinateInvalid;
    const platform::MapCamera& camera = m_mkMapView->camera();
    if (TRLocationCoordinateIsValid(pivotCoordinate) && camera.heading >= 0) {
        // The clockwise turn from the present heading to the wanted one, in radians. For an angle
        // of pi/2 and heading 0 it is 3 * pi / 2; it is not shortened to -pi/2, as both bring the
        // centre to the same point.
        const double delta = (2 * kCameraPi - a) - camera.heading * kCameraPi / 180;
        // For a turn of a degree or less the centre stays invalid, so the camera keeps the one it
        // has.
        if (std::abs(delta) > kCameraOneDegree) {
            const TRLocationCoordinate turned = TRCoordinateForMapPoint(
                TRMapPointRotateAroundPoint(TRMapPointForCoordinate(camera.centerCoordinate),
                                            TRMapPointForCoordinate(pivotCoordinate), delta));
            if (TRLocationCoordinateIsValid(turned))
                centre = turned;
        }
    }
    const double last = m_lastMapCameraRotateAngle;
    // Turns under one degree are skipped, so 0.50 to 0.51 does nothing. Going back to exactly 0
    // passes however small the step, or a leftover such as 0.01 would keep the map slightly turned
    // and the compass shown.
    if (std::abs(last - a) >= kCameraOneDegree || (last != 0 && a == 0))
        setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
            centre, a, -1, -1, animated ? 0.2 : 0, byGesture);
}

// The zeros are given parts, the invalid centre and -1 are not, so place and altitude stay.
// Passing true for the gesture flag lets the reset through while a gesture is running.
void TRiOSMapViewManager::resetMapViewRotateAndTiltAnimated(bool animated) {
    setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
        TRLocationCoordinateInvalid, 0, 0, -1, animated ? 0.2 : 0, true);
}

void TRiOSMapViewManager::panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate,
                                                                bool keepAutoCenter,
                                                                bool animated) {
    // Gestures are checked before the locating mode is touched. The camera function would refuse
    // the move anyway, and following would then have ended for nothing.
    if (!TRLocationCoordinateIsValid(coordinate) || m_isHandlingRotatingGesture ||
        m_isHandlingPanGesture || m_isHandlingPinchGesture)
        return;
    // Panning to the centre already shown does not end following. If leaving the old mode starts a
    // reset of the turn, the camera is busy when the pan below arrives, so the pan is buffered and
    // runs after the reset.
    if (!keepAutoCenter && (userLocatingMode() & kCameraFollows) &&
        (!m_mkMapView || !cameraSameCoordinate(m_mkMapView->centerCoordinate(), coordinate)))
        setUserLocatingMode(2);
    setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(coordinate, -1, -1, -1,
                                                                        animated ? 0.5 : 0, false);
}

void TRiOSMapViewManager::zoomWithScaleFactorAtCenterAnimated(double factor,
                                                              TRLocationCoordinate centre,
                                                              bool animated) {
    (void)animated; // a zoom always moves smoothly
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // factors.
    if (!(factor > 0) || factor == 1 || !m_mkMapView ||
        !TRLocationCoordinateIsValid(m_mkMapView->camera().centerCoordinate))
        return;
    // A factor above 1 zooms in: altitude 1000 with factor 2 becomes 500. The camera function
    // later clamps the result to the zoom levels.
    const double altitude = m_mkMapView->camera().altitude / factor;
    // Catches the extremes of the division: an infinite factor gives 0, and a very small one can
    // overflow to infinity.
    if (!(altitude > 0) || !std::isfinite(altitude))
        return;
    setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(centre, -1, -1, altitude,
                                                                        0.5, false);
}

// ---- Regions ----

TRMapRect TRiOSMapViewManager::visibleMapRectThatFits(const TRMapRect& rect) const {
    return m_mkMapView ? m_mkMapView->mapRectThatFits(rect) : rect;
}

// With the margin left out, the rect is built from coordinates sampled around the viewport's edge.
// A turned or tilted map does not line up with latitude and longitude, so two opposite corners
// would not describe what is seen.
TRMapRect TRiOSMapViewManager::visibleMapRectExceptEdgeMargin(bool exceptMargin) const {
    if (!m_mkMapView)
        return TRMapRectNull;
    if (!exceptMargin)
        return m_mkMapView->visibleMapRect();
    // The viewport and container getters are called through a non-const pointer, as this method is
    // const.
    auto* self = const_cast<TRiOSMapViewManager*>(this);
    // The viewport's points are the container's; the map view turns them
    // into coordinates through its place in the container.
    const platform::Rect v = self->viewportInContanerView();
    const platform::View* container = self->mapContainerView();
    const platform::Point points[8] = {{v.x, v.y},           {v.x, v.y + v.height / 2},
                                       {v.x, v.maxY()},      {v.x + v.width / 2, v.maxY()},
                                       {v.maxX(), v.maxY()}, {v.maxX(), v.y + v.height / 2},
                                       {v.maxX(), v.y},      {v.x + v.width / 2, v.y}};
    // Latitude and longitude alternate: point 3, the middle of the bottom edge, lands in pairs[6]
    // and pairs[7].
    double pairs[16];
    for (int i = 0; i < 8; ++i) {
        const TRLocationCoordinate c =
            m_mkMapView->convertPointToCoordinateFromView(points[i], container);
        // One point without a valid coordinate makes the whole rect null, and
        // visibleRegionExceptEdgeMargin then falls back to the base class.
        if (!TRLocationCoordinateIsValid(c))
            return TRMapRectNull;
        pairs[2 * i] = c.latitude;
        pairs[2 * i + 1] = c.longitude;
    }
    return TRMapRectFromCoordinateRegion(
        TRCoordinateRegionOfCoordinates(pairs, 8, true, nullptr, nullptr));
}

TRCoordinateRegion TRiOSMapViewManager::visibleRegionExceptEdgeMargin(bool exceptMargin) const {
    const TRMapRect rect = visibleMapRectExceptEdgeMargin(exceptMargin);
    if (TRMapRectIsNull(rect))
        return TRMapViewManager::visibleRegionExceptEdgeMargin(exceptMargin);
    return TRCoordinateRegionFromMapRect(rect);
}

void TRiOSMapViewManager::setVisibleMapRectExceptEdgePaddingAnimated(const TRMapRect& rect,
                                                                     bool exceptPadding,
                                                                     bool animated) {
    // A rect set while the region is still changing is applied without animation.
    const bool animate = animated && !isChangingRegion();
    // The base step leaves following the position.
    TRMapViewManager::setVisibleMapRectExceptEdgePaddingAnimated(rect, exceptPadding, animated);
    if (!m_mkMapView)
        return;
    if (!exceptPadding) {
        m_mkMapView->setVisibleMapRectAnimated(rect, animate);
        return;
    }
    // The viewport is in the container's space; the map view may reach
    // past the container's right edge, and its bounds count that reach, so
    // the rect stays inside the part of the map that is seen.
    platform::Rect v = viewportInContanerView();
    if (const platform::View* container = mapContainerView();
        container && container != m_mkMapView.get())
        v = container->convertRectToView(v, m_mkMapView.get());
    const platform::Rect m = m_mkMapView->bounds();
    platform::EdgeInsets insets;
    // Each inset is the distance from the map view's edge to the viewport plus some air. With map
    // bounds of 400 by 800 at the origin and a viewport of 400 by 600 starting at y 100, the
    // insets are top 130, left 30, bottom 150 and right 30.
    insets.top = v.y - m.y + 30;
    insets.left = v.x - m.x + 30;
    insets.bottom = m.maxY() - v.maxY() + 50;
    insets.right = m.maxX() - v.maxX() + 30;
    m_mkMapView->setVisibleMapRectEdgePaddingAnimated(rect, insets, animate);
}

void TRiOSMapViewManager::setVisibleRegionOfTypeExceptEdgePaddingAnimated(
    const TRCoordinateRegion& region, TRCoordinateType type, bool exceptPadding, bool animated) {
    const double south = region.southwest.latitude, west = region.southwest.longitude;
    const double north = region.northeast.latitude, east = region.northeast.longitude;
    if (!std::isfinite(south) || !std::isfinite(west) || !std::isfinite(north) ||
        !std::isfinite(east))
        return;
    // Latitudes must be in order, longitudes need only be in range: west 170 with east -170
    // passes. The first condition is negated as a whole, so a failure of either the order or the
    // limits rejects the region.
    if (!(-90 <= south && south <= north && north <= 90) || west < -180 || west > 180 ||
        east < -180 || east > 180)
        return;
    const TRMapRect rect =
        TRMapRectForCoordinateRegionInProjection(type, mapProjectionID(), 0, region);
    if (TRMapRectIsNull(rect))
        return;
    setVisibleMapRectExceptEdgePaddingAnimated(rect, exceptPadding, animated);
}

// ---- Locating mode ----

void TRiOSMapViewManager::setUserLocatingMode(int32_t mode) {
    // Read before the base class takes the new mode, because the steps below compare the two.
    // Going from 0x18 to 0x8 loses the heading bit and resets the turn; going from 0x28 to 0x18
    // does not, as the map goes on turning with the heading.
    const int32_t old = userLocatingMode();
    if (mode == old)
        return;
    TRMapViewManager::setUserLocatingMode(mode);
    // Turning with the heading or towards the followed item ended: the map
    // goes back to north up.
    if (!(mode & kCameraTurnsWithHeading) &&
        ((old & kCameraTurnsWithHeading) ||
         (!(mode & kCameraTurnsTowardsFollowed) && (old & kCameraTurnsTowardsFollowed))))
        resetMapViewRotateAndTiltAnimated(true);
    auto position = currentUserPositionAnnotation();
    if (!position || !m_mkMapView)
        return;
    if (auto view = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
            m_mkMapView->viewForAnnotation(position))) {
        position->setShowHeadingLight((mode & 0x4) != 0);
        // The light is refreshed on a change between any two modes, the main icon only when the
        // mode enters or leaves 0.
        view->updateHeadingLightAnimated(true);
        if (mode == 0 || old == 0)
            view->updateMainIconAnimated(true);
    }
}

// ---- Region reports ----

void TRiOSMapViewManager::mapViewRegionWillChangeAnimated(platform::MapView& mapView,
                                                          bool animated) {
    (void)mapView;
    (void)animated;
    setChangingRegion(true);
}

void TRiOSMapViewManager::mapViewRegionDidChangeAnimated(platform::MapView& mapView,
                                                         bool animated) {
    (void)mapView;
    // Cleared before the steps below, so a rect they set may be animated again.
    setChangingRegion(false);
    handleVisibleRegionDidChangeAnimated(animated);
    redrawControlRecords();
    askFailedBaseMapTilesAgainAfterMove();
}

void TRiOSMapViewManager::handleVisibleRegionDidChangeAnimated(bool animated) {
    TRMapViewManager::handleVisibleRegionDidChangeAnimated(animated);
    // During a camera change the saved angle already holds the target while the map may still
    // report heading 0. Without this check a turn that has just begun would be taken for one that
    // was undone, and reset.
    if (!m_mkMapView ||
        (userLocatingMode() & (kCameraTurnsWithHeading | kCameraTurnsTowardsFollowed)) ||
        m_isUpdatingCamera)
        return;
    if (m_lastMapCameraRotateAngle == 0 && !compassButton())
        return;
    // The map still shows the turn it was given.
    const platform::MapCamera& camera = m_mkMapView->camera();
    if (camera.heading != 0)
        return;
    // The map is back at north although the saved angle says otherwise, so the turn ended outside
    // the camera function. The reset brings the saved angle, the annotation views, the tilt and
    // the compass in line, and as it stores 0, the next report does not reset again.
    if (m_lastMapCameraRotateAngle != 0)
        resetMapViewRotateAndTiltAnimated(animated);
    else if (camera.pitch == 0)
        hideCompassAnimated(true);
}

void TRiOSMapViewManager::handleZoomScaleDidChangeAnimated(bool animated) {
    TRMapViewManager::handleZoomScaleDidChangeAnimated(animated);
    if (!m_mkMapView)
        return;
    const double scale = screenZoomScale();
    // The accuracy circle is brought to the new scale only while locating is on, that is, in a
    // mode other than 0.
    if (auto position = currentUserPositionAnnotation(); position && userLocatingMode() != 0)
        if (auto view = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
                m_mkMapView->viewForAnnotation(position)))
            view->updateAccuracyCircleForZoomScaleAnimated(scale, animated);
    // Icons grow and shrink with the zoom about their anchor, so each item
    // keeps its place on the map.
    for (const auto& view : m_mkMapView->workingAnnotationViews())
        if (auto annotationView = std::dynamic_pointer_cast<TRiOSAnnotationView>(view))
            annotationView->updateTransformForMapZoomScale(scale);
}
