/*
 * Checks the dash patterns, the path builder and the final pixels of drawn lines and polygons.
 * Line owns the test points, values and part starts and lends them out as a geometry; strokeStyle
 * gives a style to vary, and draw renders both on a fresh canvas, so one drawing cannot colour the
 * next. Path tests compare path elements, while drawing tests probe pixels whose colour follows
 * from the line's position and width. With the common bounds and rect one map point is one pixel,
 * so expected positions can be worked out by plain arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "PolyShapeTestSupport.h"
#include "model/draw/TRPolyShapeDrawing.h"

using namespace polyshape_test;
using platform::Path;
using platform::Point;

namespace {

// Map points equal drawing units: bounds and drawing rect are the canvas.
const TRMapRect kBounds{{0, 0}, {256, 256}};
const platform::Rect kRect{0, 0, 256, 256};

// The last argument is the alpha on a scale where 100 is opaque: strokes in these colours come out
// with a pixel alpha of 255.
constexpr KSColor kRed = KSColorMake(255, 0, 0, 100);
constexpr KSColor kBlack = KSColorMake(0, 0, 0, 100);
constexpr KSColor kYellow = KSColorMake(255, 255, 0, 100);
constexpr KSColor kGreen = KSColorMake(0, 255, 0, 100);

// Owns the arrays that a geometry points into. Leave values empty for a line without values and
// starts empty for a line in a single part.
struct Line {
    std::vector<TRMapPoint> points;
    std::vector<float> values;
    std::vector<uint32_t> starts;

    // The result borrows the vectors' storage, so it holds only while this Line lives and its
    // vectors are not resized or reassigned. Empty values and starts are handed over as null.
    // Non-empty values need one entry per point, because no count of their own is passed along.
    TRPolyShapeGeometry geometry(bool closed = false) const {
        TRPolyShapeGeometry g;
        g.closed = closed;
        g.bounds = kBounds;
        g.points = points.data();
        g.values = values.empty() ? nullptr : values.data();
        g.count = points.size();
        g.partCount = uint32_t(starts.size());
        g.partStarts = starts.empty() ? nullptr : starts.data();
        return g;
    }
};

// Runs from x 20 to x 236 at y 128: 216 units long, with 20 units free before it and after it.
Line horizontalLine() {
    return Line{{{20, 128}, {236, 128}}, {}, {}};
}

// Leaves the other fields at their defaults, so a test turns on just the features it is about.
TRPolyShapeStyle strokeStyle(KSColor color, double width) {
    TRPolyShapeStyle s;
    s.width = width;
    s.strokeColor = color;
    return s;
}

// The answer of the drawing call goes to drawn if the caller passes one; the pixels are read back
// whatever the answer was. A temporary Line in the caller's argument lives until this call has
// returned, so the pointers borrowed from it hold long enough.
Pixels draw(const TRPolyShapeGeometry& g, const TRPolyShapeStyle& s, bool* drawn = nullptr) {
    auto canvas = makeCanvas();
    bool result = TRDrawPolyShapeInContext(canvas.get(), g, s, nullptr, kRect);
    if (drawn)
        *drawn = result;
    return pixelsOf(*canvas);
}

// Drops the coordinates, for tests about the order of moves, lines and closes.
std::vector<Path::ElementType> typesOf(const Path& path) {
    std::vector<Path::ElementType> types;
    for (const Path::Element& e : path.elements())
        types.push_back(e.type);
    return types;
}

} // namespace

// ---- Dash patterns ----

TEST(TRLineDashPattern, UnitLengthIsKeptBetweenFourAndTwelveZoomFactors) {
    // The unit is 2.5 times the width, held between 4 and 12 times the zoom factor. Width 3 gives
    // 7.5 at zoom 1, but at zoom 2 the lower bound of 8 takes over; width 100 at zoom 0.5 would
    // give 250 and is cut to 6.
    struct Case {
        double width, zoomFactor, d;
    } cases[] = {{1, 1, 4}, {10, 1, 12}, {3, 1, 7.5}, {3, 2, 8}, {0, 1, 4}, {100, 0.5, 6}};
    for (const Case& c : cases) {
        TRLineDash dash = TRLineDashPattern(TRLineDashStyleDash, c.width, c.zoomFactor);
        EXPECT_DOUBLE_EQ(dash.lengths[0], c.d) << c.width << " at " << c.zoomFactor;
    }
}

TEST(TRLineDashPattern, StylesGiveDotDashDotsOrDashes) {
    // Width 3 at zoom 1 makes the unit 7.5. A dash of length 0 is a dot, which shows only with
    // round or square caps. Style 5 gets the same dashes as style 0.
    struct Case {
        TRLineDashStyle style;
        std::vector<double> lengths;
    } cases[] = {{2, {0, 7.5, 7.5, 7.5}}, {1, {0, 7.5}}, {0, {7.5, 7.5}}, {5, {7.5, 7.5}}};
    for (const Case& c : cases) {
        TRLineDash dash = TRLineDashPattern(c.style, 3, 1);
        EXPECT_EQ(dash.phase, 0);
        // A wrong count ends the test here, before the loop compares lengths that the pattern does
        // not have.
        ASSERT_EQ(dash.count, int64_t(c.lengths.size())) << int(c.style);
        for (size_t i = 0; i < c.lengths.size(); ++i)
            EXPECT_DOUBLE_EQ(dash.lengths[i], c.lengths[i]) << int(c.style) << " " << i;
    }
}

// ---- The path builder ----

TEST(TRCreatePathForMapPoints, FewerThanTwoPointsGiveNoPath) {
    TRMapPoint p{1, 1};
    EXPECT_EQ(TRCreatePathForMapPoints(&p, 1, 0, nullptr, false, false, false, kBounds, kRect, 1),
              nullptr);
    // A null array gives no path even with a count of 5, so the pointer matters besides the count.
    EXPECT_EQ(
        TRCreatePathForMapPoints(nullptr, 5, 0, nullptr, false, false, false, kBounds, kRect, 1),
        nullptr);
}

TEST(TRCreatePathForMapPoints, MergesNearPointsKeepsLastAndSkipsInvalid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // With a spacing of 5 the points at 1 and 2 are dropped as too near 0, the NaN point is left
    // out, 10 is far enough away, and 11 is dropped as too near 10.
    std::vector<TRMapPoint> points{{0, 0}, {1, 0}, {2, 0}, {nan, 5}, {10, 0}, {11, 0}, {12, 0}};
    auto path = TRCreatePathForMapPoints(points.data(), points.size(), 0, nullptr, false, false,
                                         false, kBounds, kRect, 5);
    ASSERT_NE(path, nullptr);
    const auto& e = path->elements();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].points[0], (Point{0, 0}));
    EXPECT_EQ(e[1].points[0], (Point{10, 0}));
    EXPECT_EQ(e[2].points[0], (Point{12, 0})); // the last point is always kept

    // A negative spacing keeps only the points that must stay.
    path = TRCreatePathForMapPoints(points.data(), points.size(), 0, nullptr, false, false, false,
                                    kBounds, kRect, -1);
    ASSERT_EQ(path->elements().size(), 2u);
}

TEST(TRCreatePathForMapPoints, PartsStartSubpathsAndClosedRingsClose) {
    // Two parts share one array: points 0 to 2 and points 3 to 5. The starts are indexes into that
    // array and include the 0 of the first part. Each ring gets a Close of its own instead of a
    // repeated first point.
    std::vector<TRMapPoint> points{{0, 0}, {100, 0}, {100, 100}, {40, 40}, {60, 40}, {60, 60}};
    std::vector<uint32_t> starts{0, 3};
    auto path = TRCreatePathForMapPoints(points.data(), points.size(), 2, starts.data(), false,
                                         false, true, kBounds, kRect, 1);
    using T = Path::ElementType;
    EXPECT_EQ(typesOf(*path), (std::vector<T>{T::MoveTo, T::LineTo, T::LineTo, T::Close, T::MoveTo,
                                              T::LineTo, T::LineTo, T::Close}));
    // The point before a part start is kept however near it lies.
    path = TRCreatePathForMapPoints(points.data(), points.size(), 2, starts.data(), false, false,
                                    false, kBounds, kRect, 1000);
    // A spacing of 1000 drops the middle point of each part, but the two ends stay, so each part
    // is still a move and a line.
    EXPECT_EQ(typesOf(*path), (std::vector<T>{T::MoveTo, T::LineTo, T::MoveTo, T::LineTo}));
}

TEST(TRCreatePathForMapPoints, NearestModeCrossesTheSeamTheShortWay) {
    const double W = TRMapWorldLength;
    // Bounds across the seam: from W - 100 for 200 map points.
    TRMapRect bounds{{W - 100, 0}, {200, 100}};
    // One map point is one unit here too. A point lands at x - (W - 100), so W - 50 lands at 50.
    // The second point would land at 150 - W; taken one world length further it lands at 150, just
    // across the seam.
    platform::Rect rect{0, 0, 200, 100};
    std::vector<TRMapPoint> points{{W - 50, 50}, {50, 50}};
    auto path =
        TRCreatePathForMapPoints(points.data(), 2, 0, nullptr, true, false, false, bounds, rect, 1);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->elements()[0].points[0], (Point{50, 50}));
    EXPECT_EQ(path->elements()[1].points[0], (Point{150, 50}));
    // Without it the second point lies a world away.
    path = TRCreatePathForMapPoints(points.data(), 2, 0, nullptr, false, false, false, bounds, rect,
                                    1);
    // Unshifted, x is 150 - W, so this bound relies on a world length above 1000150.
    EXPECT_LT(path->elements()[1].points[0].x, -1e6);
}

TEST(TRCreatePathForMapPoints, WrapAtEdgesContinuesOnTheOtherSide) {
    // The line crosses the right edge at 256. The second pair of elements repeats it one width
    // further left, from -56 to 44, so the piece beyond the edge shows up at the left.
    std::vector<TRMapPoint> points{{200, 50}, {300, 50}};
    auto path = TRCreatePathForMapPoints(points.data(), 2, 0, nullptr, false, true, false, kBounds,
                                         kRect, 1);
    const auto& e = path->elements();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[2].type, Path::ElementType::MoveTo);
    EXPECT_EQ(e[2].points[0], (Point{200 - 256, 50}));
    EXPECT_EQ(e[3].points[0], (Point{300 - 256, 50}));
}

// ---- Drawing ----

TEST(TRDrawPolyShapeInContext, NothingToDrawAnswersNo) {
    Line one{{{10, 10}}, {}, {}};
    // Starts as true, so the false expected below has to come from the drawing call.
    bool drawn = true;
    EXPECT_TRUE(draw(one.geometry(), strokeStyle(kRed, 4), &drawn).isBlank());
    EXPECT_FALSE(drawn);

    // A polygon whose fill has alpha 0 and whose stroke width is 0.
    Line square{{{20, 20}, {236, 20}, {236, 236}, {20, 236}}, {}, {}};
    TRPolyShapeStyle s = strokeStyle(kRed, 0);
    s.fillColor = KSColorMake(0, 255, 0, 0);
    EXPECT_TRUE(draw(square.geometry(true), s, &drawn).isBlank());
    EXPECT_FALSE(drawn);

    // A line has no fill; a line without stroke colour draws nothing.
    s = strokeStyle(KSColorNone, 4);
    s.fillColor = kGreen;
    EXPECT_TRUE(draw(horizontalLine().geometry(), s, &drawn).isBlank());
    EXPECT_FALSE(drawn);
}

TEST(TRDrawPolyShapeInContext, PlainStrokeInItsColour) {
    bool drawn = false;
    // A width of 6 about y 128 covers 125 to 131: row 128 is inside and row 140 well clear.
    Pixels px = draw(horizontalLine().geometry(), strokeStyle(kRed, 6), &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(near(px.at(128, 128), {255, 0, 0, 255}));
    EXPECT_TRUE(near(px.at(128, 140), {0, 0, 0, 0}));
}

TEST(TRDrawPolyShapeInContext, HaloIsLightUnderDarkLinesAndDarkUnderLightOnes) {
    struct Case {
        KSColor stroke;
        RGBA halo;
    } cases[] = {{kBlack, {240, 240, 240, 128}},
                 {KSColorNone, {240, 240, 240, 128}}, // a gradient line without colour
                 {kYellow, {20, 20, 20, 128}}};
    for (const Case& c : cases) {
        Line line = horizontalLine();
        TRPolyShapeStyle s = strokeStyle(c.stroke, 9);
        s.halo = true;
        // Without a stroke colour the line needs a gradient with valid values; otherwise nothing
        // would be left to stroke it with.
        if (KSColorIsNone(c.stroke)) {
            s.gradient = TRPolyShapeGradientFixed;
            line.values = {0, 1000};
        }
        // The halo spans 122 to 134, so rows 122 and 133 hold halo alone. Row 123 would mix halo
        // and line, and row 136 lies beyond both.
        Pixels px = draw(line.geometry(), s);
        // The line covers 123.5..132.5, the halo reaches 6 from the centre.
        EXPECT_TRUE(near(px.at(128, 133), c.halo)) << std::hex << c.stroke;
        EXPECT_TRUE(near(px.at(128, 122), c.halo)) << std::hex << c.stroke;
        EXPECT_EQ(px.at(128, 136)[3], 0);
    }
}

TEST(TRDrawPolyShapeInContext, DashedLinesAndPolygonsGetNoDecorations) {
    Line line = horizontalLine();
    line.values = {0, 500};
    TRPolyShapeStyle plain = strokeStyle(kRed, 9);
    plain.dashed = true;
    plain.dashCount = 2;
    // 20 on and 20 off from x 20: a dash covers 20 to 40 and a gap 40 to 60. So x 30 is painted
    // and x 50 is blank, even if caps added half the width, 4.5, at both sides of the gap.
    plain.dashLengths[0] = plain.dashLengths[1] = 20;
    TRPolyShapeStyle decorated = plain;
    decorated.halo = decorated.arrows = true;
    decorated.gradient = TRPolyShapeGradientRelative;
    Pixels a = draw(line.geometry(), plain), b = draw(line.geometry(), decorated);
    // Equal bytes show that halo, arrows and gradient change nothing on the whole canvas, not just
    // at a few probed pixels.
    EXPECT_EQ(a.bytes(), b.bytes());
    // The dashes leave gaps.
    EXPECT_TRUE(near(a.at(30, 128), {255, 0, 0, 255}));
    EXPECT_EQ(a.at(50, 128)[3], 0);

    // Each corner has a valid value, so the gradient is left out because the shape is closed and
    // not for want of values.
    Line square{{{20, 20}, {236, 20}, {236, 236}, {20, 236}}, {}, {}};
    square.values = {0, 10, 20, 30};
    plain = strokeStyle(kRed, 9);
    plain.fillColor = kGreen;
    decorated = plain;
    decorated.halo = decorated.arrows = true;
    decorated.gradient = TRPolyShapeGradientFixed;
    EXPECT_EQ(draw(square.geometry(true), plain).bytes(),
              draw(square.geometry(true), decorated).bytes());
}

TEST(TRDrawPolyShapeInContext, GradientWithoutValidValuesFallsBackToTheStrokeColour) {
    Line line = horizontalLine();
    // This constant marks a point without a value. With both points unset there is no range to
    // spread the colours over.
    line.values = {TRCoordinateAltitudeNone, TRCoordinateAltitudeNone};
    TRPolyShapeStyle s = strokeStyle(kRed, 6);
    s.gradient = TRPolyShapeGradientRelative;
    EXPECT_TRUE(near(draw(line.geometry(), s).at(128, 128), {255, 0, 0, 255}));

    // With values the colours run along the spectrum instead.
    line.values = {0, 100};
    Pixels px = draw(line.geometry(), s);
    // Probes 4 pixels in from either end, where the colour is still close to the end of the
    // spectrum: blue for the lowest value and red for the highest. Index 0 is red and index 2 is
    // blue.
    RGBA start = px.at(24, 128), end = px.at(232, 128);
    EXPECT_EQ(start[3], 255);
    EXPECT_GT(start[2], start[0]); // blue end
    EXPECT_GT(end[0], end[2]);     // red end
    EXPECT_NE(start, end);
}

TEST(TRDrawPolyShapeInContext, PolygonHoleStaysUnfilled) {
    // The second part, from point 4 on, is the hole. Both rings run the same way round, so a fill
    // by non-zero winding would paint the hole as well; the blank pixel at 128, 128 depends on a
    // rule such as even-odd.
    Line ring{{{20, 20},
               {236, 20},
               {236, 236},
               {20, 236},
               {100, 100},
               {156, 100},
               {156, 156},
               {100, 156}},
              {},
              {0, 4}};
    // The stroke is off, so the true answer below comes from the fill alone.
    TRPolyShapeStyle s = strokeStyle(KSColorNone, 0);
    s.fillColor = kGreen;
    bool drawn = false;
    Pixels px = draw(ring.geometry(true), s, &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_TRUE(near(px.at(50, 50), {0, 255, 0, 255}));
    EXPECT_EQ(px.at(128, 128)[3], 0);
}

TEST(TRDrawPolyShapeInContext, ArrowsAlongTheLine) {
    Line line = horizontalLine();
    TRPolyShapeStyle s = strokeStyle(kRed, 20);
    Pixels plain = draw(line.geometry(), s);
    s.arrows = true;
    Pixels arrows = draw(line.geometry(), s);
    EXPECT_NE(plain.bytes(), arrows.bytes());
    // Light chevrons over a dark-enough red; the first one sits one width
    // in: its tip at 20 + 20 + 2, its arms back to 20 + 20 - 10.
    RGBA onChevron = arrows.at(39, 128);
    // Pure red has no green, so a green above 100 shows the light chevron at this pixel.
    EXPECT_GT(onChevron[1], 100) << onChevron[0] << "," << onChevron[1] << "," << onChevron[2];
    EXPECT_EQ(plain.at(39, 128), (RGBA{255, 0, 0, 255}));
}

TEST(TRDrawPolyShapeInContext, LineEndMarkersOnlyOnLongEnoughLines) {
    Line line = horizontalLine();
    TRPolyShapeStyle s = strokeStyle(kBlack, 4);
    s.lineEnds = true;
    s.endRadius = 10;
    Pixels px = draw(line.geometry(), s);
    // End: a black disc of radius 8 with a white centre of radius 4.
    EXPECT_TRUE(near(px.at(236, 128), {255, 255, 255, 255}));
    // x 242 is 6 from the centre at 236: outside the white centre of 4 and inside the disc of 8.
    EXPECT_TRUE(near(px.at(242, 128), {0, 0, 0, 255}));
    // Start: a white disc ringed in black round the arrow glyph.
    EXPECT_TRUE(near(px.at(20, 120), {255, 255, 255, 255}));
    // 9 below the centre lies on the ring. The tolerance of 60 lets a partly covered edge pixel
    // pass.
    EXPECT_TRUE(near(px.at(20, 137), {0, 0, 0, 255}, 60));

    // Shorter than twice the width: no markers, only the stroke.
    Line tiny{{{128, 128}, {129, 128}}, {}, {}};
    // The length of 1 is below 8, twice the width of 4. Bounds and rect of 2 by 2 keep the scale
    // at 1, and as draw passes kRect, the canvas is made by hand here.
    TRPolyShapeGeometry g = tiny.geometry();
    platform::Rect small{127, 127, 2, 2};
    g.bounds = {{127, 127}, {2, 2}};
    auto canvas = makeCanvas();
    EXPECT_TRUE(TRDrawPolyShapeInContext(canvas.get(), g, s, nullptr, small));
    // A start marker at 128, 128 would cover this pixel, as it does 8 above the start in the first
    // drawing. The stroke, 4 wide, does not reach it.
    EXPECT_EQ(pixelsOf(*canvas).at(128, 120)[3], 0);
}

TEST(TRDrawLineMarkers, ZeroRadiusDrawsNothing) {
    auto canvas = makeCanvas();
    // A radius of zero and a negative one are both refused: the call answers false and leaves the
    // canvas untouched.
    EXPECT_FALSE(TRDrawLineStartMarker(canvas.get(), kRed, {10, 10}, 0, 0));
    EXPECT_FALSE(TRDrawLineEndMarker(canvas.get(), kRed, {10, 10}, -1));
    EXPECT_TRUE(pixelsOf(*canvas).isBlank());
    // A light colour gets a lighter centre of its own hue, not white.
    EXPECT_TRUE(TRDrawLineEndMarker(canvas.get(), kYellow, {128, 128}, 20));
    RGBA centre = pixelsOf(*canvas).at(128, 128);
    EXPECT_EQ(centre[3], 255);
    EXPECT_LT(centre[0], 100);
}
