#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A time zone: a named zone of the time-zone database (through ICU) or a
// fixed offset from GMT.
class KSTimeZone {
public:
    // Nil when ICU does not know the name.
    static std::optional<KSTimeZone> timeZoneWithName(std::string_view name);
    // Fixed offset; named "GMT" for 0, else "GMT+hhmm" (and "ss" when the
    // offset has seconds).
    static KSTimeZone timeZoneForSecondsFromGMT(int32_t seconds);
    // The zone of TZ or of the system.
    static KSTimeZone localTimeZone();

    const std::string& name() const { return name_; }
    int32_t secondsFromGMT() const;
    int32_t secondsFromGMTForDate(double secondsSince1970) const;

    bool operator==(const KSTimeZone&) const = default;

private:
    KSTimeZone(std::string name, std::optional<int32_t> fixedOffset)
        : name_(std::move(name)), fixedOffset_(fixedOffset) {}

    std::string name_;
    std::optional<int32_t> fixedOffset_;
};
