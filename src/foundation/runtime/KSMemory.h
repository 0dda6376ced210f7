#pragma once

#include <cstddef>
#include <cstdint>

// Heap blocks of the plain functions are taken and released only through
// these. An exhausted heap raises KSException "TRMemoryAllocException".

// Size 0 answers nullptr without allocating.
void* KSMemoryAlloc(size_t size);
// A copy of length bytes; length 0 answers nullptr.
void* KSMemoryDuplicate(const void* source, size_t length);
// New size 0 frees the block and answers nullptr; a null block allocates;
// the same size answers the same block. When resizing fails the old block
// stays allocated and the exception is raised.
void* KSMemoryRealloc(void* block, size_t currentSize, size_t newSize);
void KSMemoryFree(void* block);

double KSDoubleAtPointer(const void* pointer);
uint32_t KSUInt32AtPointer(const void* pointer);
