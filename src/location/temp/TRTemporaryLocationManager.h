#pragma once

#include <functional>
#include <memory>

#include "geometry/coordinates/TRCoordinateTypes.h"
#include "location/source/TRLocationSource.h"
#include "uikit/navigation/TRTemporaryLocating.h"

// A short-lived second location manager for screens that take photos: it
// keeps the best recent position, altitude and compass heading to store with
// a picture, apart from the main screen's location and from track recording.
// Used through the class operations: one shared instance exists between a
// start and the next stop, which discards the values. Start and stop may be
// called from any thread: the instance is made or released at once, and the
// source is switched on the main thread (at once there, else on a later
// main-loop turn). The readers and the source's reports belong to the main
// thread.
class TRTemporaryLocationManager : public TRLocationSourceDelegate,
                                   public std::enable_shared_from_this<TRTemporaryLocationManager> {
public:
    // What "none" reads as.
    static constexpr float kNoAltitude = -100000;
    static constexpr double kNoHeading = -1;

    // Makes the location source each new shared instance runs on; by
    // default a gpsd receiver on this machine. Tests hand in scripted ones.
    using SourceMaker = std::function<std::shared_ptr<TRLocationSource>()>;
    static void setLocationSourceMaker(SourceMaker maker);

    // Nothing unless the source allows location (status 3 or 4). A second
    // start while on keeps the instance and its values and only switches the
    // two kinds of updates.
    static void startTempManagerForLocationHeading(bool location, bool heading);
    static void stopTempManager();
    static bool isOn();
    static TRLocationCoordinate lastTempCoordinate();
    static float lastTempAltitude();
    static double lastTempTrueNorthHeading();

    explicit TRTemporaryLocationManager(std::shared_ptr<TRLocationSource> coreManager);
    ~TRTemporaryLocationManager() override;
    TRTemporaryLocationManager(const TRTemporaryLocationManager&) = delete;
    TRTemporaryLocationManager& operator=(const TRTemporaryLocationManager&) = delete;

    float lastAltitude() const { return lastAltitude_; }
    const std::shared_ptr<TRLocationSource>& coreManager() const { return coreManager_; }
    double lastTrueNorthHeading() const { return lastTrueNorthHeading_; }
    TRLocationCoordinate lastCoordinate() const { return lastCoordinate_; }

    // Each kind on when its flag is set and the device can (services
    // enabled, a compass present), off otherwise.
    void startLocationUpdateHeadingUpdate(bool location, bool heading);

    void locationSourceDidUpdateLocations(TRLocationSource& source,
                                          const std::vector<TRLocationFix>& locations) override;
    void locationSourceDidUpdateHeading(TRLocationSource& source,
                                        const TRLocationHeading& heading) override;
    void locationSourceDidFailWithError(TRLocationSource& source, const KSError& error) override;
    // The calibration screen is never shown.
    bool locationManagerShouldDisplayHeadingCalibration() const { return false; }

private:
    void resetValues();

    float lastAltitude_ = kNoAltitude;
    std::shared_ptr<TRLocationSource> coreManager_;
    double lastTrueNorthHeading_ = kNoHeading;
    TRLocationCoordinate lastCoordinate_ = TRLocationCoordinateInvalid;
};

// The screens' view of the manager (they cannot reach the location
// subsystem): start, stop and isOn of the class operations. Registering it
// lets the camera start the manager and lets destroyed screens stop it.
class TRTemporaryLocationManagerLocating : public TRTemporaryLocating {
public:
    bool isOn() const override { return TRTemporaryLocationManager::isOn(); }
    void startUpdatingLocationAndHeading() override {
        TRTemporaryLocationManager::startTempManagerForLocationHeading(true, true);
    }
    TRLocationCoordinate lastCoordinate() const override {
        return TRTemporaryLocationManager::lastTempCoordinate();
    }
    float lastAltitude() const override { return TRTemporaryLocationManager::lastTempAltitude(); }
    double lastTrueNorthHeading() const override {
        return TRTemporaryLocationManager::lastTempTrueNorthHeading();
    }
    void stopUpdatingLocationAndHeading() override {
        TRTemporaryLocationManager::stopTempManager();
    }

    // Makes it the screens' shared temporary locator. Main thread only.
    static void registerForScreens();
};
