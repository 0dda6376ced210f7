#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/collections/KSOrderedDictionary.h"
#include "platform/NotificationCenter.h"
#include "ui/View.h"

// Shows the platform's edit menu with the program's own items, each a
// title and a block. An item's action carries its index
// ("KSMenuControllerHandleItemTapAtIndex<n>"); the view the menu points at
// passes such actions back through performActionForTargetView, and the
// item's block runs. At most ten items are shown. Main thread only.
class KSMenuController {
public:
    using Items = KSOrderedDictionary<std::string, std::function<void()>>;

    static constexpr const char* kItemActionPrefix = "KSMenuControllerHandleItemTapAtIndex";
    static constexpr uint64_t kMaximumItemCount = 10;

    static KSMenuController& sharedController();
    // The platform's arrow direction for the next menu (0, the default).
    static int64_t arrowDirection();
    static void setArrowDirection(int64_t direction);

    // Nothing without a view or items. Items and view are kept until the
    // menu hides; showing again meanwhile replaces them.
    static void showItemsAtTargetRectInViewAnimated(const std::shared_ptr<const Items>& items,
                                                    const platform::Rect& rect,
                                                    const std::shared_ptr<platform::View>& view,
                                                    bool animated);
    // The item index an action names: only decimal digits after the
    // prefix; anything else (another action, a sign, a fraction, blanks, a
    // number too large) answers KSNotFound.
    static int64_t handleMenuItemTapIndexFromSelector(const std::string& selector);
    // For the view the menu points at: runs the item an item action names
    // and answers YES; other actions, or another view, answer NO.
    static bool performActionForTargetView(const platform::View& view, const std::string& action);

    // Runs the block at the index when there is one.
    void _handleMenuItemTapAtIndex(int64_t index);
    void handleDidHideMenuNotification(const platform::Notification& notification);
    std::shared_ptr<platform::View> targetView() const { return targetView_; }
    std::shared_ptr<const Items> items() const { return items_; }

private:
    KSMenuController();
    void showItems(const std::shared_ptr<const Items>& items, const platform::Rect& rect,
                   const std::shared_ptr<platform::View>& view, bool animated);

    int64_t arrowDirection_ = 0;
    std::shared_ptr<const Items> items_;
    std::shared_ptr<platform::View> targetView_;
    bool releaseWhenHidden_ = false;
    // Menus shown so far: a release planned for an older menu is dropped.
    uint64_t showCount_ = 0;
    platform::NotificationCenter::Token hideObserver_ = 0;
};

namespace KSUIView {

// Whether the shared menu controller points at this view now.
bool isCurrentTargetViewOfMenuController(const platform::View& view);

} // namespace KSUIView
