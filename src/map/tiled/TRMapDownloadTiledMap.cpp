#include "map/tiled/TRMapDownloadTiledMap.h"

#include <algorithm>

#include "foundation/format/KSMeasurementFormatter.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

// What the download and its source both show the same way.
void copyDisplayValues(const TRMapTiledMap& from, TRMapTiledMap& to) {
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

std::shared_ptr<TRMapOnlineTiledMap> copyOfOnlineTiledMap(const TRMapOnlineTiledMap& online) {
    std::shared_ptr<TRMapOnlineTiledMap> copy;
    if (online.itemClass().make)
        copy = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(online.itemClass().make());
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
    static const TRItemClass cls{"TRMapDownloadTiledMap", &TRMapOfflineTiledMap::classObject(),
                                 &TRItemClassMake<TRMapDownloadTiledMap>};
    return cls;
}

TRMapDownloadTiledMap::TRMapDownloadTiledMap() {
    setTiledMapType(TRTiledMapTypeTRTiles);
}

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
    if (shape)
        setRecordBoundingRegionWithType(shape->recordBoundingRegion(),
                                        shape->recordBoundingRegionType());
    setEdgeShape(std::move(shape));
    setTileZoomLevels(zoomLevels);
    if (zoomLevels && !zoomLevels->isEmpty()) {
        setMinTileZoom(std::max<int32_t>(minTileZoom(), int32_t(zoomLevels->firstInteger())));
        setMaxTileZoom(std::min<int32_t>(maxTileZoom(), int32_t(zoomLevels->lastInteger())));
    }
    setDisplayModeMaskEnable(
        TRTiledMapDisplayModeDrawBounds | TRTiledMapDisplayModeMeticulousBoundary, true);
}

std::shared_ptr<TRMapOnlineTiledMap> TRMapDownloadTiledMap::onlineTiledMap() const {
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
    std::lock_guard<std::mutex> lock(mutex_);
    tileZoomLevels_.removeAllIntegers();
    tileZoomLevels_.addIntegersFromSet(levels);
}

std::shared_ptr<KSImage> TRMapDownloadTiledMap::defaultIconImageForList() const {
    return TRBundleImageNamed("menu_icon_downloadmap");
}

const TRItemClass& TRUserDownloadTiledMap::classObject() {
    static const TRItemClass cls{"TRUserDownloadTiledMap", &TRMapDownloadTiledMap::classObject(),
                                 &TRItemClassMake<TRUserDownloadTiledMap>};
    return cls;
}

void TRMapRegisterDownloadAndGISLayerItemClasses() {
    static const bool registered = [] {
        bool ok = TRItemRegisterClassOfType(TRItemTypeDownloadTiledMap,
                                            TRUserDownloadTiledMap::classObject());
        ok &= TRItemRegisterClassOfType(TRItemTypeGISLayer, TRUserGISLayer::classObject());
        return ok;
    }();
    (void)registered;
}
