/*
 * Keeps a recorded track as a polyline whose points can carry times, with marks on its start and
 * end. While recording, addCoordinate4D and removeLastAddedCoordinate change the coordinate list
 * under the write lock and return the rect to redraw; a list set as a whole goes through
 * setCoordinateList, which on a mutable track also makes or refreshes the marks. Times come from
 * the list when it holds them, otherwise from the separately kept start and end. The mark updates
 * read the current list and those times, so both must be in place before a mark is refreshed.
 */
#include "model/shape/TRMapTrackPath.h"

#include <algorithm>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSTimeZone.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRShapeMeasureTexts.h"
#include "model/shape/TRShapeSupport.h"
#include "platform/Format.h"

namespace {

// Half the side of the region recorded around a point that falls outside
// the region so far: large steps, so the region is rarely recomputed.
constexpr double kRecordedRegionRadius = 300000;
// What a newly recorded stretch redraws beyond its two points.
constexpr double kRedrawMargin = 100;

// Tests the timestamp bit of the list's dimension; a null list counts as having no times, so
// callers need no check of their own.
bool hasTimes(const TRCoordinateList* list) {
    return list && (list->dimension() & TRCoordinateListDimensionTimestamps);
}

// The region spanning two points grown by the redraw margin at the
// latitude given, as a rect of the current projection.
TRMapRect redrawRectOfStretch(TRLocationCoordinate from, TRLocationCoordinate to, double latitude,
                              TRCoordinateType type, uint32_t regionID) {
    // Degrees of longitude per metre grow with latitude, and this one figure serves both axes. At
    // 60 degrees the 100 m come to about 0.0018 degrees, twice the value at the equator, which
    // measured north to south is about 200 m.
    double margin = TRLongitudeDegreesPerMeterAtLatitude(latitude) * kRedrawMargin;
    TRCoordinateRegion region =
        TRCoordinateRegionExpand(TRCoordinateRegionMakeWithCoordinates(from, to), margin, margin);
    return TRMapRectForCoordinateRegionInProjection(type, TRCurrentMapProjectionID.load(), regionID,
                                                    region);
}

} // namespace

const TRItemClass& TRMapTrackPath::classObject() {
    // Built on the first call, so the parent's class object is sure to exist before its address is
    // stored here, whatever order the program's statics start in.
    static const TRItemClass cls{"TRMapTrackPath", &TRMapPolyline::classObject(),
                                 &TRItemClassMake<TRMapTrackPath>};
    return cls;
}

// The call to clearAllEncodeStyles resolves to this class's version even when a subclass is being
// built, so an override further down is not reached from here.
TRMapTrackPath::TRMapTrackPath() {
    setLineColor(TRMapTrackPathDefaultLineColor);
    setLineWidth(TRMapTrackPathDefaultLineWidth);
    clearAllEncodeStyles();
}

// ---- Texts ----

std::optional<std::string> TRMapTrackPath::title() const {
    // The track's own non-empty title wins. Without one, a track being recorded gets the current
    // path name, a stored one answers nothing, and only an unsaved one gets the unsaved name; the
    // tracking test comes first, so it also decides for a stored track still being recorded.
    std::optional<std::string> own = TRMapPolyline::title();
    if (own && !own->empty())
        return own;
    if (isTracking())
        return TRShapeLocalizedString("GPSTrack_Current_Path_Name");
    if (isInDB())
        return std::nullopt;
    return TRShapeLocalizedString("GPSTrack_Unsaved_Path_Name");
}

// Builds "duration, length" from the first and last times and the measured distance, then puts the
// track's own subtitle on a second line. With no points, a track being recorded shows the empty
// path text instead; when no part gives text the answer is nil, not an empty string.
std::optional<std::string> TRMapTrackPath::subtitleForViewItemCallout() const {
    std::string text;
    if (pointCount() > 0) {
        std::string duration =
            KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                timestampEnd() - timestampStart(), 1, false)
                .value_or("");
        std::string length = TRShapeDistanceText(distanceInMeters()).value_or("");
        text = KSFormat("%@, %@", duration, length);
    } else if (isTracking()) {
        text = TRShapeLocalizedString("GPSTrack_Empty_Path_Desc");
    }
    std::optional<std::string> own = subtitle();
    if (own && !own->empty())
        text = text.empty() ? *own : KSFormat("%@\n%@", text, *own);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::shared_ptr<KSImage> TRMapTrackPath::defaultIconImageForList() const {
    return TRBundleImageNamed(isTracking() ? "icon_track_path_tracking" : "icon_track_path_stop");
}

// A time of 0 or less means unknown and gives the N/A text; listTimestamp answers 0 for an empty
// track, so that case ends here. With no UTC offset set, the zone is passed on empty.
std::string TRMapTrackPath::formatedTimeSince1970(double time) const {
    if (time <= 0)
        return TRShapeLocalizedString("N/A");
    std::optional<KSTimeZone> zone;
    if (timeZoneUTCOffset_ != TRTimeZoneUTCOffsetNone)
        zone = KSTimeZone::timeZoneForSecondsFromGMT(timeZoneUTCOffset_);
    // Shown to the person: the user's region.
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(time, zone, 1).value_or("");
}

// The one source for both timestampStart and timestampEnd. An empty list gives 0 even when
// separate times are kept; those are used only for a list that has points but no timestamp
// dimension.
double TRMapTrackPath::listTimestamp(bool last) const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return 0;
    if (hasTimes(list.get()))
        return last ? list->lastTimestamp() : list->firstTimestamp();
    return last ? m_timestampEndFor3D : m_timestampStartFor3D;
}

double TRMapTrackPath::timestampStart() const {
    return listTimestamp(false);
}

double TRMapTrackPath::timestampEnd() const {
    return listTimestamp(true);
}

// ---- Marks ----

std::vector<std::shared_ptr<TRMapItem>> TRMapTrackPath::subitems() const {
    return {subAnnotations_.begin(), subAnnotations_.end()};
}

// The counterpart of drawLineEndsWithLine: a mutable track shows its ends as subitems, any other
// draws them with the line, and the hide flag turns off both.
bool TRMapTrackPath::shouldShowSubitemsOnMap() const {
    return isMutable() && !isDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds);
}

// Links the mark to this track as its superitem before listing it. There is no test for
// duplicates, so a mark added twice is listed twice.
void TRMapTrackPath::addSubAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    if (!annotation)
        return;
    if (subAnnotations_.empty())
        subAnnotations_.reserve(8);
    annotation->setSuperitem(TRShapeSharedSelf(*this));
    subAnnotations_.push_back(annotation);
}

// Clears the mark's superitem even when it was not in the list. The startAnnotation_ and
// endAnnotation_ pointers are left alone, so a caller removing one of those marks has to reset its
// pointer, as removeEndAnnotation does.
void TRMapTrackPath::removeSubAnnotation(const std::shared_ptr<TRMapAnnotation>& annotation) {
    if (!annotation)
        return;
    auto at = std::find(subAnnotations_.begin(), subAnnotations_.end(), annotation);
    if (at != subAnnotations_.end())
        subAnnotations_.erase(at);
    annotation->setSuperitem(nullptr);
}

// Needs a coordinate list, which the callers check first. The coordinate must be in the list's own
// record type, since that type is stored with it.
std::shared_ptr<TRMapAnnotation> TRMapTrackPath::makeMark(TRLocationCoordinate coordinate,
                                                          TRAnnotationType type) {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    return std::make_shared<TRMapAnnotation>(coordinate, list->recordCoordinateType(), type);
}

// Makes the mark only once; a further call just refreshes it. Its type follows isMutable at the
// moment of creation, and updateStartAnnotation does not change it later.
void TRMapTrackPath::addStartAnnotation() {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return;
    if (!startAnnotation_) {
        startAnnotation_ =
            makeMark(list->firstRecordCoordinate(),
                     isMutable() ? TRAnnotationTypeTrackStart : TRAnnotationTypeStoredTrackStart);
        addSubAnnotation(startAnnotation_);
    }
    updateStartAnnotation();
}

void TRMapTrackPath::updateStartAnnotation() {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0 || !startAnnotation_)
        return;
    TRMapAnnotation& mark = *startAnnotation_;
    mark.setRecordCoordinateRecordType(list->firstRecordCoordinate(), list->recordCoordinateType());
    mark.setRecordAltitude(list->altitudeAtIndexDefaultValue(0, TRCoordinateAltitudeNone));
    mark.setTitle(TRShapeLocalizedString("GPSTrack_Start_Title"));
    mark.setSubtitle(KSFormat("%@: %@", TRShapeLocalizedString("GPSTrack_Start_Time"),
                              formatedTimeSince1970(timestampStart())));
    // Only the stored start mark is turned, along the first stretch from point 0 to point 1. With
    // a single point there is no direction, so the icon keeps the angle it had.
    if (list->count() > 1 && mark.annotationType() == TRAnnotationTypeStoredTrackStart)
        mark.setIconRotate(float(TRMercatorAngleBetweenCoordinates(
            list->recordCoordinateAtIndex(0), list->recordCoordinateAtIndex(1))));
}

void TRMapTrackPath::addStopAnnotation() {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return;
    if (!endAnnotation_) {
        endAnnotation_ =
            makeMark(list->lastRecordCoordinate(),
                     isMutable() ? TRAnnotationTypeTrackEnd : TRAnnotationTypeStoredTrackEnd);
        // updateEndAnnotation returns early below two points, so on a track with one point these
        // are the texts that stay. From two points on, the call below replaces them.
        endAnnotation_->setTitle(TRShapeLocalizedString("GPSTrack_Pause_Title"));
        endAnnotation_->setSubtitle(KSFormat("%@: %@",
                                             TRShapeLocalizedString("GPSTrack_Pause_Time"),
                                             formatedTimeSince1970(timestampEnd())));
        addSubAnnotation(endAnnotation_);
    }
    updateEndAnnotation();
}

// Needs two points, unlike the start mark: with fewer, the end mark keeps its old place and texts.
// The title and time label are chosen by the mark's type, not by the track's present state.
void TRMapTrackPath::updateEndAnnotation() {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() < 2 || !endAnnotation_)
        return;
    TRMapAnnotation& mark = *endAnnotation_;
    uint64_t last = list->count() - 1;
    mark.setRecordCoordinateRecordType(list->lastRecordCoordinate(), list->recordCoordinateType());
    mark.setRecordAltitude(list->altitudeAtIndexDefaultValue(last, TRCoordinateAltitudeNone));
    bool finished = mark.annotationType() == TRAnnotationTypeStoredTrackEnd;
    mark.setTitle(
        TRShapeLocalizedString(finished ? "GPSTrack_Pause_Title" : "GPSTrack_Stop_Title"));
    mark.setSubtitle(KSFormat(
        "%@: %@", TRShapeLocalizedString(finished ? "GPSTrack_Pause_Time" : "GPSTrack_Stop_Time"),
        formatedTimeSince1970(timestampEnd())));
}

void TRMapTrackPath::removeEndAnnotation() {
    if (!endAnnotation_)
        return;
    removeSubAnnotation(endAnnotation_);
    endAnnotation_.reset();
}

// ---- Geometry ----

bool TRMapTrackPath::is3D() const {
    // A track without a list answers yes, in line with the four-dimensional list that
    // addCoordinate4D creates for the first point.
    return !coordinateList() || TRMapPolyline::is3D();
}

void TRMapTrackPath::setCoordinatesWithNewCenter(const TRCoordinate3D& centre) {
    TRMapPolyline::setCoordinatesWithNewCenter(centre);
    updateStartAnnotation();
    updateEndAnnotation();
}

TRCoordinateStatistics TRMapTrackPath::caculateStatics() const {
    if (pointCount() <= 1)
        return TRCoordinateStatistics{};
    TRCoordinateStatistics statistics = TRMapPolyline::caculateStatics();
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    double start = m_timestampStartFor3D, end = m_timestampEndFor3D;
    // Fills in the times for a list that has none of its own. Requiring end after start keeps the
    // duration above 0 for the division: 3600 m between 1000 and 2200 gives 1200 s and 3 m/s.
    if (!hasTimes(list.get()) && end > start && start > 0) {
        statistics.startTime = start;
        statistics.stopTime = end;
        statistics.duration = end - start;
        statistics.averageSpeed = statistics.distance / statistics.duration;
    }
    return statistics;
}

void TRMapTrackPath::setCoordinateList(std::shared_ptr<TRCoordinateList> list) {
    // The base takes the list first because the mark methods below read it back through
    // coordinateList(). Tracks that are not mutable, or that hide their ends, stop after this step
    // and their marks are left as they are.
    TRMapPolyline::setCoordinateList(std::move(list));
    if (!isMutable() || isDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds))
        return;
    if (startAnnotation_)
        updateStartAnnotation();
    else
        addStartAnnotation();
    if (endAnnotation_)
        updateEndAnnotation();
    else
        addStopAnnotation();
}

void TRMapTrackPath::setCoordinateListStartTimeEndTime(std::shared_ptr<TRCoordinateList> list,
                                                       double startTime, double endTime) {
    // With no points only the times are kept and the present list stays.
    if (!list || list->count() == 0) {
        m_timestampStartFor3D = startTime;
        m_timestampEndFor3D = endTime;
        return;
    }
    // The given times are ignored when the list carries its own. Otherwise they must be stored
    // before setCoordinateList, which may write them into the subtitles of the marks.
    if (!hasTimes(list.get())) {
        m_timestampStartFor3D = startTime;
        m_timestampEndFor3D = endTime;
    }
    setCoordinateList(std::move(list));
}

// ---- Recording ----

TRMapRect TRMapTrackPath::addCoordinate4D(const TRCoordinate4D& coordinate) {
    // The first point creates the list, with room asked for 256 points. This method makes no call
    // to update the marks, so moving the end mark along is a separate step.
    if (!coordinateList())
        TRMapPolyline::setCoordinateList(std::make_shared<TRCoordinateList>(
            256, TRCoordinateListDimension4D, TRCoordinateListGeometryLine));
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    TRCoordinate2D callout = calloutCoordinate();
    // The first point has no stretch to redraw, so a region is recorded around it and the whole
    // bounding rect is returned. The callout coordinate is read beforehand and put back after the
    // region is set, so it keeps its value.
    if (list->count() == 0) {
        lockForWriting();
        list->addCoordinate4D(coordinate);
        TRLocationCoordinate first = list->lastRecordCoordinate();
        setRecordBoundingRegionWithType(TRCoordinateRegionMakeWithCenterAndRadius(
                                            first.latitude, first.longitude, kRecordedRegionRadius),
                                        list->recordCoordinateType());
        setCalloutCoordinate(callout);
        unlock();
        return boundingMapRect();
    }
    // Must be read before the append, after which the last coordinate is the new one. The new
    // point is also read back from the list, so the region test and the redraw rect use
    // coordinates as the list holds them.
    TRLocationCoordinate previous = list->lastRecordCoordinate();
    lockForWriting();
    list->addCoordinate4D(coordinate);
    TRLocationCoordinate added = list->lastRecordCoordinate();
    TRCoordinateRegion region = recordBoundingRegion();
    // Most points of a track fall inside the region and cost only this test. A point outside joins
    // a fresh region around itself to the old one, so the recorded region only grows here and
    // still covers the earlier points.
    if (!TRCoordinateRegionContainsCoordinate(region, added)) {
        setRecordBoundingRegionWithType(
            TRCoordinateRegionNearestUnion(
                region, TRCoordinateRegionMakeWithCenterAndRadius(added.latitude, added.longitude,
                                                                  kRecordedRegionRadius)),
            list->recordCoordinateType());
        setCalloutCoordinate(callout);
    }
    unlock();
    return redrawRectOfStretch(previous, added, added.latitude, list->recordCoordinateType(),
                               regionID());
}

TRMapRect TRMapTrackPath::removeLastAddedCoordinate() {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    // Nothing to remove: nothing to redraw.
    if (!list || list->count() == 0)
        return TRMapRectNull;
    lockForWriting();
    // The point is read before it goes, as the rect must cover the stretch that disappears. When
    // it was the only one it stands for both ends, leaving just the margin around it. The recorded
    // region is not shrunk.
    TRLocationCoordinate removed = list->lastRecordCoordinate();
    list->removeLastCoordinate();
    TRLocationCoordinate last = list->count() > 0 ? list->lastRecordCoordinate() : removed;
    unlock();
    return redrawRectOfStretch(last, removed, removed.latitude, list->recordCoordinateType(),
                               regionID());
}

TRLocationCoordinate TRMapTrackPath::lastCoordinate() const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return TRLocationCoordinateInvalid;
    return list->lastRecordCoordinate();
}

TRLocationCoordinate TRMapTrackPath::middleCoordinate() const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return TRLocationCoordinateInvalid;
    // The middle by index, not by distance: 5 points and 4 points both give index 2, and a single
    // point gives index 0.
    return list->recordCoordinateAtIndex(list->count() / 2);
}

float TRMapTrackPath::lastAltitude() const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() == 0)
        return TRCoordinateAltitudeNone;
    return list->altitudeAtIndexDefaultValue(list->count() - 1, TRCoordinateAltitudeNone);
}

// Speed over the last stretch only: 30 m in 5 s gives 6. The answer is -1 with fewer than two
// points or when time does not advance; the negated test also catches a NaN difference.
double TRMapTrackPath::speedInMpsBetweenTwoPointSpeed() const {
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    if (!list || list->count() < 2)
        return -1;
    uint64_t last = list->count() - 1;
    TRCoordinate4D from = list->coordinate4DAtIndex(last - 1);
    TRCoordinate4D to = list->coordinate4DAtIndex(last);
    double seconds = to.timestamp - from.timestamp;
    if (!(seconds > 0))
        return -1;
    return TRCoordinate4DDistanceInMeters(from, to) / seconds;
}

// Without the recorder's lock the line's own lock keeps render threads
// safe while a finished track is edited.
void TRMapTrackPath::lockForReading() const {
    // All three lock methods load rwLock_ anew, so it must not change between a lock and its
    // unlock, or unlock would release a different lock from the one taken.
    if (pthread_rwlock_t* lock = rwLock_.load())
        pthread_rwlock_rdlock(lock);
    else
        TRMapPolyline::lockForReading();
}

void TRMapTrackPath::lockForWriting() {
    if (pthread_rwlock_t* lock = rwLock_.load())
        pthread_rwlock_wrlock(lock);
    else
        TRMapPolyline::lockForWriting();
}

void TRMapTrackPath::unlock() const {
    if (pthread_rwlock_t* lock = rwLock_.load())
        pthread_rwlock_unlock(lock);
    else
        TRMapPolyline::unlock();
}

// ---- Editing and following ----

bool TRMapTrackPath::supportEditing() const {
    // Only a stored track with points that is no longer mutable can be edited.
    return pointCount() > 0 && isInDB() && !isMutable();
}

bool TRMapTrackPath::editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
    const std::shared_ptr<TRMapControlPoint>& point, double zoomScale, TRControlPointArray& points,
    bool handleLinkedEnds, const TRControlEditCompletion& completion) {
    // The handle's slot and the array size are taken before the edit, because the base receives
    // the array in mutable form and may change it. changedMarks_ is emptied first, so it holds the
    // marks of the latest edit only.
    size_t arrayCount = points.size();
    auto at = std::find(points.begin(), points.end(), point);
    int64_t slot = at == points.end() ? -1 : int64_t(at - points.begin());
    bool given = point && arrayCount > 0;
    // The wrapper below captures locals and parameters by reference, so it is valid only until
    // this method returns; the base has to call it before then.
    changedMarks_.clear();
    // The marks follow their end points whether or not the caller listens.
    TRControlEditCompletion withMarks = [&, this](const TRControlPointArray& added,
                                                  const TRControlPointArray& changed,
                                                  const TRControlPointArray& removed,
                                                  const TRMapRect& rect) {
        // Slots 0 and 1 both refresh the start mark, whose icon angle comes from the first two
        // points; the last slot refreshes the end mark. With 5 handles, slots 2 and 3 touch
        // neither. The marks are updated before the caller's completion runs, so it can already
        // read changedMarks_.
        if (given && slot >= 0 && slot < 2 && startAnnotation_) {
            updateStartAnnotation();
            changedMarks_.push_back(startAnnotation_);
        } else if (given && arrayCount > 1 && slot == int64_t(arrayCount) - 1 && endAnnotation_) {
            updateEndAnnotation();
            changedMarks_.push_back(endAnnotation_);
        }
        if (completion)
            completion(added, changed, removed, rect);
    };
    return TRMapPolyline::
        editWithControlPointAtZoomScaleInArrayHandleCloseShapeLinkedEndsCompletion(
            point, zoomScale, points, handleLinkedEnds, withMarks);
}

bool TRMapTrackPath::supportFollowingNow() const {
    return !isMutable() && TRMapPolyline::supportFollowingNow();
}

// ---- Drawing and styles ----

bool TRMapTrackPath::drawLineEndsWithLine() const {
    return !isMutable() && !isDisplayModeMaskEnable(TRShapeDisplayModeHidePathEnds);
}

void TRMapTrackPath::clearAllEncodeStyles() {
    TRMapPolyline::clearAllEncodeStyles();
    gradientType_ = 0;
}

TRStyleDictionary TRMapTrackPath::encodedStyles() const {
    TRStyleDictionary styles = TRMapPolyline::encodedStyles();
    // Written even when it is 0. The unsigned value is stored as a signed 32-bit number and cast
    // back in setStyleOfIDWithEncodedStyleValue.
    styles.setIntStyleForID(int32_t(gradientType_), TRFeatureStyleIDLineStrokeWithGradient);
    return styles;
}

void TRMapTrackPath::setStyleOfIDWithEncodedStyleValue(TRFeatureStyleID styleID,
                                                       const platform::Value& value) {
    // The gradient is handled here and not passed on; every other style goes to the base, so a new
    // style of this class needs its own branch before that call.
    if (styleID == TRFeatureStyleIDLineStrokeWithGradient)
        gradientType_ = uint32_t(TRFeatureStyleIntValue(value, styleID));
    else
        TRMapPolyline::setStyleOfIDWithEncodedStyleValue(styleID, value);
}
