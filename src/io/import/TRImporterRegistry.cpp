/*
 * Keeps one process-wide table that maps a document type to the class able to import it, plus the
 * function that names the GDAL driver of a file. Both live in function-local statics behind a
 * single mutex and start from built-in values on first use. Registration and lookup pass the type
 * through one range check before they index the table. Lookups hand out shared pointers, so a
 * class taken from the table stays usable after its slot is replaced.
 */
#include "io/import/TRImporterRegistry.h"

#include <array>
#include <mutex>

#include "foundation/log/KSFileLog.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/garmin/TRGarminGDBFileDAO.h"
#include "io/garmin/TRGarminMPSFileDAO.h"
#include "io/gpx/TRGPXParser.h"
#include "io/kml/TRKMLParser.h"
#include "io/kml/TRKMZParser.h"
#include "io/media/TRImageDAO.h"
#include "io/media/TRVideoFileDAO.h"
#include "io/ozi/TROziExplorerReaders.h"
#include "io/trz/TRTRZFileDAO.h"
#include "map/tiled/TRTiledMapParser.h"

namespace {

// The table is indexed by the raw type value, so this size must stay above the largest type
// canHaveImporter accepts.
constexpr size_t kTypeCount = TRDocumentItemTypeCustomSettings + 1;
using Table = std::array<TRImporterClassRef, kTypeCount>;

bool canHaveImporter(TRDocumentType type) {
    // This is also the bounds check for the table, which is indexed unchecked. A type added after
    // the Ozi route needs the upper limit moved.
    return type >= TRDocumentItemTypeSqliteMap && type <= TRDocumentItemTypeOziExplorerRoute &&
           type != TRDocumentItemTypeZIP && type != TRDocumentItemTypeGZ;
}

// An importer class whose factory is the reader's own initWithFilePath.
template <typename Reader> std::shared_ptr<TRImporterClass> importerClassOf(const char* name) {
    auto importerClass = std::make_shared<TRImporterClass>();
    importerClass->name = name;
    importerClass->initWithFilePath =
        [](const std::string& path) -> std::shared_ptr<TRUserItemImportFromFileSupport> {
        return Reader::initWithFilePath(path);
    };
    return importerClass;
}

// A GDAL reader: its class also carries the driver and single-file traits
// the choice of archives and extension-less files compares.
template <typename Reader> std::shared_ptr<TRImporterClass> gdalImporterClassOf() {
    const TRGDALFormat& format = Reader(std::string()).format();
    auto importerClass = importerClassOf<Reader>(format.className());
    // A set driver name is what makes isGDALDAO true. Importers made by importerClassOf alone keep
    // it unset and are passed over when a driver name is matched.
    importerClass->gdalDriverName = format.driverName();
    importerClass->singleFile = format.singleFile();
    return importerClass;
}

// The importers built into the program; formats add their line here as
// their readers land.
Table builtInTable() {
    auto tiledMapParser = importerClassOf<TRTiledMapParser>("TRTiledMapParser");
    Table table;
    // Both tile map types share one class object. Slots not assigned in this function stay null,
    // which callers read as no importer.
    table[TRDocumentItemTypeSqliteMap] = tiledMapParser;
    table[TRDocumentItemTypeOnlineMap] = tiledMapParser;
    table[TRDocumentItemTypeTRZ] = importerClassOf<TRTRZFileDAO>("TRTRZFileDAO");
    table[TRDocumentItemTypeKML] = importerClassOf<TRKMLParser>("TRKMLParser");
    table[TRDocumentItemTypeKMZ] = importerClassOf<TRKMZParser>("TRKMZParser");
    table[TRDocumentItemTypeCSV] = importerClassOf<TRCSVFileDAO>("TRCSVFileDAO");
    table[TRDocumentItemTypeGPX] = importerClassOf<TRGPXParser>("TRGPXParser");
    table[TRDocumentItemTypeTAB] = gdalImporterClassOf<TRMapInfoFileDAO>();
    table[TRDocumentItemTypeSHP] = gdalImporterClassOf<TRShapeFileDAO>();
    table[TRDocumentItemTypeDWG] = gdalImporterClassOf<TRCADDWGFileDAO>();
    table[TRDocumentItemTypeDXF] = gdalImporterClassOf<TRCADDXFFileDAO>();
    table[TRDocumentItemTypeGML] = gdalImporterClassOf<TRGMLFileDAO>();
    table[TRDocumentItemTypeGeoJSON] = gdalImporterClassOf<TRGeoJSONFileDAO>();
    table[TRDocumentItemTypeGDB] = importerClassOf<TRGarminGDBFileDAO>("TRGarminGDBFileDAO");
    table[TRDocumentItemTypeMPS] = importerClassOf<TRGarminMPSFileDAO>("TRGarminMPSFileDAO");
    table[TRDocumentItemTypeImage] = importerClassOf<TRImageDAO>("TRImageDAO");
    table[TRDocumentItemTypeVideo] = importerClassOf<TRVideoFileDAO>("TRVideoFileDAO");
    table[TRDocumentItemTypeOziExplorerWaypoint] =
        importerClassOf<TROziExplorerWaypointFileDAO>("TROziExplorerWaypointFileDAO");
    table[TRDocumentItemTypeOziExplorerEvent] =
        importerClassOf<TROziExplorerEventFileDAO>("TROziExplorerEventFileDAO");
    table[TRDocumentItemTypeOziExplorerTrack] =
        importerClassOf<TROziExplorerTrackFileDAO>("TROziExplorerTrackFileDAO");
    table[TRDocumentItemTypeOziExplorerPoint] =
        importerClassOf<TROziExplorerPointFileDAO>("TROziExplorerPointFileDAO");
    table[TRDocumentItemTypeOziExplorerRoute] =
        importerClassOf<TROziExplorerRouteFileDAO>("TROziExplorerRouteFileDAO");
    return table;
}

std::mutex& registryMutex() {
    // Allocated once and not deleted, so code that still runs during program exit finds a live
    // mutex. The table and the identifier are kept the same way.
    static auto* mutex = new std::mutex;
    return *mutex;
}

Table& table() {
    // Callers must hold registryMutex. The first call builds the table under that lock, and the
    // mutex is not recursive, so constructing a GDAL reader there must not call back into the
    // registry.
    static auto* table = new Table(builtInTable());
    return *table;
}

// GDAL's own identification, among the drivers the program allows.
TRGDALDriverIdentifier builtInDriverIdentifier() {
    return &TRGDALDAO::driverNameIdentifiedForFileAtPath;
}

TRGDALDriverIdentifier& driverIdentifier() {
    static auto* identifier = new TRGDALDriverIdentifier(builtInDriverIdentifier());
    return *identifier;
}

} // namespace

bool TRImporterRegistry::registerImporterClassForDocumentType(TRImporterClassRef importerClass,
                                                              TRDocumentType type) {
    if (!canHaveImporter(type)) {
        KSLogError("No importer can serve document type %u", type);
        return false;
    }
    std::lock_guard lock(registryMutex());
    table()[type] = std::move(importerClass);
    return true;
}

TRImporterClassRef TRImporterRegistry::importerClassOfDocumentType(TRDocumentType type) {
    // Refused types answer null without a log entry, unlike registration, since the importer
    // choice looks up archive types in normal use.
    if (!canHaveImporter(type))
        return nullptr;
    std::lock_guard lock(registryMutex());
    return table()[type];
}

void TRImporterRegistry::resetForTesting() {
    std::lock_guard lock(registryMutex());
    table() = builtInTable();
    driverIdentifier() = builtInDriverIdentifier();
}

TRImporterClassRef TRImporterClassOfDocumentType(TRDocumentType type) {
    return TRImporterRegistry::importerClassOfDocumentType(type);
}

void TRSetGDALDriverIdentifier(TRGDALDriverIdentifier identifier) {
    // An empty function is accepted and turns identification off: later queries then answer nil.
    std::lock_guard lock(registryMutex());
    driverIdentifier() = std::move(identifier);
}

std::optional<std::string> TRGDALDriverNameIdentifiedForFileAtPath(const std::string& path) {
    TRGDALDriverIdentifier identifier;
    {
        // The lock covers just the copy. Identification may have to read the file, and running it
        // unlocked keeps other lookups moving and lets the function use the registry itself.
        std::lock_guard lock(registryMutex());
        identifier = driverIdentifier();
    }
    return identifier ? identifier(path) : std::nullopt;
}
