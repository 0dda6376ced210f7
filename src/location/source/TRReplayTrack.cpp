/*
 * Turns a log file into a list of events ready to play. Loading checks the size, reads the bytes
 * in chunks, picks a reader from the first meaningful character and refuses an empty result. The
 * finishing pass works on a track already in memory: it repairs times first, since the speeds,
 * courses and offsets it then derives all depend on them. Loading does not run that pass itself,
 * so it counts on the readers having done so.
 */
#include "location/source/TRReplayTrack.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "geometry/measure/TRGeodesicMeasures.h"
#include "location/source/TRGPXReplayReader.h"
#include "location/source/TRNMEAReplayReader.h"
#include "platform/Clock.h"
#include "platform/Format.h"

namespace {

double replayTrackTimestampOf(const TRLocationReplayEvent& event) {
    if (event.location)
        return event.location->timestamp;
    return event.heading ? event.heading->timestamp : NAN;
}

void replayTrackSetTimestamp(TRLocationReplayEvent& event, double timestamp) {
    if (event.location)
        event.location->timestamp = timestamp;
    if (event.heading)
        event.heading->timestamp = timestamp;
}

// The previous fix must already have its final time stamp. A negative speed or course means
// missing, and only missing values are filled: 30 metres in 2 seconds gives a speed of 15.
void replayTrackFillMotion(TRLocationFix& fix, const TRLocationFix& previous) {
    double dt = fix.timestamp - previous.timestamp;
    // Written as a negation so that a NaN step is refused along with a zero or negative one, which
    // would spoil the division below.
    if (!(dt > 0))
        return;
    double metres = TRMetersBetweenCoodinates(previous.coordinate, fix.coordinate);
    if (!std::isfinite(metres))
        return;
    if (fix.speed < 0)
        fix.speed = metres / dt;
    // Two fixes at the same place give speed 0 but no direction, so the course stays missing. The
    // azimuth comes in radians; -90 degrees is turned into 270.
    if (fix.course < 0 && metres > 0) {
        double degrees =
            TRAzimuthBetweenCoordinates(previous.coordinate, fix.coordinate) * 180.0 / M_PI;
        if (std::isfinite(degrees))
            fix.course = std::fmod(degrees + 360.0, 360.0);
    }
}

// Skips a UTF-8 byte order mark and blanks before looking for "<". Empty or all-blank input
// answers false and so goes to the NMEA reader.
bool replayTrackLooksLikeXML(const platform::Bytes& bytes) {
    size_t i = 0;
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        i = 3;
    while (i < bytes.size() &&
           (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

} // namespace

void TRLocationReplayFinishTrack(TRLocationReplayTrack& track) {
    double previousTime = NAN;
    const TRLocationFix* previousFix = nullptr;
    for (auto& event : track) {
        double time = replayTrackTimestampOf(event);
        if (!std::isfinite(time)) {
            // Only a track that starts without a time gets here. At clock time 1000.7 a first fix
            // starts from 999 and is stamped 1000, the next untimed fix 1001; an untimed heading
            // repeats the time before it.
            if (!std::isfinite(previousTime))
                previousTime = std::floor(platform::wallSeconds()) - (event.location ? 1 : 0);
            time = previousTime + (event.location ? 1 : 0);
            replayTrackSetTimestamp(event, time);
        }
        previousTime = time;
        if (event.location) {
            if (previousFix)
                replayTrackFillMotion(*event.location, *previousFix);
            // Points into the track, which is safe to hold because the loop adds and removes no
            // events. Headings leave it alone, so motion is measured from fix to fix across them.
            previousFix = &*event.location;
        }
    }
    if (track.empty())
        return;
    double first = replayTrackTimestampOf(track.front());
    double last = 0;
    for (auto& event : track) {
        double offset = replayTrackTimestampOf(event) - first;
        // Times 10, 13, 12, 15 give offsets 0, 3, 3, 5: a step back is held at the highest offset
        // so far.
        last = std::max(last, std::isfinite(offset) ? offset : last);
        event.offset = last;
    }
}

std::optional<TRLocationReplayTrack> TRLocationReplayTrackFromFileAtPath(const std::string& path,
                                                                         KSError* error) {
    auto fail = [&](int64_t code, const std::string& reason) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              TRLocationReplayErrorDomain, code, KSFormat("Cannot replay %@", path),
                              reason));
        return std::nullopt;
    };
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(TRLocationReplayErrorFile, "The file cannot be opened.");
    std::error_code sizeError;
    // A size that cannot be determined is not an error; the count kept while reading then enforces
    // the limit alone.
    uintmax_t size = std::filesystem::file_size(path, sizeError);
    if (!sizeError && size > TRLocationReplayMaxFileSize)
        return fail(TRLocationReplayErrorFile, "The file is too large to replay.");
    auto bytes = std::make_shared<platform::Bytes>();
    if (!sizeError)
        bytes->reserve(size_t(size));
    char buffer[65536];
    // The last, short read fails but still delivers bytes, hence the test of gcount: 70000 bytes
    // arrive as 65536 and then 4464.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        if (bytes->size() + size_t(in.gcount()) > TRLocationReplayMaxFileSize)
            return fail(TRLocationReplayErrorFile, "The file is too large to replay.");
        bytes->insert(bytes->end(), buffer, buffer + in.gcount());
    }
    // Reaching the end of the file also ends the loop, so only bad() tells a real read error
    // apart.
    if (in.bad())
        return fail(TRLocationReplayErrorFile, "The file cannot be read.");
    std::optional<TRLocationReplayTrack> track;
    if (replayTrackLooksLikeXML(*bytes))
        track = TRGPXReplayTrackFromBytes(bytes, error);
    else
        track = TRNMEAReplayTrackFromText(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!track)
        return std::nullopt;
    if (track->empty())
        return fail(TRLocationReplayErrorNoData, "The file holds no position to replay.");
    return track;
}
