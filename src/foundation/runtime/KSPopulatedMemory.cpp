#include "foundation/runtime/KSPopulatedMemory.h"

#include <cstdint>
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

void* KSPopulatedMemoryMap(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kHugePage)
        return nullptr;
    size_t length = mappedLength(bytes);
    if (length < kHugePage) {
        void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return memory == MAP_FAILED ? nullptr : memory;
    }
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
    if (::madvise(memory, length, MADV_POPULATE_WRITE) != 0) {
        size_t page = pageSize();
        for (size_t offset = 0; offset < length; offset += page)
            static_cast<volatile char*>(memory)[offset] = 0;
    }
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

KSPopulatedBlock::~KSPopulatedBlock() {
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
