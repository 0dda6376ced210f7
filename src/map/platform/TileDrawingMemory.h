#pragma once

namespace platform {

// Tile drawing allocates and frees several tile-sized pixel buffers per
// tile (decoded tiles, their bitmaps, tile contexts: 256 KB to 1 MB each).
// With the C library's default policy such blocks are handed back to the
// kernel and faulted in again, zeroed, on the next tile, depending on the
// history of earlier frees, so the same drawing got several times slower
// from one pass to the next. This fixes the policy once per process so that
// the buffers are reused from the heap. Idempotent and thread-safe.
void prepareAllocatorForTileDrawing();

} // namespace platform
