/*
 * Opens map tiles from a single SQLite file, and also defines a layer that covers the whole world
 * and the stored map classes. Loading tests that the file exists, works out its format, and then
 * takes the map's values from its store; a failure in any of these steps makes the init functions
 * return null. Path and layer list are guarded by mutexes, and a changed path drops the tile store
 * built on the old one. The stored classes become known to the item registry through one
 * registration function that does its work once.
 */
#include <algorithm>
#include <cctype>
#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "map/tiles/TRTiledMapSQLiteFormats.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

namespace {

// Cuts the extension and its dot off the last path component: "/maps/alps.mbtiles" gives a name of
// 12 characters, less 7 and 1, leaving "alps". A name without an extension is kept whole, so the
// subtraction cannot run below zero.
std::string fileTitleOfPath(const std::string& path) {
    std::string name = KSString::lastPathComponent(path);
    std::string extension = KSString::pathExtension(name);
    if (!extension.empty())
        name.resize(name.size() - extension.size() - 1);
    return name;
}

} // namespace

// ---- TRMapOfflineTiledMap ----

const TRItemClass& TRMapOfflineTiledMap::classObject() {
    // Built on the first call, which also builds the parent's class object, so the order in which
    // source files are initialised does not matter.
    static const TRItemClass cls{"TRMapOfflineTiledMap", &TRMapTiledMap::classObject(),
                                 &TRItemClassMake<TRMapOfflineTiledMap>};
    return cls;
}

std::shared_ptr<TRMapOfflineTiledMap>
TRMapOfflineTiledMap::initWithSqliteFilePath(const std::string& path) {
    auto map = std::make_shared<TRMapOfflineTiledMap>();
    return map->loadFromSqliteFilePath(path) ? map : nullptr;
}

// On NO the instance may already carry the new path and title, so callers must discard it, as the
// init functions do.
bool TRMapOfflineTiledMap::loadFromSqliteFilePath(const std::string& path) {
    if (!KSFileExistAtPath(path)) {
        KSLogError("Offline File Not exists %@", path);
        return false;
    }
    setDeleteOriginalFileWhenImporting(false);
    setFilePath(path);
    // Cleared before the file is examined, so a file of no known format leaves the type unknown
    // instead of keeping an earlier one.
    setTiledMapType(TRTiledMapTypeUnknown);
    setTitle(fileTitleOfPath(path));
    TRTiledMapType type = TRTiledMapSQLiteTypeOfFile(path);
    if (type == TRTiledMapTypeUnknown)
        return false;
    setTiledMapType(type);
    // setFilePath returns early for an unchanged path, so a store made for an earlier type has to
    // be dropped here before values are taken.
    invalidateTileDAO();
    if (!takeValuesOfStore())
        return false;
    setDrawBoundsEnbale(true);
    return true;
}

uint64_t TRMapOfflineTiledMap::fileSize() const {
    // Works on a copy, so the field lock is not held during file access. Without a path the size
    // is 0.
    std::optional<std::string> path = filePath();
    return path ? KSFileSizeAtPath(*path) : 0;
}

std::optional<std::string> TRMapOfflineTiledMap::filePath() const {
    std::lock_guard<std::mutex> lock(fieldMutex());
    return filePath_;
}

// Setting the same path again keeps the open tile store. The inner scope ends the lock before the
// store is invalidated.
void TRMapOfflineTiledMap::setFilePath(std::optional<std::string> path) {
    {
        std::lock_guard<std::mutex> lock(fieldMutex());
        if (filePath_ == path)
            return;
        filePath_ = std::move(path);
    }
    invalidateTileDAO();
}

std::shared_ptr<KSImage> TRMapOfflineTiledMap::defaultIconImageForList() const {
    return TRBundleImageNamed("menu_icon_offlinemap");
}

std::string TRMapOfflineTiledMap::formatedSimpleDescription() const {
    std::string footer = platform::Bundle::main()->localizedStringForKeyValueTable(
        "ShareItem_Footer_ShareFrom", std::nullopt);
    return TRMapTiledMap::formatedSimpleDescription() + "\n" +
           KSFormat(footer, TRAppInfo::appLocalizedName().value_or(""));
}

// ---- TRMapWorldLayer ----

const TRItemClass& TRMapWorldLayer::classObject() {
    static const TRItemClass cls{"TRMapWorldLayer", &TRMapTiledMap::classObject(),
                                 &TRItemClassMake<TRMapWorldLayer>};
    return cls;
}

// The recorded region spans all latitudes and longitudes, but the two rect overrides below return
// the world constant and do not derive it from this region.
TRMapWorldLayer::TRMapWorldLayer() {
    setRecordBoundingRegionWithType(TRCoordinateRegion{{-90, -180}, {90, 180}},
                                    TRCoordinateTypeReal);
}

TRMapRect TRMapWorldLayer::boundingMapRect() const {
    return TRMapRectWorld;
}

TRMapRect TRMapWorldLayer::boundingMapRectForProjection(TRMapProjectionID projection) const {
    (void)projection;
    return TRMapRectWorld;
}

// ---- Stored leaves ----

const TRItemClass& TRUserOfflineTiledMap::classObject() {
    static const TRItemClass cls{"TRUserOfflineTiledMap", &TRMapOfflineTiledMap::classObject(),
                                 &TRItemClassMake<TRUserOfflineTiledMap>};
    return cls;
}

std::shared_ptr<TRUserOfflineTiledMap> TRUserOfflineTiledMap::initWithFilePath(const std::string& path) {
    // Creates the stored class itself, so itemClass reports TRUserOfflineTiledMap while the
    // loading steps stay shared with the parent.
    auto map = std::make_shared<TRUserOfflineTiledMap>();
    return map->loadFromSqliteFilePath(path) ? map : nullptr;
}

const TRItemClass& TRUserMultiLayerTiledMap::classObject() {
    static const TRItemClass cls{"TRUserMultiLayerTiledMap", &TRUserCategory::classObject(),
                                 &TRItemClassMake<TRUserMultiLayerTiledMap>};
    return cls;
}

// The list is copied under the lock, so callers can iterate while another thread replaces it. The
// maps in it are shared, not copied.
std::vector<std::shared_ptr<TRUserOnlineTiledMap>> TRUserMultiLayerTiledMap::layers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return layers_;
}

void TRUserMultiLayerTiledMap::setLayers(std::vector<std::shared_ptr<TRUserOnlineTiledMap>> layers) {
    std::lock_guard<std::mutex> lock(mutex_);
    layers_ = std::move(layers);
}

void TRMapRegisterTiledMapItemClasses() {
    // The static initialiser runs once even when threads race here; later calls do nothing.
    static const bool registered = [] {
        bool ok = TRItemRegisterClassOfType(TRItemTypeImageOverlay, TRUserImageOverlay::classObject());
        // The &= operator does not short-circuit, so a failed registration does not keep the
        // following ones from being tried.
        ok &= TRItemRegisterClassOfType(TRItemTypeOfflineTiledMap,
                                        TRUserOfflineTiledMap::classObject());
        ok &= TRItemRegisterClassOfType(TRItemTypeOnlineTiledMap, TRUserOnlineTiledMap::classObject());
        ok &= TRItemRegisterClassOfType(TRItemTypeMultiLayerTiledMap,
                                        TRUserMultiLayerTiledMap::classObject());
        TRMapRegisterDownloadAndGISLayerItemClasses();
        return ok;
    }();
    (void)registered;
}
