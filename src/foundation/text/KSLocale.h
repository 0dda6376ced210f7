#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/runtime/KSRuntime.h"
#include "foundation/text/KSTimeZone.h"

// The user's languages.
namespace KSLocale {

// The first preferred language ("en" when there is none).
std::string preferredLanguage();
// Index of the first preferred language equal to the code or beginning with
// the code and "-"; KSNotFound when none.
int64_t indexOfPreferredLanguage(std::string_view code);

} // namespace KSLocale

// Offsets are whole seconds east of GMT; this one means "no time zone set".
inline constexpr int32_t KSGMTOffsetUnspecified = 86400;

// Nil for the unspecified offset (and offsets beyond 18 hours).
std::optional<KSTimeZone> KSTimeZoneForGMTOffset(int32_t offset);
int32_t KSLocalGMTOffset();
// "GMT", "GMT+05", "GMT-09:30"; the localised "Unspecified" for 86400.
std::string KSTimeZoneNameOfGMTOffset(int32_t offset);
// The localised short name of one of the 43 standard offsets; nil otherwise.
std::optional<std::string> KSTimeZoneBriefNameOfGMTOffset(int32_t offset);
// 86400 first when asked, then the 43 standard offsets ascending.
std::vector<int32_t> KSAllGMTOffsets(bool withUnspecified);
