// The information rows (section 5) of the detail screen, per item kind.

#include <cmath>
#include <memory>

#include "detail/info/TRDetailDownloadTexts.h"
#include "detail/info/TRDetailInfoSeams.h"
#include "detail/info/TRDetailStatisticsTexts.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapMultiLineInterpolate.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/CNumbers.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/TableView.h"

using F = TRDetailValueFormatter;
using Screen = TRDetailInfoViewController;

std::string TRDetailDownloadFailedRateText(const TRTiledMapDownloadInfo& info) {
    int64_t attempted = info.downloadedTilesCount + info.failedTilesCount;
    // With nothing attempted the share is 0, which avoids a division by zero and gives "0%". One
    // failed and 399 downloaded tiles make 0.25 and give "<1%"; 30 failed and 970 downloaded give
    // "3%". The test for more than 0 keeps a download without failures at "0%".
    double percent = attempted > 0 ? 100.0 * double(info.failedTilesCount) / double(attempted) : 0;
    if (percent > 0 && percent < 1)
        return "<1%";
    return KSFormat("%.0f%%", percent);
}

// ---- Texts shared with the updates ----

int32_t TRDetailTimeZoneOfItem(const TRItem& item) {
    // An item whose class has no time zone support fails the cast and counts as having no fixed
    // offset.
    if (auto zoned = dynamic_cast<const TRTimeZoneSupportItem*>(&item))
        return zoned->timeZoneUTCOffset();
    return TRTimeZoneUTCOffsetNone;
}

bool TRDetailShapeHasAltitudes(const TRMapShape& shape) {
    // The dimension is a set of bits: 2 stands for altitudes and 4 for times. A value of 6 has
    // both, a value of 4 has times without altitudes.
    return (shape.coordinateDimension() & 2) != 0;
}

bool TRDetailShapeHasTimes(const TRMapShape& shape) {
    return (shape.coordinateDimension() & 4) != 0;
}

bool TRDetailStatisticsAreTimed(const TRMapShape& shape, const TRCoordinateStatistics& stats) {
    // A track also counts as timed when its points carry no times but its statistics have a
    // duration. With dimension 2 and a duration of 600, a track is timed and another kind of shape
    // is not.
    return TRDetailShapeHasTimes(shape) ||
           (dynamic_cast<const TRMapTrackPath*>(&shape) && stats.duration > 0);
}

std::optional<std::string> TRDetailEnergyText(const TRCoordinateStatistics& stats) {
    // Without a positive energy value the row reads "N/A" and the sport is not looked up.
    if (stats.calorie <= 0)
        return TRDetailLocalizedString("N/A");
    std::string text = KSMeasurementFormatter::stringFromEnergyInCalorieWithFormatReturnType(
                           float(stats.calorie), 1, 0)
                           .value_or("");
    // The sport is added in brackets only when the bound provider has a name for it; with no
    // provider the energy stands alone.
    if (std::optional<std::string> sport = TRDetailSportTypeTitle(stats.sportType))
        text += KSFormat(" (%@)", *sport);
    return text;
}

namespace {

// ---- Points ----

struct TRDIPointTimes {
    // The flags tell an unknown value from a real 0. hasTime says that a source was asked, not
    // that the time is usable: trdiAddTimeRows still drops a negative time.
    bool hasTime = false;
    double time = 0;
    bool hasSpeed = false;
    double speed = 0;
};

TRDIPointTimes trdiPointTimes(const TRMapAnnotation& point, const TRMapControlPoint* handle) {
    TRDIPointTimes times;
    // The database comes first: a stored point takes its time from there even when it is also a
    // control point, and gets no speed. An unstored control point gives its own time and speed if
    // it has the time dimension. In the remaining cases both flags stay false.
    if (point.isInDB()) {
        times.hasTime = true;
        // The block writes into a local variable through a reference, so it has to run before
        // queryWithBlock returns.
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { times.time = dao.timestampOfPlaceID(point.itemID()); });
    } else if (handle && (handle->dimension() & TRControlPointDimensionTime)) {
        times.hasTime = true;
        times.time = handle->timestamp();
        times.hasSpeed = true;
        times.speed = handle->speedInMps();
    }
    return times;
}

bool trdiMainMarkerIsOn() {
    std::shared_ptr<TRMapViewManager> manager = TRMapViewManager::mainMapViewManager();
    std::shared_ptr<TRMapCurrentPositionAnnotation> marker =
        manager ? manager->currentUserPositionAnnotation() : nullptr;
    // A missing manager or marker counts as off. A true result therefore tells trdiAddPointRows
    // that both exist at that moment.
    return marker && marker->isOn();
}

void trdiAddCoordinateRows(Screen& screen, const TRMapAnnotation& point, bool editing, bool movable,
                           const TRMapControlPoint* handle) {
    TRCoordinate3D c = point.recordCoordinate();
    // A movable control point has editable coordinates even while the screen is not in editing
    // mode. The coordinate type below follows the editing mode alone.
    bool edit = editing || movable;
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDLatitude, F::formattedLatitue(c.latlng), F::formattedLatitueForCopy(c.latlng),
        edit);
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDLongitude, F::formattedLongitude(c.latlng),
        F::formattedLongitudeForCopy(c.latlng), edit);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDCoordinateType, TRMeasurementFormatter::stringFromCoordinateType(c.type),
        editing);
    // A cell ID of 0 means that there is no assist coordinate to show, and the row is left out.
    if (int64_t assist = F::assistCoordinateCellID())
        screen.addInformationCellWithTextValueEditable(
            assist, F::assistCoordinateText({c.latlng, c.type}), edit);
    // A point that is not a control point gets an altitude row in any case; a control point needs
    // the altitude dimension for it.
    if (!handle || (handle->dimension() & TRControlPointDimensionAltitude))
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDAltitude,
                                                       F::formattedAltitude(c.altitude), edit);
}

void trdiAddTimeRows(Screen& screen, const TRMapAnnotation& point, bool editing, bool movable,
                     const TRMapControlPoint* handle) {
    bool hasAltitudes = handle && (handle->dimension() & TRControlPointDimensionAltitude);
    // A control point like this has neither a stored time nor one of its own. The lookup below
    // would set neither flag, so leaving here skips work without losing a row.
    if (handle && !hasAltitudes && !point.isInDB() &&
        !(handle->dimension() & TRControlPointDimensionTime))
        return;
    TRDIPointTimes times = trdiPointTimes(point, handle);
    // A time of 0 is shown, while a negative one hides both the time and its zone.
    if (times.hasTime && times.time >= 0) {
        int32_t zone = point.timeZoneUTCOffset();
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDTimestamp, F::formattedTimestampTimeZoneUTCOffset(times.time, zone),
            movable || editing);
        // The zone can be edited for user placemarks in editing mode only; the time above it can
        // also be edited on a movable control point.
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDTimeZone, F::formattedTimeZoneOffset(zone),
            editing && point.annotationType() == TRAnnotationTypeUserPlacemark);
    }
    // Only an unstored control point with times sets hasSpeed, and a speed of 0 gets no row.
    if (times.hasSpeed && times.speed > 0)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDSpeed, F::formattedSpeed(float(times.speed)), false);
}

void trdiAddMarkerRows(Screen& screen, const TRMapAnnotation& point) {
    // The caller has tested the annotation type and this cast tests the class. The rows appear
    // when both agree.
    auto marker = dynamic_cast<const TRMapCurrentPositionAnnotation*>(&point);
    if (!marker)
        return;
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDHorizontalAccuracy, F::formattedAccuracy(marker->horizontalAccuracy()),
        false);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDVerticalAccuracy, F::formattedAccuracy(marker->verticalAccuracy()), false);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDSpeed,
                                                   F::formattedSpeed(marker->speedInMPS()), false);
}

void trdiAddStepRows(Screen& screen, const TRMapDirectionStepAnnotation& step, bool editing) {
    // A step has no editable values, so editing mode shows none of its rows.
    if (editing)
        return;
    if (step.distanceFinishedInMeters() > 0)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDFinishedDistance,
            F::formattedDistanceInMeter(float(step.distanceFinishedInMeters())), false);
    // The remaining time depends on the remaining distance: with 0 metres left, neither row is
    // shown, whatever the duration says.
    if (step.distanceLeftInMeters() > 0) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDLeftDistance,
            F::formattedDistanceInMeter(float(step.distanceLeftInMeters())), false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDLeftDuration,
            F::formattedDurationInSecondsIsTrackPath(step.durationLeftInSeconds(), false), false);
    }
    // Each of these rows appears only if the step has a value for the property. The last argument
    // picks the format: 0 shows the value as stored, 1 reads it as seconds and shows a duration.
    if (step.travelMode() == TRDirectionTravelModeTransit) {
        screen.addInformationCellWithPropertyIDEditableFormat(TRDetailCellIDTransitVehicleName, 321,
                                                              false, 0);
        screen.addInformationCellWithPropertyIDEditableFormat(TRDetailCellIDTransitHeadway, 313,
                                                              false, 1);
        screen.addInformationCellWithPropertyIDEditableFormat(TRDetailCellIDTransitLineAgency, 330,
                                                              false, 0);
    }
}

void trdiAddPointRows(Screen& screen, const TRMapAnnotation& point, bool editing) {
    // A step is a map annotation too, so it has to be caught before the general path, which would
    // give it coordinate and time rows.
    if (auto step = dynamic_cast<const TRMapDirectionStepAnnotation*>(&point)) {
        trdiAddStepRows(screen, *step, editing);
        return;
    }
    auto handle = dynamic_cast<const TRMapControlPoint*>(&point);
    // Null for a point that is not a control point. The two calls below use the pointer both as
    // that test and as the source of the dimensions.
    bool movable = handle && handle->enableMove();
    trdiAddCoordinateRows(screen, point, editing, movable, handle);
    trdiAddTimeRows(screen, point, editing, movable, handle);
    bool marker = point.annotationType() == TRAnnotationTypeCurrentPosition;
    if (marker)
        trdiAddMarkerRows(screen, point);
    // The distance from the current position is meant for ordinary points in view mode: control
    // points, the position marker itself and editing are left out.
    if (handle || marker || editing)
        return;
    int32_t mode = screen.openMode();
    // The marker test has to come last in the condition and before the block, since the next line
    // uses the manager and its marker without testing them for null.
    if ((mode == TRDetailOpenModeViewWithDistance || mode == TRDetailOpenModeEditWithDistance) &&
        trdiMainMarkerIsOn()) {
        auto from = TRMapViewManager::mainMapViewManager()->currentUserPositionAnnotation();
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDFromCurrentPosition,
            TRStringFromDistanceAndBearing(from->recordCoordinate(), point.recordCoordinate(),
                                           false),
            false);
    }
}

// ---- Shapes ----

void trdiAddRegionEdges(Screen& screen, const TRCoordinateRegion& region, bool edit) {
    // Two corners are enough for four edges: north and east come from the northeast corner, south
    // and west from the southwest one. For corners 20, 50 and 10, 30 the rows are 20, 50, 10 and
    // 30.
    TRLocationCoordinate ne = region.northeast;
    TRLocationCoordinate sw = region.southwest;
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDRegionNorth, F::formattedLatitue(ne), F::formattedLatitueForCopy(ne), edit);
    screen.addInformationCellWithTextValueCopyValueEditable(TRDetailCellIDRegionEast,
                                                            F::formattedLongitude(ne),
                                                            F::formattedLongitudeForCopy(ne), edit);
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDRegionSouth, F::formattedLatitue(sw), F::formattedLatitueForCopy(sw), edit);
    screen.addInformationCellWithTextValueCopyValueEditable(TRDetailCellIDRegionWest,
                                                            F::formattedLongitude(sw),
                                                            F::formattedLongitudeForCopy(sw), edit);
}

void trdiAddCenter(Screen& screen, TRLocationCoordinate centre, bool editing) {
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDCenterLatitude, F::formattedLatitue(centre),
        F::formattedLatitueForCopy(centre), editing);
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDCenterLongitude, F::formattedLongitude(centre),
        F::formattedLongitudeForCopy(centre), editing);
}

void trdiAddRegionSummary(Screen& screen, const TRMapShape& shape, bool editing) {
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDRegionCoordinateType,
        TRMeasurementFormatter::stringFromCoordinateType(shape.recordCoordinateType()), editing);
    // Size, perimeter and area are derived from the shape and cannot be typed in, so editing mode
    // stops after the coordinate type.
    if (editing)
        return;
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDRegionSize,
        F::formattedSizeOfRegionCoordinateType(shape.recordBoundingRegion(),
                                               shape.recordBoundingRegionType()),
        false);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDPerimeter, F::formattedDistanceInMeter(float(shape.distanceInMeters())),
        false);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDArea, F::formattedArea(shape.areaInSquarMeters()), false);
}

void trdiAddShapeGeometry(Screen& screen, const TRMapShape& shape, bool editing) {
    TRCoordinateRegion region = shape.recordBoundingRegion();
    // The branches differ in what defines the shape: a region has its edges, an ellipse has edges,
    // centre and two radii, and a circle has its centre and one radius. Other shapes get the
    // coordinate type here and their remaining rows from trdiAddShapeRows.
    if (dynamic_cast<const TRUserRegion*>(&shape)) {
        trdiAddRegionEdges(screen, region, editing);
        trdiAddRegionSummary(screen, shape, editing);
    } else if (dynamic_cast<const TRUserEllipse*>(&shape)) {
        trdiAddRegionEdges(screen, region, editing);
        TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
        trdiAddCenter(screen, centre, editing);
        // Each radius runs from the centre to one edge with the other coordinate held fixed. With
        // a centre at 15, 40 in a region from 10, 30 to 20, 50, the west radius is measured to 15,
        // 30 and the north radius to 20, 40.
        double west = TRMetersBetweenCoodinates(
            centre, TRLocationCoordinate{centre.latitude, region.southwest.longitude});
        double north = TRMetersBetweenCoodinates(
            centre, TRLocationCoordinate{region.northeast.latitude, centre.longitude});
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRadiusWest, F::formattedDistanceInMeter(float(west)), editing);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRadiusNorth, F::formattedDistanceInMeter(float(north)), editing);
        trdiAddRegionSummary(screen, shape, editing);
    } else if (auto circle = dynamic_cast<const TRMapCircle*>(&shape)) {
        trdiAddCenter(screen, circle->recordCenterCoordinate().latlng, editing);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDCoordinateType,
            TRMeasurementFormatter::stringFromCoordinateType(shape.recordCoordinateType()),
            editing);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRadius, F::formattedDistanceInMeter(float(circle->radiusInMeters())),
            editing);
    } else {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDCoordinateType,
            TRMeasurementFormatter::stringFromCoordinateType(shape.recordCoordinateType()),
            editing);
    }
}

void trdiAddStatisticsRows(Screen& screen, const TRMapShape& shape, bool editing) {
    // The statistics are calculated once here and feed all rows below, so the rows agree with one
    // another.
    TRCoordinateStatistics stats = shape.caculateStatics();
    bool track = dynamic_cast<const TRMapTrackPath*>(&shape) != nullptr;
    int32_t zone = TRDetailTimeZoneOfItem(shape);
    bool timed = TRDetailStatisticsAreTimed(shape, stats);
    if (!editing)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDDistance, F::formattedDistanceInMeter(float(stats.distance)), false);
    if (timed && !editing)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDStartTime, F::formattedTimestampTimeZoneUTCOffset(stats.startTime, zone),
            false);
    // This is the one statistics row that stays in editing mode. Any timed shape shows it, but it
    // can be changed only on a track.
    if (timed)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDTimeZone, F::formattedTimeZoneOffset(zone), editing && track);
    if (timed && !editing)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDDuration, F::formattedDurationInSecondsIsTrackPath(stats.duration, track),
            false);
    if (editing)
        return;
    // Without altitudes the limits, the climbs and the separate horizontal distance are all left
    // out.
    if (TRDetailShapeHasAltitudes(shape)) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDMinAltitude, F::formattedAltitude(stats.minAltitude), false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDMaxAltitude, F::formattedAltitude(stats.maxAltitude), false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDTotalClimbUp, F::formattedAltitude(stats.totalClimbUp), false);
        // The sign is turned round for display: a totalClimbDown of 120 reaches the formatter as
        // -120.
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDTotalClimbDown, F::formattedAltitude(-stats.totalClimbDown), false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDDistance2D, F::formattedDistanceInMeter(float(stats.horizontalDistance)),
            false);
    }
    // The average needs no more than a timed shape, while the two rows below ask for times in the
    // points themselves. A track without point times but with a duration of 600 shows an average
    // speed, yet no maximum speed and no energy.
    if (timed)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDAvgSpeed, F::formattedSpeed(float(stats.averageSpeed)), false);
    if (TRDetailShapeHasTimes(shape)) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDMaxSpeed, F::formattedSpeed(float(stats.maxSpeed)), false);
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDCalorie,
                                                       TRDetailEnergyText(stats), false);
    }
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDKeyPointCount,
        KSMeasurementFormatter::stringFromCountWithFormat(stats.pointCount, 2), false);
}

void trdiAddShapeRows(Screen& screen, const TRMapShape& shape, bool editing) {
    // The drawing order is offered only for shapes that support shared rendering; it comes before
    // the geometry and can be edited.
    if (shape.supportRenderShare())
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDShapeZOrder, KSFormat("%d", shape.zOrderForRenderShare()), editing);
    trdiAddShapeGeometry(screen, shape, editing);
    // A route in view mode ends in this block and never reaches the statistics, so its distance
    // and duration come from the route itself. In editing mode it goes on to the tests below.
    if (auto route = dynamic_cast<const TRUserDirectionRoute*>(&shape); route && !editing) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDDistance, F::formattedDistanceInMeter(float(route->distanceInMeters())),
            false);
        // A simple route shows its distance without a duration.
        if (!route->isSimpleRoute())
            screen.addInformationCellWithTextValueEditable(
                TRDetailCellIDDuration,
                F::formattedDurationInSecondsIsTrackPath(route->durationInSeconds(), false), false);
        int32_t index = 0;
        // Each step gets a row with the same cell ID and its index as the value: three steps give
        // 0, 1 and 2. The value is what tells these rows apart, and
        // firstCellRowIndexForInformationWithCellID finds the first of them.
        for (size_t i = 0; i < route->steps().size(); ++i)
            screen.addInformationCellWithIntValueEditable(TRDetailCellIDDirectionStep, index++,
                                                          false);
        return;
    }
    // A polygon in view mode shows its area, its length as the perimeter and the size of its
    // region, then returns, so no statistics rows follow.
    if (dynamic_cast<const TRMapPolygon*>(&shape) && !editing) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDArea, F::formattedArea(shape.areaInSquarMeters()), false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDPerimeter, F::formattedDistanceInMeter(float(shape.distanceInMeters())),
            false);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRegionSize,
            F::formattedSizeOfRegionCoordinateType(shape.recordBoundingRegion(),
                                                   shape.recordBoundingRegionType()),
            false);
        return;
    }
    // Shapes that are neither a polyline nor an interpolated multi-line end here with their
    // geometry rows alone.
    if (dynamic_cast<const TRMapPolyline*>(&shape) ||
        dynamic_cast<const TRMapMultiLineInterpolate*>(&shape))
        trdiAddStatisticsRows(screen, shape, editing);
}

// ---- Tiled maps ----

std::optional<std::string> trdiOrNone(const std::optional<std::string>& text) {
    // A missing text and an empty one look the same to the user: both read "None".
    if (!text || text->empty())
        return TRDetailLocalizedString("None");
    return text;
}

std::string trdiJoined(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : ", ") + part;
    return joined;
}

void trdiAddDownloadRows(Screen& screen, const TRMapDownloadTiledMap& map) {
    // Progress is of interest only while a download is under way or can start; a finished map, or
    // one not ready for it, gets none of these rows.
    if (map.downloadStatus() == TRMapDownloadStatusFinished || !map.isReadyForDownload())
        return;
    // Read once, so that the failure rate and the downloaded size come from the same state of the
    // download.
    TRTiledMapDownloadInfo info = map.downloadInfoInDAO();
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDDownloadStatus,
                                                   map.downloadStatusDescription(), false);
    // The progress is a fraction of 1: 0.42 is shown as "42%".
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDDownloadProgress, KSFormat("%.0f%%", map.downloadProgress() * 100.0), false);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDDownloadFailedRate,
                                                   TRDetailDownloadFailedRateText(info), false);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDDownloadedLength,
        KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(
            uint64_t(std::max<int64_t>(0, info.downloadedDataLength)), 1, 0),
        false);
}

void trdiAddOnlineRows(Screen& screen, const TRMapOnlineTiledMap& map, bool editing) {
    TRTiledMapType type = map.tiledMapType();
    if (type == TRTiledMapTypeOnlineURL) {
        std::optional<std::string> url = map.url();
        // The row states whether the pattern is usable and does not show the pattern itself. A
        // missing URL counts as invalid.
        bool valid = url && TRMapOnlineTiledMapText::isValidForTiledMapURLPattern(*url);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDURL, TRDetailLocalizedString(valid ? "Valid" : "Invalid"), editing);
        screen.addInformationCellWithIntValueEditable(TRDetailCellIDInvertY, map.invertYIndex(),
                                                      editing);
    } else if (type == TRTiledMapTypeOnlineJS || type == TRTiledMapTypeOnlineLUA) {
        std::optional<std::string> script = map.script();
        // The text stays empty when there is a script, so "N/A" appears only for a missing or
        // empty one. The script itself is never put into the row.
        std::optional<std::string> text;
        if (!script || script->empty())
            text = TRDetailLocalizedString("N/A");
        screen.addInformationCellWithTextValueEditable(
            type == TRTiledMapTypeOnlineJS ? TRDetailCellIDJavaScript : TRDetailCellIDLuaScript,
            text, editing);
    }
    // A missing list and an empty one both end up as "None".
    std::optional<std::vector<std::string>> parts = map.serverParts();
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDServerParts,
        trdiOrNone(parts ? std::optional<std::string>(trdiJoined(*parts)) : std::nullopt), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDRequestReferer,
                                                   trdiOrNone(map.requestReferer()), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDAuthUserName,
                                                   trdiOrNone(map.authUserName()), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDAuthPassword,
                                                   trdiOrNone(map.authPassword()), editing);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDZoomDelta, F::formattedUserZoomExtraLevel(map.userZoomDelta()), editing);
    screen.addInformationCellWithIntValueEditable(TRDetailCellIDOfflineMode,
                                                  map.isLocalModeEnable(), editing);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDValidDuration, F::formattedCacheValidDuration(map.validDuration()), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDCacheSize,
                                                   F::formattedFileSize(map.cacheSize()), editing);
}

void trdiAddTiledMapRows(Screen& screen, const TRMapTiledMap& map, bool editing) {
    // These kinds can overlap: the offline branch below tests for a download again, so a map may
    // be both. Each pointer is null, and the flag false, when the map is not of that kind.
    auto download = dynamic_cast<const TRMapDownloadTiledMap*>(&map);
    auto online = dynamic_cast<const TRMapOnlineTiledMap*>(&map);
    auto image = dynamic_cast<const TRMapImageOverlay*>(&map);
    bool offline = dynamic_cast<const TRMapOfflineTiledMap*>(&map) != nullptr;
    // In editing mode the type row remains for online maps only.
    if (!editing || online)
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapType,
                                                       map.stringForTiledMapFormatType(), editing);
    if (!image)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDMapProjection,
            TRMeasurementFormatter::stringFromMapProjectionID(map.projectionID()), editing);
    if (download && !editing)
        trdiAddDownloadRows(screen, *download);
    if (download && !editing) {
        // The formatter is given the address of this local set, which lives until the end of the
        // block and so outlasts the call.
        KSIntegerSet levels = download->tileZoomLevels();
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDDownloadLevels, TRMeasurementFormatter::stringFromMapZoomLevels(&levels),
            false);
    }
    // Viewing joins the two zooms into one row such as "3-18". Editing needs a row for each,
    // because they are changed separately.
    if (!editing) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDVisibleTileZooms, KSFormat("%d-%d", map.minTileZoom(), map.maxTileZoom()),
            false);
    } else {
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapMinZoom,
                                                       KSFormat("%d", map.minTileZoom()), editing);
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapMaxZoom,
                                                       KSFormat("%d", map.maxTileZoom()), editing);
    }
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapZOrder,
                                                   KSFormat("%d", map.zOrder()), editing);
    if (offline || online)
        screen.addInformationCellWithIntValueEditable(
            TRDetailCellIDShowFromNearbyLevels, map.isRenderFromNearbyLevelsEnbale(), editing);
    if (download)
        screen.addInformationCellWithIntValueEditable(TRDetailCellIDShapeBounds,
                                                      map.isMeticulousBoundaryEnable(), editing);
    // A download that uses its exact boundary shows no edge rows and no coordinate type for them.
    // Other maps, and downloads with that setting off, show both.
    if (!(download && map.isMeticulousBoundaryEnable())) {
        trdiAddRegionEdges(screen, map.recordBoundingRegion(), editing);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRegionCoordinateType,
            TRMeasurementFormatter::stringFromCoordinateType(map.recordBoundingRegionType()),
            editing);
    }
    // The first matching kind decides the remaining rows, so a map that is online never gets the
    // offline or image rows.
    if (online) {
        trdiAddOnlineRows(screen, *online, editing);
    } else if (offline) {
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDZoomDelta, F::formattedUserZoomExtraLevel(map.userZoomDelta()), editing);
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapOffsetX,
                                                       KSFormat("%d", map.xOffset()), editing);
        screen.addInformationCellWithTextValueEditable(TRDetailCellIDTiledMapOffsetY,
                                                       KSFormat("%d", map.yOffset()), editing);
        // The file size is shown in view mode, and for a download only once it has finished. An
        // offline map that is not a download shows it without that condition.
        if (!editing && !(download && download->downloadStatus() != TRMapDownloadStatusFinished))
            screen.addInformationCellWithTextValueEditable(
                TRDetailCellIDFileSize, F::formattedFileSize(map.fileSize()), false);
    } else if (image) {
        // For an image the duration serves as a switch: a negative value reads "Enable", 0 or more
        // reads "Disable".
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDValidDuration,
            TRDetailLocalizedString(map.validDuration() < 0 ? "Enable" : "Disable"), editing);
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDCacheSize, F::formattedFileSize(map.cacheSize()), editing);
        if (!editing)
            screen.addInformationCellWithTextValueEditable(
                TRDetailCellIDFileSize, F::formattedFileSize(map.fileSize()), false);
    }
}

// ---- Other kinds ----

void trdiAddTextOverlayRows(Screen& screen, const TRMapTextOverlay& text, bool editing) {
    // A text overlay has information rows in editing mode only.
    if (!editing)
        return;
    // The row carries no text; the cell ID alone identifies it.
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDTextBounding, std::nullopt,
                                                   editing);
    TRLocationCoordinate target = text.recordTargetCoordinate();
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDTextTargetLatitude, F::formattedLatitue(target),
        F::formattedLatitueForCopy(target), editing);
    screen.addInformationCellWithTextValueCopyValueEditable(
        TRDetailCellIDTextTargetLongitude, F::formattedLongitude(target),
        F::formattedLongitudeForCopy(target), editing);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDTextCoordinateType,
        TRMeasurementFormatter::stringFromCoordinateType(text.recordCoordinateType()), editing);
}

void trdiAddGISLayerRows(Screen& screen, const TRMapGISLayer& layer, bool editing) {
    // The geometry type is fixed information and disappears while editing; the zoom limits and the
    // drawing order stay and become editable.
    if (!editing)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDLayerGeometryType, TRMapGISLayer::titleOfGeometryType(layer.geoType()),
            false);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDLayerMinZoom,
                                                   KSFormat("%d", layer.minZoom()), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDLayerMaxZoom,
                                                   KSFormat("%d", layer.maxZoom()), editing);
    screen.addInformationCellWithTextValueEditable(TRDetailCellIDLayerZOrder,
                                                   KSFormat("%d", layer.zOrder()), editing);
}

void trdiAddScreenshotRows(Screen& screen, const TRUserScreenshot& shot, bool editing) {
    trdiAddRegionEdges(screen, shot.recordBoundingRegion(), editing);
    screen.addInformationCellWithTextValueEditable(
        TRDetailCellIDRegionCoordinateType,
        TRMeasurementFormatter::stringFromCoordinateType(shot.recordBoundingRegionType()), editing);
    // The size follows from the edges above, so it is left out while they are being edited.
    if (!editing)
        screen.addInformationCellWithTextValueEditable(
            TRDetailCellIDRegionSize,
            F::formattedSizeOfRegionCoordinateType(shot.recordBoundingRegion(),
                                                   shot.recordBoundingRegionType()),
            false);
}

void trdiAddRowsOfItem(Screen& screen, const TRItem& item, bool editing) {
    // The first cast that succeeds decides, so a class that derives from another one tested here
    // has to come before it. Categories are named although they add nothing; an item of a kind not
    // listed ends the same way, with no rows.
    if (auto point = dynamic_cast<const TRMapAnnotation*>(&item)) {
        trdiAddPointRows(screen, *point, editing);
    } else if (auto shape = dynamic_cast<const TRMapShape*>(&item)) {
        trdiAddShapeRows(screen, *shape, editing);
    } else if (auto map = dynamic_cast<const TRMapTiledMap*>(&item)) {
        trdiAddTiledMapRows(screen, *map, editing);
    } else if (auto text = dynamic_cast<const TRMapTextOverlay*>(&item)) {
        trdiAddTextOverlayRows(screen, *text, editing);
    } else if (dynamic_cast<const TRUserCategory*>(&item)) {
        // no rows
    } else if (auto featureClass = dynamic_cast<const TRUserFeatureClass*>(&item)) {
        // Like the data count of a table below, this is information to read and is dropped in
        // editing mode.
        if (!editing)
            screen.addInformationCellWithTextValueEditable(
                TRDetailCellIDPreferType,
                TRUserFeatureClass::titleForPreferType(featureClass->preferType()), false);
    } else if (auto layer = dynamic_cast<const TRMapGISLayer*>(&item)) {
        trdiAddGISLayerRows(screen, *layer, editing);
    } else if (auto table = dynamic_cast<const TRUserDataTableItem*>(&item)) {
        if (!editing)
            screen.addInformationCellWithTextValueEditable(
                TRDetailCellIDData, KSFormat("(%@)", table->dataCount()), false);
    } else if (auto shot = dynamic_cast<const TRUserScreenshot*>(&item)) {
        trdiAddScreenshotRows(screen, *shot, editing);
    }
}

} // namespace

void TRDetailInfoViewController::setItemInformationsAndRefreshUI(bool refresh) {
    // The list is rebuilt from nothing, because the add methods only append and old rows would
    // otherwise stay. Without an item it remains empty.
    informations_.clear();
    if (item_) {
        // The item stays alive through the build even if a row's read
        // replaces the screen's item.
        ItemPtr item = item_;
        // The builders receive the screen and append through its add methods, so the order of
        // their calls is the order of the rows.
        trdiAddRowsOfItem(*this, *item, isEditing());
    }
    // Without a table view the reload is skipped, but the rows are already in place for when one
    // asks for them.
    if (refresh && tableView())
        tableView()->reloadSectionsWithRowAnimation({TRDetailInfoSectionInformations},
                                                    platform::TableViewRowAnimation::None);
}

// ---- Appending rows ----

bool TRDetailInfoViewController::addInformationCellWithTextValueCopyValueEditable(
    int64_t cellID, const std::optional<std::string>& text, const std::optional<std::string>& copy,
    bool editable) {
    // All add methods refuse to work without an item. The result says whether a row was appended;
    // on false the list is unchanged.
    if (!item_)
        return false;
    // Whether a row supports copying depends on its cell ID. The copy text is a separate value, so
    // the clipboard can receive another form than the one shown.
    informations_.push_back(
        TRDetailListItem::itemWithIDWithTextValueSupportCopyValueForCopyEditable(
            cellID, text, supportValueCopyForCellID(cellID), copy, editable));
    return true;
}

bool TRDetailInfoViewController::addInformationCellWithTextValueEditable(
    int64_t cellID, const std::optional<std::string>& text, bool editable) {
    // Rows made this way have no copy text of their own.
    return addInformationCellWithTextValueCopyValueEditable(cellID, text, std::nullopt, editable);
}

bool TRDetailInfoViewController::addInformationCellWithIntValueEditable(int64_t cellID,
                                                                        int32_t value,
                                                                        bool editable) {
    if (!item_)
        return false;
    // The row holds a number and no text. Switches pass their state through here as 0 or 1, and
    // route steps their index.
    auto row = TRDetailListItem::itemWithIDEditable(cellID, editable);
    row->setIntValue(value);
    informations_.push_back(row);
    return true;
}

bool TRDetailInfoViewController::addInformationCellWithColorValueEditable(int64_t cellID,
                                                                          KSColor color,
                                                                          bool editable) {
    if (!item_)
        return false;
    // Works like the number variant, with a colour as the row's value.
    auto row = TRDetailListItem::itemWithIDEditable(cellID, editable);
    row->setColorValue(color);
    informations_.push_back(row);
    return true;
}

bool TRDetailInfoViewController::addInformationCellWithPropertyIDEditableFormat(int64_t cellID,
                                                                                uint64_t propertyID,
                                                                                bool editable,
                                                                                int32_t format) {
    if (!item_)
        return false;
    // A property needs both a title and a value that is not empty. Callers can therefore ask for
    // properties an item may lack, and no blank row appears.
    std::optional<std::string> title = TRSystemPropertyTitle(TRSystemPropertyID(propertyID));
    if (!title || title->empty())
        return false;
    std::optional<std::string> value = item_->stringPropertyValueOfID(propertyID);
    if (!value || value->empty())
        return false;
    // Format 1 parses the stored text as seconds, so "600" is formatted as a duration of 600.
    // Format 0 keeps the text, and any other number is refused before a row is made.
    if (format == 1) {
        value = F::formattedDurationInSecondsIsTrackPath(platform::cStrtod(value->c_str()), false);
    } else if (format != 0) {
        return false;
    }
    auto row = TRDetailListItem::itemWithIDWithTextValueSupportCopyValueForCopyEditable(
        cellID, value, supportValueCopyForCellID(cellID), std::nullopt, editable);
    // The title comes from the property and is set on the row before it joins the list.
    row->setTitle(title);
    informations_.push_back(row);
    return true;
}

int64_t
TRDetailInfoViewController::firstCellRowIndexForInformationWithCellID(int64_t cellID) const {
    // Rows are searched in the order they were added, and the first match is returned. INT64_MAX
    // means that no row has this ID; a caller has to test for it before using the result as a row
    // index.
    for (size_t i = 0; i < informations_.size(); ++i)
        if (informations_[i]->cellID() == cellID)
            return int64_t(i);
    return INT64_MAX;
}
