#pragma once

#include <string>

// Numbers in files, URLs, page data, SQL and settings are written and read
// with "." whatever the user's locale: the C library's conversions follow
// LC_NUMERIC, which the desktop toolkit takes from the environment when it
// starts (a German desktop writes "48,85"). These do the same conversions
// in the "C" locale on the calling thread only, so they hold even while
// the process locale is the user's.

namespace platform {

// strtod and strtof of the "C" locale: leading blanks, sign, decimals with
// ".", exponent, hexadecimal, "inf" and "nan"; `end` as strtod sets it.
double cStrtod(const char* text, char** end = nullptr);
float cStrtof(const char* text, char** end = nullptr);

// snprintf of the "C" locale for one number conversion ("%.6f", "%g", ...).
std::string cPrintf(const char* format, double value);

// While it lives, every C library conversion of the calling thread uses
// the "C" locale (printf and scanf families included); the thread's
// earlier locale comes back after.
class CNumbersScope {
public:
    CNumbersScope();
    ~CNumbersScope();
    CNumbersScope(const CNumbersScope&) = delete;
    CNumbersScope& operator=(const CNumbersScope&) = delete;

private:
    void* previous_;
};

// After the toolkit has taken the user's locale from the environment: keeps
// its language and character classes but puts the number conversions of
// the whole process back to "C". The window host calls it right after the
// toolkit starts.
void keepCNumbersInProcessLocale();

} // namespace platform
