/*
 * Checks a track info view against recordings made the way a program would make them: a scripted
 * location source delivers fixes, a forwarder hands them to the shared track manager, and the view
 * is then refreshed by hand. The tests compare cell texts, record status, icon, frames and one
 * rendered picture. Settings and the shared manager are process-wide, so the fixture builds them
 * before a test and drops them after it. A recording has to be started before fixes are sent, and
 * the main run loop drained before results are read; the fixture's record helper keeps that order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/ui/TRTrackInfoView.h"
#include "platform/Dispatch.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/Application.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

using platform::Rect;

namespace {

// The main screen's part in a recording: every fix the location source
// delivers goes to the shared track manager.
class TrackInfoViewFixForwarder : public TRLocationSourceDelegate {
public:
    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& locations) override {
        // The manager is looked up for each delivery, not kept, so fixes that arrive while there
        // is no shared manager are dropped.
        if (auto manager = TRGPSTrackManager::sharedManager())
            for (const TRLocationFix& fix : locations)
                manager->trackLocationWithCoordinateType(fix, 0);
    }
};

// Answers every save as done.
class TrackInfoViewSaver : public TRGPSTrackManagerDelegate {
public:
    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager*,
                                               const std::shared_ptr<TRMapTrackPath>&,
                                               bool) override {
        return true;
    }
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager*, uint64_t) override {}
};

// Fixes lie due north of this point, so two of them are as far apart as their `metres` differ: 0
// and 1500 give the 1.5 kilometers expected below.
constexpr TRLocationCoordinate kTrackInfoOrigin{46.5, 8.0};

// A fix `metres` north of the origin at `time`, with a speed and, when
// `altitude` is given, a measured altitude.
TRLocationFix trackInfoFix(double metres, double time, double speed,
                           std::optional<double> altitude) {
    TRLocationFix fix;
    fix.coordinate = TRCoordinateAtDistanceAndAzimuth(kTrackInfoOrigin, 0, metres);
    fix.timestamp = time;
    fix.horizontalAccuracy = 5;
    fix.speed = speed;
    fix.altitude = altitude.value_or(0);
    // A negative accuracy marks the altitude as not measured. It is the only thing that tells a
    // fix without altitude from one at sea level, as both carry an altitude of 0.
    fix.verticalAccuracy = altitude ? 3 : -1;
    return fix;
}

class TrackInfoViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        // With both minimums at zero no fix is left out for being too soon or too near, and
        // record() relies on this when it expects one point per fix.
        settings.setGpsTrackMinTimeToRecord(0);
        settings.setGpsTrackMinDistanceToRecord(0);
        settings.setGpsAddLastPoint(false);
        // The expected texts depend on these values: speed format 2 shows km/h and 3 mph, altitude
        // format 1 shows meters and 2 feet, and distance format 1 shows meters or kilometers.
        settings.setSpeedFormat(2);
        settings.setAltitudeFormat(1);
        settings.setDistanceFormat(1);
        TRGPSTrackManager::buildSharedManager();
        manager = TRGPSTrackManager::sharedManager();
        ASSERT_TRUE(manager);
        manager->setDelegate(&saver);
        source->setDelegate(forwarder);
        source->setAuthorizationStatus(TRLocationAuthorizationWhenInUse);
        source->startUpdatingLocation();
        view = TRInfoView::viewWithID<TRTrackInfoView>(40, nullptr);
    }
    void TearDown() override {
        // Work still queued on the main loop runs here, while the view, the manager and the
        // delegates it may use exist.
        platform::RunLoop::drainMain();
        // The application state outlives the fixture, so a test that went to the background must
        // not leave it that way for the next one.
        platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
        view.reset();
        // The fixture's own reference goes first; if it were kept, the manager would live on after
        // the shared one is destroyed.
        manager.reset();
        TRGPSTrackManager::destorySharedManager();
        TRSettingsDAO::resetSharedDAOForTesting();
    }

    // Starts from an empty track each time, so one test can record repeatedly and the count covers
    // this batch alone. A failed assertion leaves only this function, and the calling test goes
    // on.
    void record(const std::vector<TRLocationFix>& fixes) {
        ASSERT_TRUE(manager->discardAndStartNewTracking());
        source->sendLocations(fixes);
        platform::RunLoop::drainMain();
        ASSERT_EQ(manager->trackedPointCount(), fixes.size());
    }
    // "value unit" of each cell: speed, altitude, distance, duration.
    std::vector<std::string> cells() const {
        // The space is added even when the unit is empty, which is why the expected durations end
        // in one, as in "00:00:10 ".
        std::vector<std::string> texts;
        for (const auto& cell :
             {view->speedCell(), view->altitudeCell(), view->distanceCell(), view->durationCell()})
            texts.push_back(cell->value() + " " + cell->unit());
        return texts;
    }

    // The manager gets a plain pointer to this object. Members are destroyed in reverse order, so
    // being declared before `manager` lets it outlive the fixture's reference.
    TrackInfoViewSaver saver;
    std::shared_ptr<TRGPSTrackManager> manager;
    std::shared_ptr<TRScriptedLocationSource> source = TRScriptedLocationSource::create();
    std::shared_ptr<TrackInfoViewFixForwarder> forwarder =
        std::make_shared<TrackInfoViewFixForwarder>();
    std::shared_ptr<TRTrackInfoView> view;
};

} // namespace

// What each cell shows for the last fix of a recording. Sea level and
// places below it are altitudes like any other: only a fix without one
// shows "-".
TEST_F(TrackInfoViewTest, CellsShowTheRecordingInTheSettingsUnits) {
    struct CellsCase {
        const char* name;
        std::vector<TRLocationFix> fixes;
        // Altitudes are given in metres and converted for display: -430 times 3.28084 is -1410.8,
        // shown as "-1411 feet".
        int8_t altitudeFormat;
        std::vector<std::string> texts;
    };
    // Speeds are in metres per second, times 3.6 for km/h: 2 gives "7.2", while 3 gives 10.8 and
    // is shown as "11". Durations are the last timestamp less the first: 3825 - 100 = 3725
    // seconds, or 01:02:05. A single fix has covered no distance and shows "-".
    const std::vector<CellsCase> cases = {
        {"standstill, no distance, no altitude",
         {trackInfoFix(0, 100, 0, std::nullopt)},
         1,
         {"- km/h", "- meters", "- meters", "00:00:00 "}},
        {"at sea level",
         {trackInfoFix(0, 100, 0, 0), trackInfoFix(30, 110, 3, 0)},
         1,
         {"11 km/h", "0 meters", "30 meters", "00:00:10 "}},
        {"below sea level",
         {trackInfoFix(0, 100, 2, -430), trackInfoFix(500, 3825, 2, -430)},
         1,
         {"7.2 km/h", "-430 meters", "500 meters", "01:02:05 "}},
        {"below sea level in feet",
         {trackInfoFix(0, 100, 2, -430)},
         2,
         {"7.2 km/h", "-1411 feet", "- meters", "00:00:00 "}},
        {"on a hill",
         {trackInfoFix(0, 100, 1, 1250.4), trackInfoFix(1500, 700, 1, 1250.4)},
         1,
         {"3.6 km/h", "1250 meters", "1.5 kilometers", "00:10:00 "}},
    };
    for (const CellsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, because the case in feet would otherwise pass its unit on to the
        // next.
        TRSettingsDAO::sharedDAO().setAltitudeFormat(c.altitudeFormat);
        record(c.fixes);
        // One view serves all cases, so a cell that missed its refresh would still show the text
        // of the case before.
        view->refreshUIAndTimer();
        EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusRecording);
        EXPECT_EQ(cells(), c.texts);
    }
}

// Once stopped, one refresh shows it; later ones leave the view alone until
// recording resumes. Nothing changes while the program is in the
// background.
TEST_F(TrackInfoViewTest, AStoppedRecordingIsShownOnce) {
    record({trackInfoFix(0, 100, 2, 12), trackInfoFix(40, 120, 2, 12)});
    platform::Application::shared().setApplicationState(platform::ApplicationState::Background);
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusNone);
    // Empty means the cell was never filled; a refresh with no speed to show would have written
    // "-".
    EXPECT_EQ(view->speedCell()->value(), "");
    platform::Application::shared().setApplicationState(platform::ApplicationState::Active);
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusRecording);
    const auto recording = view->recordStatusIcon()->image();
    // Without this check, a missing recording icon would let the comparison with the stopped icon
    // pass for the wrong reason.
    ASSERT_TRUE(recording);

    ASSERT_TRUE(manager->stopWithoutSaveTracking());
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusStopped);
    ASSERT_TRUE(view->recordStatusIcon()->image());
    EXPECT_NE(view->recordStatusIcon()->image(), recording);
    const std::vector<std::string> stopped = cells();
    // The last fix moved at 2 m/s, but a stopped recording has no current speed.
    EXPECT_EQ(stopped[0], "- km/h");

    // A new unit would show in any refresh that did something.
    TRSettingsDAO::sharedDAO().setSpeedFormat(3);
    view->refreshUIAndTimer();
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusStopped);
    EXPECT_EQ(cells(), stopped);

    record({trackInfoFix(0, 200, 2, 12)});
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusRecording);
    // The speed format changed while stopped reaches the cell only now, with the first refresh of
    // the new recording.
    EXPECT_EQ(view->speedCell()->unit(), "mph");
}

// Without a shared manager the view keeps what it shows.
TEST_F(TrackInfoViewTest, NothingHappensWithoutASharedManager) {
    // The fixture still holds its own reference, so what goes away here is the access through
    // sharedManager().
    TRGPSTrackManager::destorySharedManager();
    view->refreshUIAndTimer();
    EXPECT_EQ(view->recordStatus(), TRTrackInfoRecordStatusNone);
    EXPECT_EQ(view->durationCell()->value(), "");
}

// Heights: nothing without width, the cells' height, 28 more with a title.
// Cells sit at 0, 58, 116 and 190; the duration reaches 8 short of the
// right edge; the state icon is centred 8 left of the duration's value.
TEST_F(TrackInfoViewTest, LayoutPlacesTheCellsAndTheTitleLine) {
    record({trackInfoFix(0, 100, 2, 5)});
    view->refreshUIAndTimer();
    const double cellHeight = view->speedCell()->minHeight();
    for (double width : {0.0, -1.0})
        EXPECT_EQ(view->heightThatFitsRowWidth(width), 0);
    struct LayoutCase {
        const char* title;
        double width;
        double cellsY;
        // The row width less 8 and the cell's start at 190: 359 - 8 - 190 = 161. A width of 150
        // would give -48, and 0 is expected instead.
        double durationWidth;
    };
    // The same view takes the cases in turn, so the last one also checks that the title's 28
    // points are given back once the title is empty.
    for (LayoutCase c : {LayoutCase{"", 359, 0, 161}, LayoutCase{"Track 1", 359, 28, 161},
                         LayoutCase{"", 150, 0, 0}}) {
        SCOPED_TRACE(c.title);
        view->titleLabel()->setText(c.title);
        double height = view->heightThatFitsRowWidth(c.width);
        EXPECT_EQ(height, cellHeight + c.cellsY);
        view->setFrame(Rect{8, 0, c.width, height});
        view->layoutIfNeeded();
        // Cell frames are relative to the view, so the 8 in the view's own frame does not appear
        // in them.
        EXPECT_EQ(view->speedCell()->frame(), (Rect{0, c.cellsY, 50, cellHeight}));
        EXPECT_EQ(view->altitudeCell()->frame(), (Rect{58, c.cellsY, 50, cellHeight}));
        EXPECT_EQ(view->distanceCell()->frame(), (Rect{116, c.cellsY, 50, cellHeight}));
        EXPECT_EQ(view->durationCell()->frame(),
                  (Rect{190, c.cellsY, c.durationWidth, cellHeight}));
        // This frame is relative to the duration cell, while the icon's centre is relative to the
        // view; hence the added 190 and `cellsY`.
        Rect value = view->durationCell()->valueLabel()->frame();
        EXPECT_EQ(view->recordStatusIcon()->center().x, 190 + value.x - 8);
        EXPECT_EQ(view->recordStatusIcon()->center().y, c.cellsY + value.y + value.height / 2);
        Rect title = view->titleLabel()->frame();
        if (*c.title) {
            EXPECT_LE(title.height, 24);
            EXPECT_GT(title.height, 0);
            EXPECT_EQ(title.y, (24 - title.height) / 2);
            EXPECT_EQ(title.width, c.width);
        }
    }
}

// The row drawn while recording: the red recording dot left of the
// duration, the values in their cells.
TEST_F(TrackInfoViewTest, TheRecordingRowIsDrawnWithItsStateIcon) {
    record({trackInfoFix(0, 100, 1.4, 231), trackInfoFix(250, 400, 1.4, 236)});
    view->titleLabel()->setText("Track 2026-12-14");
    view->refreshUIAndTimer();
    auto window = platform::Window::makeWindow(platform::Size{375, 120}, 2);
    platform::TestDriver driver(window);
    window->setBackgroundColor(platform::Color{1, 1, 1, 1});
    // The window is 375 wide and the view keeps 8 free on either side, which leaves 359.
    double height = view->heightThatFitsRowWidth(359);
    view->setFrame(Rect{8, 8, 359, height});
    window->addSubview(view);
    driver.settle();
    std::string picture = tervio::test::testHome() + "/track-info.png";
    ASSERT_TRUE(driver.renderPNG(picture, nullptr));
    tervio::test::keepScreenshot(picture, "location-track-info-recording.png");
    auto bitmap = driver.render();
    Rect value = view->durationCell()->valueLabel()->frame();
    // Adds up the offsets of view, title line, cell and value to find the icon's centre in the
    // window, then doubles them because the window is drawn at 2 pixels per point.
    platform::PixelRGBA dot =
        platform::pixelAt(*bitmap, uint32_t(2 * (8 + 190 + value.x - 8)),
                          uint32_t(2 * (8 + 28 + value.y + value.height / 2)));
    // The green limit matters as much as the red one: the white background also has full red.
    EXPECT_GT(dot.r, 200);
    EXPECT_LT(dot.g, 80);
    // The local window ends with this test, while the fixture keeps the view until TearDown, so
    // the two are parted first.
    view->removeFromSuperview();
}
