/*
 * Builds the pictures, shapes and phone-sized window that canvas tests share, so that a test can
 * speak in canvas points and leave window points and touches to the helpers. A test writes a
 * synthetic photo into the test home and hands its path to open(), which shows a canvas on it and
 * connects the recorder. The touch helpers then play fingers through the driver, and the canvas's
 * messages gather in the recorder in the order they came. They need an open canvas, because they
 * convert through its present zoom and position. SetUp replaces the global screen size and
 * TearDown puts the old one back, so later tests don't inherit it.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "foundation/image/KSMediaUtility.h"
#include "markup/annotation/MUShapes.h"
#include "markup/canvas/MUContainerView.h"
#include "platform/Screen.h"
#include "support/Screenshots.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/Window.h"

namespace tervio::test {

// A photo-like picture: sky over a green field with a sun, a 20-point grid
// of darker lines so displacements show; `alphaRight` makes the right half
// transparent.
inline std::shared_ptr<KSImage> makeCanvasPhoto(uint32_t w, uint32_t h, bool alphaRight = false) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            double fy = double(y) / h;
            bool ground = fy > 0.6;
            double r = ground ? 60 + 40 * fy : 110 + 80 * fy;
            double g = ground ? 140 - 30 * fy : 160 + 60 * fy;
            double b = ground ? 50 : 230;
            double dx = x - w * 0.75, dy = y - h * 0.25;
            // The sun is a disc around (0.75 w, 0.25 h) with a radius of 0.08 h: for 1600 x 1200
            // that is (1200, 300) and 96 pixels. Sitting off both middle lines, it gives away a
            // picture that was turned or mirrored.
            if (dx * dx + dy * dy < (h * 0.08) * (h * 0.08))
                r = 255, g = 220, b = 90;
            if (x % 80 == 0 || y % 80 == 0)
                r *= 0.7, g *= 0.7, b *= 0.7;
            // No clamping is needed: the brightest value is the sun's 255, and the grid only
            // darkens.
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
            // Transparent pixels keep their colour values; only the alpha differs. With w = 600
            // the clear half starts at x = 300.
            p[3] = (alphaRight && x >= w / 2) ? 0 : 255;
        }
    }
    return std::make_shared<KSImage>(w, h, std::move(rgba), 1.0);
}

inline std::string writeCanvasPhoto(const std::string& name, uint32_t w, uint32_t h,
                                    uint32_t format = KSImageSaveFormatJPEG,
                                    const platform::Dictionary& metadata = {},
                                    bool alphaRight = false) {
    std::string path = testHome() + "/" + name;
    KSError error;
    // A failed write is reported without stopping the test, and the path is returned either way.
    EXPECT_TRUE(
        KSImageSaveToURL(makeCanvasPhoto(w, h, alphaRight), metadata, format, path, &error, 0.9f))
        << name;
    return path;
}

// The result can be null, so callers assert it before reading pixels. A photo stored with an
// orientation comes back upright, which lets it be compared with the canvas's own output.
inline std::shared_ptr<KSImage> readCanvasImage(const std::string& path) {
    KSError error;
    return KSImageOfURLFittingSize(path, true, {}, &error, 0, 0, 1);
}

// Straight RGBA of an image pixel.
inline platform::PixelRGBA canvasImagePixel(const KSImage& image, uint32_t x, uint32_t y) {
    const uint8_t* p = image.pixelAt(x, y);
    return platform::PixelRGBA{p[0], p[1], p[2], p[3]};
}

inline std::shared_ptr<MUAnnotationStyle>
canvasStyle(platform::Color stroke, std::optional<platform::Color> fill, double width = 6) {
    // A fill of std::nullopt is stored as no colour, which is what the tests pass for lines and
    // outline-only boxes.
    auto style = MUAnnotationStyle::style();
    style->setColorForStyleOfID(stroke, MUAnnotationStyleIDStrokeColor);
    style->setColorForStyleOfID(fill, MUAnnotationStyleIDFillColor);
    style->setDoubleForStyleOfID(width, MUAnnotationStyleIDLineWidth);
    return style;
}

// T appears in no parameter, so the caller has to name it, as in canvasAnnotation<MUBox>(...). The
// style goes on as a raw pointer; one made inside the call's own arguments lives until that whole
// expression ends.
template <class T>
std::shared_ptr<T> canvasAnnotation(double x, double y, double w, double h,
                                    const std::shared_ptr<MUAnnotationStyle>& style) {
    return MUAnnotation::initWithRectStyle<T>(KSGRect{{x, y}, {w, h}}, style.get());
}

// Writes down what the canvas told its delegate.
class CanvasRecorder : public MUContainerViewDelegate {
public:
    // Holds just the kind and order of the messages, not which annotation they were about. Tests
    // clear it right before the step they check, so that setup calls such as a first "select"
    // don't count.
    std::vector<std::string> calls;
    void markupViewDidSelectAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("select");
    }
    void markupViewDidDeselectAnnotation(MUContainerView*) override { calls.push_back("deselect"); }
    void markupViewDidAddAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("add");
    }
    void markupViewDidRemoveAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("remove");
    }
    void markupViewDidEditAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("edit");
    }
    void markupViewDidTapSelectedAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("tapSelected");
    }
    void markupViewDidLongPressOnAnnotation(MUContainerView*, MUAnnotation*) override {
        calls.push_back("longPress");
    }
    void markupViewDidChangeSelectedPoint(MUContainerView*) override { calls.push_back("point"); }
    size_t count(const std::string& name) const {
        return size_t(std::count(calls.begin(), calls.end(), name));
    }
};

// A phone window of 390 x 844 points filled by a canvas with the editor's
// insets (86, 60, 70, 60).
class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedScreen = platform::mainScreenSize();
        savedScale = platform::mainScreenScale();
        // Set before any canvas exists, because the canvas size follows the screen: the longer
        // side, 844, bounds a large photo.
        platform::setMainScreenSizeScale(platform::Size{390, 844}, 2);
        window = platform::Window::makeWindow(platform::Size{390, 844}, 2);
        driver = std::make_unique<platform::TestDriver>(window);
    }
    void TearDown() override {
        // A test that never opened a canvas has nothing to detach.
        if (canvas) {
            canvas->setDelegate(nullptr);
            canvas->removeFromSuperview();
        }
        driver.reset();
        platform::setMainScreenSizeScale(savedScreen, savedScale);
    }
    void open(const std::string& path) {
        // The fixture holds on to the newest canvas only. An earlier one isn't taken out of the
        // window here, so a test that opens several in turn removes each itself.
        canvas = platform::View::make<MUContainerView>(platform::Rect{0, 0, 390, 844},
                                                       platform::EdgeInsets{86, 60, 70, 60}, path);
        // Connected before the canvas enters the window, so that messages sent while it is being
        // laid out are recorded too.
        canvas->setDelegate(&recorder);
        window->addSubview(canvas);
        driver->settle();
    }
    // A canvas point in window coordinates.
    platform::Point toWindow(double x, double y) const {
        // The result holds for the zoom and position of this moment; convert again once the canvas
        // has moved.
        return canvas->canvasView()->convertPointToView(platform::Point{x, y}, nullptr);
    }
    void tapCanvas(double x, double y) {
        driver->tap(toWindow(x, y));
        driver->advance(0.1);
    }
    // A one-finger drag between canvas points. The pan begins once the
    // finger has moved 10 screen points and drags from where it is then, so
    // the finger comes down a little before the start and begins there.
    void panCanvas(double x0, double y0, double x1, double y1) {
        // The two points must differ, since len divides below. At zoom 390 / 844 a drag from (400,
        // 300) to (500, 360) is about (46.2, 27.7) on the screen, 53.9 long, so the finger lands
        // about (9.0, 5.4) before the start.
        platform::Point a = toWindow(x0, y0), b = toWindow(x1, y1);
        double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
        uint64_t finger =
            driver->touchDown(platform::Point{a.x - dx / len * 10.5, a.y - dy / len * 10.5});
        driver->advance(0.02);
        // This move is 10.5 points, just past the threshold, so the pan starts exactly at `a` and
        // the annotation travels the full distance asked for.
        driver->touchMove(finger, a);
        for (int i = 1; i <= 8; ++i) {
            driver->advance(0.02);
            driver->touchMove(finger, platform::Point{a.x + dx * i / 8, a.y + dy * i / 8});
        }
        driver->touchUp(finger);
        driver->advance(0.05);
    }
    void keepPicture(const std::string& name) {
        std::string path = testHome() + "/" + name;
        KSError error;
        // ASSERT_TRUE leaves only this helper: a failed render skips the screenshot and marks the
        // test failed, but the test's remaining lines still run.
        ASSERT_TRUE(driver->renderPNG(path, &error));
        keepScreenshot(path, name);
    }

    platform::Size savedScreen;
    double savedScale = 1;
    std::shared_ptr<platform::Window> window;
    std::unique_ptr<platform::TestDriver> driver;
    std::shared_ptr<MUContainerView> canvas;
    // Declared after the canvas and therefore destroyed before it, which is why TearDown has to
    // clear the canvas's delegate.
    CanvasRecorder recorder;
};

} // namespace tervio::test
