/*
 * Turns a location fix into a match on the route's line, a verdict on how far off it is, a next
 * step, progress figures and speech. The search looks round the previous match first and may run a
 * second time when that window could have missed. All state lives in following_, and a fix starts
 * from what the last one left there, so fixes have to come in time order. Status and nextStepIndex
 * are settled before the steps are looked up, and progress before speech, which uses its
 * distances.
 */
#include <algorithm>
#include <cmath>

#include "foundation/log/KSFileLog.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Clock.h"

// Following a route with the device's location: where on the line the user
// is, whether the user has left it, which step comes next, what is left,
// arrival, and the spoken instructions and off-route warnings. Runs on the
// main thread with the location updates, which is also the only thread that
// changes the line, so the line is read without its lock.

namespace {

// Margins over the fix's accuracy, in metres: off the route from `near`, a
// whole-line search from `far`, lost from `lost`.
constexpr double kNearMargin = 70;
constexpr double kFarMargin = 270;
constexpr double kLostMargin = 970;
// A straight-line route has no way to be off: it is followed up to here.
constexpr double kSimpleRouteMaxOffset = 3000;
constexpr double kArrivalDistance = 60; // from the last point, with altitudes
// Seconds off the route before a whole-line search, before giving up, and
// between two spoken warnings.
constexpr double kSearchAgainAfter = 20;
constexpr double kLostAfter = 60;
constexpr double kAlertInterval = 15;
// Half-widths of the search windows, in points.
constexpr uint64_t kNarrowHalfWidth = 20;
constexpr uint64_t kWideHalfWidth = 50;
// A step this far ahead is announced at once when it has just become next.
constexpr double kForceSpeechDistance = 1000;

// Tells the caller how much of the line was searched: after Whole a second search cannot find
// anything nearer, after the other two it may.
enum class WindowKind { Whole, Narrow, Wide };

struct Window {
    uint64_t start = 0;
    uint64_t end = 0; // inclusive
    WindowKind kind = WindowKind::Whole;
};

// Picks the points to search from the last match and its offset. With accuracy 10 and a last match
// at 300 of 1000 points, an offset of 5 gives 250 to 350, an offset of 100 gives 280 to 320, and
// 280 or more the whole line. The count must be at least 1, since count - 1 would wrap.
Window searchWindow(const TRMapDirectionRouteFollowingInfo& info, bool simple, uint64_t count,
                    double accuracy) {
    Window whole{0, count - 1, WindowKind::Whole};
    const KSRange& last = info.nearestPointIndexRange;
    if (simple || info.status == TRDirectionRouteFollowingStatusNone || !last.found() ||
        last.length == 0 || info.offsetDistance >= accuracy + kFarMargin)
        return whole;
    bool narrow = info.offsetDistance >= accuracy + kNearMargin;
    uint64_t half = narrow ? kNarrowHalfWidth : kWideHalfWidth;
    uint64_t location = last.location;
    uint64_t start = location > half ? location - half : 0;
    uint64_t end =
        location >= count - 1 || count - 1 - location <= half ? count - 1 : location + half;
    // Happens when the last match lies beyond a shorter line: location 500 with half-width 50 and
    // 100 points gives 450 to 99.
    if (start > end)
        return whole;
    // A window that reaches both ends is reported as Whole, which spares the caller a second
    // search of the same points.
    if (start == 0 && end == count - 1)
        return whole;
    return {start, end, narrow ? WindowKind::Narrow : WindowKind::Wide};
}

// The clock of following is the fix's own time, so fixes replayed from a
// log follow as they did live; a fix without time takes the wall clock.
double nowOfFix(const TRLocationFix& fix) {
    return fix.timestamp > 0 ? fix.timestamp : platform::wallSeconds();
}

// The subtractions from UINT64_MAX reject ranges whose end would overflow. Range (10, 8) contains
// (16, 2), as both end at 18, but not (17, 2).
bool rangeContains(KSRange outer, KSRange inner) {
    return outer.location <= inner.location && inner.location <= UINT64_MAX - inner.length &&
           outer.location <= UINT64_MAX - outer.length &&
           inner.location + inner.length <= outer.location + outer.length;
}

// The share of the stretch from A to B still ahead of a fix a metres from A
// and b metres from B.
double shareAhead(double a, double b, double s) {
    // Splits s in the ratio of the two distances, so the fix need not lie on the stretch: a = 60,
    // b = 20 and s = 40 give 10. The test avoids 0 / 0.
    return a + b == 0 ? 0 : s * b / (a + b);
}

} // namespace

bool TRUserDirectionRoute::supportFollowingNow() const {
    return !steps_.empty() && pointCount() > 1;
}

// Replacing the whole struct also drops the last match and an arrival, so the next fix searches
// the whole line again.
void TRUserDirectionRoute::resetFollowing() {
    following_ = TRMapDirectionRouteFollowingInfo{};
}

int64_t TRUserDirectionRoute::updateFollowingWithLocation(const TRLocationFix* location) {
    return updateFollowingWithLocationRecusive(location, true);
}

// Handles one fix. The second pass runs with recursive false, which limits a fix to two searches.
// A failure to match or to find a step clears the state, while a fix too far off the route returns
// 0 with the state left in place, so a later fix can pick the route up again.
int64_t TRUserDirectionRoute::updateFollowingWithLocationRecusive(const TRLocationFix* location,
                                                                  bool recursive) {
    std::shared_ptr<TRCoordinateList> line = coordinateList();
    if (!line || line->count() == 0) {
        resetFollowing();
        return 0;
    }
    TRMapDirectionRouteFollowingInfo& info = following_;
    if (info.status == TRDirectionRouteFollowingStatusArrived)
        return 2;
    if (!location || location->horizontalAccuracy < 0 ||
        !TRLocationCoordinateIsValid(location->coordinate))
        return 1;

    uint64_t count = line->count();
    double accuracy = location->horizontalAccuracy;
    TRCoordinate3D here{location->coordinate, TRCoordinateTypeReal,
                        location->verticalAccuracy >= 0 ? float(location->altitude)
                                                        : TRCoordinateAltitudeNone};
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    TRMapPoint target = TRMapPointForCoordinateInProjection(
        TRCoordinateTypeReal, projection, 0, here.latlng.latitude, here.latlng.longitude);
    double now = nowOfFix(*location);
    int32_t previousNext = info.nextStepIndex;

    // Matching.
    Window window = searchWindow(info, isSimpleRoute_, count, accuracy);
    const TRMapPoint* points = line->mapPointsForProjection(projection);
    TRMapPoint nearest;
    TRPolylinePosition position;
    if (!points || !TRMapPolylineNearestPoint(points + window.start, window.end - window.start + 1,
                                              &nearest, &position, usingNearestLineMode(), target.x,
                                              target.y, boundingMapRectForProjection(projection))) {
        KSLogError("Can not detect a nearest point on route to follow.");
        resetFollowing();
        return 0;
    }
    // The search counts from the window's first point, so the start is added back: index 7 in a
    // window from 100 becomes vertex 107. The kind serves as the range's length.
    info.nearestPointIndexRange = {window.start + uint64_t(position.index),
                                   uint64_t(position.kind)};
    TRMapPointNormalize(nearest);
    TRCoordinate2D nearestCoordinate =
        TRCoordinate2DForMapPointInProjection(projection, regionID(), nearest.x, nearest.y);
    info.offsetDistance =
        TRCoordinate2DDistanceInMeters(nearestCoordinate, {here.latlng, here.type});

    // Off the route.
    bool wholeSearch = window.kind == WindowKind::Whole;
    // This branch skips the margins and leaves hasSignificateOffset alone; no second pass is
    // needed, as the window of a simple route is the whole line.
    if (isSimpleRoute_) {
        if (info.offsetDistance > kSimpleRouteMaxOffset)
            return 0;
    } else if (info.offsetDistance >= accuracy + kLostMargin) {
        if (wholeSearch || !recursive)
            return 0;
        // Status None makes searchWindow return the whole line. The off-route start time is kept,
        // so the second pass goes on counting from it.
        info.status = TRDirectionRouteFollowingStatusNone;
        return updateFollowingWithLocationRecusive(location, false);
    } else if (info.offsetDistance < accuracy + kNearMargin) {
        info.hasSignificateOffset = false;
        info.offsetStartTime = 0;
    } else {
        info.hasSignificateOffset = true;
        // Only the first off-route fix starts the clock. With a start at 100, a windowed match
        // still off the route at 120 leads to a whole-line search, and one at 160 gives up.
        if (info.offsetStartTime == 0)
            info.offsetStartTime = now;
        double elapsed = now - info.offsetStartTime;
        if (elapsed >= kLostAfter)
            return 0;
        if (elapsed >= kSearchAgainAfter && !wholeSearch && recursive) {
            info.status = TRDirectionRouteFollowingStatusNone;
            return updateFollowingWithLocationRecusive(location, false);
        }
        // Searches again from the new match and offset, with the status left alone: from accuracy
        // + 270 the second window is the whole line, and after a wide one it is the narrow one
        // round the new match.
        if (recursive && !wholeSearch &&
            (info.offsetDistance >= accuracy + kFarMargin || window.kind == WindowKind::Wide))
            return updateFollowingWithLocationRecusive(location, false);
    }

    // Has to precede the step lookups, since currentRunningStep and nextFollowingStep give null
    // for status None.
    if (info.status == TRDirectionRouteFollowingStatusNone)
        info.status = TRDirectionRouteFollowingStatusFollowing;
    const KSRange match = info.nearestPointIndexRange;
    if (!match.found() || match.location > count || match.length > count - match.location) {
        resetFollowing();
        return 0;
    }

    // Arrival, else the next step.
    if (match.location + match.length == count &&
        TRCoordinate3DDistanceInMeters(line->lastCoordinate3D(), here) <= kArrivalDistance) {
        // The match must end on the last point, (9, 1) or (8, 2) on a line of 10, as well as be
        // near it. Distance alone would mean arrival too soon on a route that passes its end early
        // on.
        info.status = TRDirectionRouteFollowingStatusArrived;
        info.nextStepIndex = int32_t(steps_.size());
    } else if (!updateNextStepForMatch(match)) {
        resetFollowing();
        return 0;
    }

    std::shared_ptr<TRMapDirectionStepAnnotation> current = currentRunningStep();
    std::shared_ptr<TRMapDirectionStepAnnotation> next = nextFollowingStep();
    // updateProgress reads next without a test unless the user has arrived, so a missing step has
    // to end here.
    if (info.status != TRDirectionRouteFollowingStatusArrived && !next) {
        KSLogError("Can not detect a nearest step on route to follow.");
        resetFollowing();
        return 0;
    }
    updateProgress(*line, match, here, current.get(), next.get());

    // Speech.
    bool nextChanged = info.nextStepIndex != previousNext;
    if (next && nextChanged)
        next->resetSpeechDirectionInfo();
    if (next && info.status == TRDirectionRouteFollowingStatusFollowing) {
        if (isSimpleRoute_ || !info.hasSignificateOffset || info.offsetDistance <= 0) {
            bool force = info.distanceToNextStep > kForceSpeechDistance && nextChanged;
            next->speakInstructionAtDistanceSpeedAccuracyForceSpeekPrepareNextAfterSpeakMute(
                info.distanceToNextStep, location->speed, accuracy, force, true, !supportSpeech());
        } else if (now - info.lastTimeForOffsetNotification > kAlertInterval) {
            // The time is noted even when speech is off. It starts at 0, so the first off-route
            // fix warns without waiting for the interval.
            if (supportSpeech())
                TRLineFollowingSpeak(TRLineFollowingOffsetAlertText(info.offsetDistance), 0);
            info.lastTimeForOffsetNotification = now;
        }
    }
    return info.status == TRDirectionRouteFollowingStatusArrived ? 2 : 1;
}

// Makes the step after the one that holds the match the next step. The current step is tried
// first, so a point shared by two steps does not cause a change. When no step holds the match, the
// index stays as it is and the result is still true.
bool TRUserDirectionRoute::updateNextStepForMatch(KSRange match) {
    std::shared_ptr<TRMapDirectionStepAnnotation> current = currentRunningStep();
    if (current && rangeContains(current->indexRangeInPoints(), match))
        return true;
    for (const auto& step : steps_) {
        KSRange range = step->indexRangeInPoints();
        if (step->annotationType() == TRAnnotationTypeRouteEnd || range.length == 0 ||
            !rangeContains(range, match))
            continue;
        // A match in the last step leaves no step to go to (a route without
        // an arrival step).
        if (int64_t(step->indexInRoute()) + 1 >= int64_t(steps_.size()))
            return false;
        following_.nextStepIndex = step->indexInRoute() + 1;
        return true;
    }
    return true;
}

// Works out the metres left in the current step and adds next's distanceLeftInMeters for the
// metres left in the route. Capping that sum at the total keeps the done distance from going
// negative. Apart from arrival, next must not be null.
void TRUserDirectionRoute::updateProgress(const TRCoordinateList& line, KSRange match,
                                          const TRCoordinate3D& here,
                                          const TRMapDirectionStepAnnotation* current,
                                          const TRMapDirectionStepAnnotation* next) {
    TRMapDirectionRouteFollowingInfo& info = following_;
    double total = distanceInMeters_;
    double duration = durationInSeconds_;
    if (info.status == TRDirectionRouteFollowingStatusArrived) {
        info.distanceToNextStep = 0;
        info.offsetDistance = 0;
        info.doneDistance = total;
        info.leftDistance = 0;
        info.doneDuration = duration;
        info.leftDuration = 0;
        return;
    }
    if (!current) {
        info.distanceToNextStep = TRCoordinate3DDistanceInMeters(here, next->recordCoordinate());
        info.doneDistance = 0;
        info.leftDistance = total;
        info.doneDuration = 0;
        info.leftDuration = duration;
        return;
    }
    double ahead = 0; // metres of the current step still ahead
    if (isSimpleRoute_) {
        double a = TRCoordinate3DDistanceInMeters(current->recordCoordinate(), here);
        double b = TRCoordinate3DDistanceInMeters(next->recordCoordinate(), here);
        double s =
            TRCoordinate3DDistanceInMeters(current->recordCoordinate(), next->recordCoordinate());
        ahead = shareAhead(a, b, s);
        info.distanceToNextStep = b;
        info.leftDistance = std::min(total, ahead + next->distanceLeftInMeters());
        info.doneDistance = total - info.leftDistance;
    } else {
        if (match.length == 2) {
            TRCoordinate3D from = line.coordinate3DAtIndex(match.location);
            TRCoordinate3D to = line.coordinate3DAtIndex(match.location + 1);
            ahead = shareAhead(TRCoordinate3DDistanceInMeters(from, here),
                               TRCoordinate3DDistanceInMeters(to, here),
                               TRCoordinate3DDistanceInMeters(from, to));
        }
        KSRange range = current->indexRangeInPoints();
        uint64_t matchEnd = match.location + match.length;
        uint64_t count = line.count();
        // End of the step's points, exclusive and cut to the line. For a range off the line it is
        // 0, which makes the test below fail, so nothing is added.
        uint64_t stepEnd = range.found() && range.location < count
                               ? range.location + std::min(range.length, count - range.location)
                               : 0;
        if (match.length > 0 && range.length > 0 && matchEnd < stepEnd) {
            // Measures from the match's last point to the step's last. For a step (10, 8) and a
            // match (12, 2) these are the 5 points 13 to 17; for a match (12, 1) they are the 6
            // points from 12.
            uint64_t first = matchEnd - 1;
            const float* altitudes = line.altitudes();
            ahead += TRPolylineLengthWithAltitudes(
                reinterpret_cast<const double*>(line.recordCoordinates() + first),
                altitudes ? altitudes + first : nullptr, stepEnd - first, false);
        }
        // The measured line may come out longer than the distance stored for the step, which sets
        // the upper limit.
        ahead = std::min(ahead, double(current->distanceInMeters()));
        if (total > 0) {
            info.distanceToNextStep = ahead + info.offsetDistance;
            info.leftDistance = std::min(total, ahead + next->distanceLeftInMeters());
            info.doneDistance = total - info.leftDistance;
        } else {
            info.distanceToNextStep =
                TRCoordinate3DDistanceInMeters(here, next->recordCoordinate());
            info.leftDistance = 0;
            info.doneDistance = 0;
        }
    }
    if (duration >= 1 && current->distanceInMeters() >= 1) {
        info.leftDuration = std::min(duration, ahead * duration / current->distanceInMeters());
        info.doneDuration = duration - info.leftDuration;
    } else {
        info.leftDuration = 0;
        info.doneDuration = 0;
    }
}

bool TRUserDirectionRoute::arrived() const {
    return following_.status == TRDirectionRouteFollowingStatusArrived;
}

// With 5 steps, nextStepIndex 3 gives step 2. The bound of count - 2 keeps the last step from
// being current before arrival.
std::shared_ptr<TRMapDirectionStepAnnotation> TRUserDirectionRoute::currentRunningStep() const {
    int64_t count = int64_t(steps_.size());
    if (following_.status == TRDirectionRouteFollowingStatusFollowing) {
        int64_t index = int64_t(following_.nextStepIndex) - 1;
        return index >= 0 && index <= count - 2 ? steps_[size_t(index)] : nullptr;
    }
    if (following_.status == TRDirectionRouteFollowingStatusArrived && count > 0)
        return steps_.back();
    return nullptr;
}

std::shared_ptr<TRMapDirectionStepAnnotation> TRUserDirectionRoute::nextFollowingStep() const {
    if (following_.status != TRDirectionRouteFollowingStatusFollowing)
        return nullptr;
    int64_t index = following_.nextStepIndex;
    return index >= 0 && index < int64_t(steps_.size()) ? steps_[size_t(index)] : nullptr;
}

double TRUserDirectionRoute::headingForCurrentFollowingPoint() const {
    std::shared_ptr<TRCoordinateList> line = coordinateList();
    if (!line || line->count() < 2 || following_.status != TRDirectionRouteFollowingStatusFollowing)
        return 0;
    const KSRange& match = following_.nearestPointIndexRange;
    uint64_t count = line->count();
    if (!match.found() || match.length == 0 || match.location > count ||
        match.length > count - match.location)
        return 0;
    // A segment match uses its own two points. A vertex match uses the segment leading into the
    // vertex, except at the first vertex, which has only the one leading out.
    uint64_t from, to;
    if (match.length == 2) {
        from = match.location;
        to = match.location + 1;
    } else if (match.location == 0) {
        from = 0;
        to = 1;
    } else {
        from = match.location - 1;
        to = match.location;
    }
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    double angle = TRMapPointAngleToNearPoint(line->mapPointAtIndexForProjection(from, projection),
                                              line->mapPointAtIndexForProjection(to, projection)) +
                   M_PI / 2;
    // Folds a sum past a full turn back, so 2.25 pi becomes 0.25 pi. Zero is given out as a full
    // turn, which leaves 0 to mean that there is no heading.
    if (angle > 2 * M_PI)
        angle -= 2 * M_PI;
    return angle <= 0 ? 2 * M_PI : angle;
}
