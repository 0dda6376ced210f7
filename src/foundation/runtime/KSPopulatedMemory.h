#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>

// Memory taken with its pages already in place. Where a first touch of a
// page costs a trap into the kernel (on some virtual machines over ten
// microseconds a page), filling megabytes of new objects one page at a time
// costs more than making them; a mapping asked for with its pages present
// costs one call, and in huge pages (where the system gives them) its page
// table holds an entry per 2 MiB instead of one per 4 KiB. Used for the
// large batches of rows and items an import makes at once.

// At least `bytes` of zeroed memory with every page present (mapped
// privately, outside the heap; from 2 MiB on in huge pages where the
// system gives them), or nullptr when the system gives none.
void* KSPopulatedMemoryMap(size_t bytes);
void KSPopulatedMemoryUnmap(void* memory, size_t bytes);

// Below this a request goes to the ordinary heap.
inline constexpr size_t KSPopulatedMemoryThreshold = size_t(1) << 20;

// An allocator for large arrays (a vector reserved for many rows): a
// request of at least KSPopulatedMemoryThreshold bytes is mapped with its
// pages present (std::bad_alloc when the system maps nothing, as the heap
// would throw); smaller ones come from the heap.
template <typename T> struct KSPopulatedAllocator {
    using value_type = T;

    KSPopulatedAllocator() noexcept = default;
    template <typename U> KSPopulatedAllocator(const KSPopulatedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        size_t bytes = n * sizeof(T);
        if (bytes < KSPopulatedMemoryThreshold)
            return std::allocator<T>().allocate(n);
        if (void* memory = KSPopulatedMemoryMap(bytes))
            return static_cast<T*>(memory);
        throw std::bad_alloc();
    }
    void deallocate(T* p, size_t n) noexcept {
        size_t bytes = n * sizeof(T);
        if (bytes < KSPopulatedMemoryThreshold)
            std::allocator<T>().deallocate(p, n);
        else
            KSPopulatedMemoryUnmap(p, bytes);
    }
    template <typename U> bool operator==(const KSPopulatedAllocator<U>&) const noexcept {
        return true;
    }
};

// One populated block that many objects are carved from in turn; it is
// given back when the last of them is released (each holds it through its
// allocator, while a shared or weak owner of it remains). For a batch of
// objects made together and mostly kept together, such as the placemarks an
// import hands to the map.
class KSPopulatedBlock {
public:
    // A block of `bytes`, or nullptr when the system gives none.
    static std::shared_ptr<KSPopulatedBlock> blockOfSize(size_t bytes);
    // The same, returned at once: a thread of the block's own puts its
    // pages in place from the start while the caller goes on (the work
    // before the first objects are carved hides it). The block waits for
    // the thread when it goes.
    static std::shared_ptr<KSPopulatedBlock> blockPopulatedAhead(size_t bytes);
    ~KSPopulatedBlock();
    KSPopulatedBlock(const KSPopulatedBlock&) = delete;
    KSPopulatedBlock& operator=(const KSPopulatedBlock&) = delete;

    // The next `bytes` at `alignment`, or nullptr when the block is used up
    // (objects are carved on one thread at a time; released on any).
    void* take(size_t bytes, size_t alignment) noexcept;
    bool holds(const void* p) const noexcept;

private:
    KSPopulatedBlock(char* base, size_t size) : base_(base), size_(size) {}
    char* base_;
    size_t size_;
    size_t used_ = 0;
    std::atomic<bool> stopFilling_{false};
    std::thread filler_;
};

// The allocator of std::allocate_shared over a block: each object (with its
// control block) is carved from the block while it has room, and from the
// heap after. Memory carved from the block is not reused: the block goes
// as a whole.
template <typename T> struct KSBlockAllocator {
    using value_type = T;

    explicit KSBlockAllocator(std::shared_ptr<KSPopulatedBlock> block) noexcept
        : block_(std::move(block)) {}
    template <typename U>
    KSBlockAllocator(const KSBlockAllocator<U>& other) noexcept : block_(other.block_) {}

    T* allocate(size_t n) {
        if (block_)
            if (void* memory = block_->take(n * sizeof(T), alignof(T)))
                return static_cast<T*>(memory);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) noexcept {
        if (!block_ || !block_->holds(p))
            std::allocator<T>().deallocate(p, n);
    }
    template <typename U> bool operator==(const KSBlockAllocator<U>& other) const noexcept {
        return block_ == other.block_;
    }

private:
    template <typename U> friend struct KSBlockAllocator;
    std::shared_ptr<KSPopulatedBlock> block_;
};
