// MPS files of record versions 3, 4 and 5, written by a python3 script
// after the format's record tables.
#include <gtest/gtest.h>

#include "GarminTestSupport.h"
#include "io/kml/TRUserItemStyleData.h"

using namespace tervio::test;

namespace {

// Adds a writer for MPS files to the Garmin fixture. The version selects the record layout, and
// the variant asks the script for a special form of the file.
class MPSImport : public GarminTest {
protected:
    std::string writeMPS(int version, const std::string& variant = "",
                         const std::string& name = "Alps.mps") {
        // The file name matters beyond the path: the imported category takes its title from it, so
        // "Alps.mps" becomes "Alps".
        std::string path = testHome() + "/" + name;
        CommandResult made =
            runCommand(KSFormat("python3 %@ %@ %d %@", shellQuoted(garminMPSWriter()),
                                shellQuoted(path), version, shellQuoted(variant)));
        EXPECT_EQ(made.status, 0) << made.output;
        return path;
    }
};

// Returns a pointer into the given array, so the JSON tree must outlive it. The first match wins,
// an untitled child never matches because its title is null, and null is returned when nothing
// fits.
const nlohmann::json* mpsChildTitled(const nlohmann::json& children, const std::string& title) {
    for (const auto& child : children)
        if (child["title"] == title)
            return &child;
    return nullptr;
}

} // namespace

TEST_F(MPSImport, RecordVersionsThreeToFive) {
    // The three passes share one store that is not emptied in between. Later checks depend on
    // this: they take the newest category and expect the markers to be reused.
    for (int version : {3, 4, 5}) {
        SCOPED_TRACE(version);
        std::string path = writeMPS(version);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        ASSERT_TRUE(importMPS(path, KSUTF8StringEncoding, &results, &error)) << error.description();
        // Kept as a local copy because category, children and the pointers below all refer into
        // it.
        nlohmann::json tree = imported();
        // Each pass adds one more category below the target, and the last one belongs to this
        // pass.
        const nlohmann::json& category = tree.back();
        EXPECT_EQ(category["title"], "Alps");
        const nlohmann::json& children = category["children"];
        SCOPED_TRACE(children.dump(1));
        std::vector<std::string> titles;
        // A null title is turned into an empty string here, as reading null as a string would
        // throw.
        for (const auto& child : children)
            titles.push_back(child["title"].is_null() ? "" : child["title"].get<std::string>());
        // Class 8 is kept for routes only, other classes are skipped.
        EXPECT_EQ(titles, (std::vector<std::string>{"Camp", "Summit", "Odd symbol", "Morning",
                                                    "Sketch", "Hike", "Later"}));

        const nlohmann::json* camp = mpsChildTitled(children, "Camp");
        const nlohmann::json* summit = mpsChildTitled(children, "Summit");
        const nlohmann::json* odd = mpsChildTitled(children, "Odd symbol");
        // The pointers are dereferenced from here on, so a missing waypoint has to end the test
        // now.
        ASSERT_TRUE(camp && summit && odd);
        EXPECT_NEAR((*camp)["lat"].get<double>(), 46.5, 1e-7);
        EXPECT_NEAR((*camp)["lon"].get<double>(), 7.9, 1e-7);
        EXPECT_EQ((*camp)["alt"].get<double>(), 1200.0);
        EXPECT_EQ((*camp)["subtitle"], "Tent site");
        // Asking with a default makes an absent text compare as "" and fail the check, where a
        // plain lookup on const JSON must not miss.
        EXPECT_EQ((*camp)["places"].value("111", ""), "Grindelwald");
        EXPECT_EQ((*camp)["places"].value("112", ""), "BE");
        EXPECT_EQ((*camp)["custom"], (std::vector<std::string>{"Facility", "Depth"}));
        // The note is expected from record version 4 on; a version 3 file must leave it null
        // rather than empty.
        if (version >= 4)
            EXPECT_EQ((*camp)["note"], "Water nearby");
        else
            EXPECT_TRUE((*camp)["note"].is_null());
        EXPECT_EQ((*summit)["alt"].get<double>(), TRCoordinateAltitudeNone) << "1e25 is none";
        // Two waypoints with the same symbol share one image row instead of getting one each.
        EXPECT_EQ((*camp)["icon"], (*summit)["icon"]);
        EXPECT_EQ((*camp)["iconHref"],
                  TRMarkerIconURLWithPath("/apps/tervio/marker/garmin/38.png"));
        EXPECT_EQ((*odd)["icon"], 0) << "symbol 249 has no link: the options' icon";
        // Only the placeholders of this import are to be downloaded; the
        // second import reuses those of the first.
        auto infos = KSDictionary::imageInfosNeedDownload(results);
        // Version 3 stands for the first pass here. Changing the order of the version list moves
        // the two new placeholders to another pass.
        EXPECT_EQ(infos->size(), version == 3 ? 2u : 0u);

        const nlohmann::json* morning = mpsChildTitled(children, "Morning");
        const nlohmann::json* sketch = mpsChildTitled(children, "Sketch");
        ASSERT_TRUE(morning && sketch);
        EXPECT_EQ((*morning)["type"], TRItemTypeTrackPath);
        // Index 3 of a point is its time and index 2 its altitude, as describe writes them. The
        // second point has neither, yet the line remains a track because its first point has a
        // time.
        EXPECT_EQ((*morning)["points"][0][3].get<double>(), 1700000000.0);
        EXPECT_EQ((*morning)["points"][1][3].get<double>(), 0.0);
        EXPECT_EQ((*morning)["points"][1][2].get<double>(), TRCoordinateAltitudeNone);
        EXPECT_EQ((*sketch)["type"], TRItemTypePolyline) << "its first point has no time";
        EXPECT_EQ((*sketch)["points"].size(), 2u);

        const nlohmann::json* hike = mpsChildTitled(children, "Hike");
        ASSERT_TRUE(hike);
        const nlohmann::json& steps = (*hike)["steps"];
        // The count is checked before the steps are indexed, and the whole route is printed when
        // it is wrong.
        ASSERT_EQ(steps.size(), 3u) << hike->dump(1);
        // At the stored waypoint, at the route-only waypoint, and (a
        // waypoint later in the file) at the last link point read.
        EXPECT_EQ(steps[0]["title"], "Camp");
        EXPECT_EQ(steps[0]["annotation"], 10);
        EXPECT_EQ(steps[1]["title"], "Turn");
        EXPECT_NEAR(steps[1]["lat"].get<double>(), 46.52, 1e-7);
        EXPECT_EQ(steps[1]["annotation"], 12);
        EXPECT_EQ(steps[2]["title"], "Later");
        EXPECT_NEAR(steps[2]["lat"].get<double>(), 46.53, 1e-7);
        EXPECT_NEAR(steps[2]["lon"].get<double>(), 7.93, 1e-7);
        EXPECT_EQ(steps[2]["annotation"], 13);
        EXPECT_FALSE(steps[2]["rotates"].get<bool>());
        // Each step keeps its waypoint's altitude (the last one's link point
        // has none), in the place rows python's sqlite3 reads.
        std::vector<double> altitudes;
        for (const auto& step : steps)
            altitudes.push_back(step["alt"].get<double>());
        // Compared exactly and in step order: the first two come from their waypoints, the third
        // is the marker value for no altitude.
        EXPECT_EQ(altitudes, (std::vector<double>{1200.0, 1500.0, TRCoordinateAltitudeNone}));
        // Every pass stores another "Hike", so max(id) picks the one just imported. The steps are
        // its child items in order_idx order. An altitude that the model reports as the marker
        // value is NULL in the table, which python prints as None.
        EXPECT_EQ(pythonOverStore(KSFormat(
                      "c = sqlite3.connect(path)\n"
                      "route = c.execute('SELECT max(id) FROM t_item WHERE name = ?', "
                      "('Hike',)).fetchone()[0]\n"
                      "for (alt,) in c.execute('SELECT altitude FROM t_item JOIN t_place ON "
                      "item_id = id WHERE parent_id = ? AND t_item.type = %u ORDER BY order_idx', "
                      "(route,)):\n"
                      "    print(alt)\n",
                      unsigned(TRItemTypeDirectionStep))),
                  "1200.0\n1500.0\nNone\n");
    }
}

// One waypoint without links costs the whole route but not the import: it still succeeds, and
// "Later", which comes after the route in the list, is stored. Compared with the full file, only
// "Hike" is gone.
TEST_F(MPSImport, RouteWithAWaypointWithoutLinksIsDropped) {
    std::string path = writeMPS(4, "route-without-links");
    ASSERT_TRUE(importMPS(path));
    nlohmann::json tree = imported();
    std::vector<std::string> titles;
    for (const auto& child : tree.back()["children"])
        titles.push_back(child["title"].get<std::string>());
    EXPECT_EQ(titles, (std::vector<std::string>{"Camp", "Summit", "Odd symbol", "Morning", "Sketch",
                                                "Later"}));
}

TEST_F(MPSImport, QuitSetStoresNothing) {
    std::string path = writeMPS(5);
    std::string before = storeSnapshot();
    // The flag is already set when the import begins, so the reader has to notice it and answer NO
    // without leaving any rows.
    KSQuitFlag quit{true};
    EXPECT_FALSE(importMPS(path, KSUTF8StringEncoding, nullptr, nullptr, &quit));
    EXPECT_EQ(storeSnapshot(), before);
}

// A route's waypoint is found by position before title, among the stored
// waypoints before the route-only ones, and the first of equals wins.
TEST(MPSWaypointLookup, PositionBeforeTitleStoredBeforeRouteOnlyFirstWins) {
    // A null title leaves the placemark without one, which differs from an empty title and is
    // needed for the untitled cases.
    auto make = [](const char* title, double lat, double lon) {
        auto placemark = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{lat, lon},
                                                           TRCoordinateTypeReal, 30);
        if (title)
            placemark->setTitle(std::string(title));
        return placemark;
    };
    // The set is built to collide: hutA and sameSpot share a position, hutA and hutB share a
    // title, and hutRoute repeats that title among the route-only ones.
    auto hutA = make("Hut", 46.0, 7.0);
    auto hutB = make("Hut", 46.1, 7.1);
    auto sameSpot = make("Spring", 46.0, 7.0);
    auto untitled = make(nullptr, 45.0, 6.0);
    auto pass = make("Pass", 47.0, 8.0);
    auto hutRoute = make("Hut", 48.0, 9.0);
    TRGarminMPSFileDAO::Placemarks normal;
    // The order of adding decides between equals, so hutA must go in before hutB and sameSpot.
    for (const auto& placemark : {hutA, hutB, sameSpot, untitled})
        normal.add(placemark);
    TRGarminMPSFileDAO::Placemarks routeOnly;
    for (const auto& placemark : {pass, hutRoute})
        routeOnly.add(placemark);

    struct Case {
        const char* why;
        std::optional<std::string> title;
        TRLocationCoordinate at;
        std::shared_ptr<TRUserPlacemark> expected;
    };
    // Take "Hut" at 47, 8: no stored waypoint lies there, the stored titles then give hutA, and
    // the search ends before it reaches pass, which does lie there. "Nowhere" at the same spot
    // finds no stored title either and so goes on to pass.
    const Case cases[] = {
        {"first at the position, not the one titled", "Spring", {46.0, 7.0}, hutA},
        {"title when no position matches: the first of two", "Hut", {0, 0}, hutA},
        {"a stored title beats a route-only position", "Hut", {47.0, 8.0}, hutA},
        {"route-only by position", "Nowhere", {47.0, 8.0}, pass},
        {"route-only by title", "Pass", {1, 1}, pass},
        {"no title matches no untitled waypoint", std::nullopt, {1, 1}, nullptr},
        {"an untitled waypoint by position", std::nullopt, {45.0, 6.0}, untitled},
        {"nothing", "Else", {2, 2}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Shared pointers compare by identity, so the result must be that very placemark and not
        // one with an equal title or position.
        EXPECT_EQ(TRGarminMPSFileDAO::
                      findPlacemarkWithTitleOrCoordinateInNormalWaypointsAndRouteWaypoints(
                          c.title, c.at, normal, routeOnly),
                  c.expected);
    }
}
