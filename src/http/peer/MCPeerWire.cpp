/*
 * Packs messages between two peers into frames, takes them apart again, and checks what a peer
 * sent. A frame is one type byte, a four-byte big-endian payload length, then the payload.
 * Received bytes enter the reader through feed and leave as frames through next or nextView; after
 * a malformed frame the reader stays stopped. The reader judges only type and length, so the
 * payload of a hello or resource header still has to go through its own decoder.
 */
#include "http/peer/MCPeerWire.h"

#include <algorithm>

namespace platform {

size_t MCPeerMaxPayloadOfFrameType(uint8_t type) {
    switch (static_cast<MCPeerFrameType>(type)) {
    case MCPeerFrameType::Hello:
    case MCPeerFrameType::Data:
        return kMCPeerMaxControlSize;
    case MCPeerFrameType::ResourceHeader:
        return 8 + kMCPeerMaxResourceNameSize;
    case MCPeerFrameType::ResourceChunk:
        return kMCPeerMaxChunkSize;
    case MCPeerFrameType::ResourceCancel:
    case MCPeerFrameType::ResourceReceived:
    case MCPeerFrameType::Bye:
        return 0;
    }
    return 0;
}

namespace {

// A range check: it holds only while Hello and Bye are the lowest and highest values with no gaps
// between them.
bool peerFrameTypeIsKnown(uint8_t type) {
    return type >= static_cast<uint8_t>(MCPeerFrameType::Hello) &&
           type <= static_cast<uint8_t>(MCPeerFrameType::Bye);
}

// Highest byte first: 258 in 4 bytes becomes 0, 0, 1, 2. Bits above the given width are dropped.
void appendBigEndian(Bytes& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t readBigEndian(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

// The size is not checked against the type's limit here; a reader takes a frame above it as
// malformed.
Bytes MCPeerEncodeFrame(MCPeerFrameType type, const uint8_t* payload, size_t size) {
    Bytes out;
    out.reserve(kMCPeerFrameHeaderSize + size);
    out.push_back(static_cast<uint8_t>(type));
    appendBigEndian(out, size, 4);
    if (size)
        out.insert(out.end(), payload, payload + size);
    return out;
}

void MCPeerFrameReader::feed(const uint8_t* data, size_t size) {
    if (malformed_ || size == 0)
        return;
    // Drop what was read before, so the buffer stays about one frame long.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Waiting until half is consumed keeps the moving cheap: with 60 of 100 bytes read, 40
        // move; with 10 read, nothing does.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
        start_ = 0;
    }
    buffer_.insert(buffer_.end(), data, data + size);
}

void MCPeerFrameReader::feed(Bytes&& data) {
    if (malformed_ || data.empty())
        return;
    // Nothing unread is left, so the new bytes can replace the buffer without a copy. A partial
    // frame must instead be joined with them.
    if (start_ == buffer_.size()) {
        buffer_ = std::move(data);
        start_ = 0;
        return;
    }
    feed(data.data(), data.size());
}

// On NeedMore nothing is consumed, so the call can be repeated after the next feed. The outputs
// are set only for Frame, and the payload points into the buffer: use it before calling feed or
// next.
MCPeerFrameReader::Result MCPeerFrameReader::nextView(MCPeerFrameType& type,
                                                      const uint8_t*& payload, size_t& size) {
    if (malformed_)
        return Result::Malformed;
    size_t available = buffer_.size() - start_;
    if (available < 1)
        return Result::NeedMore;
    const uint8_t* p = buffer_.data() + start_;
    if (!peerFrameTypeIsKnown(p[0])) {
        malformed_ = true;
        return Result::Malformed;
    }
    if (available < kMCPeerFrameHeaderSize)
        return Result::NeedMore;
    uint64_t length = readBigEndian(p + 1, 4);
    // Checked before the payload has arrived, so an oversized length fails at once instead of
    // being buffered.
    if (length > MCPeerMaxPayloadOfFrameType(p[0])) {
        malformed_ = true;
        return Result::Malformed;
    }
    if (available < kMCPeerFrameHeaderSize + length)
        return Result::NeedMore;
    type = static_cast<MCPeerFrameType>(p[0]);
    payload = p + kMCPeerFrameHeaderSize;
    size = static_cast<size_t>(length);
    // Consumed; the bytes stay where they are until the next feed.
    start_ += kMCPeerFrameHeaderSize + length;
    return Result::Frame;
}

MCPeerFrameReader::Result MCPeerFrameReader::next(MCPeerFrame& frame) {
    const uint8_t* payload = nullptr;
    size_t size = 0;
    Result result = nextView(frame.type, payload, size);
    if (result == Result::Frame)
        frame.payload.assign(payload, payload + size);
    // Only after the payload was copied out, since it pointed into this buffer.
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return result;
}

// Upper case is refused: ids are compared as text, so each needs a single spelling.
bool MCPeerIsValidPeerIDText(const std::string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Bytes MCPeerEncodeHello(const MCPeerHello& hello) {
    Dictionary dict;
    dict["id"] = Value(hello.peerID);
    dict["name"] = Value(hello.displayName);
    dict["service"] = Value(hello.serviceType);
    std::string text = Value(dict).toJSON();
    return Bytes(text.begin(), text.end());
}

std::optional<MCPeerHello> MCPeerDecodeHello(const Bytes& payload) {
    if (payload.size() > kMCPeerMaxControlSize)
        return std::nullopt;
    auto value = Value::fromJSON(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    if (!value || !value->isDictionary())
        return std::nullopt;
    const Value& id = (*value)["id"];
    const Value& name = (*value)["name"];
    const Value& service = (*value)["service"];
    if (!id.isString() || !name.isString() || !service.isString())
        return std::nullopt;
    MCPeerHello hello{id.stringValue(), name.stringValue(), service.stringValue()};
    if (!MCPeerIsValidPeerIDText(hello.peerID) || hello.displayName.empty() ||
        hello.displayName.size() > kMCPeerMaxDisplayNameSize || hello.serviceType.empty() ||
        hello.serviceType.size() > 15)
        return std::nullopt;
    return hello;
}

Bytes MCPeerEncodeResourceHeader(const MCPeerResourceHeader& header) {
    Bytes out;
    appendBigEndian(out, header.size, 8);
    size_t nameSize = std::min(header.name.size(), kMCPeerMaxResourceNameSize);
    out.insert(out.end(), header.name.begin(),
               header.name.begin() + static_cast<ptrdiff_t>(nameSize));
    return out;
}

// Exactly 8 bytes means an empty name. The name is returned as the peer sent it, not sanitized.
std::optional<MCPeerResourceHeader> MCPeerDecodeResourceHeader(const Bytes& payload) {
    if (payload.size() < 8 || payload.size() > 8 + kMCPeerMaxResourceNameSize)
        return std::nullopt;
    MCPeerResourceHeader header;
    header.size = readBigEndian(payload.data(), 8);
    header.name.assign(payload.begin() + 8, payload.end());
    return header;
}

// Reduces a peer's name to a bare file name: "../a/.bash" gives "bash", while "a/" and ".." leave
// nothing and give nullopt.
std::optional<std::string> MCPeerSanitizedResourceName(const std::string& name) {
    size_t cut = name.find_last_of("/\\");
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string clean;
    // Unsigned, so UTF-8 bytes from 0x80 up don't count as negative and get dropped as control
    // characters.
    for (unsigned char c : last) {
        if (c < 0x20 || c == 0x7f)
            continue;
        clean.push_back(static_cast<char>(c));
    }
    // Done after control characters are gone, or one in front of a dot would shield it.
    size_t firstKept = clean.find_first_not_of('.');
    if (firstKept == std::string::npos)
        return std::nullopt;
    clean.erase(0, firstKept);
    if (clean.size() > kMCPeerMaxResourceNameSize)
        clean.resize(kMCPeerMaxResourceNameSize);
    return clean;
}

} // namespace platform
