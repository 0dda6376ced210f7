#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "model/shape/TRLocationFix.h"
#include "platform/KSError.h"

// What the user allowed the program to do with the device's position.
enum TRLocationAuthorizationStatus : int32_t {
    TRLocationAuthorizationNotDetermined = 0,
    TRLocationAuthorizationRestricted = 1,
    TRLocationAuthorizationDenied = 2,
    TRLocationAuthorizationAlways = 3,
    TRLocationAuthorizationWhenInUse = 4,
};

inline constexpr const char* TRLocationErrorDomain = "TRLocationErrorDomain";

// Codes of the errors a location source reports.
enum TRLocationErrorCode : int64_t {
    // No position yet (no receiver answer, no fix); updates go on.
    TRLocationErrorLocationUnknown = 0,
    // The user refused location, or location services are off.
    TRLocationErrorDenied = 1,
    // The feed behind the source (a receiver daemon, a log file) failed.
    TRLocationErrorNetwork = 2,
};

// One compass reading. Degrees clockwise from north; a negative heading is
// not available, a negative accuracy makes the whole reading unusable.
struct TRLocationHeading {
    double trueHeading = -1;
    double magneticHeading = -1;
    double headingAccuracy = -1; // degrees
    double timestamp = 0;        // seconds since 1970
};

class TRLocationSource;

// Receives what a location source reports, always on the main queue.
class TRLocationSourceDelegate {
public:
    virtual ~TRLocationSourceDelegate() = default;
    // The fixes arrived since the last call, oldest first; the last is the
    // current position.
    virtual void locationSourceDidUpdateLocations(TRLocationSource& source,
                                                  const std::vector<TRLocationFix>& locations) {
        (void)source;
        (void)locations;
    }
    virtual void locationSourceDidUpdateHeading(TRLocationSource& source,
                                                const TRLocationHeading& heading) {
        (void)source;
        (void)heading;
    }
    // Domain TRLocationErrorDomain, a TRLocationErrorCode.
    virtual void locationSourceDidFailWithError(TRLocationSource& source, const KSError& error) {
        (void)source;
        (void)error;
    }
    virtual void locationSourceDidChangeAuthorizationStatus(TRLocationSource& source,
                                                            TRLocationAuthorizationStatus status) {
        (void)source;
        (void)status;
    }
    // The source has nothing more to report (a replayed log played to its
    // end), after the last of its fixes; `location()` is the last fix.
    virtual void locationSourceDidFinish(TRLocationSource& source) { (void)source; }
};

// A source of device positions and compass headings: the program's stand-in
// for the phone's location manager. This class keeps the switches (location
// and heading updates on or off), the settable environment (authorisation,
// whether location services are enabled, whether a compass exists) and the
// delegate; subclasses feed it fixes, headings and errors from any thread
// through the report calls, and the delegate gets them on the main queue.
//
// Reports pass only while they can reach the user: fixes while location
// updates are on, authorised (status 3 or 4) and services enabled; headings
// while heading updates are on and a compass exists. Starting location
// updates that are refused (status 1 or 2, or services off) reports error 1
// instead. Sources are held by shared_ptr; every call but the report calls
// belongs on the main thread.
class TRLocationSource : public std::enable_shared_from_this<TRLocationSource> {
public:
    TRLocationSource(const TRLocationSource&) = delete;
    TRLocationSource& operator=(const TRLocationSource&) = delete;
    virtual ~TRLocationSource() = default;

    std::shared_ptr<TRLocationSourceDelegate> delegate() const;
    void setDelegate(std::weak_ptr<TRLocationSourceDelegate> delegate);

    TRLocationAuthorizationStatus authorizationStatus() const;
    // Tells the delegate (on the main queue) when the status changes.
    void setAuthorizationStatus(TRLocationAuthorizationStatus status);
    // With status 0, the user's answer (authorizationRequestAnswer) becomes
    // the status; otherwise nothing happens.
    void requestWhenInUseAuthorization();
    TRLocationAuthorizationStatus authorizationRequestAnswer() const;
    void setAuthorizationRequestAnswer(TRLocationAuthorizationStatus status);

    bool locationServicesEnabled() const { return m_servicesEnabled.load(); }
    void setLocationServicesEnabled(bool enabled) { m_servicesEnabled.store(enabled); }
    bool headingAvailable() const { return m_headingAvailable.load(); }
    void setHeadingAvailable(bool available) { m_headingAvailable.store(available); }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingLocation() const { return m_updatingLocation.load(); }
    bool isUpdatingHeading() const { return m_updatingHeading.load(); }

    // The last fix and heading handed to the delegate.
    std::optional<TRLocationFix> location() const;
    std::optional<TRLocationHeading> heading() const;

protected:
    // Authorised when in use, services enabled, a compass present.
    TRLocationSource() = default;

    // Hooks, on the main thread, after the switch changed: a real source
    // opens or closes its feed here. The base versions do nothing.
    virtual void didStartUpdatingLocation() {}
    virtual void didStopUpdatingLocation() {}
    virtual void didStartUpdatingHeading() {}
    virtual void didStopUpdatingHeading() {}

    // Report calls, from any thread: queued to the main queue, where the
    // rules above decide whether the delegate hears them.
    void reportLocations(std::vector<TRLocationFix> locations);
    void reportHeading(TRLocationHeading heading);
    void reportErrorCode(TRLocationErrorCode code);
    // The end of the source's fixes, queued behind those reported before.
    void reportFinished();

private:
    bool mayDeliverLocations() const;
    void deliverLocations(const std::vector<TRLocationFix>& locations);
    void deliverHeading(const TRLocationHeading& heading);
    void deliverError(TRLocationErrorCode code);
    void deliverAuthorizationStatus(TRLocationAuthorizationStatus status);

    mutable std::mutex m_mutex;
    std::weak_ptr<TRLocationSourceDelegate> m_delegate;
    std::optional<TRLocationFix> m_lastLocation;
    std::optional<TRLocationHeading> m_lastHeading;
    std::atomic<int32_t> m_authorization{TRLocationAuthorizationWhenInUse};
    std::atomic<int32_t> m_requestAnswer{TRLocationAuthorizationWhenInUse};
    std::atomic<bool> m_servicesEnabled{true};
    std::atomic<bool> m_headingAvailable{true};
    std::atomic<bool> m_updatingLocation{false};
    std::atomic<bool> m_updatingHeading{false};
};
