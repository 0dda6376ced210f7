/*
 * Creates zones and answers their offset from GMT in seconds. A zone with a stored offset answers
 * directly, while a named one is looked up in ICU again on each query, so its answer can vary with
 * the date.
 */
#include "foundation/text/KSTimeZone.h"

#include <ctime>
#include <memory>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "platform/Format.h"

namespace {

// ICU hands ownership of the new zone to the caller. For a name it does not recognise it returns
// its "unknown" zone, not null, hence the separate isUnknown test.
std::unique_ptr<icu::TimeZone> icuZone(const std::string& name) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
}

bool isUnknown(const icu::TimeZone& zone) {
    return zone == icu::TimeZone::getUnknown();
}

} // namespace

std::optional<KSTimeZone> KSTimeZone::timeZoneWithName(std::string_view name) {
    auto zone = icuZone(std::string(name));
    if (!zone || isUnknown(*zone))
        return std::nullopt;
    return KSTimeZone(std::string(name), std::nullopt);
}

KSTimeZone KSTimeZone::timeZoneForSecondsFromGMT(int32_t seconds) {
    if (seconds == 0)
        return KSTimeZone("GMT", 0);
    // Widening to 64 bits first keeps the negation from overflowing for the lowest int32_t. For
    // -19800, a is 19800, giving 5 hours and 30 minutes: "GMT-0530".
    uint32_t a = seconds < 0 ? uint32_t(-int64_t(seconds)) : uint32_t(seconds);
    std::string name = KSFormat("GMT%c%02u%02u", seconds < 0 ? '-' : '+', a / 3600, a % 3600 / 60);
    if (a % 60)
        name += KSFormat("%02u", a % 60);
    return KSTimeZone(name, seconds);
}

KSTimeZone KSTimeZone::localTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    std::string id;
    if (zone && !isUnknown(*zone)) {
        icu::UnicodeString u;
        zone->getID(u);
        u.toUTF8String(id);
    }
    if (id.empty()) {
        // Fall back on the C library's view of the zone.
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return timeZoneForSecondsFromGMT(int32_t(local.tm_gmtoff));
    }
    return KSTimeZone(id, std::nullopt);
}

int32_t KSTimeZone::secondsFromGMT() const {
    return secondsFromGMTForDate(double(std::time(nullptr)));
}

int32_t KSTimeZone::secondsFromGMTForDate(double secondsSince1970) const {
    if (fixedOffset_)
        return *fixedOffset_;
    auto zone = icuZone(name_);
    if (!zone)
        return 0;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes and returns milliseconds; false marks the date as GMT, not local time. A raw
    // offset of -18000000 with 3600000 of daylight saving gives -14400 seconds.
    zone->getOffset(secondsSince1970 * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}
