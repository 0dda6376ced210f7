/*
 * Checks the controls that the shared scheme builds: a button sized to its title and icon, a
 * separator, and a keyboard bar with a rule at its top and bottom. The expected sizes and colours
 * come mostly from the same label measurement, image and scheme getters, so a new font or action
 * colour needs no new numbers here. Where subview frames are compared, layoutIfNeeded() has to run
 * first. The bar test also changes the global screen scale and puts it back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/image/KSImageNamed.h"
#include "platform/Screen.h"
#include "ui/Button.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/extension/KSUIKitExtension.h"
#include "uikit/scheme/TRUIResourceManager.h"

using platform::ControlStateDisabled;
using platform::ControlStateHighlighted;
using platform::ControlStateNormal;
using platform::Rect;
using platform::Size;

TEST(TRUIResourceManagerControls, DefaultButtonSizesToTitleAndIcon) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    auto empty = scheme.defaultButtonWithTitleIcon(std::nullopt, std::nullopt);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->bounds(), (Rect{0, 0, 0, 0}));

    auto titled = scheme.defaultButtonWithTitleIcon(std::string("Help"), std::nullopt);
    // The huge limit leaves the title unconstrained, so this is its natural size, the reference
    // for the widths and heights below.
    Size label = KSUILabel::sizeThatFitsMaxSize(*titled->titleLabel(), Size{1e7, 1e7});
    EXPECT_GT(label.width, 0);
    EXPECT_EQ(titled->bounds(), (Rect{0, 0, label.width, label.height}));
    EXPECT_EQ(titled->titleLabel()->font(), scheme.bigTextFont());
    EXPECT_EQ(titled->titleLabel()->lineBreakMode(), platform::LineBreakMode::Clip);
    EXPECT_EQ(titled->titleColorForState(ControlStateNormal), scheme.commonActionColor());
    EXPECT_EQ(
        titled->titleColorForState(ControlStateHighlighted),
        TRUIResourceManager::defaultActionHighlightedColorOfColor(scheme.commonActionColor()));
    EXPECT_EQ(titled->titleColorForState(ControlStateDisabled),
              TRUIResourceManager::defaultActionDisableColorOfColor(scheme.commonActionColor()));

    // A missing icon behaves as none: no inset.
    auto missing = scheme.defaultButtonWithTitleIcon(std::string("Help"),
                                                     std::string("no_such_icon_anywhere"));
    EXPECT_EQ(missing->bounds(), titled->bounds());
    EXPECT_EQ(missing->titleEdgeInsets().left, 0);

    // Loaded separately because a name that finds no image would count as no icon, and the sums
    // below need its size.
    auto icon = KSImageNamed("input_sign_hide_keyboard_small");
    ASSERT_TRUE(icon);
    auto both = scheme.defaultButtonWithTitleIcon(std::string("Help"),
                                                  std::string("input_sign_hide_keyboard_small"));
    // The 18 is 9 points before the icon, 8 between icon and title, and 1 left over. With a
    // 20-point icon and a 40-point title the width is 78, and the title runs from 37 to 77.
    EXPECT_EQ(both->bounds().width, icon->width() + 18 + label.width);
    EXPECT_EQ(both->bounds().height, std::max(icon->height(), label.height));
    // Laid out: the icon, a gap, and the whole title inside the bounds.
    both->setFrame(both->bounds());
    both->layoutIfNeeded();
    Rect image = both->imageView()->frame(), text = both->titleLabel()->frame();
    EXPECT_EQ(image.x, 9);
    EXPECT_EQ(text.width, label.width);
    EXPECT_EQ(text.x - (image.x + image.width), 8);
    EXPECT_LE(text.x + text.width, both->bounds().width);
}

TEST(TRUIResourceManagerControls, SeparatorLine) {
    auto line = TRUIResourceManager::currentScheme().defaultSeperatorLineView();
    ASSERT_TRUE(line);
    // One point each way whatever the screen scale, unlike the keyboard bar's bottom rule, which
    // is 1 / scale high.
    EXPECT_EQ(line->frame(), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(line->backgroundColor(),
              TRUIResourceManager::currentScheme().commonSeperatorLineColor());
    EXPECT_FALSE(line->autoresizesSubviews());
}

TEST(TRUIResourceManagerControls, KeyboardAccessoryBarIsOnePointAndOnePixelRuled) {
    Size screen = platform::mainScreenSize();
    double oldScale = platform::mainScreenScale();
    for (double scale : {2.0, 3.0}) {
        platform::setMainScreenSizeScale(screen, scale);
        int clicks = 0;
        auto bar =
            TRUIResourceManager::currentScheme().defaultKeyboardAccessoryViewWithSelectorTarget(
                [&] { ++clicks; }, 320);
        ASSERT_TRUE(bar);
        // The height adds a 1-point top rule, a 22-point button and a one-pixel bottom rule: 23.5
        // at scale 2, about 23.333 at scale 3.
        EXPECT_NEAR(bar->bounds().height, 23 + 1 / scale, 1e-9) << scale;
        EXPECT_EQ(bar->autoresizingMask(), 18u);
        // The order matters to the indexing below: top rule, bottom rule, button.
        ASSERT_EQ(bar->subviews().size(), 3u);
        bar->layoutIfNeeded();
        const auto& top = bar->subviews()[0];
        const auto& bottom = bar->subviews()[1];
        auto button = std::dynamic_pointer_cast<platform::Button>(bar->subviews()[2]);
        ASSERT_TRUE(button);
        EXPECT_EQ(top->frame(), (Rect{0, 0, 320, 1})) << scale;
        EXPECT_NEAR(bottom->frame().height, 1 / scale, 1e-9) << scale;
        EXPECT_NEAR(bottom->frame().y + bottom->frame().height, bar->bounds().height, 1e-9);
        EXPECT_NEAR(button->frame().y, 1, 1e-9);
        EXPECT_NEAR(button->frame().height, 22, 1e-9);
        EXPECT_EQ(button->frame().width, 320);
        EXPECT_TRUE(button->imageForState(ControlStateNormal));
        button->sendActionsForControlEvents(platform::ControlEventTouchUpInside);
        EXPECT_EQ(clicks, 1);
    }
    platform::setMainScreenSizeScale(screen, oldScale);
}
