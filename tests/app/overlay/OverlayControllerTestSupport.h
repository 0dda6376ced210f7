/*
 * Drives the real overlay controller in tests and turns what it does into values that can be
 * compared. OverlayMapTest makes a fresh map, and makeOverlay wires item, owner, map and location
 * into a StackedOverlayForm before loading its rows and tools. Presenting the form lays out its
 * containers and hands it a completion, which it runs at once or parks for the test. What the
 * controller reports goes to RecordingOverlayOwner as lines of text in call order. Settings,
 * downloads and the recorder are shared objects, so they are reset or destroyed around each test.
 */
#pragma once

// The overlay under test: a small form that stacks the rows, the tools and
// the close button in the view it is shown in and holds its animations
// until the test ends them, and a main screen that records what the overlay
// tells it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OverlayInfoTestSupport.h"
#include "app/overlay/TROnMapOverlayViewController.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/gps/TRGPSTrackManager.h"
#include "map/tiles/TRTiledMapDownloadManager.h"
#include "model/item/TRItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/RecordingMapViewManager.h"

namespace overlay_test {

// Each override does its own work on the views first and then calls the base class, except the two
// animation methods, which replace the base behaviour entirely.
class StackedOverlayForm : public TROnMapOverlayViewController {
public:
    using TROnMapOverlayViewController::TROnMapOverlayViewController;

    void addViewsToPresenteeView(const std::shared_ptr<platform::View>& view) override {
        view->addSubview(infoViewContainer());
        view->addSubview(toolViewContainer());
        // Added last so that it lies over the rows: its frame covers the top right corner of the
        // info container.
        view->addSubview(closeButton());
        TROnMapOverlayViewController::addViewsToPresenteeView(view);
    }
    void removeViewsFromPresenteeView() override {
        infoViewContainer()->removeFromSuperview();
        toolViewContainer()->removeFromSuperview();
        closeButton()->removeFromSuperview();
        TROnMapOverlayViewController::removeViewsFromPresenteeView();
    }
    // Stacks the containers from the top of the viewport at the heights they ask for. With a
    // viewport at y 40 and rows of 120 points, the tools start at 160. The viewport's height is
    // not applied, so tall content may run past its bottom.
    void resizeToFitViewportTargetRect(const platform::Rect& viewport,
                                       const platform::Rect& targetRect) override {
        ++layouts;
        const double width = viewport.width;
        // 10000 serves as a height without a practical limit, so the container answers with what
        // its content needs at this width.
        const double rows =
            infoViewContainer()->contentSizeThatFits(platform::Size{width, 10000}).height;
        infoViewContainer()->setFrame(platform::Rect{viewport.x, viewport.y, width, rows});
        const double tools =
            toolViewContainer()->contentSizeThatFits(platform::Size{width, 10000}).height;
        toolViewContainer()->setFrame(platform::Rect{viewport.x, viewport.y + rows, width, tools});
        closeButton()->setFrame(platform::Rect{viewport.x + width - kCloseButtonSide, viewport.y,
                                               kCloseButtonSide, kCloseButtonSide});
        // Lays the rows out at once, so their frames are already valid when the base class runs
        // and when a test reads them.
        infoViewContainer()->layoutIfNeeded();
        toolViewContainer()->layoutIfNeeded();
        TROnMapOverlayViewController::resizeToFitViewportTargetRect(viewport, targetRect);
    }
    void playPresentAnimationWithCompletion(std::function<void()> completion) override {
        ++presentAnimations;
        // The completion is kept before the flag is looked at, because finishPresent takes it from
        // there in both modes. A second animation started before the first is finished would
        // replace the first completion.
        pendingPresent = std::move(completion);
        if (instantAnimations)
            finishPresent();
    }
    void playDismissAnimationWithCompletion(std::function<void()> completion) override {
        ++dismissAnimations;
        pendingDismiss = std::move(completion);
        if (instantAnimations)
            finishDismiss();
    }
    void finishPresent() {
        // The slot is emptied before the completion runs. Calling this twice therefore runs it
        // once, and a completion that starts another animation can fill the slot without losing
        // it.
        if (auto done = std::exchange(pendingPresent, nullptr))
            done();
    }
    void finishDismiss() {
        if (auto done = std::exchange(pendingDismiss, nullptr))
            done();
    }

    // Must be set to false before presenting or dismissing if a test wants to see the state in
    // between; the flag is read when the animation starts.
    bool instantAnimations = true;
    int layouts = 0;
    int presentAnimations = 0;
    int dismissAnimations = 0;
    std::function<void()> pendingPresent;
    std::function<void()> pendingDismiss;
};

// Every call as a line: "<call> <item title or ->".
class RecordingOverlayOwner : public TROnMapOverlayViewControllerDelegate {
public:
    void controllerDidSelectToShowDetailOfItem(const Controller&, const Item& item) override {
        note("detail", item);
    }
    bool controllerEnableShowStyleOfItem(const Controller&, const Item&) override {
        // Answers from the field and leaves no line, so a question about style does not disturb an
        // exact comparison of the calls.
        return enableStyle;
    }
    void controllerDidSelectToShowStyleOfItem(const Controller&, const Item& item) override {
        note("style", item);
    }
    void controllerDidDidTapPhotoOfItem(const Controller&, const Item& item) override {
        note("photo", item);
    }
    void controllerDidSelectedOperationOfIDOnItem(const Controller&, int64_t operationID,
                                                  const Item& item) override {
        // The cast fits the argument to %lld, since int64_t is not long long on every platform.
        // Operation 34 on an item titled Hut gives "operation 34 Hut".
        note(KSFormat("operation %lld", (long long)operationID), item);
    }
    void controllerDidClickBelongsToOnItemWithParentItem(const Controller&, const Item& item,
                                                         const Item& parent) override {
        // The parent's title comes first and the item's after it: an item Hut in the folder Trips
        // gives "belongs to Trips Hut", and a null parent shows as a dash.
        note("belongs to " + (parent ? parent->title().value_or("") : std::string("-")), item);
    }
    void controllerDidClickFeatureClassOnItemWithFeatureClass(
        const Controller&, const Item& item, const std::shared_ptr<TRUserFeatureClass>&) override {
        note("feature class", item);
    }
    void controllerDidDismiss(const Controller&) override { calls.push_back("dismissed"); }
    void controllerDidAppear(const Controller&) override { calls.push_back("appeared"); }
    // Counted apart from the calls, so that layouts, which may be many, do not appear between the
    // lines a test compares.
    void controllerWillChangeOccupySize(const Controller&) override { ++occupySizeChanges; }
    bool controllerHeadingInfoIsValid(const Controller&) override { return true; }
    double contentMarginTopForController(const Controller&) override { return 0; }
    double contentMarginBottomForController(const Controller&) override { return 0; }
    double contentMarginLeftForController(const Controller&) override { return 0; }
    double contentMarginRightForController(const Controller&) override { return 0; }

    std::vector<std::string> calls;
    int occupySizeChanges = 0;
    bool enableStyle = false;

private:
    // A null item is written as a dash. An item without a title leaves the line ending in a space,
    // so the two can be told apart.
    void note(const std::string& call, const Item& item) {
        calls.push_back(call + " " + (item ? item->title().value_or("") : std::string("-")));
    }
};

// The view IDs of a container's subviews, in order.
inline std::vector<int64_t> overlayViewIDs(const KSContainerView& container) {
    std::vector<int64_t> ids;
    // Subviews that are not keyed by an ID are skipped, so the result can be shorter than the list
    // of subviews.
    for (const auto& view : container.containerSubviews())
        if (auto* keyed = KSContainerView::containerSubviewOf(view.get()))
            ids.push_back(keyed->viewID());
    return ids;
}

// Where the overlay tests start, and points and lines north of it.
inline constexpr TRLocationCoordinate kOverlayStart{46.9480, 7.4474};

// An azimuth of 0 points north, and the distance counts from the start, not from a previous point.
inline TRLocationCoordinate overlayNorth(double metres) {
    return TRCoordinateAtDistanceAndAzimuth(kOverlayStart, 0, metres);
}

// Each number is a distance from the start: 0, 100, 200 gives three points with 100 metres between
// neighbours, a line of 200 metres and not 300.
inline std::shared_ptr<TRCoordinateList> overlayLineNorth(const std::vector<double>& metres) {
    std::vector<TRLocationCoordinate> points;
    for (double m : metres)
        points.push_back(overlayNorth(m));
    return std::make_shared<TRCoordinateList>(points.data(), TRCoordinateTypeReal, 2,
                                              uint32_t(points.size()));
}

// Answers every save of the recorder as done.
class OverlayTrackSaver : public TRGPSTrackManagerDelegate {
public:
    bool gpsTrackManagerSavePathEditAfterSaved(TRGPSTrackManager*,
                                               const std::shared_ptr<TRMapTrackPath>&,
                                               bool) override {
        return true;
    }
    void gpsTrackManagerDidStartTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidStopTracking(TRGPSTrackManager*) override {}
    void gpsTrackManagerDidAddPoint(TRGPSTrackManager*, uint64_t) override {}
};

// The overlay of an item on a recording map, owned by a recording main
// screen, with fresh settings and downloads and the GPS recorder when a
// test starts it.
class OverlayMapTest : public overlay_info_test::OverlayInfoTest {
protected:
    void SetUp() override {
        OverlayInfoTest::SetUp();
        // The shared settings and downloads are reset before the map is made, so the map does not
        // begin with what an earlier test left in them.
        TRSettingsDAO::resetSharedDAOForTesting();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        map = map_test::makeRecordingMap(mapScreen);
    }
    void TearDown() override {
        // The order matters. The overlay goes first, then the work still queued on the main queue
        // runs while map, recorder and store exist. Only after that are the recorder, the map, the
        // shared objects and the base fixture taken down.
        overlay.reset();
        platform::RunLoop::drainMain();
        stopRecording();
        map.reset();
        TRTiledMapDownloadManager::resetSharedManagerForTesting();
        TRSettingsDAO::resetSharedDAOForTesting();
        OverlayInfoTest::TearDown();
    }

    // With the location source when one is given.
    std::shared_ptr<StackedOverlayForm> makeOverlay(const std::shared_ptr<TRItem>& item,
                                                    int32_t contentType = 1) {
        // Replaces the overlay of an earlier call. The member keeps a reference besides the
        // returned one, so a test that wants the overlay gone has to reset both.
        overlay = TROnMapOverlayViewController::make<StackedOverlayForm>(contentType, item, owner);
        // Map and location are set before the data is loaded, because rows and tools depend on the
        // state of the map, such as editing or recording.
        overlay->setMapViewManager(map);
        if (overlayLocation)
            overlay->setLocationSource(overlayLocation);
        overlay->reloadAllData();
        return overlay;
    }
    // Needs an overlay from makeOverlay, as the pointer is not checked.
    std::vector<int64_t> rows() const { return overlayViewIDs(*overlay->infoViewContainer()); }
    std::vector<int64_t> tools() const { return overlayViewIDs(*overlay->toolViewContainer()); }

    void startRecording() {
        TRGPSTrackManager::buildSharedManager();
        recorder = TRGPSTrackManager::sharedManager();
        ASSERT_TRUE(recorder);
        // The delegate is in place before tracking starts, so a save asked for while the old track
        // is discarded already gets its answer.
        recorder->setDelegate(&saver);
        // A failed assertion leaves only this helper; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(recorder->discardAndStartNewTracking());
        ASSERT_TRUE(recorder->isTracking());
    }
    void stopRecording() {
        if (recorder) {
            // The test's own reference is dropped before the shared manager is destroyed. When
            // nothing was started the whole method does nothing, so TearDown can call it in any
            // test.
            recorder.reset();
            TRGPSTrackManager::destorySharedManager();
        }
    }
    // Coordinates and title are set before the line is stored, so the stored item has them too.
    // The numbers are metres north of the start, as for overlayLineNorth.
    std::shared_ptr<TRUserPolyline> storedLine(const std::vector<double>& metres) {
        auto line = std::make_shared<TRUserPolyline>();
        line->setCoordinateList(overlayLineNorth(metres));
        line->setTitle("Fence");
        addToParent(line, TRUserCategoryIDUserRoot);
        return line;
    }

    // Declared before the map that is made with it, so it is destroyed after the map.
    map_test::RecordingMapScreen mapScreen;
    std::shared_ptr<map_test::RecordingMapViewManager> map;
    // Null unless a derived fixture sets it, and then makeOverlay leaves the overlay's location
    // source alone.
    std::shared_ptr<TRLocationSource> overlayLocation;
    std::shared_ptr<RecordingOverlayOwner> owner = std::make_shared<RecordingOverlayOwner>();
    std::shared_ptr<StackedOverlayForm> overlay;
    // The recorder gets a plain pointer to this object, so it must outlive the recording; TearDown
    // stops the recorder while the fixture still exists.
    OverlayTrackSaver saver;
    std::shared_ptr<TRGPSTrackManager> recorder;
};

} // namespace overlay_test
