/*
 * Answers questions about the user's preferred languages and turns GMT offsets into zones, names
 * and lists. The languages are fetched from the platform on each call, so a changed preference
 * shows at the next one. One table of standard offsets feeds both the brief names and the list of
 * offsets, so an entry added there appears in both. The unspecified offset is a marker outside
 * that table, and functions taking an offset treat it apart from real ones.
 */
#include "foundation/text/KSLocale.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "foundation/runtime/KSLibraryResources.h"
#include "foundation/runtime/KSRuntime.h"
#include "platform/Device.h"
#include "platform/Format.h"

namespace {

// The standard offsets and the keys of their short names.
const std::pair<int32_t, const char*> kStandardOffsets[] = {
    {-43200, "TimeZoneBrief_OffsetUTC_S12"},   {-39600, "TimeZoneBrief_OffsetUTC_S11"},
    {-36000, "TimeZoneBrief_OffsetUTC_S10"},   {-34200, "TimeZoneBrief_OffsetUTC_S09_30"},
    {-32400, "TimeZoneBrief_OffsetUTC_S09"},   {-28800, "TimeZoneBrief_OffsetUTC_S08"},
    {-25200, "TimeZoneBrief_OffsetUTC_S07"},   {-21600, "TimeZoneBrief_OffsetUTC_S06"},
    {-18000, "TimeZoneBrief_OffsetUTC_S05"},   {-16200, "TimeZoneBrief_OffsetUTC_S04_30"},
    {-14400, "TimeZoneBrief_OffsetUTC_S04"},   {-12600, "TimeZoneBrief_OffsetUTC_S03_30"},
    {-10800, "TimeZoneBrief_OffsetUTC_S03"},   {-9000, "TimeZoneBrief_OffsetUTC_S02_30"},
    {-7200, "TimeZoneBrief_OffsetUTC_S02"},    {-3600, "TimeZoneBrief_OffsetUTC_S01"},
    {0, "TimeZoneBrief_OffsetUTC_Z00"},        {3600, "TimeZoneBrief_OffsetUTC_A01"},
    {7200, "TimeZoneBrief_OffsetUTC_A02"},     {10800, "TimeZoneBrief_OffsetUTC_A03"},
    {12600, "TimeZoneBrief_OffsetUTC_A03_30"}, {14400, "TimeZoneBrief_OffsetUTC_A04"},
    {16200, "TimeZoneBrief_OffsetUTC_A04_30"}, {18000, "TimeZoneBrief_OffsetUTC_A05"},
    {19800, "TimeZoneBrief_OffsetUTC_A05_30"}, {20700, "TimeZoneBrief_OffsetUTC_A05_45"},
    {21600, "TimeZoneBrief_OffsetUTC_A06"},    {23400, "TimeZoneBrief_OffsetUTC_A06_30"},
    {25200, "TimeZoneBrief_OffsetUTC_A07"},    {28800, "TimeZoneBrief_OffsetUTC_A08"},
    {30600, "TimeZoneBrief_OffsetUTC_A08_30"}, {31500, "TimeZoneBrief_OffsetUTC_A08_45"},
    {32400, "TimeZoneBrief_OffsetUTC_A09_00"}, {34200, "TimeZoneBrief_OffsetUTC_A09_30"},
    {36000, "TimeZoneBrief_OffsetUTC_A10"},    {37800, "TimeZoneBrief_OffsetUTC_A10_30"},
    {39600, "TimeZoneBrief_OffsetUTC_A11"},    {41400, "TimeZoneBrief_OffsetUTC_A11_30"},
    {43200, "TimeZoneBrief_OffsetUTC_A12"},    {45900, "TimeZoneBrief_OffsetUTC_A12_45"},
    {46800, "TimeZoneBrief_OffsetUTC_A13"},    {49500, "TimeZoneBrief_OffsetUTC_A13_45"},
    {50400, "TimeZoneBrief_OffsetUTC_A14"},
};

} // namespace

namespace KSLocale {

std::string preferredLanguage() {
    auto languages = platform::preferredLanguages();
    return languages.empty() ? std::string("en") : languages.front();
}

int64_t indexOfPreferredLanguage(std::string_view code) {
    auto languages = platform::preferredLanguages();
    // The hyphen keeps a code from matching a longer one: en finds en and en-US but not eng. The
    // comparison is case-sensitive.
    std::string prefix = std::string(code) + "-";
    auto it = std::find_if(languages.begin(), languages.end(), [&](const std::string& l) {
        return l == code || l.compare(0, prefix.size(), prefix) == 0;
    });
    return it == languages.end() ? KSNotFound : int64_t(it - languages.begin());
}

} // namespace KSLocale

std::optional<KSTimeZone> KSTimeZoneForGMTOffset(int32_t offset) {
    // Both limits are inclusive: 64800 and -64800 seconds still give a zone, 64801 does not.
    if (offset == KSGMTOffsetUnspecified || offset > 18 * 3600 || offset < -18 * 3600)
        return std::nullopt;
    return KSTimeZone::timeZoneForSecondsFromGMT(offset);
}

int32_t KSLocalGMTOffset() {
    return KSTimeZone::localTimeZone().secondsFromGMT();
}

std::string KSTimeZoneNameOfGMTOffset(int32_t offset) {
    if (offset == 0)
        return "GMT";
    // This has to come before the arithmetic, which would otherwise name the marker GMT+24.
    if (offset == KSGMTOffsetUnspecified)
        return KSLibraryLocalizedString("Unspecified");
    // Splits the size of the offset and puts the sign back separately, because dividing a negative
    // value would leave a negative remainder too. For -34200 the size is 34200, so h is 9, r is
    // 1800 and the result is GMT-09:30. Widening first lets even the smallest int32_t be negated.
    int64_t a = std::llabs(int64_t(offset));
    int64_t h = a / 3600, r = a % 3600;
    char sign = offset > 0 ? '+' : '-';
    // Less than a minute over the hour is dropped: 3659 gives GMT+01, while 3660 gives GMT+01:01.
    if (r <= 59)
        return KSFormat("GMT%c%02d", sign, h);
    return KSFormat("GMT%c%02d:%02d", sign, h, r / 60);
}

std::optional<std::string> KSTimeZoneBriefNameOfGMTOffset(int32_t offset) {
    // Only an exact match counts: 5400 lies between two entries and yields nothing, not the
    // nearest name.
    for (const auto& [seconds, key] : kStandardOffsets)
        if (seconds == offset)
            return KSLibraryLocalizedString(key);
    return std::nullopt;
}

std::vector<int32_t> KSAllGMTOffsets(bool withUnspecified) {
    std::vector<int32_t> out;
    // The marker goes in front although it is larger than the offsets after it, so with it the
    // list as a whole is not ascending.
    if (withUnspecified)
        out.push_back(KSGMTOffsetUnspecified);
    for (const auto& entry : kStandardOffsets)
        out.push_back(entry.first);
    return out;
}
