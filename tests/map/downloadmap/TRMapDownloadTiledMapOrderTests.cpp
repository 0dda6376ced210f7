/*
 * Checks how a download region turns into tiles: how many each level has, which ones the walk
 * hands out and in what order, and when it stops. Regions pass through the encoded form in
 * regionShape, or a rectangle's own blob, then into a map made by downloadMap, and walk collects
 * what that map enumerates. The results are held against a Python brute force, against tile
 * numbers worked out on the level-17 grid, or against the world's own total. Counts, walk and
 * Python points have to share the projection kMercator, or their tile numbers could not be
 * compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "map/tiled/TRMapDownloadTiledMap.h"
#include "model/shape/TRMapRectangle.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "support/TestHome.h"

namespace {

constexpr TRMapProjectionID kMercator = 13857;

// Points are latitude first, then longitude. The ring is left open: the first point is not
// repeated at the end, and the Python check closes it itself with (i + 1) % n.
std::shared_ptr<TRCoordinateList> ringList(const std::vector<TRLocationCoordinate>& ring) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon, uint32_t(ring.size()));
}

// A region shape as the item store reads it back.
std::shared_ptr<TRMapShape> regionShape(const std::vector<TRLocationCoordinate>& ring) {
    TRMapPolygon polygon(ringList(ring));
    // Encoding and decoding again gives the tests the coordinates after any rounding of the blob,
    // so both sides of a comparison start from the same decoded vertices. The ring has to be
    // encodable, since the result is dereferenced at once.
    std::optional<platform::Bytes> blob = polygon.encodedCoordinatesData();
    return TRDownloadRegionShapeCreate(TRDownloadRegionShapePolygon, *blob, TRCoordinateTypeReal);
}

// A ring through map points of the web Mercator plane.
std::vector<TRLocationCoordinate> ringOfMapPoints(const std::vector<TRMapPoint>& points) {
    std::vector<TRLocationCoordinate> ring;
    for (const TRMapPoint& p : points)
        ring.push_back(TRCoordinateOfTypeForMapPointInProjection(kMercator, 0, TRCoordinateTypeReal,
                                                                 p.x, p.y));
    return ring;
}

std::shared_ptr<KSIntegerSet> setOf(std::vector<int> levels) {
    return KSIntegerSet::integerSetFromNumbers(levels);
}

// Builds the map under test from an online map and the chosen levels. A null shape is allowed and
// gives a map without a region, which the quit test relies on.
std::shared_ptr<TRUserDownloadTiledMap> downloadMap(std::shared_ptr<TRMapShape> shape,
                                                    const std::vector<int>& levels) {
    auto online = std::make_shared<TRUserOnlineTiledMap>();
    online->setTitle(std::string("Topo"));
    online->setProjectionID(kMercator);
    // The range 0 to 20 takes in each valid level these tests ask for, the highest being 17.
    online->setMinTileZoom(0);
    online->setMaxTileZoom(20);
    // The temporary set lives until the end of this full expression, so the raw pointer stays
    // valid for the whole call.
    return TRUserDownloadTiledMap::initWithOnlineTiledMapAtShapeZoomLevels(online, std::move(shape),
                                                                           setOf(levels).get());
}

// A python brute force: the tiles of each zoom whose square meets the
// polygon (vertices given in map points), "z x y" per line, sorted.
const char* kPythonTiles = R"(import json, sys, math
job = json.loads(sys.stdin.read())
poly = job['points']
def inside(px, py):
    c = False
    n = len(poly)
    for i in range(n):
        (x1, y1), (x2, y2) = poly[i], poly[(i + 1) % n]
        if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
            c = not c
    return c
def cross(a, b, c, d):
    def orient(p, q, r):
        v = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])
        return (v > 0) - (v < 0)
    return orient(a, b, c) * orient(a, b, d) < 0 and orient(c, d, a) * orient(c, d, b) < 0
def meets(x0, y0, x1, y1):
    if any(x0 < x < x1 and y0 < y < y1 for x, y in poly):
        return True
    corners = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    if any(inside(x, y) for x, y in corners):
        return True
    n = len(poly)
    return any(cross(poly[i], poly[(i + 1) % n], corners[j], corners[(j + 1) % 4])
               for i in range(n) for j in range(4))
xs = [p[0] for p in poly]; ys = [p[1] for p in poly]
out = []
for z in job['zooms']:
    side = 2.0 ** (28 - z)
    count = 0
    for tx in range(int(min(xs) // side) - 1, int(max(xs) // side) + 2):
        for ty in range(int(min(ys) // side) - 1, int(max(ys) // side) + 2):
            if meets(tx * side, ty * side, (tx + 1) * side, (ty + 1) * side):
                count += 1
                if job['list']:
                    out.append('%d %d %d' % (z, tx, ty))
    if not job['list']:
        out.append('%d %d' % (z, count))
print('\n'.join(sorted(out) if job['list'] else out))
)";

// Runs the brute force on the shape's own vertices. A tile of level z is a square of 2^(28 - z)
// map points, so 2048 at level 17. It counts when a vertex lies strictly inside it, when one of
// its corners lies inside the polygon, or when an edge properly crosses a side; merely touching a
// border is not a crossing. The search goes one tile past the vertex range on each side, so a tile
// missed by rounding at the edge is still tested.
std::string pythonTiles(const TRMapShape& shape, const std::vector<int>& zooms, bool list) {
    // The vertices are read directly, so the shape has to be a polygon underneath; a rectangle
    // region cannot be checked this way.
    auto polygon = dynamic_cast<const TRMapPolygon*>(&shape);
    EXPECT_TRUE(polygon);
    // Holding the list in a local keeps it alive while its points are read through the raw pointer
    // below.
    std::shared_ptr<TRCoordinateList> coordinates = polygon->coordinateList();
    const TRMapPoint* points = coordinates->mapPointsForProjection(kMercator);
    // The script reads one JSON object, for example {"points": [[1, 2], [3, 4]], "zooms": [5, 6],
    // "list": true}. Seventeen significant digits let a double survive the trip through text
    // unchanged, so Python tests the same vertices.
    std::string json = "{\"points\": [";
    for (uint32_t i = 0; i < coordinates->count(); ++i)
        json += KSFormat("%s[%.17g, %.17g]", i ? ", " : "", points[i].x, points[i].y);
    json += "], \"zooms\": [";
    for (size_t i = 0; i < zooms.size(); ++i)
        json += KSFormat("%s%d", i ? ", " : "", zooms[i]);
    // With list on, the output is sorted "z x y" lines, as asLines builds them; with it off, it is
    // one "z count" line per zoom in the order given.
    json += KSFormat("], \"list\": %s}", list ? "true" : "false");
    return tervio::test::runPython(kPythonTiles, json);
}

// An irregular pentagon over the Alps, some 15,000 tiles at level 12.
std::shared_ptr<TRMapShape> alpsRegion() {
    // The estimation test depends on this size: level 11 must stay within exactCountLimit and
    // level 12 must exceed it.
    return regionShape({{43.2, 4.3}, {51.7, 6.9}, {50.1, 17.8}, {45.4, 15.1}, {44.0, 11.2}});
}

// A small irregular region: a few tiles at level 12, some coarse tiles of
// its range outside it.
std::shared_ptr<TRMapShape> smallRegion() {
    return regionShape(
        {{47.21, 11.30}, {47.33, 11.52}, {47.20, 11.66}, {47.02, 11.61}, {47.12, 11.44}});
}

// Collects the tiles in the order they are handed out. With the defaults it is a full walk from
// the start; inFlight makes it a resume, and a quit flag that is set ends it early.
std::vector<TRTilePath> walk(const TRMapDownloadTiledMap& map,
                             const std::vector<TRTilePath>& inFlight = {},
                             std::atomic<bool>* quit = nullptr) {
    std::vector<TRTilePath> paths;
    map.enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
        [&](const TRTilePath& p) { paths.push_back(p); }, inFlight, quit);
    return paths;
}

// Sorts the text and not the numbers, to match Python's sorted() on the same strings: "12 10 1"
// comes before "12 9 1". The order of the walk is lost here on purpose of comparison, so it has to
// be checked separately.
std::string asLines(std::vector<TRTilePath> paths) {
    std::vector<std::string> lines;
    for (const TRTilePath& p : paths)
        lines.push_back(KSFormat("%d %d %d", p.z, p.x, p.y));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    // Python's print ends its output with a newline, also when there are no tiles, so one is added
    // here in both cases.
    return text + "\n";
}

// Gives paths.size() when the path is absent. Callers that add to the result or step back from it
// need the path to be present.
size_t indexOf(const std::vector<TRTilePath>& paths, const TRTilePath& path) {
    return size_t(std::find(paths.begin(), paths.end(), path) - paths.begin());
}

} // namespace

TEST(TRMapDownloadTiledMapCounts, PolygonTileCountsMatchABruteForce) {
    auto shape = alpsRegion();
    // Python prints the counts in the order of this list, so both texts can be compared without
    // sorting. Level 12 lies above exactCountLimit and still has to match, which shows that the
    // limit does not affect the count of a single level.
    std::vector<int> zooms{5, 6, 7, 8, 9, 10, 11, 12};
    std::string ours;
    for (int z : zooms)
        ours += KSFormat("%d %lld\n", z,
                         (long long)TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(
                             shape.get(), z, kMercator));
    EXPECT_EQ(ours, pythonTiles(*shape, zooms, false));
}

TEST(TRMapDownloadTiledMapCounts, FinerLevelsAreEstimatedPastTenThousandTiles) {
    auto shape = alpsRegion();
    auto count = [&](int z) {
        return TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(shape.get(), z,
                                                                               kMercator);
    };
    int64_t c10 = count(10), c11 = count(11), c12 = count(12);
    // The sums below hold only if level 12 is the first one past the limit, so the test stops here
    // if the region no longer has that size.
    ASSERT_LE(c11, TRMapDownloadTiledMap::exactCountLimit);
    ASSERT_GT(c12, TRMapDownloadTiledMap::exactCountLimit);
    // The first level past the limit is still counted; each finer one is taken as four times the
    // level before it. Level 13 adds c12 * 4, level 14 c12 * 16, and so on up to level 17 with c12
    // * 1024.
    EXPECT_EQ(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                  shape.get(), setOf({10, 11, 12, 13, 14, 15, 16, 17}).get(), kMercator),
              c10 + c11 + c12 + c12 * (4 + 16 + 64 + 256 + 1024));
    // Unselected levels still find where estimating starts.
    EXPECT_EQ(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                  shape.get(), setOf({11, 14}).get(), kMercator),
              c11 + c12 * 4 * 4);

    struct Case {
        std::vector<int> levels;
        int64_t expected;
    };
    auto small = smallRegion();
    auto smallCount = [&](int z) {
        return TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(small.get(), z,
                                                                               kMercator);
    };
    // The small region stays under the limit at these levels, so the estimate has to equal the
    // plain sum of the single counts. Levels need not be adjacent, and an empty set gives 0.
    const Case cases[] = {
        {{0}, 0},                // level 0 never counts
        {{0, 5}, smallCount(5)}, //
        {{3, 9, 12}, smallCount(3) + smallCount(9) + smallCount(12)},
        {{}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                      small.get(), setOf(c.levels).get(), kMercator),
                  c.expected);
    // Without a shape there is nothing to count, so the estimate and the single count both answer
    // 0.
    EXPECT_EQ(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                  nullptr, setOf({5}).get(), kMercator),
              0);
    EXPECT_EQ(
        TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(nullptr, 5, kMercator), 0);
}

TEST(TRMapDownloadTiledMapOrder, EveryIntersectingTileIsHandedOutOnce) {
    // The sets are in ascending order because levels.back() is taken as the highest level below.
    // They include gaps, such as 4 and 13, and level 0, which the walk hands out although the
    // estimate leaves it out.
    const std::vector<std::vector<int>> levelSets = {
        {12}, {9, 11, 12}, {8, 10, 12, 13}, {4, 13}, {0, 1, 11}};
    for (const auto& levels : levelSets) {
        auto shape = smallRegion();
        auto map = downloadMap(shape, levels);
        std::vector<TRTilePath> paths = walk(*map);
        // A set drops repeats, so it is smaller than the list as soon as one tile comes twice.
        std::set<std::tuple<int, int, int>> unique;
        for (const TRTilePath& p : paths)
            unique.insert({p.x, p.y, p.z});
        EXPECT_EQ(unique.size(), paths.size()) << "a tile handed out twice";
        EXPECT_EQ(asLines(paths), pythonTiles(*shape, levels, true) + "");
        // A coarser tile comes before every tile of the highest level
        // inside it (at one position finer levels come first).
        int top = levels.back();
        // Looks at each pair where a tile of the highest level came earlier than a coarser one.
        // Pairs of two coarser levels are skipped, as their order at one position is the other way
        // round.
        for (size_t i = 0; i < paths.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                if (paths[j].z == top && paths[i].z < top) {
                    // Shifting a column or row right by the level difference gives the coarser
                    // tile that contains it. From level 12 to level 9 the shift is 3, so column 20
                    // lies in column 20 >> 3 = 2.
                    int shift = paths[j].z - paths[i].z;
                    EXPECT_FALSE((paths[j].x >> shift) == paths[i].x &&
                                 (paths[j].y >> shift) == paths[i].y);
                }
    }
}

TEST(TRMapDownloadTiledMapOrder, CoarserTilesComeAtTheirFirstPositionInTheRange) {
    // A range at level 17 from column 5, row 3 to column 12, row 6.
    const double t = 2048; // a level-17 tile in map points
    // The corners lie well inside their tiles, so rounding in the conversion to coordinates and
    // back cannot move an edge into a neighbouring column or row.
    auto shape = regionShape(ringOfMapPoints({{5 * t + 500, 3 * t + 700},
                                              {12 * t + 300, 3 * t + 700},
                                              {12 * t + 300, 6 * t + 100},
                                              {5 * t + 500, 6 * t + 100}}));
    auto map = downloadMap(shape, {15, 17});
    std::vector<TRTilePath> paths = walk(*map);
    ASSERT_GE(paths.size(), 2u);
    // A level-15 tile is four level-17 tiles wide, so column 5, row 3 lies in column 5 >> 2 = 1,
    // row 3 >> 2 = 0. That coarse tile comes first, then the fine tile at the same position.
    EXPECT_EQ(paths[0], (TRTilePath{1, 0, 15}));
    EXPECT_EQ(paths[1], (TRTilePath{5, 3, 17}));
    // Column 8, row 4 is where the range first enters the coarse tile 8 >> 2 = 2, 4 >> 2 = 1, so
    // that tile has to stand directly before it.
    size_t at = indexOf(paths, {8, 4, 17});
    ASSERT_LT(at, paths.size());
    EXPECT_EQ(paths[at - 1], (TRTilePath{2, 1, 15}));
    // Level 17 has 8 columns (5 to 12) by 4 rows (3 to 6), which is 32 tiles. Level 15 has columns
    // 1 to 3 and rows 0 to 1, which is 6, so 38 in all.
    EXPECT_EQ(paths.size(), size_t(8 * 4 + 3 * 2));

    // A resume: the tiles left in flight first, then nothing until the
    // last of them, then everything after it.
    std::vector<TRTilePath> inFlight{{11, 5, 17}, {9, 4, 17}};
    std::vector<TRTilePath> resumed = walk(*map, inFlight);
    std::vector<TRTilePath> expected = inFlight;
    expected.insert(expected.end(), paths.begin() + indexOf(paths, {9, 4, 17}) + 1, paths.end());
    EXPECT_EQ(resumed, expected);
    // The last in flight a coarser tile: its finer tiles follow it.
    std::vector<TRTilePath> fromCoarse = walk(*map, {{2, 1, 15}});
    // One tile in flight, plus the tiles that follow it in the full walk.
    EXPECT_EQ(fromCoarse.size(), 1 + paths.size() - indexOf(paths, {2, 1, 15}) - 1);
    EXPECT_EQ(fromCoarse[1], (TRTilePath{8, 4, 17}));
}

TEST(TRMapDownloadTiledMapOrder, QuitStopsTheWalkAndNoShapeHandsOutOnlyInFlight) {
    auto map = downloadMap(smallRegion(), {10, 12});
    std::atomic<bool> quit{false};
    int handed = 0;
    map->enumerateTilePathsUsingBlockWithDownloadingTilePathsQuit(
        [&](const TRTilePath&) {
            // The flag is set from inside the callback on the third tile. The walk has to look at
            // it before handing out the next one, or the count would go past 3.
            if (++handed == 3)
                quit.store(true);
        },
        {}, &quit);
    EXPECT_EQ(handed, 3);
    // Already set: nothing at all, not even the tiles in flight.
    EXPECT_TRUE(walk(*map, {{1, 1, 12}}, &quit).empty());

    // With no region there is nothing to enumerate after the tiles in flight, and no tile
    // intersects the map, not even the one that covers the world.
    auto bare = downloadMap(nullptr, {10, 12});
    EXPECT_EQ(walk(*bare, {{1, 1, 12}, {2, 1, 12}}),
              (std::vector<TRTilePath>{{1, 1, 12}, {2, 1, 12}}));
    EXPECT_FALSE(bare->intersectsTilePath({0, 0, 0}));
}

// Levels read from a damaged or foreign row are kept only where a tile path
// can address them; the walk and the counts then end.
TEST(TRMapDownloadTiledMapOrder, LevelsBeyondAddressableTilesAreLeftOut) {
    // Of these four levels -2, 99 and 200 are dropped and 10 remains.
    auto map = downloadMap(smallRegion(), {-2, 10, 99, 200});
    EXPECT_EQ(map->tileZoomLevels().count(), 1u);
    EXPECT_TRUE(map->tileZoomLevels().containsInteger(10));
    for (const TRTilePath& path : walk(*map))
        EXPECT_EQ(path.z, 10);
    // The estimate takes a pointer, so the map's levels are first copied into a named set.
    KSIntegerSet stored = map->tileZoomLevels();
    EXPECT_GT(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                  smallRegion().get(), &stored, kMercator),
              0);
}

// Regions whose edges lie exactly on tile borders, and regions across the
// antimeridian: the walk hands out at each level exactly the tiles the
// count finds, and no tile twice once its column is wrapped into the world.
TEST(TRMapDownloadTiledMapOrder, WalkAndCountsAgreeAtTileBordersAndAcrossTheAntimeridian) {
    // The corners go through latitude and longitude, which can shift an edge by a hair to either
    // side of its border. The test therefore compares the walk with the count and does not expect
    // a set number of tiles.
    const double t = 2048; // a level-17 tile in map points
    struct Case {
        const char* name;
        std::shared_ptr<TRMapShape> shape;
        bool acrossTheSeam; // tiles of the first and the last column
    };
    // Columns 8 to 24 divide by 4, so those edges also lie on borders of level 15. Columns 5 to 13
    // give 1.25 to 3.25, inside level-15 tiles. The region that stops at 180 degrees may reach the
    // last column but must not spill into the first.
    const Case cases[] = {
        {"edges on level-15 borders",
         regionShape(
             ringOfMapPoints({{8 * t, 4 * t}, {24 * t, 4 * t}, {24 * t, 16 * t}, {8 * t, 16 * t}})),
         false},
        {"edges on level-17 borders only",
         regionShape(
             ringOfMapPoints({{5 * t, 3 * t}, {13 * t, 3 * t}, {13 * t, 7 * t}, {5 * t, 7 * t}})),
         false},
        {"across the antimeridian", regionShape({{10, 179.9}, {10.3, -179.8}, {10.1, -179.9}}),
         true},
        {"up to the antimeridian", regionShape({{10, 179.8}, {10.2, 180}, {10.1, 180}}), false},
    };
    const std::vector<int> levels{13, 15, 17};
    for (const Case& c : cases) {
        auto map = downloadMap(c.shape, levels);
        std::vector<TRTilePath> paths = walk(*map);
        std::map<int, int64_t> perLevel;
        std::set<std::tuple<int, int64_t, int64_t>> wrapped;
        for (const TRTilePath& p : paths) {
            ++perLevel[p.z];
            int64_t columns = int64_t{1} << p.z;
            // The added columns turn a negative remainder into a valid column. At level 17, with
            // 131072 columns, -1 becomes 131071 and 131072 becomes 0, so two spellings of one tile
            // meet in the set.
            wrapped.insert({p.z, ((p.x % columns) + columns) % columns, p.y});
        }
        EXPECT_EQ(wrapped.size(), paths.size()) << c.name;
        int64_t last = (int64_t{1} << 17) - 1;
        bool first = false, end = false;
        for (const auto& [z, x, y] : wrapped) {
            first |= z == 17 && x == 0;
            end |= z == 17 && x == last;
        }
        EXPECT_EQ(first && end, c.acrossTheSeam) << c.name;
        // A level that handed out no tile reads as 0 from the map here, so a missing level shows
        // up as a difference in the count.
        for (int z : levels)
            EXPECT_EQ(perLevel[z], TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(
                                       c.shape.get(), z, kMercator))
                << c.name << " level " << z;
    }
}

// A region of the whole world (its east edge on the antimeridian) and a
// region of nearly the world's width across the antimeridian that starts in
// the middle of a column: each tile of the world is counted and handed out
// once, at every level, the coarser ones included. The world has 4^z tiles
// at level z.
TEST(TRMapDownloadTiledMapOrder, AWholeWorldRegionHasEachTileOfTheWorldOnce) {
    const double w = TRMapWorldLength;
    // A rectangle region as the item store reads it back.
    auto rectangle = [](double west, double east) {
        // The region is given as its south-west and then its north-east corner. Latitude 85.0511
        // is where the web Mercator square ends, so this height covers all rows.
        TRMapRectangle drawn;
        drawn.setRecordBoundingRegionWithType(
            TRCoordinateRegionWithType{{{-85.0511, west}, {85.0511, east}}, TRCoordinateTypeReal});
        std::optional<platform::Bytes> blob = drawn.encodedCoordinatesData();
        return TRDownloadRegionShapeCreate(TRDownloadRegionShapeRectangle, *blob,
                                           TRCoordinateTypeReal);
    };
    struct Case {
        const char* name;
        std::shared_ptr<TRMapShape> shape;
    };
    // In the second case east is smaller than west, so the region runs across the antimeridian. At
    // level 1 it starts at column 280 / 360 * 2 = 1.56 and ends near 3.56. The raw columns 1, 2
    // and 3 wrap to 1, 0 and 1, so the first and last are one tile that must count once.
    const Case cases[] = {
        {"the world", rectangle(-180, 180)},
        {"the world from 100 E", rectangle(100, 99.999)},
    };
    for (const Case& c : cases) {
        const TRMapRect bounds = c.shape->boundingMapRectForProjection(kMercator);
        // The second region lacks 0.001 of 360 degrees, about 3 millionths of the width and well
        // within the tolerance. Bounds that took the narrow gap for the region would fail here.
        ASSERT_NEAR(bounds.size.width, w, w * 1e-4) << c.name;
        for (const std::vector<int>& levels : std::vector<std::vector<int>>{{1}, {1, 2}, {2, 3}}) {
            SCOPED_TRACE(std::string(c.name) + KSFormat(", levels to %d", levels.back()));
            std::vector<TRTilePath> paths = walk(*downloadMap(c.shape, levels));
            std::map<int, std::set<std::pair<int64_t, int64_t>>> perLevel;
            for (const TRTilePath& p : paths) {
                const int64_t columns = int64_t{1} << p.z;
                perLevel[p.z].insert({((p.x % columns) + columns) % columns, p.y});
            }
            size_t expected = 0;
            for (int z : levels) {
                // 2^z columns times 2^z rows: 4 tiles at level 1, 16 at level 2, 64 at level 3.
                const size_t world = size_t{1} << (2 * z);
                expected += world;
                EXPECT_EQ(perLevel[z].size(), world) << "level " << z;
                EXPECT_EQ(TRMapDownloadTiledMap::tilesCountInShapeAtZoomLevelProjectionID(
                              c.shape.get(), z, kMercator),
                          int64_t(world))
                    << "level " << z;
            }
            // The sets above show that no tile is missing, and the length of the list shows that
            // none came twice. For levels 2 and 3 it has to be 16 + 64 = 80.
            EXPECT_EQ(paths.size(), expected) << asLines(paths);
            EXPECT_EQ(TRMapDownloadTiledMap::estimatedTilesCountInShapeAtZoomLevelsProjectionID(
                          c.shape.get(), setOf(levels).get(), kMercator),
                      int64_t(expected));
        }
    }
}
