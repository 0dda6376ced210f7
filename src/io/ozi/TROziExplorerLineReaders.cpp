// The OziExplorer readers whose lines become lines: track and route files.
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/ozi/TROziExplorerReaders.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserCategory.h"
#include "model/shape/TRUserShapes.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr const char* kOziTrackHeader = "OziExplorer Track Point File Version ";
// Line indexes count from 0, so the name stands on the fifth line and the points start on the
// seventh; the line between them is read as a header line and ignored.
constexpr int64_t kOziTrackNameLine = 4;
constexpr int64_t kOziTrackFirstPointLine = 6;
// The field counts are minimums and must stay above every index read: the name at index 3 needs
// four fields.
constexpr size_t kOziTrackNameFieldCount = 4;
constexpr size_t kOziTrackNameField = 3;
constexpr size_t kOziTrackPointFieldCount = 2;
constexpr uint32_t kOziTrackCapacity = 64;

constexpr const char* kOziRouteHeader = "OziExplorer Route File Version ";
constexpr int64_t kOziRouteFirstRecordLine = 4;
constexpr size_t kOziRouteRecordFieldCount = 4;
// Fourteen, because the subtitle of a waypoint is read at index 13.
constexpr size_t kOziRouteWaypointFieldCount = 14;
constexpr TRMapItemDisplayMode kOziRouteDisplayMode = 5;
// The first usable waypoint of a route gets the start type and later ones the step type; the last
// is switched to the end type when the route closes.
constexpr TRAnnotationType kOziRouteStartAnnotationType = 10;
constexpr TRAnnotationType kOziRouteStepAnnotationType = 12;
constexpr TRAnnotationType kOziRouteEndAnnotationType = 13;

// A prefix test: rfind from position 0 can match only at the start, so whatever follows the header
// is not checked. Text that did not decode answers false, which fails the import.
bool oziLineHeaderBegins(const std::optional<std::string>& text, const char* header) {
    return text && text->rfind(header, 0) == 0;
}

// What the route reader carries from line to line.
struct OziRouteState {
    // Null until the first "W" record; every route of the file is stored under it.
    std::shared_ptr<TRItem> category;
    std::shared_ptr<TRUserDirectionRoute> route;
    // The latest usable waypoint, held back because its segment needs the next waypoint, or
    // because it may prove to be the end of the route.
    std::shared_ptr<TRMapDirectionStepAnnotation> pendingStep;
    bool routeHasWaypoint = false;
};

} // namespace

// ---- Tracks

std::shared_ptr<TROziExplorerTrackFileDAO>
TROziExplorerTrackFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerTrackFileDAO>(path);
}

// Adds nothing to the store until the whole file is read, so a failing line ends the import before
// any item was added.
bool TROziExplorerTrackFileDAO::
    importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) {
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    TRCoordinateType coordinateType = KSDictionary::coordinateType(options);
    bool visible = KSDictionary::visibility(options) != 0;
    return importInTransaction(
        inTransaction, quit, results, error,
        [&](TRUserDataDAO& dao, Collected& collected, KSError* storeError) {
            std::optional<std::string> name;
            auto list = std::make_shared<TRCoordinateList>(
                kOziTrackCapacity, TRCoordinateListDimension4D, TRCoordinateListGeometryLine);
            auto onLine = [&](int64_t lineIndex, const std::optional<std::string>& text,
                              const std::vector<std::string>* fields, KSError*) {
                if (lineIndex == 0)
                    return oziLineHeaderBegins(text, kOziTrackHeader);
                if (!fields)
                    return true;
                // An empty name line does not get here, since empty record lines are skipped; the
                // name then stays unset and the polyline gets no title.
                if (lineIndex == kOziTrackNameLine) {
                    if (fields->size() < kOziTrackNameFieldCount)
                        return false;
                    name = (*fields)[kOziTrackNameField];
                    return true;
                }
                if (fields->size() < kOziTrackPointFieldCount)
                    return false;
                double latitude = degreesOfField((*fields)[0]);
                double longitude = degreesOfField((*fields)[1]);
                // True drops this point alone and reading goes on; the points before and after it
                // become neighbours in the line.
                if (!isUsableCoordinate(latitude, longitude, lineIndex))
                    return true;
                TRLocationCoordinate coordinate = TRLocationCoordinateMake(latitude, longitude);
                // The whole track keeps one coordinate type: the first usable point settles it
                // from the option and its position, and later points take the type the list
                // already records.
                TRCoordinateType type =
                    list->count() == 0 ? TRCoordinateTypeForCoordinate(coordinateType, coordinate)
                                       : list->recordCoordinateType();
                list->addCoordinateOfType(coordinate, type);
                return true;
            };
            bool read = readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
                encoding,
                [](int64_t lineIndex, std::string_view) {
                    return lineIndex == kOziTrackNameLine || lineIndex >= kOziTrackFirstPointLine
                               ? TROziExplorerLineKindRecord
                               : TROziExplorerLineKindHeader;
                },
                onLine, onProgress, quit, storeError);
            if (!read)
                return false;
            // A line of no points cannot be drawn or measured.
            if (list->count() == 0) {
                // This counts as success: nothing is added and the results gain no items.
                KSLog("OziExplorer track %@ has no points", fileTitle());
                return true;
            }
            // The files carry no usable times; the line keeps no time stamps.
            list->purgeTimestampDimension();
            auto polyline = std::make_shared<TRUserPolyline>(list);
            if (name && !name->empty())
                polyline->setTitle(name);
            polyline->setShowOnMap(visible);
            if (!dao.addItemToParentOfID(polyline, categoryID, storeError))
                return false;
            collected.appendedRootItems.push_back(polyline);
            if (visible)
                collected.showOnMapItems.push_back(polyline);
            return true;
        });
}

// ---- Routes

std::shared_ptr<TROziExplorerRouteFileDAO>
TROziExplorerRouteFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TROziExplorerRouteFileDAO>(path);
}

// Builds each route one waypoint behind the file. For waypoints A, B and C, A is only held as
// pending; reading B adds step A with segment A-B and holds B; reading C adds step B with segment
// B-C and holds C; closing the route adds C as the end step. Three waypoints thus give two
// segments.
bool TROziExplorerRouteFileDAO::
    importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) {
    KSStringEncoding encoding = KSDictionary::textFileEncoding(options);
    TRCoordinateType coordinateType = KSDictionary::coordinateType(options);
    bool visible = KSDictionary::visibility(options) != 0;
    return importInTransaction(
        inTransaction, quit, results, error,
        [&](TRUserDataDAO& dao, Collected& collected, KSError* storeError) {
            OziRouteState state;
            // Ends the route in progress; at the end of the file its end step
            // stops turning with the map.
            auto finishRoute = [&](bool atEndOfFile, KSError* finishError) {
                // Moving both pointers out leaves them null in the state, so the next route cannot
                // be joined to a waypoint of this one. The early return covers the first "R"
                // record, when no route is open, and a route without a usable waypoint, which is
                // dropped without a log line.
                auto route = std::move(state.route);
                auto step = std::move(state.pendingStep);
                if (!route || !step)
                    return true;
                // One waypoint alone gives no segment, and a route without
                // one has no line to keep.
                if (route->steps().empty()) {
                    KSLog("OziExplorer route %@ skipped, fewer than two waypoints",
                          route->title().value_or(""));
                    return true;
                }
                // When this waypoint was read nothing showed that it was the last, so it still
                // carries the step type.
                step->setAnnotationType(kOziRouteEndAnnotationType);
                if (atEndOfFile)
                    step->setNeedRotateWithMap(false);
                route->addEndStep(step);
                // A route with steps has passed through onWaypoint, which makes the category
                // first, so the category exists by now.
                if (!state.category ||
                    !dao.addItemToParentOfID(route, state.category->itemID(), finishError))
                    return false;
                if (visible)
                    collected.showOnMapItems.push_back(route);
                return true;
            };
            auto onWaypoint = [&](int64_t lineIndex, const std::vector<std::string>& fields,
                                  KSError* lineError) {
                if (fields.size() < kOziRouteWaypointFieldCount)
                    return false;
                // Made once per file, at the first "W" record and before its position is checked;
                // a file without such records gets no category.
                if (!state.category) {
                    state.category =
                        addFileCategoryUnderParent(dao, categoryID, std::nullopt, lineError);
                    if (!state.category)
                        return false;
                    collected.appendedRootItems.push_back(state.category);
                }
                if (!state.route) {
                    KSLog("OziExplorer route file: waypoint of line %lld before any route",
                          (long long)lineIndex);
                    return false;
                }
                double latitude = degreesOfField(fields[5]);
                double longitude = degreesOfField(fields[6]);
                // A skipped waypoint leaves the pending step as it is, so the next usable one is
                // joined to the one before: A, skipped B, C gives the segment A-C.
                if (!isUsableCoordinate(latitude, longitude, lineIndex))
                    return true;
                TRLocationCoordinate coordinate = TRLocationCoordinateMake(latitude, longitude);
                TRCoordinateType type = TRCoordinateTypeForCoordinate(coordinateType, coordinate);
                if (state.pendingStep) {
                    // The type is settled for each waypoint separately, so the two ends may
                    // differ. The segment records in the type of its first end, and each end is
                    // passed with its own type.
                    TRCoordinate2D from = state.pendingStep->recordCoordinate2D();
                    TRCoordinateList segment(2, TRCoordinateListDimension2D,
                                             TRCoordinateListGeometryLine);
                    segment.setRecordCoordinateType(from.type);
                    segment.addCoordinateOfType(from.latlng, from.type);
                    segment.addCoordinateOfType(coordinate, type);
                    // The segment goes with the step it leaves from, so this must run before
                    // pendingStep is replaced below.
                    state.route->addStepWithCoordinateList(state.pendingStep, &segment);
                }
                auto step = std::make_shared<TRMapDirectionStepAnnotation>(
                    coordinate, type,
                    state.routeHasWaypoint ? kOziRouteStepAnnotationType
                                           : kOziRouteStartAnnotationType);
                step->setNeedRotateWithMap(true);
                step->setTitle(KSString::stringByTrimmingWhitespace(fields[4]));
                step->setSubtitle(KSString::stringByTrimmingWhitespace(fields[13]));
                state.pendingStep = step;
                state.routeHasWaypoint = true;
                return true;
            };
            auto onLine = [&](int64_t lineIndex, const std::optional<std::string>& text,
                              const std::vector<std::string>* fields, KSError* lineError) {
                if (lineIndex == 0)
                    return oziLineHeaderBegins(text, kOziRouteHeader);
                if (!fields)
                    return true;
                // Holds for records of every kind: a short line with an unknown first field fails
                // the import, while a long enough one is passed over.
                if (fields->size() < kOziRouteRecordFieldCount)
                    return false;
                const std::string& record = (*fields)[0];
                if (record == "W")
                    return onWaypoint(lineIndex, *fields, lineError);
                if (record != "R")
                    return true;
                // Must come before the new route is set, because finishRoute takes the old route
                // and its last waypoint out of the state; replacing the route first would lose the
                // old one.
                if (!finishRoute(false, lineError))
                    return false;
                state.route = std::make_shared<TRUserDirectionRoute>();
                state.route->setDisplayMode(kOziRouteDisplayMode);
                state.route->setTitle(KSString::stringByTrimmingWhitespace((*fields)[2]));
                state.route->setSubtitle(KSString::stringByTrimmingWhitespace((*fields)[3]));
                state.route->setShowOnMap(visible);
                state.routeHasWaypoint = false;
                return true;
            };
            bool read = readFileLineByLineWithEncodingOnTypeLineBlockProgressQuit(
                encoding,
                [](int64_t lineIndex, std::string_view) {
                    return lineIndex < kOziRouteFirstRecordLine ? TROziExplorerLineKindHeader
                                                                : TROziExplorerLineKindRecord;
                },
                onLine, onProgress, quit, storeError);
            // No "R" record follows the last route, so it is closed here, and only when the whole
            // file was read; after a failed read it is not stored.
            return read && finishRoute(true, storeError);
        });
}
