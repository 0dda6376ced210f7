/*
 * Checks the track recovery store from both sides: points written through TRGPSTrackRecoveryDAO
 * are read from the file by python or the sqlite3 tool, and files prepared by hand are opened
 * through the DAO. Reading with a second program keeps a mistake shared by the DAO's writing and
 * reading from going unnoticed. Several tests drop the DAO and open the same path again to show
 * that the data reached the disk. Tests that loop over cases reuse one path, so they delete its
 * folder at the start of each round.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackRecoveryDAO.h"
#include "platform/Console.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

using tervio::test::readFile;
using tervio::test::runCommand;
using tervio::test::runPython;
using tervio::test::shellQuoted;
using tervio::test::testHome;
using tervio::test::writeFileMakingFolders;

namespace {

namespace fs = std::filesystem;

// Runs python3 with sqlite3 on the database; `code` sees it as `db`.
std::string recoveryPython(const std::string& path, const std::string& code) {
    // The path travels on standard input, so it needs no quoting inside the code. Code that
    // inserts rows must call db.commit() itself, since python's sqlite3 opens a transaction for
    // them and drops it when the connection closes.
    return runPython("import sqlite3, sys\ndb = sqlite3.connect(sys.stdin.read())\n" + code, path);
}

// Gives one python tuple per line, such as "(1.0, 2.0, 3.0, 4.0)", and an empty string for a table
// without rows. Whole numbers show as 3.0 because a column declared Double stores them as reals.
std::string recoveryRows(const std::string& path) {
    return recoveryPython(path, "for r in db.execute('SELECT latitude, longitude, altitude, "
                                "timestamp FROM t_track_data ORDER BY rowid'): print(r)\n");
}

// `type` only states which datum `lat` and `lng` are in; nothing is converted here.
TRCoordinate4D recoveryPoint(double lat, double lng, float alt, double time,
                             TRCoordinateType type = TRCoordinateTypeReal) {
    TRCoordinate4D p;
    p.latlng = {lat, lng};
    p.type = type;
    p.altitude = alt;
    p.timestamp = time;
    return p;
}

class TrackRecoveryStore : public testing::Test {
protected:
    void SetUp() override {
        KSFileLog::setApplicationErrorLog(
            std::make_shared<KSFileLog>(platform::paths::join(testHome(), "error.log")));
        // The sink holds its own reference to the list instead of `this`, so it stays valid after
        // the fixture is gone, as no TearDown removes it.
        auto lines = log_;
        platform::setConsoleSink([lines](const std::string& line) { lines->push_back(line); });
    }
    // Searches everything caught so far and leaves it in place, so a test that runs several cases
    // has to clear `log_` between them.
    bool logged(const std::string& text) const {
        for (const auto& line : *log_)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Returns full paths in no particular order. The folder must exist, since directory_iterator
    // throws otherwise.
    std::vector<std::string> brokenFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path()))
            if (e.path().filename().string().rfind("track_recovery.sdb.broken-", 0) == 0)
                names.push_back(e.path().string());
        return names;
    }

    std::string path_ = TRGPSTrackRecoveryDAO::defaultDatabasePath();
    std::shared_ptr<std::vector<std::string>> log_ = std::make_shared<std::vector<std::string>>();
};

} // namespace

TEST_F(TrackRecoveryStore, NewStoreHasExactlyTheSchemaAndOneVersionRow) {
    EXPECT_EQ(path_, platform::paths::join(platform::paths::library(),
                                           "com.kesora.tervio/database/track_recovery.sdb"));
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    EXPECT_TRUE(dao->ready());
    EXPECT_FALSE(dao->hasData());

    // The match is on the exact text of the CREATE statements, so even a change of spacing or
    // column case in the schema fails here.
    auto schema = runCommand("sqlite3 " + shellQuoted(path_) + " .schema");
    EXPECT_EQ(schema.status, 0);
    EXPECT_EQ(schema.output, "CREATE TABLE t_track_data(latitude Double, longitude Double, "
                             "altitude Double, timestamp Double);\n"
                             "CREATE TABLE t_version(version INTEGER, update_date REAL);\n");
    // Expects a single row with version 2. The date is text although its column is REAL: SQLite
    // keeps a string that doesn't look like a number as it is, so the regular expression gets a
    // string to match.
    EXPECT_EQ(recoveryPython(path_,
                             "import re\n"
                             "rows = db.execute('SELECT version, update_date FROM "
                             "t_version').fetchall()\n"
                             "print(len(rows), rows[0][0], bool(re.fullmatch("
                             "r'\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d', rows[0][1])))\n"),
              "1 2 True\n");
    // The rollback journal, not write-ahead logging: header bytes 18 and 19.
    std::string bytes = readFile(path_);
    // Stops the test before bytes 18 and 19 are read from a file too short to have them. Each of
    // the two is 1 for the rollback journal and 2 for write-ahead logging.
    ASSERT_GT(bytes.size(), 20u);
    EXPECT_EQ(bytes[18], 1);
    EXPECT_EQ(bytes[19], 1);
}

// Together the cases show that the points table decides. Where t_track_data is present nothing is
// added, not even t_version; where it is missing, both tables are created and foreign ones are
// left alone.
TEST_F(TrackRecoveryStore, ExistingFilesOpen) {
    struct Case {
        const char* name;
        const char* make;   // python run on the path before opening; "" leaves a zero-length file
        const char* tables; // the tables afterwards, as python prints them
        // The points afterwards, in the form recoveryRows() prints them.
        const char* rows;
    } cases[] = {
        {"zero-length file gets the schema", "", "[('t_track_data',), ('t_version',)]\n", ""},
        {"store with points is untouched",
         "db.execute('CREATE TABLE t_track_data(latitude Double, longitude Double, altitude "
         "Double, timestamp Double)')\n"
         "db.execute('INSERT INTO t_track_data VALUES(1.5, 2.5, 3, 4), (5, 6, -100000, 8)')\n"
         "db.commit()\n",
         "[('t_track_data',)]\n", "(1.5, 2.5, 3.0, 4.0)\n(5.0, 6.0, -100000.0, 8.0)\n"},
        {"other database keeps its table and gains the points table",
         "db.execute('CREATE TABLE t_other(a)')\ndb.execute(\"INSERT INTO t_other VALUES('x')\")\n"
         "db.commit()\n",
         "[('t_other',), ('t_track_data',), ('t_version',)]\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(path_).parent_path());
        // SQLite takes a zero-length file for an empty database, so the python code of a case can
        // create its tables in it.
        writeFileMakingFolders(path_, "");
        if (*c.make)
            recoveryPython(path_, c.make);
        auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
        ASSERT_TRUE(dao);
        EXPECT_TRUE(dao->ready());
        EXPECT_EQ(recoveryPython(path_, "print(db.execute(\"SELECT name FROM sqlite_master "
                                        "WHERE type='table' ORDER BY name\").fetchall())\n"),
                  c.tables);
        EXPECT_EQ(recoveryRows(path_), c.rows);
        // A file moved aside and replaced by a fresh store would also be ready and have the right
        // tables, so this check is what shows that the existing file itself was used.
        EXPECT_TRUE(brokenFiles().empty());
        // The case is picked by the word "other" in its name; renaming it would silently skip this
        // check.
        if (std::string(c.name).find("other") != std::string::npos)
            EXPECT_EQ(
                recoveryPython(path_, "print(db.execute('SELECT a FROM t_other').fetchall())"),
                "[('x',)]\n");
        dao.reset();
    }
}

TEST_F(TrackRecoveryStore, PointsAreStoredInWGS84AndReadBackInOrder) {
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    // A point in Beijing given in the China offset datum.
    TRLocationCoordinate gcj{39.915, 116.404};
    TRLocationCoordinate wgs = TRCoordinateGCJ02ToWGS84(gcj);
    // Guards the comparison below: if the two datums gave nearly the same longitude here, a store
    // that skipped the conversion could pass.
    ASSERT_GT(std::abs(wgs.longitude - gcj.longitude), 0.001);
    ASSERT_TRUE(dao->addCoordinate4D(
        recoveryPoint(gcj.latitude, gcj.longitude, 44.25f, 1000.5, TRCoordinateTypeGCJ02)));
    ASSERT_TRUE(dao->addCoordinate4D(recoveryPoint(-33.5, 151.25, TRCoordinateAltitudeNone, 1001)));
    // 0.1f has no exact binary form and becomes about 0.1000000015 as a double, so this point
    // shows whether the altitude keeps its float value through the database.
    ASSERT_TRUE(dao->addCoordinate4D(recoveryPoint(10, 20, 0.1f, 1002)));
    EXPECT_TRUE(dao->hasData());

    // %a prints a double in hexadecimal without rounding and float.fromhex reads the same value
    // back, so the comparisons are exact. The middle point, which has no altitude, must be stored
    // as -100000.
    EXPECT_EQ(
        recoveryPython(path_, KSFormat("rows = db.execute('SELECT latitude, longitude, "
                                       "altitude FROM t_track_data ORDER BY rowid').fetchall()\n"
                                       "print(rows[0][0] == float.fromhex('%a'), "
                                       "rows[0][1] == float.fromhex('%a'))\n"
                                       "print(rows[1][2], rows[2][2] == float.fromhex('%a'))\n",
                                       wgs.latitude, wgs.longitude, double(0.1f))),
        "True True\n-100000.0 True\n");

    auto list = dao->coordinateList();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), 3u);
    // One list has one coordinate type. The first point was handed over in the offset datum, yet
    // the list is marked real because the stored values were already converted.
    EXPECT_EQ(list->recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_EQ(list->dimension(), TRCoordinateListDimension4D);
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryLine);
    EXPECT_EQ(list->recordCoordinates()[0], wgs);
    EXPECT_EQ(list->recordCoordinates()[1], (TRLocationCoordinate{-33.5, 151.25}));
    EXPECT_EQ(list->altitudes()[0], 44.25f);
    EXPECT_EQ(list->altitudes()[1], TRCoordinateAltitudeNone);
    EXPECT_EQ(list->altitudes()[2], 0.1f);
    EXPECT_EQ(list->timestamps()[0], 1000.5);
    EXPECT_EQ(list->timestamps()[2], 1002);

    // The last point goes; a fresh store over the same file sees the rest.
    EXPECT_TRUE(dao->removeLastAddedCoordinate());
    dao.reset();
    dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    list = dao->coordinateList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    // Of the times 1000.5, 1001 and 1002 the last must be gone, so index 1 now holds the final
    // point.
    EXPECT_EQ(list->timestamps()[1], 1001);

    EXPECT_TRUE(dao->clearAllData());
    EXPECT_FALSE(dao->hasData());
    // A store without points answers with null and not with an empty list, so callers have to
    // check before using the result.
    EXPECT_EQ(dao->coordinateList(), nullptr);
}

// Having nothing to do counts as success: removing from an empty table, adding a null list and
// adding a list without points each return true and leave the table empty.
TEST_F(TrackRecoveryStore, EmptyTableAndEmptyLists) {
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    EXPECT_EQ(dao->coordinateList(), nullptr);
    EXPECT_TRUE(dao->removeLastAddedCoordinate());
    EXPECT_TRUE(dao->addCoordinateList(nullptr));
    TRCoordinateList empty(4, TRCoordinateListDimension4D, TRCoordinateListGeometryLine);
    EXPECT_TRUE(dao->addCoordinateList(&empty));
    EXPECT_FALSE(dao->hasData());
    EXPECT_EQ(recoveryRows(path_), "");
}

TEST_F(TrackRecoveryStore, ListIsAddedInOneGoConvertedToWGS84) {
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    TRLocationCoordinate points[] = {{39.9, 116.3}, {39.91, 116.31}};
    float altitudes[] = {1, 2};
    double times[] = {10, 11};
    // The datum is given once for the whole list, so the loop below checks that each point was
    // converted and not just the first. It also checks the times, which shows that the order was
    // kept.
    TRCoordinateList list(points, TRCoordinateTypeGCJ02, altitudes, times,
                          TRCoordinateListGeometryLine, 2);
    ASSERT_TRUE(dao->addCoordinateList(&list));
    auto back = dao->coordinateList();
    ASSERT_TRUE(back);
    ASSERT_EQ(back->count(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(back->recordCoordinates()[i], TRCoordinateGCJ02ToWGS84(points[i]));
        EXPECT_EQ(back->timestamps()[i], times[i]);
    }
}

// The id of the stored track is made once, kept across openings, and goes
// with the points when the store is emptied; a store never asked for one
// keeps its tables as they were.
TEST_F(TrackRecoveryStore, TheSessionIdLastsUntilThePointsAreCleared) {
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    ASSERT_TRUE(dao->addCoordinate4D(recoveryPoint(47, 11, 500, 10)));
    const std::string tables = "print(sorted(r[0] for r in db.execute(\"SELECT name FROM "
                               "sqlite_master WHERE type = 'table'\")))\n";
    // Asked before the first sessionGUID() call, so t_track_session must not exist yet; adding a
    // point alone doesn't create it.
    EXPECT_EQ(recoveryPython(path_, tables), "['t_track_data', 't_version']\n");

    std::string session = dao->sessionGUID();
    // The text form of a GUID is 32 hexadecimal digits and 4 hyphens, 36 characters.
    EXPECT_EQ(session.size(), 36u) << session;
    EXPECT_EQ(dao->sessionGUID(), session);
    dao.reset();
    dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    EXPECT_EQ(dao->sessionGUID(), session);
    // The list must hold exactly one row, so neither the repeated call nor the reopening may have
    // added another.
    EXPECT_EQ(recoveryPython(path_, "print(db.execute('SELECT guid FROM "
                                    "t_track_session').fetchall())\n"),
              "[('" + session + "',)]\n");

    ASSERT_TRUE(dao->clearAllData());
    // Both counts need their tables to exist, so this also shows that clearing deletes the rows
    // and keeps the tables.
    EXPECT_EQ(recoveryPython(path_,
                             "print(db.execute('SELECT count(*) FROM t_track_data').fetchone()"
                             "[0], db.execute('SELECT count(*) FROM "
                             "t_track_session').fetchone()[0])\n"),
              "0 0\n");
    std::string next = dao->sessionGUID();
    EXPECT_EQ(next.size(), 36u);
    EXPECT_NE(next, session);
}

// The older columns have no declared type, so SQLite stores 3 as an integer and 40.5 as a real,
// and the import has to read both kinds. A table without a time column must give 0 for each
// timestamp.
TEST_F(TrackRecoveryStore, OlderStoreIsImported) {
    struct Case {
        const char* name;
        const char* table;
        const char* rows;
    } cases[] = {
        {"with time", "t_track_point(latitude, longitude, altitude, time)",
         "(1, 2, 3, 40.5), (4, 5, -100000, 41)"},
        {"without time", "t_track_point(latitude, longitude, altitude)", "(1, 2, 3), (4, 5, 6)"},
    };
    const std::string older = TRGPSTrackRecoveryDAO::version1DatabasePath();
    EXPECT_EQ(older,
              platform::paths::join(platform::paths::library(), "TervioDB/track_path_temp.sdb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders go: points imported in the previous round would otherwise still be in the
        // new store, and the older file would make needVersionUpdate() true before this case has
        // written its own.
        fs::remove_all(fs::path(path_).parent_path());
        fs::remove_all(fs::path(older).parent_path());
        EXPECT_FALSE(TRGPSTrackRecoveryDAO::needVersionUpdate());
        writeFileMakingFolders(older, "");
        recoveryPython(older, KSFormat("db.execute('CREATE TABLE %s')\n"
                                       "db.execute('INSERT INTO t_track_point VALUES %s')\n"
                                       "db.commit()\n",
                                       c.table, c.rows));
        EXPECT_TRUE(TRGPSTrackRecoveryDAO::needVersionUpdate());
        // Opening the new store is all it takes to import; the points are expected right after it,
        // with no further call.
        auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
        ASSERT_TRUE(dao);
        auto list = dao->coordinateList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->count(), 2u);
        EXPECT_EQ(list->recordCoordinates()[1], (TRLocationCoordinate{4, 5}));
        EXPECT_EQ(list->altitudes()[0], 3.0f);
        // Chooses the expected times by the case's name, so the name has to stay in step with the
        // table it describes.
        bool hasTime = std::string(c.name) == "with time";
        EXPECT_EQ(list->timestamps()[0], hasTime ? 40.5 : 0);
        EXPECT_EQ(list->timestamps()[1], hasTime ? 41 : 0);
        // The older file stays where it is.
        EXPECT_TRUE(fs::exists(older));
    }
}

TEST_F(TrackRecoveryStore, UnreadableFileIsMovedAsideAndRecordingGoesOn) {
    struct Case {
        const char* name;
        std::string content;
        bool withJournal;
    } cases[] = {
        {"garbage text", std::string(3000, 'g'), false},
        {"garbage with a journal beside it", "not a database at all\n", true},
        {"database header with nothing after it",
         std::string("SQLite format 3\0", 16) + std::string(84, '\x01') + std::string(200, '\xff'),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(path_).parent_path());
        writeFileMakingFolders(path_, c.content);
        if (c.withJournal)
            writeFileMakingFolders(path_ + "-journal", std::string(600, 'j'));
        auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
        ASSERT_TRUE(dao);
        EXPECT_TRUE(dao->ready());
        EXPECT_TRUE(logged("could not be read, moved aside to"));

        std::vector<std::string> aside = brokenFiles();
        // More than one file may have been moved. Sorting puts a name ahead of any longer one that
        // starts with it, so the database comes before a companion named after it with a suffix.
        std::sort(aside.begin(), aside.end());
        ASSERT_FALSE(aside.empty());
        // The unreadable file must survive byte for byte, as it may be all that is left of a
        // track.
        EXPECT_EQ(readFile(aside[0]), c.content);
        // No journal of the broken file is left for the fresh store to play.
        EXPECT_FALSE(fs::exists(path_ + "-journal"));

        // Being ready is not enough: the replacement has to accept a point, hold just that one and
        // pass SQLite's own integrity check.
        ASSERT_TRUE(dao->addCoordinate4D(recoveryPoint(1, 2, 3, 4)));
        EXPECT_EQ(recoveryRows(path_), "(1.0, 2.0, 3.0, 4.0)\n");
        EXPECT_EQ(
            recoveryPython(path_, "print(db.execute('PRAGMA integrity_check').fetchone()[0])"),
            "ok\n");
        // Without this the message from one case would satisfy the check for it in the next.
        log_->clear();
    }
}

TEST_F(TrackRecoveryStore, DirectoryInThePlaceOfTheFileIsMovedAside) {
    // Makes a directory at the database path itself, which SQLite can't open as a file. The whole
    // directory has to be moved with its contents, and a working store must take its place.
    fs::create_directories(path_);
    writeFileMakingFolders(path_ + "/inside", "kept");
    auto dao = TRGPSTrackRecoveryDAO::initWithDBFileAtPath(path_);
    ASSERT_TRUE(dao);
    std::vector<std::string> aside = brokenFiles();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0] + "/inside"), "kept");
    EXPECT_TRUE(dao->addCoordinate4D(recoveryPoint(1, 2, 3, 4)));
}
