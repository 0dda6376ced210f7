/*
 * Runs the C library's number conversions under one "C" locale object, either by handing it to the
 * _l functions or by switching the calling thread to it while a scope object lives. Printing takes
 * the second way.
 */
#include "platform/CNumbers.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace platform {

namespace {

// Made once and never freed, like the process's other single instances.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

double cStrtod(const char* text, char** end) {
    return strtod_l(text, end, cLocale());
}

float cStrtof(const char* text, char** end) {
    return strtof_l(text, end, cLocale());
}

std::string cPrintf(const char* format, double value) {
    CNumbersScope scope;
    char small[64];
    int n = std::snprintf(small, sizeof small, format, value);
    if (n < 0)
        return "";
    // n leaves out the closing zero, so 63 characters fit in small and 64 already need the second
    // pass.
    if (size_t(n) < sizeof small)
        return std::string(small, size_t(n));
    std::string big(size_t(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, value);
    big.resize(size_t(n));
    return big;
}

CNumbersScope::CNumbersScope() : previous_(uselocale(cLocale())) {}

CNumbersScope::~CNumbersScope() {
    uselocale(static_cast<locale_t>(previous_));
}

void keepCNumbersInProcessLocale() {
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace platform
