#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "store/dao/TRUserDataDAORowStatement.h"

class TRUserDataDAO;

// An export walk's reads in read groups of the store (see
// TRUserDataDAO::beginReadGroup): a group ends after kItems items or kTime,
// whichever comes first, so a writer waits for one group at most even when
// items copy large files. Once the store refuses a group (inside a
// transaction, say), the rest of the walk holds the store's lock alone for
// the same spans: other threads use the one connection meanwhile, so no
// read goes without the lock. Within a group the connection keeps the
// statements of the per-item reads prepared, so each item costs binding and
// stepping, not parsing the same SQL again (the group holds the store's
// lock, so no other thread uses the connection meanwhile).
class TRExportReadGroups {
public:
    explicit TRExportReadGroups(TRUserDataDAO& dao) : dao_(dao) {}
    ~TRExportReadGroups() { end(); }
    TRExportReadGroups(const TRExportReadGroups&) = delete;
    TRExportReadGroups& operator=(const TRExportReadGroups&) = delete;

    // Called before each item: opens a group, or a fresh one when the open
    // group is full or old.
    void step();
    // Ends the open group, if any.
    void end();

private:
    static constexpr uint32_t kItems = 256;
    static constexpr std::chrono::milliseconds kTime{50};
    TRUserDataDAO& dao_;
    // A span is open; it is a read group unless the store refused one.
    bool open_ = false;
    bool inReadGroup_ = false;
    bool refused_ = false;
    std::optional<TRKeptStatementsScope> keptStatements_;
    uint32_t steps_ = 0;
    std::chrono::steady_clock::time_point started_;
};
