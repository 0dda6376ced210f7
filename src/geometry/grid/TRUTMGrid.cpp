/*
 * Turns WGS-84 coordinates into UTM and MGRS grid references and back. Going out, a coordinate
 * gets its zone and hemisphere, the zone's projection yields metres, and the MGRS path cuts those
 * into band, square letters and digits. Coming back, the text is parsed and checked, metres are
 * rebuilt and then sent through the reverse projection. Both ways draw projections from one cache
 * per thread, so a projection got here stays on the thread that asked for it. Failures answer with
 * an invalid value or nullopt.
 */
#include "geometry/grid/TRUTMGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSTextScanner.h"
#include "geometry/projection/TRUserProjection.h"
#include "platform/Format.h"

namespace {

// One letter for each 8 degrees from -80. X stands twice because its band is 12 degrees high:
// latitude 84 gives index 20. positionIn finds the first X, index 19, which leads back to the
// band's southern edge at 72.
constexpr const char* bandLetters = "CDEFGHJKLMNPQRSTUVWXX";
// Sets for zones 1, 2 and 3, repeating from zone 4. A letter's index plus one is the easting's
// count of 100 km.
constexpr const char* columnSets[3] = {"ABCDEFGH", "JKLMNPQR", "STUVWXYZ"};
// Odd zones use the first set, even zones the second, which starts five letters later: F is row 5
// in an odd zone and row 0 in an even one.
constexpr const char* rowSets[2] = {"ABCDEFGHJKLMNPQRSTUV", "FGHJKLMNPQRSTUVABCDE"};
constexpr double squareSize = 100000;
constexpr double rowCycle = 2000000; // 20 rows of 100 km
// The digits of one MGRS text are kept in a buffer of this many characters
// (with its terminator); longer digit strings are refused.
constexpr size_t digitBufferSize = 32;

KSError gridError(int64_t code, const std::string& text) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::string(TRProjectionErrorDomain), code, text, std::nullopt);
}

// Norway and Svalbard take zones other than their longitude gives.
uint32_t zoneWithExceptions(uint32_t zone, char band, double longitude) {
    // Zone 32 reaches west to 3 degrees in band V: longitude 5 gives zone 31 by arithmetic and 32
    // here.
    if (zone == 31 && band == 'V' && longitude >= 3)
        return 32;
    // Band X has no zones 32, 34 and 36. Each is split at its middle meridian between its odd
    // neighbours: longitude 8 goes from 32 to 31, longitude 9 to 33.
    if (band == 'X') {
        if (zone == 32)
            return longitude < 9 ? 31 : 33;
        if (zone == 34)
            return longitude < 21 ? 33 : 35;
        if (zone == 36)
            return longitude < 33 ? 35 : 37;
    }
    return zone;
}

const char* columnSet(uint32_t zone) {
    return columnSets[(zone - 1) % 3];
}

const char* rowSet(uint32_t zone) {
    return rowSets[(zone - 1) % 2];
}

// The letter's index, or -1. strchr also matches the terminator, so a zero letter is ruled out; it
// would otherwise yield the set's length.
int64_t positionIn(const char* set, char letter) {
    const char* at = std::strchr(set, letter);
    return letter != 0 && at ? at - set : -1;
}

bool isGridLetter(char c) {
    return c >= 'A' && c <= 'Z' && c != 'I' && c != 'O';
}

// The parts of an MGRS text in reading order.
struct MGRSParts {
    uint32_t zone = 0;
    char band = 0;
    char column = 0;
    char row = 0;
    std::string digits;
};

// Walks the characters through five stages, skipping whitespace anywhere and folding lower case.
// Only the form is checked: whether the letters belong to the zone and the digit count is even is
// left to TRCoordinateFromMGRSString. parts may be half filled on false.
bool parseMGRS(const std::string& text, MGRSParts& parts, KSError* error) {
    int stage = 0; // 0 zone, 1 band, 2 column, 3 row, 4 digits
    for (char raw : text) {
        if (raw == ' ' || raw == '\t' || raw == '\r' || raw == '\n')
            continue;
        char c = (raw >= 'a' && raw <= 'z') ? char(raw - 'a' + 'A') : raw;
        bool digit = c >= '0' && c <= '9';
        if (stage == 0) {
            if (digit) {
                // Stops growing after four digits, so a long run cannot overflow: 12345 stays at
                // 1234 and is refused as a zone.
                if (parts.zone < 1000)
                    parts.zone = parts.zone * 10 + uint32_t(c - '0');
                continue;
            }
            // The first character that is no digit ends the zone and is itself the band letter, so
            // control falls through to the letter stage instead of fetching the next character.
            if (parts.zone < 1 || parts.zone > 60) {
                KSSetError(error, gridError(1, KSFormat("Invalid UTM zone: %d.", parts.zone)));
                return false;
            }
            stage = 1;
        }
        if (stage >= 1 && stage <= 3) {
            if (!isGridLetter(c)) {
                const char* message = stage == 1   ? "Invalid latitude band letter: %c."
                                      : stage == 2 ? "Invalid column letter: %c."
                                                   : "Invalid row letter: %c.";
                KSSetError(error, gridError(1, KSFormat(message, c)));
                return false;
            }
            (stage == 1 ? parts.band : stage == 2 ? parts.column : parts.row) = c;
            ++stage;
            continue;
        }
        if (!digit) {
            KSSetError(error, gridError(1, KSFormat("Invalid easting/northing number: %c.", c)));
            return false;
        }
        if (parts.digits.size() >= digitBufferSize - 2) {
            KSSetError(error, gridError(1, KSFormat("Invalid MGRS number: %s. Count of digital "
                                                    "must not exceed %d.",
                                                    parts.digits + c, int(digitBufferSize - 2))));
            return false;
        }
        parts.digits += c;
    }
    if (stage < 4) {
        // The number tells where the text stopped: "33" gives 0, "33T" gives 2 for the column,
        // "33TV" gives 3 for the row. Missing digits are no error; they mean level 0.
        int missing = stage <= 1 ? 0 : stage;
        KSSetError(error, gridError(1, KSFormat("Missing MGRS part [%d]", missing)));
        return false;
    }
    return true;
}

// parseMGRS admits 30 digits at most, so each half has up to 15 and stays below 2^53, where a
// double holds whole numbers exactly.
double digitValue(const std::string& digits) {
    double v = 0;
    for (char c : digits)
        v = v * 10 + (c - '0');
    return v;
}

// The zone projections a thread used last. Making one (a PROJ context and
// a transformation) costs far more than a conversion, and neither may be
// used by two threads at once: each thread keeps its own few, most recent
// first, and they go when the thread ends.
class ThreadZoneProjections {
public:
    // Zone and hemisphere form the key together, so a zone used on both sides of the equator fills
    // two entries. Callers share ownership and may go on using a projection after it has dropped
    // out of the list.
    std::shared_ptr<TRUserProjection> projection(uint32_t zone, bool north) {
        auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.zone == zone && e.north == north;
        });
        if (found != entries_.end()) {
            // Brings the found entry to the front and shifts those before it back by one, keeping
            // the order by last use.
            std::rotate(entries_.begin(), found, found + 1);
            return entries_.front().projection;
        }
        if (zone < 1 || zone > 60)
            return nullptr;
        auto made = TRUserProjection::UTMForZoneNorthHemisphere(int32_t(zone), north);
        // A failed creation is not stored, so the next call for the zone tries again.
        if (!made)
            return nullptr;
        // The last entry is the one unused for longest.
        if (entries_.size() == kept)
            entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{zone, north, made});
        return made;
    }

private:
    // A track or a search rarely spans more zones than this at once.
    static constexpr size_t kept = 8;
    struct Entry {
        uint32_t zone;
        bool north;
        std::shared_ptr<TRUserProjection> projection;
    };
    std::vector<Entry> entries_;
};

} // namespace

std::shared_ptr<TRUserProjection> TRUTMProjectionForZone(uint32_t zone, bool north) {
    thread_local ThreadZoneProjections projections;
    return projections.projection(zone, north);
}

char TRUTMLatitudeBandLetter(double latitude, double longitude) {
    // Written as a negated range so that NaN, which fails such comparisons, also answers 0.
    if (!(latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180))
        return 0;
    if (latitude < -80)
        return longitude < 0 ? 'A' : 'B';
    if (latitude > 84)
        return longitude < 0 ? 'Y' : 'Z';
    // Latitude 48.86 gives floor(6.1 + 10) = 16, the letter U.
    return bandLetters[int(std::floor(latitude / 8 + 10))];
}

TRUTMCoordinate TRUTMFromCoordinate(KSError* error, TRLocationCoordinate coordinate) {
    if (!TRLocationCoordinateIsValid(coordinate) || coordinate.latitude < -80 ||
        coordinate.latitude > 84)
        return TRUTMCoordinateInvalid;
    // Longitude 180 is the eastern edge of zone 60, not a zone 61.
    uint32_t zone = std::min(uint32_t(std::floor((coordinate.longitude + 180) / 6)) + 1, 60u);
    char band = TRUTMLatitudeBandLetter(coordinate.latitude, coordinate.longitude);
    // The exceptions depend on the band, so the zone is final only after the band is known.
    zone = zoneWithExceptions(zone, band, coordinate.longitude);
    // The equator counts as north, in step with band N beginning at latitude 0.
    bool north = coordinate.latitude >= 0;
    auto projection = TRUTMProjectionForZone(zone, north);
    if (!projection) {
        KSSetError(error,
                   gridError(1, KSFormat("Can not init UTM projection for zone: %d.", zone)));
        return TRUTMCoordinateInvalid;
    }
    TRProjectedPoint p = projection->transformFromCoordinate(coordinate, error);
    if (p.invalid)
        return TRUTMCoordinateInvalid;
    return TRUTMCoordinate{zone, p.x, p.y, north, false};
}

TRLocationCoordinate TRCoordinateFromUTM(const TRUTMCoordinate& utm, KSError* error) {
    if (utm.invalid)
        return TRLocationCoordinateInvalid;
    auto projection = TRUTMProjectionForZone(utm.zone, utm.north);
    if (!projection) {
        KSSetError(error,
                   gridError(0, KSFormat("Can not init UTM projection for zone: %d.", utm.zone)));
        return TRLocationCoordinateInvalid;
    }
    return projection->reverseTransformToCoordinate(
        TRProjectedPoint{utm.easting, utm.northing, false}, error);
}

std::optional<std::string> TRUTMStringFromCoordinate(KSError* error,
                                                     TRLocationCoordinate coordinate) {
    TRUTMCoordinate utm = TRUTMFromCoordinate(error, coordinate);
    if (utm.invalid)
        return std::nullopt;
    // Rounds to the nearest metre, while the MGRS text cuts off: an easting of 448251.8 is written
    // 448252 here, but its level 5 digits are 48251.
    return KSFormat("%d %c %.0f %.0f", utm.zone, utm.north ? 'n' : 's', utm.easting, utm.northing);
}

TRLocationCoordinate TRCoordinateFromUTMString(const std::optional<std::string>& text,
                                               KSError* error) {
    if (!text || text->empty())
        return TRLocationCoordinateInvalid;
    KSTextScanner scanner(KSString::lowercaseString(*text));
    int32_t zone = 0;
    double easting = 0, northing = 0;
    bool north = false;
    bool scanned = scanner.scanInt(&zone);
    if (scanned) {
        north = scanner.scanString("n");
        scanned = (north || scanner.scanString("s")) && scanner.scanDouble(&easting) &&
                  scanner.scanDouble(&northing);
    }
    if (!scanned) {
        KSSetError(error, gridError(1, "Invalid UTM format."));
        return TRLocationCoordinateInvalid;
    }
    // Checked while still signed: a negative zone would become a huge number in the cast below.
    if (zone < 1 || zone > 60) {
        KSSetError(error, gridError(1, KSFormat("Invalid UTM zone: %d.", zone)));
        return TRLocationCoordinateInvalid;
    }
    return TRCoordinateFromUTM(TRUTMCoordinate{uint32_t(zone), easting, northing, north, false},
                               error);
}

std::optional<std::string> TRMGRSStringFromCoordinate(int32_t level, KSError* error,
                                                      TRLocationCoordinate coordinate) {
    TRUTMCoordinate utm = TRUTMFromCoordinate(error, coordinate);
    if (utm.invalid || utm.zone > 60) {
        // An invalid coordinate reports an error here, with zone 0, although TRUTMFromCoordinate
        // sets none for it.
        KSSetError(error, gridError(1, KSFormat("Invalid UTM zone %d.", utm.zone)));
        return std::nullopt;
    }
    if (level < 0 || level >= 6) {
        KSSetError(error,
                   gridError(1, KSFormat("MGRS resolution level %d should be in 0~5.", level)));
        return std::nullopt;
    }
    char band = TRUTMLatitudeBandLetter(coordinate.latitude, coordinate.longitude);
    if (band == 0) {
        KSSetError(error, gridError(1, KSFormat("Can not decide latitude band. (%.5f)",
                                                coordinate.latitude)));
        return std::nullopt;
    }
    // Eight column letters serve columns 1 to 8; a column of 9 (900 km and
    // more, beyond any zone's reach) has no letter and could not be read back.
    int64_t column = int64_t(std::floor(utm.easting / squareSize));
    if (column < 1 || column > 8) {
        KSSetError(error, gridError(1, KSFormat("Invalid MRGS column. (%d)", column)));
        return std::nullopt;
    }
    char columnLetter = columnSet(utm.zone)[column - 1];
    // In the south the false northing of 10,000 km is five whole cycles, so the letters run on
    // unbroken across the equator. A northing of 5411943 is row 54 % 20 = 14, Q in an odd zone.
    int64_t row = int64_t(std::floor(utm.northing / squareSize)) % 20;
    char rowLetter = rowSet(utm.zone)[row];
    std::string text = KSFormat("%d%c %c%c", utm.zone, band, columnLetter, rowLetter);
    if (level > 0) {
        // Digits are cut, not rounded, so they name the square that holds the point: 48251.8 m at
        // level 3 has a unit of 100 and gives 482. Rounding 99999.7 up at level 5 would need a
        // sixth digit.
        double unit = std::pow(10.0, 5 - level);
        int64_t east =
            int64_t(std::floor(std::floor(utm.easting - double(column) * squareSize) / unit));
        int64_t north = int64_t(std::floor(std::floor(std::fmod(utm.northing, squareSize)) / unit));
        // The inner call writes the format itself: level 3 gives " %03d%03d". The zero padding
        // matters because the reader splits the digits by count.
        text += KSFormat(KSFormat(" %%0%dd%%0%dd", level, level), east, north);
    }
    return text;
}

TRLocationCoordinate TRCoordinateFromMGRSString(const std::optional<std::string>& text,
                                                KSError* error) {
    if (!text) {
        KSSetError(error, gridError(1, "No MRGS string."));
        return TRLocationCoordinateInvalid;
    }
    if (text->empty()) {
        KSSetError(error, gridError(1, "Empty MRGS string."));
        return TRLocationCoordinateInvalid;
    }
    MGRSParts parts;
    if (!parseMGRS(*text, parts, error))
        return TRLocationCoordinateInvalid;
    if (parts.digits.size() % 2 != 0) {
        KSSetError(error, gridError(1, KSFormat("Invalid MGRS number: %s. Count of digital must be "
                                                "even.",
                                                parts.digits)));
        return TRLocationCoordinateInvalid;
    }
    // Whitespace is gone by now, so the split is by count alone. Four digits give a unit of 1000
    // m; no digits give 100 km and two zero values.
    size_t half = parts.digits.size() / 2;
    double unit = std::pow(10.0, 5 - double(half));
    double eastDigits = digitValue(parts.digits.substr(0, half));
    double northDigits = digitValue(parts.digits.substr(half));
    // These letters pass isGridLetter but are not in bandLetters; refusing them here keeps
    // bandIndex from becoming -1.
    if (parts.band == 'A' || parts.band == 'B' || parts.band == 'Y' || parts.band == 'Z') {
        KSSetError(error,
                   gridError(1, KSFormat("Not support pole coordinates in band [%c]", parts.band)));
        return TRLocationCoordinateInvalid;
    }
    int64_t column = positionIn(columnSet(parts.zone), parts.column);
    int64_t row = positionIn(rowSet(parts.zone), parts.row);
    // Catches letters of another zone's set, such as column A in zone 33, whose columns run from S
    // to Z.
    if (column < 0 || row < 0) {
        KSSetError(error, gridError(1, KSFormat("Invalid MGRS letters. [%c,%c,%c]", parts.band,
                                                parts.column, parts.row)));
        return TRLocationCoordinateInvalid;
    }
    int64_t bandIndex = positionIn(bandLetters, parts.band);
    double south = 8.0 * double(bandIndex) - 80;
    double northEdge = parts.band == 'X' ? 84 : south + 8;
    // Half a unit moves the point from the square's south-west corner to its centre. "33T VN" has
    // column index 3, so the easting is 4 * 100000 + 50000 = 450000.
    double easting = double(column + 1) * squareSize + unit * eastDigits + unit / 2;
    double northingInCycle = double(row) * squareSize + unit * northDigits + unit / 2;
    bool north = parts.band > 'M';

    // The row letters repeat every 2,000 km: of the northings the text may
    // mean, take the one whose point lies in the band (or nearest to it,
    // for a square that straddles the band's edge).
    auto projection = TRUTMProjectionForZone(parts.zone, north);
    TRLocationCoordinate best = TRLocationCoordinateInvalid;
    double bestMiss = INFINITY;
    // Five cycles cover northings up to 10,000 km. Row 14 with 11,900 m may mean 1,411,900,
    // 3,411,900, 5,411,900 and so on; for band U, 48 to 56 degrees, the third fits. Without a
    // projection the loop is skipped and the error below reports it.
    for (int cycle = 0; projection && cycle < 5; ++cycle) {
        double northing = northingInCycle + cycle * rowCycle;
        // No error is passed on, since one cycle may fail while another succeeds.
        TRLocationCoordinate c = projection->reverseTransformToCoordinate(
            TRProjectedPoint{easting, northing, false}, nullptr);
        if (!TRLocationCoordinateIsValid(c))
            continue;
        double miss = c.latitude < south       ? south - c.latitude
                      : c.latitude > northEdge ? c.latitude - northEdge
                                               : 0;
        if (miss < bestMiss) {
            bestMiss = miss;
            best = c;
        }
    }
    if (!TRLocationCoordinateIsValid(best)) {
        KSSetError(error,
                   gridError(1, KSFormat("Can not calculate band latitude for %.5f", south)));
        return TRLocationCoordinateInvalid;
    }
    return best;
}
