// The two menus of the download pages: where the region of the download
// being prepared comes from (the visible screen or a stored shape), and how
// the running download treats bad tiles.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <memory>
#include <string>

#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/log/KSFileLog.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// Builds the two small menus opened from the download tools and carries a chosen region back into
// the download set-up. showDownloadMenuForOperation picks the menu by operation and points it at
// that operation's tool view. The region menu either takes the visible screen at once or opens an
// item picker, whose answer ends in useDownloadRegionOfPickedItem. The options menu writes its
// switches straight to the shared download manager. The blocks hold controller and manager weakly,
// as a menu or picker may outlast them.
constexpr uint64_t kDownloadMenuCapacity = 2;

// Only areas bound a download; a tiled map lends its own bounds when it has
// them.
bool dlMenuCanBeRegion(const std::shared_ptr<TRItem>& item) {
    // Filters the picker by type alone; the details of a shape are read only after the pick. A
    // null item fails all the casts and is refused.
    if (std::dynamic_pointer_cast<TRMapPolygon>(item) ||
        std::dynamic_pointer_cast<TRMapRectangle>(item) ||
        std::dynamic_pointer_cast<TRMapEllipse>(item) ||
        std::dynamic_pointer_cast<TRMapCircle>(item))
        return true;
    auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(item);
    // A map without an edge shape is refused here, because the hand-over after the pick passes
    // edgeShape() on as the region.
    return tiled && tiled->edgeShape() != nullptr;
}

std::shared_ptr<TRShadowMenuCell> dlMenuRow(const char* titleKey,
                                            KSSimpleCell::DidSelectRowBlock select) {
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString(titleKey), std::nullopt, nullptr, nullptr, std::move(select));
}

// Selecting the row turns its switch on, which counts as a change.
std::shared_ptr<TRShadowMenuCell> dlMenuSwitchRow(const char* titleKey, bool on,
                                                  std::function<void(bool on)> changed) {
    // No select block is given: a tap on the row acts through the switch, and the change block
    // below reports the new state.
    auto cell = dlMenuRow(titleKey, nullptr);
    cell->setAccessoryViewWithSwitch(on);
    cell->setTurnOnSwitchWhenSelected(true);
    cell->setDidChangeSwitchBlock([changed = std::move(changed)](KSSimpleCell&, platform::Switch& s,
                                                                 bool*) { changed(s.isOn()); });
    return cell;
}

} // namespace

void TRMainViewController::showDownloadMenuForOperation(int64_t operation) {
    auto info = infoController();
    auto content = contentView();
    if (!info || !content)
        return;
    std::shared_ptr<TRShadowMenu> menu;
    if (operation == TRToolOperationDownloadRegionChange)
        menu = downloadRegionMenu();
    else if (operation == TRToolOperationDownloadingOption)
        menu = downloadOptionsMenu();
    // Null for any other operation, and also for the options when there is no download manager to
    // read the switches from.
    if (!menu)
        return;
    menu->setDelegate(sharedMainController());
    menu->presentInViewViewportTargetRectAnimation(
        content.get(), safeBoundsOfView(content.get()),
        info->targetRectForToolViewOfIDInView(operation, content),
        KSShadowPanelPresentAnimationPopOutOfTarget);
}

std::shared_ptr<TRShadowMenu> TRMainViewController::downloadRegionMenu() {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto menu = TRShadowMenu::menuWithCellCapacity(kDownloadMenuCapacity);
    menu->addCell(dlMenuRow("DownloadMap_Tool_Region_Change_To_Visible",
                            [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                // The screen is read at the tap, not when the menu was built. The
                                // overlay is fetched afresh as well, since it may have changed
                                // while the menu was open, and its tools are reloaded after the
                                // region is set.
                                self->resetDownloadRegionConditionForCurrentScreen();
                                if (auto info = self->infoController())
                                    info->reloadAllToolViews();
                            }));
    menu->addCell(dlMenuRow("DownloadMap_Tool_Region_Change_To_PickMyMap",
                            [weak](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                                if (auto self = weak.lock())
                                    self->pickDownloadRegionFromMyMap();
                            }));
    return menu;
}

std::shared_ptr<TRShadowMenu> TRMainViewController::downloadOptionsMenu() {
    auto manager = TRTiledMapDownloadManager::sharedManager();
    if (!manager)
        return nullptr;
    std::weak_ptr<TRTiledMapDownloadManager> weak = manager;
    auto menu = TRShadowMenu::menuWithCellCapacity(kDownloadMenuCapacity);
    // The switch says "ignore" while the manager stores "pause", so the value is negated both
    // ways: pauseIfNotAnImage() true shows the switch off, and turning it on stores false.
    menu->addCell(dlMenuSwitchRow("DownloadMap_Tool_Downloading_Option_ignoreBadImage",
                                  !manager->pauseIfNotAnImage(), [weak](bool on) {
                                      if (auto manager = weak.lock())
                                          manager->setPauseIfNotAnImage(!on);
                                  }));
    // Here the switch and the manager's flag have the same sense, so nothing is negated.
    menu->addCell(dlMenuSwitchRow("DownloadMap_Tool_Downloading_Option_ignoreNetworkError",
                                  manager->skipNetworkError(), [weak](bool on) {
                                      if (auto manager = weak.lock())
                                          manager->setSkipNetworkError(on);
                                  }));
    return menu;
}

void TRMainViewController::pickDownloadRegionFromMyMap() {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto picker =
        TRUserItemViewController::viewControllerWithTipsEnablePickItemBlockDidPickItemBlock(
            TRMainLocalizedString("DownloadMap_Tool_Region_PickMyMap_Tips"), dlMenuCanBeRegion,
            [weak](const std::shared_ptr<TRItem>& item) {
                if (auto self = weak.lock())
                    self->useDownloadRegionOfPickedItem(item);
            });
    auto info = infoController();
    // A tablet shows the picker in a popover anchored at the region tool, with a null anchor when
    // there is no overlay; other devices push it onto the navigation.
    if (platform::currentDevice().isTablet)
        showChildNavigationInPopoverWithRootViewControllerTargetRectViewAnimated(
            picker, info ? info->toolViewOfID(TRToolOperationDownloadRegionChange) : nullptr, true);
    else
        pushViewControllerBackTitleAnimated(picker, "", true);
    // This reload does not wait for a pick; a successful pick reloads the tools again.
    if (info)
        info->reloadAllToolViews();
}

void TRMainViewController::useDownloadRegionOfPickedItem(const std::shared_ptr<TRItem>& item) {
    auto info = infoController();
    // The set-up may have moved on while the picker was up.
    if (!item || !info || info->contentType() != TROnMapOverlayContentTypeDownloadSetRegion)
        return;
    if (auto shape = std::dynamic_pointer_cast<TRMapShape>(item)) {
        // The shape's detail data must be loaded before it can bound the download. If the read
        // fails, the former region stays in force and the tools are not reloaded.
        KSError error;
        const bool read =
            TRUserDataDAO::accessWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.getDetailDataOfItem(shape, e);
            });
        if (!read) {
            KSLogError("Can not read the shape %@ picked as the download region: %@",
                       shape->itemID(), error);
            return;
        }
        setDownloadRegionConditionWithShape(shape);
    } else if (auto tiled = std::dynamic_pointer_cast<TRMapTiledMap>(item)) {
        // A tiled map needs no detail read: its edge shape is handed over as it is.
        setDownloadRegionConditionWithShape(tiled->edgeShape());
    } else {
        return;
    }
    // Reached only after a region has been handed over, as the other paths return earlier.
    info->reloadAllToolViews();
}
