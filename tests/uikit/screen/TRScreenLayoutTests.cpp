#include <gtest/gtest.h>

#include "ui/Application.h"
#include "ui/ScrollView.h"
#include "ui/TextField.h"
#include "uikit/screen/TRScreenTestSupport.h"

using platform::Rect;
using platform::Size;

namespace {

std::shared_ptr<TRTestScreen> layoutScreenAt(int32_t position) {
    auto s = std::make_shared<TRTestScreen>();
    s->position = position;
    return s;
}

std::vector<std::pair<int64_t, int32_t>> layoutToolButtons(TRBasicViewController& s) {
    std::vector<std::pair<int64_t, int32_t>> out;
    for (const auto& v : s.footerView()->toolContainer()->subviews()) {
        auto tool = std::dynamic_pointer_cast<TRButtonToolView>(v);
        // A spacer has no button and so no style.
        if (tool)
            out.emplace_back(tool->viewID(), tool->button() ? tool->buttonStyle() : -1);
    }
    return out;
}

} // namespace

// A right-hand panel screen's width follows the window's.
TEST_F(TRScreenTest, RightPanelWidthFollowsTheWindow) {
    struct Case {
        Size window;
        bool tablet;
        double width;
    } cases[] = {
        {{1024, 768}, true, 400},
        {{768, 1024}, true, 320},
        {{320, 568}, false, 320},
        {{300, 500}, false, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width);
        makeWindow(c.window, c.tablet);
        auto panel = layoutScreenAt(TRLayoutPositionRightPanel);
        EXPECT_EQ(panel->sizeToFitViewport(Rect{0, 0, 10, 10}).width, c.width);
        EXPECT_EQ(panel->sizeToFitViewport(Rect{0, 0, 10, 10}).height, 10);
        auto left = layoutScreenAt(TRLayoutPositionLeftPanel);
        EXPECT_EQ(left->sizeToFitViewport(Rect{0, 0, 10, 10}).width, 256);
    }
}

// Under a right panel the content keeps the full width on a phone in
// portrait and narrows in landscape (and on a tablet).
TEST_F(TRScreenTest, ContentNarrowsUnderARightPanelExceptOnPortraitPhones) {
    struct Case {
        Size window;
        bool tablet;
        double contentWidth;
        double panelX;
    } cases[] = {
        {{390, 844}, false, 390, 0},   // the panel covers the phone
        {{844, 390}, false, 444, 444}, // landscape: 400 wide
        {{667, 375}, false, 347, 347}, // landscape up to 768: 320 wide
        {{1024, 768}, true, 624, 624},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window.width);
        makeWindow(c.window, c.tablet);
        auto panel = layoutScreenAt(TRLayoutPositionContent);
        screen->showChildNavigationOnRightWithRootViewControllerAnimated(panel, false);
        driver->settle();
        EXPECT_EQ(screen->contentView()->frame().width, c.contentWidth);
        auto nav = screen->childViewControllers().back();
        EXPECT_EQ(nav->view()->frame().x, c.panelX);
        EXPECT_EQ(nav->view()->frame().maxX(), c.window.width);
    }
}

// A footer of style 1 takes its height plus the bottom inset from the
// content; a floating one leaves the content full height and pads it.
TEST_F(TRScreenTest, FooterShortensOrPadsTheContent) {
    for (int32_t style : {1, 2}) {
        SCOPED_TRACE(style);
        auto root = std::make_shared<TRTestScreen>();
        root->keyTitle = "Done";
        root->makeContent = [] { return std::make_shared<platform::ScrollView>(); };
        makeWindow(Size{390, 844}, false, root);
        window->setWindowSafeAreaInsets(platform::EdgeInsets{47, 0, 34, 0});
        root->footerView()->setStyle(style);
        root->reloadAllToolViews();
        root->view()->setNeedsLayout();
        driver->settle();
        auto scroll = std::dynamic_pointer_cast<platform::ScrollView>(root->contentView());
        const Rect footer = root->footerView()->frame();
        ASSERT_GT(footer.height, 34);
        EXPECT_EQ(footer.maxY(), 844);
        if (style == 1) {
            EXPECT_EQ(scroll->frame().maxY(), footer.y);
            EXPECT_EQ(scroll->contentInset().bottom, 0);
        } else {
            EXPECT_EQ(scroll->frame().maxY(), 844);
            EXPECT_EQ(scroll->contentInset().bottom, footer.height);
        }
    }
}

// With the keyboard up a keyboard-avoiding screen pads its bottom over it;
// other screens do not.
TEST_F(TRScreenTest, KeyboardPaddingCoversTheKeyboard) {
    for (bool avoiding : {true, false}) {
        SCOPED_TRACE(avoiding);
        auto root = std::make_shared<TRTestScreen>();
        root->keyboardAvoiding = avoiding;
        makeWindow(Size{390, 844}, false, root);
        EXPECT_EQ(root->isListeningForKeyboardEvents(), avoiding);
        // The bottom of what the content shows, above its padding.
        auto visibleBottom = [&] {
            return root->contentView()->frame().maxY() - root->contentPaddingBottom();
        };
        const double before = visibleBottom();
        EXPECT_EQ(root->footerView()->frame().maxY(), 844);
        platform::Application::shared().showKeyboard(Rect{0, 844 - 336, 390, 336});
        driver->advance(0.5);
        if (avoiding) {
            // The content ends above the tool bar, whose buttons sit above
            // the keyboard.
            EXPECT_LE(visibleBottom(), 844 - 336);
            EXPECT_EQ(root->footerView()->paddingBottom(), 336);
            EXPECT_EQ(visibleBottom(), root->footerView()->frame().y);
        } else {
            EXPECT_EQ(visibleBottom(), before);
        }
        platform::Application::shared().hideKeyboard();
        driver->advance(0.5);
        EXPECT_EQ(visibleBottom(), before);
        EXPECT_FALSE(root->keyboardEndFrameValue().has_value());
    }
}

// The screen's own buttons on its tool bar.
TEST_F(TRScreenTest, ToolBarButtonsOfAScreen) {
    using Buttons = std::vector<std::pair<int64_t, int32_t>>;
    struct Case {
        const char* name;
        bool overrideBack;
        std::optional<std::string> back;
        bool noBackIcon;
        std::optional<std::string> key;
        Buttons expected;
    } cases[] = {
        {"stored back title", false, std::nullopt, false, std::nullopt, {{70, 2}}},
        {"nil back title", true, std::nullopt, false, std::nullopt, {}},
        {"empty back title", true, "", false, std::nullopt, {{1, -1}}},
        {"text back title", true, "Items", false, std::nullopt, {{70, 2}}},
        {"text only", true, "Items", true, std::nullopt, {{70, 5}}},
        {"key title", true, "Items", false, "Save", {{70, 2}, {71, 5}}},
        {"empty key title", true, std::nullopt, false, "", {}},
    };
    makeWindow(Size{390, 844});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = std::make_shared<TRTestScreen>();
        s->backTitleOverridden = c.overrideBack;
        s->backTitleAnswer = c.back;
        s->setNoBackIcon(c.noBackIcon);
        s->keyTitle = c.key;
        s->loadViewIfNeeded();
        EXPECT_EQ(layoutToolButtons(*s), c.expected);
    }
    // No stored back title: the localised "Back".
    auto plain = std::make_shared<TRTestScreen>();
    plain->loadViewIfNeeded();
    auto back = plain->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(70);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->button()->titleForState(0), std::optional<std::string>("Back"));
    // The first child of its parent gets the close button instead.
    auto first = std::make_shared<TRTestScreen>();
    first->keyTitle = "Save";
    screen->showChildViewControllerAnimatedCompletion(first, false, nullptr);
    first->reloadAllToolViews();
    EXPECT_EQ(layoutToolButtons(*first), (Buttons{{72, 4}, {71, 5}}));
}

// The key button first takes the keyboard away, then runs the operation.
TEST_F(TRScreenTest, KeyButtonResignsTheFirstResponderFirst) {
    auto root = std::make_shared<TRTestScreen>();
    auto field = std::make_shared<platform::TextField>();
    root->keyTitle = "Save";
    root->makeContent = [field] {
        auto content = std::make_shared<platform::View>();
        field->setFrame(Rect{20, 200, 200, 40});
        content->addSubview(field);
        return content;
    };
    std::vector<bool> editingAtKey;
    root->onKey = [&] { editingAtKey.push_back(field->isFirstResponder()); };
    makeWindow(Size{390, 844}, false, root);
    ASSERT_TRUE(field->becomeFirstResponder());
    auto key = root->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(71);
    ASSERT_NE(key, nullptr);
    driver->tap(middle(inWindow(*key->button())));
    driver->settle();
    EXPECT_EQ(editingAtKey, std::vector<bool>{false});
}
