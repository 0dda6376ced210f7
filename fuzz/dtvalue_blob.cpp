// Typed values from stored bytes: the full encoding with its 15-byte header,
// custom property blobs by value type, and texts parsed into every raw type.
// Oracle: a decoded value encodes and decodes back to itself, a property
// value's blob is the bytes it was read from; every text and conversion of
// whatever was read runs without a fault.
#include <string_view>

#include "FuzzSupport.h"
#include "foundation/values/DTValue.h"

using namespace tervio::fuzz;

namespace {

void exercise(const DTValue& v) {
    (void)v.formattedValue();
    (void)v.formattedValueForJson();
    (void)v.description();
    (void)v.valueObject();
    (void)v.int8ValueWithDefaultValue(0);
    (void)v.int16ValueWithDefaultValue(0);
    (void)v.int32ValueWithDefaultValue(0);
    (void)v.int64ValueWithDefaultValue(0);
    (void)v.booleanValueWithDefaultValue(false);
    (void)v.floatValueWithDefaultValue(0);
    (void)v.doubleValueWithDefaultValue(0);
    (void)v.numberValueWithDefaultValue(0);
    (void)v.secondsValueSince1970WithDefaultValue(0);
    (void)v.dateValue();
}

void checkRoundTrip(const DTValue& v) {
    if (v.isNull())
        return;
    std::optional<platform::Bytes> encoded = v.fullEncodedData();
    FUZZ_CHECK(encoded && encoded->size() == 15 + v.DTData()->size());
    // The intent travels as one byte.
    DTValue back = DTValue::valueFromFullEncodedData(*encoded);
    FUZZ_CHECK(back.rawValueType() == v.rawValueType());
    FUZZ_CHECK(back.intentValueType() == (v.intentValueType() & 0xFF));
    FUZZ_CHECK(back.DTData() == v.DTData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::span<const uint8_t> bytes(data, size);
    DTValue decoded = DTValue::valueFromFullEncodedData(bytes);
    checkRoundTrip(decoded);
    exercise(decoded);

    if (size == 0)
        return 0;
    // The first byte picks a property value type (and a raw type below) for
    // the rest.
    std::span<const uint8_t> rest = bytes.subspan(1);
    TRPropertyValueType valueType = data[0];
    std::optional<DTValue> property =
        DTValue::valueFromCustomPropertyBlobOfPropertyValueType(rest, valueType);
    FUZZ_CHECK(property);
    bool widenedPhotoID = valueType == TRPropertyValueTypePhoto && rest.size() == 4;
    if (!property->isNull() && !widenedPhotoID)
        FUZZ_CHECK(property->propertyValueBlob() == platform::Bytes(rest.begin(), rest.end()));
    checkRoundTrip(*property);
    exercise(*property);

    std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    DTValue parsed = DTValue::valueFromFormattedStringRawTypeIntentValueType(
        text, DTValueRawType(data[0] % 16), DTValueIntentType(data[0] >> 4));
    checkRoundTrip(parsed);
    exercise(parsed);
    return 0;
}
