// The page cache of an import's transaction.

#include "store/dao/TRImportPageCache.h"

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "platform/Format.h"

namespace {

// 256 MiB, in KiB as SQLite takes a negative size: an import of a few
// hundred thousand items keeps its indices' pages in memory instead of
// spilling them to the log and reading them back. Only pages in use take
// memory, and they go when the import ends.
constexpr long long kImportCacheKiB = 262144;
// SQLite's positive sizes count pages; the store's pages are 4 KiB.
constexpr long long kStorePageKiB = 4;

} // namespace

TRImportPageCache::TRImportPageCache(KSSqliteDatabase& db) : db_(db) {
    previous_ = db.queryLongLongWithDefaultValueSql(0, "PRAGMA cache_size");
    bool smaller = previous_ < 0 ? -previous_ < kImportCacheKiB
                                 : previous_ > 0 && previous_ * kStorePageKiB < kImportCacheKiB;
    if (smaller)
        changed_ = db.executeUpdate(KSFormat("PRAGMA cache_size = %lld", -kImportCacheKiB));
}

TRImportPageCache::~TRImportPageCache() {
    if (changed_)
        db_.executeUpdate(KSFormat("PRAGMA cache_size = %lld", (long long)previous_));
}
