/*
 * Keeps one process-wide maker behind a mutex: the setter replaces it, and the make call copies it
 * out, runs the copy and hands back its screen.
 */
#include "browser/screen/TRImportOptionScreenSeam.h"

#include <mutex>

namespace {

std::mutex& importOptionMakerMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

TRImportOptionScreenMaker& importOptionMaker() {
    static auto* maker = new TRImportOptionScreenMaker;
    return *maker;
}

} // namespace

void TRSetImportOptionScreenMaker(TRImportOptionScreenMaker maker) {
    std::lock_guard lock(importOptionMakerMutex());
    importOptionMaker() = std::move(maker);
}

std::shared_ptr<platform::ViewController>
TRMakeImportOptionScreen(const std::shared_ptr<TRDocumentItem>& item, uint64_t categoryID,
                         const std::optional<platform::Dictionary>& options,
                         bool enableSetRemoveFile, TRImportOptionScreenCompletion completion) {
    // The maker runs after the lock is released, so one that binds another maker does not lock the
    // same mutex twice.
    TRImportOptionScreenMaker maker;
    {
        std::lock_guard lock(importOptionMakerMutex());
        maker = importOptionMaker();
    }
    if (!maker)
        return nullptr;
    return maker(item, categoryID, options, enableSetRemoveFile, std::move(completion));
}
