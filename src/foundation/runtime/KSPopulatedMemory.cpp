#include "foundation/runtime/KSPopulatedMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageRounded(size_t bytes) {
    static const size_t page = [] {
        long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? size_t(size) : size_t(4096);
    }();
    return (bytes + page - 1) / page * page;
}

} // namespace

void* KSPopulatedMemoryMap(size_t bytes) {
    if (bytes == 0)
        return nullptr;
    void* memory = ::mmap(nullptr, pageRounded(bytes), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void KSPopulatedMemoryUnmap(void* memory, size_t bytes) {
    if (memory && bytes)
        ::munmap(memory, pageRounded(bytes));
}

std::shared_ptr<KSPopulatedBlock> KSPopulatedBlock::blockOfSize(size_t bytes) {
    void* memory = KSPopulatedMemoryMap(bytes);
    if (!memory)
        return nullptr;
    return std::shared_ptr<KSPopulatedBlock>(
        new KSPopulatedBlock(static_cast<char*>(memory), pageRounded(bytes)));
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
