/*
 * Converts between number values and plain C++ scalars and colours. Each reader first goes through
 * isNumberOrLog, which turns away null silently and other types with a log entry, and then
 * converts. The integer and colour readers, and the bool reader for non-floating numbers, share
 * wrappedInteger, so they treat out-of-range numbers alike. A colour whose alpha byte is 0xFF is
 * stored as null, which reads back as KSColorNone.
 */
#include "foundation/files/KSValueObject.h"

#include <cmath>

#include "foundation/log/KSFileLog.h"

namespace {

constexpr const char* kNumberCondition = "[valueObject isKindOfClass:[NSNumber class]]";

// The value is a number, or null; anything else is logged in the name of the
// calling function.
bool isNumberOrLog(const platform::Value& value, const char* function) {
    if (value.isNumber())
        return true;
    if (!value.isNull())
        ks_detail::expectationFailed(kNumberCondition, function, __FILE__, __LINE__);
    return false;
}

// The number's value truncated to an integer and wrapped to 64 bits, as a C
// conversion of the platform's number would give it.
uint64_t wrappedInteger(const platform::Value& value) {
    if (!value.isFloatingNumber())
        return value.isUnsignedNumber() ? value.uint64Value() : uint64_t(value.int64Value());
    double d = std::trunc(value.doubleValue());
    // NaN and both infinities give 0.
    if (!std::isfinite(d))
        return 0;
    // Converting an out-of-range double to an integer is undefined in C++, so both ends are
    // clamped first: 1e20 gives UINT64_MAX and -1e20 the bits of INT64_MIN. In range, -1.5 gives
    // the bits of -1.
    if (d >= 0)
        return d >= 18446744073709551616.0 ? UINT64_MAX : uint64_t(d);
    return d <= -9223372036854775808.0 ? uint64_t(INT64_MIN) : uint64_t(int64_t(d));
}

} // namespace

bool KSBoolFromValueObject(const platform::Value& valueObject) {
    if (!isNumberOrLog(valueObject, "BOOL KSBoolFromValueObject(id)"))
        return false;
    // Tested without truncation: 0.5 is true here, while wrappedInteger would make it 0.
    if (valueObject.isFloatingNumber())
        return valueObject.doubleValue() != 0;
    return wrappedInteger(valueObject) != 0;
}

uint32_t KSUnsignedIntFromValueObject(const platform::Value& valueObject) {
    if (!isNumberOrLog(valueObject, "unsigned int KSUnsignedIntFromValueObject(id)"))
        return 0;
    // Keeps the low 32 bits: -1 gives 4294967295 and 4294967296 gives 0.
    return uint32_t(wrappedInteger(valueObject));
}

uint64_t KSUnsignedIntegerFromValueObject(const platform::Value& valueObject) {
    if (!isNumberOrLog(valueObject, "NSUInteger KSUnsignedIntegerFromValueObject(id)"))
        return 0;
    return wrappedInteger(valueObject);
}

float KSFloatFromValueObject(const platform::Value& valueObject) {
    if (!isNumberOrLog(valueObject, "float KSFloatFromValueObject(id)"))
        return 0;
    if (valueObject.isFloatingNumber())
        return float(valueObject.doubleValue());
    return valueObject.isUnsignedNumber() ? float(valueObject.uint64Value())
                                          : float(valueObject.int64Value());
}

KSColor KSColorFromValueObject(const platform::Value& valueObject) {
    if (!isNumberOrLog(valueObject, "KSColor KSColorFromValueObject(id)"))
        return KSColorNone;
    return KSColor(uint32_t(wrappedInteger(valueObject)));
}

platform::Value KSValueObjectFromColor(KSColor color) {
    if ((color >> 24) == 0xFF)
        return platform::Value();
    return platform::Value(uint32_t(color));
}
