// The measure-tools button's menu: outside measuring it only starts it; while
// measuring it chooses what is measured (distance, area, along a line),
// clears the measurement or quits. Drawing and results stay the map's and
// the measuring panel's.

#include "app/main/TRMainViewController.h"

#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "platform/Bundle.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// The fullest menu built here holds six cells: three measuring types, a separator, clear and quit.
// A menu outside measuring holds one.
constexpr uint64_t kMeasureMenuCapacity = 8;
// Both mode values are compared with the map's mapMode() and handed to setMapMode(), so they must
// keep the numbering the map manager uses.
constexpr int8_t kMeasureMenuBrowsingMode = 0;
constexpr int8_t kMeasureMenuMeasuringMode = 2;
// The type values serve two ways: the choose methods at the end write them to the map, and the
// menu compares them with the map's current type to place the check mark.
constexpr int8_t kMeasureTypeDistance = 0;
constexpr int8_t kMeasureTypeArea = 1;
constexpr int8_t kMeasureTypeLineSegment = 2;

// The action is moved into the cell's handler, which drops the cell arguments and calls it without
// a test. Callers must therefore pass a callable function; an empty one would throw when the row
// is chosen.
std::shared_ptr<TRShadowMenuCell> measureMenuRow(const char* titleKey, const char* icon,
                                                 std::function<void()> chosen) {
    return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
        platform::Bundle::main()->localizedStringForKeyValueTable(titleKey, "", ""),
        std::string(icon), nullptr,
        [chosen = std::move(chosen)](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) { chosen(); });
}

} // namespace

void TRMainViewController::clickMeasureToolButton(const std::shared_ptr<TROnMapButton>& button) {
    platform::View* host = view().get();
    if (!host || !m_mapViewManager)
        return;
    // The rows hold the screen weakly: an open menu does not keep it alive, and a choice made
    // after it is gone does nothing.
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    auto withSelf = [weak](void (TRMainViewController::*choose)()) {
        return [weak, choose] {
            if (auto self = weak.lock())
                ((*self).*choose)();
        };
    };
    // The map enters or leaves measuring unless it is there already.
    auto toMode = [weak](int8_t mode) {
        // The map is looked up when the row is chosen, not when the menu is built, because it can
        // be torn down or change its mode in between.
        return [weak, mode] {
            auto self = weak.lock();
            auto map = self ? self->mapViewManager() : nullptr;
            if (map && map->mapMode() != mode)
                map->setMapMode(mode);
        };
    };
    auto menu = TRShadowMenu::menuWithCellCapacity(kMeasureMenuCapacity);
    if (m_mapViewManager->mapMode() == kMeasureMenuMeasuringMode) {
        const int8_t type = m_mapViewManager->currentMeasuringType();
        struct TypeRow {
            const char* titleKey;
            int8_t type;
            void (TRMainViewController::*choose)();
        };
        // The row whose type equals the map's current one is checked. With type 1, the area row
        // gets the mark and the distance and line rows do not.
        for (const TypeRow& row :
             {TypeRow{"MeasureTool_Menu_TT_MeasureDistance", kMeasureTypeDistance,
                      &TRMainViewController::chooseMeasureDistance},
              TypeRow{"MeasureTool_Menu_TT_MeasureArea", kMeasureTypeArea,
                      &TRMainViewController::chooseMeasureArea},
              TypeRow{"MeasureTool_Menu_TT_MeasureLineSegment", kMeasureTypeLineSegment,
                      &TRMainViewController::chooseMeasureLineSegment}}) {
            auto cell = measureMenuRow(row.titleKey, "featureicon_blank", withSelf(row.choose));
            cell->setChecked(row.type == type);
            menu->addCell(cell);
        }
        menu->addCell(TRShadowMenuCell::seperatorLineCell());
        // Clearing asks for no mode change, while the quit row below goes through toMode and sets
        // the browsing mode.
        menu->addCell(measureMenuRow("MeasureTool_Menu_TT_ClearUp", "featureicon_reset",
                                     withSelf(&TRMainViewController::resetMeasuring)));
        menu->addCell(measureMenuRow("MeasureTool_Menu_TT_QuitMeasure", "featureicon_blank",
                                     toMode(kMeasureMenuBrowsingMode)));
    } else {
        menu->addCell(measureMenuRow("MeasureTool_Menu_TT_StartMeasure", "featureicon_blank",
                                     toMode(kMeasureMenuMeasuringMode)));
    }
    presentMenuInViewViewportPointingAt(*menu, host, onmapMenuViewportInView(host), button.get());
}

void TRMainViewController::chooseMeasureDistance() {
    if (m_mapViewManager)
        m_mapViewManager->setCurrentMeasuringType(kMeasureTypeDistance);
}

void TRMainViewController::chooseMeasureArea() {
    if (m_mapViewManager)
        m_mapViewManager->setCurrentMeasuringType(kMeasureTypeArea);
}

void TRMainViewController::chooseMeasureLineSegment() {
    if (m_mapViewManager)
        m_mapViewManager->setCurrentMeasuringType(kMeasureTypeLineSegment);
}

// The map and the measuring panel are reset separately, each when present, so clearing still works
// on the map while no panel is open.
void TRMainViewController::resetMeasuring() {
    if (m_mapViewManager)
        m_mapViewManager->resetMeasuring();
    if (currentMeasureVC_)
        currentMeasureVC_->resetMeasuring();
}
