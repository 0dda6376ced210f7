// The edit-tool button's menu of new items, answered by the main screen.

#include "app/main/TRMainViewController.h"

#include "app/main/TREditToolShadowMenu.h"

void TRMainViewController::clickEditToolButton(const std::shared_ptr<TROnMapButton>& button) {
    platform::View* host = view().get();
    if (!host)
        return;
    auto menu = TREditToolShadowMenu::menuWithDelegate(sharedMainController());
    presentMenuInViewViewportPointingAt(*menu, host, onmapMenuViewportInView(host), button.get());
}
