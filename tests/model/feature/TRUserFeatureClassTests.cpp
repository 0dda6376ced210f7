/*
 * Checks feature classes from their static tables up to their finished icons: which styles a
 * prefer type offers, how classes and style dictionaries compare, which icon ids and names the
 * rules refer to, and what the thumbnails look like. The drawing tests fix the screen scale at 1,
 * render a style dictionary into a 40 by 40 image and read single pixels, so their coordinates
 * follow from a shape inset by 4. Tests that need bundle images install a process-wide loader and
 * reset it at the end. Most other tests build their classes in memory, with rules from a small
 * helper.
 */
#include "model/feature/TRUserFeatureClass.h"

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/image/KSImage.h"
#include "model/item/TRBundleImages.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserImage.h"
#include "support/GeometryTestSupport.h"

using platform::Value;
using tervio::test::ScreenScale;

namespace {

using Rule = std::shared_ptr<TRUserFeatureClassRule>;

// Builds a rule with a title, a condition and, if given, its own style values. Neither text may be
// null, as both are made into string objects.
Rule ruleNamed(const char* title, const char* condition, TRStyleDictionary styles = {}) {
    auto rule = std::make_shared<TRUserFeatureClassRule>();
    rule->setTitle(std::string(title));
    rule->setExpressionWithString(std::string_view(condition));
    rule->styleValues() = std::move(styles);
    return rule;
}

// The covered width along one row, edge pixels counted by their alpha.
double coveredWidthInRow(const KSImage& image, uint32_t y, uint32_t fromX, uint32_t toX) {
    // A partly covered pixel adds only its share: alphas of 255, 255 and 128 add up to about 2.5.
    // The column toX itself is not counted.
    double width = 0;
    for (uint32_t x = fromX; x < toX; ++x)
        width += image.pixelAt(x, y)[3] / 255.0;
    return width;
}

// Records which bundle images are asked for and answers a 1 x 1 picture.
class BundleImageRecorder {
public:
    // The loader captures this object, so a recorder has to live as long as images may be asked
    // for, and a second one would take the first one's place.
    BundleImageRecorder() {
        TRSetBundleImageLoader([this](std::string_view name) {
            // Recording and reading names share one lock, so a loader call from another thread
            // cannot disturb a reader.
            std::lock_guard<std::mutex> lock(mutex_);
            names_.emplace_back(name);
            return std::make_shared<KSImage>(1, 1);
        });
    }
    // Takes the loader off before the mutex and the list it uses are destroyed.
    ~BundleImageRecorder() { TRSetBundleImageLoader(nullptr); }
    // Returns a copy made under the lock, so the caller can search it while further names are
    // recorded.
    std::vector<std::string> names() {
        std::lock_guard<std::mutex> lock(mutex_);
        return names_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> names_;
};

} // namespace

TEST(TRUserFeatureClass, StylesOfferedForEachPreferType) {
    // Type 100 is known but offers no styles, giving an empty list; an unknown code gives no list
    // at all. Code 0 belongs to the second group although it has a title.
    EXPECT_EQ(TRUserFeatureClass::stylesForPreferType(100), std::vector<TRFeatureStyleID>{});
    for (uint64_t code : {0, 8, 99, 101, 255, 256})
        EXPECT_FALSE(TRUserFeatureClass::stylesForPreferType(code).has_value()) << code;

    auto point = TRUserFeatureClass::stylesForPreferType(1);
    ASSERT_TRUE(point);
    EXPECT_EQ(point->size(), 17u);
    // The order of the list is part of the result, so the leading ids are compared in sequence.
    EXPECT_EQ((std::vector<TRFeatureStyleID>(point->begin(), point->begin() + 6)),
              (std::vector<TRFeatureStyleID>{110, 111, 112, 113, 120, 123}));
    EXPECT_EQ(TRUserFeatureClass::stylesForPreferType(2)->back(), 230u);
    EXPECT_EQ(TRUserFeatureClass::stylesForPreferType(7),
              (std::vector<TRFeatureStyleID>{400, 403, 409, 410, 404, 405, 406, 407, 408}));
    auto polygon = TRUserFeatureClass::stylesForPreferType(3);
    ASSERT_TRUE(polygon);
    EXPECT_EQ(polygon->size(), 11u);
    // The other closed shapes offer the same styles as the polygon, in the same order.
    for (uint64_t code : {4, 5, 6})
        EXPECT_EQ(TRUserFeatureClass::stylesForPreferType(code), polygon) << code;
}

TEST(TRUserFeatureClass, PreferTypeSetsAndTitles) {
    EXPECT_EQ(TRUserFeatureClass::allValidPreferTypes(),
              (std::set<TRFeatureClassPreferType>{1, 2, 3, 4, 5, 6, 7, 100}));
    // The same address twice means that one shared set is handed out and not a new one for each
    // call.
    EXPECT_EQ(&TRUserFeatureClass::allValidPreferTypes(),
              &TRUserFeatureClass::allValidPreferTypes());
    // Going past 255 also catches a code cut down to one byte: 259 would become 3 and wrongly
    // count as a closed shape.
    for (uint64_t code = 0; code <= 300; ++code) {
        bool closed = code >= 3 && code <= 6;
        EXPECT_EQ(TRUserFeatureClass::preferTypeIsKindOfCloseShape(code), closed) << code;
        bool known = code <= 7 || code == 100;
        EXPECT_EQ(TRUserFeatureClass::titleForPreferType(code).has_value(), known) << code;
    }
}

TEST(TRUserFeatureClass, StylesThatDrawNothingGiveNoThumbnail) {
    ScreenScale screen(1);
    const TRFeatureStyleID silent[] = {123, 150, 151, 152, 221, 331, 404, 406, 407, 1, 2};
    // Each id is tried alone, so one that does draw cannot go unnoticed among the others.
    for (TRFeatureStyleID styleID : silent) {
        TRStyleDictionary values{{styleID, Value(std::string("[:name]"))}};
        EXPECT_EQ(TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40), nullptr)
            << styleID;
    }
    EXPECT_EQ(TRUserFeatureClass::thumbnailOfStyleValuesForSize({}, 40, 40), nullptr);
}

TEST(TRUserFeatureClass, ShapeStrokeColourAloneDrawsAnUnfilledSquare) {
    ScreenScale screen(1);
    TRStyleDictionary values{
        {TRFeatureStyleIDShapeStrokeColor, Value(uint32_t(KSColorMake(255, 0, 0, 40)))}};
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->pixelWidth(), 40u);
    // The square's edge at x = 4 is two points wide, fully opaque (the stroke
    // alpha style replaces the colour's own alpha) and red.
    for (uint32_t x : {3u, 4u}) {
        const uint8_t* p = image->pixelAt(x, 20);
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[1], 0) << x;
        EXPECT_EQ(p[2], 0) << x;
        EXPECT_EQ(p[3], 255) << x;
    }
    // An edge centred on x = 4 and two wide runs from 3 to 5. It fills pixels 3 and 4 completely
    // and leaves 2 and 5 clear.
    EXPECT_EQ(image->pixelAt(2, 20)[3], 0);
    EXPECT_EQ(image->pixelAt(5, 20)[3], 0);
    // The right edge lies at 40 - 4 = 36 and runs from 35 to 37, so pixel 35 is its first. The top
    // edge covers rows 3 and 4 in the same way.
    EXPECT_EQ(image->pixelAt(35, 20)[0], 255);
    EXPECT_EQ(image->pixelAt(20, 3)[3], 255);
    // Nothing inside: the fill colour is none by default.
    EXPECT_EQ(image->pixelAt(20, 20)[3], 0);
    EXPECT_EQ(image->pixelAt(10, 10)[3], 0);
}

TEST(TRUserFeatureClass, ShapeFillAndStrokeAlphas) {
    ScreenScale screen(1);
    TRStyleDictionary values{
        {TRFeatureStyleIDShapeStrokeColor, Value(uint32_t(KSColorMake(0, 0, 255, 100)))},
        {TRFeatureStyleIDShapeFillColor, Value(uint32_t(KSColorMake(0, 255, 0, 100)))},
        {TRFeatureStyleIDShapeFillAlpha, Value(0.5f)},
    };
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    const uint8_t* inside = image->pixelAt(20, 20);
    // Colour channels are not multiplied by alpha, so half-transparent green still reads 255. The
    // alpha is 0.5 * 255 = 127.5, hence the tolerance of one.
    EXPECT_EQ(inside[1], 255);
    EXPECT_NEAR(inside[3], 128, 1);
    // Stroke mode 0 draws no outline; the fill alone still counts.
    values[TRFeatureStyleIDShapeStrokeMode] = Value(uint32_t(0));
    image = TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    // Pixel 3 lies outside the fill, which starts at 4, so only an outline could put blue there.
    EXPECT_EQ(image->pixelAt(3, 20)[2], 0);
    // Neither outline nor fill: nothing drawn, no picture.
    values[TRFeatureStyleIDShapeFillMode] = Value(uint32_t(0));
    EXPECT_EQ(TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40), nullptr);
}

TEST(TRUserFeatureClass, LineWidthsAreLimitedToFour) {
    ScreenScale screen(1);
    // Finite widths above 4 are cut to 4, but infinity is not treated as a very large width: like
    // NaN and negative values it falls back to the default of 2.
    struct Case {
        float width;
        double pixels;
    } cases[] = {{9, 4},
                 {4, 4},
                 {3, 3},
                 {2, 2},
                 // Stored values that are no width draw the default.
                 {std::nanf(""), 2},
                 {-3, 2},
                 {INFINITY, 2}};
    for (const Case& c : cases) {
        // The widest stroke, 4 around x = 20, spans 18 to 22, well within the columns 8 to 31 that
        // are summed below.
        TRStyleDictionary values{{TRFeatureStyleIDLineStrokeWidth, Value(c.width)}};
        std::shared_ptr<KSImage> image =
            TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
        ASSERT_NE(image, nullptr) << c.width;
        // Row 20 meets only the middle stroke, the vertical at x = 20.
        EXPECT_NEAR(coveredWidthInRow(*image, 20, 8, 32), c.pixels, 0.05) << c.width;
        const uint8_t* p = image->pixelAt(20, 20);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[3], 255);
    }
}

TEST(TRUserFeatureClass, DashedLineIsDrawnWithoutGradient) {
    ScreenScale screen(1);
    // Both the dash mode and the gradient flag are set, to show that the dashes win and keep the
    // line colour.
    TRStyleDictionary values{
        {TRFeatureStyleIDLineStrokeMode, Value(uint32_t(2))},
        {TRFeatureStyleIDLineStrokeWithGradient, Value(uint32_t(1))},
        {TRFeatureStyleIDLineStrokeColor, Value(uint32_t(KSColorMake(0, 0, 255, 100)))}};
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    // Along the vertical: dashes of 4 and gaps of 6, all in the line colour.
    int blue = 0, clear = 0;
    // The 28 rows hold nearly three periods of 4 + 6 = 10. Rows at the ends of a dash may be
    // partly covered and count as neither, so the limits below are set well under the expected
    // numbers.
    for (uint32_t y = 6; y < 34; ++y) {
        const uint8_t* p = image->pixelAt(20, y);
        if (p[3] == 255) {
            EXPECT_EQ(p[0], 0) << y;
            EXPECT_EQ(p[2], 255) << y;
            ++blue;
        } else if (p[3] == 0) {
            ++clear;
        }
    }
    EXPECT_GT(blue, 4);
    EXPECT_GT(clear, 4);

    // A solid line with the gradient is painted in the spectrum, not the
    // line colour: its two ends differ.
    values.erase(TRFeatureStyleIDLineStrokeMode);
    // With the mode entry gone the default mode, a solid line, applies, and the gradient flag
    // still in the dictionary takes effect.
    image = TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    const uint8_t* left = image->pixelAt(5, 20);
    const uint8_t* right = image->pixelAt(35, 20);
    // Both pixels have to be painted first; otherwise a clear pixel beside a coloured one would
    // pass for two ends of a spectrum.
    EXPECT_GT(left[3], 0);
    EXPECT_GT(right[3], 0);
    EXPECT_NE(std::vector<uint8_t>(left, left + 3), std::vector<uint8_t>(right, right + 3));
}

TEST(TRUserFeatureClass, TextStylesDrawALetterOnTheBox) {
    ScreenScale screen(1);
    TRStyleDictionary values{
        {TRFeatureStyleIDTextContent, Value(std::string("x"))},
        {TRFeatureStyleIDTextFillColor, Value(uint32_t(KSColorMake(0, 255, 0, 100)))},
    };
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    // Inside the rounded box, away from the letter: the fill.
    const uint8_t* p = image->pixelAt(6, 34);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[3], 255);
    // The corner is rounded off.
    EXPECT_LT(image->pixelAt(4, 4)[3], 64);
    // Halfway down the left side the box is fully covered from x = 4, so the low alpha at the
    // corner comes from the rounding and not from a smaller box.
    EXPECT_EQ(image->pixelAt(4, 20)[3], 255);
    // Black letter pixels somewhere in the middle.
    bool dark = false;
    // The fill has 255 in the green channel, so a green value below 80 marks the letter. The
    // search keeps to 8 to 31, away from the border of the box.
    for (uint32_t y = 8; y < 32 && !dark; ++y)
        for (uint32_t x = 8; x < 32 && !dark; ++x)
            dark = image->pixelAt(x, y)[1] < 80;
    EXPECT_TRUE(dark);
}

TEST(TRUserFeatureClass, ClassesDifferingOnlyInRuleOrderAreUnequal) {
    // Builds a complete class with new rule objects on each call, so two results can be equal only
    // by their contents. The flag changes nothing but the order of the rules.
    auto make = [](bool swapped) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(std::string("Trees"));
        cls->setGuid(std::string("D1L10001"));
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        cls->tags() = {"a", "b"};
        cls->baseStyleValues().setIntStyleForID(2, TRFeatureStyleIDPlaceIcon);
        Rule first = ruleNamed("Tall", "[height] > 10");
        Rule second = ruleNamed("Old", "[age] > 100");
        cls->rules() = swapped ? std::vector{second, first} : std::vector{first, second};
        return cls;
    };
    auto a = make(false);
    EXPECT_TRUE(TRUserFeatureClass::featureClassIsEqualToFeatureClass(a.get(), make(false).get()));
    EXPECT_FALSE(TRUserFeatureClass::featureClassIsEqualToFeatureClass(a.get(), make(true).get()));
    EXPECT_TRUE(TRUserFeatureClass::featureClassIsEqualToFeatureClass(nullptr, nullptr));
    EXPECT_FALSE(TRUserFeatureClass::featureClassIsEqualToFeatureClass(a.get(), nullptr));

    // Each stored field counts.
    std::vector<std::function<void(TRUserFeatureClass&)>> changes = {
        [](TRUserFeatureClass& c) { c.setSubtitle(std::string("s")); },
        [](TRUserFeatureClass& c) { c.setGuid(std::nullopt); },
        [](TRUserFeatureClass& c) { c.setIconID(10001); },
        [](TRUserFeatureClass& c) { c.setPreferType(TRFeatureClassPreferTypeLine); },
        [](TRUserFeatureClass& c) { c.setNotes(std::string("n")); },
        [](TRUserFeatureClass& c) {
            // The same two tags in another order already make the classes unequal.
            c.tags() = {"b", "a"};
        },
        [](TRUserFeatureClass& c) { c.baseStyleValues().erase(TRFeatureStyleIDPlaceIcon); },
        [](TRUserFeatureClass& c) { c.rules().pop_back(); },
        [](TRUserFeatureClass& c) {
            // A relation without a value counts as well, because the other class has no relations.
            c.customPropertyRelations().push_back(
                TRPropertyRelationItem::relationWithPropertyAndValue(
                    TRPropertyItem::defaultPropertyWithName("height"), nullptr));
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        // Starts again from an unchanged copy, so a difference found belongs to this one change;
        // the index names it on failure.
        auto b = make(false);
        changes[i](*b);
        EXPECT_FALSE(TRUserFeatureClass::featureClassIsEqualToFeatureClass(a.get(), b.get())) << i;
    }
}

TEST(TRUserFeatureClass, StyleDictionaryEquality) {
    using D = TRStyleDictionary;
    // The number 5 is stored as an unsigned integer here and as a double below. The two match
    // because numbers are compared by value.
    D numbers{{213, Value(uint32_t(5))}, {123, Value(std::string("[:name]"))}};
    D sameByValue{{213, Value(5.0)}, {123, Value(std::string("[:name]"))}};
    EXPECT_TRUE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&numbers, &sameByValue));
    // A null dictionary and an empty one are equal, whichever side the null is on.
    D empty;
    EXPECT_TRUE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(nullptr, &empty));
    EXPECT_TRUE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&empty, nullptr));
    EXPECT_FALSE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&numbers, nullptr));

    // Each case departs from numbers in one way: another number, another letter case, the text "5"
    // in place of the number 5, another key, a missing entry, and a negative number.
    D cases[] = {
        {{213, Value(uint32_t(6))}, {123, Value(std::string("[:name]"))}},
        {{213, Value(uint32_t(5))}, {123, Value(std::string("[:Name]"))}},
        {{213, Value(std::string("5"))}, {123, Value(std::string("[:name]"))}},
        {{213, Value(uint32_t(5))}, {124, Value(std::string("[:name]"))}},
        {{213, Value(uint32_t(5))}},
        {{213, Value(int32_t(-1))}, {123, Value(std::string("[:name]"))}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&numbers, &cases[i])) << i;
        // The reversed call matters for the missing entry: everything in that shorter dictionary
        // is found in numbers, so a check of only the first one's entries would call them equal.
        EXPECT_FALSE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&cases[i], &numbers)) << i;
    }
    // A first value that is neither a number nor a text never matches.
    D nulls{{213, Value()}};
    // This holds even when a dictionary is compared with itself, so equality is not reflexive for
    // such values.
    EXPECT_FALSE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&nulls, &nulls));
    // Negative and huge unsigned numbers are told apart.
    D negative{{213, Value(int64_t(-1))}};
    // As 64-bit patterns -1 and UINT64_MAX are identical, so a comparison that merely cast one to
    // the other's type would take them for equal.
    D huge{{213, Value(uint64_t(UINT64_MAX))}};
    EXPECT_FALSE(TRUserFeatureClass::styleValuesIsEqualToStyleValues(&negative, &huge));
}

TEST(TRUserFeatureClass, PlaceIconIdsAndTheirRemoval) {
    TRUserFeatureClass cls;
    // Stores the default icon's id of 0, which must not appear in the set of used ids.
    cls.baseStyleValues().setImageIDStyleForID(0, TRFeatureStyleIDPlaceIcon);
    cls.rules().push_back(
        ruleNamed("a", "1", {{TRFeatureStyleIDPlaceIcon, Value(uint64_t(10007))}}));
    cls.rules().push_back(
        ruleNamed("b", "1", {{TRFeatureStyleIDPlaceIcon, Value(uint64_t(10008))}}));
    cls.rules().push_back(
        ruleNamed("c", "1", {{TRFeatureStyleIDPlaceIcon, Value(uint64_t(10007))}}));
    // Two rules use 10007, but the set holds it once.
    EXPECT_EQ(cls.allPlaceIconIDsUsedByStyle(), (std::set<uint64_t>{10007, 10008}));

    // Asking to remove 0 changes nothing, although the base styles do hold that value.
    EXPECT_FALSE(cls.removeAllPlaceIconStylesThatUsesIconOfID(0));
    EXPECT_EQ(cls.baseStyleValues().count(TRFeatureStyleIDPlaceIcon), 1u);
    EXPECT_EQ(cls.allPlaceIconIDsUsedByStyle().size(), 2u);

    // One call clears the id from both rules that use it and reports that something was removed.
    // Only the style entry goes; the rules keep their places, so indexes 0 and 2 remain valid.
    EXPECT_TRUE(cls.removeAllPlaceIconStylesThatUsesIconOfID(10007));
    EXPECT_EQ(cls.allPlaceIconIDsUsedByStyle(), (std::set<uint64_t>{10008}));
    EXPECT_EQ(cls.rules()[0]->styleValues().count(TRFeatureStyleIDPlaceIcon), 0u);
    EXPECT_EQ(cls.rules()[2]->styleValues().count(TRFeatureStyleIDPlaceIcon), 0u);
    EXPECT_EQ(cls.baseStyleValues().count(TRFeatureStyleIDPlaceIcon), 1u);
    // A second call finds nothing left to remove and says so.
    EXPECT_FALSE(cls.removeAllPlaceIconStylesThatUsesIconOfID(10007));
}

TEST(TRUserFeatureClass, RulesAndFields) {
    TRUserFeatureClass cls;
    EXPECT_FALSE(cls.hasConditionalStyles());
    // Without rules there is no set at all, as opposed to an empty one.
    EXPECT_FALSE(cls.allRuleReferNames().has_value());
    cls.rules().push_back(ruleNamed("a", "[height] > 10 && [kind] == 'oak'"));
    cls.rules().push_back(ruleNamed("b", "[age] > 1"));
    // A rule without a condition adds no names and does not spoil the set collected from the
    // others.
    cls.rules().push_back(std::make_shared<TRUserFeatureClassRule>());
    EXPECT_TRUE(cls.hasConditionalStyles());
    // The quoted 'oak' is a text value in the condition, so only the bracketed names are
    // collected.
    EXPECT_EQ(cls.allRuleReferNames(), (std::set<std::string>{"height", "kind", "age"}));

    EXPECT_FALSE(cls.hasScriptCustomProperties());
    EXPECT_EQ(cls.firstPrivatePropertyNamed("Height"), nullptr);
    auto height = TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::defaultPropertyWithNameFeatureClassID("height", 10001), nullptr);
    // Has the same name as the relation before it but a script value type. It is second in the
    // list, so the script check has to look past the first relation.
    auto script = TRPropertyRelationItem::relationWithPropertyAndValue(
        TRPropertyItem::itemWithIDPropertyTypeValueTypeNameFeatureClassID(
            10002, 0, TRPropertyValueTypeScript, "height", 10001),
        nullptr);
    cls.customPropertyRelations() = {height, script};
    EXPECT_TRUE(cls.hasScriptCustomProperties());
    // Both relations match the name and the first in list order is returned, as the same object.
    // The match is case sensitive, as the next check shows.
    EXPECT_EQ(cls.firstPrivatePropertyNamed("height"), height);
    EXPECT_EQ(cls.firstPrivatePropertyNamed("Height"), nullptr);
}

TEST(TRUserFeatureClass, BooleanStyleMayBeTrueThroughDefaultsOrRules) {
    TRUserFeatureClass cls;
    // The base value is stored as false explicitly; leaving it out would bring in the default,
    // which is on.
    cls.baseStyleValues().setBooleanStyleForID(false, TRFeatureStyleIDPlaceIconDisplay);
    EXPECT_FALSE(cls.maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleIDPlaceIconDisplay));
    // A rule without the entry reads the catalogue default, which is on.
    cls.rules().push_back(ruleNamed("a", "1"));
    EXPECT_TRUE(cls.maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleIDPlaceIconDisplay));
    // Now the base and the only rule both say false, so nothing can turn the style on.
    cls.rules()[0]->styleValues().setBooleanStyleForID(false, TRFeatureStyleIDPlaceIconDisplay);
    EXPECT_FALSE(cls.maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleIDPlaceIconDisplay));
    // One rule with true is enough, even though the base styles and the other rule say false.
    cls.rules().push_back(ruleNamed("b", "1", {{TRFeatureStyleIDPlaceIconDisplay, Value(true)}}));
    EXPECT_TRUE(cls.maybeTrueValueForBooleanFeatureStyleOfID(TRFeatureStyleIDPlaceIconDisplay));
}

TEST(TRUserFeatureClass, ListIcons) {
    ScreenScale screen(1);
    // Records the names asked for throughout the test, so the list checked first holds only the
    // two default icons.
    BundleImageRecorder bundle;
    TRUserFeatureClass cls;
    cls.setItemID(10001);
    // No styles that draw: the class's own default icon.
    EXPECT_NE(cls.iconImageForList(), nullptr);
    EXPECT_NE(cls.iconImageForGrid(), nullptr);
    // The grid has no default picture of its own; both sizes ask for the same list icon.
    EXPECT_EQ(bundle.names(),
              (std::vector<std::string>{"list_icon_featureclass", "list_icon_featureclass"}));
    EXPECT_FALSE(cls.contentThumbnailShouldLoadFromDB());

    // Drawn styles: the thumbnail on its background with the class badge.
    cls.baseStyleValues().setColorStyleForID(KSColorMake(255, 0, 0, 100),
                                             TRFeatureStyleIDShapeStrokeColor);
    std::shared_ptr<KSImage> grid = cls.iconImageForGrid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->pixelWidth(), 60u);
    // The thumbnail of 40 points sits centred: its left edge at 10 + 4.
    EXPECT_EQ(grid->pixelAt(13, 30)[0], 255);
    EXPECT_EQ(grid->pixelAt(13, 30)[3], 255);
    std::shared_ptr<KSImage> list = cls.iconImageForList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->pixelWidth(), 30u);
    // The names are searched for singly, which leaves their order and any repeats open.
    auto names = bundle.names();
    EXPECT_NE(std::find(names.begin(), names.end(), "grid_icon_featureclass_bg_icon"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "list_icon_featureclass_bg_icon"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "list_icon_featureclass_bg"), names.end());

    // An icon of its own: the stored image, or the unknown icon when there is
    // none (no item store is open here).
    cls.setIconID(10005);
    // The red stroke colour is still set, so this also shows that an icon id takes precedence over
    // the drawn thumbnail.
    EXPECT_NE(cls.iconImageForList(), nullptr);
    EXPECT_EQ(bundle.names().back(), "list_icon_unknown");
}

TEST(TRUserFeatureClass, RegisteredWithTheItemTypes) {
    // Class objects are compared by address, so the registry must hand out the very object that
    // classObject() refers to.
    EXPECT_EQ(TRItemClassOfType(TRItemTypeFeatureClass), &TRUserFeatureClass::classObject());
    EXPECT_EQ(TRItemClassOfType(TRItemTypeFeatureClassRule),
              &TRUserFeatureClassRule::classObject());
    // Creates an item through its class object, as code holding only a type number would, and then
    // follows the way back from the instance to its type.
    std::shared_ptr<TRItem> made = TRUserFeatureClass::classObject().make();
    ASSERT_NE(std::dynamic_pointer_cast<TRUserFeatureClass>(made), nullptr);
    EXPECT_EQ(TRItemTypeOfClass(made->itemClass()), TRItemTypeFeatureClass);
}

TEST(TRUserFeatureClass, PointStylesDrawTheIconTintedAndTurned) {
    ScreenScale screen(1);
    // A white square stands for the default GIS icon (an icon id of 0).
    TRSetBundleImageLoader([](std::string_view name) -> std::shared_ptr<KSImage> {
        // Other names get no image, so whatever is drawn below can only come from the default
        // marker.
        if (name != "marker_default_point2")
            return nullptr;
        // All bytes are 255, an opaque white that takes on the full tint colour, which makes exact
        // pixel checks possible.
        return std::make_shared<KSImage>(10, 10, std::vector<uint8_t>(10 * 10 * 4, 255));
    });
    TRStyleDictionary values{
        {TRFeatureStyleIDPlaceIconColor, Value(uint32_t(KSColorMake(255, 0, 0, 100)))}};
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    // Fitted into the whole rect at (4, 4) and tinted red.
    for (auto [x, y] : {std::pair{20u, 20u}, std::pair{5u, 5u}, std::pair{34u, 34u}}) {
        const uint8_t* p = image->pixelAt(x, y);
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[1], 0) << x;
        EXPECT_EQ(p[3], 255) << x;
    }
    EXPECT_EQ(image->pixelAt(2, 2)[3], 0);

    // Turned by an eighth of a turn the square grows to its diagonal and is
    // shrunk to fit: the corners of the rect stay clear, the centre not.
    values[TRFeatureStyleIDPlaceRotate] = Value(float(M_PI / 4));
    image = TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40);
    ASSERT_NE(image, nullptr);
    // The turned square becomes a diamond reaching 16 from the centre at (20, 20). Pixel (6, 6) is
    // about 13.5 away in each direction, 27 in sum, and so lies outside it.
    EXPECT_EQ(image->pixelAt(6, 6)[3], 0);
    EXPECT_EQ(image->pixelAt(20, 20)[3], 255);

    // No icon and no label: nothing drawn; a label alone is drawn.
    values = {{TRFeatureStyleIDPlaceIconDisplay, Value(false)}};
    EXPECT_EQ(TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40), nullptr);
    values[TRFeatureStyleIDPlaceLabelDisplay] = Value(true);
    EXPECT_NE(TRUserFeatureClass::thumbnailOfStyleValuesForSize(values, 40, 40), nullptr);
    // The loader stays in force beyond this test unless it is reset, and would answer null for
    // nearly all names.
    TRSetBundleImageLoader(nullptr);
}

TEST(TRUserFeatureClass, LabelsAndHalosAreDrawnInTheirColours) {
    ScreenScale screen(1);
    // Counts pixels near a colour: each channel must be less than 40 away and alpha at least 100.
    // For blue, (30, 30, 230) counts and (50, 0, 255) does not. This lets in slightly blended
    // letter edges.
    auto countColour = [](const KSImage& image, uint8_t r, uint8_t g, uint8_t b) {
        int count = 0;
        for (uint32_t y = 0; y < image.pixelHeight(); ++y)
            for (uint32_t x = 0; x < image.pixelWidth(); ++x) {
                const uint8_t* p = image.pixelAt(x, y);
                // The bytes are widened to int before the subtraction, so a negative difference is
                // kept for abs; the comparison then adds 0 or 1.
                count += p[3] >= 100 && std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 &&
                         std::abs(p[2] - b) < 40;
            }
        return count;
    };
    // A shape label alone: the outline in black and a blue letter inside.
    TRStyleDictionary label{
        {TRFeatureStyleIDShapeLabelDisplay, Value(true)},
        {TRFeatureStyleIDShapeLabelColor, Value(uint32_t(KSColorMake(0, 0, 255, 100)))}};
    std::shared_ptr<KSImage> image =
        TRUserFeatureClass::thumbnailOfStyleValuesForSize(label, 40, 40);
    ASSERT_NE(image, nullptr);
    // Only a few matching pixels are asked for, since the exact shape of the letter depends on the
    // font.
    EXPECT_GT(countColour(*image, 0, 0, 255), 3);
    EXPECT_EQ(image->pixelAt(4, 20)[3], 255);

    // A text with a yellow halo around its letter.
    TRStyleDictionary halo{
        {TRFeatureStyleIDTextContent, Value(std::string("x"))},
        {TRFeatureStyleIDTextHaloColor, Value(uint32_t(KSColorMake(255, 255, 0, 100)))}};
    image = TRUserFeatureClass::thumbnailOfStyleValuesForSize(halo, 40, 40);
    ASSERT_NE(image, nullptr);
    // Halo and letter must both show, so neither may cover the other completely.
    EXPECT_GT(countColour(*image, 255, 255, 0), 3);
    EXPECT_GT(countColour(*image, 0, 0, 0), 3);
}
