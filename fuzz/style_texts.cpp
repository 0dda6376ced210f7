// Texts of the item model read from the item database, settings and KML:
// the style JSON of item rows, the stored text of one style value and
// packed colour hex texts. Oracles: the JSON written from any style
// dictionary read is JSON again and reads back to the same typed values
// (floats within the written three decimals); colours survive their hex
// texts; the stored texts of Boolean and colour styles read back the same.
#include <cmath>
#include <string>

#include "FuzzSupport.h"
#include "foundation/values/KSColor.h"
#include "model/style/TRFeatureStyle.h"

using namespace tervio::fuzz;

namespace {

void checkSameTypedValue(const TRStyleDictionary& a, const TRStyleDictionary& b,
                         TRFeatureStyleID id) {
    switch (TRFeatureStyle::valueTypeOfStyleID(id)) {
    case TRFeatureStyleValueTypeBoolean:
        FUZZ_CHECK(a.booleanStyleForID(id) == b.booleanStyleForID(id));
        break;
    case TRFeatureStyleValueTypeInt:
    case TRFeatureStyleValueTypeColor:
        FUZZ_CHECK(a.intStyleForID(id) == b.intStyleForID(id));
        break;
    case TRFeatureStyleValueTypeImageID:
        FUZZ_CHECK(a.imageIDStyleForID(id) == b.imageIDStyleForID(id));
        break;
    case TRFeatureStyleValueTypeText:
        FUZZ_CHECK_TEXT(a.textStyleForID(id), b.textStyleForID(id));
        break;
    case TRFeatureStyleValueTypeFloat: {
        float x = a.floatStyleForID(id), y = b.floatStyleForID(id);
        if (std::isfinite(x))
            FUZZ_CHECK(std::fabs(double(x) - y) <= 0.0006 + std::fabs(x) * 0x1p-22);
        else
            FUZZ_CHECK(y == TRStyleDictionary().floatStyleForID(id));
        break;
    }
    default:
        break;
    }
    TRFeatureStyle::formattedStringOfValueForStyleOfID(a.at(id), id);
}

void checkStyleJSON(std::string_view text) {
    auto values = TRFeatureStyle::styleValuesFromJSONEncodedString(text);
    if (!values)
        return;
    auto written = TRFeatureStyle::JSONEncodedStringFromStyleValues(*values);
    FUZZ_CHECK(written);
    auto back = TRFeatureStyle::styleValuesFromJSONEncodedString(*written);
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->size() == values->size());
    for (const auto& [id, value] : *values) {
        FUZZ_CHECK(back->count(id) == 1);
        checkSameTypedValue(*values, *back, id);
    }
}

void checkColour(std::string_view text) {
    KSColor c = KSColorFromHexString(text);
    if (KSColorIsNone(c))
        return;
    auto hex = KSColorHexString(c);
    auto kml = KSColorKMLHexString(c);
    FUZZ_CHECK(hex && kml);
    FUZZ_CHECK(KSColorFromHexString(*hex) == ((c & 0x00FFFFFF) | KSColor(100) << 24));
    FUZZ_CHECK(KSColorFromHexString(*kml) == c);
}

void checkStoredTexts(const std::string& text) {
    for (TRFeatureStyleID id : {TRFeatureStyleIDTappable, TRFeatureStyleIDShapeFillColor}) {
        auto value = TRFeatureStyle::decodeValueObjectFromStringForStyleID(text, id);
        FUZZ_CHECK(value);
        auto stored = TRFeatureStyle::encodedStringForStyleValueObjectStyleID(value, id);
        FUZZ_CHECK(TRFeatureStyle::decodeValueObjectFromStringForStyleID(stored, id) == value);
    }
    for (TRFeatureStyleID id : {TRFeatureStyleIDLineStrokeMode, TRFeatureStyleIDPlaceIcon,
                                TRFeatureStyleIDLineStrokeWidth, TRFeatureStyleIDTextContent}) {
        auto value = TRFeatureStyle::decodeValueObjectFromStringForStyleID(text, id);
        TRFeatureStyle::formattedStringOfValueForStyleOfID(value, id);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    scratchFolder();
    std::string text(reinterpret_cast<const char*>(data), size);
    checkStyleJSON(text);
    checkColour(text);
    checkStoredTexts(text);
    return 0;
}
