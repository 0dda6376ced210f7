/*
 * Keeps a running answer to how far along the line the device is. A fix goes through searchWindow,
 * which picks the vertices to search, then a nearest-point search, the off-line tests, the arrival
 * test, updateDistanceLeft and last the speech. The info held in following_ carries offset,
 * nearest range, state and next milestone from one fix to the next, and the getters read from it.
 * resetFollowing has to come before the first update, since an update without that info returns 0.
 * An update returns 0 when following cannot go on, 1 to go on and 2 on arrival.
 */
#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/hittest/TRHitTest.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Clock.h"

// Following a line with the device's location: the nearest point on the
// line, the distance and time still to go, arrival, and the spoken
// warnings and milestones. Runs on the main thread with the location
// updates, which is also the only thread that changes the list, so the list
// is read without its lock.

namespace {

// Margins over the fix's accuracy, in metres.
constexpr double kOffLineMargin = 50;   // off the line from here
constexpr double kNearMargin = 200;     // a window search is still worth it
constexpr double kLostMargin = 900;     // too far for anything but a full search
constexpr double kArrivalDistance = 50; // from the last point, with altitudes
// Seconds off the line before a whole-line search, before giving up, and
// between two spoken warnings.
constexpr double kSearchAgainAfter = 20;
constexpr double kLostAfter = 60;
constexpr double kAlertInterval = 15;

// Tells the update how much of the line was searched, and so whether a second search could find
// anything better. A Whole result is final for that fix.
enum class WindowKind { Whole, Off, Near };

struct Window {
    uint64_t start = 0;
    uint64_t end = 0; // inclusive
    WindowKind kind = WindowKind::Whole;
};

// Picks the vertices around the last nearest point, so that a fix on a long line does not search
// all of it. Needs a count of at least 1, as count - 1 would wrap; the update returns early on an
// empty list.
Window searchWindow(const TRLineFollowingInfo& info, uint64_t count, double accuracy) {
    Window whole{0, count - 1, WindowKind::Whole};
    const KSRange& nearest = info.nearestRange;
    // The last place is no guide while searching, before a first hit, or from accuracy + 200 m on.
    // The negated comparison sends a NaN offset to the whole search too.
    if (info.state == TRLineFollowingStateSearching || !nearest.found() || nearest.length == 0 ||
        !(info.offset < accuracy + kNearMargin))
        return whole;
    bool off = info.offset >= accuracy + kOffLineMargin;
    // Vertices on each side of the last hit. On the line at vertex 300 of 1000 this searches 250
    // to 350; when off the line, 280 to 320.
    uint64_t half = off ? 20 : 50;
    uint64_t location = nearest.location;
    uint64_t start = location > half ? location - half : 0;
    uint64_t end = location + half >= count ? count - 1 : location + half;
    // Catches a hit left from a longer list: location 300 with 100 vertices gives start 250 and
    // end 99.
    if (end < start || end >= count)
        return whole;
    WindowKind kind = off ? WindowKind::Off : WindowKind::Near;
    // A window that happens to cover the line counts as Whole, so the update does not repeat the
    // same search. With 40 vertices and the last hit at 10, the window is 0 to 39.
    if (location <= half && start == 0 && end == count - 1)
        kind = WindowKind::Whole;
    return {start, end, kind};
}

// The tests of the distance announcement that come before its text.
bool distanceTextIsDue(const TRLineFollowingInfo& info, double speed, double accuracy) {
    // A next distance of 0 means that no milestone is left. Written as negations, the last two
    // tests also turn down NaN.
    if (accuracy >= 200 || accuracy < 0 || !(info.nextSpeechDistance > 0) ||
        !(info.distanceLeft > 0))
        return false;
    // The lower bound gives a standing device, or a negative speed, a lead of 8 m.
    speed = std::clamp(speed, 2.0, 200.0);
    // Spoken when the milestone is at most four seconds ahead.
    return info.distanceLeft <= 4 * speed + info.nextSpeechDistance;
}

// Off-line times are counted on the fix's own clock, so fixes delivered late do not stretch them.
// The wall clock stands in when the fix has no positive timestamp.
double nowOfFix(const TRLocationFix& fix) {
    return fix.timestamp > 0 ? fix.timestamp : platform::wallSeconds();
}

} // namespace

bool TRMapPolyline::supportFollowingNow() const {
    return pointCount() >= 2 && !isClosedShape();
}

// Starts following, or starts it again in the same allocation. If memory runs out following_ stays
// null, and later updates return 0.
void TRMapPolyline::resetFollowing() {
    if (!following_) {
        following_.reset(new (std::nothrow) TRLineFollowingInfo);
        if (!following_) {
            KSLogError("Can not alloc memory for following %@", title());
            return;
        }
    }
    TRLineFollowingInfo& info = *following_;
    info = TRLineFollowingInfo{};
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    info.totalDistance = distanceInMeters();
    // The FromPassed values run from the vertex at passedIndex to the end of the line, so the full
    // totals belong to vertex 0.
    info.distanceLeft = info.distanceFromPassed = info.totalDistance;
    info.totalDuration = list ? list->durationInSeconds() : 0;
    info.durationLeft = info.durationFromPassed = info.totalDuration;
}

void TRMapPolyline::clearFollowing() {
    following_.reset();
}

int64_t TRMapPolyline::updateFollowingWithLocation(const TRLocationFix* location) {
    return updateFollowingWithLocationRecusive(location, true);
}

// Handles one fix, with at most one repeat: the inner call gets recursive as false, and each
// branch that calls again needs it to be true. Before repeating, the outer call has stored the new
// offset and range, and searchWindow picks the second window from them.
int64_t TRMapPolyline::updateFollowingWithLocationRecusive(const TRLocationFix* location,
                                                           bool recursive) {
    if (!following_) {
        KSLogError("No following info exist for following %@", title());
        return 0;
    }
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return 0;
    TRLineFollowingInfo& info = *following_;
    // Arrival is final here: later fixes return 2 without a search until resetFollowing clears the
    // state.
    if (info.state == TRLineFollowingStateArrived)
        return 2;
    // An unusable fix changes nothing and does not end the following.
    if (!location || location->horizontalAccuracy < 0 ||
        !TRLocationCoordinateIsValid(location->coordinate))
        return 1;

    int32_t startState = info.state;
    double accuracy = location->horizontalAccuracy;
    double now = nowOfFix(*location);
    uint64_t count = list->count();
    TRCoordinate3D here{location->coordinate, TRCoordinateTypeReal,
                        location->verticalAccuracy >= 0 ? float(location->altitude)
                                                        : TRCoordinateAltitudeNone};
    // Loaded once, so that the line's points, the target and the bounding rect are in the same
    // projection even if the current one changes meanwhile.
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    TRMapPoint target = TRMapPointForCoordinateInProjection(
        TRCoordinateTypeReal, projection, 0, here.latlng.latitude, here.latlng.longitude);

    Window window = searchWindow(info, count, accuracy);
    const TRMapPoint* points = list->mapPointsForProjection(projection);
    TRMapPoint nearest;
    TRPolylinePosition position;
    if (!points || !TRMapPolylineNearestPoint(points + window.start, window.end - window.start + 1,
                                              &nearest, &position, usingNearestLineMode(), target.x,
                                              target.y, boundingMapRectForProjection(projection))) {
        KSLogError("Can not detect a nearest point on polyline to follow.");
        resetFollowing();
        return 0;
    }
    TRMapPointNormalize(nearest);
    TRCoordinate2D nearestCoordinate =
        TRCoordinate2DForMapPointInProjection(projection, regionID(), nearest.x, nearest.y);
    info.offset = TRCoordinate2DDistanceInMeters(nearestCoordinate, {here.latlng, here.type});
    // The index found counts from the window's start, and the kind serves as the number of
    // vertices: 1 on a vertex, 2 between two. With start 250, index 7 and kind 2 the range is
    // vertices 257 and 258.
    info.nearestRange = {window.start + uint64_t(position.index), uint64_t(position.kind)};

    // With an accuracy of 10 m this starts at 910 m. After a partial search the place may just be
    // wrong, so the Searching state forces one search of the whole line; if that is no nearer, the
    // line is lost.
    if (info.offset >= accuracy + kLostMargin) {
        if (window.kind == WindowKind::Whole || !recursive)
            return 0;
        info.state = TRLineFollowingStateSearching;
        return updateFollowingWithLocationRecusive(location, false);
    }
    if (info.offset >= accuracy + kOffLineMargin) {
        info.offLine = true;
        // Zero means on the line, so only the first fix off it starts the clock.
        if (info.offLineSince == 0)
            info.offLineSince = now;
        double away = now - info.offLineSince;
        if (away >= kLostAfter)
            return 0;
        // Going off at second 100 brings whole-line searches from second 120 and a return of 0 at
        // second 160. A window that already was the whole line is not searched again.
        if (away >= kSearchAgainAfter && window.kind != WindowKind::Whole && recursive) {
            info.state = TRLineFollowingStateSearching;
            return updateFollowingWithLocationRecusive(location, false);
        }
        // Otherwise a poor partial result gets a second search. With an accuracy of 10 m, 100 m
        // off after a Near window searches again 20 vertices each way, while 250 m off searches
        // the whole line.
        bool goOn = !recursive || window.kind == WindowKind::Whole ||
                    (window.kind == WindowKind::Off && info.offset < accuracy + kNearMargin);
        if (!goOn)
            return updateFollowingWithLocationRecusive(location, false);
    } else {
        info.offLine = false;
        info.offLineSince = 0;
    }
    // Reaching this point means that the place found is accepted, which ends a search.
    if (info.state == TRLineFollowingStateSearching)
        info.state = TRLineFollowingStateFollowing;

    const KSRange& range = info.nearestRange;
    if (!range.found() || range.location + range.length > count) {
        resetFollowing();
        return 0;
    }
    // Being close to the last point is not enough: the nearest place must also touch the last
    // vertex. Of 100 vertices, the ranges {99, 1} and {98, 2} do. A line that starts near its own
    // end therefore does not arrive at the start.
    if (range.location + range.length == count &&
        TRCoordinate3DDistanceInMeters(list->lastCoordinate3D(), here) <= kArrivalDistance)
        info.state = TRLineFollowingStateArrived;
    if (info.state == TRLineFollowingStateArrived) {
        info.distanceLeft = 0;
        info.durationLeft = 0;
        return 2;
    }
    if (!updateDistanceLeft(*list, nearestCoordinate))
        return 0;
    // Must come before the speech below, which tests the milestone. A new state, such as a search
    // that found the line again, starts from the first milestone.
    if (info.state != startState)
        resetSpeechDistance();

    if (info.state == TRLineFollowingStateFollowing) {
        if (info.offLine) {
            // The time is stored with speech turned off too, so the interval runs the same either
            // way. No distance is announced while off the line.
            if (info.offset > 0 && now - info.lastOffsetAlert > kAlertInterval) {
                if (supportSpeech())
                    TRLineFollowingSpeak(TRLineFollowingOffsetAlertText(info.offset), 0);
                info.lastOffsetAlert = now;
            }
        } else if (distanceTextIsDue(info, location->speed, accuracy)) {
            // The setting is read only when there is something to say: it
            // is not among the settings kept in memory.
            speekDistanceTextAtSpeedAccuracyPrepareNextAfterSpeakMute(location->speed, accuracy,
                                                                      true, !supportSpeech());
        }
    }
    return info.state == TRLineFollowingStateArrived ? 2 : 1;
}

// Sets what is left as the distance from the vertex ahead to the end, plus the unfinished part of
// the current segment. The distance from that vertex is carried over between fixes and only
// corrected by the vertices passed since.
bool TRMapPolyline::updateDistanceLeft(const TRCoordinateList& list,
                                       const TRCoordinate2D& nearest) {
    TRLineFollowingInfo& info = *following_;
    uint64_t count = list.count();
    if (info.passedIndex > count) {
        info.passedIndex = 0;
        info.distanceFromPassed = info.totalDistance;
        info.durationFromPassed = info.totalDuration;
    }
    uint64_t location = info.nearestRange.location, length = info.nearestRange.length;
    if (length != 1 && length != 2)
        return false;
    // The vertex at the device or just in front of it: 258 for the range {257, 2}.
    uint64_t ahead = location + length - 1;
    // At either end the value is known exactly, which also drops the rounding gathered by adding
    // and subtracting stretches.
    if (ahead == 0) {
        info.passedIndex = 0;
        info.distanceFromPassed = info.totalDistance;
        info.durationFromPassed = info.totalDuration;
    } else if (ahead == count - 1) {
        info.passedIndex = ahead;
        info.distanceFromPassed = 0;
        info.durationFromPassed = 0;
    } else {
        // Only the stretch between the last vertex ahead and this one is
        // measured: an update costs the distance moved, not the line.
        uint64_t passed = info.passedIndex;
        if (ahead < passed) {
            // Moved back, so the stretch is added. From vertex 8 to 5 the range is {5, 4}: four
            // vertices, three segments.
            KSRange between{ahead, passed - ahead + 1};
            info.distanceFromPassed += list.distanceInMetersOfRange(between);
            info.durationFromPassed += list.durationInSecondsOfIndexRange(between);
        } else if (ahead > passed) {
            // Moved forward: the same inclusive range, now taken off.
            KSRange between{passed, ahead - passed + 1};
            info.distanceFromPassed -= list.distanceInMetersOfRange(between);
            info.durationFromPassed -= list.durationInSecondsOfIndexRange(between);
        }
        info.passedIndex = ahead;
    }
    info.distanceLeft = info.distanceFromPassed;
    info.durationLeft = info.durationFromPassed;
    if (length == 2) {
        TRCoordinate4D a = list.coordinate4DAtIndex(location);
        TRCoordinate4D b = list.coordinate4DAtIndex(location + 1);
        // The vertices are in the list's own coordinate type, so the nearest point must be brought
        // into it before distances to them mean anything.
        TRCoordinate2D on = TRCoordinate2DConvertToType(nearest, list.recordCoordinateType());
        // The fraction comes from flat distances and is applied to the length with altitudes. With
        // 30 m of a flat 100 m to go and a full length of 110 m, 33 m are added. Two vertices in
        // the same place give 0 instead of a division by zero.
        double whole = TRCoordinate2DDistanceInMeters({a.latlng, a.type}, {b.latlng, b.type});
        double fraction =
            whole > 0 ? TRCoordinate2DDistanceInMeters(on, {b.latlng, b.type}) / whole : 0;
        info.distanceLeft += TRCoordinate4DDistanceInMeters(a, b) * fraction;
        // Without timestamps the segment adds no time; with 40 s between its ends and a fraction
        // of 0.3 it adds 12 s.
        bool timed = (list.dimension() & TRCoordinateListDimensionTimestamps) && a.timestamp > 0;
        info.durationLeft += (timed ? b.timestamp - a.timestamp : 0) * fraction;
    }
    return true;
}

bool TRMapPolyline::arrived() const {
    return following_ && following_->state == TRLineFollowingStateArrived;
}

// Direction of the line, not of the device's movement, in radians. It returns 0 when there is no
// heading to give.
double TRMapPolyline::headingForCurrentFollowingPoint() const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() < 2 || !following_ ||
        following_->state != TRLineFollowingStateFollowing)
        return 0;
    const KSRange& range = following_->nearestRange;
    uint64_t count = list->count();
    if (!range.found() || range.location >= count || range.length == 0)
        return 0;
    uint64_t from, to;
    // Between vertices the segment itself is used. On a vertex it is the segment leading to it, 6
    // to 7 for vertex 7, and on the first vertex the one leaving it.
    if (range.length == 2) {
        from = range.location;
        to = range.location + 1;
    } else if (range.location == 0) {
        from = 0;
        to = 1;
    } else {
        from = range.location - 1;
        to = range.location;
    }
    if (to >= count)
        return 0;
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    double angle = TRMapPointAngleToNearPoint(list->mapPointAtIndexForProjection(from, projection),
                                              list->mapPointAtIndexForProjection(to, projection)) +
                   M_PI / 2;
    // A sum of 2.25π becomes 0.25π. Exactly a full turn stays 2π, because 0 already means no
    // heading.
    if (angle > 2 * M_PI)
        angle -= 2 * M_PI;
    return angle <= 0 ? 2 * M_PI : angle;
}

// The setting is not kept per line: a change made through one polyline holds for the others.
bool TRMapPolyline::supportSpeech() const {
    return TRLineFollowingSpeechEnabled();
}

void TRMapPolyline::setSupportSpeech(bool support) {
    TRSetLineFollowingSpeechEnabled(support);
}

void TRMapPolyline::resetSpeechDistance() {
    if (following_)
        following_->nextSpeechDistance = TRLineFollowingSpeechMilestones[0];
}

// Returns true only when the milestone has moved on. With mute the text is not spoken but the
// milestone still moves, so turning speech on later does not bring up old distances.
bool TRMapPolyline::speekDistanceTextAtSpeedAccuracyPrepareNextAfterSpeakMute(double speed,
                                                                              double accuracy,
                                                                              bool prepareNext,
                                                                              bool mute) {
    if (!following_)
        return false;
    TRLineFollowingInfo& info = *following_;
    if (!distanceTextIsDue(info, speed, accuracy))
        return false;
    speed = std::clamp(speed, 2.0, 200.0);
    std::string text = TRLineFollowingDistanceLeftText(info.distanceLeft, info.durationLeft, speed);
    if (text.empty())
        return false;
    if (!mute) {
        // A failed announcement keeps the milestone, so the next fix tries again.
        if (!TRLineFollowingSpeak(text, 0) || !prepareNext)
            return false;
    } else if (!prepareNext) {
        return false;
    }
    // A milestone nearer than this would come up almost at once: at 20 m/s the limit is 95 m, so
    // one at 100 m is kept and one at 50 m ends the announcements with 0.
    double soonest = 4 * speed + 15;
    for (double milestone : TRLineFollowingSpeechMilestones) {
        // Takes the first entry below the current milestone that has not been passed yet, which
        // relies on the table running from far to near. With 400 m left an entry of 500 is
        // skipped.
        if (info.nextSpeechDistance > milestone + 0.5 && info.distanceLeft >= milestone) {
            info.nextSpeechDistance = milestone >= soonest ? milestone : 0;
            return true;
        }
    }
    KSLogError("Can not found next polyline following disatnce text for distance of %f at [%f:%f]",
               info.distanceLeft, info.nextSpeechDistance, soonest);
    info.nextSpeechDistance = 0;
    return true;
}

double TRMapPolyline::offsetInMeters() const {
    return following_ ? following_->offset : 0;
}

bool TRMapPolyline::hasSignificateOffset() const {
    return following_ && following_->offLine;
}

// Reads 0 on arrival and also when nothing is followed; arrived() tells the two apart.
double TRMapPolyline::distanceLeftInLine() const {
    return following_ ? following_->distanceLeft : 0;
}

double TRMapPolyline::totalDistanceInLine() const {
    return following_ ? following_->totalDistance : 0;
}

double TRMapPolyline::durationLeftInLine() const {
    return following_ ? following_->durationLeft : 0;
}

double TRMapPolyline::totalDurationInLine() const {
    return following_ ? following_->totalDuration : 0;
}
