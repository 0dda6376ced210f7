/*
 * Keeps one process-wide store pointer behind a mutex and answers three static queries through it.
 * Each query takes its own copy of the pointer, which keeps the store alive for the call, then
 * asks while holding the store's read lock.
 */
#include "model/store/TRItemStore.h"

#include <mutex>

namespace {

// Set once by the store core at launch, read from any thread.
std::mutex& storeMutex() {
    // Allocated once and not freed, so it stays usable while static objects are destroyed at exit.
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<TRItemStore>& storeSlot() {
    static auto* s = new std::shared_ptr<TRItemStore>;
    return *s;
}

} // namespace

std::shared_ptr<TRItemStore> TRItemStore::sharedDAO() {
    // The mutex covers just the copying of the pointer and is released before the queries take the
    // store's lock.
    std::lock_guard<std::mutex> lock(storeMutex());
    return storeSlot();
}

void TRItemStore::setSharedDAO(std::shared_ptr<TRItemStore> store) {
    std::lock_guard<std::mutex> lock(storeMutex());
    storeSlot() = std::move(store);
}

uint64_t TRItemStore::sharedIconIDOfItemID(uint64_t itemID) {
    std::shared_ptr<TRItemStore> store = sharedDAO();
    if (!store)
        return 0;
    TRItemStoreReadLock lock(store);
    return store->iconIDOfItemID(itemID);
}

uint64_t TRItemStore::sharedParentIDOfItemID(uint64_t itemID) {
    std::shared_ptr<TRItemStore> store = sharedDAO();
    if (!store)
        return 0;
    TRItemStoreReadLock lock(store);
    return store->parentIDOfItemID(itemID);
}

std::shared_ptr<TRItem> TRItemStore::sharedItemOfIDWithDetailAndLayerStyleApplied(uint64_t itemID,
                                                                                  KSError* error) {
    std::shared_ptr<TRItemStore> store = sharedDAO();
    if (!store)
        return nullptr;
    TRItemStoreReadLock lock(store);
    return store->itemOfIDWithDetailAndLayerStyleApplied(itemID, error);
}
