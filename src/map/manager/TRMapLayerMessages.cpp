/*
 * Shows a tile source's install message and hides map content that does not fit a projection. For
 * a message, the list is searched for the first map carrying a text, its three message fields are
 * copied and cleared, and one alert is built from the copies. For a projection switch, mismatching
 * tiled maps go first and the manager takes the new projection last. Each hidden map passes
 * through the store, then its own flag, then the manager, and the user is told once at the end.
 */
#include "map/manager/TRMapLayerMessages.h"

#include <algorithm>
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/manager/TRMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "model/item/TRItemProtocols.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "ui/Application.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/format/TRMeasurementFormatter.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRBasicViewController.h"

namespace {

// Tile layer type that means no base map is drawn, so there is no base map projection to compare.
constexpr int64_t kLayerMessagesBaseMapOff = 4;

std::string layerMessagesLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// An absent message and an empty one both count as none, so an alert with a blank text is not
// raised.
bool layerMessagesHasMessage(const std::shared_ptr<TRMapTiledMap>& map) {
    if (!map)
        return false;
    const std::optional<std::string> message = map->installMessage();
    return message && !message->empty();
}

// The map whose message is shown: a tiled map of the list itself, or the
// first layer with one of a multi-layer map.
std::shared_ptr<TRMapTiledMap>
layerMessagesCarrier(const std::vector<std::shared_ptr<TRItem>>& items) {
    for (const auto& item : items) {
        if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(item)) {
            // A tiled map without a message does not end the search; the loop goes on to the next
            // item.
            if (layerMessagesHasMessage(tiled))
                return tiled;
        } else if (auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item)) {
            for (const auto& layer : multi->layers())
                if (layerMessagesHasMessage(layer))
                    return layer;
        }
    }
    return nullptr;
}

// A link the button may open: it starts with "http" and is one piece of
// printable ASCII, as a URL must be.
bool layerMessagesIsOpenableLink(const std::string& link) {
    if (!link.starts_with("http"))
        return false;
    return std::all_of(link.begin(), link.end(), [](char c) {
        // Plain char may be signed, so the byte is compared as 0 to 255: 0xC3 counts as 195 and
        // fails the upper bound, while a space (0x20) fails the lower one.
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F;
    });
}

} // namespace

bool TRShowInstallMessageOfTiledMaps(const std::vector<std::shared_ptr<TRItem>>* items) {
    if (!items)
        return false;
    std::shared_ptr<TRMapTiledMap> map = layerMessagesCarrier(*items);
    if (!map)
        return false;
    const std::string message = map->installMessage().value_or("");
    const std::string buttonTitle = map->installMessageButtonTitle().value_or("");
    const std::string link = map->installMessageButtonLink().value_or("");
    // Cleared before the alert goes up, so a second call with the same list finds the next map
    // with a message, or none. The copies above keep the texts usable.
    map->setInstallMessage(std::nullopt);
    map->setInstallMessageButtonTitle(std::nullopt);
    map->setInstallMessageButtonLink(std::nullopt);

    const std::string title = layerMessagesLocalized("Layers_InstallMessage_TT");
    platform::Application& application = platform::Application::shared();
    // If one of the three tests fails, the message still appears, just without the extra button.
    // The link is captured by value because the button can be pressed after this function has
    // returned.
    if (!buttonTitle.empty() && layerMessagesIsOpenableLink(link) && application.canOpenURL(link)) {
        KSPopAlertController::
            showAlertWithTitleMessageCancelButtonTitleOnClickedCancelButtonOtherButtonTitleOnClickedOtherButtonInViewController(
                title, message, KSPopAlertController::defaultOKButtonTitle(), nullptr, buttonTitle,
                [link] { platform::Application::shared().openURL(link); }, nullptr);
    } else {
        KSPopAlertController::showAlertWithTitleMessageInViewController(title, message, nullptr);
    }
    return true;
}

void TRSwitchMapProjection(TRMapViewManager* manager, TRMapProjectionID projection,
                           TRBasicViewController* screen) {
    if (!manager || projection == 0)
        return;
    if (!manager->isAllVisibleMapsMatchMapProjection(projection))
        TRHideTiledMapsMismatchingProjection(manager, projection, screen);
    if (projection != manager->mapProjectionID())
        manager->setMapProjectionID(projection);
}

void TRHideTiledMapsMismatchingProjection(TRMapViewManager* manager, TRMapProjectionID projection,
                                          TRBasicViewController* screen) {
    if (!manager || projection == 0)
        return;
    platform::IndexSet hiddenIDs;
    // A copy of the list, so taking maps off the manager inside the loop does not disturb the
    // iteration.
    const TRMapItemArray maps = manager->allTiledMaps();
    for (const auto& item : maps) {
        auto map = std::dynamic_pointer_cast<TRMapTiledMap>(item);
        if (!map || std::dynamic_pointer_cast<TRMapImageOverlay>(item))
            continue;
        // Compatibility is judged within the map's own region, so differing projection IDs alone
        // do not hide a map.
        if (TRProjectionsAreCompatibleInRegion(map->projectionID(),
                                               map->recordBoundingRegionWithType(), projection))
            continue;
        KSError error;
        // The store is written first. When that fails the map keeps its flag, stays on the map and
        // is left out of the count, so the screen and the stored state still agree.
        const bool written =
            TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* failure) {
                return dao.updateShowOnMapOfItem(false, map, failure);
            });
        if (!written) {
            KSLogError("Can not hide the map %lu: %@", (unsigned long)map->itemID(), error);
            continue;
        }
        if (auto shown = dynamic_cast<TRShowOnMapSupportItem*>(map.get()))
            shown->setShowOnMap(false);
        manager->removeItemAnimated(map, false);
        hiddenIDs.insert(map->itemID());
    }

    bool baseMapTurnedOff = false;
    if (manager->mapTileLayerType() != kLayerMessagesBaseMapOff &&
        manager->mapProjectionForCurrentMapTileLayer() != projection) {
        if (std::shared_ptr<TRMapViewManager> main = TRMapViewManager::mainMapViewManager()) {
            main->setMapTileLayerTypeWithOption(kLayerMessagesBaseMapOff,
                                                main->mapTileLayerOption());
            baseMapTurnedOff = true;
        }
    }
    // Without a screen the hiding above has still taken place; just the notification and the alert
    // are skipped.
    if (!screen)
        return;
    const std::string title =
        layerMessagesLocalized("Layers_AutoHide_When_Projection_Missmatch_TT");
    const std::string name = TRMeasurementFormatter::stringFromMapProjectionID(projection);
    if (!hiddenIDs.empty()) {
        screen->postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(hiddenIDs, nullptr, 0);
        // Two hidden maps plus the base map give 3. A base map switched off alone takes the other
        // text below, which has no count.
        const auto count = int64_t(hiddenIDs.size()) + (baseMapTurnedOff ? 1 : 0);
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            title,
            KSFormat(layerMessagesLocalized("Layers_AutoHide_When_Projection_Missmatch_MSG"), name,
                     count),
            screen);
    } else if (baseMapTurnedOff) {
        KSPopAlertController::showAlertWithTitleMessageInViewController(
            title,
            KSFormat(layerMessagesLocalized("Layers_AutoHide_Sys_When_Projection_Missmatch_MSG"),
                     name),
            screen);
    }
}
