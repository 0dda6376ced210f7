#pragma once

#include <cstdint>
#include <functional>

class KSError;

// "None" for integer keys, tags, positions and indexes (the largest signed
// 64-bit value).
inline constexpr int64_t KSNotFound = INT64_MAX;

// Runs the work on the main thread: at once when called there (before
// returning, ahead of anything waiting on the main queue), else queued on
// the main queue. An empty function does nothing.
void KSDispatchAsyncOnMainThread(std::function<void()> block);
// Runs the work on the main thread and waits for it. Must not be called from
// a thread the main thread is itself waiting for.
void KSDispatchSyncOnMainThread(std::function<void()> block);

inline uint32_t KSUInt32FromUInteger(uint64_t v) { return uint32_t(v); }
inline int32_t KSInt32FromInteger(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline uint32_t KSUInt32FromInt64(int64_t v) { return uint32_t(uint64_t(v)); }
inline int32_t KSInt32FromInt64(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
inline bool KSIsUInt32Value(uint64_t v) { return v <= UINT32_MAX; }

// Sets (on) or clears (off) every bit of the mask; a null word does nothing.
inline void KSSetFlag(uint32_t* flags, uint32_t mask, bool on) {
    if (!flags)
        return;
    if (on)
        *flags |= mask;
    else
        *flags &= ~mask;
}
// True when any bit of the mask is set.
inline bool KSHasFlag(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }

// Runs one step of a bulk operation. C++ releases a step's temporaries when
// they leave scope, so this only runs the block with the out-parameter and
// answers its result; an empty block answers true.
bool KSPerformInAutoreleasePool(KSError* error, const std::function<bool(KSError*)>& block);
