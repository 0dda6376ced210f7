// Tile source definitions: the value syntax, XML definitions and the line
// format, decoded into online and multi-layer maps.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/values/KSColor.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "map/tiled/TRUserMultiLayerTiledMap.h"
#include "platform/Format.h"
#include "platform/Value.h"

namespace {

// Where the text of a case goes.
enum class Source {
    XMLElement, // a child element of a "customMapSource" with a url
    Projection, // decodeProjectionIDFromString
    Validity,   // decodeValidDurationFromString
    Lines,      // a whole line-format text
};

// The name and url are present so that the element under test is the only variable; without a url
// no map would be built. The element is pasted in unescaped, so a case may pass several siblings,
// or an empty text to see the defaults.
std::string xmlWithElement(const std::string& element) {
    return "<?xml version=\"1.0\"?>\n<customMapSource><name>Topo</name>"
           "<url>https://tiles.example/{z}/{x}/{y}.png</url>" +
           element + "</customMapSource>";
}

// Numbers of different types all become text here, which lets one table of strings hold the
// expected results.
std::string describe(const platform::Value& value) {
    return value.description();
}

// The named field of a built item as text.
std::string fieldOf(const std::shared_ptr<TRItem>& item, const std::string& field) {
    // Failures are answered as words, not as a crash, so a case can expect "no item" and a failed
    // comparison says what went wrong.
    if (!item)
        return "no item";
    // This is the one field read from a multi-layer map, so it is handled before the cast to an
    // online map that the other fields share.
    if (field == "layers") {
        auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item);
        if (!multi)
            return "not multi-layer";
        // The result looks like "Group: Topo Roads": the map's own title and a colon, then each
        // layer's title after a space, in layer order.
        std::string out = KSFormat("%@:", multi->title().value_or(""));
        for (const auto& layer : multi->layers())
            out += KSFormat(" %@", layer->title().value_or(""));
        return out;
    }
    auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item);
    if (!map)
        return "not online";
    if (field == "invertY")
        return map->invertYIndex() ? "1" : "0";
    if (field == "validity")
        return describe(map->validDuration());
    // The float is widened before it is printed. Cases therefore use values such as 0.5, which
    // binary holds exactly and which print without stray digits.
    if (field == "alpha")
        return describe(double(map->alpha()));
    if (field == "projection")
        return describe(map->projectionID());
    if (field == "zoom")
        return KSFormat("%d-%d", map->minTileZoom(), map->maxTileZoom());
    // An unset colour is a value of its own and would print as a number, so it is named here.
    if (field == "colour")
        return KSColorIsNone(map->backgroundColor()) ? "none" : describe(map->backgroundColor());
    if (field == "serverParts") {
        // Brackets make the borders of the parts visible, including any spaces within them. A
        // missing list and an empty one both give an empty text.
        std::string out;
        for (const auto& part : map->serverParts().value_or(std::vector<std::string>{}))
            out += "[" + part + "]";
        return out;
    }
    // A misspelled field name in a case fails with that name in the message instead of passing
    // unnoticed.
    return "unknown field " + field;
}

// Two sources build a whole map and then read one field of it. The other two call the static
// decoders directly and ignore the field, so their cases leave it empty.
std::string decoded(Source source, const std::string& text, const std::string& field) {
    switch (source) {
    case Source::XMLElement:
        return fieldOf(TRTiledMapParser::userTiledMapFromXMLString(xmlWithElement(text)), field);
    case Source::Projection:
        return describe(TRMapOnlineTiledMap::decodeProjectionIDFromString(text));
    case Source::Validity:
        return describe(TRMapOnlineTiledMap::decodeValidDurationFromString(text));
    case Source::Lines:
        return fieldOf(TRTiledMapParser::userTiledMapFromTRLineFormatedString(text), field);
    }
    // Every enumerator returns above; this line only gives the function a value on the path after
    // the switch.
    return "";
}

// 1e-46: a Decimal above 0 that single precision cannot hold.
const std::string kTinyOpacity = "0." + std::string(45, '0') + "1";

// The options go by position: zoom range, colour, server parts, projection, opacity, row
// inversion, validity. The first two are left empty, so zoom and colour must keep their defaults
// while the later ones still land in the right place.
const char* kOptionLine = "Topo\nhttps://{s}.tiles.example/{z}/{x}/{y}.png\n;;a,b;WM;0.5;1;2d";

} // namespace

TEST(TRTiledMapDefinitions, TextsDecodeToTheirValues) {
    struct Case {
        Source source;
        // An owning string, because some texts are joined at run time from kTinyOpacity and a
        // plain pointer would not outlive the joined temporary.
        std::string text;
        const char* field;
        const char* expected;
    };
    // Durations come out in seconds: "12h" is 12 * 3600 = 43200, a bare "30" is 30 days or
    // 2592000, and a count too large stops at 2147483647. When both inversion elements are
    // present, invertYIndex decides. Half a zoom range is usable, so "3-abc" keeps 3 and the
    // default 20, but "5" without a dash is ignored. The colour number is 100 * 16777216 + 255:
    // the opacity in per cent in the top byte and red in the lowest. A map with no projection
    // element reads 2, unlike one whose text decodes to 0.
    const Case cases[] = {
        // Only "true" in any case inverts the rows.
        {Source::XMLElement, "<invertYCoordinate>TRUE</invertYCoordinate>", "invertY", "1"},
        {Source::XMLElement, "<invertYCoordinate>yes</invertYCoordinate>", "invertY", "0"},
        {Source::XMLElement,
         "<invertYIndex>no</invertYIndex><invertYCoordinate>true</invertYCoordinate>", "invertY",
         "0"},
        {Source::XMLElement, "", "invertY", "0"},
        // Days: 0 is the default of 90 days, a negative count never expires.
        {Source::XMLElement, "<expireDays>0</expireDays>", "validity", "7776000"},
        {Source::XMLElement, "<expireDays>1.5</expireDays>", "validity", "129600"},
        {Source::XMLElement, "<expireDays>-3</expireDays>", "validity", "-1"},
        {Source::XMLElement, "<expireDays>soon</expireDays>", "validity", "7776000"},
        // Opacity is a Decimal within (0, 1]; "1" is no Decimal.
        {Source::XMLElement, "<alpha>1.5</alpha>", "alpha", "1"},
        {Source::XMLElement, "<alpha>0.0</alpha>", "alpha", "1"},
        {Source::XMLElement, "<alpha>0.5</alpha>", "alpha", "0.5"},
        {Source::XMLElement, "<alpha>1</alpha>", "alpha", "1"},
        // Above 0, yet 0 in single precision: no invisible map.
        {Source::XMLElement, "<alpha>" + kTinyOpacity + "</alpha>", "alpha", "1"},
        {Source::Lines, "Topo\nhttps://t/{z}\n;;;;" + kTinyOpacity, "alpha", "1"},
        // Projection texts.
        {Source::Projection, "EPSG:3857", "", "13857"},
        {Source::Projection, "epsg:4326", "", "14326"},
        {Source::Projection, "EPSG:", "", "0"},
        {Source::Projection, "WM", "", "13857"},
        {Source::Projection, "wm", "", "0"},
        {Source::Projection, "WM-G", "", "2"},
        {Source::Projection, "WM-CN", "", "3"},
        {Source::Projection, "2", "", "2"},
        {Source::Projection, "3", "", "14326"},
        {Source::Projection, "7", "", "2"},
        {Source::Projection, "P3", "", "3"},
        {Source::Projection, "P5", "", "0"},
        {Source::Projection, "trpj:14326", "", "14326"},
        {Source::Projection, "EPSG:99999999999999999999", "", "0"},
        // A decoded 0 reads back as web Mercator on the map.
        {Source::XMLElement, "<projection>EPSG:</projection>", "projection", "13857"},
        {Source::XMLElement, "<coordinatesystem>EPSG:4326</coordinatesystem>", "projection",
         "14326"},
        {Source::XMLElement, "<coordinateType>3</coordinateType>", "projection", "14326"},
        {Source::XMLElement, "", "projection", "2"},
        // Validity texts.
        {Source::Validity, "12h", "", "43200"},
        {Source::Validity, "30", "", "2592000"},
        {Source::Validity, "-1", "", "-1"},
        {Source::Validity, "5m", "", "7776000"},
        {Source::Validity, "h", "", "7776000"},
        {Source::Validity, "90s", "", "90"},
        {Source::Validity, "2D", "", "172800"},
        {Source::Validity, "", "", "7776000"},
        {Source::Validity, "99999999999", "", "2147483647"},
        // The option line: empty positions keep their defaults.
        {Source::Lines, kOptionLine, "zoom", "0-20"},
        {Source::Lines, kOptionLine, "colour", "none"},
        {Source::Lines, kOptionLine, "serverParts", "[a][b]"},
        {Source::Lines, kOptionLine, "projection", "13857"},
        {Source::Lines, kOptionLine, "alpha", "0.5"},
        {Source::Lines, kOptionLine, "invertY", "1"},
        {Source::Lines, kOptionLine, "validity", "172800"},
        {Source::Lines, "Topo\nhttps://t/{z}/{x}/{y}\n3-abc", "zoom", "3-20"},
        {Source::Lines, "Topo\nhttps://t/{z}/{x}/{y}\n5", "zoom", "0-20"},
        {Source::Lines, "Topo\nhttps://t/{z}/{x}/{y}\n2-9;ff0000", "colour",
         "1677721855"}, // red, alpha 100 %
        // Groups: a title-only group before a map makes a multi-layer map.
        {Source::Lines, "Group\n------\nTopo\nhttps://t/{z}/{x}/{y}", "layers", "Group: Topo"},
        {Source::Lines, "Group\n------\nTopo\nhttps://t/{z}/{x}/{y}\n------\nRoads\nhttps://r/{z}",
         "layers", "Group: Topo Roads"},
        {Source::Lines, "Topo only", "layers", "no item"},
        {Source::Lines, "Group\n------\nTopo only", "layers", "no item"},
    };
    // EXPECT lets the remaining cases run after a failure, and the text and field are printed
    // because the line number is the same for all of them.
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.source, c.text, c.field), c.expected)
            << c.text << " (" << c.field << ")";
}

TEST(TRTiledMapDefinitions, WMSDefinitionBuildsAGetMapTemplate) {
    // The additional parameters element is spelled with one d, and the parser reads it in that
    // spelling: its text is what puts STYLES at the end of the url. The XML entity must be decoded
    // to a plain ampersand on the way.
    auto item = TRTiledMapParser::userTiledMapFromXMLString(
        "<customWmsMapSource><name>Roads</name><url>https://wms.example/map?</url>"
        "<layers>roads</layers><coordinatesystem>EPSG:4326</coordinatesystem>"
        "<tileType>PNG</tileType><aditionalparameters>&amp;STYLES=</aditionalparameters>"
        "</customWmsMapSource>");
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(item);
    ASSERT_TRUE(map);
    // The parameters follow the base address directly, so the base has to bring its own question
    // mark. The bounding box stays a placeholder in the template, while layer, format and tile
    // size are already fixed.
    EXPECT_EQ(map->url(), "https://wms.example/map?REQUEST=GetMap&LAYERS=roads&SRS=EPSG:4326"
                          "&FORMAT=image/png&BBOX={$bbox}&WIDTH=256&HEIGHT=256&STYLES=");
    // The reference system is used twice: its text goes unchanged into the request, and its
    // decoded id becomes the map's projection.
    EXPECT_EQ(map->projectionID(), 14326u);
    // The upper-case "PNG" is lowered here, and in the url it appears as image/png.
    EXPECT_EQ(map->tileType(), "png");
    EXPECT_EQ(map->title(), "Roads");
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeOnlineURL);

    // Without a base address the requests would go nowhere.
    EXPECT_FALSE(TRTiledMapParser::userTiledMapFromXMLString(
        "<customWmsMapSource><name>Roads</name><layers>roads</layers></customWmsMapSource>"));
}

TEST(TRTiledMapDefinitions, XMLMapReadsItsSettings) {
    // Several values are awkward on purpose: a repeated name, a maximum zoom that is no number, an
    // upper-case tile type and switches written in mixed case.
    auto item = TRTiledMapParser::userTiledMapFromXMLString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<customMapSource>"
        "<name>First</name><name>Topo</name><description>Hills</description>"
        "<url>https://{$serverpart}.tiles.example/{z}/{x}/{y}.png</url>"
        "<minZoom>3</minZoom><maxZoom>x</maxZoom><serverParts>a b c</serverParts>"
        "<tileType>JPG</tileType><backgroundColor>#00ff00</backgroundColor>"
        "<installMessage><message>Terms apply</message><termsTitle>Read</termsTitle>"
        "<termsHref>https://terms.example</termsHref></installMessage>"
        "<bounds>10,45,12,47</bounds><strokeBounds>Yes</strokeBounds>"
        "<requestReferer>https://ref.example</requestReferer><requestUsePOST>true</requestUsePOST>"
        "<authUsername>ann</authUsername><authPassword>pw</authPassword><topLayer>TRUE</topLayer>"
        "</customMapSource>");
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(item);
    // ASSERT stops the test here, since every check after it dereferences the pointer.
    ASSERT_TRUE(map);
    EXPECT_EQ(map->title(), "Topo"); // the last of a repeated element
    EXPECT_EQ(map->subtitle(), "Hills");
    EXPECT_EQ(map->minTileZoom(), 3);
    // "x" is not a number, so the default of 20 stays, and the valid minimum beside it is still
    // taken.
    EXPECT_EQ(map->maxTileZoom(), 20);
    // In XML the server parts are split at spaces; the line format splits them at commas.
    EXPECT_EQ(map->serverParts(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(map->tileType(), "jpg");
    // The text gives no opacity, which then counts as 100 per cent.
    EXPECT_EQ(map->backgroundColor(), KSColorMake(0, 255, 0, 100));
    EXPECT_EQ(map->installMessage(), "Terms apply");
    EXPECT_EQ(map->installMessageButtonTitle(), "Read");
    EXPECT_EQ(map->installMessageButtonLink(), "https://terms.example");
    // The text "10,45,12,47" is west, south, east, north, so the southwest corner is latitude 45
    // and longitude 10.
    TRCoordinateRegion bounds = map->recordBoundingRegion();
    EXPECT_EQ(bounds.southwest.latitude, 45);
    EXPECT_EQ(bounds.southwest.longitude, 10);
    EXPECT_EQ(bounds.northeast.latitude, 47);
    EXPECT_EQ(bounds.northeast.longitude, 12);
    // "Yes" switches the drawing of bounds on, although the same word does not count as true for
    // the row inversion.
    EXPECT_TRUE(map->isDrawBoundsEnable());
    EXPECT_EQ(map->requestReferer(), "https://ref.example");
    EXPECT_TRUE(map->requestUsingPOST());
    EXPECT_EQ(map->authUserName(), "ann");
    EXPECT_EQ(map->authPassword(), "pw");
    EXPECT_TRUE(map->isTopLayerEnable());

    // A name alone is not enough; a definition without an address gives no map.
    EXPECT_FALSE(TRTiledMapParser::userTiledMapFromXMLString(
        "<customMapSource><name>No url</name></customMapSource>"));
    // The root element decides what is built, so an unsupported root is refused even when it has a
    // url inside.
    EXPECT_FALSE(
        TRTiledMapParser::userTiledMapFromXMLString("<cloudMade><url>x</url></cloudMade>"));
    EXPECT_FALSE(TRTiledMapParser::userTiledMapFromXMLString("<other/>"));
    // Empty input must give no item, just as an unknown root does, and must not throw.
    EXPECT_FALSE(TRTiledMapParser::userTiledMapFromXMLString(std::string()));
}

TEST(TRTiledMapDefinitions, UnusableBoundsKeepTheWholeWorld) {
    // The reasons in order: no height, no width, south above north, latitude below -90, longitude
    // below -180, text after the last number, no numbers at all, and nothing given.
    const char* texts[] = {"10,45,12,45",   "10,45,10,47",      "10,47,12,45", "10,-95,12,47",
                           "-190,45,12,47", "10,45,12,47 :100", "nonsense",    ""};
    for (const char* text : texts) {
        // Seven semicolons leave the first seven options empty and put the text in the eighth, the
        // one for bounds.
        auto item = TRTiledMapParser::userTiledMapFromTRLineFormatedString(
            KSFormat("Topo\nhttps://t/{z}\n;;;;;;;%@", std::string(text)));
        auto map = std::dynamic_pointer_cast<TRMapOnlineTiledMap>(item);
        // Bad bounds must not cost the user the map itself; only that one option falls back.
        ASSERT_TRUE(map) << text;
        TRCoordinateRegion region = map->recordBoundingRegion();
        // All four sides are checked, since taking over just the valid numbers of a bad text would
        // leave a mixed region.
        EXPECT_EQ(region.southwest.latitude, -90) << text;
        EXPECT_EQ(region.southwest.longitude, -180) << text;
        EXPECT_EQ(region.northeast.latitude, 90) << text;
        EXPECT_EQ(region.northeast.longitude, 180) << text;
    }
}

TEST(TRTiledMapDefinitions, LineFormatReadsAllFourteenOptions) {
    // Windows line ends and blank lines before and between the entries must not shift their order:
    // title, address, options, description. In the options "s" turns on the drawing of bounds, "p"
    // requests by POST and "top" the top layer.
    auto item = TRTiledMapParser::userTiledMapFromTRLineFormatedString(
        "\r\nTopo\r\n\r\nhttps://{s}.t/{z}/{x}/{y}\r\n"
        "4-16;#102030;a, b;EPSG:4326;1;0;12h;10,45,12,47;s;https://ref;p;top;ann;pw\r\n"
        "Hills and valleys\r\n");
    auto map = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(item);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeOnlineURL);
    EXPECT_EQ(map->title(), "Topo");
    EXPECT_EQ(map->url(), "https://{s}.t/{z}/{x}/{y}");
    // The line after the options is the description, and it arrives without its carriage return.
    EXPECT_EQ(map->subtitle(), "Hills and valleys");
    EXPECT_EQ(map->minTileZoom(), 4);
    EXPECT_EQ(map->maxTileZoom(), 16);
    EXPECT_EQ(map->backgroundColor(), KSColorMake(0x10, 0x20, 0x30, 100));
    // Server parts are taken as they stand.
    EXPECT_EQ(map->serverParts(), (std::vector<std::string>{"a", " b"}));
    EXPECT_EQ(map->projectionID(), 14326u);
    // This is the default rather than a value read, because "1" is not accepted as a Decimal;
    // either way the map is fully opaque.
    EXPECT_EQ(map->alpha(), 1.0f);
    EXPECT_FALSE(map->invertYIndex());
    // 12 hours are 12 * 3600 = 43200 seconds.
    EXPECT_EQ(map->validDuration(), 43200);
    EXPECT_EQ(map->recordBoundingRegion().northeast.latitude, 47);
    EXPECT_TRUE(map->isDrawBoundsEnable());
    EXPECT_EQ(map->requestReferer(), "https://ref");
    EXPECT_TRUE(map->requestUsingPOST());
    EXPECT_TRUE(map->isTopLayerEnable());
    // The last two options close the list of fourteen, so one lost or doubled separator earlier in
    // the line would show up here.
    EXPECT_EQ(map->authUserName(), "ann");
    EXPECT_EQ(map->authPassword(), "pw");

    // Opacity outside (0, 1] is ignored; one option sets no colour.
    auto plain = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(
        TRTiledMapParser::userTiledMapFromTRLineFormatedString("Topo\nhttps://t\n;;;;1.5"));
    // An address without any placeholder is still accepted, so the map is built and only the
    // opacity option is dropped.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->alpha(), 1.0f);
    // No validity was given, so the default applies: 90 * 86400 = 7776000 seconds.
    EXPECT_EQ(plain->validDuration(), 7776000);
}

TEST(TRTiledMapDefinitions, MultiLayerXMLSkipsLayersWithoutAMap) {
    // One complete layer definition, reused so that the second group holds nothing but layers that
    // would be valid if they were read.
    const std::string layer =
        "<customMapSource><name>Topo</name><url>https://t/{z}/{x}/{y}</url></customMapSource>";
    // The first group mixes a good layer, one without a url and a WMS layer. The second group adds
    // two more good ones, so reading both groups would give four layers instead of two.
    auto item = TRTiledMapParser::userTiledMapFromXMLString(
        "<customMultiLayerMapSource><name>Both</name><layers>" + layer +
        "<customMapSource><name>Broken</name></customMapSource>"
        "<customWmsMapSource><name>Roads</name><url>https://w?</url></customWmsMapSource>"
        "</layers><layers>" +
        layer + layer + "</layers></customMultiLayerMapSource>");
    auto multi = std::dynamic_pointer_cast<TRUserMultiLayerTiledMap>(item);
    ASSERT_TRUE(multi);
    EXPECT_EQ(multi->title(), "Both");
    // ASSERT is needed because the next lines index into the list.
    ASSERT_EQ(multi->layers().size(), 2u); // from the first "layers" only
    EXPECT_EQ(multi->layers()[0]->title(), "Topo");
    // The WMS layer moves up into the place of the skipped one, so order is kept but positions are
    // not. It also shows that a WMS source needs only its address, as no layer names are given.
    EXPECT_EQ(multi->layers()[1]->title(), "Roads");

    // When no layer is usable the whole definition is refused, so callers do not receive a
    // multi-layer map with nothing in it.
    EXPECT_FALSE(TRTiledMapParser::userTiledMapFromXMLString(
        "<customMultiLayerMapSource><name>None</name><layers>"
        "<customMapSource><name>Broken</name></customMapSource></layers>"
        "</customMultiLayerMapSource>"));
}
