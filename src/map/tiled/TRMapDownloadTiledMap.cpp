/*
 * Turns an online tiled map into a downloadable one that keeps its tiles in a store file of its
 * own. takeOnlineTiledMapAtShapeZoomLevels sets up the object with a private copy of the source,
 * the edge shape and the zoom levels; prepareForDownload then passes shape, levels and projection
 * to the tile store. Progress, list subtitle and progress shape are worked out from what that
 * store reports, so they all go through downloadDAO and must cope with a missing store. The source
 * copy, the level set and the progress shape are guarded by mutex_.
 */
#include "map/tiled/TRMapDownloadTiledMap.h"

#include <algorithm>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"

namespace {

// What the download and its source both show the same way.
void copyDisplayValues(const TRMapTiledMap& from, TRMapTiledMap& to) {
    // Both the hidden source copy and the download are filled from this one list, so a display
    // setting left out here reaches neither of them.
    to.setProjectionID(from.projectionID());
    to.setXOffset(from.xOffset());
    to.setYOffset(from.yOffset());
    to.setScale(from.scale());
    to.setAlpha(from.alpha());
    to.setMinTileZoom(from.minTileZoom());
    to.setMaxTileZoom(from.maxTileZoom());
    to.setBackgroundColor(from.backgroundColor());
    to.setUserZoomDelta(from.userZoomDelta());
    to.setVersion(from.version());
    to.setTileType(from.tileType());
    to.setTileSize(from.tileWidth(), from.tileHeight());
    to.setTileFormatConversionForCache(from.tileFormatConversionForCache());
}

// What only the source needs to fetch tiles.
void copyRequestValues(const TRMapOnlineTiledMap& from, TRMapOnlineTiledMap& to) {
    to.setUrl(from.url());
    to.setInvertYIndex(from.invertYIndex());
    to.setServerParts(from.serverParts());
    to.setScript(from.script());
    to.setValidDuration(from.validDuration());
    to.setRequestReferer(from.requestReferer());
    to.setRequestUsingPOST(from.requestUsingPOST());
    to.setAuthUserName(from.authUserName());
    to.setAuthPassword(from.authPassword());
}

// Makes the copy through the source's own item class, so that a subclass of the online map stays
// that subclass. Only title, subtitle and map type are carried over here; the caller adds the
// display and request values.
std::shared_ptr<TRMapOnlineTiledMap> copyOfOnlineTiledMap(const TRMapOnlineTiledMap& online) {
    std::shared_ptr<TRMapOnlineTiledMap> copy;
    if (online.itemClass().make)
        copy = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(online.itemClass().make());
    // Covers both a class without a maker and a maker whose object is not an online map, so copy
    // is never null from here on.
    if (!copy)
        copy = std::make_shared<TRMapOnlineTiledMap>();
    copy->setTitle(online.title());
    copy->setSubtitle(online.subtitle());
    copy->setTiledMapType(online.tiledMapType());
    // Kept as a hidden child of the download, under every other map.
    copy->setZOrder(-1);
    return copy;
}

} // namespace

const TRItemClass& TRMapDownloadTiledMap::classObject() {
    // Built once, on the first call; asking for the parent's class object in the initializer makes
    // sure the parent exists first.
    static const TRItemClass cls{"TRMapDownloadTiledMap", &TRMapOfflineTiledMap::classObject(),
                                 &TRItemClassMake<TRMapDownloadTiledMap>};
    return cls;
}

TRMapDownloadTiledMap::TRMapDownloadTiledMap() {
    setTiledMapType(TRTiledMapTypeTRTiles);
}

// The order of steps matters: the source's zoom range is copied first, then narrowed to the chosen
// levels, and only then is the bounding region computed from the narrowed range. Null or empty
// zoomLevels leave the source's range as it is.
void TRMapDownloadTiledMap::takeOnlineTiledMapAtShapeZoomLevels(const TRMapOnlineTiledMap& online,
                                                                std::shared_ptr<TRMapShape> shape,
                                                                const KSIntegerSet* zoomLevels) {
    std::shared_ptr<platform::Bundle> bundle = platform::Bundle::main();
    std::string onlineTitle = online.title().value_or("");
    setTitle(
        KSFormat(bundle->localizedStringForKeyValueTable("DownloadMap_Default_Title", std::nullopt),
                 onlineTitle));
    setSubtitle(KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(platform::wallSeconds(),
                                                                         std::nullopt, 4));
    setTiledMapType(TRTiledMapTypeTRTiles);

    std::shared_ptr<TRMapOnlineTiledMap> copy = copyOfOnlineTiledMap(online);
    copyDisplayValues(online, *copy);
    copyDisplayValues(online, *this);
    copyRequestValues(online, *copy);
    setOnlineTiledMap(copy);

    setDownloadStatus(TRMapDownloadStatusPaused);
    bool hasShape = shape != nullptr;
    setEdgeShape(std::move(shape));
    setTileZoomLevels(zoomLevels);
    // Read back instead of using zoomLevels, because the setter drops levels outside the usable
    // range.
    KSIntegerSet levels = tileZoomLevels();
    if (!levels.isEmpty()) {
        // The range can only shrink. With a source range of 3 to 18, levels {5, 8, 12} give 5 to
        // 12, while levels {1, 12} give 3 to 12.
        setMinTileZoom(std::max<int32_t>(minTileZoom(), int32_t(levels.firstInteger())));
        setMaxTileZoom(std::min<int32_t>(maxTileZoom(), int32_t(levels.lastInteger())));
    }
    // Needs the edge shape and the final minimum zoom set above, since the region is aligned to
    // the tiles of that zoom. Without a shape the recorded region is left alone.
    if (hasShape)
        setRecordBoundingRegionWithType(boundingRegionWithTypeAtTileZoom(minTileZoom()));
    setDisplayModeMaskEnable(
        TRTiledMapDisplayModeDrawBounds | TRTiledMapDisplayModeMeticulousBoundary, true);
}

std::shared_ptr<TRMapOnlineTiledMap> TRMapDownloadTiledMap::onlineTiledMap() const {
    // Returns its own reference taken under the lock, so the caller's map stays alive even if
    // another thread replaces the source meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    return onlineTiledMap_;
}

void TRMapDownloadTiledMap::setOnlineTiledMap(std::shared_ptr<TRMapOnlineTiledMap> online) {
    std::lock_guard<std::mutex> lock(mutex_);
    onlineTiledMap_ = std::move(online);
}

KSIntegerSet TRMapDownloadTiledMap::tileZoomLevels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tileZoomLevels_;
}

void TRMapDownloadTiledMap::setTileZoomLevels(const KSIntegerSet* levels) {
    // A damaged or foreign row may name any number; a tile path holds
    // 32-bit columns and rows, and the walk shifts by level differences.
    KSIntegerSet usable;
    // Null counts as an empty set, so it clears the levels. The filtering works on a local set
    // before the lock is taken, which keeps the locked part down to the replacement.
    if (levels)
        levels->enumerateIntegersUsingBlock([&](int64_t level, bool*) {
            // Levels outside the range are dropped, not clamped: {-1, 0, 5} becomes {0, 5}.
            if (level >= 0 && level <= TRMapDownloadHighestTileZoom)
                usable.addInteger(level);
        });
    std::lock_guard<std::mutex> lock(mutex_);
    tileZoomLevels_.removeAllIntegers();
    tileZoomLevels_.addIntegersFromSet(&usable);
}

std::shared_ptr<KSImage> TRMapDownloadTiledMap::defaultIconImageForList() const {
    return TRBundleImageNamed("menu_icon_downloadmap");
}

std::string TRMapDownloadTiledMap::stringForTiledMapFormatType() const {
    return platform::Bundle::main()->localizedStringForKeyValueTable("TiledMap_Type_DownloadTiles",
                                                                     std::nullopt);
}

std::optional<std::string> TRMapDownloadTiledMap::downloadStatusDescription() const {
    const char* key = nullptr;
    switch (downloadStatus()) {
    case TRMapDownloadStatusStopped:
        key = "TiledMap_Download_Status_Stopped";
        break;
    case TRMapDownloadStatusDownloading:
        key = "TiledMap_Download_Status_Downloading";
        break;
    case TRMapDownloadStatusPaused:
        key = "TiledMap_Download_Status_Paused";
        break;
    case TRMapDownloadStatusFinished:
        key = "TiledMap_Download_Status_Finished";
        break;
    default:
        // An unknown status has no text; subtitleForList then falls back to the format name.
        return std::nullopt;
    }
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// A subtitle of the map's own wins, followed by the file size unless that is 0. Otherwise an
// unfinished map with a status shows, for example, "Paused - (<size> 42%)", and any other map
// shows its format name and size.
std::optional<std::string> TRMapDownloadTiledMap::subtitleForList() const {
    uint64_t size = fileSize();
    std::optional<std::string> own = subtitle();
    if (own && !own->empty()) {
        if (size == 0)
            return own;
        return *own + KSFormat(" - %@", TRStringFromDataSize(size));
    }
    bool finished = isFinished();
    std::string detail;
    if (!finished && isReadyForDownload()) {
        // The stored length is signed; without the clamp, a length of -1 would become
        // 18446744073709551615 in the unsigned cast.
        detail = KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(
                     uint64_t(std::max<int64_t>(downloadInfoInDAO().downloadedDataLength, 0)), 1, 0)
                     .value_or("");
        float progress = downloadProgress();
        // Leaves out the percentage both at 0 and at -1, which downloadProgress returns when there
        // is no estimate.
        if (progress > 0)
            detail += KSFormat(" %.0f%%", double(progress) * 100);
    } else {
        detail = KSFormat(
            "%@", KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(size, 1, 0)
                      .value_or(""));
    }
    std::string status = downloadStatusDescription().value_or("");
    if (!finished && !status.empty())
        return KSFormat("%@ - (%@)", status, detail);
    return KSFormat("%@ - %@", stringForTiledMapFormatType(), detail);
}

// ---- The tile store ----

std::shared_ptr<TRTiledMapDAO> TRMapDownloadTiledMap::newTiledDAO() const {
    std::optional<std::string> path = filePath();
    if (!path) {
        KSLogError("No file path for map: %@", title().value_or(""));
        return nullptr;
    }
    return TRTiledMapTRTilesDAO::initWithSqliteFilePath(*path);
}

std::shared_ptr<TRTiledMapTRTilesDAO> TRMapDownloadTiledMap::downloadDAO() const {
    // Gives null both when there is no store and when the store is of another kind, so callers
    // need just one test.
    return std::dynamic_pointer_cast<TRTiledMapTRTilesDAO>(tileDAO());
}

bool TRMapDownloadTiledMap::isReadyForDownload() const {
    std::shared_ptr<TRTiledMapTRTilesDAO> dao = downloadDAO();
    return dao && dao->isReadyForDownload();
}

bool TRMapDownloadTiledMap::prepareForDownload() {
    std::shared_ptr<TRTiledMapTRTilesDAO> dao = downloadDAO();
    if (!dao) {
        KSLogError("Can not create DAO when preparing for download.");
        return false;
    }
    // A local copy, so the pointer passed on stays valid and mutex_ is not held while the store
    // prepares.
    KSIntegerSet levels = tileZoomLevels();
    return dao->prepareForDownloadWithShapeZoomLevelsProjectionID(edgeShape().get(), &levels,
                                                                  projectionID());
}

void TRMapDownloadTiledMap::cleanAllDownloadInfos() {
    std::shared_ptr<TRTiledMapTRTilesDAO> dao = downloadDAO();
    if (!dao) {
        KSLogError("Can not clean up download DAO.");
        return;
    }
    dao->cleanUpDownload();
}

TRTiledMapDownloadInfo TRMapDownloadTiledMap::downloadInfoInDAO() const {
    std::shared_ptr<TRTiledMapTRTilesDAO> dao = downloadDAO();
    return dao ? dao->downloadInfo() : TRTiledMapDownloadInfo{};
}

// ---- Progress ----

float TRMapDownloadTiledMap::downloadProgress() const {
    // Results are 1 when finished, -1 when the expected count is unknown, and otherwise a share
    // capped at 0.99.
    if (isFinished())
        return 1;
    TRTiledMapDownloadInfo info = downloadInfoInDAO();
    // Also keeps the division below from dividing by zero.
    if (info.expectedTilesCount < 1)
        return -1;
    // Never 1 before the run has ended: the last tiles may still be in
    // flight when the counts reach the estimate.
    double share =
        double(info.downloadedTilesCount + info.failedTilesCount) / double(info.expectedTilesCount);
    // Failed tiles count as dealt with: 180 downloaded and 20 failed of 400 give 0.5. A low
    // estimate is capped too, so 450 of 400 gives 0.99, not 1.125.
    return float(std::min(share, 0.99));
}

std::shared_ptr<TRMapDownloadTiledMapProgressShape> TRMapDownloadTiledMap::progressShape() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return progressShape_;
}

// Brings the progress shape up to date, creating it on first use, and returns a map rect for the
// update: the whole shape when it is new or finished, otherwise what the shape's setter returns.
// Without an edge shape or a store the rect is null.
TRMapRect TRMapDownloadTiledMap::sychronizeProgressShape() {
    std::shared_ptr<TRMapShape> edge = edgeShape();
    if (!edge)
        return TRMapRectNull;
    auto shapeWithPath = [&](const TRTilePath& path, bool* created) {
        // Test and creation share one lock, so two threads cannot each create a shape. The lock
        // ends with the lambda, so the shape is updated outside it.
        std::lock_guard<std::mutex> lock(mutex_);
        *created = !progressShape_;
        if (!progressShape_)
            progressShape_ =
                TRMapDownloadTiledMapProgressShape::shapeWithEdgeShapeLastTilePathTileProjectionID(
                    edge, path, projectionID());
        return progressShape_;
    };
    bool created = false;
    if (isFinished()) {
        // The path only matters if the shape has to be created here; an existing shape ignores it,
        // and the completed flag does the rest.
        auto shape = shapeWithPath({-1, -1, 0}, &created);
        shape->setCompleted(true);
        return shape->boundingMapRect();
    }
    std::shared_ptr<TRTiledMapTRTilesDAO> dao = downloadDAO();
    if (!dao)
        return TRMapRectNull;
    TRTilePath last = dao->downloadInfo().lastDownloadedTilePathAtMaxZoomLevel;
    auto shape = shapeWithPath(last, &created);
    // A new shape was already built with this last path, so there is nothing to set.
    if (created)
        return shape->boundingMapRect();
    return shape->setLastTilePathUnderProjectionID(last, projectionID());
}

// ---- Geometry ----

TRMapRect TRMapDownloadTiledMap::boundingMapRectForProjection(TRMapProjectionID projection) const {
    std::shared_ptr<TRMapShape> edge = edgeShape();
    // With the meticulous boundary on, the bounds are those of the shape itself rather than the
    // base class's.
    if (edge && isMeticulousBoundaryEnable())
        return edge->boundingMapRectForProjection(projection);
    return TRMapOfflineTiledMap::boundingMapRectForProjection(projection);
}

TRCoordinateRegionWithType
TRMapDownloadTiledMap::boundingRegionWithTypeAtTileZoom(int32_t tileZoom) const {
    std::shared_ptr<TRMapShape> edge = edgeShape();
    if (!edge)
        return recordBoundingRegionWithType();
    TRMapProjectionID projection = projectionID();
    TRMapRect bounds = edge->boundingMapRectForProjection(projection);
    // A shape without bounds in this projection leaves nothing to align, so the recorded region
    // stands, as it does without a shape.
    if (TRMapRectIsNull(bounds))
        return recordBoundingRegionWithType();
    // The alignment takes a standard zoom, so the map's own tile zoom is converted first.
    TRMapRect aligned = TRMapRectAlignedToTiles(standardZoomForTileZoom(tileZoom), bounds);
    return TRCoordinateRegionWithTypeForMapRectInProjection(projection, edge->regionID(), aligned);
}

const TRItemClass& TRUserDownloadTiledMap::classObject() {
    static const TRItemClass cls{"TRUserDownloadTiledMap", &TRMapDownloadTiledMap::classObject(),
                                 &TRItemClassMake<TRUserDownloadTiledMap>};
    return cls;
}

void TRMapRegisterDownloadAndGISLayerItemClasses() {
    // The static's initializer runs once, so repeated or concurrent calls register the classes a
    // single time.
    static const bool registered = [] {
        bool ok = TRItemRegisterClassOfType(TRItemTypeDownloadTiledMap,
                                            TRUserDownloadTiledMap::classObject());
        // Unlike &&, &= still registers the GIS layer class when the first registration fails.
        ok &= TRItemRegisterClassOfType(TRItemTypeGISLayer, TRUserGISLayer::classObject());
        return ok;
    }();
    (void)registered;
}
