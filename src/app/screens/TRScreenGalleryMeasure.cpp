/*
 * Shows measuring and editing banners over a list of field notes. Most states put one prepared
 * banner panel on the host screen, with fixed texts and a display mode. The stretch state instead
 * runs the real measuring panel on a made-up hill path and two points, and feeds the result back
 * into it. In each case the host is shown first, the panel is added as its child, and the clock
 * then runs for half a second so that the animated entrance can play.
 */
#include "app/screens/TRScreenGalleryMeasure.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureBannerView.h"
#include "app/measure/TRMeasureInfoPanelViewController.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "ui/Window.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

using namespace platform;

namespace {

const Color kMeasureGalleryInk{0.13, 0.13, 0.15, 1};

// The root must already be in a window, as its safe area is set without a test. The insets, 47 at
// the top and 34 at the bottom, are in place before the screen is shown, so the first layout
// respects them.
std::shared_ptr<TRBasicViewController> measureGalleryHost(View& root, TestDriver& driver) {
    root.window()->setWindowSafeAreaInsets(EdgeInsets{47, 0, 34, 0});
    auto host = TRScreenGallerySetup::fieldNotesScreen(
        {"Boundary walk", "Well 14", "North pasture", "Fence repairs", "Spring survey",
         "Soil samples", "Gate to the lane", "Old oak", "Pond outflow", "East hedge"},
        kMeasureGalleryInk);
    TRScreenGallerySetup::showScreen(root, driver, host);
    return host;
}

// The measuring banner as a top-banner panel, filled as a measurement
// would fill it.
class MeasureGalleryPanel : public TRBasicSnapPanelViewController {
public:
    // The same texts are set whatever the mode, so one panel class serves every display mode. They
    // are samples and are not computed from each other.
    explicit MeasureGalleryPanel(int32_t mode)
        : banner_(std::make_shared<TRMeasureBannerView>(Rect{}, mode)) {
        banner_->pointCountCell()->setValueSubtitle("5", "points");
        banner_->distanceCell()->setValueSubtitle("1.24", "km");
        banner_->areaCell()->setValueSubtitle("3.8", "ha");
        banner_->horizontalDistanceCell()->setValueSubtitle("1.19", "km");
        banner_->startPointCell()->setButtonColorImageSubtitle(Color{0.2, 0.55, 0.95, 1}, nullptr,
                                                               "Point 2");
        banner_->operationTipLabel()->setText("Tap a line on the map");
    }
    int32_t defaultSnapPanelViewMode() const override { return TRSnapPanelViewModeTopBanner; }
    std::shared_ptr<View> panelContentView() override { return banner_; }

private:
    // Made once with an empty frame; each request for the content view gets this same banner.
    std::shared_ptr<TRMeasureBannerView> banner_;
};

void measureGalleryShow(View& root, TestDriver& driver, int32_t mode) {
    auto host = measureGalleryHost(root, driver);
    host->showChildViewControllerAnimatedCompletion(std::make_shared<MeasureGalleryPanel>(mode),
                                                    true, nullptr);
    driver.advance(0.5);
}

// A walk up a hill with altitudes, and two points beside it.
std::shared_ptr<TRUserPolyline> measureGalleryHillPath() {
    const TRLocationCoordinate start{46.6, 8.0};
    std::vector<TRLocationCoordinate> points;
    std::vector<float> heights;
    for (int i = 0; i <= 6; ++i) {
        // The azimuth, in radians, comes before the distance. Each step goes 220 metres north and
        // 35 metres up, and odd points shift 15 metres east, which makes a zigzag. Point 3 is thus
        // 660 metres north, 15 east and 1305 high; the last is 1320 north and 1410 high.
        TRLocationCoordinate north = TRCoordinateAtDistanceAndAzimuth(start, 0, 220.0 * i);
        points.push_back(TRCoordinateAtDistanceAndAzimuth(north, M_PI / 2, 15.0 * (i % 2)));
        heights.push_back(float(1200 + 35 * i));
    }
    // The list gets bare arrays with a single count, so there must be exactly one height for each
    // point.
    auto line = std::make_shared<TRUserPolyline>(
        std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal, heights.data(),
                                           TRCoordinateListGeometryLine, uint32_t(points.size())));
    line->setTitle(std::string("Hill path"));
    return line;
}

// Measures from the same coordinate the hill path starts at; the two must change together. The
// point lies due north of it, while the path swings up to 15 metres east, so it falls beside the
// line and not on it. At 150 metres the path is about 10 metres away.
std::shared_ptr<TRUserPlacemark> measureGalleryPoint(const std::string& title, double metres) {
    auto point = std::make_shared<TRUserPlacemark>();
    point->setTitle(title);
    point->setRecordCoordinateRecordType(
        TRCoordinateAtDistanceAndAzimuth(TRLocationCoordinate{46.6, 8.0}, 0, metres),
        TRCoordinateTypeReal);
    return point;
}

} // namespace

namespace TRScreenGalleryMeasure {

void measurePanelStretch(View& root, TestDriver& driver) {
    auto host = measureGalleryHost(root, driver);
    auto panel = std::make_shared<TRMeasureInfoPanelViewController>(TRMeasureTypeLineSegment);
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    // The stretch is found in map points: a projection is needed even
    // without a map on the screen.
    const TRMapProjectionID saved = TRCurrentMapProjectionID.load();
    if (saved == 0)
        TRCurrentMapProjectionID.store(TRMapProjectionIDWebMercator);
    // The line and both ends must be set before the stretch is asked for. The points at 150 and
    // 1150 metres leave about a kilometre between them.
    panel->setLineSegmentMeasureLine(measureGalleryHillPath());
    panel->setLineSegmentMeasureStartPoint(measureGalleryPoint("Bridge", 150));
    panel->setLineSegmentMeasureEndPoint(measureGalleryPoint("Summit cross", 1150));
    // Without a stretch the panel stays as it is, with no result filled in.
    if (auto stretch = panel->coordinateListForLineSegmentMeasuring())
        panel->updateMeasureResultForItem(std::make_shared<TRMapPolyline>(stretch));
    TRCurrentMapProjectionID.store(saved);
    driver.advance(0.5);
}

void editingBanner(View& root, TestDriver& driver) {
    auto host = measureGalleryHost(root, driver);
    auto panel = std::make_shared<TREditingInfoPanelViewController>(
        "Move points", "Drag a point to move it, or tap the line to add a point.");
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

// This state and the three after it differ in the display mode alone.
void measuringDistance(View& root, TestDriver& driver) {
    measureGalleryShow(root, driver, TRMeasureBannerDisplayModeDistance);
}

void measuringArea(View& root, TestDriver& driver) {
    measureGalleryShow(root, driver, TRMeasureBannerDisplayModeArea);
}

void measuringLineSegment(View& root, TestDriver& driver) {
    measureGalleryShow(root, driver, TRMeasureBannerDisplayModeLineSegment);
}

void measuringTip(View& root, TestDriver& driver) {
    measureGalleryShow(root, driver, TRMeasureBannerDisplayModeOperationTip);
}

} // namespace TRScreenGalleryMeasure
