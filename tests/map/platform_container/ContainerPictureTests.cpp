#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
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
#include "store/dao/TRUserDataDAO.h"
#include "support/PythonPNG.h"
#include "support/RecordingMapViewManager.h"
#include "support/TestHome.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"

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

// Fault: the default icon was a dark blue disc and the catalogue's icons grey
// ones, so a red or yellow icon colour drew them near-black or olive on the
// map. Placemarks with the default icon and with the campground badge, red
// and yellow, drawn with the map into a PNG: python reads each icon's body
// in its colour and its drawing dark.
TEST(ContainerPicture, RedAndYellowIconsReadInTheirColourOnTheMap) {
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::buildSharedDAO(&error)) << error.description();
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
        const KSColor red = KSColorMake(230, 30, 30, 100), yellow = KSColorMake(250, 215, 20, 100);
        // The default icon is centred on its place; the campground badge
        // stands above it on its pointer (icons are drawn about 20 points
        // high on the map).
        struct Place {
            KSColor colour;
            uint64_t icon;
            double x, y;
            int top, bottom, half; // where the icon is drawn, around (x, y)
        };
        const std::vector<Place> places{
            {red, 0, 80, 160, -14, 14, 14},
            {yellow, 0, 240, 160, -14, 14, 14},
            {red, 129, 80, 360, -24, 0, 12},
            {yellow, 129, 240, 360, -24, 0, 12},
        };
        // A built-in icon is copied into the store when it is first chosen.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError* e) {
            return dao.addBundleImageOfID(129, e);
        })) << error.description();
        uint64_t placeID = 900;
        for (const Place& place : places) {
            auto placemark = std::make_shared<TRUserPlacemark>(
                manager->platformMapView()->convertPointToCoordinateFromView({place.x, place.y},
                                                                             nullptr),
                TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
            placemark->setItemID(++placeID);
            placemark->setMapIconID(place.icon);
            placemark->setIconOpaqueColor(place.colour);
            manager->addItemToMapViewSelectedAnimated(placemark, false, false);
        }
        driver.settle();
        driver.advance(0.5);
        const std::string path = testHome() + "/tinted-icons.png";
        ASSERT_TRUE(container->writeSnapshotPNGToPath(path, 2, &error)) << error.description();
        std::cout << "picture: " << path << std::endl;

        // Every second point of each icon's area.
        std::string requests;
        std::vector<int> counts;
        for (const Place& place : places) {
            int n = 0;
            for (int oy = place.top; oy <= place.bottom; oy += 2)
                for (int ox = -place.half; ox <= place.half; ox += 2, ++n)
                    requests +=
                        KSFormat("%d %d\n", int((place.x + ox) * 2), int((place.y + oy) * 2));
            counts.push_back(n);
        }
        std::istringstream out(
            runPython(KSFormat("path = '%@'\n", path) + kPicturePixelReader, requests));
        int width = 0, height = 0;
        out >> width >> height;
        ASSERT_EQ(width, 640);
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            int coloured = 0, dark = 0;
            for (int k = 0; k < counts[i]; ++k) {
                PictureRGBA px{};
                out >> px.r >> px.g >> px.b >> px.a;
                ASSERT_TRUE(out);
                if (places[i].colour == red)
                    coloured += px.r > 190 && px.g < 70 && px.b < 70;
                else
                    coloured += px.r > 200 && px.g > 170 && px.b < 80;
                dark += px.r < 90 && px.g < 90 && px.b < 90;
            }
            EXPECT_GT(coloured, counts[i] / 6);
            EXPECT_GT(dark, 4);
        }
    }
    platform::RunLoop::drainMain();
    manager.reset();
    platform::UIClock::cancelAll();
    platform::UIClock::endTestTime();
    TRUserDataDAO::destorySharedDAO();
}

} // namespace
