/*
 * Splits an export walk into short spans of store access: step closes a span that is full or old
 * and opens the next, and end releases whichever hold was taken.
 */
#include "io/export/TRExportReadGroups.h"

#include "store/dao/TRUserDataDAO.h"

void TRExportReadGroups::step() {
    if (open_ && ++steps_ < kItems && std::chrono::steady_clock::now() - started_ < kTime)
        return;
    end();
    if (!refused_) {
        inReadGroup_ = dao_.beginReadGroup();
        refused_ = !inReadGroup_;
    }
    if (!inReadGroup_)
        dao_.lockForAccess();
    open_ = true;
    if (dao_.sqliteDB())
        keptStatements_.emplace(*dao_.sqliteDB());
    started_ = std::chrono::steady_clock::now();
}

void TRExportReadGroups::end() {
    // Dropped before the hold is released, while the connection is still reserved for this walk.
    keptStatements_.reset();
    if (open_) {
        if (inReadGroup_)
            dao_.endReadGroup();
        else
            dao_.unlockForAccess();
    }
    open_ = false;
    inReadGroup_ = false;
    steps_ = 0;
}
