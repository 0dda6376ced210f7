/*
 * Tests how the store writes shapes, routes and text overlays, and what it reads back. The fixture
 * plants rows with an old update date, hands the test a matching object in memory, and the test
 * then changes the object and calls one writer inside an update. Results are checked twice where
 * the stored form matters: as the raw column printed by Python, which tells NULL from a number,
 * and through the store's getters, which turn NULL into a default. An update date later than the
 * old one shows that the item was touched. The final test takes a polygon through the full circle
 * of storing, loading, editing and storing again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

constexpr uint32_t kTypePolyline = 3;
constexpr uint32_t kTypeTextOverlay = 60;
// Planted as the update date of test rows. A write that counts as a change must leave a later
// date, and a refused one must leave exactly this value.
constexpr double kOldDate = 5;

std::shared_ptr<TRCoordinateList> lineOf(std::vector<TRLocationCoordinate> points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

class ShapesTest : public PropsStoreTest {
protected:
    // A stored route of two steps, an arrival and one segment (ids 10002-10005).
    std::shared_ptr<TRUserDirectionRoute> addRoute() {
        // The route itself takes id 10001 on an empty store, and its three steps and the segment
        // take the four ids after it. Tests address the places by these ids, so adding another
        // item before the route would shift them.
        auto route = std::make_shared<TRUserDirectionRoute>();
        std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
        for (double lat : {1.0, 2.0})
            steps.push_back(std::make_shared<TRMapDirectionStepAnnotation>(
                TRLocationCoordinate{lat, lat}, TRCoordinateTypeReal, TRAnnotationTypeRouteStep));
        steps.push_back(std::make_shared<TRMapDirectionStepAnnotation>(
            TRLocationCoordinate{3, 3}, TRCoordinateTypeReal, TRAnnotationTypeRouteEnd));
        route->setStepsWithCoordinateList(steps, lineOf({{1, 1}, {2, 2}, {3, 3}}));
        route->setSegments({std::make_shared<TRMapDirectionSegmentAnnotation>(
            TRLocationCoordinate{2, 2}, TRCoordinateTypeReal)});
        // The route goes under category 1 at order index 0, with 1 as both its insert and its
        // update date.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(route, 1, 0,
                                                                                      1, 1, error);
        });
        return route;
    }

    // Moves every place of the route and its line to latitude 9 / 8 in memory.
    static void moveInMemory(TRUserDirectionRoute& route) {
        // Latitude 9 occurs nowhere in the stored route, so counting places at 9 counts the ones
        // that were rewritten. The new line has two points where the stored one has three, which
        // makes the point count enough to tell whether the line was written.
        for (const auto& step : route.steps())
            step->setRecordCoordinateRecordType({9, 9}, TRCoordinateTypeReal);
        route.segments()[0]->setRecordCoordinateRecordType({9, 9}, TRCoordinateTypeReal);
        route.setCoordinateList(lineOf({{9, 9}, {8, 8}}));
    }
    // A stored line: its t_item row (update date kOldDate) and its t_shape row.
    std::shared_ptr<TRUserPolyline> addLine(uint64_t itemID) {
        addItem(itemID, kTypePolyline);
        exec(KSFormat("UPDATE t_item SET update_date = %f WHERE id = %llu", kOldDate, itemID));
        auto line = std::make_shared<TRUserPolyline>(lineOf({{1, 2}, {3, 4}}));
        // The id links the object to the rows just made. Without it the object counts as not
        // stored, and the writers that take a shape refuse it.
        line->setItemID(itemID);
        update([&](TRUserDataDAO& dao, KSError* error) { return dao.insertShape(line, error); });
        return line;
    }
    std::shared_ptr<TRUserTextOverlay> addTextOverlay(uint64_t itemID) {
        addItem(itemID, kTypeTextOverlay);
        exec(KSFormat("UPDATE t_item SET update_date = %f WHERE id = %llu", kOldDate, itemID));
        // Only the key is given, so the other columns hold their defaults until a test writes
        // them. The object returned is just as blank: it has the id, but no text and no halo.
        exec(KSFormat("INSERT INTO t_text_overlay (item_id) VALUES (%llu)", itemID));
        auto overlay = std::make_shared<TRUserTextOverlay>();
        overlay->setItemID(itemID);
        return overlay;
    }
    // The column as python3's sqlite3 prints it ("None" for NULL).
    std::string column(const std::string& table, const std::string& column, uint64_t itemID) {
        // t_item is keyed by id, the other tables used here by item_id. The column argument is
        // pasted into the SELECT as it is, so an expression such as length(text_bounding) works as
        // well.
        std::string key = table == "t_item" ? "id" : "item_id";
        return pythonOverStore(KSFormat("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT %@ FROM %@ WHERE %@ = %llu')."
                                        "fetchone()[0])",
                                        column, table, key, itemID));
    }
    // Read as a whole number, which is exact enough: the old date is 5 and the current time is far
    // above it.
    double updateDate(uint64_t itemID) {
        return db()->queryLongLongWithDefaultValueSql(
            0, "SELECT update_date FROM t_item WHERE id = ?", itemID);
    }
    // Gives the block's answer to the test but reports success to the surrounding update in either
    // case. A writer that refuses therefore does not make the update fail, and a test can look at
    // what a writer that stopped halfway left in the database.
    bool run(const std::function<bool(TRUserDataDAO& dao)>& block) {
        bool answer = false;
        update([&](TRUserDataDAO& dao, KSError*) {
            answer = block(dao);
            return true;
        });
        return answer;
    }
};

// ---- Shape colours and widths

struct ColorCase {
    // The text in stored is what Python prints for the column, either a decimal number or None. It
    // is kept apart from readBack because the getter turns NULL into a colour value again.
    const char* name;
    KSColor color;
    const char* stored;
    KSColor readBack;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ColorCase& c, std::ostream* os) {
    *os << c.name;
}

class ShapeColorTest : public ShapesTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(ShapeColorTest, LineAndFillColoursStoreNoColourAsNull) {
    const ColorCase& c = GetParam();
    addLine(10001);
    // Both writers run in one update, and && stops at the first that fails, so the assertion
    // covers the two of them.
    ASSERT_TRUE(run([&](TRUserDataDAO& dao) {
        return dao.updateShapeOfIDWithLineColor(10001, c.color, nullptr) &&
               dao.updateShapeOfIDWithFillColor(10001, c.color, nullptr);
    }));
    EXPECT_EQ(column("t_shape", "line_color", 10001), std::string(c.stored) + "\n");
    EXPECT_EQ(column("t_shape", "fill_color", 10001), std::string(c.stored) + "\n");
    EXPECT_EQ(dao()->lineColorOfShapeID(10001), c.readBack);
    EXPECT_EQ(dao()->fillColorOfShapeID(10001), c.readBack);
    // The colour lives in t_shape, but the date that must move is the one of the item's row in
    // t_item.
    EXPECT_GT(updateDate(10001), kOldDate);
}

// The top byte decides: 0xFF means no colour whatever the other bytes are, so 0xFF123456 is stored
// as NULL and comes back as 0xFFFFFFFF. One less, 0xFE000000, is a real colour, stored as
// 4261412864. That is above the signed 32-bit range and must not turn negative. 0x640000FF is 100
// * 16777216 + 255 = 1677721855.
const ColorCase kColorCases[] = {
    {"Red", 0x640000FF, "1677721855", 0x640000FF},
    {"AlphaByteFF", 0xFF123456, "None", 0xFFFFFFFF},
    {"None", 0xFFFFFFFF, "None", 0xFFFFFFFF},
    {"Alpha254", 0xFE000000, "4261412864", 0xFE000000},
};
// GoogleTest puts these names into the test names, so each must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Colors, ShapeColorTest, ::testing::ValuesIn(kColorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShapesTest, GettersOfAMissingRowAnswerTheirDefaults) {
    // A missing row answers like a row whose columns are NULL: no colour, width 0 and no list.
    // Callers cannot tell the two apart from these getters. Id 0 is answered in the same way.
    EXPECT_EQ(dao()->lineColorOfShapeID(10077), 0xFFFFFFFFu);
    EXPECT_EQ(dao()->fillColorOfShapeID(10077), 0xFFFFFFFFu);
    EXPECT_EQ(dao()->lineWidthOfShapeID(10077), 0);
    EXPECT_EQ(dao()->coordinateListOfShapeIDCloseSubPath(10077, false), nullptr);
    EXPECT_EQ(dao()->coordinateListOfShapeIDCloseSubPath(0, false), nullptr);
}

TEST_F(ShapesTest, LineWidthOfTheShapeStoresNullForZeroButTheWidthByIDStoresIt) {
    auto line = addLine(10001);
    // Writing from the object treats a width of zero or below as "not set" and stores NULL, so -2
    // is lost. The getter reads NULL as 0.
    line->setLineWidth(0);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateLineWidthOfShape(line); }));
    EXPECT_EQ(column("t_shape", "line_width", 10001), "None\n");
    EXPECT_EQ(dao()->lineWidthOfShapeID(10001), 0);

    line->setLineWidth(-2);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateLineWidthOfShape(line); }));
    EXPECT_EQ(column("t_shape", "line_width", 10001), "None\n");

    // The writer that takes an id stores the number as given, 0.0 and -1.5 included. Replacing one
    // writer by the other therefore changes what ends up in the file.
    EXPECT_TRUE(run(
        [](TRUserDataDAO& dao) { return dao.updateShapeOfIDWithLineWidth(10001, 0, nullptr); }));
    EXPECT_EQ(column("t_shape", "line_width", 10001), "0.0\n");
    EXPECT_TRUE(run(
        [](TRUserDataDAO& dao) { return dao.updateShapeOfIDWithLineWidth(10001, -1.5, nullptr); }));
    EXPECT_EQ(dao()->lineWidthOfShapeID(10001), -1.5);

    // A positive width is where both writers agree.
    line->setLineWidth(4.5);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateLineWidthOfShape(line); }));
    EXPECT_EQ(dao()->lineWidthOfShapeID(10001), 4.5);
}

TEST_F(ShapesTest, ColoursAndZOrderFromTheShape) {
    auto line = addLine(10001);
    // The line colour has the top byte 0xFF and becomes NULL although its green is set. The fill
    // has 0x32 there and is kept: 50 * 16777216 + 1056816 = 839917616. The z-order is signed, so
    // -3 stays -3.
    line->setLineColor(0xFF00FF00);
    line->setFillColor(0x32102030);
    line->setZOrder(-3);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) {
        return dao.updateLineColorOfShape(line) && dao.updateFillColorOfShape(line) &&
               dao.updateZOrderOfShape(line);
    }));
    EXPECT_EQ(column("t_shape", "line_color", 10001), "None\n");
    EXPECT_EQ(column("t_shape", "fill_color", 10001), "839917616\n");
    EXPECT_EQ(column("t_shape", "zorder", 10001), "-3\n");
    // The column holds a number by now, so NULL has to be written over it; skipping the write for
    // "no colour" would leave the old fill in place.
    line->setFillColor(0xFF000000);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateFillColorOfShape(line); }));
    EXPECT_EQ(column("t_shape", "fill_color", 10001), "None\n");
}

TEST_F(ShapesTest, ObjectWritersRefuseAShapeThatIsNotStored) {
    auto unsaved = std::make_shared<TRUserPolyline>(lineOf({{1, 2}, {3, 4}}));
    using Writer = bool (TRUserDataDAO::*)(const std::shared_ptr<TRMapShape>&);
    // These writers share one signature, so a single member pointer covers them. A new writer of
    // this kind should be added to the list to be held to the same two refusals: a shape without
    // an item id, and a null pointer.
    for (Writer writer :
         {&TRUserDataDAO::updateCoordinatesOfShape, &TRUserDataDAO::updateCoordinatesTypeOfShape,
          &TRUserDataDAO::updateCoordinatesAndCoordinateTypeOfShape,
          &TRUserDataDAO::updateLineColorOfShape, &TRUserDataDAO::updateLineWidthOfShape,
          &TRUserDataDAO::updateFillColorOfShape, &TRUserDataDAO::updateZOrderOfShape}) {
        // The inner parentheses are required, since a call binds tighter than the .* operator.
        EXPECT_FALSE(((*dao()).*writer)(unsaved));
        EXPECT_FALSE(((*dao()).*writer)(nullptr));
    }
}

// ---- Coordinates

TEST_F(ShapesTest, CoordinatesAloneLeaveTheTypeAndTheTypeIsWrittenOnItsOwn) {
    auto line = addLine(10001);
    // The two vectors are temporaries that live until the end of this statement, so their pointers
    // are valid during the call. The altitudes make the list three-dimensional, which has to show
    // in coord_dimension.
    auto moved =
        TRCoordinateList::init3DListWithCoordinatesCoordinateTypeAltitudesGeometryTypeCount(
            std::vector<TRLocationCoordinate>{{10, 20}, {30, 40}, {50, 60}}.data(),
            TRCoordinateTypeReal, std::vector<float>{1, 2, 3}.data(), TRCoordinateListGeometryLine,
            3);
    line->setCoordinateList(moved);
    // From here the object and its row disagree about the type. Writing the coordinates alone must
    // store the three points and the dimension but leave coord_type at 0, and the list read back
    // takes its type from that column.
    line->setRecordCoordinateType(TRCoordinateTypeGCJ02);
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateCoordinatesOfShape(line); }));
    EXPECT_EQ(column("t_shape", "coord_dimension", 10001), "3\n");
    EXPECT_EQ(column("t_shape", "coord_type", 10001), "0\n");
    auto stored = dao()->coordinateListOfShapeIDCloseSubPath(10001, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 3u);
    EXPECT_EQ(stored->coordinate3DAtIndex(2).altitude, 3);
    EXPECT_EQ(stored->recordCoordinateType(), TRCoordinateTypeReal);

    // The second writer brings over the type that the first one left behind; 1 is the stored
    // number of GCJ02.
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateCoordinatesTypeOfShape(line); }));
    EXPECT_EQ(column("t_shape", "coord_type", 10001), "1\n");
    EXPECT_GT(updateDate(10001), kOldDate);
}

TEST_F(ShapesTest, ABlobWithoutGeometryTypeTakesTheOneOfTheFlag) {
    addLine(10001);
    // A version-0 blob: u16 version, u8 mask, u32 count, then the points.
    platform::Bytes blob{0, 0, 1, 1, 0, 0, 0};
    for (double value : {1.0, 2.0}) {
        // Appends the raw bytes of each double. The blob is thus 7 + 16 = 23 bytes long: the
        // header and one point of two doubles.
        auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        blob.insert(blob.end(), bytes, bytes + sizeof(double));
    }
    ASSERT_TRUE(db()->executeUpdate("UPDATE t_shape SET coordinates = ?, coord_type = 257 WHERE "
                                   "item_id = 10001",
                                   blob));
    // The same bytes are read twice and only the flag differs, so the geometry type must come from
    // it: closing the path gives a polygon, leaving it open gives a line.
    auto closed = dao()->coordinateListOfShapeIDCloseSubPath(10001, true);
    auto open = dao()->coordinateListOfShapeIDCloseSubPath(10001, false);
    ASSERT_TRUE(closed && open);
    EXPECT_EQ(closed->geometryType(), TRCoordinateListGeometryPolygon);
    EXPECT_EQ(open->geometryType(), TRCoordinateListGeometryLine);
    EXPECT_EQ(open->recordCoordinateType(), TRCoordinateTypeGCJ02); // the low byte of 257
}

TEST_F(ShapesTest, RouteMovesItsStepsAndSegmentsWithItsLine) {
    auto route = addRoute();
    ASSERT_EQ(route->itemID(), 10001u);
    moveInMemory(*route);
    EXPECT_TRUE(run(
        [&](TRUserDataDAO& dao) { return dao.updateCoordinatesAndCoordinateTypeOfShape(route); }));
    // The three steps and the segment make four places. Their rows are in t_place, while the line
    // is in the route's own t_shape row, so one call has to write to both tables.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_place WHERE item_id BETWEEN 10002 AND 10005 "
                      "AND latitude = 9 AND longitude = 9"),
              4u);
    auto stored = dao()->coordinateListOfShapeIDCloseSubPath(10001, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 2u);
}

// A route's places follow its line only while every write succeeds: a
// first step the database refuses leaves every step and segment as it was.
TEST_F(ShapesTest, RouteWhoseFirstStepCannotBeWrittenWritesNoPlace) {
    auto route = addRoute();
    ASSERT_EQ(route->itemID(), 10001u);
    // Makes sure that the four places exist, because the count of 0 further down would also hold
    // if none had been stored.
    ASSERT_EQ(countOf("SELECT count(*) FROM t_place WHERE item_id BETWEEN 10002 AND 10005"), 4u);
    // The trigger refuses the update of one row only. The other three places could still be
    // written, so finding none of them changed shows that the writer stopped at the first failure.
    exec("CREATE TRIGGER refuse_step BEFORE UPDATE ON t_place WHEN OLD.item_id = 10002 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    moveInMemory(*route);
    EXPECT_FALSE(run(
        [&](TRUserDataDAO& dao) { return dao.updateCoordinatesAndCoordinateTypeOfShape(route); }));
    EXPECT_EQ(countOf("SELECT count(*) FROM t_place WHERE latitude = 9"), 0u);
    auto stored = dao()->coordinateListOfShapeIDCloseSubPath(10001, false);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 2u); // the route's own row was written first
}

// ---- Text overlays

TEST_F(ShapesTest, TextOverlayColumnsStoreTheirValuesAsTheyAre) {
    auto overlay = addTextOverlay(10001);
    // In this table "no colour" is stored as the number 4294967295, where t_shape would store
    // NULL. The box type is one below that and must also stay a large positive number instead of
    // becoming -2. The fractions used are exact in binary, so they print without rounding.
    overlay->setHaloColor(KSColorNone);
    overlay->setTextColor(0x64000000);
    overlay->setBoxType(0xFFFFFFFE);
    overlay->setRotation(0.5f);
    overlay->setLineWidth(1.25f);
    overlay->setRecordCoordinateType(TRCoordinateTypeGCJ02);
    overlay->setRecordTextBoundingRegionAndTargetCoordinate(TRCoordinateRegion{{1, 2}, {10, 20}},
                                                            TRLocationCoordinate{30, 40});
    // Six codes fill the nine columns checked below, so a code can stand for more than one column.
    // Each runs in its own update and is printed when it fails.
    for (uint32_t code : {2, 5, 7, 8, 11, 13})
        EXPECT_TRUE(run([&](TRUserDataDAO& dao) {
            return dao.updateColumnOfTextOverlay(code, overlay);
        })) << code;
    EXPECT_EQ(column("t_text_overlay", "halo_color", 10001), "4294967295\n");
    EXPECT_EQ(column("t_text_overlay", "text_color", 10001), "1677721600\n");
    EXPECT_EQ(column("t_text_overlay", "box_type", 10001), "4294967294\n");
    EXPECT_EQ(column("t_text_overlay", "text_rotation", 10001), "0.5\n");
    EXPECT_EQ(column("t_text_overlay", "line_width", 10001), "1.25\n");
    EXPECT_EQ(column("t_text_overlay", "ctype", 10001), "1\n");
    EXPECT_EQ(column("t_text_overlay", "target_lat", 10001), "30.0\n");
    EXPECT_EQ(column("t_text_overlay", "target_lng", 10001), "40.0\n");
    // The bounding region is stored as a blob of 32 bytes, the size of its four numbers as 8-byte
    // doubles.
    EXPECT_EQ(column("t_text_overlay", "length(text_bounding)", 10001), "32\n");
    EXPECT_GT(updateDate(10001), kOldDate);
}

TEST_F(ShapesTest, UnknownTextOverlayColumnsWriteNothing) {
    auto overlay = addTextOverlay(10001);
    // None of these codes names a column: 0 and 14 lie just outside the range that the accepted
    // codes 2 to 13 span, and 99 is far from it.
    for (uint32_t code : {0, 14, 99})
        EXPECT_FALSE(run([&](TRUserDataDAO& dao) {
            return dao.updateColumnOfTextOverlay(code, overlay);
        })) << code;
    auto unsaved = std::make_shared<TRUserTextOverlay>();
    // Code 8 was accepted in the test above, so what is refused here is the overlay: one without
    // an item id, then none at all.
    EXPECT_FALSE(
        run([&](TRUserDataDAO& dao) { return dao.updateColumnOfTextOverlay(8, unsaved); }));
    EXPECT_FALSE(
        run([&](TRUserDataDAO& dao) { return dao.updateColumnOfTextOverlay(8, nullptr); }));
    EXPECT_EQ(updateDate(10001), kOldDate);
}

TEST_F(ShapesTest, StyleValuesOnATextOverlay) {
    auto overlay = addTextOverlay(10001);
    bool changed = false;
    // The return value says whether the style could be applied, and changed says whether the
    // overlay differs afterwards. The two are independent: applying a value that is already there
    // succeeds without a change. The flag is shared between calls and reset by hand, so that an
    // earlier true cannot stand in for a new one.
    auto apply = [&](TRFeatureStyleID styleID, const platform::Value& value) {
        return run([&](TRUserDataDAO& dao) {
            return dao.updateTextOverlayWithValueObjectFeatureClassStyleIDChanged(
                overlay, value, styleID, &changed);
        });
    };
    // No colour is a number in this table.
    EXPECT_TRUE(apply(405, platform::Value()));
    EXPECT_FALSE(changed); // the overlay had no halo already
    EXPECT_TRUE(apply(405, platform::Value(uint32_t(0x640000FF))));
    EXPECT_TRUE(changed);
    EXPECT_EQ(overlay->haloColor(), 0x640000FFu);
    EXPECT_EQ(column("t_text_overlay", "halo_color", 10001), "1677721855\n");
    changed = false;
    EXPECT_TRUE(apply(405, platform::Value(uint32_t(0x640000FF))));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(apply(402, platform::Value(0.25)));
    EXPECT_EQ(column("t_text_overlay", "text_rotation", 10001), "0.25\n");
    EXPECT_TRUE(apply(401, platform::Value(uint32_t(3))));
    EXPECT_EQ(column("t_text_overlay", "box_type", 10001), "3\n");

    // Style 400 with a number: the overlay had no text, so nothing changes.
    exec("UPDATE t_item SET short_name = 'stored' WHERE id = 10001");
    // The new value is compared with the object in memory and not with the row. A number is no
    // text, and the object has none either, so the call has nothing to write and the text 'stored'
    // stays in t_item.
    changed = false;
    EXPECT_TRUE(apply(400, platform::Value(5)));
    EXPECT_FALSE(changed);
    EXPECT_EQ(column("t_item", "short_name", 10001), "stored\n");
    // With a text, a number clears it.
    overlay->setText("Hello");
    // The object now has a text, so the same call is a change: the text is removed from the object
    // and NULL is written to short_name.
    EXPECT_TRUE(apply(400, platform::Value(5)));
    EXPECT_TRUE(changed);
    EXPECT_FALSE(overlay->text().has_value());
    EXPECT_EQ(column("t_item", "short_name", 10001), "None\n");
    changed = false;
    EXPECT_TRUE(apply(400, platform::Value("Hi")));
    EXPECT_TRUE(changed);
    EXPECT_EQ(column("t_item", "short_name", 10001), "Hi\n");

    // The automatic-adjustment switches live in the display mode.
    overlay->setDisplayMode(1);
    // The expected number is taken from the object after the call, so this checks that row and
    // object agree; the next check shows that the switch was really turned on.
    EXPECT_TRUE(apply(410, platform::Value(true)));
    EXPECT_EQ(column("t_item", "display_mode", 10001), KSFormat("%u\n", overlay->displayMode()));
    EXPECT_TRUE(overlay->enableAutoAdjustBoxHeight());

    // The nearest numbers outside 400 to 410 are refused.
    EXPECT_FALSE(apply(399, platform::Value(1)));
    EXPECT_FALSE(apply(411, platform::Value(1)));
}

TEST_F(ShapesTest, HidingEverythingButDroppedPinsAndSearchResults) {
    addItem(10001, kTypePlacemark);           // shown, in the root category
    addItem(10002, kTypePlacemark, 0, 3);     // a dropped pin
    addItem(10003, kTypePlacemark, 0, 4);     // a search result
    addItem(10004, kTypePlacemark, 0, 10001); // shown, deeper
    addItem(10005, kTypePlacemark);           // already hidden
    // The order of the two statements matters: the first shows all five items and gives them date
    // 5, then the second hides 10005 again.
    exec("UPDATE t_item SET show_on_map = 1, update_date = 5 WHERE id > 10000");
    exec("UPDATE t_item SET show_on_map = 0 WHERE id = 10005");
    update([](TRUserDataDAO& dao, KSError* error) { return dao.hideAllItems(error); });
    // Each group is id, shown flag and whether the date moved. Items 10001 and 10004 are hidden
    // and get a new date, although 10004 lies one level deeper. The children of categories 3 and 4
    // stay shown. Item 10005 was hidden before, so its date is left alone.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(' '.join('%d:%d:%s' % (i, s, d > 5) for i, s, d in "
                              "c.execute('SELECT id, show_on_map, update_date FROM t_item WHERE "
                              "id > 10000 ORDER BY id')))"),
              "10001:0:True 10002:1:False 10003:1:False 10004:0:True 10005:0:False\n");
}

} // namespace

// A polygon with a hole edited vertex by vertex and written back: the blob
// read from the file has every ring closed.
TEST_F(ShapesTest, APolygonWithAHoleEditedAtItsRingEndsIsStoredClosed) {
    constexpr uint64_t kPolygonID = 10001;
    addItem(kPolygonID, 4);
    // Both rings repeat their first vertex at the end, so each has four corners in five entries.
    // In the joined list the outer ring has indexes 0 to 4 and the hole 5 to 9.
    std::vector<TRLocationCoordinate> outer = {{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
    std::vector<TRLocationCoordinate> hole = {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}};
    auto list = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        outer.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 5);
    auto holeList = TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        hole.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, 5);
    list->addCoordinateListAsSegment(holeList.get());
    auto polygon = std::make_shared<TRUserPolygon>(list);
    polygon->setItemID(kPolygonID);
    update([&](TRUserDataDAO& dao, KSError* error) { return dao.insertShape(polygon, error); });

    KSError error;
    // The edits are made on a polygon loaded from the database, not on the object built above, so
    // the reader's handling of the two rings is part of the test.
    auto loaded = std::dynamic_pointer_cast<TRUserPolygon>(
        dao()->itemOfIDWithDetail(kPolygonID, true, &error));
    ASSERT_TRUE(loaded) << error.description();
    TRControlPointArray handles = loaded->initialControlPointsForReadOnly(false);
    // The outer ring's last vertex, then the hole's first (index 4 by then).
    for (uint32_t index : {4u, 4u}) {
        // Searched anew in each round, because the edit receives the handle array and the indexes
        // shift after a deletion. The array can also hold handles that are not vertices, which the
        // first condition leaves out.
        auto vertex = std::find_if(handles.begin(), handles.end(), [&](const auto& h) {
            return h->isDataPointOfTarget() && h->index() == index;
        });
        ASSERT_NE(vertex, handles.end());
        (*vertex)->setIsDeleting(true);
        // The deleting flag has to be set before the call, since it is what turns the edit into a
        // removal.
        ASSERT_TRUE(loaded->editWithControlPointAtZoomScaleInArrayCompletion(*vertex, 1.0, handles,
                                                                             nullptr));
    }
    EXPECT_TRUE(run([&](TRUserDataDAO& dao) { return dao.updateCoordinatesOfShape(loaded); }));

    auto stored = dao()->coordinateListOfShapeIDCloseSubPath(kPolygonID, false);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->segmentCount(), 2u);
    for (uint32_t part = 0; part < 2; ++part) {
        SCOPED_TRACE(part);
        uint32_t first = stored->segmentStartIndexOf(part);
        // The start of the following part minus one is the last entry of this one. Three corners
        // are left in each ring, and with the repeated first one that makes 4 entries.
        uint32_t last = stored->nextSegmentStartIndexOf(part) - 1;
        EXPECT_EQ(last - first + 1, 4u);
        EXPECT_EQ(stored->recordCoordinateAtIndex(first), stored->recordCoordinateAtIndex(last));
    }
    // The outer ring now starts and ends at (4,0) and the hole at (2,1). Had only one copy of a
    // removed corner gone, the other copy would still be at one end of its ring.
    EXPECT_EQ(stored->recordCoordinateAtIndex(0), (TRLocationCoordinate{4, 0}));
    EXPECT_EQ(stored->recordCoordinateAtIndex(4), (TRLocationCoordinate{2, 1}));
}
