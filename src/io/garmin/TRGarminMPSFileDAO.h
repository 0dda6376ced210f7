#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/text/KSStringEncoding.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "io/garmin/TRGarminImport.h"
#include "model/document/TRUserItemImportSupport.h"
#include "platform/FileHandle.h"

class TRItem;
class TRGarminRecordReader;
class TRUserDirectionRoute;
class TRUserPlacemark;

// Imports a Garmin MapSource file (".mps", record versions 3, 4 and 5) into
// one new category named after the file: waypoints of their own as
// placemarks, tracks as track paths or polylines, routes as direction
// routes whose steps stand at the waypoints they name. All of it in one
// store transaction; a damaged file (a record cut short, a length or count
// the file cannot hold) fails the import and leaves the store as it was.
class TRGarminMPSFileDAO : public TRGarminFileDAO {
public:
    // Waypoints of one class in file order, found by exact position or by
    // title; the first one added wins either way. Kept as indexes: a route
    // looks up every one of its waypoints, and a file of many of both would
    // otherwise take a time its size squared.
    class Placemarks {
    public:
        void add(const std::shared_ptr<TRUserPlacemark>& placemark);
        std::shared_ptr<TRUserPlacemark> firstAtCoordinate(TRLocationCoordinate coordinate) const;
        std::shared_ptr<TRUserPlacemark> firstWithTitle(const std::string& title) const;

    private:
        std::map<std::pair<double, double>, std::shared_ptr<TRUserPlacemark>> byCoordinate_;
        std::unordered_map<std::string, std::shared_ptr<TRUserPlacemark>> byTitle_;
    };

    explicit TRGarminMPSFileDAO(std::string filePath) : TRGarminFileDAO(std::move(filePath)) {}
    static std::shared_ptr<TRGarminMPSFileDAO> initWithFilePath(const std::string& path);

    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;

    // ---- Reading steps (the file open, a record's body in the reader) ----

    // The file header; NO refuses the file. Raises at a short read.
    bool readHead();
    // The waypoint with its custom properties, icon link and class.
    std::shared_ptr<TRUserPlacemark> readPlacemarkWithCustomPropertiesAddToIconHrefToType(
        TRGarminRecordReader& reader, TRGarminCustomProperties* properties,
        std::optional<std::string>* iconHref, int32_t* type);
    // Nil for a negative point count.
    std::shared_ptr<TRItem> readTrackPathOrPolyline(TRGarminRecordReader& reader);
    // Nil for a negative count or a route waypoint without link points.
    std::shared_ptr<TRUserDirectionRoute>
    readRouteWithNormalWaypointsAndRouteWaypointsCustomPropertiesAddTo(
        TRGarminRecordReader& reader, const Placemarks& normalWaypoints,
        const Placemarks& routeWaypoints, TRGarminCustomProperties* properties);
    static std::shared_ptr<TRUserPlacemark>
    findPlacemarkWithTitleOrCoordinateInNormalWaypointsAndRouteWaypoints(
        const std::optional<std::string>& title, TRLocationCoordinate coordinate,
        const Placemarks& normalWaypoints, const Placemarks& routeWaypoints);

private:
    bool importRecords(TRGarminImportSession& session, const KSQuitFlag* quit, KSError* error);
    bool importWaypoint(TRGarminImportSession& session, TRGarminRecordReader& reader,
                        Placemarks& normalWaypoints, Placemarks& routeWaypoints, KSError* error);
    std::optional<double> readOptionalDouble(TRGarminRecordReader& reader);
    double readOptionalAltitude(TRGarminRecordReader& reader);
    // Name, class, ASCII text and the skipped bytes up to the position.
    void skipRouteWaypointHead(TRGarminRecordReader& reader, std::optional<std::string>* name);
};
