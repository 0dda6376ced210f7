#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ui/ScrollView.h"
#include "ui/TestDriver.h"
#include "ui/TextView.h"
#include "ui/View.h"
#include "ui/Window.h"

using namespace platform;

namespace {

// Bands of 1000 points, each of its own colour, drawn by the view itself
// (no background): what a long list or a long text draws.
class LfBandedView : public View {
public:
    int draws = 0;
    static Color bandColor(int band) {
        return Color{(band % 5) / 4.0, ((band / 5) % 4) / 3.0, band % 2 ? 1.0 : 0.0, 1};
    }
    void drawRect(const Rect&) override {
        ++draws;
        GraphicsContext* context = GraphicsContext::current();
        Rect b = bounds();
        for (int band = 0; band * 1000 < b.height; ++band) {
            context->setFillColor(bandColor(band));
            context->fillRect(Rect{0, band * 1000.0, b.width, 1000});
        }
    }
};

PixelRGBA lfExpected(const Color& c) {
    auto byte = [](double v) { return uint8_t(std::lround(v * 255)); };
    return PixelRGBA{byte(c.red), byte(c.green), byte(c.blue), 255};
}

void lfExpectPixel(const Bitmap& bitmap, uint32_t x, uint32_t y, PixelRGBA want,
                   const std::string& what) {
    PixelRGBA p = pixelAt(bitmap, x, y);
    EXPECT_NEAR(p.r, want.r, 2) << what;
    EXPECT_NEAR(p.g, want.g, 2) << what;
    EXPECT_NEAR(p.b, want.b, 2) << what;
    EXPECT_NEAR(p.a, want.a, 2) << what;
}

// Pixels darker than mid grey in a band of rows of the picture (text ink on
// a white ground).
int lfInkPixels(const Bitmap& bitmap, uint32_t top, uint32_t bottom) {
    std::vector<uint8_t> rgba(size_t(bitmap.width()) * bitmap.height() * 4);
    bitmap.copyToRGBA(rgba.data());
    int ink = 0;
    for (uint32_t y = top; y < bottom && y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x) {
            const uint8_t* p = &rgba[(size_t(y) * bitmap.width() + x) * 4];
            if (p[3] > 200 && p[0] < 128 && p[1] < 128 && p[2] < 128)
                ++ink;
        }
    return ink;
}

class ViewLongAndFlatTest : public ::testing::Test {
protected:
    // For people: the window as a picture, when TERVIO_UI_PNG_DIR names a
    // folder.
    void writePictureForPeople(const std::string& name) {
        if (const char* folder = std::getenv("TERVIO_UI_PNG_DIR")) {
            KSError error;
            EXPECT_TRUE(driver.renderPNG(std::string(folder) + "/" + name + ".png", &error));
        }
    }

    std::shared_ptr<Window> window = Window::makeWindow(Size{390, 844}, 2);
    TestDriver driver{window};
};

} // namespace

// At scale 2 a view longer than 16,383.5 points is wider than the 32,767
// pixels an image can have: it draws the part the window shows.
TEST_F(ViewLongAndFlatTest, AViewLongerThanOneImageDrawsWhereverItIsScrolled) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 390, 844});
    auto banded = std::make_shared<LfBandedView>();
    banded->setFrame(Rect{0, 0, 390, 20000});
    scroll->addSubview(banded);
    scroll->setContentSize(Size{390, 20000});
    window->addSubview(scroll);
    struct Case {
        double offset;
        int topBand; // the band at the window's top edge
        int bottomBand;
    };
    const Case cases[] = {{0, 0, 0}, {9600, 9, 10}, {19156, 19, 19}, {12000, 12, 12}};
    int drawsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        scroll->setContentOffset(Point{0, c.offset});
        auto bitmap = driver.render();
        ASSERT_TRUE(bitmap);
        lfExpectPixel(*bitmap, 10, 2, lfExpected(LfBandedView::bandColor(c.topBand)), "top");
        lfExpectPixel(*bitmap, 700, 1685, lfExpected(LfBandedView::bandColor(c.bottomBand)),
                      "bottom");
        EXPECT_GT(banded->draws, drawsBefore) << "a part not drawn before is drawn";
        writePictureForPeople("long-view-" + std::to_string(int(c.offset)));
        drawsBefore = banded->draws;
    }
    // A small scroll stays inside the part drawn last, with its margin.
    scroll->setContentOffset(Point{0, 12100});
    auto bitmap = driver.render();
    lfExpectPixel(*bitmap, 10, 2, lfExpected(LfBandedView::bandColor(12)), "scrolled a little");
    EXPECT_EQ(banded->draws, drawsBefore);
    // Asked to draw again, it does.
    banded->setNeedsDisplay();
    driver.render();
    EXPECT_EQ(banded->draws, drawsBefore + 1);
}

TEST_F(ViewLongAndFlatTest, AViewLongerThanOneImageDrawsPlacedStraightInTheWindow) {
    // Its middle on the screen, half a window of it above and below.
    auto banded = std::make_shared<LfBandedView>();
    banded->setFrame(Rect{0, -10000, 390, 20000});
    window->addSubview(banded);
    auto bitmap = driver.render();
    ASSERT_TRUE(bitmap);
    lfExpectPixel(*bitmap, 100, 100, lfExpected(LfBandedView::bandColor(10)), "the middle band");
    // Turned a quarter: 20,000 points across, the window shows a slice.
    banded->setFrame(Rect{0, 0, 20000, 390});
    banded->setCenter(Point{195, 422});
    banded->setTransform(affineTransformMakeRotation(M_PI / 2));
    banded->setNeedsDisplay();
    bitmap = driver.render();
    PixelRGBA middle = pixelAt(*bitmap, 390, 844);
    EXPECT_EQ(middle.a, 255) << "the turned view is drawn";
}

// A snapshot of the whole long view, shrunk to a tenth: every band shows.
TEST_F(ViewLongAndFlatTest, AShrunkSnapshotOfAViewLongerThanOneImageShowsAllOfIt) {
    auto banded = std::make_shared<LfBandedView>();
    banded->setFrame(Rect{0, 0, 390, 20000});
    auto context = GraphicsContext::makeImageContext(Size{39, 2000}, false, 2);
    ASSERT_TRUE(context);
    {
        CurrentContextGuard guard(context.get());
        ASSERT_TRUE(banded->drawViewHierarchyInRect(Rect{0, 0, 39, 2000}));
    }
    auto snapshot = context->finishBitmap();
    for (int band = 0; band < 20; ++band)
        lfExpectPixel(*snapshot, 39, uint32_t(band * 200 + 100),
                      lfExpected(LfBandedView::bandColor(band)), "band " + std::to_string(band));
}

// The text view of 1,200 lines (over 16,383.5 points of text) shows its
// text at the top and scrolled to the bottom.
TEST_F(ViewLongAndFlatTest, AThousandTwoHundredLineTextViewShowsItsText) {
    window->setBackgroundColor(Color::whiteColor());
    auto text = std::make_shared<TextView>(Rect{0, 0, 390, 844});
    text->setFont(Font::systemFont(17));
    std::string lines;
    for (int i = 1; i <= 1200; ++i)
        lines += "Line " + std::to_string(i) + " of the field notes\n";
    text->setText(lines);
    window->addSubview(text);
    driver.settle();
    ASSERT_GT(text->contentSize().height * 2, 32767) << "the text is longer than one image";

    auto top = driver.render();
    ASSERT_TRUE(top);
    EXPECT_GT(lfInkPixels(*top, 0, 200), 200) << "text at the top";
    EXPECT_GT(lfInkPixels(*top, 1400, 1688), 200) << "text at the window's bottom";
    writePictureForPeople("long-text-top");

    Size content = text->contentSize();
    text->setContentOffset(Point{0, content.height - 844});
    auto bottom = driver.render();
    ASSERT_TRUE(bottom);
    EXPECT_GT(lfInkPixels(*bottom, 0, 400), 200) << "text scrolled to the bottom";
    // The last line break leaves an empty line under the last text line.
    EXPECT_GT(lfInkPixels(*bottom, 1400, 1600), 200) << "the last lines";
    writePictureForPeople("long-text-bottom");
}

// A view scaled to 0 on either axis has no area: nothing of it is drawn and
// no tap finds it (nor its subviews); its superview takes the tap.
TEST_F(ViewLongAndFlatTest, AFlatTransformDrawsNothingAndHitsNothing) {
    window->setBackgroundColor(Color::whiteColor());
    struct Case {
        const char* name;
        double sx;
        double sy;
        bool flat;
    };
    const Case cases[] = {{"width 0", 0, 1, true},
                          {"height 0", 1, 0, true},
                          {"both 0", 0, 0, true},
                          {"half", 0.5, 0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto holder = View::make(Rect{0, 0, 390, 844});
        auto red = View::make(Rect{95, 222, 200, 200});
        red->setBackgroundColor(Color{1, 0, 0, 1});
        auto child = View::make(Rect{0, 0, 200, 200});
        red->addSubview(child);
        red->setTransform(affineTransformMakeScale(c.sx, c.sy));
        holder->addSubview(red);
        window->addSubview(holder);
        auto bitmap = driver.render();
        ASSERT_TRUE(bitmap);
        PixelRGBA centre = pixelAt(*bitmap, 390, 644);
        if (c.flat)
            lfExpectPixel(*bitmap, 390, 644, PixelRGBA{255, 255, 255, 255}, "nothing drawn");
        else
            EXPECT_EQ(centre.r, 255);
        if (c.flat)
            lfExpectPixel(*bitmap, 200, 460, PixelRGBA{255, 255, 255, 255}, "not at full size");
        View* hit = window->hitTest(Point{195, 322}, nullptr);
        EXPECT_EQ(hit, c.flat ? holder.get() : child.get());
        EXPECT_EQ(window->hitTest(Point{110, 240}, nullptr), holder.get());
        holder->removeFromSuperview();
    }
}
