// The NMEA reader of log replays. Oracles: the track of any text keeps the
// replay's rules (ReplayTrackChecks.h); no sentence gives more than one fix
// or heading; a text whose checksums are all broken gives nothing.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "ReplayTrackChecks.h"
#include "location/source/TRNMEAReplayReader.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read past the end shows.
    std::unique_ptr<char[]> bytes(new char[std::max<size_t>(size, 1)]);
    std::memcpy(bytes.get(), data, size);
    std::string_view text(bytes.get(), size);

    TRLocationReplayTrack track = TRNMEAReplayTrackFromText(text);
    checkReplayTrack(track);
    FUZZ_CHECK(track.size() <= size_t(std::count(text.begin(), text.end(), '$')));

    // Every "*" followed by anything else than two hexadecimal digits and a
    // line end: no checksum can hold.
    std::string broken(text);
    for (size_t at = broken.find('*'); at != std::string::npos; at = broken.find('*', at + 1))
        broken[at] = '#';
    FUZZ_CHECK(TRNMEAReplayTrackFromText(broken).empty());
    return 0;
}
