#pragma once

// The data model this build writes. Opening refuses a newer database, an
// older one is brought up to it, and a new one is stamped with it.
inline constexpr const char* TRCurrentDataModelVersion = "2.8.14";
