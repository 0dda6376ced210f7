// Detail rows of direction routes and their steps and segments: the route's
// shape row and texts, each step's place and numbers, read back in one
// query per kind.

#include <charconv>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemDetailRows.h"
#include "model/item/TRItemRegistry.h"
#include "model/property/TRSystemProperty.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// These ids are stored in the database beside each value, and the insert and read methods below
// share them, so changing one makes values already saved under the old id unreadable.
constexpr uint64_t kPropertyDuration = 210;
constexpr uint64_t kPropertyDistance = 211;
constexpr uint64_t kPropertyTravelMode = 220;
constexpr uint64_t kPropertyRouteCopyrights = 225;
constexpr uint64_t kPropertyRouteWarning = 226;
constexpr uint64_t kPropertyRouteSummary = 227;
constexpr uint64_t kPropertyStepRangeLocation = 251;
constexpr uint64_t kPropertyStepRangeLength = 252;
constexpr uint64_t kPropertyTransitVehicle = 333;
// Has to stay equal to TRDirectionTravelModeTransit, because it decides which steps get their
// transit details read.
constexpr TRDirectionTravelMode kTravelModeTransit = 4;
constexpr uint32_t kDefaultStepDisplayMode = 5;
constexpr uint8_t kGeometryTypeLine = 2;

// Steps read from files (Garmin, GPX) carry the waypoint's altitude; the
// place row's altitude column keeps it (NULL for none, as placemarks do).
constexpr std::string_view kInsertStepPlace =
    "INSERT INTO t_place (item_id, type, latitude, longitude, coord_type, altitude) VALUES (?, ?, "
    "?, ?, ?, ?)";
// The join drops a step that has no t_place row. Both tables have a type column, so the place's
// type is renamed to step_type, and the row order becomes the step's index in the route.
constexpr std::string_view kSelectSteps =
    "SELECT id, name, description, t_place.type AS step_type, latitude, longitude, coord_type, "
    "altitude, display_mode, indicator_index, remind_distance FROM t_item, t_place WHERE "
    "t_place.item_id = t_item.id AND parent_id = ? AND t_item.type = ? ORDER BY order_idx";
// Selects every column that stepOfRow reads, but not the display, indicator and reminder columns
// that only steps use.
constexpr std::string_view kSelectSegments =
    "SELECT id, name, description, t_place.type AS step_type, latitude, longitude, coord_type, "
    "altitude FROM t_item, t_place WHERE t_place.item_id = t_item.id AND parent_id = ? AND "
    "t_item.type = ? ORDER BY order_idx";
constexpr std::string_view kSelectStepProperties =
    "SELECT property_id, value from t_property_lkp where item_id = ?";

// Travel mode, duration, distance and index range of a step or segment.
void readStepNumbers(TRUserDataDAO& dao, TRMapDirectionStepAnnotation& step, uint32_t pointCount) {
    uint64_t stepID = step.itemID();
    // The arrival stores no numbers, so its range is derived instead: with a line of 120 points it
    // becomes (120, 0), an empty range just past the last point.
    if (step.annotationType() == TRAnnotationTypeRouteEnd) {
        step.setIndexRangeInPoints(KSRange{pointCount, 0});
        return;
    }
    // The last argument is the fallback, so a step without a stored mode reads as mode 0, none.
    step.setTravelMode(TRDirectionTravelMode(
        dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(kPropertyTravelMode, stepID, 0)));
    // Duration and distance are stored as doubles although the fields are whole numbers; the cast
    // cuts off a fraction, so 12.7 reads as 12.
    step.setDurationInSeconds(
        int32_t(dao.queryDoubleValueOfPropertyIDItemIDDefaultValue(kPropertyDuration, stepID, 0)));
    step.setDistanceInMeters(
        int32_t(dao.queryDoubleValueOfPropertyIDItemIDDefaultValue(kPropertyDistance, stepID, 0)));
    int32_t location =
        dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(kPropertyStepRangeLocation, stepID, 0);
    int32_t length =
        dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(kPropertyStepRangeLength, stepID, 0);
    // Going through uint32_t first keeps a negative int32 from being sign-extended: a stored -1
    // becomes 4294967295 and not the largest 64-bit number. It also restores locations above the
    // int32 range that the insert narrowed.
    step.setIndexRangeInPoints(KSRange{uint64_t(uint32_t(location)), uint64_t(uint32_t(length))});
}

// The step's transit data: its system properties 300-399.
void readTransitDetails(KSSqliteDatabase& db, TRMapDirectionStepAnnotation& step) {
    auto rs = db.executeQuery(kSelectStepProperties, step.itemID());
    while (rs && rs->next()) {
        uint64_t propertyID = rs->unsignedIntegerForColumn("property_id");
        // The query returns all properties of the step, so the numbers already read by
        // readStepNumbers, such as 210 and 211, are passed over here.
        if (propertyID < 300 || propertyID > 399)
            continue;
        // The span does not own its bytes, so it is decoded at once, while the result set still
        // stands on this row.
        std::optional<std::span<const uint8_t>> blob = rs->dataNoCopyForColumn("value");
        std::optional<DTValue> value =
            valueFromUserSystemPropertyBlobOfPropertyID(blob, TRSystemPropertyID(propertyID));
        if (!value || value->isNull())
            continue;
        step.setPropertyValueForID(&*value, propertyID);
        // Property 333 is kept as a detail like the others and also supplies the vehicle type,
        // which selects the step's icon.
        if (propertyID == kPropertyTransitVehicle) {
            std::optional<std::string> text = value->stringValue();
            int64_t vehicle = 0;
            if (text) {
                auto [end, ec] =
                    std::from_chars(text->data(), text->data() + text->size(), vehicle);
                // The whole text must be a number. For "7a" from_chars succeeds with 7 and stops
                // at the "a", so the end check is what turns it back to 0, no vehicle; an empty
                // text fails and gives 0 too.
                if (ec != std::errc() || end != text->data() + text->size())
                    vehicle = 0;
            }
            step.setVerhicleType(TRDirectionVerhicleType(vehicle));
        }
    }
}

// Shared by steps and segments, so a column read here must be selected by both kSelectSteps and
// kSelectSegments.
template <typename Step> std::shared_ptr<Step> stepOfRow(KSSqliteResultSet& rs) {
    auto step = TRItem::itemWithIDTitleSubtitle<Step>(rs.unsignedIntegerForColumn("id"),
                                                      rs.stringForColumn("name"),
                                                      rs.stringForColumn("description"));
    // The stored type replaces the one set by the constructor, which for a segment is 14.
    step->setAnnotationType(TRAnnotationType(rs.intForColumn("step_type")));
    // Only the low byte of the coordinate type counts, matching the uint8_t that the insert
    // writes.
    step->pureSetRecordCoordinateRecordType(
        {rs.doubleForColumn("latitude"), rs.doubleForColumn("longitude")},
        TRCoordinateType(rs.intForColumn("coord_type") & 0xFF));
    // A NULL altitude turns back into TRCoordinateAltitudeNone, the reverse of the bindNull in the
    // step's insert.
    step->setRecordAltitude(
        float(rs.doubleForColumnDefaultValue("altitude", TRCoordinateAltitudeNone)));
    return step;
}

// The route's line, colours and texts, when the route has no line yet.
bool readRouteShape(TRUserDataDAO& dao, TRUserDirectionRoute& route, KSError* error) {
    uint64_t routeID = route.itemID();
    // The mode is set before the shape row is looked up, so it has already changed if the shape
    // turns out to be missing.
    route.setTravelMode(
        dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(kPropertyTravelMode, routeID, 0));
    {
        // The inner block ends the life of the result set before the text queries below run.
        auto rs =
            dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(routeID, "item_id", "t_shape");
        if (!rs || !rs->next())
            return TRDetailRowsMissing(
                KSFormat("No route shape or detail data found for route with id %lu", routeID),
                error);
        // NULL coordinates are passed on as an empty span, so only a missing row, not an empty
        // one, counts as an error here.
        std::optional<std::span<const uint8_t>> blob = rs->dataNoCopyForColumn("coordinates");
        route.setCoordinateList(
            TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
                blob ? *blob : std::span<const uint8_t>(),
                TRCoordinateType(rs->intForColumn("coord_type") & 0xFF), kGeometryTypeLine));
        // NULL is tested first so that "no colour" stays distinct from a stored colour value.
        route.setLineColor(rs->columnIsNull("line_color") ? KSColorNone
                                                          : rs->colorForColumn("line_color"));
        route.setLineWidth(rs->doubleForColumn("line_width"));
        route.setFillColor(rs->columnIsNull("fill_color") ? KSColorNone
                                                          : rs->colorForColumn("fill_color"));
    }
    // The insert leaves out empty texts, so finding no row for one of these three is a normal case
    // and no error.
    route.setSummary(dao.queryStringValueOfPropertyIDItemID(kPropertyRouteSummary, routeID));
    route.setCopyrights(dao.queryStringValueOfPropertyIDItemID(kPropertyRouteCopyrights, routeID));
    route.setWarning(dao.queryStringValueOfPropertyIDItemID(kPropertyRouteWarning, routeID));
    return true;
}

std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>>
readRouteSteps(TRUserDataDAO& dao, uint64_t routeID, uint32_t pointCount) {
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    // A failed query leaves the list empty, which the caller reports as missing step data.
    auto rs =
        dao.sqliteDB()->executeQuery(kSelectSteps, routeID, uint64_t(TRItemTypeDirectionStep));
    int32_t indexInLeg = 0;
    while (rs && rs->next()) {
        auto step = stepOfRow<TRMapDirectionStepAnnotation>(*rs);
        // Has to come before the transit test below, because it sets the travel mode that the test
        // looks at.
        readStepNumbers(dao, *step, pointCount);
        step->setDisplayMode(
            rs->uintForColumnDefaultValue("display_mode", kDefaultStepDisplayMode));
        // Indicator and reminder numbers are taken as stored, without clamping; one outside its
        // range simply reads as switched off.
        step->setIndicatorIndex(rs->intForColumn("indicator_index"));
        step->setRemindRangeInMeter(rs->intForColumn("remind_distance"));
        // Every step but the arrival turns with the map. The arrival keeps
        // what its stored display mode says: most are written still, but an
        // OziExplorer route's end step ended by the next route turns.
        if (step->annotationType() != TRAnnotationTypeRouteEnd)
            step->setNeedRotateWithMap(true);
        // Runs a second query while the outer result set is still open, and only for transit
        // steps, so other steps cost nothing extra.
        if (step->travelMode() == kTravelModeTransit)
            readTransitDetails(*dao.sqliteDB(), *step);
        // The size before the push is the zero-based index, so this must stay ahead of push_back.
        step->setIndexInRoute(int32_t(steps.size()));
        bool titled = TRDetailRowsIsNonEmpty(step->title());
        // A titled step starts a new leg, and the first step starts one even without a title.
        // Titles "A", "", "", "B", "" give 0, 1, 2, 0, 1.
        indexInLeg = (titled || steps.empty()) ? 0 : indexInLeg + 1;
        step->setIndexInLeg(indexInLeg);
        // The pointer is moved from here, so nothing may use step after this line.
        steps.push_back(std::move(step));
    }
    return steps;
}

std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>>
readRouteSegments(TRUserDataDAO& dao, uint64_t routeID, uint32_t pointCount) {
    std::vector<std::shared_ptr<TRMapDirectionSegmentAnnotation>> segments;
    auto rs = dao.sqliteDB()->executeQuery(kSelectSegments, routeID,
                                           uint64_t(TRItemTypeDirectionSegment));
    while (rs && rs->next()) {
        auto segment = stepOfRow<TRMapDirectionSegmentAnnotation>(*rs);
        // Segments store the same number properties as steps, since they inherit the step's
        // insert. Their own lists of steps are not filled here.
        readStepNumbers(dao, *segment, pointCount);
        segments.push_back(std::move(segment));
    }
    return segments;
}

} // namespace

// ---- Step ----

bool TRMapDirectionStepAnnotation::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    uint64_t stepID = itemID();
    TRCoordinate3D coordinate = recordCoordinate();
    {
        // The block ends the statement's life before the property writes start. The numbers bound
        // below follow the column order of kInsertStepPlace.
        TRRowStatement statement(*dao.sqliteDB(), kInsertStepPlace, error);
        if (!statement)
            return false;
        statement.bindUInt64(1, stepID);
        statement.bindInt64(2, annotationType());
        statement.bindDouble(3, coordinate.latlng.latitude);
        statement.bindDouble(4, coordinate.latlng.longitude);
        statement.bindInt64(5, uint8_t(coordinate.type));
        if (coordinate.altitude == TRCoordinateAltitudeNone)
            statement.bindNull(6);
        else
            statement.bindDouble(6, coordinate.altitude);
        if (!statement.step(error))
            return false;
    }
    // The arrival is complete with its place row, as readStepNumbers takes its range from the
    // line's point count.
    if (annotationType() == TRAnnotationTypeRouteEnd)
        return true;
    KSRange range = indexRangeInPoints();
    // The chain stops at the first failed write. Rows written before it, the place row included,
    // are not undone here.
    return TRDetailRowsWriteInt32Property(dao, kPropertyTravelMode, int32_t(travelMode()), stepID,
                                          error) &&
           TRDetailRowsWriteDoubleProperty(dao, kPropertyDuration, double(durationInSeconds()),
                                           stepID, error) &&
           TRDetailRowsWriteDoubleProperty(dao, kPropertyDistance, double(distanceInMeters()),
                                           stepID, error) &&
           TRDetailRowsWriteInt32Property(dao, kPropertyStepRangeLocation, int32_t(range.location),
                                          stepID, error) &&
           TRDetailRowsWriteInt32Property(dao, kPropertyStepRangeLength, int32_t(range.length),
                                          stepID, error);
}

bool TRMapDirectionStepAnnotation::getDetailDataFromUserDataDAO(TRUserDataDAO& dao,
                                                                KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    if (!TRDetailRowsReadPlace(dao, *this, "step", error))
        return false;
    // Besides the place, only the travel mode is queried here; duration, distance and point range
    // are filled when the whole route is loaded. The arrival has no stored mode to read.
    if (annotationType() != TRAnnotationTypeRouteEnd)
        setTravelMode(TRDirectionTravelMode(
            dao.queryInt32ValueOfPropertyIDItemIDDefaultValue(kPropertyTravelMode, itemID(), 0)));
    return true;
}

// ---- Route ----

bool TRUserDirectionRoute::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!TRMapPolyline::insertDetailToUserDataDAO(dao, error))
        return false;
    uint64_t routeID = itemID();
    if (!TRDetailRowsWriteInt32Property(dao, kPropertyTravelMode, travelMode(), routeID, error))
        return false;
    // Holds pointers to the route's own optionals, so no text is copied; below, the first star
    // follows the pointer and the second opens the optional.
    const std::pair<uint64_t, const std::optional<std::string>*> texts[] = {
        {kPropertyRouteCopyrights, &copyrights()},
        {kPropertyRouteWarning, &warning()},
        {kPropertyRouteSummary, &summary()},
    };
    for (const auto& [propertyID, text] : texts)
        if (TRDetailRowsIsNonEmpty(*text) &&
            !TRDetailRowsWriteStringProperty(dao, propertyID, **text, routeID, error))
            return false;
    // Steps and segments take new ids and come last among the route's
    // children, as any added child does.
    double now = platform::wallSeconds();
    // The calls must follow the route's order, because readRouteSteps numbers the steps again from
    // the order of their rows.
    for (const auto& step : steps())
        if (!dao.insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
                step, routeID, 0, now, now, error))
            return false;
    // A segment is a step by inheritance, so the same insert serves it, with the same time stamp
    // as the steps.
    for (const auto& segment : segments())
        if (!dao.insertDirectionStepToDirectionRouteOfIDOrderIndexInsertDateUpdateDate(
                segment, routeID, 0, now, now, error))
            return false;
    return true;
}

bool TRUserDirectionRoute::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!KSExpect(dao.sqliteDB()))
        return false;
    // A route that already has its line keeps its mode, colours and texts as they are; only steps
    // and segments are read again.
    if (!coordinateList() && !readRouteShape(dao, *this, error))
        return false;
    // Fetched after the shape was read, since the arrival's range needs the point count. Without a
    // line the count is 0.
    std::shared_ptr<TRCoordinateList> list = coordinateList();
    uint32_t pointCount = list ? list->count() : 0;
    auto steps = readRouteSteps(dao, itemID(), pointCount);
    // A route must have at least one step, so an empty list fails the load, although the shape
    // read above stays set on the route.
    if (steps.empty())
        return TRDetailRowsMissing(
            KSFormat("No route step data found for route with id %lu", itemID()), error);
    setStepsWithCoordinateList(std::move(steps), list);
    // Unlike steps, segments are optional, and an empty list is accepted.
    setSegments(readRouteSegments(dao, itemID(), pointCount));
    return true;
}
