/*
 * Turns NMEA text into a replay track in two passes over its lines. The first finds the earliest
 * readable RMC date, the second hands the fields of sentences with a correct checksum to
 * NMEAReplayReading. That class gathers sentences of one time of day in an open epoch, and a
 * sentence with another time, or the end of the text, emits it as a fix followed by its headings.
 * Fields are views into the caller's text, while an epoch keeps parsed values. finish() has to be
 * the last call, since it closes the open epoch and moves the track out.
 */
#include "location/source/TRNMEAReplayReader.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "foundation/log/KSFileLog.h"

namespace {

// A nautical mile is 1852 metres, so 10 knots are about 5.14 m/s.
constexpr double kNMEAKnotsToMetresPerSecond = 1852.0 / 3600.0;

// An empty field is how NMEA leaves a value out, so it gives no number. The whole field must be
// used up; "12x" gives nothing.
std::optional<double> nmeaNumber(std::string_view field) {
    if (field.empty())
        return std::nullopt;
    if (field.front() == '+')
        field.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int nmeaHexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The fields between "$" and "*" when the sentence's checksum holds.
std::optional<std::vector<std::string_view>> nmeaCheckedFields(std::string_view line) {
    if (line.size() > TRNMEAReplayMaxSentenceLength || line.size() < 4 || line.front() != '$')
        return std::nullopt;
    size_t star = line.rfind('*');
    // The star must be followed by exactly two characters, so a blank after the checksum rejects
    // the line.
    if (star == std::string_view::npos || star + 3 != line.size())
        return std::nullopt;
    int high = nmeaHexDigit(line[star + 1]);
    int low = nmeaHexDigit(line[star + 2]);
    if (high < 0 || low < 0)
        return std::nullopt;
    unsigned sum = 0;
    // The checksum is the XOR of the characters between "$" and "*", both left out.
    for (size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(line[i]);
    if (sum != unsigned(high * 16 + low))
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view body = line.substr(1, star - 1);
    // Empty fields are kept so that positions stay fixed: "a,,b" gives three. At least one field
    // is pushed, which lets callers use front() unchecked.
    for (;;) {
        size_t comma = body.find(',');
        fields.push_back(body.substr(0, comma));
        if (comma == std::string_view::npos)
            break;
        body.remove_prefix(comma + 1);
    }
    return fields;
}

// "ddmm.mmm" with its hemisphere letter; nothing outside the world.
std::optional<double> nmeaAngle(std::string_view value, std::string_view hemisphere, char positive,
                                char negative, double limit) {
    std::optional<double> raw = nmeaNumber(value);
    if (!raw || *raw < 0 || hemisphere.size() != 1)
        return std::nullopt;
    // The hundreds are degrees and the rest minutes: "4807.038" splits into 48 and 7.038, which
    // makes 48 + 7.038 / 60 = 48.1173. With "S" it becomes -48.1173, and a letter that is neither
    // of the two gives nothing.
    double degrees = std::floor(*raw / 100);
    double minutes = *raw - degrees * 100;
    if (minutes >= 60)
        return std::nullopt;
    double angle = degrees + minutes / 60;
    if (angle > limit)
        return std::nullopt;
    if (hemisphere[0] == negative)
        return -angle;
    return hemisphere[0] == positive ? std::optional<double>(angle) : std::nullopt;
}

// Seconds since midnight of "hhmmss(.sss)".
std::optional<double> nmeaTimeOfDay(std::string_view field) {
    if (field.size() < 6)
        return std::nullopt;
    // Reads two digits, or -1 if either is not a digit. The length check above keeps the indexes
    // inside the field.
    auto part = [&](size_t at) -> int {
        int tens = field[at] - '0', ones = field[at + 1] - '0';
        return (tens < 0 || tens > 9 || ones < 0 || ones > 9) ? -1 : tens * 10 + ones;
    };
    int hours = part(0), minutes = part(2);
    // Seconds run to the end of the field, fraction included, and may reach 60 for a leap second.
    // "123519.5" gives 43200 + 2100 + 19.5 = 45319.5.
    std::optional<double> seconds = nmeaNumber(field.substr(4));
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !seconds || *seconds < 0 ||
        *seconds >= 61)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + *seconds;
}

// Days from 1 January 1970 in the Gregorian calendar. Years are counted from March, which puts the
// leap day at the end, so January and February belong to the year before. For 1970-01-01 the year
// becomes 1969: era 4, year 369 of it, day 306, and 584388 + 135080 - 719468 = 0.
int64_t nmeaDaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Days since 1970 of "ddmmyy" (years 80-99 are 1980-1999).
std::optional<int64_t> nmeaDate(std::string_view field) {
    if (field.size() != 6)
        return std::nullopt;
    int digits[6];
    for (int i = 0; i < 6; ++i) {
        digits[i] = field[i] - '0';
        if (digits[i] < 0 || digits[i] > 9)
            return std::nullopt;
    }
    int day = digits[0] * 10 + digits[1], month = digits[2] * 10 + digits[3];
    int year = digits[4] * 10 + digits[5];
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    return nmeaDaysFromCivil(year < 80 ? 2000 + year : 1900 + year, month, day);
}

// What the sentences of one time of day said.
struct NMEAEpoch {
    std::optional<double> timeOfDay;
    std::optional<int64_t> day;
    std::optional<TRLocationCoordinate> position;
    // Makes GGA's position win in either order: GGA overwrites one from RMC, and RMC leaves one
    // from GGA alone.
    bool positionFromGGA = false;
    std::optional<double> altitude;
    std::optional<double> dilution;
    std::optional<double> speed;
    std::optional<double> course;
    std::vector<double> headings;
};

// Holds at most one open epoch. Times are resolved to days when an epoch is emitted, so sentences
// have to come in file order.
class NMEAReplayReading {
public:
    explicit NMEAReplayReading(std::optional<int64_t> firstDay) : m_day(firstDay) {}

    void sentence(const std::vector<std::string_view>& fields);
    TRLocationReplayTrack finish();

private:
    void gga(const std::vector<std::string_view>& f);
    void rmc(const std::vector<std::string_view>& f);
    void hdt(const std::vector<std::string_view>& f);
    // Opens the epoch of this time of day, emitting the one before.
    NMEAEpoch& epochAt(std::optional<double> timeOfDay);
    void emit();
    void push(TRLocationReplayEvent event);

    std::optional<NMEAEpoch> m_epoch;
    // Headings read before the first epoch opens; that epoch takes them over.
    std::vector<double> m_orphanHeadings;
    // The day for epochs without a date of their own: first the one passed in, later moved by RMC
    // dates and by midnight.
    std::optional<int64_t> m_day;
    std::optional<double> m_lastTimeOfDay;
    TRLocationReplayTrack m_track;
    bool m_truncated = false;
};

void NMEAReplayReading::sentence(const std::vector<std::string_view>& fields) {
    std::string_view address = fields.front();
    if (address.size() < 5 || address.front() == 'P')
        return;
    // The type is the last three letters and the talker before it is ignored, so "GPGGA" and
    // "GNGGA" are read alike. Addresses starting with "P" are proprietary.
    std::string_view type = address.substr(address.size() - 3);
    // The field counts cover the indexes the handlers read without a check: up to 9 for GGA and
    // RMC, 1 for HDT.
    if (type == "GGA" && fields.size() >= 10)
        gga(fields);
    else if (type == "RMC" && fields.size() >= 10)
        rmc(fields);
    else if (type == "HDT" && fields.size() >= 2)
        hdt(fields);
}

NMEAEpoch& NMEAReplayReading::epochAt(std::optional<double> timeOfDay) {
    // Two missing times do not count as equal, so a GGA or RMC without a readable time gets an
    // epoch of its own.
    if (m_epoch && (!timeOfDay || !m_epoch->timeOfDay || *m_epoch->timeOfDay != *timeOfDay))
        emit();
    if (!m_epoch) {
        m_epoch.emplace();
        m_epoch->timeOfDay = timeOfDay;
        m_epoch->headings.swap(m_orphanHeadings);
    }
    return *m_epoch;
}

void NMEAReplayReading::gga(const std::vector<std::string_view>& f) {
    NMEAEpoch& epoch = epochAt(nmeaTimeOfDay(f[1]));
    std::optional<double> quality = nmeaNumber(f[6]);
    std::optional<double> latitude = nmeaAngle(f[2], f[3], 'N', 'S', 90);
    std::optional<double> longitude = nmeaAngle(f[4], f[5], 'E', 'W', 180);
    // Quality 0 means no fix. The epoch is open by now, so its time and headings still count.
    if (!quality || *quality < 1 || !latitude || !longitude)
        return;
    epoch.position = TRLocationCoordinateMake(*latitude, *longitude);
    epoch.positionFromGGA = true;
    if (std::optional<double> hdop = nmeaNumber(f[8]); hdop && *hdop >= 0)
        epoch.dilution = hdop;
    epoch.altitude = nmeaNumber(f[9]);
}

void NMEAReplayReading::rmc(const std::vector<std::string_view>& f) {
    NMEAEpoch& epoch = epochAt(nmeaTimeOfDay(f[1]));
    // The date is taken before the validity check, so a receiver without a fix still sets the day.
    // epochAt has already emitted an epoch of another time, which keeps the day it had.
    if (std::optional<int64_t> day = nmeaDate(f[9])) {
        epoch.day = day;
        m_day = day;
    }
    // Status "A" is a valid fix; NMEA 2.3 adds a mode, "N" for none.
    bool valid = f[2] == "A" && !(f.size() >= 13 && f[12].substr(0, 1) == "N");
    std::optional<double> latitude = nmeaAngle(f[3], f[4], 'N', 'S', 90);
    std::optional<double> longitude = nmeaAngle(f[5], f[6], 'E', 'W', 180);
    if (!valid || !latitude || !longitude)
        return;
    if (!epoch.positionFromGGA)
        epoch.position = TRLocationCoordinateMake(*latitude, *longitude);
    if (std::optional<double> knots = nmeaNumber(f[7]); knots && *knots >= 0)
        epoch.speed = *knots * kNMEAKnotsToMetresPerSecond;
    // 360 is folded to 0, keeping courses below 360.
    if (std::optional<double> course = nmeaNumber(f[8]); course && *course >= 0 && *course <= 360)
        epoch.course = std::fmod(*course, 360.0);
}

void NMEAReplayReading::hdt(const std::vector<std::string_view>& f) {
    std::optional<double> heading = nmeaNumber(f[1]);
    if (!heading || *heading < 0 || *heading > 360)
        return;
    // These headings have not passed through push yet, so they need the event limit here.
    if (m_epoch)
        m_epoch->headings.push_back(std::fmod(*heading, 360.0));
    else if (m_orphanHeadings.size() < TRLocationReplayMaxEventCount)
        m_orphanHeadings.push_back(std::fmod(*heading, 360.0));
}

void NMEAReplayReading::emit() {
    // The epoch is moved out and closed first, so that epochAt finds none open and starts the
    // next.
    NMEAEpoch epoch = std::move(*m_epoch);
    m_epoch.reset();
    double timestamp = NAN;
    if (epoch.timeOfDay) {
        // Midnight passed when the clock went back by more than half a day
        // without a new date; a log without any date counts its days from
        // day 0, or every fix after midnight would lie before the last one.
        if (!epoch.day && m_lastTimeOfDay && *epoch.timeOfDay < *m_lastTimeOfDay - 43200)
            m_day = m_day.value_or(0) + 1;
        m_lastTimeOfDay = epoch.timeOfDay;
        // Day 8847 (23 March 1994) at 45319 seconds gives 764426119.
        timestamp = double(epoch.day.value_or(m_day.value_or(0))) * 86400 + *epoch.timeOfDay;
    }
    if (epoch.position) {
        TRLocationFix fix;
        fix.coordinate = *epoch.position;
        fix.horizontalAccuracy = TRLocationReplayMetresPerDilution * epoch.dilution.value_or(1.0);
        if (epoch.altitude) {
            fix.altitude = *epoch.altitude;
            fix.verticalAccuracy = fix.horizontalAccuracy;
        }
        fix.speed = epoch.speed.value_or(-1);
        fix.course = epoch.course.value_or(-1);
        fix.timestamp = timestamp;
        push({0, fix, std::nullopt});
    }
    // Headings go out even when the epoch has no position. The -1 marks the magnetic heading as
    // not available, and accuracy 0 keeps the reading usable, which a negative one would not.
    for (double value : epoch.headings)
        push({0, std::nullopt, TRLocationHeading{value, -1, 0, timestamp}});
}

void NMEAReplayReading::push(TRLocationReplayEvent event) {
    if (m_track.size() >= TRLocationReplayMaxEventCount) {
        m_truncated = true;
        return;
    }
    m_track.push_back(std::move(event));
}

TRLocationReplayTrack NMEAReplayReading::finish() {
    // No later sentence pushes out the last epoch, so it is emitted here. Orphan headings are left
    // over just when no GGA or RMC opened an epoch; they have no time, hence NAN.
    if (m_epoch)
        emit();
    for (double value : m_orphanHeadings)
        push({0, std::nullopt, TRLocationHeading{value, -1, 0, NAN}});
    if (m_truncated)
        KSLog("NMEA replay: only the first %lu events are played", TRLocationReplayMaxEventCount);
    TRLocationReplayFinishTrack(m_track);
    return std::move(m_track);
}

template <typename Visit> void nmeaForEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        // Breaking at either character splits "\r\n" into a line and an empty one, which is passed
        // over and not counted as skipped. A last line without a line end is still visited.
        size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        if (!line.empty())
            visit(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

} // namespace

TRLocationReplayTrack TRNMEAReplayTrackFromText(std::string_view text) {
    // Fixes before the first date take it, so a log that starts with GGA
    // keeps its first seconds.
    std::optional<int64_t> firstDay;
    nmeaForEachLine(text, [&](std::string_view line) {
        if (firstDay)
            return;
        auto fields = nmeaCheckedFields(line);
        // An RMC whose date cannot be read leaves firstDay empty, so the search goes on to the
        // next one.
        if (fields && fields->front().size() >= 5 && fields->front().ends_with("RMC") &&
            fields->size() >= 10)
            firstDay = nmeaDate((*fields)[9]);
    });
    NMEAReplayReading reading(firstDay);
    size_t skipped = 0;
    nmeaForEachLine(text, [&](std::string_view line) {
        if (auto fields = nmeaCheckedFields(line))
            reading.sentence(*fields);
        else
            ++skipped;
    });
    if (skipped > 0)
        KSLog("NMEA replay: %lu lines skipped (no sentence, or a wrong checksum)", skipped);
    return reading.finish();
}
