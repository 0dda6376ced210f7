/*
 * Pins down how one rule treats its condition text, compares with another rule, reports the place
 * icon it uses and draws its list and grid icons. A rule turns condition text into an expression
 * object and keeps that text even when it does not compile. The equality cases start from one base
 * rule and vary a single field at a time before turning to the style values. The icon test swaps
 * in an image loader of its own, which has to be taken off again before the test ends.
 */
#include "model/feature/TRUserFeatureClassRule.h"

#include <gtest/gtest.h>

#include "foundation/image/KSImage.h"
#include "model/expression/DTExpression.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRBundleImages.h"
#include "support/GeometryTestSupport.h"

using platform::Value;
using tervio::test::ScreenScale;

namespace {

// Builds a rule from optional parts. Without a condition the setter is not called at all, so the
// rule keeps the state it was constructed with.
std::shared_ptr<TRUserFeatureClassRule> rule(std::optional<std::string> title,
                                             std::optional<std::string> subtitle,
                                             std::optional<std::string> condition) {
    auto made = std::make_shared<TRUserFeatureClassRule>();
    made->setTitle(std::move(title));
    made->setSubtitle(std::move(subtitle));
    if (condition)
        made->setExpressionWithString(std::string_view(*condition));
    return made;
}

} // namespace

TEST(TRUserFeatureClassRule, EmptyConditionTextGivesNoExpression) {
    TRUserFeatureClassRule r;
    r.setExpressionWithString(std::string_view("[height] > 3"));
    ASSERT_NE(r.expression(), nullptr);
    EXPECT_EQ(r.expressionString(), "[height] > 3");
    EXPECT_FALSE(r.expression()->lastCompileError());
    EXPECT_TRUE(
        r.expression()->evaluateBooleanWithVariables({{"height", DTValue::doubleValueOf(4)}}));

    // An expression is in place at this point, so the null result shows that empty text clears it
    // and not merely that a new rule has none.
    r.setExpressionWithString(std::string_view(""));
    EXPECT_EQ(r.expression(), nullptr);
    EXPECT_EQ(r.expressionString(), std::nullopt);
    // Puts an expression back first, so that the nullopt on the next call has something to remove.
    r.setExpressionWithString(std::string_view("1"));
    r.setExpressionWithString(std::nullopt);
    EXPECT_EQ(r.expression(), nullptr);
    EXPECT_EQ(r.expressionString(), std::nullopt);
}

TEST(TRUserFeatureClassRule, UncompilableConditionKeepsItsText) {
    TRUserFeatureClassRule r;
    r.setExpressionWithString(std::string_view("[height] >"));
    ASSERT_NE(r.expression(), nullptr);
    EXPECT_EQ(r.expressionString(), "[height] >");
    // The failure may be reported through the error argument or remembered by the expression; the
    // test accepts either.
    KSError error;
    EXPECT_FALSE(r.expression()->evaluateBooleanWithVariables({}, &error));
    EXPECT_TRUE(error || r.expression()->lastCompileError());
    // Only fragments are searched for, so other lines can join the description without breaking
    // the test.
    std::string description = r.debugDescription();
    EXPECT_NE(description.find("  ---- TRUserFeatureClassRule ----\n"), std::string::npos);
    EXPECT_NE(description.find("  expression: [height] > \n"), std::string::npos);
    EXPECT_NE(description.find("  expression.lastCompileError "), std::string::npos);
    EXPECT_NE(description.find("  styles:"), std::string::npos);
}

TEST(TRUserFeatureClassRule, Equality) {
    using T = std::optional<std::string>;
    // The rules compared are separate objects with the same contents, so equality cannot rest on
    // the pointers.
    auto base = rule("Tall", "trees", "[height] > 10");
    EXPECT_TRUE(TRUserFeatureClassRule::ruleIsEqualToRule(
        base.get(), rule("Tall", "trees", "[height] > 10").get()));
    EXPECT_TRUE(TRUserFeatureClassRule::ruleIsEqualToRule(nullptr, nullptr));
    EXPECT_FALSE(TRUserFeatureClassRule::ruleIsEqualToRule(base.get(), nullptr));
    EXPECT_TRUE(TRUserFeatureClassRule::ruleIsEqualToRule(rule(T(), T(), T()).get(),
                                                          rule(T(), T(), T()).get()));

    // Each entry differs from the base in exactly one field. A missing and an empty subtitle both
    // differ from "trees", letter case counts, and so does the 10 against 11 inside the condition
    // text.
    struct Case {
        T title, subtitle, condition;
    } differing[] = {
        {"Tall", T(), "[height] > 10"},     {"Tall", "", "[height] > 10"},
        {T(), "trees", "[height] > 10"},    {"Tall", "trees", T()},
        {"Tall", "Trees", "[height] > 10"}, {"Tall", "trees", "[height] > 11"},
    };
    for (const Case& c : differing) {
        auto other = rule(c.title, c.subtitle, c.condition);
        EXPECT_FALSE(TRUserFeatureClassRule::ruleIsEqualToRule(base.get(), other.get()))
            << c.title.value_or("nil") << "/" << c.subtitle.value_or("nil");
        // Asked both ways round, since the missing value may stand on either side.
        EXPECT_FALSE(TRUserFeatureClassRule::ruleIsEqualToRule(other.get(), base.get()));
    }

    // The style values decide last.
    auto styled = rule("Tall", "trees", "[height] > 10");
    // The integer 3 has no counterpart in the base yet; once the base holds 3 as a float the two
    // are equal, because numbers compare by value and not by stored type.
    styled->styleValues().setIntStyleForID(3, TRFeatureStyleIDLineStrokeWidth);
    EXPECT_FALSE(TRUserFeatureClassRule::ruleIsEqualToRule(base.get(), styled.get()));
    base->styleValues().setFloatStyleForID(3, TRFeatureStyleIDLineStrokeWidth);
    EXPECT_TRUE(TRUserFeatureClassRule::ruleIsEqualToRule(base.get(), styled.get()));
}

TEST(TRUserFeatureClassRule, PlaceIconIds) {
    TRUserFeatureClassRule r;
    EXPECT_TRUE(r.allPlaceIconIDsUsedByStyle().empty());
    // An id of 0 stands for the default icon and is not reported as used.
    r.styleValues()[TRFeatureStyleIDPlaceIcon] = Value(uint64_t(0));
    EXPECT_TRUE(r.allPlaceIconIDsUsedByStyle().empty());
    r.styleValues()[TRFeatureStyleIDPlaceIcon] = Value(uint64_t(10042));
    EXPECT_EQ(r.allPlaceIconIDsUsedByStyle(), (std::set<uint64_t>{10042}));
}

TEST(TRUserFeatureClassRule, ListIcons) {
    ScreenScale screen(1);
    std::vector<std::string> names;
    TRSetBundleImageLoader([&](std::string_view name) {
        names.emplace_back(name);
        return std::make_shared<KSImage>(1, 1);
    });
    TRUserFeatureClassRule r;
    EXPECT_NE(r.iconImageForList(), nullptr);
    EXPECT_EQ(names, std::vector<std::string>{"list_icon_none"});

    // Forgets the name from the first icon, so the check below sees only what the grid icon asks
    // for.
    names.clear();
    r.styleValues().setColorStyleForID(KSColorMake(0, 0, 255, 100),
                                       TRFeatureStyleIDShapeStrokeColor);
    std::shared_ptr<KSImage> grid = r.iconImageForGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->pixelWidth(), 60u);
    // The 40 point thumbnail is centred in 60, so it starts at 10; its square's edge lies at 4 and
    // is two wide, covering x = 13 and 14. Index 2 is blue.
    EXPECT_EQ(grid->pixelAt(13, 30)[2], 255);
    // The background only: rules carry no badge.
    EXPECT_EQ(names, std::vector<std::string>{"list_icon_featureclass_bg"});
    EXPECT_EQ(r.iconImageForList()->pixelWidth(), 30u);
    // The loader holds a reference to the local names vector, so it must be gone before that
    // vector is.
    TRSetBundleImageLoader(nullptr);
}
