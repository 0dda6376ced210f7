/*
 * Provides what tiled maps share whatever the source of their tiles: zoom conversion, the lazily
 * built tile store, list and share texts, hit testing and field access. A standard zoom becomes a
 * tile zoom by adding shifts, and the result is checked against the map's zoom range before its
 * bounds are given out. Subclasses steer this through virtual methods such as newTiledDAO,
 * extraQueryZoomDelta and fileSize. One lock guards the store pointer and another the texts and
 * the edge shape, so building a store does not block readers of the texts.
 */
#include "map/tiled/TRMapTiledMap.h"

#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/tiles/TRTiledMapCache.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

std::string localized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

bool isKnownProjection(TRMapProjectionID projection) {
    return projection == 2 || projection == 3 || projection == 13857 || projection == 14326;
}

// Caches under 15 KiB hold the schema only.
constexpr uint64_t kSmallestCountedCache = 15 * 1024;

// Latitudes must be in order but longitudes only in range, so a region across the antimeridian,
// say west 170 and east -170, passes. A NaN edge fails its comparisons and is refused.
bool regionIsValidForShare(const TRCoordinateRegion& r) {
    return r.southwest.latitude >= -90 && r.southwest.latitude <= r.northeast.latitude &&
           r.northeast.latitude <= 90 && r.southwest.longitude >= -180 &&
           r.southwest.longitude <= 180 && r.northeast.longitude >= -180 &&
           r.northeast.longitude <= 180;
}

} // namespace

const char* TRTiledMapTypeNameKey(TRTiledMapType type) {
    switch (type) {
    case TRTiledMapTypeiOS:
        return "TiledMap_Type_iOS";
    case TRTiledMapTypeiOS5:
        return "TiledMap_Type_iOS5";
    case TRTiledMapTypeMBTiles:
        return "TiledMap_Type_MBTiles";
    case TRTiledMapTypeRMaps:
        return "TiledMap_Type_RMaps";
    case TRTiledMapTypeNaviComputer:
        return "TiledMap_Type_NaviComputer";
    case TRTiledMapTypeOSMDriod:
        return "TiledMap_Type_OSMDriod";
    case TRTiledMapTypeImage:
        return "TiledMap_Type_Image";
    case TRTiledMapTypeOnlineURL:
        return "TiledMap_Type_OnlineURL";
    case TRTiledMapTypeOnlineJS:
        return "TiledMap_Type_OnlineJS";
    case TRTiledMapTypeOnlineLUA:
        return "TiledMap_Type_OnlineLUA";
    case TRTiledMapTypeTRTiles:
        return "TiledMap_Type_TRTiles";
    default:
        return "TiledMap_Type_Unknown";
    }
}

const TRItemClass& TRMapTiledMap::classObject() {
    static const TRItemClass cls{"TRMapTiledMap", &TRMapOverlay::classObject(),
                                 &TRItemClassMake<TRMapTiledMap>};
    return cls;
}

// The region starts as the whole world. Virtual calls made here stop at this class, so a subclass
// that wants other defaults has to set them in its own constructor.
TRMapTiledMap::TRMapTiledMap() {
    setSelectable(false);
    setRenderFromNearbyLevelsEnbale(true);
    setRecordBoundingRegionWithType(TRCoordinateRegion{{-90, -180}, {90, 180}},
                                    TRCoordinateTypeReal);
    setCalloutCoordinate({{0, 0}, TRCoordinateTypeReal});
}

TRMapTiledMap::~TRMapTiledMap() = default;

// newTiledDAO runs with daoMutex_ held, so an override must not call tileDAO or invalidateTileDAO
// on the same map. When it returns null nothing is kept, and the next call tries again.
std::shared_ptr<TRTiledMapDAO> TRMapTiledMap::tileDAO() const {
    std::lock_guard<std::mutex> lock(daoMutex_);
    if (!tileDAO_)
        tileDAO_ = newTiledDAO();
    return tileDAO_;
}

// A caller that still holds the old pointer keeps that store alive; the swap just makes the next
// tileDAO build a new one.
void TRMapTiledMap::invalidateTileDAO() {
    std::shared_ptr<TRTiledMapDAO> dropped;
    {
        std::lock_guard<std::mutex> lock(daoMutex_);
        dropped.swap(tileDAO_);
    }
    // The store closes outside the lock: closing may wait for its queue.
}

int32_t TRMapTiledMap::screenScaleZoomShift() {
    return TRScreenIsHighDensity() ? -1 : 0;
}

// Standard 15 with a user delta of 1 on a high-density screen gives 15 + 1 - 1 = 15 when the store
// needs no shift. The marker 99 skips the sum, or it would turn into an ordinary level.
int32_t TRMapTiledMap::tileZoomForStandardZoom(int32_t standardZoom) const {
    if (standardZoom == TRTiledMapZoomUnmapped)
        return TRTiledMapZoomUnmapped;
    return standardZoom + userZoomDelta() + screenScaleZoomShift() + extraQueryZoomDelta();
}

// Subtracts the same three shifts, so it undoes tileZoomForStandardZoom as long as they have not
// changed in between. A subclass that overrides one of the two has to keep the other in step.
int32_t TRMapTiledMap::standardZoomForTileZoom(int32_t tileZoom) const {
    if (tileZoom == TRTiledMapZoomUnmapped)
        return TRTiledMapZoomUnmapped;
    return tileZoom - extraQueryZoomDelta() - userZoomDelta() - screenScaleZoomShift();
}

std::shared_ptr<KSIntegerSet>
TRMapTiledMap::tileZoomsForStandardZooms(const KSIntegerSet* zooms) const {
    if (!zooms)
        return nullptr;
    auto out = KSIntegerSet::integerSet();
    zooms->enumerateIntegersUsingBlock(
        [&](int64_t z, bool*) { out->addInteger(tileZoomForStandardZoom(int32_t(z))); });
    return out;
}

std::shared_ptr<KSIntegerSet>
TRMapTiledMap::standardZoomsForTileZooms(const KSIntegerSet* zooms) const {
    if (!zooms)
        return nullptr;
    auto out = KSIntegerSet::integerSet();
    zooms->enumerateIntegersUsingBlock(
        [&](int64_t z, bool*) { out->addInteger(standardZoomForTileZoom(int32_t(z))); });
    return out;
}

// The zoom range is inclusive at both ends and counted in tile zooms, hence the conversion first.
// With the default range of 0 to 20 the unmapped 99 gives the null rect.
TRMapRect TRMapTiledMap::boundingMapRectForStandardZoom(int32_t standardZoom) const {
    int32_t tileZoom = tileZoomForStandardZoom(standardZoom);
    if (tileZoom < minTileZoom() || tileZoom > maxTileZoom())
        return TRMapRectNull;
    return boundingMapRect();
}

uint64_t TRMapTiledMap::cacheSize() const {
    uint64_t cacheID = this->cacheID();
    if (cacheID == 0)
        return 0;
    uint64_t size = TRTiledMapCache::cacheSizeOfID(cacheID);
    // Exactly 15360 bytes count; anything below reads as 0, so the list shows no size for a cache
    // without tiles.
    return size < kSmallestCountedCache ? 0 : size;
}

// Asks for the file alone, so it can be true while cacheSize gives 0.
bool TRMapTiledMap::cacheFileExists() const {
    return TRTiledMapCache::existCacheOfID(cacheID());
}

std::string TRMapTiledMap::stringForTiledMapFormatType() const {
    return localized(TRTiledMapTypeNameKey(tiledMapType()));
}

std::optional<std::string> TRMapTiledMap::subtitleForList() const {
    std::optional<std::string> own = subtitle();
    if (own && !own->empty())
        return own;
    // Turns 0 into no text, so an unknown size drops out of the line instead of showing as zero.
    auto sizeText = [](uint64_t bytes) -> std::optional<std::string> {
        if (bytes == 0)
            return std::nullopt;
        return KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(bytes, 1, 0);
    };
    std::string type = stringForTiledMapFormatType();
    std::optional<std::string> file = sizeText(fileSize());
    std::optional<std::string> cache = sizeText(cacheSize());
    if (file && cache)
        return KSFormat("%@ - %@ (%@)", type, *file, *cache);
    if (file)
        return KSFormat("%@ - %@", type, *file);
    if (cache)
        return KSFormat("%@ - (%@)", type, *cache);
    return type;
}

std::vector<std::pair<std::string, std::string>> TRMapTiledMap::propertiesForShare() const {
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(localized("Detail_Title_TiledMap_Type"), stringForTiledMapFormatType());
    rows.emplace_back(localized("Detail_Title_TiledMap_MinZoom"), KSFormat("%d", minTileZoom()));
    rows.emplace_back(localized("Detail_Title_TiledMap_MaxZoom"), KSFormat("%d", maxTileZoom()));
    TRCoordinateRegion r = recordBoundingRegion();
    // The type and zoom rows are kept even when the region is not valid; just the four edge rows
    // are left out.
    if (!regionIsValidForShare(r))
        return rows;
    for (auto& row : regionEdgeRows(r))
        rows.push_back(std::move(row));
    return rows;
}

// North and east come from the northeast corner, south and west from the southwest one. The format
// is read once, so the four rows agree even if the setting changes meanwhile. An edge for which
// the formatter gives no text keeps its row with an empty value.
std::vector<std::pair<std::string, std::string>>
TRMapTiledMap::regionEdgeRows(const TRCoordinateRegion& r) {
    TRCoordinateFormat format = TRSettingsDAO::sharedDAO().latlngFormat();
    auto lat = [&](TRLocationCoordinate c) {
        return TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(c, format,
                                                                                         true)
            .value_or("");
    };
    auto lng = [&](TRLocationCoordinate c) {
        return TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(c, format,
                                                                                          true)
            .value_or("");
    };
    return {{localized("Detail_Title_RegionN"), lat(r.northeast)},
            {localized("Detail_Title_RegionE"), lng(r.northeast)},
            {localized("Detail_Title_RegionS"), lat(r.southwest)},
            {localized("Detail_Title_RegionW"), lng(r.southwest)}};
}

std::string TRMapTiledMap::formatedSimpleDescription() const {
    std::string text = titleForList();
    text += "\n" + stringForTiledMapFormatType();
    text += KSFormat(", %@: %d ~ %d", localized("Detail_Title_TiledMap_ZoomLevel"), minTileZoom(),
                     maxTileZoom());
    return text;
}

bool TRMapTiledMap::contentThumbnailShouldLoadFromDB() const {
    if (recordBoundingRegionType() == TRCoordinateTypeInvalid)
        return true;
    return GISLayerID() != 0;
}

// Compares bounding rectangles, not tile content, so a spot without tiles inside the bounds still
// hits. Snapping gets no hit at all. joint may be null and is written only on a hit.
bool TRMapTiledMap::intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
    const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
    const platform::Dictionary* options) const {
    (void)zoomScale;
    if (TRMapItemInteractModeOfOptions(options) == TRMapItemInteractModeSnap)
        return false;
    TRMapRect bounds = boundingMapRectForProjection(projection);
    if (TRMapRectIsNull(bounds) || !TRMapRectIntersectsRect(bounds, rect))
        return false;
    if (joint)
        *joint = TRMapOverlayJointInRect(bounds, rect);
    return true;
}

// Returns a copy made under the lock, so the caller can go on using it while another thread sets a
// new text. The other text getters work alike.
std::optional<std::string> TRMapTiledMap::version() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return version_;
}

void TRMapTiledMap::setVersion(std::optional<std::string> version) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    version_ = std::move(version);
}

std::optional<std::string> TRMapTiledMap::tileType() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return tileType_;
}

void TRMapTiledMap::setTileType(std::optional<std::string> type) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    tileType_ = std::move(type);
}

// A const getter that may write: an unknown stored id is replaced when it is read, which is why
// the field is mutable.
TRMapProjectionID TRMapTiledMap::projectionID() const {
    TRMapProjectionID projection = projectionID_.load();
    if (isKnownProjection(projection))
        return projection;
    // Stored ids from older versions (0, 4326, ...) mean web Mercator; the
    // map keeps the corrected id. A concurrent setter wins.
    projectionID_.compare_exchange_strong(projection, 13857);
    // Loads again instead of returning 13857, because the exchange fails when another thread has
    // stored a different id since the first load; that newer id is then the answer.
    return projectionID_.load();
}

std::optional<std::string> TRMapTiledMap::installMessage() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return installMessage_;
}

void TRMapTiledMap::setInstallMessage(std::optional<std::string> message) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    installMessage_ = std::move(message);
}

std::optional<std::string> TRMapTiledMap::installMessageButtonTitle() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return installMessageButtonTitle_;
}

void TRMapTiledMap::setInstallMessageButtonTitle(std::optional<std::string> title) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    installMessageButtonTitle_ = std::move(title);
}

std::optional<std::string> TRMapTiledMap::installMessageButtonLink() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return installMessageButtonLink_;
}

void TRMapTiledMap::setInstallMessageButtonLink(std::optional<std::string> link) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    installMessageButtonLink_ = std::move(link);
}

// The lock guards the pointer, not the shape: the caller shares the object with the map.
std::shared_ptr<TRMapShape> TRMapTiledMap::edgeShape() const {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    return edgeShape_;
}

void TRMapTiledMap::setEdgeShape(std::shared_ptr<TRMapShape> shape) {
    std::lock_guard<std::mutex> lock(fieldMutex_);
    edgeShape_ = std::move(shape);
}

// safeDisplayMode and the flag getters read the atomic copy, so a change of mode has to pass
// through here, or render threads go on with the old flags.
void TRMapTiledMap::setDisplayMode(TRMapItemDisplayMode mode) {
    TRMapOverlay::setDisplayMode(mode);
    displayModeCopy_.store(mode);
}

std::string TRMapTiledMap::debugDescription() const {
    std::string text = TRMapOverlay::debugDescription();
    // Takes off the last character of the base text, its closing brace, which the return adds
    // again after this class's block. The base text must not be empty, as pop_back on an empty
    // string is undefined.
    text.pop_back();
    std::string lines =
        KSFormat("\ttype: %u\n\tprojection: %u\n\tzoom: %d ~ %d (user delta %d)\n\toffset: %d, %d\n"
                 "\talpha: %.2f\n\tbackground: 0x%08X\n\tz-order: %d\n",
                 unsigned(tiledMapType()), unsigned(projectionID()), minTileZoom(), maxTileZoom(),
                 userZoomDelta(), xOffset(), yOffset(), double(alpha()),
                 unsigned(backgroundColor()), zOrder());
    return text + debugBlock("TRMapTiledMap", lines) + "\n}";
}
