/*
 * Draws arrows, boxes, ellipses, lines and text into small surfaces and compares chosen pixels
 * with values worked out from the geometry. Helpers build an annotation with just the style a test
 * needs, draw() renders it, and at() or pixels() samples the result; two arrow tests also check
 * computed points or label placement directly. Fills and strokes mostly take pure colours, so one
 * channel tells which layer covers a pixel. Hit-test drawings are read mainly for their alpha. The
 * last test sends extreme widths through one shared context and then checks that an ordinary box
 * still draws.
 */
#include <gtest/gtest.h>

#include "markup/annotation/MUBezierShape.h"
#include "markup/annotation/MUPolyShape.h"
#include "markup/geometry/MUPolyGeometry.h"
#include "markup/render/MURenderTestSupport.h"
#include "platform/Screen.h"

namespace {

using tervio::test::MarkupPixel;
using tervio::test::MarkupSurface;

const platform::Color kRed{1, 0, 0, 1};
const platform::Color kBlue{0, 0, 1, 1};

// The order of the points matters: a is the tail and b the tip, where end type 0 puts its head.
// The colour goes in as the fill, not the stroke, because the arrow's body is a filled outline.
std::shared_ptr<MUArrow> arrowFrom(KSGPoint a, KSGPoint b, double width, int64_t endType,
                                   std::optional<platform::Color> fill = kRed) {
    auto arrow = std::make_shared<MUArrow>();
    KSGPoint pts[2] = {a, b};
    arrow->setGeometry(MUPolyGeometry::initWithPointsCount(pts, 2));
    auto style = MUAnnotationStyle::style();
    style->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
    style->setIntegerForStyleOfID(endType, MUAnnotationStyleIDArrowEndType);
    style->setColorForStyleOfID(fill, MUAnnotationStyleIDFillColor);
    arrow->setStyle(style);
    return arrow;
}

// filled() and clear() leave a gap from 30 to 200, so a half-covered edge pixel is neither. Probes
// have to sit well inside or well outside a shape.
bool filled(const MarkupPixel& p) {
    return p.a > 200;
}
bool clear(const MarkupPixel& p) {
    return p.a < 30;
}

// For width 5 the numbers fit a head side of 28 at 0.4538 rad to the shaft: 28 * cos = 25.17 back
// from the tip, hence x 74.83, and 28 * sin = 12.27 off the axis.
TEST(MUArrowOutlineTest, HeadPointsFollowTheWidth) {
    auto arrow = arrowFrom({0, 0}, {100, 0}, 5, 0);
    MUArrowPathPoints pp = arrow->pathPoints();
    EXPECT_EQ(pp.pt[0], (KSGPoint{100, 0}));
    EXPECT_NEAR(pp.pt[1].x, 74.83, 0.005);
    // The absolute value leaves open on which side of the shaft point 1 lies; the next check only
    // asks that point 5 mirrors it.
    EXPECT_NEAR(std::abs(pp.pt[1].y), 12.27, 0.005);
    EXPECT_NEAR(pp.pt[5].y, -pp.pt[1].y, 1e-9);
    EXPECT_NEAR(pp.pt[3].x, 74.83, 0.005);
    EXPECT_NEAR(pp.pt[3].y, 0, 1e-9);
    // Half of the line width 5: here the outline passes from the head to the shaft.
    EXPECT_NEAR(std::abs(pp.pt[2].y), 2.5, 1e-9);
    EXPECT_EQ(pp.pt[9], (KSGPoint{0, 0}));
}

// Probes in arrow coordinates; the surface draws the arrow moved by (60, 128).
TEST(MUShapeRenderTest, ArrowHeadShaftAndRoundCap) {
    MarkupSurface s;
    s.context()->translate(60, 128);
    s.draw(arrowFrom({0, 0}, {100, 0}, 5, 0));
    s.saveForLooking("arrow");
    // The translation moves only what is drawn, while at() takes surface coordinates, so the same
    // offset is added by hand.
    auto at = [&](double x, double y) { return s.at(x + 60, y + 128); };
    // The head's half height is (100 - x) * 0.488: about 11.2 at x 77, so y 10 is inside, and 9.8
    // at x 80, so y 12 is outside. The tail's cap has radius 2.5: (-1.5, 0) is inside, but (-1.5,
    // 2.2) is 2.66 from the end and would be covered only by a square cap.
    struct Probe {
        double x, y;
        bool inside;
    } probes[] = {
        {95, 0, true},   {101.5, 0, false}, {77, 10, true},   {77, -10, true},
        {73, 12, false}, {80, 12, false},   {80, -12, false}, {40, 0, true},
        {40, 4, false},  {-1.5, 0, true},   {-3.5, 0, false}, {-1.5, 2.2, false},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(filled(at(p.x, p.y)), p.inside) << p.x << ", " << p.y;
    // Stricter than the first loop: an outside probe must be nearly transparent, not just below
    // the limit of filled().
    for (const Probe& p : probes)
        if (!p.inside)
            EXPECT_TRUE(clear(at(p.x, p.y))) << p.x << ", " << p.y;
}

// End type 3 gives a plain bar with round caps at both ends, and type 2 gives a head at each end.
// The probes are those of the single-headed arrow, so the differences come from the end type.
TEST(MUShapeRenderTest, EndTypesShapeTheEnds) {
    MarkupSurface bar;
    bar.context()->translate(60, 128);
    bar.draw(arrowFrom({0, 0}, {100, 0}, 5, 3));
    bar.saveForLooking("arrow-bar");
    auto barAt = [&](double x, double y) { return bar.at(x + 60, y + 128); };
    EXPECT_TRUE(filled(barAt(101.5, 0)));
    EXPECT_TRUE(filled(barAt(-1.5, 0)));
    // Round, not square: the corner of a square cap stays clear.
    EXPECT_TRUE(clear(barAt(101.9, 2.3)));
    // This point is inside the head when the end type is 0; here it must be empty.
    EXPECT_TRUE(clear(barAt(77, 10)));

    MarkupSurface both;
    both.context()->translate(60, 128);
    both.draw(arrowFrom({0, 0}, {100, 0}, 5, 2));
    auto bothAt = [&](double x, double y) { return both.at(x + 60, y + 128); };
    EXPECT_TRUE(filled(bothAt(77, 10)));
    // The mirror image of the probe at 77: both lie 23 from their own tip.
    EXPECT_TRUE(filled(bothAt(23, -10)));
    // With a head at the tail the shape ends in a point at 0, so the round cap that reached past
    // it is gone.
    EXPECT_TRUE(clear(bothAt(-1.5, 0)));
}

// Two equal points give the arrow no direction, yet it must stay visible and selectable. Width 10
// makes a dot of radius 5: 103.2 is inside it and 106 outside.
TEST(MUShapeRenderTest, CoincidentArrowPointsDrawAHittableDot) {
    auto dot = arrowFrom({100, 100}, {100, 100}, 10, 0);
    MarkupSurface s;
    s.draw(dot);
    EXPECT_TRUE(filled(s.at(100, 100)));
    EXPECT_TRUE(filled(s.at(103.2, 100)));
    EXPECT_TRUE(clear(s.at(106, 100)));
    MarkupSurface hit;
    hit.draw(dot, true);
    EXPECT_EQ(hit.at(100, 100).a, 255);
}

// Stroke and fill get different pure colours, so the red and blue channels show which of them lies
// on top at a pixel.
std::shared_ptr<MUBox> boxWith(bool border) {
    MUAnnotationStyle style;
    style.setColorForStyleOfID(kRed, MUAnnotationStyleIDStrokeColor);
    style.setColorForStyleOfID(kBlue, MUAnnotationStyleIDFillColor);
    style.setBooleanForStyleOfID(border, MUAnnotationStyleIDContrastBorder);
    return MUAnnotation::initWithRectStyle<MUBox>(KSGRect{{50, 50}, {100, 100}}, &style);
}

// The border is centred on the box's edge at x 50 and spans 47 to 53: 48 lies in its outer half
// and 46 beyond it. Black at 0.2 gives alpha 0.2 * 255 = 51.
TEST(MUShapeRenderTest, ContrastBorderShowsOnlyOutsideTheFill) {
    MarkupSurface bordered;
    bordered.draw(boxWith(true));
    bordered.saveForLooking("box-border");
    // Red is light: its border is black at 0.2, 6 wide, half of it outside.
    MarkupPixel outside = bordered.at(48, 100);
    EXPECT_EQ(outside.r, 0);
    EXPECT_NEAR(outside.a, 51, 2);
    EXPECT_TRUE(clear(bordered.at(46, 100)));
    // Just inside the edge the blue fill hides the border's inner half, and no red stroke shows
    // there either.
    MarkupPixel inside = bordered.at(50.5, 100);
    EXPECT_EQ(inside.b, 255);
    EXPECT_EQ(inside.r, 0);

    MarkupSurface plain;
    plain.draw(boxWith(false));
    // Fill and stroke in one: the red stroke of width 3 lies on top.
    MarkupPixel edge = plain.at(50.5, 100);
    EXPECT_EQ(edge.r, 255);
    // The stroke spans 48.5 to 51.5 and covers only half of this pixel, yet red is expected at
    // 255: the colours read back are not multiplied by alpha.
    EXPECT_EQ(plain.at(48.8, 100).r, 255);
    EXPECT_EQ(plain.at(60, 100).b, 255);
}

TEST(MUShapeRenderTest, UncolouredAreaShowsFaintlyOnlyWhileSelected) {
    platform::Size screen = platform::mainScreenSize();
    double scale = platform::mainScreenScale();
    platform::setMainScreenSizeScale(screen, 2);
    // A minimal container that only remembers one selected annotation. The ellipse is told of it
    // below, and selecting through it is all that changes between the two drawings.
    class OneSelection : public MUContainer {
    public:
        bool addAnnotation(MUAnnotation*) override { return true; }
        bool removeAnnotation(MUAnnotation*) override { return true; }
        MUAnnotation* selectedAnnotation() const override { return selected; }
        void selectAnnotation(MUAnnotation* a) override { selected = a; }
        MUAnnotation* selected = nullptr;
    } container;
    auto ellipse =
        MUAnnotation::initWithRectStyle<MUEllipse>(KSGRect{{50, 50}, {100, 100}}, nullptr);
    ellipse->setContainer(&container);
    MarkupSurface unselected;
    unselected.draw(ellipse);
    // Checks every byte, not only alpha at a few points, so even the faintest trace of an
    // unselected, uncoloured shape fails.
    for (uint8_t v : unselected.pixels())
        ASSERT_EQ(v, 0);
    container.selectAnnotation(ellipse.get());
    MarkupSurface selected;
    selected.draw(ellipse);
    // The ellipse's rightmost point is (150, 100), so this samples the outline; its alpha of 26 is
    // about a tenth of 255. The centre stays clear because only the outline is hinted at.
    MarkupPixel edge = selected.at(150, 100);
    EXPECT_EQ(edge.g, 255);
    EXPECT_NEAR(edge.a, 26, 2);
    EXPECT_TRUE(clear(selected.at(100, 100)));
    platform::setMainScreenSizeScale(screen, scale);
}

TEST(MUShapeRenderTest, FillImageWithoutStrokeShowsTheImageOnly) {
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    // Sets green and alpha in each four-byte pixel, which makes the image plain opaque green.
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgba[i + 1] = rgba[i + 3] = 255;
    MUAnnotationStyle style;
    style.setImageForStyleOfID(std::make_shared<KSImage>(4, 4, rgba), MUAnnotationStyleIDFillImage);
    // The blue fill colour is there to lose: a centre with no blue shows that the image replaces
    // the colour instead of mixing with it.
    style.setColorForStyleOfID(kBlue, MUAnnotationStyleIDFillColor);
    auto ellipse =
        MUAnnotation::initWithRectStyle<MUEllipse>(KSGRect{{50, 50}, {100, 100}}, &style);
    MarkupSurface s;
    s.draw(ellipse);
    s.saveForLooking("image-fill");
    MarkupPixel centre = s.at(100, 100);
    EXPECT_EQ(centre.g, 255);
    EXPECT_EQ(centre.b, 0);
    // Clipped to the ellipse: the corner of the bounds stays clear.
    EXPECT_TRUE(clear(s.at(55, 55)));
    EXPECT_TRUE(clear(s.at(48, 100)));
}

TEST(MUShapeRenderTest, LineBorderIsAnUnderlayWiderByTheBorderWidth) {
    // A rectangle of zero height gives a level line along y 100, so distances from the axis can be
    // read straight from y.
    auto line = MUAnnotation::initWithRectStyle<MUPolyline>(KSGRect{{20, 100}, {200, 0}}, nullptr);
    line->style()->setDoubleForStyleOfID(6, MUAnnotationStyleIDLineWidth);
    MarkupSurface s;
    s.draw(line);
    s.saveForLooking("line-border");
    // Black line: white border at 0.2; W 6 and border 6 reach 6 from the axis.
    EXPECT_EQ(s.at(120, 100).a, 255);
    EXPECT_EQ(s.at(120, 100).r, 0);
    // The line itself covers 97 to 103 and the border 94 to 106, so 104.5 meets only the border:
    // white with alpha 0.2 * 255 = 51.
    MarkupPixel border = s.at(120, 104.5);
    EXPECT_EQ(border.r, 255);
    EXPECT_NEAR(border.a, 51, 2);
    EXPECT_TRUE(clear(s.at(120, 107.5)));
}

std::shared_ptr<MUText> textBox(double alpha) {
    MUAnnotationStyle style;
    style.setColorForStyleOfID(kBlue, MUAnnotationStyleIDFillColor);
    style.setDoubleForStyleOfID(alpha, MUAnnotationStyleIDAlpha);
    return MUAnnotation::initWithRectStyle<MUText>(KSGRect{{50, 50}, {100, 100}}, &style);
}

// Same rectangle, colour and opacity as textBox(), so that any difference in the result comes from
// the annotation's type.
std::shared_ptr<MUBox> filledBox(double alpha) {
    MUAnnotationStyle style;
    style.setColorForStyleOfID(kBlue, MUAnnotationStyleIDFillColor);
    style.setDoubleForStyleOfID(alpha, MUAnnotationStyleIDAlpha);
    return MUAnnotation::initWithRectStyle<MUBox>(KSGRect{{50, 50}, {100, 100}}, &style);
}

TEST(MURenderOpacityTest, ThresholdsOfShapesAndTextBoxes) {
    // Shapes take opacities below 0.99999, text boxes below 0.99 only.
    struct Case {
        double alpha;
        int shapeAlpha;
        int textAlpha;
    } cases[] = {{0.995, 254, 255}, {0.5, 128, 128}, {1.2, 255, 255}, {-0.5, 255, 255}};
    // Between the two limits, 0.995 gives the shape 0.995 * 255, about 254, while the text box
    // stays opaque. Opacities outside 0 to 1 are expected to draw opaque too, so -0.5 does not
    // hide anything.
    for (const Case& c : cases) {
        MarkupSurface shape, text;
        shape.draw(filledBox(c.alpha));
        text.draw(textBox(c.alpha));
        EXPECT_NEAR(shape.at(100, 100).a, c.shapeAlpha, 1) << c.alpha;
        EXPECT_NEAR(text.at(100, 100).a, c.textAlpha, 1) << c.alpha;
    }
}

// The rows and columns holding drawn pixels.
KSGRect inkBounds(MarkupSurface& s) {
    const std::vector<uint8_t>& px = s.pixels();
    // The limits start reversed so that the first inked pixel sets all four. With no ink they stay
    // that way and the returned size is negative. The loops assume a surface of the default side,
    // 256.
    int x0 = 256, y0 = 256, x1 = -1, y1 = -1;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            if (px[(size_t(y) * 256 + x) * 4 + 3] > 100) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    // The last row and column are part of the ink, hence the + 1: columns 10 to 12 are 3 wide.
    return KSGRect{{double(x0), double(y0)}, {double(x1 - x0 + 1), double(y1 - y0 + 1)}};
}

std::shared_ptr<MUEllipse> labelled(double size) {
    // No stroke and no fill: only the label draws.
    MUAnnotationStyle style;
    style.setTextForStyleOfID("HH", MUAnnotationStyleIDText);
    style.setDoubleForStyleOfID(size, MUAnnotationStyleIDTextSize);
    style.setColorForStyleOfID(kRed, MUAnnotationStyleIDTextColor);
    return MUAnnotation::initWithRectStyle<MUEllipse>(KSGRect{{0, 0}, {256, 256}}, &style);
}

// Size 5 must match size 15 pixel for pixel, which shows the lower limit at work; 16 must differ,
// or equal pictures could just mean that the size is ignored.
TEST(MULabelRenderTest, ShapeLabelSizesAreKeptBetween15And300) {
    MarkupSurface five, fifteen, sixteen;
    five.draw(labelled(5));
    fifteen.draw(labelled(15));
    sixteen.draw(labelled(16));
    five.saveForLooking("label-5");
    EXPECT_EQ(five.pixels(), fifteen.pixels());
    EXPECT_NE(five.pixels(), sixteen.pixels());
    // Capital H at 15 points stands about 11 pixels high.
    KSGRect ink = inkBounds(five);
    EXPECT_GE(ink.size.height, 10);
    EXPECT_LE(ink.size.height, 16);
}

TEST(MULabelRenderTest, ArrowLabelsReadUprightAboveTheShaftBothWays) {
    // The label runs from the head base towards the tail: along +x for an
    // arrow pointing left, along -x (half a turn more) for one pointing
    // right; the drawer turns the latter by half a turn again.
    struct Case {
        KSGPoint from, to;
        double angle;
        const char* name;
    } cases[] = {{{200, 150}, {40, 150}, 0, "arrow-label-left"},
                 {{40, 150}, {200, 150}, M_PI, "arrow-label-right"}};
    for (const Case& c : cases) {
        auto arrow = arrowFrom(c.from, c.to, 5, 0);
        arrow->style()->setTextForStyleOfID("Gate", MUAnnotationStyleIDText);
        KSDrawTextGeoParameter g = arrow->geoParamForDrawingTextAtAnchorPoint();
        EXPECT_NEAR(g.angle, c.angle, 1e-9) << c.name;
        EXPECT_NEAR(g.offsetY, -7.5, 1e-9);
        // The label may use the shaft without the head: 160 long, less 28 * cos(0.4538) = 25.17,
        // leaves about 134.83.
        EXPECT_NEAR(g.maxWidth, 160 - 28 * std::cos(0.4537856055185257), 1e-9);
        MarkupSurface s;
        s.draw(arrow);
        s.saveForLooking(c.name);
        // Rows above the shaft's top edge hold the text; none well below it
        // except the head's barbs.
        int above = 0, below = 0;
        const std::vector<uint8_t>& px = s.pixels();
        // Columns 80 to 159 avoid both heads, which end at x 65.17 or begin at 174.83. The shaft
        // covers y 147.5 to 152.5, so the limits 145 and 155 keep its soft edges out of both
        // counts.
        for (int y = 0; y < 256; ++y)
            for (int x = 80; x < 160; ++x)
                if (px[(size_t(y) * 256 + x) * 4 + 3] > 100) {
                    if (y < 145)
                        ++above;
                    else if (y > 155)
                        ++below;
                }
        EXPECT_GT(above, 50) << c.name;
        EXPECT_EQ(below, 0) << c.name;
    }
}

// A hit-test drawing marks what can be touched, not what is seen: opacity 0.3 still gives alpha
// 255, and an ellipse without colours is solid inside while the corners of its bounds stay empty.
TEST(MUHitTestRenderTest, CoverageOfTextBoxesAreasAndLines) {
    MarkupSurface text;
    auto box = textBox(0.3);
    box->style()->setTextForStyleOfID("words", MUAnnotationStyleIDText);
    text.draw(box, true);
    EXPECT_EQ(text.at(51, 51).a, 255);
    EXPECT_EQ(text.at(149, 149).a, 255);
    EXPECT_EQ(text.at(48, 100).a, 0);

    MarkupSurface area;
    auto ellipse =
        MUAnnotation::initWithRectStyle<MUEllipse>(KSGRect{{50, 50}, {100, 100}}, nullptr);
    area.draw(ellipse, true);
    EXPECT_EQ(area.at(100, 100).a, 255);
    EXPECT_EQ(area.at(53, 53).a, 0);

    MarkupSurface line;
    auto polyline =
        MUAnnotation::initWithRectStyle<MUPolyline>(KSGRect{{20, 100}, {200, 0}}, nullptr);
    polyline->style()->setDoubleForStyleOfID(6, MUAnnotationStyleIDLineWidth);
    polyline->style()->setTextForStyleOfID("a long label", MUAnnotationStyleIDText);
    line.draw(polyline, true);
    EXPECT_EQ(line.at(120, 102).a, 255);
    // An ordinary drawing shows the border here; for a hit only the line's own width counts, 97 to
    // 103.
    EXPECT_EQ(line.at(120, 104.5).a, 0);
    // No label and no border: the same as the unlabelled line.
    polyline->style()->removeStyleOfID(MUAnnotationStyleIDText);
    MarkupSurface bare;
    bare.draw(polyline, true);
    // The first surface was drawn while the label was set, so equal pixels show that the label
    // adds nothing to the touchable area.
    EXPECT_EQ(line.pixels(), bare.pixels());
}

TEST(MUTextRenderTest, TextBoxDrawsItsTextWithAnOutline) {
    MUAnnotationStyle style;
    style.setTextForStyleOfID("Hi", MUAnnotationStyleIDText);
    auto text = MUAnnotation::initWithRectStyle<MUText>(KSGRect{{28, 28}, {200, 200}}, &style);
    MarkupSurface s;
    s.draw(text);
    s.saveForLooking("text-box");
    // The box runs from 28 to 228, so centred text has its middle near 128; the tolerance of 4
    // allows for uneven side bearings of the letters.
    KSGRect ink = inkBounds(s);
    // Centred in the box, white at size 50 with a dark outline.
    EXPECT_NEAR(ink.origin.x + ink.size.width / 2, 128, 4);
    EXPECT_GT(ink.size.height, 30);
}

} // namespace

namespace {

TEST(MUShapeRenderTest, HostileWidthsLeaveTheContextUsable) {
    // Widths from other people's data: none of them may stop the drawing of
    // the annotations after it on the same context.
    tervio::test::MarkupSurface s;
    // Each value serves as line width and as text size, so strokes and labels both meet negative,
    // zero and huge numbers. What these drawings look like is not checked.
    for (double width : {-5.0, 0.0, 1e30, -1e30}) {
        auto line =
            MUAnnotation::initWithRectStyle<MUPolyline>(KSGRect{{20, 20}, {50, 50}}, nullptr);
        line->style()->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
        line->style()->setDoubleForStyleOfID(width, MUAnnotationStyleIDTextSize);
        line->style()->setTextForStyleOfID("x", MUAnnotationStyleIDText);
        s.draw(line);
        s.draw(line, true);
        auto arrow = MUAnnotation::initWithRectStyle<MUArrow>(KSGRect{{20, 20}, {50, 50}}, nullptr);
        arrow->style()->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
        arrow->style()->setColorForStyleOfID(platform::Color{0, 0, 1, 1},
                                             MUAnnotationStyleIDFillColor);
        s.draw(arrow);
    }
    // Wipes whatever the loop left, so the pixels below can only come from the box. The context
    // stays the same one, since a state left behind in it is what this test looks for.
    s.context()->clearRect(platform::Rect{0, 0, 256, 256});
    auto box = MUAnnotation::initWithRectStyle<MUBox>(KSGRect{{100, 100}, {50, 50}}, nullptr);
    box->style()->setColorForStyleOfID(platform::Color{1, 0, 0, 1}, MUAnnotationStyleIDFillColor);
    s.draw(box);
    // The first sampling on this surface, so the copy is taken after the box is drawn. Sampling
    // inside the loop would have kept an earlier picture.
    EXPECT_EQ(s.at(120, 120).r, 255);
    EXPECT_EQ(s.at(120, 120).a, 255);
}

} // namespace
