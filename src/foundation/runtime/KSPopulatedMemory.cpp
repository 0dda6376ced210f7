#include "foundation/runtime/KSPopulatedMemory.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14
#endif

namespace {

// Mappings of at least this size are asked for in huge pages: the system
// then sets up a page table entry per 2 MiB, not per 4 KiB.
constexpr size_t kHugePage = size_t(2) << 20;

size_t pageSize() {
    static const size_t page = [] {
        long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    return page;
}

// The length mapped for a request: whole huge pages from their size on,
// whole pages below.
size_t mappedLength(size_t bytes) {
    size_t unit = bytes >= kHugePage ? kHugePage : pageSize();
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

namespace {

// The pages of [memory, memory + length) put in place, zeroed. Without
// MADV_POPULATE_WRITE (Linux 5.14) each page is touched by a write, which
// only the mapping's sole user may make: false then for `shared` memory.
bool populate(char* memory, size_t length, bool shared = false) {
    if (::madvise(memory, length, MADV_POPULATE_WRITE) == 0)
        return true;
    if (shared)
        return false;
    size_t page = pageSize();
    for (size_t offset = 0; offset < length; offset += page)
        static_cast<volatile char*>(memory)[offset] = 0;
    return true;
}

// A mapping of `length` (whole huge pages) that starts on a huge page
// boundary, asked for in huge pages; its pages are not yet in place.
char* mapHugeAligned(size_t length) {
    // Mapped with a huge page's slack, cut to start on a huge page boundary.
    size_t reserved = length + kHugePage;
    void* raw =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(raw, aligned - start);
    if (uintptr_t end = aligned + length; end < start + reserved)
        ::munmap(reinterpret_cast<void*>(end), start + reserved - end);
    auto* memory = reinterpret_cast<char*>(aligned);
    // Where the system gives no huge pages the pages come one by one.
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

} // namespace

void* KSPopulatedMemoryMap(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    size_t length = mappedLength(bytes);
    if (length < kHugePage) {
        void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
    char* memory = mapHugeAligned(length);
    if (memory)
        populate(memory, length);
    return memory;
}

void KSPopulatedMemoryUnmap(void* memory, size_t bytes) {
    if (memory && bytes)
        ::munmap(memory, mappedLength(bytes));
}

std::shared_ptr<KSPopulatedBlock> KSPopulatedBlock::blockOfSize(size_t bytes) {
    void* memory = KSPopulatedMemoryMap(bytes);
    if (!memory)
        return nullptr;
    return std::shared_ptr<KSPopulatedBlock>(
        new KSPopulatedBlock(static_cast<char*>(memory), mappedLength(bytes)));
}

std::shared_ptr<KSPopulatedBlock> KSPopulatedBlock::blockPopulatedAhead(size_t bytes) {
    if (bytes < kHugePage)
        return blockOfSize(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    size_t length = mappedLength(bytes);
    char* memory = mapHugeAligned(length);
    if (!memory)
        return nullptr;
    std::shared_ptr<KSPopulatedBlock> block(new KSPopulatedBlock(memory, length));
    // From the start, where the objects are carved first, a huge page at a
    // time: a page the caller reaches first is put in place by its own
    // touch, and the thread's call for it then finds it there. The caller
    // writes objects meanwhile, so the thread never writes itself: where
    // the system cannot populate, the pages come as they are touched.
    KSPopulatedBlock* raw = block.get();
    try {
        block->filler_ = std::thread([raw] {
            for (size_t offset = 0; offset < raw->size_ && !raw->stopFilling_.load();
                 offset += kHugePage)
                if (!populate(raw->base_ + offset, std::min(kHugePage, raw->size_ - offset),
                              true))
                    break;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the pages come as they are touched.
    }
    return block;
}

KSPopulatedBlock::~KSPopulatedBlock() {
    stopFilling_ = true;
    if (filler_.joinable())
        filler_.join();
    KSPopulatedMemoryUnmap(base_, size_);
}

void* KSPopulatedBlock::take(size_t bytes, size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    size_t start = (used_ + alignment - 1) & ~(alignment - 1);
    if (start > size_ || bytes > size_ - start)
        return nullptr;
    used_ = start + bytes;
    return base_ + start;
}

bool KSPopulatedBlock::holds(const void* p) const noexcept {
    auto address = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(base_);
    return address >= base && address - base < size_;
}
