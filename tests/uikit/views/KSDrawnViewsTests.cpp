/*
 * Puts custom-drawn views into a white 200 x 200 window and judges them mostly by the pixels that
 * come out. The usual path is to configure a view, hand it to renderAlone, then compare single
 * pixels within a small tolerance or whole bitmaps byte for byte. Frame coordinates serve directly
 * as bitmap coordinates, and white stands for "nothing drawn here". Badge sizes are also checked
 * as plain numbers, and the tap test uses the driver without rendering.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ui/TestDriver.h"
#include "ui/Window.h"
#include "uikit/views/KSCustomDrawView.h"
#include "uikit/views/KSRoundRectImageView.h"
#include "uikit/views/KSRoundRectLabel.h"

using platform::Color;
using platform::PixelRGBA;
using platform::Rect;

namespace {

class KSDrawnViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = platform::Window::makeWindow(platform::Size{200, 200}, 1);
        // Opaque white, so a pixel that no view touched reads 255, 255, 255.
        window->setBackgroundColor(Color{1, 1, 1, 1});
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override { driver.reset(); }

    // The window with only this view in it, drawn.
    std::shared_ptr<const platform::Bitmap> renderAlone(const std::shared_ptr<platform::View>& v) {
        // Walks a copy of the list, because removing a view changes the window's own list during
        // the loop.
        for (auto s : std::vector(window->subviews()))
            s->removeFromSuperview();
        window->addSubview(v);
        // Settling comes after the view is added and before the render, so the bitmap shows the
        // new content and not the previous view's.
        driver->settle();
        return driver->render();
    }

    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
};

class KSDrawnViewsFillDrawer : public KSCustomDrawViewDrawer {
public:
    void drawCustomViewInRect(KSCustomDrawView&, const Rect& rect) override {
        auto* context = platform::GraphicsContext::current();
        context->setFillColor(Color{0, 0, 1, 1});
        context->fillRect(rect);
        // Counts draws, so a test can tell a drawer that was never asked from one whose output was
        // painted over.
        ++calls;
    }
    int calls = 0;
};

std::vector<uint8_t> ksdrawnviewsPixels(const std::shared_ptr<const platform::Bitmap>& bitmap) {
    // Four bytes a pixel; the cast comes first so that the whole product is computed as size_t.
    std::vector<uint8_t> rgba(size_t(bitmap->width()) * bitmap->height() * 4);
    bitmap->copyToRGBA(rgba.data());
    return rgba;
}

// Allows 2 steps of difference per channel for rounding: a component of 0.5 is 127.5 of 255, so
// 127 and 128 both match an expected 128. Alpha is not compared.
bool ksdrawnviewsIs(PixelRGBA p, int r, int g, int b) {
    return std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2;
}

} // namespace

TEST_F(KSDrawnViewsTest, BlockWinsOverDrawer) {
    auto drawer = std::make_shared<KSDrawnViewsFillDrawer>();
    auto redBlock = [](KSCustomDrawView&, const Rect& rect) {
        platform::GraphicsContext::current()->setFillColor(Color{1, 0, 0, 1});
        platform::GraphicsContext::current()->fillRect(rect);
    };
    auto both = std::make_shared<KSCustomDrawView>(Rect{10, 10, 50, 50}, redBlock);
    both->setDrawer(drawer);
    auto bitmap = renderAlone(both);
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 30, 30), 255, 0, 0));
    // Red pixels alone would also result if the drawer ran first and the block covered it; the
    // zero count rules that out.
    EXPECT_EQ(drawer->calls, 0);

    auto drawerOnly = std::make_shared<KSCustomDrawView>(Rect{10, 10, 50, 50}, drawer);
    bitmap = renderAlone(drawerOnly);
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 30, 30), 0, 0, 255));
    EXPECT_EQ(drawer->calls, 1);

    // A drawer that is gone draws nothing.
    auto gone = std::make_shared<KSDrawnViewsFillDrawer>();
    auto orphan = std::make_shared<KSCustomDrawView>(Rect{10, 10, 50, 50}, gone);
    // Drops the test's only reference. The view must not keep its drawer alive, so whoever sets a
    // drawer has to hold on to it.
    gone.reset();
    bitmap = renderAlone(orphan);
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 30, 30), 255, 255, 255));
}

TEST_F(KSDrawnViewsTest, RoundRectViewFillsItsColour) {
    auto view = std::make_shared<KSRoundRectView>(Rect{20, 20, 40, 40});
    view->setRectColor(Color{0, 0.5, 0, 1});
    auto bitmap = renderAlone(view);
    // One pixel in from the corner at 20, 20 is already filled, so the default radius leaves no
    // visible gap there. The next check lies just past the right edge, 20 + 40 = 60.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 21, 21), 0, 128, 0));
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 61, 40), 255, 255, 255));
}

TEST_F(KSDrawnViewsTest, BadgeKeepsItsLeastSize) {
    auto label = std::make_shared<KSRoundRectLabel>(Rect{0, 0, 100, 100});
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setRoundRectBGColor(KSColorMake(200, 0, 0, 100));
    // Expected sizes for an empty text. The least size is 20 x 20, and a border adds 2 to the
    // width and 6.5 to the height. Indenting leaves the bordered width at 22, since 0 + 2 + 2 * 10
    // just equals the least width.
    struct Case {
        bool border;
        bool indent;
        double width;
        double height;
    } cases[] = {
        {true, false, 22, 26.5},
        {false, false, 20, 20},
        {true, true, 22, 26.5},
    };
    for (const auto& c : cases) {
        label->setHasBorder(c.border);
        label->setIndentTextFromBG(c.indent);
        Rect badge = label->badgeRectForTextRect(label->bounds());
        EXPECT_EQ(badge.width, c.width) << c.border << c.indent;
        EXPECT_EQ(badge.height, c.height) << c.border << c.indent;
    }
    // An indented text leaves 10 more points each side.
    label->setText("Badge");
    label->setHasBorder(true);
    label->setIndentTextFromBG(false);
    platform::Size text;
    // The call also writes the measured text size into text, which both expectations below build
    // on.
    double plain = label->badgeRectForTextRect(label->bounds(), &text).width;
    EXPECT_EQ(plain, std::max(text.width + 2, 22.0));
    label->setIndentTextFromBG(true);
    // The 22 is 2 for the border plus 10 on each side, so the least width of 22 can never be the
    // larger value here.
    EXPECT_EQ(label->badgeRectForTextRect(label->bounds()).width, text.width + 22);

    // Drawn: the empty badge is placed for its measured size (2 x 8.5,
    // centred) and then grown to its least size from that corner, so its
    // fill lies right of and below the middle.
    label->setText("");
    // Has to be off for the positions below: with the indent the measured width would be 22
    // instead of 2, and the centred corner would move from 49 to 39.
    label->setIndentTextFromBG(false);
    label->setFrame(Rect{50, 50, 100, 100});
    auto bitmap = renderAlone(label);
    // Path: x 50 + 49 + 2.5 .. + 17, y 50 + 45.75 + 1 .. + 20.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 110, 106), 200, 0, 0));
    // Above the path's top edge at 96.75; the next check, at x 92, is left of its start at 101.5.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 110, 92), 255, 255, 255));
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 92, 106), 255, 255, 255));
    // The white border (a light pixel between the fill and the shadow),
    // the shadow below it.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*bitmap, 110, 116), 255, 255, 255));
    EXPECT_LT(platform::pixelAt(*bitmap, 110, 118).r, 210);
}

// The measured size is 0 x 0, so the badge's corner is the label's centre, 50, 30, and it covers
// 50 to 70 by 30 to 50. Rows 33 and 47 are thus 3 from its top and bottom edges.
TEST_F(KSDrawnViewsTest, GlossLightensTheUpperHalf) {
    // An empty badge without border: 20 x 20 from the middle of the label.
    auto label = std::make_shared<KSRoundRectLabel>(Rect{0, 0, 100, 60});
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setRoundRectBGColor(KSColorMake(0, 0, 200, 100));
    auto flat = renderAlone(label);
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*flat, 60, 33), 0, 0, 200));
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*flat, 60, 47), 0, 0, 200));
    label->setHasGradient(true);
    auto glossy = renderAlone(label);
    PixelRGBA top = platform::pixelAt(*glossy, 60, 33), bottom = platform::pixelAt(*glossy, 60, 47);
    // White at 0.55 over a red channel of 0 gives about 140, well above the limit.
    EXPECT_GT(top.r, 100);   // about 0.55 white over the blue
    EXPECT_LT(bottom.r, 40); // almost clear
    EXPECT_GT(top.r, bottom.r);
}

TEST_F(KSDrawnViewsTest, BadgeWithoutBackgroundDrawsOnlyText) {
    auto plain = std::make_shared<KSRoundRectLabel>(Rect{10, 10, 120, 40});
    plain->setText("Text 12");
    plain->setHasBG(false);
    auto plainBitmap = renderAlone(plain);
    // A colour with zero opacity and KSColorNone must both act like setHasBG(false), down to the
    // last byte.
    for (KSColor none : {KSColorMake(200, 0, 0, 0), KSColorNone}) {
        auto label = std::make_shared<KSRoundRectLabel>(Rect{10, 10, 120, 40});
        label->setText("Text 12");
        label->setRoundRectBGColor(none);
        EXPECT_FALSE(label->drawsBadge());
        auto bitmap = renderAlone(label);
        ASSERT_EQ(ksdrawnviewsPixels(bitmap), ksdrawnviewsPixels(plainBitmap)) << std::hex << none;
    }
    // With a colour it differs.
    auto badge = std::make_shared<KSRoundRectLabel>(Rect{10, 10, 120, 40});
    badge->setText("Text 12");
    // Guards the loop above: if no badge were ever drawn, its comparisons would pass without
    // proving anything. This label keeps its default colour, which must therefore be visible.
    EXPECT_NE(ksdrawnviewsPixels(renderAlone(badge)), ksdrawnviewsPixels(plainBitmap));
}

TEST_F(KSDrawnViewsTest, RoundedImageCastsShadowOnlyWhenAsked) {
    auto image = std::make_shared<KSImage>(40, 40, 1.0);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            uint8_t* p = image->pixelAt(x, y);
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    // Offset and blur are set whatever the flag is, so the unflagged result shows that these two
    // cast no shadow by themselves.
    auto shadowed = [&](bool flag) {
        auto view = std::make_shared<KSRoundRectImageView>(Rect{20, 20, 80, 80});
        view->setImage(image);
        view->setRoundRectRadius(16);
        view->setBorderShadowOffset(platform::Size{0, 8});
        view->setBorderShadowBlur(4);
        view->setHasBorderShadow(flag);
        return renderAlone(view);
    };
    auto without = shadowed(false);
    auto plainView = std::make_shared<KSRoundRectImageView>(Rect{20, 20, 80, 80});
    plainView->setImage(image);
    plainView->setRoundRectRadius(16);
    EXPECT_EQ(ksdrawnviewsPixels(renderAlone(plainView)), ksdrawnviewsPixels(without));
    // The middle is the image; outside the rounded bottom corner, white
    // without a shadow and darker with one.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*without, 60, 60), 255, 0, 0));
    // The corner's arc is centred at 36, 84 with radius 16. This pixel is 14 away on both axes,
    // about 19.8 in all, so it falls outside the arc though inside the frame.
    EXPECT_TRUE(ksdrawnviewsIs(platform::pixelAt(*without, 22, 98), 255, 255, 255));
    auto with = shadowed(true);
    EXPECT_NE(ksdrawnviewsPixels(with), ksdrawnviewsPixels(without));
}

TEST_F(KSDrawnViewsTest, TappedImageViewTellsItsDelegate) {
    struct Delegate : KSExtRroundRectImageViewDelegate {
        // Keeps only the address, to be compared with the tapped view's.
        void imageViewDidClicked(KSExtRroundRectImageView& view) override { clicked = &view; }
        KSExtRroundRectImageView* clicked = nullptr;
    };
    auto delegate = std::make_shared<Delegate>();
    auto view = std::make_shared<KSExtRroundRectImageView>(Rect{20, 20, 80, 80});
    view->setDelegate(delegate);
    window->addSubview(view);
    driver->settle();
    // The point is in window coordinates and lies inside the view, which spans 20 to 100 on both
    // axes.
    driver->tap(platform::Point{50, 50});
    EXPECT_EQ(delegate->clicked, view.get());
}
