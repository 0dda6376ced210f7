/*
 * Accepts an open shared store only if its path marks it as the gallery's, and otherwise builds
 * one in a temporary home.
 */
#include "app/screens/TRScreenGalleryStore.h"

#include <optional>

#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapTiledMap.h"
#include "store/dao/TRUserDataDAO.h"

bool TRScreenGalleryStoreIsOurs(const std::string& homePrefix) {
    if (auto dao = TRUserDataDAO::sharedDAO()) {
        std::optional<std::string> path =
            dao->sqliteDB() ? dao->sqliteDB()->databasePath() : std::nullopt;
        // A store without a database or a path counts as not ours.
        return path && path->find("tervio-screens-") != std::string::npos;
    }
    TRScreenGalleryTemporaryHome home(homePrefix);
    if (!home.ready())
        return false;
    // The classes are registered before the store is built.
    TRMapRegisterTiledMapItemClasses();
    return TRUserDataDAO::buildSharedDAO(nullptr);
}
