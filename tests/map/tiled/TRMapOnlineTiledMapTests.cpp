/*
 * Checks how an online tiled map turns a tile's zoom, column and row into a URL and then into a
 * request. A template map fills the placeholders of its own URL text; a script map first asks its
 * script for a text and then fills that in the same way. The column is wrapped into the zoom's
 * range before it is used, and the row can be inverted or, for geographic tiles, shifted. A tile
 * without a URL gives an empty optional, which the request step reports as an error. The date
 * clock is a static hook, so tests that need a fixed time hold a scoped object for as long as they
 * use it.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/tiles/TRTileMath.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "platform/Device.h"
#include "support/GeometryTestSupport.h"

namespace {

using tervio::test::ScreenScale;

// Fixes the date placeholders' clock for one test.
class FixedDate {
public:
    // The hook is static, so it applies to every map until it is set again. The lambda holds its
    // own copy of the seconds.
    explicit FixedDate(double seconds) {
        TRMapOnlineTiledMap::setDateClockForTesting([seconds] { return seconds; });
    }
    // Resetting in the destructor also covers a test that a failed ASSERT leaves early; otherwise
    // the fixed time would leak into later tests.
    ~FixedDate() { TRMapOnlineTiledMap::setDateClockForTesting(nullptr); }
};

// 2026-07-01 00:00:00 UTC and 2026-07-09 13:05:07 UTC.
constexpr double kFirstOfJuly2026 = 1782864000;
// The sum is 1783602307, which is the text the {$since1970} row of the placeholder table expects.
constexpr double kNinthOfJuly2026 = 1782864000 + 8 * 86400 + 13 * 3600 + 5 * 60 + 7;

std::shared_ptr<TRMapOnlineTiledMap> templateMap(const std::string& url,
                                                 TRMapProjectionID projection = 13857) {
    auto map = std::make_shared<TRMapOnlineTiledMap>();
    map->setTiledMapType(TRTiledMapTypeOnlineURL);
    map->setProjectionID(projection);
    map->setUrl(url);
    // A fixed GMT calendar keeps the date placeholders independent of the time zone of the machine
    // that runs the tests.
    map->setCalendar(TRTileURLCalendar(KSTimeZone::timeZoneForSecondsFromGMT(0)));
    return map;
}

// Takes the text separately from the map's URL, so one map with an empty URL can serve a whole
// table of texts.
std::optional<std::string> fill(const TRMapOnlineTiledMap& map, const std::string& text, int32_t z,
                                int32_t x, int32_t y) {
    return map.stringByReplacingDynamicMapParametersForUrlTileZoomTileXTileY(text, z, x, y);
}

struct FillCase {
    const char* text;
    int32_t z, x, y;
    // Optional, because a refused tile gives nullopt and that differs from a text that fills to an
    // empty string.
    std::optional<std::string> expected;
};

} // namespace

TEST(TRMapOnlineTiledMap, ServerPartsCycleWithTheWrappedColumn) {
    auto map = templateMap("http://{s}.t.test/{z}/{x}/{y}.png");
    map->setServerPartsWithString("a, b ,c");
    ASSERT_TRUE(map->serverParts());
    EXPECT_EQ(*map->serverParts(), (std::vector<std::string>{"a", "b", "c"}));
    // Zoom 3 has 8 columns, so column 9 wraps to 1. The wrapped column picks index 1 of the list,
    // which is b, and is also what {x} writes.
    EXPECT_EQ(map->tileURLForTileZoomTileXTileY(3, 9, 2), "http://b.t.test/3/1/2.png");

    map->setServerParts(std::nullopt);
    // With the list cleared, {s} still writes a letter, so such a template keeps a usable host
    // name.
    EXPECT_EQ(map->tileURLForTileZoomTileXTileY(3, 9, 2), "http://a.t.test/3/1/2.png");
    // The two-index forms write nothing without parts.
    EXPECT_EQ(fill(*map, "[{$serverpart-xy}{$serverpart-x2y}]", 3, 1, 1), "[]");
    map->setServerPartsWithString("p q r s");
    // With column and row both 1, the forms pick index 2 (x + y), index 3 (the sum with one of
    // them doubled) and index 1 (the column alone).
    EXPECT_EQ(fill(*map, "{$serverpart-xy}{$serverpart-x2y}{$serverpart}", 3, 1, 1), "rsq");
}

TEST(TRMapOnlineTiledMap, ServerPartsFromText) {
    TRMapOnlineTiledMap map;
    map.setServerPartsWithString("one two  three");
    EXPECT_EQ(*map.serverParts(), (std::vector<std::string>{"one", "two", "three"}));
    // Once the text has a comma, blanks no longer separate, so "a b" stays one part. Without a
    // comma, runs of blanks do.
    map.setServerPartsWithString("a b, c");
    EXPECT_EQ(*map.serverParts(), (std::vector<std::string>{"a b", "c"}));
    // Pieces that trim to nothing are dropped, and a list left empty reads as no list, just as
    // after nullopt.
    map.setServerPartsWithString(" , ,");
    EXPECT_FALSE(map.serverParts());
    map.setServerPartsWithString(std::nullopt);
    EXPECT_FALSE(map.serverParts());
}

TEST(TRMapOnlineTiledMap, InvertedRowsAndGeographicTiles) {
    auto mercator = templateMap("{y}/{$invY}");
    mercator->setInvertYIndex(true);
    // Zoom 4 has 16 rows, so inversion gives 15 - 5 = 10. With inversion on, {y} writes the 10 and
    // {$invY} writes the other one, 5.
    EXPECT_EQ(mercator->tileURLForTileZoomTileXTileY(4, 3, 5), "10/5");

    auto geographic = templateMap("{z}/{x}/{y}", 14326);
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(2, 0, 1), std::nullopt);
    // Rows come in on the 16-row square grid, and geographic tiles fill its middle half: rows 4 to
    // 11 become 0 to 7, while 3 and 12 have no tile.
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(4, 0, 3), std::nullopt);
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(4, 0, 4), "4/0/0");
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(4, 0, 11), "4/0/7");
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(4, 0, 12), std::nullopt);
    geographic->setInvertYIndex(true);
    // The shift comes before the inversion: row 4 becomes 0, and then 7 - 0 = 7 within the 8
    // geographic rows.
    EXPECT_EQ(geographic->tileURLForTileZoomTileXTileY(4, 0, 4), "4/0/7");
    // A text without placeholders is not tested against the tile.
    EXPECT_EQ(fill(*geographic, "plain", 2, 0, 1), "plain");
    EXPECT_EQ(fill(*mercator, "{x}", -1, 0, 0), std::nullopt);
}

// The rows that depend on the tile can be worked by hand. For the quadkey, column 3 is 011 and row
// 5 is 101; each digit is the column bit plus twice the row bit, highest first, giving 213. The
// {$Galileo} lengths follow (3x + y) mod 8: 3 letters at 1, 0 and none at 2, 2. At zoom 1, column
// 3 wraps to 1, so {$bbox_900913} describes the south-east quarter.
TEST(TRMapOnlineTiledMap, PlaceholderTable) {
    FixedDate date(kNinthOfJuly2026);
    auto map = templateMap("");
    // The offset is applied before the padding, and the width is a minimum: {$x+1:3} at column 7
    // gives 8 and then 008, while {$year:2} keeps four digits. A minus sign counts towards the
    // width, so 1 - 2 in width 4 is -001. A negative width leaves the placeholder as text, but a
    // width that is not a number is ignored. Unknown names stay as written, and an unclosed brace
    // cuts the output off where it stands.
    const FillCase cases[] = {
        {"{$x+1:3}", 3, 7, 0, "008"},
        {"{$Y-1}", 3, 7, 0, "-1"},
        {"{$year:2}", 3, 7, 0, "2026"},
        {"{$year}-{$month}-{$day} {$hour}:{$min}:{$sec}", 1, 0, 0, "2026-07-09 13:05:07"},
        {"{$month:1}/{$day+1}/{$hour-20}", 1, 0, 0, "7/10/-7"},
        {"{$since1970}", 1, 0, 0, "1783602307"},
        {"{$since1970-7:12}", 1, 0, 0, "001783602300"},
        {"{$x:-3}{$z:abc}", 3, 5, 0, "{$x:-3}3"},
        {"{$x-2:4}", 3, 1, 0, "-001"},
        {"{X}", 3, 1, 1, "{X}"},
        {"{unknown}", 3, 1, 1, "{unknown}"},
        {"{}", 3, 1, 1, "}"},
        {"abc{def", 3, 1, 1, "abc"},
        {"a{x}b{y}c{z}d{zoom}", 5, 33, 2, "a1b2c5d5"},
        {"{$Galileo}", 3, 1, 0, "Gal"},
        {"{$Galileo}", 3, 2, 2, ""},
        {"{q}|{$q}", 3, 3, 5, "213|213"},
        {"{$bbox_3857}", 1, 1, 0, "0.0000,0.0000,20037508.3400,20037508.3400"},
        {"{$bbox_swne_3857}", 1, 1, 0, "20037508.3400,20037508.3400,0.0000,0.0000"},
        {"{$bbox_900913}", 1, 3, 1, "0.0000,-20037508.3400,20037508.3400,0.0000"},
        {"{$bbox}", 1, 0, 0, "-180.000000000,0.000000000,0.000000000,85.051128780"},
        {"{$bbox_swne}", 1, 0, 0, "0.000000000,-180.000000000,85.051128780,0.000000000"},
    };
    for (const FillCase& c : cases)
        EXPECT_EQ(fill(*map, c.text, c.z, c.x, c.y), c.expected) << c.text;
}

TEST(TRMapOnlineTiledMap, DatePartsAreNotShiftedByCalendarArithmetic) {
    FixedDate date(kFirstOfJuly2026);
    auto map = templateMap("");
    // The offset works on the day number alone: 1 - 1 gives 00 and the month stays 07, with no
    // roll back to June 30.
    EXPECT_EQ(fill(*map, "{$month}|{$day-1}", 1, 0, 0), "07|00");
    // The calendar's time zone decides the parts.
    map->setCalendar(TRTileURLCalendar(KSTimeZone::timeZoneForSecondsFromGMT(-3600)));
    // One hour behind GMT, midnight on July 1 is still 23:00 on June 30.
    EXPECT_EQ(fill(*map, "{$month}/{$day} {$hour}", 1, 0, 0), "06/30 23");
}

TEST(TRMapOnlineTiledMap, ScreenDensityPlaceholders) {
    auto map = templateMap("");
    {
        ScreenScale scale(2);
        // {$scale} writes the bare number, {scale} and {$retina} write a suffix, and {$size} is
        // 256 times the scale.
        EXPECT_EQ(fill(*map, "{$scale}|{scale}|{$retina}|{$size}", 1, 0, 0), "2|@2x|@2x|512");
    }
    {
        ScreenScale scale(1);
        // The suffix forms write nothing at scale 1, so the same template names the plain tile.
        EXPECT_EQ(fill(*map, "{$scale}|{scale}|{$retina}|{$size}", 1, 0, 0), "1|||256");
    }
}

TEST(TRMapOnlineTiledMap, WidthsAreBoundedAndOffsetsSaturate) {
    auto map = templateMap("");
    // The width comes from the template text, so without the limit of 64 characters a short
    // template could ask for a huge string.
    std::optional<std::string> wide = fill(*map, "{$x:999999999}", 1, 1, 0);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), 64u);
    EXPECT_EQ(fill(*map, "{$x+99999999999999999999999}", 1, 1, 0), "9223372036854775807");
    // The offset itself saturates at 9223372036854775807, so taking it from column 1 leaves
    // -9223372036854775806. Adding it to 1 would pass the 64-bit maximum, so that sum saturates
    // too.
    EXPECT_EQ(fill(*map, "{$x-99999999999999999999999}", 1, 1, 0), "-9223372036854775806");
}

TEST(TRMapOnlineTiledMap, IntegerPlaceholderOptions) {
    std::string out;
    // The name matches in either letter case; 4 + 2 = 6 is then padded to three digits.
    EXPECT_TRUE(TRMapOnlineTiledMap::checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
        "$Z+2:3", "$z", out, 4, 0));
    EXPECT_EQ(out, "006");
    out.clear();
    // A longer name that merely begins with the expected one is no match, and the output must stay
    // untouched.
    EXPECT_FALSE(TRMapOnlineTiledMap::checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
        "$zz", "$z", out, 4, 0));
    EXPECT_EQ(out, "");
    // The text gives no width, so the default of 2 pads 5 to 05.
    EXPECT_TRUE(TRMapOnlineTiledMap::checkAndAppendIntParamWithOptionExpectedParamAppendToReplaceValueDefaultFmtLength(
        "$day", "$day", out, 5, 2));
    EXPECT_EQ(out, "05");
}

TEST(TRMapOnlineTiledMap, ScriptsGiveTheTextToFill) {
    auto js = std::make_shared<TRMapOnlineTiledMap>();
    js->setProjectionID(13857);
    js->setTiledMapType(TRTiledMapTypeOnlineJS);
    js->setScript("function getTileUrl(z, x, y) { return 'http://js.test/' + z + '/' + x + '/' + y + '/{$Galileo}'; }");
    // The script is given the wrapped column 1. Its answer is then filled like a template: at
    // column 1, row 2, {$Galileo} writes (3 + 2) mod 8 = 5 letters.
    EXPECT_EQ(js->tileURLForTileZoomTileXTileY(3, 9, 2), "http://js.test/3/1/2/Galil");

    auto lua = std::make_shared<TRMapOnlineTiledMap>();
    lua->setProjectionID(13857);
    lua->setTiledMapType(TRTiledMapTypeOnlineLUA);
    lua->setInvertYIndex(true);
    lua->setScript("function getTileUrl(z, x, y) return 'http://lua.test/' .. z .. '/' .. x .. '/' .. y end");
    // Inversion happens before the script runs, so it receives row 15 - 5 = 10.
    EXPECT_EQ(lua->tileURLForTileZoomTileXTileY(4, 3, 5), "http://lua.test/4/3/10");
    EXPECT_EQ(lua->tileURLForTileZoomTileXTileY(-1, 3, 5), std::nullopt);

    // A new script has to replace the evaluator of the previous one, or the old function would go
    // on answering.
    lua->setScript("function getTileUrl(z, x, y) return nil end");
    EXPECT_EQ(lua->tileURLForTileZoomTileXTileY(4, 3, 5), std::nullopt);
    lua->setScript("this is not lua");
    EXPECT_EQ(lua->scriptEvaluator(), nullptr);
    EXPECT_EQ(lua->tileURLForTileZoomTileXTileY(4, 3, 5), std::nullopt);

    // Other types have no evaluator and a template map ignores its script.
    auto plain = templateMap("http://t.test/{z}");
    plain->setScript("function getTileUrl(z, x, y) return 'x' end");
    EXPECT_EQ(plain->scriptEvaluator(), nullptr);
    EXPECT_EQ(plain->tileURLForTileZoomTileXTileY(2, 0, 0), "http://t.test/2");
    // A map whose type was never set gives no URL, even with a complete template.
    TRMapOnlineTiledMap unknown;
    unknown.setUrl("http://t.test/{z}");
    EXPECT_EQ(unknown.tileURLForTileZoomTileXTileY(2, 0, 0), std::nullopt);
}

TEST(TRMapOnlineTiledMap, RequestHeaders) {
    auto map = templateMap("  http://t.test/{z}/{x}/{y}.png \n");
    KSError error;
    std::optional<net::URLRequest> plain = map->requestForTileZoomTileXTileYTimeout(3, 9, 2, 6, &error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(error);
    EXPECT_EQ(plain->url(), "http://t.test/3/1/2.png");
    EXPECT_EQ(plain->httpMethod(), "GET");
    EXPECT_EQ(plain->timeoutInterval(), 6);
    EXPECT_TRUE(plain->allHTTPHeaderFields().empty());
    EXPECT_FALSE(map->requiresExtraRequestHeaders());

    map->setAuthUserName("u");
    map->setAuthPassword("p");
    map->setRequestReferer("http://ref.test/{z}");
    EXPECT_TRUE(map->requiresExtraRequestHeaders());
    std::optional<net::URLRequest> full = map->requestForTileZoomTileXTileYTimeout(3, 9, 2, 6, nullptr);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->httpMethod(), "GET");
    // dTpw is the Base64 form of "u:p", as HTTP Basic authentication requires. With the empty
    // password set further down, the user name alone becomes the header value, with no Basic
    // prefix.
    EXPECT_EQ(full->valueForHTTPHeaderField("Authorization"), "Basic dTpw");
    EXPECT_EQ(full->valueForHTTPHeaderField("Referer"), "http://ref.test/3");

    map->setAuthPassword("");
    map->setRequestReferer("{$bbox_3857}");
    map->setRequestUsingPOST(true);
    std::optional<net::URLRequest> post = map->requestForTileZoomTileXTileYTimeout(1, 1, 0, 6, nullptr);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->httpMethod(), "POST");
    EXPECT_TRUE(post->httpBody().empty());
    EXPECT_EQ(post->valueForHTTPHeaderField("Authorization"), "u");
    EXPECT_EQ(post->valueForHTTPHeaderField("Referer"),
              "0.0000,0.0000,20037508.3400,20037508.3400");

    // A referer that fills to nothing is not sent.
    map->setRequestReferer("{$serverpart-xy}");
    // This map has no server parts, so the two-index placeholder writes nothing.
    std::optional<net::URLRequest> noReferer = map->requestForTileZoomTileXTileYTimeout(1, 1, 0, 6, nullptr);
    ASSERT_TRUE(noReferer);
    EXPECT_EQ(noReferer->valueForHTTPHeaderField("Referer"), std::nullopt);
}

TEST(TRMapOnlineTiledMap, RequestWithoutURL) {
    auto map = templateMap("{z}/{x}/{y}", 14326);
    KSError error;
    // Row 0 at zoom 2 has no geographic tile, so there is no URL to build and the error carries
    // the reason.
    EXPECT_FALSE(map->requestForTileZoomTileXTileYTimeout(2, 0, 0, 6, &error));
    EXPECT_EQ(error.domain(), "TRTiledMapDAOError");
    EXPECT_EQ(error.code(), 3);
    // The template is trimmed before use, so blanks alone count as no URL and give the same code.
    auto blank = templateMap("   ");
    KSError blankError;
    EXPECT_FALSE(blank->requestForTileZoomTileXTileYTimeout(2, 0, 0, 6, &blankError));
    EXPECT_EQ(blankError.code(), 3);
    // Other schemes are built as written; the fetch refuses them.
    auto file = templateMap("file:///etc/{z}");
    std::optional<net::URLRequest> request = file->requestForTileZoomTileXTileYTimeout(2, 0, 0, 6, nullptr);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url(), "file:///etc/2");
}

TEST(TRMapOnlineTiledMap, ValidDurationAndDefaults) {
    TRMapOnlineTiledMap map;
    EXPECT_EQ(map.validDuration(), 7776000);
    EXPECT_EQ(map.backgroundColor(), KSColorNone);
    // The minimum of 20 applies to positive values only: 1 reads as 20, while 0 and -1 come back
    // unchanged.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 20}, {20, 20}, {21, 21}, {-1, -1}};
    for (auto [stored, read] : cases) {
        map.setValidDuration(stored);
        EXPECT_EQ(map.validDuration(), read) << stored;
    }
}

TEST(TRMapOnlineTiledMap, TemplateTextTests) {
    using namespace TRMapOnlineTiledMapText;
    // The answer is a lower-case form of the placeholder, not the text as written. For the
    // two-index form it has no closing brace.
    EXPECT_EQ(serverpartsParam("http://{S}.t/{z}"), "{s}");
    EXPECT_EQ(serverpartsParam("http://{$s}.t/{$serverpart}"), "{$s}");
    EXPECT_EQ(serverpartsParam("http://{$serverpart-xy}.t"), "{$serverpart-xy");
    EXPECT_EQ(serverpartsParam("http://t/{z}"), std::nullopt);

    // A pattern needs http or https plus a full tile address: column, row and zoom together, or a
    // quadkey or bounding box alone. An inverted row counts as the row, and letter case does not
    // matter.
    const std::pair<const char*, bool> patterns[] = {
        {"http://t/{x}/{y}/{z}", true},
        {"https://t/{X}/{Y}/{ZOOM}", true},
        {"http://t/{$x}/{$invY}/{$z}", true},
        {"http://t/{q}", true},
        {"http://t/?bbox={$bbox_3857}", true},
        {"http://t/{x}/{y}", false},
        {"ftp://t/{x}/{y}/{z}", false},
        {"", false},
    };
    for (auto [text, valid] : patterns)
        EXPECT_EQ(isValidForTiledMapURLPattern(text), valid) << text;
}
