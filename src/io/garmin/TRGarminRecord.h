#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KSStringEncoding.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/FileHandle.h"

// The marker given to an altitude the file does not hold.
inline constexpr double TRGarminNoAltitude = -100000;
// Altitudes from this value up stand for "none" in Garmin files.
inline constexpr double TRGarminAltitudeLimit = 1e24;

// One record of a Garmin GDB or MPS file: a little-endian int32 length L, a
// type byte and L bytes of body. The body is read whole from the file, so
// the file always goes on at the byte after it, whatever its readers took,
// and a record can never make the reader step back.
struct TRGarminRecord {
    uint8_t type = 0;
    std::vector<uint8_t> body;
};

// Reads the next record through the file handle's little-endian readers.
// A length below 0 or beyond the bytes left in the file, or a file that
// ends inside the record, raises "NSFileHandleException" ("overstep the
// length of file"), as every short read of these files does.
TRGarminRecord TRGarminReadRecord(platform::FileHandle& handle);

// Raises "NSFileHandleException" ("overstep the length of file").
[[noreturn]] void TRGarminRaiseOverstep();

// Reads the fields of one record body in order. Every reader raises
// "NSFileHandleException" ("overstep the length of file") when the body
// holds fewer bytes than it needs: a field never reaches into the next
// record, and a count read from the file is never trusted beyond the bytes
// that are left.
class TRGarminRecordReader {
public:
    explicit TRGarminRecordReader(const std::vector<uint8_t>& body)
        : data_(body.data()), size_(body.size()) {}

    size_t bytesLeft() const { return size_ - offset_; }

    uint8_t readByte();
    int16_t readInt16();
    int32_t readInt32();
    uint32_t readUInt32();
    double readDouble();
    void skip(size_t count);
    // Skips the bytes up to and including the next NUL.
    void skipThroughNul();
    // The text before the next NUL (consumed) in the encoding; nil when it is
    // empty or not text in the encoding.
    std::optional<std::string> readString(KSStringEncoding encoding);
    // A position value in semicircles, as degrees.
    double readLocationDegrees();
    TRLocationCoordinate readPosition();

    // A count of items of at least `minimumBytes` each: raises when it is
    // negative or more than the bytes left could hold.
    uint32_t readBoundedCount(size_t minimumBytes);
    // The same check for a count already read.
    uint32_t boundedCount(int32_t count, size_t minimumBytes) const;

private:
    const uint8_t* take(size_t count);

    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Semicircles (2^31 to 180 degrees) as degrees.
double TRGarminDegreesOfSemicircles(int32_t semicircles);
