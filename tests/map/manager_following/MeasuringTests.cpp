/*
 * Checks the measuring shapes, the album photos on the map and the search for items along a line.
 * A measuring tap creates a shape and hands it to the map; the map's report, delivered through the
 * main run loop, starts the editing that lets later taps add points. Changing the measuring type,
 * leaving the mode or resetting drops the shape, even while that report is still outstanding. The
 * album and line tests use the same fixture but no measuring state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "FollowingTestSupport.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "map/manager/TRMapAssetPhotoAnnotation.h"
#include "model/item/TRMapControlPoint.h"
#include "platform/Dispatch.h"

using namespace following_test;

namespace {

constexpr TRLocationCoordinate measureTestStart{0.01, 0.02};

TRLocationCoordinate measureTestNorth(double metres) {
    return TRCoordinateAtDistanceAndAzimuth(measureTestStart, 0, metres);
}

} // namespace

class MeasuringTest : public FollowingTest {
protected:
    // Taps count only in map mode 2. The log is emptied last so that calls caused by the switch do
    // not enter the tests' counts.
    void SetUp() override {
        FollowingTest::SetUp();
        fmap().setMapMode(2);
        fscreen_.log.clear();
    }
    // Taps the coordinate and lets the map report what it added.
    bool tap(TRLocationCoordinate coordinate) {
        bool used = fmap().handleAddMeasurePointAtCoordinate(coordinate);
        // Draining delivers the map's report of the new shape. Until that arrives the shape is not
        // being edited, and a following tap could not extend it.
        platform::RunLoop::drainMain();
        return used;
    }
};

TEST_F(MeasuringTest, TapsDrawADistanceLineOrAnAreaPointByPoint) {
    struct Case {
        int8_t type;
        bool polygon;
        KSColor fill;
        double width;
        uint32_t displayMode;
    };
    // Type 0 draws an open line with stroke only, display mode 1. Type 1 draws a polygon with
    // stroke and fill, 1 + 2 = 3.
    for (Case c : {Case{0, false, TRMapShapeDefaultFillColor, 4, 1},
                   Case{1, true, KSColorMake(66, 242, 12, 25), 2, 3}}) {
        SCOPED_TRACE(int(c.type));
        fmap().setCurrentMeasuringType(c.type);
        // In the second round the change of type drops the first round's line and reports that, so
        // the log is cleared again before the tap is counted.
        fscreen_.log.clear();
        ASSERT_TRUE(tap(measureTestStart));
        std::shared_ptr<TRMapPolyline> shape = fmap().currentMeasureItem();
        ASSERT_TRUE(shape);
        // A polygon is a polyline too, so one pointer type holds both and the cast tells them
        // apart.
        EXPECT_EQ(dynamic_cast<TRMapPolygon*>(shape.get()) != nullptr, c.polygon);
        EXPECT_EQ(shape->pointCount(), 1u);
        EXPECT_EQ(shape->lineColor(), TRMapShapeDefaultLineColor);
        EXPECT_EQ(shape->fillColor(), c.fill);
        EXPECT_EQ(shape->lineWidth(), c.width);
        // Stroke and fill bits, besides the label bit.
        EXPECT_EQ(shape->displayMode() & 7, c.displayMode);
        EXPECT_TRUE(shape->needDisplayTextOnMap());
        EXPECT_TRUE(fmap().existsItem(shape));
        EXPECT_EQ(fscreen_.countOf("didChangedMeasureItem"), 1u);
        // Once on the map the shape is edited, so later taps add points.
        EXPECT_TRUE(fmap().isEditingItem(shape));

        ASSERT_TRUE(tap(measureTestNorth(100)));
        ASSERT_TRUE(tap(measureTestNorth(300)));
        // Later taps extend the same object and do not replace it.
        EXPECT_EQ(fmap().currentMeasureItem(), shape);
        ASSERT_EQ(shape->pointCount(), 3u);
        auto list = shape->coordinateList();
        EXPECT_NEAR(list->coordinateAtIndex(2).latitude, measureTestNorth(300).latitude, 1e-9);
        // Points added by measuring do not count as edits waiting to be saved.
        EXPECT_FALSE(fmap().hasUnsavedEditing());
    }
}

TEST_F(MeasuringTest, TapsOutsideMeasuringModeOrForASegmentDoNothing) {
    fmap().setMapMode(0);
    EXPECT_FALSE(tap(measureTestStart));
    EXPECT_FALSE(fmap().currentMeasureItem());

    fmap().setMapMode(2);
    fmap().setCurrentMeasuringType(2);
    // Empties the log of what the mode and type changes wrote, so the message found below comes
    // from the tap.
    takeLog();
    EXPECT_FALSE(tap(measureTestStart));
    EXPECT_FALSE(fmap().currentMeasureItem());
    auto log = takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "Can not create measure item"), log.end());
}

TEST_F(MeasuringTest, ASegmentLineComesFromOutsideOnlyInSegmentType) {
    TRLocationCoordinate points[3] = {measureTestStart, measureTestNorth(50), measureTestNorth(90)};
    auto two = std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 2);
    // The last argument is the number of points: this list takes just the first, too few for a
    // line.
    auto one = std::make_shared<TRCoordinateList>(points, TRCoordinateTypeReal, 2, 1);

    // The type is still 0 here, so the list is ignored although it is a valid one.
    fmap().setMeasureSegmentLineWithCoordinateList(two);
    EXPECT_FALSE(fmap().currentMeasureItem());

    fmap().setCurrentMeasuringType(2);
    fmap().setMeasureSegmentLineWithCoordinateList(two);
    platform::RunLoop::drainMain();
    std::shared_ptr<TRMapPolyline> line = fmap().currentMeasureItem();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->lineColor(), KSColorMake(66, 242, 12, 70));
    EXPECT_EQ(line->lineWidth(), 8);
    EXPECT_EQ(line->displayMode() & 7, 1u);
    EXPECT_TRUE(line->needDisplayTextOnMap());
    EXPECT_TRUE(fmap().existsItem(line));
    // A given line is shown, not edited.
    EXPECT_FALSE(fmap().isEditingItem(line));

    struct Case {
        const char* name;
        std::shared_ptr<TRCoordinateList> list;
        bool shown;
    };
    // The rows build on each other. The list with one point removes the line shown above, the
    // second row shows a new line, and the null list removes that one. A list that cannot be used
    // therefore still clears what was there.
    for (const Case& c : {Case{"one point", one, false}, Case{"two again", two, true},
                          Case{"none", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<TRMapPolyline> before = fmap().currentMeasureItem();
        fmap().setMeasureSegmentLineWithCoordinateList(c.list);
        EXPECT_EQ(fmap().currentMeasureItem() != nullptr, c.shown);
        // In the second row there is no earlier shape to check, because the first row left none.
        if (before)
            EXPECT_FALSE(fmap().existsItem(before));
    }
}

TEST_F(MeasuringTest, ChangingTheTypeOrLeavingTheModeDropsTheShape) {
    ASSERT_TRUE(tap(measureTestStart));
    std::shared_ptr<TRMapPolyline> shape = fmap().currentMeasureItem();
    ASSERT_TRUE(shape);
    fscreen_.log.clear();
    fmap().clearCalls();

    // The same type again: nothing.
    fmap().setCurrentMeasuringType(0);
    // The type was already 0, so the shape, the selection and the screen are left alone.
    EXPECT_EQ(fscreen_.countOf("didChangedMeasureItem"), 0u);
    EXPECT_EQ(fmap().countOf("deselectAnyItem"), 0u);

    // A real change of type ends the editing, takes the shape off the map and tells the screen
    // exactly once.
    fmap().setCurrentMeasuringType(1);
    EXPECT_FALSE(fmap().currentMeasureItem());
    EXPECT_FALSE(fmap().existsItem(shape));
    EXPECT_FALSE(fmap().currentEditingItem());
    EXPECT_EQ(fscreen_.countOf("didChangedMeasureItem"), 1u);
    EXPECT_GE(fmap().countOf("deselectAnyItem"), 1u);

    // Without a shape the screen is told directly.
    fscreen_.log.clear();
    // The shape went with the previous change, so there is no removal to cause the report, yet the
    // screen still hears once.
    fmap().setCurrentMeasuringType(0);
    EXPECT_EQ(fscreen_.countOf("didChangedMeasureItem"), 1u);

    ASSERT_TRUE(tap(measureTestStart));
    shape = fmap().currentMeasureItem();
    fmap().setMapMode(0);
    EXPECT_FALSE(fmap().currentMeasureItem());
    EXPECT_FALSE(fmap().existsItem(shape));
    EXPECT_FALSE(fmap().currentEditingItem());
}

TEST_F(MeasuringTest, AShapeDroppedBeforeItReachesTheMapIsNotEdited) {
    // Holds back the map's reports, so that the shape can be dropped between being handed over and
    // being reported.
    fmap().deliverAdds = false;
    ASSERT_TRUE(fmap().handleAddMeasurePointAtCoordinate(measureTestStart));
    std::shared_ptr<TRMapPolyline> shape = fmap().currentMeasureItem();
    // Besides dropping the shape, the reset has to discard the block waiting for its report, or
    // the late report would start editing a shape no longer in use.
    fmap().resetMeasuring();
    // The platform map reports the shape late.
    fmap().handleMapItemDidAddToMapView(shape);
    EXPECT_FALSE(fmap().currentEditingItem());
    EXPECT_FALSE(fmap().hasAddingComepetionBlockOfItem(shape));
}

class AlbumItemsTest : public FollowingTest {
protected:
    // The photo's local identifier is the key by which the manager later removes it; the latitude
    // only sets the places far apart.
    static std::shared_ptr<TRMapAssetPhotoAnnotation> albumPhoto(const std::string& localID,
                                                                 double latitude) {
        auto photo = std::make_shared<TRMapAssetPhotoAnnotation>();
        platform::photos::Asset asset;
        asset.localIdentifier = localID;
        photo->setMediaAsset(std::make_shared<const platform::photos::Asset>(asset));
        photo->setRecordCoordinateRecordType({latitude, 3}, 0);
        return photo;
    }
};

TEST_F(AlbumItemsTest, PhotosAreRemovedByTheirLibraryIdentifierOrAllTogether) {
    EXPECT_FALSE(fmap().isShowingAlbumMediaItems());
    auto a = albumPhoto("A-1", 1);
    auto b = albumPhoto("B-2", 40);
    auto c = albumPhoto("C-3", -40);
    fmap().addItemsHandleAutoGroupSelectedAnimated(TRMapItemArray{a, b, c}, false, false, false);
    ASSERT_EQ(fmap().albumMediaItemCount(), 3u);
    EXPECT_TRUE(fmap().isShowingAlbumMediaItems());

    EXPECT_FALSE(fmap().removeAlbumAnnotationOfMediaLocalIDAnimated("X-9", false));
    // The true result shows that the unknown identifier before it had not removed this photo, and
    // the list below shows that the other two were kept in their order.
    EXPECT_TRUE(fmap().removeAlbumAnnotationOfMediaLocalIDAnimated("B-2", false));
    EXPECT_EQ(fmap().allAlbumMediaItems(), (TRMapItemArray{a, c}));
    EXPECT_FALSE(fmap().existsItem(b));

    // Cleared so that the annotations counted below are those of the reload.
    fmap().clearCalls();
    fmap().reloadAllAlbumMediaItemsAnimated(true);
    EXPECT_EQ(fmap().albumMediaItemCount(), 2u);
    EXPECT_TRUE(fmap().existsItem(a) || fmap().existsItem(c));
    EXPECT_GE(fmap().countOf("addAnnotationsToMapView"), 1u);

    fmap().removeAllAlbumMediaItems();
    EXPECT_EQ(fmap().albumMediaItemCount(), 0u);
    EXPECT_FALSE(fmap().isShowingAlbumMediaItems());
    fmap().clearCalls();
    // With no photos held, a reload makes no call to the map at all.
    fmap().reloadAllAlbumMediaItemsAnimated(true);
    EXPECT_TRUE(fmap().calls.empty());
}

class AlongLineTest : public FollowingTest {};

TEST_F(AlongLineTest, ItemsAlongALineAreFoundAmongTheHeldOnesInOrder) {
    TRLocationCoordinate start{10, 20};
    // Goes north first and then east from the point reached. Azimuths are in radians from north,
    // so π/2 is east.
    auto at = [&](double north, double east) {
        TRLocationCoordinate c = TRCoordinateAtDistanceAndAzimuth(start, 0, north);
        return TRCoordinateAtDistanceAndAzimuth(c, std::numbers::pi / 2, east);
    };
    TRLocationCoordinate ends[2] = {start, at(1000, 0)};
    auto line = std::make_shared<TRMapPolyline>(
        std::make_shared<TRCoordinateList>(ends, TRCoordinateTypeReal, 2, 2));
    line->setItemID(90);
    // The search looks only at items the manager holds, and there are none yet.
    EXPECT_TRUE(fmap().itemsThatIntersectPolylineWithBuffer(line, 50).empty());

    struct Place {
        uint64_t itemID;
        double north;
        double east;
    };
    // The places are added out of order along the line, at 700, 100, 500 and 1200 m, so the order
    // of the results cannot come from the order of adding.
    for (Place p : {Place{1, 700, 20}, Place{2, 100, -5}, Place{3, 500, 300}, Place{4, 1200, 0}}) {
        TRLocationCoordinate c = at(p.north, p.east);
        fmap().addItemSelectedAnimated(placemark(p.itemID, c.latitude, c.longitude, false), false,
                                       false);
    }
    // The line is now held as well, but the search does not return it among its own results.
    fmap().addItemSelectedAnimated(line, false, false);
    struct Case {
        double buffer;
        std::vector<uint64_t> found;
    };
    // 4 lies 200 m beyond the end: near enough to the last point at 400 m.
    for (Case c : {Case{50, {2, 1}}, Case{10, {2}}, Case{400, {2, 3, 1, 4}}}) {
        SCOPED_TRACE(c.buffer);
        // The places lie 20, 5, 300 and 200 m from the line. A buffer of 50 finds those at 20 and
        // 5, 10 finds only the one at 5, and 400 finds all four, ordered by how far along the line
        // they are.
        EXPECT_EQ(map_test::idsOf(fmap().itemsThatIntersectPolylineWithBuffer(line, c.buffer)),
                  c.found);
    }
}
