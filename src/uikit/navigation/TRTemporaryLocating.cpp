/*
 * Keeps one process-wide locator in a function-local static, empty at first; registering another
 * replaces it, and registering null clears it.
 */
#include "uikit/navigation/TRTemporaryLocating.h"

namespace {
std::shared_ptr<TRTemporaryLocating>& trTemporaryLocatingShared() {
    static std::shared_ptr<TRTemporaryLocating> shared;
    return shared;
}
} // namespace

void TRSetSharedTemporaryLocating(std::shared_ptr<TRTemporaryLocating> locating) {
    trTemporaryLocatingShared() = std::move(locating);
}

std::shared_ptr<TRTemporaryLocating> TRSharedTemporaryLocating() {
    return trTemporaryLocatingShared();
}
