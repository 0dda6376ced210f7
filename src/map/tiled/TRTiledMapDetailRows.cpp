// Detail rows of the tiled maps: the t_tiled_map row (written by the store's
// tiled-map row writer), what each kind reads back from it, an offline
// map's file, an online map's request properties and a download's hidden
// online map and its t_tiled_map_download_info row.

#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/item/TRItemDetailRows.h"
#include "model/property/TRSystemProperty.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

// Marks the online map that a download keeps as its child. Both insert and load of a downloaded
// map put the child back to this value if it has another.
constexpr int32_t kHiddenOnlineMapZOrder = -1;

// The column order here fixes the bind indices 1 to 6 in
// TRMapDownloadTiledMap::insertDetailToUserDataDAO; change the two together.
constexpr std::string_view kInsertDownloadInfo =
    "INSERT INTO t_tiled_map_download_info (item_id, zooms, shape_type, shape_data, "
    "shape_coord_type, status) VALUES (?, ?, ?, ?, ?, ?)";

// Gives the result set already standing on the item's row, so callers read columns without calling
// next(). A missing database, a failed query and an absent row all come back as null, which the
// callers report as missing detail data. They hold the result in an inner block, so it is let go
// before their later queries.
std::shared_ptr<KSSqliteResultSet> tiledMapRow(TRUserDataDAO& dao, uint64_t itemID) {
    if (!KSExpect(dao.sqliteDB()))
        return nullptr;
    auto rs =
        dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(itemID, "item_id", "t_tiled_map");
    if (!rs || !rs->next())
        return nullptr;
    return rs;
}

// The parts of the row that every kind reads, in the row's order.
void readCommonColumns(TRMapTiledMap& map, KSSqliteResultSet& rs) {
    map.setTiledMapType(TRTiledMapType(uint16_t(rs.intForColumn("type"))));
    map.setVersion(rs.stringForColumn("version"));
    map.setMinTileZoom(rs.intForColumn("min_zoom"));
    map.setMaxTileZoom(rs.intForColumn("max_zoom"));
}

// Offsets, scale, alpha, z-order, background, tile type, projection and
// bounding: what every kind reads after its own leading columns.
void readPlacementColumns(TRMapTiledMap& map, KSSqliteResultSet& rs) {
    // The map's present value is handed over as the fallback for offsets, scale and alpha, so what
    // the object already holds stands when the column supplies nothing. The z-order has no such
    // fallback.
    map.setXOffset(rs.intForColumnDefaultValue("x_offset", map.xOffset()));
    map.setYOffset(rs.intForColumnDefaultValue("y_offset", map.yOffset()));
    map.setScale(float(rs.doubleForColumnDefaultValue("scale", map.scale())));
    map.setAlpha(float(rs.doubleForColumnDefaultValue("alpha", map.alpha())));
    map.setZOrder(rs.intForColumn("zorder"));
    map.setBackgroundColor(
        rs.columnIsNull("background_color") ? KSColorNone : rs.colorForColumn("background_color"));
    map.setTileType(rs.stringForColumn("tile_type"));
    map.setProjectionID(TRMapProjectionID(rs.intForColumn("coordinate_type")));
    // The bytes are a view into the current row, so they are decoded here, before the result set
    // moves on or goes away. A null or empty blob leaves the map's region as it was.
    std::optional<std::span<const uint8_t>> bounding = rs.dataNoCopyForColumn("bounding");
    if (bounding && !bounding->empty())
        map.setRecordBoundingRegionWithType(TRCoordinateRegionWithTypeFromEncodedBlob(*bounding));
}

// Kept apart from readPlacementColumns because the offline map takes zoom_delta without
// tile_conversion, and because image overlays and online maps read valid_duration in between.
void readConversionAndZoomDelta(TRMapTiledMap& map, KSSqliteResultSet& rs) {
    map.setTileFormatConversionForCache(uint16_t(rs.intForColumn("tile_conversion")));
    map.setUserZoomDelta(rs.intForColumn("zoom_delta"));
}

// Joins the levels with commas, so 3, 4 and 5 become "3,4,5". An empty set gives no text at all
// rather than an empty one; zoomsOfText turns both back into an empty set.
std::optional<std::string> zoomsText(const KSIntegerSet& zooms) {
    if (zooms.isEmpty())
        return std::nullopt;
    std::string text;
    zooms.enumerateIntegersUsingBlock([&](int64_t zoom, bool*) {
        if (!text.empty())
            text += ',';
        text += KSFormat("%ld", zoom);
    });
    return text;
}

KSIntegerSet zoomsOfText(const std::optional<std::string>& text) {
    KSIntegerSet zooms;
    if (!text)
        return zooms;
    size_t start = 0;
    // The bound includes text->size() so that a trailing comma is handled: after "3," the start
    // equals the size, substr gives an empty part, and the loop ends. Empty parts are skipped, so
    // "3,,5" gives 3 and 5.
    while (start <= text->size()) {
        size_t comma = text->find(',', start);
        std::string part =
            text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty())
            zooms.addInteger(std::strtoll(part.c_str(), nullptr, 10));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return zooms;
}

bool writeTextProperty(TRUserDataDAO& dao, uint64_t propertyID,
                       const std::optional<std::string>& text, uint64_t itemID, KSError* error) {
    // Nothing to store counts as success, which lets the && chain in the online map's insert carry
    // on to the next property.
    if (!TRDetailRowsIsNonEmpty(text))
        return true;
    return TRDetailRowsWriteStringProperty(dao, propertyID, *text, itemID, error);
}

} // namespace

// ---- Every tiled map: the row ----

bool TRMapTiledMap::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // shared_from_this needs the map to be owned by a shared_ptr already, so a map on the stack
    // cannot be inserted.
    return dao.insertTiledMapCreateZOrder(
        std::static_pointer_cast<TRMapTiledMap>(shared_from_this()), true, error);
}

// ---- Image overlay ----

bool TRMapImageOverlay::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    {
        auto rs = tiledMapRow(dao, itemID());
        if (!rs)
            return TRDetailRowsMissing(
                KSFormat("No tiled map detail data found for image overlay with id %lu", itemID()),
                error);
        readCommonColumns(*this, *rs);
        readPlacementColumns(*this, *rs);
        setValidDuration(rs->intForColumn("valid_duration"));
        readConversionAndZoomDelta(*this, *rs);
        setRotation(float(rs->doubleForColumnDefaultValue("rotation", 0)));
    }
    // The image's path is not read from the row; it is worked out from the item's media id once
    // the result set has been released.
    setFilePath(dao.userImageFilePathOfImageID(dao.mediaIDOfItemID(itemID())));
    return true;
}

// ---- Offline map ----

bool TRMapOfflineTiledMap::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // The row is written first and the file follows, because the file's place depends on the item
    // id. Without a source path a new item file is created; with one, that file is brought into
    // the folder. Either way the map's path then points to the folder's file and no longer to the
    // source.
    if (!TRMapTiledMap::insertDetailToUserDataDAO(dao, error))
        return false;
    if (!KSExpect(dao.dirManager()))
        return false;
    TRUserDataDirManager& folder = *dao.dirManager();
    std::optional<std::string> path = filePath();
    if (!TRDetailRowsIsNonEmpty(path)) {
        if (!folder.createItemFileOfID(itemID(), error))
            return false;
        setFilePath(folder.itemFilePathOfID(itemID()));
        // Creating the file is not enough: the insert succeeds only if a tile DAO can be obtained
        // for the map.
        return tileDAO() != nullptr;
    }
    if (folder.addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
            itemID(), *path, deleteOriginalFileWhenImporting(), {}, nullptr, error)) {
        setFilePath(folder.itemFilePathOfID(itemID()));
        return true;
    }
    // The folder refuses a missing source without saying why.
    if (error && !*error)
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              KSSqliteDatabaseErrorDomain, KSSqliteErrorUpdateFailed,
                              "Can not put the map's file in place", *path));
    // The map cannot exist without its file: its rows go again, whatever
    // the caller's transaction does next.
    dao.sqliteDB()->executeUpdate("DELETE FROM t_tiled_map WHERE item_id = ?", itemID());
    // Neither delete is given the error pointer, so the caller still sees the failure of the file
    // step.
    dao.sqliteDB()->executeUpdate("DELETE FROM t_item WHERE id = ?", itemID());
    return false;
}

bool TRMapOfflineTiledMap::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    {
        auto rs = tiledMapRow(dao, itemID());
        if (!rs)
            return TRDetailRowsMissing(
                KSFormat("No tiled map detail data found for offline map with id %lu", itemID()),
                error);
        readCommonColumns(*this, *rs);
        readPlacementColumns(*this, *rs);
        setUserZoomDelta(rs->intForColumn("zoom_delta"));
    }
    // The path follows from the item id and is not stored in the row. Without a folder manager the
    // path stays unset here, yet the load still succeeds.
    if (KSExpect(dao.dirManager()))
        setFilePath(dao.dirManager()->itemFilePathOfID(itemID()));
    return true;
}

// ---- Online map ----

bool TRMapOnlineTiledMap::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    if (!TRMapTiledMap::insertDetailToUserDataDAO(dao, error))
        return false;
    uint64_t mapID = itemID();
    // These settings have no column in the row and are stored as properties of the item, so the
    // row comes first. The chain stops at the first failed write. POST is stored as "P", and
    // nothing is written when it is off.
    bool written =
        writeTextProperty(dao, TRSystemPropertyIDTileReferer, requestReferer(), mapID, error) &&
        (!requestUsingPOST() || TRDetailRowsWriteStringProperty(
                                    dao, TRSystemPropertyIDTilePostMethod, "P", mapID, error)) &&
        writeTextProperty(dao, TRSystemPropertyIDTileUserName, authUserName(), mapID, error) &&
        writeTextProperty(dao, TRSystemPropertyIDTilePassword, authPassword(), mapID, error);
    if (!written)
        return false;
    // Drops the tile DAO held so far, so that one made before the insert is not used afterwards.
    invalidateTileDAO();
    return true;
}

bool TRMapOnlineTiledMap::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    {
        auto rs = tiledMapRow(dao, itemID());
        if (!rs)
            return TRDetailRowsMissing(
                KSFormat("No tiled map detail data found for online map with id %lu", itemID()),
                error);
        readCommonColumns(*this, *rs);
        setUrl(rs->stringForColumn("url"));
        setInvertYIndex(rs->boolForColumn("invert_y"));
        setServerPartsWithString(rs->stringForColumn("server_parts"));
        setScript(rs->stringForColumn("script"));
        readPlacementColumns(*this, *rs);
        setValidDuration(rs->intForColumn("valid_duration"));
        readConversionAndZoomDelta(*this, *rs);
    }
    uint64_t mapID = itemID();
    setRequestReferer(dao.queryStringValueOfPropertyIDItemID(TRSystemPropertyIDTileReferer, mapID));
    // A missing property compares unequal to "P", so a map stored without it loads with POST off,
    // matching what the insert leaves out.
    setRequestUsingPOST(
        dao.queryStringValueOfPropertyIDItemID(TRSystemPropertyIDTilePostMethod, mapID) ==
        std::optional<std::string>("P"));
    setAuthUserName(dao.queryStringValueOfPropertyIDItemID(TRSystemPropertyIDTileUserName, mapID));
    setAuthPassword(dao.queryStringValueOfPropertyIDItemID(TRSystemPropertyIDTilePassword, mapID));
    return true;
}

// ---- Downloaded map ----

bool TRMapDownloadTiledMap::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    // Works in three steps: the offline map's insert writes the row and settles the file, the
    // online source map is added as a child under this item's id, and the download info row comes
    // last. A failure at one step returns at once and skips the rest.
    if (!TRMapOfflineTiledMap::insertDetailToUserDataDAO(dao, error))
        return false;
    if (std::shared_ptr<TRMapOnlineTiledMap> online = onlineTiledMap()) {
        // The source map is the download's own hidden child, never a map of its own.
        if (!KSExpect(online->zOrder() == kHiddenOnlineMapZOrder))
            online->setZOrder(kHiddenOnlineMapZOrder);
        if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(online.get())) {
            if (!KSExpect(!shown->isShowOnMap()))
                shown->setShowOnMap(false);
        }
        if (!dao.addItemToParentOfID(online, itemID(), error))
            return false;
    }
    std::shared_ptr<TRMapShape> region = edgeShape();
    // With no region, or one that yields no encoded coordinates, the blob is bound as NULL below.
    // With no region the coordinate type is stored as 0.
    std::optional<platform::Bytes> shapeData =
        region ? region->encodedCoordinatesData() : std::nullopt;
    // Bound without copies: kept until the step.
    std::optional<std::string> zooms = zoomsText(tileZoomLevels());
    TRRowStatement statement(*dao.sqliteDB(), kInsertDownloadInfo, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, itemID());
    statement.bindText(2, zooms);
    statement.bindInt64(3, TRDownloadRegionShapeType(region.get()));
    if (shapeData)
        statement.bindBlob(4, *shapeData);
    else
        statement.bindNull(4);
    // Narrowed to one byte here; the load masks the column with 0xFF to match.
    statement.bindInt64(5, region ? uint8_t(region->recordCoordinateType()) : 0);
    statement.bindUInt64(6, uint32_t(downloadStatus()));
    return statement.step(error);
}

bool TRMapDownloadTiledMap::getDetailDataFromUserDataDAO(TRUserDataDAO& dao, KSError* error) {
    uint64_t mapID = itemID();
    {
        auto rs = tiledMapRow(dao, mapID);
        if (!rs)
            return TRDetailRowsMissing(
                KSFormat("No tiled map detail data found for downloading tiled map with id %lu",
                         mapID),
                error);
        readCommonColumns(*this, *rs);
        readPlacementColumns(*this, *rs);
        readConversionAndZoomDelta(*this, *rs);
    }
    // The child is found through parent_id, as the insert stored it. The default 0 stands for no
    // child, so the item lookup below is skipped for it.
    uint64_t onlineID = dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT id FROM t_item WHERE parent_id = ? LIMIT 1", mapID);
    std::shared_ptr<TRMapOnlineTiledMap> online;
    if (onlineID != 0)
        online = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(
            dao.itemOfIDWithDetail(onlineID, true, error));
    // Reached when there is no child, when it cannot be loaded, and when it is not an online map,
    // since the cast then gives null. A download cannot be loaded without its source map.
    if (!online)
        return TRDetailRowsMissing(
            KSFormat("No online tiled map detail data found for downloading tiled map with id %lu",
                     mapID),
            error);
    // Repairs the loaded object in the same way as the insert does; nothing is written back to the
    // database here.
    if (!KSExpect(online->zOrder() == kHiddenOnlineMapZOrder))
        online->setZOrder(kHiddenOnlineMapZOrder);
    if (auto* shown = dynamic_cast<TRShowOnMapSupportItem*>(online.get())) {
        if (!KSExpect(!shown->isShowOnMap()))
            shown->setShowOnMap(false);
    }
    setOnlineTiledMap(online);
    {
        auto rs = dao.sqliteDB()->executeQueryWithIDValueIdColumnInTable(
            mapID, "item_id", "t_tiled_map_download_info");
        if (!rs || !rs->next())
            return TRDetailRowsMissing(
                KSFormat("No download info data found for downloading tiled map with id %lu",
                         mapID),
                error);
        KSIntegerSet zooms = zoomsOfText(rs->stringForColumn("zooms"));
        setTileZoomLevels(&zooms);
        // Made as when the region was chosen: a download region's style,
        // filled, whatever the shape it was taken from looked like.
        std::optional<std::span<const uint8_t>> data = rs->dataNoCopyForColumn("shape_data");
        // The shape must be built inside this block, because its data is a view into the result
        // set's row. A NULL blob is passed on as an empty span.
        setEdgeShape(TRDownloadRegionShapeCreate(
            uint64_t(rs->intForColumn("shape_type")), data.value_or(std::span<const uint8_t>{}),
            TRCoordinateType(rs->intForColumn("shape_coord_type") & 0xFF)));
        setDownloadStatus(rs->intForColumn("status"));
    }
    if (KSExpect(dao.dirManager()))
        setFilePath(dao.dirManager()->itemFilePathOfID(mapID));
    return true;
}

// ---- Multi-layer map ----

bool TRUserMultiLayerTiledMap::insertDetailToUserDataDAO(TRUserDataDAO& dao, KSError*) {
    // A layer that cannot be added leaves the others; the map stays usable.
    for (const auto& layer : layers()) {
        // A fresh error for each layer keeps one failure from carrying over to the next. The
        // results are dropped and the method returns true even if no layer could be added.
        KSError ignored;
        dao.addItemToParentOfID(layer, itemID(), &ignored);
    }
    return true;
}
