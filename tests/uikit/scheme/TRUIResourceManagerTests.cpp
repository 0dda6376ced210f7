/*
 * Checks the values held by the shared scheme: its default colours and fonts, what a new scheme ID
 * does to them, and how tints derive from an action colour. currentScheme() returns a reference to
 * shared state, so the ID test, which expects to start at ID 1, must also end there. The tint
 * functions are static and work from the colour passed in.
 */
#include <gtest/gtest.h>

#include "uikit/scheme/TRUIResourceManager.h"

using platform::Color;

TEST(TRUIResourceManager, OneSchemeForEveryID) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    EXPECT_EQ(scheme.schemeID(), 1);
    EXPECT_EQ(scheme.commonActionColor(), Color::rgb(0, 122, 255));
    EXPECT_EQ(scheme.commonBlackTransparentBarBGColor(), (Color{0, 0, 0, 0.3}));
    EXPECT_EQ(scheme.normalTextFont(), platform::Font::systemFont(14));
    EXPECT_EQ(scheme.overlapTextFontOnMapIcon(), platform::Font::fontWithName("Courier-Bold", 10));
    EXPECT_TRUE(scheme.navBarBackgroundImage());
    EXPECT_TRUE(scheme.navBarTransparentBackgroundImage());

    // This colour shows whether the defaults were reloaded: it survives setting the same ID, but
    // ID 7 replaces it with the default grey, 49 / 255.
    scheme.setCommonTitleColor(Color{0.1, 0.2, 0.3, 1});
    scheme.setSchemeID(1); // the current ID: nothing changes
    EXPECT_EQ(scheme.commonTitleColor(), (Color{0.1, 0.2, 0.3, 1}));
    scheme.setSchemeID(7);
    EXPECT_EQ(scheme.schemeID(), 7);
    EXPECT_EQ(scheme.commonTitleColor(), Color::white(49 / 255.0));
    EXPECT_EQ(scheme.menuCellTitleColor(), scheme.commonTitleColor());
    EXPECT_EQ(scheme.cellEditorFont(), scheme.bigTextFont());
    EXPECT_FALSE(scheme.enableGlassBarStyle());
    scheme.setSchemeID(1);
}

TEST(TRUIResourceManager, ActionTints) {
    EXPECT_FALSE(TRUIResourceManager::defaultActionDisableColorOfColor(std::nullopt));
    EXPECT_FALSE(TRUIResourceManager::defaultActionHighlightedColorOfColor(std::nullopt));
    Color action{0.2, 0.4, 0.6, 0.8};
    auto disabled = TRUIResourceManager::defaultActionDisableColorOfColor(action);
    // Only alpha changes: it is halved, from 0.8 to 0.4.
    EXPECT_EQ(disabled, (Color{0.2, 0.4, 0.6, 0.4}));
    auto dark = TRUIResourceManager::defaultActionHighlightedColorOfColor(Color{1, 0, 0, 1});
    ASSERT_TRUE(dark);
    // Darkening is checked as a range, not an exact factor; channels at zero and the alpha must
    // stay put.
    EXPECT_LT(dark->red, 1);
    EXPECT_GT(dark->red, 0.3);
    EXPECT_EQ(dark->green, 0);
    EXPECT_EQ(dark->blue, 0);
    EXPECT_EQ(dark->alpha, 1);
}

TEST(TRUIResourceManager, KeyboardBarsAndSharedResource) {
    TRUIResourceManager& scheme = TRUIResourceManager::currentScheme();
    EXPECT_TRUE(scheme.htmlKeyboardAccessoryViewWithDelagte(nullptr));
    KSSharedUIResource::sharedResource().resetAsDefault();
    EXPECT_EQ(&KSSharedUIResource::sharedResource(), &KSSharedUIResource::sharedResource());
}
