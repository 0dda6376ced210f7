/*
 * Shows the place search screen in two states: just opened with recent texts, and after a finished
 * search with its results. Both go through placeGalleryScreen, which needs a user-data store,
 * installs the scripted geocoder and shows a new screen. searchPlace seeds the recent texts before
 * that screen is made and then starts a watcher that reports changes in the result list.
 * searchPlaceResults enters a text, starts the search, polls until it ends and reports the result
 * labels in list order.
 */
#include "app/screens/TRScreenGallerySearchPlace.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/screens/TRScreenGallery.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "app/screens/TRScreenGalleryTemporaryHome.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"

using namespace platform;

namespace {

constexpr const char* kPlaceGalleryStorePrefix = "tervio-screens-search-place-";

// The results live in a store the gallery made in a fresh temporary home,
// never in a person's own; a store another picture made is shared.
bool placeGalleryStoreReady() {
    // Decided once for the whole run: an existing shared store is accepted as it is, otherwise one
    // attempt is made to build it, and the outcome, good or bad, is what later calls get.
    static bool ready = [] {
        if (TRUserDataDAO::sharedDAO())
            return true;
        static auto* home = new TRScreenGalleryTemporaryHome(kPlaceGalleryStorePrefix);
        if (!home->ready())
            return false;
        KSError error;
        return TRUserDataDAO::buildSharedDAO(&error);
    }();
    return ready;
}

GeoPlacemark placeGalleryPlace(const char* name, const char* street, double latitude,
                               double longitude) {
    GeoPlacemark place;
    place.location = {latitude, longitude};
    place.name = name;
    place.thoroughfare = street;
    place.locality = "Lindau";
    place.country = "Germany";
    return place;
}

std::shared_ptr<ScriptedGeoServices> placeGalleryServices() {
    static auto* services = new std::shared_ptr<ScriptedGeoServices>([] {
        auto scripted = ScriptedGeoServices::create();
        scripted->setGeocodeScript([](const ScriptedGeoServices::GeocodeCall& call) {
            ScriptedGeoServices::GeocodeAnswer answer;
            // A reverse call keeps the coordinate it was asked about and adds a fixed address, so
            // 47.5446, 9.6848 comes back at that same point as Nanshan Road 8, Hangzhou.
            if (call.reverse) {
                GeoPlacemark address;
                address.location = call.location;
                address.thoroughfare = "Nanshan Road";
                address.subThoroughfare = "8";
                address.locality = "Hangzhou";
                address.country = "China";
                answer.placemarks.push_back(address);
                return answer;
            }
            // The match is exact and case-sensitive: "coffee" finds four places, while "Coffee" or
            // another text gets an answer without placemarks.
            if (call.address == "coffee") {
                answer.placemarks = {
                    placeGalleryPlace("Harbour Coffee", "Seepromenade", 47.5437, 9.6836),
                    placeGalleryPlace("Roasted on the Island", "Maximilianstrasse", 47.5452,
                                      9.6840),
                    placeGalleryPlace("Lighthouse Kiosk", "Hafenplatz", 47.5424, 9.6866),
                    placeGalleryPlace("Mill Lane Espresso", "Muehlgasse", 47.5461, 9.6815),
                };
            }
            return answer;
        });
        return scripted;
    }());
    return *services;
}

// Returns null when there is no store, so callers test the result before using it. The services
// and the search setting are put in place before the screen is created.
std::shared_ptr<TRSearchPlaceViewController> placeGalleryScreen(View& root, TestDriver& driver) {
    if (!placeGalleryStoreReady())
        return nullptr;
    setGeoServicesForTesting(placeGalleryServices());
    TRSettingsDAO::sharedDAO().setSearchAPI(1);
    auto screen = TRSearchPlaceViewController::initWithDefaultNib();
    TRScreenGallerySetup::showScreen(root, driver, screen);
    driver.settle();
    return screen;
}

// Reports the listed results whenever they change, while the screen lives.
void placeGalleryWatchResults(const std::weak_ptr<TRSearchPlaceViewController>& weakScreen,
                              std::string lastReport) {
    // Each round schedules the next one instead of looping, so the main queue stays free in
    // between. The weak pointer keeps the watcher from holding the screen alive; once the screen
    // is gone the lock fails and the chain ends.
    DispatchQueue::main()->after(0.25, [weakScreen, lastReport] {
        auto screen = weakScreen.lock();
        if (!screen)
            return;
        std::string report;
        if (screen->status() == TRSearchPlaceViewController::TRSearchPlaceStatusResults) {
            report = "results:";
            // Each title is followed by a bar, so two results read "results: Harbour Coffee |
            // Roasted on the Island |".
            for (const auto& result : screen->resultList())
                report += " " + result->title().value_or("") + " |";
        }
        if (report != lastReport && !report.empty())
            TRScreenGallery::report(report);
        // The new report is passed on even when it is empty. If a round falls between two searches
        // the old list is forgotten, and the same results are reported again when they return.
        placeGalleryWatchResults(weakScreen, report);
    });
}

} // namespace

namespace TRScreenGallerySearchPlace {

void searchPlace(View& root, TestDriver& driver) {
    // Checked here as well as in placeGalleryScreen, because the query below uses the store before
    // the screen exists.
    if (!placeGalleryStoreReady())
        return;
    TRUserDataDAO::queryWithBlock([](TRUserDataDAO& dao) {
        // This return leaves only the block, not searchPlace. A store that already has suggestions
        // is left as it is, so opening the picture again does not seed it twice.
        if (!dao.suggestionsForSearchPlacesMatchKeyword("").empty())
            return;
        for (const char* text :
             {"Railway station", "47.5446, 9.6848", "Old town hall", "Harbour lighthouse"})
            dao.addRecentSearchPlaceString(text);
    });
    auto screen = placeGalleryScreen(root, driver);
    if (!screen)
        return;
    driver.advance(1);
    // The local pointer ends with this function; TRScreenGallerySetup keeps the screen, and so the
    // watcher, going until another screen is shown.
    placeGalleryWatchResults(screen, std::string());
}

void searchPlaceResults(View& root, TestDriver& driver) {
    auto screen = placeGalleryScreen(root, driver);
    if (!screen)
        return;
    screen->searchField()->setText("coffee");
    screen->startSearch();
    // The run waits on a worker for the scripted geocoder's answers.
    for (int i = 0; i < 400 && screen->isSearching(); ++i) {
        driver.advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    driver.advance(1);
    std::string labels;
    for (const auto& result : screen->resultList())
        labels += result->labelText().value_or("") + " ";
    TRScreenGallery::report("numbered " + labels);
}

} // namespace TRScreenGallerySearchPlace
