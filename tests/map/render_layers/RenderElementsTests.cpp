/*
 * Tests how point, line and polygon elements turn style values into pixels and label entries. A
 * drawing test fills a style dictionary, draws one element into an ElementCanvas and looks at two
 * results: the bitmap, and the label list passed to the draw call. Labels are not painted by the
 * element; they come back as entries with anchor, offset, alignment and colour. Other tests call
 * the icon scale, style conversion and label anchor functions directly, without a canvas.
 * Positions are pixels of kLayerTile turned into map points by px, while sizes in screen points
 * are multiplied by the map points per screen point.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "map/render/TRiOSDrawRenderElements.h"
#include "map/render/TRiOSDrawTextRenderElement.h"
#include "map/render_layers/RenderLayersTestSupport.h"
#include "model/item/TRUserImage.h"
#include "model/style/TRFeatureStyle.h"
#include "support/GeometryTestSupport.h"

using namespace render_layers_test;
using platform::TileDriver;
using tervio::test::ScreenScale;

namespace {

// Level 12 is also the zoom of kLayerTile, so the tile's transform and the elements' sizes belong
// to the same zoom.
const double kElementScale = TRZoomScaleForZoomLevel(12);

// A tile-sized context with the drawing transform of an overlay of no
// rect: drawing units are map points.
struct ElementCanvas {
    // The transform is applied before a test draws, so an element placed at px(x, y) lands at (x,
    // y) of the tile.
    explicit ElementCanvas(double screenScale) : driver(1, screenScale), render(nullptr) {
        context = driver.makeTileContext();
        render.applyDrawingTransform(*context, TileDriver::mapRectForTile(kLayerTile));
    }
    Pixels pixels() { return Pixels(context->makeBitmap()); }
    bool isEmpty() {
        Pixels p = pixels();
        // Steps through the alpha bytes, so a pixel counts as painted once it has some opacity,
        // whatever its colour.
        for (size_t i = 3; i < p.bytes.size(); i += 4)
            if (p.bytes[i] != 0)
                return false;
        return true;
    }
    // Members are destroyed in reverse order, so the context goes before the driver that made it.
    // Keep the driver first.
    TileDriver driver;
    platform::OverlayRenderer render;
    std::unique_ptr<platform::GraphicsContext> context;
};

// The default icon's hot spot, moved for one test and put back.
class DefaultIconHotspot {
public:
    // The old values have to be read before the setter at the end overwrites them. The image
    // handed back in is the icon's own, so the hot spot is what changes, given in fractions of the
    // image.
    DefaultIconHotspot(float x, float y) : icon_(TRUserImage::defaultGISIcon()) {
        savedX_ = icon_->hotspotX();
        savedY_ = icon_->hotspotY();
        savedXUnit_ = icon_->hotspotXUnit();
        savedYUnit_ = icon_->hotspotYUnit();
        icon_->setImageHotspotXFractionHotspotYFraction(icon_->image(), x, y);
    }
    ~DefaultIconHotspot() {
        // Values and units are put back one by one, because the saved hot spot need not have been
        // in fractions. As this is a destructor, it also runs when an ASSERT leaves the test
        // early.
        icon_->setHotspotX(savedX_);
        icon_->setHotspotY(savedY_);
        icon_->setHotspotXUnit(savedXUnit_);
        icon_->setHotspotYUnit(savedYUnit_);
    }

private:
    std::shared_ptr<TRUserImage> icon_;
    float savedX_, savedY_;
    // The unit type is taken from the getter through icon_, so icon_ has to be declared above this
    // line.
    decltype(icon_->hotspotXUnit()) savedXUnit_, savedYUnit_;
};

// Display flags and opacities are separate inputs, so a test can hide a part by switching it off
// or by giving it opacity 0. Both scales are 1 and scaling with the map is off; tests that need
// other values override them on the returned dictionary.
TRStyleDictionary pointStyle(bool icon, float iconAlpha, bool label, float labelAlpha) {
    TRStyleDictionary s;
    s.setBooleanStyleForID(icon, TRFeatureStyleIDPlaceIconDisplay);
    s.setFloatStyleForID(iconAlpha, TRFeatureStyleIDPlaceIconAlpha);
    s.setBooleanStyleForID(label, TRFeatureStyleIDPlaceLabelDisplay);
    s.setFloatStyleForID(labelAlpha, TRFeatureStyleIDPlaceLabelAlpha);
    // With an alpha of 100 an applied label opacity can be read straight from the result: 0.5
    // gives 50.
    s.setColorStyleForID(KSColorMake(200, 10, 10, 100), TRFeatureStyleIDPlaceLabelColor);
    s.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDPlaceLabelText);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceScale);
    s.setFloatStyleForID(1, TRFeatureStyleIDPlaceLabelScale);
    s.setBooleanStyleForID(false, TRFeatureStyleIDPlaceScaleWithMap);
    return s;
}

} // namespace

// The icon is switched on but has opacity 0, which has to count as no icon. The label then sits on
// the point itself, without the offset that would clear an icon.
TEST(RenderElements, PointWithoutIconOffersOnlyItsCentredLabel) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScreenScale screen(scale);
        ElementCanvas canvas(scale);
        auto point = TRiOSDrawPointRenderElement::elementOfIDPoint(7, px(128, 128));
        TRiOSDrawTextRenderElementList labels;
        point->drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
            canvas.render, kElementScale, pointStyle(true, 0, true, 0.5), 3, canvas.context.get(),
            &labels);
        // Also shows that the label was handed over in the list and not painted here.
        EXPECT_TRUE(canvas.isEmpty()) << "no icon";
        ASSERT_EQ(labels.size(), 1u);
        const auto& label = *labels[0];
        EXPECT_EQ(label.featureID(), 7u);
        EXPECT_EQ(label.classID(), 3u);
        EXPECT_EQ(label.alignment(), TRiOSDrawTextRenderElement::alignmentCentre);
        EXPECT_EQ(label.offset(), (TRMapPoint{0, 0}));
        EXPECT_EQ(label.anchor(), px(128, 128));
        // Stored colour: the label opacity is not applied on this road.
        EXPECT_EQ(label.color(), KSColorMake(200, 10, 10, 100));
        // The entry carries the expression unresolved, so its text is still [:name] and not a
        // feature's name.
        EXPECT_FALSE(label.isEvaluated());
        EXPECT_EQ(label.textOrExpression(), std::optional<std::string>("[:name]"));
    }
}

// The factor grows linearly with the level, as level * 0.7 / 18 + 0.3: level 9 gives 0.35 + 0.3 =
// 0.65. It is not capped at 1, so level 20 gives about 1.078. On a screen of scale 2 the level
// counts as one lower, which is why 19 gives the 1.0 of level 18.
TEST(RenderElements, IconScaleWithTheMap) {
    struct Case {
        double screenScale;
        int64_t level;
        double factor;
    };
    for (Case c : {Case{1, 0, 0.3}, Case{1, 18, 1.0}, Case{1, 9, 0.65}, Case{1, 20, 20 * 0.7 / 18 + 0.3},
                   Case{2, 19, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.screenScale << " " << c.level);
        ScreenScale screen(c.screenScale);
        EXPECT_NEAR(TRiOSDrawPointRenderElement::iconScaleForScaleWithMapAtStandardZoomScale(
                        TRZoomScaleForZoomLevel(c.level)),
                    c.factor, 1e-12);
    }
}

// In the first test a label outlived an icon of opacity 0. Here the label is ruled out as well, so
// neither pixels nor entries may appear.
TEST(RenderElements, PointsThatShowNothing) {
    struct Case {
        const char* name;
        TRStyleDictionary style;
    };
    // Icon and label are both on at full opacity and the label scale stays 1, so the place scale
    // of 0 has to suppress both by itself.
    TRStyleDictionary zeroScale = pointStyle(true, 1, true, 1);
    zeroScale.setFloatStyleForID(0, TRFeatureStyleIDPlaceScale);
    const Case cases[] = {
        {"neither icon nor label shown", pointStyle(false, 1, false, 1)},
        {"icon and label at opacity 0", pointStyle(true, 0, true, 0)},
        {"scale 0", zeroScale},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ElementCanvas canvas(1);
        TRiOSDrawTextRenderElementList labels;
        TRiOSDrawPointRenderElement::elementOfIDPoint(7, px(128, 128))
            ->drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
                canvas.render, kElementScale, c.style, 0, canvas.context.get(), &labels);
        EXPECT_TRUE(canvas.isEmpty());
        EXPECT_TRUE(labels.empty());
    }
}

TEST(RenderElements, HotspotPutsTheLabelBelowOrAboveTheIcon) {
    auto icon = TRUserImage::defaultGISIcon()->image();
    // The cases below read the icon's height, so a null image has to end the test here.
    ASSERT_TRUE(icon) << "the default icon is a bundle image";
    // The hot spot's y counts from the bottom edge of the icon. For an icon 30 points high, y 0.3
    // leaves 9 points below the point, and the label goes 9 points down; y 0.4 leaves 18 points
    // above it, and the label goes 18 points up. The side changes somewhere between 0.3 and 0.4.
    struct Case {
        float hotspotY;
        uint8_t alignment;
        double offsetPoints; // screen points from the point, down positive
    };
    for (double scale : {1.0, 2.0}) {
        ScreenScale screen(scale);
        // Taken while this round's ScreenScale is in force. It turns the expected screen points
        // into the map points that offsets are stored in.
        double f = TRMapPointsPerScreenPointAtZoomScale(kElementScale);
        for (Case c : {Case{0.3f, TRiOSDrawTextRenderElement::alignmentBelow, icon->height() * 0.3},
                       Case{0.5f, TRiOSDrawTextRenderElement::alignmentAbove, -icon->height() * 0.5},
                       Case{0.4f, TRiOSDrawTextRenderElement::alignmentAbove, -icon->height() * 0.6}}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " hotspot y " << c.hotspotY);
            // Lives for one case and covers both rounds below. Its end restores the icon, so the
            // next case starts from the original hot spot.
            DefaultIconHotspot hotspot(0.5f, c.hotspotY);
            for (bool withMap : {false, true}) {
                ElementCanvas canvas(scale);
                TRiOSDrawTextRenderElementList labels;
                TRStyleDictionary style = pointStyle(true, 1, true, 0.5);
                style.setBooleanStyleForID(withMap, TRFeatureStyleIDPlaceScaleWithMap);
                TRiOSDrawPointRenderElement::elementOfIDPoint(7, px(128, 128))
                    ->drawForRenderAtZoomScaleWithStyleClassIDInContextLabelsAddTo(
                        canvas.render, kElementScale, style, 0, canvas.context.get(), &labels);
                EXPECT_FALSE(canvas.isEmpty()) << "the icon is drawn";
                ASSERT_EQ(labels.size(), 1u);
                EXPECT_EQ(labels[0]->alignment(), c.alignment);
                // An icon that scales with the map moves its label with it.
                double k = withMap ? TRiOSDrawPointRenderElement::
                                         iconScaleForScaleWithMapAtStandardZoomScale(kElementScale)
                                   : 1;
                // The tolerance is a millionth of a screen point, expressed in map points like the
                // offset itself.
                EXPECT_NEAR(labels[0]->offset().y, c.offsetPoints * f * k, 1e-6 * f);
                // The label opacity becomes the colour's alpha; the label
                // keeps its scale.
                EXPECT_EQ(labels[0]->color(), KSColorMake(200, 10, 10, 50));
                EXPECT_EQ(labels[0]->scale(), 1);
            }
        }
    }
}

// Checks the conversion from stored style values to the drawing style without drawing. A missing
// stroke or fill has to show up as a colour of none, and for the stroke also as width 0.
TEST(RenderElements, PolyShapeStyleFromStyleValues) {
    struct Case {
        const char* name;
        bool polygon;
        std::vector<std::pair<TRFeatureStyleID, double>> values;
        bool dashed, halo, arrows;
        uint32_t gradient;
        bool stroke, fill;
    };
    // In these cases 210 and 310 choose the stroke, with 2 for dashed, 1 for solid and 0 for none,
    // and 213 and 313 give its width. 320 switches the fill on and 322 is its opacity. The first
    // two lines differ just in 210, so the dashes alone make halo, arrows and gradient disappear.
    const Case cases[] = {
        {"dashed line drops halo, arrows and gradient", false,
         {{210, 2}, {213, 3}, {233, 1}, {234, 1}, {235, 1}}, true, false, false, 0, true, false},
        {"solid line keeps them", false, {{210, 1}, {213, 3}, {233, 1}, {234, 1}, {235, 1}}, false,
         true, true, TRPolyShapeGradientRelative, true, false},
        {"line of width 0 has no stroke", false, {{210, 1}, {213, 0}}, false, false, false, 0,
         false, false},
        {"polygon without outline or fill", true, {{310, 0}, {320, 0}}, false, false, false, 0,
         false, false},
        {"polygon filled, outline dashed", true, {{310, 2}, {313, 2}, {320, 1}, {322, 0.5}}, true,
         false, false, 0, true, true},
        {"polygon fill at opacity 0", true, {{310, 0}, {320, 1}, {322, 0}}, false, false, false, 0,
         false, false},
    };
    // Widths are multiplied by this factor: a width of 3 becomes 12.
    const double f = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRStyleDictionary set;
        for (auto [id, v] : c.values) {
            // The table holds plain doubles, so each value is stored with the setter that matches
            // its ID's type. What is neither boolean nor float is stored as an integer.
            switch (TRFeatureStyle::valueTypeOfStyleID(id)) {
            case TRFeatureStyleValueTypeBoolean:
                set.setBooleanStyleForID(v != 0, id);
                break;
            case TRFeatureStyleValueTypeFloat:
                set.setFloatStyleForID(float(v), id);
                break;
            default:
                set.setIntStyleForID(int32_t(v), id);
            }
        }
        TRPolyShapeStyle s =
            TRiOSDrawPolyShapeRenderElement::styleFromStyleSetZoomFactorIsPolygon(set, f, c.polygon);
        EXPECT_EQ(s.dashed, c.dashed);
        EXPECT_EQ(s.halo, c.halo);
        EXPECT_EQ(s.arrows, c.arrows);
        EXPECT_EQ(s.gradient, c.gradient);
        EXPECT_EQ(s.width > 0, c.stroke);
        EXPECT_EQ(!KSColorIsNone(s.strokeColor), c.stroke);
        EXPECT_EQ(!KSColorIsNone(s.fillColor), c.fill);
        EXPECT_TRUE(s.nearestMode);
        // Lines wrap at the edges and polygons do not, whatever the other values are.
        EXPECT_EQ(s.wrapAtEdges, !c.polygon);
        if (c.stroke) {
            EXPECT_DOUBLE_EQ(s.width, set.floatStyleForID(c.polygon ? 313 : 213) * f);
            // Equal dashes and gaps.
            EXPECT_EQ(s.dashCount, 2);
            EXPECT_EQ(s.dashLengths[0], s.dashLengths[1]);
        }
        // One case gets here: its opacity of 0.5 becomes an alpha of 50.
        if (c.fill)
            EXPECT_EQ(KSColorAlphaByte(s.fillColor), 50);
    }
}

// The label is switched on in both rounds, so its absence in round 0 comes from the shape having
// nothing visible. The stroke width is also set in both, which leaves the stroke mode as the one
// difference.
TEST(RenderElements, PolygonWithoutOutlineOrFillDrawsNothingAndHasNoLabel) {
    for (int outline : {0, 1}) {
        SCOPED_TRACE(outline);
        ElementCanvas canvas(1);
        TRStyleDictionary set;
        set.setIntStyleForID(outline, TRFeatureStyleIDShapeStrokeMode);
        set.setFloatStyleForID(4, TRFeatureStyleIDShapeStrokeWidth);
        set.setIntStyleForID(0, TRFeatureStyleIDShapeFillMode);
        set.setBooleanStyleForID(true, TRFeatureStyleIDShapeLabelDisplay);
        set.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDShapeLabelText);
        auto points = squarePixels(60, 60, 200, 200);
        // The bounds are passed in separately from the points, so they have to match: origin at
        // pixel (60, 60), and a size that is the difference of the two corners in map points.
        auto element = TRiOSDrawPolyShapeRenderElement::elementOfIDBoundingMapRectList(
            0, {px(60, 60), {px(200, 200).x - px(60, 60).x, px(200, 200).y - px(60, 60).y}},
            layerListOf(points, TRCoordinateListGeometryPolygon));
        TRiOSDrawTextRenderElementList labels;
        element->drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
            canvas.render, set, 0, canvas.context.get(), true, kElementScale, &labels);
        EXPECT_EQ(canvas.isEmpty(), outline == 0);
        EXPECT_EQ(labels.size(), outline == 0 ? 0u : 1u);
        if (outline) {
            // Centred on the bounds.
            EXPECT_NEAR(labels[0]->anchor().x, px(130, 130).x, 1e-6);
            EXPECT_NEAR(labels[0]->anchor().y, px(130, 130).y, 1e-6);
            EXPECT_EQ(labels[0]->alignment(), TRiOSDrawTextRenderElement::alignmentCentre);
            // Outline pixels drawn, the inside left empty.
            Pixels p = canvas.pixels();
            // The left edge runs through x 60, while (130, 130) is the middle of the square.
            EXPECT_GT(p.at(60, 130).a, 0);
            EXPECT_EQ(p.at(130, 130).a, 0);
        }
    }
}

// The label goes where the line first meets the centre line of its bounds, the vertical one for
// wide bounds and the horizontal one for tall bounds, and takes the angle of that segment.
TEST(RenderElements, LineLabelAnchors) {
    struct Case {
        const char* name;
        std::vector<TRMapPoint> points;
        bool found;
        TRMapPoint anchor;
        double angle;
    };
    // For the wide case the bounds are 20 by 2, so the centre line is x = 10, which the first
    // segment reaches at its end (10, 2). In the vertical case the first segment lies on x = 10
    // for its whole length, so there is no single crossing and y becomes (0 + 4) / 2 = 2.
    const Case cases[] = {
        {"one point", {{5, 6}}, true, {5, 6}, 0},
        {"two points: the midpoint", {{0, 0}, {10, 10}}, true, {5, 5},
         TRMapPointAngleToNearPoint({0, 0}, {10, 10})},
        {"wide: where the centre line crosses", {{0, 0}, {10, 2}, {20, 0}}, true, {10, 2},
         TRMapPointAngleToNearPoint({0, 0}, {10, 2})},
        {"tall: the horizontal centre line", {{0, 0}, {0, 10}, {4, 20}}, true, {0, 10},
         TRMapPointAngleToNearPoint({0, 0}, {0, 10})},
        {"first crossing segment wins", {{0, 0}, {10, 0}, {10, 4}, {20, 4}}, true, {10, 0},
         TRMapPointAngleToNearPoint({0, 0}, {10, 0})},
        {"vertical segment of wide bounds: mean y", {{10, 0}, {10, 4}, {20, 4}, {0, 2}}, true,
         {10, 2}, TRMapPointAngleToNearPoint({10, 0}, {10, 4})},
        {"no points", {}, false, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Joins rects of size zero, one for each point. With no points the bounds stay null, and
        // the function has to cope with that and a count of 0.
        TRMapRect bounds = TRMapRectNull;
        for (auto p : c.points)
            bounds = TRMapRectIsNull(bounds) ? TRMapRect{p, {0, 0}}
                                             : TRMapRectNearestUnion(bounds, TRMapRect{p, {0, 0}});
        // These start values differ from the expected results, so an output left unwritten on
        // success would fail the checks.
        TRMapPoint anchor{-1, -1};
        double angle = -1;
        bool found = TRLineLabelAnchor(c.points.data(), c.points.size(), bounds, &anchor, &angle);
        EXPECT_EQ(found, c.found);
        if (!found)
            continue;
        EXPECT_NEAR(anchor.x, c.anchor.x, 1e-9);
        EXPECT_NEAR(anchor.y, c.anchor.y, 1e-9);
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
}

TEST(RenderElements, TwoPointLineLabelSitsAtTheMidpointAlongTheLine) {
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        ScreenScale screen(scale);
        ElementCanvas canvas(scale);
        double f = TRMapPointsPerScreenPointAtZoomScale(kElementScale);
        TRStyleDictionary set;
        set.setIntStyleForID(1, TRFeatureStyleIDLineStrokeMode);
        set.setColorStyleForID(KSColorMake(0, 0, 255, 100), TRFeatureStyleIDLineStrokeColor);
        set.setFloatStyleForID(1, TRFeatureStyleIDLineStrokeAlpha);
        set.setFloatStyleForID(4, TRFeatureStyleIDLineStrokeWidth);
        set.setBooleanStyleForID(true, TRFeatureStyleIDLineLabelDisplay);
        set.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDLineLabelText);
        TRMapPoint a = px(40, 200), b = px(200, 40);
        // The line climbs to the right and y grows downwards, so the top left corner of the bounds
        // takes x from a and y from b. That keeps width and height positive.
        auto element = TRiOSDrawPolyShapeRenderElement::elementOfIDBoundingMapRectList(
            0, {{a.x, b.y}, {b.x - a.x, a.y - b.y}}, layerListOf({a, b}, TRCoordinateListGeometryLine));
        TRiOSDrawTextRenderElementList labels;
        element->drawForRenderWithStyleSetClassIDInContextIsPolygonAtZoomScaleLabelsAddTo(
            canvas.render, set, 0, canvas.context.get(), false, kElementScale, &labels);
        ASSERT_EQ(labels.size(), 1u);
        TRMapPoint mid = px(120, 120);
        // layerListOf turned the points into coordinates, so the anchor carries the rounding of
        // that conversion, hence the wider tolerance.
        EXPECT_NEAR(labels[0]->anchor().x, mid.x, 1e-3);
        EXPECT_NEAR(labels[0]->anchor().y, mid.y, 1e-3);
        EXPECT_NEAR(labels[0]->rotate(), TRMapPointAngleToNearPoint(a, b), 1e-9);
        EXPECT_EQ(labels[0]->alignment(), TRiOSDrawTextRenderElement::alignmentAbove);
        // Negative is up: the label is lifted by 4 screen points, given in map points.
        EXPECT_DOUBLE_EQ(labels[0]->offset().y, -4 * f);
        // The line itself, blue along the diagonal, nothing off it.
        Pixels p = canvas.pixels();
        // (120, 120) is on the diagonal, as 120 + 120 equals 40 + 200; (40, 40) is the top left
        // corner of the bounds, away from the line.
        EXPECT_TRUE(isColour(p.at(120, 120), 0, 0, 255));
        EXPECT_EQ(p.at(40, 40).a, 0);
    }
}
