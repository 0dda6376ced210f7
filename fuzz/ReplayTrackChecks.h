#pragma once

#include <cmath>

#include "FuzzSupport.h"
#include "location/source/TRReplayTrack.h"

namespace tervio::fuzz {

// What every replay track holds, whatever the log: each event a fix or a
// heading; offsets from 0 that never go back; fixes inside the world with
// a usable accuracy, a speed and a course that are known or -1; headings
// within the circle; finite time stamps.
inline void checkReplayTrack(const TRLocationReplayTrack& track) {
    double lastOffset = 0;
    for (const TRLocationReplayEvent& event : track) {
        FUZZ_CHECK(event.location.has_value() != event.heading.has_value());
        FUZZ_CHECK(std::isfinite(event.offset) && event.offset >= lastOffset);
        lastOffset = event.offset;
        if (event.location) {
            const TRLocationFix& fix = *event.location;
            FUZZ_CHECK(std::fabs(fix.coordinate.latitude) <= 90);
            FUZZ_CHECK(std::fabs(fix.coordinate.longitude) <= 180);
            FUZZ_CHECK(std::isfinite(fix.horizontalAccuracy) && fix.horizontalAccuracy >= 0);
            FUZZ_CHECK(fix.speed == -1 || (std::isfinite(fix.speed) && fix.speed >= 0));
            FUZZ_CHECK(fix.course == -1 || (fix.course >= 0 && fix.course < 360));
            FUZZ_CHECK(std::isfinite(fix.timestamp) && std::isfinite(fix.altitude));
        } else {
            FUZZ_CHECK(event.heading->trueHeading >= 0 && event.heading->trueHeading < 360);
            FUZZ_CHECK(std::isfinite(event.heading->timestamp));
        }
    }
    if (!track.empty())
        FUZZ_CHECK(track.front().offset == 0);
}

} // namespace tervio::fuzz
