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
class TRGarminGDBFileDAO : public TRUserItemImportFromFileSupport {
public:
    explicit TRGarminGDBFileDAO(std::string filePath);
    static std::shared_ptr<TRGarminGDBFileDAO> initWithFilePath(const std::string& path);

    const std::string& filePath() const { return m_filePath; }
    int32_t version() const { return m_version; }

    // TRUserItemImportFromFileSupport. No progress is reported.
    bool isSupportedProgress() const override { return true; }
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;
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
    double readLocationDegrees(TRGarminRecordReader& reader);

private:
    bool importRecords(TRGarminImportSession& session, const KSQuitFlag* quit, KSError* error);
    bool importWaypoint(TRGarminImportSession& session, TRGarminRecordReader& reader,
                        KSError* error);
    double readOptionalAltitude(TRGarminRecordReader& reader);
    std::optional<double> readOptionalDouble(TRGarminRecordReader& reader);
    std::optional<std::string> readString(TRGarminRecordReader& reader);
    void skipASCIIString(TRGarminRecordReader& reader);
    void skipStrings(TRGarminRecordReader& reader);
    TRCoordinateType typeOfCoordinate(TRLocationCoordinate coordinate) const;

    std::string m_filePath;
    std::shared_ptr<platform::FileHandle> m_fileHandle;
    int32_t m_version = 0;
    KSStringEncoding m_encoding = KSUTF8StringEncoding;
    TRCoordinateType m_coordinateType = 0;
    // The note of the route last read (version 3 files).
    std::optional<std::string> m_routeNote;
};
