// The item store's tiled-map records: the lists of stored tiled maps, the
// interrupted download, and the writers of single t_tiled_map columns. Kept
// with the tiled maps since the store does not link the map library.

#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/values/KSColor.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

// ---- The interrupted download

std::shared_ptr<TRUserDownloadTiledMap> TRUserDataDAO::downloadingMapInProgress() {
    // A map needs a row in all three tables to be found. No order is asked for, so which of
    // several matching downloads comes first is up to the database.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_item.* FROM t_item, t_tiled_map, t_tiled_map_download_info WHERE "
        "t_tiled_map.item_id = t_item.id AND t_tiled_map_download_info.item_id = t_item.id AND "
        "t_item.type = ? AND (t_tiled_map_download_info.status = ? OR "
        "t_tiled_map_download_info.status = ?) ",
        uint64_t(TRItemTypeDownloadTiledMap), TRMapDownloadStatusDownloading,
        TRMapDownloadStatusPaused);
    if (!rs)
        return nullptr;
    // Rows are collected before any status is written: the statement stays
    // clear of the rows it would change.
    std::shared_ptr<TRUserDownloadTiledMap> answer;
    std::vector<std::shared_ptr<TRUserDownloadTiledMap>> others;
    while (rs->next()) {
        // Detail is read only until an answer is found, because the status test below depends on
        // it. Later rows just need their ID and are read without it.
        auto map = std::dynamic_pointer_cast<TRUserDownloadTiledMap>(
            itemFromRecordSetWithDetail(*rs, !answer));
        // A row that does not give a download map is skipped altogether, so its stored status is
        // not reset below.
        if (!KSExpect(map))
            continue;
        // The first map that itself reports downloading or paused wins. With rows A paused, B
        // downloading and C paused, A is returned while B and C are stopped. A row read before the
        // answer whose object reports neither state is stopped too.
        if (!answer && (map->isDownloading() || map->isPaused()))
            answer = map;
        else
            others.push_back(map);
    }
    rs->close();
    // Every later row is marked 1 or 2 by the statement itself; read without
    // detail they would not show it, so each is reset, leaving one download.
    for (const auto& map : others) {
        // The object's status follows only after its row was written, so the two do not part when
        // the write fails. No error is passed on: a failed reset does not change the answer.
        if (updateDownloadStatusOfTiledMapID(TRMapDownloadStatusStopped, map->itemID(), nullptr))
            map->setDownloadStatus(TRMapDownloadStatusStopped);
    }
    return answer;
}

// ---- Lists

namespace {

// The item of a row as the list's class, or null with the failed
// expectation that names the class.
template <typename Map>
std::shared_ptr<Map> itemAsListClass(const std::shared_ptr<TRItem>& item,
                                     const char* classCondition) {
    // A missing item and an item of the wrong class are reported separately. The second report is
    // made by hand so that it carries the caller's condition text, which names the class asked
    // for, instead of an expression from this template.
    if (!KSExpect(item))
        return nullptr;
    auto map = std::dynamic_pointer_cast<Map>(item);
    if (!map)
        ks_detail::expectationFailed(classCondition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
    return map;
}

// The tiled maps of a list statement read with detail; rows that give no
// map of the asked class are passed over.
template <typename Map>
std::vector<std::shared_ptr<Map>>
tiledMapsOfResultSet(TRUserDataDAO& dao, const std::shared_ptr<KSSqliteResultSet>& rs,
                     const char* classCondition, bool skipDownloadingCategory) {
    std::vector<std::shared_ptr<Map>> maps;
    // A null result set gives an empty list, so callers cannot tell a query without a result from
    // a store without maps.
    while (rs && rs->next()) {
        uint64_t parentID = rs->unsignedIntegerForColumn("parent_id");
        auto map = itemAsListClass<Map>(dao.itemFromRecordSetWithDetail(*rs, true), classCondition);
        if (!map)
            continue;
        // The parent is taken from the row's own column. This test comes after the class check, so
        // a row of the wrong class is still reported even under the downloading category.
        if (skipDownloadingCategory && parentID == TRUserCategoryIDDownloading)
            continue;
        // Orders of 0 and below mark maps without a place in the stack, such as the hidden
        // children of another map. allTiledMapsWithVisibleOnly relies on this test, as its SQL
        // does not filter on zorder.
        if (map->zOrder() > 0)
            maps.push_back(std::move(map));
    }
    return maps;
}

constexpr const char* kTiledMapCondition = "[item isKindOfClass:TRMapTiledMap.class]";

} // namespace

// The highest z-order comes first. Maps still under the downloading category are left out, whether
// or not only visible ones are asked for.
std::vector<std::shared_ptr<TRMapTiledMap>>
TRUserDataDAO::allTiledMapsWithVisibleOnly(bool visibleOnly) {
    std::string sql = "SELECT t_item.* FROM t_item, t_tiled_map WHERE t_tiled_map.item_id = "
                      "t_item.id";
    if (visibleOnly)
        sql += " AND show_on_map = 1";
    sql += " ORDER BY zorder DESC";
    return tiledMapsOfResultSet<TRMapTiledMap>(*this, m_sqliteDB->executeQuery(sql),
                                               kTiledMapCondition, true);
}

// Passes false for the downloading category, so an online map is listed wherever its parent is.
// The SQL already drops orders below 1.
std::vector<std::shared_ptr<TRMapOnlineTiledMap>> TRUserDataDAO::allOnlineTiledMaps() {
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_item.* FROM t_item, t_tiled_map WHERE t_tiled_map.item_id = t_item.id AND "
        "t_item.type = ? AND t_tiled_map.zorder > 0 ORDER BY t_tiled_map.zorder DESC",
        uint64_t(TRItemTypeOnlineTiledMap));
    return tiledMapsOfResultSet<TRMapOnlineTiledMap>(
        *this, rs, "[item isKindOfClass:TRMapOnlineTiledMap.class]", false);
}

namespace {

// The projection column's value of a map whose projection is not known.
constexpr int kNoValidProjection = 100;

} // namespace

// Takes a single row, the highest in z-order. When that row gives no tiled map the answer is null;
// the next row is not tried. A NULL coordinate_type is passed over as well, since in SQL a
// comparison with NULL is not true.
std::shared_ptr<TRMapTiledMap> TRUserDataDAO::firstVisibleTiledMapWithValidProjection() {
    auto rs = m_sqliteDB->executeQuery(
        KSFormat("SELECT t_item.* FROM t_item, t_tiled_map WHERE t_tiled_map.item_id = t_item.id "
                 "AND show_on_map = 1 AND t_tiled_map.coordinate_type <> %d ORDER BY zorder DESC "
                 "LIMIT 1",
                 kNoValidProjection));
    if (!rs || !rs->next())
        return nullptr;
    // The item is built while the result set still stands on its row, and only then is the set
    // closed.
    std::shared_ptr<TRItem> item = itemFromRecordSetWithDetail(*rs, true);
    rs->close();
    return itemAsListClass<TRMapTiledMap>(item, kTiledMapCondition);
}

// ---- Settings, one column each

namespace {

// Shared path of all the setters below. They take an item ID rather than a map, so nothing here
// sets the new value on a map object already loaded. The null error means a caller learns of a
// failure only through the false result.
bool updateTiledMapColumns(TRUserDataDAO& dao, uint64_t itemID, platform::Dictionary values) {
    return dao.updateTableOfItemIDWithValuesUpdateItemDate("t_tiled_map", itemID, values, true,
                                                           nullptr);
}

// The column name has to match one in t_tiled_map exactly; the setters pass it as a literal.
bool updateTiledMapColumn(TRUserDataDAO& dao, uint64_t itemID, const char* column,
                          platform::Value value) {
    return updateTiledMapColumns(dao, itemID, {{column, std::move(value)}});
}

} // namespace

bool TRUserDataDAO::updateTileMapTypeOfItemID(uint16_t type, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "type", type);
}

// Writing 0 or less takes the map out of allTiledMapsWithVisibleOnly and allOnlineTiledMaps, which
// keep only orders above 0.
bool TRUserDataDAO::updateTileMapZOrderOfItemID(int32_t zOrder, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "zorder", zOrder);
}

// The blob has the same form as the one insertTiledMapCreateZOrder writes, so either can be read
// the same way. Mind the order: the encoder takes the coordinate type first, this method the
// region.
bool TRUserDataDAO::updateTileMapBoundingRegionCoordinateTypeOfItemID(
    const TRCoordinateRegion& region, TRCoordinateType coordinateType, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "bounding",
                                TRCoordinateRegionEncodeBlobWithType(coordinateType, region));
}

// Both offsets go out as one set of values. Two separate calls would leave a moment, or after a
// failure a lasting state, in which only one of them is new.
bool TRUserDataDAO::updateTileMapOffsetXOffsetYOfItemID(int32_t offsetX, int32_t offsetY,
                                                        uint64_t itemID) {
    return updateTiledMapColumns(*this, itemID, {{"x_offset", offsetX}, {"y_offset", offsetY}});
}

// Storing 100, the value of kNoValidProjection, keeps the map from being chosen by
// firstVisibleTiledMapWithValidProjection.
bool TRUserDataDAO::updateTileMapProjectionIDOfItemID(uint32_t projectionID, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "coordinate_type", projectionID);
}

bool TRUserDataDAO::updateTileMapScaleOfItemID(double scale, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "scale", scale);
}

bool TRUserDataDAO::updateTileMapAlphaOfItemID(double alpha, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "alpha", alpha);
}

bool TRUserDataDAO::updateTileMapMinZoomLevelOfItemID(int32_t zoomLevel, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "min_zoom", zoomLevel);
}

bool TRUserDataDAO::updateTileMapMaxZoomLevelOfItemID(int32_t zoomLevel, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "max_zoom", zoomLevel);
}

bool TRUserDataDAO::updateTileMapZoomDeltaOfItemID(int32_t zoomDelta, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "zoom_delta", zoomDelta);
}

bool TRUserDataDAO::updateTileMapBackgroundColorOfItemID(uint32_t color, uint64_t itemID) {
    // An alpha byte of 0xFF is the packed form of "no colour".
    platform::Value value = KSColorIsNone(color) ? platform::Value() : platform::Value(color);
    return updateTiledMapColumn(*this, itemID, "background_color", std::move(value));
}

bool TRUserDataDAO::updateTileMapValidDurationOfItemID(int32_t validDuration, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "valid_duration", validDuration);
}

bool TRUserDataDAO::updateTileMapURLPatternOfItemID(const std::optional<std::string>& urlPattern,
                                                    uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "url", platform::Value(urlPattern));
}

bool TRUserDataDAO::updateTileMapInvertYOfItemID(bool invertY, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "invert_y", invertY);
}

// The list is turned into text by the same serverPartsString the insert uses, so the column keeps
// one format whichever path wrote it.
bool TRUserDataDAO::updateTileMapServerPartsOfItemID(
    const std::optional<std::vector<std::string>>& serverParts, uint64_t itemID) {
    return updateTiledMapColumn(
        *this, itemID, "server_parts",
        platform::Value(TRMapOnlineTiledMap::serverPartsString(serverParts)));
}

bool TRUserDataDAO::updateTileMapScriptOfItemID(const std::optional<std::string>& script,
                                                uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "script", platform::Value(script));
}

// A rotation of 0 is passed on as a number here, while the insert leaves the column NULL for it.
// Code reading the column meets both forms of "not rotated".
bool TRUserDataDAO::updateTileMapRotationOfItemID(float rotation, uint64_t itemID) {
    return updateTiledMapColumn(*this, itemID, "rotation", rotation);
}
