// Applying a feature class to stored items: the binding, the style-id
// table written into rows, and the re-application to every member.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/feature/TRFeatureClassStyleApplying.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"
#include "support/TestHome.h"

using namespace tervio::test;
using platform::Value;

namespace {

// The SQL and the expected strings below spell this id out as 30001, so both must change together.
constexpr uint64_t kClassID = 30001;
// Alpha counts up to 100 here: the test that halves it expects 50.
constexpr KSColor kRed = KSColorMake(255, 0, 0, 100);

// The geometry type is recorded with the points, and it is the sole difference between a line and
// a ring made from the same points.
std::shared_ptr<TRCoordinateList> listOf(std::vector<TRLocationCoordinate> points,
                                         uint8_t geometry) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, geometry, uint32_t(points.size()));
}
std::shared_ptr<TRCoordinateList> lineOf(std::vector<TRLocationCoordinate> points) {
    return listOf(std::move(points), TRCoordinateListGeometryLine);
}
// The first point is not repeated at the end by the callers; the polygon type stands for the
// closing side.
std::shared_ptr<TRCoordinateList> ringOf(std::vector<TRLocationCoordinate> points) {
    return listOf(std::move(points), TRCoordinateListGeometryPolygon);
}

// A rule adds its styles to the class's base styles for items that meet the condition.
std::shared_ptr<TRUserFeatureClassRule> rule(const char* condition, TRStyleDictionary styles) {
    auto made = std::make_shared<TRUserFeatureClassRule>();
    made->setExpressionWithString(std::string_view(condition));
    made->styleValues() = std::move(styles);
    return made;
}

// Holds one stored class and the means to apply it. Tests fill featureClass_ with base styles or
// rules, store items, call apply and read the columns back through python3, so what is checked is
// the row and not an object in memory.
class ClassApplyTest : public PropsStoreTest {
protected:
    void SetUp() override {
        // The base fixture comes first, since the class row below is written to its store.
        PropsStoreTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRMapRegisterDownloadAndGISLayerItemClasses();
        // The class needs a row of its own in the store; featureClass_ then takes the same id, so
        // that the object and the row stand for one class.
        addItem(kClassID, kTypeFeatureClass);
        featureClass_->setItemID(kClassID);
        featureClass_->setTitle(std::string("Hydrant"));
    }
    void TearDown() override {
        // The manager is shared by the whole process. Without this a class set by one test would
        // still style the items read by the next.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PropsStoreTest::TearDown();
    }

    uint64_t add(const std::shared_ptr<TRItem>& item, uint64_t parentID = 1) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(item, parentID, error);
        });
        return item->itemID();
    }
    // The title differs from the class's title, so a test can tell whether the class's title was
    // taken over.
    uint64_t addPlacemark(TRMapItemDisplayMode mode, uint64_t iconID = 0) {
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(std::string("Post"));
        placemark->setDisplayMode(mode);
        placemark->setMapIconID(iconID);
        return add(placemark);
    }

    // Applies the class to one item in its own runner.
    struct Applied {
        // Whether the update succeeded, which is separate from whether it changed the item:
        // applying a class that has nothing to alter is still ok.
        bool ok = false;
        bool changed = false;
        // The styles that led to a change, empty when there were none.
        TRStyleDictionary styles;
        KSError error;
    };
    // Starts from a fresh Applied each time, so no result is left over from an earlier call.
    // Binding writes the class id into the item's row; without it the styles are applied and the
    // row's class stays as it is. The empty braces and the null pointer mean no progress callback
    // and no quit flag.
    Applied apply(uint64_t itemID, bool bind, bool removeTags = false, bool applyTitle = false) {
        Applied applied;
        applied.ok = TRUserDataDAO::updateWithBlock(&applied.error, [&](TRUserDataDAO& dao,
                                                                        KSError* error) {
            return dao
                .updateItemOfIDUsingfeatureClassBindingfeatureClassRemoveOriginalTagsApplyTitleOnProgressChangedStyleChangedByValuesQuit(
                    itemID, featureClass_, bind, removeTags, applyTitle, {}, &applied.changed,
                    &applied.styles, nullptr, error);
        });
        return applied;
    }

    // One t_item column of a row, as python3's sqlite3 prints it.
    std::string column(uint64_t itemID, const std::string& name,
                       const std::string& table = "t_item") {
        // t_item is keyed by its own id, the detail tables by the item they belong to. Values come
        // back as python prints them, with a newline: NULL as None, a real column as 7.0.
        std::string key = table == "t_item" ? "id" : "item_id";
        return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT %@ FROM %@ WHERE %@ = "
                                        "%llu').fetchone()[0])",
                                        name, table, key, (unsigned long long)itemID));
    }

    // Counts every write of a display mode from now on.
    void countDisplayModeWrites() {
        // The log lives in the store itself, so it also sees writes made through the DAO.
        exec("CREATE TABLE mode_writes (item_id INTEGER)");
        // SQLite fires this for each updated row when display_mode is among the columns set, even
        // if the value stays the same. A needless rewrite is therefore counted too, while
        // inserting an item is not.
        exec("CREATE TRIGGER mode_written AFTER UPDATE OF display_mode ON t_item BEGIN "
             "INSERT INTO mode_writes VALUES (new.id); END");
    }

    // GoogleTest builds a new fixture object for each test, so styles and rules start out empty.
    std::shared_ptr<TRUserFeatureClass> featureClass_ = std::make_shared<TRUserFeatureClass>();
};

// ---- One item

TEST_F(ClassApplyTest, BindingWritesTheDisplayBitsOnce) {
    uint64_t placemarkID = addPlacemark(1 | 4);
    // Mode 1 | 4 is 5. Style 110 set to false clears bit 1 and leaves 4, and style 120 set to true
    // adds bit 2, which gives the 6 expected below.
    featureClass_->baseStyleValues() = {{110, Value(false)}, {120, Value(true)}};
    countDisplayModeWrites();

    Applied applied = apply(placemarkID, true);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_TRUE(applied.changed);
    EXPECT_EQ(applied.styles.size(), 2u);
    EXPECT_EQ(column(placemarkID, "display_mode"), "6\n");
    EXPECT_EQ(column(placemarkID, "feature_class_id"), "30001\n");
    // Two styles touch the same column, but they have to reach the row in a single write.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM mode_writes"), 1u);

    // Applied again nothing changes and nothing is written.
    applied = apply(placemarkID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    // The row already holds what the class asks for, so neither style counts as a change, although
    // both are still in the class.
    EXPECT_FALSE(applied.changed);
    EXPECT_TRUE(applied.styles.empty());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM mode_writes"), 1u);
}

TEST_F(ClassApplyTest, TitleAndTagsFollowTheClassOnlyWhenAsked) {
    uint64_t placemarkID = addPlacemark(1);
    exec(KSFormat("INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (%llu, 5, 1)",
                  (unsigned long long)placemarkID));

    // The class has no styles at this point and neither flag is set, so the call succeeds without
    // touching the item.
    Applied applied = apply(placemarkID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_FALSE(applied.changed);
    EXPECT_EQ(column(placemarkID, "name"), "Post\n");
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tag_lkp"), 1u);

    // An empty style set still changes the title and the tags.
    applied = apply(placemarkID, false, true, true);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    // Removing tags and taking the title count as changes on their own, without any style.
    EXPECT_TRUE(applied.changed);
    EXPECT_EQ(column(placemarkID, "name"), "Hydrant\n");
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tag_lkp"), 0u);
}

// A private icon goes with the change unless another item still shows it.
struct IconCase {
    const char* name;
    // Decides whether a second placemark with the same icon is stored, and so whether the old
    // image must survive.
    bool sharedWithAnotherItem;
};

class ClassApplyIconTest : public ClassApplyTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(ClassApplyIconTest, PreviousPrivateIconIsDeletedWhenNoOneShowsIt) {
    const IconCase& c = GetParam();
    // The two images differ in type: the first is the private icon of an item, the second a user
    // icon that is not tied to one item.
    addImage(20010, TRUserImageTypeItemIcon);
    addImage(20033, TRUserImageTypeUserIcon);
    uint64_t placemarkID = addPlacemark(1, 20010);
    if (c.sharedWithAnotherItem)
        addPlacemark(1, 20010);
    // Style 111 carries an image id, which ends up in the item's icon_id.
    featureClass_->baseStyleValues() = {{111, Value(uint64_t(20033))}};

    Applied applied = apply(placemarkID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_TRUE(applied.changed);
    EXPECT_EQ(column(placemarkID, "icon_id"), "20033\n");
    // The row and the file of the old icon have to go or stay together, or one would be left
    // without the other.
    EXPECT_EQ(imageRowExists(20010), c.sharedWithAnotherItem) << c.name;
    EXPECT_EQ(imageFileExists(20010), c.sharedWithAnotherItem) << c.name;
    // The new icon must be there in both cases: only the icon that was replaced may be deleted.
    EXPECT_TRUE(imageRowExists(20033));
    EXPECT_TRUE(imageFileExists(20033));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassApplyIconTest,
                         ::testing::Values(IconCase{"OnlyUser", false},
                                           IconCase{"ShownByAnotherItem", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassApplyTest, FillAlphaOnAPolygonWithoutFillKeepsNone) {
    auto polygon = std::make_shared<TRUserPolygon>();
    polygon->setCoordinateList(lineOf({{0, 0}, {0, 1}, {1, 1}}));
    // No fill at all, which the store keeps as NULL in fill_color.
    polygon->setFillColor(KSColorNone);
    uint64_t polygonID = add(polygon);
    // An alpha needs a colour to work on. With none there it must not make up a fill, so nothing
    // changes and the column still reads None.
    featureClass_->baseStyleValues() = {{322, Value(0.4f)}};

    Applied applied = apply(polygonID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_FALSE(applied.changed);
    EXPECT_EQ(column(polygonID, "fill_color", "t_shape"), "None\n");
}

TEST_F(ClassApplyTest, ColourThenAlphaOnALineWithoutColour) {
    auto line = std::make_shared<TRUserPolyline>();
    line->setCoordinateList(lineOf({{0, 0}, {0, 1}}));
    line->setLineColor(KSColorNone);
    uint64_t lineID = add(line);
    // Ascending ids: the colour is in place when the alpha meets it.
    featureClass_->baseStyleValues() = {{212, Value(0.5f)}, {211, Value(uint32_t(kRed))}};

    Applied applied = apply(lineID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_TRUE(applied.changed);
    // Style 211 brings red with alpha 100, then 212 sets the alpha to 0.5, which is 50. In the
    // order written in the list the alpha would meet no colour, and the line would end up with
    // 100.
    EXPECT_EQ(column(lineID, "line_color", "t_shape"),
              KSFormat("%u\n", (unsigned)KSColorMake(255, 0, 0, 50)));
}

// The rules measure the stored coordinates of the item itself.
TEST_F(ClassApplyTest, MeasureRulesReadTheStoredCoordinates) {
    auto polygon = std::make_shared<TRUserPolygon>();
    // A square of 0.01 degrees at the equator has sides of about 1.1 km. That makes roughly 1.23
    // million square metres, and three sides alone pass 3000 m, so it meets both rules.
    polygon->setCoordinateList(ringOf({{0, 0}, {0, 0.01}, {0.01, 0.01}, {0.01, 0}}));
    uint64_t polygonID = add(polygon);
    auto small = std::make_shared<TRUserPolygon>();
    // The triangle's short sides are about 111 m, so its area is near 6000 square metres and its
    // outline under 400 m. It meets neither rule.
    small->setCoordinateList(ringOf({{0, 0}, {0, 0.001}, {0.001, 0.001}}));
    uint64_t smallID = add(small);
    featureClass_->rules().push_back(rule("[:sqmeters] > 1000000", {{311, Value(uint32_t(kRed))}}));
    featureClass_->rules().push_back(rule("[:meters] > 3000", {{313, Value(7.0f)}}));

    Applied applied = apply(polygonID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_EQ(applied.styles.size(), 2u);
    // A colour style replaces the colour but keeps the alpha the line already had. The polygon in
    // hand still has its old colour, as apply is given only the id.
    EXPECT_EQ(column(polygonID, "line_color", "t_shape"),
              KSFormat("%u\n", (unsigned)TRStyleColorKeepingAlpha(kRed, polygon->lineColor())));
    EXPECT_EQ(column(polygonID, "line_width", "t_shape"), "7.0\n");
    applied = apply(smallID, false);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_FALSE(applied.changed);
    // No rule matched and there are no base styles, so the set to apply is empty.
    EXPECT_TRUE(applied.styles.empty());
}

// The area a stored line encloses, its sub-paths closed: a rule on the area
// meets lines and tracks stored open as it meets polygons. The stored read
// itself still takes the geometry the blob names.
TEST_F(ClassApplyTest, AreaRulesMeasureLinesStoredOpenAsClosed) {
    const std::vector<TRLocationCoordinate> square = {{0, 0}, {0, 0.01}, {0.01, 0.01}, {0.01, 0}};
    // GeographicLib's own area of the same ring.
    CommandResult planimeter =
        runCommand("printf '0 0\\n0 0.01\\n0.01 0.01\\n0.01 0\\n' | Planimeter");
    ASSERT_EQ(planimeter.status, 0) << planimeter.output;
    double expected = 0;
    // Planimeter prints the number of points, the perimeter and the area. The first two are
    // skipped, and skipped fields are not counted by sscanf, hence the 1.
    ASSERT_EQ(std::sscanf(planimeter.output.c_str(), "%*d %*f %lf", &expected), 1)
        << planimeter.output;
    // The sign of the area follows the direction of the ring; the square runs counterclockwise, so
    // it comes out positive, at about 1.23e6. This also stops the test early if the output was
    // read wrongly.
    ASSERT_GT(expected, 1.2e6);
    // Two rules tell two failures apart: style 213 shows that some area was measured, style 211
    // that it lies within 0.1 percent of the area GeographicLib gives.
    featureClass_->rules().push_back(rule("[:sqmeters] > 0", {{213, Value(3.0f)}}));
    featureClass_->rules().push_back(
        rule(KSFormat("[:sqmeters] > %f && [:sqmeters] < %f", expected * 0.999, expected * 1.001)
                 .c_str(),
             {{211, Value(uint32_t(kRed))}}));

    struct Case {
        const char* name;
        std::shared_ptr<TRMapPolyline> shape;
        std::vector<TRLocationCoordinate> points;
        // The straight line has just two points, so closing it only runs back along itself. The
        // area is 0 and even the rule above 0 must fail.
        bool encloses;
    } cases[] = {
        {"open line round a square", std::make_shared<TRUserPolyline>(), square, true},
        {"track round a square", std::make_shared<TRUserTrackPath>(), square, true},
        {"polygon of the square", std::make_shared<TRUserPolygon>(), square, true},
        {"straight line", std::make_shared<TRUserPolyline>(), {{0, 0}, {0, 0.01}}, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool polygon = std::dynamic_pointer_cast<TRUserPolygon>(c.shape) != nullptr;
        // Lines and tracks are stored as lines and the polygon as a ring, from the same four
        // points without a closing one.
        c.shape->setCoordinateList(polygon ? ringOf(c.points) : lineOf(c.points));
        uint64_t itemID = add(c.shape);

        // Even when closed sub-paths are asked for, the list keeps the type it was stored with; a
        // line does not turn into a polygon.
        auto stored = dao()->coordinateListOfShapeIDCloseSubPath(itemID, true);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->geometryType(),
                  polygon ? TRCoordinateListGeometryPolygon : TRCoordinateListGeometryLine);

        // Asks the class for its styles without applying them, so the rows stay untouched between
        // the cases.
        TRStyleDictionary styles =
            featureClass_->styleSetForApplyingToItemOfIDExtraParam(itemID, nullptr);
        EXPECT_EQ(styles.count(213), c.encloses ? 1u : 0u);
        EXPECT_EQ(styles.count(211), c.encloses ? 1u : 0u);
    }
}

TEST_F(ClassApplyTest, RectangleOutlineNoneAndTrackPathEnds) {
    auto region = std::make_shared<TRUserRegion>();
    region->setDisplayMode(1 | 2 | 4);
    uint64_t regionID = add(region);
    auto track = std::make_shared<TRUserTrackPath>();
    track->setCoordinateList(lineOf({{0, 0}, {0, 1}}));
    track->setDisplayMode(1 | 8);
    uint64_t trackID = add(track);
    // One class serves both items, and each takes the style meant for its kind. Style 310 with 0
    // takes bits 1 and 4 from the region, 7 to 2. Style 230 takes bit 8 from the track when it is
    // true, 9 to 1.
    featureClass_->baseStyleValues() = {{310, Value(uint32_t(0))}, {230, Value(true)}};

    ASSERT_TRUE(apply(regionID, false).ok);
    ASSERT_TRUE(apply(trackID, false).ok);
    EXPECT_EQ(column(regionID, "display_mode"), "2\n");
    EXPECT_EQ(column(trackID, "display_mode"), "1\n");
}

// ---- GIS layers

class ClassApplyLayerTest : public ClassApplyTest {
protected:
    // A layer of lines with two features.
    uint64_t addLayer() {
        auto layer = std::make_shared<TRUserGISLayer>();
        layer->setTitle(std::string("Pipes"));
        layer->setGeoType(TRMapGISLayerGeometryTypeCurve);
        uint64_t layerID = add(layer);
        for (double lat : {1.0, 2.0}) {
            auto member = std::make_shared<TRUserPolyline>();
            member->setCoordinateList(lineOf({{lat, 0}, {lat, 1}}));
            // Features go in through the layer and not through add, which would put them under an
            // ordinary parent. The layer is already stored at this point.
            update([&](TRUserDataDAO& dao, KSError* error) {
                return dao.addMapItemToGISLayer(member, layer, error);
            });
            memberIDs_.push_back(member->itemID());
        }
        return layerID;
    }
    // Ids of the features in the order they were added; addLayer appends to it.
    std::vector<uint64_t> memberIDs_;
};

TEST_F(ClassApplyLayerTest, BindingALayerBindsItsFeaturesAndTakesOnlyTappable) {
    uint64_t layerID = addLayer();
    // Read before the class is applied, to show at the end that the features' own modes were left
    // alone.
    std::string memberModes = column(memberIDs_[0], "display_mode");
    featureClass_->baseStyleValues() = {{1, Value(false)}, {233, Value(true)}};

    Applied applied = apply(layerID, true);
    ASSERT_TRUE(applied.ok) << applied.error.description();
    EXPECT_TRUE(applied.changed);
    // Style 233 is in the class too, but the layer does not take it and it is not reported.
    EXPECT_EQ(applied.styles, (TRStyleDictionary{{1, Value(false)}}));
    EXPECT_EQ(pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                       "print(c.execute('SELECT COUNT(*) FROM t_item WHERE "
                                       "parent_id = %llu AND feature_class_id = 30001')"
                                       ".fetchone()[0])",
                                       (unsigned long long)layerID)),
              "2\n");
    EXPECT_EQ(column(layerID, "feature_class_id"), "30001\n");
    // Style 1 set to false is kept as this high bit of the layer's mode. stoull stops at the
    // newline that python printed.
    EXPECT_NE(std::stoull(column(layerID, "display_mode")) & 0x80000000u, 0u);
    // The features are bound to the class, but its styles are not written into their rows.
    EXPECT_EQ(column(memberIDs_[0], "display_mode"), memberModes);
}

TEST_F(ClassApplyLayerTest, MemberReadsWithTheLayerClassStyleForItself) {
    uint64_t layerID = addLayer();
    featureClass_->baseStyleValues() = {{213, Value(5.0f)}};
    featureClass_->rules().push_back(rule("[:zoom] > 12", {{211, Value(uint32_t(kRed))}}));
    // The reads below are given no class, so it has to be known to the shared manager; TearDown
    // takes it out again.
    TRUserFeatureClassManager::sharedManager().setFeatureClasses({featureClass_});
    // Binds the layer's row alone. The features' rows name no class, so any class style they show
    // must have come by way of the layer.
    exec(KSFormat("UPDATE t_item SET feature_class_id = 30001 WHERE id = %llu",
                  (unsigned long long)layerID));

    TRStyleSetExtraParam at14{Value(14.0), nullptr};
    // Declared outside the block so that the items can be examined after the query has ended.
    std::shared_ptr<TRItem> far, near;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        // Read without a zoom, so the rule on zoom does not apply and only the base width is
        // taken.
        far = dao.itemOfIDWithDetailAndLayerStyleApplied(memberIDs_[0], nullptr);
        // The same feature read at zoom 14, which is above 12, so the rule adds the red colour.
        near = dao.itemOfIDWithDetailAndLayerStyleAppliedExtraParam(memberIDs_[0], &at14, nullptr);
    });
    auto* farLine = dynamic_cast<TRMapShape*>(far.get());
    auto* nearLine = dynamic_cast<TRMapShape*>(near.get());
    ASSERT_TRUE(farLine && nearLine);
    EXPECT_EQ(farLine->lineWidth(), 5.0);
    // Styles the class leaves out take the catalogue's defaults.
    EXPECT_EQ(farLine->lineOpaqueColor(), KSColor(0x644B9AF2));
    EXPECT_EQ(nearLine->lineOpaqueColor(), kRed);
}

// An item an import has just added with the class's id and one field's
// value, bound as the item in hand, gets the rows the general binding writes
// after reading the item back: the class's styles, the class's default for
// the field it left empty, the same styles answered.
TEST_F(ClassApplyTest, NewItemBoundInHandGetsTheRowsOfTheGeneralBinding) {
    DTValue fallback = DTValue::stringValueOf("fallback");
    // Both properties belong to the class. The first has no default and gets a value from the
    // test; the second has a default and is left empty.
    uint64_t heldID = addProperty("held", TRPropertyValueTypeText, kClassID);
    uint64_t emptyID = addProperty("empty", TRPropertyValueTypeText, kClassID, &fallback);
    featureClass_->customPropertyRelations() = {
        TRPropertyRelationItem::relationWithPropertyAndValue(
            propertyItem(heldID, TRPropertyValueTypeText, "held"), nullptr),
        TRPropertyRelationItem::relationWithPropertyAndValue(
            propertyItem(emptyID, TRPropertyValueTypeText, "empty"), &fallback)};
    // Mixes styles for points, lines and polygons, so that each kind below finds some that fit and
    // some that it has to pass over.
    featureClass_->baseStyleValues() = {{1, Value(false)},
                                        {110, Value(false)},
                                        {112, Value(uint32_t(kRed))},
                                        {113, Value(0.5f)},
                                        {120, Value(true)},
                                        {211, Value(uint32_t(kRed))},
                                        {213, Value(4.0f)},
                                        {220, Value(true)},
                                        {310, Value(uint32_t(2))},
                                        {311, Value(uint32_t(kRed))},
                                        {321, Value(uint32_t(kRed))},
                                        {322, Value(0.4f)}};
    struct Kind {
        const char* name;
        // Builds a new item on each call, since each kind is stored twice: once for the general
        // binding and once for the binding in hand.
        std::function<std::shared_ptr<TRItem>()> make;
        const char* detailTable;
    };
    const Kind kinds[] = {
        {"placemark", [] { return std::make_shared<TRUserPlacemark>(); }, "t_place"},
        {"line",
         [] {
             auto line = std::make_shared<TRUserPolyline>();
             line->setCoordinateList(lineOf({{0, 0}, {0, 1}}));
             return line;
         },
         "t_shape"},
        {"polygon",
         [] {
             auto polygon = std::make_shared<TRUserPolygon>();
             polygon->setCoordinateList(ringOf({{0, 0}, {0, 1}, {1, 1}}));
             return polygon;
         },
         "t_shape"},
    };
    DTValue held = DTValue::stringValueOf("held value");
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto general = kind.make();
        uint64_t generalID = add(general);
        setValue(generalID, heldID, held);
        // The reference result: the item is stored without a class and bound afterwards through
        // its id.
        Applied applied = apply(generalID, true);
        ASSERT_TRUE(applied.ok) << applied.error.description();

        auto inHand = kind.make();
        // Set before the item is added, so the class id is in the row from the start, as it is
        // after an import.
        std::dynamic_pointer_cast<TRClassifiedItem>(inHand)->setAssociatedClassID(kClassID);
        uint64_t inHandID = add(inHand);
        setValue(inHandID, heldID, held);
        TRStyleDictionary styles;
        update([&](TRUserDataDAO& dao, KSError* error) {
            // The held ids name the properties that already have a value. The item is not read
            // back, so the caller has to supply this; here only the other property is left to take
            // its default.
            return dao.associateNewItemWithFeatureClassHoldingPropertyIDsStyleChangedByValues(
                inHand, featureClass_, {heldID}, &styles, error);
        });
        EXPECT_EQ(styles, applied.styles);

        // Every column but the keys, the order and the dates.
        std::string rows = pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "def rows(i):\n"
            "    item = c.execute('SELECT * FROM t_item WHERE id = ?', (i,))\n"
            "    names = [d[0] for d in item.description]\n"
            "    skip = {'id', 'guid', 'order_idx', 'insert_date', 'update_date', "
            "'access_date'}\n"
            "    kept = [v for n, v in zip(names, item.fetchone()) if n not in skip]\n"
            "    detail = c.execute('SELECT * FROM %@ WHERE item_id = ?', (i,)).fetchone()[1:]\n"
            "    values = c.execute('SELECT property_id, value FROM t_property_lkp WHERE "
            "item_id = ? ORDER BY property_id', (i,)).fetchall()\n"
            "    return kept, detail, values\n"
            "print(rows(%llu) == rows(%llu))\n"
            "print(rows(%llu))\n",
            kind.detailTable, (unsigned long long)generalID, (unsigned long long)inHandID,
            (unsigned long long)inHandID));
        // The first printed line is the comparison. The second holds the rows themselves, which go
        // into the message on failure.
        EXPECT_EQ(rows.substr(0, rows.find('\n')), "True") << rows;
        // Two items that both lack the default would also compare equal, so its presence is
        // checked separately.
        EXPECT_NE(rows.find("fallback"), std::string::npos) << rows;
        EXPECT_EQ(column(inHandID, "feature_class_id"), "30001\n");
    }
}

// ---- Every member

TEST_F(ClassApplyTest, ReapplyingReachesBoundItemsButNotLayerFeatures) {
    uint64_t shownID = addPlacemark(1);
    uint64_t hiddenID = addPlacemark(1);
    // The comparison id = shown gives 1 for one placemark and 0 for the other, so a single
    // statement binds both and hides the second.
    exec(KSFormat("UPDATE t_item SET feature_class_id = 30001, show_on_map = (id = %llu) "
                  "WHERE id IN (%llu, %llu)",
                  (unsigned long long)shownID, (unsigned long long)shownID,
                  (unsigned long long)hiddenID));
    featureClass_->baseStyleValues() = {{120, Value(true)}};

    platform::IndexSet changed, shown;
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao
            .updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                featureClass_, &changed, &shown, {}, nullptr, e);
    })) << error.description();
    // A hidden item is changed like a shown one; being hidden only keeps it out of the second set.
    EXPECT_EQ(changed, (platform::IndexSet{shownID, hiddenID}));
    EXPECT_EQ(shown, (platform::IndexSet{shownID}));
    // Style 120 adds bit 2 to the mode 1 the placemark was stored with.
    EXPECT_EQ(column(hiddenID, "display_mode"), "3\n");
}

TEST_F(ClassApplyTest, QuitBeforeReapplyingChangesNothing) {
    uint64_t placemarkID = addPlacemark(1);
    exec(KSFormat("UPDATE t_item SET feature_class_id = 30001 WHERE id = %llu",
                  (unsigned long long)placemarkID));
    featureClass_->baseStyleValues() = {{110, Value(false)}};

    // Already raised before the update starts, so the work has to stop before it writes a row.
    KSQuitFlag quit{true};
    platform::IndexSet changed;
    KSError error;
    // Quitting makes the update answer false, as a failure does.
    EXPECT_FALSE(TRUserDataDAO::updateWithQuitBlock(
        &quit, &error, [&](TRUserDataDAO& dao, KSQuitFlag* q, KSError* e) {
            return dao
                .updateAllAssociatedItemsOfFeatureClassChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    featureClass_, &changed, nullptr, {}, q, e);
        }));
    // Had the class been applied, style 110 set to false would have cleared bit 1 and left 0.
    EXPECT_EQ(column(placemarkID, "display_mode"), "1\n");
}

} // namespace
