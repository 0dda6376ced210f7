#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/View.h"

namespace platform {

// One entry of the edit menu: its title and the action it sends along the
// responder chain.
struct MenuItem {
    std::string title;
    std::string action;
    bool operator==(const MenuItem&) const = default;
};

enum class MenuControllerArrowDirection : int32_t {
    Default = 0,
    Up = 1,
    Down = 2,
    Left = 3,
    Right = 4
};

// The shared edit menu: items, the rect in a view it points at, the
// arrow's direction and whether it is visible. Tapping an item hides the
// menu and sends the item's action along the responder chain, starting at
// the window's first responder (or the target view when there is none).
// Main thread only.
class MenuController {
public:
    static constexpr const char* willShowMenuNotification =
        "MenuControllerWillShowMenuNotification";
    static constexpr const char* didShowMenuNotification = "MenuControllerDidShowMenuNotification";
    static constexpr const char* willHideMenuNotification =
        "MenuControllerWillHideMenuNotification";
    static constexpr const char* didHideMenuNotification = "MenuControllerDidHideMenuNotification";

    static MenuController& sharedMenuController();

    const std::vector<MenuItem>& menuItems() const { return items_; }
    void setMenuItems(std::vector<MenuItem> items) { items_ = std::move(items); }
    // The target view is not retained.
    void setTargetRectInView(const Rect& rect, const std::shared_ptr<View>& view);
    Rect targetRect() const { return targetRect_; }
    std::shared_ptr<View> targetView() const { return targetView_.lock(); }
    MenuControllerArrowDirection arrowDirection() const { return arrow_; }
    void setArrowDirection(MenuControllerArrowDirection d) { arrow_ = d; }
    bool isMenuVisible() const { return visible_; }
    void setMenuVisible(bool visible) { setMenuVisibleAnimated(visible, false); }
    // Posts will-show/did-show or will-hide/did-hide (each once per change).
    void setMenuVisibleAnimated(bool visible, bool animated);
    // The rect the menu takes, in window coordinates (above the target
    // rect unless the arrow points up).
    Rect menuFrame() const;

    // A tap on the item (the test driver's and the host's way in): answers
    // whether a responder handled its action.
    bool performItemAtIndex(size_t index);

private:
    MenuController() = default;

    std::vector<MenuItem> items_;
    Rect targetRect_;
    std::weak_ptr<View> targetView_;
    MenuControllerArrowDirection arrow_ = MenuControllerArrowDirection::Default;
    bool visible_ = false;
};

} // namespace platform
