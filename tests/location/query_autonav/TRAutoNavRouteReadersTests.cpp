/*
 * Feeds answer texts to the static directions reader and checks the routes, steps, statuses and
 * errors it makes of them. Builders put together driving answers, and readAnswer runs the reader
 * with a catcher whose handler is called before the reader returns, so these tests need no server
 * and no waiting. Other tests call the polyline, vehicle type and title functions directly with
 * tables of inputs. The last test sends a real request to a replay server, to show that the query
 * passes its answer on to the same kind of reading.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "location/GeoQueryTestSupport.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/format/TRMeasurementFormatter.h"

using namespace tervio::test;

namespace {

// Looks expected texts up in the bundle, so the checks compare the choice of key and arguments,
// not one language's wording.
std::string readerLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Runs the reader as if the transfer had gone well, with an empty KSError. Version 3 is the form
// with status and texts for numbers; cycling answers are read as version 4, with errcode and real
// JSON numbers.
RoutesCatcher::Call readAnswer(const std::string& json, TRGeoQueryTravelMode mode,
                               bool alternatives, int32_t version = 3) {
    RoutesCatcher done;
    TRAutoNavGeoQuery::readDirectionsAnswer(
        std::make_shared<const platform::Bytes>(json.begin(), json.end()), KSError(), mode,
        alternatives, version, done.handler());
    // The reader has to call the handler exactly once before it returns. If it did not, the
    // fallback below gives a default call, so callers can still read its fields.
    EXPECT_EQ(done.count(), 1u);
    return done.wait(0).value_or(RoutesCatcher::Call());
}

// Each step has its own purpose. The first has both an action and an assistant action, the second
// only an action, the third neither, and the last has an empty polyline and must not become a
// step. The fractions in "500.7" and "100.9" show how numbers are cut.
std::string drivingPath(const std::string& strategy, const std::string& tolls) {
    return R"({"distance":"1200","duration":"300","strategy":")" + strategy + R"(","tolls":")" +
           tolls + R"(","steps":[
        {"instruction":"Head north","road":"A Road","action":"左转","assistant_action":"进入主路",
         "polyline":"116.1,39.1;116.2,39.2","distance":"500.7","duration":"100.9"},
        {"instruction":"Turn left","road":"B Road","action":"右转",
         "polyline":"116.2,39.2;116.3,39.3","distance":"700","duration":"200"},
        {"instruction":"Go on","road":"C Road","polyline":"116.3,39.3;116.4,39.4"},
        {"instruction":"no line","polyline":""}]})";
}

// Builds an answer whose count agrees with the number of paths, all alike, so a test can tell how
// many the reader kept.
std::string drivingAnswer(int paths, const std::string& tolls = "0") {
    std::string json =
        R"({"status":"1","count":")" + std::to_string(paths) + R"(","route":{"paths":[)";
    // The comma goes in front of every path but the first, which keeps the list valid JSON for any
    // number of paths.
    for (int i = 0; i < paths; ++i)
        json += (i ? "," : "") + drivingPath("速度最快", tolls);
    return json + "]}}";
}

TEST(AutoNavRouteReaders, DrivingPathsBecomeRoutesUpToTheAlternatives) {
    // Without alternatives only the first of the three paths is kept; with them, all three are.
    EXPECT_EQ(readAnswer(drivingAnswer(3), TRGeoQueryTravelModeDriving, false).results->size(), 1u);
    auto call = readAnswer(drivingAnswer(3), TRGeoQueryTravelModeDriving, true);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    ASSERT_TRUE(call.results);
    ASSERT_EQ(call.results->size(), 3u);
    const auto& route = *call.results->front();
    EXPECT_EQ(route.travelMode(), TRGeoQueryTravelModeDriving);
    // The title is made from the path's own totals, 1200 and 300, not from the sum of its steps.
    EXPECT_EQ(route.title(), TRAutoNavGeoQuery::routeTitleOfDistanceDuration(1200, 300));
    // Three steps with a line and the arrival step.
    ASSERT_EQ(route.steps().size(), 4u);
    const auto& first = *route.steps()[0];
    EXPECT_EQ(first.annotationType(), TRAnnotationTypeRouteStart);
    // A step stands at the first point of its polyline. "116.1,39.1" is longitude first, so it
    // reads as latitude 39.1, longitude 116.1.
    EXPECT_EQ(first.recordCoordinate2D(), (TRCoordinate2D{{39.1, 116.1}, TRCoordinateTypeGCJ02}));
    // Fractions are cut off, not rounded: 500.7 gives 500 and 100.9 gives 100.
    EXPECT_EQ(first.distanceInMeters(), 500);
    EXPECT_EQ(first.durationInSeconds(), 100);
    EXPECT_EQ(first.travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeDriving));
    EXPECT_TRUE(first.needRotateWithMap());
    // The first step has no spoken action; the second speaks the first's
    // action and assistant action; the third the second's action with its
    // own road.
    EXPECT_EQ(first.subtitle(), "Head north");
    EXPECT_EQ(route.steps()[1]->annotationType(), TRAnnotationTypeRouteStep);
    // The spoken part comes from the step before and stands in a paragraph of its own, ahead of
    // this step's instruction.
    EXPECT_EQ(route.steps()[1]->subtitle(), "<p>左转, 进入主路</p>\nTurn left");
    // The second step has no assistant action, so the text about entering C Road takes that place
    // after the comma.
    EXPECT_EQ(
        route.steps()[2]->subtitle(),
        "<p>右转, " +
            KSFormat(readerLocalized("Directions_Instruction_EnterRoad"), std::string("C Road")) +
            "</p>\nGo on");
    EXPECT_EQ(route.steps()[2]->indexInRoute(), 2);
    // The arrival is an extra step at the end of the last readable polyline, 116.4,39.4. The step
    // with the empty polyline after it adds nothing.
    const auto& arrival = *route.steps()[3];
    EXPECT_EQ(arrival.annotationType(), TRAnnotationTypeRouteEnd);
    EXPECT_EQ(arrival.recordCoordinate2D(), (TRCoordinate2D{{39.4, 116.4}, TRCoordinateTypeGCJ02}));
    // A driving route ends with a walking arrival that doesn't turn the map, while arrivals of
    // cycling and transit routes keep the mode of their route.
    EXPECT_EQ(arrival.travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeWalking));
    EXPECT_FALSE(arrival.needRotateWithMap());
    EXPECT_EQ(arrival.indexInRoute(), 3);
}

TEST(AutoNavRouteReaders, TollsFollowTheStrategyInTheSubtitle) {
    // Tolls of "0" add nothing to the subtitle, so the strategy stands alone; the "12" below is
    // appended after a comma.
    EXPECT_EQ(readAnswer(drivingAnswer(1, "0"), 1, false).results->front()->subtitle(), "速度最快");
    EXPECT_EQ(readAnswer(drivingAnswer(1, "12"), 1, false).results->front()->subtitle(),
              "速度最快, " + KSFormat(readerLocalized("Directons_Tolls_In_RMB"), int64_t(12)));
}

TEST(AutoNavRouteReaders, AnswerStatusesAndErrors) {
    struct Case {
        std::string json;
        TRGeoQueryTravelMode mode;
        TRGeoQueryStatus status;
        bool results;
        bool error;
    };
    // Types count here, not only values. Status must be the text "1", so the number 1 is a service
    // error, and without an info code it has no error object. For cycling it is the other way
    // round: errcode 0 as a number is success and "0" as a text fails. A success without paths has
    // no results, while a path without steps still gives a list. "[]" gives no results either,
    // unlike a place search answered with an array.
    const std::vector<Case> cases = {
        {"no json", 1, TRGeoQueryStatusCommonError, false, true},
        {"[]", 1, TRGeoQueryStatusCommonError, false, false},
        {R"({"status":"0","infocode":"20803","info":"OVER_DIRECTION_RANGE"})", 1,
         TRGeoQueryStatusServiceError, false, true},
        {R"({"status":1,"count":"1","route":{}})", 1, TRGeoQueryStatusServiceError, false, false},
        {R"({"status":"1","count":"0","route":{"paths":[]}})", 1, TRGeoQueryStatusSuccess, false,
         false},
        {R"({"status":"1","count":"1"})", 2, TRGeoQueryStatusSuccess, false, false},
        {R"({"status":"1","count":"1","route":{"paths":[{"steps":[]}]}})", 2,
         TRGeoQueryStatusSuccess, true, false},
        {R"({"errcode":0})", 3, TRGeoQueryStatusSuccess, false, false},
        {R"({"errcode":"0","data":{}})", 3, TRGeoQueryStatusServiceError, false, true},
    };
    for (const auto& c : cases) {
        // Mode 3 is cycling and the only one read as version 4. With version 3 the reader would
        // look for a status its answers don't have.
        auto call = readAnswer(c.json, c.mode, true, c.mode == 3 ? 4 : 3);
        EXPECT_EQ(call.status, c.status) << c.json;
        EXPECT_EQ(bool(call.results), c.results) << c.json;
        EXPECT_EQ(bool(call.error), c.error) << c.json;
    }
    // A cycling failure always shows the general error here: the code is 0, not the 10003 of the
    // answer, and the texts are those for an unknown error. A place search with info code 10003
    // gets the matching message instead.
    auto cycling = readAnswer(R"({"errcode":10003,"errdetail":"","info":"LIMIT"})", 3, true, 4);
    EXPECT_EQ(cycling.status, TRGeoQueryStatusServiceError);
    EXPECT_FALSE(cycling.results);
    EXPECT_EQ(cycling.error.domain(), "AutoNavQueryAPIError");
    EXPECT_EQ(cycling.error.code(), 0);
    EXPECT_EQ(cycling.error.localizedFailureReason(),
              readerLocalized("Geocode_API_AutoNav_Err_UNKNOWN_ERROR"));
    EXPECT_EQ(cycling.error.localizedRecoverySuggestion(),
              readerLocalized("Geocode_Error_Suggestion_ContactUsOrTryLater"));
}

TEST(AutoNavRouteReaders, CyclingReadsJSONNumbersAndWalkingTexts) {
    // Mixes numbers and texts on purpose. Version 4 reads numbers only, so distance 800 counts
    // while duration "9" is taken as 0 and is missing from the title.
    auto cycling = readAnswer(R"({"errcode":0,"data":{"paths":[{"distance":800,"duration":"9",
        "steps":[{"action":"","assistant_action":"到达途经地","instruction":"Ride",
                  "polyline":"116.1,39.1;116.2,39.2","distance":300,"duration":60},
                 {"instruction":"Ride on","polyline":"116.2,39.2;116.3,39.3","distance":"500"}]}]}})",
                              TRGeoQueryTravelModeBicycling, false, 4);
    ASSERT_TRUE(cycling.results);
    ASSERT_EQ(cycling.results->size(), 1u);
    const auto& route = *cycling.results->front();
    EXPECT_EQ(route.travelMode(), TRGeoQueryTravelModeBicycling);
    // Texts where numbers belong count as missing.
    EXPECT_EQ(route.title(), TRAutoNavGeoQuery::routeTitleOfDistanceDuration(800, 0));
    // Two steps with a polyline and the arrival.
    ASSERT_EQ(route.steps().size(), 3u);
    EXPECT_EQ(route.steps()[0]->distanceInMeters(), 300);
    EXPECT_EQ(route.steps()[0]->durationInSeconds(), 60);
    // An empty action lets the assistant action speak alone.
    EXPECT_EQ(route.steps()[1]->subtitle(), "<p>到达途经地</p>\nRide on");
    EXPECT_EQ(route.steps()[2]->travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeBicycling));

    // A polyline of a single point is enough for a step. Here, in version 3, the texts "35" and
    // "30" are read as numbers.
    auto walking = readAnswer(R"({"status":"1","count":"1","route":{"paths":[{"distance":"0",
        "duration":"0","steps":[{"polyline":"116.1,39.1","distance":"35","duration":"30"}]}]}})",
                              TRGeoQueryTravelModeWalking, false);
    ASSERT_TRUE(walking.results);
    ASSERT_EQ(walking.results->size(), 1u);
    // Distance and duration are both 0, so the route has no title at all.
    EXPECT_FALSE(walking.results->front()->title());
    EXPECT_EQ(walking.results->front()->steps()[0]->distanceInMeters(), 35);
}

TEST(AutoNavRouteReaders, TransitSegmentsGiveBusOrRailwaySteps) {
    // The raw string needs the delimiter J because the line name ends in a bracket followed by a
    // quote, which would close a plain raw string early. The first transit has a segment with both
    // a bus and a railway and one with an empty bus list; the second has only a walk and a fare.
    auto call = readAnswer(R"J({"status":"1","count":"2","route":{"taxi_cost":"56","transits":[
      {"distance":"9000","duration":"1800","cost":"0","segments":[
        {"walking":{"steps":[{"instruction":"Walk to the stop","polyline":"116.1,39.1;116.11,39.11",
                              "distance":"80","duration":"60"}]},
         "bus":{"buslines":[{"name":"地铁1号线(苹果园--四惠东)","type":"地铁线路",
                              "departure_stop":{"name":"王府井"},"arrival_stop":{"name":"国贸"},
                              "via_num":"4","distance":"5000","duration":"900",
                              "polyline":"116.11,39.11;116.2,39.2;116.3,39.3"}]},
         "railway":{"name":"G1","trip":"G1","type":"高铁",
                    "departure_stop":{"name":"A","location":"116.3,39.3"},
                    "arrival_stop":{"name":"B","location":"116.9,39.9"}}},
        {"bus":{"buslines":[]},
         "railway":{"name":"","trip":"","type":"普通火车","distance":"3000","time":"600",
                    "departure_stop":{"name":"天津站","location":"117.2,39.1"},
                    "arrival_stop":{"name":"北京南站","location":"not a place"}}}]},
      {"distance":"1","duration":"1","cost":"3","segments":[
        {"walking":{"steps":[{"polyline":"116.1,39.1;116.2,39.2"}]}}]}]}})J",
                           TRGeoQueryTravelModeTransit, true);
    ASSERT_TRUE(call.results);
    ASSERT_EQ(call.results->size(), 2u);
    const auto& route = *call.results->front();
    EXPECT_EQ(route.travelMode(), TRGeoQueryTravelModeTransit);
    // The fare of this transit is "0", so the subtitle shows the taxi cost given once for the
    // whole answer. The second transit costs 3 and shows that fare instead.
    EXPECT_EQ(route.subtitle(), KSFormat(readerLocalized("Directons_Taxi_Fee_In_RMB"), 56.0));
    // Walking step, bus step (the segment's railway is left out), the
    // railway of the second segment, arrival.
    ASSERT_EQ(route.steps().size(), 4u);
    const auto& walk = *route.steps()[0];
    EXPECT_EQ(walk.travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeWalking));
    // The line's type text decides the vehicle type: 地铁线路 gives 4, as in the table of
    // VehicleTypesByName.
    const auto& bus = *route.steps()[1];
    EXPECT_EQ(bus.travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeTransit));
    EXPECT_EQ(bus.verhicleType(), 4u);
    // The line's details are kept under property IDs: 310 and 311 for the departure and arrival
    // stops, 314 for the number of stops on the way, 315 for the line name and 321 for its type.
    EXPECT_EQ(bus.stringPropertyValueOfID(310), "王府井");
    EXPECT_EQ(bus.stringPropertyValueOfID(311), "国贸");
    EXPECT_EQ(bus.stringPropertyValueOfID(314), "4");
    EXPECT_EQ(bus.stringPropertyValueOfID(315), "地铁1号线(苹果园--四惠东)");
    EXPECT_EQ(bus.stringPropertyValueOfID(321), "地铁线路");
    // The subtitle is three localized pieces, line, from and to, put together without a separator,
    // so any space between them has to come from the texts themselves.
    EXPECT_EQ(bus.subtitle(), KSFormat(readerLocalized("Directions_Instruction_Transit_LineName"),
                                       std::string("地铁1号线(苹果园--四惠东)")) +
                                  KSFormat(readerLocalized("Directions_Instruction_Transit_From"),
                                           std::string("王府井")) +
                                  KSFormat(readerLocalized("Directions_Instruction_Transit_To"),
                                           std::string("国贸")));
    EXPECT_EQ(bus.distanceInMeters(), 5000);
    const auto& rail = *route.steps()[2];
    // A railway has no polyline, so its step stands at the location of the departure stop. The
    // arrival stop's unreadable location doesn't remove the step.
    EXPECT_EQ(rail.recordCoordinate2D(), (TRCoordinate2D{{39.1, 117.2}, TRCoordinateTypeGCJ02}));
    EXPECT_EQ(rail.verhicleType(), 2u);
    // A railway's duration is in the member time, whereas walks and bus lines use duration.
    EXPECT_EQ(rail.durationInSeconds(), 600);
    // The empty name is left out of the properties, not stored as an empty text.
    EXPECT_FALSE(rail.stringPropertyValueOfID(315));
    EXPECT_EQ(rail.stringPropertyValueOfID(321), "普通火车");
    EXPECT_EQ(route.steps()[3]->annotationType(), TRAnnotationTypeRouteEnd);
    EXPECT_EQ(route.steps()[3]->travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeTransit));
    EXPECT_EQ(call.results->back()->subtitle(),
              KSFormat(readerLocalized("Directons_Transit_Fee_In_RMB"), 3.0));
}

TEST(AutoNavRouteReaders, PolylineTexts) {
    auto two = TRAutoNavCoordinateListFromPolyline(std::string("1,2;3,4"));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->count(), 2u);
    EXPECT_EQ(two->recordCoordinateType(), TRCoordinateTypeGCJ02);
    // The text has longitude first and the coordinate latitude first, so "1,2" becomes latitude 2,
    // longitude 1.
    EXPECT_EQ(two->recordCoordinates()[0], (TRLocationCoordinate{2, 1}));
    EXPECT_EQ(two->recordCoordinates()[1], (TRLocationCoordinate{4, 3}));
    EXPECT_EQ(two->geometryType(), TRCoordinateListGeometryLine);
    struct Case {
        std::optional<std::string> text;
        uint32_t points; // 0: nil
    };
    // One bad pair voids the whole text: "1,2;181,2" gives no list, not a list of one, and a
    // trailing semicolon counts as an empty pair. Latitude 95, longitude 181 and nan are out of
    // range. Characters after the second number are ignored, so "1,2x" is one point, but a space
    // before the comma is not accepted.
    const std::vector<Case> cases = {
        {std::nullopt, 0}, {"", 0},          {"1,2;", 0}, {"1,2;3", 0},           {"1,95", 0},
        {"x,1", 0},        {"1,2;181,2", 0}, {"1,2x", 1}, {"1.5,2.5;3,4;5,6", 3}, {"-1,-2", 1},
        {"1,nan", 0},      {"1 ,2", 0},
    };
    for (const auto& c : cases) {
        auto list = TRAutoNavCoordinateListFromPolyline(c.text);
        // A missing list counts as 0 points. The next check makes sure that the reader returns no
        // list at all in that case, and not an empty one.
        EXPECT_EQ(list ? list->count() : 0u, c.points) << c.text.value_or("nil");
        EXPECT_EQ(bool(list), c.points > 0) << c.text.value_or("nil");
    }
}

TEST(AutoNavRouteReaders, VehicleTypesByName) {
    // 有轨电车 and 无轨电车 give 5 although both contain 电车, which gives 12 alone. A change to matching by
    // parts of names would have to try the longer names first. Unknown, empty and missing names
    // all give 0.
    const std::vector<std::pair<std::optional<std::string>, uint32_t>> cases = {
        {"地铁线路", 4}, {"有轨电车", 5}, {"无轨电车", 5},    {"电车", 12},      {"普通火车", 2},
        {"城际轻轨", 3}, {"高铁", 9},     {"普通公交车", 10}, {"长途客车", 11},  {"渡船", 14},
        {"索道", 15},    {"bus", 0},      {std::string(), 0}, {std::nullopt, 0},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(TRAutoNavGeoQuery::_vehicleTypeOfName(name), type) << name.value_or("nil");
}

TEST(AutoNavRouteReaders, RouteTitles) {
    EXPECT_FALSE(TRAutoNavGeoQuery::routeTitleOfDistanceDuration(0, 0));
    // A duration of 0 is left out together with its comma, so the title is the distance alone.
    EXPECT_EQ(TRAutoNavGeoQuery::routeTitleOfDistanceDuration(1200, 0),
              TRStringFromDistance(true, 1200));
    auto both = TRAutoNavGeoQuery::routeTitleOfDistanceDuration(1200, 600);
    ASSERT_TRUE(both);
    // rfind with position 0 can match only at the very start, so this checks that the title begins
    // with the distance and a comma. The wording of the duration is left open.
    EXPECT_EQ(both->rfind(TRStringFromDistance(true, 1200) + ", ", 0), 0u) << *both;
}

// The whole way: the request to a server, its driving answer read.
TEST(AutoNavRouteReaders, ADrivingAnswerFromTheServer) {
    // The server is declared before the query, so the query is destroyed first and never outlives
    // it.
    LoopbackOnlyNetwork network;
    ReplayServer server;
    server.becomeEveryService();
    server.replayBody("/v3/direction/driving", drivingAnswer(3));
    TRAutoNavGeoQuery query;
    RoutesCatcher done;
    query
        .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            {conditionAt(39.1, 116.1, TRCoordinateTypeGCJ02),
             conditionAt(39.4, 116.4, TRCoordinateTypeGCJ02)},
            TRGeoQueryTravelModeDriving, 0, 0, true, 0, done.handler());
    auto call = done.wait();
    // There is no fixture here to restore the endpoints. It has to happen before the ASSERT below,
    // which leaves the test on failure and would otherwise keep later tests pointed at this
    // server.
    TRGeoQuerySetEndpoints(TRGeoQueryEndpoints());
    ASSERT_TRUE(call && call->results);
    EXPECT_EQ(call->status, TRGeoQueryStatusSuccess);
    // Alternatives were asked for, so all three paths arrive as routes.
    EXPECT_EQ(call->results->size(), 3u);
}

} // namespace
