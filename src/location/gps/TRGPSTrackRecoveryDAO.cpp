/*
 * Stores the points of a running recording as rows of an SQLite file and reads them back in order.
 * Opening is a chain: the file is prepared, a connection is opened and checked, unreadable content
 * is renamed aside and replaced by a fresh file, missing tables are made and an older store is
 * imported. Only then is _ready set, and the methods for points and the session refuse to work
 * before that. Writes of more than one statement run in a transaction that is rolled back when one
 * of them fails.
 */
#include "location/gps/TRGPSTrackRecoveryDAO.h"

#include <sqlite3.h>

#include <ctime>

#include "foundation/files/KSFileSync.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringBuilding.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"

namespace {

constexpr const char* kRecoveryTrackTable = "t_track_data";
constexpr const char* kRecoveryVersionTable = "t_version";
constexpr int32_t kRecoveryStoreVersion = 2;
// Made on first use only, so a store nobody saved from keeps the first
// version's tables exactly.
constexpr const char* kRecoverySessionTable = "t_track_session";
// How long a point waits for another connection's lock before it counts as
// not stored: longer than any transaction of ours or of a reader.
constexpr int kRecoveryBusyTimeoutMilliseconds = 5000;

// Reads the whole schema and then runs SQLite's quick check, which answers the single text "ok"
// for a sound file. No text or another one counts as unreadable.
bool recoveryReadsAsDatabase(KSSqliteDatabase& db) {
    auto rs = db.executeQuery("SELECT name, sql FROM sqlite_master");
    if (!rs)
        return false;
    // Stepping is what makes SQLite read the schema rows. The loop also ends on a failure, so the
    // error state after it tells a damaged schema from a finished one.
    while (rs->next()) {
    }
    if (db.hadError())
        return false;
    // SQLite opens any file without complaint; only a read shows garbage.
    return db.queryString("PRAGMA quick_check") == std::optional<std::string>("ok");
}

// Missing file: an empty one (with its folders) and the schema to come.
bool recoveryPrepareFile(const std::string& path, bool* createSchema) {
    // An empty regular file is a valid empty database to SQLite, so it is used as it is and just
    // gets its tables.
    if (KSItemExistAtPath(path)) {
        *createSchema = KSRegularFileExistAtPath(path) && KSFileSizeAtPath(path) == 0;
        return true;
    }
    *createSchema = true;
    return KSFileCreateFileAtPath(path, nullptr);
}

// tm_year counts from 1900 and tm_mon from 0, hence the additions: 86400 gives 19700102T000000Z.
// Fractions of a second are cut off.
std::string recoveryUTCTimeText(double seconds) {
    time_t t = time_t(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);
    return KSFormat("%04d%02d%02dT%02d%02d%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                    parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
}

} // namespace

std::string TRGPSTrackRecoveryMoveBrokenFileAside(const std::string& path) {
    std::string base = KSFormat("%@.broken-%@", path, recoveryUTCTimeText(platform::wallSeconds()));
    std::string aside = base;
    // Two moves within one second want the same name, so a counter is added: after "x.broken-T"
    // come "x.broken-T-1" and "x.broken-T-2". A name whose journal exists is passed over too,
    // since this file's journal may need it.
    for (int n = 1; KSItemExistAtPath(aside) || KSItemExistAtPath(aside + "-journal"); ++n)
        aside = KSFormat("%@-%d", base, n);
    if (!KSFileMoveItem(path, aside, nullptr))
        return "";
    // A journal left beside the broken file would be played into the fresh
    // database, so it goes with it.
    std::string journal = path + "-journal";
    if (KSItemExistAtPath(journal) && !KSFileMoveItem(journal, aside + "-journal", nullptr))
        KSFileRemoveIfExistAtPath(journal);
    KSFileSyncParentDirectoryOfPath(path, nullptr);
    return aside;
}

std::string TRGPSTrackRecoveryDAO::defaultDatabasePath() {
    return platform::paths::join(
        platform::paths::join(
            platform::paths::join(platform::paths::library(), "com.kesora.tervio"), "database"),
        "track_recovery.sdb");
}

std::string TRGPSTrackRecoveryDAO::version1DatabasePath() {
    return platform::paths::join(platform::paths::join(platform::paths::library(), "TervioDB"),
                                 "track_path_temp.sdb");
}

std::shared_ptr<TRGPSTrackRecoveryDAO>
TRGPSTrackRecoveryDAO::initWithDBFileAtPath(const std::string& path) {
    std::shared_ptr<TRGPSTrackRecoveryDAO> dao(new TRGPSTrackRecoveryDAO());
    if (dao->openAtPath(path))
        return dao;
    // Closes the connection through the destructor before the file underneath it is renamed or
    // deleted.
    dao.reset();
    // A file holding something is kept aside rather than deleted: it may be
    // the only copy of an interrupted track.
    if (KSRegularFileExistAtPath(path) && KSFileSizeAtPath(path) > 0) {
        std::string aside = TRGPSTrackRecoveryMoveBrokenFileAside(path);
        if (!aside.empty())
            KSLogError("Recovery database could not be made at path:%@, moved aside to %@.", path,
                       aside);
    } else {
        KSFileRemoveIfExistAtPath(path);
    }
    return nullptr;
}

TRGPSTrackRecoveryDAO::~TRGPSTrackRecoveryDAO() {
    if (m_sqliteDB)
        m_sqliteDB->close();
}

std::unique_ptr<KSSqliteDatabase> TRGPSTrackRecoveryDAO::openConnection(const std::string& path,
                                                                        bool checkReadable) {
    auto db = std::make_unique<KSSqliteDatabase>(path);
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);
    if (!db->open())
        return nullptr;
    sqlite3_busy_timeout(db->sqliteHandle(), kRecoveryBusyTimeoutMilliseconds);
    if (checkReadable && !recoveryReadsAsDatabase(*db))
        return nullptr;
    // Each point is its own transaction through the rollback journal, synced
    // fully before the insert answers.
    if (!db->executeUpdate("PRAGMA journal_mode=DELETE") ||
        !db->executeUpdate("PRAGMA synchronous=FULL"))
        return nullptr;
    return db;
}

bool TRGPSTrackRecoveryDAO::openAtPath(const std::string& path) {
    _ready = false;
    bool createSchema = false;
    if (!recoveryPrepareFile(path, &createSchema)) {
        KSLogError("User data file could not open at path:%@", path);
        return false;
    }
    // Content is checked only in a file that had some before. createSchema may be set again below,
    // so the first answer is kept here.
    bool existingContent = !createSchema;
    m_sqliteDB = openConnection(path, existingContent);
    // One retry: after the move an empty file is made at the path, createSchema becomes true and
    // the new connection skips the check. If the move fails, m_sqliteDB stays null and opening
    // ends below.
    if (!m_sqliteDB && existingContent) {
        std::string aside = TRGPSTrackRecoveryMoveBrokenFileAside(path);
        if (!aside.empty()) {
            KSLogError("Recovery database at path:%@ could not be read, moved aside to %@.", path,
                       aside);
            if (recoveryPrepareFile(path, &createSchema))
                m_sqliteDB = openConnection(path, false);
        }
    }
    if (!m_sqliteDB) {
        KSLogError("User data file could not open at path:%@", path);
        return false;
    }
    // A readable database without the points table would refuse every point.
    if (!createSchema && !hasTrackTable())
        createSchema = true;
    if (createSchema && !initializeDatabase()) {
        KSLogError("Create database failed! path: %@", path);
        return false;
    }
    // The import writes into the points table and so comes after it is made. Its answer is not
    // used: a failed import is rolled back and the store opens without the older points.
    if (needVersionUpdate())
        versionUpdateWithTransactionOnProgress(nullptr, nullptr);
    _ready = true;
    return true;
}

bool TRGPSTrackRecoveryDAO::hasTrackTable() {
    return m_sqliteDB->isTableExist(std::string(kRecoveryTrackTable));
}

// The tables are made in one transaction, so a store is never left with a
// version table lacking its row.
bool TRGPSTrackRecoveryDAO::initializeDatabase() {
    KSSqliteDatabase& db = *m_sqliteDB;
    if (!db.beginTransaction())
        return false;
    bool ok = true;
    if (!db.isTableExist(std::string(kRecoveryTrackTable)))
        ok = db.executeUpdate("CREATE TABLE t_track_data(latitude Double, longitude Double, "
                              "altitude Double, timestamp Double)");
    // The version row goes in only together with its table, so a repeated call does not add a
    // second row.
    if (ok && !db.isTableExist(std::string(kRecoveryVersionTable)))
        ok = db.executeUpdate("CREATE TABLE t_version(version INTEGER, update_date REAL)") &&
             db.executeUpdate("INSERT INTO t_version(version, update_date) values(?, datetime())",
                              kRecoveryStoreVersion);
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

// The points and their session go together: a session left without its
// points would mark the next track as saved already.
bool TRGPSTrackRecoveryDAO::clearAllData() {
    if (!m_sqliteDB || !_ready) {
        KSLogError("Recovery DB not ready.");
        return false;
    }
    KSSqliteDatabase& db = *m_sqliteDB;
    if (!db.beginTransaction())
        return false;
    // sessionGUID makes the session table on first use. Deleting from a missing table is an SQL
    // error that would undo the deletion of the points too, so its existence is asked first.
    bool ok = db.executeUpdate("DELETE FROM t_track_data") &&
              (!db.isTableExist(std::string(kRecoverySessionTable)) ||
               db.executeUpdate("DELETE FROM t_track_session"));
    if (!ok) {
        db.rollback();
        return false;
    }
    return db.commit();
}

std::string TRGPSTrackRecoveryDAO::sessionGUID() {
    if (!m_sqliteDB || !_ready) {
        KSLogError("Recovery DB not ready.");
        return "";
    }
    KSSqliteDatabase& db = *m_sqliteDB;
    if (db.isTableExist(std::string(kRecoverySessionTable)))
        if (auto guid = db.queryString("SELECT guid FROM t_track_session LIMIT 1");
            guid && !guid->empty())
            return *guid;
    std::string guid = KSString::aUUID();
    if (!db.beginTransaction())
        return "";
    // The DELETE keeps the table at one row, even when an empty id was stored there. A new id is
    // handed out only after the commit, so an id that was returned is found again by the next
    // call.
    bool ok = db.executeUpdate("CREATE TABLE IF NOT EXISTS t_track_session(guid TEXT)") &&
              db.executeUpdate("DELETE FROM t_track_session") &&
              db.executeUpdate("INSERT INTO t_track_session(guid) VALUES(?)", guid);
    if (!ok) {
        db.rollback();
        return "";
    }
    return db.commit() ? guid : "";
}

bool TRGPSTrackRecoveryDAO::removeLastAddedCoordinate() {
    if (!m_sqliteDB || !_ready) {
        KSLogError("Recovery DB not ready.");
        return false;
    }
    // SQLite gives a new row of such a table the highest rowid plus one, so the highest is the
    // point added last. On an empty table MAX is NULL, no row matches and the statement still
    // succeeds.
    return m_sqliteDB->executeUpdate(
        "DELETE FROM t_track_data WHERE rowid = (SELECT MAX(rowid) FROM t_track_data)");
}

bool TRGPSTrackRecoveryDAO::addCoordinate4D(const TRCoordinate4D& coordinate) {
    if (!m_sqliteDB || !_ready) {
        KSLogError("Recovery DB not ready for backup.");
        return false;
    }
    // The table has no column for the coordinate type, so points are brought to one type before
    // they are written; coordinateList relies on it when it labels each point
    // TRCoordinateTypeReal.
    TRLocationCoordinate latlng = coordinate.latlng;
    if (coordinate.type != TRCoordinateTypeReal)
        latlng = TRCoordinateConvertType(coordinate.type, TRCoordinateTypeReal, latlng);
    return m_sqliteDB->executeUpdate(
        "INSERT INTO t_track_data(latitude, longitude, altitude, timestamp) VALUES(?,?,?,?)",
        latlng.latitude, latlng.longitude, double(coordinate.altitude), coordinate.timestamp);
}

bool TRGPSTrackRecoveryDAO::addCoordinateList(const TRCoordinateList* list) {
    if (!m_sqliteDB || !_ready) {
        KSLogError("Recovery DB not ready for backup.");
        return false;
    }
    if (!m_sqliteDB->beginTransaction())
        return false;
    // A missing list counts as zero points: the transaction commits empty and the answer is true.
    uint32_t count = list ? list->count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        TRCoordinate4D point;
        point.latlng = list->recordCoordinates()[i];
        point.type = list->recordCoordinateType();
        if (list->altitudes())
            point.altitude = list->altitudes()[i];
        if (list->timestamps())
            point.timestamp = list->timestamps()[i];
        // The insert joins the transaction opened above, so the rollback also takes back the
        // points written before the failing one.
        if (!addCoordinate4D(point)) {
            m_sqliteDB->rollback();
            return false;
        }
    }
    return m_sqliteDB->commit();
}

bool TRGPSTrackRecoveryDAO::hasData() {
    if (!KSExpect(m_sqliteDB && _ready))
        return false;
    return m_sqliteDB->queryExistInTableConditions(kRecoveryTrackTable, std::nullopt);
}

std::shared_ptr<TRCoordinateList> TRGPSTrackRecoveryDAO::coordinateList() {
    if (!m_sqliteDB || !_ready)
        return nullptr;
    int64_t count =
        m_sqliteDB->queryLongLongWithDefaultValueSql(0, "SELECT count(1) FROM t_track_data");
    if (count <= 0)
        return nullptr;
    auto list = std::make_shared<TRCoordinateList>(uint32_t(count), TRCoordinateListDimension4D,
                                                   TRCoordinateListGeometryLine);
    // Row ids grow in the order of insertion, so sorting by them gives back the path as it was
    // recorded. Without ORDER BY, SQL promises no order.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT latitude, longitude, altitude, timestamp FROM t_track_data ORDER BY rowid");
    if (!rs)
        return nullptr;
    while (rs->next())
        list->addCoordinateOfTypeAltitudeTimestamp(
            TRLocationCoordinate{rs->doubleForColumnIndex(0), rs->doubleForColumnIndex(1)},
            TRCoordinateTypeReal, float(rs->doubleForColumnIndex(2)), rs->doubleForColumnIndex(3));
    return list;
}

bool TRGPSTrackRecoveryDAO::needVersionUpdate() {
    return KSItemExistAtPath(version1DatabasePath());
}

bool TRGPSTrackRecoveryDAO::versionUpdateWithTransactionOnProgress(const ProgressBlock& progress,
                                                                   KSError* error) {
    if (!m_sqliteDB->beginTransaction())
        return false;
    bool ok = version1UpdateWithTransactionOnProgress(progress, error);
    if (ok)
        return m_sqliteDB->commit();
    m_sqliteDB->rollback();
    return false;
}

bool TRGPSTrackRecoveryDAO::version1UpdateWithTransactionOnProgress(const ProgressBlock& progress,
                                                                    KSError* error) {
    std::string oldPath = version1DatabasePath();
    if (!KSItemExistAtPath(oldPath)) {
        if (progress)
            progress(1.0f);
        return true;
    }
    KSSqliteDatabase v1SqliteDB(oldPath);
    v1SqliteDB.setLogsErrors(true);
    v1SqliteDB.setShouldCacheStatements(false);
    v1SqliteDB.setTraceExecution(false);
    if (!KSExpect(v1SqliteDB.open())) {
        KSLogError("User data file could not open at path:%@", oldPath);
        return false;
    }
    auto counter = KSProgressCounter::counterWithTotalCountOnProgress(
        v1SqliteDB.queryCountInTable("t_track_point"), progress);
    auto rs = v1SqliteDB.executeQuery("SELECT * FROM t_track_point");
    if (!rs) {
        v1SqliteDB.close();
        return false;
    }
    // Asks whether the column exists before reading it, so an older table without altitude, say,
    // still gives rows, with an empty value in that place.
    auto column = [&rs](const char* name) {
        return rs->containsColumn(name) ? rs->objectForKeyedSubscript(name) : platform::Value();
    };
    bool ok = true;
    while (ok && rs->next()) {
        platform::Array values{column("latitude"), column("longitude"), column("altitude"),
                               column("time")};
        ok = m_sqliteDB->executeUpdateWithArguments(
            "INSERT INTO t_track_data(latitude, longitude, altitude, timestamp) VALUES(?,?,?,?)",
            values, error);
        if (ok && counter)
            counter->increase();
    }
    // The result set is closed before its database, because SQLite does not fully close a
    // connection that still has an unfinished statement.
    rs->close();
    v1SqliteDB.close();
    return ok;
}
