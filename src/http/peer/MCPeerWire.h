#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

namespace platform {

// The frames two peers exchange over one TCP connection: a type byte, the
// payload's length as 4 big-endian bytes, then the payload. Every length is
// bounded by its type before a byte of the payload is held, so a peer cannot
// make us buffer more than one chunk.
enum class MCPeerFrameType : uint8_t {
    Hello = 1,            // who we are (JSON: "id", "name", "service")
    Data = 2,             // one reliable message
    ResourceHeader = 3,   // a file follows: 8-byte size, then its name
    ResourceChunk = 4,    // the next bytes of that file
    ResourceCancel = 5,   // either side gives the running file up
    ResourceReceived = 6, // the receiver has the whole file on disk
    Bye = 7,              // the sender leaves the session
};

inline constexpr size_t kMCPeerFrameHeaderSize = 5;
inline constexpr size_t kMCPeerMaxChunkSize = 64 * 1024;
inline constexpr size_t kMCPeerMaxControlSize = 4 * 1024;
inline constexpr size_t kMCPeerMaxResourceNameSize = 255;
// A device's name in bytes of UTF-8, at most: room for the longest name the
// panels make (49 UTF-16 units of three bytes each, and the marks of its
// last character).
inline constexpr size_t kMCPeerMaxDisplayNameSize = 255;

// Largest payload a frame of the type may carry; 0 for an unknown type.
size_t MCPeerMaxPayloadOfFrameType(uint8_t type);

struct MCPeerFrame {
    MCPeerFrameType type = MCPeerFrameType::Hello;
    Bytes payload;
};

Bytes MCPeerEncodeFrame(MCPeerFrameType type, const uint8_t* payload, size_t size);
inline Bytes MCPeerEncodeFrame(MCPeerFrameType type, const Bytes& payload) {
    return MCPeerEncodeFrame(type, payload.data(), payload.size());
}

// Splits the bytes of a connection into frames as they arrive. A malformed
// header (unknown type, overlong payload) makes the reader fail for good:
// the connection is to be closed.
class MCPeerFrameReader {
public:
    enum class Result { NeedMore, Frame, Malformed };

    void feed(const uint8_t* data, size_t size);
    // The same, taking the bytes over when nothing waits (no copy).
    void feed(Bytes&& data);
    Result next(MCPeerFrame& frame);
    // The same without copying the payload: a view into the reader, valid
    // until the next feed.
    Result nextView(MCPeerFrameType& type, const uint8_t*& payload, size_t& size);
    bool isMalformed() const { return malformed_; }
    size_t bufferedSize() const { return buffer_.size() - start_; }

private:
    Bytes buffer_;
    size_t start_ = 0;
    bool malformed_ = false;
};

// The hello of a peer: its 128-bit id as 32 lower-case hex digits, its
// display name (at most kMCPeerMaxDisplayNameSize bytes of UTF-8) and the service type it talks to.
struct MCPeerHello {
    std::string peerID;
    std::string displayName;
    std::string serviceType;
};
Bytes MCPeerEncodeHello(const MCPeerHello& hello);
std::optional<MCPeerHello> MCPeerDecodeHello(const Bytes& payload);

struct MCPeerResourceHeader {
    uint64_t size = 0;
    std::string name;
};
Bytes MCPeerEncodeResourceHeader(const MCPeerResourceHeader& header);
std::optional<MCPeerResourceHeader> MCPeerDecodeResourceHeader(const Bytes& payload);

// A name a sender gave its file, made safe to create inside a folder of
// ours: only its last path component (after '/' or '\\'), without control
// characters and leading dots. Nothing (refused) when nothing usable is
// left, as for "", "." or "..".
std::optional<std::string> MCPeerSanitizedResourceName(const std::string& name);

// True for 32 lower-case hexadecimal digits.
bool MCPeerIsValidPeerIDText(const std::string& text);

} // namespace platform
