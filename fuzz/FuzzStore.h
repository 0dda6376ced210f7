#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

// The item store of the import fuzz targets: one per process, built on
// first use in the scratch home.
namespace tervio::fuzz {

inline std::shared_ptr<TRUserDataDAO> importFuzzStore() {
    static std::shared_ptr<TRUserDataDAO> store = [] {
        // The scratch folder becomes the home first, so the store is this
        // process's own and not shared with targets running beside it.
        scratchFolder();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        return TRUserDataDAO::buildSharedDAO(&error) ? TRUserDataDAO::sharedDAO() : nullptr;
    }();
    return store;
}

// A count the oracles compare before and after an import.
inline uint64_t importFuzzCount(TRUserDataDAO& dao, const char* sql) {
    return dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(UINT64_MAX, sql);
}

} // namespace tervio::fuzz
