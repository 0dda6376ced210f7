/*
 * Converts points, lines and polygons to WKT and back, with point times as a parallel comma-joined
 * text. Writing picks the ranges that hold points and formats them one by one. Reading first
 * counts comma-separated pieces to learn how many points the text claims, then scans the arrays
 * with one shared routine that hands each point to a callback, and finally demands that both
 * numbers agree. Failures while a list is read gather in a local error that reaches the caller
 * when the list is given up; a differing time count is reported directly and only drops the times.
 */
#include "geometry/wkt/TRWKTFormat.h"

#include <algorithm>
#include <vector>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "platform/Format.h"

namespace {

constexpr float noAltitude = TRCoordinateAltitudeNone;
constexpr uint64_t quotedLength = 30;

// Logs the text and hands it out as an error of the WKT domain.
void fail(KSError* error, int64_t code, const std::string& text) {
    // The text goes in as an argument, not as the format, because it may quote input that contains
    // percent signs.
    KSLogError("%@", text);
    KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                          std::string(TRWKTFormatErrorDomain), code, text, std::nullopt));
}

// Shortens input quoted in an error message; the minimum keeps the cut inside a text shorter than
// the limit.
std::string head(const std::string& text) {
    return KSString::substringToIndex(text, std::min(quotedLength, KSString::length(text)));
}

// The number of comma-separated pieces; 0 for a text of blanks only.
uint64_t pieceCount(const std::string& text) {
    return KSString::countOfComponentsSeperatedByCharacter(text, ',');
}

// The optional "Z" and "M" after a geometry keyword (also written "ZM").
struct Dimensions {
    bool z = false;
    bool m = false;
};

// The order matters: "Z" is tried before "M", so "Z", "M", "ZM" and "Z M" all work, while a "Z"
// after an "M" is left unread and fails at the brace.
Dimensions scanDimensions(KSTextScanner& scanner) {
    Dimensions d;
    d.z = scanner.scanString("Z");
    d.m = scanner.scanString("M");
    return d;
}

// One real altitude is enough. The altitude array is touched only after the list says it is 3D.
bool hasSomeAltitude(const TRCoordinateList& list) {
    if (!list.is3D())
        return false;
    const float* altitudes = list.altitudes();
    return std::any_of(altitudes, altitudes + list.count(),
                       [](float a) { return a != noAltitude; });
}

struct PointRange {
    uint32_t from;
    uint32_t to;
};

// The rings of a polygon that hold points. A part without points (a ring
// emptied by editing, or starting past the points) would be written "()",
// which no reader takes as a ring.
std::vector<PointRange> nonEmptyRings(const TRCoordinateList& list) {
    // Both ends are clamped to the point count, so a bad part index cannot lead past the arrays.
    // With 5 points, a part from 3 to 7 becomes 3 to 5, and one from 6 to 8 becomes 5 to 5 and is
    // dropped. A list without part indexes counts as one ring.
    uint32_t n = list.count();
    uint32_t parts = list.segmentIndexes() && list.segmentCount() > 0 ? list.segmentCount() : 1;
    std::vector<PointRange> rings;
    for (uint32_t j = 0; j < parts; ++j) {
        uint32_t from = std::min(list.segmentStartIndexOf(j), n);
        uint32_t to = std::min(list.nextSegmentStartIndexOf(j), n);
        if (to > from)
            rings.push_back({from, to});
    }
    return rings;
}

// Writes the points from `from` up to but not including `to`, without braces, which the caller
// adds. Altitudes are chosen for the whole list, so every point of one text has the same number of
// values.
void appendPoints(std::string& text, const TRCoordinateList& list, uint32_t from, uint32_t to,
                  bool withAltitudes) {
    for (uint32_t i = from; i < to; ++i) {
        if (i > from)
            text += ", ";
        if (withAltitudes)
            KSMutableString::appendWKTCoordinateAndAltitude(text, list.recordCoordinateAtIndex(i),
                                                            list.altitudeAtIndex(i));
        else
            KSMutableString::appendWKTCoordinate(text, list.recordCoordinateAtIndex(i));
    }
}

} // namespace

// ---- Writing ----

namespace KSMutableString {

void appendWKTCoordinate(std::string& text, TRLocationCoordinate coordinate) {
    text += KSFormat("%.6f %.6f", coordinate.longitude, coordinate.latitude);
}

void appendWKTCoordinateAndAltitude(std::string& text, TRLocationCoordinate coordinate,
                                    float altitude) {
    // Altitudes are rounded to whole numbers. In a "Z" text each point needs a third number, so a
    // point without altitude among others that have one is written as 0 and reads back as 0, not
    // as missing.
    text += KSFormat("%.6f %.6f %.0f", coordinate.longitude, coordinate.latitude,
                     altitude == noAltitude ? 0.0 : double(altitude));
}

} // namespace KSMutableString

std::string TRWKTStringFromCoordinate3D(const TRCoordinate3D& coordinate) {
    if (coordinate.type == TRCoordinateTypeInvalid ||
        !TRLocationCoordinateIsValid(coordinate.latlng))
        return "POINT EMPTY";
    std::string text = "POINT ";
    // "Z" and the third number must appear together. Latitude 48.5, longitude 2.25 and altitude 35
    // give "POINT Z (2.250000 48.500000 35)"; without the altitude it is "POINT (2.250000
    // 48.500000)".
    if (coordinate.altitude == noAltitude) {
        text += "(";
        KSMutableString::appendWKTCoordinate(text, coordinate.latlng);
    } else {
        text += "Z (";
        KSMutableString::appendWKTCoordinateAndAltitude(text, coordinate.latlng,
                                                        coordinate.altitude);
    }
    return text + ")";
}

std::optional<std::string> TRWKTStringFromCoordinateList(const TRCoordinateList* list) {
    if (!list)
        return std::nullopt;
    bool polygon = list->geometryType() == TRCoordinateListGeometryPolygon;
    if (!polygon && list->geometryType() != TRCoordinateListGeometryLine)
        return std::nullopt;
    std::string keyword = polygon ? "POLYGON" : "LINESTRING";
    // A list without a coordinate array (a blob whose mask lacks them) has
    // no positions to write, whatever count its header claims.
    if (list->count() == 0 || !list->recordCoordinates() ||
        list->recordCoordinateType() == TRCoordinateTypeInvalid)
        return keyword + " EMPTY";
    // A line is a single range over all points, so only a polygon can end up with no ranges here.
    std::vector<PointRange> rings;
    if (polygon)
        rings = nonEmptyRings(*list);
    else
        rings.push_back({0, list->count()});
    if (rings.empty())
        return keyword + " EMPTY";
    std::string text;
    // An estimate of 32 bytes per point to save regrowth; longer text still fits. The count is
    // widened first so that the product is not computed in 32 bits.
    text.reserve(size_t(list->count()) * 32);
    text += keyword;
    // A list that has room for altitudes but none filled in is flat: "Z"
    // would give every point a made-up altitude of 0.
    bool withAltitudes = hasSomeAltitude(*list);
    if (withAltitudes)
        text += " Z";
    text += " (";
    if (!polygon) {
        appendPoints(text, *list, 0, list->count(), withAltitudes);
    } else {
        // The separator depends on the position among the kept rings, so a dropped part leaves no
        // stray comma, which would also upset the reader's point count.
        for (size_t j = 0; j < rings.size(); ++j) {
            if (j > 0)
                text += ", ";
            text += "(";
            appendPoints(text, *list, rings[j].from, rings[j].to, withAltitudes);
            text += ")";
        }
    }
    return text + ")";
}

std::optional<std::string>
TRTimeArrayStringFromCoordinateList(const TRCoordinateList* list,
                                    const std::optional<KSTimeZone>& timeZone) {
    // Both the array and the flag in the dimension mask are required.
    if (!list || list->count() == 0 || !list->timestamps() ||
        !(list->dimension() & TRCoordinateListDimensionTimestamps))
        return std::nullopt;
    auto timeText = [&](double time) {
        return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
            time, timeZone, KSMeasurementFormatter::KSDateFormatXMLZone);
    };
    // A time past every calendar (or NaN) has no text. It is written as no
    // time (0), which is what the reader makes of a time it cannot read: an
    // empty piece instead would leave a one-point line without any time text.
    std::string noTime = timeText(0).value_or("");
    std::string text;
    // One piece per point, in point order: the reader pairs times with points by position and
    // drops all times when the counts differ.
    for (uint32_t i = 0; i < list->count(); ++i) {
        if (i > 0)
            text += ",";
        text += timeText(list->timestamps()[i]).value_or(noTime);
    }
    return text;
}

// ---- Reading ----

namespace {

// Reads one parenthesised point array, handing each point to `store` with
// its index (from `start`, at most `last`); the altitude is read only when
// asked for (-100000 when the point has none).
template <typename Store>
int64_t scanPointArray(KSTextScanner& scanner, bool withAltitudes, bool skipMeasures, int64_t start,
                       int64_t last, KSError* error, Store&& store) {
    // An empty array returns 0 just as a failure does, but sets no error; callers that must tell
    // them apart have to look at the error.
    if (scanner.scanString("EMPTY"))
        return 0;
    if (!scanner.scanString("(")) {
        fail(error, 4, "Scan WKT Geo array failed with invalid format of missing start brace.");
        return 0;
    }
    static const auto& pointEnd =
        *new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(",)"));
    for (int64_t i = 0;; ++i) {
        // Checked before a point is read, so `store` never sees an index above `last`. With start
        // 4 and last 6, a fourth point is refused.
        if (start + i > last) {
            fail(error, 2,
                 KSFormat("Scan WKT Geo array failed while read %ld from %ld is larger than max "
                          "allow count of %ld",
                          i, start, last));
            // Moves past the closing brace of the oversized array, so the scanner does not stay in
            // the middle of its points.
            scanner.scanUpToString(")");
            scanner.scanString(")");
            return 0;
        }
        double longitude = 0, latitude = 0;
        if (!scanner.scanDouble(&longitude) || !scanner.scanDouble(&latitude)) {
            fail(error, 4, "Scan WKT Geo array failed while invalid lng,lat");
            return 0;
        }
        float altitude = noAltitude;
        double scanned = 0;
        // A third number is read only with altitudes on. Without them and without measures, "(1 2
        // 3)" fails below, because neither a comma nor a brace follows the 2.
        if (withAltitudes && scanner.scanDouble(&scanned))
            altitude = float(scanned);
        // The point is handed over before its separator is checked, so a failing array may already
        // have stored some points.
        store(start + i, TRLocationCoordinateMake(latitude, longitude), altitude);
        // Drops whatever stands before the next comma or closing brace, so a measure is never
        // parsed as a number.
        if (skipMeasures)
            scanner.scanUpToCharactersFromSet(pointEnd);
        if (scanner.scanString(","))
            continue;
        if (scanner.scanString(")"))
            return i + 1;
        fail(error, 4, "Scan WKT Geo array failed with invalid format of missing end brace.");
        return 0;
    }
}

// The points of a line or of a polygon's rings, grown as they are read: a
// text's commas only bound how many there may be, and a text of commas
// must not cost sixteen bytes for each.
struct PointArrays {
    std::vector<TRLocationCoordinate> coordinates;
    std::vector<float> altitudes;
    bool withAltitudes = false;

    // One array read on at index `start`, which is where the arrays end.
    int64_t scan(KSTextScanner& scanner, bool skipMeasures, int64_t start, int64_t last,
                 KSError* error) {
        // The index is ignored and points are appended, which is right only while `start` equals
        // the current size.
        int64_t read = scanPointArray(scanner, withAltitudes, skipMeasures, start, last, error,
                                      [this](int64_t, TRLocationCoordinate c, float altitude) {
                                          coordinates.push_back(c);
                                          if (withAltitudes)
                                              altitudes.push_back(altitude);
                                      });
        // A failed array leaves nothing behind.
        truncate(size_t(start + read));
        return read;
    }

    // Only ever shrinks: the minimum keeps an unused altitude array empty instead of filling it
    // with zeros.
    void truncate(size_t count) {
        coordinates.resize(std::min(coordinates.size(), count));
        altitudes.resize(std::min(altitudes.size(), count));
    }
};

} // namespace

// The arrays must have room up to and including index `last`. On failure the result is 0, but
// points read before the fault remain written.
int64_t TRWKTScanCoordinateArray(KSTextScanner& scanner, TRLocationCoordinate* coordinates,
                                 float* altitudes, bool skipMeasures, int64_t start, int64_t last,
                                 KSError* error) {
    return scanPointArray(scanner, altitudes != nullptr, skipMeasures, start, last, error,
                          [&](int64_t index, TRLocationCoordinate c, float altitude) {
                              coordinates[index] = c;
                              if (altitudes)
                                  altitudes[index] = altitude;
                          });
}

int64_t TRWKTScanTimeArray(const std::string& text, double* times,
                           const std::optional<KSTimeZone>& timeZone, int64_t start, int64_t last,
                           KSError* error) {
    std::vector<std::string> pieces = KSString::componentsSeparatedByString(text, ",");
    int64_t count = int64_t(pieces.size());
    // Checked before anything is written, so a refusal leaves `times` untouched. Start 0 and last
    // 2 allow three pieces; a fourth is refused.
    if (count > last - start + 1) {
        fail(error, 4,
             KSFormat("Scan Time Text array failed while read %ld from %ld is larger than max "
                      "allow count of %ld",
                      count, start, last));
        return 0;
    }
    for (int64_t i = 0; i < count; ++i)
        times[start + i] =
            KSMeasurementFormatter::dateFromXMLTimeStringDefaultTimeZone(pieces[i], timeZone)
                .value_or(0);
    return count;
}

// Missing text, another keyword and "EMPTY" give the invalid coordinate without an error; only a
// malformed point sets one.
TRCoordinate3D TRCoordinate3DFromWKTPoint(const std::optional<std::string>& text, KSError* error) {
    const TRCoordinate3D invalid{TRLocationCoordinateInvalid, TRCoordinateTypeInvalid, noAltitude};
    if (!text)
        return invalid;
    KSTextScanner scanner(*text);
    if (!scanner.scanString("POINT"))
        return invalid;
    Dimensions d = scanDimensions(scanner);
    if (scanner.scanString("EMPTY"))
        return invalid;
    if (!scanner.scanString("(")) {
        fail(error, 4, "WKT Point invalid format: lack of start brace");
        return invalid;
    }
    double longitude = 0, latitude = 0;
    if (!scanner.scanDouble(&longitude) || !scanner.scanDouble(&latitude)) {
        fail(error, 4, "WKT Point invalid format: invalid lat, lng value!");
        return invalid;
    }
    // Starts out invalid and is filled in piece by piece: a well-formed point outside the valid
    // range keeps the invalid type and sets no error.
    TRCoordinate3D result = invalid;
    TRLocationCoordinate c = TRLocationCoordinateMake(latitude, longitude);
    if (TRLocationCoordinateIsValid(c)) {
        result.latlng = c;
        result.type = TRCoordinateTypeReal;
    }
    // A "Z" point that lacks its third number is accepted and simply has no altitude.
    if (d.z) {
        double altitude = 0;
        result.altitude = scanner.scanDouble(&altitude) ? float(altitude) : noAltitude;
    }
    if (d.m)
        scanner.scanUpToString(")");
    if (!scanner.scanString(")")) {
        fail(error, 4, "WKT Point invalid format: lack of end brace");
        return invalid;
    }
    return result;
}

std::shared_ptr<TRCoordinateList> TRCoordinateListFromWKT(
    const std::optional<std::string>& text, const std::optional<std::string>& timeArrayText,
    const std::optional<KSTimeZone>& timeZone, TRCoordinateType coordinateType, KSError* error) {
    if (!text)
        return nullptr;
    // Every comma must separate two points, also the one between rings: two rings of 4 points have
    // 3 + 1 + 3 = 7 commas, hence 8 pieces for 8 points.
    int64_t n = int64_t(pieceCount(*text));
    if (n == 0)
        return nullptr;

    // An empty time column means no times, not one time that fails to read.
    int64_t timeCount = timeArrayText ? int64_t(pieceCount(*timeArrayText)) : 0;
    bool useTimes = timeCount != 0;
    if (useTimes) {
        if (timeCount != n) {
            // Written straight to the caller's error, not to `pending`, so reading goes on and the
            // list can still be returned.
            fail(error, 3,
                 KSFormat("Count in timeArrayText %ld not equal to wkt point count %ld. The time "
                          "array is ignored.",
                          timeCount, n));
            useTimes = false;
        }
    }

    KSTextScanner scanner(*text);
    PointArrays points;
    std::vector<uint32_t> parts;
    uint8_t mask = TRCoordinateListDimension2D;
    uint8_t geometryType = 0;
    int64_t read = 0;
    // A set `pending` skips the count check and the times, so the first, more precise failure is
    // the one reported.
    KSError pending;

    bool line = scanner.scanString("LINESTRING");
    if (line || scanner.scanString("POLYGON")) {
        Dimensions d = scanDimensions(scanner);
        if (scanner.scanString("EMPTY"))
            return nullptr;
        if (d.z) {
            points.withAltitudes = true;
            mask = TRCoordinateListDimension3D;
        }
        if (line) {
            geometryType = TRCoordinateListGeometryLine;
            // The last index allowed is n - 1, so the scan cannot read more points than the commas
            // announced.
            read = points.scan(scanner, d.m, 0, n - 1, &pending);
        } else {
            geometryType = TRCoordinateListGeometryPolygon;
            if (!scanner.scanString("(")) {
                fail(&pending, 1,
                     KSFormat("Invalid Format, WKT missing strat brace. %@", head(*text)));
            } else {
                do {
                    KSError ringError; // logged by the reader; the count check reports it
                    int64_t ring = points.scan(scanner, d.m, read, n - 1, &ringError);
                    // Also ends on an empty ring. Points are then missing from the total, since
                    // the comma before this ring already counted at least one more piece.
                    if (ring == 0)
                        break;
                    // A part is recorded by its first point index, before `read` moves on: rings
                    // of 4 and 3 points give parts 0 and 4 and a total of 7.
                    parts.push_back(uint32_t(read));
                    read += ring;
                } while (scanner.scanString(","));
                if (!scanner.scanString(")"))
                    KSLogError("Invalid Format, POLYGON WKT missing end brace.");
            }
        }
    } else {
        fail(&pending, 1, KSFormat("Not supported Type of WKT : %@", head(*text)));
    }

    // Catches rings that were given up and commas outside the arrays: "LINESTRING (0 0, 1 1), x"
    // has 3 pieces but 2 points and is refused.
    if (!pending && read != n)
        fail(
            &pending, 4,
            KSFormat("Scanning WKT array failed, read count %ld can not match  expected count %ld.",
                     read, n));

    std::vector<double> times;
    if (read > 0 && !pending && useTimes) {
        // Here `read` equals n and the time count was compared with n, so one slot per point is
        // enough.
        times.resize(size_t(n));
        int64_t timesRead =
            TRWKTScanTimeArray(*timeArrayText, times.data(), timeZone, 0, n - 1, &pending);
        if (timesRead != n)
            fail(&pending, 1,
                 KSFormat("Read time array text count %ld not matches expected count : %ld",
                          timesRead, n));
        // The flag is added only once times were read, so the mask does not announce an array that
        // is passed as null.
        mask |= TRCoordinateListDimensionTimestamps;
    }
    if (pending) {
        KSSetError(error, pending);
        return nullptr;
    }
    // Absent arrays are passed as null to match the mask: altitudes without "Z", times when
    // unused, and part indexes for a line, whose part count is 0.
    return std::make_shared<TRCoordinateList>(
        points.coordinates.data(), coordinateType,
        points.altitudes.empty() ? nullptr : points.altitudes.data(),
        times.empty() ? nullptr : times.data(), mask, geometryType, uint32_t(n),
        uint32_t(parts.size()), parts.empty() ? nullptr : parts.data());
}
