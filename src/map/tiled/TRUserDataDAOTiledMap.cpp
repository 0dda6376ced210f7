// The item store's writer of a tiled map's t_tiled_map row. It belongs to
// the store's row writers but lives with the tiled maps: the store does not
// link the map library, and the row is made of the maps' fields.

#include <algorithm>
#include <string_view>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// The 22 columns and placeholders here are matched by number to the bind calls 1 to 22 in
// insertTiledMapCreateZOrder. A column added in the middle shifts every later number, so both
// places have to change together.
constexpr std::string_view kInsertTiledMap =
    "INSERT INTO t_tiled_map (item_id, zorder, type, version, min_zoom, max_zoom, url, "
    "invert_y, server_parts, script, valid_duration, background_color, x_offset, y_offset, "
    "scale, alpha, rotation, tile_type, tile_conversion, coordinate_type, zoom_delta, bounding) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The recorded bounding region as its 33-byte blob; none without a region.
std::optional<platform::Bytes> boundingBlob(const TRMapTiledMap& map) {
    TRCoordinateRegionWithType region = map.recordBoundingRegionWithType();
    // One invalid half is enough to drop the whole region, since a type without a region, or the
    // reverse, has no use. The caller then binds NULL to column 22.
    if (region.type == TRCoordinateTypeInvalid || region.region == TRCoordinateRegionInvalid)
        return std::nullopt;
    return TRCoordinateRegionEncodeBlobWithType(region.type, region.region);
}

} // namespace

// Writes the row under the item ID the map carries at this moment, so the item needs its ID before
// this call. The list queries join t_tiled_map to t_item through that ID.
bool TRUserDataDAO::insertTiledMapCreateZOrder(const std::shared_ptr<TRMapTiledMap>& tiledMap,
                                               bool createZOrder, KSError* error) {
    if (!KSExpect(tiledMap && m_sqliteDB))
        return false;
    TRMapTiledMap& map = *tiledMap;
    KSSqliteDatabase& db = *m_sqliteDB;
    // Only an order of exactly 0 is replaced; a child map's -1 or an order set earlier stays.
    if (createZOrder && map.zOrder() == 0) {
        // Below 1 counts as none: a hidden child map's -1 must not hand out
        // 0, which means "no z-order" itself.
        int32_t highest = db.queryIntWithDefaultValueSql(0, "SELECT MAX(zorder) FROM t_tiled_map");
        // With a highest order of 7 the map gets 8; an empty table gives 1. The number is set on
        // the map object before the row is written, so it stays there even when the insert fails.
        map.setZOrder(std::max(highest, 0) + 1);
    }

    // The class of the map decides which columns apply. Those that have no meaning for it are
    // written as NULL.
    const auto* online = dynamic_cast<const TRMapOnlineTiledMap*>(&map);
    const auto* overlay = dynamic_cast<const TRMapImageOverlay*>(&map);
    std::optional<std::string> version = map.version();
    std::optional<std::string> url = online ? online->url() : std::nullopt;
    std::optional<std::string> serverParts =
        online ? TRMapOnlineTiledMap::serverPartsString(online->serverParts()) : std::nullopt;
    std::optional<std::string> script = online ? online->script() : std::nullopt;
    std::optional<std::string> tileType = map.tileType();
    std::optional<platform::Bytes> bounding = boundingBlob(map);
    KSColor background = map.backgroundColor();

    TRRowStatement statement(db, kInsertTiledMap, error);
    if (!statement)
        return false;
    statement.bindUInt64(1, map.itemID());
    statement.bindInt64(2, map.zOrder());
    statement.bindInt64(3, map.tiledMapType());
    statement.bindText(4, version);
    statement.bindInt64(5, map.minTileZoom());
    statement.bindInt64(6, map.maxTileZoom());
    statement.bindText(7, url);
    if (online)
        statement.bindInt64(8, online->invertYIndex());
    else
        statement.bindNull(8);
    statement.bindText(9, serverParts);
    statement.bindText(10, script);
    // Image overlays share this column with online maps, unlike invert_y above, which is for
    // online maps alone.
    if (online || overlay)
        statement.bindInt64(11, map.validDuration());
    else
        statement.bindNull(11);
    // An alpha byte of 255 stands for no colour and becomes NULL; 254 and below are stored as a
    // packed colour.
    if (KSColorAlphaByte(background) <= 254)
        statement.bindUInt64(12, background);
    else
        statement.bindNull(12);
    statement.bindInt64(13, map.xOffset());
    statement.bindInt64(14, map.yOffset());
    statement.bindDouble(15, map.scale());
    statement.bindDouble(16, map.alpha());
    if (overlay && overlay->rotation() != 0)
        statement.bindDouble(17, overlay->rotation());
    else
        statement.bindNull(17);
    statement.bindText(18, tileType);
    statement.bindInt64(19, map.tileFormatConversionForCache());
    // The projection ID goes into the column named coordinate_type, which
    // firstVisibleTiledMapWithValidProjection filters on.
    statement.bindInt64(20, map.projectionID());
    statement.bindInt64(21, map.userZoomDelta());
    if (bounding)
        statement.bindBlob(22, *bounding);
    else
        statement.bindNull(22);
    return statement.step(error);
}
