/*
 * Exercises editing on a recording map: handles, fast adding, unsaved edits, highlights, selection
 * and item picking. A typical test adds an item, enters mode 1, calls beginEditItem() to get
 * handles and then moves one or adds a point. What the manager tells its delegate collects in
 * screen_, and what it does to the map view collects in map(). Set-up steps leave entries there
 * too, so tests clear the recordings right before the step they examine. Delayed work runs when a
 * test calls runDelayed() or drains the main queue.
 */
#include <gtest/gtest.h>

#include "ManagerTestSupport.h"
#include "map/manager/TRMapViewManager.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"

using namespace map_test;

namespace {

// The points run (10, 20), (11, 20.5), (12, 21) and so on, and the tests rely on these places. A
// count of 0 is allowed and gives a line that can't be edited.
std::shared_ptr<TRUserPolyline> editingLine(uint64_t itemID, size_t count) {
    std::vector<TRLocationCoordinate> points;
    for (size_t i = 0; i < count; i++)
        points.push_back({10 + double(i), 20 + double(i) * 0.5});
    auto line = std::make_shared<TRUserPolyline>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            points.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine,
            uint32_t(points.size())));
    line->setItemID(itemID);
    return line;
}

// A line that refuses every change of its handles.
class EditingRefusingLine : public TRUserPolyline {
public:
    using TRUserPolyline::TRUserPolyline;
    // Both overloads have to refuse, since they differ just in the constness of the array and the
    // manager may call either. The completion isn't called, so false is the sole answer.
    bool editWithControlPointAtZoomScaleInArrayCompletion(const std::shared_ptr<TRMapControlPoint>&,
                                                          double, const TRControlPointArray&,
                                                          const TRControlEditCompletion&) override {
        return false;
    }
    bool editWithControlPointAtZoomScaleInArrayCompletion(const std::shared_ptr<TRMapControlPoint>&,
                                                          double, TRControlPointArray&,
                                                          const TRControlEditCompletion&) override {
        return false;
    }
};

// A line that is editable but hands out no handles.
class EditingHandlelessLine : public TRUserPolyline {
public:
    using TRUserPolyline::TRUserPolyline;
    // This is a different case from a line without points: the item passes as editable, and the
    // manager finds out that there is nothing to drag when it asks for the handles.
    TRControlPointArray initialControlPointsForReadOnly(bool) override { return {}; }
};

} // namespace

class EditingTest : public ManagerTest {
protected:
    // Valid only while an item is being edited, because the manager's array is null afterwards.
    // The reference follows the manager's own array, so a test that needs the handles after the
    // session must copy them.
    const TRControlPointArray& points() { return *map().editingControlPoints(); }
    // Moves a handle a little and hands it to the editor.
    void moveHandle(const std::shared_ptr<TRMapItem>& item,
                    const std::shared_ptr<TRMapControlPoint>& point) {
        // The handle itself carries the new place to the editor, so it has to be moved before the
        // call. Its coordinate type is passed back unchanged, otherwise the same numbers would be
        // read in another coordinate system.
        TRCoordinate2D c = point->recordCoordinate2D();
        point->setRecordCoordinateRecordType({c.latlng.latitude + 0.1, c.latlng.longitude}, c.type);
        map().handleEditItemWithControlPoint(item, point);
    }
};

TEST_F(EditingTest, OneHandleIsSelectedAQuarterSecondLaterWithTheDragTip) {
    auto place = placemark(1, 10, 10, false);
    map().addItemSelectedAnimated(place, false, false);
    map().beginEditItem(place);
    ASSERT_EQ(points().size(), 1u);
    EXPECT_TRUE(map().isEditingItem(place));
    EXPECT_TRUE(map().existsItem(points()[0]));
    // The recording map keeps delayed work as pairs of seconds and block instead of running it,
    // which lets the test see that nothing is selected before the delay is over.
    ASSERT_EQ(map().delayed.size(), 1u);
    EXPECT_DOUBLE_EQ(map().delayed[0].first, 0.25);
    EXPECT_EQ(map().countOf("selectItem:Placemark_MSG_Drag_Tips_Control_Update"), 0u);
    map().runDelayed();
    auto selections = map().callsNamed("selectItem:Placemark_MSG_Drag_Tips_Control_Update");
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].items[0], points()[0]);
    EXPECT_TRUE(selections[0].animated);

    auto line = editingLine(2, 3);
    map().addItemSelectedAnimated(line, false, false);
    map().beginEditItem(line);
    EXPECT_EQ(points().size(), 5u) << "three vertices and two insert handles";
    // A lone handle is selected for the user, but with five nothing is queued. Starting on the
    // line has also ended the session of the placemark, as one item is edited at a time.
    EXPECT_TRUE(map().delayed.empty());
    EXPECT_FALSE(place->isEditing());
    EXPECT_TRUE(line->isEditing());
}

TEST_F(EditingTest, SwitchingFromAnUnsavedEditReportsItBeforeTheNewHandlesArrive) {
    auto a = editingLine(1, 3), b = editingLine(2, 2);
    map().addItemsSelectedAnimated(TRMapItemArray{a, b}, false, false);
    map().setMapMode(1);
    map().beginEditItem(a);
    moveHandle(a, points()[0]);
    ASSERT_TRUE(map().hasUnsavedEditing());
    ASSERT_EQ(screen_.operations.back().first, TRMapOperationControlEditApplied);

    size_t callsWhenReported = 0;
    // The calls are cleared just before the switch, so a count of 0 at this moment means that the
    // delegate heard of the unsaved edit while the old handles were still in place.
    screen_.onOperation = [&](uint64_t operation, const std::shared_ptr<TRMapItem>& item) {
        if (operation == TRMapOperationEditEndedUnsaved && item == a)
            callsWhenReported = map().calls.size();
    };
    screen_.operations.clear();
    map().clearCalls();
    map().beginEditItem(b);
    ASSERT_EQ(screen_.operations.size(), 1u);
    EXPECT_EQ(screen_.operations[0].first, TRMapOperationEditEndedUnsaved);
    EXPECT_EQ(screen_.operations[0].second, a);
    auto added = map().callsNamed("addAnnotationsToMapView");
    ASSERT_EQ(added.size(), 1u);
    // Line b has two points, which makes two vertices and one insert handle between them.
    EXPECT_EQ(added[0].items.size(), 3u);
    EXPECT_EQ(callsWhenReported, 0u) << "reported before any handle moved";
    EXPECT_FALSE(map().hasUnsavedEditing());
    EXPECT_TRUE(map().isEditingItem(b));

    // The same item again changes nothing.
    b->setTitle(std::string("Road"));
    map().clearCalls();
    map().beginEditItem(b);
    EXPECT_TRUE(map().calls.empty());
    // The log line is the one trace a repeated start leaves; the title set above makes it
    // recognisable.
    auto log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Start Edit Self again Road"), log.end());
}

TEST_F(EditingTest, AnEditInMeasuringModeTellsTheMeasureLineInstead) {
    struct Case {
        int8_t mode;
        const char* told;
        bool unsaved;
    };
    // In mode 2 a moved handle is reported as a change of the measure line and leaves nothing to
    // save. In mode 1 the same move is an operation and counts as unsaved. The ids come out as 12
    // and 11, so the rounds don't share an item.
    for (Case c : {Case{2, "didChangedMeasureItem", false}, Case{1, "operation 6", true}}) {
        auto line = editingLine(uint64_t(10 + c.mode), 3);
        map().addItemSelectedAnimated(line, false, false);
        map().setMapMode(c.mode);
        map().beginEditItem(line);
        // Cleared after the session has begun, since the comparison below expects the move to
        // produce exactly one entry.
        screen_.log.clear();
        moveHandle(line, points()[2]);
        EXPECT_EQ(screen_.log, std::vector<std::string>{c.told}) << int(c.mode);
        EXPECT_EQ(map().hasUnsavedEditing(), c.unsaved) << int(c.mode);
        map().setMapMode(0);
    }
}

TEST_F(EditingTest, ARefusedEditAlertsWithTheMessageOfItsHandle) {
    struct Case {
        bool deleting;
        TRControlPointOperation operation;
        const char* message; // null: no alert
    };
    // The first match decides: deleting, then insert, then move. The first two rows have the same
    // operation bits and differ in the deleting flag alone, which shows that it outranks them. A
    // handle with no operation fails silently.
    const Case cases[] = {
        {true, TRControlPointOperationInsert | TRControlPointOperationMove,
         "MapAct_Control_Edit_Failed_Delete_MSG"},
        {false, TRControlPointOperationInsert | TRControlPointOperationMove,
         "MapAct_Control_Edit_Failed_Insert_MSG"},
        {false, TRControlPointOperationMove, "MapAct_Control_Edit_Failed_Move_MSG"},
        {false, TRControlPointOperationNone, nullptr},
    };
    std::vector<TRLocationCoordinate> coordinates{{1, 1}, {2, 2}};
    auto line = std::make_shared<EditingRefusingLine>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            coordinates.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    line->setItemID(5);
    map().addItemSelectedAnimated(line, false, false);
    map().beginEditItem(line);
    for (const Case& c : cases) {
        // The same vertex serves all four rows; its flag and operation are overwritten to play
        // each kind of handle.
        auto point = points()[0];
        point->setIsDeleting(c.deleting);
        point->setOperation(c.operation);
        screen_.alerts.clear();
        screen_.operations.clear();
        map().handleEditItemWithControlPoint(line, point);
        if (c.message) {
            ASSERT_EQ(screen_.alerts.size(), 1u) << c.message;
            EXPECT_EQ(screen_.alerts[0].first, "MapAct_Control_Edit_Failed_TT");
            EXPECT_EQ(screen_.alerts[0].second, c.message);
        } else {
            EXPECT_TRUE(screen_.alerts.empty());
        }
        // The refusal takes the deleting mark back. If it stayed, a later failed move of this
        // handle would be reported as a failed deletion.
        EXPECT_FALSE(point->isDeleting());
        EXPECT_TRUE(screen_.operations.empty());
        EXPECT_FALSE(map().hasUnsavedEditing());
    }

    // A delegate without alerts hears nothing, and the flag stays.
    screen_.implementsAlerts = false;
    points()[0]->setIsDeleting(true);
    map().handleEditItemWithControlPoint(line, points()[0]);
    EXPECT_TRUE(points()[0]->isDeleting());
}

TEST_F(EditingTest, AnItemWithoutHandlesAlertsThatItCannotBeEdited) {
    std::vector<TRLocationCoordinate> coordinates{{1, 1}, {2, 2}};
    auto line = std::make_shared<EditingHandlelessLine>(
        TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
            coordinates.data(), TRCoordinateTypeReal, TRCoordinateListGeometryLine, 2));
    map().beginEditItem(line);
    ASSERT_EQ(screen_.alerts.size(), 1u);
    EXPECT_EQ(screen_.alerts[0], std::make_pair(std::string("MapAct_Not_Support_Control_TT"),
                                                std::string("MapAct_Not_Support_Control_MSG")));
    // A failed start must not leave the line as the current item, or a second try could pass for
    // editing the same item again and skip the alert.
    EXPECT_FALSE(map().currentEditingItem());

    // An item that cannot be edited at all is ignored.
    screen_.alerts.clear();
    // With zero points the line is turned away quietly, without the alert that a line lacking
    // handles gets.
    map().beginEditItem(editingLine(9, 0));
    EXPECT_TRUE(screen_.alerts.empty());
}

TEST_F(EditingTest, FastAddingAfterTheLastVertexAddsAndGoesOn) {
    auto line = editingLine(1, 3);
    map().addItemSelectedAnimated(line, false, false);
    map().setMapMode(1);
    map().beginEditItem(line);
    // The array ends with the last vertex, not with an insert handle. The assertion guards this,
    // because an insert handle can't be the base for fast adding.
    auto last = points().back();
    ASSERT_TRUE(last->isDataPointOfTarget());
    ASSERT_TRUE(map().beginFastAddingAfterWithTips(last, true));
    EXPECT_EQ(map().countOf("selectItem:OnMap_Fast_Edit_After_Tips"), 1u);

    EXPECT_TRUE(map().handleFastAddAtCoordinate({14, 24}));
    EXPECT_EQ(line->pointCount(), 4u);
    platform::RunLoop::drainMain(); // the new handle reaches the map
    ASSERT_TRUE(map().isFastAdding());
    // The base moves on to the vertex just added, so the next point continues the line instead of
    // landing between the old end and the new one.
    EXPECT_FALSE(map().isFastAddingAfter(last));
    EXPECT_TRUE(map().isFastAddingAfter(points().back()));
    EXPECT_TRUE(map().handleFastAddAtCoordinate({15, 25}));
    EXPECT_EQ(line->pointCount(), 5u);

    map().setMapMode(0);
    EXPECT_FALSE(map().isFastAdding());
    EXPECT_FALSE(map().handleFastAddAtCoordinate({16, 26})) << "only in edit or measure mode";
}

TEST_F(EditingTest, FastAddingAfterAMiddleVertexMovesTheNextInsertHandle) {
    auto line = editingLine(1, 3);
    map().addItemSelectedAnimated(line, false, false);
    map().setMapMode(1);
    map().beginEditItem(line);
    auto first = points()[0];
    auto insert = points()[1];
    ASSERT_TRUE(insert->enableInsert());
    ASSERT_TRUE(map().beginFastAddingAfterWithTips(first, false));
    EXPECT_EQ(map().countOf("selectItem:OnMap_Fast_Edit_After_Tips"), 0u);
    // Nothing is appended here: the insert handle between the first two vertices is moved to the
    // given place and becomes a vertex. The line grows from 3 to 4 points, and index 1 now has
    // longitude 30 where 20.5 stood before.
    EXPECT_TRUE(map().handleFastAddAtCoordinate({10.5, 30}));
    EXPECT_EQ(line->pointCount(), 4u);
    EXPECT_NEAR(line->coordinateList()->coordinate4DAtIndex(1).latlng.longitude, 30, 1e-9);
    // The former insert handle is a vertex now and serves as the base for the next point.
    EXPECT_TRUE(map().isFastAddingAfter(insert));
    EXPECT_EQ(screen_.operations.back().first, TRMapOperationControlEditApplied);
}

TEST_F(EditingTest, FastAddingBeforeAnotherVertexAddsNothing) {
    auto line = editingLine(1, 3);
    map().addItemSelectedAnimated(line, false, false);
    map().setMapMode(1);
    map().beginEditItemReadyOnly(line, true);
    ASSERT_EQ(points().size(), 3u) << "read-only: vertices only";
    ASSERT_TRUE(map().beginFastAddingAfterWithTips(points()[0], false));
    // The first vertex is followed directly by another one, so there is no insert handle to move,
    // and appending applies to the end of the line. The call declines and the line keeps its
    // points.
    EXPECT_FALSE(map().handleFastAddAtCoordinate({10.5, 30}));
    EXPECT_EQ(line->pointCount(), 3u);

    // An insert handle is no base for fast adding.
    map().beginEditItem(editingLine(2, 3));
    EXPECT_FALSE(map().beginFastAddingAfterWithTips(points()[1], false));
    map().endFastAddingWithNotification(true);
    EXPECT_EQ(screen_.countOf("didEndFastAdding"), 0u) << "nothing to end";
    ASSERT_TRUE(map().beginFastAddingAfterWithTips(points()[0], false));
    map().endFastAddingWithNotification(true);
    EXPECT_EQ(screen_.countOf("didEndFastAdding"), 1u);
}

TEST_F(EditingTest, LeavingEditModeOrRemovingTheItemReportsAnUnsavedEditOnce) {
    auto line = editingLine(1, 3);
    map().addItemSelectedAnimated(line, false, false);
    map().setMapMode(1);
    map().beginEditItem(line);
    moveHandle(line, points()[0]);
    // Moving the handle has already reported an applied edit; it is cleared so that the report of
    // the ended session stands alone.
    screen_.operations.clear();
    map().setMapMode(0);
    ASSERT_EQ(screen_.operations.size(), 1u);
    EXPECT_EQ(screen_.operations[0].first, TRMapOperationEditEndedUnsaved);
    EXPECT_FALSE(map().currentEditingItem());
    EXPECT_FALSE(map().editingControlPoints());

    for (bool withoutSaving : {false, true}) {
        map().setMapMode(1);
        map().beginEditItem(line);
        // A copy is needed, because removing the line ends the session and the manager's array
        // goes with it, while the handles are still examined below.
        auto handles = points();
        moveHandle(line, handles[0]);
        screen_.operations.clear();
        map().removeItemsByIDsAnimatedWithoutSaveEditing({1}, false, withoutSaving);
        // The line goes away in both rounds. The flag decides just whether the delegate is told
        // about the edit that is lost with it.
        EXPECT_EQ(screen_.operations.size(), withoutSaving ? 0u : 1u);
        EXPECT_FALSE(map().currentEditingItem());
        for (const auto& handle : handles)
            EXPECT_FALSE(map().existsItem(handle));
        // A handle that outlives the session no longer refers to the removed line.
        EXPECT_FALSE(handles[0]->targetItem());
        // Puts the line back, since the next round edits it again.
        map().addItemSelectedAnimated(line, false, false);
    }
}

TEST_F(EditingTest, AHighlightToggledTwiceIsOffAndRedrawnTwice) {
    auto place = placemark(5, 1, 1, false);
    auto line = editingLine(6, 2);
    map().addItemsSelectedAnimated(TRMapItemArray{place, line}, false, false);
    map().clearCalls();
    map().toggleHightlightForItemOfID(5);
    EXPECT_TRUE(map().isItemOfIDHighlighted(5));
    map().toggleHightlightForItemOfID(5);
    EXPECT_FALSE(map().isItemOfIDHighlighted(5));
    EXPECT_EQ(map().countOf("updateIconOfAnnotation"), 2u);

    // The line is drawn as an overlay, so its highlight is refreshed through another call than the
    // placemark's icon.
    map().toggleHightlightForItemOfID(6);
    map().toggleHightlightForItemOfID(6);
    EXPECT_EQ(map().countOf("updateViewOfOverlay"), 2u);

    // 0 isn't accepted as an item id: it is ignored here and dropped from the list below, where
    // three ids give two highlights.
    map().addHighlightedItemOfID(0);
    EXPECT_EQ(map().countOfHighlightedItems(), 0u);
    map().highlightedItemOfIDs({5, 6, 0});
    EXPECT_EQ(map().countOfHighlightedItems(), 2u);
    map().clearCalls();
    map().dehighlightAll();
    EXPECT_EQ(map().countOfHighlightedItems(), 0u);
    // The placemark accounts for this one call; the line's redraw is recorded as an overlay
    // update.
    EXPECT_EQ(map().countOf("updateIconOfAnnotation"), 1u);
    map().dehighlightAll();
    EXPECT_EQ(map().countOf("updateIconOfAnnotation"), 1u) << "nothing left to redraw";
}

TEST_F(EditingTest, SelectionAsksTheDelegateFirst) {
    auto place = placemark(5, 1, 1, false);
    map().addItemSelectedAnimated(place, false, false);
    screen_.allowSelection = false;
    // The result tells that the item was found, not that it was selected: it is true even though
    // the delegate refuses and nothing becomes selected.
    EXPECT_TRUE(map().selectFeatureOfIDAnimated(5, true));
    EXPECT_FALSE(map().selected);
    EXPECT_EQ(screen_.log.back(), "willSelect 1 (null)");
    screen_.allowSelection = true;
    EXPECT_TRUE(map().selectFeatureOfIDAnimated(5, true));
    EXPECT_EQ(map().selected, place);
    EXPECT_FALSE(map().selectFeatureOfIDAnimated(0, true));
    EXPECT_FALSE(map().selectFeatureOfIDAnimated(77, true));
    EXPECT_FALSE(map().selectFeatureOfIDsAnimated({}, true));
    // An unknown id is skipped, and one known id is enough for success. The call recorded below
    // holds just the item that was found.
    EXPECT_TRUE(map().selectFeatureOfIDsAnimated({77, 5}, true));
    auto many = map().callsNamed("selectItems");
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0].items, TRMapItemArray{place});

    // A delegate that does not answer lets every selection happen.
    struct Silent : RecordingMapScreen {
        // Goes past the recording override to the delegate's built-in answer, the one in force for
        // a delegate that leaves this method out.
        bool mapWillSelectItemsWithMessage(TRMapViewManager& map, const TRMapItemArray& items,
                                           const std::optional<std::string>& message) override {
            return TRMapViewManagerDelegate::mapWillSelectItemsWithMessage(map, items, message);
        }
    } silent;
    // The delegate is declared before the map, so it is destroyed after the map that uses it.
    auto quiet = makeRecordingMap(silent);
    EXPECT_TRUE(quiet->willSelectItemAtCoodinateWithMessage(place, {1, 1}, std::nullopt));
}

TEST_F(EditingTest, ItemPickingKeepsTheBlockUntilEnded) {
    map().beginItemPickingOfTypeWithBlock(
        3, [](const TRMapItemArray&, TRLocationCoordinate) { return true; });
    EXPECT_EQ(map().currentItemPickingType(), 3u);
    EXPECT_TRUE(map().itemPickingResultBlock());
    EXPECT_EQ(map().countOf("deselectAnyItem"), 1u);
    // A null block ends the picking whatever type comes with it: the 4 isn't kept and the type
    // reads 0.
    map().beginItemPickingOfTypeWithBlock(4, nullptr);
    EXPECT_EQ(map().currentItemPickingType(), 0u);
    EXPECT_FALSE(map().itemPickingResultBlock());
}
