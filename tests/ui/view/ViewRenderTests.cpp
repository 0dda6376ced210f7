/*
 * Builds small view trees in a 390 by 844 point window at scale 2, renders them and compares
 * single pixels of the picture with the colours worked out by hand. Views are placed in points and
 * pixels are read in bitmap coordinates, so a position in a check is twice its place in the
 * window. Most tests follow one path: set up the views, add them to the window, render through the
 * driver, read pixels. Drawn content, the window's image and the image of what lies above host
 * drawn views are also checked for reuse, by counting draws or comparing bitmap pointers.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/View.h"
#include "ui/ViewInternal.h"
#include "ui/Window.h"

using namespace platform;

namespace {

const Color kRenderRed{1, 0, 0, 1};

// Takes x and y in pixels, not points. The default tolerance of 2 leaves room for rounding when
// colours are blended, and a failed check is reported without ending the test.
void expectPixel(const Bitmap& bitmap, uint32_t x, uint32_t y, PixelRGBA expected,
                 const std::string& what, int tolerance = 2) {
    PixelRGBA p = pixelAt(bitmap, x, y);
    // EXPECT_NEAR compares as doubles, so a channel below the expected one gives a small
    // difference and doesn't wrap round as a byte would.
    EXPECT_NEAR(p.r, expected.r, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.g, expected.g, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.b, expected.b, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(p.a, expected.a, tolerance) << what << " at " << x << "," << y;
}

// Members are initialised in the order they are declared, so the window has to stay above the
// driver that is built from it. Each test gets a fresh pair, and no views carry over from one test
// to the next.
class ViewRenderTest : public ::testing::Test {
protected:
    std::shared_ptr<Window> window = Window::makeWindow(Size{390, 844}, 2);
    TestDriver driver{window};
};

TEST_F(ViewRenderTest, AWindowRendersAtItsScale) {
    auto bitmap = driver.render();
    // Without a bitmap the test must end here, since the checks below read through the pointer.
    ASSERT_TRUE(bitmap);
    // 390 points at scale 2 make 780 pixels, and 844 make 1688.
    EXPECT_EQ(bitmap->width(), 780u);
    EXPECT_EQ(bitmap->height(), 1688u);
}

// The square starts at pixel 200,200 and its radius of 10 points is 20 pixels, so the corner's arc
// is centred on 220,220. Pixel 203,203 lies about 23 pixels from that centre, outside the arc. At
// x 225 the arc has ended and the top edge is straight, so row 201 is already red.
TEST_F(ViewRenderTest, RoundedCornerIsClearAndInsideIsRed) {
    auto square = View::make(Rect{100, 100, 100, 100});
    square->setBackgroundColor(kRenderRed);
    square->setCornerRadius(10);
    window->addSubview(square);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    expectPixel(*bitmap, 201, 201, {0, 0, 0, 0}, "the very corner");
    expectPixel(*bitmap, 203, 203, {0, 0, 0, 0}, "inside the corner's curve");
    expectPixel(*bitmap, 300, 300, {255, 0, 0, 255}, "the middle");
    expectPixel(*bitmap, 225, 201, {255, 0, 0, 255}, "the top edge past the curve");
    expectPixel(*bitmap, 199, 300, {0, 0, 0, 0}, "left of the square");
}

// Red stays 255 because both colours have it in full; green and blue are half of white's 255, or
// 127.5, which the tolerance lets round either way.
TEST_F(ViewRenderTest, HalfAlphaRedOverWhite) {
    window->setBackgroundColor(Color::whiteColor());
    auto square = View::make(Rect{10, 10, 50, 50});
    square->setBackgroundColor(kRenderRed);
    square->setAlpha(0.5);
    window->addSubview(square);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    expectPixel(*bitmap, 60, 60, {255, 128, 128, 255}, "half red over white");
    expectPixel(*bitmap, 200, 200, {255, 255, 255, 255}, "white");
}

TEST_F(ViewRenderTest, AClippingParentCutsItsChildAndAHiddenViewLeavesNoPixel) {
    auto parent = View::make(Rect{0, 0, 100, 100});
    parent->setClipsToBounds(true);
    // Covers points 50 to 150 of a parent that ends at 100. Pixel 150 is point 75, inside both;
    // pixel 250 is point 125, inside the child but past the clip.
    auto child = View::make(Rect{50, 50, 100, 100});
    child->setBackgroundColor(kRenderRed);
    parent->addSubview(child);
    auto loose = View::make(Rect{0, 200, 100, 100});
    // The same overhang without clipping: pixel 250,650 is point 125,325, outside the 100 point
    // wide parent at y 200 but inside this child.
    auto overflow = View::make(Rect{50, 50, 100, 100});
    overflow->setBackgroundColor(kRenderRed);
    loose->addSubview(overflow);
    auto hidden = View::make(Rect{200, 0, 100, 100});
    hidden->setBackgroundColor(kRenderRed);
    hidden->setHidden(true);
    for (auto& v : {parent, loose, hidden})
        window->addSubview(v);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    expectPixel(*bitmap, 150, 150, {255, 0, 0, 255}, "inside the clip");
    expectPixel(*bitmap, 250, 250, {0, 0, 0, 0}, "cut by the clip");
    expectPixel(*bitmap, 250, 650, {255, 0, 0, 255}, "not clipped");
    // Samples every seventh pixel of the hidden view's area, x 400 to 600 and y 0 to 200. The
    // ASSERT stops at the first coloured one, so a failure doesn't print hundreds of lines.
    for (uint32_t y = 0; y < 200; y += 7)
        for (uint32_t x = 400; x < 600; x += 7)
            ASSERT_EQ(pixelAt(*bitmap, x, y).a, 0) << "hidden view pixel " << x << "," << y;
}

TEST_F(ViewRenderTest, BorderAndTransformAndSubviewOrder) {
    // The left border runs from pixel 20 to 24, so x 21 hits it. No background is set, which is
    // why the inside stays clear.
    auto framed = View::make(Rect{10, 10, 40, 40});
    framed->setBorderWidth(2);
    framed->setBorderColor(Color{0, 0, 1, 1});
    auto below = View::make(Rect{100, 10, 40, 40});
    below->setBackgroundColor(kRenderRed);
    // Overlaps the view before it from point 120 to 140; pixel 250 is point 125, where only the
    // order of the siblings decides the colour.
    auto above = View::make(Rect{120, 10, 40, 40});
    above->setBackgroundColor(Color{0, 1, 0, 1});
    auto scaled = View::make(Rect{200, 10, 20, 20});
    scaled->setBackgroundColor(kRenderRed);
    // Scaling is about the centre, 210,20, so the left edge moves from point 200 to 190. That is
    // pixel 380: 381 is red and 378 is clear.
    scaled->setTransform(affineTransformMakeScale(2, 2)); // frame (190, 0, 40, 40)
    for (auto& v : {framed, below, above, scaled})
        window->addSubview(v);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    expectPixel(*bitmap, 21, 40, {0, 0, 255, 255}, "border");
    expectPixel(*bitmap, 60, 60, {0, 0, 0, 0}, "inside the border");
    expectPixel(*bitmap, 250, 40, {0, 255, 0, 255}, "the later sibling on top");
    expectPixel(*bitmap, 381, 1, {255, 0, 0, 255}, "scaled view's corner");
    expectPixel(*bitmap, 378, 1, {0, 0, 0, 0}, "left of the scaled view");
    window->bringSubviewToFront(below.get());
    bitmap = driver.render();
    expectPixel(*bitmap, 250, 40, {255, 0, 0, 255}, "brought to the front");
}

// Fills only the top left quarter of the rect it is handed, so a stretched drawing can be told
// from one kept at its old size. The counter shows whether a render drew the view or reused its
// content.
class DiagonalView : public View {
public:
    int draws = 0;
    void drawRect(const Rect& rect) override {
        ++draws;
        GraphicsContext* context = GraphicsContext::current();
        context->setFillColor(Color{0, 0, 1, 1});
        context->fillRect(Rect{rect.x, rect.y, rect.width / 2, rect.height / 2});
    }
};

TEST_F(ViewRenderTest, DrawnContentIsCachedUntilItNeedsDisplay) {
    auto drawn = std::make_shared<DiagonalView>();
    drawn->setFrame(Rect{0, 0, 100, 100});
    window->addSubview(drawn);
    auto first = driver.render();
    ASSERT_TRUE(first);
    expectPixel(*first, 20, 20, {0, 0, 255, 255}, "drawn top left quarter");
    expectPixel(*first, 150, 150, {0, 0, 0, 0}, "undrawn quarter");
    EXPECT_EQ(drawn->draws, 1);
    // Something else changes: the drawn view comes from its cache.
    auto other = View::make(Rect{200, 200, 10, 10});
    other->setBackgroundColor(kRenderRed);
    window->addSubview(other);
    auto second = driver.render();
    // This compares the pointers, not the pixels: a changed tree gives a new bitmap object, an
    // unchanged one gives back the same object.
    EXPECT_NE(second, first);
    EXPECT_EQ(drawn->draws, 1);
    expectPixel(*second, 20, 20, {0, 0, 255, 255}, "cached content");
    // Nothing changes: the window answers its last image.
    EXPECT_EQ(driver.render(), second);
    drawn->setNeedsDisplay();
    driver.render();
    EXPECT_EQ(drawn->draws, 2);
    // A new size places the drawn content by the content mode: stretched
    // by default, at the top left corner, or drawn again for redraw.
    drawn->setFrame(Rect{0, 0, 200, 200});
    auto stretched = driver.render();
    EXPECT_EQ(drawn->draws, 2);
    // The quarter drawn at 100 points reached pixel 100. Stretched to 200 points it reaches pixel
    // 200, so 180 turns blue with no new draw.
    expectPixel(*stretched, 180, 180, {0, 0, 255, 255}, "stretched content");
    drawn->setContentMode(ViewContentMode::TopLeft);
    drawn->setFrame(Rect{0, 0, 100, 100});
    // No render comes between the two frame changes, so the single draw that follows is made at
    // 200 points and its blue quarter ends at pixel 200.
    drawn->setFrame(Rect{0, 0, 200, 200});
    auto placed = driver.render();
    EXPECT_EQ(drawn->draws, 3); // the mode change asked for a drawing
    drawn->setFrame(Rect{0, 0, 300, 300});
    placed = driver.render();
    EXPECT_EQ(drawn->draws, 3);
    // In the 300 point frame a stretched quarter would reach pixel 300. Kept at the top left it
    // still ends at 200, so 180 is blue and 220 clear.
    expectPixel(*placed, 180, 180, {0, 0, 255, 255}, "top left, not stretched");
    expectPixel(*placed, 220, 220, {0, 0, 0, 0}, "beyond the old drawing");
    drawn->setContentMode(ViewContentMode::Redraw);
    driver.render();
    drawn->setFrame(Rect{0, 0, 100, 100});
    driver.render();
    // Two more than before: one draw for the change of mode, one for the new size under Redraw.
    EXPECT_EQ(drawn->draws, 5);
}

TEST_F(ViewRenderTest, AnAnimationIsRenderedInItsCurrentState) {
    window->setBackgroundColor(Color::whiteColor());
    auto square = View::make(Rect{0, 0, 50, 50});
    square->setBackgroundColor(kRenderRed);
    window->addSubview(square);
    View::animateWithDurationDelayOptionsAnimationsCompletion(1, 0, ViewAnimationOptionCurveLinear,
                                                              [&] { square->setAlpha(0); }, {});
    // The linear curve over one second makes the alpha 0.5 here, which gives the half red over
    // white colour. The next step brings the total to 1.1 seconds, past the end.
    driver.advance(0.5);
    expectPixel(*driver.render(), 10, 10, {255, 128, 128, 255}, "half-way", 3);
    driver.advance(0.6);
    expectPixel(*driver.render(), 10, 10, {255, 255, 255, 255}, "ended");
}

TEST_F(ViewRenderTest, SnapshotsAndPNGFiles) {
    auto square = View::make(Rect{10, 10, 30, 20});
    square->setBackgroundColor(kRenderRed);
    auto inner = View::make(Rect{0, 0, 15, 20});
    inner->setBackgroundColor(Color{0, 0, 1, 1});
    square->addSubview(inner);
    window->addSubview(square);
    // The snapshot has its origin at the square's own corner, not the window's. 30 by 20 points
    // become 60 by 40 pixels, and the blue subview ends at pixel 30.
    auto snap = square->snapshotBitmap();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->width(), 60u);
    EXPECT_EQ(snap->height(), 40u);
    expectPixel(*snap, 5, 5, {0, 0, 255, 255}, "snapshot left half");
    expectPixel(*snap, 50, 30, {255, 0, 0, 255}, "snapshot right half");

    // The path is pasted between single quotes in the Python source below, so it must hold no
    // quote or backslash.
    std::string path = tervio::test::testHome() + "/window.png";
    KSError error;
    ASSERT_TRUE(driver.renderPNG(path, &error)) << error.description();
    // python3's own PNG reading: a PNG signature, the size in IHDR.
    std::string answer = tervio::test::runPython(
        "import struct\n"
        "d = open('" +
        path +
        "', 'rb').read()\n"
        "print(d[:8] == b'\\x89PNG\\r\\n\\x1a\\n', *struct.unpack('>II', d[16:24]))\n");
    // Bytes 16 to 24 follow the 8 byte signature and the chunk's length and type; they hold width
    // and height as big endian 32 bit numbers.
    EXPECT_EQ(answer, "True 780 1688\n");
    EXPECT_FALSE(driver.renderPNG(tervio::test::testHome() + "/no/such/folder/x.png", &error));
    EXPECT_TRUE(static_cast<bool>(error));
}

// For people: the pixels of the "must show" cases in one picture, written
// when TERVIO_UI_PNG_DIR names a folder.
TEST_F(ViewRenderTest, WritesAPictureForPeopleWhenAsked) {
    const char* folder = std::getenv("TERVIO_UI_PNG_DIR");
    if (!folder)
        GTEST_SKIP() << "TERVIO_UI_PNG_DIR not set";
    window->setBackgroundColor(Color::whiteColor());
    auto rounded = View::make(Rect{20, 60, 100, 100});
    rounded->setBackgroundColor(kRenderRed);
    rounded->setCornerRadius(10);
    auto faded = View::make(Rect{140, 60, 100, 100});
    faded->setBackgroundColor(kRenderRed);
    faded->setAlpha(0.5);
    auto clip = View::make(Rect{260, 60, 100, 100});
    clip->setClipsToBounds(true);
    clip->setBorderWidth(1);
    auto cut = View::make(Rect{50, 50, 100, 100});
    cut->setBackgroundColor(kRenderRed);
    clip->addSubview(cut);
    auto shadowed = View::make(Rect{20, 200, 150, 80});
    // White on a white window, so only the shadow shows where this view ends.
    shadowed->setBackgroundColor(Color::whiteColor());
    shadowed->setCornerRadius(12);
    shadowed->setShadowOpacity(0.5);
    shadowed->setShadowOffset(Size{0, 4});
    shadowed->setShadowRadius(6);
    auto drawn = std::make_shared<DiagonalView>();
    drawn->setFrame(Rect{200, 200, 80, 80});
    drawn->setTransform(affineTransformMakeRotation(0.3));
    // The vector's type is spelled out because the last view is a pointer to DiagonalView, and a
    // bare braced list can't deduce one type from mixed pointers.
    for (auto& v : std::vector<std::shared_ptr<View>>{rounded, faded, clip, shadowed, drawn})
        window->addSubview(v);
    KSError error;
    EXPECT_TRUE(driver.renderPNG(std::string(folder) + "/ui_view_must_show.png", &error));
}

} // namespace

// Views whose pixels a host draws over the window (web pages): the host
// lays over them what the window paints after them. A container with a
// border around the first page: the page's later siblings and the
// container's border lie above it, the earlier sibling and the container's
// fill do not; a second page clears what lies under it but not its own
// subview.
TEST_F(ViewRenderTest, WhatLiesAboveHostDrawnViews) {
    window->setBackgroundColor(Color::whiteColor());
    auto container = View::make(Rect{0, 0, 200, 200});
    container->setBackgroundColor(Color{0, 1, 0, 1});
    container->setBorderWidth(4);
    container->setBorderColor(Color{0, 0, 1, 1});
    window->addSubview(container);
    auto below = View::make(Rect{10, 10, 20, 20});
    below->setBackgroundColor(kRenderRed);
    container->addSubview(below);
    // Has no background, so the full frame still shows the earlier sibling and the container's
    // fill through it.
    auto page = View::make(Rect{0, 0, 200, 200});
    container->addSubview(page);
    auto button = View::make(Rect{50, 50, 20, 20});
    button->setBackgroundColor(kRenderRed);
    container->addSubview(button);
    // Covers pixels 0 to 200 across and 200 to 300 down. The container's left border is therefore
    // cleared at row 250 and shows again at row 300, the first row below this view.
    auto secondPage = View::make(Rect{0, 100, 100, 50});
    window->addSubview(secondPage);
    auto onSecond = View::make(Rect{0, 0, 10, 10});
    onSecond->setBackgroundColor(Color{1, 1, 0, 1});
    secondPage->addSubview(onSecond);
    driver.settle();

    // With no views named, or only one outside the window, there is nothing to lay over and no
    // bitmap comes back.
    EXPECT_FALSE(window->renderBitmapAbove({}));
    auto pageAlone = View::make(Rect{0, 0, 10, 10});
    EXPECT_FALSE(window->renderBitmapAbove({pageAlone.get()})) << "a view not in the window";

    auto above = window->renderBitmapAbove({page.get(), secondPage.get()});
    ASSERT_TRUE(above);
    expectPixel(*above, 40, 40, {0, 0, 0, 0}, "the earlier sibling");
    expectPixel(*above, 300, 20, {0, 0, 0, 0}, "the container's fill");
    expectPixel(*above, 2, 300, {0, 0, 255, 255}, "the container's border");
    expectPixel(*above, 120, 120, {255, 0, 0, 255}, "the later sibling");
    expectPixel(*above, 2, 250, {0, 0, 0, 0}, "the container's border under the second page");
    expectPixel(*above, 14, 204, {255, 255, 0, 255}, "the second page's subview");
    // Equal pointers: asking again with the same views and no change gives the kept image. Hiding
    // the button below must make it be painted anew.
    EXPECT_EQ(window->renderBitmapAbove({page.get(), secondPage.get()}), above) << "kept";
    button->setHidden(true);
    auto changed = window->renderBitmapAbove({page.get(), secondPage.get()});
    ASSERT_TRUE(changed);
    expectPixel(*changed, 120, 120, {0, 0, 0, 0}, "the later sibling hidden");
    // The full frame still has everything.
    auto full = driver.render();
    ASSERT_TRUE(full);
    expectPixel(*full, 40, 40, {255, 0, 0, 255}, "the earlier sibling in the full frame");
}
