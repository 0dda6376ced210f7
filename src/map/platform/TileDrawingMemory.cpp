#include "map/platform/TileDrawingMemory.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {

// Blocks below this come from the heap: a tile bitmap at screen scale 2 is
// 1 MB; the margin covers bigger tiles and over-zoomed sources.
constexpr int kTileMemoryMmapThreshold = 8 * 1024 * 1024;
// Free heap kept before memory goes back to the kernel: room for the
// buffers of every render thread's tile in flight.
constexpr int kTileMemoryTrimThreshold = 64 * 1024 * 1024;

} // namespace

void prepareAllocatorForTileDrawing() {
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(__GLIBC__)
        // Fixed values also end the library's moving thresholds, whose
        // changes made the cost of a tile depend on what ran before.
        mallopt(M_MMAP_THRESHOLD, kTileMemoryMmapThreshold);
        mallopt(M_TRIM_THRESHOLD, kTileMemoryTrimThreshold);
#endif
    });
}

} // namespace platform
