/*
 * Passes new positions and headings of the device on to the map. A fix goes through the base and
 * then refreshes the marker's view; a heading turns either the heading light or the whole map; a
 * real coordinate moves the marker, its callout and, while following, the camera. Bits of the
 * locating mode choose among these, so one update can have several effects or none. Angles are
 * radians in the annotations and in the stored rotation, but degrees in the camera.
 */
#include <cmath>

#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/shape/TRMapPolyline.h"

// The annotations that follow the device: the position marker, its heading
// light and the callout while it shows the marker.

namespace {

constexpr int32_t kLocationHeadingShown = 0x4;
constexpr int32_t kLocationFollows = 0x8;
constexpr int32_t kLocationTurnsWithHeading = 0x10;
constexpr int32_t kLocationTurnsTowardsFollowed = 0x20;
constexpr double kLocationPi = 3.14159265358979323846;

} // namespace

bool TRiOSMapViewManager::updateUserLocation(const TRLocationFix& location) {
    TRMapViewManager::updateUserLocation(location);
    // Looked up after the base has taken the fix, so that a marker it changes is seen in its new
    // state.
    auto annotation = currentUserPositionAnnotation();
    auto view = annotation && m_mkMapView
                    ? std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
                          m_mkMapView->viewForAnnotation(annotation))
                    : nullptr;
    if (view) {
        if (auto parent = view->superview())
            parent->bringSubviewToFront(view.get());
        // The simple display has no wave or accuracy circle to refresh; the icon below is updated
        // in both modes.
        if (!annotation->useSimpleDisplayMode()) {
            view->playWaveAnimation();
            view->updateAccuracyCircleForZoomScaleAnimated(screenZoomScale(), true);
        }
        view->updateMainIconAnimated(true);
    }
    return true;
}

bool TRiOSMapViewManager::updateHeadingAngle(double heading) {
    if (!(userLocatingMode() & kLocationHeadingShown))
        return false;
    auto annotation = currentUserPositionAnnotation();
    // With heading 100 and a base angle of 90 the turn is 10 degrees, which the light gets in
    // radians.
    const double turned = heading - baseAngleOfCurrentOrientation();
    if (annotation)
        annotation->setHeadingLightAngle(turned * kLocationPi / 180);
    if (userLocatingMode() & kLocationTurnsWithHeading) {
        // The map turns against the heading: 10 gives 350, and -30 gives 390, reduced to 30. fmod
        // keeps the sign, so a turn of 370 leaves -10 and needs the correction to 350.
        double degrees = std::fmod(360 - turned, 360.0);
        if (degrees < 0)
            degrees += 360;
        rotateMapViewWithAngleAtCenterIsRotateByGestureAnimated(
            degrees * kLocationPi / 180, KSGPoint{NAN, NAN}, false, true);
    } else if (annotation && m_mkMapView) {
        if (auto view = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
                m_mkMapView->viewForAnnotation(annotation)))
            view->updateHeadingLightAnimated(true);
    }
    updateAllIndicators(false);
    return true;
}

void TRiOSMapViewManager::updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(
    TRLocationCoordinate coordinate, bool animated) {
    if (!TRLocationCoordinateIsValid(coordinate))
        return;
    // Negative: the map keeps its rotation. Turning towards the followed
    // item puts its direction of travel (clockwise) at the top.
    double rotate = -1;
    if (userLocatingMode() & kLocationTurnsTowardsFollowed) {
        auto followed = std::dynamic_pointer_cast<TRMapPolyline>(currentFollowingItem());
        // 0 also stands for no followed line, so a heading of exactly 0 leaves the map's rotation
        // alone.
        const double heading = followed ? followed->headingForCurrentFollowingPoint() : 0;
        if (heading != 0 && std::isfinite(heading)) {
            rotate = 2 * kLocationPi - heading;
            if (rotate < 0)
                rotate += 2 * kLocationPi;
        }
    }
    auto annotation = currentUserPositionAnnotation();
    // The closure holds the manager strongly, so it stays valid for as long as the animation keeps
    // it.
    auto self = std::static_pointer_cast<TRiOSMapViewManager>(shared_from_this());
    auto move = [self, annotation, coordinate] {
        if (!annotation)
            return;
        annotation->setRecordCoordinateRecordType(coordinate, TRCoordinateTypeReal);
        auto callout = self->m_calloutAnnotation;
        // The callout moves along just when the marker is its sole item; one that shows several
        // items stays where it is.
        if (callout->isShowOnMap() && callout->calloutItemCount() == 1 &&
            callout->containsItem(annotation))
            callout->setRecordCoordinateRecordType(coordinate, TRCoordinateTypeReal);
    };
    if (animated)
        platform::View::animateWithDurationAnimationsCompletion(1.0, move, nullptr);
    else
        move();
    if ((userLocatingMode() & kLocationFollows) && m_mkMapView) {
        // The map keeps its altitude and heading and centres the position.
        const TRLocationCoordinate shown =
            TRCoordinateForProjection(TRCoordinateTypeReal, TRCurrentMapProjectionID.load(), 0,
                                      coordinate.latitude, coordinate.longitude);
        // A copy of the present camera, so what is not overwritten below carries over.
        auto camera = m_mkMapView->camera();
        camera.centerCoordinate = shown;
        if (rotate >= 0) {
            rotate = std::fmod(rotate, 2 * kLocationPi);
            m_lastMapCameraRotateAngle = rotate;
            // The camera's heading runs opposite to the stored angle: a travel heading of 90
            // degrees gives a rotation of 270, and -270 + 360 = 90 for the camera, with the
            // direction of travel at the top.
            camera.heading = std::fmod(rotate * -180 / kLocationPi + 360, 360.0);
        }
        m_mkMapView->setCamera(camera);
    }
}
