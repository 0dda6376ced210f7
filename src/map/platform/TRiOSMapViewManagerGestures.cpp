// The manager's recognisers on the map view and the rules between them and
// the others; pinch, pan, rotation and the zooming taps drive the camera.
// The map's own pan moves the map; the pan recogniser here only watches.

#include <cmath>

#include "geometry/mappoints/TRMapRect.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSCalloutAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "ui/GestureRecognizers.h"
#include "uikit/extension/KSUIViewExtension.h"

namespace {

constexpr int8_t kGesturesEditingMode = 1;
// A bit in the locating mode, tested with &, whereas the value below is set as a whole mode.
constexpr int32_t kGesturesFollowsPosition = 0x8;
constexpr int32_t kGesturesStopsFollowing = 2;
// A turn of a north-up map starts only past this, so that a pinch does not
// turn the map by accident.
constexpr double kGesturesRotationThreshold = 0.3490658503988659; // 20 degrees
// These multiply the camera's altitude, so a value below 1 zooms in. 0.25 and 4 are reciprocal: a
// triple tap takes back the altitude change of a double tap.
constexpr double kGesturesZoomInFactor = 0.25;
constexpr double kGesturesZoomOutFactor = 4;
constexpr double kGesturesZoomDuration = 0.5;
// The limits are tested differently: a double tap still zooms at level 19 and stops above it,
// while a triple tap already does nothing at level 2.
constexpr int32_t kGesturesDeepestLevelForZoomIn = 19;
constexpr int32_t kGesturesShallowestLevelForZoomOut = 2;

using GRState = platform::GestureRecognizerState;

bool gesturesIsTap(const platform::GestureRecognizer& recognizer) {
    return dynamic_cast<const platform::TapGestureRecognizer*>(&recognizer) != nullptr;
}

// A tap is reported once its fingers lifted, so the fingers it asks for
// stand in for the fingers it saw.
bool gesturesIsOneFingerTap(const platform::GestureRecognizer& recognizer, uint64_t taps) {
    auto* tap = dynamic_cast<const platform::TapGestureRecognizer*>(&recognizer);
    return tap && recognizer.state() == GRState::Ended && tap->numberOfTouchesRequired() == 1 &&
           tap->numberOfTapsRequired() == taps;
}

} // namespace

// Runs for each new map view: six recognisers are made afresh and the rotation one is reused. The
// steps depend on their order: the old recognisers leave their view and the triple tap's switch is
// read before the members are overwritten, and the last loop adds what the members then hold.
void TRiOSMapViewManager::createGestureRecognizers() {
    if (!m_mkMapView)
        return;
    std::weak_ptr<TRMapViewManager> weak = weak_from_this();
    // Turns a handler method into a callback. The weak pointer is locked before the raw this is
    // used and stays locked during the call, so a recogniser that outlives the manager does
    // nothing.
    auto action = [weak, this](void (TRiOSMapViewManager::*handler)(platform::GestureRecognizer&)) {
        return [weak, this, handler](platform::GestureRecognizer& recognizer) {
            if (auto keep = weak.lock())
                (this->*handler)(recognizer);
        };
    };
    std::shared_ptr<platform::GestureRecognizerDelegate> delegate;
    // Shares ownership with the manager but points at its delegate base. If no shared pointer owns
    // the manager, the delegate stays null.
    if (auto self = weak.lock())
        delegate = std::shared_ptr<platform::GestureRecognizerDelegate>(
            self, static_cast<platform::GestureRecognizerDelegate*>(this));

    auto longPress = std::make_shared<platform::LongPressGestureRecognizer>(
        action(&TRiOSMapViewManager::handleLongPressGesture));
    longPress->setNumberOfTouchesRequired(1);
    longPress->setAllowableMovement(10);
    // The two delays hold touches back from the view while the long press is still undecided.
    longPress->setDelaysTouchesBegan(true);
    longPress->setDelaysTouchesEnded(true);

    auto tripleTap = std::make_shared<platform::TapGestureRecognizer>(
        action(&TRiOSMapViewManager::handleTripleTapGesture));
    tripleTap->setNumberOfTouchesRequired(1);
    tripleTap->setNumberOfTapsRequired(3);
    // First link of a chain: triple tap waits for the long press to fail, double tap for the
    // triple, single tap for the double. Without it a double tap would also be reported as a
    // single one; the price is that a single tap is reported a little late.
    tripleTap->requireGestureRecognizerToFail(longPress);

    auto doubleTap = std::make_shared<platform::TapGestureRecognizer>(
        action(&TRiOSMapViewManager::handleDoubleTapGesture));
    doubleTap->setNumberOfTouchesRequired(1);
    doubleTap->setNumberOfTapsRequired(2);
    doubleTap->requireGestureRecognizerToFail(tripleTap);

    auto tap = std::make_shared<platform::TapGestureRecognizer>(
        action(&TRiOSMapViewManager::handleTapGesture));
    tap->setNumberOfTouchesRequired(1);
    tap->setNumberOfTapsRequired(1);
    tap->requireGestureRecognizerToFail(doubleTap);

    auto pinch = std::make_shared<platform::PinchGestureRecognizer>(
        action(&TRiOSMapViewManager::handlePinchGesture));
    auto pan = std::make_shared<platform::PanGestureRecognizer>(
        action(&TRiOSMapViewManager::handlePanGesture));
    // One rotation recogniser lives as long as the manager and moves to each
    // new map view.
    if (!m_gestureRecognizers.rotation)
        m_gestureRecognizers.rotation = std::make_shared<platform::RotationGestureRecognizer>(
            action(&TRiOSMapViewManager::handleRotateGesture));

    // A replaced map view's recognisers leave with it.
    for (const auto& old : {m_gestureRecognizers.longPress, m_gestureRecognizers.tripleTap,
                            m_gestureRecognizers.doubleTap, m_gestureRecognizers.tap,
                            m_gestureRecognizers.pinch, m_gestureRecognizers.pan})
        if (old && old->view())
            old->view()->removeGestureRecognizer(old);
    // The switch lives on the recogniser itself, so it is carried over to the new one. On the
    // first call there is no old one and the triple tap starts enabled.
    const bool tripleTapEnabled =
        !m_gestureRecognizers.tripleTap || m_gestureRecognizers.tripleTap->isEnabled();
    tripleTap->setEnabled(tripleTapEnabled);
    m_gestureRecognizers.longPress = longPress;
    m_gestureRecognizers.tripleTap = tripleTap;
    m_gestureRecognizers.doubleTap = doubleTap;
    m_gestureRecognizers.tap = tap;
    m_gestureRecognizers.pinch = pinch;
    m_gestureRecognizers.pan = pan;
    // Rotation is in this list although it is not new: it has to be added to the new map view as
    // well.
    for (const auto& recognizer :
         {m_gestureRecognizers.longPress, m_gestureRecognizers.tripleTap,
          m_gestureRecognizers.doubleTap, m_gestureRecognizers.tap, m_gestureRecognizers.pinch,
          m_gestureRecognizers.pan, m_gestureRecognizers.rotation}) {
        recognizer->setDelegate(delegate);
        m_mkMapView->addGestureRecognizer(recognizer);
    }
    // A new map view tilts by touch as the old one did.
    m_mkMapView->setPitchEnabled(m_gestureRecognizers.rotation->isEnabled());
}

// ---- Switches ----

void TRiOSMapViewManager::disallowRotateAndTiltMapByGesture(bool disallow) {
    // The recogniser's enabled flag is also the memory of this switch; createGestureRecognizers
    // reads it to set the pitch of the next map view.
    if (m_gestureRecognizers.rotation)
        m_gestureRecognizers.rotation->setEnabled(!disallow);
    if (m_mkMapView)
        m_mkMapView->setPitchEnabled(!disallow);
}

// The flag set here survives a change of map view, because createGestureRecognizers copies it to
// the next triple tap recogniser.
void TRiOSMapViewManager::setMapZoomOutForTripleTapEnabled(bool enabled) {
    if (m_gestureRecognizers.tripleTap)
        m_gestureRecognizers.tripleTap->setEnabled(enabled);
}

// ---- Recogniser delegate answers ----

bool TRiOSMapViewManager::gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) {
    (void)recognizer;
    return true;
}

// The checks go from strict to loose. A touch in the callout is refused to every recogniser in any
// mode; after that the editing mode lets everything through; otherwise the long press alone is
// refused, and just when the touched view is itself an annotation view.
bool TRiOSMapViewManager::gestureRecognizerShouldReceiveTouch(
    platform::GestureRecognizer& recognizer, const platform::Touch& touch) {
    platform::View* view = touch.view();
    if (view) {
        // A touch inside the callout belongs to the callout, the callout's
        // own background included: a tap there must not deselect it.
        if (dynamic_cast<TRiOSCalloutAnnotationView*>(view) ||
            KSUIView::superviewOfClass<TRiOSCalloutAnnotationView>(*view))
            return false;
    }
    if (mapMode() == kGesturesEditingMode)
        return true;
    if (view && dynamic_cast<TRiOSAnnotationView*>(view) &&
        &recognizer == m_gestureRecognizers.longPress.get())
        return false;
    return true;
}

bool TRiOSMapViewManager::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) {
    // Recognisers on different views do not hinder each other.
    if (recognizer.view() != other.view())
        return true;
    // On the same view, pinch, pan and rotation run beside others, so two fingers can zoom and
    // turn at once, while the long press and taps do not. Just the first recogniser is judged, not
    // the other.
    return &recognizer != m_gestureRecognizers.longPress.get() && !gesturesIsTap(recognizer);
}

// True means that the other recogniser has to wait until this one fails. Single taps wait for
// taps, and a rotation or pinch recogniser from elsewhere waits for the one asked about, so that
// two of a kind do not drive the camera together. Pan gives false, which leaves the map's own pan
// free to move the map.
bool TRiOSMapViewManager::gestureRecognizerShouldBeRequiredToFailByGestureRecognizer(
    platform::GestureRecognizer& recognizer, platform::GestureRecognizer& other) {
    if (gesturesIsTap(recognizer)) {
        auto* otherTap = dynamic_cast<platform::TapGestureRecognizer*>(&other);
        return otherTap && otherTap->numberOfTapsRequired() == 1;
    }
    if (dynamic_cast<platform::RotationGestureRecognizer*>(&recognizer))
        return dynamic_cast<platform::RotationGestureRecognizer*>(&other) != nullptr;
    if (dynamic_cast<platform::PinchGestureRecognizer*>(&recognizer))
        return dynamic_cast<platform::PinchGestureRecognizer*>(&other) != nullptr;
    return false;
}

// ---- Zooming taps ----

void TRiOSMapViewManager::handleDoubleTapGesture(platform::GestureRecognizer& recognizer) {
    if (!gesturesIsOneFingerTap(recognizer, 2) || !m_mkMapView ||
        displayZoomLevel() > kGesturesDeepestLevelForZoomIn)
        return;
    zoomToTapByAltitudeFactor(recognizer, kGesturesZoomInFactor);
}

void TRiOSMapViewManager::handleTripleTapGesture(platform::GestureRecognizer& recognizer) {
    // A disabled recogniser is refused here too, so the switch holds even if a tap still arrives.
    if (!gesturesIsOneFingerTap(recognizer, 3) || !recognizer.isEnabled() || !m_mkMapView ||
        displayZoomLevel() <= kGesturesShallowestLevelForZoomOut)
        return;
    zoomToTapByAltitudeFactor(recognizer, kGesturesZoomOutFactor);
}

// Callers must have checked the map view, which is used here without a test. The tapped place
// becomes the new centre, unlike the pinch, which keeps the place under the fingers.
void TRiOSMapViewManager::zoomToTapByAltitudeFactor(platform::GestureRecognizer& recognizer,
                                                    double altitudeFactor) {
    // From 2000, a double tap gives 2000 * 0.25 = 500 and a triple tap 2000 * 4 = 8000.
    const double altitude = m_mkMapView->camera().altitude * altitudeFactor;
    // Written as a negation so that NaN is turned away as well as zero and negative values.
    if (!(altitude > 0))
        return;
    const TRLocationCoordinate centre = m_mkMapView->convertPointToCoordinateFromView(
        recognizer.locationInView(m_mkMapView.get()), m_mkMapView.get());
    setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(
        centre, -1, -1, altitude, kGesturesZoomDuration, false);
}

// ---- Pinch, pan and rotation ----

// The pinch zooms by the fingers' ratio: the scale asked for is the start
// scale times the pinch's scale, and the altitude the one that shows it at
// the new centre (the ground per point changes with the latitude, so the
// start altitude divided by the pinch's scale would miss it away from the
// start latitude and let the place under the fingers slide).
void TRiOSMapViewManager::handlePinchGesture(platform::GestureRecognizer& recognizer) {
    auto* pinch = dynamic_cast<platform::PinchGestureRecognizer*>(&recognizer);
    if (!pinch || !m_mkMapView)
        return;
    switch (recognizer.state()) {
    case GRState::Began: {
        m_isHandlingPinchGesture = true;
        const platform::MapCamera& camera = m_mkMapView->camera();
        m_camraAltitudeWhenPinchGestureStarted = camera.altitude;
        m_lastMapCameraAltitude = m_camraAltitudeWhenPinchGestureStarted;
        // Scale and altitude are taken as inverse at a given latitude: if scale 1 needs altitude
        // 1000 and the camera is at 4000, the start scale is 0.25. A camera without a positive
        // altitude gives 0, which makes the changes below do nothing.
        m_pinchStartZoomScale =
            camera.altitude > 0
                ? m_mkMapView->altitudeForZoomScale(1, camera.centerCoordinate.latitude) /
                      camera.altitude
                : 0;
        break;
    }
    case GRState::Changed: {
        const double scale = pinch->scale();
        // Also stops a change that comes without a start, since the start scale is 0 between
        // pinches.
        if (!(scale > 0) || scale == 1 || !(m_pinchStartZoomScale > 0))
            break;
        const double zoom = m_pinchStartZoomScale * scale;
        const platform::MapCamera& camera = m_mkMapView->camera();
        TRLocationCoordinate centre = camera.centerCoordinate;
        if (!TRLocationCoordinateIsValid(centre) || !(m_lastMapCameraAltitude > 0))
            break;
        // The scale the last request showed at the camera's centre.
        const double lastZoom =
            m_mkMapView->altitudeForZoomScale(1, centre.latitude) / m_lastMapCameraAltitude;
        // Continuing from start scale 0.25 and last altitude 4000, fingers spread to 2 ask for
        // 0.5, and the ratio is 0.25 / 0.5 = 0.5. The centre then moves half the way to the
        // fingers: with the centre at x 100 and the touch at 140 it becomes 120. Half the distance
        // at twice the scale is the same distance on screen.
        const double ratio = lastZoom / zoom;
        if (std::isfinite(ratio) && ratio > 0) {
            // The place under the fingers stays under them.
            const TRMapPoint centrePoint = TRMapPointForCoordinate(centre);
            const TRMapPoint touchPoint = TRMapPointOffsetToNearPoint(
                centrePoint,
                m_mkMapView->mapPointForPoint(recognizer.locationInView(m_mkMapView.get())));
            // If the touch point or the scaled centre is unusable, the camera's centre is kept and
            // the pinch just changes the altitude.
            if (std::isfinite(touchPoint.x) && std::isfinite(touchPoint.y)) {
                const TRLocationCoordinate scaled = TRCoordinateForMapPoint(
                    TRMapPointScaleAroundPoint(centrePoint, touchPoint, ratio, ratio));
                if (TRLocationCoordinateIsValid(scaled))
                    centre = scaled;
            }
        }
        // Has to follow the choice of the centre, whose latitude it uses. In the example, scale
        // 0.5 needs altitude 1000 / 0.5 = 2000.
        const double altitude = m_mkMapView->altitudeForZoomScale(zoom, centre.latitude);
        if (altitude > 0 && std::isfinite(altitude))
            setCameraWithHeadingCenterRotateAnglePitchAltitudeDurationByGesture(centre, -1, -1,
                                                                                altitude, 0, true);
        break;
    }
    case GRState::Ended:
    case GRState::Cancelled:
    case GRState::Failed:
        // Cancelled and failed pinches clear the state too, or the manager would go on believing
        // that a pinch is running.
        m_isHandlingPinchGesture = false;
        m_camraAltitudeWhenPinchGestureStarted = 0;
        m_pinchStartZoomScale = 0;
        break;
    default:
        break;
    }
}

void TRiOSMapViewManager::handlePanGesture(platform::GestureRecognizer& recognizer) {
    switch (recognizer.state()) {
    case GRState::Began:
        m_isHandlingPanGesture = true;
        break;
    case GRState::Changed: {
        auto* pan = dynamic_cast<platform::PanGestureRecognizer*>(&recognizer);
        // Following can be broken off just while there is a position annotation and the follow bit
        // is set. The mode set below is 2, which lacks bit 0x8, so once it is in force further
        // changes of the same pan stop here.
        if (!pan || !currentUserPositionAnnotation() ||
            !(userLocatingMode() & kGesturesFollowsPosition))
            break;
        // The sum of both parts is tested: a move of (10, -10) gives 0 and keeps following, while
        // (3, 1) gives 4 and ends it.
        const platform::Point t = pan->translationInView(recognizer.view());
        // A sideways wobble along the diagonal keeps the map following.
        if (std::abs(t.x + t.y) > 1)
            setUserLocatingMode(kGesturesStopsFollowing);
        break;
    }
    case GRState::Ended:
    case GRState::Cancelled:
    case GRState::Failed: {
        // Read before the flag is cleared on the next line. A cancelled or failed pan is not
        // reported to the delegate.
        const bool report = m_isHandlingPanGesture && recognizer.state() == GRState::Ended;
        m_isHandlingPanGesture = false;
        if (report && delegate())
            delegate()->mapDidPan(*this);
        break;
    }
    default:
        break;
    }
}

void TRiOSMapViewManager::handleRotateGesture(platform::GestureRecognizer& recognizer) {
    auto* rotation = dynamic_cast<platform::RotationGestureRecognizer*>(&recognizer);
    if (!rotation)
        return;
    switch (recognizer.state()) {
    case GRState::Began:
        // Kept for the whole gesture: the recogniser reports its turn since the start, so each
        // request is start plus turn and small errors do not add up.
        m_startRotateAngleForGR = m_lastMapCameraRotateAngle;
        break;
    case GRState::Changed: {
        const double turn = rotation->rotation();
        // Applies to a map at angle 0 whose turn has not begun: 0.2 radians is ignored, 0.4 starts
        // it. A map that is already turned follows from the first change.
        if (!m_isHandlingRotatingGesture && m_lastMapCameraRotateAngle == 0 &&
            !(std::abs(turn) > kGesturesRotationThreshold))
            break;
        // Once set, the threshold no longer applies, so the fingers can turn back below it without
        // the map getting stuck.
        m_isHandlingRotatingGesture = true;
        const platform::Point pivot = recognizer.locationInView(recognizer.view());
        // The threshold is not subtracted: a start angle of 0 and a turn of 0.4 ask for 0.4 at
        // once. The pivot is where the fingers are now, not where they began.
        rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
            m_startRotateAngleForGR + turn, KSGPoint{pivot.x, pivot.y}, true, false);
        break;
    }
    case GRState::Ended:
    case GRState::Cancelled: {
        // A gesture that stayed below the threshold did not turn the map, so no change of region
        // is reported for it.
        if (m_isHandlingRotatingGesture)
            handleVisibleRegionDidChangeAnimated(true);
        m_startRotateAngleForGR = 0;
        m_isHandlingRotatingGesture = false;
        break;
    }
    default:
        break;
    }
}
