/*
 * Runs the detail screen's tool bar against a real store: which buttons an item gets, and what
 * deleting, showing on the map, sharing and the more menu then do. The screen reaches the rest of
 * the application through global hooks for the app shell, the track recorder and the tool bar
 * binding; the fakes are plugged in there, and TearDown() empties the hooks again. A test opens a
 * screen, pushes it with show() and taps tools by their numeric ID. The outcome is read from the
 * notifications posted, the store, the map's recorded calls and the navigation stack.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "detail/screen/TRDetailScreenSeams.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/manager/TRMapViewManager.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Device.h"
#include "platform/NotificationCenter.h"
#include "support/RecordingMapViewManager.h"
#include "support/Screenshots.h"
#include "support/WindowSurfaceTest.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/scheme/TRUIResourceManager.h"
#include "uikit/shadow/KSShadowMenu.h"
#include "uikit/shadow/TRShadowMenuCell.h"
#include "uikit/toolbar/TRToolViewContainer.h"

#include "detail/screen/DetailScreenTestSupport.h"

using namespace detail_screen_test;

namespace {

// Every post of the names, in order.
class ToolBarPosts {
public:
    // Each name gets an observer of its own, all appending to one list, so the order between
    // different names is kept too. Listening starts right here, which is why the tests create this
    // object after show(): posts from setting up stay out.
    explicit ToolBarPosts(std::initializer_list<const char*> names) {
        for (const char* name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const platform::Notification& n) { posts.push_back(n); },
                this);
    }
    // The observers write through the captured this, so they must be gone before the list is.
    // Having this object as their owner lets one call remove them all.
    ~ToolBarPosts() { platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this); }
    // The observers are tied to this object's address; a copy would be a list that nobody writes
    // to.
    ToolBarPosts(const ToolBarPosts&) = delete;
    ToolBarPosts& operator=(const ToolBarPosts&) = delete;

    std::vector<platform::Notification> posts;
};

// A missing key and a value of another type both give an empty set, so a test that expects IDs
// fails on the comparison.
platform::IndexSet toolBarIDsAt(const platform::Notification& n, const char* key) {
    auto entry = n.userInfo.find(key);
    return entry != n.userInfo.end() && entry->second.isIndexSet() ? entry->second.indexSet()
                                                                   : platform::IndexSet{};
}

// -1 means that the post carries no operation, which keeps a missing entry from passing for
// operation 0.
int64_t toolBarOperationOf(const platform::Notification& n) {
    auto entry = n.userInfo.find(TRNotificationKeyMapOperation);
    return entry == n.userInfo.end() ? -1 : entry->second.int64Value();
}

// The recorder of the track being recorded, as the program binds it.
class ToolBarTrackRecorder : public TRDetailTrackRecorder {
public:
    bool isCurrentTrackingPath(const std::shared_ptr<TRItem>& item) override {
        // Compared by pointer: only the very object a test stored in track counts as being
        // recorded. The null check keeps a null item from matching a track that was never set.
        return item && item == track;
    }
    bool isStopped() override { return stopped; }
    void removeAllData() override {}

    std::shared_ptr<TRItem> track;
    bool stopped = false;
};

// The application's main screen: the first screen of the navigation.
class ToolBarAppShell : public TRDetailAppShell {
public:
    std::shared_ptr<platform::ViewController> mainViewController() override { return main; }
    void popTopViewControllerToRootAnimated(bool animated) override {
        (void)animated;
        // Only counted; the navigation stack is left alone. A test can so see that the main screen
        // was asked for while the detail screen stays where it is.
        ++popsToRoot;
    }
    std::shared_ptr<platform::ViewController> main;
    int popsToRoot = 0;
};

class DetailToolBarTest : public DetailStoreTest {
protected:
    void SetUp() override {
        DetailStoreTest::SetUp();
        // The shell has no main screen until show() makes one.
        shell = std::make_shared<ToolBarAppShell>();
        TRDetailSetAppShell(shell);
    }
    void TearDown() override {
        // The set of visible alerts is shared by the whole process, so an alert left open would
        // still be counted by shownAlert() in the next test.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        TRMapViewManager::setMainMapViewManager(nullptr);
        map.reset();
        navigation.reset();
        closeTestWindow(window, driver);
        TRDetailSetAppShell(nullptr);
        TRDetailSetTrackRecorder(nullptr);
        TRDetailSetToolBarBinding({});
        // The manager is shared too, and its classes would otherwise outlive the store of the test
        // that made them. An ID may already be gone by now, as after the test that deletes a
        // class.
        for (uint64_t classID : managedClasses)
            TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(classID);
        DetailStoreTest::TearDown();
    }

    // The screen pushed over the main screen (and `between` screens more)
    // in a phone window, settled.
    void show(const std::shared_ptr<TRDetailInfoViewController>& screen, int between = 1) {
        // With between = 1 the stack is main screen, plain screen, tested screen; with 0 the
        // tested screen lies directly on the main screen. The scale of 2 matters to the test that
        // reads a pixel from the rendered window.
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        shell->main = std::make_shared<platform::ViewController>();
        navigation = std::make_shared<platform::NavigationController>(shell->main);
        navigation->setNavigationBarHidden(true);
        showInTestWindow(window, driver, navigation);
        for (int i = 0; i < between; ++i)
            navigation->pushViewControllerAnimated(std::make_shared<platform::ViewController>(),
                                                   false);
        navigation->pushViewControllerAnimated(screen, false);
        // Work queued on the main loop during the push is run first, so that the bar is read in
        // its final state.
        platform::RunLoop::drainMain();
        driver->settle();
    }

    // "<view ID>" per tool button, left to right, with the title when asked.
    static std::vector<std::string> tools(TRDetailInfoViewController& screen, bool titles = false) {
        std::vector<std::string> out;
        // The order of the subviews is taken as the order on screen; frames are not looked at.
        // Subviews that are not tool buttons are skipped, so the result may be shorter than the
        // container's list.
        for (const auto& view : screen.footerView()->toolContainer()->subviews()) {
            auto tool = std::dynamic_pointer_cast<TRButtonToolView>(view);
            if (!tool)
                continue;
            std::string entry = std::to_string(tool->viewID());
            if (titles && tool->button())
                entry +=
                    " " + tool->button()->titleForState(platform::ControlStateNormal).value_or("");
            out.push_back(entry);
        }
        return out;
    }

    std::shared_ptr<TRButtonToolView> tool(TRDetailInfoViewController& screen, int64_t id) {
        return screen.footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(id);
    }

    void tap(const std::shared_ptr<platform::View>& view) {
        // A null target converts to window coordinates, where the driver taps. The half second
        // afterwards gives an alert or a menu that the tap brings up time to appear.
        driver->tap(view->convertPointToView(
            platform::Point{view->bounds().width / 2, view->bounds().height / 2}, nullptr));
        driver->advance(0.5);
    }
    void tapTool(TRDetailInfoViewController& screen, int64_t id) {
        auto button = tool(screen, id);
        // An ASSERT ends only this helper and not the test calling it, so after a missing tool the
        // test goes on and later failures may just follow from this one. The same holds for
        // answerAlert() and refuse().
        ASSERT_NE(button, nullptr) << "no tool " << id;
        tap(button);
    }

    static KSPopAlertController::Ptr shownAlert() {
        const auto& set = KSPopAlertController::currentVisibleAlerts();
        // Null unless exactly one alert is visible: none gives null, and so do two or more.
        return set.size() == 1 ? *set.begin() : nullptr;
    }
    void answerAlert(const std::string& title) {
        auto alert = shownAlert();
        ASSERT_NE(alert, nullptr);
        auto* view = static_cast<KSPopAlertView*>(alert->viewIfLoaded().get());
        ASSERT_NE(view, nullptr);
        for (const auto& button : view->buttons()) {
            if (button->titleForState(platform::ControlStateNormal).value_or("") == title) {
                tap(button);
                // Leaving at once keeps the loop off a button list that the tap may have changed.
                // FAIL() is reached only when no title matched.
                return;
            }
        }
        FAIL() << "no button " << title;
    }

    // Puts a class with one rule into both the store and the shared manager, because the delete
    // test checks that it disappears from each. The ID is noted so that TearDown() can take the
    // class out of the manager.
    std::shared_ptr<TRUserFeatureClass> storedClass() {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle("Trees");
        cls->setPreferType(TRFeatureClassPreferTypePoint);
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle("Tall");
        rule->setExpressionWithString("[height] > 10");
        cls->rules().push_back(rule);
        add(cls, TRUserCategoryIDUserRoot);
        TRUserFeatureClassManager::sharedManager().addFeatureClass(cls);
        managedClasses.push_back(cls->itemID());
        return cls;
    }

    bool stored(uint64_t itemID) {
        // Asks the store again, since the item object a test holds stays as it is in memory
        // whether or not its row was deleted.
        bool found = false;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
            found = d.itemOfIDWithDetail(itemID, false, nullptr) != nullptr;
        });
        return found;
    }

    void refuse(const std::string& trigger) {
        // Callers pass a TEMP trigger whose RAISE(ABORT) makes a later write fail. Such a trigger
        // belongs to this one database connection and goes with it, so nothing has to be dropped
        // afterwards.
        ASSERT_TRUE(dao()->sqliteDB()->executeUpdate(trigger)) << trigger;
    }

    std::shared_ptr<ToolBarAppShell> shell;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<platform::NavigationController> navigation;
    // Handed to the map by address as its data source and delegate, so it is declared before map
    // and is destroyed after it.
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    std::vector<uint64_t> managedClasses;
};

// ---- Which buttons ----

TEST_F(DetailToolBarTest, ViewingButtonsFollowTheItem) {
    auto recorder = std::make_shared<ToolBarTrackRecorder>();
    TRDetailSetTrackRecorder(recorder);
    struct Case {
        const char* name;
        // A function and not a ready item, because making the item also adds it to the store or
        // sets the recorder's track; that must happen only when its row runs.
        std::function<std::shared_ptr<TRItem>()> make;
        bool stopped;
        std::vector<std::string> expected;
    };
    // In these rows stored items offer On Map, Share and Edit, the unstored search result offers
    // Save instead, and More comes with the placemarks but not with the line. A track being
    // recorded has nothing but Back; once the recorder has stopped, Save joins it.
    const std::vector<Case> cases = {
        {"stored editable placemark",
         [&] { return add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot); },
         false,
         {"70 Back", "36 On Map", "62 Share", "66 More", "24 Edit"}},
        {"unstored search result",
         [&] { return placemark("Cafe", TRAnnotationTypeSearchResult); },
         false,
         {"70 Back", "18 Save", "66 More"}},
        {"track while recording",
         [&] { return recorder->track = std::make_shared<TRUserTrackPath>(); },
         false,
         {"70 Back"}},
        {"track after stopping",
         [&] { return recorder->track = std::make_shared<TRUserTrackPath>(); },
         true,
         {"70 Back", "18 Save"}},
        {"stored line",
         [&] { return add(line("Path"), TRUserCategoryIDUserRoot); },
         false,
         {"70 Back", "36 On Map", "62 Share", "24 Edit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the screen is opened, as the buttons depend on the recorder's state.
        recorder->stopped = c.stopped;
        auto screen = open(c.make());
        show(screen);
        EXPECT_EQ(tools(*screen, true), c.expected);
        // The old stack and window go before the next row, since show() makes a new window, main
        // screen and navigation each time.
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

TEST_F(DetailToolBarTest, EditingButtonsFollowTheItemAndThePendingApply) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place, TRDetailOpenModeEdit);
    show(screen);
    EXPECT_EQ(tools(*screen, true), (std::vector<std::string>{"70 Back", "20 Delete", "28 Done"}));
    navigation.reset();
    closeTestWindow(window, driver);

    auto cls = storedClass();
    auto classScreen = open(cls, TRDetailOpenModeEdit);
    show(classScreen);
    EXPECT_EQ(tools(*classScreen), (std::vector<std::string>{"70", "20", "28"}));
    // The bar must follow the flag while the screen is already showing: 70 Back gives way to 27
    // Discard, while Done turns into Apply All under the same ID, 28. Code that looks for tool 28
    // therefore meets two meanings.
    classScreen->setNeedToApplyFeatureClassWhileDone(true);
    EXPECT_EQ(tools(*classScreen, true),
              (std::vector<std::string>{"27 Discard", "20 Delete", "28 Apply All"}));
    navigation.reset();
    closeTestWindow(window, driver);

    // A rule is left only with Done: no back, no delete.
    auto ruleScreen = TRDetailInfoViewController::controllerWithItemParentItemOpenModeDelegate(
        cls->rules().front(), cls, TRDetailOpenModeEdit, nullptr);
    show(ruleScreen);
    EXPECT_EQ(tools(*ruleScreen), (std::vector<std::string>{"1", "28"}));
}

TEST_F(DetailToolBarTest, SecondScreenOverTheMainScreenClosesInsteadOfGoingBack) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place);
    // Nothing between: the screen is the second on the stack, and the bar begins with 72 in place
    // of 70. With one screen more it is the third, and 70 is back.
    show(screen, 0);
    EXPECT_EQ(tools(*screen).front(), "72");
    EXPECT_EQ(tool(*screen, 70), nullptr);
    navigation.reset();
    closeTestWindow(window, driver);

    auto deeper = open(place);
    show(deeper, 1);
    EXPECT_EQ(tools(*deeper).front(), "70");
    EXPECT_EQ(tool(*deeper, 72), nullptr);
}

// ---- Delete ----

TEST_F(DetailToolBarTest, DeleteAsksFirstAndCancelChangesNothing) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place, TRDetailOpenModeEdit);
    show(screen);
    ToolBarPosts posts{TRItemEditNotification, TRItemDeleteNotification};
    tapTool(*screen, 20);
    auto alert = shownAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle().value_or(""), "Delete Item");
    answerAlert("Cancel");
    // The checks below are for things that must not happen, so anything the answer has queued gets
    // its chance to run first.
    platform::RunLoop::drainMain();
    EXPECT_TRUE(stored(place->itemID()));
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_EQ(navigation->topViewController(), screen);
}

// The referring items hear of the change first, then the delete (with the
// GIS-layer member to hide); the screen goes.
TEST_F(DetailToolBarTest, DeleteOfAReferredLayerMemberPostsInOrderAndPops) {
    auto place = add(placemark("Well"), TRUserCategoryIDUserRoot);
    auto note = add(placemark("Note"), TRUserCategoryIDUserRoot);
    // The note is the side that refers and the place the one referred to. The first post must
    // therefore name the note, and the delete must leave the note in the store.
    link(TRItemLinkTypeReference, note, place);
    // Set on the object after it was stored. The delete post then has to name the place twice:
    // among the deleted IDs and under the key for layer members to hide.
    place->setGISLayerID(20001);
    auto screen = open(place, TRDetailOpenModeEdit);
    // Without a reference known to the screen there would be no first post to check, so this is
    // made sure of before the delete.
    ASSERT_TRUE(screen->referByItemOfIDs());
    show(screen);
    ToolBarPosts posts{TRItemEditNotification, TRItemDeleteNotification};
    tapTool(*screen, 20);
    answerAlert("Delete");
    // The delete is not finished when the tap returns. The main loop runs until the busy count is
    // back at 0, for 10 seconds at most, and the extra second of driver time lets the screen
    // leave.
    ASSERT_TRUE(
        platform::RunLoop::runMainUntil([&] { return screen->busyScreenCount() == 0; }, 10));
    driver->advance(1.0);
    EXPECT_NE(navigation->topViewController(), screen);
    EXPECT_FALSE(stored(place->itemID()));
    EXPECT_TRUE(stored(note->itemID()));
    // Nothing else changed: no third post of changed items.
    ASSERT_EQ(posts.posts.size(), 2u);
    const auto& referring = posts.posts[0];
    EXPECT_EQ(referring.name, TRItemEditNotification);
    EXPECT_EQ(toolBarIDsAt(referring, TRNotificationKeyItemIDs),
              platform::IndexSet{note->itemID()});
    EXPECT_FALSE(referring.userInfo.contains(TRNotificationKeyItem));
    EXPECT_EQ(toolBarOperationOf(referring), TROnMapOperationReload);
    const auto& deleted = posts.posts[1];
    EXPECT_EQ(deleted.name, TRItemDeleteNotification);
    // Further IDs are allowed among the deleted ones, but the set of layer members below has to
    // match exactly.
    EXPECT_TRUE(toolBarIDsAt(deleted, TRNotificationKeyItemIDs).contains(place->itemID()));
    EXPECT_EQ(toolBarIDsAt(deleted, "hide.layermember.itemIDs"),
              platform::IndexSet{place->itemID()});
}

TEST_F(DetailToolBarTest, DeletedClassLeavesTheManagerBeforeTheDeletePost) {
    auto cls = storedClass();
    auto screen = open(cls, TRDetailOpenModeEdit);
    show(screen);
    // The optional tells "no post yet" from "posted, and the class was unknown". The loop waits
    // for any value; only then must the value be false.
    std::optional<bool> knownAtPost;
    platform::NotificationCenter::defaultCenter().addObserver(
        TRItemDeleteNotification, nullptr,
        [&](const platform::Notification&) {
            knownAtPost = TRUserFeatureClassManager::sharedManager().featureClassOfID(
                              cls->itemID()) != nullptr;
        },
        this);
    // Starts the delete directly, without the question that a tap on tool 20 brings up first, so
    // there is no alert to answer.
    screen->handleClickDeleteButton();
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return knownAtPost.has_value(); }, 10));
    // The observer refers to locals of this test, so it is removed as soon as it has done its
    // work.
    platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
    driver->advance(1.0);
    EXPECT_FALSE(*knownAtPost);
    EXPECT_NE(navigation->topViewController(), screen);
    EXPECT_FALSE(stored(cls->itemID()));
}

// The store is held while the panel's cancel button is tapped, so the
// delete runs with the cancel already asked.
TEST_F(DetailToolBarTest, DeleteCancelledFromTheProgressPanelChangesNothing) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place, TRDetailOpenModeEdit);
    show(screen);
    ToolBarPosts posts{TRItemEditNotification, TRItemDeleteNotification};
    // Pairs with unlockForAccess() after the tap. As long as the lock is held the delete cannot
    // get on with the store, which leaves time for the panel to come up; without the unlock the
    // wait below would run out.
    dao()->lockForAccess();
    screen->handleClickDeleteButton();
    driver->advance(0.5);
    ASSERT_TRUE(screen->isShowingProgressPanel());
    tap(screen->progressPanel()->cancelButton());
    dao()->unlockForAccess();
    ASSERT_TRUE(
        platform::RunLoop::runMainUntil([&] { return screen->busyScreenCount() == 0; }, 10));
    driver->advance(1.0);
    EXPECT_FALSE(screen->isShowingBusyScreen());
    // A cancel is not a failure: the busy screen goes without an error alert, and the detail
    // screen stays on top.
    EXPECT_EQ(shownAlert(), nullptr);
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(stored(place->itemID()));
    EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(DetailToolBarTest, FailedDeleteShowsTheErrorAndPostsNothing) {
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    refuse("CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON t_item "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto screen = open(place, TRDetailOpenModeEdit);
    show(screen);
    ToolBarPosts posts{TRItemEditNotification, TRItemDeleteNotification};
    screen->handleClickDeleteButton();
    // Waits for the alert itself, the last thing a failed delete brings, and then gives the busy
    // screen a second to go away.
    ASSERT_TRUE(platform::RunLoop::runMainUntil([&] { return shownAlert() != nullptr; }, 10));
    driver->advance(1.0);
    EXPECT_FALSE(screen->isShowingBusyScreen());
    EXPECT_EQ(shownAlert()->alertTitle().value_or(""), "Error");
    EXPECT_EQ(shownAlert()->alertMessage().value_or(""), "The operation could not be completed.");
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(stored(place->itemID()));
    EXPECT_EQ(navigation->topViewController(), screen);
}

// ---- Select on map ----

// The main map also keeping where it was panned to.
class ToolBarPanningMap : public map_test::RecordingMapViewManager {
public:
    TRLocationCoordinate centerCoordinate() const override {
        // Converts the map point kept by the recording base class. The pan below only takes notes
        // and moves nothing, so the centre reads the same before and after it.
        return TRCoordinateForMapPoint(centre);
    }
    void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate, bool keep,
                                               bool animated) override {
        (void)keep;
        pannedTo.push_back(coordinate);
        panAnimated = animated;
    }
    std::vector<TRLocationCoordinate> pannedTo;
    // Starts as true, so a false in the test can only come from a pan that was really made without
    // animation.
    bool panAnimated = true;
};

class DetailSelectOnMapTest : public DetailToolBarTest {
protected:
    // The main map; like the main screen it shows what an edit post of
    // operation 1 names.
    void makeMainMap() {
        // panning and map are the same object. The first gives the tests the recorded pans, the
        // second is what the base fixture uses and lets go of.
        panning = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            ToolBarPanningMap>(KSGRect{{0, 0}, {320, 480}}, &mapScreen, &mapScreen, true);
        map = panning;
        TRMapViewManager::setMainMapViewManager(map);
        platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) {
                // Posts with another operation, or with IDs but no item object, are passed over,
                // and so is an item that is no map item.
                auto entry = n.userInfo.find(TRNotificationKeyItem);
                if (toolBarOperationOf(n) != TROnMapOperationShow || entry == n.userInfo.end())
                    return;
                if (auto item =
                        std::dynamic_pointer_cast<TRMapItem>(entry->second.objectAs<TRItem>()))
                    map->addItemSelectedAnimated(item, false, false);
            },
            this);
    }
    void TearDown() override {
        // Must come before the base TearDown(), which resets map: a show post arriving after that
        // would reach the observer with map already null.
        platform::NotificationCenter::defaultCenter().removeObserversOfOwner(this);
        panning.reset();
        DetailToolBarTest::TearDown();
    }
    std::shared_ptr<ToolBarPanningMap> panning;
    TRSwitchCell* showOnMapCell(TRDetailInfoViewController& screen) {
        // Row 0 is the "show on map" switch only while that parameter comes first, which the first
        // test using it asserts. The pointer does not keep the cell alive, so tests fetch it again
        // after a tap, when the table may have made another cell.
        auto cell = screen.tableView()->cellForRowAtIndexPath(
            platform::IndexPath{TRDetailInfoSectionParameters, 0});
        return dynamic_cast<TRSwitchCell*>(cell.get());
    }
};

TEST_F(DetailSelectOnMapTest, HiddenItemIsShownPannedToWithoutZoomAndSelected) {
    makeMainMap();
    auto place = placemark("Tower Bridge");
    // Hidden before it is stored, so that both the row and the object start as hidden and the tap
    // has something to change.
    place->setShowOnMap(false);
    add(place, TRUserCategoryIDUserRoot);
    auto screen = open(place);
    show(screen);
    ASSERT_EQ(screen->parameters().front(), TRDetailCellIDShowOnMap);
    ASSERT_NE(showOnMapCell(*screen), nullptr);
    EXPECT_FALSE(showOnMapCell(*screen)->isOn());
    ToolBarPosts posts{TRItemEditNotification};
    // Drops the calls made while the map and the screen were set up; the counts below are then
    // those of the tap alone.
    map->clearCalls();
    tapTool(*screen, 36);

    // Read afresh from the store, because the flag has to change in two places: in the row and in
    // the object the screen is showing.
    auto reread = std::dynamic_pointer_cast<TRUserPlacemark>(
        dao()->itemOfIDWithDetail(place->itemID(), true, nullptr));
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->isShowOnMap());
    EXPECT_TRUE(place->isShowOnMap());
    auto* cell = showOnMapCell(*screen);
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isOn());
    EXPECT_EQ(cell->textLabel()->textColor(),
              TRUIResourceManager::currentScheme().cellTitleShowOnMapColor());
    ASSERT_EQ(posts.posts.size(), 1u);
    EXPECT_EQ(toolBarOperationOf(posts.posts[0]), TROnMapOperationShow);
    // On a phone the map comes to the front.
    EXPECT_EQ(navigation->topViewController(), shell->main);
    // Selected by the observer in makeMainMap(), so this also shows that the post carried the item
    // itself.
    ASSERT_NE(map->selected, nullptr);
    EXPECT_EQ(map->selected->itemID(), place->itemID());
    // Centred on the item at the zoom it had, at once.
    EXPECT_TRUE(map->callsNamed("setVisibleMapRect").empty());
    ASSERT_EQ(panning->pannedTo.size(), 1u);
    // A millionth of a degree of latitude is about 0.1 m on the ground.
    EXPECT_NEAR(panning->pannedTo[0].latitude, place->coordinate().latitude, 1e-6);
    EXPECT_NEAR(panning->pannedTo[0].longitude, place->coordinate().longitude, 1e-6);
    EXPECT_FALSE(panning->panAnimated);
    ASSERT_EQ(map->callsNamed("selectItem:").size(), 1u);
    // The pan is made at once, but the selection that follows it is animated.
    EXPECT_TRUE(map->callsNamed("selectItem:")[0].animated);
}

TEST_F(DetailSelectOnMapTest, FailedShowWriteTouchesNothing) {
    makeMainMap();
    auto place = placemark("Tower Bridge");
    place->setShowOnMap(false);
    add(place, TRUserCategoryIDUserRoot);
    // Placed after add(), which still has to write. From here on an UPDATE of t_item is aborted,
    // and with it the write that would make the item visible.
    refuse("CREATE TEMP TRIGGER refuse_show BEFORE UPDATE ON t_item "
           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto screen = open(place);
    show(screen);
    ToolBarPosts posts{TRItemEditNotification};
    map->clearCalls();
    tapTool(*screen, 36);
    // The object in memory must agree with the store after the refused write, so a change of the
    // flag may not outlast a write that failed.
    EXPECT_FALSE(place->isShowOnMap());
    EXPECT_FALSE(showOnMapCell(*screen)->isOn());
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(map->calls.empty());
    EXPECT_TRUE(panning->pannedTo.empty());
    EXPECT_EQ(map->selected, nullptr);
    EXPECT_EQ(navigation->topViewController(), screen);
}

// ---- Share and the more menu ----

// The main screen's item menu entries, as the main screen makes them.
struct ToolBarMenuFake {
    std::vector<std::string> chosen;
    // IDs for which toolMenuCell makes a cell; for the others it returns null, as when the main
    // screen does not offer that entry.
    std::vector<uint32_t> given{8, 9, 10, 11, 12};
    std::shared_ptr<TRItem> routedItem;
    std::shared_ptr<platform::View> routeAnchor;
    bool streetViewHadNavigation = false;

    TRDetailToolBarBinding binding() {
        // The callbacks capture this, so the fake has to live as long as the menus are used; the
        // tests declare it before they open a screen.
        TRDetailToolBarBinding b;
        b.toolMenuCell =
            [this](uint32_t id,
                   const std::shared_ptr<TRMapItem>&) -> std::shared_ptr<TRShadowMenuCell> {
            static const std::map<uint32_t, std::string> kTitles = {{8, "Route From Here"},
                                                                    {9, "Route Via Here"},
                                                                    {10, "Route To Here"},
                                                                    {11, "Route in Another App"},
                                                                    {12, "Street View"}};
            // Checked before kTitles.at(), which throws for an ID outside 8 to 12.
            if (std::find(given.begin(), given.end(), id) == given.end())
                return nullptr;
            const std::string title = kTitles.at(id);
            // The action runs for a plain entry such as "Route From Here". For 11 and 12 the menu
            // test expects "other apps" and "street view" in place of these titles, so for those
            // two the screen has to call the callbacks below and not the cell's own action.
            return TRShadowMenuCell::cellWithTitleIconNameButtonImageDidSelectRowBlock(
                title, std::string("tool_operation_more"), nullptr,
                [this, title](KSSimpleCell&, bool*, KSSimpleCellCheckAction*) {
                    chosen.push_back(title);
                });
        };
        b.showRouteToOtherApps = [this](const std::shared_ptr<TRMapAnnotation>& item,
                                        platform::ViewController*,
                                        const std::shared_ptr<platform::View>& anchor) {
            chosen.push_back("other apps");
            routedItem = item;
            routeAnchor = anchor;
        };
        b.showStreetView = [this](const std::shared_ptr<TRMapAnnotation>&,
                                  const std::shared_ptr<platform::NavigationController>& nav) {
            chosen.push_back("street view");
            streetViewHadNavigation = nav != nullptr;
        };
        b.shareItem = [this](const std::shared_ptr<TRItem>& item,
                             const std::shared_ptr<TRBasicViewController>&,
                             const std::shared_ptr<platform::View>& anchor) {
            chosen.push_back("share");
            routedItem = item;
            routeAnchor = anchor;
        };
        return b;
    }
};

std::shared_ptr<KSShadowMenu> shownMenu(TRDetailInfoViewController& screen) {
    // Looks at the direct subviews of the screen's view only. Null means that no menu is up, which
    // is also how the tests see that one has closed.
    for (const auto& view : screen.view()->subviews()) {
        if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(view))
            return menu;
    }
    return nullptr;
}

std::vector<std::string> menuTitles(const KSShadowMenu& menu) {
    std::vector<std::string> titles;
    for (int64_t row = 0; row < menu.numberOfRowsInSection(0); ++row) {
        auto cell = menu.cellForRow(platform::IndexPath{0, row});
        auto* simple = dynamic_cast<KSSimpleCell*>(cell.get());
        std::string title = simple && simple->textLabel() ? simple->textLabel()->text() : "";
        // A row without text reads as "-", so the gap between groups of entries shows up in the
        // expected lists.
        titles.push_back(title.empty() ? "-" : title);
    }
    return titles;
}

TEST_F(DetailToolBarTest, ShareHandsTheItemAndItsButtonToTheShareSheet) {
    ToolBarMenuFake fake;
    TRDetailSetToolBarBinding(fake.binding());
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place);
    show(screen);
    tapTool(*screen, 62);
    EXPECT_EQ(fake.chosen, std::vector<std::string>{"share"});
    EXPECT_EQ(fake.routedItem, place);
    EXPECT_EQ(fake.routeAnchor, tool(*screen, 62));
}

TEST_F(DetailToolBarTest, MoreMenuShowsTheMainScreensEntriesAboveTheBar) {
    ToolBarMenuFake fake;
    TRDetailSetToolBarBinding(fake.binding());
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    auto screen = open(place);
    show(screen);
    tapTool(*screen, 66);
    auto menu = shownMenu(*screen);
    ASSERT_NE(menu, nullptr);
    driver->settle();
    EXPECT_EQ(menuTitles(*menu),
              (std::vector<std::string>{"Route From Here", "Route Via Here", "Route To Here",
                                        "Route in Another App", "-", "Street View"}));
    // Above the bar, pointing at the button.
    auto more = tool(*screen, 66);
    // Converted into the screen view's coordinates, because the menu is a direct subview there and
    // its frame uses the same ones.
    const platform::Rect button = more->convertRectToView(more->bounds(), screen->view().get());
    // y grows downwards, so the menu's lower edge must not pass the button's top by more than one
    // point.
    EXPECT_LE(menu->frame().y + menu->frame().height, button.y + 1);

    std::string path = tervio::test::testHome() + "/detail-more-menu.png";
    KSError error;
    ASSERT_TRUE(driver->renderPNG(path, &error)) << error.description();
    tervio::test::keepScreenshot(path, "detail-more-menu.png");
    // The menu's cell colour under its first row, not the table's.
    auto bitmap = driver->render();
    // Halfway across and 16 points down from the menu's top, which lies within the first row.
    const auto at =
        menu->convertPointToView(platform::Point{menu->bounds().width / 2, 16}, nullptr);
    // The window has a scale of 2, so point 100 is pixel 200. The scheme's colour parts run from 0
    // to 1 and are multiplied by 255 for the comparison, with 3 steps allowed for rounding and
    // blending.
    const auto pixel = platform::pixelAt(*bitmap, uint32_t(at.x * 2), uint32_t(at.y * 2));
    const platform::Color cellColour = TRUIResourceManager::currentScheme().menuCellBGColor();
    EXPECT_NEAR(pixel.r, cellColour.red * 255, 3);
    EXPECT_NEAR(pixel.g, cellColour.green * 255, 3);
    EXPECT_NEAR(pixel.b, cellColour.blue * 255, 3);

    // Each entry from a menu of its own: a chosen entry closes the menu.
    for (int64_t row : {3, 5, 0}) {
        if (row != 3) {
            tapTool(*screen, 66);
            menu = shownMenu(*screen);
            ASSERT_NE(menu, nullptr);
        }
        auto cell = menu->menuListView()->cellForRowAtIndexPath(platform::IndexPath{0, row});
        ASSERT_NE(cell, nullptr);
        tap(cell);
        driver->advance(1.0);
        EXPECT_EQ(shownMenu(*screen), nullptr);
    }
    EXPECT_EQ(fake.chosen,
              (std::vector<std::string>{"other apps", "street view", "Route From Here"}));
    EXPECT_EQ(fake.routedItem, place);
    ASSERT_NE(fake.routeAnchor, nullptr);
    // The sheet for other apps is anchored to the menu's cell, whereas sharing is anchored to the
    // tool button. The fake's pointer keeps the cell alive after its menu has closed.
    EXPECT_EQ(fake.routeAnchor->className(), "TRShadowMenuCell");
    EXPECT_TRUE(fake.streetViewHadNavigation);
    // A route is drawn on the main map: on a phone it comes first.
    EXPECT_EQ(shell->popsToRoot, 1);
}

TEST_F(DetailToolBarTest, MoreMenuTakesOnlyWhatTheMainScreenGives) {
    ToolBarMenuFake fake;
    TRDetailSetToolBarBinding(fake.binding());
    auto place = add(placemark("Tower Bridge"), TRUserCategoryIDUserRoot);
    struct Case {
        std::vector<uint32_t> given;
        std::vector<std::string> titles;
    };
    // In these rows a "-" follows the route entries, even with nothing after it as for {8}. Street
    // View on its own has no "-" before it, and with nothing given no menu opens at all.
    const std::vector<Case> cases = {
        {{10, 12}, {"Route To Here", "-", "Street View"}},
        {{12}, {"Street View"}},
        {{8}, {"Route From Here", "-"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.given));
        // toolMenuCell looks at this list on each call, so it can be changed without setting the
        // binding again.
        fake.given = c.given;
        auto screen = open(place);
        show(screen);
        tapTool(*screen, 66);
        auto menu = shownMenu(*screen);
        if (c.titles.empty()) {
            EXPECT_EQ(menu, nullptr);
        } else {
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menuTitles(*menu), c.titles);
        }
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

// Routing from the position marker to another app makes no sense while the
// map follows that position.
TEST_F(DetailToolBarTest, MoreMenuOfThePositionMarkerLeavesOtherAppsOutWhileFollowing) {
    ToolBarMenuFake fake;
    TRDetailSetToolBarBinding(fake.binding());
    map = map_test::makeRecordingMap(mapScreen, true);
    TRMapViewManager::setMainMapViewManager(map);
    TRLocationFix fix;
    fix.coordinate = {51.5, -0.12};
    fix.horizontalAccuracy = 5;
    fix.timestamp = 1622548800;
    map->updateUserLocation(fix);
    // The marker is asked for only after the loop has run, so that an update of the position which
    // was queued is in place.
    platform::RunLoop::drainMain();
    auto marker = map->currentUserPositionAnnotation();
    ASSERT_NE(marker, nullptr);
    // 2 stands for following and must drop the entry; 0 must keep it.
    for (int32_t mode : {0, 2}) {
        SCOPED_TRACE(mode);
        map->setUserLocatingMode(mode);
        auto screen = open(marker);
        show(screen);
        // The marker has Save like the unstored search result, but also Share, which the search
        // result lacks.
        EXPECT_EQ(tools(*screen), (std::vector<std::string>{"70", "18", "62", "66"}));
        tapTool(*screen, 66);
        auto menu = shownMenu(*screen);
        ASSERT_NE(menu, nullptr);
        auto titles = menuTitles(*menu);
        // The fake still gives all five entries, so the missing one must have been left out by the
        // detail screen itself.
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Route in Another App"),
                  mode == 2 ? 0 : 1);
        navigation.reset();
        closeTestWindow(window, driver);
    }
}

} // namespace
