/*
 * Shows the platform edit menu over a view and routes a tap back to the block of the chosen item.
 * Showing stores the items and the view and gives each menu entry an action name that ends in its
 * index. The target view hands that action to performActionForTargetView, which parses the index
 * and runs the block. The hide notification releases items and view one main-queue turn later, so
 * a tap that arrives after the hide still finds them. A flag and a counter keep a late release
 * from clearing a newer menu.
 */
#include "uikit/menu/KSMenuController.h"

#include <limits>

#include "foundation/log/KSFileLog.h"
#include "platform/Dispatch.h"
#include "ui/MenuController.h"

KSMenuController& KSMenuController::sharedController() {
    // Never deleted, so the observer that captures this stays valid for the life of the process.
    static KSMenuController* controller = new KSMenuController();
    return *controller;
}

KSMenuController::KSMenuController() {
    hideObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::MenuController::didHideMenuNotification, nullptr,
        [this](const platform::Notification& n) { handleDidHideMenuNotification(n); }, this);
}

int64_t KSMenuController::arrowDirection() {
    return sharedController().arrowDirection_;
}

void KSMenuController::setArrowDirection(int64_t direction) {
    sharedController().arrowDirection_ = direction;
}

void KSMenuController::showItemsAtTargetRectInViewAnimated(
    const std::shared_ptr<const Items>& items, const platform::Rect& rect,
    const std::shared_ptr<platform::View>& view, bool animated) {
    sharedController().showItems(items, rect, view, animated);
}

void KSMenuController::showItems(const std::shared_ptr<const Items>& items,
                                 const platform::Rect& rect,
                                 const std::shared_ptr<platform::View>& view, bool animated) {
    if (!view || !items || items->empty())
        return;
    // A hide arriving while the new menu is set up must release nothing.
    releaseWhenHidden_ = false;
    ++showCount_;
    targetView_ = view;
    items_ = items;
    std::vector<platform::MenuItem> menuItems;
    for (const auto& pair : items->allKeyValuePairs()) {
        if (menuItems.size() == kMaximumItemCount)
            break;
        // The number is the entry's position in items, from 0, so the same index finds its block
        // again when the tap comes back.
        menuItems.push_back(
            platform::MenuItem{pair->key(), KSFormat("%@%lu", std::string(kItemActionPrefix),
                                                     (unsigned long)menuItems.size())});
    }
    if (view->canBecomeFirstResponder())
        view->becomeFirstResponder();
    else
        KSLogError("%@", std::string("[_targetView canBecomeFirstResponder]"));
    platform::MenuController& menu = platform::MenuController::sharedMenuController();
    menu.setMenuItems(std::move(menuItems));
    menu.setTargetRectInView(rect, view);
    menu.setArrowDirection(platform::MenuControllerArrowDirection(int32_t(arrowDirection_)));
    menu.setMenuVisibleAnimated(true, animated);
    releaseWhenHidden_ = true;
}

int64_t KSMenuController::handleMenuItemTapIndexFromSelector(const std::string& selector) {
    const std::string prefix = kItemActionPrefix;
    // An action equal to the bare prefix is refused too, so the loop below sees at least one
    // character.
    if (selector.size() <= prefix.size() || selector.compare(0, prefix.size(), prefix) != 0)
        return KSNotFound;
    // Digits only: a sign or a fraction would name no item (and "-1" would
    // pass a below-the-count check).
    int64_t index = 0;
    for (size_t i = prefix.size(); i < selector.size(); ++i) {
        char c = selector[i];
        if (c < '0' || c > '9')
            return KSNotFound;
        // Tests before multiplying, as signed overflow is undefined. With index
        // 922337203685477580, a next digit 7 gives a limit of 922337203685477580 and passes, while
        // 8 gives 922337203685477579 and is refused.
        if (index > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10)
            return KSNotFound;
        index = index * 10 + (c - '0');
    }
    return index;
}

bool KSMenuController::performActionForTargetView(const platform::View& view,
                                                  const std::string& action) {
    int64_t index = handleMenuItemTapIndexFromSelector(action);
    if (index == KSNotFound || !KSUIView::isCurrentTargetViewOfMenuController(view))
        return false;
    // An index past the last item runs nothing, yet the action still counts as handled.
    sharedController()._handleMenuItemTapAtIndex(index);
    return true;
}

void KSMenuController::_handleMenuItemTapAtIndex(int64_t index) {
    // The block may show another menu: keep these items while it runs.
    auto items = items_;
    if (!items || index < 0 || uint64_t(index) >= items->count())
        return;
    // An empty function is skipped, since calling one would throw.
    std::function<void()> block = items->allKeyValuePairs()[size_t(index)]->value();
    if (block)
        block();
}

void KSMenuController::handleDidHideMenuNotification(const platform::Notification& notification) {
    if (notification.object != &platform::MenuController::sharedMenuController() ||
        !releaseWhenHidden_)
        return;
    // The platform's menu tells of its hiding before the tapped item's
    // action travels the responder chain: let go on the next turn of the
    // main queue, unless a new menu was shown by then.
    uint64_t shown = showCount_;
    // If this hide saw count 3 and another menu has made it 4, the newer menu's items stay.
    platform::DispatchQueue::main()->async([this, shown] {
        if (shown != showCount_ || !releaseWhenHidden_)
            return;
        items_.reset();
        targetView_.reset();
    });
}

namespace KSUIView {

bool isCurrentTargetViewOfMenuController(const platform::View& view) {
    return KSMenuController::sharedController().targetView().get() == &view;
}

} // namespace KSUIView
