/*
 * Checks a map item made of a text box and an arrow that points from the box to a target
 * coordinate. A small fixed overlay is changed through its setters, its centre or its control
 * points, and the outcome is read back as regions, images or hit answers. Drawing is checked by
 * painting into a transparent canvas and probing pixels in it. Tests that work in map points set
 * the projection through a guard first, because box, bounding rect and query must share one
 * projection.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ItemTestSupport.h"
#include "foundation/image/KSImage.h"
#include "geometry/mappoints/TRMapRect.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/item/TRMapControlPoint.h"
#include "model/item/TRMapTextOverlay.h"
#include "model/item/TRMapTextOverlayGeometry.h"
#include "platform/graphics/GraphicsContext.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180;

// A transparent 200 x 200 canvas at scale 1, read back as RGBA.
struct Canvas {
    // At scale 1 a canvas unit is one pixel, so coordinates passed to the draw calls also serve to
    // look up pixels.
    std::unique_ptr<platform::GraphicsContext> context =
        platform::GraphicsContext::makeImageContext({200, 200}, false, 1);
    std::vector<uint8_t> pixels() {
        context->restoreState(); // none saved is harmless
        auto image = std::make_shared<KSImage>(context->makeBitmap(), 1);
        // The bytes are returned by value, so they outlive the local image.
        return static_cast<const KSImage&>(*image).rgba();
    }
};

// Rows are 200 pixels of four bytes with alpha last: (10, 10) is byte (10 * 200 + 10) * 4 + 3 =
// 8043. Both x and y must stay within 0 to 199.
uint8_t alphaAt(const std::vector<uint8_t>& rgba, int x, int y) {
    return rgba[(size_t(y) * 200 + x) * 4 + 3];
}

// The text box covers latitudes 10 to 11 and longitudes 20 to 22; the target (9, 23) lies outside
// it to the south-east. The expected numbers in the tests below follow from these values.
std::shared_ptr<TRMapTextOverlay> overlay() {
    return std::make_shared<TRMapTextOverlay>(TRCoordinateRegionMake(10, 20, 11, 22),
                                              TRLocationCoordinateMake(9, 23), 0);
}

} // namespace

TEST(MapTextOverlay, DefaultsAndRegionInvariant) {
    auto o = overlay();
    EXPECT_EQ(o->displayMode(), 1u);
    EXPECT_EQ(o->fillColor(), 0x46FFFFFFu);
    EXPECT_EQ(o->lineColor(), KSColorBlack);
    EXPECT_EQ(o->haloColor(), KSColorNone);
    EXPECT_EQ(o->lineWidth(), 2.0f);
    EXPECT_TRUE(o->needDisplayTextOnMap());
    // The bounding region is the union of text box and target: the target pulls the south edge
    // from 10 to 9 and the east edge from 22 to 23.
    EXPECT_EQ(o->recordBoundingRegion(), TRCoordinateRegionMake(9, 20, 11, 23));
    // The callout sits at the centre of the text box, (10.5, 21), not at the centre of the larger
    // bounding region.
    EXPECT_EQ(o->calloutCoordinate(), (TRCoordinate2D{{10.5, 21}, 0}));
    EXPECT_TRUE(o->canBeAssociatedWithClassType(7));
    EXPECT_FALSE(o->canBeAssociatedWithClassType(1));

    // The new centre is 10 degrees further north and east than the old one, and box and target
    // move by that same offset, so the arrow keeps its shape.
    o->setCoordinatesWithNewCenter({{20.5, 31}, 0});
    EXPECT_EQ(o->recordTargetCoordinate(), TRLocationCoordinateMake(19, 33));
    EXPECT_EQ(o->recordTextBoundingRegion(), TRCoordinateRegionMake(20, 30, 21, 32));
    EXPECT_EQ(o->recordBoundingRegion(), TRCoordinateRegionMake(19, 30, 21, 33));
}

TEST(MapTextOverlay, RotationRules) {
    struct Case {
        // The applied angle is compared after reduction to one turn. Text that would stand upside
        // down gets an extra half turn: 120 becomes 300, while 90 and 271 stay. Half a degree is
        // flattened to 0, but a full degree is kept.
        double degrees, applied;
    } cases[] = {{0, 0},     {0.5, 0},  {1, 1},     {45, 45},  {90, 90},
                 {120, 300}, {270, 90}, {271, 271}, {-30, 330}};
    for (const Case& c : cases) {
        double a = TRMapTextOverlayAppliedRotation(c.degrees * kDeg);
        // fmod keeps the sign of its first argument, so the -30 case passes only if the function
        // itself returns a positive angle.
        EXPECT_NEAR(std::fmod(a, 2 * std::numbers::pi), c.applied * kDeg, 1e-9) << c.degrees;
    }
    // The half turn is added without wrapping, so 270 gives 450 and not 90; callers must accept
    // angles above a full turn.
    EXPECT_NEAR(TRMapTextOverlayAppliedRotation(270 * kDeg), 450 * kDeg, 1e-9);
}

TEST(MapTextOverlay, ArrowNeedsItsLength) {
    KSGPoint head[4];
    double w = 2, g = 4; // 1.5 x (3w + g) = 15
    // A length of exactly 15 is still too short; the arrow needs more than the limit.
    EXPECT_FALSE(TRMapTextOverlayArrowHeadPoints({0, 0}, {15, 0}, w, g, head));
    ASSERT_TRUE(TRMapTextOverlayArrowHeadPoints({0, 0}, {15.5, 0}, w, g, head));
    EXPECT_NEAR(head[2].x, 11.5, 1e-9); // the tip stops short by the gap
    // The shaft runs along the x axis, so the two side points of the head must mirror each other
    // in y.
    EXPECT_NEAR(head[1].y, -head[3].y, 1e-9);
}

TEST(MapTextOverlay, InvisibleBoxDrawsNothing) {
    auto o = overlay();
    o->setLineColor(KSColorMake(0, 0, 0, 0));
    o->setFillColor(KSColorNone);
    Canvas canvas;
    EXPECT_FALSE(o->drawBGBoxInContextAtTargetPointLineWidthArrowHeadGapDistance(
        *canvas.context, {50, 50, 100, 60}, {190, 190}, 2, 4));
    canvas.context->restoreState();
    std::vector<uint8_t> rgba = canvas.pixels();
    // Starting at 3 in steps of 4 visits just the alpha bytes.
    for (size_t i = 3; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i], 0);
}

TEST(MapTextOverlay, BoxAndArrowPixels) {
    auto o = overlay();
    o->setLineColor(KSColorMake(255, 0, 0, 100));
    o->setFillColor(KSColorMake(0, 0, 255, 100));
    struct Case {
        // The box ends at y = 110. The first target is 80 below that edge; the second is 15 below,
        // which equals the limit 1.5 * (3 * 2 + 4), so its arrow is left out while the box is
        // still drawn.
        platform::Point target;
        bool arrow;
    } cases[] = {{{100, 190}, true}, {{100, 125}, false}};
    for (const Case& c : cases) {
        Canvas canvas;
        EXPECT_TRUE(o->drawBGBoxInContextAtTargetPointLineWidthArrowHeadGapDistance(
            *canvas.context, {50, 50, 100, 60}, c.target, 2, 4));
        canvas.context->restoreState();
        std::vector<uint8_t> rgba = canvas.pixels();
        EXPECT_EQ(alphaAt(rgba, 100, 80), 255);         // inside: filled
        EXPECT_GT(rgba[(80 * 200 + 100) * 4 + 2], 200); // blue
        EXPECT_EQ(alphaAt(rgba, 10, 10), 0);            // outside
        // Below the box on the way to the target.
        EXPECT_EQ(alphaAt(rgba, 100, 120) > 0, c.arrow) << c.target.y;
    }
}

TEST(MapTextOverlay, DrawsIntoTheGivenRect) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto o = overlay();
    o->setTitle("Hello");
    o->setFillColor(KSColorMake(0, 255, 0, 100));
    Canvas canvas;
    EXPECT_TRUE(o->drawInContextDrawRectLineWidthFontSizeArrowHeadGapDistanceIsEditing(
        *canvas.context, {0, 0, 200, 200}, 2, 0, 4, false));
    std::vector<uint8_t> rgba = canvas.pixels();
    TRMapRect m = o->boundingMapRect();
    TRMapRect t = TRMapRectForCoordinateRegionInProjection(0, TRMapProjectionIDWebMercator, 0,
                                                           o->recordTextBoundingRegion());
    // Turns map points into canvas pixels by the share of the bounding rect that lies before them.
    // If that rect spans exactly longitudes 20 to 23, the box middle at 21 is a third of the way,
    // so bx is 66.
    int bx = int((TRMapRectGetMidX(t) - m.origin.x) / m.size.width * 200);
    // Map y grows southwards, so origin.y is the top edge; the added offsets move the probe from
    // that edge into the box.
    int by = int((t.origin.y + 2 - m.origin.y) / m.size.height * 200) + 3;
    EXPECT_EQ(alphaAt(rgba, bx, by), 255) << bx << "," << by;
    // The target corner lies outside the text box: not filled.
    EXPECT_LT(alphaAt(rgba, 198, 198), 255);
}

TEST(MapTextOverlay, ThumbnailHasPixels) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto o = overlay();
    o->setTitle("Note");
    auto image = o->generateImageForSizeImageScaleMeetBoundingRect(120, 80, 1, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 120);
    auto met = o->generateImageForSizeImageScaleMeetBoundingRect(120, 80, 1, true);
    ASSERT_TRUE(met);
    const std::vector<uint8_t>& rgba = static_cast<const KSImage&>(*met).rgba();
    size_t opaque = 0;
    for (size_t i = 3; i < rgba.size(); i += 4)
        opaque += rgba[i] > 0;
    // One byte in sixteen means a quarter of the pixels: a 120 x 80 image would have 38400 bytes
    // and need more than 2400 visible pixels out of 9600.
    EXPECT_GT(opaque, rgba.size() / 16);
    EXPECT_EQ(o->generateImageForSizeImageScaleMeetBoundingRect(0, 80, 1, false), nullptr);
}

TEST(MapTextOverlay, HitTests) {
    item_test::ProjectionGuard projection(TRMapProjectionIDWebMercator);
    auto o = std::make_shared<TRMapTextOverlay>(TRCoordinateRegionMake(10, 20, 11, 22),
                                                TRLocationCoordinateMake(0, 40), 0);
    TRMapRect box = TRMapRectForCoordinateRegionInProjection(0, TRMapProjectionIDWebMercator, 0,
                                                             o->recordTextBoundingRegion());
    platform::Dictionary snap{{TRMapItemInteractModeKey, platform::Value(int64_t(2))}};
    TRMapPoint joint;
    // With this option value the query misses even though it is the text box itself.
    EXPECT_FALSE(o->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        box, 1, TRMapProjectionIDWebMercator, &joint, &snap));
    EXPECT_TRUE(o->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        TRMapRectMake(box.origin.x - 10, box.origin.y - 10, box.size.width + 20,
                      box.size.height + 20),
        1, TRMapProjectionIDWebMercator, &joint, nullptr));
    EXPECT_NEAR(joint.x, TRMapRectGetMidX(box), 1e-6);
    // Beside the box, on the arrow halfway to the target.
    TRMapPoint target = TRMapPointForCoordinate({0, 40});
    TRMapPoint mid{(TRMapRectGetMidX(box) + target.x) / 2, (TRMapRectGetMidY(box) + target.y) / 2};
    // The centre of the box is at longitude 21 and the target at 40, so this midpoint is well east
    // of the box and can only hit the arrow.
    TRMapRect query = TRMapRectMake(mid.x - 1000, mid.y - 1000, 2000, 2000);
    ASSERT_TRUE(o->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        query, 1, TRMapProjectionIDWebMercator, &joint, nullptr));
    EXPECT_TRUE(TRMapRectContainsPoint(query, joint));
    // Inside the bounding rect but far from box and arrow.
    TRMapRect corner = TRMapRectMake(target.x - 2000, TRMapRectGetMinY(box), 1000, 1000);
    EXPECT_FALSE(o->intersectsMapRectAtStandardZoomScaleProjectionIDJointAtOptions(
        corner, 1, TRMapProjectionIDWebMercator, &joint, nullptr));
}

TEST(MapTextOverlay, SixHandles) {
    auto o = overlay();
    TRControlPointArray h = o->initialControlPointsForReadOnly(false);
    ASSERT_EQ(h.size(), 6u);
    const char* keys[] = {
        "MapAct_Control_Point_Title_NE",     "MapAct_Control_Point_Title_NW",
        "MapAct_Control_Point_Title_SW",     "MapAct_Control_Point_Title_SE",
        "MapAct_Control_Point_Title_Center", "MapAct_Control_Point_Title_TargetPos"};
    // The order is a contract between the handles and the edit call: four corners from north-east
    // round to south-east, then centre, then target.
    TRLocationCoordinate places[] = {{11, 22}, {11, 20}, {10, 20}, {10, 22}, {10.5, 21}, {9, 23}};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(h[i]->title(), item_test::localized(keys[i]));
        EXPECT_EQ(h[i]->recordCoordinate().latlng, places[i]) << i;
        EXPECT_EQ(h[i]->operation(), TRControlPointOperationMove);
    }

    // Five handles: NO and nothing changes.
    TRControlPointArray five(h.begin(), h.begin() + 5);
    EXPECT_FALSE(o->editWithControlPointAtZoomScaleInArrayCompletion(h[0], 1, five, nullptr));
    EXPECT_EQ(o->recordTextBoundingRegion(), TRCoordinateRegionMake(10, 20, 11, 22));

    // North-east moved south of south-west: latitudes swap.
    h[0]->pureSetRecordCoordinateRecordType({9.5, 23}, 0);
    int refreshed = 0;
    EXPECT_TRUE(o->editWithControlPointAtZoomScaleInArrayCompletion(
        h[0], 1.0 / 1024, h,
        [&](const TRControlPointArray&, const TRControlPointArray& r, const TRControlPointArray&,
            const TRMapRect& update) {
            refreshed = int(r.size());
            EXPECT_FALSE(TRMapRectIsNull(update));
        }));
    EXPECT_EQ(refreshed, 6);
    EXPECT_EQ(o->recordTextBoundingRegion(), TRCoordinateRegionMake(9.5, 20, 10, 23));
    EXPECT_EQ(h[4]->recordCoordinate().latlng, TRLocationCoordinateMake(9.75, 21.5));

    // An invalid target keeps the old one.
    h[5]->pureSetRecordCoordinateRecordType({95, 0}, 0);
    // The edit still reports success for latitude 95, but puts the handle back on the old target.
    // A null completion is accepted too.
    EXPECT_TRUE(o->editWithControlPointAtZoomScaleInArrayCompletion(h[5], 1, h, nullptr));
    EXPECT_EQ(o->recordTargetCoordinate(), TRLocationCoordinateMake(9, 23));
    EXPECT_EQ(h[5]->recordCoordinate().latlng, TRLocationCoordinateMake(9, 23));
}
