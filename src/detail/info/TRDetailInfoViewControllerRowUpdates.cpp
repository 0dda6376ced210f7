// In-place updates of the detail screen's information rows: the row model
// changes, and only a visible cell of the row is touched.

#include <typeinfo>

#include "detail/editors/TRColorViews.h"
#include "detail/info/TRDetailStatisticsTexts.h"
#include "detail/info/TRDetailValueFormatter.h"
#include "detail/screen/TRDetailInfoViewController.h"
#include "detail/screen/TRDetailTitleView.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapCircle.h"
#include "model/shape/TRMapPolyline.h"
#include "model/shape/TRMapTrackPath.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "ui/TableView.h"
#include "uikit/cells/TRSimpleCell.h"
#include "uikit/cells/TRSwitchCell.h"

using F = TRDetailValueFormatter;

namespace {

// The visible cell of an information row; null when off screen.
std::shared_ptr<platform::TableViewCell> trdruVisibleCell(platform::TableView* table, int64_t row) {
    // With no table there is no cell to touch, so callers get the same null as for a row scrolled
    // out of view and need only one check.
    if (!table)
        return nullptr;
    return table->cellForRowAtIndexPath(
        platform::IndexPath::indexPathForRowInSection(row, TRDetailInfoSectionInformations));
}

// Exactly the class, not a subclass: subclasses lay out their value
// themselves and are refreshed by a reload.
template <typename T> bool trdruIsExactly(const std::shared_ptr<platform::TableViewCell>& cell) {
    // This must come before the dereference below; an off-screen row arrives here as null.
    if (!cell)
        return false;
    // Binding a reference first gives typeid a plain object expression to look at. For a
    // polymorphic class it then yields the type of the actual object, not of the pointer's
    // declared class.
    const platform::TableViewCell& shown = *cell;
    // A dynamic_cast would also accept subclasses. Equality of the type ids lets through T alone,
    // which also makes the static_casts in the callers below valid.
    return typeid(shown) == typeid(T);
}

} // namespace

// Base of the text updates in this file. It writes the display text and the copy text into the row
// model first and then, if asked to refresh, patches the label of the visible cell without a
// reload. With refresh false only the model changes and the cell keeps its old text until
// something else redraws it.
void TRDetailInfoViewController::updateInformationCellWithTextValueCopyValueRefreshUI(
    int64_t cellID, const std::optional<std::string>& text, const std::optional<std::string>& copy,
    bool refresh) {
    int64_t index = firstCellRowIndexForInformationWithCellID(cellID);
    // INT64_MAX is the lookup's answer for an ID that has no row. Returning here makes an update
    // of an absent row a no-op, so the refresh handlers can send values for rows that this item
    // doesn't show.
    if (index == INT64_MAX)
        return;
    TRDetailListItem& row = *informations_[size_t(index)];
    row.setTextValue(text);
    // The old copy text is dropped first, so a row that doesn't support copying ends up with none
    // rather than with a stale one.
    row.setValueForCopy(std::nullopt);
    // The display text stands in only when no copy text was given. An empty but present copy
    // string counts as given and is kept.
    if (row.supportValueCopy())
        row.setValueForCopy(copy ? copy : text);
    if (!refresh)
        return;
    std::shared_ptr<platform::TableViewCell> cell = trdruVisibleCell(tableView(), index);
    // An unchanged text would only cost the cell a new layout.
    if (trdruIsExactly<TRSimpleCell>(cell) && cell->detailTextLabel() &&
        cell->detailTextLabel()->text() != text.value_or("")) {
        // A missing text is shown as an empty label, and the comparison above treats it the same
        // way: going from an empty label to no text changes nothing on screen.
        cell->detailTextLabel()->setText(text.value_or(""));
        // The labels share the row's width by their texts.
        cell->setNeedsLayout();
    }
}

// For rows whose copied text is the displayed one: the null copy value makes the base method fall
// back to the text.
void TRDetailInfoViewController::updateInformationCellWithTextValueRefreshUI(
    int64_t cellID, const std::optional<std::string>& text, bool refresh) {
    updateInformationCellWithTextValueCopyValueRefreshUI(cellID, text, std::nullopt, refresh);
}

// Same order as the text update, model before cell, but the cell is handled by its class: a plain
// switch cell is set in place, and any other visible cell is reloaded so that it is configured
// again from the row.
void TRDetailInfoViewController::updateInformationCellWithIntValueRefreshUI(int64_t cellID,
                                                                            int32_t value,
                                                                            bool refresh) {
    int64_t index = firstCellRowIndexForInformationWithCellID(cellID);
    if (index == INT64_MAX)
        return;
    TRDetailListItem& row = *informations_[size_t(index)];
    row.setIntValue(value);
    // The integer has no text form here, so a copy text left by an earlier update must not survive
    // next to the new value.
    row.setValueForCopy(std::nullopt);
    if (!refresh)
        return;
    std::shared_ptr<platform::TableViewCell> cell = trdruVisibleCell(tableView(), index);
    if (trdruIsExactly<TRSwitchCell>(cell)) {
        // Any nonzero value means on, so 2 and -1 both switch it on. Setting the existing cell
        // avoids replacing the control, which a reload could do while the user is touching it.
        static_cast<TRSwitchCell&>(*cell).setOn(value != 0);
    } else if (cell) {
        // Reached only for a visible cell. An off-screen row needs no reload, since the model
        // already holds the new value.
        tableView()->reloadRowsAtIndexPathsWithRowAnimation(
            {platform::IndexPath::indexPathForRowInSection(index, TRDetailInfoSectionInformations)},
            platform::TableViewRowAnimation::Fade);
    }
}

// The row keeps the colour whether or not a cell is visible. On screen, only a cell of exactly the
// TRColorCell class is repainted; other cells are left as they are.
void TRDetailInfoViewController::updateInformationCellWithColorValueRefreshUI(int64_t cellID,
                                                                              KSColor color,
                                                                              bool refresh) {
    int64_t index = firstCellRowIndexForInformationWithCellID(cellID);
    if (index == INT64_MAX)
        return;
    TRDetailListItem& row = *informations_[size_t(index)];
    row.setColorValue(color);
    row.setValueForCopy(std::nullopt);
    if (!refresh)
        return;
    std::shared_ptr<platform::TableViewCell> cell = trdruVisibleCell(tableView(), index);
    if (trdruIsExactly<TRColorCell>(cell))
        static_cast<TRColorCell&>(*cell).setCellColor(color);
}

// Places the rows directly below the row with the given ID, in the order given. An unknown ID or
// an empty list changes neither the model nor the table.
void TRDetailInfoViewController::insertInformationCellsAfterCellOfID(const InformationList& rows,
                                                                     int64_t cellID) {
    int64_t index = firstCellRowIndexForInformationWithCellID(cellID);
    if (index == INT64_MAX || rows.empty())
        return;
    // The list must grow before the table is told: a table view compares its new row count with
    // the announced insertions, and a mismatch is an error.
    informations_.insert(informations_.begin() + index + 1, rows.begin(), rows.end());
    if (!tableView())
        return;
    std::vector<platform::IndexPath> paths;
    // The paths name positions after the insertion. With the anchor at row 3 and two new rows,
    // they are 4 and 5.
    for (size_t i = 0; i < rows.size(); ++i)
        paths.push_back(platform::IndexPath::indexPathForRowInSection(
            index + 1 + int64_t(i), TRDetailInfoSectionInformations));
    tableView()->insertRowsAtIndexPathsWithRowAnimation(paths,
                                                        platform::TableViewRowAnimation::Fade);
}

// Removes the rows of the given IDs from model and table in one batch. IDs without a row are
// skipped, and if none is found the table isn't touched. All lookups finish before the first
// erase, so the indexes all refer to the same unchanged list.
void TRDetailInfoViewController::removeInformationCellOfIDs(const std::vector<int64_t>& cellIDs) {
    std::vector<int64_t> indexes;
    for (int64_t cellID : cellIDs) {
        int64_t index = firstCellRowIndexForInformationWithCellID(cellID);
        if (index != INT64_MAX)
            indexes.push_back(index);
    }
    if (indexes.empty())
        return;
    std::sort(indexes.begin(), indexes.end());
    // An ID given twice yields the same index twice. Without this step the second erase would take
    // out the row that had moved up into the gap. unique drops only neighbouring duplicates, hence
    // the sort before it.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Erasing from the back keeps the remaining indexes valid. For rows 2 and 5, row 5 goes first;
    // the other way round, the old row 5 would already sit at 4 and its successor would be erased.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        informations_.erase(informations_.begin() + *it);
    if (!tableView())
        return;
    std::vector<platform::IndexPath> paths;
    // The indexes still name the rows as they stood before the removal, which is how a table view
    // reads the paths of a batch delete. They must not be adjusted for the rows erased above.
    for (int64_t index : indexes)
        paths.push_back(
            platform::IndexPath::indexPathForRowInSection(index, TRDetailInfoSectionInformations));
    tableView()->deleteRowsAtIndexPathsWithRowAnimation(paths,
                                                        platform::TableViewRowAnimation::Fade);
}

// ---- Refresh handlers ----

void TRDetailInfoViewController::updateItemCoordinateRefreshUI(const TRCoordinate3D& coordinate,
                                                               bool refresh) {
    // Latitude and longitude have a copy format of their own, so both texts are passed for them.
    // Altitude and coordinate type go through the shorter method and are copied as displayed.
    TRLocationCoordinate c = coordinate.latlng;
    updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDLatitude, F::formattedLatitue(c), F::formattedLatitueForCopy(c), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(TRDetailCellIDLongitude,
                                                         F::formattedLongitude(c),
                                                         F::formattedLongitudeForCopy(c), refresh);
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDAltitude,
                                                F::formattedAltitude(coordinate.altitude), refresh);
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDCoordinateType,
        TRMeasurementFormatter::stringFromCoordinateType(coordinate.type), refresh);
    // The type travels with the point, because the assist text is made from both.
    updateAssistCoordinateCellWithCoordinateRefreshUI({c, coordinate.type}, refresh);
}

void TRDetailInfoViewController::updateAssistCoordinateCellWithCoordinateRefreshUI(
    const TRCoordinate2D& coordinate, bool refresh) {
    int64_t cellID = F::assistCoordinateCellID();
    // Zero stands for no assist row at all, so no text is formatted for it.
    if (cellID == 0)
        return;
    updateInformationCellWithTextValueRefreshUI(cellID, F::assistCoordinateText(coordinate),
                                                refresh);
}

void TRDetailInfoViewController::updateRegionAndRadiusInforCellsForRegionRefreshUI(
    const TRCoordinateRegion& region, bool refresh) {
    // The centre feeds the two centre rows and is also the starting point of both radius
    // measurements further down.
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    // Two corners are enough for four edges: the north-east one supplies north and east, the
    // south-west one south and west.
    TRLocationCoordinate ne = region.northeast;
    TRLocationCoordinate sw = region.southwest;
    updateInformationCellWithTextValueCopyValueRefreshUI(TRDetailCellIDRegionNorth,
                                                         F::formattedLatitue(ne),
                                                         F::formattedLatitueForCopy(ne), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(TRDetailCellIDRegionEast,
                                                         F::formattedLongitude(ne),
                                                         F::formattedLongitudeForCopy(ne), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(TRDetailCellIDRegionSouth,
                                                         F::formattedLatitue(sw),
                                                         F::formattedLatitueForCopy(sw), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(TRDetailCellIDRegionWest,
                                                         F::formattedLongitude(sw),
                                                         F::formattedLongitudeForCopy(sw), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDCenterLatitude, F::formattedLatitue(centre),
        F::formattedLatitueForCopy(centre), refresh);
    updateInformationCellWithTextValueCopyValueRefreshUI(
        TRDetailCellIDCenterLongitude, F::formattedLongitude(centre),
        F::formattedLongitudeForCopy(centre), refresh);
    // A circle has one radius of its own, so it fills the single radius row and skips the north
    // and west distances, which are for regions without one.
    if (auto circle = std::dynamic_pointer_cast<TRMapCircle>(item_)) {
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDRadius, F::formattedDistanceInMeter(float(circle->radiusInMeters())),
            refresh);
        return;
    }
    // Only the latitude differs between the two points, so this runs along the centre's meridian.
    // With a centre at latitude 15 and a north edge at 20, it measures from 15 to 20.
    double north = TRMetersBetweenCoodinates(
        centre, TRLocationCoordinate{region.northeast.latitude, centre.longitude});
    // Measured at the centre's latitude. Degrees of longitude get shorter towards the poles, so
    // the result holds for the middle of the region, not for its north or south edge.
    double west = TRMetersBetweenCoodinates(
        centre, TRLocationCoordinate{centre.latitude, region.southwest.longitude});
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDRadiusNorth,
                                                F::formattedDistanceInMeter(float(north)), refresh);
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDRadiusWest,
                                                F::formattedDistanceInMeter(float(west)), refresh);
}

// Covers two cases. If the screen shows the current position marker itself, its position, accuracy
// and speed rows are all rewritten. For another point only the distance from the user is updated,
// and only in the open modes that show it. Items that aren't map annotations are ignored.
void TRDetailInfoViewController::handleUserLocationChanges() {
    auto point = std::dynamic_pointer_cast<TRMapAnnotation>(item_);
    if (!point)
        return;
    if (auto marker = std::dynamic_pointer_cast<TRMapCurrentPositionAnnotation>(point)) {
        if (titleView_)
            titleView_->setSubtitle(marker->subtitle());
        TRCoordinate3D c = marker->recordCoordinate();
        TRLocationCoordinate latlng = c.latlng;
        updateInformationCellWithTextValueCopyValueRefreshUI(
            TRDetailCellIDLatitude, F::formattedLatitue(latlng), F::formattedLatitueForCopy(latlng),
            true);
        updateInformationCellWithTextValueCopyValueRefreshUI(
            TRDetailCellIDLongitude, F::formattedLongitude(latlng),
            F::formattedLongitudeForCopy(latlng), true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDCoordinateType, TRMeasurementFormatter::stringFromCoordinateType(c.type),
            true);
        updateAssistCoordinateCellWithCoordinateRefreshUI({latlng, c.type}, true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDHorizontalAccuracy, F::formattedAccuracy(marker->horizontalAccuracy()),
            true);
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDAltitude,
                                                    F::formattedAltitude(c.altitude), true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDVerticalAccuracy, F::formattedAccuracy(marker->verticalAccuracy()), true);
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDSpeed,
                                                    F::formattedSpeed(marker->speedInMPS()), true);
        return;
    }
    // This check belongs to ordinary points only; the marker case above has already returned,
    // whatever the open mode.
    if (openMode_ != TRDetailOpenModeViewWithDistance &&
        openMode_ != TRDetailOpenModeEditWithDistance)
        return;
    std::shared_ptr<TRMapViewManager> manager = TRMapViewManager::mainMapViewManager();
    auto from = manager ? manager->currentUserPositionAnnotation() : nullptr;
    // Without a position marker that is switched on there is nothing to measure from, and the row
    // keeps its last text.
    if (!from || !from->isOn())
        return;
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDFromCurrentPosition,
        TRStringFromDistanceAndBearing(from->recordCoordinate(), point->recordCoordinate(), false),
        true);
}

// Rewrites the zone row and then the times that depend on it: for a shape by a full statistics
// refresh, for a stored placemark by formatting its timestamp with the new offset.
void TRDetailInfoViewController::handleTimeZoneChangesTo(int32_t offset) {
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDTimeZone,
                                                F::formattedTimeZoneOffset(offset), true);
    if (std::dynamic_pointer_cast<TRMapShape>(item_)) {
        // The offset isn't passed on. The start time is formatted with the zone that
        // TRDetailTimeZoneOfItem finds for the shape, so the shape must already reflect the new
        // zone when this handler is called.
        handleStaticChangesForItem(item_);
        return;
    }
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item_);
    // The timestamp is looked up by item ID in the database, so a placemark that isn't stored
    // there has none to show.
    if (!placemark || !placemark->isInDB())
        return;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    // The lock is held for the one read and released before formatting. Code added between these
    // calls must not return early, or the lock would stay held.
    dao->lockForAccess();
    double time = dao->timestampOfPlaceID(placemark->itemID());
    dao->unlockForAccess();
    // Zero is taken as no timestamp, and the row is then left alone instead of showing the epoch.
    if (time != 0)
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDTimestamp, F::formattedTimestampTimeZoneUTCOffset(time, offset), true);
}

// The given item only decides whether the change concerns this screen. The figures are read from
// item_, which may be a different object that compares equal, so item_ must already be up to date.
void TRDetailInfoViewController::handleStaticChangesForItem(const ItemPtr& item) {
    if (!item || !item_ || !item->isEqual(*item_))
        return;
    auto shape = std::dynamic_pointer_cast<TRMapShape>(item_);
    if (!shape)
        return;
    // Polygons have their own set of rows and leave before the path statistics. Their distance is
    // the length of the outline and is shown as the perimeter.
    if (std::dynamic_pointer_cast<TRMapPolygon>(shape)) {
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDArea, F::formattedArea(shape->areaInSquarMeters()), true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDPerimeter, F::formattedDistanceInMeter(float(shape->distanceInMeters())),
            true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDRegionSize,
            F::formattedSizeOfRegionCoordinateType(shape->recordBoundingRegion(),
                                                   shape->recordBoundingRegionType()),
            true);
        return;
    }
    // Computed once, so all the rows below come from the same state of the shape.
    TRCoordinateStatistics stats = shape->caculateStatics();
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDDistance, F::formattedDistanceInMeter(float(stats.distance)), true);
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDKeyPointCount,
        KSMeasurementFormatter::stringFromCountWithFormat(stats.pointCount, 2), true);
    if (TRDetailShapeHasAltitudes(*shape)) {
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDMinAltitude,
                                                    F::formattedAltitude(stats.minAltitude), true);
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDMaxAltitude,
                                                    F::formattedAltitude(stats.maxAltitude), true);
        updateInformationCellWithTextValueRefreshUI(TRDetailCellIDTotalClimbUp,
                                                    F::formattedAltitude(stats.totalClimbUp), true);
        // The sign is turned for display: a total of 120 is formatted as -120.
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDTotalClimbDown, F::formattedAltitude(-stats.totalClimbDown), true);
        updateInformationCellWithTextValueRefreshUI(
            TRDetailCellIDDistance2D, F::formattedDistanceInMeter(float(stats.horizontalDistance)),
            true);
    }
    // The time rows are filled in two stages. Timed statistics are enough for start, duration and
    // average speed; maximum speed and energy also need the shape itself to have times, which is
    // checked further down.
    if (!TRDetailStatisticsAreTimed(*shape, stats))
        return;
    bool track = std::dynamic_pointer_cast<TRMapTrackPath>(shape) != nullptr;
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDStartTime,
        F::formattedTimestampTimeZoneUTCOffset(stats.startTime, TRDetailTimeZoneOfItem(*shape)),
        true);
    updateInformationCellWithTextValueRefreshUI(
        TRDetailCellIDDuration, F::formattedDurationInSecondsIsTrackPath(stats.duration, track),
        true);
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDAvgSpeed,
                                                F::formattedSpeed(float(stats.averageSpeed)), true);
    if (!TRDetailShapeHasTimes(*shape))
        return;
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDMaxSpeed,
                                                F::formattedSpeed(float(stats.maxSpeed)), true);
    updateInformationCellWithTextValueRefreshUI(TRDetailCellIDCalorie, TRDetailEnergyText(stats),
                                                true);
}

// Takes the reminder range over from the given item if it equals the one on screen and both
// support reminders. The range is stored even when there is no table to refresh.
void TRDetailInfoViewController::handleArrivalNotificationChangesOfItem(const ItemPtr& item) {
    auto remind = std::dynamic_pointer_cast<TRRemindSupportItem>(item_);
    auto given = std::dynamic_pointer_cast<TRRemindSupportItem>(item);
    if (!remind || !given || !item->isEqual(*item_))
        return;
    // Must precede the reload, so that a cell configured from the item finds the new range.
    remind->setRemindRangeInMeter(given->remindRangeInMeter());
    if (!tableView())
        return;
    // A position in parameters_ is also the row number in the parameters section, so the index can
    // be used for the path directly.
    for (size_t i = 0; i < parameters_.size(); ++i) {
        if (parameters_[i] != TRDetailCellIDReminder)
            continue;
        tableView()->reloadRowsAtIndexPathsWithRowAnimation(
            {platform::IndexPath::indexPathForRowInSection(int64_t(i),
                                                           TRDetailInfoSectionParameters)},
            platform::TableViewRowAnimation::None);
    }
}
