// The request a later start sends the running program: its line carries
// every path as its bytes (read back by python3's own percent decoder), and
// what is no request of this program, or more than one may cost, is
// refused with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/TRHandOver.h"
#include "support/TestHome.h"

namespace {

using tervio::test::runPython;

TEST(HandOverRequest, PathsCrossAsTheirBytes) {
    TRHandOverRequest request;
    request.paths = {"/tmp/caf\xe9.kml", "/tmp/a b/100%.gpx", "/tmp/line\nend.gpx",
                     "/tmp/\xc3\xa9t\xc3\xa9.kml"};
    request.links = {"trps://viewat?48.5,7.25"};
    request.sourceApplication = "com.example.notes";
    const std::string line = request.toLine();
    EXPECT_EQ(line.find('\n'), std::string::npos);
    std::string why;
    auto read = TRHandOverRequest::fromLine(line, &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(*read, request);

    // python3 decodes each value to the same bytes (written out in hex).
    const std::string decoded = runPython("import sys, urllib.parse\n"
                                          "words = sys.stdin.read().split(' ')\n"
                                          "assert words[0] == 'hand-over/2'\n"
                                          "for w in words[1:]:\n"
                                          "    k, v = w.split('=', 1)\n"
                                          "    print(k, urllib.parse.unquote_to_bytes(v).hex())\n",
                                          line);
    std::string expected = "from " + std::string("636f6d2e6578616d706c652e6e6f746573") + "\n";
    auto hex = [](const std::string& bytes) {
        static const char* digits = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    for (const std::string& path : request.paths)
        expected += "path " + hex(path) + "\n";
    expected += "link " + hex(request.links[0]) + "\n";
    EXPECT_EQ(decoded, expected);
}

TEST(HandOverRequest, WhatIsNoRequestIsRefusedWithTheReason) {
    std::string many = "hand-over/2";
    for (size_t i = 0; i <= kTRHandOverEntryLimit; ++i)
        many += " path=/a";
    struct Case {
        std::string line;
        std::string why;
    };
    const Case cases[] = {
        {"", "not a hand-over of this program"},
        {"{\"paths\":[\"/a\"],\"links\":[]}", "not a hand-over of this program"},
        {"hand-over/2 path=a.gpx", "not absolute"},
        {"hand-over/2 path=", "not absolute"},
        {"hand-over/2 path=/a%00b", "NUL"},
        {"hand-over/2 link=trps:%00", "NUL"},
        {"hand-over/2 path=/a%2", "not percent-encoded"},
        {"hand-over/2 path=/a%zz", "not percent-encoded"},
        {"hand-over/2 path=/a b", "not a value"},
        {"hand-over/2 path=/a\tb", "not percent-encoded"},
        {"hand-over/2  path=/a", "not a value"},
        {"hand-over/2 link=", "empty"},
        {"hand-over/2 from=a from=b", "two senders"},
        {"hand-over/2 file=/a", "unknown word"},
        {many, "more than 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        std::string why;
        EXPECT_FALSE(TRHandOverRequest::fromLine(c.line, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // As many as allowed is a request.
    std::string most = "hand-over/2";
    for (size_t i = 0; i < kTRHandOverEntryLimit; ++i)
        most += " path=/a";
    std::string why;
    auto read = TRHandOverRequest::fromLine(most, &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->paths.size(), kTRHandOverEntryLimit);
}

// Links and the sender are texts: a stray byte in them reads as U+FFFD.
TEST(HandOverRequest, LinksAndTheSenderAreReadAsTexts) {
    std::string why;
    auto read = TRHandOverRequest::fromLine("hand-over/2 from=x%FF link=trps://a%E9", &why);
    ASSERT_TRUE(read) << why;
    EXPECT_EQ(read->sourceApplication, std::optional<std::string>("x\xef\xbf\xbd"));
    EXPECT_EQ(read->links, std::vector<std::string>{"trps://a\xef\xbf\xbd"});
}

} // namespace
