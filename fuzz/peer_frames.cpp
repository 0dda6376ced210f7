// The bytes a nearby device sends over a peer connection. Oracle: the stream
// read whole and read in pieces (of sizes taken from the input) gives the
// same frames and fails at the same point; no frame is longer than its type
// allows; every hello decoded is well formed and every file name kept is a
// single plain name that cannot leave its folder.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "http/peer/MCPeerWire.h"

using namespace platform;

namespace {

struct Reading {
    std::vector<MCPeerFrame> frames;
    bool malformed = false;
};

// Pieces are fed as bytes to copy or, with `handOver`, as buffers the
// reader may take over.
Reading readInPieces(const uint8_t* data, size_t size, size_t piece, bool handOver = false) {
    Reading reading;
    MCPeerFrameReader reader;
    size_t at = 0;
    while (at < size && !reading.malformed) {
        size_t n = std::min(piece, size - at);
        if (handOver)
            reader.feed(Bytes(data + at, data + at + n));
        else
            reader.feed(data + at, n);
        at += n;
        MCPeerFrame frame;
        while (true) {
            auto result = reader.next(frame);
            if (result == MCPeerFrameReader::Result::Frame) {
                reading.frames.push_back(frame);
                continue;
            }
            reading.malformed = result == MCPeerFrameReader::Result::Malformed;
            break;
        }
    }
    return reading;
}

void checkFrame(const MCPeerFrame& frame) {
    FUZZ_CHECK(frame.payload.size() <=
               MCPeerMaxPayloadOfFrameType(static_cast<uint8_t>(frame.type)));
    if (frame.type == MCPeerFrameType::Hello) {
        if (auto hello = MCPeerDecodeHello(frame.payload)) {
            FUZZ_CHECK(MCPeerIsValidPeerIDText(hello->peerID));
            FUZZ_CHECK(!hello->displayName.empty() && hello->displayName.size() <= 63);
        }
    }
    if (frame.type == MCPeerFrameType::ResourceHeader) {
        auto header = MCPeerDecodeResourceHeader(frame.payload);
        FUZZ_CHECK(header.has_value() == (frame.payload.size() >= 8));
        if (!header)
            return;
        if (auto name = MCPeerSanitizedResourceName(header->name)) {
            FUZZ_CHECK(!name->empty() && (*name)[0] != '.');
            FUZZ_CHECK(name->find_first_of("/\\") == std::string::npos);
            for (unsigned char c : *name)
                FUZZ_CHECK(c >= 0x20 && c != 0x7f);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    size_t piece = 1 + data[0] % 97;
    Reading whole = readInPieces(data + 1, size - 1, size);
    Reading split = readInPieces(data + 1, size - 1, piece);
    Reading handed = readInPieces(data + 1, size - 1, piece, true);
    FUZZ_CHECK(handed.malformed == split.malformed && handed.frames.size() == split.frames.size());
    for (size_t i = 0; i < handed.frames.size(); ++i)
        FUZZ_CHECK(handed.frames[i].payload == split.frames[i].payload);
    FUZZ_CHECK(whole.malformed == split.malformed);
    FUZZ_CHECK(whole.frames.size() == split.frames.size());
    for (size_t i = 0; i < whole.frames.size(); ++i) {
        FUZZ_CHECK(whole.frames[i].type == split.frames[i].type);
        FUZZ_CHECK(whole.frames[i].payload == split.frames[i].payload);
        checkFrame(whole.frames[i]);
    }
    return 0;
}
