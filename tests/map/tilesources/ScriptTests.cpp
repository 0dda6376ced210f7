// Tile scripts: JavaScript and Lua tile sources, their settings variables,
// and the URLs their getTileUrl answers, compared with the Lua interpreter.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/script/KSJavaScriptEvaluator.h"
#include "platform/Format.h"
#include "support/GeometryTestSupport.h"
#include "support/TestHome.h"

using tervio::test::ErrorLogCapture;
using tervio::test::runCommand;
using tervio::test::testHome;

namespace {

// The line a JavaScript map's stored script starts with; the comparisons are byte for byte, so the
// trailing comma, the missing spaces and the newline all count.
const char* kTileUpdateLine =
    "TileUpdate = {IfNoneMatch: 1,ETag: 2,IfModifiedSince: 3,LastModified: 4,None: 5,};\n";

// Binary mode keeps the bytes as given, which the byte order mark cases need. The temporary stream
// is closed at the end of its statement, so the file is complete before the path is returned.
std::string writeFile(const std::string& name, const std::string& text) {
    std::string path = testHome() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace

TEST(TRTiledMapScripts, JavaScriptWithoutGetTileUrlIsNeverRun) {
    ErrorLogCapture log;
    // Run, this loop would hold the call until the evaluator's time limit.
    auto start = std::chrono::steady_clock::now();
    // "tileUrl" does not contain the text "getTileUrl", so the script can be refused from its text
    // alone, before the endless loop on its first line is ever started.
    auto map = TRUserOnlineTiledMap::initWithJavaScripts("for (;;) {}\nfunction tileUrl() {}");
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(map);
    // A script that was run would use up the whole time limit, so half of it separates the two
    // outcomes and still leaves room for a slow machine.
    EXPECT_LT(seconds, KSJavaScriptEvaluator::kDefaultTimeLimit / 2);
    EXPECT_TRUE(
        log.contains("Not a valid Javascript scripts, must contains function of getTileUrl"))
        << log.text();
}

TEST(TRTiledMapScripts, JavaScriptNamingButNotDefiningGetTileUrlGivesNoMap) {
    ErrorLogCapture log;
    // The name stands only in a comment here. A plain text search would let this script through,
    // so the refusal has to come from finding no such function.
    EXPECT_FALSE(
        TRUserOnlineTiledMap::initWithJavaScripts("// getTileUrl comes later\nvar a = 1;"));
    EXPECT_TRUE(
        log.contains("Not a valid Javascript scripts, must contains function of getTileUrl"));
}

TEST(TRTiledMapScripts, JavaScriptIsStoredAfterTheTileUpdateLine) {
    const std::string script =
        "var name = 'Night';\nvar minZoom = 3.7;\nvar maxZoom = 17;\nvar alpha = 1.5;\n"
        "var expireDays = 1.5;\nvar projection = 'EPSG:3857';\nvar xOffset = -12.9;\n"
        "var bounds = '10,45,12,47';\nvar isTopLayer = 'yes';\nvar requestReferer = '';\n"
        "function getTileUrl(z, x, y) {\n"
        "  return 'https://t.example/' + z + '/' + x + '/' + y + '?u=' + TileUpdate.ETag;\n}\n";
    std::string path = writeFile("night.js", script);
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(path));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeOnlineJS);
    EXPECT_EQ(map->script(), std::string(kTileUpdateLine) + script);
    EXPECT_EQ(map->title(), "Night");
    EXPECT_FALSE(map->subtitle()); // absent, not the text "undefined"
    EXPECT_EQ(map->minTileZoom(), 3);
    EXPECT_EQ(map->maxTileZoom(), 17);
    EXPECT_EQ(map->alpha(), 1.5f); // scripts are not limited to 0..1
    // 1.5 days of 86400 seconds; the fraction of a day is kept, unlike the fraction in minZoom,
    // where 3.7 becomes 3.
    EXPECT_EQ(map->validDuration(), 129600);
    EXPECT_EQ(map->projectionID(), 13857u);
    // Cut towards zero: rounding down would give -13.
    EXPECT_EQ(map->xOffset(), -12);
    // The bounds text puts longitude before latitude, so in '10,45,12,47' the second number is the
    // southern edge.
    EXPECT_EQ(map->recordBoundingRegion().southwest.latitude, 45);
    // The text 'yes' counts as true, while the empty requestReferer below counts as not set.
    EXPECT_TRUE(map->isTopLayerEnable());
    EXPECT_FALSE(map->requestReferer());
    // The arguments go in as zoom, x, y. The "u=2" resolves only because the TileUpdate line was
    // put in front of the script.
    EXPECT_EQ(map->tileURLForTileZoomTileXTileY(4, 3, 2), "https://t.example/4/3/2?u=2");
}

TEST(TRTiledMapScripts, ScriptDefaultsAndNoCaching) {
    auto map = TRUserOnlineTiledMap::initWithLUAScripts(
        "expireDays = 0\nfunction getTileUrl(z, x, y) return 'u' end\n");
    ASSERT_TRUE(map);
    // Zero days is a value of its own and does not fall back to a default.
    EXPECT_EQ(map->validDuration(), 0);
    // Expected when the script sets neither projection nor coordinateType.
    EXPECT_EQ(map->projectionID(), 2u);
    EXPECT_EQ(map->minTileZoom(), 0);
    EXPECT_EQ(map->maxTileZoom(), 20);
    EXPECT_EQ(map->scale(), 1.0f);
    EXPECT_FALSE(map->title());

    auto never = TRUserOnlineTiledMap::initWithLUAScripts(
        "expireDays = -2.5\ncoordinateType = 3\nfunction getTileUrl(z, x, y) return 'u' end\n");
    ASSERT_TRUE(never);
    // A negative expireDays becomes exactly -1; it is not multiplied out to -216000 seconds.
    EXPECT_EQ(never->validDuration(), -1);
    EXPECT_EQ(never->projectionID(), 14326u);
}

TEST(TRTiledMapScripts, LuaGetTileUrlAnswersWhatTheInterpreterAnswers) {
    // The script leans on rules particular to Lua 5.4: "&" binds tighter than "~=", "/" and "^"
    // give floats, and "//" keeps integers. For tile 5/17/9 the digits are 1, 2, 0, 0, 3, the host
    // is t2 since 26 % 4 is 2, and the rest is "004?r=10.666666666667&h=8.5".
    const std::string script =
        "name = 'Lua topo'\nprojection = 'WM'\n"
        "function getTileUrl(z, x, y)\n"
        "  local quad = ''\n"
        "  for i = z, 1, -1 do\n"
        "    local digit = 0\n"
        "    local mask = 1 << (i - 1)\n"
        "    if x & mask ~= 0 then digit = digit + 1 end\n"
        "    if y & mask ~= 0 then digit = digit + 2 end\n"
        "    quad = quad .. digit\n"
        "  end\n"
        "  return string.format('https://t%d.example/%s/%03d?r=%s&h=%s', (x + y) % 4, quad, y // 2,"
        " 2 ^ z / 3, x / 2)\n"
        "end\n";
    std::string path = writeFile("quad.lua", script);
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(path));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeOnlineLUA);
    EXPECT_EQ(map->script(), script); // Lua is stored unchanged
    EXPECT_EQ(map->title(), "Lua topo");
    struct Tile {
        int32_t z, x, y;
    };
    // Column 0 makes x / 2 print as "0.0" and 34000 as "17000.0", so the float formatting of whole
    // numbers is compared too.
    const Tile tiles[] = {{1, 0, 1}, {5, 17, 9}, {12, 2047, 1365}, {16, 34000, 22000}};
    for (const Tile& t : tiles) {
        // dofile leaves getTileUrl as a global for the next line to call, and io.write adds no
        // newline, so the output can be compared as it is.
        std::string caller =
            writeFile("call.lua", KSFormat("dofile('%@')\nio.write(getTileUrl(%d, %d, %d))\n", path,
                                           t.z, t.x, t.y));
        auto lua = runCommand("lua5.4 " + caller);
        // Stops here if the interpreter failed, as its error text would otherwise be taken for the
        // expected URL.
        ASSERT_EQ(lua.status, 0) << lua.output;
        EXPECT_EQ(map->tileURLForTileZoomTileXTileY(t.z, t.x, t.y), lua.output) << t.z;
    }
}

TEST(TRTiledMapScripts, ScriptFilesSavedWithAByteOrderMarkLoad) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string lua = "name = 'Marked'\nfunction getTileUrl(z, x, y) return 'u' .. z end\n";
    std::string luaPath = writeFile("marked.lua", bom + lua);
    // The interpreter reads such a file as it reads one without the mark.
    auto interpreter = runCommand(
        "lua5.4 " + writeFile("call-marked.lua",
                              KSFormat("dofile('%@')\nio.write(getTileUrl(7, 0, 0))\n", luaPath)));
    ASSERT_EQ(interpreter.status, 0) << interpreter.output;
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(luaPath));
    ASSERT_TRUE(map);
    // The mark is dropped on loading, not kept in the stored script.
    EXPECT_EQ(map->script(), lua);
    EXPECT_EQ(map->title(), "Marked");
    EXPECT_EQ(map->tileURLForTileZoomTileXTileY(7, 0, 0), interpreter.output);

    const std::string js = "var name = 'Marked';\nfunction getTileUrl(z, x, y) { return 'u'; }\n";
    auto jsMap = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        TRTiledMapParser::userTiledMapFromFileAtPath(writeFile("marked.js", bom + js)));
    ASSERT_TRUE(jsMap);
    // The mark has to go before the TileUpdate line is put in front, or it would end up in the
    // middle of the stored text.
    EXPECT_EQ(jsMap->script(), std::string(kTileUpdateLine) + js);
}

TEST(TRTiledMapScripts, LuaFailuresAreLogged) {
    {
        ErrorLogCapture log;
        // The parameter list is never closed, so this fails to compile. The next script compiles
        // but defines no function, and has its own message.
        EXPECT_FALSE(TRUserOnlineTiledMap::initWithLUAScripts("function getTileUrl(z, x, y"));
        EXPECT_TRUE(log.contains("Not a valid LUA scripts")) << log.text();
    }
    {
        ErrorLogCapture log;
        EXPECT_FALSE(TRUserOnlineTiledMap::initWithLUAScripts("name = 'x'\n"));
        EXPECT_TRUE(log.contains("LUA scripts must contains function named: getTileUrl"));
    }
    EXPECT_FALSE(TRUserOnlineTiledMap::initWithLUAScripts(""));
}
