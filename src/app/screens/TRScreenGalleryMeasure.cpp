#include "app/screens/TRScreenGalleryMeasure.h"

#include <memory>
#include <string>
#include <vector>

#include "app/measure/TREditingInfoPanelViewController.h"
#include "app/measure/TRMeasureBannerView.h"
#include "app/screens/TRScreenGallerySetup.h"
#include "ui/Window.h"
#include "uikit/snap/TRBasicSnapPanelViewController.h"

using namespace platform;

namespace {

const Color kMeasureGalleryInk{0.13, 0.13, 0.15, 1};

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
    std::shared_ptr<TRMeasureBannerView> banner_;
};

void measureGalleryShow(View& root, TestDriver& driver, int32_t mode) {
    auto host = measureGalleryHost(root, driver);
    host->showChildViewControllerAnimatedCompletion(std::make_shared<MeasureGalleryPanel>(mode),
                                                    true, nullptr);
    driver.advance(0.5);
}

} // namespace

namespace TRScreenGalleryMeasure {

void editingBanner(View& root, TestDriver& driver) {
    auto host = measureGalleryHost(root, driver);
    auto panel = std::make_shared<TREditingInfoPanelViewController>(
        "Move points", "Drag a point to move it, or tap the line to add a point.");
    host->showChildViewControllerAnimatedCompletion(panel, true, nullptr);
    driver.advance(0.5);
}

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
