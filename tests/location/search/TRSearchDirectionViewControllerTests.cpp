// The directions screen: the locations and recents of a route search, the
// routes of the web services on a loopback server and of the scripted
// platform service, their colours, storing a picked route, the messages of
// failed searches, and the conditions: via-point rows, suggestions and the
// sources behind the bookmark button.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "browser/cells/TRItemCell.h"
#include "browser/screen/TRUserItemViewController.h"
#include "location/GeoQueryTestSupport.h"
#include "location/directions/TRSearchFieldConditions.h"
#include "location/query/TRAppleGeoQuery.h"
#include "location/search/TRContactAddressPickerViewController.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRLocationFix.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Paths.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertView.h"
#include "uikit/panel/TRProgressPanel.h"
#include "uikit/screen/TRScreenTestSupport.h"

using namespace tervio::test;

namespace {

// Expected messages are looked up by key in the app's own strings, so rewording a text doesn't
// break the tests.
std::string directionText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// One Google route; the warning when given.
std::string googleRoute(const std::string& summary, const std::string& warning = "") {
    // One leg with one driving step. Without a warning the element is left out altogether, so the
    // parsed route has none rather than an empty one.
    return "<route><summary>" + summary + "</summary>" +
           (warning.empty() ? "" : "<warning>" + warning + "</warning>") + R"(
  <leg><step><travel_mode>DRIVING</travel_mode>
    <start_location><lat>47.6000000</lat><lng>9.8800000</lng></start_location>
    <polyline><points>_{oaH_uh{@gEgE</points></polyline>
    <duration><value>20</value></duration><distance><value>134</value></distance></step>
   <end_location><lat>47.6010000</lat><lng>9.8810000</lng></end_location></leg></route>)";
}

// Without routes this gives a bare status, which is what the failure cases send.
std::string googleAnswer(const std::string& status, const std::string& routes = "") {
    return "<DirectionsResponse><status>" + status + "</status>" + routes + "</DirectionsResponse>";
}

// Runs the screen against a real user data store, a loopback server that answers for the web
// services and a map that records what it is told to select. The store, the settings and the
// server's answer have to be in place before a screen is created, since the screen reads stored
// routes as it is initialised.
class SearchDirectionScreenTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRSettingsDAO::resetSharedDAOForTesting();
        // The reference is taken after the reset, so it belongs to the settings object this test
        // works with.
        auto& settings = TRSettingsDAO::sharedDAO();
        settings.setUseRegionDetectType(2);
        settings.setGoogleSearchAPIKey(std::string("test-key"));
        settings.setSearchAPI(0);
        // A fixed language keeps the texts looked up by the tests and by the screen the same on
        // any machine.
        platform::setPreferredLanguages(std::vector<std::string>{"en"});
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("7"));
        KSError error;
        // A fatal failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
        TRGeoQueryBindSearchTextFieldConditions();
        server.becomeEveryService();
        // The usual answer: three routes under the path of the Google service. A test that needs
        // another answer calls replayBody() again for the same path.
        server.replayBody("/maps/api/directions/xml",
                          googleAnswer("OK", googleRoute("First") + googleRoute("Second") +
                                                 googleRoute("Third")));
        map = map_test::makeRecordingMap(mapScreen, true);
    }
    void TearDown() override {
        // A test that failed halfway may leave a search running. It is cancelled the way the user
        // would do it, through the progress panel's cancel button, before the screen is released;
        // the panel made here serves just as the argument.
        if (directions && directions->isSearching()) {
            TRProgressPanel panel("", std::nullopt, true);
            directions->progressPanelDidClickCancel(panel);
        }
        directions.reset();
        // Some tests never make a window. Where there is one it holds the navigation as its root,
        // so it has to let go before the reset below can release it.
        if (window)
            window->setRootViewController(nullptr);
        navigation.reset();
        TRScreenTest::TearDown();
        // The global main map manager is unset before the fixture gives up its own pointer, so
        // that no later code reaches this test's map through it.
        TRMapViewManager::setMainMapViewManager(nullptr);
        map.reset();
        platform::setGeoServicesForTesting(nullptr);
        // Blocks still waiting on the main loop run here, while the user data store exists. After
        // destorySharedDAO() below they would find none.
        platform::RunLoop::drainMain();
        // Cleared here as well as in the test that sets it, in case that test ended before its own
        // clearing line.
        TRUserDataDAO::setCommitInterruptionForTesting({});
        TRUserDataDAO::destorySharedDAO();
        platform::setPreferredLanguages(std::nullopt);
        // Default endpoints take the place of the loopback ones, which would otherwise outlast the
        // server in later tests.
        TRGeoQuerySetEndpoints(TRGeoQueryEndpoints());
        TRSettingsDAO::resetSharedDAOForTesting();
    }
    // The screen pushed on a navigation over a plain root, as the main
    // screen shows it, on a phone or a tablet.
    void open(bool tablet = false) {
        // The window and navigation are made anew on each call, but an existing directions screen
        // is pushed again with its fields and results. Tests call open() repeatedly to bring back
        // a screen that hid itself; to get a fresh one they reset the pointer first.
        makeWindow(tablet ? platform::Size{1024, 768} : platform::Size{390, 844}, tablet);
        navigation = std::make_shared<platform::NavigationController>(screen);
        window->setRootViewController(navigation);
        driver->settle();
        if (!directions)
            directions = TRSearchDirectionViewController::initWithDefaultNib();
        screen->pushViewControllerAnimated(directions, false);
        // A full second covers the screen's appearance, so the callers find it loaded and at rest.
        driver->advance(1);
    }
    // The map learns the user's position.
    std::shared_ptr<TRMapCurrentPositionAnnotation> locate() {
        // Feeds the map one fix and returns the marker it made. Tests compare fields and
        // suggestions with this very object, and take the position as known from here on.
        TRLocationFix fix;
        fix.coordinate = {47.6, 9.88};
        fix.horizontalAccuracy = 5;
        map->updateUserLocation(fix);
        auto marker = map->currentUserPositionAnnotation();
        EXPECT_TRUE(marker && marker->isOn());
        return marker;
    }
    // Waits for work that runs partly on the screen's clock and partly on real threads. Each round
    // advances the driver by 0.02 s and sleeps 10 ms, so the limit of 1000 rounds is 20 s of
    // driver time and at least 10 s of real time. The condition is evaluated once more for the
    // return value, so it must bear being called again after it has become true.
    bool driveUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 1000 && !condition(); ++i) {
            driver->advance(0.02);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    // Return in the destination field starts the search. The wait ends when the screen no longer
    // says it is searching, which is also the case at once if the search was never started.
    void search() {
        directions->textFieldShouldReturn(*directions->endField());
        ASSERT_TRUE(driveUntil([&] { return !directions->isSearching(); }));
        driver->settle();
    }
    // Picking stores the route while a busy screen is up, so the store and the map may be checked
    // only after that has gone.
    void pickRoute(size_t index) {
        directions->pickRouteAtIndex(index);
        ASSERT_TRUE(driveUntil([&] { return !directions->isShowingBusyScreen(); }));
        driver->settle();
    }
    // Gives an empty text when no alert is shown, so comparing with an expected message also fails
    // when the alert is missing.
    static std::string alertMessage() {
        auto alert = shownAlert();
        return alert ? alert->alertMessage().value_or("") : std::string();
    }
    static std::vector<std::shared_ptr<TRItem>> storedRoutes() {
        std::vector<std::shared_ptr<TRItem>> stored;
        // The list is copied out inside the block, where the DAO may be used. If the query gives
        // no result the list stays empty, just as for a store without routes.
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            if (auto found =
                    dao.subitemsOfItemIDShouldBeTypesWithDetail(4, platform::IndexSet{20}, false))
                stored = *found;
        });
        return stored;
    }
    static std::vector<std::string> titlesOf(const std::vector<std::shared_ptr<TRItem>>& items) {
        std::vector<std::string> titles;
        for (const auto& item : items)
            titles.push_back(item->title().value_or("<none>"));
        return titles;
    }
    static std::shared_ptr<TRUserPlacemark> storedPlace(const std::string& title) {
        // Places made here share one coordinate and differ by title and item ID. The object
        // returned is the one handed to the store, so a caller can compare its itemID with items
        // read back later.
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.61, 9.89},
                                                       TRCoordinateTypeReal, TRAnnotationType(0));
        place->setTitle(title);
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
        }));
        return place;
    }
    // Sets the text and then reports the change by hand, as the screen looks for suggestions in
    // that callback.
    void type(TRSearchTextField& field, const std::string& text) {
        field.setText(text);
        directions->textFieldDidChangeText(field);
    }

    // Members are destroyed in reverse order, so the network restriction declared first is still
    // in force while the server shuts down, and the map goes before the screen it was made for.
    LoopbackOnlyNetwork network;
    ReplayServer server;
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    std::shared_ptr<platform::NavigationController> navigation;
    // Kept between calls of open(), which reuses it when set.
    std::shared_ptr<TRSearchDirectionViewController> directions;
};

} // namespace

// ---- Rows ----

TEST(SearchDirectionPassbyRow, LaysOutCloseButtonBoxAndField) {
    // In a row of 300 by 40 the close button ends at 35, the box runs from 39 to 291 and the field
    // from 46 to 286. The field thus lies inside the box, 7 points in from the left, 5 from the
    // right and 1 from the top and bottom.
    auto row = TRSearchDirectionPassbyConditionRow::initWithFrameInputAccessoryViewDelegate(
        platform::Rect{0, 0, 300, 40}, nullptr, nullptr);
    row->layoutSubviews();
    EXPECT_EQ(row->closeButton()->frame(), (platform::Rect{5, 5, 30, 30}));
    EXPECT_EQ(row->backgroundImageView()->frame(), (platform::Rect{39, 5, 252, 30}));
    EXPECT_EQ(row->inputField()->frame(), (platform::Rect{46, 6, 240, 28}));
    EXPECT_EQ(row->inputField()->returnKeyType(), platform::ReturnKeyType::Route);
}

TEST_F(SearchDirectionScreenTest, AddButtonStopsAtThreeRowsAndTheItemMenuAddsAFourth) {
    open();
    auto& add = *directions->buttonAddWaypoint();
    // Bottom edge of the start row. Via rows are stacked from here, each 40 high, with the
    // destination row below them.
    const double start = directions->startRow()->frame().maxY();
    for (int i = 0; i < 3; ++i) {
        // Checked before each click, so the button has to be enabled with 0, 1 and 2 rows and is
        // disabled once the third is in.
        EXPECT_TRUE(add.isEnabled()) << i;
        directions->clickAddWayPoint(add);
    }
    driver->advance(1);
    EXPECT_EQ(directions->countOfPassbyConditions(), 3u);
    EXPECT_FALSE(add.isEnabled());
    EXPECT_EQ(directions->endRow()->frame().y, start + 3 * 40);
    // Three via rows, the destination row of 40 and a margin of 5 beneath it.
    EXPECT_EQ(directions->conditionsRowHeight(), start + 3 * 40 + 40 + 5);

    directions->searchRowDidClickRemove(*directions->passbyRowViews()[1]);
    driver->advance(1);
    EXPECT_EQ(directions->countOfPassbyConditions(), 2u);
    EXPECT_TRUE(add.isEnabled());
    // With the middle row gone, the third moves up from start + 80 to start + 40, and the
    // destination follows to start + 80.
    EXPECT_EQ(directions->passbyRowViews()[1]->frame().y, start + 40);
    EXPECT_EQ(directions->endRow()->frame().y, start + 2 * 40);

    directions->clickAddWayPoint(add);
    driver->advance(1);
    EXPECT_TRUE(directions->passbyRowViews().back()->inputField()->isFirstResponder());
    // The limit of three belongs to the button. This call, the path of the item menu, adds a row
    // even when three are there, and the button stays disabled at four.
    directions->addPassbyAnnotation(platform::Value(std::string("Fourth")));
    driver->advance(1);
    EXPECT_EQ(directions->countOfPassbyConditions(), 4u);
    EXPECT_FALSE(add.isEnabled());
    EXPECT_EQ(directions->passbyRowViews().back()->inputField()->text(), "Fourth");
    EXPECT_TRUE(directions->passbyRowViews().back()->inputField()->isFirstResponder());
}

// ---- Route search ----

TEST_F(SearchDirectionScreenTest, SendsStartDestinationAndFilledViaPointsAndKeepsTheirTexts) {
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    // The empty via point gets a row on the screen but must appear neither in the request nor
    // among the recents.
    for (const char* via : {"Charlie", "", "Echo"})
        directions->addPassbyAnnotation(platform::Value(std::string(via)));
    search();
    ASSERT_FALSE(server.requestTargets().empty());
    // rfind() with position 0 matches only at the very start, so this is a prefix test; whatever
    // parameters follow the mode are left open. The via points are joined by an encoded "|".
    EXPECT_EQ(server.requestTargets().back().rfind(
                  "/maps/api/directions/xml?origin=Alpha&destination=Bravo&waypoints=Charlie%7CEcho"
                  "&mode=driving",
                  0),
              0u)
        << server.requestTargets().back();

    // Recents newest first: destination, start, then the via points backwards.
    std::vector<std::shared_ptr<TRItem>> recents;
    TRUserDataDAO::queryWithBlock(
        [&](TRUserDataDAO& dao) { recents = dao.suggestionsForSearchPlacesMatchKeyword(""); });
    EXPECT_EQ(titlesOf(recents), (std::vector<std::string>{"Bravo", "Alpha", "Echo", "Charlie"}));

    // Routes coloured by their place in the answer.
    const auto& routes = directions->resultRoutes();
    ASSERT_EQ(routes.size(), 3u);
    auto& settings = TRSettingsDAO::sharedDAO();
    for (size_t i = 0; i < routes.size(); ++i) {
        EXPECT_EQ(routes[i]->lineColor(), settings.directionRouteColorOfIndex(i)) << i;
        EXPECT_EQ(routes[i]->lineWidth(), settings.directionRouteDefaultWidth()) << i;
    }
    // Guards the loop above: if the settings gave the same colour for both indices, it would pass
    // without showing that the place in the answer matters.
    EXPECT_NE(routes[0]->lineColor(), routes[1]->lineColor());
    // A search only lists its routes; storing waits until one is picked.
    EXPECT_TRUE(storedRoutes().empty());
    EXPECT_EQ(directions->titleForKeyOperationButton(), directionText("Clear"));
}

TEST_F(SearchDirectionScreenTest, AnInvalidEndNeverReachesTheServiceAndTakesTheKeyboard) {
    open();
    directions->startField()->setText("Alpha");
    // With the destination still empty, Return in the start field moves the keyboard there instead
    // of searching.
    directions->textFieldShouldReturn(*directions->startField());
    EXPECT_TRUE(directions->endField()->isFirstResponder());
    // Starting the search directly must be refused as well, so the check can't rest on the
    // handling of the Return key alone.
    directions->startSearchRoute();
    EXPECT_FALSE(directions->isSearching());
    EXPECT_TRUE(server.requestTargets().empty());
}

TEST_F(SearchDirectionScreenTest, APickedRouteIsStoredOnceAndItsWarningShownOnce) {
    // Takes the place of the three routes from SetUp(), because the first route here needs a
    // warning.
    server.replayBody(
        "/maps/api/directions/xml",
        googleAnswer("OK", googleRoute("Toll road", "Tolls ahead") + googleRoute("B")));
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    search();
    ASSERT_EQ(directions->resultRoutes().size(), 2u);
    // A pointer of our own, so that the route can still be compared after the screen has been
    // released and its list rebuilt.
    auto route = directions->resultRoutes()[0];

    pickRoute(0);
    EXPECT_EQ(alertMessage(), "Tolls ahead");
    // The warning is taken away so that the later check for no visible alert can tell whether
    // picking the route again shows it once more.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    driver->settle();
    ASSERT_EQ(storedRoutes().size(), 1u);
    EXPECT_TRUE(route->isInDB());
    EXPECT_TRUE(route->isShowOnMap());
    EXPECT_EQ(map->selected, route);

    // The screen hid on the phone; shown again, the same route only pans.
    open();
    // The route is already in the store, so the count stays at 1 and no second warning appears.
    pickRoute(0);
    EXPECT_EQ(storedRoutes().size(), 1u);
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());

    // A restart lists the stored route again; a changed condition deletes it.
    directions.reset();
    // The new screen is not shown at all: its list comes from the store on initialisation. Of the
    // two routes found, just the picked one was stored, so one comes back.
    directions = TRSearchDirectionViewController::initWithDefaultNib();
    ASSERT_EQ(directions->resultRoutes().size(), 1u);
    EXPECT_EQ(directions->resultRoutes()[0]->itemID(), route->itemID());
    // Stored results belong to the conditions they were found with, so changing the start removes
    // them from the store as well as from the list.
    directions->setStartAnnotation(platform::Value(std::string("Other")));
    EXPECT_TRUE(storedRoutes().empty());
    EXPECT_TRUE(directions->resultRoutes().empty());
}

TEST_F(SearchDirectionScreenTest, AStoreFailureShowsTheErrorAndLeavesTheRouteListedNotShown) {
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    search();
    ASSERT_EQ(directions->resultRoutes().size(), 3u);
    auto route = directions->resultRoutes()[1];
    // Makes the commit of the store fail, so the pick gets as far as writing and then has to be
    // undone.
    TRUserDataDAO::setCommitInterruptionForTesting([] { return true; });
    pickRoute(1);
    // Lifted straight after the pick, so that nothing later in the test fails for this reason.
    TRUserDataDAO::setCommitInterruptionForTesting({});
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->alertTitle(), directionText("Common_Error_TT"));
    EXPECT_EQ(alert->alertMessage(), directionText("Common_Error_MSG"));
    EXPECT_EQ(directions->resultRoutes().size(), 3u);
    // The route must not be marked as shown, nor selected on the map, when its storing failed. It
    // stays in the list, so it can be picked again.
    EXPECT_FALSE(route->isShowOnMap());
    EXPECT_FALSE(map->selected);
}

// Routes listed by the screen and changed by another screen through the
// store: an edit is read again, a deletion leaves the list; the screen's own
// posts change nothing.
TEST_F(SearchDirectionScreenTest, RoutesEditedOrDeletedElsewhereAreReadAgainOrDropped) {
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    search();
    ASSERT_EQ(directions->resultRoutes().size(), 3u);
    pickRoute(0);
    // Picking hides the screen on a phone, so it is shown again before the next pick. Two routes
    // end up stored and the third stays unstored.
    open();
    pickRoute(1);
    open();
    ASSERT_EQ(storedRoutes().size(), 2u);
    // Copies of the pointers, not references into the list. They keep the old objects for
    // comparison once the list has replaced or dropped them.
    const auto first = directions->resultRoutes()[0];
    const auto second = directions->resultRoutes()[1];
    const auto third = directions->resultRoutes()[2];
    // The item a route row shows.
    const auto routeRowItem = [&](int64_t row) -> std::shared_ptr<TRItem> {
        // Settling first lets a pending reload of the table finish, so the cell belongs to the
        // present list. A row without a cell gives null.
        driver->settle();
        auto cell =
            std::dynamic_pointer_cast<TRItemCell>(directions->tableView()->cellForRowAtIndexPath(
                platform::IndexPath{TRSearchDirectionViewController::kRoutesSection, row}));
        return cell ? cell->item() : nullptr;
    };
    ASSERT_EQ(routeRowItem(0), first);

    // Writes the new name to the store behind the screen's back. The screen learns of it only from
    // the post that follows, whose null sender marks it as coming from elsewhere.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& dao, KSError*) {
        return dao.updateItemOfIDName(first->itemID(), std::string("Lakeside loop"));
    }));
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        nullptr, platform::IndexSet{first->itemID()}, nullptr, TROnMapOperationReload);
    const auto reread = directions->resultRoutes()[0];
    // Another object with the same ID shows that the route was read from the store again. The
    // number of steps shows that the whole route was loaded and not just its title.
    EXPECT_NE(reread, first);
    EXPECT_EQ(reread->itemID(), first->itemID());
    EXPECT_EQ(reread->title(), "Lakeside loop");
    EXPECT_EQ(reread->steps().size(), first->steps().size());
    EXPECT_EQ(routeRowItem(0), reread);

    // The screen's own post of a deletion is no news to it.
    directions->postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        platform::IndexSet{second->itemID()}, platform::IndexSet{second->itemID()});
    // The store still holds the second route at this point. Had the screen acted on its own post,
    // the list would be down to two.
    EXPECT_EQ(directions->resultRoutes().size(), 3u);

    // Now the route is really deleted, and the same news arrives with a null sender.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(
        nullptr, [&](TRUserDataDAO& dao, KSError* e) { return dao.deleteItem(second, e); }));
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        nullptr, platform::IndexSet{second->itemID()}, platform::IndexSet{second->itemID()});
    ASSERT_EQ(directions->resultRoutes().size(), 2u);
    // Dropping one route must leave the other objects as they are: the edited route isn't read a
    // third time, and the unstored one moves up to row 1.
    EXPECT_EQ(directions->resultRoutes()[0], reread);
    EXPECT_EQ(directions->resultRoutes()[1], third);
    EXPECT_EQ(directions->tableView()->numberOfRowsInSection(
                  TRSearchDirectionViewController::kRoutesSection),
              2);
    EXPECT_EQ(routeRowItem(1), third);
    EXPECT_EQ(storedRoutes().size(), 1u);

    // The route never stored stays listed, and "Clear" is still offered.
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        nullptr, platform::IndexSet{reread->itemID()}, platform::IndexSet{});
    // The post alone takes the route off the list; the store isn't touched in this step. Item ID 0
    // marks the remaining route as never stored, so no post can name it.
    ASSERT_EQ(directions->resultRoutes().size(), 1u);
    EXPECT_EQ(directions->resultRoutes()[0]->itemID(), 0u);
    EXPECT_EQ(directions->titleForKeyOperationButton(), directionText("Clear"));
}

// A screen popped and released hears no more posts: edits and deletes of
// the routes it listed reach nothing.
TEST_F(SearchDirectionScreenTest, PostsAfterTheScreenIsGoneReachNothing) {
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    search();
    ASSERT_FALSE(directions->resultRoutes().empty());
    pickRoute(0);
    // Shown again after the pick hid it, so the screen is alive and listing the stored route when
    // it is popped below.
    open();
    const uint64_t routeID = directions->resultRoutes()[0]->itemID();
    ASSERT_NE(routeID, 0u);
    // A weak pointer tells whether the screen is really gone without keeping it alive itself.
    std::weak_ptr<TRSearchDirectionViewController> gone = directions;
    navigation->popViewControllerAnimated(false);
    driver->advance(1);
    // The pop releases the navigation's hold and this line the fixture's. If the pointer below had
    // not expired, something such as an observer registration would still own the screen.
    directions.reset();
    driver->settle();
    ASSERT_TRUE(gone.expired());
    // Nothing is compared after these posts: the test holds if both are delivered, and the loop
    // settles, without reaching the released screen.
    TRDataChangeNotifications::postNotificationForDidEditItemOfIDsKeyItemOnMapOperation(
        nullptr, platform::IndexSet{routeID}, nullptr, TROnMapOperationReload);
    TRDataChangeNotifications::postNotificationForDidDeleteItemOfIDsShownItemOfIDs(
        nullptr, platform::IndexSet{routeID}, platform::IndexSet{routeID});
    driver->settle();
}

// Shown as a child screen, the conditions slide down from above; hidden,
// they slide up out of sight.
TEST_F(SearchDirectionScreenTest, TheConditionsSlideInFromAboveAndOutUpwards) {
    makeWindow(platform::Size{390, 844}, false);
    directions = TRSearchDirectionViewController::initWithDefaultNib();
    screen->showChildViewControllerAnimatedCompletion(directions, true, nullptr);
    const auto& bar = directions->searchBar();
    ASSERT_TRUE(bar);
    const double height = bar->bounds().height;
    // With a height of 0 the hidden and the shown position would be the same, and the comparisons
    // below would say nothing.
    ASSERT_GT(height, 0);
    // The presentation transform is what is on screen at this moment of the animation. The bar
    // starts exactly its own height above its place.
    EXPECT_EQ(bar->presentationTransform().ty, -height);
    driver->advance(0.1);
    // After 0.1 s the bar has to be strictly between the two ends, which tells a running animation
    // from a jump. After 0.3 s it rests at the identity.
    EXPECT_GT(bar->presentationTransform().ty, -height);
    EXPECT_LT(bar->presentationTransform().ty, 0);
    driver->advance(0.2);
    EXPECT_EQ(bar->presentationTransform(), platform::AffineTransform());

    screen->hideChildViewControllerAnimatedCompletion(directions, true, nullptr);
    driver->advance(0.1);
    EXPECT_LT(bar->presentationTransform().ty, 0);
    EXPECT_GT(bar->presentationTransform().ty, -height);
    driver->advance(0.2);
    // Reads the transform set on the bar rather than the one being animated: out of sight is where
    // it has to stay.
    EXPECT_EQ(bar->transform().ty, -height);
}

// Focused routes are highlighted for one second of the screen's clock.
TEST_F(SearchDirectionScreenTest, FocusedRoutesAreHighlightedForOneSecond) {
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    search();
    ASSERT_EQ(directions->resultRoutes().size(), 3u);
    const auto highlighted = [&] {
        std::vector<bool> rows;
        for (int64_t row = 0; row < 3; ++row) {
            auto cell = directions->tableView()->cellForRowAtIndexPath(
                platform::IndexPath{TRSearchDirectionViewController::kRoutesSection, row});
            // A row without a cell counts as not highlighted, so a missing row fails the checks
            // that expect true.
            rows.push_back(cell && cell->isHighlighted());
        }
        return rows;
    };
    const auto& routes = directions->resultRoutes();
    // Given in the order third, first, yet the result depends only on which rows they are: {true,
    // false, true}.
    directions->focusItems({routes[2], routes[0]});
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, true}));
    driver->advance(0.9);
    EXPECT_EQ(highlighted(), (std::vector<bool>{true, false, true}));
    // 0.9 s and 0.2 s make 1.1 s, just past the one second; the check before it stood just short
    // of it.
    driver->advance(0.2);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false}));

    // Asked before the screen shows again: highlighted as it appears.
    screen->popViewControllerAnimated(false);
    driver->advance(1);
    // Set while the screen is off the navigation, so there is nothing to highlight yet and the
    // request has to wait.
    directions->setFocusItemsWhenAppear({routes[1]});
    screen->pushViewControllerAnimated(directions, false);
    driver->advance(0.5);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, true, false}));
    // The request is used up by the appearance, so showing the screen another time would not
    // highlight the row again.
    EXPECT_TRUE(directions->focusItemsWhenAppear().empty());
    // 1.1 s since the push. The second is counted from the appearance, not from the moment the
    // request was made.
    driver->advance(0.6);
    EXPECT_EQ(highlighted(), (std::vector<bool>{false, false, false}));
}

// A phone hides the screen once a route is picked and pushes the item
// browser; a tablet keeps the screen and opens the browser in a popover at
// the field's bookmark button.
TEST_F(SearchDirectionScreenTest, PhoneAndTabletBranches) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // Shown inside the map screen, as the main screen shows it.
        makeWindow(tablet ? platform::Size{1024, 768} : platform::Size{390, 844}, tablet);
        directions = TRSearchDirectionViewController::initWithDefaultNib();
        // Adds the screen as a child of the map screen instead of pushing it. Hiding then shows in
        // the parent pointer, which the checks below read.
        const auto showInside = [&] {
            screen->showChildViewControllerAnimatedCompletion(directions, false, nullptr);
            driver->advance(1);
            ASSERT_EQ(directions->parentViewController(), screen.get());
        };
        showInside();
        directions->startField()->setText("Alpha");
        directions->endField()->setText("Bravo");
        search();
        ASSERT_EQ(directions->resultRoutes().size(), 3u);
        pickRoute(0);
        EXPECT_EQ(storedRoutes().size(), 1u);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->advance(1);
        // The parent is still the map screen exactly when this is a tablet, so one comparison
        // covers both rounds.
        EXPECT_EQ(directions->parentViewController() == screen.get(), tablet);
        if (!tablet)
            showInside();
        // Picked again: only panned, and again hidden on a phone only.
        pickRoute(0);
        driver->advance(1);
        EXPECT_EQ(directions->parentViewController() == screen.get(), tablet);
        // Picking the stored route again must not store a second copy, on either device.
        EXPECT_EQ(storedRoutes().size(), 1u);

        // The item browser behind a field's bookmark button.
        directions.reset();
        open(tablet);
        // A new screen finds the one stored route. It is needed further down, where changing a
        // condition has to delete it.
        ASSERT_EQ(directions->resultRoutes().size(), 1u);
        platform::Button bookmark;
        auto& end = *directions->endField();
        // The click opens a sheet of sources and notes which field asked. The sheet is closed and
        // the browser opened directly, which relies on that noted field.
        directions->textFieldDidClickBookmark(end, bookmark);
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        directions->showItemBrowserForPendingField();
        driver->advance(1);
        auto presented = navigation->presentedViewController();
        if (tablet) {
            EXPECT_EQ(navigation->topViewController(), directions);
            ASSERT_TRUE(presented);
            EXPECT_EQ(presented->modalPresentationStyle(),
                      platform::ModalPresentationStyle::Popover);
            // On a tablet the browser sits in a navigation of its own inside the popover; on a
            // phone it is pushed on the navigation of the screen.
            auto browserNavigation =
                std::dynamic_pointer_cast<platform::NavigationController>(presented);
            ASSERT_TRUE(browserNavigation);
            EXPECT_TRUE(std::dynamic_pointer_cast<TRUserItemViewController>(
                browserNavigation->topViewController()));
        } else {
            EXPECT_FALSE(presented);
            EXPECT_TRUE(std::dynamic_pointer_cast<TRUserItemViewController>(
                navigation->topViewController()));
        }
        auto line = std::make_shared<TRUserPolyline>();
        line->setTitle(std::string("Ridge path"));
        directions->didPickItemFromBrowser(line);
        EXPECT_EQ(end.text(), "Ridge path");
        // The picked line changed the destination, so the stored route no longer fits and is
        // deleted. This also leaves the store empty for the tablet round, which expects a count of
        // 1 after its own pick.
        EXPECT_TRUE(storedRoutes().empty());
        if (presented)
            presented->dismissViewControllerAnimatedCompletion(false, nullptr);
        driver->advance(1);

        // The screen, the window's root and the navigation are let go in turn, so the next round
        // builds its own for the other window size.
        directions.reset();
        window->setRootViewController(nullptr);
        navigation.reset();
        driver->settle();
    }
}

TEST(SearchDirectionMessages, StatusMessagesOfTheDirectionsScreen) {
    // An error with both a reason and a suggestion. Its code appears in the message: the reason
    // goes into the format, then "[7] Ask the maker." follows.
    const KSError detailed =
        KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
            "svc", 7, std::string("Key refused"), std::string("Ask the maker."));
    struct Case {
        TRGeoQueryStatus status;
        int32_t mode;
        KSError error;
        // No value means that the status is passed over in silence.
        std::optional<std::string> message;
    };
    // Status 0 depends on the travel mode: mode 3 has its own text for no result. Status 10 gives
    // the detailed text when the error carries a reason and a suggestion, and the common one when
    // it has just a domain and code.
    const std::vector<Case> cases = {
        {5, 1, {}, directionText("Geocode_Diretions_InvalidRequest_MSG")},
        {8, 1, {}, directionText("Geocode_Diretions_InvalidRequest_MSG")},
        {0, 3, {}, directionText("Geocode_Bike_Diretions_NoResult_MSG")},
        {0, 1, {}, directionText("Geocode_Diretions_NoResult_MSG")},
        {4,
         1,
         {},
         KSFormat(directionText("Geocode_No_API_Key_MSG"),
                  directionText(TRSettingsDAO::nameOfSearchAPI(0)))},
        {10, 1, detailed,
         KSFormat(directionText("Geocode_Error_DetailedFormat_MSG"), "Key refused") +
             "[7] Ask the maker."},
        {10, 1, KSError("svc", 7), directionText("Geocode_CommonError_MSG")},
        {1, 1, {}, std::nullopt},
        {11, 1, {}, directionText("Geocode_CommonError_MSG")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRSearchDirectionViewController::messageForDirectionsStatus(c.status, c.mode,
                                                                              c.error, 0),
                  c.message)
            << c.status;
    // Without the placeholder the service name would be dropped on both sides, and the comparison
    // above would pass without proving that the message names the service.
    EXPECT_NE(directionText("Geocode_No_API_Key_MSG").find("%@"), std::string::npos);
}

TEST_F(SearchDirectionScreenTest, FailedSearchesShowTheirStatusMessage) {
    struct Case {
        std::string answer;
        int64_t service;
        std::optional<std::string> key;
        bool cycling;
        std::string message;
    };
    // In the third case the server would answer OK, but with no key stored the message about the
    // key has to win. The last case never asks the server, so its answer is empty.
    const std::vector<Case> cases = {
        {googleAnswer("INVALID_REQUEST"), 0, std::string("test-key"), false,
         directionText("Geocode_Diretions_InvalidRequest_MSG")},
        {googleAnswer("ZERO_RESULTS"), 0, std::string("test-key"), true,
         directionText("Geocode_Bike_Diretions_NoResult_MSG")},
        {googleAnswer("OK"), 0, std::nullopt, false,
         KSFormat(directionText("Geocode_No_API_Key_MSG"),
                  directionText(TRSettingsDAO::nameOfSearchAPI(0)))},
        // The platform service is not available on Linux.
        {"", 1, std::string("test-key"), false, directionText("Geocode_CommonError_MSG")},
    };
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    // The cases share one screen, so service, key, answer and travel mode are all set afresh each
    // time.
    for (const auto& c : cases) {
        server.replayBody("/maps/api/directions/xml", c.answer);
        auto& settings = TRSettingsDAO::sharedDAO();
        settings.setSearchAPI(c.service);
        settings.setGoogleSearchAPIKey(c.key);
        directions->selectTravalModeButtonForTravelMode(c.cycling ? 3 : 1);
        search();
        EXPECT_TRUE(directions->resultRoutes().empty());
        EXPECT_EQ(alertMessage(), c.message) << c.answer;
        // Closes the message so that the next round can't read the old one as its own.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        driver->settle();
    }
    // A cancelled search says nothing, also when its answer comes late.
    directions->handleDirectionsAnswer(std::nullopt, TRGeoQueryStatusCanceled, KSError());
    driver->settle();
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
}

TEST_F(SearchDirectionScreenTest, ThePlatformServiceScriptedGivesColouredRoutes) {
    auto geo = platform::ScriptedGeoServices::create();
    // Two routes, each one straight step from the requested start to the requested destination, so
    // the screen gets valid geometry whatever the coordinates.
    geo->setDirectionsScript([](const platform::DirectionsRequest& request) {
        platform::ScriptedGeoServices::DirectionsAnswer answer;
        platform::DirectionsResponse response;
        response.source = request.source;
        response.destination = request.destination;
        for (const char* name : {"Lake road", "Hill road"}) {
            platform::Route route;
            route.name = name;
            platform::RouteStep step;
            step.polyline =
                platform::Polyline{{request.source.coordinate, request.destination.coordinate}};
            step.instructions = "Go";
            route.steps.push_back(step);
            route.polyline = *step.polyline;
            response.routes.push_back(route);
        }
        answer.response = response;
        return answer;
    });
    platform::setGeoServicesForTesting(geo);
    TRSettingsDAO::sharedDAO().setSearchAPI(1);
    // The position has to be known before the destination is set: the empty start is then filled
    // with it. Both ends thus carry coordinates, and no geocoding script is needed.
    locate();
    open();
    directions->setEndAnnotation(platform::Value::object<TRItem>(storedPlace("Harbour")));
    EXPECT_TRUE(directions->startField()->isUsingAnnotationAsInput());
    search();
    ASSERT_EQ(geo->directionsRequests().size(), 1u);
    ASSERT_EQ(directions->resultRoutes().size(), 2u);
    auto& settings = TRSettingsDAO::sharedDAO();
    EXPECT_EQ(directions->resultRoutes()[1]->lineColor(), settings.directionRouteColorOfIndex(1));
    // Shows that the search went to the scripted service and that none of the web services was
    // asked as well.
    EXPECT_TRUE(server.requestTargets().empty());
}

// A cancelled search's late answer must not end the search that followed.
TEST_F(SearchDirectionScreenTest, ALateAnswerOfAnEarlierQueryLeavesTheRunningSearch) {
    auto geo = platform::ScriptedGeoServices::create();
    // Two typed addresses have to be geocoded before the directions are asked for. Holding those
    // answers keeps the search running for as long as the test needs.
    geo->setGeocodeScript([](const platform::ScriptedGeoServices::GeocodeCall& call) {
        platform::ScriptedGeoServices::GeocodeAnswer answer;
        platform::GeoPlacemark placemark;
        placemark.location = call.address == "Alpha" ? platform::GeoCoordinate{47.6, 9.88}
                                                     : platform::GeoCoordinate{47.7, 9.9};
        answer.placemarks.push_back(placemark);
        answer.hold = true;
        return answer;
    });
    geo->setDirectionsScript([](const platform::DirectionsRequest& request) {
        platform::ScriptedGeoServices::DirectionsAnswer answer;
        platform::DirectionsResponse response;
        response.source = request.source;
        response.destination = request.destination;
        platform::Route route;
        route.name = "Lake road";
        platform::RouteStep step;
        step.polyline =
            platform::Polyline{{request.source.coordinate, request.destination.coordinate}};
        step.instructions = "Go";
        route.steps.push_back(step);
        route.polyline = *step.polyline;
        response.routes.push_back(route);
        answer.response = response;
        return answer;
    });
    platform::setGeoServicesForTesting(geo);
    TRSettingsDAO::sharedDAO().setSearchAPI(1);
    open();
    directions->startField()->setText("Alpha");
    directions->endField()->setText("Bravo");
    // The helper search() would wait for the end of a search that is being held, so Return is sent
    // directly here.
    directions->textFieldShouldReturn(*directions->endField());
    ASSERT_TRUE(directions->isSearching());
    // The answer comes with a query object that isn't the one now running. By this the screen can
    // tell a late answer from its own, and it must neither stop searching nor show the error.
    directions->handleDirectionsAnswer(std::nullopt, TRGeoQueryStatusCommonError, KSError(),
                                       std::make_shared<TRAppleGeoQuery>());
    driver->settle();
    EXPECT_TRUE(directions->isSearching());
    EXPECT_TRUE(KSPopAlertController::currentVisibleAlerts().empty());
    geo->releaseHeldAnswers();
    // Released again in each round, because one answer may lead to a further call that is held in
    // turn, such as the geocoding of the second address.
    ASSERT_TRUE(driveUntil([&] {
        geo->releaseHeldAnswers();
        return !directions->isSearching();
    }));
    driver->settle();
    // The one route shows that the search went on to its proper end after the stray answer; on
    // failure the alert's text is printed.
    EXPECT_EQ(directions->resultRoutes().size(), 1u) << alertMessage();
}

// ---- Conditions ----

TEST_F(SearchDirectionScreenTest, ADestinationWithEmptyStartPutsThePositionIntoTheStart) {
    auto marker = locate();
    // Before the view is loaded the position waits with the destination.
    directions = TRSearchDirectionViewController::initWithDefaultNib();
    // There are no fields yet, so the screen has to keep the destination and carry it into them,
    // along with the position, once open() loads the view.
    directions->setEndAnnotation(platform::Value(std::string("Harbour")));
    open();
    EXPECT_EQ(directions->startField()->annotation(), marker);
    EXPECT_EQ(directions->endField()->text(), "Harbour");

    // An empty value clears the start, which is the condition for the position being filled in
    // again, this time with the view loaded.
    directions->startField()->setTextWithConditionObject(platform::Value());
    directions->setEndAnnotation(platform::Value(std::string("Market")));
    EXPECT_EQ(directions->startField()->annotation(), marker);
    EXPECT_TRUE(directions->endField()->isFirstResponder());

    // Without a known position the start stays empty.
    map->clearCurrentPositionAnnotation();
    directions->startField()->setTextWithConditionObject(platform::Value());
    directions->setEndAnnotation(platform::Value(std::string("Market")));
    EXPECT_FALSE(directions->startField()->isUsingAnnotationAsInput());
    EXPECT_EQ(directions->startField()->text(), "");
}

TEST_F(SearchDirectionScreenTest,
       SuggestionsOfferThePositionFirstButNotToItsFieldNorTheFieldsItem) {
    auto marker = locate();
    auto harbour = storedPlace("Harbour");
    storedPlace("Harbour Gate");
    open();
    auto& start = *directions->startField();
    start.becomeFirstResponder();
    // "Harb" matches both stored places, while the position is offered whatever the text, and
    // ahead of them.
    type(start, "Harb");
    ASSERT_TRUE(directions->isInputing());
    EXPECT_EQ(
        titlesOf(directions->suggestList()),
        (std::vector<std::string>{marker->title().value_or("<none>"), "Harbour", "Harbour Gate"}));

    // The field holding the position is not offered it again.
    start.setAnnotation(marker);
    directions->reloadSuggestionsForCurrentEditingFieldAndRefreshTablehClearPreviousResults(true,
                                                                                            true);
    for (const auto& item : directions->suggestList())
        EXPECT_NE(item, marker);

    // A field showing a stored item is not offered that item.
    auto& end = *directions->endField();
    end.becomeFirstResponder();
    end.setAnnotation(harbour);
    // The item of the field is passed as the exception. The destination doesn't hold the position,
    // so the marker comes first again, and "Harbour Gate" may remain while "Harbour" may not.
    directions->reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        std::string("Harb"), true, true, harbour);
    ASSERT_FALSE(directions->suggestList().empty());
    EXPECT_EQ(directions->suggestList().front(), marker);
    // Compared by ID, because a suggestion read from the store can be another object for the same
    // item.
    for (const auto& item : directions->suggestList())
        EXPECT_NE(item->itemID(), harbour->itemID());

    // Picking a suggestion puts the stored item into the field being edited.
    directions->reloadSuggestionsForKeywordRefreshTableClearPreviousResultsExceptAnnotation(
        std::string("Gate"), true, true, nullptr);
    // Only one stored place contains "Gate", and it comes last after the position, so the index
    // picked below is the end of the list.
    ASSERT_EQ(titlesOf(directions->suggestList()).back(), "Harbour Gate");
    directions->pickSuggestionAtIndex(directions->suggestList().size() - 1);
    ASSERT_TRUE(end.annotation());
    // The edited field is the destination, which took the keyboard earlier, so that is where the
    // pick goes, replacing "Harbour".
    EXPECT_EQ(end.annotation()->title(), "Harbour Gate");
}

TEST_F(SearchDirectionScreenTest, ALineItemPickedInTheBrowserEntersAsItsTitle) {
    open();
    // The comma operator adds the row first and then yields its field, so the reference is bound
    // to the row just made.
    auto& via = *(directions->addPassbyAnnotation(platform::Value()),
                  directions->passbyRowViews().back()->inputField());
    platform::Button bookmark;
    directions->textFieldDidClickBookmark(via, bookmark);
    ASSERT_EQ(directions->pendingBookmarkField(), &via);
    // Closing the sheet without a choice and clicking again has to lead to the same field, so the
    // bookmark is pressed twice.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    directions->textFieldDidClickBookmark(via, bookmark);
    directions->showItemBrowserForPendingField();
    driver->advance(1);
    auto browser =
        std::dynamic_pointer_cast<TRUserItemViewController>(navigation->topViewController());
    ASSERT_TRUE(browser);

    auto line = std::make_shared<TRUserPolyline>();
    line->setTitle(std::string("Ridge path"));
    directions->didPickItemFromBrowser(line);
    // A line has no single point to search from, so the field gets its title as typed text and
    // holds no annotation.
    EXPECT_FALSE(via.isUsingAnnotationAsInput());
    EXPECT_EQ(via.text(), "Ridge path");
    // The noted field is cleared once it has been served, so a later pick can't land in it by
    // mistake.
    EXPECT_FALSE(directions->pendingBookmarkField());

    // A placemark enters as the item.
    directions->textFieldDidClickBookmark(*directions->startField(), bookmark);
    auto harbour = storedPlace("Harbour");
    directions->didPickItemFromBrowser(harbour);
    // The same object has to arrive, which keeps its coordinate for the search instead of a title
    // that must be looked up.
    EXPECT_EQ(directions->startField()->annotation(), harbour);
}

TEST_F(SearchDirectionScreenTest, AContactAddressJoinsItsNonEmptyParts) {
    const std::string vcf = platform::paths::join(testHome(), "contacts.vcf");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before the path is stored and the picker reads it.
    std::ofstream(vcf) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lake\r\n"
                          "ADR;TYPE=HOME:;;8 Shore Road;Lindau;;;Germany\r\nEND:VCARD\r\n";
    TRSettingsDAO::sharedDAO().setContactsFilePath(vcf);
    open();
    platform::Button bookmark;
    auto& end = *directions->endField();
    struct Case {
        std::optional<std::string> street, city, country;
        std::string text;
    };
    // An empty part and a missing one are treated alike: both are skipped together with their
    // separator, so "Lindau" stands without a leading comma.
    const std::vector<Case> cases = {
        {std::string("8 Shore Road"), std::string("Lindau"), std::string("Germany"),
         "8 Shore Road, Lindau, Germany"},
        {std::string(""), std::string("Lindau"), std::nullopt, "Lindau"},
        {std::string("8 Shore Road"), std::nullopt, std::string("Germany"),
         "8 Shore Road, Germany"},
    };
    for (const auto& c : cases) {
        // Clicked in each round, since the picked address goes to the field noted by the bookmark
        // click.
        directions->textFieldDidClickBookmark(end, bookmark);
        directions->handleDidPickStreetCityCountry(c.street, c.city, c.country);
        directions->contactPickerDidFinish();
        EXPECT_EQ(end.text(), c.text);
        // When the picker finishes, the keyboard returns to the field that was filled.
        EXPECT_TRUE(end.isFirstResponder());
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
    // Through the sheet's contacts entry and the picker of the address book file.
    end.setText("");
    directions->textFieldDidClickBookmark(end, bookmark);
    driver->advance(0.5);
    auto sheet = shownAlert();
    ASSERT_TRUE(sheet);
    const auto& actions = sheet->actions();
    // The contacts entry is found by its title rather than by a fixed index, so other sources may
    // be added to the sheet or reordered.
    const auto contacts = std::find_if(actions.begin(), actions.end(), [](const auto& action) {
        return action && action->title() == directionText("Directions_Choose_Contacts");
    });
    ASSERT_NE(contacts, actions.end());
    auto* sheetView = static_cast<KSPopAlertView*>(sheet->viewIfLoaded().get());
    ASSERT_TRUE(sheetView);
    // The sheet's buttons are in the order of its actions, so the index of the action is the index
    // of the button.
    auto& button = *sheetView->buttons().at(size_t(contacts - actions.begin()));
    // Converting to no view gives window coordinates, which the tap needs; the point tapped is the
    // middle of the button.
    const platform::Rect frame = button.convertRectToView(button.bounds(), nullptr);
    driver->tap(platform::Point{frame.x + frame.width / 2, frame.y + frame.height / 2});
    driver->advance(1);
    // Presented by the screen's container.
    auto picker = std::dynamic_pointer_cast<TRContactAddressPickerViewController>(
        navigation->presentedViewController());
    ASSERT_TRUE(picker);
    // The picker reads the file in the background, so its rows can be counted only once it says it
    // is loaded.
    ASSERT_TRUE(driveUntil([&] { return picker->isLoaded(); }));
    ASSERT_EQ(picker->rows().size(), 1u);
    picker->pickRow(0);
    driver->advance(1);
    // The card's street, city and country come out as in the first case above, with the empty
    // parts of its address between them left out.
    EXPECT_EQ(end.text(), "8 Shore Road, Lindau, Germany");
}
