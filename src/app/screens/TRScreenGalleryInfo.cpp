#include "app/screens/TRScreenGalleryInfo.h"

#include <memory>
#include <optional>
#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "location/source/TRScriptedLocationSource.h"
#include "location/ui/TRTrackInfoView.h"
#include "platform/Dispatch.h"
#include "ui/Label.h"
#include "uikit/info/TRDummyInfoView.h"
#include "uikit/info/TRInfoViewContainer.h"

using namespace platform;

namespace {

constexpr int64_t kInfoGalleryTrackRowID = 40;
constexpr int64_t kInfoGalleryFooterRowID = 11;

// The main screen's part: fixes of the source go to the shared manager.
class InfoGalleryFixForwarder : public TRLocationSourceDelegate {
public:
    void locationSourceDidUpdateLocations(TRLocationSource&,
                                          const std::vector<TRLocationFix>& locations) override {
        if (auto manager = TRGPSTrackManager::sharedManager())
            for (const TRLocationFix& fix : locations)
                manager->trackLocationWithCoordinateType(fix, 0);
    }
};

// Twelve minutes of a walk uphill, a fix every 30 s, 45 m apart: far
// enough apart for the usual point filter.
std::vector<TRLocationFix> infoGalleryWalk() {
    std::vector<TRLocationFix> fixes;
    const TRLocationCoordinate start{46.55, 7.98};
    for (int i = 0; i <= 24; ++i) {
        TRLocationFix fix;
        fix.coordinate = TRCoordinateAtDistanceAndAzimuth(start, 20, 45.0 * i);
        fix.timestamp = 1765700000 + 30.0 * i;
        fix.horizontalAccuracy = 5;
        fix.verticalAccuracy = 4;
        fix.altitude = 1420 + 2.5 * i;
        fix.speed = 1.5;
        fixes.push_back(fix);
    }
    return fixes;
}

// Records the walk in a shared manager of the gallery's own and shows it in
// the row. A recording the home's recovery store already holds is left
// alone, and the gallery's own leaves nothing behind.
void infoGalleryRecordInto(TRTrackInfoView& row) {
    if (TRGPSTrackManager::sharedManager())
        return;
    TRGPSTrackManager::buildSharedManager();
    auto manager = TRGPSTrackManager::sharedManager();
    if (!manager)
        return;
    if (!manager->databaseHasData() && manager->discardAndStartNewTracking()) {
        auto source = TRScriptedLocationSource::create();
        auto forwarder = std::make_shared<InfoGalleryFixForwarder>();
        source->setDelegate(forwarder);
        source->setAuthorizationStatus(TRLocationAuthorizationWhenInUse);
        source->startUpdatingLocation();
        source->sendLocations(infoGalleryWalk());
        RunLoop::drainMain();
        row.refreshUIAndTimer();
        manager->removeAllData();
    }
    TRGPSTrackManager::destorySharedManager();
}

} // namespace

namespace TRScreenGalleryInfo {

void trackRecording(View& root, TestDriver& driver) {
    (void)driver;
    auto map = std::make_shared<View>(root.bounds());
    map->setBackgroundColor(Color::rgb(222, 232, 214));
    root.addSubview(map);

    auto panel = std::make_shared<View>(Rect{8, 60, 374, 0});
    panel->setBackgroundColor(Color{1, 1, 1, 1});
    panel->setCornerRadius(12);
    root.addSubview(panel);
    auto rows = std::make_shared<TRInfoViewContainer>();
    panel->addSubview(rows);
    auto track =
        rows->addOrFindInfoViewOfIDWithClassReorder<TRTrackInfoView>(kInfoGalleryTrackRowID, true);
    rows->addOrFindInfoViewOfIDWithClassReorder<TRDummyInfoView>(kInfoGalleryFooterRowID, true);
    track->titleLabel()->setText("Recording track");
    infoGalleryRecordInto(*track);

    double height = rows->contentSizeThatFits(Size{374, 400}).height;
    panel->setFrame(Rect{8, 60, 374, height + 12});
    rows->setFrame(Rect{0, 12, 374, height});
    rows->layoutIfNeeded();
}

} // namespace TRScreenGalleryInfo
