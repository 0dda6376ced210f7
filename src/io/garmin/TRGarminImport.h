#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/values/DTValue.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/document/TRUserItemImportSupport.h"
#include "model/item/TRItem.h"
#include "model/property/TRSystemProperty.h"
#include "platform/FileHandle.h"
#include "platform/KSError.h"
#include "platform/Value.h"

class TRGarminRecordReader;
class TRItem;
class TRUserCategory;
class TRUserDataDAO;

// The link of the picture of a Garmin waypoint symbol: every number of the
// Garmin symbol table (-1 to 248) has one on the maker's marker server, at
// "/apps/tervio/marker/garmin/<n>.png"; other numbers have none.
std::optional<std::string> TRGarminSymbolIconHref(int32_t symbol);

// Custom properties of one waypoint, in the order they were read.
using TRGarminCustomProperties = std::vector<std::pair<std::string, DTValue>>;

// What the items of one Garmin file share while they are stored: the
// options, the file's category (added before the first item, so a file
// without items leaves none), one icon image per distinct link, and the
// results to hand back once the import has succeeded.
class TRGarminImportSession {
public:
    TRGarminImportSession(TRUserDataDAO& dao, const platform::Dictionary& options,
                          uint64_t parentID, std::string categoryTitle);

    TRUserDataDAO& dao() { return dao_; }
    TRCoordinateType coordinateType() const { return coordinateType_; }
    uint64_t placemarkIconID() const { return placemarkIconID_; }
    // The type a position is stored with: the options' type, except that
    // GCJ-02 stays WGS-84 outside China.
    TRCoordinateType typeOfCoordinate(TRLocationCoordinate coordinate) const;

    // The icon image of a link: one stored for the link before, else a new
    // placeholder without picture (image type 2), noted for download. 0 when
    // it cannot be stored (logged).
    uint64_t iconIDOfHref(const std::string& href);

    // Sets the item's show-on-map flag from the options, adds the category
    // when this is the first item, then the item under it.
    bool storeItem(const std::shared_ptr<TRItem>& item, KSError* error);
    bool storeCustomProperties(uint64_t itemID, const TRGarminCustomProperties& properties,
                               KSError* error);

    // Appended root items, items to show and icons to download, into the
    // containers the caller put into the results.
    void addResultsTo(platform::Dictionary* results) const;

private:
    bool storeCategory(KSError* error);

    TRUserDataDAO& dao_;
    uint64_t parentID_;
    std::string categoryTitle_;
    TRCoordinateType coordinateType_ = 0;
    uint64_t placemarkIconID_ = 0;
    uint16_t visibility_ = 1;
    std::shared_ptr<TRUserCategory> category_;
    std::map<std::string, uint64_t> iconIDOfHref_;
    TRImageInfosNeedDownload imageInfosNeedDownload_;
    std::vector<std::shared_ptr<TRItem>> shownItems_;
};

// The title of a file's category: its name without the extension.
std::string TRGarminTitleOfFileAtPath(const std::string& path);

// A store step that failed without saying why: the connection's error.
bool TRGarminStoreFailed(TRUserDataDAO& dao, KSError* error);

// Sets a system property from a text read from the file, unless the text is
// missing or empty.
void TRGarminSetText(TRItemProperties& properties, TRSystemPropertyID propertyID,
                     const std::optional<std::string>& text);

// Reads the header and records of an open Garmin file into the session.
using TRGarminReadFileBlock =
    std::function<bool(TRGarminImportSession& session, KSQuitFlag* quit, KSError* error)>;

// One import of a Garmin file of the kind `kind` ("GDB", "MPS"): opens the
// file into `handle`, then in one store transaction starts the session and
// runs `readFile`; a record cut short (raised) fails the import as a parse
// error. The file is closed again in any case, and the session's results go
// into `results` only when all of it succeeded.
bool TRGarminImportFile(const char* kind, const std::string& path,
                        std::shared_ptr<platform::FileHandle>& handle, uint64_t categoryID,
                        const platform::Dictionary& options, bool inTransaction,
                        platform::Dictionary* results, const KSQuitFlag* quit, KSError* error,
                        const TRGarminReadFileBlock& readFile);

// What the Garmin file readers share: the file, its handle while an import
// runs, and the text encoding and coordinate type the import was given.
class TRGarminFileDAO : public TRUserItemImportFromFileSupport {
public:
    explicit TRGarminFileDAO(std::string filePath) : m_filePath(std::move(filePath)) {}

    const std::string& filePath() const { return m_filePath; }
    int32_t version() const { return m_version; }

    // TRUserItemImportFromFileSupport. No progress is reported.
    bool isSupportedProgress() const override { return true; }
    std::optional<platform::Dictionary> fileMetadatas(KSError* error) override;

    double readLocationDegrees(TRGarminRecordReader& reader);

protected:
    // Takes the encoding and coordinate type of the options, then imports
    // the file as TRGarminImportFile does.
    bool importFileOfKind(const char* kind, uint64_t categoryID,
                          const platform::Dictionary& options, bool inTransaction,
                          platform::Dictionary* results, const KSQuitFlag* quit, KSError* error,
                          const TRGarminReadFileBlock& readFile);
    std::optional<std::string> readString(TRGarminRecordReader& reader);
    TRCoordinateType typeOfCoordinate(TRLocationCoordinate coordinate) const;

    std::string m_filePath;
    std::shared_ptr<platform::FileHandle> m_fileHandle;
    int32_t m_version = 0;
    KSStringEncoding m_encoding = KSUTF8StringEncoding;
    TRCoordinateType m_coordinateType = 0;
};
