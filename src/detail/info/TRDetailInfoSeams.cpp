/*
 * Keeps one replaceable provider of sport titles behind a mutex. The lookup copies it under the
 * lock and calls the copy after unlocking, so a provider may itself call either function without
 * deadlock.
 */
#include "detail/info/TRDetailInfoSeams.h"

#include <mutex>

namespace {

std::mutex& trdisLock() {
    // Never freed, so it stays usable during static destruction.
    static auto* lock = new std::mutex;
    return *lock;
}

TRDetailSportTypeTitleProvider& trdisProvider() {
    static auto* provider = new TRDetailSportTypeTitleProvider;
    return *provider;
}

} // namespace

void TRDetailSetSportTypeTitleProvider(TRDetailSportTypeTitleProvider provider) {
    std::lock_guard guard(trdisLock());
    trdisProvider() = std::move(provider);
}

std::optional<std::string> TRDetailSportTypeTitle(uint32_t sportType) {
    TRDetailSportTypeTitleProvider provider;
    {
        std::lock_guard guard(trdisLock());
        provider = trdisProvider();
    }
    if (!provider)
        return std::nullopt;
    return provider(sportType);
}
