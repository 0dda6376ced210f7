// Brings the data of the releases before the 2.0 data model (an SQLite file
// in "TervioDB", recorded tracks in "TervioFile") into the freshly created
// store, then moves the old folders aside with a marker of the outcome.

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/data/KSDataExtension.h"
#include "foundation/files/KSDirectoryManager.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "foundation/text/KSStringSearch.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "geometry/regions/TRGeometryBlobs.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOVersion1Readers.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// Both folder names are resolved against the platform's library folder. They serve to detect old
// data, to open it and to move it aside, so a changed name would make the old data invisible to
// all three.
constexpr const char* kOldDatabaseFolderName = "TervioDB";
constexpr const char* kOldFileFolderName = "TervioFile";
constexpr const char* kOldDatabaseFileName = "data.sdb";
// The threshold for importing: an old store whose version is below this is copied, one at or above
// it is just moved aside. Apart from that it appears in the log lines of finish.
constexpr const char* kTargetVersion = "2.0.0";
// Selects the t_version row that markVersion stamps. It has to equal a version already present
// there, since an UPDATE without a matching row changes nothing.
constexpr const char* kStoreVersion = "2.8.14";
constexpr const char* kTrackCreator = "com.kesora.Tervio";

// Allocated once and never freed, so the lock stays usable even while other static objects are
// being destroyed at exit.
std::mutex& readersLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// Hold readersLock around every use of the returned reference; the setter and the getter at the
// end of the file both do.
TRUserDataDAOVersion1Readers& installedReaders() {
    static auto* readers = new TRUserDataDAOVersion1Readers;
    return *readers;
}

std::string libraryPathOf(const char* name) {
    return platform::paths::join(platform::paths::library(), name);
}

// finish creates this folder and fills it with the old folders and the marker of the outcome.
std::string oldDataFolderPath() {
    return platform::paths::join(
        platform::paths::join(TRUserDataDAO::libraryFolderPath(), ".olddata"), "v1");
}

// "yyyyMMddHHmmss" in UTC, written as the decimal digits of an integer.
std::optional<double> dateOfDigits(int64_t digits) {
    // For example 20140309183000 is split into 2014, 03, 09, 18, 30 and 00, which gives 9 March
    // 2014, 18:30:00 UTC.
    std::string text = KSFormat("%lld", (long long)digits);
    // The length alone is not enough: a negative number of 13 digits also prints as 14 characters
    // because of its sign.
    if (digits <= 0 || text.size() != 14)
        return std::nullopt;
    // atoi reads base ten whatever the leading zeros, so "09" gives 9 and is not taken for an
    // octal number.
    auto field = [&](size_t at, size_t length) {
        return std::atoi(text.substr(at, length).c_str());
    };
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2014 becomes 114 and month 03 becomes
    // 2.
    tm.tm_year = field(0, 4) - 1900;
    tm.tm_mon = field(4, 2) - 1;
    tm.tm_mday = field(6, 2);
    tm.tm_hour = field(8, 2);
    tm.tm_min = field(10, 2);
    tm.tm_sec = field(12, 2);
    // Lower limits are needed just for month and day, where "00" is out of range. The time fields
    // come from plain digits and cannot be negative.
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 59)
        return std::nullopt;
    // timegm corrects its argument in place, so it works on a copy and the day as written stays
    // available for comparison. 20140231 comes back as 3 March; 3 differs from 31 and the date is
    // refused. Unlike mktime, timegm does not apply the local time zone.
    std::tm normalised = tm;
    time_t seconds = timegm(&normalised);
    // A day past the month's end would roll over; the formatter refuses it.
    if (normalised.tm_mday != tm.tm_mday)
        return std::nullopt;
    return double(seconds);
}

// copyItem sends types 3, 4 and 5 to copyRoute, so within the import the default branch stands for
// type 5.
int32_t travelModeOfOldType(int32_t oldType) {
    switch (oldType) {
    case 3:
        return 1;
    case 4:
        return 3;
    default:
        return 2;
    }
}

// The old flag; rows from before the column existed hold none and were
// always on the map.
bool oldShowOnMap(KSSqliteResultSet& rs) {
    // The null test comes first, so the answer for such a row does not depend on how a null
    // converts to a bool.
    return rs.columnIsNull("show_on_map") || rs.boolForColumn("show_on_map");
}

// What one import knows about its source and its id counting. files stays null when the old track
// folder does not exist, and copyTrack relies on that. firstID is fixed once importAll has read
// it, while count grows with each id given out.
struct OldStore {
    std::shared_ptr<KSSqliteDatabase> db;
    std::string version;
    std::shared_ptr<KSDirectoryManager> files;
    std::string filesPath;
    uint64_t firstID = 0; // S: item sequence 1 when the import starts
    uint64_t count = 0;   // the last id handed out
    std::shared_ptr<KSProgressCounter> progress;

    // Shifts old ids so that old id 1 lands on firstID: with firstID 100, old id 5 becomes 104.
    // Categories take their ids this way, and items use the same formula to find their parent, so
    // no translation table is needed. Items themselves are numbered from count instead.
    uint64_t newIDOfOldID(uint64_t oldID) const { return oldID + firstID - 1; }
};

// Carries out one update; make a new object for each run. run opens the old database, raises its
// schema to 1.2.2 in a transaction of its own, then copies recents, categories and items inside
// the store's transaction, so that a failed copy can be rolled back as a whole. The old database
// is closed before finish moves its folder. The steps report through bool results, and the first
// error recorded is the one the caller gets.
class Version1Update {
public:
    // The progress block is kept by reference and the error by pointer, so both must outlive the
    // object. error may be null.
    Version1Update(TRUserDataDAO& dao, const KSProgressBlock& progress, KSError* error)
        : dao_(dao), progressBlock_(progress), error_(error) {}

    bool run();

private:
    bool openAndReadVersion();
    bool bringOldDatabaseTo122();
    bool failBeforeImport();
    bool importAll();
    std::optional<std::string> offlineMapFile() const;
    bool copyRecents();
    bool copyCategories();
    bool copyItems();
    bool copyItem(KSSqliteResultSet& rs);
    bool copyRoute(KSSqliteResultSet& rs, uint64_t oldID);
    bool copyTrack(KSSqliteResultSet& rs, uint64_t oldID);
    bool copyPlacemark(KSSqliteResultSet& rs);
    bool markVersion();
    void closeOld();
    bool finish(bool succeeded);
    bool fail(KSError error);

    // Dereferences the DAO's database as it is, so the store must be open for the whole run.
    KSSqliteDatabase& newDB() { return *dao_.sqliteDB(); }

    TRUserDataDAO& dao_;
    const KSProgressBlock& progressBlock_;
    KSError* error_;
    // A copy taken at construction: readers installed while an update is running do not affect it.
    TRUserDataDAOVersion1Readers readers_ = TRUserDataDAOCurrentVersion1Readers();
    OldStore old_;
    // The current row's new id, parent and dates.
    uint64_t itemID_ = 0;
    // Set by copyItem for each row before it calls copyPlacemark, copyRoute or copyTrack, which
    // read these members rather than working them out again.
    uint64_t parentID_ = 0;
    int64_t orderIndex_ = 0;
    double insertDate_ = 0, updateDate_ = 0;
};

// Keeps an error that is already set, so the first cause survives when a caller further up reports
// a failure as well. The constant false lets callers write "return fail(...)" or "step() ||
// fail(...)".
bool Version1Update::fail(KSError error) {
    if (error_ && !*error_)
        *error_ = std::move(error);
    return false;
}

// Every error built here shares one domain and code 1, so the message is what tells them apart.
KSError updateError(const std::string& message) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "TRUserDataDAOVersion1Update", 1, message, std::nullopt);
}

// A database that does not open and one without a version end the same way: the version stays
// empty and the check at the end reports it. The two differ in the log, not in the error handed
// back.
bool Version1Update::openAndReadVersion() {
    std::string path =
        platform::paths::join(libraryPathOf(kOldDatabaseFolderName), kOldDatabaseFileName);
    old_.db = std::make_shared<KSSqliteDatabase>(path);
    old_.db->setLogsErrors(true);
    old_.db->setShouldCacheStatements(false);
    old_.db->setTraceExecution(false);
    if (!old_.db->open()) {
        ks_detail::expectationFailed("old database opens", __PRETTY_FUNCTION__, __FILE__, __LINE__);
        KSLogError("User data file could not open at path:%@", path);
    } else {
        old_.version = old_.db->queryString("SELECT version FROM update_flag").value_or("");
    }
    if (old_.version.empty()) {
        ks_detail::expectationFailed("old database holds its version", __PRETTY_FUNCTION__,
                                     __FILE__, __LINE__);
        KSLogError("Can not find data model version in db.");
        return fail(updateError("Can not find data model version in db."));
    }
    return true;
}

// The steps build on each other: version 1.1.0 runs all three, 1.2.0 the last two, and 1.2.2 or
// later none, in which case an empty transaction is committed. old_.version is not changed, so
// markVersion and the logs still name the version first found.
bool Version1Update::bringOldDatabaseTo122() {
    KSSqliteDatabase& db = *old_.db;
    const std::string& v = old_.version;
    if (!db.beginTransaction())
        return fail(updateError(db.lastErrorMessage()));
    bool ok = true;
    // The join in copyItems names this table, so it has to exist even if it stays empty.
    if (KSString::isBelowVersion(v, "1.2.0"))
        ok = db.executeUpdate(
            "CREATE TABLE t_gps_track (id INTEGER PRIMARY KEY ASC, start_time double, end_time "
            "double, distance_meter INTEGER, point_count INTEGER, file_name text, insert_date "
            "double, update_date double)");
    // Existing rows get a null in the new column, which oldShowOnMap and copyPlacemark both read
    // as shown.
    if (ok && KSString::isBelowVersion(v, "1.2.1"))
        ok = db.executeUpdate("ALTER TABLE t_favourite_item ADD COLUMN show_on_map integer");
    // The new version is stamped in the same transaction as the schema changes. If the process
    // ended before the folder was moved, the next run would not repeat them; adding a column
    // twice, for instance, is an error in SQLite.
    if (ok && KSString::isBelowVersion(v, "1.2.2"))
        ok = db.executeUpdate("DROP TABLE t_offset") &&
             db.executeUpdate("UPDATE update_flag SET version = ?", "1.2.2");
    if (!ok) {
        db.rollback();
        return fail(updateError(db.lastErrorMessage()));
    }
    return db.commit() || fail(updateError(db.lastErrorMessage()));
}

// The failure before the import: the store's transaction is opened and
// rolled back so the store's state matches an import that wrote nothing.
bool Version1Update::failBeforeImport() {
    // old_.db is tested because this runs on every failure of the first two steps, whatever state
    // they left behind.
    if (old_.db)
        old_.db->rollback();
    if (dao_.beginTransaction())
        dao_.rollback();
    return false;
}

// Gives a path just when something other than a folder exists there. The answer is taken before
// the copying starts, because it adds one to the progress total.
std::optional<std::string> Version1Update::offlineMapFile() const {
    std::optional<std::string> path = TRSettingsDAO::sharedDAO().offlineMapFilePath();
    if (path && !path->empty() && KSFileExistAtPath(*path) && !KSDirectoryExistAtPath(*path))
        return path;
    return std::nullopt;
}

// Bad rows do not stop the import: an unreadable date is replaced by the current time, and a row
// without a name is skipped. A failed query or insert does stop it.
bool Version1Update::copyRecents() {
    auto rs = old_.db->executeQuery("SELECT name, insert_date FROM t_recent");
    if (!rs)
        return fail(updateError(old_.db->lastErrorMessage()));
    while (rs->next()) {
        // Recents hold their date as written-out digits, unlike the items, whose dates copyItem
        // takes over as plain numbers.
        std::optional<double> date = dateOfDigits(rs->int64ForColumn("insert_date"));
        if (!KSExpect(date))
            date = platform::wallSeconds();
        std::optional<std::string> name = rs->stringForColumn("name");
        if (!KSExpect(name && !name->empty()))
            continue;
        if (!newDB().executeUpdateWithArguments(
                "INSERT INTO t_recent(content, type, update_date) VALUES (?, ?, ?)",
                platform::Array{*name, int32_t(1), *date}, error_))
            return false;
    }
    return true;
}

// The columns t_item has: an old category's other columns have no place.
std::set<std::string> itemColumns(KSSqliteDatabase& db) {
    std::set<std::string> columns;
    if (auto rs = db.executeQuery("PRAGMA table_info(t_item)"))
        while (rs->next())
            columns.insert(rs->stringForColumn("name").value_or(""));
    return columns;
}

// Has to run before copyItems, which numbers items from the highest category id onward. With
// firstID 100, the old ids 1, 2 and 7 become 100, 101 and 106; count ends at 106 and the first
// item gets 107.
bool Version1Update::copyCategories() {
    // Read once and then counted up in memory, so the old categories line up behind whatever
    // t_item already holds.
    int64_t orderIndex = dao_.maxOrderIndexOfTable("t_item") + 1;
    std::set<std::string> columns = itemColumns(newDB());
    auto rs = old_.db->executeQuery("SELECT * FROM t_favourite_category");
    if (!rs)
        return fail(updateError(old_.db->lastErrorMessage()));
    while (rs->next()) {
        uint64_t oldID = rs->unsignedIntegerForColumn("id");
        if (!KSExpect(oldID != 0))
            return fail(updateError("A category of the old store has no id."));
        platform::Dictionary row;
        for (auto& [name, value] : rs->values().value_or(platform::Dictionary{}))
            if (columns.count(name))
                row[name] = value;
        uint64_t newID = old_.newIDOfOldID(oldID);
        // These values must take precedence over the same names in row, which may still hold the
        // old id. Every category is placed directly under item 1, and its map flag is stored as
        // null.
        platform::Dictionary fixed{{"id", newID},
                                   {"parent_id", uint64_t(1)},
                                   {"order_idx", orderIndex++},
                                   {"type", int32_t(1)},
                                   {"show_on_map", platform::Value()}};
        if (!newDB().executeInsertIntoTableWithOldValuesNewValues("t_item", row, fixed, error_))
            return false;
        // The rows come in no stated order, so the maximum is kept rather than the latest id. A
        // lower id arriving last would otherwise let items reuse ids already given to categories.
        old_.count = std::max(old_.count, newID);
    }
    return true;
}

// route_blob_id points into one of two tables depending on the type, so each join repeats the type
// condition; without it a track could pick up the route blob that has the same number. The
// conditions sit in the joins and not in a WHERE, so placemarks and items without a matching row
// are still returned.
bool Version1Update::copyItems() {
    auto rs = old_.db->executeQuery(
        "SELECT t_favourite_item.*, xml_data, start_time, end_time, distance_meter, file_name "
        "FROM t_favourite_item LEFT OUTER JOIN t_favourite_route_blob on "
        "t_favourite_route_blob.id = t_favourite_item.route_blob_id AND type IN (3, 4, 5) "
        "LEFT OUTER JOIN t_gps_track on t_gps_track.id = t_favourite_item.route_blob_id AND "
        "type = 6");
    if (!rs)
        return fail(updateError(old_.db->lastErrorMessage()));
    while (rs->next()) {
        // A route or track that is skipped also returns true, so it still counts as progress and
        // the import goes on.
        if (!copyItem(*rs))
            return false;
        // No counter without a progress block (or with nothing to count).
        if (old_.progress)
            old_.progress->increase();
    }
    return true;
}

// Prepares the shared members for the row and hands it on by type: 2 to copyPlacemark, 6 to
// copyTrack, 3 to 5 to copyRoute. A missing id or a type outside 2 to 6 ends the whole import.
bool Version1Update::copyItem(KSSqliteResultSet& rs) {
    uint64_t oldID = rs.unsignedIntegerForColumn("id");
    if (!KSExpect(oldID != 0))
        return fail(updateError("An item of the old store has no id."));
    int32_t type = rs.intForColumn("type");
    if (type < 2 || type > 6) {
        KSLogError("unsupport type[%d] for item of ID[], ", type);
        return fail(updateError(KSFormat("unsupport type[%d] for item of ID[], ", type)));
    }
    // The id is taken before the content is read, so a route or track skipped later leaves a gap
    // in the numbering. Gaps do no harm; a repeated id would.
    itemID_ = ++old_.count;
    // Finds the parent through the formula copyCategories used: with firstID 100, category 7 is
    // item 106.
    parentID_ = old_.newIDOfOldID(rs.unsignedIntegerForColumn("category_id"));
    orderIndex_ = rs.int64ForColumn("order_idx");
    // Keeps the low 32 bits, so the result lies between 0 and 4294967295; a stored 4294967301
    // would come out as 5.
    insertDate_ = double(uint32_t(rs.int64ForColumn("insert_date")));
    updateDate_ = double(uint32_t(rs.int64ForColumn("update_date")));
    if (type == 2)
        return copyPlacemark(rs);
    if (type == 6)
        return copyTrack(rs, oldID);
    return copyRoute(rs, oldID);
}

// Unreadable content costs one route: the problem is logged and true is returned. An insert that
// fails returns false and ends the import.
bool Version1Update::copyRoute(KSSqliteResultSet& rs, uint64_t oldID) {
    std::optional<platform::Bytes> compressed = rs.dataForColumn("xml_data");
    // An item without a blob row arrives here with a null column, because of the outer join, and
    // is treated like data that fails to inflate.
    std::optional<platform::Bytes> xml =
        compressed ? KSData::zlibInflate(*compressed, KSData::KSZlibInflateBombLimit)
                   : std::nullopt;
    if (!xml) {
        KSLog("Decompress XML data failed, item[%lu]", (unsigned long)oldID);
        return true;
    }
    KSError parseError;
    auto routes = readers_.directionRoutesFromXMLData(*xml, &parseError);
    // One stored response can hold several routes, and this index picks the one the item stands
    // for. With two routes, 0 and 1 are accepted and 2 is refused; an empty entry in the list is
    // refused as well.
    int64_t routeIndex = rs.int64ForColumn("route_idx");
    if (!routes || routeIndex < 0 || uint64_t(routeIndex) >= routes->size() ||
        !(*routes)[size_t(routeIndex)]) {
        KSLog("TRGoogleDirectionsXMLParser Bad Status [%@]",
              parseError ? parseError.description() : std::string("(null)"));
        return true;
    }
    std::shared_ptr<TRUserDirectionRoute> route = (*routes)[size_t(routeIndex)];
    // The id comes from the import's own count, not from the sequence, which importAll moves past
    // all used ids at the end. Name, description and map flag come from the old row, not from the
    // parsed XML.
    route->setItemID(itemID_);
    route->setTitle(rs.stringForColumn("name"));
    route->setSubtitle(rs.stringForColumn("description"));
    route->setTravelMode(travelModeOfOldType(rs.intForColumn("type")));
    route->setShowOnMap(oldShowOnMap(rs));
    if (!dao_.insertDirectionRouteToParentOfIDOrderIndexInsertDateUpdateDate(
            route, parentID_, orderIndex_, insertDate_, updateDate_, error_))
        return false;
    // Reserves one further id for each step and segment, so the next item is numbered after them.
    // Route 120 with 3 steps and 2 segments moves count from 120 to 125, and the next item gets
    // 126.
    old_.count += route->steps().size() + route->segments().size();
    return true;
}

// A track without a file name ends the import, whereas a missing folder or a file that cannot be
// read loses just that track.
bool Version1Update::copyTrack(KSSqliteResultSet& rs, uint64_t oldID) {
    std::optional<std::string> fileName = rs.stringForColumn("file_name");
    if (!fileName || fileName->empty()) {
        KSLogError("Can not fine a filename for itemID[%lu] while updating FROM version[%@]",
                   (unsigned long)oldID, old_.version);
        return fail(updateError("A track of the old store has no file name."));
    }
    if (!old_.files) {
        KSLog("Data file directory not exist. [%@]", old_.filesPath);
        return true;
    }
    KSError parseError;
    // The name comes from the old database: one that would lead out of its
    // data folder is treated like a file that is gone.
    std::optional<std::string> path;
    if (KSDirectoryManager::isValidRelativePath(*fileName))
        path = old_.files->pathOfRelativePath(*fileName);
    std::optional<std::vector<std::shared_ptr<TRItem>>> items;
    if (path)
        items = readers_.itemsOfKMLFileAtPath(*path, &parseError);
    std::shared_ptr<TRUserPolyline> polyline;
    // Takes the first polyline in the file. The cast sets the pointer to null for each other item,
    // so it is still null after the loop if none was found.
    for (const auto& item : items.value_or(std::vector<std::shared_ptr<TRItem>>{}))
        if ((polyline = std::dynamic_pointer_cast<TRUserPolyline>(item)))
            break;
    // One test covers a refused path, a file that did not parse, a file without a polyline and a
    // polyline without coordinates. If the reader was not called, parseError is empty and the log
    // shows "(null)".
    if (!polyline || !polyline->coordinateList()) {
        KSLog("Can not Parse KML file with Error \"%@\" while updaing version: %@",
              parseError ? parseError.description() : std::string("(null)"), old_.version);
        return true;
    }
    auto track = std::make_shared<TRUserTrackPath>();
    track->setItemID(itemID_);
    track->setTitle(rs.stringForColumn("name"));
    track->setSubtitle(rs.stringForColumn("description"));
    track->setCreator(std::string(kTrackCreator));
    track->setShowOnMap(oldShowOnMap(rs));
    // Start and end come from the joined t_gps_track row, while the KML file supplies the
    // coordinates.
    track->setCoordinateListStartTimeEndTime(polyline->coordinateList(),
                                             rs.doubleForColumn("start_time"),
                                             rs.doubleForColumn("end_time"));
    return dao_.insertTrackPathToParentOfIDOrderIndexInsertDateUpdateDate(
        track, parentID_, orderIndex_, insertDate_, updateDate_, error_);
}

// A placemark becomes three rows tied together by itemID_: the item, its place and one property.
// The inserts stop at the first failure, and the rollback in run removes those already made.
bool Version1Update::copyPlacemark(KSSqliteResultSet& rs) {
    platform::Value showOnMap = rs.columnIsNull("show_on_map")
                                    ? platform::Value(int32_t(1))
                                    : rs.objectForKeyedSubscript("show_on_map");
    platform::Dictionary item{{"id", itemID_},
                              {"parent_id", parentID_},
                              {"order_idx", orderIndex_},
                              {"type", int32_t(2)},
                              {"name", rs.objectForKeyedSubscript("name")},
                              {"description", rs.objectForKeyedSubscript("description")},
                              {"show_on_map", showOnMap},
                              {"insert_date", insertDate_},
                              {"update_date", updateDate_}};
    platform::Dictionary place{{"item_id", itemID_},
                               {"type", int32_t(30)},
                               {"latitude", rs.objectForKeyedSubscript("real_lat")},
                               {"longitude", rs.objectForKeyedSubscript("real_lng")},
                               {"coord_type", int32_t(0)}};
    // Stays null unless all four bounds are present; a region missing one side cannot be encoded.
    // The property row is written in either case.
    platform::Value region;
    const char* bounds[] = {"south", "west", "north", "east"};
    if (std::none_of(std::begin(bounds), std::end(bounds),
                     [&](const char* c) { return rs.columnIsNull(c); }))
        region = TRCoordinateRegionEncodeBlobWithType(
            TRCoordinateTypeGCJ02,
            TRCoordinateRegionMake(rs.doubleForColumn("south"), rs.doubleForColumn("west"),
                                   rs.doubleForColumn("north"), rs.doubleForColumn("east")));
    platform::Dictionary property{
        {"item_id", itemID_}, {"property_id", uint64_t(1)}, {"value", region}};
    return newDB().executeInsertIntoTableWithValues("t_item", item, error_) &&
           newDB().executeInsertIntoTableWithValues("t_place", place, error_) &&
           newDB().executeInsertIntoTableWithValues("t_property_lkp", property, error_);
}

// Records the version read at the start, not the 1.2.2 that bringOldDatabaseTo122 may have stamped
// since.
bool Version1Update::markVersion() {
    return newDB().executeUpdateWithArguments(
        "UPDATE t_version SET previous = ?, update_date = ? WHERE version = ?",
        platform::Array{old_.version, platform::wallSeconds(), kStoreVersion}, error_);
}

// Runs inside the transaction that run has begun. It neither commits nor rolls back, and leaves
// that to run according to its result.
bool Version1Update::importAll() {
    std::string filesPath = libraryPathOf(kOldFileFolderName);
    old_.filesPath = filesPath;
    if (KSDirectoryExistAtPath(filesPath))
        old_.files = KSDirectoryManager::managerWithDirAtPath(filesPath);
    std::optional<std::string> offlineMap = offlineMapFile();
    // The total counts items, plus one for an offline map; recents and categories do not move the
    // progress. A failed count falls back to 0.
    uint64_t total = old_.db->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT count(*) FROM t_favourite_item");
    old_.progress = KSProgressCounter::counterWithTotalCountOnProgress(total + (offlineMap ? 1 : 0),
                                                                       progressBlock_);
    // Has to be read before the first insert. With firstID 100, count starts at 99; if nothing is
    // imported, count + 1 writes 100 back and the sequence is unchanged.
    old_.firstID = dao_.sequenceOfID(1);
    old_.count = old_.firstID - 1;
    // The order matters: categories fix the ids the items refer to, and the sequence is set once
    // every id has been given out. Each step runs only if those before it succeeded.
    if (!copyRecents() || !copyCategories() || !copyItems() ||
        !dao_.setSequenceOfID(old_.count + 1, 1, error_) || !markVersion())
        return false;
    // The file was found before the copying began and may have gone since, so it is looked for
    // again. The progress step below is taken either way, so the counter can still reach its
    // total.
    if (offlineMap && KSFileExistAtPath(*offlineMap))
        readers_.addOfflineMapFileAtPath(dao_, *offlineMap,
                                         TRSettingsDAO::sharedDAO().isOfflinMapOverlayHidden());
    if (offlineMap && old_.progress)
        old_.progress->increase();
    return true;
}

// Must come before finish, which moves the folder that holds this database file.
void Version1Update::closeOld() {
    if (old_.db)
        old_.db->close();
}

// Each way out closes the old database, settles the store's transaction if one was begun, and ends
// in finish, so the old folders are put aside after a failure too.
bool Version1Update::run() {
    if (!openAndReadVersion() || !bringOldDatabaseTo122()) {
        failBeforeImport();
        closeOld();
        return finish(false);
    }
    if (!dao_.beginTransaction()) {
        closeOld();
        return finish(fail(updateError("The store's transaction did not begin.")));
    }
    // An old store already at 2.0.0 or above is not copied. The empty transaction is committed,
    // and the run counts as a success.
    if (!KSString::isBelowVersion(old_.version, kTargetVersion)) {
        closeOld();
        return finish(dao_.commit() || fail(updateError("The store did not commit.")));
    }
    bool imported = importAll();
    closeOld();
    if (!imported) {
        dao_.rollback();
        return finish(false);
    }
    // A commit that did not happen leaves nothing imported: not a success.
    return finish(dao_.commit() || fail(updateError("The store did not commit.")));
}

// Moving the folders is what stops the update from running again, because needVersionUpdateFromV1
// looks for them in their old place. After a failure the old data is therefore kept in the new
// folder but not imported at the next start. Returns its argument, so that run can end with it.
bool Version1Update::finish(bool succeeded) {
    std::string target = oldDataFolderPath();
    KSFileCreateDirectoryAtPath(target, nullptr);
    for (const char* name : {kOldDatabaseFolderName, kOldFileFolderName}) {
        std::string source = libraryPathOf(name);
        if (!KSFileExistAtPath(source))
            continue;
        std::string destination = platform::paths::join(target, name);
        std::error_code ignored;
        // Clears what an earlier run may have left at the destination, so the move finds the place
        // free.
        std::filesystem::remove_all(destination, ignored);
        KSFileMoveItem(source, destination, nullptr);
    }
    if (succeeded)
        KSLog("Data model updated FROM %@ to %@", old_.version, kTargetVersion);
    else
        KSLogError("Data model update FROM %@ to %@ failed.", old_.version, kTargetVersion);
    KSFileCreateFileAtPath(
        platform::paths::join(target, succeeded ? ".update_succeed" : ".update_failed"), nullptr);
    return succeeded;
}

} // namespace

// Install the readers before the update is started; without all three of them it refuses to run.
void TRUserDataDAOSetVersion1Readers(TRUserDataDAOVersion1Readers readers) {
    std::lock_guard<std::mutex> lock(readersLock());
    installedReaders() = std::move(readers);
}

// Returns a copy made under the lock, so callers can use the readers without holding it.
TRUserDataDAOVersion1Readers TRUserDataDAOCurrentVersion1Readers() {
    std::lock_guard<std::mutex> lock(readersLock());
    return installedReaders();
}

// Either folder is enough. A track folder without a database folder also gives true, and the
// update then succeeds without touching it.
bool TRUserDataDAO::needVersionUpdateFromV1() {
    return KSFileExistAtPath(libraryPathOf(kOldDatabaseFolderName)) ||
           KSFileExistAtPath(libraryPathOf(kOldFileFolderName));
}

// Three outcomes: without a database file there is nothing to import and the result is true;
// without the readers it is false and the old data stays in place; otherwise the result is that of
// the run.
bool TRUserDataDAO::version1UpdateWithTransactionOnProgress(const KSProgressBlock& progress,
                                                            KSError* error) {
    std::string databaseFolder = libraryPathOf(kOldDatabaseFolderName);
    if (!KSFileExistAtPath(platform::paths::join(databaseFolder, kOldDatabaseFileName))) {
        // Without the database the old files belong to nothing; a lone
        // file folder is left where it is.
        if (KSFileExistAtPath(databaseFolder)) {
            std::error_code ignored;
            // The overload with an error code reports problems instead of throwing, and a folder
            // that does not exist is no error to it.
            std::filesystem::remove_all(databaseFolder, ignored);
            std::filesystem::remove_all(libraryPathOf(kOldFileFolderName), ignored);
        }
        return true;
    }
    // Without the readers the update could only drop the routes and tracks
    // and would never run again: it waits, untouched, for a start that has them.
    TRUserDataDAOVersion1Readers readers = TRUserDataDAOCurrentVersion1Readers();
    if (!KSExpect(readers.directionRoutesFromXMLData && readers.itemsOfKMLFileAtPath &&
                  readers.addOfflineMapFileAtPath)) {
        KSSetError(error, updateError("The readers of the version-1 update are not installed."));
        return false;
    }
    return Version1Update(*this, progress, error).run();
}
