/*
 * Holds the program's one maker of the export option screen, set and read under a mutex; setting
 * it again replaces the earlier one.
 */
#include "webshare/itemshare/TRItemShareScreens.h"

#include <mutex>

namespace {

// Bound at start-up on the main thread, read from the activities' queues.
struct ItemShareScreenMakers {
    std::mutex lock;
    TRExportOptionScreenFactory exportOptions;
};

// Allocated once and not deleted, so queues still running at exit find a live mutex.
ItemShareScreenMakers& itemShareScreenMakers() {
    static auto* makers = new ItemShareScreenMakers;
    return *makers;
}

} // namespace

void TRSetExportOptionScreenFactory(TRExportOptionScreenFactory factory) {
    auto& makers = itemShareScreenMakers();
    std::lock_guard<std::mutex> guard(makers.lock);
    makers.exportOptions = std::move(factory);
}

TRExportOptionScreenFactory TRExportOptionScreenFactoryBound() {
    auto& makers = itemShareScreenMakers();
    std::lock_guard<std::mutex> guard(makers.lock);
    // A copy, so callers run the maker without holding the lock.
    return makers.exportOptions;
}
