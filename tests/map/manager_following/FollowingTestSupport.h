#pragma once

// Fixtures of the position, following, reminder, indicator and measuring
// tests: the recording map given a camera (pans centre it, zooms scale
// it), the marker's move recorded, and a screen that records the reminder,
// indicator and following calls.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "map/manager/ManagerTestSupport.h"
#include "model/shape/TRMapPolyline.h"
#include "platform/Format.h"

namespace following_test {

using map_test::RecordingMapScreen;
using map_test::RecordingMapViewManager;

class FollowingMap : public RecordingMapViewManager {
public:
    struct Pan {
        TRLocationCoordinate coordinate;
        bool keepAutoCenter;
        bool animated;
    };
    struct Zoom {
        double factor;
        bool centreInvalid;
        bool animated;
    };
    struct Move {
        TRLocationCoordinate target;
        bool animated;
    };
    std::vector<Pan> pans;
    std::vector<Zoom> zooms;
    std::vector<Move> moves;

    void panToCoordinateKeepAutoCenterAnimated(TRLocationCoordinate coordinate, bool keepAutoCenter,
                                               bool animated) override {
        pans.push_back({coordinate, keepAutoCenter, animated});
        centre = TRMapPointForCoordinate(coordinate);
    }
    void zoomWithScaleFactorAtCenterAnimated(double factor, TRLocationCoordinate centreCoordinate,
                                             bool animated) override {
        zooms.push_back({factor, !TRLocationCoordinateIsValid(centreCoordinate), animated});
        zoom *= factor;
    }
    void
    updateAllLocationRelatedAnnotationsTowardsRealCoordinateAnimated(TRLocationCoordinate target,
                                                                     bool animated) override {
        moves.push_back({target, animated});
    }
    // Sets the camera's zoom so that the manager reads the display level.
    void setDisplayZoomLevel(int32_t level) {
        for (int64_t z = 0; z <= 24; ++z) {
            setZoomLevel(z);
            if (displayZoomLevel() == level)
                return;
        }
        ADD_FAILURE() << "no zoom gives display level " << level;
    }
};

// The screen with the reminder, indicator and following calls logged.
class FollowingScreen : public RecordingMapScreen {
public:
    struct Remind {
        std::string kind; // "reach" or "leave"
        std::shared_ptr<TRMapItem> item;
        double metres;
        bool rangeChanged;
    };
    std::vector<Remind> reminds;
    // Runs after each reminder call is logged, as a screen's own work would.
    std::function<void(const std::shared_ptr<TRMapItem>&)> afterRemind;
    std::vector<std::shared_ptr<TRMapItem>> failedIndicators;
    std::vector<std::pair<TRMapItemArray, KSGPoint>> tappedIndicators;
    std::vector<std::string> following;
    KSGEdgeInsets insets{};

    void mapFailedAddingIndicatorForItem(TRMapViewManager&,
                                         const std::shared_ptr<TRMapItem>& item) override {
        failedIndicators.push_back(item);
    }
    void mapDidTapIndicatorsOfItemsAtPoint(TRMapViewManager&, const TRMapItemArray& items,
                                           KSGPoint point) override {
        tappedIndicators.emplace_back(items, point);
    }
    bool mapDidReachRemindingItemDistanceInMeterRangeChanged(TRMapViewManager&,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double metres, bool changed) override {
        reminds.push_back({"reach", item, metres, changed});
        if (afterRemind)
            afterRemind(item);
        return true;
    }
    bool mapDidLeaveRemindingItemDistanceInMeterRangeChanged(TRMapViewManager&,
                                                             const std::shared_ptr<TRMapItem>& item,
                                                             double metres, bool changed) override {
        reminds.push_back({"leave", item, metres, changed});
        if (afterRemind)
            afterRemind(item);
        return true;
    }
    void mapDidChangeFollowingItem(TRMapViewManager&,
                                   const std::shared_ptr<TRMapItem>& item) override {
        following.push_back(item ? KSFormat("change %llu", (unsigned long long)item->itemID())
                                 : std::string("change nil"));
    }
    void mapWillFailFollowingItem(TRMapViewManager&,
                                  const std::shared_ptr<TRMapItem>& item) override {
        following.push_back(KSFormat("fail %llu", (unsigned long long)item->itemID()));
    }
    void mapDidArriveFollowingItem(TRMapViewManager&,
                                   const std::shared_ptr<TRMapItem>& item) override {
        following.push_back(KSFormat("arrive %llu", (unsigned long long)item->itemID()));
    }
    void mapDidChangeUserLocationModeFromTo(TRMapViewManager&, int32_t from, int32_t to) override {
        log.push_back(KSFormat("locatingMode %d %d", from, to));
    }
    KSGEdgeInsets viewportEdgeInsetsOfMap(TRMapViewManager&) override { return insets; }

    // The marker's first look, other than the defaults.
    float initialAlphaOfCurrentPosition() override { return 0.75f; }
    int32_t initialColorIndexOfCurrentPosition() override { return 3; }
    int32_t initialSimpleModeOfCurrentPosition() override { return 2; }
    bool initialScaleWithMapOfCurrentPosition() override { return false; }
    int64_t initialIconSizeOfCurrentPosition() override { return 2; }
};

class FollowingTest : public map_test::ManagerTest {
protected:
    FollowingMap& fmap() {
        if (!fmap_) {
            fmap_ =
                TRMapViewManager::initWithFrameDataSourceDelegateIsMainMapViewManager<FollowingMap>(
                    KSGRect{{0, 0}, {320, 480}}, &fscreen_, &fscreen_, false);
            // The shared fixture drains its regroupings at the end.
            map_ = fmap_;
            // What the tests look at comes after the manager's own set-up
            // (its label layer put on the map).
            fmap_->clearCalls();
        }
        return *fmap_;
    }
    // A new manager in place of the one used so far.
    FollowingMap& freshMap() {
        if (fmap_)
            drainRegroupings();
        fmap_.reset();
        map_.reset();
        return fmap();
    }
    void TearDown() override {
        map_test::ManagerTest::TearDown();
        fmap_.reset();
    }

    // A fix at the coordinate with the accuracy, speed and course.
    static TRLocationFix fixAt(TRLocationCoordinate coordinate, double accuracy = 10,
                               double speed = -1, double course = -1) {
        TRLocationFix fix;
        fix.coordinate = coordinate;
        fix.horizontalAccuracy = accuracy;
        fix.verticalAccuracy = 10;
        fix.altitude = 12;
        fix.speed = speed;
        fix.course = course;
        fix.timestamp = 1700000000;
        return fix;
    }
    // The place the distance away from the start towards north-east.
    static TRLocationCoordinate awayFrom(TRLocationCoordinate start, double metres,
                                         double azimuth = 0.7) {
        return TRCoordinateAtDistanceAndAzimuth(start, azimuth, metres);
    }

    FollowingScreen fscreen_;
    std::shared_ptr<FollowingMap> fmap_;
};

} // namespace following_test
