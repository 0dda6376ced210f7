#pragma once

#include <memory>
#include <utility>

#include "foundation/sqlite/KSSqliteDatabase.h"
#include "store/dao/TRUserDataDAO.h"

namespace tervio::test {

// The shared store held for one expression, the way the program's own
// readers hold it (`TRUserDataDAO::queryWithBlock`): screens under test load
// icons, thumbnails and labels on worker threads that read the store under
// its lock meanwhile, and one connection must never be stepped by two
// threads at once. Written `heldSharedStore()->call(...)`; the lock is
// recursive, so a test may also take it for longer through the held store.
class HeldSharedStore {
public:
    HeldSharedStore() : HeldSharedStore(TRUserDataDAO::sharedDAO()) {}
    // A store the test keeps (it may have been replaced as the shared one).
    explicit HeldSharedStore(std::shared_ptr<TRUserDataDAO> dao) : dao_(std::move(dao)) {
        if (dao_)
            dao_->lockForAccess();
    }
    ~HeldSharedStore() {
        if (dao_)
            dao_->unlockForAccess();
    }
    HeldSharedStore(const HeldSharedStore&) = delete;
    HeldSharedStore& operator=(const HeldSharedStore&) = delete;

    TRUserDataDAO* operator->() const { return dao_.get(); }
    TRUserDataDAO& operator*() const { return *dao_; }

private:
    std::shared_ptr<TRUserDataDAO> dao_;
};

inline HeldSharedStore heldSharedStore() {
    return {};
}

// The shared store's connection, held the same way: `heldSharedDB()->executeUpdate(sql)`.
class HeldSharedDB {
public:
    HeldSharedDB() = default;
    explicit HeldSharedDB(std::shared_ptr<TRUserDataDAO> dao) : store_(std::move(dao)) {}
    KSSqliteDatabase* operator->() const { return store_->sqliteDB().get(); }
    KSSqliteDatabase& operator*() const { return *store_->sqliteDB(); }

private:
    HeldSharedStore store_;
};

inline HeldSharedDB heldSharedDB() {
    return {};
}

} // namespace tervio::test
