// Date, duration and distance texts: ISO 8601 and EXIF times, typed
// distances, and unit texts of whatever numbers the bytes spell. Oracles: a
// date read from a text is written in the XML and EXIF formats and reads
// back as the same whole second, and is written the same way again.
#include <cmath>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"

using namespace tervio::fuzz;

namespace {

using F = KSMeasurementFormatter;

void checkXMLRoundTrip(double date, const std::optional<KSTimeZone>& zone, int8_t format) {
    auto written = F::stringFromDateTimeZoneWithFormat(date, zone, format);
    FUZZ_CHECK(written);
    auto back = F::dateFromXMLTimeStringDefaultTimeZone(*written, std::nullopt);
    FUZZ_CHECK(back && *back == std::floor(date));
    FUZZ_CHECK_TEXT(F::stringFromDateTimeZoneWithFormat(*back, zone, format), written);
}

void checkDates(const std::string& text) {
    for (const auto& zone : {std::optional<KSTimeZone>(), KSTimeZone::timeZoneWithName("UTC"),
                             KSTimeZone::timeZoneWithName("Europe/Paris")}) {
        auto date = F::dateFromXMLTimeStringDefaultTimeZone(text, zone);
        if (!date)
            continue;
        FUZZ_CHECK(std::isfinite(*date));
        checkXMLRoundTrip(*date, std::nullopt, F::KSDateFormatXMLUTC);
        checkXMLRoundTrip(*date, KSTimeZone::timeZoneForSecondsFromGMT(19800),
                          F::KSDateFormatXMLZone);
    }
    if (auto date = F::dateFromEXIFTimeString(text)) {
        auto written = F::stringFromDateTimeZoneWithFormat(*date, std::nullopt, 22);
        FUZZ_CHECK(written);
        // Years beyond four digits make texts longer than EXIF allows.
        if (written->size() <= 19)
            FUZZ_CHECK(F::dateFromEXIFTimeString(*written) == std::floor(*date));
    }
}

// The stored form of a finite number: an optional "-", ASCII digits and at
// most one "." between digits, whatever the region.
void checkPlainNumberText(const std::string& text) {
    size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    FUZZ_CHECK(start < text.size());
    size_t points = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] == '.') {
            ++points;
            FUZZ_CHECK(i > start && i + 1 < text.size());
        } else {
            FUZZ_CHECK(text[i] >= '0' && text[i] <= '9');
        }
    }
    FUZZ_CHECK(points <= 1);
}

void useNumbers(const uint8_t* data, size_t size) {
    if (size < 8)
        return;
    double value = 0;
    uint64_t bits = 0;
    std::memcpy(&value, data, 8);
    std::memcpy(&bits, data, 8);
    for (int8_t format = 0; format <= 7; ++format) {
        F::stringFromDurationInSecondsWithFormatShortFormat(value, format, format % 2);
        F::stringFromDistanceInMetersWithFormatShortFormatReturnType(float(value), format,
                                                                     format % 2, 0);
        F::speechStringFromDistanceInMetersWithFormatReturnType(float(value), format, 0);
        F::stringFromAreaInSqMetersWithFormatShortFormatReturnType(value, format, format % 2, 0);
        F::stringFromCountWithFormat(bits, format);
        F::stringFromDataSizeInByteWithFormatReturnType(bits, format, 0);
        F::stringFromDateTimeZoneWithFormat(value, std::nullopt, int8_t(format * 3));
    }
    KSStringFromMeasurementNumber(bits & 1, bits & 2, int64_t(bits % 5), value);
    KSStringFromFloat(float(value));
    KSStringFromDouble(value);
    if (std::isfinite(value)) {
        checkPlainNumberText(KSPOSIXStringFromDouble(value));
        checkPlainNumberText(KSPOSIXStringFromFloat(float(value)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    checkDates(text);
    F::parseDistanceInMetersForInputString(text);
    useNumbers(data, size);
    return 0;
}
