#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A small value that one thread writes while others read it whole, without
// a lock: a sequence count around the words of the value. A reader that
// met a write in progress reads again, so it never sees half of one value
// and half of another. Writers take turns through the count (a write is a
// few stores, so a second writer waits only that long).
template <typename T> class TRAtomicSnapshot {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    explicit TRAtomicSnapshot(const T& value = T{}) { store(value); }
    TRAtomicSnapshot(const TRAtomicSnapshot&) = delete;
    TRAtomicSnapshot& operator=(const TRAtomicSnapshot&) = delete;

    T load() const {
        std::array<uint64_t, kWords> words;
        for (;;) {
            uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1)
                continue;
            // Acquire loads keep the second look at the count after them
            // (no fences: the thread checker does not follow those).
            for (size_t i = 0; i < kWords; ++i)
                words[i] = words_[i].load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before)
                break;
        }
        T value;
        std::memcpy(static_cast<void*>(&value), words.data(), sizeof(T));
        return value;
    }

    void store(const T& value) {
        std::array<uint64_t, kWords> words{};
        std::memcpy(words.data(), &value, sizeof(T));
        uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        while ((sequence & 1) ||
               !sequence_.compare_exchange_weak(sequence, sequence + 1, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            sequence = sequence_.load(std::memory_order_relaxed);
        // A reader that sees one of these words sees the odd count too.
        for (size_t i = 0; i < kWords; ++i)
            words_[i].store(words[i], std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

private:
    std::atomic<uint64_t> sequence_{0};
    std::array<std::atomic<uint64_t>, kWords> words_{};
};
