#pragma once

#include <cstdint>

// The stage numbers a connection's reads and writes carry (the socket hands
// them back with each completion), and the limits of its reading.
namespace HTTPConnectionStages {

// Reads.
inline constexpr int64_t kReadHeaderLine = 10;
inline constexpr int64_t kReadBodyPiece = 11;
inline constexpr int64_t kReadChunkSizeLine = 12;
inline constexpr int64_t kReadChunkData = 13;
inline constexpr int64_t kReadChunkEnd = 14;
inline constexpr int64_t kReadTrailerLine = 15;

// Writes.
inline constexpr int64_t kWriteHeader = 21;
inline constexpr int64_t kWritePlainBody = 22;
inline constexpr int64_t kWriteChunkSizeLine = 30;
inline constexpr int64_t kWriteChunkData = 31;
inline constexpr int64_t kWriteChunkEnd = 32;
inline constexpr int64_t kWriteRangeBody = 40;
inline constexpr int64_t kWriteRangesBody = 50;
inline constexpr int64_t kWriteLast = 90;
inline constexpr int64_t kWriteLastThenClose = 91;

// One header or trailer line, CRLF included.
inline constexpr uint64_t kMaxHeaderLineLength = 8190;
inline constexpr uint64_t kMaxChunkLineLength = 200;
// Incomplete header lines allowed before the one that completes it.
inline constexpr uint32_t kMaxHeaderLines = 100;
// The largest body piece handed to the subclass, and the most body bytes
// queued on the socket while a response is sent.
inline constexpr uint64_t kBodyPieceSize = 262144;
inline constexpr uint64_t kMaxWriteQueueSize = 262144;

} // namespace HTTPConnectionStages
