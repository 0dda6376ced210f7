/*
 * Drives KSMenuController, which shows a list of titled blocks in the platform's shared menu. Each
 * block becomes a menu item whose action name ends in its index; a tap sends that name to the
 * target view, which hands it back to the controller to run the block. The controller keeps items
 * and target while the menu is up and lets them go one main-loop turn after it hides. Both
 * controllers are shared between tests, so a test has to hide its menu and settle the driver
 * before it checks that something was released.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/runtime/KSRuntime.h"
#include "ui/MenuController.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/menu/KSMenuController.h"

using platform::MenuController;
using platform::Rect;

namespace {

// A view that wants the menu: it passes item actions on while it is the
// target.
class KSMenuTestView : public platform::View {
public:
    // The flag decides whether the view may take focus, so a test can show the menu for a view
    // that refuses it.
    explicit KSMenuTestView(bool canBecomeFirst)
        : View(Rect{10, 100, 200, 44}), can_(canBecomeFirst) {}
    bool canBecomeFirstResponder() const override { return can_; }
    // The controller gets the first look and returns true when it has run a block. Any other
    // action, such as "copy", goes on to the base class, so ordinary actions keep working.
    bool performAction(const std::string& action, platform::Responder* sender) override {
        if (KSMenuController::performActionForTargetView(*this, action))
            return true;
        return View::performAction(action, sender);
    }

private:
    bool can_;
};

class KSMenuControllerTest : public ::testing::Test {
protected:
    // The view must be in the window before a menu is shown for it, and settling finishes pending
    // work so that each test starts from a quiet main loop.
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
        view = std::make_shared<KSMenuTestView>(true);
        window->addSubview(view);
        driver->settle();
    }
    // Hides the menu while driver and view still exist. The menu controller is shared, so a menu
    // left up would be visible to the next test.
    void TearDown() override {
        MenuController::sharedMenuController().setMenuVisible(false);
        driver.reset();
        view->removeFromSuperview();
    }

    // Builds blocks that record their own index, under the titles "Item 0", "Item 1" and so on.
    // Titles are the keys of the dictionary, so they have to differ. The blocks capture the
    // fixture and must not run after it is gone. A count of 0 gives an empty dictionary, not a
    // null one.
    std::shared_ptr<KSMenuController::Items> itemsOf(int count) {
        auto items =
            std::make_shared<KSMutableOrderedDictionary<std::string, std::function<void()>>>();
        for (int i = 0; i < count; ++i)
            items->setObjectForKey([this, i] { ran.push_back(i); }, "Item " + std::to_string(i));
        return items;
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<KSMenuTestView> view;
    // Indexes of the blocks that ran, in the order they ran.
    std::vector<int> ran;
};

} // namespace

// Twelve items go in and ten are shown, so index 9 is the last that can be tapped. The tap takes
// the full path: menu, action name, the view's performAction, controller, block.
TEST_F(KSMenuControllerTest, ShowsTenItemsAndRunsTheTappedBlock) {
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(12), Rect{0, 0, 50, 44}, view,
                                                          false);
    MenuController& menu = MenuController::sharedMenuController();
    EXPECT_TRUE(menu.isMenuVisible());
    ASSERT_EQ(menu.menuItems().size(), 10u);
    EXPECT_EQ(menu.menuItems()[9],
              (platform::MenuItem{"Item 9", "KSMenuControllerHandleItemTapAtIndex9"}));
    EXPECT_TRUE(view->isFirstResponder());
    EXPECT_EQ(menu.targetView(), view);
    EXPECT_TRUE(KSUIView::isCurrentTargetViewOfMenuController(*view));
    // True means that the target accepted the action; the record below shows that it was block 9
    // and that it ran once.
    EXPECT_TRUE(menu.performItemAtIndex(9));
    EXPECT_EQ(ran, (std::vector<int>{9}));
    // The tap hid the menu: items and view are let go on the next turn.
    EXPECT_FALSE(menu.isMenuVisible());
    // Runs the main-loop turn on which the controller drops its items and target.
    driver->settle();
    EXPECT_FALSE(KSUIView::isCurrentTargetViewOfMenuController(*view));
    EXPECT_FALSE(KSMenuController::sharedController().items());
}

TEST_F(KSMenuControllerTest, ItemIndexesAreDigitsOnly) {
    // An index is digits and nothing else after the fixed prefix. Signs, spaces, a fraction, no
    // digits at all and a number too large for the type all give KSNotFound. 12 is accepted
    // although a menu shows ten items, because parsing does not look at the item count.
    struct Case {
        const char* selector;
        int64_t index;
    } cases[] = {
        {"KSMenuControllerHandleItemTapAtIndex3", 3},
        {"KSMenuControllerHandleItemTapAtIndex0", 0},
        {"KSMenuControllerHandleItemTapAtIndex12", 12},
        {"KSMenuControllerHandleItemTapAtIndex-1", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex+1", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex1.5", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex 3", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex3 ", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex", KSNotFound},
        {"KSMenuControllerHandleItemTapAtIndex99999999999999999999", KSNotFound},
        {"copy", KSNotFound},
        {"copy:", KSNotFound},
        {"", KSNotFound},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KSMenuController::handleMenuItemTapIndexFromSelector(c.selector), c.index)
            << c.selector;
    // A negative index sent in runs nothing.
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(3), Rect{}, view, false);
    // Calls the handler directly, past the parser. With three items the valid indexes are 0 to 2,
    // so -1 and 3 test the range just outside each end.
    KSMenuController::sharedController()._handleMenuItemTapAtIndex(-1);
    KSMenuController::sharedController()._handleMenuItemTapAtIndex(3);
    EXPECT_FALSE(KSMenuController::performActionForTargetView(
        *view, "KSMenuControllerHandleItemTapAtIndex-1"));
    EXPECT_TRUE(ran.empty());
    // Another view is not the target.
    KSMenuTestView other(true);
    // Name and index are valid and the menu is up; the view alone differs. Without this check a
    // view that is not the target could run another view's block.
    EXPECT_FALSE(KSMenuController::performActionForTargetView(
        other, "KSMenuControllerHandleItemTapAtIndex1"));
    // The same action name sent to the real target runs block 1, so the refusal above came from
    // the view and not from the name.
    EXPECT_TRUE(KSMenuController::performActionForTargetView(
        *view, "KSMenuControllerHandleItemTapAtIndex1"));
    EXPECT_EQ(ran, (std::vector<int>{1}));
}

// A request with an empty list, a null list or a null view has to return before it changes
// anything. The items, rectangle and target of the menu already on screen must all survive.
TEST_F(KSMenuControllerTest, EmptyItemsLeaveTheShownMenu) {
    KSMenuController::setArrowDirection(2);
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(2), Rect{5, 5, 10, 10}, view,
                                                          false);
    MenuController& menu = MenuController::sharedMenuController();
    // Copied before the rejected calls, so the comparison below is against the menu as it was
    // shown.
    auto before = menu.menuItems();
    EXPECT_EQ(menu.arrowDirection(), platform::MenuControllerArrowDirection::Down);
    auto otherView = std::make_shared<KSMenuTestView>(true);
    window->addSubview(otherView);
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(0), Rect{}, otherView, false);
    KSMenuController::showItemsAtTargetRectInViewAnimated(nullptr, Rect{}, otherView, false);
    // Here the items are fine and the view is null, so each of the two arguments is tested on its
    // own.
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(3), Rect{}, nullptr, false);
    EXPECT_TRUE(menu.isMenuVisible());
    EXPECT_EQ(menu.menuItems(), before);
    EXPECT_EQ(menu.targetRect(), (Rect{5, 5, 10, 10}));
    EXPECT_TRUE(KSUIView::isCurrentTargetViewOfMenuController(*view));
    // The arrow direction is set through a static call and not for one menu, so it is put back
    // here for the tests that follow.
    KSMenuController::setArrowDirection(0);
    otherView->removeFromSuperview();
}

// Hiding leaves a release waiting for the next turn, and a second show arrives before that turn.
// The waiting release must not clear the new menu: after settling, the target is still set and the
// count is 3, the second list and not the first.
TEST_F(KSMenuControllerTest, AMenuShownAfterAHideIsKept) {
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(2), Rect{}, view, false);
    MenuController::sharedMenuController().setMenuVisible(false);
    // Shown again before the release came round.
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(3), Rect{}, view, false);
    driver->settle();
    EXPECT_TRUE(KSUIView::isCurrentTargetViewOfMenuController(*view));
    EXPECT_EQ(KSMenuController::sharedController().items()->count(), 3u);
}

// Covers two changes of target: a second show replaces the first view at once, and hiding releases
// the second view after a turn.
TEST_F(KSMenuControllerTest, HidingLetsTheTargetGo) {
    // A view that cannot become first responder still gets the menu.
    auto stubborn = std::make_shared<KSMenuTestView>(false);
    window->addSubview(stubborn);
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(2), Rect{}, view, false);
    // Showing again while up replaces the view and items.
    KSMenuController::showItemsAtTargetRectInViewAnimated(itemsOf(4), Rect{}, stubborn, false);
    MenuController& menu = MenuController::sharedMenuController();
    EXPECT_EQ(menu.menuItems().size(), 4u);
    EXPECT_FALSE(KSUIView::isCurrentTargetViewOfMenuController(*view));
    EXPECT_TRUE(KSUIView::isCurrentTargetViewOfMenuController(*stubborn));
    // Watches the view without keeping it alive, so the end of the test can tell whether someone
    // still holds it.
    std::weak_ptr<KSMenuTestView> weak = stubborn;
    menu.setMenuVisible(false);
    driver->settle();
    EXPECT_FALSE(KSUIView::isCurrentTargetViewOfMenuController(*stubborn));
    // The controller held the view only while the menu was up.
    stubborn->removeFromSuperview();
    // The window has let go of the view, and this was the test's last strong reference. If the
    // controller still held the view, the weak pointer would not expire.
    stubborn.reset();
    EXPECT_TRUE(weak.expired());
}
