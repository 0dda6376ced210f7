#pragma once

#include <cstdint>

// The stage numbers a connection's reads and writes carry (the socket hands
// them back with each completion), and the limits of its reading.
namespace HTTPConnectionStages {

// Reads.
inline constexpr int64_t kReadHTTPRequestHeader = 10;
inline constexpr int64_t kReadHTTPRequestBody = 11;
inline constexpr int64_t kReadHTTPRequestChunkSize = 12;
inline constexpr int64_t kReadHTTPRequestChunkData = 13;
inline constexpr int64_t kReadHTTPRequestChunkTrailer = 14;
inline constexpr int64_t kReadHTTPRequestChunkFooter = 15;

// Writes.
inline constexpr int64_t kHTTPPartialResponse = 21;
inline constexpr int64_t kHTTPPartialResponseBody = 22;
inline constexpr int64_t kHTTPChunkedResponseHeader = 30;
inline constexpr int64_t kHTTPChunkedResponseBody = 31;
inline constexpr int64_t kHTTPChunkedResponseFooter = 32;
inline constexpr int64_t kHTTPPartialRangeResponseBody = 40;
inline constexpr int64_t kHTTPPartialRangesResponseBody = 50;
inline constexpr int64_t kHTTPResponse = 90;
inline constexpr int64_t kHTTPFinalResponse = 91;

// One header or trailer line, CRLF included.
inline constexpr uint64_t kMaxHeaderLineLength = 8190;
inline constexpr uint64_t kMaxChunkLineLength = 200;
// Incomplete header lines allowed before the one that completes it.
inline constexpr uint32_t kMaxHeaderLines = 100;
// The largest body piece handed to the subclass, and the most body bytes
// queued on the socket while a response is sent.
inline constexpr uint64_t kPostChunkSize = 262144;
inline constexpr uint64_t kMaxWriteQueueSize = 262144;

} // namespace HTTPConnectionStages
