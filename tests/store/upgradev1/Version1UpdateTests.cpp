/*
 * Builds old 1.x stores on disk, runs the update that imports them into the current user store,
 * and checks the result in the database, the library folder and .olddata/v1. The usual path
 * through a test is writeOldStore, then runUpdate, then queries through the DAO or through
 * separate sqlite3 and Python processes. Track files, settings and changed readers have to be in
 * place before the update runs, because it consumes the old folders. Expected ids are computed as
 * offsets from firstID_, which is taken before anything is imported. Tests of a refused or empty
 * update compare a snapshot from before the run with one from after it.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/upgrade/TRVersion1UpdateReaders.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRItemRegistry.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "store/dao/StoreTestSupport.h"
#include "store/dao/TRUserDataDAOVersion1Readers.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/settings/TRSettingsDAO.h"
#include "store/settings/TRSettingsKeys.h"

namespace {

using namespace tervio::test;
namespace fs = std::filesystem;

// A file of the fixtures folder beside this source.
std::string fixturePath(const std::string& name) {
    return testSourcePath("store/upgradev1/fixtures/" + name);
}

std::string libraryPath(const std::string& name) {
    return platform::paths::join(platform::paths::library(), name);
}

// With no name this gives the v1 folder itself, which lets a test check that nothing was moved
// aside at all.
std::string oldDataPath(const std::string& name = "") {
    std::string folder = platform::paths::join(
        platform::paths::join(TRUserDataDAO::libraryFolderPath(), ".olddata"), "v1");
    return name.empty() ? folder : platform::paths::join(folder, name);
}

// Reads a database file in a separate process, so it also works on files the store has no
// connection to, such as the old one after its move. A failing command is recorded by EXPECT, and
// whatever it printed is still returned, because ASSERT cannot be used in a function that returns
// a value.
std::string sqliteCLI(const std::string& path, const std::string& sql) {
    CommandResult result = runCommand("sqlite3 " + shellQuoted(path) + " " + shellQuoted(sql));
    EXPECT_EQ(result.status, 0) << result.output;
    return result.output;
}

// Keeps the state shared by the helpers: the first id an import can hand out, the path of the old
// database, and the progress values of the latest run.
class Version1UpdateTest : public StoreTest {
protected:
    // The readers and item classes are registered before the base class sets up the store. The id
    // sequence is read after that, while the store is still as the base class left it.
    void SetUp() override {
        // This runs for each test, which matters because one test puts an empty set of readers in
        // place.
        TRInstallVersion1UpdateReaders();
        // Refusals (already registered) are fine.
        TRItemRegisterClassOfType(TRItemTypeDirectionRoute, TRUserDirectionRoute::classObject());
        TRItemRegisterClassOfType(TRItemTypeDirectionSegment,
                                  TRMapDirectionSegmentAnnotation::classObject());
        TRItemRegisterClassOfType(TRItemTypeDirectionStep,
                                  TRMapDirectionStepAnnotation::classObject());
        StoreTest::SetUp();
        firstID_ = dao()->sequenceOfID(1);
    }

    // The 1.1 store of the fixture, changed by `extraSQL`, with its route
    // answers stored as the old release did (zlib-compressed XML).
    void writeOldStore(const std::string& extraSQL = "") {
        std::string folder = libraryPath("TervioDB");
        fs::create_directories(folder);
        oldDB_ = platform::paths::join(folder, "data.sdb");
        // The extra SQL goes into the same sqlite3 run after the fixture, so it can change or
        // delete fixture rows. It runs before the blobs below are inserted. Passing it as an
        // argument to '%s' keeps any percent sign or backslash in it from being interpreted by
        // printf.
        CommandResult made =
            runCommand("{ cat " + shellQuoted(fixturePath("v1_1.sql")) + "; printf '%s' " +
                       shellQuoted(extraSQL) + "; } | sqlite3 " + shellQuoted(oldDB_));
        ASSERT_EQ(made.status, 0) << made.output;
        // Both paths arrive on standard input separated by one newline, so neither may contain
        // one. Blob 1 is a readable route answer. Blob 2 is deliberately not zlib data, so a route
        // that refers to it cannot be decoded.
        runPython("import sqlite3, sys, zlib\n"
                  "path, xml = sys.stdin.read().split('\\n')\n"
                  "c = sqlite3.connect(path)\n"
                  "c.execute('INSERT INTO t_favourite_route_blob VALUES (1, ?)',\n"
                  "          (zlib.compress(open(xml, 'rb').read()),))\n"
                  "c.execute('INSERT INTO t_favourite_route_blob VALUES (2, ?)', (b'not zlib',))\n"
                  "c.commit()\n",
                  oldDB_ + "\n" + fixturePath("directions.xml"));
    }

    // Clearing first means progress_ describes one run, even when a test updates twice. The error
    // pointer may be null for tests that look at the result alone.
    bool runUpdate(KSError* error = nullptr) {
        progress_.clear();
        return dao()->version1UpdateWithTransactionOnProgress(
            [this](float rate) { progress_.push_back(rate); }, error);
    }

    // What the store holds, for comparing before and after a refused update.
    std::string storeSnapshot() {
        // The next id is part of the snapshot, so a refused update that used up ids would show
        // even with the row counts unchanged. The ifnull is needed because joining with NULL gives
        // NULL in SQLite and group_concat leaves NULLs out: a version row without a previous
        // version would vanish from the text.
        return KSFormat(
            "%llu %llu %llu %llu %@", (unsigned long long)countOf("SELECT count(*) FROM t_item"),
            (unsigned long long)countOf("SELECT max(id) FROM t_item"),
            (unsigned long long)countOf("SELECT count(*) FROM t_recent"),
            (unsigned long long)dao()->sequenceOfID(1),
            db()->queryString(
                    "SELECT group_concat(version || '/' || ifnull(previous, '-')) FROM t_version")
                .value_or(""));
    }

    // Counts direct children, which for an imported route are its steps.
    uint64_t childrenOf(uint64_t itemID) {
        return countOf(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %llu",
                                (unsigned long long)itemID));
    }

    // Next free id of sequence 1 before the import. Basing expected ids on it keeps the tests
    // independent of how many items a fresh store already holds.
    uint64_t firstID_ = 0;
    // Path of the old database before the update. Once the update has moved the folder aside, the
    // file has to be looked up through oldDataPath instead.
    std::string oldDB_;
    std::vector<float> progress_;
};

// Follows one complete import: the old file is raised to 1.2.2 in place, its rows are copied, and
// its folder is moved aside. The ids are worked out first, then all copied rows are compared as
// one text.
TEST_F(Version1UpdateTest, OldStoreIsBroughtTo122ThenImportedAndMovedAside) {
    writeOldStore();
    // Read before the update, because imported categories continue the order after the highest
    // index in the table: 'Trips' gets this value and 'Shops' the next one.
    int64_t firstOrder = dao()->maxOrderIndexOfTable("t_item") + 1;
    // Lower bound for the date given to a recent entry whose old date was zero.
    double before = platform::wallSeconds();
    KSError error;
    ASSERT_TRUE(dao()->needVersionUpdateFromV1());
    ASSERT_TRUE(runUpdate(&error)) << error.description();

    // The old folder moved aside with the success marker, its file at 1.2.2.
    EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioDB")));
    EXPECT_TRUE(KSFileExistAtPath(oldDataPath(".update_succeed")));
    EXPECT_FALSE(KSItemExistAtPath(oldDataPath(".update_failed")));
    // The second line of the expected output also proves an absence: the query asks for two table
    // names and gets t_gps_track alone, so t_offset does not exist. The final 1 is the show_on_map
    // column.
    EXPECT_EQ(sqliteCLI(oldDataPath("TervioDB/data.sdb"),
                        "SELECT version FROM update_flag; SELECT name FROM sqlite_master WHERE "
                        "name IN ('t_gps_track', 't_offset'); SELECT count(*) FROM "
                        "pragma_table_info('t_favourite_item') WHERE name = 'show_on_map';"),
              "1.2.2\nt_gps_track\n1\n");
    EXPECT_FALSE(dao()->needVersionUpdateFromV1());
    EXPECT_FALSE(dao()->needVersionUpdate());

    // Ids: categories c + S - 1, items one after another, a stored route's
    // steps right after it, skipped routes keeping their ids.
    uint64_t S = firstID_;
    // Categories take S and S + 1 and 'Bakery' S + 2, so 'Drive' is S + 3. With 4 steps in 'Drive'
    // and 2 in 'Walk', for example, 'Walk' would be S + 8 with steps S + 9 and S + 10. The two
    // skipped routes would use S + 11 and S + 12, one id each as they have no steps, and 'Transit'
    // would be S + 13.
    uint64_t drive = S + 3;
    uint64_t walk = drive + 1 + childrenOf(drive);
    uint64_t transit = walk + 1 + childrenOf(walk) + 2;
    uint64_t noRegion = transit + 1 + childrenOf(transit);
    // The child counts above come from the very store under test, so an import that lost all steps
    // would still give matching ids. Requiring more steps in 'Drive' than in 'Walk' rules that
    // out.
    EXPECT_GT(childrenOf(drive), childrenOf(walk));
    EXPECT_EQ(dao()->sequenceOfID(1), noRegion + 1);

    // Ids are printed relative to S, and the type filter leaves route steps out of the item list.
    // The '<' in the struct formats means little-endian without padding, so '<4dB' accepts exactly
    // 33 bytes and Python raises an error for a value of another length.
    std::string rows = pythonOverStore(KSFormat(
        "import struct\n"
        "c = sqlite3.connect(path)\n"
        "S = %llu\n"
        "for r in c.execute('SELECT id - ?, parent_id, order_idx, type, name, description, "
        "show_on_map, insert_date, update_date FROM t_item WHERE id >= ? AND type IN (1, 2, 20) "
        "ORDER BY id', (S, S)):\n"
        "    print(r)\n"
        "for r in c.execute('SELECT item_id - ?, type, latitude, longitude, coord_type FROM "
        "t_place WHERE item_id >= ? AND type = 30 ORDER BY item_id', (S, S)):\n"
        "    print(r)\n"
        "for i, v in c.execute('SELECT item_id - ?, value FROM t_property_lkp WHERE item_id >= ? "
        "AND property_id = 1 ORDER BY item_id', (S, S)):\n"
        "    print(i, v if v is None else struct.unpack('<4dB', v))\n"
        "for i, v in c.execute('SELECT item_id - ?, value FROM t_property_lkp WHERE item_id >= ? "
        "AND property_id = 220 AND item_id IN (SELECT id FROM t_item WHERE type = 20)', (S, S)):\n"
        "    print('mode', i, struct.unpack('<i', v)[0])\n"
        "print(c.execute('SELECT previous FROM t_version WHERE version = "
        "\"2.8.14\"').fetchone())\n",
        (unsigned long long)S));
    // Turns an absolute id into the offset from S that the queries print.
    auto id = [&](uint64_t itemID) { return int(itemID - S); };
    // The order indexes run 1, 2, 3, 6, 7 because the skipped routes leave their places empty
    // instead of closing the gap. An update date far in the future is kept as it was. 'No region'
    // has a property row whose value is NULL, hence None. The last line shows that the version
    // history records 1.1, the version the old store arrived with, and not the 1.2.2 it was raised
    // to on the way.
    std::string expected =
        KSFormat("(0, 1, %lld, 1, 'Trips', 'Summer', None, 1335859200.0, 1335859300.0)\n"
                 "(1, 1, %lld, 1, 'Shops', None, None, 1335859400.0, 1335859500.0)\n"
                 "(2, %llu, 1, 2, 'Bakery', 'Fresh bread', 1, 1335859600.0, 4000000000.0)\n"
                 "(%d, %llu, 2, 20, 'Drive', 'By car', 1, 1335859700.0, 1335859701.0)\n"
                 "(%d, %llu, 3, 20, 'Walk', None, 1, 1335859800.0, 1335859801.0)\n"
                 "(%d, %llu, 6, 20, 'Transit', None, 1, 1335860100.0, 1335860101.0)\n"
                 "(%d, %llu, 7, 2, 'No region', None, 1, 1335860200.0, 1335860201.0)\n"
                 "(2, 30, 47.6, 9.88, 0)\n(%d, 30, 47.5, 9.8, 0)\n"
                 "2 (47.59, 9.87, 47.61, 9.89, 1)\n%d None\n"
                 "mode %d 1\nmode %d 2\nmode %d 3\n('1.1',)\n",
                 (long long)firstOrder, (long long)firstOrder + 1, (unsigned long long)(S + 1),
                 id(drive), (unsigned long long)S, id(walk), (unsigned long long)S, id(transit),
                 (unsigned long long)S, id(noRegion), (unsigned long long)S, id(noRegion),
                 id(noRegion), id(drive), id(walk), id(transit));
    EXPECT_EQ(rows, expected);
    // A stored route's steps take the ids right after it.
    EXPECT_EQ(countOf(KSFormat("SELECT max(id) FROM t_item WHERE parent_id = %llu",
                               (unsigned long long)drive)),
              drive + childrenOf(drive));

    // Recents: the digits read as a UTC time; a zero date becomes now; an
    // empty text is dropped.
    std::string recents = pythonOverStore(KSFormat(
        "import calendar\n"
        "c = sqlite3.connect(path)\n"
        "for name, kind, date in c.execute('SELECT content, type, update_date FROM t_recent "
        "ORDER BY rowid'):\n"
        "    print(name, kind, date == calendar.timegm((2012, 5, 1, 8, 30, 15)) or date >= %f)\n",
        before));
    // The expected time is built with timegm, which takes its fields as UTC, so the comparison
    // does not depend on the time zone of the machine.
    EXPECT_EQ(recents, "Lindenberg 1 True\nNowhere 1 True\n");

    // Has to be an ASSERT, since back() on an empty vector is undefined. The sorted check allows
    // repeated values but no step backwards.
    ASSERT_FALSE(progress_.empty());
    EXPECT_FLOAT_EQ(progress_.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
}

// Callers without a progress panel (a package import, a restore, a start
// without a screen) pass no progress block: nothing is reported and the
// update runs as it does with one.
TEST_F(Version1UpdateTest, UpdateWithoutAProgressBlockImportsAllTheSame) {
    // Pairs a label for failure messages with one way of starting the update, so both entry points
    // go through the same checks.
    struct Case {
        const char* name;
        std::function<bool(KSError*)> run;
    } cases[] = {
        {"the update itself",
         [&](KSError* e) { return dao()->version1UpdateWithTransactionOnProgress({}, e); }},
        {"through the upgrade driver",
         [&](KSError* e) {
             // Both callbacks are passed empty here, so the driver has to manage without either of
             // them.
             return dao()->versionUpdateWithTransactionForImportOnProgressAlertBlock(false, {}, {},
                                                                                    e);
         }},
    };
    std::vector<uint64_t> added;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old store must be written again for each case because the run before moved it aside.
        // The second import lands in a store that already holds the items of the first, which is
        // why the number of added items is compared and not the total.
        writeOldStore();
        uint64_t before = countOf("SELECT count(*) FROM t_item");
        KSError error;
        ASSERT_TRUE(c.run(&error)) << error.description();
        EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioDB")));
        EXPECT_TRUE(KSFileExistAtPath(oldDataPath(".update_succeed")));
        added.push_back(countOf("SELECT count(*) FROM t_item") - before);
    }
    // Both runs bring the whole old store: its categories, places and the
    // steps of its routes.
    ASSERT_EQ(added.size(), 2u);
    // The fixture gives seven items before any steps are counted: two categories, 'Bakery', three
    // routes and 'No region'. The bound therefore does not depend on how many steps the route
    // answer has.
    EXPECT_GT(added[0], 5u);
    EXPECT_EQ(added[1], added[0]);
}

// A recorded track takes its points from the KML file, and its times from the t_gps_track row. One
// of the two tracks has no file, which shows that such an item is passed over without failing the
// import.
TEST_F(Version1UpdateTest, RecordedTrackBecomesATrackPathFromItsKMLFile) {
    // Starts from version 1.2.0 with the track table already present. For items of type 6,
    // route_blob_id holds the id of a t_gps_track row: 'Lost walk' points to row 2 and the absent
    // gone.kml, 'Morning walk' to row 1 and walk.kml. The lost one comes first so that its effect
    // on the next id can be seen.
    writeOldStore(
        "UPDATE update_flag SET version = '1.2.0';"
        "CREATE TABLE t_gps_track (id INTEGER PRIMARY KEY ASC, start_time double, end_time "
        "double, distance_meter INTEGER, point_count INTEGER, file_name text, insert_date double, "
        "update_date double);"
        "INSERT INTO t_gps_track VALUES (1, 1335859200.5, 1335860400.5, 2200, 3, "
        "'tracks/walk.kml', 0, 0);"
        "INSERT INTO t_gps_track VALUES (2, 1, 2, 0, 0, 'tracks/gone.kml', 0, 0);"
        "DELETE FROM t_favourite_item;"
        "INSERT INTO t_favourite_item (id, type, order_idx, name, description, insert_date, "
        "update_date, category_id, route_blob_id) VALUES "
        "(1, 6, 1, 'Lost walk', NULL, 1335860500, 1335860501, 1, 2),"
        "(2, 6, 2, 'Morning walk', 'Hills', 1335860600, 1335860601, 1, 1);");
    // The track file as another program writes KML from a GPS log.
    std::string tracks = libraryPath("TervioFile/tracks");
    fs::create_directories(tracks);
    // The stream is a temporary, so it is flushed and closed at the end of this statement. The
    // converter started below needs the complete file.
    std::ofstream(testHome() + "/walk.gpx")
        << "<?xml version=\"1.0\"?>\n"
           "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><name>Morning walk</name><trkseg>"
           "<trkpt lat=\"47.60\" lon=\"9.88\"><time>2012-05-01T08:00:00Z</time></trkpt>"
           "<trkpt lat=\"47.61\" lon=\"9.89\"><time>2012-05-01T08:10:00Z</time></trkpt>"
           "<trkpt lat=\"47.62\" lon=\"9.90\"><time>2012-05-01T08:20:00Z</time></trkpt>"
           "</trkseg></trk></gpx>\n";
    // The last argument selects the tracks layer of the GPX file, so the KML holds the track as a
    // line and not its single points.
    CommandResult converted = runCommand("ogr2ogr -f KML " + shellQuoted(tracks + "/walk.kml") +
                                         " " + shellQuoted(testHome() + "/walk.gpx") + " tracks");
    ASSERT_EQ(converted.status, 0) << converted.output;

    KSError error;
    ASSERT_TRUE(runUpdate(&error)) << error.description();
    EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioFile")));
    EXPECT_TRUE(KSFileExistAtPath(oldDataPath("TervioFile/tracks/walk.kml")));

    // The track whose file is gone is skipped; its id stays unused.
    uint64_t trackID = firstID_ + 3;
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 10"), 1u);
    EXPECT_EQ(dao()->sequenceOfID(1), trackID + 1);
    auto item = dao()->itemOfIDWithDetail(trackID, true, &error);
    // The cast gives null both when no item was loaded and when it has another class. The ASSERT
    // stops the test before the pointer is used.
    auto track = std::dynamic_pointer_cast<TRUserTrackPath>(item);
    ASSERT_TRUE(track) << error.description();
    EXPECT_EQ(track->title(), "Morning walk");
    EXPECT_EQ(track->subtitle(), "Hills");
    EXPECT_EQ(track->creator(), "com.kesora.Tervio");
    EXPECT_TRUE(track->isShowOnMap());
    // Old category 1 becomes 1 + firstID_ - 1, which is firstID_ itself.
    EXPECT_EQ(dao()->parentIDOfItemID(trackID), firstID_);
    ASSERT_TRUE(track->coordinateList());
    EXPECT_EQ(track->coordinateList()->count(), 3u);
    // The first GPX point is at 08:00:00 UTC, which is 1335859200, while the table row says
    // 1335859200.5. The half second shows that the times come from the row.
    EXPECT_DOUBLE_EQ(track->timestampStart(), 1335859200.5);
    EXPECT_DOUBLE_EQ(track->timestampEnd(), 1335860400.5);
}

// The stored name '../walk.kml' resolves to a file beside TervioFile. The item is skipped like one
// whose file is missing, and the update as a whole still succeeds.
TEST_F(Version1UpdateTest, TrackFileNameLeadingOutOfTheDataFolderIsSkipped) {
    writeOldStore(
        "UPDATE update_flag SET version = '1.2.0';"
        "CREATE TABLE t_gps_track (id INTEGER PRIMARY KEY ASC, start_time double, end_time "
        "double, distance_meter INTEGER, point_count INTEGER, file_name text, insert_date double, "
        "update_date double);"
        "INSERT INTO t_gps_track VALUES (1, 1, 2, 0, 2, '../walk.kml', 0, 0);"
        "DELETE FROM t_favourite_item;"
        "INSERT INTO t_favourite_item (id, type, order_idx, name, description, insert_date, "
        "update_date, category_id, route_blob_id) VALUES "
        "(1, 6, 1, 'Outside walk', NULL, 1335860500, 1335860501, 1, 1);");
    // A readable track file sits just outside the data folder.
    fs::create_directories(libraryPath("TervioFile"));
    std::ofstream(testHome() + "/walk.gpx")
        << "<?xml version=\"1.0\"?>\n"
           "<gpx version=\"1.1\" creator=\"t\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
           "<trk><name>Outside walk</name><trkseg>"
           "<trkpt lat=\"47.60\" lon=\"9.88\"></trkpt>"
           "<trkpt lat=\"47.61\" lon=\"9.89\"></trkpt>"
           "</trkseg></trk></gpx>\n";
    // Written into the library folder itself, exactly where the stored name leads, so the absence
    // of a track item cannot be put down to a missing file.
    CommandResult converted = runCommand("ogr2ogr -f KML " + shellQuoted(libraryPath("walk.kml")) +
                                         " " + shellQuoted(testHome() + "/walk.gpx") + " tracks");
    ASSERT_EQ(converted.status, 0) << converted.output;

    KSError error;
    ASSERT_TRUE(runUpdate(&error)) << error.description();
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 10"), 0u);
}

TEST_F(Version1UpdateTest, RefusedOrEmptyImportsLeaveTheStoreAsItWas) {
    // The succeeds flag decides three expectations at once: the return value, whether an error is
    // set, and which marker file is left.
    struct Case {
        const char* name;
        const char* extraSQL;
        bool succeeds;
    };
    // A refused item fails the whole import, although the rest of the fixture could be copied.
    // This differs from a track whose named file is gone, which is merely skipped. In the last
    // case there is nothing to convert, so it counts as a success that adds no rows.
    const Case cases[] = {
        {"an item of an unknown old type",
         "INSERT INTO t_favourite_item (id, type, category_id) "
         "VALUES (9, 7, 1);",
         false},
        {"a track without a file name",
         "INSERT INTO t_favourite_item (id, type, category_id) VALUES (9, 6, 1);", false},
        {"no version row", "DELETE FROM update_flag;", false},
        {"a store of the 2.0 model already", "UPDATE update_flag SET version = '2.0.0';", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Removes the moved files and marker of the previous case, which would otherwise satisfy
        // the checks below. The overload with an error code does not throw.
        fs::remove_all(TRUserDataDAO::libraryFolderPath() + "/.olddata", ignored);
        writeOldStore(c.extraSQL);
        std::string before = storeSnapshot();
        KSError error;
        EXPECT_EQ(runUpdate(&error), c.succeeds);
        EXPECT_EQ(bool(error), !c.succeeds);
        // Equality here covers the id sequence too, so ids handed out before a failure must have
        // been given back.
        EXPECT_EQ(storeSnapshot(), before);
        // The old folder is moved aside even after a refusal. This is what stops the update from
        // being asked for again at the next start.
        EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioDB")));
        EXPECT_TRUE(KSFileExistAtPath(oldDataPath("TervioDB/data.sdb")));
        EXPECT_TRUE(
            KSFileExistAtPath(oldDataPath(c.succeeds ? ".update_succeed" : ".update_failed")));
        EXPECT_FALSE(dao()->needVersionUpdateFromV1());
        // A transaction left open would carry over into the next case of the loop.
        EXPECT_FALSE(dao()->inTransaction());
    }
}

// Covers two incomplete layouts in turn: first the file folder alone, then a database folder with
// no data.sdb in it. Both count as success and leave the store unchanged, but only the second ends
// the request for an update.
TEST_F(Version1UpdateTest, WithoutTheOldDatabaseNothingIsImported) {
    // A lone file folder stays, and keeps asking for the update.
    fs::create_directories(libraryPath("TervioFile"));
    std::string before = storeSnapshot();
    EXPECT_TRUE(dao()->needVersionUpdateFromV1());
    // Run twice to show that the first run changes nothing that would alter the outcome of the
    // second.
    EXPECT_TRUE(runUpdate());
    EXPECT_TRUE(runUpdate());
    EXPECT_TRUE(dao()->needVersionUpdateFromV1());
    EXPECT_TRUE(KSDirectoryExistAtPath(libraryPath("TervioFile")));
    EXPECT_FALSE(KSItemExistAtPath(oldDataPath()));
    EXPECT_EQ(storeSnapshot(), before);

    // A database folder without its file takes both folders with it.
    fs::create_directories(libraryPath("TervioDB"));
    EXPECT_TRUE(runUpdate());
    EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioDB")));
    EXPECT_FALSE(KSItemExistAtPath(libraryPath("TervioFile")));
    EXPECT_FALSE(dao()->needVersionUpdateFromV1());
    EXPECT_EQ(storeSnapshot(), before);
}

// Unlike a refused import, an update without readers leaves the old store where it is and keeps
// asking, so it can still be done once readers are installed.
TEST_F(Version1UpdateTest, WithoutItsReadersTheUpdateWaitsUntouched) {
    writeOldStore();
    TRUserDataDAOSetVersion1Readers({});
    std::string before = storeSnapshot();
    KSError error;
    EXPECT_FALSE(runUpdate(&error));
    EXPECT_TRUE(error);
    // Still 1.1, so the missing readers were noticed before the old file was raised to 1.2.2.
    EXPECT_EQ(sqliteCLI(oldDB_, "SELECT version FROM update_flag;"), "1.1\n");
    EXPECT_FALSE(KSItemExistAtPath(oldDataPath()));
    EXPECT_EQ(storeSnapshot(), before);
    EXPECT_TRUE(dao()->needVersionUpdateFromV1());
}

// The old release's offline map file (a tile database written by GDAL)
// joins the user's maps, its file copied into the store's folder.
TEST_F(Version1UpdateTest, OfflineMapFileBecomesAMapItemWithItsOwnCopy) {
    TRMapRegisterTiledMapItemClasses();
    std::string home = testHome();
    // Writes a 16 by 16 binary PPM: a short header followed by 16 * 16 * 3 = 768 bytes. The
    // largest colour value is 15 * 16 = 240, which fits into a byte.
    runPython("import sys\n"
              "pix = bytes(v for y in range(16) for x in range(16) for v in (x * 16, y * 16, 9))\n"
              "open(sys.stdin.read().strip(), 'wb').write(b'P6 16 16 255\\n' + pix)\n",
              home + "/in.ppm");
    std::string mbtiles = home + "/Old Map.mbtiles";
    // A PPM has no position on the map, so the first step assigns one, with the upper left corner
    // at 10 east, 50 north and the lower right at 11 east, 49 north. The second step turns the
    // result into tiles. The space in the target name is why that path is quoted, and its stem
    // reappears as the item's name.
    CommandResult made =
        runCommand("gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr 10 50 11 49 " + home +
                   "/in.ppm " + home + "/in.tif && gdal_translate -q -of MBTILES " + home +
                   "/in.tif " + shellQuoted(mbtiles));
    ASSERT_EQ(made.status, 0) << made.output;
    platform::UserDefaults::standard().setString(TRSettingsKeys::kOfflineMapFilePath, mbtiles);
    platform::UserDefaults::standard().setString(TRSettingsKeys::kOfflineMapHide,
                                                 std::string("YES"));
    // Dropped after the defaults are written, so that the update works with settings that include
    // them.
    TRSettingsDAO::resetSharedDAOForTesting();
    writeOldStore();

    KSError error;
    ASSERT_TRUE(runUpdate(&error)) << error.description();
    EXPECT_FLOAT_EQ(progress_.back(), 1.0f);
    // The map comes last, after the copied categories, below the user root.
    uint64_t mapID = countOf("SELECT max(id) FROM t_item");
    // The expected order index is one more than the highest among the other children of the user
    // root, leaving out the map's own row.
    uint64_t order =
        countOf(KSFormat("SELECT max(order_idx) + 1 FROM t_item WHERE parent_id = 1 AND id != %llu",
                         (unsigned long long)mapID));
    // The hide setting shows up as show_on_map 0, and the map must have exactly one t_tiled_map
    // row with a positive zorder.
    EXPECT_EQ(pythonOverStore(KSFormat(
                  "c = sqlite3.connect(path)\n"
                  "print(c.execute('SELECT parent_id, order_idx, type, name, show_on_map FROM "
                  "t_item WHERE id = %llu').fetchone())\n"
                  "print(c.execute('SELECT count(*) FROM t_tiled_map WHERE item_id = %llu AND "
                  "zorder > 0').fetchone())\n",
                  (unsigned long long)mapID, (unsigned long long)mapID)),
              KSFormat("(1, %llu, 40, 'Old Map', 0)\n(1,)\n", (unsigned long long)order));
    std::string copy = folder().itemFilePathOfID(mapID);
    // Checked first, so that the comparison below cannot succeed between two empty texts.
    EXPECT_FALSE(readFile(copy).empty());
    EXPECT_EQ(readFile(copy), readFile(mbtiles));
    // The user's file is copied and not moved, so the original must still be there.
    EXPECT_TRUE(KSFileExistAtPath(mbtiles));
    // Drops the shared settings object again so that the one used here does not stay around for
    // later tests.
    TRSettingsDAO::resetSharedDAOForTesting();
}

} // namespace
