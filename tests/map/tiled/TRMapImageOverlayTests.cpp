/*
 * Tests image overlays that are made from files, dragged by nine handles, turned, and described as
 * text. The helpers build an overlay over a given region and carry out one drag, collecting what
 * the completion reports. Handles are addressed by their place in the array, so the tests rest on
 * its order. The overlay's region is the state they share: a drag changes it, and the handles,
 * bounding rects and edge texts follow from it.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "geometry/mappoints/TRMapRect.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/item/TRMapControlPoint.h"
#include "support/TestHome.h"

namespace {

// Creates an empty file and then only sets its length, so even 30 MB need no writing. The content
// is no picture; just the name and the size matter to these tests.
std::string fileOfSize(const std::string& name, uint64_t size) {
    std::string path = tervio::test::testHome() + "/" + name;
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
    return path;
}

// What one drag gave. Completions are counted, not flagged, so that a second call would show, and
// rect stays the null rect if none comes.
struct Edit {
    bool answered = false;
    int completions = 0;
    TRControlPointArray refreshed;
    TRMapRect rect = TRMapRectNull;
};

// Moves handle `index` to the coordinate and applies it.
Edit drag(const std::shared_ptr<TRMapImageOverlay>& overlay, TRControlPointArray& points,
          size_t index, TRLocationCoordinate to) {
    Edit edit;
    // The handle is moved before the overlay is told, since the edit gets no coordinate of its own
    // and has to read it from the handle.
    points[index]->setRecordCoordinateRecordType(to, TRCoordinateTypeReal);
    // The completion writes to the local edit by reference, so it has to run before this call
    // returns.
    edit.answered = overlay->editWithControlPointAtZoomScaleInArrayCompletion(
        points[index], 1, points,
        [&](const TRControlPointArray& added, const TRControlPointArray& refreshed,
            const TRControlPointArray& removed, const TRMapRect& rect) {
            // A drag neither adds nor removes handles, it only moves the ones there are.
            EXPECT_TRUE(added.empty());
            EXPECT_TRUE(removed.empty());
            edit.refreshed = refreshed;
            edit.rect = rect;
            ++edit.completions;
        });
    return edit;
}

// Takes the edges as south, west, north, east, the order of a region's southwest and northeast
// corners.
std::shared_ptr<TRMapImageOverlay> overlayOver(double south, double west, double north, double east) {
    auto overlay = std::make_shared<TRMapImageOverlay>();
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{south, west}, {north, east}},
                                             TRCoordinateTypeReal);
    return overlay;
}

// Places in the array that initialControlPointsForReadOnly gives: the corners counter-clockwise
// from the northeast, the center, then the middles of the edges. A change of that order must be
// made here too, or the drags move the wrong handle.
enum { NE, NW, SW, SE, Center, North, South, East, West };

} // namespace

TEST(TRMapImageOverlay, MadeFromAFile) {
    // No path, an empty path and a path without a file each give null.
    EXPECT_EQ(TRMapImageOverlay::initWithImageFilePath(std::nullopt), nullptr);
    EXPECT_EQ(TRMapImageOverlay::initWithImageFilePath(""), nullptr);
    EXPECT_EQ(TRMapImageOverlay::initWithImageFilePath(tervio::test::testHome() + "/none.png"), nullptr);

    // A file of exactly kLargeImageFileSize bytes is not large yet, so validDuration stays 0; the
    // 30,000,000 bytes further down give -1.
    std::string small = fileOfSize("Plan.PNG", TRMapImageOverlay::kLargeImageFileSize);
    auto overlay = TRMapImageOverlay::initWithImageFilePath(small);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->title(), "Plan.PNG");
    // The tile type is the extension in lower case, while the title keeps the file name as
    // written.
    EXPECT_EQ(overlay->tileType(), "png");
    EXPECT_EQ(overlay->tiledMapType(), TRTiledMapTypeImage);
    EXPECT_EQ(overlay->filePath(), small);
    EXPECT_EQ(overlay->validDuration(), 0);
    EXPECT_EQ(overlay->fileSize(), TRMapImageOverlay::kLargeImageFileSize);
    EXPECT_TRUE(overlay->isSelectable());
    // The file tells nothing about its place, so the overlay starts over a fixed region.
    EXPECT_EQ(overlay->recordBoundingRegion(), (TRCoordinateRegion{{-61, -102}, {68, 123}}));

    auto large = TRUserImageOverlay::initWithImageFilePath(fileOfSize("big.jpg", 30 * 1000 * 1000));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->validDuration(), -1);
    EXPECT_FALSE(large->isShowOnMap());
    EXPECT_EQ(TRMapImageOverlay().tiledMapType(), TRTiledMapTypeImage);
}

// Editing means moving the handles there are: none can be added or deleted, and there is no
// dividing at a point.
TEST(TRMapImageOverlay, EditingAnswers) {
    TRMapImageOverlay overlay;
    EXPECT_TRUE(overlay.supportEditing());
    EXPECT_FALSE(overlay.supportReadonlyEditing());
    EXPECT_FALSE(overlay.supportAddPointInEditing());
    EXPECT_FALSE(overlay.supportDeletePointInEditing());
    EXPECT_TRUE(overlay.supportMovePointInEditing());
    EXPECT_FALSE(overlay.supportDividingAtPointOfIndex(0));
    EXPECT_FALSE(overlay.needRedrawWhileEditingChanged());
    overlay.setEditing(true);
    EXPECT_TRUE(overlay.isEditing());
}

TEST(TRMapImageOverlay, NineHandlesInOrder) {
    auto overlay = overlayOver(10, 20, 30, 60);
    TRControlPointArray points = overlay->initialControlPointsForReadOnly(false);
    ASSERT_EQ(points.size(), 9u);
    // The center is the mean of the edges, (10 + 30) / 2 = 20 and (20 + 60) / 2 = 40, and each
    // edge handle sits at the middle of its edge.
    const TRLocationCoordinate expected[] = {{30, 60}, {30, 20}, {10, 20}, {10, 60}, {20, 40},
                                             {30, 40}, {10, 40}, {20, 60}, {20, 20}};
    for (size_t i = 0; i < 9; ++i) {
        TRCoordinate2D c = points[i]->recordCoordinate2D();
        EXPECT_DOUBLE_EQ(c.latlng.latitude, expected[i].latitude) << i;
        EXPECT_DOUBLE_EQ(c.latlng.longitude, expected[i].longitude) << i;
        EXPECT_TRUE(points[i]->enableMove());
        EXPECT_EQ(points[i]->targetItem(), overlay);
    }
    EXPECT_EQ(points[North]->title(), "North");
    TRControlPointArray readOnly = overlay->initialControlPointsForReadOnly(true);
    EXPECT_FALSE(readOnly[0]->enableMove());
}

TEST(TRMapImageOverlay, DraggingHandles) {
    struct Case {
        int handle;
        TRLocationCoordinate to;
        TRCoordinateRegion expected;
    };
    // An edge handle uses one coordinate and stops at the opposite edge: North at 5 would pass the
    // south edge, so both become 10. Latitudes are held to 85 and -85. A corner may cross over
    // instead: NE at latitude 0 turns 10..30 into 0..10. Center keeps the size of 20 by 40
    // degrees, so (0, 0) gives -10..10 and -20..20.
    const Case cases[] = {
        {North, {88, 0}, {{10, 20}, {85, 60}}},
        {North, {5, 0}, {{10, 20}, {10, 60}}},
        {South, {-88, 0}, {{-85, 20}, {30, 60}}},
        {South, {40, 0}, {{30, 20}, {30, 60}}},
        {East, {0, 70}, {{10, 20}, {30, 70}}},
        {West, {0, -10}, {{10, -10}, {30, 60}}},
        {NE, {0, 70}, {{0, 20}, {10, 70}}},
        {SE, {0, 70}, {{0, 20}, {30, 70}}},
        {Center, {0, 0}, {{-10, -20}, {10, 20}}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, because a drag changes both the region and the handles.
        auto overlay = overlayOver(10, 20, 30, 60);
        TRControlPointArray points = overlay->initialControlPointsForReadOnly(false);
        Edit edit = drag(overlay, points, size_t(c.handle), c.to);
        EXPECT_TRUE(edit.answered) << c.handle;
        EXPECT_EQ(edit.completions, 1);
        // The whole array is reported, not just the dragged handle, because the others move with
        // the region.
        EXPECT_EQ(edit.refreshed, points);
        EXPECT_EQ(overlay->recordBoundingRegion(), c.expected)
            << c.handle << " to " << c.to.latitude << "," << c.to.longitude;
        // The rect is that of the new region alone, without the area the overlay covered before.
        EXPECT_EQ(edit.rect, TRMapRectFromCoordinateRegion(c.expected));
        // Every handle is back at its place for the new region.
        TRCoordinate2D north = points[North]->recordCoordinate2D();
        // After North is dragged to 88 the handle itself must stand at 85, the latitude the region
        // took.
        EXPECT_DOUBLE_EQ(north.latlng.latitude, c.expected.northeast.latitude);
        TRCoordinate2D east = points[East]->recordCoordinate2D();
        EXPECT_DOUBLE_EQ(east.latlng.longitude, c.expected.northeast.longitude);
    }
}

TEST(TRMapImageOverlay, EditNeedsAllNineHandles) {
    auto overlay = overlayOver(10, 20, 30, 60);
    TRControlPointArray points = overlay->initialControlPointsForReadOnly(false);
    // The dragged handle is still there, yet eight are refused as a whole: the answer is false,
    // the completion is not called and the region stays.
    points.pop_back();
    bool called = false;
    EXPECT_FALSE(overlay->editWithControlPointAtZoomScaleInArrayCompletion(
        points[0], 1, points,
        [&](const TRControlPointArray&, const TRControlPointArray&, const TRControlPointArray&,
            const TRMapRect&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(overlay->recordBoundingRegion(), (TRCoordinateRegion{{10, 20}, {30, 60}}));
}

TEST(TRMapImageOverlay, RotationEnlargesTheBoundingRect) {
    auto overlay = overlayOver(10, 20, 30, 60);
    TRMapRect plain = overlay->boundingMapRectForProjection(13857);
    // Cleared first, so that setRotation alone must raise it again.
    overlay->setIsBoundingRegionChanged(false);
    overlay->setRotation(0.5f);
    EXPECT_TRUE(overlay->isBoundingRegionChanged());
    EXPECT_FLOAT_EQ(overlay->rotation(), 0.5f);
    TRMapRect turned = overlay->boundingMapRectForProjection(13857);
    EXPECT_GT(turned.size.width, plain.size.width);
    EXPECT_GT(turned.size.height, plain.size.height);
    // The turn is about the center, so the middle stays put but for rounding.
    EXPECT_NEAR(TRMapRectGetMidX(turned), TRMapRectGetMidX(plain), 1e-3);
    EXPECT_NEAR(TRMapRectGetMidY(turned), TRMapRectGetMidY(plain), 1e-3);
    EXPECT_EQ(overlay->boundingMapRectWithoutRotation(), plain);

    // A new region drops the turned rect too.
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{0, 0}, {1, 1}}, TRCoordinateTypeReal);
    // The rotation is still 0.5 here. A rect kept from the region of 20 by 40 degrees would equal
    // turned and fail.
    EXPECT_LT(overlay->boundingMapRectForProjection(13857).size.width, turned.size.width);
    overlay->setRecordBoundingRegionWithType(TRCoordinateRegion{{10, 20}, {30, 60}}, TRCoordinateTypeReal);

    overlay->setRotation(0);
    // Asks for exact equality, so nothing of the earlier turn may remain.
    EXPECT_EQ(overlay->boundingMapRectForProjection(13857), plain);
    EXPECT_EQ(overlay->boundingMapRectWithoutRotation(), overlay->boundingMapRect());
}

TEST(TRMapImageOverlay, FilePathDropsTheStore) {
    TRMapImageOverlay overlay;
    overlay.setFilePath("/nowhere/a.png");
    // No file is there, which counts as size 0.
    EXPECT_EQ(overlay.fileSize(), 0u);
    overlay.setFilePath("/nowhere/a.png");
    EXPECT_EQ(overlay.filePath(), "/nowhere/a.png");
}

TEST(TRMapImageOverlay, DescriptionListsTheRegionEdges) {
    auto overlay = overlayOver(10.5, 20.25, 30.75, 40.5);
    overlay->setTitle("Plan");
    // Fractions of a degree become minutes: 30.75 gives 45, as 0.75 * 60 = 45, and 20.25 gives 15.
    EXPECT_EQ(overlay->formatedSimpleDescription(),
              "Plan\nImage Overlay, Zoom Levels: 0 ~ 20, North: N 30°45'0.00\", "
              "East: E 40°30'0.00\", South: N 10°30'0.00\", West: E 20°15'0.00\"\n"
              "Shared from Tervio");
    // The share rows carry the same edge texts.
    auto rows = overlay->propertiesForShare();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"North", "N 30°45'0.00\""}));
    EXPECT_EQ(rows[6], (std::pair<std::string, std::string>{"West", "E 20°15'0.00\""}));

    // A region round the whole earth has no edges to tell.
    auto world = overlayOver(-10, -180, 10, 180);
    world->setTitle("World");
    EXPECT_EQ(world->formatedSimpleDescription(),
              "World\nImage Overlay, Zoom Levels: 0 ~ 20\nShared from Tervio");
}
