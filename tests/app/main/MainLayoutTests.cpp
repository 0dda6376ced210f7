/*
 * Drives the main map screen through its real controller and checks the frames, texts and marks
 * that result. A test writes the settings it depends on first, then calls start(), which builds
 * the controller, puts it in a window and waits until its map data is loaded. Position fixes go in
 * through the scripted source, and the dashboard is read back once the source reports them.
 * Several layout tests push views to frames that layout would not give them, trigger a pass, and
 * see from the frames whether it placed them again. The recorder and the user store are shared
 * objects, so they are destroyed between screens as well as after each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main/TRMainMapHeaderView.h"
#include "app/main/TRMainViewController.h"
#include "app/main/TROnMapButton.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/ui/TRLocationDashBoardView.h"
#include "location/ui/TRRealtimePanel.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "platform/Dispatch.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// The main screen in a phone window on a real store, located by a scripted
// source.
class MainLayoutTest : public TRScreenTest {
protected:
    // The factory has to be in place before start(), because the controller gets its location
    // source through it. It keeps the newest source in the fixture, so a test that opens a second
    // screen talks to that screen's source.
    void SetUp() override {
        TRScreenTest::SetUp();
        TRMapRegisterTiledMapItemClasses();
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(std::string("TEST"));
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            return source;
        });
    }
    // The order matters: the controller and the window go first, then blocks still queued on the
    // main loop run while the shared recorder and store exist. The factory is cleared because it
    // captures this fixture, which is about to be destroyed, and the recorder loses its delegate
    // before it is destroyed itself.
    void TearDown() override {
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
        main.reset();
        TRScreenTest::TearDown();
        platform::RunLoop::drainMain();
        TRMainViewController::setLocationSourceFactory(nullptr);
        if (auto manager = TRGPSTrackManager::sharedManager())
            manager->setDelegate(nullptr);
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
    // The screen as the root of a window with these unsafe borders, its
    // items loaded.
    void start(const platform::EdgeInsets& unsafe = {}, platform::Size size = {390, 844},
               bool tablet = false) {
        // A test that calls start() twice must first close the window, release main and destroy
        // the shared recorder and store, or the second screen would begin with the state of the
        // first.
        main = TRMainViewController::initWithDefaultNib();
        main->setTitle("Map");
        makeWindow(size, tablet, main);
        window->setWindowSafeAreaInsets(unsafe);
        driver->settle();
        ASSERT_TRUE(waitFor([this] { return main->isInitMapDataLoaded(); }));
        driver->advance(0.5);
    }
    // Alternates slices of the main loop with small steps of the driver's clock, since the awaited
    // state may depend on either. The limit counts slices of 0.05, so 20 seconds means about 400
    // rounds and not measured time. The condition is tested once more after the last slice.
    bool waitFor(const std::function<bool()>& done, double seconds = 20) {
        for (double waited = 0; waited < seconds; waited += 0.05) {
            if (done())
                return true;
            platform::RunLoop::runMainUntil(done, 0.05);
            driver->advance(0.02);
        }
        return done();
    }
    void layOut() {
        main->view()->setNeedsLayout();
        main->view()->layoutIfNeeded();
    }
    // Locating with a position, then `fix` from the source.
    void locateAt(const TRLocationFix& fix) {
        // Locating is started only when bit 2 of the mode is not yet set, so a test can call this
        // in a loop and later calls just send their fix.
        if (!(main->mapViewManager()->userLocatingMode() & 2)) {
            main->tryToStartCurrentUserLocating();
            ASSERT_TRUE(waitFor([this] { return main->mapViewManager()->userLocatingMode() & 2; }));
        }
        source->sendLocation(fix);
        // The fix is recognised by its timestamp, so each call needs a new one: with a repeated
        // timestamp the wait could end on the previous fix. An assertion here leaves only this
        // helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([&] {
            auto last = source->location();
            return last && last->timestamp == fix.timestamp &&
                   main->mapViewManager()->currentUserPositionAnnotation();
        }));
    }
    // Returns null when the content view has no such panel among its direct subviews, which is how
    // a test sees that the panel was dismissed.
    std::shared_ptr<TRRealtimePanel> realtimePanel() const {
        for (const auto& view : main->contentView()->subviews()) {
            if (auto panel = std::dynamic_pointer_cast<TRRealtimePanel>(view))
                return panel;
        }
        return nullptr;
    }
    // The scale ruler is placed by the map's on-map UI layout: moved away,
    // it shows whether that layout ran since.
    void moveRulerAway() {
        main->mapViewManager()->scaleRulerView()->setFrame(KSGRect{{-500, -500}, {10, 10}});
    }
    // Only x is compared, so a layout that happened to put the ruler at -500 would go unnoticed;
    // that lies outside the windows used here.
    bool rulerWasLaidOut() const {
        return main->mapViewManager()->scaleRulerView()->frame().origin.x != -500;
    }

    std::shared_ptr<TRMainViewController> main;
    // Null until a controller asks the factory for its source, so locateAt() may only be used
    // after start().
    std::shared_ptr<TRScriptedLocationSource> source;
};

// Place and altitude are fixed, so 541 is the altitude text to expect whenever the vertical
// accuracy is valid. Negative speeds and accuracies stand for unknown values.
TRLocationFix mlFix(double speed, double horizontal, double vertical, double timestamp) {
    TRLocationFix fix;
    fix.coordinate = TRLocationCoordinate{46.95, 7.45};
    fix.altitude = 541;
    fix.speed = speed;
    fix.horizontalAccuracy = horizontal;
    fix.verticalAccuracy = vertical;
    fix.timestamp = timestamp;
    return fix;
}

// ---- Header ------------------------------------------------------------------------------

class MlHeaderListener : public TRMainMapHeaderViewDelegate, public TRBasicHeaderViewDelegate {
public:
    void headerViewNeedsUpdateStyleBar(TRBasicHeaderView&) override { ++styleBarUpdates; }
    void headerContentDidChangeHeight(const Header&) override { ++heightChanges; }
    int styleBarUpdates = 0;
    int heightChanges = 0;
};

TEST_F(MainLayoutTest, TheHeaderStaysEmptyAndHiddenAndAsksForTheStatusBarOnReload) {
    auto listener = std::make_shared<MlHeaderListener>();
    auto header = TRMainMapHeaderView::initWithDelegate(listener);
    auto holder = std::make_shared<platform::View>(platform::Rect{0, 0, 390, 844});
    holder->addSubview(header);
    EXPECT_EQ(header->style(), 6);
    // Reset because building and adding the header may already have asked for an update. The
    // height counter is not reset, so the 1 expected below covers the header's whole life so far.
    listener->styleBarUpdates = 0;
    header->reloadInfoViews();
    EXPECT_EQ(listener->styleBarUpdates, 1);
    EXPECT_EQ(listener->heightChanges, 1);
    EXPECT_TRUE(header->infoViewContainer()->subviews().empty());
    EXPECT_FALSE(header->isVisible());
    EXPECT_FALSE(header->isFloating());
    ASSERT_EQ(header->shadowHeight(), 1);
    header->setContentPaddingLeft(44);
    header->setContentPaddingRight(44);
    // An empty header measures just its shadow of 1 point; the side paddings of 44 add nothing to
    // the height.
    EXPECT_EQ(header->heightThatFitsBoundSize(platform::Size{390, 844}), 1);

    // On the main screen: the map takes the whole height from the top.
    start();
    auto mainHeader = std::dynamic_pointer_cast<TRMainMapHeaderView>(main->headerView());
    ASSERT_TRUE(mainHeader);
    EXPECT_FALSE(mainHeader->isVisible());
    EXPECT_EQ(main->contentView()->frame(), (platform::Rect{0, 0, 390, 844}));
    EXPECT_EQ(main->mapViewManager()->platformContainerView()->frame(),
              (platform::Rect{0, 0, 390, 844}));
}

// ---- Dashboard -----------------------------------------------------------------------------

TEST_F(MainLayoutTest, TheDashboardShowsUnknownSpeedAndAltitudeAsDashes) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setSpeedFormat(2);
    settings.setAltitudeFormat(1);
    settings.setAreOnMapDashboardContainsAltitude(true);
    start();
    main->showDashboard();
    auto board = main->dashboard();
    ASSERT_TRUE(board);
    // No position yet: dashes with the units of the chosen formats.
    EXPECT_EQ(board->speedLabel()->text(), "--");
    EXPECT_EQ(board->speedUnitLabel()->text(), "KM/H");
    EXPECT_EQ(board->altitudeLabel()->text(), "--");
    EXPECT_EQ(board->altitudeUnitLabel()->text(), "meters");

    // Speeds come in metres per second and are shown in km/h: 2.5 * 3.6 = 9. A speed of -1 gives
    // dashes and leaves the altitude alone.
    struct Case {
        double speed, horizontal, vertical;
        const char* speedText;
        const char* altitudeText;
    } cases[] = {
        {-1, 5, 5, "--", "541"},
        {2.5, 5, 5, "9", "541"},
        // The altitude is valid by its own accuracy, not the position's.
        {2.5, -1, 5, "9", "541"},
        {2.5, 5, -1, "9", "--"},
    };
    double time = 1.7e9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " " << c.horizontal << " " << c.vertical);
        // A minute is added per case so that locateAt() can tell this fix from the one before.
        time += 60;
        ASSERT_NO_FATAL_FAILURE(locateAt(mlFix(c.speed, c.horizontal, c.vertical, time)));
        EXPECT_EQ(board->speedLabel()->text(), c.speedText);
        EXPECT_EQ(board->speedUnitLabel()->text(), "KM/H");
        EXPECT_EQ(board->altitudeLabel()->text(), c.altitudeText);
        EXPECT_EQ(board->altitudeUnitLabel()->text(), "meters");
    }
}

// The dashboard's mark follows the recorder: a stopped track (stopped and
// not saved; one left by an interrupted session is saved at start-up)
// shows the stop mark, a recording one the recording mark.
TEST_F(MainLayoutTest, TheDashboardMarksAStoppedTrackAsStopped) {
    TRSettingsDAO::sharedDAO().setGpsAutoResumeTracking(false);
    start();
    auto manager = TRGPSTrackManager::sharedManager();
    ASSERT_TRUE(manager && manager->discardAndStartNewTracking());
    for (int i = 0; i < 3; ++i)
        manager->trackLocationWithCoordinateType(mlFix(1, 5, 5, 1.7e9 + 20 * i),
                                                 TRCoordinateTypeReal);
    ASSERT_TRUE(manager->stopWithoutSaveTracking());
    main->showDashboard();
    // Stopping without saving must keep the track path, otherwise there would be no stopped track
    // to mark.
    ASSERT_TRUE(manager->trackPath() && manager->isStopped());
    main->updateDashboardContent();
    ASSERT_TRUE(main->dashboard());
    EXPECT_EQ(main->dashboard()->recordStatus(), TRLocationDashBoardRecordStatusStopped);
    ASSERT_TRUE(manager->continueTracking());
    main->updateDashboardContent();
    EXPECT_EQ(main->dashboard()->recordStatus(), TRLocationDashBoardRecordStatusRecording);
    // The track was set recording again above, so it is stopped and dropped before TearDown
    // destroys the recorder.
    manager->stopWithoutSaveTracking();
    manager->removeAllData();
}

TEST_F(MainLayoutTest, TheDashboardSitsInsideThePaddingsOnAPhoneAndATablet) {
    // The dashboard sits 3 points inside the left and top borders: at (23, 50) on the phone with
    // 20 and 47, and at (3, 27) on the tablet with 0 and 24.
    struct Case {
        platform::Size window;
        bool tablet;
        platform::EdgeInsets unsafe;
    } cases[] = {{{390, 844}, false, {47, 20, 34, 0}}, {{1180, 820}, true, {24, 0, 20, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tablet);
        start(c.unsafe, c.window, c.tablet);
        main->showDashboard();
        auto board = main->dashboard();
        ASSERT_TRUE(board);
        driver->advance(0.5);
        const platform::Size size = board->contentSize();
        EXPECT_EQ(board->frame(),
                  (platform::Rect{c.unsafe.left + 3, c.unsafe.top + 3, size.width, size.height}));
        // The next case starts a whole new screen, so this one is taken down here in the same
        // order as in TearDown.
        closeWindow();
        main.reset();
        TRGPSTrackManager::destorySharedManager();
        TRUserDataDAO::destorySharedDAO();
    }
}

TEST_F(MainLayoutTest, TheDashboardMovesTheMapUIOnlyForHalfAPointAndNeedsRoom) {
    start(platform::EdgeInsets{47, 20, 34, 0});
    main->showDashboard();
    auto board = main->dashboard();
    ASSERT_TRUE(board);
    driver->advance(0.5);
    const platform::Size size = board->contentSize();
    ASSERT_EQ(board->frame(), (platform::Rect{23, 50, size.width, size.height}));

    // A dashboard that was shorter before: its bottom edge moves by the
    // difference when it is placed again.
    struct Case {
        // With 0.4 the bottom edge moves from 50 + height - 0.4 to 50 + height, too little to lay
        // out the map's controls again. Exactly 0.5 already counts. The dashboard itself is put
        // right in every case.
        double shorterBy;
        bool relaysMapUI;
    } cases[] = {{0.4, false}, {0.5, true}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shorterBy);
        board->setFrame(platform::Rect{23, 50, size.width, size.height - c.shorterBy});
        moveRulerAway();
        main->updateDashboardInfoAndLayoutSubviewResizeIfNeeded(false, true);
        EXPECT_EQ(board->frame(), (platform::Rect{23, 50, size.width, size.height}));
        EXPECT_EQ(rulerWasLaidOut(), c.relaysMapUI);
    }

    // A content view too small for the dashboard and its margins keeps it
    // where it was.
    board->setFrame(platform::Rect{5, 6, 7, 8});
    // The borders of 47 and 34 take 81 points, so a height of size.height + 60 leaves 21 points
    // less than the dashboard needs. The frame set above is one no placement would give, so
    // finding it unchanged shows that nothing was placed.
    main->contentView()->setFrame(platform::Rect{0, 0, size.width + 40, size.height + 60});
    main->layoutDashBoard();
    EXPECT_EQ(board->frame(), (platform::Rect{5, 6, 7, 8}));
}

// ---- Layout --------------------------------------------------------------------------------

TEST_F(MainLayoutTest, TheContentIsLaidOutAgainOnlyWhenItsFrameOrPaddingsChange) {
    start(platform::EdgeInsets{47, 0, 34, 0});
    main->showDashboard();
    driver->advance(0.5);
    auto board = main->dashboard();
    ASSERT_TRUE(board);
    auto container = main->mapViewManager()->platformContainerView();
    auto location = main->onmapButtonOfID(TROnMapButtonIDLocation);
    ASSERT_TRUE(location);
    const platform::Rect boardFrame = board->frame();
    const platform::Rect locationFrame = location->frame();
    ASSERT_EQ(boardFrame.y, 50);

    // The same frame and paddings: nothing is placed again.
    board->setFrame(platform::Rect{200, 300, 10, 10});
    container->setFrame(platform::Rect{0, 0, 10, 10});
    location->setFrame(platform::Rect{100, 100, 64, 60});
    layOut();
    EXPECT_EQ(board->frame(), (platform::Rect{200, 300, 10, 10}));
    EXPECT_EQ(container->frame(), (platform::Rect{0, 0, 10, 10}));
    EXPECT_EQ(location->frame(), (platform::Rect{100, 100, 64, 60}));

    // A new top padding with the same frame (before, the remembered frame
    // alone skipped this pass).
    main->view()->setAdditionalSafeAreaInsets(platform::EdgeInsets{20, 0, 0, 0});
    layOut();
    EXPECT_EQ(main->contentView()->frame(), (platform::Rect{0, 0, 390, 844}));
    // The top is now 47 + 20 + 3 = 70, while the content view still fills the window.
    EXPECT_EQ(board->frame(), (platform::Rect{3, 70, boardFrame.width, boardFrame.height}));
    EXPECT_EQ(container->frame(), (platform::Rect{0, 0, 390, 844}));
    // The button returns from its marker frame to where it was at first, so it was placed again
    // although the top padding does not shift it.
    EXPECT_EQ(location->frame(), locationFrame);

    // A second main screen of the same size is laid out too (before, the
    // process kept one frame for every screen).
    closeWindow();
    main.reset();
    TRGPSTrackManager::destorySharedManager();
    TRUserDataDAO::destorySharedDAO();
    start(platform::EdgeInsets{47, 0, 34, 0});
    EXPECT_EQ(main->mapViewManager()->platformContainerView()->frame(),
              (platform::Rect{0, 0, 390, 844}));
}

TEST_F(MainLayoutTest, TheRealtimePanelSpansTheTopDownToItsHeightBelowThePadding) {
    start(platform::EdgeInsets{47, 0, 34, 0});
    main->showRealtimePanelAnimated(false);
    auto panel = realtimePanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->contentHeight(), 73);
    // The panel starts at the window's top edge and adds the padding to its content height: 73 +
    // 47 = 120 points, and 73 + 57 = 130 once 10 more are added below.
    EXPECT_EQ(panel->frame(), (platform::Rect{0, 0, 390, 73 + 47}));
    EXPECT_EQ(panel->mode(), TRRealtimePanelModeLive);
    // A new padding places it again.
    main->view()->setAdditionalSafeAreaInsets(platform::EdgeInsets{10, 0, 0, 0});
    layOut();
    EXPECT_EQ(panel->frame(), (platform::Rect{0, 0, 390, 73 + 57}));

    main->dismissRealtimePanelAnimated(false);
    EXPECT_FALSE(realtimePanel());
    // The test still holds the panel, so this shows it was detached and not just moved out of the
    // content view.
    EXPECT_FALSE(panel->superview());
}

TEST_F(MainLayoutTest, TheStoredRegionIsTakenAtTheFirstAppearanceOnly) {
    const TRCoordinateRegion stored =
        TRCoordinateRegionMakeWithCenterAndSpan(TRLocationCoordinate{46.95, 7.45}, 0.2, 0.2);
    // Stored before start(), since the region is read when the screen first appears.
    TRSettingsDAO::sharedDAO().setMapRegion(stored);
    start();
    auto map = main->mapViewManager();
    const TRMapRect expected = TRMapRectFromCoordinateRegion(stored);
    // Centres are compared and not whole rectangles, because a region of equal spans cannot fill a
    // tall phone window exactly. The first check allows 1% of the region's size.
    auto centreOf = [](const TRMapRect& r) {
        return std::make_pair(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2);
    };
    auto shown = centreOf(map->visibleMapRectExceptEdgeMargin(false));
    EXPECT_NEAR(shown.first, centreOf(expected).first, expected.size.width * 0.01);
    EXPECT_NEAR(shown.second, centreOf(expected).second, expected.size.height * 0.01);

    // The user moves the map; the screen appears again (back from a pushed
    // screen): the map stays.
    const TRMapRect moved = TRMapRectFromCoordinateRegion(
        TRCoordinateRegionMakeWithCenterAndSpan(TRLocationCoordinate{40, -3}, 0.5, 0.5));
    map->setVisibleMapRectAnimated(moved, false);
    // Read back from the map and not taken from the requested rectangle, so any fitting to the
    // window is in both values and the comparison can be exact.
    const auto before = centreOf(map->visibleMapRectExceptEdgeMargin(false));
    // Calling the appearance methods by hand stands for the return from a pushed screen; taking
    // the stored region again here would move the centre back to 46.95, 7.45.
    main->viewWillAppear(false);
    main->viewDidAppear(false);
    const auto after = centreOf(map->visibleMapRectExceptEdgeMargin(false));
    EXPECT_DOUBLE_EQ(after.first, before.first);
    EXPECT_DOUBLE_EQ(after.second, before.second);
}

} // namespace
