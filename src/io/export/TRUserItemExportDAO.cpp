/*
 * Keeps a table from export codes to exporter objects and runs the exporter a caller asks for.
 * Lookups and changes of the table take one mutex, but an export runs outside it on its own shared
 * reference, so a long export does not block other lookups. The functions at the end answer from
 * the code alone which item types and which file extension belong to a format. They do not consult
 * the table, so registering another exporter does not change their answers.
 */
#include "io/export/TRUserItemExportDAO.h"

#include <array>
#include <mutex>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/export/TRFileAttachmentExportDAO.h"
#include "io/export/TRMediaAttachmentExportDAO.h"
#include "io/export/TROriginalFileExportDAO.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gpx/TRGPXExportDAO.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMZExportDAO.h"
#include "io/trz/TRTRZFileDAO.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"

namespace {

constexpr TRItemExportType kFirstType = TRItemExportTypeTRZ;
// The code is used directly as the table index, so the table has 13 + 1 = 14 slots and slot 0
// stays null. A code added after 13 needs this bound moved, or isValidType refuses it.
constexpr TRItemExportType kLastType = TRItemExportTypeFileAttachments;
using Table = std::array<TRUserItemExportSupportRef, kLastType + 1>;

bool isValidType(TRItemExportType type) {
    return type >= kFirstType && type <= kLastType;
}

// The exporters built into the program; the other formats register theirs
// as their writers land.
Table builtInTable() {
    // The slots start as null and all codes from 1 to 13 are filled below. A lookup of a valid
    // code therefore gives null only after null was registered for it.
    Table table;
    table[TRItemExportTypeTRZ] = std::make_shared<TRTRZFileDAO>();
    table[TRItemExportTypeKML] = std::make_shared<TRKMLExportDAO>();
    table[TRItemExportTypeKMZ] = std::make_shared<TRKMZExportDAO>();
    table[TRItemExportTypeCSV] = std::make_shared<TRCSVFileDAO>();
    table[TRItemExportTypeGPX] = std::make_shared<TRGPXExportDAO>();
    table[TRItemExportTypeMapInfo] = std::make_shared<TRMapInfoFileDAO>("");
    table[TRItemExportTypeShapefile] = std::make_shared<TRShapeFileDAO>("");
    table[TRItemExportTypeGML] = std::make_shared<TRGMLFileDAO>("");
    table[TRItemExportTypeGeoJSON] = std::make_shared<TRGeoJSONFileDAO>("");
    table[TRItemExportTypeDXF] = std::make_shared<TRCADDXFFileDAO>("");
    table[TRItemExportTypeOriginalFile] = std::make_shared<TROriginalFileExportDAO>();
    table[TRItemExportTypeMediaAttachments] = std::make_shared<TRMediaAttachmentExportDAO>();
    table[TRItemExportTypeFileAttachments] = std::make_shared<TRFileAttachmentExportDAO>();
    return table;
}

// Allocated once and not deleted, so the mutex can still be locked while other static objects are
// destroyed at exit.
std::mutex& registryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The caller must hold registryMutex for as long as it uses the reference; the static guards only
// the first construction, not later reads and writes of the slots.
Table& table() {
    static auto* table = new Table(builtInTable());
    return *table;
}

// Function and line come from the caller, because the macros would name this helper if they were
// expanded here.
void expectationFailed(const char* condition, const char* function, int line) {
    ks_detail::expectationFailed(condition, function, __FILE__, line);
}

// Holds the export's screen-awake reason for one scope, so that every way
// out of the exporter releases it.
class ScreenAwakeForExport {
public:
    ScreenAwakeForExport() {
        KSScreenAlwaysOnManager::enableForReason(TRUserItemExportDAO::kScreenAlwaysOnReasonExport);
    }
    ~ScreenAwakeForExport() {
        KSScreenAlwaysOnManager::disableForReason(TRUserItemExportDAO::kScreenAlwaysOnReasonExport);
    }
    // A copy would release the reason a second time when it is destroyed, so copying is ruled out.
    ScreenAwakeForExport(const ScreenAwakeForExport&) = delete;
    ScreenAwakeForExport& operator=(const ScreenAwakeForExport&) = delete;
};

// The KMZ set is built from this one, so a type added here becomes exportable in both formats.
platform::IndexSet kmlItemTypes() {
    return {TRItemTypeCategory,      TRItemTypePlacemark, TRItemTypePolyline,
            TRItemTypePolygon,       TRItemTypeRegion,    TRItemTypeCircle,
            TRItemTypeMultiPolyline, TRItemTypeTrackPath, TRItemTypeDirectionRoute,
            TRItemTypeImageOverlay,  TRItemTypeGISLayer};
}

// The shapes the GDAL formats and the DXF writer carry. Multi-polylines
// (multi-segment tracks) are written as multi-lines.
platform::IndexSet gdalItemTypes() {
    return {TRItemTypePlacemark,      TRItemTypePolyline, TRItemTypePolygon,
            TRItemTypeRegion,         TRItemTypeCircle,   TRItemTypeTrackPath,
            TRItemTypeDirectionRoute, TRItemTypeGISLayer, TRItemTypeTextOverlay,
            TRItemTypeDataItem,       TRItemTypeMultiPolyline};
}

// The extension follows the format of the stored map file; a type not listed gives nil, which goes
// through unchanged as the answer for the export.
std::optional<std::string> extensionOfTiledMapType(TRTiledMapType type) {
    switch (type) {
    case TRTiledMapTypeiOS:
    case TRTiledMapTypeiOS5:
    case TRTiledMapTypeRMaps:
        return "sqlitedb";
    case TRTiledMapTypeMBTiles:
        return "mbtiles";
    case TRTiledMapTypeNaviComputer:
        return "nmap";
    case TRTiledMapTypeOSMDriod:
        return "sqlite";
    case TRTiledMapTypeTRTiles:
        return "trtiles";
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
extensionOfOriginalFile(const std::vector<std::shared_ptr<TRItem>>& items) {
    if (items.size() != 1) {
        expectationFailed("items.count == 1", __PRETTY_FUNCTION__, __LINE__);
        return std::nullopt;
    }
    // A null item fails both casts and ends at the expectation below, so it needs no test of its
    // own.
    if (auto offlineMap = std::dynamic_pointer_cast<TRMapOfflineTiledMap>(items[0]))
        return extensionOfTiledMapType(offlineMap->tiledMapType());
    if (auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(items[0]))
        return overlay->tileType();
    expectationFailed("[items[0] isKindOfClass:TRMapOfflineTiledMap.class] || [items[0] "
                      "isKindOfClass:TRMapImageOverlay.class]",
                      __PRETTY_FUNCTION__, __LINE__);
    return std::nullopt;
}

} // namespace

const platform::IndexSet& TRUserItemExportDAO::allValidExportTypes() {
    // Built on the first call and kept for the life of the program, so callers may hold on to the
    // reference.
    static const auto* types = [] {
        auto* made = new platform::IndexSet;
        for (uint64_t type = kFirstType; type <= kLastType; ++type)
            made->insert(type);
        return made;
    }();
    return *types;
}

TRUserItemExportSupportRef TRUserItemExportDAO::daoClassOfExportType(TRItemExportType type) {
    // The range test must come before the indexing: code 200 would read far past the 14 slots.
    if (!isValidType(type))
        return nullptr;
    std::lock_guard lock(registryMutex());
    // The reference is copied while the lock is held, so the exporter stays alive for the caller
    // even if its slot is replaced a moment later.
    return table()[type];
}

TRItemExportType TRUserItemExportDAO::exportTypeOfExportDAOClass(std::type_index daoClass) {
    // The lock is taken anew for each code rather than over the whole search. An exporter class
    // registered under both 4 and 9 answers 4.
    for (uint64_t type : allValidExportTypes()) {
        auto dao = daoClassOfExportType(static_cast<TRItemExportType>(type));
        if (!dao)
            continue;
        const auto& candidate = *dao;
        // typeid on the dereferenced object gives its dynamic class, and the comparison is exact:
        // an exporter derived from the class asked for does not match.
        if (std::type_index(typeid(candidate)) == daoClass)
            return static_cast<TRItemExportType>(type);
    }
    expectationFailed("index != NSNotFound", __PRETTY_FUNCTION__, __LINE__);
    return 0;
}

bool TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, TRItemExportType exportType,
    const platform::Dictionary* options, const std::string& path, const KSProgressBlock& progress,
    const KSQuitFlag* quit, KSError* error) {
    // An empty selection is an ordinary NO without a log entry, unlike the missing exporter below.
    if (rootItems.empty())
        return false;
    auto exportClass = daoClassOfExportType(exportType);
    if (!exportClass) {
        expectationFailed("exportClass", __PRETTY_FUNCTION__, __LINE__);
        return false;
    }
    // Made only after the checks, so a refused export leaves the screen setting alone. As a local
    // it lives until the exporter has returned, also when that fails or throws.
    ScreenAwakeForExport awake;
    return exportClass->exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
        rootItems, options, path, progress, quit, error);
}

bool TRUserItemExportDAO::registerExportDAOClassForExportType(TRUserItemExportSupportRef dao,
                                                              TRItemExportType type) {
    if (!isValidType(type)) {
        KSLogError("No exporter can serve export type %u", type);
        return false;
    }
    std::lock_guard lock(registryMutex());
    // Takes effect from the next lookup on; an export already running keeps the exporter it
    // started with.
    table()[type] = std::move(dao);
    return true;
}

void TRUserItemExportDAO::resetForTesting() {
    // The whole table is replaced in one step under the lock, so a lookup sees either the old
    // table or the built-in one, not a mixture.
    std::lock_guard lock(registryMutex());
    table() = builtInTable();
}

// Nil means that the format has no set to filter by, which is different from a set that is empty.
std::optional<platform::IndexSet> TRExportableItemTypesOfExportType(TRItemExportType type) {
    switch (type) {
    case TRItemExportTypeKML:
        return kmlItemTypes();
    case TRItemExportTypeKMZ: {
        auto types = kmlItemTypes();
        // Text overlays are what KMZ carries beyond KML; the insertion changes a fresh copy, not
        // the KML answer.
        types.insert(TRItemTypeTextOverlay);
        return types;
    }
    case TRItemExportTypeGPX:
        // Multi-polylines (every multi-segment GPX track) are written as one
        // track with a segment per line.
        return platform::IndexSet{TRItemTypePlacemark, TRItemTypePolyline,
                                  TRItemTypeTrackPath, TRItemTypeDirectionRoute,
                                  TRItemTypeGISLayer,  TRItemTypeMultiPolyline};
    case TRItemExportTypeMapInfo:
    case TRItemExportTypeShapefile:
    case TRItemExportTypeGML:
    case TRItemExportTypeGeoJSON:
    case TRItemExportTypeDXF:
        return gdalItemTypes();
    case TRItemExportTypeOriginalFile:
        return platform::IndexSet{TRItemTypeOfflineTiledMap, TRItemTypeDownloadTiledMap,
                                  TRItemTypeImageOverlay};
    default:
        return std::nullopt;
    }
}

bool TRCanExportItemAsType(const TRItemClass& itemClass, TRItemExportType type) {
    auto types = TRExportableItemTypesOfExportType(type);
    // The missing set is tested first. NO for TRZ or CSV therefore says only that no set exists,
    // not that such an export would leave the item out.
    return types && types->count(TRItemTypeOfClass(itemClass)) > 0;
}

std::optional<std::string>
TRFileExtensionOfItemExportTypeAndItems(TRItemExportType type,
                                        const std::vector<std::shared_ptr<TRItem>>& items) {
    // The items are read for the original file type alone; for the other types the list may be
    // empty.
    switch (type) {
    case TRItemExportTypeTRZ:
        return "trz";
    case TRItemExportTypeKML:
        return "kml";
    case TRItemExportTypeKMZ:
        return "kmz";
    case TRItemExportTypeGPX:
        return "gpx";
    case TRItemExportTypeCSV:
        return "csv";
    case TRItemExportTypeGML:
        return "gml";
    case TRItemExportTypeGeoJSON:
        return "geojson";
    case TRItemExportTypeOriginalFile:
        // Needs exactly one item: two selected maps give nil and a logged expectation, even if
        // both have the same extension.
        return extensionOfOriginalFile(items);
    case TRItemExportTypeDXF:
        return "dxf";
    default:
        return std::nullopt;
    }
}
