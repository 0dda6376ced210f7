/*
 * Checks TRGoogleGeoQuery from both sides: the exact request targets it sends to a local replay
 * server, and the status, places or routes its completion handlers receive. The fixture sets up
 * settings, languages and endpoints, which outlive a single test, and puts them back afterwards.
 * Request tests go through sentBy, which compares the server's list of targets before and after a
 * call; the helpers wait for the answer inside that call, so the target is recorded before it is
 * read. Tests of answers replace the canned body first and then read what the catcher received.
 * The suites on the signature and the place types need no server.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/KSStringURL.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/GeoQueryTestSupport.h"
#include "location/query/TRGoogleGeoQuery.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Clock.h"
#include "platform/Format.h"

using namespace tervio::test;

namespace {

// Lies outside mainland China, so requests carry it unshifted, with six decimals: 48.8566 is sent
// as 48.856600.
const TRCoordinate2D kParis{{48.8566, 2.3522}, TRCoordinateTypeReal};
// Lies inside mainland China, where the real and the GCJ-02 coordinates differ; the reverse
// geocoding test depends on that difference.
const TRCoordinate2D kBeijing{{39.9042, 116.4074}, TRCoordinateTypeReal};

// Wraps the status in an answer with one complete result. The status goes in unescaped, so it must
// hold no markup. Tests of failing statuses build their own body, because the result element here
// would hide the status.
std::string googleGeocodeAnswer(const std::string& status) {
    return "<GeocodeResponse><status>" + status +
           "</status><result><formatted_address>1 Rue de Rivoli, Paris</formatted_address>"
           "<geometry><location><lat>48.8560000</lat><lng>2.3500000</lng></location></geometry>"
           "</result></GeocodeResponse>";
}

// Googletest makes a new fixture object for each test, so the server's list of targets starts out
// empty. The tests that expect nothing to be sent rely on this.
class GoogleGeoQueryTest : public ::testing::Test {
protected:
    // The settings reset comes first, so that the key and the region type written after it are
    // still in place when the test body runs.
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        auto& settings = TRSettingsDAO::sharedDAO();
        settings.setGoogleSearchAPIKey(std::string("test-key"));
        settings.setUseRegionDetectType(2); // never in China
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        // Points the query's endpoints at the local server. TearDown puts the services' own
        // addresses back.
        server.becomeEveryService();
        // Every path used by the request tests gets a default answer, so their completion handlers
        // run without further setup. A test that cares about the answer replaces the body for its
        // path.
        server.replayBody("/maps/api/geocode/xml", googleGeocodeAnswer("OK"));
        server.replayBody(
            "/maps/api/place/nearbysearch/xml",
            "<PlaceSearchResponse><status>ZERO_RESULTS</status></PlaceSearchResponse>");
        server.replayBody(
            "/maps/api/place/textsearch/xml",
            "<PlaceSearchResponse><status>ZERO_RESULTS</status></PlaceSearchResponse>");
        server.replayBody("/maps/api/directions/xml",
                          "<DirectionsResponse><status>ZERO_RESULTS</status></DirectionsResponse>");
    }
    // Tests change the languages, endpoints and settings freely, because all three are put back
    // here; otherwise the next test in the same process would inherit them.
    void TearDown() override {
        platform::setPreferredLanguages(std::nullopt);
        TRGeoQuerySetEndpoints(TRGeoQueryEndpoints());
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // The request target the call sent (it must send exactly one).
    template <typename Call> std::string sentBy(Call call) {
        // The server's list keeps growing during a test, so the count taken here tells the new
        // target from those of earlier calls. That is what lets one test call a helper several
        // times.
        size_t before = server.requestTargets().size();
        // The call has to wait for its own completion; if it returned earlier, the list could be
        // read before the server had seen the request.
        call();
        auto targets = server.requestTargets();
        // This has to be an EXPECT, since the ASSERT macros work only in functions that return
        // void. When nothing was sent, the empty string returned below also fails the caller's
        // comparison.
        EXPECT_EQ(targets.size(), before + 1);
        return targets.size() > before ? targets.back() : std::string();
    }
    std::string nearby(const std::string& keywords, double radius) {
        return sentBy([&] {
            PlacesCatcher done;
            query.searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler(
                keywords, kParis, radius, done.handler());
            // A failure here leaves only the lambda; sentBy still goes on to check the number of
            // targets.
            ASSERT_TRUE(done.wait());
        });
    }
    // Has no parameters beyond the coordinate, which makes it the shortest way to look at what all
    // requests share, such as the language, the key and the proxy address.
    std::string reverse(const TRCoordinate2D& coordinate) {
        return sentBy([&] {
            PlacesCatcher done;
            query.reverseGeocodeCoordinateCompletionHandler(coordinate, done.handler());
            ASSERT_TRUE(done.wait());
        });
    }
    // Alternatives are fixed to false here, which is why the expected targets contain
    // alternatives=false. A time of 0 stands for a time that is not given.
    std::string directions(const std::vector<TRGeoQueryDirectionConditionRef>& locations,
                           TRGeoQueryTravelMode mode, double arrival, double departure,
                           TRGeoQueryAvoid avoid) {
        return sentBy([&] {
            RoutesCatcher done;
            query
                .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                    locations, mode, arrival, departure, false, avoid, done.handler());
            ASSERT_TRUE(done.wait());
        });
    }

    // Members are destroyed in reverse order, so the query goes before the server and the network
    // it uses. Keep it declared last.
    LoopbackOnlyNetwork network;
    ReplayServer server;
    TRGoogleGeoQuery query;
};

// The nearby search turns a known place word into types= and sends other words as keyword=. The
// text search does no such mapping: "airport" stays query=airport.
TEST_F(GoogleGeoQueryTest, NearbyAndTextSearchesSendTheirRadiusAndWords) {
    struct Case {
        std::string keywords;
        double radius;
        std::string sent;
    };
    // The comma between latitude and longitude is sent as it is in place searches, whereas
    // geocoding requests encode it as %2C.
    const std::string tail = "&location=48.856600,2.352200";
    // The nearby radius is doubled for the small values: 500 becomes 1000 and 1500 becomes 3000,
    // while 2500 stays 2500. Type words match after trimming and regardless of case, so "  AIRPORT
    // " gives types=airport, and the Chinese word gives the same type. In keywords the blank and
    // the ampersand are percent-encoded, which keeps "pie&co" from splitting the query string.
    const std::vector<Case> cases = {
        {"pumpkin", 500, "keyword=pumpkin" + tail + "&radius=1000"},
        {"pumpkin", 1500, "keyword=pumpkin" + tail + "&radius=3000"},
        {"pumpkin", 2500, "keyword=pumpkin" + tail + "&radius=2500"},
        {"  AIRPORT ", 500, "types=airport" + tail + "&radius=1000"},
        {"机场", 500, "types=airport" + tail + "&radius=1000"},
        {"pumpkin pie&co", 500, "keyword=pumpkin%20pie%26co" + tail + "&radius=1000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearby(c.keywords, c.radius), "/maps/api/place/nearbysearch/xml?" + c.sent +
                                                    "&language=en&sensor=true&key=test-key")
            << c.keywords << " " << c.radius;
    }
    // Here a radius of 500 is sent as 500; the doubling belongs to the nearby search alone.
    std::string text = sentBy([&] {
        PlacesCatcher done;
        query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("airport", kParis, 500,
                                                                           done.handler());
        ASSERT_TRUE(done.wait());
    });
    EXPECT_EQ(text, "/maps/api/place/textsearch/xml?query=airport" + tail +
                        "&radius=500&language=en&sensor=true&key=test-key");
}

TEST_F(GoogleGeoQueryTest, LanguageComesFromTheFirstPreferredLanguage) {
    // An empty list falls back to en. Only the first entry counts: with zh-Hant before en, zh-TW
    // is sent. A code without a special mapping, such as fr, passes through unchanged.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "en"},
        {{"zh-Hant", "en"}, "zh-TW"},
        {{"zh-Hans-CN"}, "zh-CN"},
        {{"ZH-hant-TW"}, "zh-CN"},
        {{"fr"}, "fr"},
    };
    for (const auto& [languages, sent] : cases) {
        // Replaces the en that SetUp chose. The query was built before this, so the language has
        // to be looked up for each request.
        platform::setPreferredLanguages(languages);
        EXPECT_EQ(reverse(kParis), "/maps/api/geocode/xml?latlng=48.856600%2C2.352200&language=" +
                                       sent + "&sensor=true&key=test-key")
            << sent;
    }
}

TEST_F(GoogleGeoQueryTest, ReverseGeocodingSendsGCJ02InsideMainlandChinaOnly) {
    // The expected values come from the same conversion function the rest of the program uses, so
    // this test checks when a shift is applied and not how large it is.
    TRLocationCoordinate shifted =
        TRCoordinateConvertType(TRCoordinateTypeReal, TRCoordinateTypeGCJ02, kBeijing.latlng);
    // If the conversion changed nothing, the comparisons below could not tell a shifted coordinate
    // from an unshifted one, so the test stops here.
    ASSERT_NE(shifted, kBeijing.latlng);
    // In the format string %% prints one percent sign, so %%2C comes out as the encoded comma %2C.
    EXPECT_EQ(reverse(kBeijing),
              KSFormat("/maps/api/geocode/xml?latlng=%.6f%%2C%.6f&language=en&sensor=true"
                       "&key=test-key",
                       shifted.latitude, shifted.longitude));
    // Already GCJ-02: sent as it is.
    EXPECT_EQ(reverse({shifted, TRCoordinateTypeGCJ02}),
              KSFormat("/maps/api/geocode/xml?latlng=%.6f%%2C%.6f&language=en&sensor=true"
                       "&key=test-key",
                       shifted.latitude, shifted.longitude));
    // The counterpart outside mainland China: a real coordinate keeps its digits.
    EXPECT_EQ(reverse(kParis), "/maps/api/geocode/xml?latlng=48.856600%2C2.352200&language=en"
                               "&sensor=true&key=test-key");
}

// The maximum count of 3 does not show up in the request, only the address and the region do.
TEST_F(GoogleGeoQueryTest, GeocodingSendsTheAddressAndTheBounds) {
    std::string sent = sentBy([&] {
        PlacesCatcher done;
        query.geocodeAddressStringRegionMaxCountCompletionHandler(
            std::string("10 Downing St"), {{{51.5, -0.2}, {51.6, -0.1}}, TRCoordinateTypeReal}, 3,
            done.handler());
        ASSERT_TRUE(done.wait());
    });
    // The bounds are the south-west corner, then the north-east one. The comma is sent as %2C and
    // the bar between the corners as %7C. No blanks appear because each value here already has
    // nine characters, for instance 51.500000 and -0.200000.
    EXPECT_EQ(sent, "/maps/api/geocode/xml?address=10%20Downing%20St"
                    "&bounds=51.500000%2C-0.200000%7C51.600000%2C-0.100000&language=en&sensor=true"
                    "&key=test-key");
    // Values shorter than nine characters get leading blanks.
    EXPECT_EQ(
        TRGoogleGeoQuery::queryStringOfRegion({{{1.5, 2.5}, {3.5, 4.5}}, TRCoordinateTypeReal}),
        " 1.500000, 2.500000| 3.500000, 4.500000");
}

// The first location is the origin, the second the destination, and any further ones are via
// points. The target is compared as a whole, so a parameter that should be left out is checked as
// well.
TEST_F(GoogleGeoQueryTest, DirectionsSendModeTimesAvoidAndViaPoints) {
    const std::string paris = "48.856600%2C2.352200";
    // Both times are given but neither is in the expected target: a driving request leaves them
    // out. The location given by coordinate becomes a latitude and longitude pair, the other one
    // is sent as encoded text.
    std::string driving =
        directions({conditionAt(48.8566, 2.3522), conditionOf("Gare de Lyon")},
                   TRGeoQueryTravelModeDriving, 1700000000, 1700000000, TRGeoQueryAvoidTolls);
    EXPECT_EQ(driving, "/maps/api/directions/xml?origin=" + paris +
                           "&destination=Gare%20de%20Lyon&mode=driving&alternatives=false"
                           "&avoid=tolls&language=en&sensor=true&key=test-key");

    // Avoiding busy traffic adds no avoid parameter, unlike tolls and highways.
    std::string busy = directions({conditionOf("A"), conditionOf("B")}, TRGeoQueryTravelModeWalking,
                                  0, 0, TRGeoQueryAvoidBusyTraffic);
    EXPECT_EQ(busy, "/maps/api/directions/xml?origin=A&destination=B&mode=walking"
                    "&alternatives=false&language=en&sensor=true&key=test-key");

    // The destination is B, the second location, and not E, the last one. C|D and E follow as
    // waypoints joined by an encoded bar.
    std::string highways =
        directions({conditionOf("A"), conditionOf("B"), conditionOf("C|D"), conditionOf("E")},
                   TRGeoQueryTravelModeBicycling, 0, 0, TRGeoQueryAvoidHighways);
    EXPECT_EQ(highways, "/maps/api/directions/xml?origin=A&destination=B"
                        "&waypoints=C%7CD%7CE&mode=bicycling&alternatives=false"
                        "&avoid=highways&language=en&sensor=true&key=test-key");

    // The request carries whole seconds, so the limits are rounded outwards. If the call ran from
    // 100.4 to 100.9 and sent 100, that value still lies between 100 and 101.
    double before = std::floor(platform::wallSeconds());
    std::string transitNow = directions({conditionOf("A"), conditionOf("B")},
                                        TRGeoQueryTravelModeTransit, 0, 0, TRGeoQueryAvoidNone);
    double after = std::ceil(platform::wallSeconds());
    // The match keeps iterators into transitNow, so that string has to stay alive and unchanged
    // until match[1] has been read.
    std::smatch match;
    ASSERT_TRUE(std::regex_match(
        transitNow, match,
        std::regex("/maps/api/directions/xml\\?origin=A&destination=B&mode=transit"
                   "&departure_time=([0-9]+)&alternatives=false&language=en&sensor=true"
                   "&key=test-key")))
        << transitNow;
    // Without any given time a transit request gets the current time as its departure, which is
    // why the value is read out and checked against a range.
    double departure = std::stod(match[1].str());
    EXPECT_GE(departure, before);
    EXPECT_LE(departure, after);

    // Given times are sent unchanged for transit, and the departure is then not replaced by the
    // current time.
    std::string transitTimed =
        directions({conditionOf("A"), conditionOf("B")}, TRGeoQueryTravelModeTransit, 1700003600,
                   1700000000, TRGeoQueryAvoidNone);
    EXPECT_EQ(transitTimed, "/maps/api/directions/xml?origin=A&destination=B&mode=transit"
                            "&arrival_time=1700003600&departure_time=1700000000"
                            "&alternatives=false&language=en&sensor=true&key=test-key");
}

// An unencoded ampersand would end the key early and begin another parameter, so "a&b c" has to
// arrive as a%26b%20c.
TEST_F(GoogleGeoQueryTest, TheKeyIsSentAsAQueryValue) {
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string("a&b c"));
    EXPECT_EQ(reverse(kParis), "/maps/api/geocode/xml?latlng=48.856600%2C2.352200&language=en"
                               "&sensor=true&key=a%26b%20c");
}

TEST_F(GoogleGeoQueryTest, InChinaRequestsGoThroughTheProxyOverHTTPS) {
    // Type 1 makes the query act as if in China although the coordinate is in Paris. The
    // coordinate stays unshifted, since that depends on where the point lies and not on this
    // setting.
    TRSettingsDAO::sharedDAO().setUseRegionDetectType(1);
    std::string sent = reverse(kParis);
    // The complete address that would otherwise be requested, host included. It travels as the
    // single value rd, so its own separators must be encoded.
    std::string service = server.base() +
                          "/maps/api/geocode/xml?latlng=48.856600%2C2.352200&language=en"
                          "&sensor=true&key=test-key";
    std::smatch match;
    // The signature depends on the time of the call, so only its form is checked here; the rest of
    // the target is compared exactly.
    ASSERT_TRUE(std::regex_match(sent, match,
                                 std::regex("/tools/googleapi\\.php\\?sign=([A-Z]{28})&rd=(.*)")))
        << sent;
    EXPECT_EQ(match[2].str(), KSString::urlQueryValueStringByAddingPercentEncoding(service));

    // With the services' own addresses the proxy is reached over HTTPS.
    TRGeoQuerySetEndpoints(TRGeoQueryEndpoints());
    // This only builds the address and sends nothing, so it can be tried with the real endpoints
    // in place.
    auto url = query.accessAPIUrlForGoogleMapAPIOf("https://maps.googleapis.com/x?y=1");
    ASSERT_TRUE(url);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(url->rfind("https://", 0), 0u) << *url;
    EXPECT_NE(url->find("/tools/googleapi.php?sign="), std::string::npos);
    EXPECT_FALSE(query.accessAPIUrlForGoogleMapAPIOf(""));
}

// The signature is a function of the time alone: the same second gives the same letters, and a
// time one hour later gives others.
TEST(GoogleGeoQuerySignature, IsTwentyEightUpperCaseLettersThatFollowTheTime) {
    std::string first = TRGoogleGeoQuery::timeStampSignatureForTime(1700000000);
    EXPECT_TRUE(std::regex_match(first, std::regex("[A-Z]{28}"))) << first;
    EXPECT_EQ(first, TRGoogleGeoQuery::timeStampSignatureForTime(1700000000));
    EXPECT_NE(first, TRGoogleGeoQuery::timeStampSignatureForTime(1700003600));
    EXPECT_TRUE(std::regex_match(TRGoogleGeoQuery::timeStampSignature(), std::regex("[A-Z]{28}")));
}

TEST(GoogleGeoQueryTypes, SharedWordsTakeTheFirstRowInTableOrder) {
    // With onlyOne set the first matching type is returned, otherwise all matching types joined by
    // bars: "car" gives car_dealer or car_dealer|car_rental|car_repair. Unknown words and blank
    // text give no value at all.
    struct Case {
        std::string text;
        bool onlyOne;
        std::optional<std::string> types;
    };
    const std::vector<Case> cases = {
        {"car", true, "car_dealer"},        {"car", false, "car_dealer|car_rental|car_repair"},
        {"地铁站", true, "subway_station"}, {"地铁站", false, "subway_station|transit_station"},
        {" Airport\n", true, "airport"},    {"pumpkin", true, std::nullopt},
        {"   ", true, std::nullopt},
    };
    // Repeating the lookups shows that the order of the types stays the same and does not depend
    // on an earlier lookup.
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases)
            EXPECT_EQ(TRGoogleGeoQuery::queryTypesOfInputStringOnlyOneType(c.text, c.onlyOne),
                      c.types)
                << c.text;
    }
    TRGoogleGeoQuery query;
    EXPECT_TRUE(query.isSupportedTypeKeywords("BANK"));
    EXPECT_FALSE(query.isSupportedTypeKeywords("pumpkin"));
}

// ---- Statuses ----

TEST_F(GoogleGeoQueryTest, WithoutAKeyNothingIsSent) {
    TRSettingsDAO::sharedDAO().setGoogleSearchAPIKey(std::string());
    // The vector gets its full size at once and never grows, so the catchers stay at the same
    // address while their handlers are in use.
    std::vector<PlacesCatcher> places(4);
    query.geocodeAddressStringRegionMaxCountCompletionHandler(
        std::string("x"), TRCoordinateRegionWithTypeInvalid, 1, places[0].handler());
    query.reverseGeocodeCoordinateCompletionHandler(kParis, places[1].handler());
    query.searchNearByWithKeywordsCoordinateRadiusInMeterCompletionHandler("x", kParis, 10,
                                                                           places[2].handler());
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 10,
                                                                       places[3].handler());
    RoutesCatcher routes;
    query
        .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            {conditionOf("A"), conditionOf("B")}, TRGeoQueryTravelModeDriving, 0, 0, false, 0,
            routes.handler());
    // Answered before the calls returned.
    for (auto& catcher : places) {
        // The count is taken before any wait, which proves that the handler ran inside the call.
        // The wait(0) after it merely fetches the stored call.
        ASSERT_EQ(catcher.count(), 1u);
        auto call = catcher.wait(0);
        EXPECT_FALSE(call->results);
        EXPECT_EQ(call->status, TRGeoQueryStatusNoAPIKey);
        // A missing key is told by the status alone; the error stays empty because no transfer
        // failed.
        EXPECT_FALSE(call->error);
    }
    ASSERT_EQ(routes.count(), 1u);
    EXPECT_EQ(routes.wait(0)->status, TRGeoQueryStatusNoAPIKey);
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(GoogleGeoQueryTest, DirectionsRefuseTooFewLocationsAndUnknownModesAtOnce) {
    struct Case {
        std::vector<TRGeoQueryDirectionConditionRef> locations;
        TRGeoQueryTravelMode mode;
    };
    // The first three rows leave fewer than two usable locations: a blank text does not count, and
    // neither does a latitude of 91. The last two rows have enough locations but a mode that
    // cannot be requested.
    const std::vector<Case> cases = {
        {{conditionOf("A"), conditionOf("   ")}, TRGeoQueryTravelModeDriving},
        {{conditionOf("A")}, TRGeoQueryTravelModeDriving},
        {{conditionOf("A"), conditionAt(91, 0)}, TRGeoQueryTravelModeDriving},
        {{conditionOf("A"), conditionOf("B")}, TRGeoQueryTravelModeNone},
        {{conditionOf("A"), conditionOf("B")}, 7},
    };
    for (const auto& c : cases) {
        RoutesCatcher done;
        query
            .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                c.locations, c.mode, 0, 0, false, 0, done.handler());
        // As with the missing key, the refusal has to arrive before the call returns.
        ASSERT_EQ(done.count(), 1u);
        EXPECT_EQ(done.wait(0)->status, TRGeoQueryStatusInvalidRequest);
        EXPECT_FALSE(done.wait(0)->results);
    }
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(GoogleGeoQueryTest, TheServiceStatusBecomesTheQueryStatus) {
    // ZERO_RESULTS counts as a success, since an empty answer is still an answer. A status the
    // query does not know becomes the common error.
    const std::vector<std::pair<std::string, TRGeoQueryStatus>> cases = {
        {"OK", TRGeoQueryStatusSuccess},
        {"ZERO_RESULTS", TRGeoQueryStatusSuccess},
        {"OVER_QUERY_LIMIT", TRGeoQueryStatusOverQueryLimit},
        {"REQUEST_DENIED", TRGeoQueryStatusRequestDenied},
        {"INVALID_REQUEST", TRGeoQueryStatusInvalidRequest},
        {"WHATEVER", TRGeoQueryStatusCommonError},
    };
    for (const auto& [status, expected] : cases) {
        // No result element: the geocoding reader turns a result into "OK".
        server.replayBody("/maps/api/geocode/xml",
                          "<GeocodeResponse><status>" + status + "</status></GeocodeResponse>");
        PlacesCatcher done;
        query.geocodeAddressStringRegionMaxCountCompletionHandler(
            std::string("Rivoli"), TRCoordinateRegionWithTypeInvalid, 1, done.handler());
        auto call = done.wait();
        ASSERT_TRUE(call) << status;
        EXPECT_EQ(call->status, expected) << status;
        // The transfer itself worked, so even a refusing status comes without an error object.
        EXPECT_FALSE(call->error) << status;
    }
    // The places read come with the status.
    server.replayBody("/maps/api/geocode/xml", googleGeocodeAnswer("OK"));
    PlacesCatcher done;
    query.geocodeAddressStringRegionMaxCountCompletionHandler(
        std::string("Rivoli"), TRCoordinateRegionWithTypeInvalid, 1, done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    ASSERT_EQ(call->results->size(), 1u);
    // The formatted address of the answer ends up as the subtitle of the place.
    EXPECT_EQ(call->results->front()->subtitle(), "1 Rue de Rivoli, Paris");
}

// The canned step says DRIVING while the request asks for bicycling; the route must report the
// requested mode.
TEST_F(GoogleGeoQueryTest, DirectionsRoutesTakeTheRequestedMode) {
    server.replayBody("/maps/api/directions/xml", R"(<DirectionsResponse>
 <status>OK</status>
 <route>
  <leg>
   <step>
    <travel_mode>DRIVING</travel_mode>
    <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
    <polyline><points>_{oaH_uh{@gEgE</points></polyline>
    <duration><value>20</value></duration>
    <distance><value>134</value></distance>
   </step>
   <end_location><lat>47.6010000</lat><lng>9.8810000</lng></end_location>
  </leg>
 </route>
</DirectionsResponse>)");
    RoutesCatcher done;
    query
        .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
            {conditionOf("A"), conditionOf("B")}, TRGeoQueryTravelModeBicycling, 0, 0, true, 0,
            done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    EXPECT_EQ(call->status, TRGeoQueryStatusSuccess);
    ASSERT_EQ(call->results->size(), 1u);
    EXPECT_EQ(call->results->front()->travelMode(), TRGeoQueryTravelModeBicycling);
    // The ampersands on both sides make sure that the whole parameter is matched, name and value.
    EXPECT_NE(server.requestTargets().back().find("&alternatives=true&"), std::string::npos);
}

TEST_F(GoogleGeoQueryTest, AServerThatClosesTheConnectionGivesStatus11WithTheError) {
    // The server's own length header is switched off and a false one is sent instead: 4000 bytes
    // are announced but only 21 follow. The client therefore sees the connection end in the middle
    // of the body.
    HTTPAnswer cut;
    cut.sendContentLength = false;
    cut.headers = {{"Content-Length", "4000"}};
    cut.body = "<GeocodeResponse><sta";
    server.replay("/maps/api/geocode/xml", cut);
    PlacesCatcher done;
    query.reverseGeocodeCoordinateCompletionHandler(kParis, done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call);
    // A broken transfer gives the same status as an unknown service status, but here the error is
    // filled in; that is how a caller can tell them apart.
    EXPECT_EQ(call->status, TRGeoQueryStatusCommonError);
    EXPECT_TRUE(call->error);
}

TEST_F(GoogleGeoQueryTest, ARequestToAnotherHostFailsWithoutLeavingTheMachine) {
    TRGeoQueryEndpoints elsewhere;
    // The top-level domain .invalid is reserved and belongs to no real host.
    elsewhere.googleAPIPrefix = "http://geo.example.invalid";
    TRGeoQuerySetEndpoints(elsewhere);
    PlacesCatcher done;
    query.reverseGeocodeCoordinateCompletionHandler(kParis, done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusCommonError);
    EXPECT_TRUE(call->error);
}

TEST_F(GoogleGeoQueryTest, CancelWhileTheServerHoldsTheAnswerGivesStatus1Once) {
    std::promise<void> asked;
    // A promise can be set only once and throws the second time, so a repeated request must not
    // reach set_value again.
    std::once_flag once;
    server.replayWith("/maps/api/geocode/xml", [&](const HTTPRequest&) {
        std::call_once(once, [&] { asked.set_value(); });
        HTTPAnswer answer;
        // The server takes the request but gives no answer, so the query is still waiting when it
        // is cancelled.
        answer.silent = true;
        return answer;
    });
    PlacesCatcher done;
    query.reverseGeocodeCoordinateCompletionHandler(kParis, done.handler());
    // Waiting until the server has been asked makes sure that the cancellation hits a running
    // request and not one that has yet to start.
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // This copy keeps the operation alive after the query has dropped it, and its use count shows
    // when the other owners are gone.
    std::shared_ptr<KSOperation> reader = query.curOperation();
    ASSERT_TRUE(reader);
    query.cancel();
    auto call = done.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusCanceled);
    EXPECT_FALSE(call->results);
    EXPECT_FALSE(query.curOperation());
    query.cancel(); // nothing runs any more
    // The second cancel must not call the handler again.
    EXPECT_EQ(done.count(), 1u);
    // The connection lets the reader go on a thread of its own after the
    // completion. The test waits for that and lets the reader go itself, so
    // that the process never exits (and the XML library cleans up) while
    // another thread is still taking the reader down.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reader.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(reader.use_count(), 1);
    reader.reset();
}

} // namespace
