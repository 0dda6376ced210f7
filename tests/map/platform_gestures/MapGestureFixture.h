/*
 * Builds a fresh manager, map view, window and test driver around one recording screen, which the
 * manager gets as both data source and delegate. A test aims with the point and coordinate
 * helpers, touches through the driver, then reads what the screen recorded or what the manager has
 * selected. The order of set-up and tear-down matters, because the manager keeps pointing at the
 * screen and the driver works on the window.
 */
#pragma once

// A platform-map manager whose map view sits in a window driven by the UI
// layer's test driver: touches go through the real recognisers, time moves
// only when the test advances it.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/Dispatch.h"
#include "ui/TestDriver.h"
#include "ui/UIClock.h"
#include "ui/Window.h"
#include "support/RecordingMapViewManager.h"

namespace map_gesture_test {

// The screen hears what taps, pans and long presses report and names the
// pins it is told of.
class GestureScreen : public map_test::RecordingMapScreen {
public:
    std::vector<bool> emptyTaps;
    int pans = 0;
    std::vector<KSGPoint> longPresses;
    // The answer mapDidLongPressAtPoint gives back; true means the screen has dealt with the
    // press, and no pin is then dropped.
    bool longPressHandled = false;
    std::optional<std::string> pinLabel;

    void mapDidTapWithTouchedEmptySpace(TRMapViewManager& map, bool empty) override {
        RecordingMapScreen::mapDidTapWithTouchedEmptySpace(map, empty);
        emptyTaps.push_back(empty);
    }
    void mapDidPan(TRMapViewManager& map) override {
        RecordingMapScreen::mapDidPan(map);
        ++pans;
    }
    bool mapDidLongPressAtPoint(TRMapViewManager& map, KSGPoint point) override {
        (void)map;
        longPresses.push_back(point);
        return longPressHandled;
    }
    // The label is set before control returns to the manager, which then decides by it: a pin left
    // with no label or an empty one is reported here but not put on the map.
    void mapDidFinishedOperationForItem(TRMapViewManager& map, uint64_t operation,
                                        const std::shared_ptr<TRMapItem>& item) override {
        if (operation == 1)
            if (auto pin = std::dynamic_pointer_cast<TRMapAnnotation>(item))
                pin->setLabelText(pinLabel);
        RecordingMapScreen::mapDidFinishedOperationForItem(map, operation, item);
    }
    std::vector<uint64_t> operationCodes() const {
        std::vector<uint64_t> codes;
        for (const auto& [code, item] : operations)
            codes.push_back(code);
        return codes;
    }
};

class MapGestureTest : public ::testing::Test {
protected:
    static constexpr double kWidth = 320;
    static constexpr double kHeight = 480;

    void SetUp() override {
        // Test time starts before anything else is made, so nothing below is built under the real
        // clock.
        platform::UIClock::beginTestTime(1000);
        manager_ = makeManager();
        ASSERT_TRUE(manager_->platformMapView());
        window_ = platform::Window::makeWindow(platform::Size{kWidth, kHeight}, 1);
        window_->addSubview(manager_->platformMapView());
        driver_ = std::make_unique<platform::TestDriver>(window_);
        mapView().setFrame(platform::Rect{0, 0, kWidth, kHeight});
        // About 20 m of ground per point near the equator.
        mapView().setCamera({TRLocationCoordinateMake(10, 10), 20000, 0});
        driver_->settle();
        platform::RunLoop::drainMain();
    }
    void TearDown() override {
        // Pending work runs while the manager and window still exist; the driver then goes before
        // the window it drives.
        driver_->settle();
        platform::RunLoop::drainMain();
        driver_.reset();
        manager_.reset();
        window_.reset();
        platform::UIClock::cancelAll();
        platform::UIClock::endTestTime();
    }

    virtual std::shared_ptr<TRiOSMapViewManager> makeManager() {
        return TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<
            TRiOSMapViewManager>(KSGRect{{0, 0}, {kWidth, kHeight}}, &screen_, &screen_, false);
    }
    platform::MapView& mapView() { return *manager_->platformMapView(); }
    platform::TestDriver& driver() { return *driver_; }

    TRLocationCoordinate coordinateAt(platform::Point p) {
        return mapView().convertPointToCoordinateFromView(p, &mapView());
    }
    platform::Point pointOf(TRLocationCoordinate c) {
        return mapView().convertCoordinateToPointToView(c, &mapView());
    }
    // A tap, then time for the double and triple taps to give up.
    void tapAt(platform::Point p, uint64_t taps = 1) {
        driver().tap(p, taps);
        driver().advance(0.6);
    }
    // The view's middle in the window.
    platform::Point middleOf(const platform::View& view) {
        // Bounds are in the view's own space, so they are converted first: a view at {100, 50} in
        // the window, 20 wide and 30 high, gives {110, 65}.
        const platform::Rect f = view.convertRectToView(view.bounds(), window_.get());
        return {f.x + f.width / 2, f.y + f.height / 2};
    }
    void add(const std::shared_ptr<TRMapItem>& item) {
        // Added unselected, so that a later selection comes from the touch. Settling and draining
        // let callers ask for the item's view at once.
        manager_->addItemToMapViewSelectedAnimated(item, false, false);
        driver().settle();
        platform::RunLoop::drainMain();
    }
    TRMapItemArray selected() {
        auto items = manager_->allSelectedItems();
        return items ? *items : TRMapItemArray{};
    }
    // Rests the camera at the level (display zoom level of the base).
    void zoomToLevel(int32_t level) {
        // Halving the altitude raises the level and doubling lowers it, as in 20000, 10000, 5000
        // while the level is too low. The cap of 64 steps turns a level that is not reached into a
        // failed assertion instead of an endless loop.
        for (int i = 0; i < 64 && manager_->displayZoomLevel() != level; ++i) {
            const double factor = manager_->displayZoomLevel() < level ? 0.5 : 2;
            platform::MapCamera c = mapView().camera();
            c.altitude *= factor;
            mapView().setCamera(c);
        }
        ASSERT_EQ(manager_->displayZoomLevel(), level);
    }

    // Declared before manager_, and so destroyed after it, since the manager holds its address.
    GestureScreen screen_;
    std::shared_ptr<TRiOSMapViewManager> manager_;
    std::shared_ptr<platform::Window> window_;
    std::unique_ptr<platform::TestDriver> driver_;
};

} // namespace map_gesture_test
