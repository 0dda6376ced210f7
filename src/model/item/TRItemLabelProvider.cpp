/*
 * Keeps one process-wide label provider in a mutex-guarded slot and falls back to a
 * title-answering default while the slot is null.
 */
#include "model/item/TRItemLabelProvider.h"

#include <mutex>

#include "model/item/TRItem.h"

namespace {

std::mutex& providerMutex() {
    // Allocated on first use and never deleted, so it stays usable during static destruction at
    // exit.
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<TRItemLabelProvider>& providerSlot() {
    static auto* slot = new std::shared_ptr<TRItemLabelProvider>;
    return *slot;
}

} // namespace

std::shared_ptr<TRItemLabelProvider> TRItemLabelProvider::sharedManager() {
    static auto* titles =
        new std::shared_ptr<TRItemLabelProvider>(std::make_shared<TRItemLabelProvider>());
    std::lock_guard<std::mutex> lock(providerMutex());
    // The returned copy is made under the lock, so a caller's provider survives a later
    // replacement.
    return providerSlot() ? providerSlot() : *titles;
}

void TRItemLabelProvider::setSharedManager(std::shared_ptr<TRItemLabelProvider> provider) {
    std::lock_guard<std::mutex> lock(providerMutex());
    providerSlot() = std::move(provider);
}

std::optional<std::string> TRItemLabelProvider::onMapLabelForItemUseCache(const TRItem& item,
                                                                          bool useCache) {
    (void)useCache;
    // Nothing is cached here, so useCache makes no difference.
    return item.title();
}
