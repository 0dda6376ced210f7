/*
 * Produces the directions picture with answers that come from a script instead of a live service.
 * searchDirection first makes sure a user-data store exists, then installs the scripted geo
 * services, fills in both ends and two via points, and starts a route search. The script turns
 * each directions request into three routes computed from that request's own ends. The search is
 * polled until it stops or the tries run out, and the number of listed routes is reported. The
 * store check and the services are each set up once and shared by later calls.
 */
#include "app/screens/TRScreenGallerySearchDirection.h"
#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "location/directions/TRSearchFieldConditions.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kDirectionGalleryStorePrefix = "tervio-screens-search-direction-";

// The routes live in a store the gallery made in a fresh temporary home,
// never in a person's own; a store another picture made is shared.
bool directionGalleryStoreReady() {
    // The initialiser runs on the first call only, so a failure is remembered as well: later calls
    // return false without trying again.
    static bool ready = [] {
        if (TRUserDataDAO::sharedDAO())
            return true;
        // The home is created before the store is built and is never deleted, so it stays alive as
        // long as the shared store made after it.
        static auto* home = new TRScreenGalleryTemporaryHome(kDirectionGalleryStorePrefix);
        if (!home->ready())
            return false;
        KSError error;
        return TRUserDataDAO::buildSharedDAO(&error);
    }();
    return ready;
}

// Three roads between the two ends, through both via points in turn.
DirectionsResponse directionGalleryRoutes(const DirectionsRequest& request) {
    DirectionsResponse response;
    response.source = request.source;
    response.destination = request.destination;
    const char* names[3] = {"B31 along the lake", "Country road through Wasserburg",
                            "A96 and the motorway junction"};
    const double bends[3] = {0.004, 0.012, -0.01};
    for (int i = 0; i < 3; ++i) {
        Route route;
        route.name = names[i];
        // Each road is longer and slower than the one before: distances 21400, 24500 and 27600,
        // times 1500, 1920 and 2340.
        route.distance = 21400 + 3100 * i;
        route.expectedTravelTime = 1500 + 420 * i;
        GeoCoordinate from = request.source.coordinate;
        GeoCoordinate to = request.destination.coordinate;
        // Only the latitude of the midpoint is bent, so the roads share both ends but part in the
        // middle: 0.004 and 0.012 degrees to the north, 0.01 to the south.
        GeoCoordinate middle{(from.latitude + to.latitude) / 2 + bends[i],
                             (from.longitude + to.longitude) / 2};
        RouteStep step;
        step.polyline = Polyline{{from, middle, to}};
        step.instructions = names[i];
        step.distance = route.distance;
        route.steps.push_back(step);
        // The route has a single step, so it takes over that step's line, which was set just above
        // and can be dereferenced.
        route.polyline = *step.polyline;
        response.routes.push_back(route);
    }
    return response;
}

std::shared_ptr<ScriptedGeoServices> directionGalleryServices() {
    static auto* services = new std::shared_ptr<ScriptedGeoServices>([] {
        auto scripted = ScriptedGeoServices::create();
        scripted->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall& call) {
            // Texts are found beside Lake Constance.
            ScriptedGeoServices::GeocodeAnswer answer;
            GeoPlacemark place;
            // The length of the text picks the spot, so one text is found at the same place each
            // time. "Friedrichshafen" has 15 characters, 15 % 7 is 1, and it lands at 47.56, 9.69;
            // "Lindau harbour" has 14 and stays at 47.55, 9.68.
            double shift = double(call.address.size() % 7) * 0.01;
            place.location = {47.55 + shift, 9.68 + shift};
            place.name = call.address;
            answer.placemarks.push_back(place);
            return answer;
        });
        scripted->setDirectionsScript([](const DirectionsRequest& request) {
            ScriptedGeoServices::DirectionsAnswer answer;
            answer.response = directionGalleryRoutes(request);
            return answer;
        });
        return scripted;
    }());
    return *services;
}

} // namespace

namespace TRScreenGallerySearchDirection {

void searchDirection(View& root, TestDriver& driver) {
    if (!directionGalleryStoreReady())
        return;
    TRGeoQueryBindSearchTextFieldConditions();
    setGeoServicesForTesting(directionGalleryServices());
    TRSettingsDAO::sharedDAO().setSearchAPI(1);
    auto screen = TRSearchDirectionViewController::initWithDefaultNib();
    // The destination first: before the screen is shown it also resets the
    // start.
    screen->setEndAnnotation(Value(std::string("Friedrichshafen")));
    screen->setStartAnnotation(Value(std::string("Lindau harbour")));
    screen->addPassbyAnnotation(Value(std::string("Wasserburg")));
    screen->addPassbyAnnotation(Value(std::string("Nonnenhorn")));
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.settle();
    screen->startSearchRoute();
    // The scripted service answers on its own thread.
    for (int i = 0; i < 500 && screen->isSearching(); ++i) {
        driver.advance(0.02);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.advance(1);
    TRScreenGallery::report(std::to_string(screen->resultRoutes().size()) + " routes listed");
}

} // namespace TRScreenGallerySearchDirection
