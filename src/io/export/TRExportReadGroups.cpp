#include "io/export/TRExportReadGroups.h"

#include "store/dao/TRUserDataDAO.h"

void TRExportReadGroups::step() {
    if (open_ && ++steps_ < kItems && std::chrono::steady_clock::now() - started_ < kTime)
        return;
    end();
    if (refused_)
        return;
    open_ = dao_.beginReadGroup();
    refused_ = !open_;
    if (open_ && dao_.sqliteDB())
        keptStatements_.emplace(*dao_.sqliteDB());
    started_ = std::chrono::steady_clock::now();
}

void TRExportReadGroups::end() {
    keptStatements_.reset();
    if (open_)
        dao_.endReadGroup();
    open_ = false;
    steps_ = 0;
}
