/*
 * Moves a stored place to a new coordinate through the DAO and checks what travels with it: places
 * snapped to it, ends of lines physically linked to it, and text overlays that point at it. A test
 * first stores items and the links between them, then makes the one move, and last reads the store
 * again. The move's answer, its related ids and its shown items are collected together, so a test
 * can compare the report with the rows. Rows are read by python3 rather than by the DAO, except
 * the points of a line, which come back through a coordinate list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

using IDs = std::set<uint64_t>;

// What one move answered and reported.
struct MoveResult {
    bool answer = false;
    KSError error;
    // A set, so neither order nor repeats in the report can be seen here.
    IDs related;
    // Kept as a vector in the order reported, so a test on it also notices order and repeats.
    std::vector<uint64_t> shown;
};

class PlaceMoveTest : public PropsStoreTest {
protected:
    // Stores the item under the user root. The id is read after the update, because the items
    // built here carry none until they are added.
    uint64_t add(const std::shared_ptr<TRItem>& item) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(item, TRUserCategoryIDUserRoot, error);
        });
        return item->itemID();
    }
    // No altitude is given, so the row's altitude stays NULL until a move writes one; placeRow
    // prints that as None.
    uint64_t addPlace(double latitude, double longitude, bool shown = true) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{latitude, longitude},
                                                       TRCoordinateTypeReal, 30);
        place->setShowOnMap(shown);
        return add(place);
    }
    uint64_t addLine(const std::vector<TRLocationCoordinate>& points) {
        auto line = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                uint32_t(points.size())));
        line->setShowOnMap(true);
        return add(line);
    }
    // A text box pointing at the place, joined to it by a reference link.
    uint64_t addOverlay(const TRCoordinateRegion& box, TRLocationCoordinate target,
                        uint64_t placeID) {
        auto overlay = std::make_shared<TRUserTextOverlay>(box, target, TRCoordinateTypeReal);
        overlay->setShowOnMap(true);
        // The overlay has to be stored first: the link below is made from its id.
        uint64_t overlayID = add(overlay);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addReferenceLinkForItemOfIDReferItemOfID(overlayID, placeID, error);
        });
        return overlayID;
    }
    // Links have a direction. Tests swap fromID and toID on purpose, to show which kinds of link
    // care about it.
    void link(TRItemLinkType type, uint64_t fromID, uint64_t toID) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addLinkWithTypeFromItemOfIDToItemOfID(type, fromID, toID, error);
        });
    }

    MoveResult move(uint64_t placeID, TRLocationCoordinate coordinate) {
        MoveResult result;
        platform::IndexSet related;
        TRUserDataDAO::ItemList shown;
        // The altitude is the same in each move, so a place that was moved can be told by the 12.5
        // at the end of its row.
        TRCoordinate3D target{coordinate, TRCoordinateTypeReal, 12.5f};
        result.answer =
            TRUserDataDAO::updateWithBlock(&result.error, [&](TRUserDataDAO& dao, KSError* error) {
                return dao.updatePlaceOfIDCoordinateRelatedItemIDsAddToRelatedShowOnMapItemsAddTo(
                    placeID, target, &related, &shown, error);
            });
        result.related = IDs(related.begin(), related.end());
        for (const auto& item : shown)
            result.shown.push_back(item->itemID());
        return result;
    }

    // "lat,lng,type,altitude" of a place's row as python3's sqlite3 reads it.
    std::string placeRow(uint64_t placeID) {
        // KSFormat takes one level of percent signs, so the doubled ones reach python as '%g' % v.
        // The print adds a newline, which is why the expected rows end in one.
        return pythonOverStore(
            KSFormat("row = sqlite3.connect(path).execute('SELECT latitude, longitude, "
                     "coord_type, altitude FROM t_place WHERE item_id = %llu').fetchone()\n"
                     "print(','.join('None' if v is None else '%%g' %% v for v in row))",
                     (unsigned long long)placeID));
    }
    std::vector<std::string> linePoints(uint64_t lineID) {
        std::vector<std::string> points;
        // Passing false leaves sub-paths as stored, so no closing point can slip into the
        // comparison. A shape without a list gives an empty vector, as the loop tests the pointer
        // first.
        auto list = dao()->coordinateListOfShapeIDCloseSubPath(lineID, false);
        for (uint32_t i = 0; list && i < list->count(); ++i) {
            TRLocationCoordinate c = list->recordCoordinateAtIndex(i);
            points.push_back(KSFormat("%g,%g", c.latitude, c.longitude));
        }
        return points;
    }
    std::string textOverlayRow(uint64_t overlayID) {
        // The box is a blob of four little-endian doubles in the order south, west, north, east.
        // Six decimals are printed, so two rows compare equal when they differ by less than that
        // shows.
        return pythonOverStore(KSFormat(
            "import struct\n"
            "box, lat, lng = sqlite3.connect(path).execute('SELECT text_bounding, target_lat, "
            "target_lng FROM t_text_overlay WHERE item_id = %llu').fetchone()\n"
            "print('%%.6f %%.6f %%.6f %%.6f / %%.6f %%.6f' %% (struct.unpack('<4d', box) + (lat, "
            "lng)))",
            (unsigned long long)overlayID));
    }
};

// ---- Snapped places

TEST_F(PlaceMoveTest, PlaceSnappedToTwoOthersMovesAllThree) {
    uint64_t moved = addPlace(1, 1);
    uint64_t shownPeer = addPlace(1.0001, 1);
    uint64_t hiddenPeer = addPlace(1, 1.0001, false);
    uint64_t unrelated = addPlace(5, 5);
    link(TRItemLinkTypeSnap, moved, shownPeer);
    link(TRItemLinkTypeSnap, hiddenPeer, moved); // either direction joins
    // A reference link is not a snap, so this place has to stay at 5,5.
    link(TRItemLinkTypeReference, unrelated, moved);
    // Gives the peer a row for property 1, so that the count of zero at the end shows a deletion
    // and not merely that nothing was there.
    exec(KSFormat("INSERT INTO t_property_lkp VALUES (%llu, 1, x'00')",
                  (unsigned long long)shownPeer));

    MoveResult result = move(moved, {30.5, 120.25});
    ASSERT_TRUE(result.answer) << result.error.description();
    for (uint64_t id : {moved, shownPeer, hiddenPeer})
        EXPECT_EQ(placeRow(id), "30.5,120.25,0,12.5\n") << id;
    // The altitude None shows that the row was not written at all, not just written with its old
    // coordinate.
    EXPECT_EQ(placeRow(unrelated), "5,5,0,None\n");
    // The moved place itself is not among the related ids.
    EXPECT_EQ(result.related, (IDs{shownPeer, hiddenPeer}));
    // The hidden peer moves and is related, but is not handed back for the map.
    EXPECT_EQ(result.shown, std::vector<uint64_t>{shownPeer});
    // The recorded region of a moved place is dropped.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_property_lkp WHERE property_id = 1"), 0u);
}

struct CycleCase {
    const char* name;
    // Snap links between the places 0, 1 and 2 (place 0 is moved).
    std::vector<std::pair<int, int>> links;
    // Indexes into the places of the test, not item ids; the ids exist only once the places are
    // stored.
    IDs relatedIndexes;
};

// GoogleTest finds this by the type's namespace and prints the name in failures instead of the raw
// bytes.
void PrintTo(const CycleCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface is used because PlaceMoveTest already is a test fixture; TestWithParam would
// bring in a second Test base.
class SnapCycleTest : public PlaceMoveTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(SnapCycleTest, WalkEndsAndMovesEveryPlaceOnce) {
    const CycleCase& c = GetParam();
    // Braced initialisers run from left to right, so index and creation order agree. Places that a
    // case leaves unlinked still exist, and would show up in the related ids if the walk reached
    // them.
    std::vector<uint64_t> places{addPlace(1, 1), addPlace(2, 2), addPlace(3, 3)};
    for (auto [from, to] : c.links)
        link(TRItemLinkTypeSnap, places[from], places[to]);
    MoveResult result = move(places[0], {7, 8});
    ASSERT_TRUE(result.answer) << result.error.description();
    IDs expected;
    for (uint64_t index : c.relatedIndexes)
        expected.insert(places[index]);
    EXPECT_EQ(result.related, expected);
    // The set above would hide a place reported twice; the length of the vector does not. All
    // three places are shown on the map, so both counts must agree.
    EXPECT_EQ(result.shown.size(), expected.size());
    for (uint64_t index : c.relatedIndexes)
        EXPECT_EQ(placeRow(places[index]), "7,8,0,12.5\n");
}

// In the ring 0-1, 1-2, 2-0 the walk from 0 meets 1 and 2 at once, and the link between them leads
// back to places already met. A place snapped to itself relates to nothing, since the moved place
// is left out.
const CycleCase kCycleCases[] = {
    {"TwoPlacesBothWays", {{0, 1}, {1, 0}}, {1}},
    {"ThreePlacesInARing", {{0, 1}, {1, 2}, {2, 0}}, {1, 2}},
    {"RingReachedFromTheFarEnd", {{1, 0}, {2, 1}, {0, 2}}, {1, 2}},
    {"PlaceSnappedToItself", {{0, 0}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cycles, SnapCycleTest, ::testing::ValuesIn(kCycleCases),
                         [](const ::testing::TestParamInfo<CycleCase>& info) {
                             // GoogleTest takes this as the test's suffix, so names must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// ---- Physical line ends

TEST_F(PlaceMoveTest, LinkedLineEndsTakeTheNewCoordinateAndNothingElse) {
    uint64_t place = addPlace(1, 1);
    uint64_t startsHere = addLine({{1, 1}, {2, 2}, {3, 3}});
    uint64_t endsHere = addLine({{5, 5}, {4, 4}, {1, 1}});
    // Starts at the very coordinate of the place, yet must stay: sharing a position is not enough
    // without a physical link.
    uint64_t referenceOnly = addLine({{1, 1}, {6, 6}});
    // The direction tells the end: a link from the place to the line goes with the first point,
    // one from the line to the place with the last.
    link(TRItemLinkTypePhysical, place, startsHere);
    link(TRItemLinkTypePhysical, endsHere, place);
    link(TRItemLinkTypeReference, referenceOnly, place);

    MoveResult result = move(place, {1.5, 1.25});
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(linePoints(startsHere), (std::vector<std::string>{"1.5,1.25", "2,2", "3,3"}));
    EXPECT_EQ(linePoints(endsHere), (std::vector<std::string>{"5,5", "4,4", "1.5,1.25"}));
    EXPECT_EQ(linePoints(referenceOnly), (std::vector<std::string>{"1,1", "6,6"}));
    EXPECT_EQ(result.related, (IDs{startsHere, endsHere}));
    // The order counts here: the line that links to the place comes before the one the place links
    // to, although it was stored later.
    EXPECT_EQ(result.shown, (std::vector<uint64_t>{endsHere, startsHere}));
}

// A loop that starts and ends at the place is linked both ways: both of its
// ends follow, neither write undoes the other.
TEST_F(PlaceMoveTest, ALoopLinkedAtBothEndsMovesBothEnds) {
    uint64_t place = addPlace(1, 1);
    uint64_t loop = addLine({{1, 1}, {2, 2}, {3, 1}, {1, 1}});
    link(TRItemLinkTypePhysical, loop, place);
    link(TRItemLinkTypePhysical, place, loop);

    MoveResult result = move(place, {1.5, 1.25});
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(linePoints(loop), (std::vector<std::string>{"1.5,1.25", "2,2", "3,1", "1.5,1.25"}));
    EXPECT_EQ(result.related, IDs{loop});
    // Two links lead to the loop, but it is reported once.
    EXPECT_EQ(result.shown, std::vector<uint64_t>{loop});
}

// ---- Text overlays pointing at the place

struct OverlayCase {
    const char* name;
    TRLocationCoordinate from;
    TRLocationCoordinate to;
    TRCoordinateRegion box;
    // Where the overlay points before the move. It need not be the place's own position; the last
    // case starts 9 degrees east of it.
    TRLocationCoordinate target;
    // Checks python3 runs over the stored box (south, west, north, east),
    // the stored target and the Mercator y of latitudes (`y`, 0 at the top
    // of the world, 1 at its bottom).
    const char* check;
};

void PrintTo(const OverlayCase& c, std::ostream* os) {
    *os << c.name;
}

class OverlayMoveTest : public PlaceMoveTest, public ::testing::WithParamInterface<OverlayCase> {};

TEST_P(OverlayMoveTest, BoxAndTargetFollowThePlaceWithinTheWorld) {
    const OverlayCase& c = GetParam();
    uint64_t place = addPlace(c.from.latitude, c.from.longitude);
    uint64_t overlay = addOverlay(c.box, c.target, place);
    MoveResult result = move(place, c.to);
    ASSERT_TRUE(result.answer) << result.error.description();
    EXPECT_EQ(result.related, IDs{overlay});
    EXPECT_EQ(result.shown, std::vector<uint64_t>{overlay});

    // The numbers go in with 17 significant digits, which carries a double over unchanged. On the
    // equator y is (1 - log(1) / pi) / 2 = 0.5, and longitude 0 gives x = 0.5. The program prints
    // the names of the checks that failed, or ok when none did.
    std::string program = KSFormat(
        "import math, struct\n"
        "def y(lat):\n"
        "    p = math.radians(lat)\n"
        "    return (1 - math.log(math.tan(p) + 1 / math.cos(p)) / math.pi) / 2\n"
        "def x(lng):\n"
        "    return (lng + 180) / 360\n"
        "near = lambda a, b: abs(a - b) < 1e-9\n"
        "box, tlat, tlng = sqlite3.connect(path).execute('SELECT text_bounding, target_lat, "
        "target_lng FROM t_text_overlay WHERE item_id = %llu').fetchone()\n"
        "s, w, n, e = struct.unpack('<4d', box)\n"
        "old = (%.17g, %.17g, %.17g, %.17g)\n"
        "place = ((%.17g, %.17g), (%.17g, %.17g))\n"
        "checks = %@\n"
        "print(' '.join(name for name, ok in checks if not ok) or 'ok')\n",
        (unsigned long long)overlay, c.box.southwest.latitude, c.box.southwest.longitude,
        c.box.northeast.latitude, c.box.northeast.longitude, c.from.latitude, c.from.longitude,
        c.to.latitude, c.to.longitude, std::string(c.check));
    EXPECT_EQ(pythonOverStore(program), "ok\n") << textOverlayRow(overlay);
}

// Checks shared by the cases: the box keeps its height in map points and
// the target lands on the place again.
#define KEEPS_HEIGHT "('height', near(y(s) - y(n), y(old[0]) - y(old[2]))), "
// A piece of a python list pasted between string literals; the trailing comma lets the next check
// follow.
#define TARGET_ON_PLACE "('target', near(tlat, place[1][0]) and near(tlng, place[1][1])), "

const OverlayCase kOverlayCases[] = {
    {"NorthwardNearTheNorthEdgeStopsAtTheTop",
     {80, 10},
     {84.5, 10},
     TRCoordinateRegionMake(83, 9, 84.9, 12),
     {80, 10},
     "[" KEEPS_HEIGHT TARGET_ON_PLACE "('top', near(y(n), 0)), ('inside', y(s) < 1)]"},
    {"SouthwardNearTheSouthEdgeStopsAtTheBottom",
     {-80, 10},
     {-84.5, 10},
     TRCoordinateRegionMake(-84.9, 9, -83, 12),
     {-80, 10},
     "[" KEEPS_HEIGHT TARGET_ON_PLACE "('bottom', near(y(s), 1)), ('inside', y(n) > 0)]"},
    {"ElsewhereMovesByThePlacesOffset",
     {10, 10},
     {11, 12},
     TRCoordinateRegionMake(12, 9, 13, 11),
     {10, 10},
     "[" KEEPS_HEIGHT TARGET_ON_PLACE
     "('dy', near(y(n) - y(old[2]), y(place[1][0]) - y(place[0][0]))), "
     "('dx', near(x(w) - x(old[1]), x(place[1][1]) - x(place[0][1])))]"},
    // The target passes the antimeridian and comes back on the other side.
    {"TargetWrapsRoundTheWorld",
     {0, 170},
     {0, 178},
     TRCoordinateRegionMake(1, 171, 2, 171.5),
     {0, 179},
     "[" KEEPS_HEIGHT "('target', near(tlat, 0) and near(tlng, -173)), "
     "('box', near(w, 179) and near(e, 179.5))]"},
};

INSTANTIATE_TEST_SUITE_P(Moves, OverlayMoveTest, ::testing::ValuesIn(kOverlayCases),
                         [](const ::testing::TestParamInfo<OverlayCase>& info) {
                             return std::string(info.param.name);
                         });

// Without a usable stored position of the place the offset is unknown: the
// overlays stay, and the place still moves.
TEST_F(PlaceMoveTest, OverlaysOfAPlaceWithoutUsableStoredPositionStay) {
    for (const char* damage : {"DELETE FROM t_place WHERE item_id = %llu",
                               "UPDATE t_place SET latitude = 200 WHERE item_id = %llu",
                               "UPDATE t_place SET coord_type = 100 WHERE item_id = %llu"}) {
        // A fresh pair in each round, so damage done in one round cannot reach the next.
        uint64_t place = addPlace(10, 10);
        uint64_t overlay = addOverlay(TRCoordinateRegionMake(12, 9, 13, 11), {10, 10}, place);
        // Taken before the damage and compared as text after the move, so box and target are both
        // covered.
        std::string before = textOverlayRow(overlay);
        exec(KSFormat(damage, (unsigned long long)place));
        MoveResult result = move(place, {11, 11});
        ASSERT_TRUE(result.answer) << damage << result.error.description();
        EXPECT_EQ(textOverlayRow(overlay), before) << damage;
        // An overlay that stays put is not reported as related either.
        EXPECT_EQ(result.related, IDs{}) << damage;
    }
}

TEST_F(PlaceMoveTest, NoPlaceAnswersNo) {
    // Id 0 belongs to no stored place; the update has to answer false.
    EXPECT_FALSE(move(0, {1, 1}).answer);
}

} // namespace
