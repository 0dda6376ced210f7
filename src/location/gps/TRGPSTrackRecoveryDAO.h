#pragma once

#include <functional>
#include <memory>
#include <string>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/KSError.h"

class KSSqliteDatabase;
class TRCoordinateList;

// A copy of the points of the track being recorded, one row per point, in a
// small SQLite database of its own, so that a recording cut short by the end
// of the process is rebuilt at the next start. Every point is one insert in
// SQLite's automatic transaction, with the rollback journal and synchronous
// FULL: a kill at any moment loses at most the point being written. A write
// that meets another connection's lock waits for it a few seconds before it
// fails.
//
// Only the main thread uses a store; it takes no locks.
class TRGPSTrackRecoveryDAO {
public:
    using ProgressBlock = std::function<void(float rate)>;

    // Library/"com.kesora.tervio"/"database"/"track_recovery.sdb".
    static std::string defaultDatabasePath();
    // The temporary track store of earlier versions, imported once.
    static std::string version1DatabasePath();

    // Opens or creates the database at the path and imports the older
    // store. An existing file that cannot be opened, or whose schema or
    // quick check cannot be read, is renamed aside as
    // "<name>.broken-<time>" (logged) and a fresh store is started there.
    // Nothing when even the fresh store cannot be made (its file is then
    // deleted).
    static std::shared_ptr<TRGPSTrackRecoveryDAO> initWithDBFileAtPath(const std::string& path);
    ~TRGPSTrackRecoveryDAO();
    TRGPSTrackRecoveryDAO(const TRGPSTrackRecoveryDAO&) = delete;
    TRGPSTrackRecoveryDAO& operator=(const TRGPSTrackRecoveryDAO&) = delete;

    bool ready() const { return _ready; }

    // Empties the points and forgets the session, in one transaction.
    bool clearAllData();
    // The id of the track the store holds: made (a UUID) and committed on
    // the first call, then the same until `clearAllData`. Empty when it
    // cannot be stored.
    std::string sessionGUID();
    bool removeLastAddedCoordinate();
    // The point is stored in WGS-84 whatever its coordinate type.
    bool addCoordinate4D(const TRCoordinate4D& coordinate);
    // All points in one transaction, or none; an empty or missing list
    // answers true.
    bool addCoordinateList(const TRCoordinateList* list);
    bool hasData();
    // The stored points in the order they were added (type 0, altitudes and
    // time stamps, geometry line); nothing for an empty table.
    std::shared_ptr<TRCoordinateList> coordinateList();

    // The steps of opening, public for the tests of the older store.
    bool initializeDatabase();
    static bool needVersionUpdate();
    bool versionUpdateWithTransactionOnProgress(const ProgressBlock& progress, KSError* error);
    bool version1UpdateWithTransactionOnProgress(const ProgressBlock& progress, KSError* error);

private:
    TRGPSTrackRecoveryDAO() = default;

    // Answers the connection when the file opens and reads as a database.
    static std::unique_ptr<KSSqliteDatabase> openConnection(const std::string& path,
                                                            bool checkReadable);
    bool openAtPath(const std::string& path);
    bool hasTrackTable();

    bool _ready = false;
    std::unique_ptr<KSSqliteDatabase> m_sqliteDB;
};

// Renames the unreadable file (and a journal beside it) to
// "<path>.broken-<UTC time>"; answers the new path, or "" when it could not.
std::string TRGPSTrackRecoveryMoveBrokenFileAside(const std::string& path);
