#pragma once

#include <memory>
#include <optional>

#include "location/source/TRReplayTrack.h"
#include "platform/Value.h"

// Reads the track points of a GPX file (every trk>trkseg>trkpt, in file
// order) as fixes: position, "ele" as altitude, "time" as time stamp and
// "hdop" as the horizontal accuracy (TRLocationReplayMetresPerDilution per
// unit). A point without a readable position is skipped. Empty with the
// reader's error when the bytes are not a GPX document.
std::optional<TRLocationReplayTrack>
TRGPXReplayTrackFromBytes(std::shared_ptr<const platform::Bytes> bytes, KSError* error);
