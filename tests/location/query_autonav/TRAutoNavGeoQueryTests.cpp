/*
 * Checks a geo query against a replay server: the exact request targets it sends, and the status,
 * results and error its completion handlers get for a given body. The fixture first gives the
 * common paths empty but successful answers, so a test that looks only at requests needs no body
 * of its own. Small helpers issue a call, block on a catcher until the handler has run, then
 * return the newest target or the caught call. Later tests replace single answers with full,
 * damaged, late or silent ones. The query, the server's record of targets and the replaced answers
 * are shared by all calls within one test, so target counts add up over a test.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "geometry/coordinates/TRChinaOffset.h"
#include "location/GeoQueryTestSupport.h"
#include "location/query/TRAutoNavGeoQuery.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

// Expected targets are built from the query's own constant, so they stay right whatever its value
// is.
const std::string kKey = TRAutoNavGeoQuery::kServiceKey;
// Both points are real-world coordinates. Paris goes out with its digits unchanged, while Beijing
// is converted to GCJ02 first, so a test that sends kBeijing must convert its expected numbers
// too.
const TRCoordinate2D kParis{{48.8566, 2.3522}, TRCoordinateTypeReal};
const TRCoordinate2D kBeijing{{39.9042, 116.4074}, TRCoordinateTypeReal};

// Expected texts are looked up by key instead of being spelled out, so the comparisons don't
// depend on the language the tests run in.
std::string autoNavLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Status "1" marks success, so the handler runs normally with nothing found. That is enough for
// tests that compare only the request.
const char* kNoPlaces = R"({"status":"1","count":"0","pois":[]})";

// gtest builds a new fixture for each test, so recorded targets and replaced answers don't carry
// over from one test to the next.
class AutoNavGeoQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.becomeEveryService();
        server.replayBody("/v3/place/text", kNoPlaces);
        server.replayBody("/v3/place/around", kNoPlaces);
        // No route member at all still reads as success without results, which lets the driving
        // tests expect TRGeoQueryStatusSuccess from this short body.
        server.replayBody("/v3/direction/driving", R"({"status":"1","count":"0"})");
        server.replayBody("/v3/direction/transit/integrated", R"({"status":"1","count":"0"})");
        // A transit request needs a city code for each end and asks this path for it. Without a
        // usable code here the transit path would not be reached.
        server.replayBody("/v3/geocode/regeo",
                          R"({"status":"1","regeocode":{"addressComponent":{"citycode":"010"}}})");
    }
    // The endpoints are set through a free function and outlast the fixture. Putting the defaults
    // back keeps later tests from asking a server that is gone.
    void TearDown() override { TRGeoQuerySetEndpoints(TRGeoQueryEndpoints()); }

    // Returns the newest target the call caused. The count taken beforehand matters because
    // targets pile up: a call that sends nothing fails here and gives an empty string, instead of
    // passing with the target of an earlier call. The call must block until its answer is in, or
    // the target may not be recorded yet.
    template <typename Call> std::string sentBy(Call call) {
        size_t before = server.requestTargets().size();
        call();
        auto targets = server.requestTargets();
        EXPECT_GT(targets.size(), before);
        return targets.size() > before ? targets.back() : std::string();
    }
    std::string nearby(const std::string& words, const TRCoordinate2D& centre, double radius) {
        return sentBy([&] {
            PlacesCatcher done;
            query.searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
                words, centre, radius, done.handler());
            // ASSERT_TRUE can only be used in a function returning void, which the lambda is and
            // nearby is not. On failure it leaves just the lambda, and sentBy still goes on to
            // compare the targets.
            ASSERT_TRUE(done.wait());
        });
    }
    // Blocks until the routes handler has run, with 0 for both arrival and departure time. A
    // handler that never runs is reported by EXPECT, since ASSERT can't be used in a function with
    // a result, and the caller gets a default call it can still read.
    RoutesCatcher::Call directions(const std::vector<TRGeoQueryDirectionConditionRef>& locations,
                                   TRGeoQueryTravelMode mode, bool alternatives = false,
                                   TRGeoQueryAvoid avoid = 0) {
        RoutesCatcher done;
        query
            .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                locations, mode, 0, 0, alternatives, avoid, done.handler());
        auto call = done.wait();
        EXPECT_TRUE(call);
        return call.value_or(RoutesCatcher::Call());
    }

    // Members are destroyed in reverse order: the query first, then the server, then the network
    // guard. Keep the query last so that it never outlives the server it talks to.
    LoopbackOnlyNetwork network;
    ReplayServer server;
    // The 0.2 bounds the wait for a city code. It keeps the timeout test short, but replayed codes
    // in the other transit tests have to arrive within it.
    TRAutoNavGeoQuery query{0.2};
};

// ---- Requests ----

TEST_F(AutoNavGeoQueryTest, PlaceSearchesPickTheirPathAndPageSize) {
    // A search without a usable circle goes to the text path and carries no location. The offset
    // parameter is the page size, 15 for this kind of search.
    const std::string text = "/v3/place/text?key=" + kKey + "&offset=15&output=JSON";
    EXPECT_EQ(nearby("pumpkin", kParis, 0), text + "&keywords=pumpkin");
    // The digits are those of Paris and the radius would do, but the coordinate type is invalid,
    // so the centre is dropped.
    EXPECT_EQ(nearby("pumpkin", {{48.8566, 2.3522}, TRCoordinateTypeInvalid}, 500),
              text + "&keywords=pumpkin");
    // A radius of 60000 is too wide for the around path and falls back to the text path, whereas
    // 500 and 1000 below are accepted.
    EXPECT_EQ(nearby("pumpkin", kParis, 60000), text + "&keywords=pumpkin");
    // The location is written longitude first with six decimals, the reverse of the latitude-first
    // order in kParis. The space in the keywords becomes %20.
    EXPECT_EQ(nearby("pumpkin pie", kParis, 500),
              "/v3/place/around?key=" + kKey +
                  "&offset=15&output=JSON&radius=500&location=2.352200,48.856600"
                  "&keywords=pumpkin%20pie");
    // The expected numbers are computed with the same conversion the query has to apply, as the
    // service is given GCJ02 coordinates.
    TRLocationCoordinate shifted =
        TRCoordinateConvertType(TRCoordinateTypeReal, TRCoordinateTypeGCJ02, kBeijing.latlng);
    // A word that stands for a known category is sent as a types code in place of keywords, so the
    // target has no keywords parameter.
    EXPECT_EQ(nearby("toilet", kBeijing, 1000),
              KSFormat("/v3/place/around?key=%@&offset=15&output=JSON&radius=1000"
                       "&location=%.6f,%.6f&types=200300",
                       kKey, shifted.longitude, shifted.latitude));
    // A word of two rows asks for both categories.
    std::string shops = autoNavLocalized("Search_Item_Market");
    // The two category codes are joined by a vertical bar, which appears in the target as %7C.
    EXPECT_EQ(nearby(shops, kParis, 0), text + "&types=060000%7C060400");

    struct Page {
        int32_t count;
        std::string offset;
    };
    // The page size is kept within 1 to 30: 0 and -4 are raised to 1, 40 is cut to 30, and 7
    // passes unchanged.
    for (const auto& page : std::vector<Page>{{0, "1"}, {-4, "1"}, {40, "30"}, {7, "7"}}) {
        std::string sent = sentBy([&] {
            PlacesCatcher done;
            // The searches used by nearby take no count, so the inner method is called directly to
            // vary it. The invalid centre and radius 0 keep it on the text path.
            query._searchPlaceForTextMaxCountLocationRadiusCompletionHandler(
                "x", page.count, TRCoordinate2DInvalid, 0, done.handler());
            ASSERT_TRUE(done.wait());
        });
        EXPECT_EQ(sent, "/v3/place/text?key=" + kKey + "&offset=" + page.offset +
                            "&output=JSON&keywords=x");
    }
}

TEST_F(AutoNavGeoQueryTest, DrivingSendsTheStrategyOfAvoidAndAlternatives) {
    struct Case {
        TRGeoQueryAvoid avoid;
        bool alternatives;
        std::string strategy;
    };
    // The avoid value is matched as a whole, not bit by bit. 3 has a strategy of its own, 4 or 12,
    // and 9 gives the same 0 or 10 as no avoidance although its lowest bit is that of 1. Each
    // value has a separate strategy for when alternatives are wanted.
    const std::vector<Case> cases = {
        {0, false, "0"}, {0, true, "10"}, {1, false, "1"}, {1, true, "14"}, {2, false, "6"},
        {2, true, "13"}, {3, false, "4"}, {3, true, "12"}, {9, false, "0"}, {9, true, "10"},
    };
    for (const auto& c : cases) {
        std::string sent = sentBy([&] {
            directions({conditionAt(48.8566, 2.3522), conditionAt(48.86, 2.36)},
                       TRGeoQueryTravelModeDriving, c.alternatives, c.avoid);
        });
        EXPECT_EQ(sent, "/v3/direction/driving?key=" + kKey +
                            "&origin=2.352200,48.856600&destination=2.360000,48.860000"
                            "&output=JSON&strategy=" +
                            c.strategy)
            << c.avoid << " " << c.alternatives;
    }
}

// The order of the locations is origin, destination, then points in between. The third one, 48.87,
// 2.37, therefore ends up in waypoints while the second stays the destination.
TEST_F(AutoNavGeoQueryTest, DrivingViaAPointSendsItAsAWaypoint) {
    std::string sent = sentBy([&] {
        auto call = directions(
            {conditionAt(48.8566, 2.3522), conditionAt(48.86, 2.36), conditionAt(48.87, 2.37)},
            TRGeoQueryTravelModeDriving);
        EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    });
    EXPECT_EQ(sent, "/v3/direction/driving?key=" + kKey +
                        "&origin=2.352200,48.856600&destination=2.360000,48.860000"
                        "&output=JSON&strategy=0&waypoints=2.370000,48.870000");
}

// Each case here is refused before anything is sent, and the handler runs inside the call itself.
// That is why the test looks at the catcher straight after the call.
TEST_F(AutoNavGeoQueryTest, RequestsThatCannotBeMadeAreAnsweredAtOnce) {
    // Nineteen locations are an origin, a destination and 17 waypoints, which is more than a
    // driving request takes. The coordinates are all valid, so only the number can be the cause.
    std::vector<TRGeoQueryDirectionConditionRef> nineteen;
    for (int i = 0; i < 19; ++i)
        nineteen.push_back(conditionAt(48.8 + i * 0.001, 2.3));
    struct Case {
        std::vector<TRGeoQueryDirectionConditionRef> locations;
        TRGeoQueryTravelMode mode;
        TRGeoQueryStatus status;
    };
    // Too few or too many locations make the request invalid. Mode 9 is treated like no mode.
    // Walking takes two locations only, so a third is refused as a waypoint. Latitude 91 lies
    // beyond the pole, and such a coordinate is reported as failed geocoding.
    const std::vector<Case> cases = {
        {{conditionAt(48.8, 2.3)}, TRGeoQueryTravelModeDriving, TRGeoQueryStatusInvalidRequest},
        {nineteen, TRGeoQueryTravelModeDriving, TRGeoQueryStatusInvalidRequest},
        {{conditionAt(48.8, 2.3), conditionAt(48.9, 2.4)},
         TRGeoQueryTravelModeNone,
         TRGeoQueryStatusTravelModeNotSupported},
        {{conditionAt(48.8, 2.3), conditionAt(48.9, 2.4)},
         9,
         TRGeoQueryStatusTravelModeNotSupported},
        {{conditionAt(48.8, 2.3), conditionAt(48.9, 2.4), conditionAt(48.85, 2.35)},
         TRGeoQueryTravelModeWalking,
         TRGeoQueryStatusWaypointsNotSupported},
        {{conditionAt(48.8, 2.3), conditionAt(91, 2.4)},
         TRGeoQueryTravelModeDriving,
         TRGeoQueryStatusGeocodingFailed},
    };
    for (const auto& c : cases) {
        RoutesCatcher done;
        query
            .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                c.locations, c.mode, 0, 0, false, 0, done.handler());
        // The count is read without waiting, which proves the handler ran during the call and ran
        // once. It also guards the next lines, which dereference what wait(0) returns.
        ASSERT_EQ(done.count(), 1u) << c.status;
        EXPECT_EQ(done.wait(0)->status, c.status);
        EXPECT_FALSE(done.wait(0)->results);
    }
    // An empty address follows the same rule on the geocoding side: one immediate answer with the
    // invalid request status.
    PlacesCatcher empty;
    query.geocodeAddressStringRegionMaxCountCompletionHandler(
        std::string(), TRCoordinateRegionWithTypeInvalid, 1, empty.handler());
    ASSERT_EQ(empty.count(), 1u);
    EXPECT_EQ(empty.wait(0)->status, TRGeoQueryStatusInvalidRequest);
    // Covers all the cases above at once, since none of them may leave a trace on the server.
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(AutoNavGeoQueryTest, TransitSendsTheCityCodesOfBothEnds) {
    // The answer depends on the longitude in the request: 116. gives 010, anything else 021.
    // Different codes for the two ends are needed to notice if city and cityd were swapped.
    server.replayWith("/v3/geocode/regeo", [](const HTTPRequest& request) {
        HTTPAnswer answer;
        bool origin = request.path.find("location=116.") != std::string::npos;
        answer.body =
            std::string(R"({"status":"1","regeocode":{"addressComponent":{"citycode":")") +
            (origin ? "010" : "021") + R"("}}})";
        return answer;
    });
    // GCJ02 points need no conversion, so the expected targets can hold plain numbers even though
    // both lie in China.
    auto call = directions({conditionAt(39.9, 116.4, TRCoordinateTypeGCJ02),
                            conditionAt(31.2, 121.5, TRCoordinateTypeGCJ02)},
                           TRGeoQueryTravelModeTransit);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    auto targets = server.requestTargets();
    // Two city lookups, origin first, and then the route request.
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_EQ(targets[0],
              "/v3/geocode/regeo?key=" + kKey + "&location=116.400000,39.900000&output=JSON");
    EXPECT_EQ(targets[2], "/v3/direction/transit/integrated?key=" + kKey +
                              "&origin=116.400000,39.900000&destination=121.500000,31.200000"
                              "&output=JSON&city=010&cityd=021");
}

// The code comes from an answer and goes into the next request, so it has to be escaped there. In
// "010&key=x #" the & becomes %26, = becomes %3D, the space %20 and # %23. Unescaped, the & would
// begin a second key parameter and the # would end the query string.
TEST_F(AutoNavGeoQueryTest, ACityCodeFromTheAnswerIsSentEscaped) {
    server.replayBody(
        "/v3/geocode/regeo",
        R"({"status":"1","regeocode":{"addressComponent":{"citycode":"010&key=x #"}}})");
    auto call = directions({conditionAt(39.9, 116.4, TRCoordinateTypeGCJ02),
                            conditionAt(31.2, 121.5, TRCoordinateTypeGCJ02)},
                           TRGeoQueryTravelModeTransit);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 3u);
    // The same body answers both lookups, so city and cityd carry the same escaped code.
    EXPECT_EQ(targets[2], "/v3/direction/transit/integrated?key=" + kKey +
                              "&origin=116.400000,39.900000&destination=121.500000,31.200000"
                              "&output=JSON&city=010%26key%3Dx%20%23&cityd=010%26key%3Dx%20%23");
}

// Only the end given as text costs a geocoding request; the end with coordinates is used as it is.
// Hence two targets, the second with the geocoded point as its destination.
TEST_F(AutoNavGeoQueryTest, TextLocationsAreGeocodedFirst) {
    server.replayBody(
        "/v3/geocode/geo",
        R"({"status":"1","count":"1","geocodes":[{"location":"2.360000,48.860000"}]})");
    auto call = directions(
        {conditionAt(48.8566, 2.3522, TRCoordinateTypeGCJ02), conditionOf("Gare de Lyon")},
        TRGeoQueryTravelModeDriving);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    auto targets = server.requestTargets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], "/v3/geocode/geo?key=" + kKey + "&output=JSON&address=Gare%20de%20Lyon");
    EXPECT_EQ(targets[1], "/v3/direction/driving?key=" + kKey +
                              "&origin=2.352200,48.856600&destination=2.360000,48.860000"
                              "&output=JSON&strategy=0");
    // A text the service cannot place ends the request with status 8.
    server.replayBody("/v3/geocode/geo", R"({"status":"1","count":"0","geocodes":[]})");
    // The service reports success with an empty list, yet the route call has to fail, because
    // there is no point to send as the destination.
    EXPECT_EQ(directions({conditionAt(48.8566, 2.3522), conditionOf("nowhere")},
                         TRGeoQueryTravelModeDriving)
                  .status,
              TRGeoQueryStatusGeocodingFailed);
}

// ---- Answers ----

TEST_F(AutoNavGeoQueryTest, ServiceErrorsComeWithTheirInfoCode) {
    server.replayBody("/v3/place/text",
                      R"({"status":"0","info":"DAILY_QUERY_OVER_LIMIT","infocode":"10003"})");
    PlacesCatcher limited;
    // The service error must reach the handler with no results, the info code as a number, and
    // both texts taken from the localized tables.
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 0,
                                                                       limited.handler());
    auto call = limited.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusServiceError);
    EXPECT_FALSE(call->results);
    EXPECT_EQ(call->error.domain(), "AutoNavQueryAPIError");
    EXPECT_EQ(call->error.code(), 10003);
    EXPECT_EQ(call->error.localizedRecoverySuggestion(),
              autoNavLocalized("Geocode_Error_Suggestion_TryLater"));
    EXPECT_EQ(call->error.localizedFailureReason(),
              autoNavLocalized("Geocode_API_AutoNav_Err_DAILY_QUERY_OVER_LIMIT"));

    // A body that contradicts itself: status "0" means failure, but info code 10000 stands for no
    // error. The status stays a service error, no error object is made, and the handler gets an
    // empty list instead of none.
    server.replayBody("/v3/place/text", R"({"status":"0","info":"OK","infocode":"10000"})");
    PlacesCatcher odd;
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 0,
                                                                       odd.handler());
    call = odd.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusServiceError);
    EXPECT_FALSE(call->error);
    ASSERT_TRUE(call->results);
    EXPECT_TRUE(call->results->empty());
}

// Exercises the mapping function alone, so it needs neither the fixture nor a server.
TEST(AutoNavErrors, InfoCodesByTable) {
    struct Case {
        std::optional<std::string> code;
        bool error;
        std::string message;
        std::string suggestion;
    };
    // A missing, empty or non-numeric code gives no error, and neither does 10000. "10003x" shows
    // that the whole text must be a number, not just its start. Numbers without a message of their
    // own, such as 99999, still give an error, with the unknown text.
    const std::vector<Case> cases = {
        {std::nullopt, false, "", ""},
        {"", false, "", ""},
        {"abc", false, "", ""},
        {"10003x", false, "", ""},
        {"10000", false, "", ""},
        {"10001", true, "INVALID_USER_KEY", "ContactUs"},
        {"10019", true, "QPS_Related", "ContactUsOrTryLater"},
        {"10018", true, "UNKNOWN_ERROR", "ContactUsOrTryLater"},
        {"20801", true, "NO_ROADS_NEARBY", "Condition"},
        {"34567", true, "ENGINE_RESPONSE_DATA_ERROR", "ContactUs"},
        {"99999", true, "UNKNOWN_ERROR", "ContactUsOrTryLater"},
    };
    for (const auto& c : cases) {
        KSError error = TRAutoNavErrorForInfoCode(c.code);
        EXPECT_EQ(bool(error), c.error) << c.code.value_or("nil");
        // The rest may only run for codes that made an error. For the others, dereferencing the
        // missing code would be undefined, and std::stoll would throw on an empty text or "abc".
        if (!error)
            continue;
        EXPECT_EQ(error.code(), std::stoll(*c.code));
        EXPECT_EQ(error.localizedFailureReason(),
                  autoNavLocalized("Geocode_API_AutoNav_Err_" + c.message));
        EXPECT_EQ(error.localizedRecoverySuggestion(),
                  autoNavLocalized("Geocode_Error_Suggestion_" + c.suggestion));
    }
}

TEST_F(AutoNavGeoQueryTest, GeocodingHandsOverTheFirstResultWithItsDetails) {
    server.replayBody("/v3/geocode/geo", R"({"status":"1","count":"3","geocodes":[
        {"formatted_address":"北京市朝阳区阜通东大街6号","province":"北京市","city":"北京市",
         "district":"朝阳区","township":[],"street":"阜通东大街","number":"6号",
         "location":"116.480881,39.989410"},
        {"formatted_address":"second","location":"116.1,39.1"},
        {"formatted_address":"third","location":"116.2,39.2"}]})");
    PlacesCatcher done;
    // Ten results are allowed and three are in the answer, but geocoding hands over the first one
    // only.
    query.geocodeAddressStringRegionMaxCountCompletionHandler(
        std::string("阜通东大街6号"), TRCoordinateRegionWithTypeInvalid, 10, done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    EXPECT_EQ(call->status, TRGeoQueryStatusSuccess);
    ASSERT_EQ(call->results->size(), 1u);
    const auto& place = *call->results->front();
    EXPECT_EQ(place.title(), "北京市朝阳区阜通东大街6号");
    // The location text has longitude first, so "116.480881,39.989410" turns into latitude
    // 39.989410 and longitude 116.480881. The point is marked GCJ02, the system the service
    // answers in.
    EXPECT_EQ(place.recordCoordinate2D(),
              (TRCoordinate2D{{39.989410, 116.480881}, TRCoordinateTypeGCJ02}));
    EXPECT_EQ(place.annotationType(), TRAnnotationTypeSearchResult);
    // Province and city have the same text here. The reverse geocoding test, where the city is not
    // a text, shows that 112 holds the province and 111 the city.
    EXPECT_EQ(place.stringPropertyValueOfID(112), "北京市");
    EXPECT_EQ(place.stringPropertyValueOfID(111), "北京市");
    EXPECT_EQ(place.stringPropertyValueOfID(115), "朝阳区");
    EXPECT_EQ(place.stringPropertyValueOfID(108), "阜通东大街");
    EXPECT_EQ(place.stringPropertyValueOfID(109), "6号");
}

// Four entries lead to two places. B is dropped because "garbage" is no coordinate and the bare 7
// because it is no object; neither spoils the rest, and A and C keep their order.
TEST_F(AutoNavGeoQueryTest, PlaceSearchKeepsPlacesWithAReadableLocation) {
    server.replayBody("/v3/place/text", R"({"status":"1","count":"3","pois":[
        {"name":"A","address":"street 1","location":"116.1,39.1"},
        {"name":"B","address":[],"location":"garbage"},
        {"name":"C","location":"116.3,39.3"}, 7]})");
    PlacesCatcher done;
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 0,
                                                                       done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    ASSERT_EQ(call->results->size(), 2u);
    EXPECT_EQ((*call->results)[0]->title(), "A");
    EXPECT_EQ((*call->results)[0]->subtitle(), "street 1");
    EXPECT_EQ((*call->results)[1]->title(), "C");
    // C has no address, so its subtitle is absent, not an empty text.
    EXPECT_FALSE((*call->results)[1]->subtitle());
}

TEST_F(AutoNavGeoQueryTest, UnreadableAnswersGiveStatus11) {
    struct Case {
        std::string body;
        bool results;
        bool error;
    };
    // A body that is no JSON gives an error and no results. "[1,2]" is valid JSON but not an
    // object: it gives no error, and a results list is present. Both end with the same status.
    const std::vector<Case> cases = {
        {"not json", false, true},
        {"[1,2]", true, false},
    };
    for (const auto& c : cases) {
        server.replayBody("/v3/geocode/regeo", c.body);
        PlacesCatcher done;
        query.reverseGeocodeCoordinateCompletionHandler(kParis, done.handler());
        auto call = done.wait();
        ASSERT_TRUE(call);
        EXPECT_EQ(call->status, TRGeoQueryStatusCommonError) << c.body;
        EXPECT_EQ(bool(call->results), c.results) << c.body;
        EXPECT_EQ(bool(call->error), c.error) << c.body;
    }
}

TEST_F(AutoNavGeoQueryTest, ReverseGeocodingFillsThePlaceFromTheAnswer) {
    server.replayBody("/v3/geocode/regeo", R"({"status":"1","regeocode":{
        "formatted_address":"北京市东城区东华门街道天安门",
        "addressComponent":{"province":"北京市","city":[],"district":"东城区",
          "streetNumber":{"street":"东长安街","number":"1号"}}}})");
    PlacesCatcher done;
    query.reverseGeocodeCoordinateCompletionHandler(kBeijing, done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    ASSERT_EQ(call->results->size(), 1u);
    const auto& place = *call->results->front();
    // The place carries the coordinate type GCJ02 although the question was asked with a
    // real-world point.
    EXPECT_EQ(place.recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(place.stringPropertyValueOfID(101), "北京市东城区东华门街道天安门");
    // Here street and number sit in the nested streetNumber object, while a geocoding answer has
    // them at the top level. Both end up under the same property IDs, 108 and 109.
    EXPECT_EQ(place.stringPropertyValueOfID(108), "东长安街");
    EXPECT_EQ(place.stringPropertyValueOfID(109), "1号");
    EXPECT_EQ(place.stringPropertyValueOfID(115), "东城区");
    EXPECT_EQ(place.stringPropertyValueOfID(112), "北京市");
    // A member of another type counts as missing.
    EXPECT_FALSE(place.stringPropertyValueOfID(111));
}

// ---- Waits ----

TEST_F(AutoNavGeoQueryTest, ACityCodeAnsweredAfterTheWaitEndsWithStatus9) {
    std::promise<void> release;
    // The handler keeps its own copy of the future. A shared_future can be copied along with the
    // lambda and waited on by more than one request, which a plain future can't.
    std::shared_future<void> released = release.get_future().share();
    server.replayWith("/v3/geocode/regeo", [released](const HTTPRequest&) {
        // Answers well after the query's 0.2 s wait (bounded: 10 s at most).
        released.wait_for(std::chrono::seconds(10));
        HTTPAnswer answer;
        answer.body = R"({"status":"1","regeocode":{"addressComponent":{"citycode":"010"}}})";
        return answer;
    });
    auto call = directions({conditionAt(39.9, 116.4, TRCoordinateTypeGCJ02),
                            conditionAt(31.2, 121.5, TRCoordinateTypeGCJ02)},
                           TRGeoQueryTravelModeTransit);
    // The call returns while the server still holds the origin's answer, so this status comes from
    // the query's own wait running out.
    EXPECT_EQ(call.status, TRGeoQueryStatusCityCodeFailed);
    EXPECT_FALSE(call.results);
    // Now the late answer comes; it lands in storage the waiter shared and
    // is dropped. A request after it on the same session completes after
    // it, so the late answer has been handled when this one arrives.
    release.set_value();
    server.replayBody("/v3/geocode/regeo", R"({"status":"1","regeocode":{}})");
    PlacesCatcher after;
    query.reverseGeocodeCoordinateCompletionHandler(kParis, after.handler());
    ASSERT_TRUE(after.wait());
    // The two requests are the held city lookup and the reverse geocoding after it. After the
    // timeout the query asked neither for the destination's code nor for a route.
    EXPECT_EQ(server.requestTargets().size(), 2u);
}

TEST_F(AutoNavGeoQueryTest, CancelEndsARunningRequestWithTheCancellationError) {
    // Tells the test that the request has reached the server. A promise may be set only once and
    // throws on a second try, so once guards it in case the path is asked again. The handler
    // refers to both locals, so it must not be called after the test body ends.
    std::promise<void> asked;
    std::once_flag once;
    server.replayWith("/v3/place/text", [&](const HTTPRequest&) {
        std::call_once(once, [&] { asked.set_value(); });
        HTTPAnswer answer;
        answer.silent = true;
        return answer;
    });
    PlacesCatcher done;
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 0,
                                                                       done.handler());
    // Waits until the server has the request, so that cancel meets one that is running and not one
    // still to be sent. The 20 s are only an upper bound for a failing run.
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Taken before cancel, which clears the query's session; afterwards there would be no way to
    // check that the old one was invalidated. session() only reports the current session, while
    // getSession() makes one when there is none.
    auto session = query.session();
    query.cancel();
    EXPECT_FALSE(query.session());
    auto call = done.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusCommonError);
    EXPECT_EQ(call->error.code(), net::URLErrorCancelled);
    EXPECT_TRUE(session->isInvalidated());
    // The next request makes a new session.
    EXPECT_TRUE(query.getSession());
    EXPECT_NE(query.getSession(), session);
}

} // namespace
