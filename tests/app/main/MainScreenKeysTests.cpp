// The letter keys on the launched program's main screen over a real store
// and scripted fixes: what each letter does to the map, the recorder and
// the screens, which selections F can follow, the pause between keys on the
// monotonic clock, and where the delegate looks for a text input.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/shell/KeyboardProgramTest.h"
#include "app/shell/TRAppDelegate.h"
#include "app/shell/TRNavigationViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSScreenAlwaysOnManager.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/MapView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapTrackPath.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/TestDriver.h"
#include "ui/TextField.h"
#include "uikit/alert/KSPopAlertController.h"

namespace {

// The monotonic clock's start; each press comes well after the last.
constexpr double kMskClockStart = 5000;
constexpr double kMskPressGap = 2;
// Locating the user (bit 2) with the compass (bit 4).
constexpr int32_t kMskLocating = 6;

std::string mskText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainScreenKeysTest : public KeyboardProgramTest {
protected:
    void SetUp() override {
        KeyboardProgramTest::SetUp();
        platform::setMonotonicClockForTesting([this] { return clock; });
        TRMainViewController::setLocationSourceFactory([this] {
            source = TRScriptedLocationSource::create();
            source->setAuthorizationStatus(TRLocationAuthorizationWhenInUse);
            return source;
        });
        ASSERT_NO_FATAL_FAILURE(launch());
        map().setUserLocatingMode(0);
        ASSERT_TRUE(source);
    }

    TRiOSMapViewManager& map() { return *main->mapViewManager(); }
    std::shared_ptr<TRGPSTrackManager> recorder() { return TRGPSTrackManager::sharedManager(); }
    void settle() {
        for (int i = 0; i < 20; ++i) {
            platform::RunLoop::drainMain();
            driver->advance(0.05);
        }
    }
    // The key through the window's responder chain, long enough after the
    // last press to be taken.
    void press(const std::string& key) {
        clock += kMskPressGap;
        driver->pressKey(key);
        settle();
    }
    // Locating on, with a fix at 47 N 8 E: the position marker is there.
    void locate() {
        map().setUserLocatingMode(kMskLocating);
        TRLocationFix fix;
        fix.coordinate = TRLocationCoordinate{47.0, 8.0};
        fix.horizontalAccuracy = 5;
        fix.verticalAccuracy = -1;
        fix.timestamp = platform::wallSeconds();
        map().updateUserLocation(fix);
        settle();
        ASSERT_TRUE(map().currentUserPositionAnnotation());
    }
    // The item titled and shown on the map (not stored).
    template <class T> std::shared_ptr<T> onMap(std::shared_ptr<T> item, const std::string& title) {
        item->setTitle(title);
        item->setShowOnMap(true);
        map().addItemSelectedAnimated(item, false, false);
        return item;
    }
    std::shared_ptr<TRUserPlacemark> place(const std::string& title, double lon) {
        return onMap(std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.01, lon},
                                                       TRCoordinateTypeReal, 0),
                     title);
    }
    // A line of `points` points east of the marker.
    std::shared_ptr<TRUserPolyline> line(size_t points) {
        std::vector<TRLocationCoordinate> coords;
        for (size_t i = 0; i < points; ++i)
            coords.push_back({47.0 + 0.002 * double(i % 2), 8.0 + 0.003 * double(i)});
        return onMap(std::make_shared<TRUserPolyline>(
                         TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                             coords.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                             uint32_t(coords.size()))),
                     "Line");
    }
    std::shared_ptr<TRUserPolygon> area() {
        std::vector<TRLocationCoordinate> ring{
            {47.0, 8.0}, {47.01, 8.0}, {47.01, 8.01}, {47.0, 8.01}};
        return onMap(std::make_shared<TRUserPolygon>(
                         TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                             ring.data(), TRCoordinateTypeReal, TRCoordinateListGeometryPolygon,
                             uint32_t(ring.size()))),
                     "Area");
    }
    // Stored places at 47 N 8 E.
    int64_t placesAtTheFix() {
        int64_t n = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(
                "SELECT count(*) FROM t_place WHERE abs(latitude - 47.0) < 1e-9 AND "
                "abs(longitude - 8.0) < 1e-9");
            if (rs && rs->next())
                n = rs->int64ForColumnIndex(0);
        });
        return n;
    }
    std::shared_ptr<platform::ViewController> topScreen() {
        return delegate->topViewController()->topViewController();
    }

    double clock = kMskClockStart;
    std::shared_ptr<TRScriptedLocationSource> source;
};

} // namespace

// Each letter as the window hands it on: T starts a recording when the map
// locates the user (clearing the selection) and stops it when recording,
// and without location says so; U opens the favourites over the map; I
// selects the position marker; W stores a point where the marker is; S
// opens the screenshot page; other letters do nothing.
TEST_F(MainScreenKeysTest, EachLetterDoesItsOwnThing) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string key;
        std::function<void()> check;
    } cases[] = {
        {"I without a marker: nothing", [&] { map().deselectAnyItemAnimated(false); }, "I",
         [&] {
             auto selected = map().allSelectedItems();
             EXPECT_TRUE(!selected || selected->empty());
         }},
        {"T, locating: records",
         [&] {
             ASSERT_NO_FATAL_FAILURE(locate());
             auto selected = place("Selected", 8.01);
             map().selectItemAnimated(selected, false);
             settle();
             ASSERT_TRUE(map().allSelectedItems());
         },
         "T",
         [&] {
             EXPECT_TRUE(recorder()->isTracking());
             EXPECT_TRUE(main->selectCurrentTrackPathWhenStartRecording());
             auto selected = map().allSelectedItems();
             if (selected)
                 for (const auto& item : *selected)
                     EXPECT_NE(item->title(), std::optional<std::string>("Selected"));
         }},
        {"T, recording: stops",
         [&] {
             ASSERT_NO_FATAL_FAILURE(locate());
             ASSERT_TRUE(recorder()->discardAndStartNewTracking());
             main->setSelectCurrentTrackPathWhenStartRecording(true);
         },
         "T",
         [&] {
             EXPECT_TRUE(recorder()->isStopped());
             EXPECT_FALSE(main->selectCurrentTrackPathWhenStartRecording());
         }},
        {"T, location refused: alert, nothing started",
         [&] {
             source->setAuthorizationStatus(TRLocationAuthorizationDenied);
             bool asked = false;
             main->tryToStartCurrentUserLocatingThen([&] { asked = true; });
             // The source is asked on another thread: a loaded machine
             // answers late, so the wait is counted in real seconds.
             const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             while ((!asked || visibleAlertTitles().empty()) &&
                    std::chrono::steady_clock::now() < deadline)
                 settle();
             // The refusal's own alert.
             ASSERT_EQ(visibleAlertTitles().size(), 1u);
             closeAlerts();
             ASSERT_EQ(map().userLocatingMode() & 2, 0);
         },
         "T",
         [&] {
             EXPECT_EQ(visibleAlertTitles(),
                       std::vector<std::string>{mskText("GPSTrack_Alert_No_Location_TT")});
             EXPECT_TRUE(recorder()->isStopped());
             EXPECT_FALSE(main->selectCurrentTrackPathWhenStartRecording());
         }},
        {"U: the favourites", nullptr, "U",
         [&] {
             EXPECT_EQ(topScreen()->className(), "TRUserItemViewController");
             delegate->topViewController()->popToRootViewControllerAnimated(false);
             settle();
         }},
        {"I: the marker selected",
         [&] {
             ASSERT_NO_FATAL_FAILURE(locate());
             map().deselectAnyItemAnimated(false);
         },
         "I",
         [&] {
             EXPECT_TRUE(map().isSelectedItem(map().currentUserPositionAnnotation()));
             // Again: it stays the one selected item.
             press("I");
             auto selected = map().allSelectedItems();
             ASSERT_TRUE(selected);
             EXPECT_EQ(selected->size(), 1u);
         }},
        {"W: a point stored at the marker", [&] { ASSERT_NO_FATAL_FAILURE(locate()); }, "W",
         [&] { EXPECT_EQ(placesAtTheFix(), 1); }},
        {"S: the screenshot page", nullptr, "S",
         [&] {
             auto overlay = main->infoController();
             ASSERT_TRUE(overlay);
             EXPECT_TRUE(overlay->isForScreenShot());
             main->dismissCurrentInfoController();
             settle();
         }},
        {"X: nothing", nullptr, "X",
         [&] {
             // No command is offered for it; nor does the screen act on it.
             main->handleKeyPressed("x");
             settle();
             EXPECT_TRUE(visibleAlertTitles().empty());
             EXPECT_EQ(topScreen(), main);
             EXPECT_FALSE(main->infoController());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAlerts();
        map().setUserLocatingMode(0);
        source->setAuthorizationStatus(TRLocationAuthorizationWhenInUse);
        if (c.before)
            ASSERT_NO_FATAL_FAILURE(c.before());
        press(c.key);
        c.check();
        if (recorder()->isTracking())
            recorder()->stopAndSaveTracking();
        closeAlerts();
    }
}

// F follows one selected line that can be followed now; two items, the
// recording's own track, a placemark, an area, a line of one point or
// nothing selected get the no-target alert; F on the followed line changes nothing.
TEST_F(MainScreenKeysTest, FollowsOnlyOneFollowableLine) {
    ASSERT_NO_FATAL_FAILURE(locate());
    struct Case {
        const char* name;
        std::function<std::vector<std::shared_ptr<TRMapItem>>()> selection;
        bool follows;
    } cases[] = {
        {"nothing", [] { return std::vector<std::shared_ptr<TRMapItem>>{}; }, false},
        {"two placemarks",
         [&] {
             return std::vector<std::shared_ptr<TRMapItem>>{place("A", 8.01), place("B", 8.02)};
         },
         false},
        {"two lines",
         [&] {
             return std::vector<std::shared_ptr<TRMapItem>>{line(3), line(4)};
         },
         false},
        {"a placemark", [&] { return std::vector<std::shared_ptr<TRMapItem>>{place("P", 8.01)}; },
         false},
        {"an area", [&] { return std::vector<std::shared_ptr<TRMapItem>>{area()}; }, false},
        {"a one-point line", [&] { return std::vector<std::shared_ptr<TRMapItem>>{line(1)}; },
         false},
        {"the recording track",
         [&] {
             EXPECT_TRUE(recorder()->discardAndStartNewTracking());
             for (int i = 0; i < 3; ++i) {
                 TRLocationFix fix;
                 fix.coordinate = TRLocationCoordinate{47.0 + 0.001 * i, 8.0};
                 fix.horizontalAccuracy = 5;
                 fix.verticalAccuracy = -1;
                 fix.timestamp = platform::wallSeconds() + 10 * i;
                 recorder()->trackLocationWithCoordinateType(fix, TRCoordinateTypeReal);
             }
             auto track = recorder()->trackPath();
             EXPECT_TRUE(track && track->pointCount() >= 2);
             return std::vector<std::shared_ptr<TRMapItem>>{track};
         },
         false},
        {"one open line", [&] { return std::vector<std::shared_ptr<TRMapItem>>{line(3)}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAlerts();
        map().setCurrentFollowingItem(nullptr);
        map().deselectAnyItemAnimated(false);
        settle();
        auto items = c.selection();
        if (items.size() == 1)
            map().selectItemAnimated(items.front(), false);
        else if (items.size() > 1)
            map().selectItemsAtCoodinateWithMessageAnimated(items, items.front()->coordinate(),
                                                            std::nullopt, false);
        settle();
        auto selected = map().allSelectedItems();
        ASSERT_EQ(selected ? selected->size() : 0, items.size());
        press("F");
        if (c.follows) {
            EXPECT_TRUE(visibleAlertTitles().empty());
            EXPECT_EQ(map().currentFollowingItem(), items.front());
            // Already followed: F again changes nothing and says nothing.
            map().selectItemAnimated(items.front(), false);
            settle();
            press("F");
            EXPECT_TRUE(visibleAlertTitles().empty());
            EXPECT_EQ(map().currentFollowingItem(), items.front());
        } else {
            EXPECT_EQ(visibleAlertTitles(),
                      std::vector<std::string>{mskText("Directions_Follow_Alert_No_Target_TT")});
            EXPECT_FALSE(map().currentFollowingItem());
        }
        if (recorder()->isTracking())
            recorder()->stopAndSaveTracking();
    }
}

// The pause between keys on the monotonic clock: T starts a recording, T
// 0.8 s later is dropped (still recording, the clock keeps the first), T
// 1.2 s after the first stops it; one exactly a second after that is
// dropped too, the next after more than a second starts a new recording.
TEST_F(MainScreenKeysTest, OneKeyASecondOnTheMonotonicClock) {
    ASSERT_NO_FATAL_FAILURE(locate());
    struct Step {
        double at;
        const char* key;
        bool taken;
        bool recordingAfter;
    } steps[] = {
        {0, "T", true, true},     {0.8, "T", false, true}, {1.2, "T", true, false},
        {2.2, "T", false, false}, {3.5, "T", true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        const double before = delegate->lastKeyCommandTime();
        clock = kMskClockStart + s.at;
        driver->pressKey(s.key);
        settle();
        EXPECT_EQ(delegate->lastKeyCommandTime(), s.taken ? clock : before);
        EXPECT_EQ(recorder()->isTracking(), s.recordingAfter);
    }
}

// Where a text input that has the focus keeps the letters from the map:
// anywhere outside the map, but the search does not go into the map, and
// the map ends the search of its own level.
TEST_F(MainScreenKeysTest, TheTextInputSearchStopsAtTheMap) {
    std::shared_ptr<platform::View> mapView;
    std::function<void(const std::shared_ptr<platform::View>&)> find =
        [&](const std::shared_ptr<platform::View>& v) {
            if (!mapView && std::dynamic_pointer_cast<platform::MapView>(v))
                mapView = v;
            for (const auto& sub : v->subviews())
                find(sub);
        };
    find(delegate->window()->subviews().front());
    ASSERT_TRUE(mapView) << driver->dumpTree();
    auto level = mapView->superview();
    ASSERT_TRUE(level);
    struct Case {
        const char* name;
        std::function<void(const std::shared_ptr<platform::View>&)> place;
        bool keysStop;
    } cases[] = {
        {"in the main screen's view",
         [&](const std::shared_ptr<platform::View>& f) { main->view()->addSubview(f); }, true},
        {"inside the map",
         [&](const std::shared_ptr<platform::View>& f) { mapView->addSubview(f); }, false},
        {"beside the map, after it",
         [&](const std::shared_ptr<platform::View>& f) { level->addSubview(f); }, false},
        {"beside the map, before it",
         [&](const std::shared_ptr<platform::View>& f) { level->insertSubviewAtIndex(f, 0); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closeAlerts();
        auto field = std::make_shared<platform::TextField>(platform::Rect{10, 100, 200, 30});
        c.place(field);
        ASSERT_TRUE(field->becomeFirstResponder());
        EXPECT_EQ(delegate->isInputingToATextField(), c.keysStop);
        EXPECT_EQ(delegate->keyCommands().empty(), c.keysStop);
        field->resignFirstResponder();
        field->removeFromSuperview();
    }
}
