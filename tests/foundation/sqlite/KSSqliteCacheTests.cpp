/*
 * Checks the SQLite-backed key/value cache from two sides: through its own C++ calls and through a
 * Python script that opens the same file with a separate connection. The Python side confirms what
 * really reached the file, and it also plants rows made by hand: back-dated, with a huge rowid,
 * corrupt, or inflating too far. The C++ side then has to read, refresh, expire or refuse those
 * rows. Planted rows count only after the script commits. Refusals are judged by the return value,
 * by the caller's buffer and by the fixture's error log, which is cleared where earlier entries
 * would blur a check.
 */
#include <atomic>
#include <filesystem>
#include <thread>

#include "SqliteTestSupport.h"
#include "foundation/data/KSDataExtension.h"
#include "foundation/sqlite/KSSqliteCache.h"
#include "platform/Paths.h"

namespace {

using platform::Bytes;
using sqlite_test::SqliteTest;

class SqliteCache : public SqliteTest {
protected:
    // Every call uses the same file name within the test's directory, so a second call after
    // releasing the first cache meets the rows left behind. The expiry test relies on this to play
    // the next process.
    std::shared_ptr<KSSqliteCache> openCache() {
        auto cache = KSCacheManager::cacheWithFileAtPath(path("kscache.sqlite"));
        EXPECT_TRUE(cache);
        return cache;
    }
    // Python with `c` connected to the cache file and `now` set.
    std::string onCacheFile(const std::string& script) {
        // The script's own path ends in check.py, and swapping that name for the cache's gives the
        // full path of the file. `now` is read once at the start, in Unix seconds, so every date
        // written or compared in one script shares the same reference.
        return python("import time\nnow = time.time()\n"
                      "c = sqlite3.connect(sys.argv[0].replace('check.py','kscache.sqlite'))\n" +
                      script);
    }
    static Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
};

TEST_F(SqliteCache, FirstUseCreatesTheFileWithTableAndIndex) {
    auto cache = openCache();
    EXPECT_TRUE(std::filesystem::exists(path("kscache.sqlite")));
    // Sorting by name makes the listing predictable. The sqlite_autoindex entry is the index
    // SQLite builds by itself for a uniqueness rule on a column, here the key; only
    // idx_t_cached_date has a name chosen by the cache.
    EXPECT_EQ(
        onCacheFile(
            "print(c.execute(\"select type, name from sqlite_master order by "
            "name\").fetchall())\n"
            "print([(r[1], r[2].upper()) for r in c.execute('pragma table_info(t_cached_data)')])"),
        "[('index', 'idx_t_cached_date'), ('index', 'sqlite_autoindex_t_cached_data_1'), "
        "('table', 't_cached_data')]\n"
        "[('key', 'TEXT'), ('value', 'BLOB'), ('insert_date', 'REAL')]");

    // Long and repetitive, so the compressed value is certain to be shorter than 20000 bytes. The
    // zero at position 7 would cut the data short if any step treated it as a C string.
    Bytes payload(20000, 'x');
    payload[7] = 0;
    cache->saveDataToCacheWithKey(payload, "tile/1/2/3");
    // The stored value is a zlib stream any inflater reads.
    EXPECT_EQ(onCacheFile("v, d = c.execute(\"select value, insert_date from t_cached_data where "
                          "key='tile/1/2/3'\").fetchone()\n"
                          "u = zlib.decompress(v)\n"
                          "print(len(v) < len(u), len(u), u[7], abs(now - d) < 60)"),
              "True 20000 0 True");
}

TEST_F(SqliteCache, ReadAppendsAndSavingAKnownKeyReplacesItsBytes) {
    auto cache = openCache();
    cache->saveDataToCacheWithKey(bytesOf("first"), "k");
    // Starting with ">>" tells appending apart from overwriting: the read has to give ">>first",
    // not "first". Callers that reuse a buffer must therefore clear it, as is done before the next
    // read.
    Bytes buffer = bytesOf(">>");
    EXPECT_TRUE(cache->readFromCacheWithKeyToData("k", &buffer));
    EXPECT_EQ(buffer, bytesOf(">>first"));

    cache->saveDataToCacheWithKey(bytesOf("second value"), "k");
    buffer.clear();
    EXPECT_TRUE(cache->readFromCacheWithKeyToData("k", &buffer));
    EXPECT_EQ(buffer, bytesOf("second value"));
    // One row after two saves under "k" shows that the second save took the place of the first
    // instead of adding a row beside it.
    EXPECT_EQ(onCacheFile("print(c.execute(\"select count(*) from t_cached_data\").fetchone()[0])"),
              "1");

    // A miss returns false and leaves the buffer alone, so it still holds the text of the previous
    // read.
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("absent", &buffer));
    EXPECT_EQ(buffer, bytesOf("second value"));
    EXPECT_TRUE(cache->removeCacheWithKey("k"));
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("k", &buffer));
    cache->saveDataToCacheWithKey(bytesOf("a"), "a");
    cache->saveDataToCacheWithKey(bytesOf("b"), "b");
    EXPECT_TRUE(cache->removeAllCaches());
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("a", &buffer));
}

TEST_F(SqliteCache, EmptyKeysAndDataAreRefused) {
    auto cache = openCache();
    cache->saveDataToCacheWithKey(Bytes{}, "k");
    cache->saveDataToCacheWithKey(bytesOf("x"), "");
    // Each of the two saves above, one without data and one without a key, logs exactly one
    // message. The log keeps growing, so the two refused reads below bring the total to four.
    EXPECT_EQ(errors(), std::vector<std::string>(2, "Can not save to cache."));
    Bytes buffer;
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("", &buffer));
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("k", nullptr));
    EXPECT_EQ(errors().size(), 4u);
    EXPECT_TRUE(loggedError("Can not read from cache with empty key or content buffer."));
    EXPECT_FALSE(cache->removeCacheWithKey(""));
    // Neither refused save left a row, not even one with an empty key or value.
    EXPECT_EQ(onCacheFile("print(c.execute(\"select count(*) from t_cached_data\").fetchone()[0])"),
              "0");
}

TEST_F(SqliteCache, EntriesUnusedForThirtyDaysExpire) {
    auto cache = openCache();
    for (const char* key : {"old", "read", "recent"})
        cache->saveDataToCacheWithKey(bytesOf(key), key);
    // "old" and "read" are moved 40 days back and "recent" 10 days, one group on each side of the
    // 30-day limit. The 86400 is the number of seconds in a day, matching the unit of insert_date.
    ASSERT_EQ(onCacheFile("c.execute(\"update t_cached_data set insert_date = ? where key in "
                          "('old', 'read')\", (now - 40 * 86400,))\n"
                          "c.execute(\"update t_cached_data set insert_date = ? where key = "
                          "'recent'\", (now - 10 * 86400,))\n"
                          "c.commit()\nprint('ok')"),
              "ok");
    // Reading moves "read" from 40 days old to the present, which is what saves it later. The span
    // of 100000 days is 8,640,000,000 seconds, more than 32 bits hold; counted back from today it
    // lies before 1970, earlier than the date of any row here.
    Bytes buffer;
    EXPECT_TRUE(cache->readFromCacheWithKeyToData("read", &buffer)); // a read refreshes the date
    // A span that would wrap in 32-bit arithmetic removes nothing new.
    EXPECT_TRUE(cache->removeCachesBeforeDays(100000));
    // Gives up the test's reference first, so that the next openCache() stands for a new start on
    // an existing file.
    cache.reset();

    // The next process's first use drops what was unused for 30 days.
    cache = openCache();
    // Only "old" is missing: it was 40 days old and never read, while "read" had been refreshed
    // and "recent" was within the limit.
    EXPECT_EQ(onCacheFile("print(sorted(r[0] for r in c.execute('select key from "
                          "t_cached_data')))"),
              "['read', 'recent']");
    // Zero days puts the limit at the present moment, so even the row refreshed just before goes.
    EXPECT_TRUE(cache->removeCachesBeforeDays(0));
    EXPECT_EQ(onCacheFile("print(c.execute(\"select count(*) from t_cached_data\").fetchone()[0])"),
              "0");
}

TEST_F(SqliteCache, RowidsBeyond32BitsAndDamagedValues) {
    auto cache = openCache();
    // The rowid 2^33 + 1 is 8589934593; cut to 32 bits it would become 1, which belongs to no row
    // here. The date starts five days back so that a refresh can be seen.
    ASSERT_EQ(onCacheFile("c.execute('insert into t_cached_data(rowid, key, value, insert_date) "
                          "values(?, ?, ?, ?)', (2**33 + 1, 'far', zlib.compress(b'far away'), "
                          "now - 5 * 86400))\n"
                          "c.execute('insert into t_cached_data(key, value, insert_date) "
                          "values(?, ?, ?)', ('bad', b'not zlib', now))\n"
                          "c.commit()\nprint('ok')"),
              "ok");
    Bytes buffer;
    EXPECT_TRUE(cache->readFromCacheWithKeyToData("far", &buffer));
    EXPECT_EQ(buffer, bytesOf("far away"));
    // If the refresh addressed a shortened rowid, this row would keep its five-day-old date and
    // the check would print False.
    EXPECT_EQ(onCacheFile("print(now - c.execute(\"select insert_date from t_cached_data where "
                          "rowid = 8589934593\").fetchone()[0] < 60)"),
              "True");
    cache->saveDataToCacheWithKey(bytesOf("nearer"), "far");
    buffer.clear();
    EXPECT_TRUE(cache->readFromCacheWithKeyToData("far", &buffer));
    EXPECT_EQ(buffer, bytesOf("nearer"));

    clearLog();
    buffer.clear();
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("bad", &buffer));
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(loggedError("Can not read from cache: the value of 'bad' is damaged."));
}

// The cache file is not trusted: a small value that inflates beyond the
// limit is refused instead of being inflated until memory runs out.
TEST_F(SqliteCache, ValuesThatInflateBeyondTheLimitAreRefused) {
    auto cache = openCache();
    const uint64_t limit = KSData::KSZlibInflateBombLimit;
    // Compresses one MiB of zeros limit >> 20 times and then a single "!", so with a limit of
    // whole MiBs the plain size is one byte too many. Zeros shrink so well that the stored value
    // stays below 1 MiB, and its size in the file gives no warning.
    ASSERT_EQ(onCacheFile(KSFormat("z = zlib.compressobj(9)\n"
                                   "chunk = bytes(1 << 20)\n"
                                   "bomb = b''.join(z.compress(chunk) for _ in range(%llu)) + "
                                   "z.compress(b'!') + z.flush()\n"
                                   "c.execute('insert into t_cached_data(key, value, insert_date) "
                                   "values(?, ?, ?)', ('bomb', bomb, now))\n"
                                   "c.commit()\nprint(len(bomb) < (1 << 20))",
                                   (unsigned long long)(limit >> 20))),
              "True");
    // The marker shows that a refused value leaves nothing behind, not even the part inflated
    // before the limit was met.
    Bytes buffer = bytesOf(">>");
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("bomb", &buffer));
    EXPECT_EQ(buffer, bytesOf(">>"));
    EXPECT_TRUE(loggedError("Can not read from cache: the value of 'bomb' is damaged."));

    // What could never be read back is not stored either.
    clearLog();
    // One byte over the limit, the smallest size that has to be refused when saving.
    cache->saveDataToCacheWithKey(Bytes(limit + 1), "big");
    EXPECT_EQ(errors(), std::vector<std::string>{"Can not save to cache."});
    EXPECT_FALSE(cache->readFromCacheWithKeyToData("big", &buffer));
}

TEST_F(SqliteCache, ThreadsShareTheCache) {
    auto cache = openCache();
    std::vector<std::thread> threads;
    // Atomic because the threads all count into it; gtest checks run only after the joins.
    std::atomic<int> misses{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // The thread number is part of the key, so no other thread can overwrite a value
            // between this thread's save and read. With i % 4, twelve rounds write four keys three
            // times each, and a stale value from an earlier round counts as a miss.
            for (int i = 0; i < 12; ++i) {
                std::string key = KSFormat("t%d-%d", t, i % 4);
                std::string value = KSFormat("value %d %d", t, i);
                cache->saveDataToCacheWithKey(bytesOf(value), key);
                Bytes read;
                if (!cache->readFromCacheWithKeyToData(key, &read) || read != bytesOf(value))
                    ++misses;
            }
        });
    // The threads use locals of this test by reference, so they must end before the count is read
    // and before those locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(misses, 0);
    // Four threads with four keys each make 16 rows; the 48 saves added no duplicates.
    EXPECT_EQ(onCacheFile("print(c.execute(\"select count(*) from t_cached_data\").fetchone()[0])"),
              "16");
}

TEST_F(SqliteCache, SharedCacheLivesInCaches) {
    auto shared = KSCacheManager::sharedSqliteCache();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, KSCacheManager::sharedSqliteCache());
    EXPECT_EQ(shared->sqliteDB()->databasePath(),
              platform::paths::join(platform::paths::caches(), "kscache.sqlite"));
    EXPECT_TRUE(shared->sqliteDB()->logsErrors());
    EXPECT_FALSE(shared->sqliteDB()->shouldCacheStatements());
    shared->saveDataToCacheWithKey(bytesOf("shared"), "s");
    Bytes buffer;
    EXPECT_TRUE(shared->readFromCacheWithKeyToData("s", &buffer));
    EXPECT_EQ(buffer, bytesOf("shared"));
    // The shared file is not in the per-test path used by openCache(), so the entry saved above is
    // removed here.
    EXPECT_TRUE(shared->removeAllCaches());
}

} // namespace
