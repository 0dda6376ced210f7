// The OziExplorer readers' own rules: the byte that stands for a comma in
// each kind of text encoding, positions outside the globe, event and point
// files written by hand, damaged files that must leave the store as it was,
// the quit flag, and routes of several records.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "OziTestSupport.h"
#include "io/import/TRImporterRegistry.h"

using namespace tervio::test;

namespace {

// Records start at the fifth line. The tests below count on these four lines when they expect a
// line number in a message.
const std::string kOziWaypointHeader =
    "OziExplorer Waypoint File Version 1.1\r\nWGS 84\r\nReserved 2\r\nReserved 3\r\n";

// A waypoint line of the 11 fields the reader needs.
std::string oziWaypointLine(const std::string& name, const std::string& lat, const std::string& lon,
                            const std::string& description = "") {
    // The name is put in as raw bytes, so a test can place a D1 or badly encoded text in it.
    // Counting from 0, the name is field 1, the position fields 2 and 3, and the description field
    // 10. An empty description still leaves its comma, which keeps the count at 11.
    return "1," + name + "," + lat + "," + lon + ",,0,1,3,0,65535," + description + "\r\n";
}

TEST_F(OziTest, CommaStandInByEncoding) {
    struct Case {
        // Also the file name, so each case reads a file of its own.
        const char* label;
        std::string nameBytes;
        KSStringEncoding encoding;
        const char* title;
    };
    // "A\xD1" and "B" are separate literals because a hex escape takes in every hex digit that
    // follows, and "\xD1B" would be read as one number too large for a char. Before "-" or a
    // Cyrillic letter no such split is needed.
    const Case cases[] = {
        {"single-byte set",
         "A\xD1"
         "B",
         KSWindowsCP1252StringEncoding, "A,B"},
        // "с" is D1 81: only the lone D1 between the words is a comma.
        {"utf8 between Cyrillic", "Дом\xD1сад", KSUTF8StringEncoding, "Дом,сад"},
        {"utf8 at the end", "Стол\xD1", KSUTF8StringEncoding, "Стол,"},
        // "压" is D1 B9 in GB 18030; a D1 before "-" starts no character.
        {"gb18030", "\xD1\xB9\xD1-2", KSGB18030StringEncoding, "压,-2"},
        // In Shift-JIS the byte D1 alone is a letter.
        {"shift-jis letter",
         "A\xD1"
         "B",
         KSShiftJISStringEncoding, "AﾑB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string path = writeBytes(std::string(c.label) + ".wpt",
                                      kOziWaypointHeader + oziWaypointLine(c.nameBytes, "1", "2"));
        OziRun run;
        run.encoding = c.encoding;
        KSError error;
        ASSERT_TRUE(importOzi<TROziExplorerWaypointFileDAO>(path, &error, run))
            << error.description();
        // The cases share one store, and each import adds a category of its own; the last one
        // belongs to this case.
        nlohmann::json places = imported().back()["children"];
        ASSERT_EQ(places.size(), 1u) << places.dump(1);
        EXPECT_EQ(places[0]["title"], c.title);
    }
}

TEST_F(OziTest, RecordFieldsSplitBeforeCommasAreRestored) {
    // The stand-in never separates fields; undecodable fields read empty.
    auto fields = TROziExplorerFileDAO::fieldsOfRecordLineWithEncoding("a\xD1"
                                                                       "b,,\xFF,c",
                                                                       KSUTF8StringEncoding);
    // Three real commas make four fields. The order matters: if D1 became a comma before the
    // split, "a" and "b" would come apart and there would be five fields, with all later ones
    // shifted by one. The lone FF is not valid UTF-8, so its field becomes empty while the rest of
    // the line is still used.
    EXPECT_EQ(fields, (std::vector<std::string>{"a,b", "", "", "c"}));
}

// The limits themselves are valid: latitude -90 with longitude -180 is kept, while 95 and 181 are
// dropped. A bad position costs only its own point; the import still succeeds and says in the log
// what it left out.
TEST_F(OziTest, PositionsOutsideTheGlobeAreSkipped) {
    std::string path = writeBytes(
        "far.wpt", kOziWaypointHeader + oziWaypointLine("North", "95", "10") +
                       oziWaypointLine("Fine", "45", "10") + oziWaypointLine("East", "45", "181") +
                       oziWaypointLine("South", "-90", "-180"));
    KSError error;
    ASSERT_TRUE(importOzi<TROziExplorerWaypointFileDAO>(path, &error)) << error.description();
    nlohmann::json places = imported()[0]["children"];
    ASSERT_EQ(places.size(), 2u) << places.dump(1);
    EXPECT_EQ(places[0]["title"], "Fine");
    EXPECT_EQ(places[1]["title"], "South");
    EXPECT_TRUE(consoleLineWith("OziExplorer point of line 4 skipped"));
    EXPECT_TRUE(consoleLineWith("OziExplorer point of line 6 skipped"));
}

TEST_F(OziTest, EventFileWrittenByHand) {
    KSError error;
    ASSERT_TRUE(
        importOzi<TROziExplorerEventFileDAO>(testSourcePath("io/ozi/fixtures/trip.evt"), &error))
        << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["title"], "trip");
    const nlohmann::json& places = roots[0]["children"];
    ASSERT_EQ(places.size(), 3u) << places.dump(1);
    // Blanks and tabs around event names go; the blank line is skipped.
    const char* names[] = {"Camp", "Spring", "Ridge"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(places[i]["title"], names[i]);
        // Each event lies 0.01 degrees further north and east than the one before: the third, with
        // i = 2, is expected at 46.52, 7.27.
        EXPECT_NEAR(places[i]["lat"].get<double>(), 46.5 + 0.01 * double(i), 1e-9);
        EXPECT_NEAR(places[i]["lon"].get<double>(), 7.25 + 0.01 * double(i), 1e-9);
    }

    // Only the four header lines: YES, and no category.
    uint64_t before = itemCount();
    ASSERT_TRUE(
        importOzi<TROziExplorerEventFileDAO>(testSourcePath("io/ozi/fixtures/empty.evt"), &error))
        << error.description();
    EXPECT_EQ(itemCount(), before);
}

TEST_F(OziTest, PointFileWrittenByHand) {
    // Passed in place of the dictionary importOzi makes for itself, so the test can look at what
    // the import reports besides what it stores.
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    OziRun run;
    run.results = &results;
    KSError error;
    ASSERT_TRUE(importOzi<TROziExplorerPointFileDAO>(testSourcePath("io/ozi/fixtures/stakes.pnt"),
                                                     &error, run))
        << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["title"], "stakes");
    // The title comes from the file's name, but this text is in neither the path nor the options,
    // so it can only have been read from the file.
    EXPECT_EQ(roots[0]["subtitle"], "Survey north");
    const nlohmann::json& places = roots[0]["children"];
    ASSERT_EQ(places.size(), 4u) << places.dump(1);
    // Unnamed points are numbered by their line; the blank line counts.
    struct Expected {
        const char* title;
        // A JSON value and not a string, so that nullptr can stand for a point without any
        // subtitle, which is not the same as an empty one.
        nlohmann::json subtitle;
    };
    const Expected expected[] = {
        {"Stake A", "first stake"}, {"2", "unnamed"}, {"4", "after a blank line"}, {"5", nullptr}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(places[i]["title"], expected[i].title);
        EXPECT_EQ(places[i]["subtitle"], expected[i].subtitle);
    }
    EXPECT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
    // The four points are listed one by one for showing on the map; the category that holds them
    // is counted only among the appended roots.
    EXPECT_EQ(KSDictionary::showOnMapItems(results)->size(), 4u);
}

TEST_F(OziTest, DamagedFilesLeaveTheStoreAsItWas) {
    const std::string trackHeader = "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\n"
                                    "Altitude is in Feet\r\nReserved 3\r\n";
    const std::string routeHeader =
        "OziExplorer Route File Version 1.0\r\nWGS 84\r\nReserved 1\r\nReserved 2\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        // The reader is a template argument and can't be kept in a table, so the switch below
        // turns this number into a type.
        int reader; // 0 waypoint, 1 track, 2 point, 3 route
    };
    // A valid line, put before or after the damage so that the file does hold something that could
    // have been stored.
    const std::string goodWaypoint = oziWaypointLine("Good", "1", "2");
    // Each file breaks one rule. "Short" has 10 fields where 11 are needed, and it follows a good
    // line, so the good point must not stay behind either. A track header is refused by the
    // waypoint reader. The track's fifth line stops before its fourth field, the name. A point
    // line holds just "3". The point file's title line has 6 fields. One route file has a waypoint
    // before any "R" record, and in another the waypoint ends after 13 fields, before its
    // description.
    const Case cases[] = {
        {"ten-fields.wpt", kOziWaypointHeader + goodWaypoint + "1,Short,1,2,,0,1,3,0,65535\r\n", 0},
        {"wrong-header.wpt",
         "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nR\r\nR\r\n" + goodWaypoint, 0},
        {"three-field-name.plt", trackHeader + "0,2,255\r\n0\r\n1,2,1,0,,,\r\n", 1},
        {"one-field-point.plt", trackHeader + "0,2,255,T,0,0,2,0\r\n0\r\n1,2,1\r\n3\r\n", 1},
        {"six-field-title.pnt",
         "OziExplorer Point File Version 1.0\r\nWGS 84\r\nR\r\nR\r\n0,0,0,0,0,0\r\n1,2,0,P\r\n", 2},
        {"waypoint-first.rte",
         routeHeader + "W,1,,1,Tower,48.8,2.2,,0,1,3,0,65535,,0,0\r\nR,1,Walk,,\r\n", 3},
        {"short-waypoint.rte",
         routeHeader + "R,1,Walk,,\r\nW,1,,1,Tower,48.8,2.2,,0,1,3,0,65535\r\n", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = writeBytes(c.name, c.bytes);
        // Counted anew for each case, so that rows left behind by one file are blamed on that file
        // and not on the ones after it.
        uint64_t before = itemCount();
        bool imported = true;
        switch (c.reader) {
        case 0:
            imported = importOzi<TROziExplorerWaypointFileDAO>(path);
            break;
        case 1:
            imported = importOzi<TROziExplorerTrackFileDAO>(path);
            break;
        case 2:
            imported = importOzi<TROziExplorerPointFileDAO>(path);
            break;
        default:
            imported = importOzi<TROziExplorerRouteFileDAO>(path);
        }
        EXPECT_FALSE(imported);
        EXPECT_EQ(itemCount(), before);
    }
    // A file that is not there fails too.
    EXPECT_FALSE(importOzi<TROziExplorerWaypointFileDAO>(gpxHomePath("missing.wpt")));
}

TEST_F(OziTest, QuitDuringTheReadStoresNothing) {
    std::string text = kOziWaypointHeader;
    // Long lines: many blocks of the reader, few store writes.
    const std::string description(300, 'd');
    // With 300 letters of description a line is about 330 bytes, so the whole text comes to some
    // 200 kB.
    for (int i = 0; i < 600; ++i)
        text += oziWaypointLine(KSFormat("P%d", i), "45.5", "7.5", description);
    std::string path = writeBytes("many.wpt", text);
    uint64_t before = itemCount();
    KSQuitFlag quit{false};
    int reports = 0;
    OziRun run;
    run.quit = &quit;
    // The first report comes after the first block of lines is stored.
    run.progress = [&](float) {
        ++reports;
        quit = true;
    };
    EXPECT_FALSE(importOzi<TROziExplorerWaypointFileDAO>(path, nullptr, run));
    // Without this check the test could pass with an import that failed before it had read
    // anything.
    EXPECT_GE(reports, 1);
    // Points already written when the flag went up must be gone again; importOzi asks for the
    // whole import to run in one transaction.
    EXPECT_EQ(itemCount(), before);

    // The same file without the flag imports whole.
    ASSERT_TRUE(importOzi<TROziExplorerWaypointFileDAO>(path));
    // Shows that the flag, and not the file, made the first run fail.
    EXPECT_EQ(imported()[0]["children"].size(), 600u);
}

TEST_F(OziTest, RoutesOfSeveralRecords) {
    // Lines end in a bare LF here, unlike the CR LF of the other files. The blanks around "First",
    // "one", "A" and "start" must be trimmed, and the record starting with "X" is passed over
    // without failing the import. Of the four "R" records only the first and the last have two or
    // more waypoints.
    std::string text = "OziExplorer Route File Version 1.0\nWGS 84\nReserved 1\nReserved 2\n"
                       "R,1, First ,  one  ,\n"
                       "W,1,,1, A ,10.0,20.0,,0,1,3,0,65535, start ,0,0\n"
                       "W,1,,2,B,10.1,20.1,,0,1,3,0,65535,,0,0\n"
                       "R,2,Lonely,,\n"
                       "W,2,,1,Alone,11.0,21.0,,0,1,3,0,65535,,0,0\n"
                       "R,3,Empty,,\n"
                       "X,ignored,,\n"
                       "R,4,Second,,\n"
                       "W,4,,1,C,12.0,22.0,,0,1,3,0,65535,,0,0\n"
                       "W,4,,2,D,12.1,22.1,,0,1,3,0,65535,,0,0\n"
                       "W,4,,3,E,12.2,22.2,,0,1,3,0,65535,,0,0\n";
    std::string path = writeBytes("walks.rte", text);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    OziRun run;
    run.results = &results;
    KSError error;
    ASSERT_TRUE(importOzi<TROziExplorerRouteFileDAO>(path, &error, run)) << error.description();
    nlohmann::json roots = imported();
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0]["title"], "walks");
    // A route of one waypoint has no line and one of none nothing at all.
    const nlohmann::json& routes = roots[0]["children"];
    // "Lonely" and "Empty" are left out without an error, and the routes that remain keep the
    // order of the file.
    ASSERT_EQ(routes.size(), 2u) << routes.dump(1);
    EXPECT_EQ(routes[0]["title"], "First");
    EXPECT_EQ(routes[0]["subtitle"], "one");
    ASSERT_EQ(routes[0]["steps"].size(), 2u);
    EXPECT_EQ(routes[0]["steps"][0]["title"], "A");
    EXPECT_EQ(routes[0]["steps"][0]["subtitle"], "start");
    EXPECT_EQ(routes[0]["steps"][0]["annotation"], 10);
    // A route of two has a first and a last step and none between, so the second step is already
    // 13. The middle value, 12, appears only in the route of three.
    EXPECT_EQ(routes[0]["steps"][1]["annotation"], 13);
    EXPECT_EQ(routes[1]["title"], "Second");
    ASSERT_EQ(routes[1]["steps"].size(), 3u);
    EXPECT_EQ(routes[1]["steps"][1]["annotation"], 12);

    // The end step finished by a following "R" keeps turning with the map;
    // the one finished by the end of the file does not: as imported, as
    // read back from the store, and in the stored display modes (bit 8)
    // python's sqlite3 reads.
    std::vector<bool> endTurns;
    std::vector<std::vector<bool>> storedTurns;
    for (const auto& shown : *KSDictionary::showOnMapItems(results)) {
        auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(shown);
        ASSERT_TRUE(route && !route->steps().empty());
        endTurns.push_back(route->steps().back()->needRotateWithMap());
        EXPECT_TRUE(route->steps().front()->needRotateWithMap());
        // Fetched again by its ID, with its steps, so that the stored flags are compared as well
        // as those of the object the import handed over.
        auto stored = std::dynamic_pointer_cast<TRUserDirectionRoute>(
            dao()->itemOfIDWithDetail(route->itemID(), true, nullptr));
        ASSERT_TRUE(stored);
        storedTurns.emplace_back();
        for (const auto& step : stored->steps())
            storedTurns.back().push_back(step->needRotateWithMap());
    }
    // "First" is closed by the "R,2" record and "Second" by the end of the file, which gives true
    // and then false.
    EXPECT_EQ(endTurns, (std::vector<bool>{true, false}));
    // Of the five steps only "E", the last step of "Second", has the flag off.
    EXPECT_EQ(storedTurns, (std::vector<std::vector<bool>>{{true, true}, {true, true, false}}));
    // The join picks the steps by the name of their parent route, and "& 8" leaves 8 where the bit
    // is set and 0 where it is not. The SQL stands in a single-quoted Python string, so the quotes
    // around the route names need a backslash that survives the C++ literal.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "for name, mode in c.execute('SELECT s.name, s.display_mode & 8 "
                              "FROM t_item s JOIN t_item r ON s.parent_id = r.id WHERE r.name IN "
                              "(\\'First\\', \\'Second\\') AND s.type = 22 ORDER BY s.id'):\n"
                              "    print(name, mode)\n"),
              "A 8\nB 8\nC 8\nD 8\nE 0\n");
}

// Needs no store, so it is a plain TEST without the fixture.
TEST(OziRegistry, DocumentTypesHaveTheirReaders) {
    const std::pair<TRDocumentType, const char*> expected[] = {
        {21, "TROziExplorerWaypointFileDAO"}, {22, "TROziExplorerEventFileDAO"},
        {23, "TROziExplorerTrackFileDAO"},    {24, "TROziExplorerPointFileDAO"},
        {25, "TROziExplorerRouteFileDAO"},
    };
    for (const auto& [type, name] : expected) {
        TRImporterClassRef importerClass = TRImporterClassOfDocumentType(type);
        ASSERT_TRUE(importerClass) << type;
        EXPECT_EQ(importerClass->name, name);
        // No file "x" is needed: a reader says whether it reports progress without having read
        // anything.
        EXPECT_TRUE(importerClass->initWithFilePath("x")->isSupportedProgress());
        // These readers offer no metadata for the document list, so the result is empty.
        EXPECT_FALSE(importerClass->initWithFilePath("x")->fileMetadatas(nullptr));
    }
}

} // namespace
