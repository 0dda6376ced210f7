// The main screen over a real store carries out the edit-tool menu and adds
// the user's position as points: new items are stored before they reach
// the map, copies of templates land in view in one commit, a refusing store
// says so, and a feature class applied to a layer member binds its layer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TREditToolShadowMenu.h"
#include "app/main/TRMainViewController.h"
#include "browser/screen/TRUserItemViewController.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/ui/TRAddPointViewController.h"
#include "map/gis/TRMapGISLayer.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "map/tiled/TRMapTiledMap.h"
#include "media/panels/TRAudioRecorderPanelController.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/settings/TRSettingsDAO.h"
#include "ui/NavigationController.h"
#include "uikit/alert/KSPopAlertController.h"
#include "uikit/navigation/TRSystemCamera.h"
#include "uikit/screen/TRScreenTestSupport.h"

namespace {

// Expected texts are looked up by key in the main bundle, so the assertions compare against the
// localized wording instead of spelling it out.
std::string editText(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// Collects the import and edit notifications. The tests create it just before the action under
// check, after the set-up has stored its items, so that the set-up's own posts do not count.
class EditPosts : public MainScreenPosts {
public:
    EditPosts() : MainScreenPosts({TRItemImportNotification, TRItemEditNotification}) {}
};

// The tests call the menu's delegate methods on the main screen directly instead of tapping rows,
// run the main queue where the work needs it, and then compare the rows in the store, the alert on
// screen and the state of the map.
class MainScreenEditToolActionsTest : public MainScreenTest {
protected:
    // The camera flag is set through a static function, so it would outlive this test's screen.
    // Resetting it keeps the camera absent for a later test, which CameraAndVoice depends on.
    void TearDown() override {
        MainScreenTest::TearDown();
        TRSystemCamera::setCameraSourceAvailableForTesting(false);
    }
    // Hides the base class's start() and adds a known view: centred on 47, 8 with a span of 0.4
    // degrees, set without animation so that it holds at once. Positions such as 46.9, 7.9 lie
    // near this centre, while the templates at -33.9, 151.2 lie far outside.
    void start() {
        MainScreenTest::start();
        map().setVisibleMapRectAnimated(
            TRMapRectFromCoordinateRegion(
                TRCoordinateRegionMakeWithCenterAndSpan({47, 8}, 0.4, 0.4)),
            false);
        menu = TREditToolShadowMenu::menuWithDelegate(main);
    }
    // Returns the same object that was stored, so callers can use its itemID() afterwards.
    std::shared_ptr<TRUserPlacemark> place(const std::string& title, TRLocationCoordinate at) {
        auto p = std::make_shared<TRUserPlacemark>(at, TRCoordinateTypeReal,
                                                   TRAnnotationTypeUserPlacemark);
        p->setTitle(title);
        add(p);
        return p;
    }
    // The title "Trees" is relied on later, where an item made from the class must have a title
    // that begins with it.
    std::shared_ptr<TRUserFeatureClass> featureClass(uint8_t preferType) {
        auto cls = std::make_shared<TRUserFeatureClass>();
        cls->setTitle(std::string("Trees"));
        cls->setPreferType(preferType);
        add(cls);
        return cls;
    }
    // Reads the item back through the DAO, so a check on the result proves what was saved and not
    // merely what an object in memory holds. The result stays null when the query hands back no
    // item.
    std::shared_ptr<TRItem> stored(uint64_t itemID) {
        std::shared_ptr<TRItem> item;
        TRUserDataDAO::queryWithBlock(
            [&](TRUserDataDAO& dao) { item = dao.itemOfIDWithDetail(itemID, true, nullptr); });
        return item;
    }
    // Returns the first column of the rows as unsigned integers, so it also serves for types,
    // property IDs and times. A null result set gives an empty list, just as a query without rows
    // does.
    std::vector<uint64_t> idsOf(const std::string& sql) {
        std::vector<uint64_t> ids;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(sql);
            while (rs && rs->next())
                ids.push_back(uint64_t(rs->int64ForColumnIndex(0)));
        });
        return ids;
    }
    // Counts the whole item table, feature classes and templates included, so a "before" value has
    // to be taken after the set-up has stored its items.
    uint64_t rowCount() { return idsOf("SELECT id FROM t_item").size(); }
    // Keeps the order of the alert's actions, which lets a test check the sequence of the choices
    // as well as their wording.
    std::vector<std::string> buttonsOf(const std::shared_ptr<KSPopAlertController>& alert) {
        std::vector<std::string> titles;
        for (const auto& action : alert->actions())
            titles.push_back(action->title());
        return titles;
    }
    // Hands the fix straight to the map, without going through the location source. The timestamp
    // is the present time, so the fix is a current one.
    void locateAt(TRLocationCoordinate at, double altitude) {
        TRLocationFix fix;
        fix.coordinate = at;
        fix.altitude = altitude;
        fix.horizontalAccuracy = 5;
        fix.timestamp = platform::wallSeconds();
        map().updateUserLocation(fix);
    }

    // Set by start(), which a test has to call before it passes the menu on.
    std::shared_ptr<TREditToolShadowMenu> menu;
};

// ---- Edit-tool actions ------------------------------------------------------------------------

TEST_F(MainScreenEditToolActionsTest, TheFeatureClassPreferTypeDecidesWhatIsAdded) {
    start();
    struct Case {
        uint8_t preferType;
        std::vector<std::string> sheet; // empty: no sheet
        std::vector<TRItemType> added;  // item types of the rows the choice adds
    };
    // Shape asks which kind to draw, and as the sheet is cancelled below it adds no row. Line adds
    // a polyline without asking. Pure data neither asks nor adds.
    const std::vector<Case> cases = {
        {TRFeatureClassPreferTypeShape,
         {editText("EditTool_Menu_TT_AddPolygon"), editText("EditTool_Menu_TT_AddCircle"),
          editText("EditTool_Menu_TT_AddRectangle")},
         {}},
        {TRFeatureClassPreferTypeLine, {}, {TRItemTypePolyline}},
        {TRFeatureClassPreferTypePureData, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.preferType));
        auto cls = featureClass(c.preferType);
        // Taken after the class is stored, so the class's own row does not show up in the
        // difference.
        const uint64_t before = rowCount();
        main->editToolShadowMenuDidChooseAddWithItem(menu, cls);
        platform::RunLoop::drainMain();
        auto alert = onlyAlert();
        if (c.sheet.empty()) {
            EXPECT_FALSE(alert);
        } else {
            ASSERT_TRUE(alert);
            auto buttons = buttonsOf(alert);
            // Has to stop the test here: back() and end() - 1 below are undefined on an empty
            // list.
            ASSERT_FALSE(buttons.empty());
            // The kinds in their order, then the cancel button.
            EXPECT_EQ(buttons.back(), editText("Cancel"));
            EXPECT_EQ(std::vector<std::string>(buttons.begin(), buttons.end() - 1), c.sheet);
            answerAlert(editText("Cancel"));
        }
        // Rows added after the class have higher IDs than it, so this finds just the items the
        // choice made. The ordering lets them be matched by index with the expected types.
        const auto added = idsOf("SELECT id FROM t_item WHERE id > " +
                                 std::to_string(cls->itemID()) + " ORDER BY id");
        // A wrong count does not end the test, which is why the loop below is bounded by both
        // lists.
        EXPECT_EQ(rowCount() - before, c.added.size());
        for (size_t i = 0; i < added.size() && i < c.added.size(); ++i) {
            auto item = stored(added[i]);
            ASSERT_TRUE(item);
            EXPECT_EQ(idsOf("SELECT type FROM t_item WHERE id = " + std::to_string(added[i])),
                      std::vector<uint64_t>{c.added[i]});
            auto classified = std::dynamic_pointer_cast<TRClassifiedItem>(item);
            ASSERT_TRUE(classified);
            EXPECT_EQ(classified->associatedClassID(), cls->itemID());
        }
    }
    // The sheet's choice adds a circle of the class, titled after it.
    auto shapes = featureClass(TRFeatureClassPreferTypeShape);
    main->editToolShadowMenuDidChooseAddWithItem(menu, shapes);
    platform::RunLoop::drainMain();
    answerAlert(editText("EditTool_Menu_TT_AddCircle"));
    // The sheet in the shape case above was cancelled, so the circle chosen now must be the only
    // one in the store.
    auto circles = idsOf("SELECT id FROM t_item WHERE type = 13");
    ASSERT_EQ(circles.size(), 1u);
    auto circle = std::dynamic_pointer_cast<TRUserCircle>(stored(circles.front()));
    ASSERT_TRUE(circle);
    EXPECT_EQ(circle->associatedClassID(), shapes->itemID());
    // rfind with position 0 can match only at the start: "Trees 1" gives 0 and passes, while "My
    // Trees" gives npos and fails.
    EXPECT_EQ(circle->title().value_or("").rfind("Trees", 0), 0u);
}

TEST_F(MainScreenEditToolActionsTest, ThreePickedPlacesMakeARouteOfTwoLegs) {
    start();
    auto a = place("A", {47.00, 8.00});
    auto b = place("B", {47.01, 8.02});
    auto c = place("C", {47.03, 8.03});
    // Serves only as an item the picker must refuse; it is never stored.
    auto line = std::make_shared<TRUserPolyline>();
    main->editToolShadowMenuDidChooseMakeDirectionRouteAtCell(nullptr);
    platform::RunLoop::drainMain();
    auto picker =
        std::dynamic_pointer_cast<TRUserItemViewController>(navigation->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->enablePickItemBlock() && picker->didPickItemsBlock());
    EXPECT_TRUE(picker->enablePickItemBlock()(a));
    EXPECT_FALSE(picker->enablePickItemBlock()(line));
    // The shortcut is not a place itself but points at C. The filter has to accept it, and the
    // route made below has to use the place behind it.
    auto shortcut = std::make_shared<TRUserShortcut>();
    shortcut->setOriginItem(c);
    EXPECT_TRUE(picker->enablePickItemBlock()(shortcut));

    // One place is not a route.
    picker->didPickItemsBlock()({a});
    platform::RunLoop::drainMain();
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertTitle().value_or(""),
              editText("OnMapEdit_MakeRoute_PickPlace_Alert_MoreStep_TT"));
    // Closes the alert so that the next pick starts from a clear screen.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_TRUE(idsOf("SELECT id FROM t_item WHERE type = 20").empty());

    picker->didPickItemsBlock()({a, b, shortcut});
    platform::RunLoop::drainMain();
    auto routes = idsOf("SELECT id FROM t_item WHERE type = 20");
    ASSERT_EQ(routes.size(), 1u);
    auto route = std::dynamic_pointer_cast<TRUserDirectionRoute>(stored(routes.front()));
    ASSERT_TRUE(route);
    std::vector<TRAnnotationType> types;
    for (const auto& step : route->steps())
        types.push_back(step->annotationType());
    // The order counts: the first, middle and last places get different step types, so the start
    // and end of the route can be told from a stop on the way.
    EXPECT_EQ(types, (std::vector<TRAnnotationType>{10, 12, 13}));
    ASSERT_EQ(route->steps().size(), 3u);
    // With A, B and C the legs are A to B and B to C, and the range of each holds only its two end
    // points. The third step is the arrival, recognised by C's title, which came through the
    // shortcut.
    EXPECT_EQ(route->steps()[0]->indexRangeInPoints().length, 2u);
    EXPECT_EQ(route->steps()[1]->indexRangeInPoints().length, 2u);
    EXPECT_EQ(route->steps()[2]->title().value_or(""), "C");
    EXPECT_TRUE(map().isSelectedItemOfID(route->itemID()));
}

TEST_F(MainScreenEditToolActionsTest, TemplateCopiesLandInView) {
    start();
    // The templates lie far from the view.
    auto templatePlace = place("Spring", {-33.9, 151.2});
    auto region = std::make_shared<TRUserRegion>();
    region->setRecordBoundingRegionWithType(
        TRCoordinateRegionMakeWithCenterAndSpan({-33.9, 151.2}, 0.1, 0.1), TRCoordinateTypeReal);
    region->setTitle(std::string("Plot"));
    add(region);
    // Adds one copy of the template and returns it as stored. The template is itself a row of type
    // 2, as are the copies from earlier cases, so the check is that the count grows by exactly
    // one.
    auto placeCopy = [&] {
        const auto before = idsOf("SELECT id FROM t_item WHERE type = 2");
        main->editToolShadowMenuDidChooseAddWithItem(menu, templatePlace);
        platform::RunLoop::drainMain();
        const auto after = idsOf("SELECT id FROM t_item WHERE type = 2");
        EXPECT_EQ(after.size(), before.size() + 1);
        return std::dynamic_pointer_cast<TRUserPlacemark>(stored(after.back()));
    };
    struct Case {
        const char* name;
        bool autoCentre;
    };
    for (const Case& c :
         {Case{"auto-centre off: the map centre", false}, Case{"auto-centre on: the user", true}}) {
        SCOPED_TRACE(c.name);
        if (c.autoCentre) {
            // The fix comes before the locating mode, so the user's position is already known when
            // the mode takes effect. It differs from the map's first centre of 47, 8, which keeps
            // the two cases apart.
            locateAt({46.9, 7.9}, 512);
            map().setUserLocatingMode(2 | 8);
        }
        auto copy = placeCopy();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(copy->isShowOnMap());
        // Neither expected position is near the template's -33.9, 151.2, so a copy that kept its
        // original place fails in both cases.
        const TRLocationCoordinate expected =
            c.autoCentre ? TRLocationCoordinate{46.9, 7.9} : map().centerCoordinate();
        EXPECT_NEAR(copy->recordCoordinate().latlng.latitude, expected.latitude, 1e-6);
        EXPECT_NEAR(copy->recordCoordinate().latlng.longitude, expected.longitude, 1e-6);
        // The altitude comes with the user's fix, 512 here; a copy placed at the map centre is
        // expected to hold -100000.
        EXPECT_FLOAT_EQ(copy->recordCoordinate().altitude, c.autoCentre ? 512.0f : -100000.0f);
        // Switches the mode off again, so that the rectangle below is placed at the map centre and
        // not at the user.
        map().setUserLocatingMode(0);
    }

    // A rectangle: centred, half the visible width and height.
    main->editToolShadowMenuDidChooseAddWithItem(menu, region);
    platform::RunLoop::drainMain();
    // The template region is also of type 5. Sorted by ID it comes first and the later copy last,
    // hence two rows and back().
    auto regions = idsOf("SELECT id FROM t_item WHERE type = 5 ORDER BY id");
    ASSERT_EQ(regions.size(), 2u);
    auto copy = std::dynamic_pointer_cast<TRUserRegion>(stored(regions.back()));
    ASSERT_TRUE(copy);
    // The size is measured against the part of the map inside the edge margins, converted from map
    // units to degrees with the map's own projection.
    const TRCoordinateRegion seen =
        TRCoordinateRegionWithTypeForMapRectInProjection(map().mapProjectionID(), 0,
                                                         map().visibleMapRectExceptEdgeMargin(true))
            .region;
    const TRCoordinateRegion got = copy->recordBoundingRegionWithType().region;
    const double seenWidth = seen.northeast.longitude - seen.southwest.longitude;
    const double seenHeight = seen.northeast.latitude - seen.southwest.latitude;
    // The tolerances scale with the view: if it showed 0.4 degrees each way, the copy would have
    // to be 0.2 wide to within 0.0004 and 0.2 high to within 0.008. Height is looser because equal
    // steps on a projected map need not be equal steps of latitude.
    EXPECT_NEAR(got.northeast.longitude - got.southwest.longitude, seenWidth / 2, seenWidth * 1e-3);
    EXPECT_NEAR(got.northeast.latitude - got.southwest.latitude, seenHeight / 2, seenHeight * 2e-2);
    EXPECT_NEAR((got.northeast.longitude + got.southwest.longitude) / 2,
                map().centerCoordinate().longitude, seenWidth * 1e-3);
    EXPECT_NEAR((got.northeast.latitude + got.southwest.latitude) / 2,
                map().centerCoordinate().latitude, seenHeight * 2e-2);
}

// The copy and its move commit together: a store that refuses the move
// leaves no hidden copy behind, and says so.
TEST_F(MainScreenEditToolActionsTest, ARefusedTemplateMoveLeavesNoCopy) {
    start();
    auto templatePlace = place("Spring", {-33.9, 151.2});
    // The trigger fires only for an update that sets show_on_map to 1, so the insert of the copy
    // gets through and the later step fails. That makes the test one of rollback and not of a
    // refused insert. The template is stored before the trigger exists.
    exec("CREATE TRIGGER edit_refuse_move BEFORE UPDATE ON t_item WHEN NEW.show_on_map = 1 "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const uint64_t before = rowCount();
    main->editToolShadowMenuDidChooseAddWithItem(menu, templatePlace);
    platform::RunLoop::drainMain();
    // An equal count means that the insert which had succeeded was undone together with the
    // refused update.
    EXPECT_EQ(rowCount(), before);
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertTitle().value_or(""), editText("Common_Error_TT"));
}

TEST_F(MainScreenEditToolActionsTest, DrawnItemsAndPlacesStoredOrRefusedAloud) {
    start();
    // With the centre indicator shown the new place is not dragged.
    map().showCenterIndicatorOnMap();
    ASSERT_TRUE(map().isShowingCenterIndicatorOnMap());
    main->editToolShadowMenuDidChooseAddPlace(menu);
    // The condition is never true, so this simply lets the main loop run for the whole 0.5. A drag
    // that started with a delay would have begun by then, which a single drain could miss.
    waitFor([] { return false; }, 0.5);
    auto places = idsOf("SELECT id FROM t_item WHERE type = 2");
    ASSERT_EQ(places.size(), 1u);
    EXPECT_FALSE(map().draggingUserPlacemark());

    main->editToolShadowMenuDidChooseAddPolyline(menu);
    platform::RunLoop::drainMain();
    EXPECT_EQ(idsOf("SELECT id FROM t_item WHERE type = 3").size(), 1u);

    // A refusing store: nothing stored, nothing on the map, the error said.
    exec("CREATE TRIGGER edit_refuse_add BEFORE INSERT ON t_item "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const uint64_t before = rowCount();
    // Created after the place and the polyline were added, so any post it holds can come only from
    // the refused circle.
    EditPosts posts;
    main->editToolShadowMenuDidChooseAddCircle(menu);
    platform::RunLoop::drainMain();
    EXPECT_EQ(rowCount(), before);
    // No import or edit notification may go out for an item that was never stored, since its
    // listeners would act on a missing row.
    EXPECT_TRUE(posts.posts.empty());
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertTitle().value_or(""), editText("Common_Error_TT"));
}

TEST_F(MainScreenEditToolActionsTest, SnapOnIsWrittenAndTaken) {
    start();
    // Three results are checked separately: the handler's answer, the stored setting and the map's
    // own state. The setting could be written without the map taking it, or the other way round.
    EXPECT_TRUE(main->editToolShadowMenuDidChooseEnableSnapEnable(menu, true));
    EXPECT_TRUE(TRSettingsDAO::sharedDAO().enableSnapToPlaceWhenEditing());
    EXPECT_TRUE(map().isSnapWhenEditingEnable());
}

TEST_F(MainScreenEditToolActionsTest, FilePropertyReplacement) {
    start();
    auto cls = featureClass(TRFeatureClassPreferTypePoint);
    const std::string file = platform::paths::join(platform::paths::temporary(), "note.txt");
    std::ofstream(file) << "hello";
    // The definition lives only in memory. Its ID, 7, is what the lookup table must hold after a
    // successful replacement.
    auto definition = std::make_shared<TRPropertyItem>();
    definition->setPropertyID(7);
    definition->setValueType(TRPropertyValueTypeFile);
    // The relation starts with a default value; the new content is given separately as the file's
    // path.
    auto relation = std::make_shared<TRPropertyRelationItem>(definition, DTValue());

    // On a feature class: NO, NO at once.
    std::vector<std::pair<bool, bool>> answers;
    // The run loop is not driven between this call and the check, so the completion has to be
    // called before the method returns. Collecting the answers in a list also shows up a
    // completion called twice.
    main->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relation, cls->itemID(), file, false,
        [&](bool ok, bool cancelled, const KSError&) { answers.emplace_back(ok, cancelled); });
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers.front(), std::make_pair(false, false));

    // Cancelled while the file is copied: reported cancelled. A busy screen
    // already up keeps the cancel the user gave before the copy ends.
    auto p = place("Well", {47, 8});
    answers.clear();
    main->showBusyScreenWithTitleCancelButtonAnimated("", true, false);
    // Set before the call, so the outcome does not depend on how fast the file is copied.
    main->pointerOfDidClickCancel()->store(true);
    main->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relation, p->itemID(), file, false,
        [&](bool ok, bool cancelled, const KSError&) { answers.emplace_back(ok, cancelled); });
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front(), std::make_pair(false, true));
    // A cancelled replacement must leave both sides as they were: the source file still there and
    // no property row for the item.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(
        idsOf("SELECT item_id FROM t_property_lkp WHERE item_id = " + std::to_string(p->itemID()))
            .empty());

    // Replaced: the store holds the file, the item's panel is refreshed, the
    // source stays (not to be deleted) and no temporary copy is left. A
    // cancel that comes once the store has committed is too late to undo it
    // and must not be reported.
    answers.clear();
    // Begins listening only now, so the post made when the place was stored is not counted.
    EditPosts posts;
    main->updateFilePropertyForItemOfIDWithFileAtPathDeleteSourceOnCompletion(
        relation, p->itemID(), file, false,
        [&](bool ok, bool cancelled, const KSError&) { answers.emplace_back(ok, cancelled); });
    const std::string fileRow =
        "SELECT item_id FROM t_property_lkp WHERE item_id = " + std::to_string(p->itemID());
    // The main queue is not run here, so the result waits for the cancel.
    for (int i = 0; i < 4000 && idsOf(fileRow).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The poll gives up after 4000 waits of 5 milliseconds, about 20 seconds; a store without the
    // row by then fails here. Seeing the row proves the commit has happened before the cancel is
    // set.
    ASSERT_FALSE(idsOf(fileRow).empty());
    main->pointerOfDidClickCancel()->store(true);
    // Waiting here runs the main queue at last, which delivers the result after the cancel flag
    // was raised.
    ASSERT_TRUE(waitFor([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front(), std::make_pair(true, false));
    EXPECT_EQ(idsOf("SELECT property_id FROM t_property_lkp WHERE item_id = " +
                    std::to_string(p->itemID())),
              std::vector<uint64_t>{7});
    // Exactly one post for the item: a second one would refresh its panel twice, and none would
    // leave the old file showing.
    EXPECT_EQ(posts.operationsFor(p->itemID()), std::vector<int64_t>{5});
    EXPECT_TRUE(std::filesystem::exists(file));
    // The folder for temporary copies may be missing or empty; either way no copy was left in it.
    const auto imports =
        platform::paths::join(platform::paths::temporary(), "com.kesora.tervio.import");
    EXPECT_TRUE(!std::filesystem::exists(imports) || std::filesystem::is_empty(imports));
}

// ---- Points and classes -----------------------------------------------------------------------

TEST_F(MainScreenEditToolActionsTest, AddingThePositionTwiceMakesTwoPoints) {
    start();
    main->chooseAddPointOnly(); // no position yet: nothing
    EXPECT_TRUE(idsOf("SELECT id FROM t_item WHERE type = 2").empty());
    locateAt({46.9, 7.9}, 500);
    ASSERT_TRUE(map().currentUserPositionAnnotation());
    main->chooseAddPointOnly();
    // Called again before the main queue has run, so the second request must neither be dropped as
    // a repeat nor reuse the first point.
    main->chooseAddPointOnly();
    platform::RunLoop::drainMain();
    auto points = idsOf("SELECT id FROM t_item WHERE type = 2");
    ASSERT_EQ(points.size(), 2u);
    for (uint64_t id : points) {
        auto point = std::dynamic_pointer_cast<TRUserPlacemark>(stored(id));
        ASSERT_TRUE(point);
        EXPECT_NEAR(point->recordCoordinate().latlng.latitude, 46.9, 1e-9);
    }
}

// The add-point screen's save without a photo keeps the point with the
// screen's time; a store that refuses it answers NO and keeps nothing.
TEST_F(MainScreenEditToolActionsTest, TheAddPointScreensSave) {
    start();
    locateAt({46.9, 7.9}, 500);
    ASSERT_TRUE(map().currentUserPositionAnnotation());
    // A fixed time in the past, unlike the fix, which is stamped with the present. The stored time
    // can therefore match only if it came from the screen.
    const double when = 1700000000;
    // Works on a clone, so that setting the title does not rename the map's live position
    // annotation.
    auto screenFor = [&](const std::string& title) {
        auto point = map().currentUserPositionAnnotation()->clone();
        point->setTitle(title);
        return TRAddPointViewController::initWithAnnotationTimeDelegate(point, when, main);
    };
    // The temporary pointer keeps the screen alive until the call has returned, and the return
    // value is the answer the screen gets about its save.
    EXPECT_TRUE(main->addPointViewControllerDidClickSave(*screenFor("Hut")));
    platform::RunLoop::drainMain();
    auto points = idsOf("SELECT id FROM t_item WHERE type = 2");
    ASSERT_EQ(points.size(), 1u);
    auto point = std::dynamic_pointer_cast<TRUserPlacemark>(stored(points.front()));
    ASSERT_TRUE(point);
    EXPECT_EQ(point->title().value_or(""), "Hut");
    EXPECT_NEAR(point->recordCoordinate().latlng.latitude, 46.9, 1e-9);
    // The time is kept in the place table, not in the item table. The cast makes it a whole
    // number, as the helper reads integers.
    EXPECT_EQ(idsOf("SELECT CAST(time AS INTEGER) FROM t_place WHERE item_id = " +
                    std::to_string(points.front())),
              std::vector<uint64_t>{uint64_t(when)});

    exec("CREATE TRIGGER edit_refuse_point BEFORE INSERT ON t_item "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Clears any alert left from the first save before the refused one.
    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    EXPECT_FALSE(main->addPointViewControllerDidClickSave(*screenFor("Barn")));
    platform::RunLoop::drainMain();
    // Only "Hut" remains; "Barn" was refused on insert.
    EXPECT_EQ(idsOf("SELECT id FROM t_item WHERE type = 2").size(), 1u);
}

TEST_F(MainScreenEditToolActionsTest, CameraAndVoice) {
    start();
    // Locating off: the question first; its button starts locating and the
    // camera, which is missing here.
    main->chooseAddPointWithCamera();
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertTitle().value_or(""), editText("Camera_No_Location_TT"));
    answerAlert(editText("Camera_No_Location_Shoot"));
    // The camera answers at once; locating only once a worker has asked the
    // location services, which under load may be well after.
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertMessage().value_or(""),
              editText("Detail_Operation_AddImage_Error_NoCamera"));
    // Bit 2 of the mode is the one that shows locating is on. The other bits are masked out
    // because they may be set as well.
    ASSERT_TRUE(waitFor([this] { return (map().userLocatingMode() & 2) != 0; }));
    // The message about the missing camera must still be up after locating has started.
    EXPECT_TRUE(onlyAlert());
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // Locating on: the camera at once.
    main->chooseAddPointWithCamera();
    // With locating now on, the first alert has to be the one about the camera; the question about
    // locating must not come back.
    ASSERT_TRUE(onlyAlert());
    EXPECT_EQ(onlyAlert()->alertMessage().value_or(""),
              editText("Detail_Operation_AddImage_Error_NoCamera"));
    KSPopAlertController::dismissAllAlertControllersAnimated(false);

    // Voice: the recorder panel at the last fix.
    TRLocationFix fix;
    // Away from the view's centre at 47, 8, so the panel's coordinate can come only from this fix.
    fix.coordinate = {46.5, 7.5};
    fix.altitude = 432;
    fix.horizontalAccuracy = 5;
    fix.timestamp = platform::wallSeconds();
    // Sent through the location source, unlike locateAt(), so it takes the same way in as a fix
    // from the device would.
    source().sendLocation(fix);
    platform::RunLoop::drainMain();
    main->chooseAddPointWithVoice();
    platform::RunLoop::drainMain();
    // The panel is looked for among the main screen's child controllers, as it is shown inside the
    // screen and not pushed onto the navigation stack.
    std::shared_ptr<TRAudioRecorderPanelController> panel;
    for (const auto& child : main->childViewControllers())
        if (auto p = std::dynamic_pointer_cast<TRAudioRecorderPanelController>(child))
            panel = p;
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->coordinate().latlng.latitude, 46.5, 1e-9);
    EXPECT_FLOAT_EQ(panel->coordinate().altitude, 432.0f);
}

TEST_F(MainScreenEditToolActionsTest, AClassAppliedToALayerMemberBindsTheLayer) {
    start();
    auto cls = featureClass(TRFeatureClassPreferTypePoint);
    auto layer = std::make_shared<TRUserGISLayer>();
    layer->setTitle(std::string("Wells"));
    layer->setGeoType(TRMapGISLayerGeometryTypePoint);
    layer->setShowOnMap(true);
    auto member = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47, 8}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    KSError error;
    // Both items go in within one update. The layer is added first because the member is then
    // attached to it, and && skips the second step if the first fails.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(layer, TRUserCategoryIDUserRoot, e) &&
               dao.addMapItemToGISLayer(member, layer, e);
    })) << error.description();
    map().addItemSelectedAnimated(layer, false, false);
    EditPosts posts;
    // The class is chosen for the member, yet the checks below expect it on the layer's stored row
    // as well as on the member object in memory.
    main->chooseApplyFeatureClassOnItem(cls, member);
    platform::RunLoop::drainMain();
    auto storedLayer = std::dynamic_pointer_cast<TRClassifiedItem>(stored(layer->itemID()));
    ASSERT_TRUE(storedLayer);
    EXPECT_EQ(storedLayer->associatedClassID(), cls->itemID());
    EXPECT_EQ(member->associatedClassID(), cls->itemID());
    // The two posts carry different operations: the member gets 5, the same one a replaced file
    // property posts, and the layer gets 4.
    EXPECT_EQ(posts.operationsFor(member->itemID()), std::vector<int64_t>{5});
    EXPECT_EQ(posts.operationsFor(layer->itemID()), std::vector<int64_t>{4});
}

TEST_F(MainScreenEditToolActionsTest, UnsavedOnMapEditsAreSavedBeforeAClassIsApplied) {
    start();
    auto cls = featureClass(TRFeatureClassPreferTypeLine);
    auto line = std::make_shared<TRUserPolyline>();
    {
        // The new line is made for the map but not stored yet; add() below does that, and gives
        // the test a row to compare with.
        auto created =
            std::dynamic_pointer_cast<TRUserPolyline>(main->createNewMapItemOnMapForType(3));
        ASSERT_TRUE(created);
        line = created;
    }
    line->setShowOnMap(true);
    add(line);
    map().addItemSelectedAnimated(line, true, false);
    // Editing begins on a line that is already stored and selected, and the queue is run so that
    // the editing state is in place before the point is moved.
    map().beginEditItem(line);
    platform::RunLoop::drainMain();
    ASSERT_TRUE(line->isEditing());
    // The user moved the line's first point and has not saved it.
    auto list = line->coordinateList();
    ASSERT_TRUE(list && list->count() >= 2);
    const TRLocationCoordinate moved{47.1, 8.1};
    list->setCoordinateOfTypeAltitudeAtIndex(moved, TRCoordinateTypeReal, TRCoordinateAltitudeNone,
                                             0);
    // The point was changed directly and not by a drag on the map, so the test raises the unsaved
    // mark itself.
    map().setHasUnsavedEditing(true);
    main->chooseApplyFeatureClassOnItem(cls, line);
    platform::RunLoop::drainMain();
    // Read from the store, both facts must hold at once. Applying the class to the old row would
    // lose the moved point, and saving the edit afterwards from stale data could lose the class.
    auto storedLine = std::dynamic_pointer_cast<TRUserPolyline>(stored(line->itemID()));
    ASSERT_TRUE(storedLine);
    EXPECT_EQ(storedLine->associatedClassID(), cls->itemID());
    EXPECT_NEAR(storedLine->coordinateList()->recordCoordinateAtIndex(0).latitude, 47.1, 1e-9);
}

} // namespace
