// The number rule of the unit texts and the number texts of property values.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include <unicode/numberformatter.h>

#include "foundation/format/KSFormatSupport.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/runtime/KSLibraryResources.h"
#include "platform/Locale.h"

using icu::number::LocalizedNumberFormatter;
using icu::number::Notation;
using icu::number::NumberFormatter;
using icu::number::Precision;

namespace ks_format {

icu::Locale currentLocale() {
    return icu::Locale(platform::currentLocaleIdentifier().c_str());
}

std::string word(const char* key) {
    return KSLibraryLocalizedString(key);
}

std::optional<std::string> withReturnType(const std::optional<std::string>& number,
                                          const char* unitKey, int8_t returnType) {
    if (returnType == 2)
        return word(unitKey);
    if (!number)
        return std::nullopt;
    if (returnType == 1)
        return number;
    return *number + " " + word(unitKey);
}

} // namespace ks_format

using namespace ks_format;

namespace {

std::optional<std::string> format(const LocalizedNumberFormatter& formatter, double value) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return utf8(text);
}

// One formatter per locale and step, made on first use: building and
// first running an ICU formatter costs far more than formatting with it,
// and every unit text of a screen comes through here. ICU's number
// formatters may be used from several threads at once.
std::shared_ptr<const LocalizedNumberFormatter> ruleFormatter(bool scientific, int32_t low,
                                                              int32_t high) {
    static std::mutex* mutex = new std::mutex();
    static auto* cache = new std::map<std::tuple<std::string, bool, int32_t, int32_t>,
                                      std::shared_ptr<const LocalizedNumberFormatter>>();
    icu::Locale locale = currentLocale();
    std::lock_guard lock(*mutex);
    auto& formatter = (*cache)[{locale.getName(), scientific, low, high}];
    if (!formatter) {
        LocalizedNumberFormatter base = NumberFormatter::withLocale(locale);
        formatter = std::make_shared<const LocalizedNumberFormatter>(
            scientific ? base.notation(Notation::scientific())
                             .precision(Precision::minMaxSignificantDigits(low, high))
                       : base.precision(Precision::minMaxFraction(low, high)));
    }
    return formatter;
}

// The formatter of the step the magnitude falls in: scientific with few
// significant digits for large and (with small fractions) tiny values,
// else decimal with fraction digits that shrink as the value grows.
std::shared_ptr<const LocalizedNumberFormatter> numberRuleFormatter(double magnitude,
                                                                    bool shortFormat,
                                                                    bool smallFractions,
                                                                    int32_t minimumFractions) {
    auto decimal = [&](int32_t fractions) {
        fractions = std::max(minimumFractions, fractions);
        return ruleFormatter(false, minimumFractions, fractions);
    };
    auto scientific = [&] { return ruleFormatter(true, 1, std::max(2, minimumFractions + 1)); };
    if (magnitude >= 1000000 || (magnitude >= 10000 && shortFormat))
        return scientific();
    if (magnitude >= 100)
        return decimal(minimumFractions);
    if (magnitude >= 10)
        return decimal(shortFormat ? 0 : 1);
    if (magnitude >= 1)
        return decimal(shortFormat ? 1 : 2);
    if (!smallFractions)
        return decimal(minimumFractions);
    if (magnitude >= 0.1)
        return decimal(shortFormat ? 1 : 2);
    if (magnitude >= 0.01)
        return decimal(shortFormat ? 2 : 3);
    return scientific();
}

// "1.2E7" -> "1.2×10⁷": the exponent in superscript digits.
std::string superscriptExponent(const std::string& text) {
    size_t e = text.find_first_of("Ee");
    if (e == std::string::npos)
        return text;
    static const char* const digits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
    std::string out = text.substr(0, e) + "×10";
    const std::string minusSign = "\u2212"; // the minus of locales that do not use "-"
    for (size_t i = e + 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '-') {
            out += "⁻";
        } else if (text.compare(i, minusSign.size(), minusSign) == 0) {
            out += "⁻";
            i += minusSign.size() - 1;
        } else if (c >= '0' && c <= '9') {
            out += digits[c - '0'];
        }
    }
    return out;
}

// One shared formatter per locale: ICU's number formatters may be used
// from several threads at once.
std::shared_ptr<const LocalizedNumberFormatter>
significantDigitsFormatterInLocale(const icu::Locale& locale, int32_t digits) {
    static std::mutex* mutex = new std::mutex();
    static auto* cache = new std::map<std::pair<std::string, int32_t>,
                                      std::shared_ptr<const LocalizedNumberFormatter>>();
    std::lock_guard lock(*mutex);
    auto& formatter = (*cache)[{locale.getName(), digits}];
    if (!formatter)
        formatter = std::make_shared<const LocalizedNumberFormatter>(
            NumberFormatter::withLocale(locale)
                .precision(Precision::minMaxSignificantDigits(1, digits))
                .grouping(UNUM_GROUPING_OFF));
    return formatter;
}

std::shared_ptr<const LocalizedNumberFormatter> significantDigitsFormatter(int32_t digits) {
    return significantDigitsFormatterInLocale(currentLocale(), digits);
}

std::shared_ptr<const LocalizedNumberFormatter> posixSignificantDigitsFormatter(int32_t digits) {
    static const icu::Locale* posix = new icu::Locale("en_US_POSIX");
    return significantDigitsFormatterInLocale(*posix, digits);
}

} // namespace

std::optional<std::string> KSStringFromMeasurementNumber(bool shortFormat, bool smallFractions,
                                                         int64_t minimumFractionDigits,
                                                         double value) {
    if (!std::isfinite(value))
        return "-";
    if (value == 0)
        return "0";
    double magnitude = std::fabs(value);
    std::string suffix;
    if (magnitude >= 10000 && magnitude < 100000000) {
        std::string wan = word("Unit_Number_Format_Wan");
        if (!wan.empty()) {
            value /= 10000;
            magnitude = std::fabs(value);
            suffix = wan;
        }
    }
    int32_t minimum = int32_t(std::clamp<int64_t>(minimumFractionDigits, 0, 20));
    auto text = format(*numberRuleFormatter(magnitude, shortFormat, smallFractions, minimum), value);
    if (!text)
        return std::nullopt;
    return superscriptExponent(*text + suffix);
}

// In the user's region: for the person's eyes (see the header).
std::string KSStringFromFloat(float value) {
    return format(*significantDigitsFormatter(8), value).value_or("");
}

std::string KSStringFromDouble(double value) {
    return format(*significantDigitsFormatter(16), value).value_or("");
}

std::string KSPOSIXStringFromFloat(float value) {
    return format(*posixSignificantDigitsFormatter(8), value).value_or("");
}

std::string KSPOSIXStringFromDouble(double value) {
    return format(*posixSignificantDigitsFormatter(16), value).value_or("");
}
