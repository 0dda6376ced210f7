#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/text/KSStringEncoding.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "io/garmin/TRGarminImport.h"
#include "model/document/TRUserItemImportSupport.h"
#include "platform/FileHandle.h"

class TRItem;
class TRGarminRecordReader;
class TRUserDirectionRoute;
class TRUserPlacemark;

// Imports a Garmin GDB file (the waypoint, route and track database of
// Garmin's desktop programs, versions 1 to 3) into one new category named
// after the file: waypoints as placemarks, routes as direction routes with
// a step per route point, tracks as track paths or, without times, as
// polylines. All of it in one store transaction; a damaged file (a record
// cut short, a length or count the file cannot hold) fails the import and
// leaves the store as it was.
class TRGarminGDBFileDAO : public TRGarminFileDAO {
public:
    explicit TRGarminGDBFileDAO(std::string filePath) : TRGarminFileDAO(std::move(filePath)) {}
    static std::shared_ptr<TRGarminGDBFileDAO> initWithFilePath(const std::string& path);

    bool importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
        const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
        KSError* error) override;

    // ---- Record readers (the file open, a record's body in the reader) ----

    // The file header: magic, version letter and creator; NO refuses the
    // file. Raises at a short read.
    bool readHead();
    // The waypoint; its custom properties and icon link go to the out
    // parameters.
    std::shared_ptr<TRUserPlacemark>
    readPlacemarkWithCustomPropertiesAddToIconHrefTo(TRGarminRecordReader& reader,
                                                     TRGarminCustomProperties* properties,
                                                     std::optional<std::string>* iconHref);
    // Nil when a route point's first state byte is not 0, 1 or 3.
    std::shared_ptr<TRUserDirectionRoute>
    readRouteWithCustomPropertiesAddTo(TRGarminRecordReader& reader,
                                       TRGarminCustomProperties* properties);
    std::shared_ptr<TRItem> readTrackPathOrPolyline(TRGarminRecordReader& reader);

private:
    bool importRecords(TRGarminImportSession& session, const KSQuitFlag* quit, KSError* error);
    bool importWaypoint(TRGarminImportSession& session, TRGarminRecordReader& reader,
                        KSError* error);
    double readOptionalAltitude(TRGarminRecordReader& reader);
    std::optional<double> readOptionalDouble(TRGarminRecordReader& reader);
    void skipASCIIString(TRGarminRecordReader& reader);
    void skipStrings(TRGarminRecordReader& reader);

    // The note of the route last read (version 3 files).
    std::optional<std::string> m_routeNote;
};
