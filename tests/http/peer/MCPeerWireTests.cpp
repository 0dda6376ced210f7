#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/peer/MCPeerID.h"
#include "http/peer/MCPeerWire.h"

using namespace platform;

namespace {

TEST(MCPeerWire, FramesSplitAtAnyByteComeOutWhole) {
    Bytes stream = MCPeerEncodeFrame(MCPeerFrameType::Data, Bytes{'H', 'V', 1, 0, 0, 0, 0, 0});
    Bytes chunk(70000 > kMCPeerMaxChunkSize ? kMCPeerMaxChunkSize : 70000, 7);
    Bytes second = MCPeerEncodeFrame(MCPeerFrameType::ResourceChunk, chunk);
    stream.insert(stream.end(), second.begin(), second.end());
    MCPeerFrameReader reader;
    std::vector<MCPeerFrame> frames;
    for (uint8_t byte : stream) {
        reader.feed(&byte, 1);
        MCPeerFrame frame;
        while (reader.next(frame) == MCPeerFrameReader::Result::Frame)
            frames.push_back(frame);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].type, MCPeerFrameType::Data);
    EXPECT_EQ(frames[0].payload.size(), 8u);
    EXPECT_EQ(frames[1].payload, chunk);
    EXPECT_EQ(reader.bufferedSize(), 0u);
}

TEST(MCPeerWire, UnknownTypesAndOverlongLengthsFailBeforeThePayload) {
    struct Case {
        Bytes header;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 1}, "type 0"},
        {{8, 0, 0, 0, 1}, "type past the last"},
        {{4, 0, 1, 0, 1}, "chunk one byte over 64 KiB"},
        {{2, 0, 0, 0x10, 1}, "message over 4 KiB"},
        {{5, 0, 0, 0, 1}, "cancel with a payload"},
        {{1, 0xff, 0xff, 0xff, 0xff}, "4 GiB hello"},
    };
    for (const auto& c : cases) {
        MCPeerFrameReader reader;
        reader.feed(c.header.data(), c.header.size());
        MCPeerFrame frame;
        EXPECT_EQ(reader.next(frame), MCPeerFrameReader::Result::Malformed) << c.why;
        EXPECT_TRUE(reader.isMalformed()) << c.why;
    }
}

TEST(MCPeerWire, ReceivedNamesStayInsideTheirFolder) {
    struct Case {
        std::string given;
        std::optional<std::string> kept;
    };
    const Case cases[] = {
        {"file", "file"},
        {"../x", "x"},
        {"/etc/passwd", "passwd"},
        {"a/../../b.trz", "b.trz"},
        {"..\\..\\win.ini", "win.ini"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"dir/", std::nullopt},
        {".hidden", "hidden"},
        {std::string("a\nb\x01.kml"), "ab.kml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MCPeerSanitizedResourceName(c.given), c.kept) << c.given;
}

TEST(MCPeerWire, HelloAndResourceHeaderRoundTripAndRejectForgeries) {
    MCPeerHello hello{std::string(32, 'a'), "Kim's laptop", "hv-wi-recv"};
    auto back = MCPeerDecodeHello(MCPeerEncodeHello(hello));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->displayName, "Kim's laptop");
    EXPECT_EQ(back->serviceType, "hv-wi-recv");
    for (const char* forged :
         {R"({"id":"xyz","name":"a","service":"s"})",
          R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"","service":"s"})",
          R"({"id":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"a"})", "[1]", "{"}) {
        std::string text(forged);
        EXPECT_FALSE(MCPeerDecodeHello(Bytes(text.begin(), text.end()))) << forged;
    }
    auto header = MCPeerDecodeResourceHeader(MCPeerEncodeResourceHeader({1ull << 40, "file"}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, 1ull << 40);
    EXPECT_EQ(header->name, "file");
    EXPECT_FALSE(MCPeerDecodeResourceHeader(Bytes(7, 0)));
}

// A name as the panels make it stays whole (they cut it once, to at most
// 49 characters); only a longer one is cut, to whole characters.
TEST(MCPeerID, KeepsItsIdThroughTheArchiveAndCutsLongNames) {
    auto times = [](const std::string& text, size_t n) {
        std::string all;
        for (size_t i = 0; i < n; ++i)
            all += text;
        return all;
    };
    const struct {
        std::string name, kept;
    } cases[] = {
        {std::string(70, 'x'), std::string(70, 'x')},
        {times("\xC3\xA9", 49), times("\xC3\xA9", 49)},
        {std::string(300, 'y'), std::string(kMCPeerMaxDisplayNameSize, 'y')},
        {times("\xC3\xA9", 130), times("\xC3\xA9", 127)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MCPeerID(c.name).displayName(), c.kept);
        EXPECT_EQ(MCPeerID::displayNameFor(c.name), c.kept);
        // Said in a hello and read back, it is the same name.
        auto hello = MCPeerDecodeHello(MCPeerEncodeHello({std::string(32, 'a'), c.kept, "s"}));
        ASSERT_TRUE(hello);
        EXPECT_EQ(hello->displayName, c.kept);
    }
    MCPeerID peer(times("\xC3\xA9", 49));
    EXPECT_TRUE(MCPeerIsValidPeerIDText(peer.idText()));
    EXPECT_NE(MCPeerID("a").idText(), MCPeerID("a").idText());
    auto back = MCPeerID::peerWithArchivedJSON(peer.archivedJSON());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, peer);
    EXPECT_EQ(back->displayName(), peer.displayName());
    EXPECT_FALSE(MCPeerID::peerWithArchivedJSON(R"({"name":"a","id":"../../x"})"));
}

} // namespace
