/*
 * Checks what a map shape does before a subclass adds to it: default styles, display mode bits,
 * render sharing, editing, margins and drawing. The base draws the path its virtual method
 * returns, so the drawing cases use a small subclass whose path is the rect itself, render it on a
 * canvas and read pixels back. The style cases change a shape through setters or encoded style
 * values and read the outcome from the getters.
 */
#include <gtest/gtest.h>

#include "PolyShapeTestSupport.h"
#include "geometry/tiles/TRTileMath.h"
#include "model/shape/TRMapShape.h"
#include "platform/Bundle.h"

using namespace polyshape_test;

namespace {

// A shape whose path is its drawing rect, to drive the base's drawing.
class BoxShape : public TRMapShape {
public:
    std::unique_ptr<platform::Path>
    newPathForBoundingDrawRectSkipPointPointCount(const platform::Rect& drawRect, double skip,
                                                  uint64_t* pointCount) const override {
        (void)skip;
        if (pointCount)
            *pointCount = 4;
        auto path = std::make_unique<platform::Path>();
        path->addRect(drawRect);
        return path;
    }
};

constexpr KSColor kGreen = KSColorMake(0, 255, 0, 100);
constexpr KSColor kRed = KSColorMake(255, 0, 0, 100);
const platform::Rect kBox{20, 20, 216, 216};

// Writes *drawn without a check, so callers have to pass a valid pointer. Both colour arguments
// are KSColorNone, which leaves the colours to the shape; tests set them there before calling
// this.
Pixels drawBox(const TRMapShape& shape, TRShapeRenderMode mode, bool* drawn,
               const platform::Rect& rect = kBox) {
    auto canvas = makeCanvas();
    *drawn = shape.drawShapeInContextDrawRectLineWidthLineColorFillColorRenderModeZoomFactor(
        canvas.get(), rect, 4, KSColorNone, KSColorNone, mode, 1.0);
    return pixelsOf(*canvas);
}

std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

TEST(TRMapShape, DefaultsOfANewShape) {
    ScreenScale screen(1);
    TRMapShape shape;
    // Alpha is the top byte on a scale to 100, so the line is opaque (0x64) and the fill has the
    // same colour at half strength (0x32 = 50).
    EXPECT_EQ(shape.lineColor(), 0x64007AFFu);
    EXPECT_EQ(shape.fillColor(), 0x32007AFFu);
    EXPECT_EQ(shape.lineWidth(), 3.0);
    EXPECT_EQ(shape.displayMode(), TRShapeDisplayModeStroke);
    EXPECT_EQ(shape.labelColor(), 0x64141414u);
    EXPECT_FLOAT_EQ(shape.labelScale(), 1.0f);
    EXPECT_EQ(shape.zOrder(), 0);
    EXPECT_EQ(shape.dashPattern(), TRLineDashStyleDash);
    TRCoordinateStatistics stats = shape.caculateStatics();
    EXPECT_EQ(stats.pointCount, 0u);
    EXPECT_EQ(stats.maxAltitude, -100000.0f);
    EXPECT_EQ(stats.minAltitude, -100000.0f);
    EXPECT_FALSE(shape.encodedCoordinatesData());
    EXPECT_EQ(shape.coordinateDimension(), 1);
    EXPECT_EQ(shape.recordCoordinateType(), TRCoordinateTypeInvalid);
    EXPECT_TRUE(shape.contentThumbnailShouldLoadFromDB());
    EXPECT_EQ(shape.contentThumbnailForSize(64, 64), nullptr); // no bounding rect
}

TEST(TRMapShape, LabelScaleDefaultIsLargerOnATablet) {
    // The current device is shared state, so it is changed before the shape is built and put back
    // at the end. The check in between is an EXPECT because a failing ASSERT would return before
    // the restore.
    platform::DeviceDescription saved = platform::currentDevice(), tablet = saved;
    tablet.isTablet = true;
    platform::setCurrentDevice(tablet);
    TRMapShape shape;
    EXPECT_FLOAT_EQ(shape.labelScale(), 1.3f);
    platform::setCurrentDevice(saved);
}

TEST(TRMapShape, StringForDisplayModeTakesTheFirstMatchingKey) {
    // The bits are 1 for stroke, 2 for fill and 4 for dash. Dash outranks stroke: 7 gives the same
    // text as 6, and 5 the same as 4. 32 has none of the three bits and counts as no style.
    struct Case {
        TRMapItemDisplayMode mode;
        const char* key;
    } cases[] = {{7, "Detail_DispMode_DashAndFill"}, {5, "Detail_DispMode_DashOnly"},
                 {6, "Detail_DispMode_DashAndFill"}, {3, "Detail_DispMode_StokeAndFill"},
                 {4, "Detail_DispMode_DashOnly"},    {1, "Detail_DispMode_StokeOnly"},
                 {2, "Detail_DispMode_FillOnly"},    {0, "Detail_DispMode_None"},
                 {32, "Detail_DispMode_None"}};
    for (const Case& c : cases)
        EXPECT_EQ(TRMapShape::stringForDisplayMode(c.mode), localized(c.key)) << c.mode;
}

TEST(TRMapShape, RenderShareOnlyForStoredUserItems) {
    TRMapShape shape, layer;
    // 10000 is the last id refused and 10001 the first accepted, so the limit is covered from both
    // sides.
    for (uint64_t id : {0ull, 1ull, 20ull, 10000ull}) {
        shape.setItemID(id);
        EXPECT_FALSE(shape.supportRenderShare()) << id;
    }
    shape.setItemID(10001);
    EXPECT_TRUE(shape.supportRenderShare());

    EXPECT_FALSE(shape.isUsingRenderShare());
    // Equal ids are not enough: a shape that shares nothing has the layer id 0, and so has a layer
    // that was not given an id yet.
    EXPECT_FALSE(shape.isShareRenderOfLayer(&layer)); // both ids 0
    layer.setItemID(20001);
    shape.setRenderShareLayer(&layer);
    EXPECT_EQ(shape.renderShareLayerID(), 20001u);
    EXPECT_TRUE(shape.isUsingRenderShare());
    EXPECT_TRUE(shape.isShareRenderOfLayer(&layer));
    EXPECT_FALSE(shape.isShareRenderOfLayer(static_cast<const TRItem*>(nullptr)));
    shape.setRenderShareLayer(static_cast<const TRItem*>(nullptr));
    EXPECT_FALSE(shape.isUsingRenderShare());
    shape.setZOrder(-7);
    EXPECT_EQ(shape.zOrderForRenderShare(), -7);
}

TEST(TRMapShape, DisplayModeOperations) {
    TRMapShape shape;
    shape.setDisplayMode(TRShapeDisplayModeLabel);
    EXPECT_TRUE(shape.isInvisibleStyled());
    EXPECT_TRUE(shape.needDisplayTextOnMap());
    shape.setNeedDisplayTextOnMap(false);
    EXPECT_EQ(shape.displayMode(), 0u);
    // The first argument is a group of bits that are set or cleared together. With fill 2 and dash
    // 4 the mask is 6: 4 & 6 is not zero, so both bits are set; the later call with 1 gives 1 & 6
    // = 0 and clears both.
    shape.setDisplayModeMaskFromMode(TRShapeDisplayModeFill | TRShapeDisplayModeDash,
                                     TRShapeDisplayModeDash);
    EXPECT_EQ(shape.displayMode(), TRShapeDisplayModeFill | TRShapeDisplayModeDash);
    EXPECT_FALSE(shape.isInvisibleStyled());
    shape.setDisplayModeMaskFromMode(TRShapeDisplayModeFill | TRShapeDisplayModeDash, 1);
    EXPECT_EQ(shape.displayMode(), 0u);

    shape.setLineColor(KSColorMake(1, 2, 3, 40));
    EXPECT_EQ(shape.lineOpaqueColor(), KSColorMake(1, 2, 3, 100));
    EXPECT_DOUBLE_EQ(shape.lineAlpha(), 0.4);
    shape.setLineColor(KSColorNone);
    EXPECT_EQ(shape.lineOpaqueColor(), KSColorNone);
    EXPECT_DOUBLE_EQ(shape.lineAlpha(), 1.0);
}

TEST(TRMapShape, EncodedLabelStylesUseTheShapeIds) {
    TRMapShape shape;
    TRStyleDictionary styles = shape.encodedStyles();
    EXPECT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles.colorStyleForID(TRFeatureStyleIDShapeLabelColor), 0x64141414u);
    EXPECT_FLOAT_EQ(styles.floatStyleForID(TRFeatureStyleIDShapeLabelSize), 1.0f);

    shape.setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDShapeLabelColor,
                                            platform::Value(uint32_t(0x640000FF)));
    shape.setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDShapeLabelSize, platform::Value(2.5));
    // The line family's ids and others are ignored.
    shape.setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDLineLabelSize, platform::Value(9.0));
    // Both stray ids carry 9.0, so a wrong match would show up as a label scale of 9 instead of
    // 2.5.
    shape.setStyleOfIDWithEncodedStyleValue(TRFeatureStyleIDShapeStrokeWidth, platform::Value(9.0));
    EXPECT_EQ(shape.labelColor(), 0x640000FFu);
    EXPECT_FLOAT_EQ(shape.labelScale(), 2.5f);
    shape.clearAllEncodeStyles();
    EXPECT_EQ(shape.labelColor(), 0x64141414u);
    EXPECT_FLOAT_EQ(shape.labelScale(), 1.0f);
}

TEST(TRMapShape, BaseEditingCallsTheCompletionOnceWithNothing) {
    TRMapShape shape;
    int calls = 0;
    bool nullRect = false;
    // The base refuses the edit but still reports once, with empty arrays and a null rect, so a
    // caller that waits for the completion gets its answer. A rectangle given too few handles
    // differs: it returns false without calling it.
    EXPECT_FALSE(shape.editWithControlPointAtZoomScaleInArrayCompletion(
        nullptr, 1.0, {},
        [&](const TRControlPointArray& added, const TRControlPointArray& updated,
            const TRControlPointArray& removed, const TRMapRect& rect) {
            ++calls;
            nullRect = added.empty() && updated.empty() && removed.empty() && TRMapRectIsNull(rect);
        }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(nullRect);
    EXPECT_EQ(shape.speedOfControlPoint(nullptr), -1);
    EXPECT_EQ(shape.validTimeRangeForControlPoint(nullptr), (std::pair<double, double>{0, 0}));
}

TEST(TRMapShape, VisibleAndRenderMarginsTreatNegativeWidthsAsZero) {
    ScreenScale screen(1);
    TRMapShape shape;
    shape.setRecordBoundingRegionWithType(TRCoordinateRegionMake(10, 20, 11, 22),
                                          TRCoordinateTypeReal);
    const double z = TRZoomScaleForZoomLevel(10);
    const double perPoint = TRMapPointsPerScreenPointAtZoomScale(z);
    // Half of the default line width of 3 points, turned into map points. It is added on both
    // sides, so the visible rect further down is wider by 3 points' worth.
    EXPECT_DOUBLE_EQ(shape.expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(z),
                     1.5 * perPoint);
    TRMapRect bounds = shape.boundingMapRect();
    TRMapRect visible =
        shape.visibleMapRectAtStandardZoomScaleProjection(z, TRCurrentMapProjectionID.load());
    EXPECT_DOUBLE_EQ(visible.origin.x, bounds.origin.x - 1.5 * perPoint);
    EXPECT_DOUBLE_EQ(visible.size.width, bounds.size.width + 3 * perPoint);

    TRMapRect update{{1e6, 1e6}, {100, 100}};
    // -2 has to give the same margins as 0; taken as it is, it would shrink the rect. What remains
    // is half the road width on each side, hence 100 plus one road width.
    for (double width : {0.0, -2.0}) {
        shape.setLineWidth(width);
        EXPECT_DOUBLE_EQ(shape.expandSizeOfBoundingMapRectToVisibleBoundsAtZoomScale(z),
                         TRRoadWidthAtZoomScale(z) / 2)
            << width;
        TRMapRect render = shape.renderMapRectForUpdateRectAtStandardZoomScale(update, z);
        EXPECT_DOUBLE_EQ(render.size.width, 100 + TRRoadWidthAtZoomScale(z)) << width;
    }
    // A null rect stays null; widening it would turn nothing to redraw into a real rect.
    EXPECT_TRUE(
        TRMapRectIsNull(shape.renderMapRectForUpdateRectAtStandardZoomScale(TRMapRectNull, z)));
    // Cut to the world.
    TRMapRect corner = shape.renderMapRectForUpdateRectAtStandardZoomScale({{0, 0}, {10, 10}}, z);
    // The margin would put the origin below zero, so it is cut off at the corner of the world.
    EXPECT_EQ(corner.origin.x, 0);
    EXPECT_EQ(corner.origin.y, 0);
}

TEST(TRMapShape, NoLineColourAndNoFillDrawsNothing) {
    BoxShape shape;
    // A new shape has the stroke mode alone, so without a line colour nothing is left to draw. The
    // flag starts as true to show that the call itself answers false.
    shape.setLineColor(KSColorNone);
    bool drawn = true;
    EXPECT_TRUE(drawBox(shape, TRShapeRenderModeMap, &drawn).isBlank());
    EXPECT_FALSE(drawn);
}

TEST(TRMapShape, FilledShapeWithTransparentLineIsFilledOnly) {
    BoxShape shape;
    shape.setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeFill);
    shape.setLineColor(KSColorMake(255, 0, 0, 0));
    shape.setFillColor(kGreen);
    bool drawn = false;
    Pixels px = drawBox(shape, TRShapeRenderModeMap, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(near(px.at(128, 128), {0, 255, 0, 255}));
    // y 20 is the top edge of the box, where a 4 wide stroke would cover 18 to 22.
    EXPECT_TRUE(near(px.at(128, 20), {0, 255, 0, 255})); // no red edge
}

TEST(TRMapShape, DashedShapeIsSolidOnTheEffectLayer) {
    BoxShape shape;
    shape.setDisplayMode(TRShapeDisplayModeStroke | TRShapeDisplayModeDash);
    shape.setLineColor(kRed);
    // Counts fully transparent pixels on the top edge at x 40 to 199. The range keeps away from
    // the corners at 20 and 236, where the side strokes would fill gaps.
    auto gapsAlongTopEdge = [&](TRShapeRenderMode mode) {
        bool drawn = false;
        Pixels px = drawBox(shape, mode, &drawn);
        EXPECT_TRUE(drawn);
        int gaps = 0;
        for (uint32_t x = 40; x < 200; ++x)
            gaps += px.at(x, 20)[3] == 0;
        return gaps;
    };
    EXPECT_GT(gapsAlongTopEdge(TRShapeRenderModeMap), 20);
    EXPECT_EQ(gapsAlongTopEdge(TRShapeRenderModeEffect), 0);
}

TEST(TRMapShape, CopiesBeyondTheAntimeridianAreTranslatedPaths) {
    BoxShape shape;
    shape.setDisplayMode(TRShapeDisplayModeFill);
    shape.setFillColor(kGreen);
    // One extra copy, shifted right by the width of the rect: the path covers x 0 to 100 and the
    // copy 100 to 200, so x 250 stays empty.
    shape.setCrossLeftBounderCount(1);
    bool drawn = false;
    Pixels px = drawBox(shape, TRShapeRenderModeMap, &drawn, {0, 0, 100, 100});
    EXPECT_TRUE(near(px.at(50, 50), {0, 255, 0, 255}));
    EXPECT_TRUE(near(px.at(150, 50), {0, 255, 0, 255})); // one width to the right
    EXPECT_EQ(px.at(250, 50)[3], 0);
}
