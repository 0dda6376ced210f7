// The tool button's menu: the settings, the map UI settings, the editing
// switch and the toolbox.

#include "app/main/TRMainViewController.h"
#include "foundation/image/KSImageNamed.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Bundle.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

constexpr uint64_t kToolMenuCapacity = 8;
constexpr int8_t kToolMenuEditingMode = 1;

std::string toolMenuText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::shared_ptr<TRShadowMenuCell> toolMenuRow(const char* titleKey, const char* subtitleKey,
                                              const char* icon, std::function<void()> chosen) {
    std::optional<std::string> subtitle;
    if (subtitleKey)
        subtitle = toolMenuText(subtitleKey);
    return TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        toolMenuText(titleKey), subtitle, KSImageNamed(icon), nullptr,
        [chosen = std::move(chosen)](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) { chosen(); });
}

} // namespace

void TRMainViewController::clickToolButton(const std::shared_ptr<TROnMapButton>& button) {
    topLevelMenuDidPresent();
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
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
    auto editing = TRShadowMenuCell::cellWithTitleSubtitleIconImageButtonImageDidSelectRowBlock(
        toolMenuText("Tool_Menu_TT_EditItem"), std::nullopt, KSImageNamed("featureicon_edit"),
        nullptr, [](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {});
    auto map = mapViewManager();
    editing->setAccessoryViewWithSwitch(map && map->mapMode() == kToolMenuEditingMode);
    editing->setTurnOnSwitchWhenSelected(true);
    editing->setDidChangeSwitchBlock([weak](KSSimpleCell&, platform::Switch& s, bool*) {
        auto self = weak.lock();
        auto manager = self ? self->mapViewManager() : nullptr;
        if (!manager)
            return;
        if (s.isOn() && manager->mapMode() != kToolMenuEditingMode)
            manager->setMapMode(kToolMenuEditingMode);
        else if (!s.isOn() && manager->mapMode() == kToolMenuEditingMode)
            manager->setMapMode(0);
    });
    section->addCell(editing);
    section->addCell(toolMenuRow("Tool_Menu_TT_Tools", "Tool_Menu_STT_Tools", "featureicon_extools",
                                 withSelf(&TRMainViewController::chooseToolbox)));

    if (toolMenu_)
        toolMenu_->dismiss();
    toolMenu_ = std::make_shared<TRShadowMenu>(std::vector<KSShadowMenu::SectionPtr>{section});
    platform::View* host = view().get();
    if (!host)
        return;
    platform::Rect viewport = onmapMenuViewportInView(host);
    // A viewport not worked out yet (nothing laid out) falls back to the view.
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    if (button && button->superview())
        target = button->superview()->convertRectToView(button->frame(), host);
    toolMenu_->presentInViewViewportTargetRectAnimation(
        host, viewport, target, KSShadowPanelPresentAnimationPopOutOfTarget);
}
