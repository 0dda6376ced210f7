// The summary rows of the overlay: named values under the title of an
// item, the estimate of a planned map download and the figures of a
// running one. Every fill marks all cells, writes the wanted ones and
// sweeps, so a value the state no longer gives goes.

#include <cinttypes>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRPropertyInfoView.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringNumbers.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiles/TRTiledMapDownloadCondition.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapEllipse.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapRectangle.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Passes no fallback value and no table name, so what an unknown key yields is left to the bundle.
std::string summaryLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// Writes one cell; a row made in this pass takes its cells in call order.
struct TROnMapOverlayViewController::SummaryWriter {
    // Held by reference, so the writer must not outlive the row. The fills create it on the stack
    // and drop it before they return.
    TRPropertyInfoView& row;
    // The fills set this to the opposite of the container's "already exists" answer, and both
    // setters hand it on as the force-insert flag.
    bool fresh;
    void set(uint64_t cellID, const std::string& value) {
        row.amendPropertyCellOfIDValueForceInsert(cellID, value, fresh);
    }
    void set(uint64_t cellID, const std::string& value, const std::string& unit) {
        row.amendPropertyCellOfIDValueUnitForceInsert(cellID, value, unit, fresh);
    }
};

namespace {

// Callers split one size over a cell: return type 1 gives the text they use as the value, 2 the
// text they use as the unit. A size the formatter can't express becomes an empty string, so a cell
// is still written.
std::string summaryDataSize(uint64_t bytes, int8_t format, int8_t returnType) {
    return KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(bytes, format,
                                                                                returnType)
        .value_or("");
}

// Returns the lookup key, not the translated text; callers pass it through summaryLocalized. The
// static is built once, so handing out a reference is fine for the life of the program.
const std::string& summaryTileUnit() {
    static const std::string key = "DownloadMap_Property_TileCount_Unit";
    return key;
}

} // namespace

// ---- The row a content type gets ----

std::shared_ptr<TRPropertyInfoView>
TROnMapOverlayViewController::appendOrUpdatePropertyInfoViewWhileKeepOrder(bool keepOrder) {
    // A null result means that there is no row to lay out: no container yet, an item page without
    // an item, or a content type without a summary. updatePropertyInfo relies on this to skip its
    // height pass.
    if (!infoViewContainer_)
        return nullptr;
    switch (contentType_) {
    case TROnMapOverlayContentTypeItem:
        return item_ ? appendOrUpdateItemSummaryWhileKeepOrder(keepOrder) : nullptr;
    case TROnMapOverlayContentTypeDownloadSetZoomLevels:
        return appendOrUpdateEstimateSummaryWhileKeepOrder(keepOrder);
    case TROnMapOverlayContentTypeDownloading:
        return appendOrUpdateDownloadSummaryWhileKeepOrder(keepOrder);
    default:
        return nullptr;
    }
}

// Cells may have come or gone in the fill, so the overlay's height is settled again afterwards,
// without animation. Keeping the order means the row is not asked to move.
void TROnMapOverlayViewController::updatePropertyInfo() {
    if (appendOrUpdatePropertyInfoViewWhileKeepOrder(true))
        handleSubviewChangeHeightAnimated(false);
}

// Starts a fresh count for the estimate row. No height pass follows, unlike in updatePropertyInfo:
// the placeholders and the finished estimate use the same two cells, 47 and 48.
void TROnMapOverlayViewController::updateDownloadSetEstimationInfo() {
    if (contentType_ == TROnMapOverlayContentTypeDownloadSetZoomLevels)
        appendOrUpdatePropertyInfoViewWhileKeepOrder(true);
}

// Refills the whole item summary rather than the heading cell alone, because the sweep at the end
// of a fill would drop whatever that fill had not written.
void TROnMapOverlayViewController::updateCurrentPositionHeading() {
    if (isForItem() && isCurrentPositionItem())
        appendOrUpdatePropertyInfoViewWhileKeepOrder(true);
}

// ---- Row 4: an item ----

std::shared_ptr<TRPropertyInfoView>
TROnMapOverlayViewController::appendOrUpdateItemSummaryWhileKeepOrder(bool keepOrder) {
    // Filled in by the container: false means the row was made by this call. The last argument
    // asks for reordering, hence the negated keepOrder.
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRPropertyInfoView>(
            TROnMapOverlayRowSummary, &existed, !keepOrder);
    if (!row)
        return nullptr;
    // Lines the values up with the title. A guide line of zero or less counts as unset and leaves
    // the row's margin as it was.
    if (alignTitleGuideLine_ > 0) {
        auto margin = row->margin();
        margin.left = alignTitleGuideLine_;
        row->setMargin(margin);
    }
    // These items can get long combined texts, a distance with a bearing or the size of a region,
    // so they take the full width of one column. A null item_ can't reach this point, since the
    // caller checks it.
    const bool narrowColumn = std::dynamic_pointer_cast<TRMapControlPoint>(item_) ||
                              std::dynamic_pointer_cast<TRMapRectangle>(item_) ||
                              std::dynamic_pointer_cast<TRMapEllipse>(item_);
    row->setColumnCount(narrowColumn ? 1 : 2);
    // Marking must come before the writes and the sweep after them. Without the mark, a cell such
    // as the speed would stay on screen after recording starts; with the sweep placed first,
    // nothing would be kept.
    row->markAllCellsAsRemovable();
    SummaryWriter cells{*row, !existed};
    writeItemSummaryCells(cells);
    row->removeAllRemovableCells();
    return row;
}

// Picks the cells by the runtime type of item_, and the first matching branch ends the fill. The
// order of the tests matters: a control point is also an annotation and a polygon is also a
// polyline, so the narrower type has to be tried first. An item that matches no branch leaves the
// row empty.
void TROnMapOverlayViewController::writeItemSummaryCells(SummaryWriter& cells) {
    const bool browsing = mapIsInCommonMode();
    const bool measuring = mapIsInMeasuringMode();
    const bool editing = mapIsInEditingMode();
    auto map = mapViewManager();
    auto positionMarker = map ? map->currentUserPositionAnnotation() : nullptr;
    const bool positionOn = positionMarker && positionMarker->isOn();
    auto recorder = TRGPSTrackManager::sharedManager();

    // The static cast below depends on isCurrentPositionItem being true for annotations alone. The
    // marker is cast dynamically, and the cells that need it are left out or show N/A when that
    // cast fails.
    if (isCurrentPositionItem()) {
        auto position = std::static_pointer_cast<TRMapAnnotation>(item_);
        auto marker = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(item_);
        // Altitude and speed are left out while a track is being recorded. A missing recorder
        // counts as not recording.
        if (!recorder || !recorder->isTracking()) {
            cells.set(4, TRStringFromAltitude(position->recordCoordinate().altitude));
            if ((browsing || measuring) && marker)
                cells.set(8, TRStringFromSpeed(marker->speedInMPS()));
        }
        // The heading cell stays in place in these two modes even without a usable heading: no
        // delegate, an invalid answer or no marker all give N/A. The shared_from_this call
        // requires that a shared_ptr already owns the controller.
        if (browsing || measuring) {
            auto owner = delegate();
            const bool valid = owner && owner->controllerHeadingInfoIsValid(shared_from_this());
            cells.set(7, valid && marker ? TRStringFromHeading(marker->headingLightAngle())
                                         : summaryLocalized("N/A"));
        }
        if (browsing && marker) {
            cells.set(9, TRStringFromAccuracy(marker->horizontalAccuracy()));
            cells.set(10, TRStringFromAccuracy(marker->verticalAccuracy()));
        }
        return;
    }
    // The marker is passed on only while it is switched on, so a null position tells the step
    // writer to leave out the distance from the user.
    if (auto step = std::dynamic_pointer_cast<TRMapDirectionStepAnnotation>(item_)) {
        writeStepSummaryCells(cells, *step, positionOn ? positionMarker : nullptr);
        return;
    }
    if (auto point = std::dynamic_pointer_cast<TRMapControlPoint>(item_)) {
        writeControlPointSummaryCells(cells, *point);
        return;
    }
    // Other points get one cell at most, the distance and bearing from the user's position to the
    // point, and that needs both an enabled reminder and a marker that is on.
    if (auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(item_)) {
        auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(item_);
        if (remind && remind->isRemindEnable() && positionOn)
            cells.set(33, TRStringFromDistanceAndBearingInStyle(positionMarker->recordCoordinate(),
                                                                annotation->recordCoordinate(),
                                                                true, true));
        return;
    }
    if (auto polygon = std::dynamic_pointer_cast<TRMapPolygon>(item_)) {
        cells.set(14, TRStringFromArea(true, polygon->areaInSquarMeters()));
        if (editing)
            cells.set(13, KSFormat("%ld", long(polygon->pointCount())));
        return;
    }
    // A duration below one second is treated as unknown and its cell is left out; at one second or
    // more, a failed format shows N/A instead.
    if (auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(item_)) {
        cells.set(17, TRStringFromDistance(true, route->distanceInMeters()));
        if ((browsing || measuring) && route->durationInSeconds() >= 1)
            cells.set(27, KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                              route->durationInSeconds(), 4, true)
                              .value_or(summaryLocalized("N/A")));
        return;
    }
    if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item_)) {
        const bool recording = recorder && recorder->isCurrentTrackingPath(line);
        // A bit mask: bit 2 admits the altitude cells, bit 4 the duration and average speed. A
        // value of 6 gives both groups. With 2 alone the altitudes appear, and cell 52 is written
        // with an empty value in place of duration cell 27.
        const uint8_t dimension = line->coordinateDimension();
        if (browsing || measuring) {
            // The statistics are computed for browsing and measuring; editing asks the line for
            // its distance and point count instead. The line being recorded leaves out distance
            // and duration here, but keeps its altitudes and average speed.
            const TRCoordinateStatistics stats = line->caculateStatics();
            if (!recording) {
                cells.set(17, TRStringFromDistance(true, stats.distance));
                if (dimension & 4)
                    cells.set(27, TRStringFromDuration(stats.duration));
                else
                    cells.set(52, "");
            }
            if (dimension & 2) {
                cells.set(22, TRStringFromAltitude(stats.minAltitude));
                cells.set(23, TRStringFromAltitude(stats.maxAltitude));
                cells.set(24, TRStringFromAltitude(stats.totalClimbUp));
                // Written as a fall, as the item's detail rows write it.
                cells.set(25, TRStringFromAltitude(-stats.totalClimbDown));
            }
            if (dimension & 4)
                cells.set(26, TRStringFromSpeed(stats.averageSpeed));
        } else if (editing) {
            if (!recording)
                cells.set(17, TRStringFromDistance(true, line->distanceInMeters()));
            cells.set(13, KSFormat("%ld", long(line->pointCount())));
        }
        return;
    }
    auto rectangle = std::dynamic_pointer_cast<TRMapRectangle>(item_);
    auto ellipse = std::dynamic_pointer_cast<TRMapEllipse>(item_);
    // Both kinds show the size of their bounding region in the user's distance format. The ellipse
    // adds area and distance outside editing, while a rectangle stops at the size.
    if (rectangle || ellipse) {
        auto overlay = std::static_pointer_cast<TRMapOverlay>(item_);
        cells.set(
            28, TRMeasurementFormatter::stringOfSizeOfCoordinateRegionWithTypeWithFormatShortFormat(
                    overlay->recordBoundingRegion(), overlay->recordBoundingRegionType(),
                    TRSettingsDAO::sharedDAO().distanceFormat(), true)
                    .value_or(summaryLocalized("N/A")));
        if (!editing && ellipse) {
            cells.set(14, TRStringFromArea(true, ellipse->areaInSquarMeters()));
            cells.set(15, TRStringFromDistance(true, ellipse->distanceInMeters()));
        }
        return;
    }
    if (auto circle = std::dynamic_pointer_cast<TRMapCircle>(item_)) {
        cells.set(16, TRStringFromDistance(true, circle->radiusInMeters()));
        cells.set(15, TRStringFromDistance(true, circle->distanceInMeters()));
        cells.set(14, TRStringFromArea(true, circle->areaInSquarMeters()));
    }
}

void TROnMapOverlayViewController::writeStepSummaryCells(
    SummaryWriter& cells, const TRMapDirectionStepAnnotation& step,
    const std::shared_ptr<TRMapCurrentPositionAnnotation>& position) {
    const bool browsing = mapIsInCommonMode();
    // Outside browsing and measuring a step has no summary, not even its distance from the user.
    if (!browsing && !mapIsInMeasuringMode())
        return;
    cells.set(29, TRStringFromDistance(true, step.distanceInMeters()));
    cells.set(31, TRStringFromDistance(true, step.distanceLeftInMeters()));
    if (browsing) {
        // The total duration decides for both cells: when it is below one second, the time left is
        // dropped with it.
        if (step.durationInSeconds() >= 1) {
            cells.set(30, TRStringFromDurationInWords(step.durationInSeconds()));
            cells.set(32, TRStringFromDurationInWords(step.durationLeftInSeconds()));
        }
        // The two texts belong to travel mode 4 alone, and a missing or empty one leaves its cell
        // out rather than blank.
        if (step.travelMode() == 4) {
            if (auto line = step.stringPropertyValueOfID(315); line && !line->empty())
                cells.set(34, *line);
            if (auto stops = step.stringPropertyValueOfID(314); stops && !stops->empty())
                cells.set(35, *stops);
        }
    }
    if (position)
        cells.set(33, TRStringFromDistance(
                          true, TRCoordinate3DDistanceInMeters(position->recordCoordinate(),
                                                               step.recordCoordinate())));
}

// Shows where the point lies on its line, then values that don't depend on the line. The distance
// cells need an open line, because a closed one has no first and last point to measure from. The
// point count bounds the indexes, so the coordinate list must hold at least that many points.
void TROnMapOverlayViewController::writeControlPointSummaryCells(SummaryWriter& cells,
                                                                 const TRMapControlPoint& point) {
    auto target = point.targetItem();
    auto line = std::dynamic_pointer_cast<TRMapPolyline>(target);
    const TRCoordinate3D here = point.recordCoordinate();
    if (point.isDataPointOfTarget() && line && !line->closeSubpath() && line->coordinateList()) {
        const auto& list = *line->coordinateList();
        const uint64_t q = line->pointCount();
        const uint64_t i = point.index();
        auto toPoint = [&](uint64_t other) {
            return TRStringFromDistanceAndBearingInStyle(here, list.coordinate3DAtIndex(other),
                                                         false, true);
        };
        // The length counts points, not segments: location 0 with length 3 measures from point 0
        // through point 2.
        auto along = [&](uint64_t location, uint64_t length) {
            return TRStringFromDistance(true,
                                        list.distanceInMetersOfRange(KSRange{location, length}));
        };
        // Cells 18 and 19 look back, 20 and 21 ahead. With q = 5 and i = 2 they show the path over
        // points 0 to 2, the way to point 1, the way to point 3 and the path over points 2 to 4.
        // Next to an end, the neighbour and the end are the same point, so one cell is left out: i
        // = 1 has no 19 and i = 3 has no 20.
        if (i > 0 && i < q)
            cells.set(18, i == 1 ? toPoint(0) : along(0, i + 1));
        if (i >= 2 && i < q)
            cells.set(19, toPoint(i - 1));
        // Written as a sum because q is unsigned: q - 2 would wrap to a huge number for a line of
        // fewer than two points.
        if (i + 2 < q)
            cells.set(20, toPoint(i + 1));
        if (i + 1 < q)
            cells.set(21, i + 2 < q ? along(i, q - i) : toPoint(q - 1));
    }
    if (auto circle = std::dynamic_pointer_cast<TRMapCircle>(target))
        cells.set(16, TRStringFromDistance(true, circle->radiusInMeters()));
    if (point.dimension() & TRControlPointDimensionAltitude)
        cells.set(4, TRStringFromAltitude(here.altitude));
    // The time is shown in the point's own zone when it has an offset; otherwise the formatter
    // gets no zone.
    if (point.dimension() & TRControlPointDimensionTime) {
        const int32_t offset = point.timeZoneUTCOffset();
        std::optional<KSTimeZone> zone;
        if (offset != TRTimeZoneUTCOffsetNone)
            zone = KSTimeZoneForGMTOffset(offset);
        cells.set(5, TRStringFromDateTimeWithSeconds(point.timestamp(), zone));
    }
}

// ---- Row 15: the estimate of a planned download ----

std::shared_ptr<TRPropertyInfoView>
TROnMapOverlayViewController::appendOrUpdateEstimateSummaryWhileKeepOrder(bool keepOrder) {
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRPropertyInfoView>(
            TROnMapOverlayRowEstimateSummary, &existed, !keepOrder);
    if (!row)
        return nullptr;
    // A new row gets placeholders so that it has its final cells before the count is done. An
    // existing row is left alone and keeps its last figures until the new ones arrive.
    if (!existed) {
        row->setUseLargeStyle(true);
        row->amendPropertyCellOfIDValueUnitForceInsert(47, summaryLocalized("N/A"),
                                                       summaryLocalized(summaryTileUnit()), true);
        row->amendPropertyCellOfIDValueUnitForceInsert(48, summaryLocalized("N/A"),
                                                       summaryDataSize(0, 1, 2), true);
    }
    // Ties the coming result to this request. The row is held weakly, so a pending count does not
    // keep it alive after its page has gone.
    const uint32_t tag = row->startAsynchronizeLoading();
    std::weak_ptr<TRPropertyInfoView> weakRow = row;
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    auto condition = downloads ? downloads->preparingCondition() : nullptr;
    // The tiles are counted on the global queue, and the row is touched again on the main queue.
    // The condition is captured at the time of the request. Without one, both figures become 0.
    platform::DispatchQueue::global()->async([weakRow, tag, condition] {
        const int64_t average = condition ? condition->averageTileSize() : 0;
        const int64_t count = condition ? condition->estimatedTilesCount() : 0;
        platform::DispatchQueue::main()->async([weakRow, tag, average, count] {
            auto estimate = weakRow.lock();
            // The page may have been left or rebuilt while this was counted.
            if (!estimate || !estimate->checkAsynchronizeLoading(tag))
                return;
            applyDownloadEstimate(*estimate, count, average);
        });
    });
    return row;
}

void TROnMapOverlayViewController::applyDownloadEstimate(TRPropertyInfoView& row, int64_t count,
                                                         int64_t averageTileSize) {
    // Negative inputs are raised to 0 before the conversion, since -1 as an unsigned number would
    // become an enormous count. For example, 1000 tiles of 20000 bytes give 20000000 bytes.
    const uint64_t tiles = uint64_t(std::max<int64_t>(count, 0));
    const uint64_t bytes = tiles * uint64_t(std::max<int64_t>(averageTileSize, 0));
    row.markAllCellsAsRemovable();
    row.amendPropertyCellOfIDValueUnitForceInsert(
        47, KSMeasurementFormatter::stringFromCountWithFormat(tiles, 5).value_or(""),
        summaryLocalized(summaryTileUnit()), false);
    // The tilde marks the size as approximate, as it is an average multiplied by a count.
    // Force-insert is off because the placeholders already put both cells in the row.
    row.amendPropertyCellOfIDValueUnitForceInsert(
        48,
        "~" +
            KSString::stringOfFloorNumberWithSignificateDigiCount(summaryDataSize(bytes, 3, 1), 1),
        summaryDataSize(bytes, 1, 2), false);
    row.removeAllRemovableCells();
}

// ---- Row 16: a running download ----

std::shared_ptr<TRPropertyInfoView>
TROnMapOverlayViewController::appendOrUpdateDownloadSummaryWhileKeepOrder(bool keepOrder) {
    bool existed = false;
    auto row =
        infoViewContainer_->addOrFindInfoViewOfIDWithClassAlreadyExistReorder<TRPropertyInfoView>(
            TROnMapOverlayRowDownloadSummary, &existed, !keepOrder);
    if (!row)
        return nullptr;
    // Style and column count are set once, when the row is made; later passes change the values
    // alone.
    if (!existed) {
        row->setUseLargeStyle(true);
        row->setColumnCount(3);
    }
    row->markAllCellsAsRemovable();
    auto downloads = TRTiledMapDownloadManager::sharedManager();
    // Without a current map the three cells are still written, from zeros: no data, 0% and no
    // failed tiles.
    auto map = downloads ? downloads->currentDownloadingMap() : nullptr;
    const TRTiledMapDownloadInfo info = map ? map->downloadInfoInDAO() : TRTiledMapDownloadInfo{};
    const float progress = map ? map->downloadProgress() : 0.f;
    const uint64_t bytes = uint64_t(std::max<int64_t>(info.downloadedDataLength, 0));
    const uint64_t failed = uint64_t(std::max<int64_t>(info.failedTilesCount, 0));
    SummaryWriter cells{*row, !existed};
    cells.set(49, summaryDataSize(bytes, 1, 1), summaryDataSize(bytes, 1, 2));
    // The format rounds to whole percents, so a progress of 0.996 already reads 100%.
    cells.set(50, KSFormat("%.0f%%", double(progress) * 100), "");
    // Keeps the number to three digits: 999 is shown as it is, 1000 and above as >999.
    cells.set(51, failed >= 1000 ? KSFormat(">%lu", 999lu) : KSFormat("%lu", (unsigned long)failed),
              summaryLocalized(summaryTileUnit()));
    row->removeAllRemovableCells();
    return row;
}
