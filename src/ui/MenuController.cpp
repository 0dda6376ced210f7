/*
 * Keeps the edit menu's state and runs its items. Showing and hiding post one notification before
 * the flag changes and one after, the frame is worked out afresh on each call, and choosing an
 * item hides the menu before its action goes along the responder chain.
 */
#include "ui/MenuController.h"

#include "platform/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "ui/Window.h"

namespace platform {

namespace {

constexpr double kMcHeight = 36;
constexpr double kMcItemPadding = 12;
constexpr double kMcArrow = 8;

} // namespace

MenuController& MenuController::sharedMenuController() {
    // Never deleted, so it stays usable while other statics are destroyed at exit.
    static MenuController* menu = new MenuController();
    return *menu;
}

void MenuController::setTargetRectInView(const Rect& rect, const std::shared_ptr<View>& view) {
    targetRect_ = rect;
    targetView_ = view;
}

void MenuController::setMenuVisibleAnimated(bool visible, bool animated) {
    (void)animated;
    if (visible == visible_)
        return;
    // Only showing needs items; a menu emptied while visible can still be hidden.
    if (visible && items_.empty())
        return;
    auto& center = NotificationCenter::defaultCenter();
    center.post(visible ? willShowMenuNotification : willHideMenuNotification, this);
    visible_ = visible;
    center.post(visible ? didShowMenuNotification : didHideMenuNotification, this);
}

Rect MenuController::menuFrame() const {
    auto view = targetView();
    if (!view)
        return Rect{};
    Rect target = view->convertRectToView(targetRect_, nullptr);
    TextAttributes attrs;
    attrs.font = Font::systemFont(14);
    double width = 0;
    for (const MenuItem& item : items_)
        width += measureText(item.title, attrs, Size{1e6, 1e6}).width + 2 * kMcItemPadding;
    double x = target.x + target.width / 2 - width / 2;
    // A target at y 30 has less than the 44 needed above it, so the menu goes below.
    bool below = arrow_ == MenuControllerArrowDirection::Up || target.y < kMcHeight + kMcArrow;
    double y = below ? target.maxY() + kMcArrow : target.y - kMcArrow - kMcHeight;
    return Rect{x, y, width, kMcHeight};
}

bool MenuController::performItemAtIndex(size_t index) {
    if (!visible_ || index >= items_.size())
        return false;
    // Copied before hiding, because an observer of the hide notifications may replace the items.
    std::string action = items_[index].action;
    auto view = targetView();
    setMenuVisibleAnimated(false, true);
    Responder* start = nullptr;
    if (view && view->window())
        start = view->window()->firstResponder();
    if (!start)
        start = view.get();
    for (Responder* r = start; r; r = r->nextResponder())
        if (r->performAction(action, nullptr))
            return true;
    return false;
}

} // namespace platform
