#pragma once

#include <memory>

#include <unicode/timezone.h>

#include "foundation/text/KSTimeZone.h"

// The zone as ICU's time zone, for calendars and date formats. A zone ICU
// does not know by name becomes a fixed offset: the zone's offset at `date`.
std::unique_ptr<icu::TimeZone> KSICUTimeZone(const KSTimeZone& zone, double date);
