/*
 * Wraps the C heap so that a failed allocation raises KSException instead of returning null, which
 * leaves nullptr to mean a size of zero. Two readers fetch a number from raw bytes.
 */
#include "foundation/runtime/KSMemory.h"

#include <cstdlib>
#include <cstring>

#include "foundation/runtime/KSException.h"

void* KSMemoryAlloc(size_t size) {
    if (size == 0)
        return nullptr;
    void* p = std::malloc(size);
    if (!p)
        throw KSException(TRMemoryAllocException, "Can not alloc memory.");
    return p;
}

void* KSMemoryDuplicate(const void* source, size_t length) {
    if (length == 0)
        return nullptr;
    void* p = KSMemoryAlloc(length);
    // A null source is allowed: the new block is then filled with zeros.
    if (source)
        std::memcpy(p, source, length);
    else
        std::memset(p, 0, length);
    return p;
}

void* KSMemoryRealloc(void* block, size_t currentSize, size_t newSize) {
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    if (!block)
        return KSMemoryAlloc(newSize);
    // The caller's currentSize is taken on trust; it serves only for this shortcut.
    if (newSize == currentSize)
        return block;
    void* p = std::realloc(block, newSize);
    if (!p)
        throw KSException(TRMemoryAllocException, "Can not realloc memory for new data.");
    return p;
}

void KSMemoryFree(void* block) { std::free(block); }

double KSDoubleAtPointer(const void* pointer) {
    if (!pointer)
        return 0;
    double d;
    // Copying the bytes lets the pointer have any alignment, which a cast and dereference would
    // not.
    std::memcpy(&d, pointer, sizeof d);
    return d;
}

uint32_t KSUInt32AtPointer(const void* pointer) {
    if (!pointer)
        return 0;
    uint32_t v;
    std::memcpy(&v, pointer, sizeof v);
    return v;
}
