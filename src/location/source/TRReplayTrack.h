#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "location/source/TRLocationSource.h"
#include "platform/KSError.h"

inline constexpr const char* TRLocationReplayErrorDomain = "TRLocationReplayErrorDomain";

enum TRLocationReplayErrorCode : int64_t {
    // The file cannot be read, or is larger than a replay takes.
    TRLocationReplayErrorFile = 1,
    // Neither a GPX file nor NMEA sentences with a position or heading.
    TRLocationReplayErrorNoData = 2,
};

// Limits on what a replay reads from a file of unknown origin.
inline constexpr uint64_t TRLocationReplayMaxFileSize = 64ull << 20;
inline constexpr size_t TRLocationReplayMaxEventCount = 1'000'000;

// A log's stated horizontal error in metres per unit of horizontal dilution
// (the usual nominal range error of a receiver), and the error assumed for a
// position logged without one.
inline constexpr double TRLocationReplayMetresPerDilution = 5.0;

// One moment of a log: a fix, or a compass heading, at its log time.
struct TRLocationReplayEvent {
    // Seconds after the log's first event, never decreasing along the log.
    double offset = 0;
    std::optional<TRLocationFix> location;
    std::optional<TRLocationHeading> heading;
};

using TRLocationReplayTrack = std::vector<TRLocationReplayEvent>;

// The last step of both readers: an event without a time stamp (NaN) takes
// the one before it, a fix one second later (a log without any time plays as
// if recorded from now on, one fix a second); fixes without a speed or course
// get them from the step from the fix before; offsets are measured from the
// first event and held from going backwards.
void TRLocationReplayFinishTrack(TRLocationReplayTrack& track);

// Reads a GPX file (first non-blank character "<") or NMEA sentences.
// Empty with the error when the file cannot be read or holds nothing to play.
std::optional<TRLocationReplayTrack> TRLocationReplayTrackFromFileAtPath(const std::string& path,
                                                                         KSError* error);
