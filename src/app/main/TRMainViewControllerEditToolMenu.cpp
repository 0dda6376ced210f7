// The edit-tool button's menu of new items, answered by the main screen.

#include "app/main/TRMainViewController.h"

#include "app/main/TREditToolShadowMenu.h"

void TRMainViewController::clickEditToolButton(const std::shared_ptr<TROnMapButton>& button) {
    platform::View* host = view().get();
    if (!host)
        return;
    auto menu = TREditToolShadowMenu::menuWithDelegate(sharedMainController());
    platform::Rect viewport = onmapMenuViewportInView(host);
    // A viewport not worked out yet (nothing laid out) falls back to the view.
    if (viewport.width <= 0 || viewport.height <= 0)
        viewport = host->bounds();
    platform::Rect target;
    if (button && button->superview())
        target = button->superview()->convertRectToView(button->frame(), host);
    menu->presentInViewViewportTargetRectAnimation(host, viewport, target,
                                                   KSShadowPanelPresentAnimationPopOutOfTarget);
}
