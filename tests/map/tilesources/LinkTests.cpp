// Links and QR-code texts: the prefixes that name a definition, and
// definitions fetched from an address on a local server, within the
// connection's time-out.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "foundation/net/LocalFTPServer.h"
#include "foundation/net/LocalHTTPServer.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"

using tervio::test::HTTPAnswer;
using tervio::test::LocalFTPServer;
using tervio::test::HTTPRequest;
using tervio::test::LocalHTTPServer;

namespace {

// Feeds link texts to the parser's QR-code functions and compares a short description of the item
// that comes back. Texts holding a definition are parsed directly, while HTTP and FTP addresses
// are first fetched from servers the tests start themselves. A failure of any kind shows up as a
// null item, which kindOf turns into "none".
const char* kDefinition = "<?xml version=\"1.0\"?>\n<customMapSource><name>Served</name>"
                          "<url>https://t/{z}/{x}/{y}.png</url></customMapSource>";

// The text is the map type and the title, as in "100 Served", or "multi" and the title for a
// group. A missing title leaves nothing after the space, so it fails the comparison instead of
// crashing.
std::string kindOf(const std::shared_ptr<TRItem>& item) {
    if (!item)
        return "none";
    if (auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item))
        return "multi " + multi->title().value_or("");
    auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item);
    if (!map)
        return "other";
    return std::to_string(map->tiledMapType()) + " " + map->title().value_or("");
}

} // namespace

TEST(TRTiledMapLinks, PrefixesNameTheirDefinitions) {
    const std::string lua = "name = 'L'\nfunction getTileUrl(z, x, y) return 'u' end";
    const std::string js = "var name = 'J';\nfunction getTileUrl(z, x, y) { return 'u'; }";
    struct Case {
        std::string text;
        const char* kind;
    };
    // Both schemes, trps and otrs, lead to the same readers. After "sh?" the first line is the
    // name and the next the address, while a dashed line after the name makes it a group, so
    // "Group" becomes the group's title. Prefixes must match exactly: capitals or a leading space
    // give no map.
    const Case cases[] = {
        {kDefinition, "100 Served"},
        {"trps://sh?Lines\nhttps://t/{z}/{x}/{y}", "100 Lines"},
        {"otrs://sh?Group\n------\nLines\nhttps://t/{z}", "multi Group"},
        {"trps://lua?" + lua, "102 L"},
        {"otrs://lua?" + lua, "102 L"},
        {"trps://js?" + js, "101 J"},
        {"otrs://js?" + js, "101 J"},
        {"TRPS://sh?Lines\nhttps://t", "none"},
        {" <?xml version=\"1.0\"?><customMapSource/>", "none"},
        {"ftp://127.0.0.1:9/definition.xml", "none"}, // nothing listens there
        {"geo:45,10", "none"},
        {"", "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kindOf(TRTiledMapParser::userTiledMapFromQRCodeStringTimeout(c.text, 2)), c.kind)
            << c.text;
}

TEST(TRTiledMapLinks, AddressFetchesTheDefinition) {
    LocalHTTPServer server([](const HTTPRequest& request) {
        HTTPAnswer answer;
        if (request.path == "/topo.xml") {
            answer.body = kDefinition;
            answer.headers.emplace_back("Content-Type", "text/xml; charset=utf-8");
        } else {
            answer.status = 404;
            answer.body = kDefinition; // a failure page is no definition
        }
        return answer;
    });
    EXPECT_EQ(kindOf(TRTiledMapParser::userTiledMapFromQRCodeString(server.url("/topo.xml"))),
              "100 Served");
    EXPECT_EQ(kindOf(TRTiledMapParser::userTiledMapFromQRCodeString(server.url("/missing.xml"))),
              "none");
    // One request for each address: neither the success nor the 404 leads to a second attempt.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST(TRTiledMapLinks, FtpAddressFetchesTheDefinition) {
    LocalFTPServer server({{"/maps/topo.xml", kDefinition}});
    EXPECT_EQ(kindOf(TRTiledMapParser::userTiledMapFromQRCodeString(server.url("/maps/topo.xml"))),
              "100 Served");
    EXPECT_EQ(
        kindOf(TRTiledMapParser::userTiledMapFromQRCodeString(server.url("/maps/missing.xml"))),
        "none");
    // The path is split for FTP: the client changes into "maps" and then retrieves "topo.xml" by
    // its bare name. For the missing file only the size query is checked.
    std::vector<std::string> commands = server.commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD maps"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR topo.xml"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "SIZE missing.xml"), commands.end());
}

TEST(TRTiledMapLinks, SilentServerEndsWithTheTimeOut) {
    LocalHTTPServer server([](const HTTPRequest&) {
        HTTPAnswer answer;
        answer.silent = true;
        return answer;
    });
    auto start = std::chrono::steady_clock::now();
    // The limit of 0.5 seconds is passed in explicitly. The lower bound, slightly below it to
    // allow for timer slack, shows that the call really waited, and the upper bound shows that it
    // ended before kDefinitionLinkTimeout.
    auto item = TRTiledMapParser::userTiledMapFromQRCodeStringTimeout(server.url("/slow.xml"), 0.5);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(item);
    EXPECT_GE(seconds, 0.4);
    EXPECT_LT(seconds, TRTiledMapParser::kDefinitionLinkTimeout);
}
