/*
 * Stores compressed blobs in the table t_cached_data of one SQLite file and opens that file.
 * Saving compresses before taking the lock; reading looks the row up, inflates it and renews its
 * date, all under the lock. That date drives expiry, which runs when an existing file is opened.
 */
#include "foundation/sqlite/KSSqliteCache.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "foundation/data/KSDataExtension.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Paths.h"

namespace {

constexpr int32_t kExpiryDays = 30;

// Wall-clock seconds since 1970, since the stored dates are compared with those of later runs; a
// monotonic clock would not carry over a restart.
double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

} // namespace

KSSqliteCache::KSSqliteCache(std::shared_ptr<KSSqliteDatabase> sqliteDB)
    : sqliteDB_(std::move(sqliteDB)) {}

void KSSqliteCache::saveDataToCacheWithKey(const platform::Bytes& data, const std::string& key) {
    // Bytes beyond the inflation limit could never be read back.
    if (data.empty() || data.size() > KSData::KSZlibInflateBombLimit || key.empty() || !sqliteDB_) {
        KSLogError("Can not save to cache.");
        return;
    }
    auto compressed = KSData::zlibDeflate(data);
    if (!compressed) {
        KSLogError("Can not save to cache.");
        return;
    }
    std::lock_guard lock(synchronizeLock_);
    // -1 stands for "no such key" and selects the insert below; the query and the write share one
    // lock hold, so two savers of a new key cannot both insert.
    int64_t rowid = -1;
    if (auto rs = sqliteDB_->executeQuery("select rowid from t_cached_data where key = ?", key)) {
        if (rs->next())
            rowid = rs->int64ForColumnIndexDefaultValue(0, -1);
        rs->close();
    }
    // New bytes under a known key replace the old ones.
    if (rowid >= 0)
        sqliteDB_->executeUpdate(
            "update t_cached_data set value = ?, insert_date = ? where rowid = ?", *compressed,
            now(), rowid);
    else
        sqliteDB_->executeUpdate(
            "INSERT INTO t_cached_data(key, value, insert_date) VALUES (?, ?, ?)", key, *compressed,
            now());
}

// Returns false before `data` is touched on each failure path, so the caller's buffer changes only
// on success.
bool KSSqliteCache::readFromCacheWithKeyToData(const std::string& key, platform::Bytes* data) {
    if (key.empty() || !data || !sqliteDB_) {
        KSLogError("Can not read from cache with empty key or content buffer.");
        return false;
    }
    std::lock_guard lock(synchronizeLock_);
    auto rs = sqliteDB_->executeQuery("select value, rowid from t_cached_data where key = ?", key);
    if (!rs || !rs->next())
        return false;
    std::optional<platform::Bytes> inflated;
    if (auto stored = rs->dataNoCopyForColumnIndex(0))
        inflated =
            KSData::zlibInflate(stored->data(), stored->size(), KSData::KSZlibInflateBombLimit);
    int64_t rowid = rs->int64ForColumnIndexDefaultValue(1, -1);
    rs->close();
    if (!inflated) {
        KSLogError("Can not read from cache: the value of '%@' is damaged.", key);
        return false;
    }
    data->insert(data->end(), inflated->begin(), inflated->end());
    // Renewing the date makes expiry count from the last use rather than from the save.
    sqliteDB_->executeUpdate("update t_cached_data set insert_date = ? where rowid = ?", now(),
                             rowid);
    return true;
}

// True means that the delete ran, even when no row had the key.
bool KSSqliteCache::removeCacheWithKey(const std::string& key) {
    if (key.empty() || !sqliteDB_)
        return false;
    std::lock_guard lock(synchronizeLock_);
    return sqliteDB_->executeUpdate("delete from t_cached_data where key = ?", key);
}

bool KSSqliteCache::removeAllCaches() {
    if (!sqliteDB_)
        return false;
    std::lock_guard lock(synchronizeLock_);
    return sqliteDB_->executeUpdate("delete from t_cached_data");
}

// Takes no lock itself, because removeCachesBeforeDate does and the mutex is not recursive. With
// 30 days the cut-off lies 2,592,000 seconds back; a negative count puts it in the future and so
// matches present entries too.
bool KSSqliteCache::removeCachesBeforeDays(int32_t days) {
    // In 64 bits: a long span must not wrap into a date in the future.
    return removeCachesBeforeDate(now() - double(int64_t(days) * 86400));
}

bool KSSqliteCache::removeCachesBeforeDate(double date) {
    if (!sqliteDB_)
        return false;
    std::lock_guard lock(synchronizeLock_);
    return sqliteDB_->executeUpdate("delete from t_cached_data where insert_date < ?", date);
}

std::shared_ptr<KSSqliteCache> KSCacheManager::cacheWithFileAtPath(const std::string& path) {
    std::error_code ec;
    // Asked before anything creates the file, because the answer decides between creating the
    // table and expiring old rows.
    bool existed = std::filesystem::exists(path, ec);
    if (!existed) {
        // Append mode creates a missing file but would not empty one that is there after all.
        std::ofstream(path, std::ios::binary | std::ios::app);
        // Cached bytes can always be fetched again: keep them out of backups.
        KSFileExcludePathFromBackup(path);
    }
    auto db = KSSqliteDatabase::databaseWithPath(path);
    db->setLogsErrors(true);
    db->setShouldCacheStatements(false);
    db->setTraceExecution(false);
    if (!db->open()) {
        KSLogError("DB service could not open at path:%@", path);
        return nullptr;
    }
    if (!existed) {
        db->executeUpdate("CREATE TABLE t_cached_data('key' text PRIMARY KEY,value blob,"
                          "insert_date REAL)");
        // Lets the expiry delete find old rows by date without scanning the blobs' table.
        db->executeUpdate("CREATE INDEX idx_t_cached_date on t_cached_data(insert_date)");
    }
    auto cache = std::make_shared<KSSqliteCache>(db);
    if (existed)
        cache->removeCachesBeforeDays(kExpiryDays);
    return cache;
}

std::shared_ptr<KSSqliteCache> KSCacheManager::sharedSqliteCache() {
    // Set up once and kept for the whole process.
    static auto* shared = new std::shared_ptr<KSSqliteCache>(
        cacheWithFileAtPath(platform::paths::join(platform::paths::caches(), "kscache.sqlite")));
    // A failed set-up is kept as well: later calls log again and return null without another
    // attempt.
    if (!*shared)
        KSLogError("single service forr cache not available!");
    return *shared;
}
