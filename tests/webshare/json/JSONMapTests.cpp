/*
 * Checks the objects the web map draws: their type, position or path, colours, icons and the
 * coordinate system they are given in. Stored items are asked for by id through the "mapjson"
 * operation, while annotations and tiled maps are passed straight to the static append function,
 * which needs no store. The number in "ctype" runs through the tests: 0 asks for WGS-84 and 1 for
 * GCJ-02, and the answer states which one it really used, since points outside mainland China are
 * left in WGS-84.
 */
#include <gtest/gtest.h>

#include "geometry/coordinates/TRChinaOffset.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "platform/Bundle.h"
#include "webshare/json/WebShareJSONTestSupport.h"

using namespace tervio::test;

namespace {

// Joins the parts with commas. Empty parts are kept, so {"x", "5", ""} becomes "x,5," and the
// query has to cope with the trailing comma; only an empty part at the very start leaves no trace,
// because no comma is added while the text is still empty.
std::string mapIDs(std::initializer_list<std::string> parts) {
    std::string ids;
    for (const std::string& part : parts)
        ids += (ids.empty() ? "" : ",") + part;
    return ids;
}

class WebShareMapTest : public WebShareJSONTest {
protected:
    // The reply is an array of objects in the order of the ids. Comparing positions is therefore
    // valid, as long as ids that yield nothing are left out of the count.
    nlohmann::json mapJSON(const std::string& ids, const std::string& ctype = "0") {
        return parsedByPython(answer({{"operation", "mapjson"}, {"ids", ids}, {"ctype", ctype}}));
    }
    // The colours come in the order fill, line; swapping them at a call would still compile, as
    // both have the same type.
    uint64_t addPolygon(KSColor fill, KSColor line) {
        auto polygon = std::make_shared<TRUserPolygon>(listOf(
            {{52.50, 13.30}, {52.51, 13.35}, {52.53, 13.31}}, TRCoordinateListGeometryPolygon));
        polygon->setTitle("Field");
        polygon->setFillColor(fill);
        polygon->setLineColor(line);
        return add(polygon, TRUserCategoryIDUserRoot)->itemID();
    }
};

// Ids that give no map item leave no gap between the objects of the others.
TEST_F(WebShareMapTest, ObjectsOfTheIDsThatExist) {
    WebShareSurvey s = buildSurvey();
    // The unknown id stands in the middle, so a gap or a stray comma left by it would show up
    // between the two real objects or stop the text from parsing.
    nlohmann::json objects =
        mapJSON(mapIDs({std::to_string(s.placemark), "999999", std::to_string(s.polyline)}));
    ASSERT_EQ(objects.size(), 2u) << objects.dump();
    nlohmann::json place = objects[0];
    EXPECT_EQ(place["itemID"], s.placemark);
    EXPECT_EQ(place["type"], "place");
    EXPECT_FALSE(place.contains("parentID"));
    nlohmann::json options = place["options"];
    EXPECT_EQ(options["title"], kWebShareOddTitle);
    EXPECT_EQ(options["ctype"], 0);
    EXPECT_EQ(options["position"], (nlohmann::json{{"lat", 52.5163}, {"lng", 13.3777}}));
    EXPECT_EQ(options["icon"]["url"], KSFormat("/mapicon.get?id=%llu", s.placemark));
    EXPECT_TRUE(options["icon"]["size"]["width"].is_number_integer());
    EXPECT_EQ(options["flat"], false);
    // Members that would only say "no" are left out here instead of being written as false, in
    // contrast to "flat", which is written either way.
    EXPECT_FALSE(options.contains("immutable"));
    EXPECT_FALSE(options.contains("hasCoordinatesInChina"));
    EXPECT_EQ(objects[1]["itemID"], s.polyline);

    // A shortcut stands for its origin; ids that are no numbers or no map
    // items give nothing.
    nlohmann::json linked =
        mapJSON(mapIDs({"x", std::to_string(s.shortcut), std::to_string(s.folder), ""}));
    ASSERT_EQ(linked.size(), 1u);
    // The object carries the origin's id, not the shortcut's. This differs from a folder listing,
    // where a shortcut keeps its own id and names the origin in linkID.
    EXPECT_EQ(linked[0]["itemID"], s.placemark);
    // An empty list of ids is a valid question with an empty answer; leaving "ids" out altogether
    // is an error.
    EXPECT_EQ(answer({{"operation", "mapjson"}, {"ids", ""}}), "[]");
}

// Outside mainland China a map asking for GCJ-02 gets WGS-84, said so by
// "ctype"; inside it gets the points it asked for.
TEST_F(WebShareMapTest, LinesOutsideChinaAnswerWGS84) {
    WebShareSurvey s = buildSurvey();
    nlohmann::json berlin = mapJSON(std::to_string(s.polyline), "1");
    ASSERT_EQ(berlin.size(), 1u);
    nlohmann::json options = berlin[0]["options"];
    // GCJ-02 was asked for with "1", but the line lies in Berlin, so the answer reports 0 and the
    // path below holds the stored numbers unchanged.
    EXPECT_EQ(options["ctype"], 0);
    EXPECT_FALSE(options.contains("hasCoordinatesInChina"));
    EXPECT_EQ(options["path"], (nlohmann::json::array({{{"lat", 52.5}, {"lng", 13.3}},
                                                       {{"lat", 52.51}, {"lng", 13.35}},
                                                       {{"lat", 52.53}, {"lng", 13.41}}})));
    EXPECT_FALSE(options.contains("immutable"));

    uint64_t shanghai =
        addLine("Bund", {{31.2304, 121.4737}, {31.2400, 121.4900}}, TRUserCategoryIDUserRoot);
    nlohmann::json china = mapJSON(std::to_string(shanghai), "1");
    nlohmann::json chinaOptions = china[0]["options"];
    EXPECT_EQ(chinaOptions["ctype"], 1);
    EXPECT_EQ(chinaOptions["hasCoordinatesInChina"], true);
    // The expected point is converted from the same stored coordinate, so the test follows the
    // project's own conversion and does not hold a second copy of its results.
    TRLocationCoordinate gcj =
        TRCoordinateConvertType(TRCoordinateTypeReal, TRCoordinateTypeGCJ02, {31.2304, 121.4737});
    EXPECT_NEAR(chinaOptions["path"][0]["lat"].get<double>(), gcj.latitude, 1e-6);
    EXPECT_NEAR(chinaOptions["path"][0]["lng"].get<double>(), gcj.longitude, 1e-6);
    // Guards the two comparisons above: the shift has to be over a thousand times their tolerance
    // of 1e-6, otherwise unconverted points would pass them too.
    EXPECT_GT(std::abs(gcj.longitude - 121.4737), 1e-3);
    // The same line asked in WGS-84.
    EXPECT_EQ(mapJSON(std::to_string(shanghai), "0")[0]["options"]["path"][0],
              (nlohmann::json{{"lat", 31.2304}, {"lng", 121.4737}}));
}

TEST_F(WebShareMapTest, ShapeColoursAndOpacities) {
    uint64_t colourless = addPolygon(KSColorNone, KSColorNone);
    // The fourth argument is the alpha in percent: 50 becomes an opacity of 0.5, while 250 would
    // be 2.5 and is held at 1.
    uint64_t coloured = addPolygon(KSColorMake(255, 0, 0, 50), KSColorMake(0, 0, 255, 250));
    nlohmann::json objects =
        mapJSON(mapIDs({std::to_string(colourless), std::to_string(coloured)}));
    ASSERT_EQ(objects.size(), 2u);
    nlohmann::json none = objects[0]["options"];
    EXPECT_EQ(objects[0]["type"], "polygon");
    EXPECT_EQ(none["fillColor"], "#000000");
    // An absent colour is still written as a valid one, black, and the opacity of 0 is what keeps
    // it from being seen.
    EXPECT_EQ(none["fillOpacity"], 0);
    EXPECT_EQ(none["strokeColor"], "#000000");
    EXPECT_EQ(none["strokeOpacity"], 0);
    nlohmann::json some = objects[1]["options"];
    EXPECT_EQ(some["fillColor"], "#ff0000");
    EXPECT_EQ(some["fillOpacity"], 0.5);
    EXPECT_EQ(some["strokeColor"], "#0000ff");
    // Alpha above 100 % is drawn opaque.
    EXPECT_EQ(some["strokeOpacity"], 1);
}

TEST_F(WebShareMapTest, RegionsAndTracks) {
    WebShareSurvey s = buildSurvey();
    // The track has to be the last id: its marks are added right behind it, and the loop below
    // takes everything from index 2 on as belonging to it.
    nlohmann::json objects =
        mapJSON(mapIDs({std::to_string(s.region), std::to_string(s.track)}), "1");
    // Only a lower bound is tested, because the number of marks that follow the track is not what
    // this test is about.
    ASSERT_GE(objects.size(), 2u);
    nlohmann::json region = objects[0];
    EXPECT_EQ(region["type"], "rectangle");
    EXPECT_EQ(region["options"]["ctype"], 0);
    // The region was made from the corners (52.50, 13.33) and (52.52, 13.37), so the smaller pair
    // gives south and west, the larger one north and east.
    EXPECT_EQ(
        region["options"]["bounds"],
        (nlohmann::json{{"south", 52.5}, {"north", 52.52}, {"east", 13.37}, {"west", 13.33}}));
    nlohmann::json track = objects[1];
    EXPECT_EQ(track["itemID"], s.track);
    EXPECT_EQ(track["type"], "trackpath");
    EXPECT_EQ(track["options"]["immutable"], true);
    EXPECT_EQ(track["options"]["path"].size(), 3u);
    // The track's marks follow it, each naming the track as its parent.
    for (size_t i = 2; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i]["parentID"], s.track) << objects[i].dump();
        EXPECT_EQ(objects[i]["type"], "place");
        EXPECT_EQ(objects[i]["options"]["immutable"], true);
    }
}

TEST_F(WebShareMapTest, CirclesAndEllipses) {
    auto circle = std::make_shared<TRUserCircle>();
    circle->setRecordCenterCoordinate2DRadiusInMeters({{52.52, 13.40}, TRCoordinateTypeReal}, 500);
    circle->setTitle("Ring");
    uint64_t circleID = add(circle, TRUserCategoryIDUserRoot)->itemID();
    auto ellipse = std::make_shared<TRUserEllipse>();
    ellipse->setRecordEllipseRegionRecordCoordinateType(
        TRCoordinateRegionMake(52.50, 13.30, 52.52, 13.36), TRCoordinateTypeReal);
    ellipse->setTitle("Oval");
    uint64_t ellipseID = add(ellipse, TRUserCategoryIDUserRoot)->itemID();

    nlohmann::json objects =
        mapJSON(mapIDs({std::to_string(circleID), std::to_string(ellipseID)}), "1");
    ASSERT_EQ(objects.size(), 2u);
    nlohmann::json ring = objects[0];
    EXPECT_EQ(ring["type"], "circle");
    EXPECT_EQ(ring["options"]["ctype"], 0);
    EXPECT_EQ(ring["options"]["center"], (nlohmann::json{{"lat", 52.52}, {"lng", 13.4}}));
    EXPECT_EQ(ring["options"]["radius"], 500);
    // The circle was stored as centre and radius only, so its bounds are derived. They are checked
    // just for lying on both sides of the centre.
    EXPECT_LT(ring["options"]["bounds"]["south"].get<double>(), 52.52);
    EXPECT_GT(ring["options"]["bounds"]["north"].get<double>(), 52.52);
    nlohmann::json oval = objects[1];
    // An ellipse is sent as a circle too, with the centre of its bounds: (52.50 + 52.52) / 2 =
    // 52.51 and (13.30 + 13.36) / 2 = 13.33.
    EXPECT_EQ(oval["type"], "circle");
    EXPECT_EQ(oval["options"]["bounds"],
              (nlohmann::json{{"south", 52.5}, {"north", 52.52}, {"east", 13.36}, {"west", 13.3}}));
    EXPECT_NEAR(oval["options"]["center"]["lat"].get<double>(), 52.51, 1e-6);
    EXPECT_NEAR(oval["options"]["center"]["lng"].get<double>(), 13.33, 1e-6);
    // Half the width at this latitude: about 2 km.
    EXPECT_NEAR(oval["options"]["radius"].get<double>(), 2030, 30);
}

// Marks of routes and tracks share the bundle's icons, turned as the mark is;
// only dropped pins and placemarks can be moved on the web map.
TEST_F(WebShareMapTest, SharedIconsAndFixedMarks) {
    struct Case {
        TRAnnotationType type;
        const char* url;
        bool immutable;
    };
    const Case cases[] = {
        {TRAnnotationTypeStoredTrackStart, "/mapicon.get?name=marker_track_start_small&rotate=2",
         true},
        {TRAnnotationTypeRouteEnd, "/mapicon.get?name=marker_route_end&rotate=2", true},
        {TRAnnotationTypeSearchResult, "/mapicon.get?id=77", true},
        {TRAnnotationTypeDropPin, "/mapicon.get?id=77", false},
    };
    for (const Case& c : cases) {
        TRMapAnnotation mark({31.2304, 121.4737}, TRCoordinateTypeReal, c.type);
        mark.setItemID(77);
        // The angle reaches the address as a whole number: 1.6 becomes 2, where cutting off the
        // fraction would give 1.
        mark.setIconRotate(1.6f);
        std::string text;
        // The function appends to the string it is given, so each case starts with an empty one; a
        // reused string would hold two objects in a row and fail to parse.
        TRWebShareJSONQuery::appendJSONGeoForItemMapCoordinateTypeToString(mark, 1, text);
        nlohmann::json options = parsedByPython(text)["options"];
        EXPECT_EQ(options["icon"]["url"], c.url) << int(c.type);
        EXPECT_EQ(options.contains("immutable"), c.immutable) << int(c.type);
        // In mainland China the asked type stays.
        EXPECT_EQ(options["hasCoordinatesInChina"], true);
        EXPECT_EQ(options["ctype"], 1);
    }
}

TEST_F(WebShareMapTest, TiledMapsAreFixedLayers) {
    auto tiles = std::make_shared<TRUserOnlineTiledMap>();
    tiles->setItemID(12345);
    tiles->setTitle("Topo");
    // 0.25 is exact in binary, so the float survives the way through the text and can be compared
    // for equality with the double below.
    tiles->setAlpha(0.25f);
    tiles->setMinTileZoom(3);
    tiles->setMaxTileZoom(17);
    std::string text;
    TRWebShareJSONQuery::appendJSONGeoForItemMapCoordinateTypeToString(*tiles, 0, text);
    nlohmann::json layer = parsedByPython(text);
    EXPECT_EQ(layer["type"], "onlinemap");
    // The whole object is compared, so an additional member, for instance a "ctype", would fail
    // the test as well.
    EXPECT_EQ(layer["options"],
              (nlohmann::json{{"title", "Topo"},
                              {"tileSize", {{"width", 256}, {"height", 256}}},
                              {"opacity", 0.25},
                              {"minZoom", 3},
                              {"maxZoom", 17},
                              {"immutable", true}}));
}

TEST_F(WebShareMapTest, ParametersThatCannotBeAnswered) {
    std::string invalid = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Share_Web_Error_Invalid_Parameters", std::nullopt);
    // The first case lacks "ids", the others carry a refused "ctype". The low eight bits of 356
    // are 100, the value of the case before, so the two cases agree if the number is narrowed to
    // one byte.
    for (const TRWebShareParameters& parameters : std::vector<TRWebShareParameters>{
             {{"operation", "mapjson"}, {"ctype", "0"}},
             {{"operation", "mapjson"}, {"ids", "1"}, {"ctype", "100"}},
             {{"operation", "mapjson"}, {"ids", "1"}, {"ctype", "356"}},
         }) {
        nlohmann::json error = parsedByPython(answer(parameters));
        EXPECT_EQ(error["error"], 2);
        EXPECT_EQ(error["errorMessage"], invalid);
    }
}

} // namespace
