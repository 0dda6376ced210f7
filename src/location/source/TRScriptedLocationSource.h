#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "location/source/TRLocationSource.h"

// A location source driven by its owner: whatever is sent reaches the
// delegate on the main queue under the rules of TRLocationSource (so a fix
// sent while updates are off, or while the user has refused location, is
// dropped as the real sources drop it). For tests and demonstrations.
class TRScriptedLocationSource : public TRLocationSource {
public:
    static std::shared_ptr<TRScriptedLocationSource> create();

    void sendLocation(const TRLocationFix& location);
    void sendLocations(std::vector<TRLocationFix> locations);
    void sendHeading(const TRLocationHeading& heading);
    void sendErrorCode(TRLocationErrorCode code);

    // How often the switches were turned on and off (changes of state only).
    int64_t locationStartCount() const { return m_locationStarts.load(); }
    int64_t locationStopCount() const { return m_locationStops.load(); }
    int64_t headingStartCount() const { return m_headingStarts.load(); }
    int64_t headingStopCount() const { return m_headingStops.load(); }

protected:
    TRScriptedLocationSource() = default;

    void didStartUpdatingLocation() override { ++m_locationStarts; }
    void didStopUpdatingLocation() override { ++m_locationStops; }
    void didStartUpdatingHeading() override { ++m_headingStarts; }
    void didStopUpdatingHeading() override { ++m_headingStops; }

private:
    std::atomic<int64_t> m_locationStarts{0};
    std::atomic<int64_t> m_locationStops{0};
    std::atomic<int64_t> m_headingStarts{0};
    std::atomic<int64_t> m_headingStops{0};
};
