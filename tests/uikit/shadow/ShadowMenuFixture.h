#pragma once

#include <memory>

#include "ui/TableView.h"
#include "support/WindowSurfaceTest.h"
#include "uikit/shadow/KSShadowMenu.h"

// A window to show shadow menus in, pointing at a small target near the top.
class ShadowMenuFixture : public WindowSurfaceTest {
protected:
    void present(const std::shared_ptr<KSShadowMenu>& menu) {
        menu->presentInViewViewportTargetRectAnimation(surface.get(), surface->bounds(),
                                                       platform::Rect{180, 20, 30, 30}, 0);
        driver->settle();
    }
    // Taps the row where the window shows it, `across` of the way from its
    // left edge (a quarter keeps clear of a button at the row's right end).
    void tapRow(const std::shared_ptr<KSShadowMenu>& menu, platform::IndexPath ip,
                double across = 0.5) {
        auto& table = *menu->menuListView();
        platform::Rect r = table.convertRectToView(table.rectForRowAtIndexPath(ip), nullptr);
        driver->tap(platform::Point{r.x + r.width * across, r.y + r.height / 2});
    }
};
