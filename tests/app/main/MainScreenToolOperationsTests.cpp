// The main screen over a real store does what an item's tool buttons ask:
// deletes and hides that the store refuses leave the item on the map and
// tell nobody, the map turns only as far as the device allows, and the
// buttons act on nothing without an item.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRMapPolyline.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

std::string topsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Every data-change post of the kinds a tool button sends.
class TopsPosts : public MainScreenPosts {
public:
    TopsPosts() : MainScreenPosts({TRItemEditNotification, TRItemDeleteNotification}) {}
};

class MainScreenToolOperationsTest : public MainScreenTest {
protected:
    void run(int64_t code, const std::shared_ptr<TRMapItem>& item) {
        main->handleToolOperationForMapItem(code, item);
        platform::RunLoop::drainMain();
    }

    // A placemark stored shown and put on the map as the start-up puts it.
    std::shared_ptr<TRUserPlacemark> shownPlace(const std::string& title, double lon = 8.31) {
        auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.05, lon},
                                                       TRCoordinateTypeReal, 0);
        place->setTitle(title);
        place->setShowOnMap(true);
        add(place);
        map().addItemSelectedAnimated(place, false, false);
        return place;
    }
    // The store refuses every write of the kind to the item table.
    void refuse(const char* event) {
        exec(std::string("CREATE TRIGGER tops_refuse BEFORE ") + event +
             " ON t_item BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    // The stored show-on-map flag; -1 when the row is gone.
    int64_t storedShown(uint64_t itemID) {
        int64_t shown = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs =
                dao.sqliteDB()->executeQuery("SELECT show_on_map FROM t_item WHERE id = ?", itemID);
            if (rs && rs->next())
                shown = rs->int64ForColumnIndex(0);
        });
        return shown;
    }
    // A route of two legs, east then north-east from `from`, with its
    // arrival step.
    std::shared_ptr<TRUserDirectionRoute>
    route(TRLocationCoordinate from,
          std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>>& steps) {
        auto route = std::make_shared<TRUserDirectionRoute>();
        const std::vector<std::vector<TRLocationCoordinate>> legs = {
            {from, {from.latitude, from.longitude + 0.01}, {from.latitude, from.longitude + 0.02}},
            {{from.latitude, from.longitude + 0.02},
             {from.latitude + 0.02, from.longitude + 0.04}}};
        int32_t index = 0;
        for (const auto& leg : legs) {
            auto step = std::make_shared<TRMapDirectionStepAnnotation>();
            step->setRecordCoordinateRecordType(leg.front(), TRCoordinateTypeReal);
            step->setAnnotationType(index == 0 ? TRAnnotationTypeRouteStart
                                               : TRAnnotationTypeRouteStep);
            step->setIndexInRoute(index++);
            route->addStepWithCoordinateList(
                step, TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                          leg.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
                          uint32_t(leg.size()))
                          .get());
            steps.push_back(step);
        }
        auto end = std::make_shared<TRMapDirectionStepAnnotation>();
        end->setRecordCoordinateRecordType(legs.back().back(), TRCoordinateTypeReal);
        end->setAnnotationType(TRAnnotationTypeRouteEnd);
        end->setIndexInRoute(index);
        route->addEndStep(end);
        steps.push_back(end);
        return route;
    }
    void locateAt(TRLocationCoordinate at) {
        TRLocationFix fix;
        fix.coordinate = at;
        fix.horizontalAccuracy = 5;
        fix.timestamp = platform::wallSeconds();
        map().updateUserLocation(fix);
    }
};

// No item: no code does anything, the location ones included.
TEST_F(MainScreenToolOperationsTest, WithoutAnItemNoCodeDoesAnything) {
    start();
    auto place = shownPlace("Kept");
    map().setUserLocatingMode(10);
    const bool muted = TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech();
    TopsPosts posts;
    for (int64_t code = 0; code <= 95; ++code)
        run(code, nullptr);
    EXPECT_EQ(map().userLocatingMode(), 10);
    EXPECT_TRUE(visibleAlertTitles().empty());
    EXPECT_TRUE(map().existsItem(place));
    EXPECT_EQ(storedShown(place->itemID()), 1);
    EXPECT_EQ(TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech(), muted);
    EXPECT_TRUE(posts.names().empty());
}

// Delete: asked first; an unstored item only leaves the map; a stored one
// leaves store and map and is posted; one the store refuses to delete
// comes back on the map, stays stored and is posted to nobody.
TEST_F(MainScreenToolOperationsTest, DeleteLeavesStoreAndMapTogetherOrNeither) {
    start();
    auto pin =
        std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.1, 8.4}, TRCoordinateTypeReal, 0);
    map().addItemSelectedAnimated(pin, false, false);
    auto kept = shownPlace("Refused", 8.2);
    auto gone = shownPlace("Deleted", 8.3);
    TopsPosts posts;

    run(TRToolOperationDeleteConfirmed, pin);
    EXPECT_FALSE(map().existsItem(pin));
    EXPECT_TRUE(posts.names().empty());

    refuse("DELETE");
    run(TRToolOperationDeleteConfirmed, kept);
    EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{topsText("Common_Error_TT")});
    EXPECT_TRUE(map().existsItem(kept));
    EXPECT_EQ(storedShown(kept->itemID()), 1);
    EXPECT_TRUE(posts.names().empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    exec("DROP TRIGGER tops_refuse");

    run(TRToolOperationDelete, gone);
    EXPECT_TRUE(map().existsItem(gone)) << "deleted before the answer";
    ASSERT_NO_FATAL_FAILURE(answerAlert(topsText("Delete")));
    EXPECT_FALSE(map().existsItem(gone));
    EXPECT_EQ(storedShown(gone->itemID()), -1);
    // The edit post follows only when the delete changed other items.
    ASSERT_FALSE(posts.names().empty());
    EXPECT_EQ(posts.names().front(), TRItemDeleteNotification);
}

// Hide: the flag written, the item off the map, one post; a write the
// store refuses leaves the item shown in both and posts nothing.
TEST_F(MainScreenToolOperationsTest, HideWritesTheFlagBeforeTheItemLeaves) {
    start();
    auto kept = shownPlace("Refused");
    auto hidden = shownPlace("Hidden", 8.4);
    TopsPosts posts;

    refuse("UPDATE");
    run(TRToolOperationHide, kept);
    EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{topsText("Common_Error_TT")});
    EXPECT_TRUE(map().existsItem(kept));
    EXPECT_TRUE(kept->isShowOnMap());
    EXPECT_EQ(storedShown(kept->itemID()), 1);
    EXPECT_TRUE(posts.names().empty());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    exec("DROP TRIGGER tops_refuse");

    run(TRToolOperationHide, hidden);
    EXPECT_TRUE(visibleAlertTitles().empty());
    EXPECT_FALSE(map().existsItem(hidden));
    EXPECT_EQ(storedShown(hidden->itemID()), 0);
    EXPECT_EQ(posts.names(), std::vector<std::string>{TRItemEditNotification});
}

// Following needs a position that is on: a marker that is off gives the
// alert about the missing location.
TEST_F(MainScreenToolOperationsTest, FollowingWithThePositionOffAsksForTheLocation) {
    start();
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    auto line = route({47.0, 8.0}, steps);
    map().addItemSelectedAnimated(line, false, false);
    locateAt({47.0, 8.0});
    ASSERT_TRUE(map().currentUserPositionAnnotation());
    map().currentUserPositionAnnotation()->setStatus(3);
    run(TRToolOperationRouteStart, line);
    EXPECT_EQ(visibleAlertTitles(),
              std::vector<std::string>{topsText("Directions_Follow_Need_Location_TT")});
    EXPECT_FALSE(map().currentFollowingItem());
}

// The alerts and buttons of the tool buttons read as words, not as keys.
TEST_F(MainScreenToolOperationsTest, AlertsOfTheToolButtonsAreWorded) {
    for (const char* key :
         {"Directions_Follow_Need_Location_TT", "Directions_Follow_Need_Location_MSG",
          "Directions_Follow_Start_Failed_TT", "Directions_Follow_Start_Failed_MSG",
          "Locating_Stop_While_Tracking_TT", "Locating_Stop_While_Tracking_MSG",
          "Locating_Stop_While_Tracking_Stop", "Media_None_For_Slideshow", "GPSTrack_Save_Act_TT",
          "GPSTrack_Save_Act_MSG", "GPSTrack_Save", "GPSTrack_Discard_TT", "GPSTrack_Discard_MSG",
          "GPSTrack_Discard", "Detail_Alert_Delete_Confirm_TT", "Detail_Alert_Delete_Confirm_MSG",
          "Common_Error_TT", "Common_Error_MSG"})
        EXPECT_NE(topsText(key), key);
}

// Zoom on a route: to its running step while it is followed, else to the
// whole route.
TEST_F(MainScreenToolOperationsTest, ZoomOnAFollowedRouteGoesToItsRunningStep) {
    start();
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    auto line = route({47.0, 8.0}, steps);
    map().addItemSelectedAnimated(line, false, false);
    run(TRToolOperationZoom, line);
    driver->advance(1);
    const TRLocationCoordinate whole = map().centerCoordinate();
    EXPECT_NEAR(whole.longitude, 8.02, 0.005);

    locateAt({47.0, 8.001});
    map().setCurrentFollowingItem(line);
    ASSERT_TRUE(map().isCurrentFollowingItem(line));
    auto step = line->currentRunningStep();
    ASSERT_TRUE(step);
    ASSERT_GT(std::abs(step->coordinate().longitude - whole.longitude), 0.005);
    run(TRToolOperationZoom, line);
    driver->advance(1);
    EXPECT_NEAR(map().centerCoordinate().longitude, step->coordinate().longitude, 0.002);
}

// Previous and next: the map pans to the neighbour at once and selects it
// half a second later.
TEST_F(MainScreenToolOperationsTest, PreviousPansAtOnceAndSelectsHalfASecondLater) {
    start();
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    auto line = route({47.0, 8.0}, steps);
    map().addItemSelectedAnimated(line, false, false);
    ASSERT_EQ(steps[1]->previousItem(), steps[0]);
    run(TRToolOperationPrevious, steps[1]);
    EXPECT_FALSE(map().isSelectedItem(steps[0]));
    EXPECT_TRUE(waitFor([&] { return map().isSelectedItem(steps[0]); }, 3));
}

// Mute and unmute change the setting whether or not the item has the
// overlay; only the overlay's buttons need it.
TEST_F(MainScreenToolOperationsTest, MuteChangesTheSettingWithoutTheOverlay) {
    start();
    std::vector<std::shared_ptr<TRMapDirectionStepAnnotation>> steps;
    auto line = route({47.0, 8.0}, steps);
    TRSettingsDAO::sharedDAO().setMuteDirectionRouteSpeech(false);
    ASSERT_FALSE(main->infoController());
    run(TRToolOperationMute, line);
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech());
    run(TRToolOperationUnMute, line);
    EXPECT_FALSE(TRSettingsDAO::sharedDAO().muteDirectionRouteSpeech());
}

// Saving the edit of a control point that lost its item only ends editing.
TEST_F(MainScreenToolOperationsTest, SavingAPointWithoutItsItemOnlyStopsEditing) {
    start();
    auto place = shownPlace("Edited");
    map().beginEditItem(place);
    ASSERT_TRUE(map().currentEditingItem());
    TopsPosts posts;
    run(TRToolOperationSaveEdit, std::make_shared<TRMapControlPoint>());
    EXPECT_FALSE(map().currentEditingItem());
    EXPECT_FALSE(map().isSelectedItem(place));
    EXPECT_TRUE(posts.names().empty());
}

// Reset and save of a measurement act only while measuring.
TEST_F(MainScreenToolOperationsTest, MeasureButtonsOutsideMeasuringDoNothing) {
    start();
    auto measured = std::make_shared<TRMapPolyline>();
    const std::vector<TRLocationCoordinate> points{{47, 8}, {47, 8.1}};
    measured->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    map()._setCurrentMeasureItem(measured);
    ASSERT_EQ(map().mapMode(), 0);
    run(TRToolOperationResetMeasure, measured);
    run(TRToolOperationSaveMeasure, measured);
    EXPECT_EQ(map().currentMeasureItem(), measured);
    EXPECT_TRUE(visibleAlertTitles().empty());

    // While measuring the reset clears the measured line.
    map().setMapMode(2);
    run(TRToolOperationResetMeasure, measured);
    EXPECT_FALSE(map().currentMeasureItem());
}

// A save of the measured line the store refuses alerts and keeps the line
// measured (it used to be reset away unsaved); a save that works stores it
// and ends the measurement.
TEST_F(MainScreenToolOperationsTest, ARefusedSaveOfAMeasurementKeepsIt) {
    start();
    auto measured = std::make_shared<TRMapPolyline>();
    const std::vector<TRLocationCoordinate> points{{47, 8}, {47, 8.1}};
    measured->setCoordinateList(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    map().setMapMode(2);
    map()._setCurrentMeasureItem(measured);

    auto storedItems = [] {
        int64_t count = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery("SELECT count(*) FROM t_item");
            if (rs && rs->next())
                count = rs->int64ForColumnIndex(0);
        });
        return count;
    };
    const int64_t before = storedItems();
    refuse("INSERT");
    run(TRToolOperationSaveMeasure, measured);
    EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{topsText("Common_Error_TT")});
    EXPECT_EQ(map().currentMeasureItem(), measured);
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    exec("DROP TRIGGER tops_refuse");

    run(TRToolOperationSaveMeasure, measured);
    EXPECT_FALSE(map().currentMeasureItem());
    EXPECT_EQ(storedItems(), before + 1);
}

// Turning the map: with a compass 38, 39, 40 and 41 set 30, 14, 46 and 14;
// without one the modes lose the heading bit and 38 writes the error log.
TEST_F(MainScreenToolOperationsTest, TurningTheMapFollowsTheCompass) {
    KSSetupApplicationErrorLog(std::string("errors.log"));
    platform::setConsoleSink([](const std::string&) {});
    start();
    auto place = shownPlace("Anything");
    struct Case {
        bool compass;
        int64_t code;
        int32_t mode;
    };
    for (const Case& c :
         {Case{true, TRToolOperationAutoRotateOn, 30}, Case{true, TRToolOperationAutoRotateOff, 14},
          Case{true, TRToolOperationTowardFollowingOn, 46},
          Case{true, TRToolOperationTowardFollowingOff, 14},
          Case{false, TRToolOperationTowardFollowingOn, 42},
          Case{false, TRToolOperationTowardFollowingOff, 10},
          Case{false, TRToolOperationAutoRotateOn, 10}}) {
        source().setHeadingAvailable(c.compass);
        map().setUserLocatingMode(2);
        run(c.code, place);
        EXPECT_EQ(map().userLocatingMode(), c.mode) << c.code << (c.compass ? " compass" : "");
    }
    auto log = KSApplicationErrorLogContent();
    ASSERT_TRUE(log);
    const std::string text(log->begin(), log->end());
    EXPECT_NE(text.find("Change rotate while not support heading"), std::string::npos);
}

} // namespace
