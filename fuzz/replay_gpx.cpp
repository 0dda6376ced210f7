// The GPX reader of log replays. Oracles: the track keeps the replay's rules
// (ReplayTrackChecks.h), holds fixes only, and, unless entities may bring
// in markup, no more of them than the text names "trkpt".
#include <memory>
#include <string_view>

#include "ReplayTrackChecks.h"
#include "location/source/TRGPXReplayReader.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const platform::Bytes>(data, data + size);
    KSError error;
    auto track = TRGPXReplayTrackFromBytes(bytes, &error);
    FUZZ_CHECK(track.has_value() != bool(error));
    if (!track)
        return 0;
    checkReplayTrack(*track);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t tags = 0;
    for (size_t at = text.find("trkpt"); at != std::string_view::npos;
         at = text.find("trkpt", at + 1))
        ++tags;
    if (text.find("<!ENTITY") == std::string_view::npos)
        FUZZ_CHECK(track->size() <= tags);
    for (const TRLocationReplayEvent& event : *track)
        FUZZ_CHECK(event.location.has_value());
    return 0;
}
