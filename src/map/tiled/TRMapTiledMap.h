#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/collections/KSIntegerSet.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRMapOverlay.h"

class KSImage;
class KSSqliteDatabase;
class TRMapShape;
class TRTiledMapDAO;

// Tiled-map types (t_tiled_map.type): where the tiles come from.
using TRTiledMapType = uint16_t;
inline constexpr TRTiledMapType TRTiledMapTypeUnknown = 0;
inline constexpr TRTiledMapType TRTiledMapTypeiOS = 1;
inline constexpr TRTiledMapType TRTiledMapTypeiOS5 = 2;
inline constexpr TRTiledMapType TRTiledMapTypeMBTiles = 3;
inline constexpr TRTiledMapType TRTiledMapTypeRMaps = 4;
inline constexpr TRTiledMapType TRTiledMapTypeNaviComputer = 5;
inline constexpr TRTiledMapType TRTiledMapTypeOSMDriod = 6;
inline constexpr TRTiledMapType TRTiledMapTypeImage = 10;
inline constexpr TRTiledMapType TRTiledMapTypeOnlineURL = 100;
inline constexpr TRTiledMapType TRTiledMapTypeOnlineJS = 101;
inline constexpr TRTiledMapType TRTiledMapTypeOnlineLUA = 102;
inline constexpr TRTiledMapType TRTiledMapTypeTRTiles = 200;

// The localization key of a type's name; "TiledMap_Type_Unknown" for codes
// outside the table.
const char* TRTiledMapTypeNameKey(TRTiledMapType type);

// Display-mode bits of tiled maps.
inline constexpr TRMapItemDisplayMode TRTiledMapDisplayModeLocal = 1;
inline constexpr TRMapItemDisplayMode TRTiledMapDisplayModeDrawBounds = 2;
inline constexpr TRMapItemDisplayMode TRTiledMapDisplayModeMeticulousBoundary = 4;
inline constexpr TRMapItemDisplayMode TRTiledMapDisplayModeInvertColor = 8;
inline constexpr TRMapItemDisplayMode TRTiledMapDisplayModeRenderFromNearbyLevels = 16;

// Conversion of fetched tiles before they enter the tile cache.
inline constexpr uint16_t TRTileFormatConversionNone = 0;
inline constexpr uint16_t TRTileFormatConversionPNG = 1;
inline constexpr uint16_t TRTileFormatConversionJPEG10 = 10;
inline constexpr uint16_t TRTileFormatConversionJPEG30 = 30;
inline constexpr uint16_t TRTileFormatConversionJPEG50 = 50;
inline constexpr uint16_t TRTileFormatConversionJPEG70 = 70;
inline constexpr uint16_t TRTileFormatConversionJPEG90 = 90;

// The tile zoom of a zoom level outside every range: mapped to itself.
inline constexpr int32_t TRTiledMapZoomUnmapped = 99;

// The base of every tiled map: a map overlay covered with square tiles
// that its tile store delivers. Render threads read the fields while the
// main thread edits them, so numbers are atomics and texts sit under a
// small lock.
class TRMapTiledMap : public TRMapOverlay, public TRContentThumbnailSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    TRMapTiledMap();
    ~TRMapTiledMap() override;

    // ---- The tile store ----

    // Built by newTiledDAO on first use, under the map's lock.
    std::shared_ptr<TRTiledMapDAO> tileDAO() const;
    // Dropped under the map's lock; the next tileDAO builds a new one.
    void invalidateTileDAO();
    // None in the base.
    virtual std::shared_ptr<TRTiledMapDAO> newTiledDAO() const { return nullptr; }
    // The zoom shift the tile store needs; 0 in the base.
    virtual int32_t extraQueryZoomDelta() const { return 0; }

    // ---- Zoom ----

    // -1 on a high-density main screen (scale above 1.5), else 0.
    static int32_t screenScaleZoomShift();
    // standard + userZoomDelta + screen shift + extraQueryZoomDelta; 99 maps
    // to 99.
    virtual int32_t tileZoomForStandardZoom(int32_t standardZoom) const;
    virtual int32_t standardZoomForTileZoom(int32_t tileZoom) const;
    // The same for each member; null gives null.
    std::shared_ptr<KSIntegerSet> tileZoomsForStandardZooms(const KSIntegerSet* zooms) const;
    std::shared_ptr<KSIntegerSet> standardZoomsForTileZooms(const KSIntegerSet* zooms) const;
    // The bounding map rect when the standard zoom's tile zoom lies in the
    // zoom range, else the null rect.
    virtual TRMapRect boundingMapRectForStandardZoom(int32_t standardZoom) const;

    // ---- Caching and sizes ----

    // Seconds a cached tile stays valid: > 0 age limit, 0 no cache, < 0
    // never expires. 0 in the base.
    virtual int32_t validDuration() const { return 0; }
    // Names the map's tile cache: the item id.
    virtual uint64_t cacheID() const { return itemID(); }
    // Whether the server counts rows from the south; NO in the base.
    virtual bool invertYIndex() const { return false; }
    // Bytes of the source file; 0 in the base.
    virtual uint64_t fileSize() const { return 0; }
    // Bytes of the tile cache; 0 for cache id 0 and for files under 15 KiB.
    uint64_t cacheSize() const;
    bool cacheFileExists() const;

    // ---- Texts ----

    virtual std::string stringForTiledMapFormatType() const;
    std::optional<std::string> subtitleForList() const override;
    // The share rows: (localized title, value) in order.
    virtual std::vector<std::pair<std::string, std::string>> propertiesForShare() const;
    virtual std::string formatedSimpleDescription() const;

    // ---- Item roles ----

    std::shared_ptr<KSImage> contentThumbnailForSize(double width, double height) const override;
    bool contentThumbnailShouldLoadFromDB() const override;
    bool intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        const TRMapRect& rect, double zoomScale, TRMapProjectionID projection, TRMapPoint* joint,
        const platform::Dictionary* options) const override;

    // ---- Fields ----

    TRTiledMapType tiledMapType() const { return tiledMapType_.load(); }
    void setTiledMapType(TRTiledMapType type) { tiledMapType_.store(type); }
    std::optional<std::string> version() const;
    void setVersion(std::optional<std::string> version);
    std::optional<std::string> tileType() const;
    void setTileType(std::optional<std::string> type);
    // 2, 3, 13857 or 14326; any other stored value reads (and is kept) as
    // 13857.
    TRMapProjectionID projectionID() const;
    void setProjectionID(TRMapProjectionID projection) { projectionID_.store(projection); }
    double tileWidth() const { return tileWidth_.load(); }
    double tileHeight() const { return tileHeight_.load(); }
    void setTileSize(double width, double height) {
        tileWidth_.store(width);
        tileHeight_.store(height);
    }
    int32_t zOrder() const { return zOrder_.load(); }
    void setZOrder(int32_t order) { zOrder_.store(order); }
    // Map points; positive x moves the imagery east, positive y north.
    int32_t xOffset() const { return xOffset_.load(); }
    void setXOffset(int32_t offset) { xOffset_.store(offset); }
    int32_t yOffset() const { return yOffset_.load(); }
    void setYOffset(int32_t offset) { yOffset_.store(offset); }
    float scale() const { return scale_.load(); }
    void setScale(float scale) { scale_.store(scale); }
    float alpha() const { return alpha_.load(); }
    void setAlpha(float alpha) { alpha_.store(alpha); }
    // The settings offer -2 ... +2. A wider delta read from a store or a
    // package is cut to that range: under-zoom draws 4^delta source tiles
    // into every grid tile, so a large one would stall every draw.
    static constexpr int32_t kUserZoomDeltaMinimum = -2;
    static constexpr int32_t kUserZoomDeltaMaximum = 2;
    int32_t userZoomDelta() const { return userZoomDelta_.load(); }
    void setUserZoomDelta(int32_t delta) {
        userZoomDelta_.store(std::clamp(delta, kUserZoomDeltaMinimum, kUserZoomDeltaMaximum));
    }
    int32_t minTileZoom() const { return minTileZoom_.load(); }
    void setMinTileZoom(int32_t zoom) { minTileZoom_.store(zoom); }
    int32_t maxTileZoom() const { return maxTileZoom_.load(); }
    void setMaxTileZoom(int32_t zoom) { maxTileZoom_.store(zoom); }
    KSColor backgroundColor() const { return backgroundColor_.load(); }
    void setBackgroundColor(KSColor color) { backgroundColor_.store(color); }
    uint16_t tileFormatConversionForCache() const { return tileFormatConversion_.load(); }
    void setTileFormatConversionForCache(uint16_t conversion) {
        tileFormatConversion_.store(conversion);
    }
    std::optional<std::string> installMessage() const;
    void setInstallMessage(std::optional<std::string> message);
    std::optional<std::string> installMessageButtonTitle() const;
    void setInstallMessageButtonTitle(std::optional<std::string> title);
    std::optional<std::string> installMessageButtonLink() const;
    void setInstallMessageButtonLink(std::optional<std::string> link);
    std::shared_ptr<TRMapShape> edgeShape() const;
    void setEdgeShape(std::shared_ptr<TRMapShape> shape);

    // The display mode is read by render threads.
    void setDisplayMode(TRMapItemDisplayMode mode) override;
    TRMapItemDisplayMode safeDisplayMode() const { return displayModeCopy_.load(); }
    bool isLocalModeEnable() const { return safeDisplayMode() & TRTiledMapDisplayModeLocal; }
    void setLocalModeEnbale(bool enable) {
        setDisplayModeMaskEnable(TRTiledMapDisplayModeLocal, enable);
    }
    bool isDrawBoundsEnable() const { return safeDisplayMode() & TRTiledMapDisplayModeDrawBounds; }
    void setDrawBoundsEnbale(bool enable) {
        setDisplayModeMaskEnable(TRTiledMapDisplayModeDrawBounds, enable);
    }
    bool isMeticulousBoundaryEnable() const {
        return safeDisplayMode() & TRTiledMapDisplayModeMeticulousBoundary;
    }
    void setMeticulousBoundaryEnbale(bool enable) {
        setDisplayModeMaskEnable(TRTiledMapDisplayModeMeticulousBoundary, enable);
    }
    bool isInvertColorModeEnbale() const {
        return safeDisplayMode() & TRTiledMapDisplayModeInvertColor;
    }
    void setInvertColorModeEnbale(bool enable) {
        setDisplayModeMaskEnable(TRTiledMapDisplayModeInvertColor, enable);
    }
    bool isRenderFromNearbyLevelsEnbale() const {
        return safeDisplayMode() & TRTiledMapDisplayModeRenderFromNearbyLevels;
    }
    void setRenderFromNearbyLevelsEnbale(bool enable) {
        setDisplayModeMaskEnable(TRTiledMapDisplayModeRenderFromNearbyLevels, enable);
    }

    std::string debugDescription() const override;

protected:
    // The lock of the map's texts and of what subclasses build lazily.
    std::mutex& fieldMutex() const { return fieldMutex_; }
    // The region's north, east, south and west edge as (localized title,
    // latitude or longitude in the settings' format) rows.
    static std::vector<std::pair<std::string, std::string>>
    regionEdgeRows(const TRCoordinateRegion& region);

private:
    mutable std::mutex daoMutex_;
    mutable std::shared_ptr<TRTiledMapDAO> tileDAO_;

    mutable std::mutex fieldMutex_;
    std::optional<std::string> version_;
    std::optional<std::string> tileType_;
    std::optional<std::string> installMessage_;
    std::optional<std::string> installMessageButtonTitle_;
    std::optional<std::string> installMessageButtonLink_;
    std::shared_ptr<TRMapShape> edgeShape_;

    std::atomic<TRTiledMapType> tiledMapType_{TRTiledMapTypeUnknown};
    mutable std::atomic<TRMapProjectionID> projectionID_{2};
    std::atomic<double> tileWidth_{256};
    std::atomic<double> tileHeight_{256};
    std::atomic<int32_t> zOrder_{0};
    std::atomic<int32_t> xOffset_{0};
    std::atomic<int32_t> yOffset_{0};
    std::atomic<float> scale_{1.0f};
    std::atomic<float> alpha_{1.0f};
    std::atomic<int32_t> userZoomDelta_{0};
    std::atomic<int32_t> minTileZoom_{0};
    std::atomic<int32_t> maxTileZoom_{20};
    std::atomic<KSColor> backgroundColor_{KSColorNone};
    std::atomic<uint16_t> tileFormatConversion_{TRTileFormatConversionNone};
    std::atomic<TRMapItemDisplayMode> displayModeCopy_{0};
};

// What the offline map needs of a tile-store class without an instance:
// the probe of a database and the maker of a store on a file.
struct TRTiledMapSQLiteDAOClass {
    const char* name = "";
    bool (*isSupportedDatabase)(KSSqliteDatabase& database) = nullptr;
    std::shared_ptr<TRTiledMapDAO> (*initWithSqliteFilePath)(const std::string& path) = nullptr;
};

// A tiled map whose tiles come from a tile database file.
class TRMapOfflineTiledMap : public TRMapTiledMap {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    // Detail rows in the item store.
    bool insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) override;
    bool getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) override;

    TRMapOfflineTiledMap() = default;
    // None when no file exists there or no store recognises it.
    static std::shared_ptr<TRMapOfflineTiledMap> initWithSqliteFilePath(const std::string& path);
    // Fills an instance of a subclass; NO when the file is not usable.
    bool loadFromSqliteFilePath(const std::string& path);

    // The store class of types 1-6 and 200; none for other types.
    static const TRTiledMapSQLiteDAOClass* offlineTiledMapDAOClassOfType(TRTiledMapType type);
    const TRTiledMapSQLiteDAOClass* offlineTiledMapDAOClass() const {
        return offlineTiledMapDAOClassOfType(tiledMapType());
    }

    std::shared_ptr<TRTiledMapDAO> newTiledDAO() const override;
    int32_t extraQueryZoomDelta() const override;
    uint64_t fileSize() const override;

    std::optional<std::string> filePath() const;
    // A new path drops the tile store.
    void setFilePath(std::optional<std::string> path);
    bool deleteOriginalFileWhenImporting() const { return deleteOriginal_.load(); }
    void setDeleteOriginalFileWhenImporting(bool remove) { deleteOriginal_.store(remove); }

    std::shared_ptr<KSImage> defaultIconImageForList() const override;
    std::string formatedSimpleDescription() const override;

private:
    // Version, zoom range, bounds and projection from the opened store.
    bool takeValuesOfStore();

    std::optional<std::string> filePath_;
    std::atomic<bool> deleteOriginal_{false};
};

// An empty layer over the whole world: it only hides the platform map.
class TRMapWorldLayer : public TRMapTiledMap {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    TRMapWorldLayer();
    bool canReplaceMapContent() const { return true; }
    std::shared_ptr<TRTiledMapDAO> newTiledDAO() const override { return nullptr; }
    TRMapRect boundingMapRect() const override;
    TRMapRect boundingMapRectForProjection(TRMapProjectionID projection) const override;
    int32_t tileZoomForStandardZoom(int32_t standardZoom) const override { return standardZoom; }
    int32_t standardZoomForTileZoom(int32_t tileZoom) const override { return tileZoom; }
};

// The stored offline map: adds the show-on-map flag.
class TRUserOfflineTiledMap : public TRMapOfflineTiledMap,
                              public TRUserItem,
                              public TRShowOnMapSupportItem {
public:
    static const TRItemClass& classObject();
    const TRItemClass& itemClass() const override { return classObject(); }

    static std::shared_ptr<TRUserOfflineTiledMap> initWithFilePath(const std::string& path);
    bool isShowOnMap() const override { return showOnMap_.load(); }
    void setShowOnMap(bool show) override { showOnMap_.store(show); }

private:
    std::atomic<bool> showOnMap_{false};
};

// Registers the stored tiled-map classes (types 30, 40, 41, 42 and, through
// TRMapRegisterDownloadAndGISLayerItemClasses, 50 and 70) with the
// item registry; called at launch, again calls do nothing.
void TRMapRegisterTiledMapItemClasses();
