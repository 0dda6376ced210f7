#pragma once

#include <cstdint>

class KSSqliteDatabase;

// A page cache large enough for an import's rows and indices while the
// import's transaction runs. With the connection's default (2 MiB) the pages
// a long transaction changes spill to the file and are read back, the more
// often the more items come, so each item cost more the larger the import.
// The size the connection had is put back when the scope ends; a larger
// size it had already is left alone.
class TRImportPageCache {
public:
    explicit TRImportPageCache(KSSqliteDatabase& db);
    ~TRImportPageCache();
    TRImportPageCache(const TRImportPageCache&) = delete;
    TRImportPageCache& operator=(const TRImportPageCache&) = delete;

private:
    KSSqliteDatabase& db_;
    int64_t previous_ = 0;
    bool changed_ = false;
};
