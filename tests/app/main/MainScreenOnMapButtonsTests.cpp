/*
 * Runs the real main screen in a headless window and checks where its on-map buttons stand, when
 * they show or hide, and what a click, tap, long press or menu row does to them. Tests begin with
 * start(), which builds the screen for a chosen device and waits for its map data. The layout
 * tests then call layOutOver() for one exact layout pass and compare frames through
 * expectOrigins(), while the others touch the screen through the driver and move time on with
 * driver->advance(). The store, the settings, the track manager, the current device and the
 * location source factory are shared by the whole process, so a screen has to be taken down before
 * the next one starts.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "settings/TRMiscViewController.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/screen/TRScreenTestSupport.h"
#include "uikit/shadow/KSShadowMenu.h"

namespace {

// Expected titles are looked up by key instead of being written out, so the menu tests don't
// depend on the language of the strings.
std::string ombsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The main screen with a real store in a headless window of a phone or a
// tablet, loaded to its first look.
class MainScreenOnMapButtonsTest : public TRScreenTest {
protected:
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        // The factory runs when the screen asks for a location source. Keeping the result in
        // `source` lets a test count starts and switch the compass on or off behind the screen's
        // back.
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            return source;
        });
    }
    // The order matters: popups and the test's own reference to the screen go first, then the
    // window, then the blocks still queued on the main loop run while the shared objects exist.
    // The shared managers are destroyed last.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        // The factory captures this fixture, so it must be gone before the fixture is.
        TRMainViewController::setLocationSourceFactory(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    // Sizes are in points, and the default is an upright phone. The function has to return void
    // because ASSERT_TRUE leaves it with a plain return.
    void start(platform::Size size = {390, 844}, bool tablet = false) {
        // The device decides the geometry when the screen is made.
        auto device = platform::currentDevice();
        // Only the tablet flag changes in the copy, so a system version that a test has set before
        // calling start() stays in force.
        device.isTablet = tablet;
        platform::setCurrentDevice(device);
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(size, tablet, main);
        ASSERT_TRUE(waitFor([this] { return main->isInitMapDataLoaded(); }));
    }
    // Polls a condition while both clocks move: the main loop runs for up to 0.05 s a round and
    // the driver's time moves by 0.02 s. `seconds` is counted in rounds, not measured, so the
    // default 20 makes about 400 rounds and about 8 s of driver time.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        // One last look, for a condition that came true during the final round.
        return done();
    }
    // The content view over the whole window, laid out by the buttons' own
    // pass, whatever else the screen's layout does.
    void layOutOver(platform::Size size) {
        main->contentView()->setFrame(platform::Rect{0, 0, size.width, size.height});
        // The expected numbers in the layout tests leave no room for safe-area insets, so a
        // non-zero inset is reported here and not as a row of shifted buttons.
        ASSERT_EQ(main->contentView()->safeAreaInsets(), platform::EdgeInsets{});
        main->layoutOnMapButtons();
    }
    // A missing button gives a point that no layout here expects, so the comparison fails with the
    // button's ID in the trace instead of dereferencing null.
    platform::Point origin(int32_t buttonID) {
        auto b = main->onmapButtonOfID(buttonID);
        return b ? platform::Point{b->frame().x, b->frame().y} : platform::Point{-999, -999};
    }
    void expectOrigins(const std::map<int32_t, platform::Point>& expected) {
        for (const auto& [id, p] : expected) {
            SCOPED_TRACE(id);
            // The tolerance is for pitches such as 0.8 * 92 = 73.6, which binary floating point
            // can't hold exactly.
            EXPECT_NEAR(origin(id).x, p.x, 1e-9);
            EXPECT_NEAR(origin(id).y, p.y, 1e-9);
        }
    }
    TRiOSMapViewManager& map() { return *main->mapViewManager(); }
    // The locating mode with a current position on the map.
    void locateAt(int32_t mode) {
        // The mode is set before the fix arrives, and the fix goes straight to the map, not
        // through `source`. The half second afterwards lets the screen settle.
        map().setUserLocatingMode(mode);
        TRLocationFix fix;
        fix.coordinate = TRLocationCoordinate{48.2, 16.37};
        fix.horizontalAccuracy = 5;
        map().updateUserLocation(fix);
        driver->advance(0.5);
    }
    // Walks the direct subviews and returns every match, where onmapButtonOfID() returns a single
    // button. That is how the tests notice a second button with the same ID, or one that was
    // really removed and not just hidden.
    std::vector<std::shared_ptr<TROnMapButton>> buttonsOfID(int32_t buttonID) {
        std::vector<std::shared_ptr<TROnMapButton>> found;
        for (const auto& v : main->contentView()->subviews()) {
            auto b = std::dynamic_pointer_cast<TROnMapButton>(v);
            if (b && b->buttonID() == buttonID)
                found.push_back(b);
        }
        return found;
    }
    // Menus are looked for among the children of the screen's view, not of the content view that
    // holds the buttons. The result is the first one found, or null when no menu is open.
    std::shared_ptr<KSShadowMenu> shownMenu() {
        for (const auto& v : main->view()->subviews()) {
            if (auto menu = std::dynamic_pointer_cast<KSShadowMenu>(v))
                return menu;
        }
        return nullptr;
    }

    std::shared_ptr<TRMainViewController> main;
    // Empty until the screen first asks for a source, then the one made last.
    std::shared_ptr<TRScriptedLocationSource> source;
};

// ---- Layout -----------------------------------------------------------------------

TEST_F(MainScreenOnMapButtonsTest, PhoneRowsSpreadOverTheWidth) {
    start();
    layOutOver({390, 844});
    // The last button stands at X = 390 - 8 - 64 = 318, Y = 844 - 8 - 60 = 776. Four buttons leave
    // three gaps: (318 - 8) / 3 = 103.33, rounded to 103. Counting back from X puts the first at
    // 318 - 3 * 103 = 9. The zoom buttons climb from the last one in steps of 70.
    expectOrigins({{TROnMapButtonIDLayer, {9, 776}},
                   {TROnMapButtonIDLocation, {112, 776}},
                   {TROnMapButtonIDUserData, {215, 776}},
                   {TROnMapButtonIDMore, {318, 776}},
                   {TROnMapButtonIDZoomOut, {318, 706}},
                   {TROnMapButtonIDZoomIn, {318, 636}},
                   // Waiting below the view for its turn.
                   {TROnMapButtonIDAddWaypoint, {162, 844}}});

    // Locating with the add-point button allowed: five in the row.
    TRSettingsDAO::sharedDAO().setAllowShowOnMapAddWaypointButton(true);
    map().setUserLocatingMode(10);
    driver->advance(0.5);
    EXPECT_TRUE(main->onmapButtonOfID(TROnMapButtonIDAddWaypoint)->isVisible());
    layOutOver({390, 844});
    // Four gaps now: 310 / 4 = 77.5 rounds up to 78, so the row starts at 318 - 4 * 78 = 6. The
    // add-point button rises from y = 844 to 776 at the same x, 162.
    expectOrigins({{TROnMapButtonIDLayer, {6, 776}},
                   {TROnMapButtonIDLocation, {84, 776}},
                   {TROnMapButtonIDAddWaypoint, {162, 776}},
                   {TROnMapButtonIDUserData, {240, 776}},
                   {TROnMapButtonIDMore, {318, 776}}});
}

TEST_F(MainScreenOnMapButtonsTest, ANarrowerPhoneTakesASmallerPitch) {
    start({375, 812});
    layOutOver({375, 812});
    // X = 375 - 8 - 64 = 303; pitch 98.
    expectOrigins({{TROnMapButtonIDLayer, {9, 744}}, {TROnMapButtonIDLocation, {107, 744}}});
    TRSettingsDAO::sharedDAO().setAllowShowOnMapAddWaypointButton(true);
    map().setUserLocatingMode(2);
    driver->advance(0.5);
    layOutOver({375, 812});
    // Pitch round(73.75) = 74.
    expectOrigins({{TROnMapButtonIDLayer, {7, 744}}, {TROnMapButtonIDAddWaypoint, {155, 744}}});
}

// In map mode 1 the edit tool comes in at the left margin, 8, while the measuring tool waits one
// button width outside, at -64, a step higher. In mode 0 both wait at the same height, 706,
// because the edit tool no longer takes up a step.
TEST_F(MainScreenOnMapButtonsTest, EditModeCollapsingAndATinyContentView) {
    start();
    map().setMapMode(1);
    layOutOver({390, 844});
    expectOrigins({{TROnMapButtonIDEditTool, {8, 706}}, {TROnMapButtonIDMeasureTool, {-64, 636}}});
    map().setMapMode(0);
    layOutOver({390, 844});
    expectOrigins(
        {{TROnMapButtonIDEditTool, {-64, 706}}, {TROnMapButtonIDMeasureTool, {-64, 706}}});

    main->setAutoHideAllButton(true);
    driver->advance(0.5);
    layOutOver({390, 844});
    // Collapsed, the four buttons of the row share the last slot with the show-all button, while
    // the zoom buttons keep their places.
    expectOrigins({{TROnMapButtonIDShowButton, {318, 776}},
                   {TROnMapButtonIDLayer, {318, 776}},
                   {TROnMapButtonIDLocation, {318, 776}},
                   {TROnMapButtonIDUserData, {318, 776}},
                   {TROnMapButtonIDMore, {318, 776}},
                   {TROnMapButtonIDZoomOut, {318, 706}},
                   {TROnMapButtonIDZoomIn, {318, 636}}});

    // Smaller than a slot: every button stays where it was.
    main->contentView()->setFrame(platform::Rect{0, 0, 50, 844});
    main->layoutOnMapButtons();
    expectOrigins({{TROnMapButtonIDLayer, {318, 776}}, {TROnMapButtonIDZoomIn, {318, 636}}});
}

// The column is counted upwards from Y - p = 608. A button that does not apply waits outside at
// the height of the next step without using it up: the edit tool and the user data button are both
// at 516, the add-point and location buttons both at 424.
TEST_F(MainScreenOnMapButtonsTest, TabletColumnStandsOnTheRightAndZoomOnTheLeft) {
    start({1024, 768}, true);
    layOutOver({1024, 768});
    // X = 952, Y = 700, p = 92; what does not apply waits at x = 1024.
    expectOrigins({{TROnMapButtonIDZoomOut, {8, 608}},
                   {TROnMapButtonIDZoomIn, {8, 516}},
                   {TROnMapButtonIDMore, {952, 608}},
                   {TROnMapButtonIDEditTool, {1024, 516}},
                   {TROnMapButtonIDUserData, {952, 516}},
                   {TROnMapButtonIDAddWaypoint, {1024, 424}},
                   {TROnMapButtonIDLocation, {952, 424}},
                   {TROnMapButtonIDLayer, {952, 332}}});
    // Measuring closes the column up to 0.8 of the pitch.
    map().setMapMode(2);
    layOutOver({1024, 768});
    // The pitch is 0.8 * 92 = 73.6, so the steps are 700 - 73.6 = 626.4, then 552.8 and 479.2. The
    // measuring tool now takes a step of its own, and the zoom buttons follow the same pitch.
    expectOrigins({{TROnMapButtonIDZoomOut, {8, 626.4}},
                   {TROnMapButtonIDMore, {952, 626.4}},
                   {TROnMapButtonIDMeasureTool, {952, 552.8}},
                   {TROnMapButtonIDUserData, {952, 479.2}}});
}

// A phone's screen in a window made 1000 points wide takes the larger
// screen's arrangement (the column at the right, the zoom buttons at the
// left, the wider slot margins); narrowed again, the row comes back.
TEST_F(MainScreenOnMapButtonsTest, AWideWindowTakesTheLargerScreensColumn) {
    start({1000, 800});
    layOutOver({1000, 800});
    // X = 1000 - 8 - 64 = 928, Y = 800 - 8 - 60 = 732, p = 60 + 32 = 92.
    expectOrigins({{TROnMapButtonIDZoomOut, {8, 640}},
                   {TROnMapButtonIDZoomIn, {8, 548}},
                   {TROnMapButtonIDMore, {928, 640}},
                   {TROnMapButtonIDUserData, {928, 548}},
                   {TROnMapButtonIDLocation, {928, 456}},
                   {TROnMapButtonIDLayer, {928, 364}}});
    // The insets are top, left, bottom, right. Buttons on both sides take 8 + 64 = 72 from the
    // left and the right; the phone's row below takes 8 + 60 = 68 from the bottom.
    EXPECT_EQ(main->onMapButtonsInsetsForCallout(), (platform::EdgeInsets{0, 72, 0, 72}));
    // Only the content view gets narrower, the window stays 1000 wide, so this also shows that the
    // content view's width picks the arrangement.
    layOutOver({390, 800});
    expectOrigins({{TROnMapButtonIDLayer, {9, 732}},
                   {TROnMapButtonIDLocation, {112, 732}},
                   {TROnMapButtonIDUserData, {215, 732}},
                   {TROnMapButtonIDMore, {318, 732}},
                   {TROnMapButtonIDZoomOut, {318, 662}}});
    EXPECT_EQ(main->onMapButtonsInsetsForCallout(), (platform::EdgeInsets{0, 0, 68, 0}));
}

TEST_F(MainScreenOnMapButtonsTest, CalloutInsetsKeepTheButtonsFree) {
    struct Case {
        bool tablet;
        platform::EdgeInsets insets;
    } cases[] = {{false, {0, 0, 68, 0}}, {true, {0, 72, 0, 72}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tablet ? "tablet" : "phone");
        start(c.tablet ? platform::Size{1024, 768} : platform::Size{390, 844}, c.tablet);
        EXPECT_EQ(main->onMapButtonsInsetsForCallout(), c.insets);
        // Hiding the location button alone is enough to give the whole area back to the callout.
        main->onmapButtonOfID(TROnMapButtonIDLocation)->hideAnimated(false);
        EXPECT_EQ(main->onMapButtonsInsetsForCallout(), platform::EdgeInsets{});
        // The same steps as in TearDown(), because the next case builds a new screen for another
        // device within one test.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        main.reset();
        TRUserDataDAO::destorySharedDAO();
    }
}

TEST_F(MainScreenOnMapButtonsTest, ATapOnZoomInZoomsOneLevelAndTheZoomButtonsFadeAfter) {
    start();
    layOutOver({390, 844});
    main->showZoomButtonsAnimated(false);
    auto zoomIn = main->onmapButtonOfID(TROnMapButtonIDZoomIn);
    // From level 12 on the map steps one level a tap (two below).
    map().zoomToDisplayLevelAnimated(14, false);
    // With the buttons shown at 0 s, the tap comes at 1.5 s. A second later, at 2.5 s, they would
    // be gone if the first showing still counted. After another 1.5 s the tap is 2.5 s old and
    // they must be hidden.
    driver->advance(1.5);
    const int32_t level = map().displayZoomLevel();
    ASSERT_EQ(level, 14);
    driver->tap(middle(inWindow(*zoomIn)));
    driver->advance(1);
    EXPECT_EQ(map().displayZoomLevel(), level + 1);
    // The tap showed them again: 2 s from then, not from the first showing.
    EXPECT_TRUE(zoomIn->isVisible());
    driver->advance(1.5);
    EXPECT_FALSE(zoomIn->isVisible());
    EXPECT_FALSE(main->onmapButtonOfID(TROnMapButtonIDZoomOut)->isVisible());
}

// ---- Location button --------------------------------------------------------------

TEST_F(MainScreenOnMapButtonsTest, LocationButtonClicksByMode) {
    start();
    auto button = main->onmapButtonOfID(TROnMapButtonIDLocation);
    // Off: locating starts (following, with the compass where there is one).
    main->onmapButtonDidClick(button);
    // Starting is waited for because the mode need not change within the click itself; the later
    // clicks are checked at once.
    ASSERT_TRUE(waitFor([this] { return map().userLocatingMode() != 0; }));
    EXPECT_EQ(map().userLocatingMode(), 14);
    EXPECT_EQ(source->locationStartCount(), 1);
    driver->advance(0.5);
    EXPECT_EQ(button->mode(), 14);

    // No position yet: stopped.
    main->onmapButtonDidClick(button);
    EXPECT_EQ(map().userLocatingMode(), 0);

    // Following with a position: the position is selected, the mode stays.
    locateAt(10);
    auto position = map().currentUserPositionAnnotation();
    ASSERT_TRUE(position);
    main->onmapButtonDidClick(button);
    driver->advance(0.5);
    EXPECT_TRUE(map().isSelectedItem(position));
    EXPECT_EQ(map().userLocatingMode(), 10);

    // Locating without following: following again, by the compass.
    struct Case {
        bool heading;
        int32_t mode;
    } cases[] = {{true, 14}, {false, 10}};
    for (const Case& c : cases) {
        source->setHeadingAvailable(c.heading);
        // Set back in each pass, since the click of the pass before has already moved the mode on
        // to following.
        map().setUserLocatingMode(2);
        main->onmapButtonDidClick(button);
        EXPECT_EQ(map().userLocatingMode(), c.mode);
    }
}

// The ring needs both the right button and a located position: the add-point button has none
// before the fix, and the tools button has none even after it.
TEST_F(MainScreenOnMapButtonsTest, AddPointRingOnlyWhileLocatingWithAPosition) {
    start();
    auto add = main->onmapButtonOfID(TROnMapButtonIDAddWaypoint);
    EXPECT_FALSE(main->onmapButtonSupportExpanding(add));
    locateAt(10);
    EXPECT_TRUE(main->onmapButtonSupportExpanding(add));
    EXPECT_FALSE(main->onmapButtonSupportExpanding(main->onmapButtonOfID(TROnMapButtonIDMore)));
    std::vector<int32_t> ids;
    for (int32_t position = 0; position < 5; ++position)
        ids.push_back(main->onmapButtonExpandedButtonIDForPosition(add, position));
    // The order is part of the check: position 0 gives ID 2 and position 4 gives ID 1.
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 0, 5, 4, 1}));
}

// ---- Map UI settings and the hiding mode ------------------------------------------

TEST_F(MainScreenOnMapButtonsTest, TheMapUIMenuHasItsRowsInOrder) {
    const std::vector<std::string> keys = {
        "Other_Set_Light_Status_Bar_OnMap_TT", "Other_Set_Show_ZoomButton_TT",
        "Other_Set_Show_ZoomLevel_TT",         "Other_Set_Show_CenterIndicator_TT",
        "Region_Menu_TT_DashBoardButton",      "Other_Set_Show_Altitude_In_Dashboard_TT",
        "Other_Set_Show_OMBTN_AddWayPoint_TT", "",
        "Region_Menu_TT_HideAllButton"};
    for (const char* version : {"16.0", "12.4"}) {
        SCOPED_TRACE(version);
        // The version has to be in place before start(), which carries it over into the device the
        // screen is built for.
        auto device = platform::currentDevice();
        device.systemVersion = version;
        platform::setCurrentDevice(device);
        start();
        main->chooseMapUISettings();
        driver->advance(0.5);
        auto menu = shownMenu();
        ASSERT_TRUE(menu);
        ASSERT_TRUE(menu->sections() && menu->sections()->size() == 1u);
        const auto& cells = menu->sections()->front()->cells();
        // The older systems have no status-bar row.
        const size_t skip = std::string(version) == "12.4" ? 1 : 0;
        ASSERT_EQ(cells.size(), keys.size() - skip);
        for (size_t i = 0; i < cells.size(); ++i) {
            const std::string& key = keys[i + skip];
            SCOPED_TRACE(key);
            // Separator lines count as rows, so they shift the index of what follows. They have no
            // title to compare.
            EXPECT_EQ(cells[i]->isSeperatorLineCell(), key.empty());
            if (!key.empty())
                EXPECT_EQ(cells[i]->textLabel()->text(), ombsText(key));
        }
        EXPECT_EQ(menu->sections()->front()->headerLabel()->text(),
                  ombsText("Tool_Menu_TT_UISettings"));
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        closeWindow();
        main.reset();
        TRUserDataDAO::destorySharedDAO();
    }
}

TEST_F(MainScreenOnMapButtonsTest, HidingModeMakesOneShowAllButtonThatBringsTheButtonsBackAWhile) {
    start();
    auto location = main->onmapButtonOfID(TROnMapButtonIDLocation);
    // On from the menu's last row, then once more in code.
    main->chooseMapUISettings();
    driver->advance(0.5);
    auto menu = shownMenu();
    ASSERT_TRUE(menu);
    // Row 8 is the ninth and last, counting the status-bar row and the separator. On a system
    // without the status-bar row it would be row 7.
    menu->didSelectRow(platform::IndexPath{0, 8});
    driver->advance(0.5);
    EXPECT_FALSE(shownMenu());
    main->setAutoHideAllButton(true);
    driver->advance(0.5);
    // Switching the mode on a second time must not add a second show-all button.
    EXPECT_EQ(buttonsOfID(TROnMapButtonIDShowButton).size(), 1u);
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().areOnMapButtonsHidden());
    EXPECT_FALSE(location->isVisible());
    auto showAll = main->onmapButtonOfID(TROnMapButtonIDShowButton);
    ASSERT_TRUE(showAll);
    EXPECT_TRUE(showAll->isVisible());

    // The first pass leaves the mode on, so the buttons hide again and show-all returns. The
    // second switches the mode off 0.3 s after the tap, while the buttons are showing, and the
    // pending hiding must then do nothing.
    for (bool switchedOff : {false, true}) {
        SCOPED_TRACE(switchedOff ? "switched off" : "mode on");
        // Fetched anew in each pass, because the tap takes the button out of the content view.
        auto button = main->onmapButtonOfID(TROnMapButtonIDShowButton);
        ASSERT_TRUE(button && button->isVisible());
        driver->tap(middle(inWindow(*button)));
        driver->advance(0.3);
        EXPECT_TRUE(location->isVisible());
        EXPECT_TRUE(buttonsOfID(TROnMapButtonIDShowButton).empty());
        if (switchedOff)
            main->setAutoHideAllButton(false);
        // Together with the 0.3 s above this is 2.8 s after the tap, when the short showing is
        // over.
        driver->advance(2.5);
        EXPECT_EQ(location->isVisible(), switchedOff);
        EXPECT_EQ(buttonsOfID(TROnMapButtonIDShowButton).size(), switchedOff ? 0u : 1u);
    }
}

TEST_F(MainScreenOnMapButtonsTest, ALongPressOnToolsCollapsesAndOnShowAllExpands) {
    start();
    layOutOver({390, 844});
    // Pending layout is finished first, so that the rectangle read below is where the finger will
    // really land.
    main->view()->layoutIfNeeded();
    auto tools = main->onmapButtonOfID(TROnMapButtonIDMore);
    const platform::Rect r = inWindow(*tools);
    auto finger = driver->touchDown(middle(r));
    // Held for 0.7 s, long enough to count as a long press and not as a tap, which would open the
    // tool menu.
    driver->advance(0.7);
    driver->touchUp(finger);
    driver->advance(0.5);
    EXPECT_TRUE(main->hideAllButtons());
    EXPECT_FALSE(tools->isVisible());
    auto showAll = main->onmapButtonOfID(TROnMapButtonIDShowButton);
    ASSERT_TRUE(showAll && showAll->isVisible());
    // The handler is called directly here; the touch itself is already covered by the press on the
    // tools button.
    main->onmapButtonDidLongPress(showAll);
    driver->advance(0.5);
    EXPECT_FALSE(main->hideAllButtons());
    EXPECT_TRUE(tools->isVisible());
    EXPECT_FALSE(TRSettingsDAO::sharedDAO().areOnMapButtonsHidden());
}

// ---- The tool menu ------------------------------------------------------------

// A tap on the tools button opens the tool menu (a second tap replaces it);
// its first row opens the settings screen, with a tablet's rows; the
// editing switch turns editing on and off.
TEST_F(MainScreenOnMapButtonsTest, TheToolMenuOpensTheSettings) {
    start({1024, 768}, true);
    auto tools = main->onmapButtonOfID(TROnMapButtonIDMore);
    ASSERT_TRUE(tools);
    for (int press = 0; press < 2; ++press) {
        driver->tap(middle(inWindow(*tools)));
        driver->advance(0.5);
    }
    // Menus are counted by hand because shownMenu() stops at the first and would not notice a
    // second.
    size_t menus = 0;
    for (const auto& v : main->view()->subviews())
        menus += std::dynamic_pointer_cast<KSShadowMenu>(v) ? 1 : 0;
    EXPECT_EQ(menus, 1u);
    auto menu = shownMenu();
    ASSERT_TRUE(menu && menu->sections() && menu->sections()->size() == 1u);
    const std::vector<std::string> keys = {"Tool_Menu_TT_Settings", "Tool_Menu_TT_UISettings", "",
                                           "Tool_Menu_TT_EditItem", "Tool_Menu_TT_Tools"};
    const auto& cells = menu->sections()->front()->cells();
    ASSERT_EQ(cells.size(), keys.size());
    for (size_t i = 0; i < cells.size(); ++i)
        if (!keys[i].empty())
            EXPECT_EQ(cells[i]->textLabel()->text(), ombsText(keys[i]));
    // Row 3 is the editing switch, with the separator counted as row 2. Map mode 1 is the same
    // editing mode the layout test sets directly.
    menu->didSelectRow(platform::IndexPath{0, 3});
    driver->advance(0.5);
    EXPECT_EQ(main->mapViewManager()->mapMode(), 1);
    // Closed without animation, so that the shownMenu() below can only find the menu opened by the
    // next click.
    KSUIView::dismissAllSubShadowMenuAnimated(*main->view(), false);
    main->clickToolButton(tools);
    driver->advance(0.5);
    menu = shownMenu();
    ASSERT_TRUE(menu);
    menu->didSelectRow(platform::IndexPath{0, 0});
    driver->advance(1);
    // The cast gives null when some other screen is on top, so the assertion checks both that a
    // screen opened and that it is the settings.
    auto settings = std::dynamic_pointer_cast<TRMiscViewController>(
        main->topViewControllerInRightChildNavigation());
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tableView()->numberOfRowsInSection(
                  settings->sectionOfSectionID(TRMiscSectionIDOthers)),
              15);
}

} // namespace
