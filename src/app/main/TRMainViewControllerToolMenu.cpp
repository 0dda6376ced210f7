// The tool button's menu: the settings, the map UI settings, the editing
// switch and the toolbox; the toolbox with the layers screen among its
// entries.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"
#include "browser/layers/TRLayersViewController.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "foundation/net/KSNetworkReachability.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

constexpr uint64_t kToolMenuCapacity = 8;
// These modes are compared with the map's mapMode() and set through setMapMode(). The map holds
// one mode at a time, so switching measuring on takes it out of editing, and the other way round.
constexpr int8_t kToolMenuEditingMode = 1;
constexpr int8_t kToolMenuMeasuringMode = 2;
// Reachable through Wi-Fi.
constexpr int32_t kToolMenuReachableByWiFi = 1;

// A null `subtitleKey` gives a row without a subtitle. `chosen` is called without a check when the
// row is selected, so it must hold a function: an empty std::function would throw there.
std::shared_ptr<TRShadowMenuCell> toolMenuRow(const char* titleKey, const char* subtitleKey,
                                              const char* icon, std::function<void()> chosen) {
    std::optional<std::string> subtitle;
    if (subtitleKey)
        subtitle = TRMainLocalizedString(subtitleKey);
    // The row owns its action, moved into the block, and the cell arguments are dropped because
    // the menu's actions don't need them.
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString(titleKey), subtitle, KSImageNamed(icon), nullptr,
        [chosen = std::move(chosen)](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) { chosen(); });
}

// A switch row that turns the map into `mode` when switched on, and back
// to mode 0 when switched off while the map is still in `mode`.
std::shared_ptr<TRShadowMenuCell> toolMenuModeSwitch(const char* titleKey, const char* subtitleKey,
                                                     const char* icon, int8_t mode,
                                                     std::weak_ptr<TRMainViewController> weak) {
    std::optional<std::string> subtitle;
    if (subtitleKey)
        subtitle = TRMainLocalizedString(subtitleKey);
    // Selecting the row does nothing by itself; the map's mode changes only in the switch block
    // set below.
    auto cell = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        TRMainLocalizedString(titleKey), subtitle, KSImageNamed(icon), nullptr,
        [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {});
    // The switch position is worked out once, when the row is built, and is off if the controller
    // or its map is gone. A later mode change doesn't move it from here, which is why both menus
    // are built anew each time they open.
    auto self = weak.lock();
    auto map = self ? self->mapViewManager() : nullptr;
    cell->setAccessoryViewWithSwitch(map && map->mapMode() == mode);
    cell->setTurnOnSwitchWhenSelected(true);
    // The block holds the controller weakly. The controller keeps the menu in `toolMenu_`, and the
    // menu its rows, so a strong pointer here would close a cycle.
    cell->setDidChangeSwitchBlock([weak, mode](KSSimpleCell&, platform::Switch& s, bool*) {
        auto self = weak.lock();
        auto manager = self ? self->mapViewManager() : nullptr;
        if (!manager)
            return;
        // Both tests guard against a map that changed mode while the menu was open. With `mode` 1,
        // switching off while the map is in mode 2 leaves 2 alone, and switching on replaces 2 by
        // 1; if the map is already in 1, switching on sets nothing.
        if (s.isOn() && manager->mapMode() != mode)
            manager->setMapMode(mode);
        else if (!s.isOn() && manager->mapMode() == mode)
            manager->setMapMode(0);
    });
    return cell;
}

} // namespace

// Builds a new menu at each click, replaces the one in `toolMenu_` and pops it out of the button.
// The button may be null or outside any view; the menu is then shown with a default target
// rectangle.
void TRMainViewController::clickToolButton(const std::shared_ptr<TROnMapButton>& button) {
    topLevelMenuDidPresent();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    // Turns a member function into a row action that looks the controller up when the row is
    // chosen and does nothing if it has gone by then.
    auto withSelf = [weak](void (TRMainViewController::*choose)()) {
        return [weak, choose] {
            if (auto self = weak.lock())
                ((*self).*choose)();
        };
    };
    const auto& scheme = TRUIResourceManager::currentScheme();
    auto section =
        KSSimpleCellSection::sectionWithTitleFontColorBackgroundColorContentPaddingCapacity(
            std::nullopt, scheme.menuCellSectionTitleFont(), scheme.menuCellSectionTitleColor(),
            scheme.menuCellBGColor(), platform::EdgeInsets{6, 10, 10, 10}, kToolMenuCapacity);
    section->addCell(toolMenuRow("Tool_Menu_TT_Settings", "Tool_Menu_STT_Settings",
                                 "featureicon_set",
                                 withSelf(&TRMainViewController::chooseSettings)));
    section->addCell(toolMenuRow("Tool_Menu_TT_UISettings", "Tool_Menu_STT_UISettings",
                                 "featureicon_dashboard",
                                 withSelf(&TRMainViewController::chooseMapUISettings)));
    section->addCell(TRShadowMenuCell::seperatorLineCell());
    // The editing switch: on turns editing on, off leaves any other mode.
    section->addCell(toolMenuModeSwitch("Tool_Menu_TT_EditItem", nullptr, "featureicon_edit",
                                        kToolMenuEditingMode, weak));
    section->addCell(toolMenuRow("Tool_Menu_TT_Tools", "Tool_Menu_STT_Tools", "featureicon_extools",
                                 withSelf(&TRMainViewController::chooseToolbox)));

    // The old menu is dismissed while `toolMenu_` still holds it; overwriting the pointer first
    // would leave no way to reach it from here.
    if (toolMenu_)
        toolMenu_->dismiss();
    toolMenu_ = std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{section});
    // Without a view the new menu stays in `toolMenu_` unpresented, and the next click or the
    // toolbox dismisses and replaces it.
    platform::View* host = view().get();
    if (!host)
        return;
    platform::Rect viewport = onmapMenuViewportInView(host);
    // A viewport not worked out yet (nothing laid out) falls back to the view.
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    // A frame is given in its superview's coordinates, so the conversion to the host starts from
    // the superview and not from the button.
    if (button && button->superview())
        target = button->superview()->convertRectToView(button->frame(), host);
    toolMenu_->presentInViewViewportTargetRectAnimation(
        host, viewport, target, KSShadowPanelPresentAnimationPopOutOfTarget);
}

// The browser is made once, so it keeps its folder and place between two
// visits; it opens without items to focus on.
void TRMainViewController::chooseFavorite() {
    if (!userItemVC_)
        userItemVC_ = std::make_shared<TRUserItemViewController>();
    // Set at every visit because the browser is reused: a focus list given to it earlier would
    // otherwise still be in place.
    userItemVC_->setFocusItemsWhenAppear({});
    showSublevelViewControllerAnimated(userItemVC_, true);
}

void TRMainViewController::chooseSearchPlace() {
    showSharedSearchPlaceViewControllerWithFocusItemsWhenAppear({});
}

void TRMainViewController::chooseSearchDirections() {
    showSharedSearchDirecionViewControllerWithFocusItemsWhenAppear({});
}

// A new layers screen each time: it reads the layers and repairs their
// z-orders as it opens.
void TRMainViewController::chooseCustomLayers() {
    // When no screen could be made from the nib, the tap has no effect.
    if (auto layers = TRLayersViewController::initWithDefaultNib())
        showSublevelViewControllerAnimated(layers, true);
}

// Reached from the last row of the tool menu. It takes over the same `toolMenu_`, so presenting
// the toolbox also dismisses the tool menu it was opened from.
void TRMainViewController::chooseToolbox() {
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto withSelf = [weak](void (TRMainViewController::*choose)()) {
        return [weak, choose] {
            if (auto self = weak.lock())
                ((*self).*choose)();
        };
    };
    auto menu = TRShadowMenu::menuWithCellCapacity(kToolMenuCapacity, true);
    menu->addCell(
        toolMenuRow("Share_Web_Title", "Share_Web_Descrption", "featureicon_webshare", [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            // The status is read at the tap, not when the menu is built. Only an exact match with
            // Wi-Fi starts the service; each other status, a mobile connection among them, gets
            // the message.
            if (KSNetworkReachability::currentStatus() == kToolMenuReachableByWiFi)
                self->startHTTPService();
            else
                self->showAlertWithTitleMessage(std::nullopt,
                                                TRMainLocalizedString("WiFi_Need_Turn_On"));
        }));
    menu->addCell(toolMenuRow("Region_Menu_TT_Screenshot", nullptr, "featureicon_share_region",
                              withSelf(&TRMainViewController::chooseScreenshot)));
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(toolMenuRow("Tool_Menu_TT_Directions", nullptr, "featureicon_directions",
                              withSelf(&TRMainViewController::chooseSearchDirections)));
    menu->addCell(toolMenuRow("Tool_Menu_TT_SearchPlace", nullptr, "featureicon_search",
                              withSelf(&TRMainViewController::chooseSearchPlace)));
    menu->addCell(TRShadowMenuCell::seperatorLineCell());
    menu->addCell(toolMenuRow("Tool_Menu_TT_CustomMapZOrder", "Tool_Menu_STT_CustomMapZOrder",
                              "featureicon_selection_all",
                              withSelf(&TRMainViewController::chooseCustomLayers)));
    menu->addCell(toolMenuRow("Tool_Menu_TT_Download", "Tool_Menu_STT_Download",
                              "featureicon_download",
                              withSelf(&TRMainViewController::chooseDownload)));
    // The same helper as for the editing switch, with mode 2: on starts measuring from any mode,
    // off returns to 0 only if the map is still measuring.
    menu->addCell(toolMenuModeSwitch("Tool_Menu_TT_Measure", "Tool_Menu_STT_Measure",
                                     "featureicon_measure", kToolMenuMeasuringMode, weak));

    if (toolMenu_)
        toolMenu_->dismiss();
    toolMenu_ = menu;
    platform::View* host = view().get();
    if (!host)
        return;
    platform::Rect viewport = onmapMenuViewportInView(host);
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    // No button is passed in, since a menu row opens the toolbox, so the button is looked up by
    // its ID. If it isn't on screen, `target` stays the default rectangle.
    if (auto button = onmapButtonOfID(TROnMapButtonIDMore); button && button->superview())
        target = button->superview()->convertRectToView(button->frame(), host);
    toolMenu_->presentInViewViewportTargetRectAnimation(host, viewport, target,
                                                        KSShadowPanelPresentAnimationFadeIn);
}
