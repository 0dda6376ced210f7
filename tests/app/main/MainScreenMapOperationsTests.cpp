// The main screen over a real store keeps what the map reports: dropped
// pins named 1 to 99 and stored whole or not at all, moved placemarks
// written back (or put back where the store has them when it refuses),
// their labels and addresses kept in step, and tapped callouts opening the
// overlay or the item picker.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TRCoordinateInfoView.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "map/platform/MapView.h"
#include "map/platform/TRMapCalloutAnnotation.h"
#include "map/platform/TRiOSAnnotationView.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRMapAnnotationGroup.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/geo/ScriptedGeoServices.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

constexpr uint64_t kDropPin = 1;
constexpr uint64_t kMoved = 2;
constexpr uint64_t kOneItemCallout = 3;
constexpr uint64_t kEditingEnded = 8;

std::string mopsText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

class MainScreenMapOperationsTest : public MainScreenTest {
protected:
    void SetUp() override {
        MainScreenTest::SetUp();
        geo = platform::ScriptedGeoServices::create();
        geo->setGeocodeScript([](const platform::ScriptedGeoServices::GeocodeCall& call) {
            platform::GeoPlacemark place;
            place.location = call.location;
            place.name = "Seestrasse 1";
            place.thoroughfare = "Seestrasse";
            place.locality = "Luzern";
            platform::ScriptedGeoServices::GeocodeAnswer answer;
            answer.placemarks = {place};
            return answer;
        });
        platform::setGeoServicesForTesting(geo);
    }
    void TearDown() override {
        MainScreenTest::TearDown();
        platform::setGeoServicesForTesting(nullptr);
    }
    void report(uint64_t code, const std::shared_ptr<TRMapItem>& item) {
        main->handleMapOperationForMapItem(code, item);
        platform::RunLoop::drainMain();
    }
    // A pin as the map's long press makes it, reported and kept on the map
    // when named.
    std::shared_ptr<TRUserPlacemark> drop(double lat = 47.05, double lon = 8.31) {
        auto pin = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{lat, lon},
                                                     TRCoordinateTypeReal, TRAnnotationTypeDropPin);
        pin->setShowOnMap(true);
        report(kDropPin, pin);
        if (pin->labelText())
            map().addItemSelectedAnimated(pin, false, false);
        return pin;
    }
    std::shared_ptr<TRUserPlacemark> shownPlace(const std::string& title, double lon = 8.31,
                                                std::optional<std::string> label = {}) {
        auto place = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{47.05, lon}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(title);
        place->setShowOnMap(true);
        if (label) {
            // Apart, so each has its own view on the map.
            place->setAutoGroupingEnable(false);
            place->setLabelText(label);
            place->setNeedDisplayTextOnMap(true);
        }
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(place, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        map().addItemSelectedAnimated(place, false, false);
        return place;
    }
    // Dragged to a new place: the object moves, then the map reports it.
    void move(const std::shared_ptr<TRUserPlacemark>& place, double lat) {
        place->setRecordCoordinateRecordType({lat, place->recordCoordinate().latlng.longitude},
                                             TRCoordinateTypeReal);
        report(kMoved, place);
    }
    // The store refuses every change of a place's row.
    void refusePlaceUpdates() {
        exec("CREATE TRIGGER mops_refuse BEFORE UPDATE ON t_place BEGIN SELECT "
             "RAISE(ABORT, 'refused'); END");
    }
    double number(const std::string& sql, uint64_t id = 0) {
        double value = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs =
                id ? dao.sqliteDB()->executeQuery(sql, id) : dao.sqliteDB()->executeQuery(sql);
            if (rs && rs->next())
                value = rs->doubleForColumnIndex(0);
        });
        return value;
    }
    int64_t dropPinRows() {
        return int64_t(number("SELECT COUNT(*) FROM t_item WHERE parent_id = 3"));
    }
    std::vector<std::pair<std::string, std::string>> alerts() {
        std::vector<std::pair<std::string, std::string>> shown;
        for (const auto& alert : KSPopAlertController::currentVisibleAlerts())
            shown.emplace_back(alert->alertTitle().value_or(""),
                               alert->alertMessage().value_or(""));
        return shown;
    }
    std::shared_ptr<KSImage> iconOf(const std::shared_ptr<TRMapItem>& item) {
        auto annotation = std::dynamic_pointer_cast<TRMapAnnotation>(map().existsItem(item));
        auto view = annotation ? std::dynamic_pointer_cast<TRiOSAnnotationView>(
                                     map().platformMapView()->viewForAnnotation(annotation))
                               : nullptr;
        return view ? view->image() : nullptr;
    }

    std::shared_ptr<platform::ScriptedGeoServices> geo;
};

// Labels 1 to 99 go out smallest first; the hundredth pin is refused with
// the alert naming 99 and is neither stored nor kept; a freed label is
// handed out again.
TEST_F(MainScreenMapOperationsTest, DropPinsTakeFreeLabelsAndTheHundredthIsRefusedNaming99) {
    start();
    TRSettingsDAO::sharedDAO().setSetTimeWhileAddingPlace(true);
    std::vector<std::shared_ptr<TRUserPlacemark>> pins;
    for (int i = 0; i < 99; ++i)
        pins.push_back(drop(47.0 + i * 0.001));
    EXPECT_EQ(pins.front()->labelText(), std::optional<std::string>("1"));
    EXPECT_EQ(pins.front()->title(), mopsText("Placemark_TT_DropPin") + " 1");
    EXPECT_EQ(pins.back()->labelText(), std::optional<std::string>("99"));
    EXPECT_GT(number("SELECT time FROM t_place WHERE item_id = ?", pins.front()->itemID()), 0);
    EXPECT_EQ(dropPinRows(), 99);
    EXPECT_TRUE(alerts().empty());

    auto refused = drop(46.5);
    EXPECT_FALSE(refused->isInDB());
    EXPECT_FALSE(refused->labelText());
    EXPECT_FALSE(map().existsItem(refused));
    EXPECT_EQ(dropPinRows(), 99);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].first, mopsText("Placemark_Alert_Droppin_Max_TT"));
    EXPECT_NE(alerts()[0].second.find("99"), std::string::npos) << alerts()[0].second;
    EXPECT_EQ(alerts()[0].second.find("100"), std::string::npos) << alerts()[0].second;
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    main->handleToolOperationForMapItem(TRToolOperationDeleteConfirmed, pins[4]);
    platform::RunLoop::drainMain();
    auto again = drop(46.6);
    EXPECT_EQ(again->labelText(), std::optional<std::string>("5"));
    EXPECT_TRUE(again->isInDB());
}

// Row, label and time are one write: when its last part fails nothing of
// the pin stays, the map does not keep it, and the user is told.
TEST_F(MainScreenMapOperationsTest, ADropPinWhoseTimeCannotBeWrittenLeavesNoRow) {
    start();
    TRSettingsDAO::sharedDAO().setSetTimeWhileAddingPlace(true);
    refusePlaceUpdates();
    auto pin = drop();
    EXPECT_FALSE(pin->isInDB());
    EXPECT_FALSE(map().existsItem(pin));
    EXPECT_EQ(dropPinRows(), 0);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].first, mopsText("Common_Error_TT"));
}

// A move the store refuses: the user is told and the map shows the
// placemark where the store (and so the next start) has it.
TEST_F(MainScreenMapOperationsTest, AMoveTheStoreRefusesPutsThePlacemarkBack) {
    start();
    auto place = shownPlace("Moved");
    refusePlaceUpdates();
    move(place, 47.2);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].first, mopsText("Common_Error_TT"));
    EXPECT_DOUBLE_EQ(number("SELECT latitude FROM t_place WHERE item_id = ?", place->itemID()),
                     47.05);
    auto shown = std::dynamic_pointer_cast<TRMapAnnotation>(map().existsItemOfID(place->itemID()));
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(shown->recordCoordinate().latlng.latitude, 47.05);
}

// The overlay open for a placemark whose move the store refuses shows the
// stored place afterwards, on the object the map holds, not the refused one.
TEST_F(MainScreenMapOperationsTest, AnOverlayOfARefusedMoveShowsTheStoredPlace) {
    start();
    auto place = shownPlace("Moved");
    // The coordinate row is shown while the map edits.
    map().setMapMode(1);
    auto callout = std::make_shared<TRMapCalloutAnnotation>();
    callout->setCalloutItemsAtCoordinateOfType({place}, {47.05, 8.31}, TRCoordinateTypeReal);
    report(kOneItemCallout, callout);
    auto overlay = main->infoController();
    ASSERT_TRUE(overlay);
    ASSERT_TRUE(overlay->isForItemOf(place));
    auto rowText = [&] {
        auto row = overlay->infoViewContainer()->subviewOfIDAs<TRCoordinateInfoView>(5);
        return row && row->coordinateLabel() ? row->coordinateLabel()->text() : std::string();
    };
    const std::string before = rowText();
    ASSERT_FALSE(before.empty());

    refusePlaceUpdates();
    move(place, 47.2);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0].first, mopsText("Common_Error_TT"));
    ASSERT_EQ(main->infoController(), overlay);
    auto shown = std::dynamic_pointer_cast<TRMapAnnotation>(overlay->currentItem());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown, map().existsItemOfID(place->itemID()));
    EXPECT_DOUBLE_EQ(shown->recordCoordinate().latlng.latitude, 47.05);
    EXPECT_EQ(rowText(), before);
    map().setMapMode(0);
}

// A moved drop pin asks its new address and stores it; while measuring it
// keeps its subtitle and asks nothing.
TEST_F(MainScreenMapOperationsTest, AMovedDropPinAsksItsAddressUnlessMeasuring) {
    start();
    auto pin = drop();
    ASSERT_TRUE(pin->isInDB());
    ASSERT_TRUE(waitFor([&] { return pin->subtitle().has_value(); }));
    const size_t asked = geo->geocodeCalls().size();
    EXPECT_GE(asked, 1u);

    map().setMapMode(2);
    main->chooseMeasureDistance();
    pin->setSubtitle(std::string("Kept"));
    move(pin, 47.1);
    EXPECT_EQ(pin->subtitle(), std::optional<std::string>("Kept"));
    EXPECT_DOUBLE_EQ(number("SELECT latitude FROM t_place WHERE item_id = ?", pin->itemID()), 47.1);
    EXPECT_EQ(geo->geocodeCalls().size(), asked);

    map().setMapMode(0);
    move(pin, 47.12);
    ASSERT_TRUE(waitFor([&] { return geo->geocodeCalls().size() > asked && pin->subtitle(); }));
    EXPECT_NE(pin->subtitle(), std::optional<std::string>("Kept"));
    std::string stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        auto rs = dao.sqliteDB()->executeQuery("SELECT description FROM t_item WHERE id = ?",
                                               pin->itemID());
        if (rs && rs->next())
            stored = rs->stringForColumnIndex(0).value_or("");
    });
    EXPECT_EQ(std::optional<std::string>(stored), pin->subtitle());
}

// Only a label that shows the position is drawn again after a move.
TEST_F(MainScreenMapOperationsTest, OnlyALabelShowingItsPositionIsRedrawnAfterAMove) {
    start();
    auto showing = shownPlace("Showing", 8.31, std::string("[:lat]"));
    auto plain = shownPlace("Plain", 8.35, std::string("Plain"));
    map().setVisibleRegionOfTypeExceptEdgePaddingAnimated({{47.0, 8.28}, {47.4, 8.38}},
                                                          TRCoordinateTypeReal, false, false);
    ASSERT_TRUE(waitFor([&] { return iconOf(showing) && iconOf(plain); }));
    auto showingBefore = iconOf(showing);
    auto plainBefore = iconOf(plain);
    ASSERT_TRUE(showingBefore);
    ASSERT_TRUE(plainBefore);
    move(showing, 47.3);
    move(plain, 47.3);
    EXPECT_NE(iconOf(showing), showingBefore);
    EXPECT_EQ(iconOf(plain), plainBefore);
}

// A callout of one group opens the item picker; one of a single placemark
// opens its overlay.
TEST_F(MainScreenMapOperationsTest, ACalloutOfOneGroupOpensThePicker) {
    start();
    auto a = shownPlace("A", 8.31);
    auto b = shownPlace("B", 8.3101);
    auto group = std::make_shared<TRMapAnnotationGroup>();
    group->addMember(a);
    group->addMember(b);
    auto callout = std::make_shared<TRMapCalloutAnnotation>();
    callout->setCalloutItemsAtCoordinateOfType({group}, {47.05, 8.31}, TRCoordinateTypeReal);
    report(kOneItemCallout, callout);
    EXPECT_TRUE(main->itemPicker());
    EXPECT_FALSE(main->infoController());

    auto single = std::make_shared<TRMapCalloutAnnotation>();
    single->setCalloutItemsAtCoordinateOfType({a}, {47.05, 8.31}, TRCoordinateTypeReal);
    // The cleared selection closes the picker; its dismissal plays out.
    report(5, a);
    EXPECT_FALSE(main->itemPicker());
    driver->advance(1);
    platform::RunLoop::drainMain();
    report(kOneItemCallout, single);
    EXPECT_FALSE(main->itemPicker());
    ASSERT_TRUE(main->infoController());
    EXPECT_TRUE(main->infoController()->isForItemOf(a));
}

// An image overlay whose edit ended is stored at its new place; with no
// tiles cached there is nothing to clear and no tip.
TEST_F(MainScreenMapOperationsTest, AnImageOverlayWithNoCachedTilesIsSavedWithoutATip) {
    start();
    auto overlay = std::make_shared<TRUserImageOverlay>();
    overlay->setTitle(std::string("Plan"));
    overlay->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{47.0, 8.3}, {47.01, 8.31}}, TRCoordinateTypeReal});
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertItemMainDataToParentOfIDOrderIndexInsertDateUpdateDate(
                   overlay, TRUserCategoryIDUserRoot, 0, 1, 1, e) &&
               overlay->insertDetailToUserDataDAO(dao, e);
    })) << error.description();
    ASSERT_EQ(overlay->cacheSize(), 0u);
    overlay->setRecordBoundingRegionWithType(
        TRCoordinateRegionWithType{{{47.1, 8.4}, {47.11, 8.41}}, TRCoordinateTypeReal});
    report(kEditingEnded, overlay);
    std::shared_ptr<TRMapImageOverlay> stored;
    TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
        stored = std::dynamic_pointer_cast<TRMapImageOverlay>(
            dao.itemOfIDWithDetail(overlay->itemID(), true, nullptr));
    });
    ASSERT_TRUE(stored);
    EXPECT_DOUBLE_EQ(stored->recordBoundingRegion().southwest.latitude, 47.1);
    EXPECT_FALSE(main->tipPanel());
    EXPECT_TRUE(alerts().empty());
}

} // namespace
