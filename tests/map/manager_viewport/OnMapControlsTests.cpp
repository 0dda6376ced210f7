/*
 * Checks the controls laid over the map: the scale ruler with its text and zoom level, the
 * compass, the centre mark, the layout of the container and the base angle of the orientation. The
 * ruler tests set the distance format and a zoom at which a known number of points covers a known
 * number of metres, run an update and compare frames worked out by hand. The controls depend on
 * one another: the zoom level moves the ruler, and the compass hangs under the ruler's text. The
 * distance format lies in the shared settings, so it has to be set before the ruler is updated.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ViewportTestSupport.h"
#include "foundation/image/KSImageNamed.h"
#include "geometry/plane/KSGPointSizeRect.h"
#include "store/settings/TRSettingsDAO.h"

using namespace viewport_test;

namespace {

// Equatorial radius of WGS-84: along the equator the geodesic is the arc.
constexpr double kControlsEquatorRadius = 6378137;

// A zoom at which `points` screen points along the equator cover `metres`.
double controlsZoomFor(double points, double metres) {
    // The equator, 2 pi times the radius, spans the full width of the map world, so a distance
    // takes metres * width / (2 pi * radius) map units, and the zoom is points per unit. Twice the
    // metres under the same points therefore needs half the zoom.
    return points * 2 * M_PI * kControlsEquatorRadius / (TRMapSizeWorld.width * metres);
}

// A small opaque PNG of the given pixel size, written by python3's zlib.
void controlsWritePNG(const std::string& path, int width, int height) {
    // The raw string hands the backslashes to Python unread. Each pixel row begins with a filter
    // byte of 0, followed by four bytes per pixel, as the header's 8 bits and colour type 6
    // announce.
    std::string program = KSFormat(R"(
import struct, zlib
w, h = %d, %d
def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xffffffff)
raw = b''.join(b'\x00' + b'\x20\x40\x60\xff' * w for _ in range(h))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
open(%@, 'wb').write(png)
)",
                                   width, height, std::string("'") + path + "'");
    tervio::test::runPython(program);
}

} // namespace

class OnMapControlsTest : public ViewportTest {
protected:
    void setDistanceFormat(int8_t format) { TRSettingsDAO::sharedDAO().setDistanceFormat(format); }
};

// The ruler takes the next value of the 1, 2, 5 series, strictly above the base: 37 gives 50, but
// 50 gives 100. The step is taken in the unit shown, not in metres: 150 metres are 164.04 yards,
// so the ruler stands for 200 yards, or 182.88 metres.
TEST_F(OnMapControlsTest, TheRulerStandsForTheRoundDistanceJustAboveTheBaseInTheFormatsUnit) {
    struct Row {
        int8_t distanceFormat;
        double base;
        bool ok;
        double metres;
        int8_t format;
    };
    // Some formats change unit with the distance: format 1 answers in 3 for 999 metres and in 8
    // for 1200, format 2 in 4 and then 9, format 10 in 5 and then 9. For 161 metres the base is
    // just over 0.1 miles, so 0.2 is the next value. Formats 0 and 12, and a base that is zero,
    // negative or too large, give false.
    const Row rows[] = {
        {1, 37, true, 50, 3},
        {1, 50, true, 100, 3},
        {1, 999, true, 1000, 3},
        {1, 1200, true, 2000, 8},
        {2, 150, true, 200 * 0.9144, 4},   // 164.04 yd
        {2, 200, true, 0.2 * 1609.344, 9}, // 0.124 mi
        {3, 0.7, true, 1, 3},
        {7, 12, true, 20, 3},
        {4, 1, true, 2 * 0.9144, 4},
        {5, 10, true, 50 * 0.3048, 5},       // 32.8 ft
        {6, 5000, true, 5 * 1852.0, 6},      // 2.7 nmi
        {8, 3, true, 5, 8},                  // 0.003 km
        {9, 1e7, true, 10000 * 1609.344, 9}, // 6213.7 mi
        {10, 100, true, 500 * 0.3048, 5},    // 328 ft
        {10, 161, true, 0.2 * 1609.344, 9},
        {11, 1, true, 50 * 0.0254, 11}, // 39.4 in
        {0, 37, false, 0, 0},
        {12, 37, false, 0, 0},
        {1, 0, false, 0, 0},
        {1, -5, false, 0, 0},
        {1, 1e300, false, 0, 0}, // beyond forty decades
    };
    CameraMap& map = camera();
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("format %d base %g", int(row.distanceFormat), row.base));
        setDistanceFormat(row.distanceFormat);
        // Started at -1 to show that a refusal writes 0 into both results and doesn't just leave
        // them alone.
        double metres = -1;
        int8_t format = -1;
        EXPECT_EQ(map.calculateScaleRulerDistanceForBaseDistanceOutDistanceInMetersOutFormat(
                      row.base, &metres, &format),
                  row.ok);
        EXPECT_NEAR(metres, row.metres, 1e-9 * std::max(1.0, row.metres));
        EXPECT_EQ(format, row.format);
    }
}

TEST_F(OnMapControlsTest, TheRulerIsDrawnFromTheMetresUnderItsBaseLength) {
    struct Row {
        int8_t distanceFormat;
        double baseMetres; // under the 50 point base length
        double rulerMetres;
        const char* text;
        double width;
    };
    // The unit words are the string table's keys: the tests' bundle has no
    // translation for them.
    const Row rows[] = {
        {1, 37, 50, "50 Unit_METER_Short", 72}, // round(50 * 50 / 37) + 4
        {1, 1200, 2000, "2 Unit_KILOMETER_Short", 87},
        {2, 150, 182.88, "200 Unit_YARD_Short", 65},
        {2, 200, 321.8688, "0.2 Unit_MILE_Short", 84},
        // No usable value: the ruler is as long as its base, no new text.
        {0, 37, 0.001, "", 54},
    };
    // The width is the base length of 50 points scaled by ruler over base, rounded, plus 4. For
    // 1200 metres that is 50 * 2000 / 1200 = 83.3, so 83 + 4 = 87; for 200 metres it is 50 *
    // 321.8688 / 200 = 80.47, so 80 + 4 = 84.
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("format %d base %g", int(row.distanceFormat), row.baseMetres));
        setDistanceFormat(row.distanceFormat);
        camera_.reset();
        CameraMap& map = camera();
        map.zoom = controlsZoomFor(50, row.baseMetres);
        map.updateScaleRulerDisplay();
        EXPECT_NEAR(map.baseScaleRulerMeters(), row.distanceFormat ? row.baseMetres : 0.001, 1e-6);
        EXPECT_NEAR(map.scaleRulerMeters(), row.rulerMetres, 1e-6);
        KSGRect ruler = map.scaleRulerView()->frame();
        // The right edge is fixed at 320 - 12 = 308 and the ruler grows to the left: a width of 72
        // starts at 236, and its text 4 points further left, at 232.
        EXPECT_EQ(ruler, (KSGRect{{320 - 6 - 6 - row.width, 4}, {row.width, 12}}));
        KSGRect distance = map.scaleRulerDistanceView()->frame();
        EXPECT_EQ(map.scaleRulerDistanceText(), row.text);
        if (*row.text) {
            ASSERT_TRUE(map.scaleRulerDistanceView()->image());
            EXPECT_EQ(distance.origin, (KSGPoint{ruler.origin.x - 4, 4 + 12 + 2}));
            EXPECT_GT(distance.size.width, 0);
            EXPECT_EQ(distance.size.width, map.scaleRulerDistanceView()->image()->width());
        } else {
            EXPECT_FALSE(map.scaleRulerDistanceView()->image());
        }
    }
}

TEST_F(OnMapControlsTest, AboveSevenHundredPointsTheRulerSitsLeftOfTheLevelElseBelowIt) {
    setDistanceFormat(1);
    viewportScreen_.showZoomLevel = true;
    struct Row {
        double width;
        double baseMetres; // the metres under the base length
        double rulerWidth;
        bool beside;
    };
    // One zoom for both: 100 points cover 37 m, 50 points 18.5 m.
    const Row rows[] = {{701, 37, 139, true}, {700, 18.5, 58, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("width %g", row.width));
        camera_.reset();
        CameraMap& map = camera({row.width, 400});
        map.setDisplayLevel(17);
        map.zoom = controlsZoomFor(100, 37);
        map.updateScaleRulerDisplay();
        ASSERT_TRUE(map.scaleRulerLevelBackgroundView());
        ASSERT_TRUE(map.scaleRulerLevelLabel());
        EXPECT_EQ(map.scaleRulerLevelBackgroundView()->superview(), map.mapContainerView());
        EXPECT_EQ(map.scaleRulerLevel(), map.displayZoomLevel());
        EXPECT_EQ(map.scaleRulerLevelLabel()->text(), KSFormat("L%d", map.displayZoomLevel()));
        EXPECT_EQ(map.scaleRulerLevelLabel()->font().pointSize, 8);
        // The fixed test metrics: 0.6 and 1.2 of the 8 point size per
        // character, rounded up.
        KSGSize label = map.scaleRulerLevelLabel()->sizeThatFits();
        double right = row.width - 6;
        // The background has 10 points of room on each side of the label and ends at right - 6:
        // the left edge at right - label.width - 26 plus the width of label.width + 20 comes to
        // that.
        KSGRect background{{right - 12 - label.width - 20 + 6, 4}, {label.width + 20, 12}};
        EXPECT_EQ(map.scaleRulerLevelBackgroundView()->frame(), background);
        EXPECT_EQ(map.scaleRulerLevelLabel()->frame(),
                  (KSGRect{{background.origin.x + 10, 4 + (12 - label.height) / 2}, label}));
        EXPECT_NEAR(map.baseScaleRulerMeters(), row.baseMetres, 1e-6);
        KSGRect ruler = map.scaleRulerView()->frame();
        EXPECT_EQ(ruler.size.width, row.rulerWidth);
        if (row.beside) {
            EXPECT_EQ(KSGRectGetMaxX(ruler), background.origin.x - 6);
            EXPECT_EQ(ruler.origin.y, 4);
        } else {
            EXPECT_EQ(KSGRectGetMaxX(ruler), right - 6);
            EXPECT_EQ(ruler.origin.y, KSGRectGetMaxY(background) + 4);
        }

        map.hideZoomLevelOnMap();
        EXPECT_FALSE(map.scaleRulerLevelBackgroundView());
        EXPECT_EQ(map.mapContainerView()->subviews().size(), 3u);
        EXPECT_EQ(KSGRectGetMaxX(map.scaleRulerView()->frame()), right - 6);
        EXPECT_EQ(map.scaleRulerView()->frame().origin.y, 4);
    }
}

TEST_F(OnMapControlsTest, AnUnchangedZoomRedrawsNothingAndATapSwapsTheColours) {
    setDistanceFormat(1);
    CameraMap& map = camera();
    map.zoom = controlsZoomFor(50, 37);
    map.updateScaleRulerDisplay();
    std::shared_ptr<KSImage> image = map.scaleRulerDistanceView()->image();
    ASSERT_TRUE(image);
    KSGRect ruler = map.scaleRulerView()->frame();
    // A slight move of the camera keeps the ruler within a metre.
    map.zoom *= 1.001;
    // The base would shrink to 37 / 1.001, about 36.96 metres, a change of some 4 centimetres.
    // Without force this is passed over whole, so the old image, frame and base all stay.
    map.updateScaleRulerAndForceLayout(false);
    EXPECT_EQ(map.scaleRulerDistanceView()->image(), image);
    EXPECT_EQ(map.scaleRulerView()->frame(), ruler);
    EXPECT_NEAR(map.baseScaleRulerMeters(), 37, 1e-6) << "not taken either";

    map.handleScaleRulerTapGesture(2);
    EXPECT_FALSE(map.isScaleRulerHighlighted());
    map.handleScaleRulerTapGesture(1);
    EXPECT_TRUE(map.isScaleRulerHighlighted());
    EXPECT_EQ(viewportScreen_.statusBarHighlights, std::vector<bool>{true});
    EXPECT_EQ(map.scaleRulerView()->imageName(), "scale_ruler_bg_hl");
    EXPECT_EQ(map.scaleRulerColor(), platform::Color::white(1));
    EXPECT_EQ(map.scaleRulerHaloColor(), platform::Color::white(0, 0.5));
    ASSERT_TRUE(map.scaleRulerDistanceView()->image());
    EXPECT_NE(map.scaleRulerDistanceView()->image(), image) << "drawn again";
    // New colours need a new drawing whatever the zoom did, and that pass also takes over the base
    // skipped before.
    EXPECT_NEAR(map.baseScaleRulerMeters(), 37 / 1.001, 1e-6);

    map.handleScaleRulerTapGesture(1);
    EXPECT_EQ(viewportScreen_.statusBarHighlights, (std::vector<bool>{true, false}));
    EXPECT_EQ(map.scaleRulerView()->imageName(), "scale_ruler_bg");
    EXPECT_EQ(map.scaleRulerColor(), platform::Color::white(0));
    EXPECT_EQ(map.scaleRulerHaloColor(), platform::Color::white(1, 0.5));

    // A viewport of 20 points or less leaves the ruler where it was.
    ruler = map.scaleRulerView()->frame();
    // The bottom inset leaves 480 - 470 = 10 points of height. The tenfold zoom would change the
    // ruler if the update went ahead.
    viewportScreen_.viewportInsets = {0, 0, 470, 0};
    map.zoom *= 10;
    map.updateScaleRulerDisplay();
    EXPECT_EQ(map.scaleRulerView()->frame(), ruler);
}

TEST_F(OnMapControlsTest, TheCompassTapStopsTurningButKeepsLocatingAndTheHeadingLight) {
    struct Row {
        int32_t mode;
        int32_t after;
    };
    // Turning is held in the parts 16 and 32 of the mode, and the tap takes these away: 46 - 32 =
    // 14, 26 - 16 = 10 and 30 - 16 = 14. The modes 14, 2 and 0 have neither and stay.
    const Row rows[] = {{46, 14}, {26, 10}, {30, 14}, {14, 14}, {2, 2}, {0, 0}};
    CameraMap& map = camera();
    for (const Row& row : rows) {
        SCOPED_TRACE(KSFormat("mode %d", row.mode));
        map.setUserLocatingMode(row.mode);
        viewportScreen_.locatingModes.clear();
        int resets = map.resetRotationCount;
        map.handleClickCompass();
        EXPECT_EQ(map.userLocatingMode(), row.after);
        EXPECT_EQ(map.resetRotationCount, resets + 1);
        if (row.after != row.mode)
            EXPECT_EQ(viewportScreen_.locatingModes,
                      (std::vector<std::pair<int32_t, int32_t>>{{row.mode, row.after}}));
        else
            EXPECT_TRUE(viewportScreen_.locatingModes.empty());
    }
}

TEST_F(OnMapControlsTest, TheCompassSitsUnderTheRulerTextAtTheViewportsRightEdge) {
    // The picture must be in the bundle before its name is looked up. Sizes are read back from the
    // loaded image, so the frames below don't depend on how the scale suffix is applied.
    controlsWritePNG(tervio::test::testHome() + "/bundle/ombtn_compass@2x.png", 60, 60);
    std::shared_ptr<KSImage> image = KSImageNamed("ombtn_compass");
    ASSERT_TRUE(image);
    setDistanceFormat(1);
    viewportScreen_.viewportInsets = {30, 0, 0, 50};
    CameraMap& map = camera();
    map.zoom = controlsZoomFor(50, 37);
    map.updateScaleRulerDisplay();
    EXPECT_FALSE(map.compassButton());

    map.showCompassAnimatedWithMapAngle(M_PI / 2);
    auto compass = map.compassButton();
    ASSERT_TRUE(compass);
    EXPECT_EQ(compass->superview(), map.mapContainerView());
    EXPECT_EQ(compass->imageName(), "ombtn_compass");
    KSGSize size{image->width(), image->height()};
    double top = KSGRectGetMaxY(map.scaleRulerDistanceView()->frame());
    EXPECT_EQ(compass->frame(), (KSGRect{{320 - 50 - 8 - size.width, top}, size}));
    EXPECT_EQ(compass->alpha(), 1);
    // Where the unit vector (1, 0) lands shows the turn: a quarter turn sends it to (0, 1), and
    // the half turn below to (-1, 0).
    KSGPoint turned = KSGPointApplyAffineTransform({1, 0}, compass->transform());
    EXPECT_NEAR(turned.x, 0, 1e-12);
    EXPECT_NEAR(turned.y, 1, 1e-12);

    map.showCompassAnimatedWithMapAngle(M_PI);
    EXPECT_EQ(map.compassButton(), compass) << "the same button turns on";
    EXPECT_NEAR(KSGPointApplyAffineTransform({1, 0}, compass->transform()).x, -1, 1e-12);

    // The ruler text moves down under the zoom level: the compass follows.
    map.showZoomLevelOnMap();
    double below = KSGRectGetMaxY(map.scaleRulerDistanceView()->frame());
    EXPECT_GT(below, top);
    EXPECT_EQ(compass->frame().origin.y, below);

    map.hideCompassAnimated(true);
    EXPECT_FALSE(map.compassButton());
    EXPECT_FALSE(compass->superview());
    map.hideCompassAnimated(false);
}

TEST_F(OnMapControlsTest, TheCentreMarkFollowsTheMapCentreWhileShown) {
    controlsWritePNG(tervio::test::testHome() + "/bundle/coords_picker_pointer_bd@2x.png", 40, 80);
    // Set before the map is made, because the mark is expected to be there as soon as the map is.
    viewportScreen_.showCenterMark = true;
    CameraMap& map = camera();
    auto mark = map.centerPositionIndicatorView();
    ASSERT_TRUE(mark);
    EXPECT_TRUE(map.isShowingCenterIndicatorOnMap());
    ASSERT_TRUE(mark->image());
    KSGSize size{mark->image()->width(), mark->image()->height()};
    map.layoutCenterIndicator();
    EXPECT_EQ(mark->frame(), KSGRectMakeWithCenterAndSize({160, 240}, size));

    // A region change lays it out again where the centre now is.
    map.resize({400, 300});
    map.handleVisibleRegionDidChangeAnimated(false);
    EXPECT_EQ(mark->frame(), KSGRectMakeWithCenterAndSize({200, 150}, size));
    EXPECT_EQ(viewportScreen_.countOf("didChangedRegion"), 1u);

    mark->setHidden(true);
    EXPECT_FALSE(map.isShowingCenterIndicatorOnMap());
    mark->setHidden(false);
    map.showCenterIndicatorOnMap();
    EXPECT_EQ(map.centerPositionIndicatorView(), mark) << "shown once";
    map.hideCenterIndicatorOnMap();
    EXPECT_FALSE(map.centerPositionIndicatorView());
    EXPECT_FALSE(mark->superview());
    EXPECT_FALSE(map.isShowingCenterIndicatorOnMap());
}

TEST_F(OnMapControlsTest, AContainerLaidOutWithUnchangedBoundsLaysOutNothing) {
    setDistanceFormat(1);
    CameraMap& map = camera();
    auto container = map.mapContainerView();
    // The first size has to differ from the one last laid out by any map, as the record is shared;
    // otherwise this pass would be skipped too.
    container->setFrame({{0, 0}, {333, 444}});
    map.mapView()->setFrame({{0, 0}, {10, 10}});
    // The return value is false whether or not a layout ran, so layoutMapViewCount is what tells
    // the two apart.
    EXPECT_FALSE(map.mapContainerWillLayoutSubviews(container));
    EXPECT_EQ(map.layoutMapViewCount, 1);
    EXPECT_EQ(map.mapView()->frame(), (KSGRect{{0, 0}, {333, 444}}));
    EXPECT_EQ(KSGRectGetMaxX(map.scaleRulerView()->frame()), 333 - 12);

    // Moved away by hand: a second pass with the same bounds leaves it.
    map.scaleRulerView()->setFrame({});
    EXPECT_FALSE(map.mapContainerWillLayoutSubviews(container));
    EXPECT_EQ(map.layoutMapViewCount, 1);
    EXPECT_EQ(map.scaleRulerView()->frame(), KSGRect{});

    // The record is one for all maps: another map of that size is skipped.
    auto other = TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<CameraMap>(
        KSGRect{{0, 0}, {333, 444}}, &viewportScreen_, &viewportScreen_, false);
    EXPECT_FALSE(other->mapContainerWillLayoutSubviews(other->mapContainerView()));
    EXPECT_EQ(other->layoutMapViewCount, 0);

    container->setFrame({{0, 0}, {334, 444}});
    EXPECT_FALSE(map.mapContainerWillLayoutSubviews(container));
    EXPECT_EQ(map.layoutMapViewCount, 2);
    EXPECT_EQ(KSGRectGetMaxX(map.scaleRulerView()->frame()), 334 - 12);
}

TEST_F(OnMapControlsTest, TheOrientationGivesTheBaseAngleOfTheHeading) {
    // Orientations 1, 3 and 4 have their own angles; 2 and the values 0 and 5 all give 180.
    const std::pair<int64_t, double> rows[] = {{3, 270}, {1, 0},   {4, 90},
                                               {2, 180}, {0, 180}, {5, 180}};
    CameraMap& map = camera();
    for (const auto& [orientation, angle] : rows) {
        map.handleDidRotateToInterfaceOrientation(orientation);
        EXPECT_EQ(map.baseAngleOfCurrentOrientation(), angle) << orientation;
    }
}
