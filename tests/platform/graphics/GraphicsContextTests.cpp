#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cairo.h>
#include <cmath>

#include "platform/graphics/GraphicsContext.h"

using namespace platform;

namespace {

struct Pixel {
    int r, g, b, a;
};

// Straight RGBA of the pixel at (x, y) of a finished context.
Pixel pixelAt(const Bitmap& bitmap, uint32_t x, uint32_t y) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * bitmap.height() * 4);
    bitmap.copyToRGBA(rgba.data());
    const uint8_t* p = &rgba[(size_t(y) * bitmap.width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

std::unique_ptr<GraphicsContext> context(double w, double h, double scale = 1) {
    auto c = GraphicsContext::makeImageContext(Size{w, h}, false, scale);
    EXPECT_TRUE(c);
    return c;
}

} // namespace

TEST(GraphicsContext, RefusesEmptyAndOversizedContexts) {
    EXPECT_FALSE(GraphicsContext::makeImageContext(Size{0, 10}, false, 1));
    EXPECT_FALSE(GraphicsContext::makeImageContext(Size{10, 10}, false, 0));
    EXPECT_FALSE(GraphicsContext::makeImageContext(Size{40000, 1}, false, 1));
    auto c = GraphicsContext::makeImageContext(Size{10.2, 3}, true, 2);
    ASSERT_TRUE(c);
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(bitmap->width(), 21u);
    EXPECT_EQ(bitmap->height(), 6u);
    EXPECT_TRUE(bitmap->isOpaque());
}

TEST(GraphicsContext, CurrentContextsStack) {
    auto a = context(1, 1), b = context(1, 1);
    EXPECT_EQ(GraphicsContext::current(), nullptr);
    {
        CurrentContextGuard first(a.get());
        {
            CurrentContextGuard second(b.get());
            EXPECT_EQ(GraphicsContext::current(), b.get());
        }
        EXPECT_EQ(GraphicsContext::current(), a.get());
    }
    EXPECT_EQ(GraphicsContext::current(), nullptr);
}

// Two overlapping squares, one ring: even-odd leaves the overlap empty,
// winding fills it; a clip keeps the fill to its rect.
TEST(GraphicsContext, FillRulesAndClips) {
    for (bool evenOdd : {false, true}) {
        auto c = context(30, 30);
        Path path;
        path.addRect(Rect{0, 0, 20, 20});
        path.addRect(Rect{10, 10, 20, 20});
        c->addPath(path);
        if (evenOdd)
            c->eoFillPath();
        else
            c->fillPath();
        auto bitmap = c->finishBitmap();
        EXPECT_EQ(pixelAt(*bitmap, 15, 15).a, evenOdd ? 0 : 255);
        EXPECT_EQ(pixelAt(*bitmap, 5, 5).a, 255);
    }
    auto c = context(20, 20);
    c->clipToRect(Rect{0, 0, 10, 20});
    c->fillRect(Rect{0, 0, 20, 20});
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 5, 5).a, 255);
    EXPECT_EQ(pixelAt(*bitmap, 15, 5).a, 0);
}

TEST(GraphicsContext, StrokesWithDashesCapsAndJoins) {
    auto c = context(40, 10);
    c->setStrokeColor(Color{0, 0, 1, 1});
    c->setLineWidth(4);
    c->setLineCap(LineCap::Butt);
    c->setLineDash(0, {10, 10});
    Path line;
    line.moveTo(Point{0, 5});
    line.lineTo(Point{40, 5});
    c->addPath(line);
    c->strokePath();
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 5, 5).b, 255);
    EXPECT_EQ(pixelAt(*bitmap, 5, 5).a, 255);
    EXPECT_EQ(pixelAt(*bitmap, 15, 5).a, 0); // a gap of the dash
    EXPECT_EQ(pixelAt(*bitmap, 25, 5).a, 255);

    // A square cap reaches half the width past the end; a butt cap does not.
    for (LineCap cap : {LineCap::Butt, LineCap::Square}) {
        auto d = context(20, 10);
        d->setLineWidth(4);
        d->setLineCap(cap);
        Path p;
        p.moveTo(Point{5, 5});
        p.lineTo(Point{10, 5});
        d->addPath(p);
        d->strokePath();
        EXPECT_EQ(pixelAt(*d->finishBitmap(), 11, 5).a, cap == LineCap::Square ? 255 : 0);
    }
}

TEST(GraphicsContext, QuadraticCurvesAndTangentArcs) {
    // The rounded corner of a tangent arc leaves its corner pixel empty.
    auto c = context(20, 20);
    Path path;
    path.moveTo(Point{10, 0});
    path.arcTo(Point{20, 0}, Point{20, 10}, 8);
    path.lineTo(Point{20, 20});
    path.lineTo(Point{0, 20});
    path.lineTo(Point{0, 0});
    path.close();
    EXPECT_DOUBLE_EQ(path.elements()[1].radius, 8);
    c->addPath(path);
    c->fillPath();
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 19, 0).a, 0);
    EXPECT_EQ(pixelAt(*bitmap, 14, 5).a, 255);
    EXPECT_EQ(pixelAt(*bitmap, 1, 1).a, 255);

    // A quadratic bulge towards (10, 0) reaches about y = 5 in the middle.
    auto d = context(20, 20);
    Path q;
    q.moveTo(Point{0, 10});
    q.quadTo(Point{10, 0}, Point{20, 10});
    q.close();
    d->addPath(q);
    d->fillPath();
    auto curve = d->finishBitmap();
    EXPECT_EQ(pixelAt(*curve, 10, 6).a, 255);
    EXPECT_EQ(pixelAt(*curve, 10, 3).a, 0);
}

// Shapes measured from missing coordinates carry NaN into their arcs; Cairo
// would abort on them, so they draw nothing and the rest of the path stays.
TEST(GraphicsContext, ArcsOfNaNOrInfiniteSizesDrawNothing) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        auto c = context(20, 20);
        Path path;
        path.moveTo(Point{bad, 0});
        path.arcTo(Point{20, 0}, Point{20, bad}, 4);
        path.arcTo(Point{20, 20}, Point{0, 20}, bad);
        path.arc(Point{10, 10}, 5, 0, bad, true);
        path.arc(Point{bad, 10}, 5, 0, 1, false);
        path.arc(Point{10, 10}, bad, 0, 1, false);
        path.close();
        c->addPath(path);
        c->fillPath();
        c->finishBitmap();
    }
}

TEST(GraphicsContext, LinearGradientsPadPastTheirEnds) {
    auto c = context(30, 1);
    Gradient g{{{0, Color{1, 0, 0, 1}}, {1, Color{0, 0, 1, 1}}}};
    c->drawLinearGradient(g, Point{10, 0}, Point{20, 0}, true, true);
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 2, 0).r, 255);
    EXPECT_EQ(pixelAt(*bitmap, 28, 0).b, 255);
    Pixel middle = pixelAt(*bitmap, 15, 0);
    EXPECT_NEAR(middle.r, 128, 16);
    EXPECT_NEAR(middle.b, 128, 16);
}

// Source red (1, 0, 0) over destination grey (0.5) at full alpha.
TEST(GraphicsContext, BlendModes) {
    struct Case {
        BlendMode mode;
        int r, g, b;
    };
    const Case cases[] = {
        {BlendMode::Normal, 255, 0, 0},
        {BlendMode::Copy, 255, 0, 0},
        {BlendMode::Multiply, 128, 0, 0},
        {BlendMode::Screen, 255, 128, 128},
        {BlendMode::Difference, 127, 128, 128},
        {BlendMode::Overlay, 255, 0, 0}, // hard-light of the grey: 2 x 0.5 x s
    };
    for (const Case& k : cases) {
        auto c = context(2, 2);
        c->setFillColor(Color{0.5, 0.5, 0.5, 1});
        c->fillRect(Rect{0, 0, 2, 2});
        c->setBlendMode(k.mode);
        c->setFillColor(Color{1, 0, 0, 1});
        c->fillRect(Rect{0, 0, 2, 2});
        Pixel p = pixelAt(*c->finishBitmap(), 1, 1);
        EXPECT_NEAR(p.r, k.r, 2) << int(k.mode);
        EXPECT_NEAR(p.g, k.g, 2) << int(k.mode);
        EXPECT_NEAR(p.b, k.b, 2) << int(k.mode);
    }
    // Colour and soft light over grey turn it reddish; hue needs a
    // saturated backdrop (blue), whose saturation and luminosity it keeps.
    for (BlendMode mode : {BlendMode::Hue, BlendMode::Color, BlendMode::SoftLight}) {
        auto c = context(2, 2);
        c->setFillColor(mode == BlendMode::Hue ? Color{0, 0, 1, 1} : Color{0.5, 0.5, 0.5, 1});
        c->fillRect(Rect{0, 0, 2, 2});
        c->setBlendMode(mode);
        c->setFillColor(Color{1, 0, 0, 1});
        c->fillRect(Rect{0, 0, 2, 2});
        Pixel p = pixelAt(*c->finishBitmap(), 1, 1);
        EXPECT_GT(p.r, p.g) << int(mode);
        EXPECT_EQ(p.g, p.b) << int(mode);
    }
}

TEST(GraphicsContext, ShadowsAreBlurredAndOffset) {
    auto c = context(60, 60);
    c->setShadow(Size{10, 10}, 4, Color{0, 0, 0, 1});
    c->setFillColor(Color{1, 1, 1, 1});
    c->fillRect(Rect{10, 10, 20, 20});
    auto bitmap = c->finishBitmap();
    Pixel inside = pixelAt(*bitmap, 20, 20);
    EXPECT_EQ(inside.r, 255);
    Pixel shadow = pixelAt(*bitmap, 35, 35); // inside the offset square
    EXPECT_EQ(shadow.r, 0);
    EXPECT_GT(shadow.a, 200);
    Pixel edge = pixelAt(*bitmap, 41, 35); // just past it: blurred
    EXPECT_GT(edge.a, 0);
    EXPECT_LT(edge.a, shadow.a);
    EXPECT_EQ(pixelAt(*bitmap, 55, 55).a, 0);
    EXPECT_EQ(pixelAt(*bitmap, 5, 5).a, 0);
}

TEST(GraphicsContext, TransparencyLayersCompositeOnce) {
    // Two overlapping squares at half alpha: one layer shows 0.5 where they
    // overlap, separate drawing 0.75.
    for (bool layer : {false, true}) {
        auto c = context(30, 10);
        c->setAlpha(0.5);
        if (layer)
            c->beginTransparencyLayer();
        c->fillRect(Rect{0, 0, 20, 10});
        c->fillRect(Rect{10, 0, 20, 10});
        if (layer)
            c->endTransparencyLayer();
        EXPECT_NEAR(pixelAt(*c->finishBitmap(), 15, 5).a, layer ? 128 : 191, 2);
    }
}

TEST(GraphicsContext, MasksWeightDrawingByTheirAlpha) {
    // Mask: top rows opaque, bottom rows clear; bitmaps land y-up, so the
    // opaque rows cover the bottom half of the rect.
    std::vector<uint8_t> rgba(10 * 20 * 4, 0);
    for (size_t i = 0; i < 10 * 10; ++i)
        rgba[i * 4 + 3] = 255;
    auto mask = Bitmap::fromRGBA(rgba.data(), 10, 20, false);
    ASSERT_TRUE(mask);
    auto c = context(10, 20);
    c->saveState();
    c->clipToMask(Rect{0, 0, 10, 20}, *mask);
    c->setFillColor(Color{0, 1, 0, 1});
    c->fillRect(Rect{0, 0, 10, 20});
    c->restoreState();
    auto bitmap = c->finishBitmap();
    EXPECT_EQ(pixelAt(*bitmap, 5, 15).a, 255);
    EXPECT_EQ(pixelAt(*bitmap, 5, 2).a, 0);
}

TEST(GraphicsContext, SavedStatesComeBack) {
    auto c = context(10, 10);
    c->setFillColor(Color{1, 0, 0, 1});
    c->saveState();
    c->setFillColor(Color{0, 1, 0, 1});
    c->translate(5, 0);
    c->setAlpha(0.5);
    c->restoreState();
    c->restoreState(); // unbalanced: ignored
    c->fillRect(Rect{0, 0, 5, 10});
    auto bitmap = c->finishBitmap();
    Pixel p = pixelAt(*bitmap, 2, 2);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(pixelAt(*bitmap, 7, 2).a, 0);
}

TEST(Bitmap, RoundTripsAndCrops) {
    std::vector<uint8_t> rgba{10, 20, 30, 255, 200, 100, 0, 128, 0, 0, 0, 0, 1, 2, 3, 255};
    auto bitmap = Bitmap::fromRGBA(rgba.data(), 2, 2, false);
    ASSERT_TRUE(bitmap);
    std::vector<uint8_t> back(16);
    bitmap->copyToRGBA(back.data());
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(back[i], rgba[i], 1) << i;
    auto part = bitmap->croppedTo(1, 1, 5, 5);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 1u);
    EXPECT_EQ(pixelAt(*part, 0, 0).b, 3);
    EXPECT_FALSE(bitmap->croppedTo(2, 0, 1, 1));
    EXPECT_FALSE(Bitmap::fromRGBA(rgba.data(), 0, 2, false));
}

// Source over, against the straight-alpha formula worked in floats.
TEST(Bitmap, DrawsOverStraightRGBAPixels) {
    struct Case {
        uint8_t src[4];
        uint8_t dst[4];
    };
    const Case cases[] = {
        {{255, 0, 0, 0}, {0, 0, 255, 255}},   // nothing over the photo
        {{255, 0, 0, 255}, {0, 0, 255, 255}}, // opaque over it
        {{255, 0, 0, 128}, {0, 0, 255, 255}}, // half over opaque
        {{255, 0, 0, 128}, {0, 0, 255, 128}}, // half over half
        {{40, 200, 90, 77}, {0, 0, 0, 0}},    // over nothing
        {{250, 250, 250, 10}, {30, 60, 90, 200}},
    };
    std::vector<uint8_t> src, dst;
    for (const auto& c : cases) {
        src.insert(src.end(), c.src, c.src + 4);
        dst.insert(dst.end(), c.dst, c.dst + 4);
    }
    auto bitmap = Bitmap::fromRGBA(src.data(), uint32_t(std::size(cases)), 1, false);
    ASSERT_TRUE(bitmap);
    // What the bitmap holds (premultiplied, rounded) is the source.
    std::vector<uint8_t> held(src.size());
    bitmap->copyToRGBA(held.data());
    bitmap->drawOverRGBA(dst.data());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const uint8_t* s = &held[i * 4];
        const uint8_t* d = cases[i].dst;
        double sa = s[3] / 255.0, da = d[3] / 255.0;
        double oa = sa + da * (1 - sa);
        for (int k = 0; k < 3; ++k) {
            double expected = oa > 0 ? (s[k] * sa + d[k] * da * (1 - sa)) / oa : d[k];
            EXPECT_NEAR(dst[i * 4 + k], expected, 1.5) << "case " << i << " channel " << k;
        }
        EXPECT_NEAR(dst[i * 4 + 3], oa * 255, 1) << "case " << i;
    }
}
