/*
 * Checks TRAppleGeoQuery against scripted platform services, so no real geocoder or route planner
 * is asked. A script decides what a geocoding or directions call gets back, and the services
 * object records the calls; a test can thus check both what was asked and what became of the
 * answer. The geocode and directions helpers wait for the completion and return what it received.
 * For directions, a location given as text is geocoded first, and the planner is asked only once
 * both ends have coordinates. The remaining tests cover the helpers that fill placemarks, convert
 * lines and look up a placemark's address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/GeoQueryTestSupport.h"
#include "location/query/TRAppleGeoQuery.h"
#include "location/query/TRPlacemarkPlaceDetails.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/geo/ScriptedGeoServices.h"

using namespace tervio::test;
using platform::ScriptedGeoServices;

namespace {

const TRCoordinate2D kParis{{48.8566, 2.3522}, TRCoordinateTypeReal};

// Sets the location only; a test fills in the address fields it is interested in, so that it can
// tell which of them lead to a property.
platform::GeoPlacemark placemarkAt(double latitude, double longitude) {
    platform::GeoPlacemark placemark;
    placemark.location = {latitude, longitude};
    return placemark;
}

// With an empty list this is a service that found nothing but reported no error, which differs
// from failureOf with the code for no result.
ScriptedGeoServices::GeocodeAnswer answerOf(std::vector<platform::GeoPlacemark> placemarks) {
    ScriptedGeoServices::GeocodeAnswer answer;
    answer.placemarks = std::move(placemarks);
    return answer;
}

ScriptedGeoServices::GeocodeAnswer failureOf(const char* domain, int64_t code) {
    ScriptedGeoServices::GeocodeAnswer answer;
    answer.error = KSError(domain, code);
    return answer;
}

// The points and the instructions are taken by value and moved into the step, so callers can pass
// braced lists directly.
platform::RouteStep stepAlong(std::vector<platform::GeoCoordinate> points, double distance,
                              std::string instructions) {
    platform::RouteStep step;
    step.polyline = platform::Polyline{std::move(points)};
    step.distance = distance;
    step.instructions = std::move(instructions);
    return step;
}

// The scripted services are installed for the whole process, not handed to the query, so each test
// has to install and remove them.
class AppleGeoQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        platform::setGeoServicesForTesting(services);
        // The default answer is one place, so geocoding succeeds unless a test sets another
        // script.
        services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
            return answerOf({placemarkAt(48.85, 2.35)});
        });
    }
    void TearDown() override {
        // Removes the scripted services before the fixture releases its own reference to them.
        platform::setGeoServicesForTesting(nullptr);
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // Waits for the completion, so geocode calls made one after the other are recorded in that
    // order. If no answer comes, the check fails and an empty call is returned, which lets the
    // test go on without reading a missing value.
    PlacesCatcher::Call geocode(const std::string& text, const TRCoordinateRegionWithType& region) {
        PlacesCatcher done;
        query.geocodeAddressStringRegionMaxCountCompletionHandler(text, region, 5, done.handler());
        auto call = done.wait();
        EXPECT_TRUE(call);
        return call.value_or(PlacesCatcher::Call());
    }
    // Asks for alternatives and gives neither an arrival nor a departure time. Requests that are
    // refused at once are tested without this helper, because it would hide whether the handler
    // ran before or after the call returned.
    RoutesCatcher::Call directions(const std::vector<TRGeoQueryDirectionConditionRef>& locations,
                                   TRGeoQueryTravelMode mode) {
        RoutesCatcher done;
        query
            .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                locations, mode, 0, 0, true, 0, done.handler());
        auto call = done.wait();
        EXPECT_TRUE(call);
        return call.value_or(RoutesCatcher::Call());
    }

    std::shared_ptr<ScriptedGeoServices> services = ScriptedGeoServices::create();
    // The argument is the number of seconds the query waits for a text location to be geocoded. It
    // is kept short so that the test of a late answer does not take long.
    TRAppleGeoQuery query{0.2};
};

// An unusable region does not stop the request: the address is still looked up, only without a
// region.
TEST_F(AppleGeoQueryTest, TheRegionBecomesACircleOnlyWhenItIsSound) {
    const TRCoordinateRegionWithType sound{{{48.8, 2.3}, {48.9, 2.4}}, TRCoordinateTypeReal};
    // Each row breaks one rule: the region needs some height and some width, south must lie below
    // north, and latitudes and longitudes must stay within 90 and 180 degrees.
    const std::vector<TRCoordinateRegionWithType> unsound = {
        {{{48.8, 2.3}, {48.8, 2.4}}, TRCoordinateTypeReal}, // latitudes coincide
        {{{48.8, 2.3}, {48.9, 2.3}}, TRCoordinateTypeReal}, // longitudes coincide
        {{{48.9, 2.3}, {48.8, 2.4}}, TRCoordinateTypeReal}, // south above north
        {{{-91, 2.3}, {48.9, 2.4}}, TRCoordinateTypeReal},
        {{{48.8, 2.3}, {48.9, 181}}, TRCoordinateTypeReal},
        TRCoordinateRegionWithTypeInvalid,
    };
    // The sound region goes first, so its call is found at index 0 and all later calls must be
    // without a region.
    geocode("Louvre", sound);
    for (const auto& region : unsound)
        geocode("Louvre", region);
    auto calls = services->geocodeCalls();
    ASSERT_EQ(calls.size(), 1 + unsound.size());
    ASSERT_TRUE(calls[0].region);
    EXPECT_EQ(calls[0].address, "Louvre");
    EXPECT_EQ(calls[0].region->identifier, "none");
    // The centre is the middle of the two corners: 48.8 and 48.9 give 48.85, and 2.3 and 2.4 give
    // 2.35.
    EXPECT_NEAR(calls[0].region->center.latitude, 48.85, 1e-9);
    EXPECT_NEAR(calls[0].region->center.longitude, 2.35, 1e-9);
    // The radius is half the distance between opposite corners, so the circle reaches out to the
    // corners and not just to the sides.
    EXPECT_NEAR(calls[0].region->radius, TRMetersBetweenCoodinates({48.9, 2.4}, {48.8, 2.3}) / 2,
                1e-6);
    for (size_t i = 1; i < calls.size(); ++i)
        EXPECT_FALSE(calls[i].region) << i;
}

TEST_F(AppleGeoQueryTest, GeocodingAnswersByTheServiceOutcome) {
    struct Case {
        ScriptedGeoServices::GeocodeAnswer answer;
        TRGeoQueryStatus status;
        bool results;
        bool error;
    };
    // Finding nothing is a success without results, whether the service reports it as an error or
    // as an empty list. Both forms of cancellation give the canceled status and hide the error.
    // Only the network failure passes its error on.
    const std::vector<Case> cases = {
        {failureOf(platform::GeoErrorDomain, platform::GeoErrorGeocodeFoundNoResult),
         TRGeoQueryStatusSuccess, false, false},
        {failureOf(platform::GeoErrorDomain, platform::GeoErrorGeocodeCanceled),
         TRGeoQueryStatusCanceled, false, false},
        {failureOf("NSURLErrorDomain", -999), TRGeoQueryStatusCanceled, false, false},
        // A failing network is no "nothing found".
        {failureOf(platform::GeoErrorDomain, platform::GeoErrorNetwork),
         TRGeoQueryStatusCommonError, false, true},
        {answerOf({}), TRGeoQueryStatusSuccess, false, false},
        {answerOf({placemarkAt(48.85, 2.35)}), TRGeoQueryStatusSuccess, true, false},
    };
    for (const auto& c : cases) {
        // The script refers to the loop's current row. That works because geocode waits for the
        // answer before the next row begins.
        services->setGeocodeScript(
            [&c](const ScriptedGeoServices::GeocodeCall&) { return c.answer; });
        auto call = geocode("x", TRCoordinateRegionWithTypeInvalid);
        EXPECT_EQ(call.status, c.status) << c.answer.error.code();
        EXPECT_EQ(bool(call.results), c.results) << c.answer.error.code();
        EXPECT_EQ(bool(call.error), c.error) << c.answer.error.code();
        if (c.error)
            EXPECT_EQ(call.error.code(), platform::GeoErrorNetwork);
    }
    // Once the answers are in, the query no longer holds on to a geocoder.
    EXPECT_FALSE(query.currentGeoCoder());
}

TEST_F(AppleGeoQueryTest, PlacesAreTypedByMainlandChinaAndFilled) {
    // The two places differ in country on purpose: one answer must yield two coordinate types, so
    // the type is chosen for each place and not for the whole answer.
    platform::GeoPlacemark beijing = placemarkAt(39.9042, 116.4074);
    beijing.name = "天安门";
    beijing.locality = "北京市";
    beijing.isoCountryCode = "CN";
    beijing.country = "中国";
    platform::GeoPlacemark paris = placemarkAt(48.8566, 2.3522);
    paris.thoroughfare = "Rue de Rivoli";
    paris.subThoroughfare = "1";
    paris.isoCountryCode = "FR";
    paris.postalCode = "75001";
    services->setGeocodeScript([&](const ScriptedGeoServices::GeocodeCall&) {
        return answerOf({beijing, paris});
    });
    PlacesCatcher done;
    query.searchNearByWithTextCoordinateRadiusInMeterCompletionHandler("x", kParis, 100,
                                                                       done.handler());
    auto call = done.wait();
    ASSERT_TRUE(call && call->results);
    ASSERT_EQ(call->results->size(), 2u);
    const auto& first = *call->results->at(0);
    const auto& second = *call->results->at(1);
    // The place in Beijing is recorded as GCJ-02 and the one in Paris as a real coordinate,
    // although both came from the same service in the same form.
    EXPECT_EQ(first.recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(second.recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_EQ(first.annotationType(), TRAnnotationTypeSearchResult);
    EXPECT_EQ(first.stringPropertyValueOfID(116), "天安门");
    EXPECT_EQ(first.stringPropertyValueOfID(111), "北京市");
    EXPECT_EQ(first.stringPropertyValueOfID(114), "中国");
    // The country code is left out for CN but kept for FR, as the check on the second place shows.
    EXPECT_FALSE(first.stringPropertyValueOfID(118));
    EXPECT_EQ(second.stringPropertyValueOfID(108), "Rue de Rivoli");
    EXPECT_EQ(second.stringPropertyValueOfID(109), "1");
    EXPECT_EQ(second.stringPropertyValueOfID(118), "FR");
    EXPECT_EQ(second.stringPropertyValueOfID(113), "75001");
    auto calls = services->geocodeCalls();
    ASSERT_TRUE(calls.back().region);
    // The text search hands its radius of 100 to the geocoder as it is, in a region without
    // corners to derive it from.
    EXPECT_EQ(calls.back().region->radius, 100);
    // This query knows no type words, whereas the Google one accepts them.
    EXPECT_FALSE(query.isSupportedTypeKeywords("airport"));
}

TEST_F(AppleGeoQueryTest, CancelAnswersStatus1WithoutError) {
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
        ScriptedGeoServices::GeocodeAnswer held;
        // A held answer is not delivered by itself, so the geocoder is still busy when the query
        // is cancelled.
        held.hold = true;
        return held;
    });
    PlacesCatcher done;
    query.reverseGeocodeCoordinateCompletionHandler(kParis, done.handler());
    // The geocoder must be there as soon as the call returns, otherwise cancel would have nothing
    // to stop.
    ASSERT_TRUE(query.currentGeoCoder());
    query.cancel();
    // The geocoder is gone right after cancel, even before the test has waited for the completion.
    EXPECT_FALSE(query.currentGeoCoder());
    auto call = done.wait();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, TRGeoQueryStatusCanceled);
    EXPECT_FALSE(call->error);
    EXPECT_FALSE(call->results);
    // The cancellation must reach the service as well, and exactly once; dropping the answer alone
    // would not be enough.
    EXPECT_EQ(services->cancelCount(), 1);
}

// Covers the cases in which a field is left out because another one already says the same.
TEST(TRUserPlacemarkGeo, PlatformPlacemarkDetails) {
    platform::GeoPlacemark same = placemarkAt(31.2, 121.5);
    same.thoroughfare = "陆家嘴";
    same.subLocality = "陆家嘴";
    same.subThoroughfare = "8";
    same.isoCountryCode = "CN";
    same.areasOfInterest = {"东方明珠"};
    TRUserPlacemark first({31.2, 121.5}, TRCoordinateTypeGCJ02, TRAnnotationTypeSearchResult);
    TRUserPlacemarkGeo::setPropertiesWithCLPlacemark(first, &same);
    // The street equals the district, so it is kept only as 115. The house number 8 is dropped
    // along with it, since a number without its street says nothing.
    EXPECT_FALSE(first.stringPropertyValueOfID(108));
    EXPECT_FALSE(first.stringPropertyValueOfID(109));
    EXPECT_FALSE(first.stringPropertyValueOfID(118));
    EXPECT_EQ(first.stringPropertyValueOfID(115), "陆家嘴");
    // No name was given, so the first area of interest takes its place under 116.
    EXPECT_EQ(first.stringPropertyValueOfID(116), "东方明珠");

    platform::GeoPlacemark contained = placemarkAt(48.8, 2.3);
    contained.thoroughfare = "12 Rue X";
    contained.subThoroughfare = "12";
    contained.subAdministrativeArea = "Paris";
    contained.ocean = "";
    TRUserPlacemark second({48.8, 2.3}, TRCoordinateTypeReal, TRAnnotationTypeSearchResult);
    TRUserPlacemarkGeo::setPropertiesWithCLPlacemark(second, &contained);
    EXPECT_EQ(second.stringPropertyValueOfID(108), "12 Rue X");
    // The number 12 is already part of "12 Rue X" and is not stored a second time.
    EXPECT_FALSE(second.stringPropertyValueOfID(109));
    // Neither a country nor a locality was given here, and the subadministrative area is what ends
    // up under 114.
    EXPECT_EQ(second.stringPropertyValueOfID(114), "Paris");
    EXPECT_FALSE(second.stringPropertyValueOfID(116));
    // No check follows: the call only has to return when there is no placemark.
    TRUserPlacemarkGeo::setPropertiesWithCLPlacemark(second, nullptr);
}

TEST(TRUserPlacemarkGeo, JSONReverseAnswerDetails) {
    auto json = platform::Value::fromJSON(R"({"formatted_address":"上海市浦东新区世纪大道8号",
        "addressComponent":{"province":"上海市","city":"上海市","district":"浦东新区",
          "streetNumber":{"street":"世纪大道","number":"8号"},"township":"陆家嘴街道"}})");
    // The dictionary is taken from this value in the next step, so a parse failure has to end the
    // test here.
    ASSERT_TRUE(json);
    TRUserPlacemark place({31.2, 121.5}, TRCoordinateTypeGCJ02, TRAnnotationTypeSearchResult);
    TRUserPlacemarkGeo::setPropertiesWithReverseGeocode(place, &json->dictionary());
    // Street and number are nested one level deeper than the other fields. Province and city have
    // the same text in this answer, and both are still stored, under 111 and 112. For 115 the
    // district is used and not the township.
    const std::vector<std::pair<uint64_t, std::string>> expected = {
        {101, "上海市浦东新区世纪大道8号"},
        {108, "世纪大道"},
        {109, "8号"},
        {115, "浦东新区"},
        {111, "上海市"},
        {112, "上海市"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(place.stringPropertyValueOfID(id), text) << id;
    // A missing dictionary must be accepted too; the test checks only that the call returns.
    TRUserPlacemarkGeo::setPropertiesWithReverseGeocode(place, nullptr);
}

// ---- Directions ----

TEST_F(AppleGeoQueryTest, DirectionsPlanFromTheFirstToTheSecondLocation) {
    // The third location is there to show that it has no effect: one request is made, from the
    // first to the second.
    auto call =
        directions({conditionAt(48.85, 2.35), conditionAt(48.86, 2.36), conditionAt(48.87, 2.37)},
                   TRGeoQueryTravelModeWalking);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    auto requests = services->directionsRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].source.coordinate, (platform::GeoCoordinate{48.85, 2.35}));
    EXPECT_EQ(requests[0].destination.coordinate, (platform::GeoCoordinate{48.86, 2.36}));
    EXPECT_EQ(requests[0].transportType, platform::DirectionsTransportType::Walking);
    EXPECT_TRUE(requests[0].requestsAlternateRoutes);
    // A departure time of 0 means that none was given, so the request has no date and not one in
    // 1970.
    EXPECT_FALSE(requests[0].departureDate);
}

TEST_F(AppleGeoQueryTest, RequestsThatCannotBePlannedAreAnsweredAtOnce) {
    struct Case {
        std::vector<TRGeoQueryDirectionConditionRef> locations;
        TRGeoQueryTravelMode mode;
        TRGeoQueryStatus status;
    };
    // Bicycling is refused even though both locations are fine. An empty list is an invalid
    // request, while a single location fails as a geocoding problem because the destination cannot
    // be found.
    const std::vector<Case> cases = {
        {{conditionAt(48.85, 2.35), conditionAt(48.86, 2.36)},
         TRGeoQueryTravelModeBicycling,
         TRGeoQueryStatusTravelModeNotSupported},
        {{}, TRGeoQueryTravelModeDriving, TRGeoQueryStatusInvalidRequest},
        {{conditionAt(48.85, 2.35)}, TRGeoQueryTravelModeDriving, TRGeoQueryStatusGeocodingFailed},
    };
    for (const auto& c : cases) {
        RoutesCatcher done;
        query
            .directionsWithLocationsTravelModeArrivalTimeDepartureTimeAlternativesAvoidCompletionHandler(
                c.locations, c.mode, 0, 0, false, 0, done.handler());
        // Counting before waiting shows that the answer came within the call itself.
        ASSERT_EQ(done.count(), 1u);
        EXPECT_EQ(done.wait(0)->status, c.status);
        EXPECT_FALSE(done.wait(0)->results);
    }
    EXPECT_TRUE(services->directionsRequests().empty());
}

TEST_F(AppleGeoQueryTest, ATextLocationGeocodedTooLateFailsTheRequest) {
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
        ScriptedGeoServices::GeocodeAnswer late = answerOf({placemarkAt(48.86, 2.36)});
        late.delaySeconds = 1; // the query waits 0.2 s
        return late;
    });
    auto call = directions({conditionAt(48.85, 2.35), conditionOf("Gare de Lyon")},
                           TRGeoQueryTravelModeDriving);
    // The planner must not be asked with only one end known, hence the check for no requests.
    EXPECT_EQ(call.status, TRGeoQueryStatusGeocodingFailed);
    EXPECT_TRUE(services->directionsRequests().empty());

    // In time, the text becomes the destination.
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
        return answerOf({placemarkAt(48.86, 2.36)});
    });
    // The same query is used again, which shows that the timeout before it left nothing behind
    // that blocks a new request.
    directions({conditionAt(48.85, 2.35), conditionOf("Gare de Lyon")},
               TRGeoQueryTravelModeTransit);
    auto requests = services->directionsRequests();
    // The list covers both calls of this test, so a size of 1 also confirms that the failed one
    // never reached the planner.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].destination.coordinate, (platform::GeoCoordinate{48.86, 2.36}));
    EXPECT_EQ(services->geocodeCalls().back().address, "Gare de Lyon");
    // A text location is looked up by its words alone, without the other location as a hint.
    EXPECT_FALSE(services->geocodeCalls().back().region);
}

TEST_F(AppleGeoQueryTest, RoutesAreBuiltFromStepsWithLines) {
    // The answer mixes usable and unusable parts: one route has no lines at all, and the other
    // begins with a step without a line.
    services->setDirectionsScript([](const platform::DirectionsRequest& request) {
        platform::DirectionsResponse response;
        response.destination.name = "Gare de Lyon";
        platform::Route lineless;
        lineless.name = "no lines";
        lineless.steps = {platform::RouteStep{}, platform::RouteStep{}};
        platform::Route route;
        route.name = "Rue de Rivoli";
        route.distance = 3000;
        route.expectedTravelTime = 900;
        route.advisoryNotices = {"Roadworks", "Closed at night"};
        route.transportType = request.transportType;
        route.steps = {
            platform::RouteStep{},
            stepAlong({{48.85, 2.35}, {48.855, 2.355}}, 1000, "Head east"),
            stepAlong({{48.855, 2.355}, {48.86, 2.36}}, 2000.9, "Turn left"),
        };
        response.routes = {lineless, route};
        ScriptedGeoServices::DirectionsAnswer answer;
        answer.response = response;
        return answer;
    });
    auto call = directions({conditionAt(48.85, 2.35), conditionAt(48.86, 2.36)},
                           TRGeoQueryTravelModeDriving);
    EXPECT_EQ(call.status, TRGeoQueryStatusSuccess);
    ASSERT_TRUE(call.results);
    // The route without lines is skipped, although it came first in the answer.
    ASSERT_EQ(call.results->size(), 1u);
    const auto& route = *call.results->front();
    EXPECT_EQ(route.title(), "Rue de Rivoli");
    // Only the first of the two advisory notices becomes the summary.
    EXPECT_EQ(route.summary(), "Roadworks");
    EXPECT_EQ(route.travelMode(), TRGeoQueryTravelModeDriving);
    ASSERT_TRUE(route.subtitle());
    // Two steps have lines and the third is the arrival, added by the query. The empty step at the
    // beginning is dropped, so "Head east" becomes the start.
    ASSERT_EQ(route.steps().size(), 3u);
    const auto& first = *route.steps()[0];
    EXPECT_EQ(first.annotationType(), TRAnnotationTypeRouteStart);
    EXPECT_EQ(first.subtitle(), "Head east");
    EXPECT_EQ(first.distanceInMeters(), 1000);
    EXPECT_EQ(first.recordCoordinateType(), TRCoordinateTypeReal);
    EXPECT_EQ(route.steps()[1]->annotationType(), TRAnnotationTypeRouteStep);
    // The fraction is cut off and not rounded: 2000.9 becomes 2000.
    EXPECT_EQ(route.steps()[1]->distanceInMeters(), 2000);
    const auto& arrival = *route.steps()[2];
    EXPECT_EQ(arrival.annotationType(), TRAnnotationTypeRouteEnd);
    // The arrival is marked as walking whatever mode the route has, and takes its title from the
    // destination of the response.
    EXPECT_EQ(arrival.travelMode(), TRDirectionTravelMode(TRGeoQueryTravelModeWalking));
    EXPECT_EQ(arrival.title(), "Gare de Lyon");
    // 900 s spread by distance: a third and two thirds.
    EXPECT_NEAR(first.durationInSeconds(), 300, 1);
    // The steps add up to 3000.9 metres, so the shares are about 299.9 and 600.1 seconds; the
    // tolerance of 1 allows for this.
    EXPECT_NEAR(route.steps()[1]->durationInSeconds(), 600, 1);

    // A service that answers only routes without lines: no route, status 0.
    services->setDirectionsScript([](const platform::DirectionsRequest&) {
        platform::DirectionsResponse response;
        platform::Route lineless;
        lineless.steps = {platform::RouteStep{}};
        response.routes = {lineless};
        ScriptedGeoServices::DirectionsAnswer answer;
        answer.response = response;
        return answer;
    });
    auto empty = directions({conditionAt(48.85, 2.35), conditionAt(48.86, 2.36)},
                            TRGeoQueryTravelModeDriving);
    EXPECT_EQ(empty.status, TRGeoQueryStatusSuccess);
    // The list exists but is empty, because the service did answer with a route. A response
    // without any routes gives no list at all, as the test of the error kinds shows.
    ASSERT_TRUE(empty.results);
    EXPECT_TRUE(empty.results->empty());
}

TEST_F(AppleGeoQueryTest, DirectionsErrorsByKind) {
    struct Case {
        KSError error;
        bool response;
        TRGeoQueryStatus status;
    };
    // No route and no placemark found count as a success without results. With no error given, the
    // response decides: if it is missing too, that is a common error; if it is there but empty, a
    // success.
    const std::vector<Case> cases = {
        {KSError(platform::DirectionsErrorDomain, platform::DirectionsErrorDirectionsNotFound),
         false, TRGeoQueryStatusSuccess},
        {KSError(platform::DirectionsErrorDomain, platform::DirectionsErrorPlacemarkNotFound),
         false, TRGeoQueryStatusSuccess},
        {KSError(platform::DirectionsErrorDomain, platform::DirectionsErrorServerFailure), false,
         TRGeoQueryStatusCommonError},
        {KSError(), false, TRGeoQueryStatusCommonError},
        {KSError(), true, TRGeoQueryStatusSuccess},
    };
    for (const auto& c : cases) {
        services->setDirectionsScript([&c](const platform::DirectionsRequest&) {
            ScriptedGeoServices::DirectionsAnswer answer;
            answer.error = c.error;
            if (c.response)
                answer.response = platform::DirectionsResponse();
            return answer;
        });
        auto call = directions({conditionAt(48.85, 2.35), conditionAt(48.86, 2.36)},
                               TRGeoQueryTravelModeDriving);
        EXPECT_EQ(call.status, c.status) << c.error.code();
        EXPECT_FALSE(call.results);
        // The error is handed on unchanged even when the status is a success, unlike in geocoding,
        // where "nothing found" comes without one.
        EXPECT_EQ(call.error, c.error);
    }
}

TEST(TRGeoPolyline, CoordinateListsOfPlatformLines) {
    // A line without points gives no list, and neither does one with a latitude of 95, even though
    // its second point is valid.
    EXPECT_FALSE(TRGeoPolyline::coordinateListOfType(platform::Polyline{}, TRCoordinateTypeReal));
    EXPECT_FALSE(TRGeoPolyline::coordinateListOfType(platform::Polyline{{{95, 2}, {48, 2}}},
                                                     TRCoordinateTypeReal));
    auto list = TRGeoPolyline::coordinateListOfType(platform::Polyline{{{48, 2}, {49, 3}}},
                                                    TRCoordinateTypeGCJ02);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count(), 2u);
    // The type is the one the caller names; these coordinates lie in Europe and are still recorded
    // as GCJ-02.
    EXPECT_EQ(list->recordCoordinateType(), TRCoordinateTypeGCJ02);
    EXPECT_EQ(list->geometryType(), TRCoordinateListGeometryLine);
    // Only the first point is looked at, so a line with a single point is enough.
    EXPECT_TRUE(TRGeoPolyline::isStartPointInMainlandChina(platform::Polyline{{{39.9, 116.4}}}));
    EXPECT_FALSE(TRGeoPolyline::isStartPointInMainlandChina(platform::Polyline{{{48, 2}}}));
}

// ---- Address of a placemark ----

TEST_F(AppleGeoQueryTest, AnAddressLookupRunsOnceAtATime) {
    services->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall&) {
        platform::GeoPlacemark found = placemarkAt(48.8566, 2.3522);
        found.name = "Hôtel de Ville";
        found.thoroughfare = "Place de l'Hôtel de Ville";
        found.locality = "Paris";
        return answerOf({found});
    });
    auto placemark =
        std::make_shared<TRUserPlacemark>(kParis.latlng, kParis.type, TRAnnotationTypeSearchResult);
    // Collects every completion, so that a second, unwanted one would show up in the count.
    std::vector<std::pair<bool, std::optional<std::string>>> answers;
    auto completion = [&answers](bool found, std::optional<std::string> address) {
        answers.emplace_back(found, std::move(address));
    };
    TRPlacemarkQueryAddress(placemark, completion);
    // The mark is set before the call returns. That is what the next call sees.
    EXPECT_TRUE(placemark->isQueryingAddress());
    // A call during a running lookup is dropped: it starts no second lookup, and its completion is
    // not called later either.
    TRPlacemarkQueryAddress(placemark, completion);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return !answers.empty(); }, 20));
    // The loop above stops at the first answer. Running what is left in the queue gives a second
    // answer the chance to appear before they are counted.
    platform::RunLoop::drainMain();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].first);
    EXPECT_TRUE(answers[0].second && !answers[0].second->empty());
    EXPECT_FALSE(placemark->isQueryingAddress());
    EXPECT_EQ(services->geocodeCalls().size(), 1u);
    // The lookup goes from the placemark's coordinate to an address, so it has to be a reverse
    // one.
    EXPECT_TRUE(services->geocodeCalls()[0].reverse);

    // Nothing found: no address.
    services->setGeocodeScript(
        [](const ScriptedGeoServices::GeocodeCall&) { return answerOf({}); });
    // The wait below ends as soon as there is an answer, so the old one has to go first.
    answers.clear();
    // The mark was cleared when the first lookup ended, so the same placemark can be looked up
    // again.
    TRPlacemarkQueryAddress(placemark, completion);
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return !answers.empty(); }, 20));
    EXPECT_FALSE(answers[0].first);
    EXPECT_FALSE(answers[0].second);
}

} // namespace
