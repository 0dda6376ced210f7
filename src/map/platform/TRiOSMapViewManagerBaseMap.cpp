// The base map of our platform map: the layer types with their options,
// the configured tiled map drawn as the map's own ground (with a quiet word
// when its tiles cannot be fetched), the world layer while the ground is
// switched off, and the switch of the map projection with everything on
// the map moved into it.

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/net/URLSession.h"
#include "foundation/runtime/KSRuntime.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSCurrentPositionAnnotationView.h"
#include "map/platform/TRiOSMapView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/render/TRiOSTiledMapRender.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDAO.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace {

constexpr int64_t kBaseMapTypeTerrain = 3;
constexpr int64_t kBaseMapTypeOff = 4;
constexpr uint32_t kBaseMapOption3DGround = 0x1;
constexpr uint32_t kBaseMapOptionTraffic = 0x2;
constexpr uint32_t kBaseMapOptionMuted = 0x8;
constexpr uint32_t kBaseMapOptionNoPointsOfInterest = 0x10;
constexpr uint32_t kBaseMapOptionForcedLight = 0x20;

bool baseMapIsSupportedProjection(TRMapProjectionID projection) {
    return projection == 2 || projection == 3 || projection == TRMapProjectionIDWebMercator ||
           projection == 14326;
}

// Stages of the fetches of one ground.
constexpr int kBaseMapFetchNothingYet = 0;
constexpr int kBaseMapFetchNoticeShown = 1;
constexpr int kBaseMapFetchTileArrived = 2;
// The draws whose tiles failed that are kept to be asked again; past it the
// whole ground is drawn again instead.
constexpr size_t kBaseMapFailedDrawsKept = 256;
// Seconds between two askings again of failed tiles after moves.
constexpr double kBaseMapAskAgainInterval = 1;

// A fetch that failed because the tile server could not be reached at all
// (no network, no such host, nothing listening, no answer in time),
// answered with an error instead of tiles (refused, forbidden, a failure
// of its own), or with something that is no picture (the sign-in page a
// hotel's or a train's network serves for every address), as opposed to a
// tile it does not have (404), which a server answers for places it has no
// map of.
bool baseMapIsNoticeWorthyError(const KSError& error) {
    if (error.domain() == TRTiledMapDAOErrorDomain)
        return error.code() == TRTiledMapDAOErrorNotAnImage;
    if (error.domain() == TRDownloadMapTileErrorDomain)
        return error.code() == TRDownloadMapTileErrorWaitTimeOut ||
               error.code() == TRDownloadMapTileErrorIssuedRequest ||
               error.code() == TRDownloadMapTileErrorIssuedServer ||
               error.code() == TRDownloadMapTileErrorInvalidImage;
    if (error.domain() != net::URLErrorDomain)
        return false;
    switch (error.code()) {
    case net::URLErrorTimedOut:
    case net::URLErrorCannotFindHost:
    case net::URLErrorCannotConnectToHost:
    case net::URLErrorNetworkConnectionLost:
    case net::URLErrorDNSLookupFailed:
    case net::URLErrorNotConnectedToInternet:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<platform::OverlayRenderer>
baseMapRendererFor(const std::shared_ptr<TRMapTiledMap>& map) {
    if (!map)
        return nullptr;
    auto renderer = std::make_shared<TRiOSTiledMapRender>(map);
    // Tiles arriving from the stores redraw the ground like any overlay.
    std::weak_ptr<platform::OverlayRenderer> weakRenderer = renderer;
    renderer->setRedrawHandler([weakRenderer](const TRMapRect& rect, double zoomScale) {
        if (auto strong = weakRenderer.lock())
            strong->setNeedsDisplayInMapRectZoomScale(rect, zoomScale);
    });
    return renderer;
}

} // namespace

struct TRiOSMapViewManager::BaseMapFetchWatch {
    std::atomic<int> stage{kBaseMapFetchNothingYet};
    std::mutex mutex;
    // The draws (map rect, zoom scale) whose tiles failed and have not been
    // asked again since; a null rect stands for the whole ground.
    std::vector<std::pair<TRMapRect, double>> failedDraws;

    void noteFailedDraw(const TRMapRect& mapRect, double zoomScale) {
        std::lock_guard lock(mutex);
        if (!failedDraws.empty() && TRMapRectIsNull(failedDraws.front().first))
            return;
        if (failedDraws.size() >= kBaseMapFailedDrawsKept || TRMapRectIsNull(mapRect)) {
            failedDraws.assign(1, {TRMapRectNull, 0});
            return;
        }
        failedDraws.emplace_back(mapRect, zoomScale);
    }
    bool hasFailedDraws() {
        std::lock_guard lock(mutex);
        return !failedDraws.empty();
    }
    std::vector<std::pair<TRMapRect, double>> takeFailedDraws() {
        std::lock_guard lock(mutex);
        return std::exchange(failedDraws, {});
    }
};

// ---- Layer types and options ----

int64_t TRiOSMapViewManager::drawnLayerTypeForLayerType(int64_t layerType) const {
    if (layerType < 1 || layerType > kBaseMapTypeTerrain)
        return layerType;
    const TRBaseMapConfiguration& configuration = baseMapConfiguration();
    if (configuration.sourceForLayerType(layerType) || !configuration.sourceForLayerType(0))
        return layerType;
    return 0;
}

int64_t TRiOSMapViewManager::requestedMapTileLayerType() const {
    return m_requestedLayerType >= 0 ? m_requestedLayerType : mapTileLayerType();
}

void TRiOSMapViewManager::setMapTileLayerTypeWithOption(int64_t layerType, uint32_t option) {
    // A request for the type drawn in place of the one chosen (an option
    // changed, the road map picked while it stands in for satellite) keeps
    // the choice: a ground the configuration names later is then drawn.
    if (m_requestedLayerType < 0 || drawnLayerTypeForLayerType(m_requestedLayerType) != layerType)
        m_requestedLayerType = layerType;
    // What the settings or a menu choose is drawn: a type without a ground
    // of its own is the road map, and the menus name it so.
    layerType = drawnLayerTypeForLayerType(layerType);
    const int64_t oldType = mapTileLayerType();
    const uint32_t oldOption = mapTileLayerOption();
    TRMapViewManager::setMapTileLayerTypeWithOption(layerType, option);
    if (layerType == oldType && option == oldOption) {
        // A map just made draws the ground of the type it starts with.
        if (m_baseTiledMapLayerType < 0)
            showBaseMapOfLayerType(layerType);
        return;
    }
    if (oldType == kBaseMapTypeOff && layerType != kBaseMapTypeOff) {
        if (m_worldLayer)
            removeItemAnimated(m_worldLayer, false);
        m_worldLayer.reset();
        hideBaseMapCredits(false);
    } else if (layerType == kBaseMapTypeOff && oldType != kBaseMapTypeOff) {
        if (!m_worldLayer)
            m_worldLayer = std::make_shared<TRMapWorldLayer>();
        addItemSelectedAnimated(m_worldLayer, false, false);
        hideBaseMapCredits(true);
    }
    if (((option ^ oldOption) & kBaseMapOptionForcedLight) && m_mkMapView)
        m_mkMapView->setOverrideUserInterfaceStyle((option & kBaseMapOptionForcedLight)
                                                       ? platform::UserInterfaceStyle::Light
                                                       : platform::UserInterfaceStyle::Unspecified);
    showBaseMapOfLayerType(layerType);
    const auto marker = currentUserPositionAnnotation();
    if (marker && m_mkMapView && layerType != kBaseMapTypeOff) {
        if (auto view = std::dynamic_pointer_cast<TRiOSCurrentPositionAnnotationView>(
                m_mkMapView->viewForAnnotation(marker)))
            view->setAccuracyCircleStyle(layerType == 1 || layerType == 2 ? 2 : 1);
    }
    // Our map's compass can be switched off, so layoutLogo leaves the credit
    // line where the map put it.
    if (auto map = std::dynamic_pointer_cast<TRiOSMapView>(m_mkMapView))
        map->layoutLogo();
    if (delegate())
        delegate()->mapDidChangedTileLayerTypeOrOption(*this);
}

void TRiOSMapViewManager::showBaseMapOfLayerType(int64_t layerType) {
    // Terrain has no ground of its own: the one drawn stays.
    if (layerType == kBaseMapTypeTerrain || !m_mkMapView)
        return;
    if (layerType == m_baseTiledMapLayerType)
        return;
    m_baseTiledMapLayerType = layerType;
    // Switched off, the world layer is the ground.
    m_baseTiledMap = layerType == kBaseMapTypeOff
                         ? nullptr
                         : baseMapConfiguration().newTiledMapForLayerType(layerType);
    std::shared_ptr<platform::OverlayRenderer> renderer = baseMapRendererFor(m_baseTiledMap);
    watchBaseMapFetches(renderer);
    m_mkMapView->setBaseRenderer(renderer);
    std::optional<TRBaseMapSource> source =
        m_baseTiledMap ? baseMapConfiguration().sourceForLayerType(layerType) : std::nullopt;
    m_mkMapView->setAttributionText(source ? source->attribution : std::string());
}

void TRiOSMapViewManager::watchBaseMapFetches(
    const std::shared_ptr<platform::OverlayRenderer>& renderer) {
    // A new ground starts quiet: what was said of the last one is taken
    // back, and its late fetches say nothing.
    if (m_baseMapFetchWatch) {
        m_baseMapFetchWatch.reset();
        if (m_mkMapView)
            m_mkMapView->setBaseMapNoticeText(std::string());
    }
    auto tiled = std::dynamic_pointer_cast<TRiOSTiledMapRender>(renderer);
    if (!tiled)
        return;
    auto watch = std::make_shared<BaseMapFetchWatch>();
    m_baseMapFetchWatch = watch;
    std::weak_ptr<TRMapViewManager> owner = weak_from_this();
    // Called on the fetching workers for every tile: only the failure that
    // turns the notice on and the tiles that come while failed draws wait
    // to be asked again go to the main thread.
    tiled->setFetchHandler([watch, owner](const KSError& error, const TRMapRect& mapRect,
                                          double zoomScale) {
        bool shown = false;
        if (error) {
            if (!baseMapIsNoticeWorthyError(error))
                return;
            watch->noteFailedDraw(mapRect, zoomScale);
            if (watch->stage.exchange(kBaseMapFetchNoticeShown) == kBaseMapFetchNoticeShown)
                return;
            KSLog("The base map's tiles can not be fetched: %@", error);
            shown = true;
        } else if (watch->stage.exchange(kBaseMapFetchTileArrived) != kBaseMapFetchNoticeShown &&
                   !watch->hasFailedDraws()) {
            return;
        }
        KSDispatchAsyncOnMainThread([watch, owner, shown] {
            if (auto self = std::static_pointer_cast<TRiOSMapViewManager>(owner.lock()))
                self->showBaseMapNotice(watch, shown);
        });
    });
}

void TRiOSMapViewManager::showBaseMapNotice(const std::shared_ptr<BaseMapFetchWatch>& watch,
                                            bool shown) {
    if (watch != m_baseMapFetchWatch || !m_mkMapView)
        return;
    if (shown) {
        m_mkMapView->setBaseMapNoticeText(platform::Bundle::main()->localizedStringForKeyValueTable(
            "OnMap_BaseMap_Tiles_Unreachable_MSG", std::nullopt));
        return;
    }
    // A tile came: the server answers again, unless another failure has
    // turned the notice back on meanwhile.
    if (watch->stage.load() != kBaseMapFetchNoticeShown)
        m_mkMapView->setBaseMapNoticeText(std::string());
    askFailedBaseMapTilesAgain();
}

void TRiOSMapViewManager::askFailedBaseMapTilesAgainAfterMove() {
    if (!m_baseMapFetchWatch || !m_baseMapFetchWatch->hasFailedDraws() ||
        m_failedBaseMapTilesAskPending)
        return;
    const double since = platform::monotonicSeconds() - m_failedBaseMapTilesAskedAt;
    if (since >= kBaseMapAskAgainInterval) {
        askFailedBaseMapTilesAgain();
        return;
    }
    m_failedBaseMapTilesAskPending = true;
    std::weak_ptr<TRMapViewManager> owner = weak_from_this();
    platform::DispatchQueue::main()->after(kBaseMapAskAgainInterval - since, [owner] {
        if (auto self = std::static_pointer_cast<TRiOSMapViewManager>(owner.lock())) {
            self->m_failedBaseMapTilesAskPending = false;
            self->askFailedBaseMapTilesAgainAfterMove();
        }
    });
}

void TRiOSMapViewManager::askFailedBaseMapTilesAgain() {
    if (!m_baseMapFetchWatch || !m_mkMapView)
        return;
    m_failedBaseMapTilesAskedAt = platform::monotonicSeconds();
    // The tiles that failed were drawn empty and would stay so over the
    // same view; drawn again, they are asked for again.
    for (const auto& [mapRect, zoomScale] : m_baseMapFetchWatch->takeFailedDraws())
        m_mkMapView->setNeedsDisplayInMapRectZoomScale(mapRect, zoomScale);
}

void TRiOSMapViewManager::hideBaseMapCredits(bool hide) {
    if (auto map = std::dynamic_pointer_cast<TRiOSMapView>(m_mkMapView))
        map->hideSystemCopyrightAndLogo(hide);
    else if (m_mkMapView)
        m_mkMapView->attributionLabel()->setHidden(hide);
}

const TRBaseMapConfiguration& TRiOSMapViewManager::baseMapConfiguration() const {
    if (!m_baseMapConfiguration) {
        KSError error;
        m_baseMapConfiguration = TRBaseMapConfiguration::homeConfiguration(&error);
        if (error)
            KSLogError("The base maps are not read: %@", error.description());
    }
    return *m_baseMapConfiguration;
}

void TRiOSMapViewManager::setBaseMapConfiguration(TRBaseMapConfiguration configuration) {
    m_baseMapConfiguration = std::move(configuration);
    const int64_t shown = m_baseTiledMapLayerType;
    m_baseTiledMapLayerType = -1;
    // The type chosen is drawn when the new configuration has a ground for
    // it, else the road map.
    if (const int64_t drawn = drawnLayerTypeForLayerType(requestedMapTileLayerType());
        drawn != mapTileLayerType()) {
        setMapTileLayerTypeWithOption(drawn, mapTileLayerOption());
        return;
    }
    // The ground of the type shown now, or of the last one shown while the
    // type is terrain.
    showBaseMapOfLayerType(
        mapTileLayerType() == kBaseMapTypeTerrain && shown >= 0 ? shown : mapTileLayerType());
}

bool TRiOSMapViewManager::supportOptionOfMapTileLayer(uint32_t option, int64_t layerType) const {
    if (option == kBaseMapOptionForcedLight) {
        const platform::Window* window = m_mkMapView ? m_mkMapView->window() : nullptr;
        return window && platform::hostUserInterfaceStyle() == platform::UserInterfaceStyle::Dark;
    }
    switch (layerType) {
    case 0:
        return option == kBaseMapOption3DGround || option == kBaseMapOptionTraffic ||
               option == kBaseMapOptionMuted || option == kBaseMapOptionNoPointsOfInterest;
    case 1:
        return option == kBaseMapOption3DGround;
    case 2:
        return option == kBaseMapOption3DGround || option == kBaseMapOptionTraffic ||
               option == kBaseMapOptionNoPointsOfInterest;
    case kBaseMapTypeOff:
        return option == kBaseMapOption3DGround;
    default:
        return false;
    }
}

bool TRiOSMapViewManager::isViewing3DGround() const {
    return supportOptionOfMapTileLayer(kBaseMapOption3DGround, mapTileLayerType()) &&
           (mapTileLayerOption() & kBaseMapOption3DGround) != 0;
}

std::optional<std::vector<int64_t>> TRiOSMapViewManager::allAvailableLayerTypes() const {
    // Terrain is not offered, nor a type that would draw the road map
    // again under another name.
    std::vector<int64_t> types{0};
    for (int64_t type : {1, 2})
        if (drawnLayerTypeForLayerType(type) == type)
            types.push_back(type);
    types.push_back(kBaseMapTypeOff);
    return types;
}

std::optional<std::string>
TRiOSMapViewManager::localizedTitleForTiledLayerOfType(int64_t type) const {
    static const char* const keys[] = {"Layers_iOS_RoadMap", "Layers_iOS_SatelliteMap",
                                       "Layers_iOS_Hybrid", "Layers_iOS_Terrain",
                                       "Layers_iOS_Disable"};
    if (type < 0 || type > kBaseMapTypeOff)
        return std::nullopt;
    return platform::Bundle::main()->localizedStringForKeyValueTable(keys[type], std::nullopt);
}

// ---- Projection ----

TRMapProjectionID TRiOSMapViewManager::mapProjectionForTileLayerTypeRoadMap() const {
    if (!dataSource())
        return TRMapProjectionIDWebMercator;
    if (uint32_t custom = dataSource()->customSystemMapProjectionIDForMap(
            const_cast<TRiOSMapViewManager&>(*this)))
        return custom;
    return dataSource()->maybeUsingInChina() ? 3 : TRMapProjectionIDWebMercator;
}

TRMapProjectionID TRiOSMapViewManager::mapProjectionForCurrentMapTileLayer() const {
    return mapTileLayerType() == kBaseMapTypeOff ? 0 : mapProjectionForTileLayerTypeRoadMap();
}

void TRiOSMapViewManager::setMapProjectionID(TRMapProjectionID projection) {
    if (!baseMapIsSupportedProjection(projection)) {
        const TRMapProjectionID roadMap = mapProjectionForTileLayerTypeRoadMap();
        KSLogError("Try to set map projection to %@, which is not supported. reset to %@ instead.",
                   (unsigned long)projection, (unsigned long)roadMap);
        projection = roadMap;
    }
    const TRCoordinate2D centre = centerCoordinateWithType();
    const TRMapProjectionID old = mapProjectionID();
    TRMapViewManager::setMapProjectionID(projection);
    if (mapProjectionID() == old || !m_mkMapView)
        return;
    // Each annotation works its shown coordinate out again in the new
    // projection when its record coordinate is set; the map moves its view.
    for (const auto& view : m_mkMapView->workingAnnotationViews()) {
        std::shared_ptr<TRMapAnnotation> annotation = view ? view->annotation() : nullptr;
        if (!annotation)
            continue;
        const TRCoordinate2D record = annotation->recordCoordinate2D();
        annotation->setRecordCoordinateRecordType(record.latlng, record.type);
    }
    std::weak_ptr<platform::MapView> weakMap = m_mkMapView;
    KSDispatchAsyncOnMainThread([weakMap, projection] {
        auto map = weakMap.lock();
        if (!map)
            return;
        // Overlays come back with renderers made for the new projection.
        for (auto level :
             {platform::MapOverlayLevel::AboveRoads, platform::MapOverlayLevel::AboveLabels}) {
            const auto overlays = map->overlaysInLevel(level);
            map->removeOverlays(overlays);
            for (const auto& overlay : overlays)
                if (auto layer = std::dynamic_pointer_cast<TRMapGISLayer>(overlay))
                    layer->reloadAllFeaturesForProjectionIDSkipIfPossible(projection, true);
            map->addOverlaysLevel(overlays, level);
        }
    });
    if (TRLocationCoordinateIsValid(centre.latlng))
        panToCoordinateKeepAutoCenterAnimated(TRCoordinateForProjection(centre.type, projection, 0,
                                                                        centre.latlng.latitude,
                                                                        centre.latlng.longitude),
                                              true, false);
}
