#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Value.h"

// A persistent cache of byte blobs under text keys in one SQLite file:
// each blob is stored zlib-compressed with the time it was last saved or
// read, and entries unused for 30 days are dropped when a later process
// first uses the cache. Every operation holds the cache's lock, so any
// thread may call it; the lock is not recursive.
class KSSqliteCache {
public:
    // initWithSqliteDB: keeps the open connection.
    explicit KSSqliteCache(std::shared_ptr<KSSqliteDatabase> sqliteDB);

    // Stores the bytes under the key, replacing what the key held before.
    // Bytes longer than KSZlibInflateBombLimit are refused (logged).
    void saveDataToCacheWithKey(const platform::Bytes& data, const std::string& key);
    // Appends the cached bytes to `data` and refreshes the entry's date;
    // false when the key is absent, or its value cannot be decompressed or
    // would inflate beyond KSZlibInflateBombLimit (a file is not trusted).
    bool readFromCacheWithKeyToData(const std::string& key, platform::Bytes* data);
    bool removeCacheWithKey(const std::string& key);
    bool removeAllCaches();
    // Removes the entries last saved or read more than `days` days ago.
    bool removeCachesBeforeDays(int32_t days);

    const std::shared_ptr<KSSqliteDatabase>& sqliteDB() const { return sqliteDB_; }

private:
    bool removeCachesBeforeDate(double date);

    std::shared_ptr<KSSqliteDatabase> sqliteDB_;
    std::mutex synchronizeLock_;
};

class KSCacheManager {
public:
    // The process-wide cache on "kscache.sqlite" in Caches, set up on first
    // use; nothing (logged) when its file could not be opened.
    static std::shared_ptr<KSSqliteCache> sharedSqliteCache();
    // The set-up of the shared cache on a given file: creates the file with
    // its table and index, or opens it and drops entries older than 30 days.
    static std::shared_ptr<KSSqliteCache> cacheWithFileAtPath(const std::string& path);
};
