/*
 * Gives the store three readers for version 1 data: directions XML, KML files and offline map
 * files. The first two only parse and return what they found, while the third also inserts the map
 * into the store and takes its rows out again if a later step fails. The functions are local to
 * this unit, so the store can reach them only after TRInstallVersion1UpdateReaders has run.
 */
#include "io/upgrade/TRVersion1UpdateReaders.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/kml/TRKMLParser.h"
#include "location/google/TRGoogleDirectionsXMLParser.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "platform/Clock.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOVersion1Readers.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

std::optional<TRGoogleDirectionRoutes> directionRoutesFromXMLData(const platform::Bytes& xmlData,
                                                                  KSError* error) {
    auto parser = KSXMLParser::initWithData<TRGoogleDirectionsXMLParser>(
        std::make_shared<const platform::Bytes>(xmlData));
    return parser->parseResultRoutesWithError(error);
}

std::optional<std::vector<std::shared_ptr<TRItem>>> itemsOfKMLFileAtPath(const std::string& path,
                                                                         KSError* error) {
    auto parser = TRKMLParser::initWithFilePath(path);
    // No error is set here, so a caller has to go by the empty result.
    if (!parser)
        return std::nullopt;
    return parser->parseResultItems(error);
}

// Also fits when the tiled-map row was never inserted, as a DELETE that matches no row is no error
// in SQLite.
void removeMapRows(TRUserDataDAO& dao, uint64_t itemID) {
    dao.sqliteDB()->executeUpdate("DELETE FROM t_tiled_map WHERE item_id = ?", itemID);
    dao.sqliteDB()->executeUpdate("DELETE FROM t_item WHERE id = ?", itemID);
}

void addOfflineMapFileAtPath(TRUserDataDAO& dao, const std::string& path, bool hidden) {
    auto map = std::dynamic_pointer_cast<TRUserOfflineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(path));
    // Null both for a file that gives no map and for a map of another kind; either is passed over
    // silently.
    if (!map)
        return;
    map->setShowOnMap(!hidden);
    double now = platform::wallSeconds();
    // One past the largest index in use, so after 7 the map gets 8.
    int64_t orderIndex = dao.maxOrderIndexOfCategoryID(1) + 1;
    if (!dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(map, 1, orderIndex, now,
                                                                          now, nullptr))
        return;
    uint64_t itemID = map->itemID();
    // A map row without its tiled-map row would be an item nothing can draw.
    if (!dao.insertTiledMapCreateZOrder(map, true, nullptr)) {
        removeMapRows(dao, itemID);
        return;
    }
    std::optional<std::string> file = map->filePath();
    // Without a file to store, or a place to store it, the rows inserted above stay.
    if (!file || file->empty() || !dao.dirManager())
        return;
    if (!dao.dirManager()->addItemOfIDWithFilePathDeleteSourceOnProgressQuit(
            itemID, *file, false, {}, nullptr, nullptr)) {
        // Both rows go, so that no map is left in the store without its file.
        removeMapRows(dao, itemID);
        return;
    }
    map->setFilePath(dao.dirManager()->itemFilePathOfID(itemID));
}

} // namespace

void TRInstallVersion1UpdateReaders() {
    // The braces fill the readers by position, so their order must not change.
    TRUserDataDAOSetVersion1Readers(
        {directionRoutesFromXMLData, itemsOfKMLFileAtPath, addOfflineMapFileAtPath});
}
