// Unit texts of speeds, distances, areas, altitudes, energies, data sizes
// and counts, their format titles, and typed distances read back.
#include "foundation/format/KSMeasurementFormatter.h"

#include <cmath>
#include <map>
#include <span>

#include <unicode/numberformatter.h>

#include "foundation/format/KSFormatSupport.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringNumbers.h"
#include "platform/Format.h"

using namespace ks_format;

namespace {

// Formatting divides by these factors and parsing multiplies by them, so both directions agree.
// They also fit each other: 3 feet make a yard, 12 inches a foot and 1760 yards a mile.
constexpr double metersPerYard = 0.9144;
constexpr double metersPerFoot = 0.3048;
constexpr double metersPerInch = 0.0254;
constexpr double metersPerMile = 1609.344;
constexpr double metersPerNauticalMile = 1852;
constexpr double metersPerKilometer = 1000;

// Values below this mark a coordinate without altitude.
constexpr float noAltitude = -100000;

// Holds keys of the string table, not the words themselves; the text is fetched only when a result
// is built.
struct UnitWords {
    const char* longKey;
    const char* shortKey;
};

constexpr UnitWords meterWords{"Unit_METER", "Unit_METER_Short"};
constexpr UnitWords kilometerWords{"Unit_KILOMETER", "Unit_KILOMETER_Short"};
constexpr UnitWords yardWords{"Unit_YARD", "Unit_YARD_Short"};
constexpr UnitWords mileWords{"Unit_MILE", "Unit_MILE_Short"};
constexpr UnitWords footWords{"Unit_FOOT", "Unit_FOOT_Short"};
constexpr UnitWords nauticalMileWords{"Unit_NMILE", "Unit_NMILE_Short"};
constexpr UnitWords inchWords{"Unit_INCH", "Unit_INCH_Short"};

// The value must already be in the unit that the words name. The short flag does two jobs: it goes
// to the number rule and it picks the key, so number and word are always of the same style.
std::optional<std::string> unitText(double value, const UnitWords& words, bool shortFormat,
                                    bool smallFractions, int8_t returnType) {
    auto number = KSStringFromMeasurementNumber(shortFormat, smallFractions, 0, value);
    return withReturnType(number, shortFormat ? words.shortKey : words.longKey, returnType);
}

// The format code is the index into the table. Code 0 is a valid index and gives the table's first
// title; a negative code or one past the end gives nothing.
std::optional<std::string> titleIn(std::span<const char* const> keys, int8_t format) {
    if (format < 0 || size_t(format) >= keys.size())
        return std::nullopt;
    return word(keys[size_t(format)]);
}

// The result has one entry per code, in the same order, so callers can match titles to codes by
// position. A code for which titleIn finds nothing gives an empty string instead of being dropped.
// No list gives no result, while an empty list gives an empty one.
std::optional<std::vector<std::string>>
titlesIn(std::span<const char* const> keys, const std::optional<std::vector<int64_t>>& formats) {
    if (!formats)
        return std::nullopt;
    std::vector<std::string> titles;
    titles.reserve(formats->size());
    for (int64_t format : *formats)
        titles.push_back(titleIn(keys, int8_t(format)).value_or(""));
    return titles;
}

// In this table and the three after it the position is the format code, so an entry must not be
// moved without changing the matching switch or unit table. Speed code 3 finds the MPH title here
// and units[3 - 1], also MPH, in the speed method.
constexpr const char* speedTitles[] = {"Unit_TT_Invalid", "Unit_TT_MPS", "Unit_TT_KMPH",
                                       "Unit_TT_MPH", "Unit_TT_KNOT"};
// Codes 3 and 7 share a title but not a number style: distanceText prints 7 with exactly one
// decimal.
constexpr const char* distanceTitles[] = {
    "Unit_TT_Invalid", "Unit_TT_AutoMeter", "Unit_TT_AutoMileOrYard", "Unit_TT_METER",
    "Unit_TT_YARD",    "Unit_TT_FOOT",      "Unit_TT_NMILE",          "Unit_TT_METER",
    "Unit_KILOMETER",  "Unit_MILE",         "Unit_TT_AutoMileOrFoot", "Unit_INCH_PL"};
// Must stay in step with the codes of areaUnit; the automatic codes 1 and 7 have a title here but
// no unit there.
constexpr const char* areaTitles[] = {
    "Unit_TT_Invalid", "Unit_TT_AutoSQMeter", "Unit_TT_SQ_KILOMETER", "Unit_TT_SQ_METER",
    "Unit_TT_HECTARE", "Unit_TT_ARE",         "Unit_TT_SQ_NMILE",     "Unit_TT_AutoSQMile",
    "Unit_TT_SQ_MILE", "Unit_TT_SQ_YARD",     "Unit_TT_SQ_FOOT",      "Unit_TT_ACRES",
    "Unit_TT_MU",      "Unit_TT_Ping"};
constexpr const char* altitudeTitles[] = {"Unit_TT_Invalid", "Unit_TT_METER", "Unit_TT_FOOT"};

// ---- Distances ----

std::optional<std::string> distanceText(double meters, int8_t format, bool shortFormat,
                                        int8_t returnType) {
    // Converts to the unit and passes the small-fractions flag on to the number rule. Kilometres,
    // miles and nautical miles set it when the caller fixed the unit, because the value can then
    // be below 1: 500 m under code 8 is 0.5 km. The automatic codes reach kilometres and miles
    // only from 1 up and leave it off.
    auto in = [&](double metersPerUnit, const UnitWords& words, bool small) {
        return unitText(meters / metersPerUnit, words, shortFormat, small, returnType);
    };
    switch (format) {
    // The limit belongs to the larger unit: 999 m stays in metres, 1000 m becomes 1 km.
    case 1:
        return meters >= metersPerKilometer ? in(metersPerKilometer, kilometerWords, false)
                                            : in(1, meterWords, false);
    // Below a mile the value is in yards: 914.4 m gives 1000 yards. Code 10 uses the same limit
    // but falls back to feet, which makes 3000 of the same distance.
    case 2:
        return meters >= metersPerMile ? in(metersPerMile, mileWords, false)
                                       : in(metersPerYard, yardWords, false);
    case 3:
        return in(1, meterWords, false);
    case 4:
        return in(metersPerYard, yardWords, false);
    case 5:
        return in(metersPerFoot, footWords, false);
    case 6:
        return in(metersPerNauticalMile, nauticalMileWords, true);
    // Skips the shared number rule so that one decimal is always shown: 5 m gives "5.0" and 12.34
    // m gives "12.3".
    case 7:
        return withReturnType(KSFormat("%.1f", meters),
                              shortFormat ? meterWords.shortKey : meterWords.longKey, returnType);
    case 8:
        return in(metersPerKilometer, kilometerWords, true);
    case 9:
        return in(metersPerMile, mileWords, true);
    case 10:
        return meters >= metersPerMile ? in(metersPerMile, mileWords, false)
                                       : in(metersPerFoot, footWords, false);
    case 11:
        return in(metersPerInch, inchWords, false);
    default:
        return std::nullopt;
    }
}

// Metres, yards, feet and inches for speech: to the unit below 100, to ten
// below 500, else to a hundred.
std::string roundedForSpeech(double value) {
    // std::round comes first because "%.0f" alone usually rounds an exact half to the even
    // neighbour: 2.5 would be "2", here it is "3". By size, 87.4 gives 87, 237 gives 240 and 1260
    // gives 1300.
    if (value < 100)
        return KSFormat("%.0f", std::round(value));
    if (value < 500)
        return KSFormat("%.0f", std::round(value / 10) * 10);
    return KSFormat("%.0f", std::round(value / 100) * 100);
}

// Miles and nautical miles for speech.
std::optional<std::string> largeUnitForSpeech(double value) {
    // Whole numbers from 1 up, so 2.7 gives "3"; one decimal below that, so 0.62 gives "0.6".
    // Small values go to the shared number rule, since one decimal would turn 0.04 into "0.0".
    if (value >= 1)
        return KSFormat("%.0f", std::round(value));
    if (value > 0.1)
        return KSFormat("%.1f", value);
    return KSStringFromMeasurementNumber(true, true, 0, value);
}

// Builds the number and unit word to be spoken. The automatic codes 1, 2 and 10 are first replaced
// by a fixed unit, so the switch below needs no case for them. For example 300 m under code 2
// becomes code 4, which is 328.08 yards and is spoken as 330. The long word is used in every case,
// as there is no short form to ask for.
std::optional<std::string> speechText(double meters, int8_t format, int8_t returnType) {
    if (format == 1)
        format = meters > metersPerKilometer ? 8 : 3;
    else if (format == 2 || format == 10)
        format = meters >= metersPerMile ? 9 : (format == 2 ? 4 : 5);
    switch (format) {
    case 3:
        return withReturnType(roundedForSpeech(meters), meterWords.longKey, returnType);
    case 4:
        return withReturnType(roundedForSpeech(meters / metersPerYard), yardWords.longKey,
                              returnType);
    case 5:
        return withReturnType(roundedForSpeech(meters / metersPerFoot), footWords.longKey,
                              returnType);
    case 11:
        return withReturnType(roundedForSpeech(meters / metersPerInch), inchWords.longKey,
                              returnType);
    // Exact to the metre, unlike code 3: 237 m is 237 here and 240 there.
    case 7:
        return withReturnType(KSFormat("%.0f", meters), meterWords.longKey, returnType);
    // Whole kilometres from 1 up, one decimal below: 2700 m gives "3" and 640 m gives "0.6".
    case 8: {
        double km = meters / metersPerKilometer;
        std::string number = km >= 1 ? KSFormat("%.0f", std::round(km)) : KSFormat("%.1f", km);
        return withReturnType(number, kilometerWords.longKey, returnType);
    }
    case 9:
        return withReturnType(largeUnitForSpeech(meters / metersPerMile), mileWords.longKey,
                              returnType);
    case 6:
        return withReturnType(largeUnitForSpeech(meters / metersPerNauticalMile),
                              nauticalMileWords.longKey, returnType);
    default:
        return std::nullopt;
    }
}

// ---- Areas ----

struct AreaUnit {
    double factor; // units per square metre
    // Handed to the number rule as its small-fractions flag.
    bool smallFractions;
    UnitWords words;
};

// Codes 2-6 and 8-13; the automatic codes 1 and 7 choose one of them.
const AreaUnit* areaUnit(int8_t format) {
    // The factors multiply, where the distance constants divide: 50000 square metres times 1/10000
    // are 5 hectares, and 2000 times 0.0015 are 3 mu. The divisors for nautical mile, mile, yard
    // and foot are the squares of the length constants above, such as 1852 * 1852 = 3429904, so a
    // change to one belongs in both places.
    static const auto& units = *new std::map<int8_t, AreaUnit>{
        {2, {1.0 / 1000000, true, {"Unit_SQ_KILOMETER", "Unit_SQ_KILOMETER_Short"}}},
        {3, {1, false, {"Unit_SQ_METER", "Unit_SQ_METER_Short"}}},
        {4, {1.0 / 10000, true, {"Unit_HECTARE", "Unit_HECTARE_Short"}}},
        {5, {1.0 / 100, true, {"Unit_ARE", "Unit_ARE_Short"}}},
        {6, {1 / 3429904.0, true, {"Unit_SQ_SEAMILE", "Unit_SQ_SEAMILE_Short"}}},
        {8, {1 / 2589988.110336, true, {"Unit_SQ_MILE", "Unit_SQ_MILE_Short"}}},
        {9, {1 / 0.83612736, false, {"Unit_SQ_YARD", "Unit_SQ_YARD_Short"}}},
        {10, {1 / 0.09290304, true, {"Unit_SQ_FOOT", "Unit_SQ_FOOT_Short"}}},
        {11, {1 / 4046.8564224, true, {"Unit_ACRES", "Unit_ACRES_Short"}}},
        {12, {0.0015, true, {"Unit_MU", "Unit_MU_Short"}}},
        {13, {121.0 / 400, false, {"Unit_Ping", "Unit_Ping_Short"}}},
    };
    // The automatic codes 1 and 7 are not in the map, so callers must replace them before asking.
    // The map is never changed or destroyed, which keeps the returned pointer valid.
    auto it = units.find(format);
    return it == units.end() ? nullptr : &it->second;
}

// ---- Counts ----

// "1234567" -> "1,234,567".
std::string groupedDigits(uint64_t count) {
    std::string digits = KSFormat("%llu", count);
    // The first group takes the digits left over from groups of three: 7 digits leave 1. When
    // nothing is left over it must take a full 3, otherwise 123456 would start with an empty group
    // and a comma.
    size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    std::string out = digits.substr(0, first);
    for (size_t i = first; i < digits.size(); i += 3)
        out += "," + digits.substr(i, 3);
    return out;
}

// Grouped in the user's region: counts are shown to the person only.
std::optional<std::string> localizedCount(uint64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    std::string digits = KSFormat("%llu", count);
    // The digits are passed as text because ICU's integer call takes a signed 64-bit number, which
    // cannot hold the upper half of the uint64_t range. Both ICU calls share one status, so a
    // single check after them covers formatting and conversion to text.
    icu::UnicodeString text = icu::number::NumberFormatter::withLocale(currentLocale())
                                  .formatDecimal(digits.c_str(), status)
                                  .toString(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return utf8(text);
}

// Counts 0, 1 and 2 are a single word without a number; from 3 on the number stands before the
// word for times.
std::string timesText(uint64_t count) {
    switch (count) {
    case 0:
        return word("Unit_Count_Never");
    case 1:
        return word("Unit_Count_Once");
    case 2:
        return word("Unit_Count_Twice");
    default:
        return KSFormat("%llu %@", count, word("Unit_Count_Times"));
    }
}

// ---- Parsing ----

// Upper-cased unit words to the distance format they name.
const std::map<std::string, int8_t>& unitWordTable() {
    // Built on the first call and kept for the life of the process, so the string table's words
    // are read only once. Keys are upper-cased here, and parseDistanceFormatOfInputUnit must
    // upper-case its input in the same way to find them.
    static const std::map<std::string, int8_t>* table = [] {
        auto* t = new std::map<std::string, int8_t>();
        // The first list holds string table keys, the second holds literal spellings that are
        // accepted whatever the string table says. Entries are assigned, so if two units share a
        // spelling the one added later wins.
        auto add = [t](std::initializer_list<const char*> keys,
                       std::initializer_list<const char*> fixed, int8_t format) {
            for (const char* key : keys)
                (*t)[KSString::uppercaseString(word(key))] = format;
            for (const char* text : fixed)
                (*t)[KSString::uppercaseString(text)] = format;
        };
        // Only codes with one fixed unit may be used here, since
        // parseDistanceInMetersForNumberFormat has no factor for the automatic ones.
        add({"Unit_METER", "Unit_METER_PL", "Unit_METER_Short"}, {"METER", "公尺"}, 3);
        add({"Unit_KILOMETER", "Unit_KILOMETER_PL", "Unit_KILOMETER_Short"}, {"KILO-METER", "千米"},
            8);
        add({"Unit_MILE", "Unit_MILE_PL", "Unit_MILE_Short"}, {"MILE"}, 9);
        add({"Unit_YARD", "Unit_YARD_PL", "Unit_YARD_Short"}, {"YARD"}, 4);
        add({"Unit_FOOT", "Unit_FOOT_PL", "Unit_FOOT_Short"}, {"FOOT"}, 5);
        add({"Unit_INCH", "Unit_INCH_PL", "Unit_INCH_Short"}, {"INCH"}, 11);
        add({"Unit_NMILE", "Unit_NMILE_PL", "Unit_NMILE_Short"},
            {"NAUTICAL MILE", "NMILE", "NMILES"}, 6);
        return t;
    }();
    return *table;
}

} // namespace

// Takes metres per second and multiplies by the unit's factor: 10 under code 2 gives 36 km/h. A
// negative speed gives no text, and neither does a code outside 1 to 4; zero is a valid speed.
std::optional<std::string>
KSMeasurementFormatter::stringFromSpeedInMPSWithFormatShortFormatReturnType(float speed,
                                                                            int8_t format,
                                                                            bool shortFormat,
                                                                            int8_t returnType) {
    struct SpeedUnit {
        float factor;
        UnitWords words;
    };
    // Ordered by format code starting at 1, hence the index format - 1 below. The range check has
    // to come before that access.
    static const SpeedUnit units[] = {
        {1, {"Unit_MPS", "Unit_MPS_Short"}},
        {3.6f, {"Unit_KMPH", "Unit_KMPH_Short"}},
        {2.23693628f, {"Unit_MPH", "Unit_MPH_Short"}},
        {1.9438447f, {"Unit_KNOT", "Unit_KNOT_Short"}},
    };
    if (speed < 0 || format < 1 || format > 4)
        return std::nullopt;
    const SpeedUnit& unit = units[format - 1];
    float value = speed * unit.factor;
    // Small fractions are asked for only in the long form and from 0.1 of the chosen unit up.
    return unitText(value, unit.words, shortFormat, !shortFormat && value >= 0.1f, returnType);
}

// Turns away negative distances before distanceText, which does not check for them itself. Zero
// passes and is formatted.
std::optional<std::string>
KSMeasurementFormatter::stringFromDistanceInMetersWithFormatShortFormatReturnType(
    float meters, int8_t format, bool shortFormat, int8_t returnType) {
    if (meters < 0)
        return std::nullopt;
    return distanceText(meters, format, shortFormat, returnType);
}

std::optional<std::string>
KSMeasurementFormatter::stringFromDistanceInMetersWithFormatReturnType(float meters, int8_t format,
                                                                       int8_t returnType) {
    return stringFromDistanceInMetersWithFormatShortFormatReturnType(meters, format, false,
                                                                     returnType);
}

// Same codes and same rule for negative input as the written form, but the number is rounded for
// listening: 237 m under code 3 is spoken as 240.
std::optional<std::string>
KSMeasurementFormatter::speechStringFromDistanceInMetersWithFormatReturnType(float meters,
                                                                             int8_t format,
                                                                             int8_t returnType) {
    if (meters < 0)
        return std::nullopt;
    return speechText(meters, format, returnType);
}

// Replaces an automatic code by a fixed one, looks up its unit and multiplies. A negative area or
// an unknown code gives nothing.
std::optional<std::string>
KSMeasurementFormatter::stringFromAreaInSqMetersWithFormatShortFormatReturnType(double squareMeters,
                                                                                int8_t format,
                                                                                bool shortFormat,
                                                                                int8_t returnType) {
    if (squareMeters < 0)
        return std::nullopt;
    // Square kilometres start at a tenth of one, so 250000 square metres become 0.25 and 90000
    // stay in square metres. The other automatic code changes from square yards to square miles
    // only at a full square mile.
    if (format == 1)
        format = squareMeters >= 0.1 * 1000000 ? 2 : 3;
    else if (format == 7)
        format = squareMeters >= 2589988.110336 ? 8 : 9;
    const AreaUnit* unit = areaUnit(format);
    if (!unit)
        return std::nullopt;
    return unitText(squareMeters * unit->factor, unit->words, shortFormat, unit->smallFractions,
                    returnType);
}

// Negative altitudes are valid, unlike negative distances: -3.048 m under code 2 gives -10 feet.
// Only values at or below the noAltitude mark count as missing.
std::optional<std::string>
KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(float altitude, int8_t format,
                                                               int8_t returnType) {
    if (altitude <= noAltitude)
        return std::nullopt;
    switch (format) {
    case 1:
        return unitText(altitude, meterWords, false, false, returnType);
    case 2:
        return unitText(altitude / metersPerFoot, footWords, false, false, returnType);
    default:
        return std::nullopt;
    }
}

// The input is in calories, and the number rule gets neither the short nor the small-fractions
// flag. Code 1 changes to kilocalories at 1000, so 1500 gives 1.5 and 999 stays in calories. The
// joule cases use 4.1868 J per calorie: 100 calories are 418.68 J or 0.41868 kJ.
std::optional<std::string>
KSMeasurementFormatter::stringFromEnergyInCalorieWithFormatReturnType(float calories, int8_t format,
                                                                      int8_t returnType) {
    auto text = [&](double value, const char* key) {
        return withReturnType(KSStringFromMeasurementNumber(false, false, 0, value), key,
                              returnType);
    };
    switch (format) {
    case 1:
        return calories >= 1000 ? text(calories / 1000.0, "Unit_KCal") : text(calories, "Unit_Cal");
    case 2:
        return text(calories, "Unit_Cal");
    case 3:
        return text(calories * 4.1868, "Unit_J");
    case 4:
        return text(calories / 1000.0, "Unit_KCal");
    case 5:
        return text(calories * 0.0041868, "Unit_KJ");
    default:
        return std::nullopt;
    }
}

std::optional<std::string>
KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(uint64_t bytes, int8_t format,
                                                                     int8_t returnType) {
    // Code 2 prints the plain byte count at any size; codes 1 and 3 choose a unit and differ only
    // in decimals.
    if (format == 2)
        return withReturnType(KSFormat("%llu", bytes), "Unit_Byte", returnType);
    if (format != 1 && format != 3)
        return std::nullopt;
    // Must stay ordered from largest to smallest, because the loop below takes the first unit that
    // fits. Units are powers of 1024: 1536 bytes reach only the shift of 10 and give 1.5, printed
    // as "1.5" under code 1 and "2" under code 3.
    static const struct {
        int shift;
        const char* key;
    } units[] = {{40, "Unit_TB"}, {30, "Unit_GB"}, {20, "Unit_MB"}, {10, "Unit_KB"}};
    for (const auto& unit : units) {
        if (bytes >= uint64_t(1) << unit.shift) {
            double value = double(bytes) / double(uint64_t(1) << unit.shift);
            return withReturnType(KSFormat(format == 1 ? "%.1f" : "%.0f", value), unit.key,
                                  returnType);
        }
    }
    // Reached below 1024 bytes only; 0 and 1 take the singular key.
    return withReturnType(KSFormat("%llu", bytes), bytes < 2 ? "Unit_Byte" : "Unit_Bytes",
                          returnType);
}

std::optional<std::string> KSMeasurementFormatter::stringFromCountWithFormat(uint64_t count,
                                                                             int8_t format) {
    switch (format) {
    // Exact up to and including 10000, then shortened and marked with a tilde: 12345 gives "~ 12.3
    // K" and 2500000 gives "~ 2.5 M".
    case 1:
        if (count <= 10000)
            return KSFormat("%llu", count);
        if (count < 1000000)
            return KSFormat("~ %.1f K", double(count) / 1000);
        return KSFormat("~ %.1f M", double(count) / 1000000);
    case 2:
        return KSFormat("%llu", count);
    // Always groups with commas, while code 5 follows the user's region.
    case 3:
        return groupedDigits(count);
    case 4:
        return timesText(count);
    case 5:
        return localizedCount(count);
    default:
        return std::nullopt;
    }
}

// Finds the distance code of a typed unit, ignoring case and outer blanks: " yard" becomes "YARD"
// and gives 4. An empty or blank unit means metres, code 3. An unknown word gives 0, which the
// number parser below logs and answers with 0.
int8_t KSMeasurementFormatter::parseDistanceFormatOfInputUnit(std::string_view unit) {
    static const auto& blanks =
        *new KSCharacterSet(KSCharacterSet::characterSetWithCharactersInString(" \t"));
    std::string trimmed = KSString::stringByTrimmingCharactersInSet(unit, blanks);
    if (trimmed.empty())
        return 3;
    const auto& table = unitWordTable();
    auto it = table.find(KSString::uppercaseString(trimmed));
    return it == table.end() ? 0 : it->second;
}

// Returns metres, for example 5 under code 4 gives 4.572. The result 0 stands for a typed zero as
// well as for text that is no number or a code without a factor, so callers cannot tell these
// apart.
double KSMeasurementFormatter::parseDistanceInMetersForNumberFormat(std::string_view number,
                                                                    int8_t format) {
    if (!KSString::isNumber(number))
        return 0;
    double value = KSString::doubleValue(number);
    if (value == 0)
        return 0;
    switch (format) {
    case 3:
    case 7:
        return value;
    case 4:
        return value * metersPerYard;
    case 5:
        return value * metersPerFoot;
    case 6:
        return value * metersPerNauticalMile;
    case 8:
        return value * metersPerKilometer;
    case 9:
        return value * metersPerMile;
    case 11:
        return value * metersPerInch;
    // These codes name no single unit: 1, 2 and 10 each stand for a choice of two, and 0 is the
    // answer for an unknown unit word.
    case 0:
    case 1:
    case 2:
    case 10:
        KSLogError("Not support parse distance value for format: %d", format);
        return 0;
    default:
        return 0;
    }
}

double
KSMeasurementFormatter::parseDistanceInMetersForInputNumberUnitString(std::string_view number,
                                                                      std::string_view unit) {
    return parseDistanceInMetersForNumberFormat(number, parseDistanceFormatOfInputUnit(unit));
}

// Splits the text after its last digit: "3.5 yard" becomes "3.5" and " yard", which gives 3.2004.
// Text ending in a digit is read as metres, and text without any digit gives 0. Only ASCII digits
// are looked for, so the cut never falls inside a multi-byte UTF-8 character and a unit such as 公尺
// may follow the number directly.
double KSMeasurementFormatter::parseDistanceInMetersForInputString(std::string_view text) {
    size_t lastDigit = text.find_last_of("0123456789");
    if (lastDigit == std::string_view::npos)
        return 0;
    if (lastDigit + 1 == text.size())
        return parseDistanceInMetersForNumberFormat(text, 3);
    return parseDistanceInMetersForInputNumberUnitString(text.substr(0, lastDigit + 1),
                                                         text.substr(lastDigit + 1));
}

// Each title method hands its table over as a span that carries the length, so the bounds check in
// titleIn follows when a table grows.
std::optional<std::string> KSMeasurementFormatter::titleOfSpeedFormat(int8_t format) {
    return titleIn(speedTitles, format);
}

std::optional<std::string> KSMeasurementFormatter::titleOfDistanceFormat(int8_t format) {
    return titleIn(distanceTitles, format);
}

std::optional<std::string> KSMeasurementFormatter::titleOfAreaFormat(int8_t format) {
    return titleIn(areaTitles, format);
}

std::optional<std::string> KSMeasurementFormatter::titleOfAltitudeFormat(int8_t format) {
    return titleIn(altitudeTitles, format);
}

std::optional<std::vector<std::string>>
KSMeasurementFormatter::titlesOfSpeedFormats(const std::optional<std::vector<int64_t>>& formats) {
    return titlesIn(speedTitles, formats);
}

std::optional<std::vector<std::string>> KSMeasurementFormatter::titlesOfDistanceFormats(
    const std::optional<std::vector<int64_t>>& formats) {
    return titlesIn(distanceTitles, formats);
}

std::optional<std::vector<std::string>>
KSMeasurementFormatter::titlesOfAreaFormats(const std::optional<std::vector<int64_t>>& formats) {
    return titlesIn(areaTitles, formats);
}

// Codes 1, 2 and 9 give the metre title, the foot title and an empty string, in that order.
std::optional<std::vector<std::string>> KSMeasurementFormatter::titlesOfAltitudeFormats(
    const std::optional<std::vector<int64_t>>& formats) {
    return titlesIn(altitudeTitles, formats);
}
