/*
 * Creates keepers that hold shared references, and runs a process-wide list of object pairs whose
 * release is put off. Pairs enter through addObjectWithObject and leave when their slot is reused,
 * in checkRelease or in drain. All three change the list under one mutex and move the dropped
 * references into locals that outlive the lock.
 */
#include "foundation/runtime/KSObjectKeepers.h"

#include <mutex>

std::shared_ptr<KSPoolKeeper> KSPoolKeeper::keeper() {
    return keeperWithCapacity(1);
}

std::shared_ptr<KSPoolKeeper> KSPoolKeeper::keeperWithCapacity(uint64_t capacity) {
    return std::make_shared<KSPoolKeeper>(capacity);
}

KSPoolKeeper::KSPoolKeeper(uint64_t capacity) {
    // Only reserves room; the keeper still grows past this capacity.
    array_.reserve(size_t(capacity));
}

namespace {

using Items = std::vector<std::shared_ptr<KSAsynchronousPoolItem>>;

// The pool's list lives for the whole process. Released objects are let go
// after the lock is left, so their destructors may use the pool.
struct ReleasePool {
    std::mutex mutex;
    Items items;
};

ReleasePool& pool() {
    static ReleasePool* shared = [] {
        // Never deleted, so the pool stays usable while other static objects are destroyed at
        // exit.
        auto* p = new ReleasePool;
        p->items.reserve(64);
        return p;
    }();
    return *shared;
}

bool canRelease(const std::shared_ptr<KSAsynchronousReleaseObject>& object) {
    return object && object->canRelease();
}

} // namespace

void KSAsynchronousReleasePool::addObjectWithObject(
    std::shared_ptr<KSAsynchronousReleaseObject> mainObject, std::shared_ptr<void> subObject) {
    if (!mainObject || mainObject->canRelease())
        return;
    // Declared before the lock because locals die in reverse order: the old pair is released after
    // the mutex is unlocked. These copies also stop the setters below from dropping the last
    // reference under the lock.
    std::shared_ptr<KSAsynchronousReleaseObject> oldMain;
    std::shared_ptr<void> oldSub;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    for (auto& item : p.items) {
        if (!item->mainObj() || canRelease(item->mainObj())) {
            oldMain = item->mainObj();
            oldSub = item->subObj();
            item->setMainObj(std::move(mainObject));
            item->setSubObj(std::move(subObject));
            return;
        }
    }
    p.items.push_back(
        std::make_shared<KSAsynchronousPoolItem>(std::move(mainObject), std::move(subObject)));
}

void KSAsynchronousReleasePool::checkRelease() {
    Items released;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    Items kept;
    // Reserving the old capacity keeps the list's room across the swap below.
    kept.reserve(p.items.capacity());
    for (auto& item : p.items)
        (canRelease(item->mainObj()) ? released : kept).push_back(std::move(item));
    // The old vector now holds only moved-from, empty pointers, so destroying it under the lock
    // runs no object's destructor.
    p.items.swap(kept);
}

void KSAsynchronousReleasePool::drain() {
    Items released;
    auto& p = pool();
    std::lock_guard lock(p.mutex);
    // Empties the list without asking canRelease; the swap leaves it without storage, hence the
    // new reserve.
    released.swap(p.items);
    p.items.reserve(64);
}
