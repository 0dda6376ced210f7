/*
 * Checks how style values reach map items and how a feature class builds a style set from its base
 * values and rules. The first part is driven by a table: a row makes an item,
 * TRApplyStyleValuesToItem writes the row's styles to it, and the row's own check reads the item
 * back. The second part installs a fake store as the shared DAO, gives a class rules on zoom,
 * measures or custom properties, and looks at both the resulting set and the questions the store
 * received. The shared DAO is global state, so the fixture sets it before a test body and clears
 * it afterwards.
 */
#include "model/feature/TRFeatureClassStyleApplying.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRItemStore.h"

using platform::Value;

namespace {

// The fourth argument is an alpha in percent: further down, a style alpha of 0.5 is expected back
// as 50.
constexpr KSColor kRed = KSColorMake(255, 0, 0, 100);
constexpr KSColor kBlueAt30 = KSColorMake(0, 0, 255, 30);

// ---- Applying a dictionary

struct ApplyCase {
    const char* name;
    // Builds a new item for the run, so the shared constant table never holds an item that a test
    // has changed.
    std::function<std::shared_ptr<TRItem>()> make;
    TRStyleDictionary styles;
    // Receives the item after the styles were written. It works through EXPECT macros and returns
    // nothing, so one row can verify several properties.
    std::function<void(TRItem& item)> check;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in its
// messages; without it the parameter would appear as raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* os) {
    *os << c.name;
}

// The mode is a set of bits, so a row can start with bits that the style must clear, or with bits
// that it must leave alone.
template <typename T> std::shared_ptr<T> withMode(TRMapItemDisplayMode mode) {
    auto item = std::make_shared<T>();
    item->setDisplayMode(mode);
    return item;
}

// A cast to a reference throws std::bad_cast when the item is no TRMapItem, so a wrong item type
// fails the test instead of reading a null pointer.
TRMapItemDisplayMode modeOf(TRItem& item) {
    return dynamic_cast<TRMapItem&>(item).displayMode();
}

// Expected modes are sums of bits. For a rectangle, 1 is the stroke, 2 the fill and 4 the dash:
// starting from 7, outline value 0 removes 1 and 4 and leaves 2, while value 2 on an empty mode
// gives 1 + 4 = 5. For a track, row 230 works inverted, since bit 8 hides the ends: false turns 1
// into 9. A user polyline has a bit of its own for the same row, 512, hence 513.
const ApplyCase kApplyCases[] = {
    {"rectangle outline none clears stroke and dash",
     [] { return withMode<TRUserRegion>(1 | 2 | 4); },
     {{310, Value(uint32_t(0))}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 2u); }},
    {"rectangle dashed outline sets stroke and dash",
     [] { return withMode<TRUserRegion>(0); },
     {{310, Value(uint32_t(2))}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 5u); }},
    {"rectangle solid outline drops the dash",
     [] { return withMode<TRUserRegion>(4); },
     {{310, Value(uint32_t(1))}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 1u); }},
    {"path ends shown on a track clears hide-ends",
     [] { return withMode<TRUserTrackPath>(1 | 8); },
     {{230, Value(true)}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 1u); }},
    {"path ends hidden on a track sets hide-ends",
     [] { return withMode<TRUserTrackPath>(1); },
     {{230, Value(false)}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 9u); }},
    {"path ends on a user polyline sets line ends",
     [] { return withMode<TRUserPolyline>(1); },
     {{230, Value(true)}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 513u); }},
    {"path ends leave a polygon",
     [] { return withMode<TRUserPolygon>(1 | 8); },
     {{230, Value(true)}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 9u); }},
    {"no icon colour on a placemark",
     [] {
         auto placemark = std::make_shared<TRUserPlacemark>();
         placemark->setIconColorAndAlpha(kBlueAt30);
         return placemark;
     },
     {{112, Value(uint32_t(0xFFFFFFFF))}},
     [](TRItem& item) {
         // Both getters must report no colour. The placemark's earlier alpha of 30 must not be
         // combined with the "none" value, which would turn it into a real colour.
         auto& placemark = dynamic_cast<TRUserPlacemark&>(item);
         EXPECT_EQ(placemark.iconColorAndAlpha(), KSColorNone);
         EXPECT_EQ(placemark.iconOpaqueColor(), KSColorNone);
     }},
    {"icon colour keeps the placemark's alpha",
     [] {
         // The starting alpha of 30 differs from the 100 in kRed, so the result shows which of the
         // two alphas was kept.
         auto placemark = std::make_shared<TRUserPlacemark>();
         placemark->setIconColorAndAlpha(kBlueAt30);
         return placemark;
     },
     {{112, Value(uint32_t(kRed))}},
     [](TRItem& item) {
         EXPECT_EQ(dynamic_cast<TRUserPlacemark&>(item).iconColorAndAlpha(),
                   KSColorMake(255, 0, 0, 30));
     }},
    {"colour then alpha on a line without colour",
     [] {
         // The line starts without a colour, so an alpha has nothing to act on until row 211 is
         // written. Red arrives with its own alpha of 100, then row 212 turns that into 50,
         // although the alpha is listed first.
         auto line = std::make_shared<TRUserPolyline>();
         line->setLineColor(KSColorNone);
         return line;
     },
     {{212, Value(0.5f)}, {211, Value(uint32_t(kRed))}},
     [](TRItem& item) {
         EXPECT_EQ(dynamic_cast<TRMapShape&>(item).lineColor(), KSColorMake(255, 0, 0, 50));
     }},
    {"fill alpha on a polygon without fill stays none",
     [] {
         // An alpha alone must not create a fill: with no colour to carry the 0.4, the value stays
         // KSColorNone.
         auto polygon = std::make_shared<TRUserPolygon>();
         polygon->setFillColor(KSColorNone);
         return polygon;
     },
     {{322, Value(0.4f)}},
     [](TRItem& item) { EXPECT_EQ(dynamic_cast<TRMapShape&>(item).fillColor(), KSColorNone); }},
    {"a polygon takes shape rows, never line rows",
     [] { return withMode<TRUserPolygon>(1); },
     {{210, Value(uint32_t(2))}, {213, Value(9.0f)}, {313, Value(6.0f)}, {320, Value(uint32_t(1))}},
     [](TRItem& item) {
         // Row 320 adds the fill bit, 1 + 2 = 3. Row 210 would have asked for a dash, and its bit
         // 4 is absent. The width is 6 from the shape row 313, not 9 from the line row 213.
         EXPECT_EQ(modeOf(item), 3u);
         EXPECT_EQ(dynamic_cast<TRMapShape&>(item).lineWidth(), 6.0);
     }},
    {"icon alpha rounds halves away from zero",
     [] { return std::make_shared<TRUserPlacemark>(); },
     {{113, Value(0.125f)}, {110, Value(false)}, {120, Value(true)}},
     [](TRItem& item) {
         // 0.125 is exact in binary, so the percentage is exactly 12.5 and a true tie. Rounding
         // away from zero gives 13, where rounding to even would give 12.
         auto& placemark = dynamic_cast<TRUserPlacemark&>(item);
         EXPECT_EQ(placemark.iconAlphaByte(), 13);
         EXPECT_FALSE(placemark.isDisplayModeMaskEnable(TRAnnotationDisplayModeIcon));
         EXPECT_TRUE(placemark.isDisplayModeMaskEnable(TRAnnotationDisplayModeLabel));
     }},
    {"tappable and neat callout on any map item",
     [] { return withMode<TRUserPolyline>(1); },
     {{1, Value(false)}, {2, Value(true)}},
     [](TRItem& item) { EXPECT_EQ(modeOf(item), 0x90000001u); }},
    {"label text styles are never applied",
     [] {
         // The label starts as "A" so that an unchanged text can be told from one that was
         // replaced or cleared.
         auto placemark = std::make_shared<TRUserPlacemark>();
         placemark->setLabelText(std::string("A"));
         return placemark;
     },
     {{123, Value(std::string("[:name]"))}},
     [](TRItem& item) {
         EXPECT_EQ(dynamic_cast<TRUserPlacemark&>(item).labelText(), std::string("A"));
     }},
    {"text overlay takes its text and box bits",
     [] { return std::make_shared<TRUserTextOverlay>(); },
     {{400, Value(std::string("North gate"))}, {409, Value(true)}, {404, Value(uint32_t(kRed))}},
     [](TRItem& item) {
         auto& text = dynamic_cast<TRMapTextOverlay&>(item);
         EXPECT_EQ(text.text(), std::string("North gate"));
         EXPECT_TRUE(text.enableAutoAdjustFontSize());
         EXPECT_EQ(text.textColor(), kRed);
     }},
};

class ApplyStyleValuesTest : public ::testing::TestWithParam<ApplyCase> {};

// The item is held by a shared_ptr for the whole body, because the apply function gets a bare
// pointer and the check a reference.
TEST_P(ApplyStyleValuesTest, WritesTheFittingRows) {
    const ApplyCase& c = GetParam();
    std::shared_ptr<TRItem> item = c.make();
    TRApplyStyleValuesToItem(c.styles, item.get());
    c.check(*item);
}

// The table becomes one test per row. The generated test names carry the row's index, so the
// readable name comes from PrintTo.
INSTANTIATE_TEST_SUITE_P(Table, ApplyStyleValuesTest, ::testing::ValuesIn(kApplyCases));

// The rows, in order: a new colour takes over the current alpha, so red at 100 over blue at 30
// gives red at 30; with no current colour the new one keeps its own 70; "none" stays none whatever
// the current alpha; and a value with 0xFF in its top byte also ends as none when there is no
// current colour.
TEST(StyleColorKeepingAlphaTest, KeepsTheCurrentAlphaOfAColourOnly) {
    struct Case {
        KSColor newColor, current, expected;
    } cases[] = {
        {kRed, kBlueAt30, KSColorMake(255, 0, 0, 30)},
        {KSColorMake(255, 0, 0, 70), KSColorNone, KSColorMake(255, 0, 0, 70)},
        {KSColorNone, kBlueAt30, KSColorNone},
        {0xFF123456, KSColorNone, KSColorNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRStyleColorKeepingAlpha(c.newColor, c.current), c.expected) << c.newColor;
}

// Zero is the answer for "no class". A feature class is itself an item but is not classified, and
// a null item is allowed and gives the same answer.
TEST(AssociatedClassIDTest, OnlyClassifiedItemsHaveOne) {
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->setAssociatedClassID(20001);
    auto region = std::make_shared<TRUserRegion>();
    region->setAssociatedClassID(20002);
    auto featureClass = std::make_shared<TRUserFeatureClass>();
    EXPECT_EQ(TRAssociatedClassIDOfItem(placemark.get()), 20001u);
    EXPECT_EQ(TRAssociatedClassIDOfItem(region.get()), 20002u);
    EXPECT_EQ(TRAssociatedClassIDOfItem(featureClass.get()), 0u);
    EXPECT_EQ(TRAssociatedClassIDOfItem(nullptr), 0u);
}

// ---- Style sets

// A store that answers what the test gives it and records what it was asked.
class FakeStore : public TRItemStore {
public:
    // Runs the block at once on the calling thread, with this object as the store, so results are
    // ready when the call returns.
    void queryWithBlock(const std::function<void(TRItemStore&)>& block) override { block(*this); }
    uint64_t iconIDOfItemID(uint64_t) override { return 0; }
    std::shared_ptr<TRItem> itemOfIDWithDetailAndLayerStyleApplied(uint64_t, KSError*) override {
        return nullptr;
    }
    // The mutex is not recursive, so a thread must not take the read lock twice. The depth is
    // raised after locking and lowered before unlocking, which keeps the counter itself under the
    // mutex.
    void lockForRead() override {
        mutex_.lock();
        ++lockDepth;
    }
    void unlockForRead() override {
        --lockDepth;
        mutex_.unlock();
    }
    std::shared_ptr<TRCoordinateList>
    coordinateListOfShapeIDCloseSubPath(uint64_t shapeID, bool closeSubPath) override {
        // Reading without the read lock, or after it was released, would show a depth of 0 here.
        EXPECT_EQ(lockDepth, 1);
        coordinateReads.push_back({shapeID, closeSubPath});
        return coordinates;
    }
    std::optional<std::map<std::string, DTValue>>
    customPropertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
        uint64_t itemID, const std::optional<std::set<std::string>>& names,
        const std::optional<std::vector<std::shared_ptr<TRPropertyRelationItem>>>& relations,
        bool evaluateScript) override {
        EXPECT_EQ(lockDepth, 1);
        askedItemID = itemID;
        askedNames = names;
        // Records only whether relations were passed, not which ones; an empty vector counts as
        // passed.
        askedRelations = relations.has_value();
        askedScripts = evaluateScript;
        return values;
    }

    std::shared_ptr<TRCoordinateList> coordinates;
    std::vector<std::pair<uint64_t, bool>> coordinateReads;
    // An unset optional stands for a store that has no values for the item, as opposed to an empty
    // map.
    std::optional<std::map<std::string, DTValue>> values;
    uint64_t askedItemID = 0;
    std::optional<std::set<std::string>> askedNames;
    bool askedRelations = false;
    bool askedScripts = false;
    int lockDepth = 0;

private:
    std::mutex mutex_;
};

// Makes a rule from its condition text and the styles it contributes when the condition holds. The
// dictionary is taken by value and moved in, so callers can write it inline.
std::shared_ptr<TRUserFeatureClassRule> rule(const char* condition, TRStyleDictionary styles) {
    auto made = std::make_shared<TRUserFeatureClassRule>();
    made->setExpressionWithString(std::string_view(condition));
    made->styleValues() = std::move(styles);
    return made;
}

constexpr KSColor kGrey = KSColorMake(128, 128, 128, 100);
constexpr KSColor kGreen = KSColorMake(0, 200, 0, 100);

// GoogleTest builds a new fixture object for each test, so rules, base values and the fake's
// records start empty. Clearing the shared DAO in TearDown keeps the fake from being seen by tests
// outside this fixture.
class StyleSetTest : public ::testing::Test {
protected:
    void SetUp() override { TRItemStore::setSharedDAO(store_); }
    void TearDown() override { TRItemStore::setSharedDAO(nullptr); }

    // Asks for the whole set of item 10002 and picks out the line colour, the one value that the
    // zoom rules change. A null extra means that neither zoom nor coordinates are handed in.
    KSColor lineColorAt(const TRStyleSetExtraParam* extra) {
        TRStyleDictionary set = class_.styleSetForApplyingToItemOfIDExtraParam(10002, extra);
        return set.colorStyleForID(211);
    }

    std::shared_ptr<FakeStore> store_ = std::make_shared<FakeStore>();
    TRUserFeatureClass class_;
};

// Rules are laid over the base values in order. At 13 only the first condition holds and the line
// is red; at 16 both hold and the later green replaces the red; 12.9 counts as 12, which is not
// above 12, so the base grey remains.
TEST_F(StyleSetTest, LaterMatchingZoomRuleWins) {
    class_.baseStyleValues().setColorStyleForID(kGrey, 211);
    class_.baseStyleValues().setFloatStyleForID(2.0f, 213);
    class_.rules().push_back(rule("[:zoom] > 12", {{211, Value(uint32_t(kRed))}}));
    class_.rules().push_back(rule("[:zoom] > 15", {{211, Value(uint32_t(kGreen))}}));

    TRStyleSetExtraParam at13{Value(13.0), nullptr};
    TRStyleSetExtraParam at16{Value(int64_t(16)), nullptr};
    TRStyleSetExtraParam at12{Value(12.9), nullptr}; // the integer part counts
    EXPECT_EQ(lineColorAt(&at13), kRed);
    EXPECT_EQ(lineColorAt(&at16), kGreen);
    EXPECT_EQ(lineColorAt(&at12), kGrey);
    // No rule writes row 213, so the base width has to survive beside the replaced colour.
    EXPECT_EQ(class_.styleSetForApplyingToItemOfIDExtraParam(10002, &at16).floatStyleForID(213),
              2.0f);
    // Without a zoom nothing is asked of the store for it.
    lineColorAt(nullptr);
    EXPECT_TRUE(store_->coordinateReads.empty());
    EXPECT_FALSE(store_->askedNames.has_value());
}

// Read as degrees, the square has sides of about 1.1 km, so its area is over a million square
// metres and its outline about 4.4 km. The area rule therefore matches and the length rule, which
// needs 1000 km, does not; had it matched, the later green would have won.
TEST_F(StyleSetTest, MeasuresReadStoredCoordinatesWithTheirOwnClosing) {
    std::vector<TRLocationCoordinate> square = {{0, 0}, {0, 0.01}, {0.01, 0.01}, {0.01, 0}};
    store_->coordinates =
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            square.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 4);
    class_.rules().push_back(rule("[:sqmeters] > 1000", {{321, Value(uint32_t(kRed))}}));
    class_.rules().push_back(rule("[:meters] > 1000000", {{321, Value(uint32_t(kGreen))}}));

    EXPECT_EQ(class_.styleSetForApplyingToItemOfIDExtraParam(10007, nullptr).colorStyleForID(321),
              kRed);
    using Read = std::pair<uint64_t, bool>;
    // The two measures need the shape in different forms, so the store is read once without and
    // once with closing of sub-paths, in this order.
    EXPECT_EQ(store_->coordinateReads, (std::vector<Read>{{10007, false}, {10007, true}}));

    // A list handed in is used as it is.
    store_->coordinateReads.clear();
    // A count of 2 takes just the first two corners. Two points enclose no area and lie far less
    // than 1000 km apart, so neither rule matches, and with no base values the set is empty.
    TRStyleSetExtraParam drawn{
        Value(), TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                     square.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 2)};
    EXPECT_TRUE(class_.styleSetForApplyingToItemOfIDExtraParam(10007, &drawn).empty());
    EXPECT_TRUE(store_->coordinateReads.empty());
}

// Both halves of the condition must hold: 5 > 3 from the zoom handed in and 4 > 2 from the store.
// The names asked for must contain Depth alone, because the zoom is not a stored property.
TEST_F(StyleSetTest, OtherNamesComeFromThePropertyValuesWithScripts) {
    class_.rules().push_back(rule("[:zoom] > 3 && [Depth] > 2", {{213, Value(5.0f)}}));
    store_->values = std::map<std::string, DTValue>{{"Depth", DTValue::int32ValueOf(4)}};
    TRStyleSetExtraParam at5{Value(int32_t(5)), nullptr};

    EXPECT_EQ(class_.styleSetForApplyingToItemOfIDExtraParam(10009, &at5).floatStyleForID(213),
              5.0f);
    EXPECT_EQ(store_->askedItemID, 10009u);
    EXPECT_EQ(store_->askedNames, (std::set<std::string>{"Depth"}));
    EXPECT_TRUE(store_->askedRelations);
    EXPECT_TRUE(store_->askedScripts);

    // A rule whose variable has no value contributes nothing.
    store_->values = std::nullopt;
    // The zoom half is still true here, so an empty set shows that one missing variable is enough
    // to drop the rule.
    EXPECT_TRUE(class_.styleSetForApplyingToItemOfIDExtraParam(10009, &at5).empty());
}

// Replaces the fake that SetUp installed. The zoom rule still works from the parameter, while the
// Depth rule has nowhere to get a value and is left out without stopping the other.
TEST_F(StyleSetTest, WithoutAStoreRulesSeeOnlyWhatIsHandedIn) {
    TRItemStore::setSharedDAO(nullptr);
    class_.rules().push_back(rule("[:zoom] > 3", {{213, Value(5.0f)}}));
    class_.rules().push_back(rule("[Depth] > 2", {{211, Value(uint32_t(kRed))}}));
    TRStyleSetExtraParam at5{Value(int32_t(5)), nullptr};
    TRStyleDictionary set = class_.styleSetForApplyingToItemOfIDExtraParam(10009, &at5);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(set.floatStyleForID(213), 5.0f);
}

// Changes one existing row and adds a new one, since a set that shared the class's storage would
// show either change in the base values.
TEST_F(StyleSetTest, AClassWithoutRulesHandsOutACopy) {
    class_.baseStyleValues().setColorStyleForID(kGrey, 211);
    TRStyleDictionary set = class_.styleSetForApplyingToItemOfIDExtraParam(10002, nullptr);
    set.setColorStyleForID(kRed, 211);
    set.setBooleanStyleForID(true, 220);
    EXPECT_EQ(class_.baseStyleValues().colorStyleForID(211), kGrey);
    EXPECT_EQ(class_.baseStyleValues().count(220), 0u);
}

} // namespace
