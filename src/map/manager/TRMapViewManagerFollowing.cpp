/*
 * Applies location fixes to the user's position marker, the followed polyline and the reminders.
 * updateUserLocation creates the marker on the first fix with a valid coordinate and moves it on
 * later ones. updateLocationRelatedItemsWithLocationBackgroundMode hands the fix to the followed
 * line and ends the following once the line answers anything but going on. Both read the bits of
 * m_userLocatingMode. A line can be taken up for following just while a marker exists, because the
 * marker supplies its first position.
 */
#include "map/manager/TRMapViewManager.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Clock.h"

// The marker of the user's own position, the line or route being followed
// and what new positions do to them and to the reminders.

namespace {

// Locating-mode bits.
constexpr int32_t followingModeLocating = 2;
constexpr int32_t followingModeHeading = 4;
constexpr int32_t followingModeAutoCenter = 8;
constexpr int32_t followingModeTowardsFollowed = 0x20;

// Answers of a followed line to a new position.
constexpr int64_t followingGoesOn = 1;
constexpr int64_t followingArrived = 2;

// The marker moves towards where the user will be a second later only
// between these speeds (m/s); slower fixes wander, faster ones are noise.
constexpr double followingMinPredictedSpeed = 1;
constexpr double followingMaxPredictedSpeed = 300;

// Beyond this (screen points from the viewport's centre, in x or y) the map
// stops following the position.
constexpr double followingAutoCenterSlack = 100;

// Null for an empty item and for one that is not a polyline. The pointer is borrowed, so the
// shared_ptr passed in must outlive its use.
TRMapPolyline* followingLine(const std::shared_ptr<TRMapItem>& item) {
    return dynamic_cast<TRMapPolyline*>(item.get());
}

} // namespace

// ---- Following ----

bool TRMapViewManager::isCurrentFollowingItem(const std::shared_ptr<TRMapItem>& item) const {
    return item && m_currentFollowingItem && TRMapItemIdentityEqual()(item, m_currentFollowingItem);
}

// The old line is cleared, the new one is tried, then the delegate hears the result. That result
// can be null: an item that is no polyline, or a line that refuses the first position, is not
// kept. An item equal to the current one returns early, without a reset or a delegate call.
void TRMapViewManager::setCurrentFollowingItem(const std::shared_ptr<TRMapItem>& item) {
    if (item == m_currentFollowingItem ||
        (item && m_currentFollowingItem && TRMapItemIdentityEqual()(item, m_currentFollowingItem)))
        return;
    if (std::shared_ptr<TRMapItem> old = std::move(m_currentFollowingItem)) {
        m_currentFollowingItem = nullptr;
        if (TRMapPolyline* line = followingLine(old))
            line->clearFollowing();
    }
    if (TRMapPolyline* line = followingLine(item)) {
        line->resetFollowing();
        bool following = false;
        // The line is tried against the marker's last position, not a fresh fix. With no marker,
        // following stays false and the line is cleared again.
        if (std::shared_ptr<TRMapCurrentPositionAnnotation> marker = m_currentLocationAnnotation) {
            TRLocationFix location;
            location.coordinate = marker->realCoordinate();
            location.altitude = marker->recordCoordinate().altitude;
            location.horizontalAccuracy = 50;
            location.verticalAccuracy = location.altitude == TRCoordinateAltitudeNone ? -1 : 50;
            location.timestamp = platform::wallSeconds();
            following = line->updateFollowingWithLocation(&location) == followingGoesOn;
        }
        if (following)
            m_currentFollowingItem = item;
        else
            line->clearFollowing();
    }
    if (m_delegate)
        m_delegate->mapDidChangeFollowingItem(*this, m_currentFollowingItem);
}

void TRMapViewManager::updateLocationRelatedItemsWithLocationBackgroundMode(
    const TRLocationFix& location, bool backgroundMode) {
    double accuracy = location.horizontalAccuracy;
    // Reminders need an accuracy below 200, while the followed line takes any that is not
    // negative: a fix of 500 skips the reminders but still reaches the line. A negative or NaN
    // accuracy reaches neither.
    if (remindItemCount() > 0 && accuracy >= 0 && accuracy < 200)
        handleRemindLocationChanged(TRCoordinate2D{location.coordinate, 0});
    // The copy keeps the item alive until the method ends, since setCurrentFollowingItem(nullptr)
    // drops the manager's own reference.
    std::shared_ptr<TRMapItem> followed = m_currentFollowingItem;
    TRMapPolyline* line = followingLine(followed);
    if (!line || !(accuracy >= 0))
        return;
    int64_t answer = line->updateFollowingWithLocation(&location);
    int32_t mode = m_userLocatingMode;
    if (answer == followingGoesOn) {
        if (!backgroundMode && (mode & followingModeTowardsFollowed))
            updateAllIndicators(false);
        return;
    }
    // Whatever is not an arrival counts as a failure here. The delegate is told before
    // m_currentFollowingItem is cleared.
    if (m_delegate) {
        if (answer == followingArrived)
            m_delegate->mapDidArriveFollowingItem(*this, followed);
        else
            m_delegate->mapWillFailFollowingItem(*this, followed);
    }
    setCurrentFollowingItem(nullptr);
    // Drops the 0x20 bit and keeps heading if it was on: 14 is 2 + 4 + 8 and 10 is 2 + 8, so
    // auto-centring is on in both cases.
    if (mode & followingModeTowardsFollowed)
        setUserLocatingMode((mode & followingModeHeading) ? 14 : 10);
}

// ---- The position marker ----

bool TRMapViewManager::updateUserLocation(const TRLocationFix& location) {
    // A fix without a place would make a marker the map cannot hold, and
    // every later fix would take that marker as already shown.
    if (!TRLocationCoordinateIsValid(location.coordinate))
        return true;
    bool first = !m_currentLocationAnnotation;
    if (first) {
        auto marker = std::make_shared<TRMapCurrentPositionAnnotation>(1);
        marker->setShowHeadingLight((m_userLocatingMode & followingModeHeading) != 0);
        if (m_dataSource) {
            marker->setMaxAlpha(m_dataSource->initialAlphaOfCurrentPosition());
            marker->setColorIndex(m_dataSource->initialColorIndexOfCurrentPosition());
            if (m_dataSource->initialSimpleModeOfCurrentPosition() != 0)
                marker->setUseSimpleDisplayMode(true);
            marker->setNeedScaleWithMap(m_dataSource->initialScaleWithMapOfCurrentPosition());
            marker->setIconSize(m_dataSource->initialIconSizeOfCurrentPosition());
        }
        m_currentLocationAnnotation = marker;
    }
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker = m_currentLocationAnnotation;
    marker->setHorizontalAccuracy(location.horizontalAccuracy);
    marker->setVerticalAccuracy(location.verticalAccuracy);
    marker->setRecordAltitude(float(location.altitude));
    marker->setSpeedInMPS(float(location.speed));
    marker->setFloorLevel(location.floorLevel.value_or(std::numeric_limits<int64_t>::max()));
    // Degrees become radians, 90 giving about 1.571. A negative course means that the fix has
    // none, and the marker's angle is left alone.
    double course = location.course * std::numbers::pi / 180;
    if (course >= 0)
        marker->setMovingAngleWithAzimuth(course);
    if (first) {
        marker->setRecordCoordinateRecordType(location.coordinate, 0);
        addItemSelectedAnimated(marker, false, false);
        TRLocationCoordinate shown =
            TRCoordinateForProjection(0, m_mapProjectionID, marker->regionID(),
                                      location.coordinate.latitude, location.coordinate.longitude);
        panToCoordinateKeepAutoCenterAnimated(shown, true, true);
        int32_t level = displayZoomLevel();
        // The factor is 2 to the power of 17 minus the level: level 15 gives 4, level 10 gives
        // 128. From level 16 up the scale is kept.
        if (level <= 15)
            zoomWithScaleFactorAtCenterAnimated(std::exp2(17 - level), TRLocationCoordinateInvalid,
                                                true);
        return true;
    }
    TRLocationCoordinate old = marker->realCoordinate();
    // Without a course, the direction comes from the step between the marker's last position and
    // this fix. If both are the same place, course stays negative and nothing is predicted.
    if (course < 0 && (old.latitude != location.coordinate.latitude ||
                       old.longitude != location.coordinate.longitude)) {
        course = TRAzimuthBetweenCoordinates(old, location.coordinate);
        marker->setMovingAngleWithAzimuth(course);
    }
    TRLocationCoordinate target = location.coordinate;
    bool animated = true;
    double speed = location.speed;
    if (m_enableUpdateCurrentPosWithPrediction && speed > 0) {
        // The distance ahead is the speed taken for one second: at 20 m/s the target lies 20 m
        // past the fix. At 0.5 m/s the marker goes to the fix itself without animation; at zero or
        // less it goes there animated.
        bool predictable =
            speed >= followingMinPredictedSpeed && speed <= followingMaxPredictedSpeed;
        if (predictable && course >= 0)
            target = TRCoordinateAtDistanceAndAzimuth(location.coordinate, course, speed);
        animated = predictable;
    }
    updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(target, animated);
    return true;
}

// False means that the marker has to stay because the locating bit is still set; true means that
// none is left.
bool TRMapViewManager::clearCurrentPositionAnnotation() {
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker = m_currentLocationAnnotation;
    if (!marker)
        return true;
    if (m_userLocatingMode & followingModeLocating)
        return false;
    removeItemAnimated(marker, false);
    m_currentLocationAnnotation = nullptr;
    return true;
}

bool TRMapViewManager::checkAndQuitAutoCenterModeIfNeeded() {
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker = m_currentLocationAnnotation;
    if (!marker || !(m_userLocatingMode & followingModeAutoCenter))
        return false;
    KSGRect viewport = viewportInContanerView();
    KSGPoint point = convertCoordinateToPointToView(marker->coordinate(), m_mapContainerView.get());
    // The axes are tested separately, so an offset of 99 in both x and y still follows. Quitting
    // sets the mode to 2 alone, which switches off heading and 0x20 along with auto-centring.
    if (std::fabs(point.x - KSGRectGetMidX(viewport)) >= followingAutoCenterSlack ||
        std::fabs(point.y - KSGRectGetMidY(viewport)) >= followingAutoCenterSlack) {
        setUserLocatingMode(followingModeLocating);
        return true;
    }
    return false;
}
