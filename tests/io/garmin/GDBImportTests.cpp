// GDB files written by gpsbabel from one small GPX, read back by our reader
// and by gpsbabel itself; both must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "GarminTestSupport.h"
#include "io/kml/TRUserItemStyleData.h"
#include "platform/Console.h"
#include "platform/Locale.h"

using namespace tervio::test;

namespace {

// Keeps each console line in memory so that a test can count messages the import printed. The sink
// holds a raw pointer to the fixture, so it lives exactly from SetUp to TearDown.
class GDBImport : public GarminTest {
protected:
    void SetUp() override {
        GarminTest::SetUp();
        platform::setConsoleSink([this](const std::string& line) {
            // Lines may arrive from another thread while consoleCount reads, so both sides take
            // the same lock.
            std::lock_guard lock(consoleMutex_);
            console_.push_back(line);
        });
        KSSetupApplicationEventLog("log/events.log");
    }
    void TearDown() override {
        // An empty sink replaces the one that captured this. It goes before the base tear-down, so
        // nothing printed from there on reaches this fixture.
        platform::setConsoleSink({});
        GarminTest::TearDown();
    }
    // Counts lines, not occurrences: the comparison adds 0 or 1 per line, so a line holding the
    // text twice still counts once.
    size_t consoleCount(const std::string& text) {
        std::lock_guard lock(consoleMutex_);
        size_t n = 0;
        for (const std::string& line : console_)
            n += line.find(text) != std::string::npos;
        return n;
    }

    std::mutex consoleMutex_;
    std::vector<std::string> console_;
};

// The rows from gpsbabel hold their numbers as strings. std::stod throws on an empty string, so
// callers test optional columns such as the altitude for emptiness first.
double gdbNumber(const nlohmann::json& text) {
    return std::stod(text.get<std::string>());
}

// The first match wins, and the result points into the given children, so the tree must outlive
// it. Each child needs a "title" key, because operator[] on a const object may not be used with a
// missing one; a null title simply never matches.
const nlohmann::json* gdbChildTitled(const nlohmann::json& children, const std::string& title) {
    for (const auto& child : children)
        if (child["title"] == title)
            return &child;
    return nullptr;
}

} // namespace

TEST_F(GDBImport, EachVersionImportsWhatGpsbabelReadsFromIt) {
    // The order matters: all three rounds import into the same store, and the expected category
    // and image counts below rely on version 1 coming first.
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        std::string path =
            garminMakeGDB(garminSourceGPX(), version, KSFormat("Field v%d.gdb", version));
        // Versions 1 and 2 hold Latin-1 texts; 3 is read as UTF-8 whatever
        // the key says.
        uint64_t key = version < 3 ? KSISOLatin1StringEncoding : KSWindowsCP1251StringEncoding;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        ASSERT_TRUE(importGDB(path, key, &results, &error)) << error.description();

        nlohmann::json tree = imported();
        // Nothing is cleared between rounds, so round 2 must find two categories, the newest at
        // the back. The assertion also keeps back() from running on an empty tree.
        ASSERT_EQ(tree.size(), size_t(version)) << tree.dump(1);
        const nlohmann::json& category = tree.back();
        // The category takes its title from the file name without the extension: "Field v2.gdb"
        // gives "Field v2".
        EXPECT_EQ(category["title"], KSFormat("Field v%d", version));
        const nlohmann::json& children = category["children"];

        // Waypoints: positions, names, comments as notes, altitudes.
        nlohmann::json theirs = garminUnicsvRows(path);
        ASSERT_TRUE(theirs.is_array()) << theirs.dump();
        std::set<std::string> hrefs;
        for (const auto& row : theirs) {
            std::string name = row["Name"];
            // Matching by name keeps the waypoint check independent of the order in which either
            // side lists them.
            const nlohmann::json* ours = gdbChildTitled(children, name);
            ASSERT_TRUE(ours) << name << "\n" << children.dump(1);
            EXPECT_EQ((*ours)["type"], TRItemTypePlacemark);
            EXPECT_NEAR((*ours)["lat"].get<double>(), gdbNumber(row["Latitude"]), 1e-6);
            EXPECT_NEAR((*ours)["lon"].get<double>(), gdbNumber(row["Longitude"]), 1e-6);
            std::string altitude = row["Altitude"];
            // A missing altitude must come back as the exact "none" value, not as 0, which would
            // be a real height.
            if (altitude.empty())
                EXPECT_EQ((*ours)["alt"].get<double>(), TRCoordinateAltitudeNone) << name;
            else
                EXPECT_NEAR((*ours)["alt"].get<double>(), std::stod(altitude), 1e-3) << name;
            // gpsbabel gives a waypoint without comment its name as
            // description; version 3 files hold a comment beside the note.
            std::string notes = row.value("Notes", "");
            // Three cases: a note must match exactly; with no note on either side, the description
            // must be just the name; otherwise our note must equal the description.
            if (!notes.empty())
                EXPECT_EQ((*ours)["note"], notes) << name;
            else if ((*ours)["note"].is_null())
                EXPECT_EQ(row["Description"], name);
            else
                EXPECT_EQ((*ours)["note"], row["Description"]) << name;
            std::string href = (*ours).value("iconHref", "");
            EXPECT_NE(href.find("/apps/tervio/marker/garmin/"), std::string::npos) << name;
            // The set folds waypoints that share a symbol into one entry, so its size is the
            // number of distinct icons expected in the store.
            hrefs.insert(href);
        }
        // Without a fixed count, the loop above would pass on an empty list.
        EXPECT_EQ(theirs.size(), 6u);
        // Latin-1 has no Cyrillic letters, so in versions 1 and 2 each of the four letters of the
        // second word has become a question mark.
        const nlohmann::json* gate =
            gdbChildTitled(children, version < 3 ? "Ärger ????" : "Ärger Стол");
        const nlohmann::json* munich = gdbChildTitled(children, "Munich");
        ASSERT_TRUE(gate && munich) << children.dump(1);
        EXPECT_EQ((*gate)["icon"], (*munich)["icon"]) << "both airports share symbol 107";
        if (version == 3)
            EXPECT_EQ((*gate)["subtitle"], "Gate comment");
        EXPECT_EQ((*gate)["iconHref"],
                  TRMarkerIconURLWithPath("/apps/tervio/marker/garmin/107.png"));

        // One placeholder per distinct symbol, each to be downloaded once;
        // later imports reuse them.
        auto infos = KSDictionary::imageInfosNeedDownload(results);
        ASSERT_TRUE(infos);
        // Version 1 comes first and creates all placeholders; versions 2 and 3 find them in the
        // store and report none, so the loop below has work only in the first round.
        EXPECT_EQ(infos->size(), version == 1 ? hrefs.size() : 0u);
        for (const auto& [imageID, href] : *infos) {
            EXPECT_TRUE(hrefs.count(href)) << href;
            auto image = dao()->userImageOfID(imageID);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->imageType(), TRUserImageTypeUserIcon);
            EXPECT_FALSE(folder().existImageOfID(imageID)) << "a placeholder has no picture";
        }
        // The total stays the same after every round, which shows that later imports add no
        // duplicate images.
        EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), uint64_t(hrefs.size()));

        // The route: a step at each route point, the last one closing it.
        const nlohmann::json* route = gdbChildTitled(children, "Planned line");
        ASSERT_TRUE(route) << children.dump(1);
        EXPECT_EQ((*route)["type"], TRItemTypeDirectionRoute);
        EXPECT_EQ((*route)["mode"], 5);
        nlohmann::json routePoints = garminUnicsvRows(path, "-r");
        // Equal sizes are asserted first because the loop uses one index for both lists.
        ASSERT_EQ((*route)["steps"].size(), routePoints.size()) << route->dump(1);
        for (size_t i = 0; i < routePoints.size(); ++i) {
            const nlohmann::json& step = (*route)["steps"][i];
            EXPECT_NEAR(step["lat"].get<double>(), gdbNumber(routePoints[i]["Latitude"]), 1e-6);
            EXPECT_NEAR(step["lon"].get<double>(), gdbNumber(routePoints[i]["Longitude"]), 1e-6);
            EXPECT_EQ(step["title"], routePoints[i]["Name"]);
            bool last = i + 1 == routePoints.size();
            // The first step gets 10, the last 13 and those between 12, so three points give 10,
            // 12, 13. Only the last step does not rotate.
            EXPECT_EQ(step["annotation"], i == 0 ? 10 : last ? 13 : 12);
            EXPECT_EQ(step["rotates"], !last);
            // The route point's altitude stays with its step through the store.
            std::string altitude = routePoints[i]["Altitude"];
            if (altitude.empty())
                EXPECT_EQ(step["alt"].get<double>(), TRCoordinateAltitudeNone);
            else
                EXPECT_NEAR(step["alt"].get<double>(), gdbNumber(altitude), 1e-3);
        }
        EXPECT_EQ((*route)["steps"][1]["alt"].get<double>(), 321.0) << "R2 has an altitude";

        // Tracks: the timed one keeps its times; one whose first point has
        // no time is a polyline, whatever later points hold.
        nlohmann::json trackPoints = garminUnicsvRows(path, "-t");
        // Points of all tracks and polylines go into one list to be compared index by index with
        // the track rows, so the children must keep the order of the tracks in the file. Each
        // point is an array: latitude, longitude, altitude, time.
        std::vector<nlohmann::json> ourPoints;
        for (const auto& child : children)
            if (child["type"] == TRItemTypeTrackPath || child["type"] == TRItemTypePolyline)
                for (const auto& p : child["points"])
                    ourPoints.push_back(p);
        ASSERT_EQ(ourPoints.size(), trackPoints.size());
        for (size_t i = 0; i < trackPoints.size(); ++i) {
            EXPECT_NEAR(ourPoints[i][0].get<double>(), gdbNumber(trackPoints[i]["Latitude"]), 1e-6);
            EXPECT_NEAR(ourPoints[i][1].get<double>(), gdbNumber(trackPoints[i]["Longitude"]),
                        1e-6);
        }
        const nlohmann::json* timed = gdbChildTitled(children, "Timed walk");
        const nlohmann::json* drawn = gdbChildTitled(children, "Drawn line");
        const nlohmann::json* late = gdbChildTitled(children, "Late clock");
        ASSERT_TRUE(timed && drawn && late) << children.dump(1);
        EXPECT_EQ((*timed)["type"], TRItemTypeTrackPath);
        EXPECT_EQ((*drawn)["type"], TRItemTypePolyline);
        EXPECT_EQ((*late)["type"], TRItemTypePolyline);
        // A polyline point still has the time slot, but it holds 0.
        EXPECT_EQ((*late)["points"][1][3].get<double>(), 0.0) << "its later time is dropped";
        EXPECT_EQ((*late)["points"][1][2].get<double>(), 501.0);
        EXPECT_EQ((*timed)["points"][0][3].get<double>(), 1714550400.0);
        EXPECT_EQ((*timed)["points"][2][3].get<double>(), 1714550520.0);
        EXPECT_EQ((*timed)["points"][1][2].get<double>(), 42.0);
    }
    // The last route point is written without link points.
    EXPECT_EQ(consoleCount("error occurred: linkCount is 0"), 3u);
}

// The text key decides how a version 1 file is read but has no effect on version 3: there, two
// different keys give the same correct title.
TEST_F(GDBImport, TextKeysOfTheVersions) {
    struct Case {
        int version;
        uint64_t key;
        std::optional<std::string> gate; // the title of the first waypoint
    };
    const Case cases[] = {
        {1, KSISOLatin1StringEncoding, "Ärger ????"},
        // Latin-1 bytes are no UTF-8: the name cannot be read.
        {1, KSUTF8StringEncoding, std::nullopt},
        {3, KSISOLatin1StringEncoding, "Ärger Стол"},
        {3, KSShiftJISStringEncoding, "Ärger Стол"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KSFormat("version %d key %llu", c.version, (unsigned long long)c.key));
        std::string path = garminMakeGDB(garminSourceGPX(), c.version, "keys.gdb");
        // The import must succeed even in the case where the name cannot be decoded.
        ASSERT_TRUE(importGDB(path, c.key));
        nlohmann::json tree = imported();
        // The store keeps the categories of earlier cases, so the one just imported is the last.
        const nlohmann::json& first = tree.back()["children"][0];
        if (c.gate)
            EXPECT_EQ(first["title"], *c.gate);
        else
            EXPECT_TRUE(first["title"].is_null()) << first.dump();
        // Checked in every case, so an unreadable name costs the waypoint only its title, not its
        // position.
        EXPECT_NEAR(first["lat"].get<double>(), 52.5163, 1e-6);
    }
}

TEST_F(GDBImport, HeaderAndVRecordOnlyImportsNothing) {
    std::string gpx = writeFileMakingFolders(
        testHome() + "/empty.gpx", "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" "
                                   "creator=\"t\" "
                                   "xmlns=\"http://www.topografix.com/GPX/1/1\"></gpx>\n");
    std::string path = garminMakeGDB(gpx, 3, "empty.gdb");
    // Taken after the file is made and right before the import, so any difference comes from the
    // import alone.
    std::string before = storeSnapshot();
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    // A file without items counts as a success, not as an error.
    ASSERT_TRUE(importGDB(path, KSUTF8StringEncoding, &results));
    EXPECT_EQ(storeSnapshot(), before) << "no category for a file without items";
    // The results handed to the caller must agree with the store: no new root item is reported.
    EXPECT_TRUE(KSDictionary::appendedRootItems(results)->empty());
}

TEST_F(GDBImport, QuitSetStoresNothing) {
    std::string path = garminMakeGDB(garminSourceGPX(), 3, "quit.gdb");
    std::string before = storeSnapshot();
    // The flag is set before the import starts, so this covers refusal from the outset, not a stop
    // halfway. The call must return false and leave the store as it was.
    KSQuitFlag quit{true};
    EXPECT_FALSE(importGDB(path, KSUTF8StringEncoding, nullptr, nullptr, &quit));
    EXPECT_EQ(storeSnapshot(), before);
}

// Depths and temperatures become text properties: written with "." in every
// region, as every number text of the store, and equal to what gpsbabel
// reads from the same file.
TEST_F(GDBImport, DepthAndTemperatureAreStoredWithAPointInEveryRegion) {
    // The destructor resets the region on every way out, including the early return of a failed
    // ASSERT, so later tests do not inherit it.
    struct RegionReset {
        ~RegionReset() { platform::setCurrentLocaleIdentifier(std::nullopt); }
    } regionReset;
    const std::string gpx = writeFileMakingFolders(
        testHome() + "/buoy.gpx",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
        "xmlns:gpxx=\"http://www.garmin.com/xmlschemas/GpxExtensions/v3\">\n"
        "<wpt lat=\"54.3275\" lon=\"10.1425\"><name>Buoy</name><extensions>"
        "<gpxx:WaypointExtension><gpxx:Depth>2.5</gpxx:Depth><gpxx:Temperature>-12.75"
        "</gpxx:Temperature></gpxx:WaypointExtension></extensions></wpt>\n</gpx>\n");
    for (int version : {1, 2, 3}) {
        const std::string path = garminMakeGDB(gpx, version, KSFormat("buoy%d.gdb", version));
        nlohmann::json rows = garminUnicsvRows(path);
        ASSERT_EQ(rows.size(), 1u);
        // All three regions write a decimal comma, so a number formatted by region would be stored
        // as "2,5".
        for (const char* region : {"de_DE", "fr_FR", "fi_FI"}) {
            SCOPED_TRACE(KSFormat("version %d, %s", version, region));
            platform::setCurrentLocaleIdentifier(std::string(region));
            // The same file is imported once per region. Without this, the query below would also
            // list the values of earlier rounds.
            exec("DELETE FROM t_property_lkp");
            ASSERT_TRUE(importGDB(path));
            std::string stored = pythonOverStore(
                "c = sqlite3.connect(path)\n"
                "for r in c.execute('SELECT p.name, CAST(l.value AS TEXT) FROM t_property_lkp l "
                "JOIN t_property p ON p.id = l.property_id WHERE p.name IN (\\'Depth\\', "
                "\\'Temperature\\') ORDER BY p.name'):\n"
                "    print('%s=%s' % r)\n");
            // Comparing the whole text catches a comma, padded digits such as "2.500000" and any
            // extra row alike.
            EXPECT_EQ(stored, "Depth=2.5\nTemperature=-12.75\n");
            const std::string depth = rows[0]["Depth"];
            const std::string temperature = rows[0]["Temperature"];
            // Exact comparison works here because 2.5 and -12.75 both have an exact binary form.
            EXPECT_EQ(std::stod(depth), 2.5);
            EXPECT_EQ(std::stod(temperature), -12.75);
        }
    }
}
