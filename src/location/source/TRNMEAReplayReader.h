#pragma once

#include <string_view>

#include "location/source/TRReplayTrack.h"

// Longest sentence taken, line end excluded: the standard allows 82
// characters; a little slack keeps receivers that overrun it.
inline constexpr size_t TRNMEAReplayMaxSentenceLength = 128;

// Reads NMEA 0183 sentences (any talker): GGA and RMC give fixes, HDT true
// headings. Sentences of one time of day make one fix (RMC's date, speed and
// course with GGA's altitude and dilution); a heading belongs to the fix
// being gathered, or to the next one. A sentence whose checksum is missing
// or wrong, that is too long, or whose fields cannot be read is skipped, as
// is a fix the receiver marks invalid. Times of day before the first RMC
// date take that date; midnight passing without a new date moves to the
// next day. Never fails: a text without sentences gives an empty track.
TRLocationReplayTrack TRNMEAReplayTrackFromText(std::string_view text);
