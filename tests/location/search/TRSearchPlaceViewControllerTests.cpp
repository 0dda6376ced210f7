// The place search screen: coordinate texts read into places, the nearby
// search sent to the web services on a loopback server, the messages of
// failed searches, results stored under the search-result category, recents,
// cancelling, and the capped address look-ups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "browser/cells/TRItemCell.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/GeoQueryTestSupport.h"
#include "location/query/TRGoogleGeoQuery.h"
#include "location/search/TRSearchPlaceViewController.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "uikit/panel/TRProgressPanel.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/toolbar/TRToolView.h"

using namespace tervio::test;

namespace {

// The map centre of the fixture and the reference point for short plus codes. The coordinate texts
// 30.5, 120.25 name the same point, and the canned cafes lie 0.001 and 0.002 degrees away from it
// on both axes.
const TRLocationCoordinate kLakeCentre{30.5, 120.25};

std::string placeText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<TRUserPlacemark>>& places) {
    std::vector<std::string> titles;
    for (const auto& place : places)
        titles.push_back(place->title().value_or("<none>"));
    return titles;
}

// The same two cafes as in the JSON answer below, so one expected list of titles serves both
// services.
const char* kTwoCafes = R"(<PlaceSearchResponse><status>OK</status>
 <result><name>Cafe One</name><vicinity>1 Lake Road</vicinity>
  <geometry><location><lat>30.5010000</lat><lng>120.2510000</lng></location></geometry></result>
 <result><name>Cafe Two</name><vicinity>2 Lake Road</vicinity>
  <geometry><location><lat>30.5020000</lat><lng>120.2520000</lng></location></geometry></result>
</PlaceSearchResponse>)";
// Here a location is one text with the longitude first, "120.251,30.501", while the XML above
// names lat and lng separately. A reader that swapped them would put the cafes at latitude 120.
const char* kTwoAutoNavCafes = R"({"status":"1","count":"2","pois":[
 {"name":"Cafe One","address":"1 Lake Road","location":"120.251,30.501"},
 {"name":"Cafe Two","address":"2 Lake Road","location":"120.252,30.502"}]})";

// Counts the data-change posts of one name while it lives.
class PostCounter {
public:
    explicit PostCounter(const char* name) {
        // The callback captures this, so the counter has to stay at one address while it is
        // registered. The destructor hands the token back, which ends the registration before the
        // posts vector goes away.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const platform::Notification& n) { posts.push_back(n); });
    }
    ~PostCounter() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<platform::Notification> posts;

private:
    platform::NotificationCenter::Token token_;
};

// The recording map with a centre: the centre of its window.
class CentredRecordingMap : public map_test::RecordingMapViewManager {
public:
    // SetUp writes the centre as a map point made from kLakeCentre, and this turns it back into a
    // coordinate, so both directions of the conversion have to agree.
    TRLocationCoordinate centerCoordinate() const override {
        return TRCoordinateForMapPoint(centre);
    }
};

// Edit posts that ask the map to do something (the import's own edit of
// its category asks nothing).
size_t showEdits(const PostCounter& edits) {
    return size_t(
        std::count_if(edits.posts.begin(), edits.posts.end(), [](const platform::Notification& n) {
            // The presence of the key decides, not its value: a post with any map operation
            // counts.
            return n.userInfo.count(TRNotificationKeyMapOperation) > 0;
        }));
}

// Runs the real screen against a loopback server, scripted geo services and a recording map. SetUp
// prepares settings, store, server and map but no screen. A test first calls open() and then
// search(), which returns once the search has ended.
class SearchPlaceScreenTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        auto& settings = TRSettingsDAO::sharedDAO();
        settings.setUseRegionDetectType(2); // never in mainland China
        settings.setGoogleSearchAPIKey(std::string("test-key"));
        // Service 0 is the starting point, and its requests go to the /maps/api path. Tests that
        // need another service set 1, 2 or 3 just before they search.
        settings.setSearchAPI(0);
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs. That is why TearDown has to cope with a place, window or map that was never made.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        server.becomeEveryService();
        // Both web paths get an answer here, so a test may switch between services 0 and 3 without
        // touching the server.
        server.replayBody("/maps/api/place/nearbysearch/xml", kTwoCafes);
        server.replayBody("/v3/place/around", kTwoAutoNavCafes);
        geo = platform::ScriptedGeoServices::create();
        // Only reverse look-ups get an address. A look-up of a text falls through with an empty
        // answer, which the failed-search test relies on for its "no result" message.
        geo->setGeocodeScript([](const platform::ScriptedGeoServices::GeocodeCall& call) {
            platform::ScriptedGeoServices::GeocodeAnswer answer;
            if (call.reverse) {
                platform::GeoPlacemark address;
                // The address echoes the point that was asked for, so the script fits whatever
                // coordinate a test types.
                address.location = {call.location.latitude, call.location.longitude};
                address.name = "Lakeside 8";
                address.thoroughfare = "Nanshan Road";
                address.subThoroughfare = "8";
                address.locality = "Hangzhou";
                address.country = "China";
                answer.placemarks.push_back(address);
            }
            return answer;
        });
        platform::setGeoServicesForTesting(geo);
        // The one mapScreen is passed by address for two arguments, so it has to outlive the map.
        // Its declaration before map in the fixture sees to that.
        map = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            CentredRecordingMap>(KSGRect{{0, 0}, {320, 480}}, &mapScreen, &mapScreen, true);
        map->centre = TRMapPointForCoordinate(kLakeCentre);
        // Together with the 320 by 480 frame this scale fixes the visible region, and so the
        // search radius. The coordinate test needs that radius to lie between 2000 and 50000
        // metres.
        map->zoom = TRZoomScaleForZoomLevel(11) / 2;
    }
    // Goes from the outside in: a running search is cancelled first, then the screen, navigation
    // and map are let go, and the store is taken down after the main queue has run dry.
    void TearDown() override {
        if (place && place->isSearching())
            cancelSearch();
        // Drops the fixture's own reference. The navigation may still hold the screen, so it lives
        // on until the root controller and the navigation are released too.
        place.reset();
        if (window)
            window->setRootViewController(nullptr);
        navigation.reset();
        TRScreenTest::TearDown();
        map.reset();
        platform::setGeoServicesForTesting(nullptr);
        // Blocks still queued on the main loop run here, while the store exists. Taking the store
        // down first would let them run without it.
        platform::RunLoop::drainMain();
        TRUserDataDAO::destorySharedDAO();
        platform::setPreferredLanguages(std::nullopt);
        // Endpoints are process-wide, so default ones are put back. Otherwise a later test would
        // inherit those used with this fixture's server.
        TRGeoQuerySetEndpoints(TRGeoQueryEndpoints());
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // The screen pushed on a navigation over a plain root, as the main
    // screen shows it, on a phone or a tablet.
    void open(bool tablet = false) {
        // A phone is an upright 390 by 844 window, a tablet a wide 1024 by 768 one. The flag is
        // passed as well, so size and device kind change together.
        makeWindow(tablet ? platform::Size{1024, 768} : platform::Size{390, 844}, tablet);
        navigation = std::make_shared<platform::NavigationController>(screen);
        window->setRootViewController(navigation);
        driver->settle();
        place = TRSearchPlaceViewController::initWithDefaultNib();
        screen->pushViewControllerAnimated(place, false);
        driver->advance(1);
    }
    // Calls the cancel handler directly with a temporary panel, without looking for the one on
    // screen. The panel is gone when this returns, so the handler may use it only during the call.
    void cancelSearch() {
        TRProgressPanel panel("", std::nullopt, true);
        place->progressPanelDidClickCancel(panel);
    }
    // Moves two clocks at once: the screen's clock by 0.02 s and real time by 10 ms a round,
    // because the server answers in real time on other threads. It gives up after 1000 rounds,
    // that is 20 s of screen time and at least 10 s of real time.
    bool driveUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) {
            driver->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asks once more after the loop, so a condition that came true during the last round still
        // counts.
        return condition();
    }
    // Types the text and presses Return; waits for the search to end.
    void search(const std::string& text) {
        place->searchField()->setText(text);
        place->textFieldShouldReturn(*place->searchField());
        // An ASSERT in a helper leaves the helper, not the calling test. Callers therefore check
        // the size of the result list themselves before they index into it.
        ASSERT_TRUE(driveUntil([&] { return !place->isSearching(); })) << text;
        driver->settle();
    }
    // Gives an empty text when no alert is up, so a case that expects silence can be written as an
    // empty message.
    static std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : std::string();
    }
    // Half the diagonal of the visible region, from its north-east to its south-west corner,
    // worked out apart from the screen so the radius in the request can be checked against it.
    double expectedRadius() const {
        auto region = map->visibleRegionWithTypeExceptEdgeMargin(false).region;
        return TRMetersBetweenCoodinates(region.northeast, region.southwest) / 2;
    }
    // Reads the category from the store, not from the screen's list, so a test can tell "listed"
    // from "stored". The block fills a local by reference and has to finish before queryWithBlock
    // returns.
    static std::vector<std::shared_ptr<TRItem>> storedResults() {
        std::vector<std::shared_ptr<TRItem>> stored;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto found = dao.subitemsOfItemIDShouldBeTypesWithDetail(
                    TRSearchPlaceViewController::kSearchResultCategoryID, platform::IndexSet{2},
                    false))
                stored = *found;
        });
        return stored;
    }
    // Puts a result into the category behind the screen's back: nothing is posted here and the
    // result list does not learn of it. ID 4 is the category storedResults reads, so the new item
    // raises its count by one.
    static uint64_t storeUnlisted(const std::string& title) {
        auto unlisted = std::make_shared<TRUserPlacemark>(kLakeCentre, TRCoordinateTypeReal,
                                                          TRAnnotationType(4));
        unlisted->setTitle(title);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. Should the
        // update fail, the caller still gets whatever ID the item has.
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(unlisted, 4, e);
        }));
        return unlisted->itemID();
    }
    void tapTool(int64_t viewID) {
        auto tool = std::make_shared<TRToolView>(viewID, nullptr);
        place->didSelectToolView(*tool);
    }

    // Members are destroyed in reverse order, so the network guard and the server outlive the map,
    // the navigation and the screen declared after them.
    LoopbackOnlyNetwork network;
    ReplayServer server;
    std::shared_ptr<platform::ScriptedGeoServices> geo;
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<CentredRecordingMap> map;
    std::shared_ptr<platform::NavigationController> navigation;
    std::shared_ptr<TRSearchPlaceViewController> place;
};

} // namespace

namespace {

// The numbers one independent tool prints on one line.
std::vector<double> numbersOfCommand(const std::string& command) {
    CommandResult result = runCommand(command);
    // A missing or failing tool is reported here with its output, but the function goes on.
    // Callers have to check the count before they index the numbers.
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    std::vector<double> numbers;
    std::istringstream in(result.output);
    double value = 0;
    // Stops at the first word that is not a number, so any text a tool prints after the
    // coordinates is left out.
    while (in >> value)
        numbers.push_back(value);
    return numbers;
}

// The public plus-code algorithm at its default length (five pairs), and
// the centre of the code's area, written out in python: "code lat lon".
constexpr const char* kPlusCodeProgram = R"(import sys
A = '23456789CFGHJMPQRVWX'
lat, lng = (float(x) for x in sys.stdin.read().split())
la, lo = int((lat + 90) * 8000), int((lng + 180) * 8000)
code = ''
for _ in range(5):
    code = A[la % 20] + A[lo % 20] + code
    la //= 20
    lo //= 20
code = code[:8] + '+' + code[8:]
south = west = 0.0
size = 20.0
for i in range(0, 10, 2):
    south += A.index(code.replace('+', '')[i]) * size
    west += A.index(code.replace('+', '')[i + 1]) * size
    size /= 20
print(code, repr(south - 90 + size * 10), repr(west - 180 + size * 10))
)";

// Title in the normalised form the screen should show, position in degrees.
struct ExpectedPlace {
    std::string title;
    double latitude;
    double longitude;
};

} // namespace

// Needs no fixture: the reading is a static function of the keyword and a centre, so no screen,
// server or store takes part. Expected grid values come from outside tools, not from the code
// under test.
TEST(SearchPlaceReadings, CoordinateTextsBecomePlacesBeforeTheNearbyResults) {
    // Accepted are blanks around the numbers, signs, and the full-width comma, whose UTF-8 form is
    // the three escaped bytes. Its literal is split because a hex escape would swallow the digits
    // of 120.25. Latitude 91 is beyond 90, so that text gives no place. Titles carry six decimals.
    const std::vector<std::pair<std::string, std::vector<std::string>>> decimalCases = {
        {"30.5, 120.25", {"30.500000, 120.250000"}},
        {"30.5\xEF\xBC\x8C"
         "120.25",
         {"30.500000, 120.250000"}},
        {"  -30.5 ,+120.25 ", {"-30.500000, 120.250000"}},
        {"91, 10", {}},
        {"coffee", {}},
    };
    for (const auto& [keyword, titles] : decimalCases)
        EXPECT_EQ(
            titlesOf(TRSearchPlaceViewController::coordinatePlacesOfKeyword(keyword, kLakeCentre)),
            titles)
            << keyword;

    // UTM in capitals without the blank after the zone: PROJ's inverse
    // projection of zone 51 north gives the point, its forward projection
    // the normalised title (whole metres).
    std::vector<double> utmPoint =
        numbersOfCommand("echo '236059.4 3377407.6' | cs2cs EPSG:32651 EPSG:4326 -f %.12f");
    // Guards the indexing below. The first number is the latitude and the second the longitude,
    // the axis order of EPSG:4326.
    ASSERT_GE(utmPoint.size(), 2u);
    // std::to_string keeps six decimals, which moves the point by less than about 0.06 m. That is
    // too little to push 236059.4 or 3377407.6 over to another whole metre.
    std::vector<double> utmAgain = numbersOfCommand(
        "echo " + shellQuoted(std::to_string(utmPoint[0]) + " " + std::to_string(utmPoint[1])) +
        " | cs2cs EPSG:4326 EPSG:32651 -f %.3f");
    ASSERT_GE(utmAgain.size(), 2u);
    // The title is rounded, 236059.4 to 236059 and 3377407.6 to 3377408, but the position stays
    // that of the unrounded input. A place rebuilt from its own title would miss it.
    const ExpectedPlace utm{"51 n " + std::to_string(std::llround(utmAgain[0])) + " " +
                                std::to_string(std::llround(utmAgain[1])),
                            utmPoint[0], utmPoint[1]};
    // MGRS in small letters: GeographicLib's GeoConvert gives the centre of
    // the 1 m square and writes that centre back at 1 m.
    std::vector<double> mgrsPoint = numbersOfCommand("echo 51RTP3605977407 | GeoConvert -p 9");
    ASSERT_GE(mgrsPoint.size(), 2u);
    // The point is the centre of its square, half a metre from the edges, so the six decimals of
    // std::to_string cannot move it into a neighbouring square.
    CommandResult mgrsText = runCommand("echo '" + std::to_string(mgrsPoint[0]) + " " +
                                        std::to_string(mgrsPoint[1]) + "' | GeoConvert -m -p 0");
    ASSERT_EQ(mgrsText.status, 0) << mgrsText.output;
    const std::string mgrsCompact = mgrsText.output.substr(0, mgrsText.output.find('\n'));
    // Fifteen characters are 3 for zone and band, 2 for the square and 5 each for easting and
    // northing. The cuts below depend on this: "51RTP3605977407" becomes "51R TP 3605977407".
    ASSERT_EQ(mgrsCompact.size(), 15u) << mgrsCompact;
    const ExpectedPlace mgrs{mgrsCompact.substr(0, 3) + " " + mgrsCompact.substr(3, 2) + " " +
                                 mgrsCompact.substr(5),
                             mgrsPoint[0], mgrsPoint[1]};
    // A short plus code completed near the map centre.
    std::istringstream plus(runPython(kPlusCodeProgram, "30.5012 120.2512"));
    ExpectedPlace full;
    plus >> full.title >> full.latitude >> full.longitude;
    // Ten code digits and the plus sign. The cut at position 4 below needs the full form.
    ASSERT_EQ(full.title.size(), 11u) << full.title;

    // The texts are typed differently from the titles: a capital N, small MGRS letters without
    // blanks, and a plus code without its first four digits. "G722+FF" can become 8Q22G722+FF only
    // with the help of kLakeCentre, which lies in the same 8Q22 area.
    const std::vector<std::pair<std::string, ExpectedPlace>> gridCases = {
        {"51N 236059.4 3377407.6", utm},
        {"51r tp3605977407", mgrs},
        {full.title.substr(4), full},
    };
    for (const auto& [keyword, expected] : gridCases) {
        SCOPED_TRACE(keyword);
        auto places = TRSearchPlaceViewController::coordinatePlacesOfKeyword(keyword, kLakeCentre);
        ASSERT_EQ(places.size(), 1u);
        EXPECT_EQ(places[0]->title(), expected.title);
        TRLocationCoordinate read = places[0]->recordCoordinate().latlng;
        // 1e-8 degrees is about a millimetre, so a position taken from the whole-metre title
        // instead of the typed text would fail.
        EXPECT_NEAR(read.latitude, expected.latitude, 1e-8);
        EXPECT_NEAR(read.longitude, expected.longitude, 1e-8);
    }
    // Ties the expected values to fixed texts. The titles above are derived from tool output, so a
    // tool that read its input differently shows up here.
    EXPECT_EQ(utm.title, "51 n 236059 3377408");
    EXPECT_EQ(mgrs.title, "51R TP 3605977407");
    EXPECT_EQ(full.title, "8Q22G722+FF");

    // A long pasted text is no coordinate, and reading it must not exhaust
    // the stack.
    const std::string pasted = "1" + std::string(200000, '0') + ", 1";
    EXPECT_TRUE(
        TRSearchPlaceViewController::coordinatePlacesOfKeyword(pasted, kLakeCentre).empty());
    auto read = TRSearchPlaceViewController::coordinatePlacesOfKeyword("30.5, 120.25", kLakeCentre);
    ASSERT_EQ(read.size(), 1u);
    // A place read from text has the annotation type used for search results in these tests and ID
    // 0, which means not stored yet. The later tests watch the ID turn non-zero when a result is
    // stored.
    EXPECT_EQ(read[0]->annotationType(), 4);
    EXPECT_EQ(read[0]->itemID(), 0u);
}

// A status without a message gives nullopt, which is not the same as an empty text. The service
// number 3 passed in the loop matters for status 4, whose message names that service.
TEST(SearchPlaceReadings, StatusMessagesOfThePlaceScreen) {
    // For status 10 the reason goes into the format, then the code in brackets and the suggestion
    // follow: "[7] Ask the maker." The domain "svc" does not appear.
    const KSError detailed =
        KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
            "svc", 7, std::string("Key refused"), std::string("Ask the maker."));
    // Has a code but no reason, so there is no detail to show and status 10 falls back to the
    // common message.
    const KSError bare("svc", 7);
    struct Case {
        TRGeoQueryStatus status;
        KSError error;
        std::optional<std::string> message;
    };
    const std::vector<Case> cases = {
        {0, {}, placeText("Geocode_NoResult_MSG")},
        {1, {}, std::nullopt},
        {2, {}, placeText("Geocode_OverLimit_MSG")},
        {3, {}, placeText("Geocode_UnavailableError_MSG")},
        {4, {}, KSFormat(placeText("Geocode_No_API_Key_MSG"), TRSettingsDAO::nameOfSearchAPI(3))},
        {5, {}, placeText("Geocode_CommonError_MSG")},
        {11, {}, placeText("Geocode_CommonError_MSG")},
        {8, {}, placeText("Geocode_Directions_Err_FailedGeocodingAddress")},
        {10, detailed,
         KSFormat(placeText("Geocode_Error_DetailedFormat_MSG"), std::string("Key refused")) +
             "[7] Ask the maker."},
        {10, bare, placeText("Geocode_CommonError_MSG")},
        {12, {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRSearchPlaceViewController::messageForStatus(c.status, c.error, 3), c.message)
            << c.status;
}

// One screen runs both web services in turn. The second search has to replace the results of the
// first, or the list would hold more than three places.
TEST_F(SearchPlaceScreenTest, ACoordinateTextListsItsAddressedPlaceFirstAndSendsTheKeyword) {
    struct Case {
        int64_t service;
        std::string keyword;
        std::string path;
    };
    const std::vector<Case> cases = {
        {0, "30.5, 120.25", "/maps/api/place/nearbysearch/xml"},
        {3,
         "30.5\xEF\xBC\x8C"
         "120.25",
         "/v3/place/around"},
    };
    open();
    const double radius = expectedRadius();
    // Checks the map set-up, not the screen: a collapsed region would give a radius of 0, and
    // comparing it with the request would prove little.
    ASSERT_GT(radius, 2000);
    ASSERT_LT(radius, 50000);
    for (const auto& c : cases) {
        TRSettingsDAO::sharedDAO().setSearchAPI(c.service);
        // The server's record of targets grows over the whole test, so the count before the search
        // is kept. One more afterwards means that neither the coordinate place nor its address
        // look-up caused a second request to the server.
        const size_t before = server.requestTargets().size();
        search(c.keyword);
        EXPECT_EQ(titlesOf(place->resultList()),
                  (std::vector<std::string>{"30.500000, 120.250000", "Cafe One", "Cafe Two"}))
            << c.service;
        ASSERT_FALSE(place->resultList().empty());
        // The street comes from the scripted reverse look-up, which shows that the coordinate
        // place was given its address before the search ended.
        EXPECT_NE(place->resultList()[0]->subtitle().value_or("").find("Nanshan Road"),
                  std::string::npos)
            << place->resultList()[0]->subtitle().value_or("<none>");
        // The labels number the whole list from 1, so the coordinate place is 1 and the cafes move
        // to 2 and 3.
        std::vector<std::string> labels;
        for (const auto& result : place->resultList())
            labels.push_back(result->labelText().value_or(""));
        EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(place->status(), TRSearchPlaceViewController::TRSearchPlaceStatusResults);
        EXPECT_FALSE(shownAlert());

        auto targets = server.requestTargets();
        ASSERT_EQ(targets.size(), before + 1) << c.service;
        const std::string& sent = targets.back();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(sent.rfind(c.path, 0), 0u) << sent;
        EXPECT_NE(sent.find("30.5"), std::string::npos) << sent;
        EXPECT_NE(sent.find("120.25"), std::string::npos) << sent;
        EXPECT_NE(sent.find(KSFormat("radius=%.0f", radius)), std::string::npos) << sent;
        // Compares only the start of the keyword, so the way the comma and the blank are escaped
        // in the address does not matter.
        if (c.service == 0)
            EXPECT_NE(sent.find("keyword=30.5"), std::string::npos) << sent;
        // The map centre with its coordinate type, as the back end writes it.
        const std::string centre = c.service == 0
                                       ? "location=" + TRGoogleGeoQuery::queryStringOfCoordinate(
                                                           map->centerCoordinateWithType())
                                       : std::string("location=");
        // For service 0 the whole location value is compared. For service 3 the parameter only has
        // to be there, since its value may be written differently.
        EXPECT_NE(sent.find(centre), std::string::npos) << sent << " " << centre;
        // The expected title is built from the same radius as the request, so the range the user
        // reads and the range searched have to agree.
        EXPECT_EQ(
            place->lastBusyTitle(),
            KSFormat(
                placeText("Search_Progress_Panel_Range_Title"),
                *KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
                    float(radius), TRSettingsDAO::sharedDAO().distanceFormat(), true, 0)));
    }
}

// An empty message in a case means that no alert may appear. In the third case the server refuses
// the request, but the coordinate place is already listed, so the failure stays silent.
TEST_F(SearchPlaceScreenTest, FailedSearchesAlertOnlyWhenNothingIsListed) {
    struct Case {
        int64_t service;
        std::string keyword;
        std::string googleAnswer;
        std::string message;
    };
    const std::string invalid =
        "<PlaceSearchResponse><status>INVALID_REQUEST</status></PlaceSearchResponse>";
    const std::string none =
        "<PlaceSearchResponse><status>ZERO_RESULTS</status></PlaceSearchResponse>";
    const std::vector<Case> cases = {
        {0, "coffee", invalid, placeText("Geocode_CommonError_MSG")},
        {0, "coffee", none, placeText("Geocode_NoResult_MSG")},
        {0, "30.5, 120.25", invalid, ""},
        // The platform's geocoder: the scripted one finds nothing for a text.
        {1, "coffee", none, placeText("Geocode_NoResult_MSG")},
        {2, "coffee", none, placeText("Geocode_NoResult_MSG")},
    };
    open();
    for (const auto& c : cases) {
        TRSettingsDAO::sharedDAO().setSearchAPI(c.service);
        // Replaces the two cafes that SetUp put on this path.
        server.replayBody("/maps/api/place/nearbysearch/xml", c.googleAnswer);
        search(c.keyword);
        EXPECT_EQ(alertMessage(), c.message) << c.service << " " << c.keyword;
        // An alert left over from this case would be read as the answer of the next one.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
    // Without installed services the platform back end is "not available".
    platform::setGeoServicesForTesting(nullptr);
    TRSettingsDAO::sharedDAO().setSearchAPI(1);
    search("coffee");
    EXPECT_EQ(alertMessage(), placeText("Geocode_CommonError_MSG"));
    // With nothing to list the screen falls back to the suggestions and does not show an empty
    // result list.
    EXPECT_EQ(place->status(), TRSearchPlaceViewController::TRSearchPlaceStatusSuggestions);
}

// Shows the same three results twice. The first time they are new and go in as one import; the
// second time they are stored already, so only a change of visibility is written.
TEST_F(SearchPlaceScreenTest, ShowOnMapStoresTheResultsInOneImportAndEditsOnlyHiddenOnes) {
    open();
    search("30.5, 120.25");
    ASSERT_EQ(place->resultList().size(), 3u);
    {
        // The counters live in their own block, so they stop listening before the second half
        // makes its own.
        PostCounter imports(TRItemImportNotification);
        PostCounter edits(TRItemEditNotification);
        tapTool(TRSearchPlaceViewController::kShowOnMapToolViewID);
        EXPECT_EQ(imports.posts.size(), 1u);
        // Counts through showEdits, because an import also posts an edit of its category, which
        // asks nothing of the map.
        EXPECT_EQ(showEdits(edits), 0u);
        EXPECT_EQ(storedResults().size(), 3u);
        for (const auto& result : place->resultList()) {
            EXPECT_NE(result->itemID(), 0u);
            EXPECT_TRUE(result->isShowOnMap());
        }
    }
    // One of them hidden since: showing again writes only that one.
    auto hidden = place->resultList()[1];
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.updateShowOnMapOfItem(false, hidden, e);
    }));
    // The listed object is set to hidden as well as the stored record, so both agree before the
    // results are shown again.
    hidden->setShowOnMap(false);
    // Made after the item was hidden, so the preparation is not counted.
    PostCounter imports(TRItemImportNotification);
    PostCounter edits(TRItemEditNotification);
    place->showResultOnMap();
    EXPECT_TRUE(imports.posts.empty());
    // The plain count will do here: nothing is imported, so no edit of the category is mixed in.
    ASSERT_EQ(edits.posts.size(), 1u);
    const auto& info = edits.posts[0].userInfo;
    ASSERT_TRUE(info.count(TRNotificationKeyItemIDs));
    EXPECT_EQ(info.at(TRNotificationKeyItemIDs).indexSet(), platform::IndexSet{hidden->itemID()});
    ASSERT_TRUE(info.count(TRNotificationKeyMapOperation));
    EXPECT_EQ(info.at(TRNotificationKeyMapOperation).uint64Value(), TROnMapOperationShow);
}

// Runs the same steps on a phone and a tablet. They differ in when a result is stored: on a phone
// by the first pick, on a tablet by the end of the search.
TEST_F(SearchPlaceScreenTest, PickedResultsAreStoredOnceThenOnlyPannedTo) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        open(tablet);
        search("coffee");
        ASSERT_EQ(place->resultList().size(), 2u);
        // A tablet shows every result at once when the search ends.
        EXPECT_EQ(storedResults().size(), tablet ? 2u : 0u);
        auto picked = place->resultList()[0];
        {
            PostCounter imports(TRItemImportNotification);
            place->didPickResultAtRow(0);
            // On a tablet the search has stored this result already, so the pick has nothing left
            // to import.
            EXPECT_EQ(imports.posts.size(), tablet ? 0u : 1u);
        }
        EXPECT_NE(picked->itemID(), 0u);
        EXPECT_TRUE(picked->isShowOnMap());
        // Compares pointers: the map has to select the very object in the list, not a copy of it.
        EXPECT_EQ(map->selected, picked);
        // Already stored and shown: nothing written; no zoom-in at 15.
        map->zoomToDisplayLevelAnimated(16, false);
        const int32_t level = map->displayZoomLevel();
        PostCounter imports(TRItemImportNotification);
        PostCounter edits(TRItemEditNotification);
        // Emptied so that the check below can be met only by the second pick selecting the result
        // again.
        map->selected = nullptr;
        place->didPickResultAtRow(0);
        EXPECT_TRUE(imports.posts.empty());
        EXPECT_TRUE(edits.posts.empty());
        EXPECT_EQ(map->selected, picked);
        EXPECT_EQ(map->displayZoomLevel(), level);
        // The key operation clears the results, so the tablet round starts with an empty category.
        // The screen and its navigation are then released before open() makes new ones.
        place->onClickKeyOperation();
        place.reset();
        window->setRootViewController(nullptr);
        navigation.reset();
    }
}

// While an import writes the store on another thread, a picked result waits
// for the store's runner instead of writing into the import's transaction.
TEST_F(SearchPlaceScreenTest, APickWaitsForAWriterHoldingTheStore) {
    open();
    search("coffee");
    ASSERT_EQ(place->resultList().size(), 2u);
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    // Starts at a value that cannot pass. A 0 at the end therefore shows that the writer ran
    // through its check, not that it was skipped.
    size_t seenInsideWriter = 99;
    // Enters the store's update block and stays there for up to 40 waits of 25 ms, about a second,
    // while the main thread picks a result. It leaves early as soon as a result turns up.
    std::thread writer([&] {
        TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
            {
                std::lock_guard lock(mutex);
                entered = true;
            }
            changed.notify_all();
            // Give a pick that ignores the runner time to write in here.
            size_t count = 0;
            for (int i = 0; i < 40 && count == 0; ++i) {
                std::unique_lock lock(mutex);
                // Nobody signals in this phase, so the wait is a short sleep. Waking early does no
                // harm, as the loop simply looks again.
                changed.wait_for(lock, std::chrono::milliseconds(25));
                // Asks through the writer's own DAO, so a row written into its open transaction
                // would be seen.
                auto found = dao.subitemsOfItemIDShouldBeTypesWithDetail(4, {2}, false);
                count = found ? found->size() : 0;
            }
            seenInsideWriter = count;
            return true;
        });
    });
    {
        std::unique_lock lock(mutex);
        // The pick may start only once the writer is inside. Testing the flag in the wait also
        // covers a signal sent before this thread began to wait.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    place->didPickResultAtRow(0);
    // The join makes it sound to read seenInsideWriter without a lock. The pick has been stored by
    // then, as the count of 1 shows.
    writer.join();
    EXPECT_EQ(seenInsideWriter, 0u);
    EXPECT_EQ(storedResults().size(), 1u);
}

TEST_F(SearchPlaceScreenTest, ClearAndTypingDeleteEverySearchResultAndReopeningListsThem) {
    open();
    // Stored after the screen was opened, so it is in the store but not in the screen's list.
    const uint64_t unlisted = storeUnlisted("Earlier result");
    ASSERT_NE(unlisted, 0u);
    search("coffee");
    // The search itself cleared the earlier result.
    EXPECT_TRUE(storedResults().empty());
    tapTool(TRSearchPlaceViewController::kShowOnMapToolViewID);
    ASSERT_EQ(storedResults().size(), 2u);

    // A screen made afresh (the program started again) lists them.
    auto again = TRSearchPlaceViewController::initWithDefaultNib();
    // Asking for the view loads the screen, and the load reads the stored results. No search is
    // run on this instance.
    again->view();
    EXPECT_EQ(again->status(), TRSearchPlaceViewController::TRSearchPlaceStatusResults);
    EXPECT_EQ(titlesOf(again->resultList()), (std::vector<std::string>{"Cafe One", "Cafe Two"}));
    again.reset();

    // Now the store holds three results and the list two. Clearing has to empty the whole
    // category; deleting only what is listed would leave this one behind.
    storeUnlisted("Not listed");
    ASSERT_EQ(storedResults().size(), 3u);
    EXPECT_EQ(place->titleForKeyOperationButton(), placeText("Clear"));
    {
        PostCounter deletes(TRItemDeleteNotification);
        tapTool(TRBasicViewController::kKeyToolViewID);
        // One post covers all three deletions.
        EXPECT_EQ(deletes.posts.size(), 1u);
    }
    EXPECT_TRUE(storedResults().empty());
    EXPECT_TRUE(place->resultList().empty());
    EXPECT_EQ(place->status(), TRSearchPlaceViewController::TRSearchPlaceStatusEmptyKeyword);
    EXPECT_EQ(place->searchField()->text(), "");

    search("coffee");
    tapTool(TRSearchPlaceViewController::kShowOnMapToolViewID);
    storeUnlisted("Not listed");
    place->searchField()->setText("coffe");
    // The text is set and the change handler is called, as typing would do. The keyword is not
    // empty, so the status becomes suggestions, where Clear ended with the empty keyword.
    place->textFieldDidChangeText(*place->searchField());
    EXPECT_TRUE(storedResults().empty());
    EXPECT_TRUE(place->resultList().empty());
    EXPECT_EQ(place->status(), TRSearchPlaceViewController::TRSearchPlaceStatusSuggestions);
}

// Results changed by another screen through the store: an edit is read
// again, a deletion leaves the list.
TEST_F(SearchPlaceScreenTest, ResultsEditedOrDeletedElsewhereAreReadAgainOrDropped) {
    open();
    search("coffee");
    tapTool(TRSearchPlaceViewController::kShowOnMapToolViewID);
    ASSERT_EQ(storedResults().size(), 2u);
    // These copies keep the old objects alive after the list lets go of them, so the pointer
    // comparison below cannot be fooled by a reused address.
    const auto first = place->resultList()[0];
    const auto second = place->resultList()[1];
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        return dao.updateItemOfIDName(first->itemID(), std::string("Cafe Renamed"));
    }));
    // The post, not the write, is what tells the screen. The null first argument means that the
    // post does not come from this screen, which would ignore its own.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        nullptr, platform::IndexSet{first->itemID()}, nullptr, TROnMapOperationReload);
    EXPECT_EQ(titlesOf(place->resultList()),
              (std::vector<std::string>{"Cafe Renamed", "Cafe Two"}));
    // The result has been read from the store as a new object; the old one was not changed in
    // place.
    EXPECT_NE(place->resultList()[0], first);

    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(second, e); }));
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        nullptr, platform::IndexSet{second->itemID()}, platform::IndexSet{second->itemID()});
    EXPECT_EQ(titlesOf(place->resultList()), (std::vector<std::string>{"Cafe Renamed"}));
    // Lets the table catch up with the list before its rows are counted.
    driver->settle();
    // The results section.
    EXPECT_EQ(place->tableView()->numberOfRowsInSection(2), 1);
}

// The screen's own posts are no news to it, and once it is popped and
// released posts reach nothing.
TEST_F(SearchPlaceScreenTest, OwnPostsAreIgnoredAndPostsAfterTheScreenIsGoneReachNothing) {
    open();
    search("coffee");
    tapTool(TRSearchPlaceViewController::kShowOnMapToolViewID);
    ASSERT_EQ(storedResults().size(), 2u);
    // Kept as a number, because the result list is out of reach once the screen is gone.
    const uint64_t firstID = place->resultList()[0]->itemID();
    place->postNotificationForDidDeleteItemOfIDsShownItemOfIDs(platform::IndexSet{firstID},
                                                               platform::IndexSet{firstID});
    // The post names a listed result, yet the list stays at two, because the screen itself is the
    // sender.
    EXPECT_EQ(place->resultList().size(), 2u);

    // Does not keep the screen alive, so it can tell whether something else still does after the
    // pop and the release of the fixture's reference.
    std::weak_ptr<TRSearchPlaceViewController> gone = place;
    navigation->popViewControllerAnimated(false);
    driver->advance(1);
    place.reset();
    driver->settle();
    // Has to hold before the posts below mean anything: a screen still alive would simply handle
    // them.
    ASSERT_TRUE(gone.expired());
    // No check follows the posts. An observer left behind would be called for a destroyed screen,
    // so getting to the end undisturbed is the result.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        nullptr, platform::IndexSet{firstID}, nullptr, TROnMapOperationReload);
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        nullptr, platform::IndexSet{firstID}, platform::IndexSet{firstID});
    driver->settle();
}

// Focused results are highlighted for one second of the screen's clock.
TEST_F(SearchPlaceScreenTest, FocusedResultsAreHighlightedForOneSecond) {
    open();
    search("coffee");
    ASSERT_EQ(place->resultList().size(), 2u);
    // Reads both result rows from the table. A row without a cell counts as not highlighted.
    const auto highlighted = [&] {
        std::vector<bool> rows;
        for (int64_t row = 0; row < 2; ++row) {
            // The results section.
            auto cell = place->tableView()->cellForRowAtIndexPath(platform::IndexPath{2, row});
            rows.push_back(cell && cell->isHighlighted());
        }
        return rows;
    };
    place->focusItems({place->resultList()[1]});
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, true}));
    // The two steps land on either side of the limit: 0.9 s is still inside the second, 1.1 s is
    // past it.
    driver->advance(0.9);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, true}));
    driver->advance(0.2);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false}));
}

TEST_F(SearchPlaceScreenTest, CancelKeepsTheCoordinatePlacesAndIgnoresTheLateAnswer) {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool release = false;
    // Holds the answer back on the server's side until the test sets release. The wait gives up
    // the mutex, so the test can read asked and set release meanwhile, and the 10 s limit keeps
    // the server from waiting for ever.
    server.replayWith("/maps/api/place/nearbysearch/xml", [&](const HTTPRequest&) {
        std::unique_lock lock(mutex);
        asked = true;
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        HTTPAnswer answer;
        answer.body = kTwoCafes;
        return answer;
    });
    open();
    place->searchField()->setText("30.5, 120.25");
    place->textFieldShouldReturn(*place->searchField());
    // The request has to have reached the server before the cancel, so that the search is stopped
    // with an answer still to come.
    ASSERT_TRUE(driveUntil([&] {
        std::lock_guard lock(mutex);
        return asked;
    }));
    cancelSearch();
    EXPECT_TRUE(place->isCanceled());
    EXPECT_FALSE(place->isSearching());
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Gives the late answer 1.5 s of screen time and at least 0.3 s of real time to arrive.
    // Checking at once would pass even if the cafes were added afterwards.
    for (int i = 0; i < 30; ++i) {
        driver->advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(titlesOf(place->resultList()), (std::vector<std::string>{"30.500000, 120.250000"}));
    EXPECT_EQ(place->status(), TRSearchPlaceViewController::TRSearchPlaceStatusResults);
    EXPECT_FALSE(shownAlert());
}

TEST_F(SearchPlaceScreenTest, AnAddressLookUpThatNeverAnswersEndsInTimeWithoutASubtitle) {
    geo->setGeocodeScript([](const platform::ScriptedGeoServices::GeocodeCall& call) {
        platform::ScriptedGeoServices::GeocodeAnswer answer;
        // Holds back reverse look-ups only. The nearby search goes through the server and still
        // brings its cafes.
        answer.hold = call.reverse;
        if (call.reverse) {
            platform::GeoPlacemark late;
            late.location = {30.5, 120.25};
            late.thoroughfare = "Late Road";
            answer.placemarks.push_back(late);
        }
        return answer;
    });
    open();
    // Keeps the wait for an address far below the limit of driveUntil, so search() sees the end of
    // the search.
    place->setAddressLookupWait(0.3);
    search("30.5, 120.25");
    ASSERT_EQ(titlesOf(place->resultList()),
              (std::vector<std::string>{"30.500000, 120.250000", "Cafe One", "Cafe Two"}));
    // The answers come after the search has ended. The rounds below give them a second of screen
    // time, and the subtitle must still be empty, so "Late Road" was dropped.
    geo->releaseHeldAnswers();
    for (int i = 0; i < 20; ++i) {
        driver->advance(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(place->resultList()[0]->subtitle().value_or(""), "");
}

TEST_F(SearchPlaceScreenTest, RecentsAndTheCategoryRow) {
    open();
    // Each search leaves its keyword among the recents, the latest first, which is why "beta" is
    // expected on top.
    search("alpha");
    search("beta");
    place->onClickKeyOperation();
    // An empty keyword lists the recents without filtering them.
    place->setKeyword(std::string());
    auto* table = place->tableView();
    ASSERT_TRUE(table);
    struct Case {
        int64_t service;
        int64_t categoryRows;
    };
    // Section 0 holds the category row. It is there for the two web services, 0 and 3, and not for
    // services 1 and 2.
    for (const Case& c : std::vector<Case>{{0, 1}, {3, 1}, {1, 0}, {2, 0}}) {
        TRSettingsDAO::sharedDAO().setSearchAPI(c.service);
        EXPECT_EQ(place->tableViewNumberOfRowsInSection(*table, 0), c.categoryRows) << c.service;
    }
    TRSettingsDAO::sharedDAO().setSearchAPI(0);
    // With a keyword the row goes away even for service 0, so the service alone does not decide.
    place->setKeyword(std::string("a"));
    EXPECT_EQ(place->tableViewNumberOfRowsInSection(*table, 0), 0) << "status 2";
    place->setKeyword(std::string());
    table->reloadData();
    driver->settle();
    ASSERT_EQ(place->suggestList().size(), 2u);
    EXPECT_EQ(place->suggestList()[0]->title(), "beta");

    // Section 1 holds the recents, so row 0 is "beta". The cell is asked for through the data
    // source method, which does not depend on the row being on screen.
    auto cell = std::dynamic_pointer_cast<TRItemCell>(
        place->tableViewCellForRowAtIndexPath(*table, {1, 0}));
    ASSERT_TRUE(cell);
    place->cellDidTapAccessory(*cell);
    ASSERT_EQ(place->suggestList().size(), 1u);
    EXPECT_EQ(place->suggestList()[0]->title(), "alpha");
    // Reads the recents from the store too, since a tap that only shortened the list on screen
    // would pass the checks above.
    std::vector<std::string> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        for (const auto& item : dao.suggestionsForSearchPlacesMatchKeyword(""))
            stored.push_back(item->title().value_or(""));
    });
    EXPECT_EQ(stored, std::vector<std::string>{"alpha"});
}
