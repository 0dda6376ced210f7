// The rows of a selected item's edit and more menus over a real store:
// which kinds of item get which rows, and what the rows that change stored
// items leave in the store, on the map and in the posts, refused writes
// included.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainScreenTestSupport.h"
#include "app/main/TRMainViewController.h"
#include "app/overlay/TRToolOperation.h"
#include "detail/input/TRInputSnapPanelViewControllers.h"
#include "detail/properties/TRBulkSetPropertyValuesPanelViewController.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/sqlite/KSSqliteResultSet.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "location/search/TRSearchDirectionViewController.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "model/direction/TRMapDirectionStepAnnotation.h"
#include "model/direction/TRUserDirectionRoute.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "store/mapitems/TRSaveMapItem.h"
#include "uikit/shadow/TRShadowMenuCell.h"

namespace {

// Expected texts are looked up in the main bundle under the same keys the screens use, so a check
// follows the wording in the resources and needs no edit when a translation changes.
std::string itemMenusText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}

// The item posts of the menus' rows.
class ItemMenusPosts : public MainScreenPosts {
public:
    // The names given to the base are the import, edit and delete posts, so an empty list in a
    // test speaks for these three kinds and for no other post.
    ItemMenusPosts()
        : MainScreenPosts(
              {TRItemImportNotification, TRItemEditNotification, TRItemDeleteNotification}) {}
};

// Builds a plain 2D line in real coordinates, open as given: a ring must repeat its first point
// itself.
std::shared_ptr<TRCoordinateList> itemMenusLine(const std::vector<TRLocationCoordinate>& points) {
    return TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
        points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, uint32_t(points.size()));
}

// Shared steps of the menu tests. A row is fetched and chosen through the main controller, and its
// result can then be read in three places that must agree: the database, the item object in memory
// and the recorded posts.
class MainScreenItemMenusTest : public MainScreenTest {
protected:
    // Asks the controller directly for one row, with no menu on screen. A null result is an
    // ordinary answer and means that the row isn't offered for this item.
    std::shared_ptr<TRShadowMenuCell> cell(uint32_t entryID,
                                           const std::shared_ptr<TRMapItem>& item) {
        return main->toolMenuCellOfIDForMapItem(entryID, item);
    }
    // Chooses the row as the menu does when it is tapped.
    void choose(uint32_t entryID, const std::shared_ptr<TRMapItem>& item) {
        // The ASSERTs below leave only this helper, not the test that called it. After a missing
        // row the test is marked failed but runs on, so its later checks may fail as a
        // consequence.
        auto row = cell(entryID, item);
        ASSERT_TRUE(row) << entryID;
        // Both are out parameters that the row's block may write; the tests look at what the row
        // did and ignore them.
        bool dismiss = true;
        KSSimpleCellCheckAction action = 0;
        ASSERT_TRUE(row->didSelectRowBlock());
        row->didSelectRowBlock()(*row, &dismiss, &action);
        // Runs what the row queued on the main loop, so that callers can check results at once.
        // Work that ends later, such as the bulk rows, still needs waitFor.
        platform::RunLoop::drainMain();
    }
    // The title and the shown flag are set before the line is added, so they are part of what is
    // stored. The returned object is the very one selected on the map, which lets a test see
    // in-memory changes through it.
    std::shared_ptr<TRUserPolyline> storedLine(const std::vector<TRLocationCoordinate>& points) {
        auto line = std::make_shared<TRUserPolyline>(itemMenusLine(points));
        line->setTitle(std::string("Path"));
        line->setShowOnMap(true);
        add(line);
        map().addItemSelectedAnimated(line, false, false);
        return line;
    }
    int64_t count(const std::string& sql) {
        // Starts at -1 so that a failed query can't pass for a count of zero; a test that waits
        // for 0 relies on this.
        int64_t n = -1;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(sql);
            if (rs && rs->next())
                n = rs->int64ForColumnIndex(0);
        });
        return n;
    }
    // The latitudes of the stored line, in their stored order.
    std::vector<double> storedLatitudes(uint64_t itemID) {
        // Reads the encoded points from the table and not from an item object, so a change made
        // only in memory doesn't show here. The result is empty when the item has no shape row.
        std::vector<double> latitudes;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery(
                "SELECT coordinates FROM t_shape WHERE item_id = ?", itemID);
            if (!rs || !rs->next())
                return;
            // The bytes are decoded inside the block, while the result set still stands on its
            // row. A null column becomes an empty span.
            auto blob = rs->dataNoCopyForColumnIndex(0);
            auto list = TRCoordinateList::initWithEncodedDataCoordinateTypeGeometryTypeIfNotExist(
                blob ? *blob : std::span<const uint8_t>(), TRCoordinateTypeReal,
                TRCoordinateListGeometryLine);
            // A list that couldn't be decoded is null and ends the loop before its first turn, so
            // the caller gets no latitudes and its comparison fails without a crash.
            for (uint32_t i = 0; list && i < list->count(); ++i)
                latitudes.push_back(list->recordCoordinateAtIndex(i).latitude);
        });
        return latitudes;
    }
    // The in-memory counterpart of storedLatitudes: comparing the two shows whether the object on
    // the map and its stored row have drifted apart.
    static std::vector<double> latitudesOf(const TRMapPolyline& line) {
        std::vector<double> latitudes;
        auto list = line.coordinateList();
        for (uint32_t i = 0; list && i < list->count(); ++i)
            latitudes.push_back(list->recordCoordinateAtIndex(i).latitude);
        return latitudes;
    }
    std::string suggestedTitle(const char* prefixKey) {
        // Callers ask for this before they choose the row, so the expected title comes from the
        // same state of the store that the row will find.
        std::string title;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            title = dao.suggestedTitleOfNewItemWithPrefix(itemMenusText(prefixKey));
        });
        return title;
    }
    // The root items the did-import posts announced, in their order.
    static std::vector<std::shared_ptr<TRItem>> importedItems(const ItemMenusPosts& posts) {
        // Posts of another name, and import posts without an array of top items, are passed over,
        // so edit and delete posts in the same recording do no harm.
        std::vector<std::shared_ptr<TRItem>> items;
        for (const auto& post : posts.posts) {
            auto found = post.userInfo.find(TRNotificationKeyTopItemIDs);
            if (post.name != TRItemImportNotification || found == post.userInfo.end() ||
                !found->second.isArray())
                continue;
            for (const auto& value : found->second.array())
                items.push_back(value.objectAs<TRItem>());
        }
        return items;
    }
    // For rows that must create exactly one item. It uses EXPECT because gtest's ASSERT can't be
    // used in a function that returns a value; with nothing imported it returns null, and the
    // caller's cast and ASSERT_TRUE stop the test.
    static std::shared_ptr<TRItem> importedItem(const ItemMenusPosts& posts) {
        auto items = importedItems(posts);
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? nullptr : items.front();
    }
};

// Which item kinds get which rows: a row whose condition fails is nil, and
// so is an unknown ID; without an item only the unconditional rows come.
TEST_F(MainScreenItemMenusTest, EachEntryComesOnlyForItsKindsOfItem) {
    // Crosses every entry of the table with each of the nine items. None of the items is added to
    // the store: what is under test is the choice by kind and state, which needs no saved row.
    start();
    auto placemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.0, 8.0}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    auto line =
        std::make_shared<TRUserPolyline>(itemMenusLine({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}}));
    // The control point belongs to the line above. It is its own kind in the table because vertex
    // rows, such as dividing the line, are offered for the point and not for the line.
    auto point =
        TRMapControlPoint::initMovePointWithRecordCoordinateRecordTypeReadonlyTitleTargetItem(
            {47.01, 8.01}, TRCoordinateTypeReal, false, std::nullopt, line);
    auto rectangle = std::make_shared<TRUserRegion>();
    rectangle->setRecordBoundingRegionWithType(TRCoordinateRegion{{46.9, 7.9}, {47.1, 8.1}},
                                               TRCoordinateTypeReal);
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setCoordinateList(itemMenusLine({{47.0, 8.0}, {47.1, 8.1}}));
    // A route step is a point that has no handles of its own; as a GIS
    // layer's feature it could only be moved by its points.
    auto step = std::make_shared<TRMapDirectionStepAnnotation>();
    auto layerStep = std::make_shared<TRMapDirectionStepAnnotation>();
    layerStep->setGISLayerID(9);
    auto layerPlacemark = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.0, 8.0}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    // Layer membership alone must not cost a placemark its drag row, as it does the step: the
    // placemark has points to be moved by.
    layerPlacemark->setGISLayerID(9);

    // The names on the left are the ones used in the table below, so a misspelt kind there shows
    // up as a row that came unexpectedly.
    const std::vector<std::pair<const char*, std::shared_ptr<TRMapItem>>> items = {
        {"none", nullptr}, {"placemark", placemark},  {"line", line},
        {"point", point},  {"rectangle", rectangle},  {"route", route},
        {"step", step},    {"layer step", layerStep}, {"layer placemark", layerPlacemark}};
    // Per entry the kinds that get it ("*" every item, nil included).
    const std::map<uint32_t, std::pair<const char*, std::vector<std::string>>> table = {
        {TRToolMenuItemSeparator, {nullptr, {"*"}}},
        {TRToolMenuItemAdjustPoints,
         {"EditTool_Adjust_PointsCoordinate",
          {"placemark", "line", "rectangle", "route", "layer placemark"}}},
        {TRToolMenuItemHide, {"EditTool_RemoveMenu_Hide_TT", {"*"}}},
        {TRToolMenuItemMoveByDistanceAndAngle,
         {"EditTool_MoveMenu_TT_MoveWithDistanceAndAngle", {"*"}}},
        {TRToolMenuItemDragOnMap,
         {"EditTool_MoveMenu_TT_DragOnMap",
          {"placemark", "line", "point", "rectangle", "route", "step", "layer placemark"}}},
        {TRToolMenuItemRotate, {"EditTool_Rotate_TT", {"placemark", "layer placemark"}}},
        {TRToolMenuItemFastAppend, {"Tool_Menu_Title_Fast_Append_After", {"point"}}},
        {TRToolMenuItemDivideLine, {"Tool_Menu_Title_Divide_Line", {"point"}}},
        {TRToolMenuItemRouteFrom,
         {"Detail_Title_Route_From",
          {"placemark", "point", "step", "layer step", "layer placemark"}}},
        {TRToolMenuItemRoutePassBy,
         {"Detail_Title_Route_Passby",
          {"placemark", "point", "step", "layer step", "layer placemark"}}},
        {TRToolMenuItemRouteTo,
         {"Detail_Title_Route_To",
          {"placemark", "point", "step", "layer step", "layer placemark"}}},
        {TRToolMenuItemRouteInOtherApp,
         {"Detail_Title_Route_To_OtherApp",
          {"placemark", "point", "step", "layer step", "layer placemark"}}},
        {TRToolMenuItemStreetView,
         {"Detail_Title_StreetView",
          {"placemark", "point", "step", "layer step", "layer placemark"}}},
        {TRToolMenuItemReverse, {"EditTool_Adjust_Reverse", {"line", "route"}}},
        {TRToolMenuItemPolylineFromRoute,
         {"EditTool_Adjust_PolylineFromDirectionRoute", {"route"}}},
        {TRToolMenuItemPolygonFromPath, {"EditTool_Adjust_PolygonFromPath", {"line", "route"}}},
        {TRToolMenuItemInputSize, {"OMInputSize_Menu_TT", {"rectangle"}}},
        {TRToolMenuItemBulkDelete, {"EditTool_BulkDelete_TT", {"rectangle"}}},
        {TRToolMenuItemBulkProperty, {"EditTool_BulkProperty_TT", {"rectangle"}}},
        {19, {nullptr, {}}},
        {0xFFFFFFFF, {nullptr, {}}}};
    for (const auto& [entryID, expected] : table) {
        const auto& [titleKey, kinds] = expected;
        for (const auto& [kind, item] : items) {
            // The row is wanted if the list holds the star or this kind's name. An empty list, as
            // for 19 and 0xFFFFFFFF, matches nothing, so those IDs must give null for each item.
            const bool wanted =
                std::find(kinds.begin(), kinds.end(), "*") != kinds.end() ||
                std::find(kinds.begin(), kinds.end(), std::string(kind)) != kinds.end();
            auto row = cell(entryID, item);
            // EXPECT and not ASSERT, so one wrong pair doesn't hide the others; the message names
            // the entry and the kind.
            EXPECT_EQ(row != nullptr, wanted) << "entry " << entryID << " for " << kind;
            if (!row)
                continue;
            // The separator's title key is null, so the loop must go on to the next item before
            // the title checks, which would build a string from that null.
            if (entryID == TRToolMenuItemSeparator) {
                EXPECT_TRUE(row->isSeperatorLineCell());
                continue;
            }
            EXPECT_FALSE(row->isSeperatorLineCell()) << entryID;
            EXPECT_EQ(row->textLabel()->text(), itemMenusText(titleKey)) << entryID;
            // A lookup that falls back to the key would return the same text on both sides of the
            // check above, and a missing string would go unnoticed without this one.
            EXPECT_NE(row->textLabel()->text(), titleKey) << "no English text for " << titleKey;
            // Every row's icon is one the resources hold.
            EXPECT_TRUE(row->imageView() && row->imageView()->image()) << entryID;
        }
    }
}

// The rows that open a screen or an editor hand it the item they were
// made for: the rotate editor over the placemark, the move and size panels,
// the point editing, adding after a vertex and the direction screen's start,
// via and end.
TEST_F(MainScreenItemMenusTest, RowsHandTheirItemToTheirScreensAndEditors) {
    start();
    map().setMapMode(1);
    // Puts a titled placemark at latitude 47.05 and the given offset east of 8.3: Hut at 8.3,
    // Spring at 8.31 and Lake at 8.32, so the three never share a coordinate.
    auto storedPlace = [&](const char* title, double east) {
        auto place =
            std::make_shared<TRUserPlacemark>(TRLocationCoordinate{47.05, 8.3 + east},
                                              TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        place->setTitle(std::string(title));
        place->setShowOnMap(true);
        add(place);
        map().addItemSelectedAnimated(place, false, false);
        return place;
    };
    // The argument is a null pointer that only carries the type to search for and is never
    // dereferenced. With several matching children the last one is returned, with none a null
    // pointer.
    auto childOf = [&](auto* kind) {
        using Kind = std::remove_pointer_t<decltype(kind)>;
        std::shared_ptr<Kind> found;
        for (const auto& child : main->childViewControllers())
            if (auto panel = std::dynamic_pointer_cast<Kind>(child))
                found = panel;
        return found;
    };
    auto hut = storedPlace("Hut", 0);

    choose(TRToolMenuItemRotate, hut);
    auto editor = map().platformContainerView()->onmapEditor();
    EXPECT_TRUE(std::dynamic_pointer_cast<TROnMapRotateEditor>(editor));
    // Without an editor the comparison is null against the hut, which fails the test instead of
    // dereferencing null.
    EXPECT_EQ(editor ? editor->targetItem() : nullptr, hut);
    // Each screen or editor is closed before the next row is chosen, so that a later check can't
    // be met or disturbed by what an earlier row left open.
    map().platformContainerView()->hideOnMapEditor();

    choose(TRToolMenuItemMoveByDistanceAndAngle, hut);
    auto move = childOf(static_cast<TRInputMovePanelViewController*>(nullptr));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->mapItem(), hut);
    main->hideChildViewControllerAnimatedCompletion(move, false, nullptr);
    platform::RunLoop::drainMain();

    // This rectangle is neither stored nor selected; the size panel must take the object it is
    // given, which the identity check below confirms.
    auto rectangle = std::make_shared<TRUserRegion>();
    rectangle->setRecordBoundingRegionWithType(TRCoordinateRegion{{47.0, 8.2}, {47.1, 8.4}},
                                               TRCoordinateTypeReal);
    choose(TRToolMenuItemInputSize, rectangle);
    auto size = childOf(static_cast<TRInputSizePanelViewController*>(nullptr));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->mapItem(), rectangle);
    main->hideChildViewControllerAnimatedCompletion(size, false, nullptr);
    platform::RunLoop::drainMain();

    auto line = storedLine({{47.04, 8.29}, {47.05, 8.3}, {47.06, 8.29}});
    choose(TRToolMenuItemAdjustPoints, line);
    EXPECT_TRUE(map().isEditingItem(line));
    // Index 2 is the last of the line's three points, the one at 47.06. The test for data points
    // keeps out handles that don't stand for a stored vertex, whose index could otherwise be
    // mistaken for it.
    std::shared_ptr<TRMapControlPoint> vertex;
    if (const auto& points = map().editingControlPoints())
        for (const auto& point : *points)
            if (point->isDataPointOfTarget() && point->index() == 2)
                vertex = point;
    ASSERT_TRUE(vertex);
    choose(TRToolMenuItemFastAppend, vertex);
    EXPECT_TRUE(map().isFastAddingAfter(vertex));
    map().stopEditing();
    platform::RunLoop::drainMain();

    auto spring = storedPlace("Spring", 0.01);
    auto lake = storedPlace("Lake", 0.02);
    choose(TRToolMenuItemRouteFrom, hut);
    auto search = main->sharedSearchDirectionViewController();
    // The search screen may not have its fields yet when the row returns. Both must exist before
    // the next lines dereference them.
    ASSERT_TRUE(waitFor([&] { return search->startField() && search->endField(); }));
    EXPECT_EQ(search->startField()->conditionObject().objectAs<TRItem>(), hut);
    // The three direction rows work on one shared search screen, so the via and the end are added
    // to the start chosen above. One via is asserted before the first via row is indexed.
    choose(TRToolMenuItemRoutePassBy, spring);
    choose(TRToolMenuItemRouteTo, lake);
    EXPECT_EQ(search->endField()->conditionObject().objectAs<TRItem>(), lake);
    ASSERT_EQ(search->countOfPassbyConditions(), 1u);
    EXPECT_EQ(search->passbyRowViews()[0]->inputField()->conditionObject().objectAs<TRItem>(),
              spring);
}

// Dragging: a stored placemark is picked up by the finger and not edited;
// a GIS layer's placemark is moved through its points instead.
TEST_F(MainScreenItemMenusTest, DragOnMapDragsAPlainItemAndEditsALayerFeature) {
    start();
    map().setMapMode(1);
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.05, 8.3}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setTitle(std::string("Hut"));
    place->setShowOnMap(true);
    add(place);
    map().addItemSelectedAnimated(place, false, false);
    // Brings the placemark to the map's centre, and the drain lets the map settle before the drag
    // row is chosen.
    map().panToItemCenterlizeZoomInAnimated(place, true, false, false);
    platform::RunLoop::drainMain();

    choose(TRToolMenuItemDragOnMap, place);
    // The pick-up may come after the main loop has been drained once, hence the wait. The dragged
    // item must be this same object, not merely an equal one.
    EXPECT_TRUE(waitFor([&] { return map().draggingUserPlacemark() == place; }));
    EXPECT_FALSE(map().isEditingItem(place));
    // Ends the first drag, so that the null check further down can only be about the layer's
    // feature.
    map().endDrag();

    // The feature is selected on the map but never added to the store. Its layer ID is what sets
    // it apart from the placemark above and turns the same row into point editing.
    auto feature = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.06, 8.31}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    feature->setTitle(std::string("Well"));
    feature->setGISLayerID(9);
    map().addItemSelectedAnimated(feature, false, false);
    platform::RunLoop::drainMain();
    choose(TRToolMenuItemDragOnMap, feature);
    EXPECT_TRUE(map().isEditingItem(feature));
    EXPECT_EQ(map().draggingUserPlacemark(), nullptr);
    // Chosen again while edited: the edit goes on, not started afresh.
    auto handles = map().editingControlPoints();
    choose(TRToolMenuItemDragOnMap, feature);
    EXPECT_TRUE(map().isEditingItem(feature));
    // Equal handles here means the same objects: an edit started afresh would have built new ones
    // and lost whatever the running edit held.
    EXPECT_EQ(map().editingControlPoints(), handles);
}

// A line of two points offers an area but makes none; three points make a
// closed ring stored under the suggested title, with the line's fill at
// 30 percent, put on the map and announced.
TEST_F(MainScreenItemMenusTest, PolygonFromPathNeedsThreePointsAndStoresAClosedRing) {
    start();
    auto two = storedLine({{47.0, 8.0}, {47.01, 8.01}});
    // Counted after the line of two points was stored, so that line is already included and any
    // rise comes from the row.
    const int64_t before = count("SELECT COUNT(*) FROM t_item");
    {
        // The recorder lives only in this block, so the posts of the second, successful part are
        // collected apart.
        ItemMenusPosts posts;
        choose(TRToolMenuItemPolygonFromPath, two);
        EXPECT_EQ(count("SELECT COUNT(*) FROM t_item"), before);
        EXPECT_TRUE(posts.posts.empty());
    }

    auto three = storedLine({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}});
    // The fill is set on the object after it was stored, without another save. The expected colour
    // below therefore shows that the row reads the object it was given.
    three->setFillColor(KSColorMake(10, 20, 30, 100));
    const std::string title = suggestedTitle("Add_Polygon_Defaule_Title_Prefix");
    ItemMenusPosts posts;
    choose(TRToolMenuItemPolygonFromPath, three);
    // The cast gives null both when nothing was imported and when the new item is of another kind,
    // so one ASSERT covers both.
    auto polygon = std::dynamic_pointer_cast<TRUserPolygon>(importedItem(posts));
    ASSERT_TRUE(polygon);
    EXPECT_EQ(storedText("name", polygon->itemID()), title);
    // Three points become four, the first repeated at the end: 47.0, 47.01, 47.02, 47.0. The
    // doubles are compared exactly, so the stored encoding must return them unchanged.
    EXPECT_EQ(storedLatitudes(polygon->itemID()), (std::vector<double>{47.0, 47.01, 47.02, 47.0}));
    // Red, green and blue stay 10, 20 and 30 while the last component goes from 100 to 30.
    EXPECT_EQ(polygon->fillColor(), KSColorMake(10, 20, 30, 30));
    EXPECT_DOUBLE_EQ(polygon->lineWidth(), 1.0);
    EXPECT_TRUE(polygon->isShowOnMap());
    EXPECT_TRUE(map().existsItem(polygon));
    EXPECT_EQ(polygon->coordinateList()->geometryType(), TRCoordinateListGeometryPolygon);

    // A line without a fill gives an area without one.
    auto plain = storedLine({{47.1, 8.0}, {47.11, 8.01}, {47.12, 8.0}});
    // The none colour must pass through as it is; giving it the 30 percent alpha as well would
    // turn no fill into a colour.
    plain->setFillColor(KSColorNone);
    ItemMenusPosts plainPosts;
    choose(TRToolMenuItemPolygonFromPath, plain);
    auto unfilled = std::dynamic_pointer_cast<TRUserPolygon>(importedItem(plainPosts));
    ASSERT_TRUE(unfilled);
    EXPECT_EQ(unfilled->fillColor(), KSColorNone);
}

// A route becomes a stored line with its subtitle and points, titled with
// the store's suggestion.
TEST_F(MainScreenItemMenusTest, PolylineFromRouteStoresTheRoutesLine) {
    start();
    // The route exists only in memory, so everything the stored line holds must come from this
    // object. Three points in give three points out: unlike an area, the line isn't closed.
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setCoordinateList(itemMenusLine({{47.0, 8.0}, {47.05, 8.05}, {47.1, 8.0}}));
    route->setSubtitle(std::string("12 km, 2 h"));
    const std::string title = suggestedTitle("Add_Polyline_Defaule_Title_Prefix");
    ItemMenusPosts posts;
    choose(TRToolMenuItemPolylineFromRoute, route);
    auto line = std::dynamic_pointer_cast<TRUserPolyline>(importedItem(posts));
    ASSERT_TRUE(line);
    EXPECT_EQ(storedText("name", line->itemID()), title);
    EXPECT_EQ(storedText("description", line->itemID()), std::string("12 km, 2 h"));
    EXPECT_EQ(storedLatitudes(line->itemID()), (std::vector<double>{47.0, 47.05, 47.1}));
    // With a shared list, a later change to the new line's points would reach the route as well.
    EXPECT_NE(line->coordinateList(), route->coordinateList()) << "a copy, not the route's list";
    EXPECT_TRUE(map().existsItem(line));
}

// Reversing writes the reversed points and posts a reload of the line; a
// write the store refuses leaves the line on the map as it is stored and
// says it failed.
TEST_F(MainScreenItemMenusTest, ReverseTurnsTheLineOnlyWhenTheStoreHasIt) {
    start();
    auto line = storedLine({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}});
    {
        ItemMenusPosts posts;
        choose(TRToolMenuItemReverse, line);
        EXPECT_EQ(storedLatitudes(line->itemID()), (std::vector<double>{47.02, 47.01, 47.0}));
        // The object in memory must turn together with its row, since the map draws from the
        // object. Here 47.0, 47.01, 47.02 has become 47.02, 47.01, 47.0.
        EXPECT_EQ(latitudesOf(*line), (std::vector<double>{47.02, 47.01, 47.0}));
        // Exactly one post is allowed, and it is checked before the first element is used.
        ASSERT_EQ(posts.names(), std::vector<std::string>{TRItemEditNotification});
        EXPECT_EQ(posts.posts[0].ids(TRNotificationKeyItemIDs), platform::IndexSet{line->itemID()});
        auto operation = posts.posts[0].userInfo.find(TRNotificationKeyMapOperation);
        ASSERT_NE(operation, posts.posts[0].userInfo.end());
        EXPECT_EQ(operation->second.uint64Value(), uint64_t(TROnMapOperationReload));
        EXPECT_TRUE(visibleAlertTitles().empty());
    }

    // Installed only now, because the reversal above had to succeed. In SQLite, RAISE(ABORT)
    // undoes the current statement and reports an error, so the shape row keeps its points.
    exec("CREATE TRIGGER menus_refuse BEFORE UPDATE ON t_shape BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
    ItemMenusPosts posts;
    choose(TRToolMenuItemReverse, line);
    EXPECT_EQ(storedLatitudes(line->itemID()), (std::vector<double>{47.02, 47.01, 47.0}));
    // A reversal that stayed in memory despite the refusal would read 47.0, 47.01, 47.02 here and
    // differ from the store.
    EXPECT_EQ(latitudesOf(*line), (std::vector<double>{47.02, 47.01, 47.0}));
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{itemMenusText("Common_Error_TT")});
}

// A new line or area the store refuses is neither announced nor put on the
// map, and the user is told; it would otherwise lie unseen over its source.
TEST_F(MainScreenItemMenusTest, ARefusedNewShapeIsTold) {
    start();
    // The line must be stored before the trigger exists, since the trigger refuses every new row
    // of t_item, this one included.
    auto line = storedLine({{47.0, 8.0}, {47.01, 8.01}, {47.02, 8.0}});
    auto route = std::make_shared<TRUserDirectionRoute>();
    route->setCoordinateList(itemMenusLine({{47.0, 8.0}, {47.05, 8.05}, {47.1, 8.0}}));
    exec("CREATE TRIGGER menus_refuse_new BEFORE INSERT ON t_item BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
    const int64_t before = count("SELECT COUNT(*) FROM t_item");
    const std::vector<std::pair<uint32_t, std::shared_ptr<TRMapItem>>> rows = {
        {TRToolMenuItemPolygonFromPath, line}, {TRToolMenuItemPolylineFromRoute, route}};
    for (const auto& [entryID, item] : rows) {
        ItemMenusPosts posts;
        choose(entryID, item);
        EXPECT_TRUE(posts.posts.empty()) << entryID;
        EXPECT_EQ(count("SELECT COUNT(*) FROM t_item"), before) << entryID;
        EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{itemMenusText("Common_Error_TT")})
            << entryID;
        // Clears the alert before the next turn, whose check expects exactly one title on screen.
        KSPopAlertController::dismissAllAlertControllersAnimated(false);
    }
    // The one shape is the source line's own. A second would be a shape written for an item that
    // was refused, which the count of t_item can't show.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_shape"), 1);
}

// Adds a track of five points and its division at the middle vertex, index 2. That point ends the
// first piece and begins the second, so each piece has three points.
class MainScreenItemMenusDivideTest : public MainScreenItemMenusTest {
protected:
    // A recorded track of five timed points going north, stored, shown and
    // edited; its subtitle the recorder's summary or the user's text.
    std::shared_ptr<TRUserTrackPath> editedTrack(const std::optional<std::string>& subtitle) {
        std::vector<TRLocationCoordinate> points;
        std::vector<float> altitudes;
        std::vector<double> times;
        // Steps grow along the track so that the halves differ. Latitudes run 47.0, 47.01, 47.03,
        // 47.06, 47.10 and times 0, 600, 2400, 5400, 9600 seconds after the start: the first half
        // covers 0.03 degrees in 2400 seconds, the second 0.07 in 7200. Equal steps could give
        // both pieces the same summary.
        for (int i = 0; i < 5; ++i) {
            points.push_back({47.0 + 0.01 * i * (i + 1) / 2, 8.0});
            altitudes.push_back(float(400 + i));
            times.push_back(1.7e9 + 600.0 * i * i);
        }
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateList(
            TRCoordinateList::
                init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
                    points.data(), TRCoordinateTypeReal, altitudes.data(), times.data(),
                    TRCoordinateListGeometryLine, uint32_t(points.size())));
        track->setTitle(std::string("Walk"));
        // Without a given subtitle the track gets the summary computed from its own points, so the
        // coordinate list must be set first.
        track->setSubtitle(subtitle ? subtitle : std::optional(TRTrackPathSummaryText(*track)));
        track->setShowOnMap(true);
        add(track);
        map().setMapMode(1);
        map().addItemSelectedAnimated(track, false, false);
        // Editing creates the control points that dataPoint looks through, so it must begin before
        // a vertex can be chosen.
        map().beginEditItem(track);
        platform::RunLoop::drainMain();
        return track;
    }
    // Returns null when nothing is being edited or the track has no vertex of that index.
    std::shared_ptr<TRMapControlPoint> dataPoint(uint32_t index) {
        if (const auto& points = map().editingControlPoints())
            for (const auto& point : *points)
                if (point->isDataPointOfTarget() && point->index() == index)
                    return point;
        return nullptr;
    }
    // The pieces the division announced, in their order.
    std::vector<std::shared_ptr<TRMapTrackPath>> divide(const std::shared_ptr<TRMapItem>& track,
                                                        ItemMenusPosts& posts) {
        auto point = dataPoint(2);
        EXPECT_TRUE(point);
        if (!point)
            return {};
        // Choosing the row only asks the question; the division happens when the alert is answered
        // below.
        choose(TRToolMenuItemDivideLine, point);
        EXPECT_EQ(visibleAlertTitles(),
                  std::vector<std::string>{itemMenusText("OnMapEdit_Divide_Alert_Confirm_TT")});
        answerAlert(itemMenusText("OnMapEdit_Divide_Alert_Confirm_Divide"));
        std::vector<std::shared_ptr<TRMapTrackPath>> pieces;
        for (const auto& item : importedItems(posts))
            pieces.push_back(std::dynamic_pointer_cast<TRMapTrackPath>(item));
        // Holds after a refused division as well: either way the edit has ended, and its handles
        // no longer belong to anything on the map.
        EXPECT_FALSE(map().isEditingItem(track));
        return pieces;
    }
};

// With the recorder's summary as subtitle every piece gets its own
// summary, stored and in memory.
TEST_F(MainScreenItemMenusDivideTest, AnAutomaticSummaryIsRedoneForEachPiece) {
    start();
    auto track = editedTrack(std::nullopt);
    ItemMenusPosts posts;
    auto pieces = divide(track, posts);
    ASSERT_EQ(pieces.size(), 2u);
    // The line goes, then its pieces come, in one post each.
    std::vector<std::string> deletesAndImports;
    // Edit posts may come along with a division and are left out, so the check is about the order
    // of the delete and the import alone.
    for (const auto& name : posts.names())
        if (name != TRItemEditNotification)
            deletesAndImports.push_back(name);
    EXPECT_EQ(deletesAndImports,
              (std::vector<std::string>{TRItemDeleteNotification, TRItemImportNotification}));
    std::vector<std::string> summaries;
    for (const auto& piece : pieces) {
        ASSERT_TRUE(piece);
        const std::string summary = TRTrackPathSummaryText(*piece);
        summaries.push_back(summary);
        EXPECT_EQ(piece->subtitle(), summary);
        EXPECT_EQ(storedText("description", piece->itemID()), summary);
        // Five points make two pieces of three, since the point at the cut is stored in both.
        EXPECT_EQ(storedLatitudes(piece->itemID()).size(), 3u);
    }
    // Guards the checks above: were both summaries equal, a text copied from one piece to the
    // other would pass unseen.
    EXPECT_NE(summaries[0], summaries[1]);
    // Two shapes are the two pieces; a third would mean that the divided line was still stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_shape"), 2);
    EXPECT_TRUE(visibleAlertTitles().empty());
}

// A subtitle the user wrote is left as the division copied it.
TEST_F(MainScreenItemMenusDivideTest, AUserSubtitleIsKept) {
    start();
    // This text differs from the summary computed for the track, which is what marks it as the
    // user's own and keeps it from being redone.
    auto track = editedTrack(std::string("Along the lake"));
    ItemMenusPosts posts;
    auto pieces = divide(track, posts);
    ASSERT_EQ(pieces.size(), 2u);
    for (const auto& piece : pieces) {
        ASSERT_TRUE(piece);
        EXPECT_EQ(storedText("description", piece->itemID()), std::string("Along the lake"));
    }
}

// A division the store refuses adds and posts nothing, the map shows the
// line as stored, and the user is told.
TEST_F(MainScreenItemMenusDivideTest, ARefusedDivisionLeavesTheStoredLine) {
    start();
    auto track = editedTrack(std::nullopt);
    // The trigger comes after the track is stored and refuses the new pieces. The checks below
    // then require the original to be whole: one shape, five points and its old title.
    exec("CREATE TRIGGER menus_refuse_add BEFORE INSERT ON t_item BEGIN "
         "SELECT RAISE(ABORT, 'refused'); END");
    ItemMenusPosts posts;
    auto pieces = divide(track, posts);
    EXPECT_TRUE(pieces.empty());
    // An edit post is tolerated, but a delete or import post would tell listeners of a change the
    // store never took.
    for (const auto& name : posts.names())
        EXPECT_EQ(name, TRItemEditNotification);
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_shape"), 1);
    EXPECT_EQ(storedLatitudes(track->itemID()).size(), 5u);
    EXPECT_EQ(storedText("name", track->itemID()), std::string("Walk"));
    // The item is looked up by its ID and not through the track pointer, because the map may by
    // now show another object for the same stored line.
    auto shown = std::dynamic_pointer_cast<TRMapPolyline>(map().existsItemOfID(track->itemID()));
    ASSERT_TRUE(shown);
    EXPECT_EQ(latitudesOf(*shown).size(), 5u);
    EXPECT_EQ(shown->title(), std::string("Walk"));
    EXPECT_EQ(visibleAlertTitles(), std::vector<std::string>{itemMenusText("Common_Error_TT")});
}

// Cancelling the question divides nothing and leaves the line edited.
TEST_F(MainScreenItemMenusDivideTest, CancelDividesNothing) {
    start();
    auto track = editedTrack(std::nullopt);
    ItemMenusPosts posts;
    // If the vertex weren't found, choose would get null, for which this row isn't offered, and
    // the test would fail there.
    choose(TRToolMenuItemDivideLine, dataPoint(2));
    answerAlert(itemMenusText("Cancel"));
    // Stricter than after a refusal: cancelling must not cause even an edit post.
    EXPECT_TRUE(posts.posts.empty());
    EXPECT_TRUE(map().isEditingItem(track));
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_shape"), 1);
}

// Property values over a rectangle: the busy screen while the store is
// read, then the alert when nothing visible lies inside, or the panel.
TEST_F(MainScreenItemMenusTest, BulkPropertyValuesOverNothingVisibleAlertsAfterTheBusyScreen) {
    start();
    // Lies in the middle of the rectangle but isn't shown on the map, so visibility and not
    // position must rule it out.
    auto hidden = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.0, 8.0}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    hidden->setShowOnMap(false);
    add(hidden);
    auto rectangle = std::make_shared<TRUserRegion>();
    rectangle->setRecordBoundingRegionWithType(TRCoordinateRegion{{46.9, 7.9}, {47.1, 8.1}},
                                               TRCoordinateTypeReal);
    // The row's block is called by hand because choose drains the main loop, and the busy screen
    // has to be seen before the loop runs on.
    auto row = cell(TRToolMenuItemBulkProperty, rectangle);
    ASSERT_TRUE(row);
    bool dismiss = true;
    KSSimpleCellCheckAction action = 0;
    row->didSelectRowBlock()(*row, &dismiss, &action);
    EXPECT_TRUE(main->isShowingBusyScreen());
    EXPECT_TRUE(visibleAlertTitles().empty());
    ASSERT_TRUE(waitFor([&] { return !visibleAlertTitles().empty(); }));
    EXPECT_EQ(visibleAlertTitles(),
              std::vector<std::string>{itemMenusText("EditTool_Alert_No_Visible_Feature_TT")});
    // The busy screen is counted, so zero shows that each showing was matched by a hiding, on this
    // path as on the one with the panel.
    EXPECT_EQ(main->busyScreenCount(), 0);

    KSPopAlertController::dismissAllAlertControllersAnimated(false);
    // The hidden placemark stays in the store; one visible item inside the rectangle is enough to
    // bring the panel instead of the alert.
    auto shown = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.01, 8.01}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    shown->setShowOnMap(true);
    add(shown);
    choose(TRToolMenuItemBulkProperty, rectangle);
    auto panelShown = [&] {
        for (const auto& child : main->childViewControllers())
            if (std::dynamic_pointer_cast<TRBulkSetPropertyValuesPanelViewController>(child))
                return true;
        return false;
    };
    EXPECT_TRUE(waitFor(panelShown));
    EXPECT_TRUE(visibleAlertTitles().empty());
    EXPECT_EQ(main->busyScreenCount(), 0);
}

// Deleting inside a rectangle asks first; "No" deletes nothing.
TEST_F(MainScreenItemMenusTest, BulkDeleteAsksFirst) {
    start();
    auto place = std::make_shared<TRUserPlacemark>(
        TRLocationCoordinate{47.0, 8.0}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
    place->setShowOnMap(true);
    add(place);
    auto rectangle = std::make_shared<TRUserRegion>();
    rectangle->setRecordBoundingRegionWithType(TRCoordinateRegion{{46.9, 7.9}, {47.1, 8.1}},
                                               TRCoordinateTypeReal);
    choose(TRToolMenuItemBulkDelete, rectangle);
    EXPECT_EQ(visibleAlertTitles(),
              std::vector<std::string>{itemMenusText("EditTool_BulkDelete_Confirm_Alert_TT")});
    answerAlert(itemMenusText("No"));
    // Looks for the placemark by its own ID, so the answer doesn't depend on what else the store
    // holds.
    EXPECT_EQ(count("SELECT COUNT(*) FROM t_item WHERE id = " + std::to_string(place->itemID())),
              1);

    // The first alert is gone once answered, so the row is chosen again to get a new question.
    choose(TRToolMenuItemBulkDelete, rectangle);
    answerAlert(itemMenusText("EditTool_BulkDelete_Confirm_Alert_Act"));
    // The deletion may finish after the alert is answered, so the store is polled. A failed query
    // gives -1 and therefore can't be taken for a deleted item.
    EXPECT_TRUE(waitFor([&] {
        return count("SELECT COUNT(*) FROM t_item WHERE id = " + std::to_string(place->itemID())) ==
               0;
    }));
}

} // namespace
