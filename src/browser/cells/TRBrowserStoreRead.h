#pragma once

#include "store/dao/TRUserDataDAO.h"

// A read of the rows' and slots' background loads: through the store's read
// runner (under its lock) where a store is open; without one (a screen that
// shows only unsaved items) the read runs as it is. The block gets the
// store, or null.
template <typename Read> void TRBrowserReadThroughStore(const Read& read) {
    bool ran = false;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        ran = true;
        read(&dao);
    });
    if (!ran)
        read(nullptr);
}
