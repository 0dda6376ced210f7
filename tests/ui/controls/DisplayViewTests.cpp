/*
 * Checks the views that mainly show something, namely labels, image views, spinners, effect views
 * and the drawn switch, by their computed sizes and by the pixels they produce. The fixture makes
 * a 200 x 200 window at scale 1, so a point in a view is one pixel of the bitmap. A white backdrop
 * fills it, and views under test that are drawn go on top of that. Size tests install a text
 * measurer with fixed metrics, and TearDown takes it out again. Pixel tests render through the
 * driver and compare colours with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/graphics/Text.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/Switch.h"
#include "ui/TestDriver.h"
#include "ui/VisualEffectView.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// A w x h image at scale 1, each pixel given by the function.
std::shared_ptr<KSImage> displayImage(uint32_t w, uint32_t h,
                                      const std::function<Color(uint32_t, uint32_t)>& pixel) {
    // Widening w first makes the whole product a size_t, so it cannot overflow 32 bits.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            Color c = pixel(x, y);
            // Pixels lie row by row, four bytes each: in an image 4 wide, the pixel at (1, 1)
            // starts at byte (4 + 1) * 4 = 20.
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // Rounding instead of cutting off turns 0.5 into 128, not 127. Components have to lie
            // in 0 to 1, since a larger one would wrap in the byte.
            p[0] = uint8_t(std::lround(c.red * 255));
            p[1] = uint8_t(std::lround(c.green * 255));
            p[2] = uint8_t(std::lround(c.blue * 255));
            p[3] = uint8_t(std::lround(c.alpha * 255));
        }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 1.0);
}

// The tolerance applies to each channel separately, and alpha is left out of the comparison.
bool displayNear(PixelRGBA p, int r, int g, int b, int tolerance = 3) {
    return std::abs(p.r - r) <= tolerance && std::abs(p.g - g) <= tolerance &&
           std::abs(p.b - b) <= tolerance;
}

class DisplayViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::makeWindow(Size{200, 200}, 1);
        driver = std::make_unique<TestDriver>(window);
        backdrop = std::make_shared<View>(Rect{0, 0, 200, 200});
        // The opaque white gives translucent views a known colour to blend with; the grey expected
        // of the dark effect view is worked out from it.
        backdrop->setBackgroundColor(Color::whiteColor());
        window->addSubview(backdrop);
    }
    void TearDown() override {
        // The driver goes first, while the window it was made for still has its views.
        driver.reset();
        backdrop->removeFromSuperview();
        // The measurer is global, so without this reset the fixed metrics of one test would carry
        // over into the next.
        setTextMeasurerForTesting(nullptr);
    }
    std::shared_ptr<Window> window;
    std::unique_ptr<TestDriver> driver;
    std::shared_ptr<View> backdrop;
};

// The text has 14 characters of 6 points, hence 84. Zero lines means no limit, and a width of zero
// means unbounded.
TEST_F(DisplayViewTest, LabelSizesFollowLinesAndBreakMode) {
    setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
    // Ten-point text: 6 points a character, 12 a line.
    auto label = std::make_shared<Label>();
    label->setFont(Font::systemFont(10));
    label->setText("aaaa bbbb cccc"); // 84 wide in one line
    struct Case {
        int64_t lines;
        double width;
        // At width 30 five characters fit, so each four-letter word gets its own line: 24 wide and
        // 3 x 12 = 36 high, or 24 high when two lines are allowed. One line limited to 60 takes
        // the full 60.
        Size fits;
    } cases[] = {
        {1, 0, {84, 12}}, {1, 60, {60, 12}}, {0, 30, {24, 36}}, {2, 30, {24, 24}}, {0, 0, {84, 12}},
    };
    for (const auto& c : cases) {
        label->setNumberOfLines(c.lines);
        EXPECT_EQ(label->sizeThatFits(Size{c.width, 0}), c.fits) << c.lines << " " << c.width;
    }
    label->setNumberOfLines(1);
    EXPECT_EQ(label->intrinsicContentSize(), (Size{84, 12}));
    // The result keeps the origin of the bounds and shrinks to the text: of the 200 x 40 offered,
    // 84 x 12 is used, at the top left.
    EXPECT_EQ(label->textRectForBoundsLimitedToNumberOfLines(Rect{5, 5, 200, 40}, 1),
              (Rect{5, 5, 84, 12}));
}

// The font shrinks by available width over text width, but not below the minimum factor and not
// above its own size.
TEST_F(DisplayViewTest, LabelShrinksDownToTheMinimumScale) {
    setTextMeasurerForTesting(std::make_shared<FixedMetricTextMeasurer>());
    auto label = std::make_shared<Label>(Rect{0, 0, 30, 20});
    label->setFont(Font::systemFont(10));
    label->setText("abcdefghij"); // 60 wide at 10 points
    label->setAdjustsFontSizeToFitWidth(true);
    struct Case {
        // Width 30 for 60 points of text asks for half size: 5 is allowed at minimum 0.5, while a
        // minimum of 0.8 stops it at 8. Width 45 gives 0.75, hence 7.5, and width 60 fits as it
        // is.
        double minimum, width, size;
    } cases[] = {{0.5, 30, 5}, {0.8, 30, 8}, {0.5, 60, 10}, {0.5, 45, 7.5}};
    for (const auto& c : cases) {
        label->setMinimumScaleFactor(c.minimum);
        label->setFrame(Rect{0, 0, c.width, 20});
        EXPECT_DOUBLE_EQ(label->fittedPointSize(), c.size) << c.minimum << " " << c.width;
    }
    // The label is still 45 wide here, so getting 10 shows that the width no longer matters once
    // the adjustment is off.
    label->setAdjustsFontSizeToFitWidth(false);
    EXPECT_DOUBLE_EQ(label->fittedPointSize(), 10);
}

TEST_F(DisplayViewTest, AttributedRunsDrawInTheirColours) {
    auto label = std::make_shared<Label>(Rect{10, 10, 180, 40});
    label->setFont(Font::boldSystemFont(30));
    // Full block characters fill their cells, which gives areas of solid colour to look for
    // instead of thin strokes.
    label->setAttributedText(AttributedText{
        {{"████", std::nullopt, Color{1, 0, 0, 1}}, {"████", std::nullopt, Color{0, 0, 1, 1}}}});
    EXPECT_EQ(label->text(), "████████");
    backdrop->addSubview(label);
    auto bitmap = driver->render();
    // Stops the test if nothing was rendered, since the bitmap is dereferenced below.
    ASSERT_TRUE(bitmap);
    bool red = false, blue = false;
    // This test uses no fixed metrics, so glyph positions depend on the font. It therefore scans
    // the row at y 30, the label's middle, for one pixel of each colour, not for exact places.
    for (uint32_t x = 10; x < 190; ++x) {
        PixelRGBA p = pixelAt(*bitmap, x, 30);
        red = red || displayNear(p, 255, 0, 0, 40);
        blue = blue || displayNear(p, 0, 0, 255, 40);
    }
    EXPECT_TRUE(red);
    EXPECT_TRUE(blue);
}

TEST_F(DisplayViewTest, CapInsetsKeepTheCornersWhileTheMiddleStretches) {
    // 3 x 3: red corners, green edges, blue middle; caps of one pixel.
    auto image = displayImage(3, 3, [](uint32_t x, uint32_t y) {
        // Column and row 1 are the middle, so x != 1 means either outer column. Both flags on is a
        // corner, one is an edge, none is the centre.
        bool edgeX = x != 1, edgeY = y != 1;
        if (edgeX && edgeY)
            return Color{1, 0, 0, 1};
        if (edgeX || edgeY)
            return Color{0, 1, 0, 1};
        return Color{0, 0, 1, 1};
    });
    image->setCapInsets(KSImageCapInsets{1, 1, 1, 1});
    // The view covers x 20 to 79 and y 20 to 49. With caps of one pixel, the single middle pixel
    // has to stretch over x 21 to 78 and y 21 to 48.
    auto view = std::make_shared<ImageView>(Rect{20, 20, 60, 30});
    view->setImage(image);
    backdrop->addSubview(view);
    auto bitmap = driver->render();
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(displayNear(pixelAt(*bitmap, 20, 20), 255, 0, 0)) << "top-left corner";
    EXPECT_TRUE(displayNear(pixelAt(*bitmap, 79, 49), 255, 0, 0)) << "bottom-right corner";
    // Stretched evenly, without caps, the left column would reach to about x 39 and this pixel
    // would be green, so this is the check that tells the two apart.
    EXPECT_TRUE(displayNear(pixelAt(*bitmap, 22, 35), 0, 0, 255)) << "middle from x 21";
    EXPECT_TRUE(displayNear(pixelAt(*bitmap, 50, 20), 0, 255, 0)) << "top edge";
    EXPECT_TRUE(displayNear(pixelAt(*bitmap, 50, 35), 0, 0, 255));
}

TEST_F(DisplayViewTest, ImageViewShowsHighlightedAndAnimationImages) {
    auto red = displayImage(4, 2, [](uint32_t, uint32_t) { return Color{1, 0, 0, 1}; });
    auto green = displayImage(4, 2, [](uint32_t, uint32_t) { return Color{0, 1, 0, 1}; });
    auto blue = displayImage(4, 2, [](uint32_t, uint32_t) { return Color{0, 0, 1, 1}; });
    auto view = std::make_shared<ImageView>(red, green);
    // Made from images, the view takes its size from them: 4 x 2 pixels at scale 1.
    EXPECT_EQ(view->frame(), (Rect{0, 0, 4, 2}));
    EXPECT_EQ(view->intrinsicContentSize(), (Size{4, 2}));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    backdrop->addSubview(view);
    view->setHighlighted(true);
    EXPECT_EQ(view->displayedImage(), green);
    // While an animation runs its images take precedence over the highlighted one, although the
    // view is still highlighted.
    view->setAnimationImages({red, blue});
    view->setAnimationDuration(1);
    view->setAnimationRepeatCount(1);
    view->startAnimating();
    EXPECT_EQ(view->displayedImage(), red);
    // Two images share a cycle of one second, half a second each, so at 0.55 the second one is
    // showing.
    driver->advance(0.55);
    EXPECT_EQ(view->displayedImage(), blue);
    EXPECT_TRUE(displayNear(pixelAt(*driver->render(), 1, 1), 0, 0, 255));
    // Now 1.15 seconds have passed, beyond the single cycle allowed. The animation ends by itself
    // and the highlighted image comes back.
    driver->advance(0.6);
    EXPECT_FALSE(view->isAnimating()) << "one cycle";
    EXPECT_EQ(view->displayedImage(), green);
}

TEST_F(DisplayViewTest, ActivityIndicatorStylesAndRound) {
    struct Case {
        ActivityIndicatorViewStyle style;
        Size size;
        Color color;
    } cases[] = {
        {ActivityIndicatorViewStyle::WhiteLarge, {37, 37}, Color::whiteColor()},
        {ActivityIndicatorViewStyle::Medium, {20, 20}, Color::white(0.45)},
        {ActivityIndicatorViewStyle::Large, {37, 37}, Color::white(0.45)},
    };
    for (const auto& c : cases) {
        auto spinner = std::make_shared<ActivityIndicatorView>(c.style);
        EXPECT_EQ(spinner->frame(), (Rect{0, 0, c.size.width, c.size.height}));
        EXPECT_EQ(spinner->color(), c.color);
        // No spinner has been started at this point, and hiding while stopped is the default.
        EXPECT_TRUE(spinner->isHidden()) << "hidden while stopped";
    }
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Large);
    backdrop->addSubview(spinner);
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // The extra hundredth puts the clock safely past the third step, so rounding in the product
    // cannot leave it at two.
    driver->advance(ActivityIndicatorView::kStepInterval * 3 + 0.01);
    EXPECT_EQ(spinner->leadingSpoke(), 3);
    spinner->stopAnimating();
    EXPECT_TRUE(spinner->isHidden());
    // Takes effect at once on a spinner that is already stopped, without another start or stop.
    spinner->setHidesWhenStopped(false);
    EXPECT_FALSE(spinner->isHidden());
    driver->advance(1);
    // Stopping keeps the position: a further second of time neither moves the leading spoke nor
    // sets it back.
    EXPECT_EQ(spinner->leadingSpoke(), 3) << "stopped";
}

TEST_F(DisplayViewTest, EffectViewsAreTranslucentFillsWithAFullContentView) {
    struct Case {
        BlurEffectStyle style;
        // The expected grey is the fill blended over white: 0.11 at 0.73 opacity plus the
        // remaining 0.27 of white is 0.3503, or 89 of 255. The light style over white stays at
        // 255.
        int grey;
    } cases[] = {{BlurEffectStyle::Dark, int(std::lround((0.11 * 0.73 + 0.27) * 255))},
                 {BlurEffectStyle::Light, 255}};
    for (const auto& c : cases) {
        auto effect = std::make_shared<VisualEffectView>(c.style);
        effect->setFrame(Rect{50, 50, 100, 100});
        backdrop->addSubview(effect);
        // Lets layout run first, since the content view's frame is checked before anything is
        // rendered.
        driver->settle();
        EXPECT_EQ(effect->contentView()->frame(), (Rect{0, 0, 100, 100}));
        EXPECT_TRUE(displayNear(pixelAt(*driver->render(), 100, 100), c.grey, c.grey, c.grey));
        // Without this the next style would be blended over the previous effect view instead of
        // plain white.
        effect->removeFromSuperview();
    }
}

TEST_F(DisplayViewTest, ASwitchIsDrawnGreenWhenOn) {
    auto toggle = std::make_shared<Switch>(Rect{20, 20, 0, 0});
    backdrop->addSubview(toggle);
    // The switch covers x 20 to 71 and y 20 to 51. While it is off the thumb is on the left, so x
    // 60 shows bare track.
    EXPECT_TRUE(displayNear(pixelAt(*driver->render(), 60, 35), 235, 235, 235, 6));
    toggle->setOn(true);
    // With the thumb now on the right, the track has to be sampled on the left side, at x 28.
    EXPECT_TRUE(displayNear(pixelAt(*driver->render(), 28, 35), 52, 199, 89));
}

} // namespace
