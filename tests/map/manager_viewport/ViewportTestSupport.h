/*
 * Lets tests drive a map manager whose camera is plain data. CameraMap keeps the centre and scale
 * that its coordinate conversions depend on, and ViewportScreen answers the manager's questions
 * from fields that a test may change at any time. ViewportTest owns both, builds the map on the
 * first camera() call and winds down its pending work before the base fixture goes.
 */
#pragma once

// Fixtures of the viewport and on-map control tests: a recording map that
// also supplies the camera (its centre follows pans and shown rects), and a
// screen whose insets, zoom-level and centre-mark answers the test sets.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/mappoints/TRMapRect.h"
#include "geometry/tiles/TRTileMath.h"
#include "map/manager/ManagerTestSupport.h"
#include "platform/Format.h"
#include "platform/graphics/Text.h"

namespace viewport_test {

using map_test::RecordingMapScreen;
using map_test::RecordingMapViewManager;

class CameraMap : public RecordingMapViewManager {
public:
    // Filled by the pan override below and separate from the recorded calls, so clearCalls does
    // not empty it and a test has to clear it itself.
    std::vector<TRLocationCoordinate> pans;
    int layoutMapViewCount = 0;
    int resetRotationCount = 0;

    void setDisplayLevel(int64_t level) {
        // Display level = round(log2(standard scale) + 20) less the screen's
        // shift, which the doubled standard scale of dense screens undoes.
        zoom = TRZoomScaleForZoomLevel(level);
    }
    // The stored size and the frames of the container and the map view have to change together, as
    // the point conversions go through the container.
    void resize(KSGSize size) {
        viewSize = size;
        mapContainerView()->setFrame({{0, 0}, size});
        mapView()->setFrame({{0, 0}, size});
    }
    KSGPoint pointOf(TRLocationCoordinate coordinate) const {
        return convertCoordinateToPointToView(coordinate, mapContainerView().get());
    }
    // The inverse of pointOf. Both use the centre and scale of the moment, so a point converted
    // before a pan does not describe the same place after it.
    TRLocationCoordinate coordinateAt(KSGPoint point) const {
        return convertPointToCoordinateFromView(point, mapContainerView().get());
    }

    TRLocationCoordinate centerCoordinate() const override {
        return TRCoordinateForMapPoint(centre);
    }
    // Replaces the real pan: the target is noted and the centre jumps there at once, even for an
    // animated request, so a test can check positions straight after the call.
    void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate, bool keepAutoCenter,
                                               bool animated) override {
        (void)keepAutoCenter;
        (void)animated;
        pans.push_back(coordinate);
        centre = TRMapPointForCoordinate(coordinate);
    }
    // Counts and still runs the real layout, unlike the rotation reset below, which is only
    // counted.
    void layoutMapView() override {
        layoutMapViewCount++;
        TRMapViewManager::layoutMapView();
    }
    void resetMapViewRotateAndTiltAnimated(bool animated) override {
        (void)animated;
        resetRotationCount++;
    }
};

class ViewportScreen : public RecordingMapScreen {
public:
    KSGEdgeInsets viewportInsets;
    KSGEdgeInsets calloutInsets;
    bool showZoomLevel = false;
    bool showCenterMark = false;
    std::vector<bool> statusBarHighlights;
    // Pairs of old and new mode, in the order reported.
    std::vector<std::pair<int32_t, int32_t>> locatingModes;

    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager&) override { return viewportInsets; }
    KSGEdgeInsets calloutportEdgeInsetsOfMap(TRMapViewManager&) override { return calloutInsets; }
    bool enableShowZoomLevelOnMap(TRMapViewManager&) override { return showZoomLevel; }
    bool enableCenterIndicatorOnMap(TRMapViewManager&) override { return showCenterMark; }
    void mapWantStatusBarChangeHighlight(TRMapViewManager&, bool highlight) override {
        statusBarHighlights.push_back(highlight);
    }
    void mapDidChangeUserLocationModeFromTo(TRMapViewManager&, int32_t from, int32_t to) override {
        locatingModes.emplace_back(from, to);
    }
};

class ViewportTest : public map_test::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The string table of the tests' bundle, with the keys these tests
        // read.
        tervio::test::writeFileMakingFolders(tervio::test::testHome() +
                                                 "/bundle/en.lproj/Localizable.json",
                                             R"({"OnMap_ZoomLevel_Fmt": "L%d"})");
        platform::setTextMeasurerForTesting(std::make_shared<platform::FixedMetricTextMeasurer>());
    }
    void TearDown() override {
        // The flies are released and the grouping gets up to 10 seconds to finish while the map
        // still exists; the wait itself reads camera_, so the reset must come after it.
        if (camera_) {
            camera_->flyAtOnce = true;
            camera_->releaseFlies();
            platform::RunLoop::runMainUntil([&] { return !camera_->isAutoGroupingBusy(); }, 10);
            platform::RunLoop::drainMain();
        }
        camera_.reset();
        platform::setTextMeasurerForTesting(nullptr);
        ManagerTest::TearDown();
    }

    // The size counts only on the first call; later calls return the existing map unchanged.
    // Clearing comes last so that calls recorded during creation do not show up in a test.
    CameraMap& camera(KSGSize size = {320, 480}) {
        if (!camera_) {
            camera_ =
                TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<CameraMap>(
                    KSGRect{{0, 0}, size}, &viewportScreen_, &viewportScreen_, false);
            camera_->resize(size);
            camera_->centre = TRMapPointForCoordinate({0, 0});
            camera_->clearCalls();
        }
        return *camera_;
    }

    // The rects shown through setVisibleMapRect since the last clear.
    std::vector<TRMapRect> shownRects() const {
        // Reads camera_ directly, so camera() must have been called before.
        std::vector<TRMapRect> rects;
        for (const auto& call : camera_->callsNamed("setVisibleMapRect"))
            rects.push_back(call.rect);
        return rects;
    }

    // Declared before camera_ and so destroyed after it, because the map is given this object's
    // address.
    ViewportScreen viewportScreen_;
    std::shared_ptr<CameraMap> camera_;
};

} // namespace viewport_test
