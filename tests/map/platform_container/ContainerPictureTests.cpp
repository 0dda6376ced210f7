#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/image/KSImage.h"
#include "map/manager/TRMapHeadlessViews.h"
#include "map/platform/TRMapContainerView.h"
#include "map/platform/TROnMapRotateEditor.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Dispatch.h"
#include "platform/KSError.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/PythonPNG.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"

namespace {

using tervio::test::runPython;
using tervio::test::testHome;

constexpr double kPictureTestPi = 3.14159265358979323846;

// Reads the PNG at `path` with python's zlib and its own unfiltering (an
// independent decoder) and prints "width height" and then "r g b a" of each
// pixel asked for on standard input as "x y" lines.
const std::string kPicturePixelReader = std::string(tervio::test::kPythonPNGReader) + R"PY(
width, height, colour, bpp, rows, texts = png_read(path)
assert colour == 6
print(width, height)
for request in sys.stdin.read().split('\n'):
    if request.strip():
        x, y = map(int, request.split())
        print(*rows[y][x * 4:x * 4 + 4])
)PY";

struct PictureRGBA {
    int r, g, b, a;
};

TEST(ContainerPicture, WholeContainerIsDrawnIntoThePNG) {
    platform::UIClock::beginTestTime(1000);
    map_test::RecordingMapScreen screen;
    auto manager =
        TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<TRiOSMapViewManager>(
            KSGRect{{0, 0}, {320, 480}}, &screen, &screen, false);
    platform::RunLoop::drainMain();
    auto container = manager->platformContainerView();
    ASSERT_TRUE(container);
    auto window = platform::Window::makeWindow(platform::Size{320, 480}, 2);
    window->addSubview(container);
    {
        platform::TestDriver driver(window);
        const TRLocationCoordinate centre = TRLocationCoordinateMake(4, 4);
        manager->platformMapView()->setCamera({centre, 20000, 0});
        driver.settle();

        // Editor over a placemark turned a quarter: its handle 64 points
        // below the centre.
        auto placemark = std::make_shared<TRUserPlacemark>(centre, TRCoordinateTypeReal, 30);
        placemark->setIconRotate(float(kPictureTestPi / 2));
        container->showOnMapEditor(
            TROnMapEditView::initWithTargetItemDelegate<TROnMapRotateEditor>(placemark, nullptr));
        // A pure red drag picture and the snap marker.
        std::vector<uint8_t> red(20 * 20 * 4);
        for (size_t i = 0; i < red.size(); i += 4) {
            red[i] = 255;
            red[i + 3] = 255;
        }
        container->startDragItemFromWithImageAnchorPointScaleRotateTouchPoint(
            {60, 400}, std::make_shared<KSImage>(20, 20, red), {0.5, 0.5}, 1, 0, {60, 450});
        container->showSnapPointAt({250, 150});
        driver.advance(0.3);

        const auto mapAlone = manager->platformMapView()->snapshotBitmap(2);
        ASSERT_TRUE(mapAlone);
        const auto ruler = manager->scaleRulerView();
        ASSERT_TRUE(ruler);
        const KSGRect rulerFrame = ruler->frame();
        ASSERT_GT(rulerFrame.size.width, 0) << "the scale ruler was laid out";

        const std::string path = testHome() + "/container.png";
        KSError error;
        ASSERT_TRUE(container->writeSnapshotPNGToPath(path, 2, &error)) << error.description();

        struct Probe {
            const char* what;
            double x, y;
        };
        const std::vector<Probe> probes{
            {"drag picture, above its target's shadow", 60, 392},
            {"handle's green rim below the centre", 160, 240 + 64 + 16},
            {"ring track left of the centre", 160 - 64, 240},
            {"scale ruler's left end", rulerFrame.origin.x + 1.5,
             rulerFrame.origin.y + rulerFrame.size.height / 2},
            {"snap marker", 250, 150},
        };
        std::string requests;
        for (const Probe& p : probes)
            requests += KSFormat("%d %d\n", int(p.x * 2), int(p.y * 2));
        std::istringstream out(
            runPython(KSFormat("path = '%@'\n", path) + kPicturePixelReader, requests));
        int width = 0, height = 0;
        out >> width >> height;
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 960);
        std::vector<PictureRGBA> got(probes.size());
        for (auto& px : got)
            out >> px.r >> px.g >> px.b >> px.a;
        ASSERT_TRUE(out) << "every probe answered";
        auto alone = [&](const Probe& p) {
            return platform::pixelAt(*mapAlone, uint32_t(p.x * 2), uint32_t(p.y * 2));
        };
        auto near = [](int value, int expected) { return std::abs(value - expected) <= 40; };

        EXPECT_TRUE(got[0].r == 255 && got[0].g == 0 && got[0].b == 0 && got[0].a == 255)
            << probes[0].what;
        EXPECT_TRUE(near(got[1].r, 27) && near(got[1].g, 132) && near(got[1].b, 25) &&
                    got[1].a > 200)
            << probes[1].what << ": " << got[1].r << " " << got[1].g << " " << got[1].b;
        EXPECT_TRUE(got[2].r > 200 && got[2].g > 200 && got[2].b > 200 && got[2].a > 200)
            << probes[2].what;
        // The controls and the marker lie over the map: the picture differs
        // from the map drawn alone there.
        for (size_t i : {size_t(3), size_t(4)}) {
            const platform::PixelRGBA under = alone(probes[i]);
            EXPECT_TRUE(got[i].r != under.r || got[i].g != under.g || got[i].b != under.b ||
                        got[i].a != under.a)
                << probes[i].what;
        }
    }
    platform::RunLoop::drainMain();
    manager.reset();
    platform::UIClock::cancelAll();
    platform::UIClock::endTestTime();
}

} // namespace
