/*
 * Turns an image properties dictionary into caption text and plain numbers. Lookups go through
 * entryOf for top-level keys and subEntryOf for keys inside the TIFF, EXIF, EXIF auxiliary and GPS
 * dictionaries; both answer a null pointer for a missing key, and the callers check the kind of
 * the value before reading it. The formatting functions build on these typed readers, and the
 * shooting line and the localized date build in turn on the formatted ones. Nothing is stored
 * between calls.
 */
#include "foundation/image/KSImageCameraMetadata.h"

#include <cmath>

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/text/KSStringNumbers.h"
#include "platform/Format.h"

namespace {

// The pointer leads into the dictionary itself, so it must not be used after the dictionary is
// changed or destroyed.
const platform::Value* entryOf(const platform::Dictionary& dictionary, const std::string& key) {
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

const platform::Value* subEntryOf(const platform::Dictionary& properties, const char* sub,
                                  const std::string& key) {
    const platform::Value* dictionary = entryOf(properties, sub);
    // Without the kind check, a malformed entry under the sub-dictionary's key would be read as a
    // dictionary; here it counts as a missing key.
    if (!dictionary || !dictionary->isDictionary())
        return nullptr;
    return entryOf(dictionary->dictionary(), key);
}

std::optional<std::string> subText(const platform::Dictionary& properties, const char* sub,
                                   const std::string& key) {
    const platform::Value* value = subEntryOf(properties, sub, key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->string();
}

// Treats a missing text and an empty one alike, so that an empty tag does not stop a search that
// has another tag to try.
bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

std::optional<std::string> oneDecimal(std::optional<double> number) {
    if (!number)
        return std::nullopt;
    // The trimming follows the rounding: 4 is first written as "4.0" and then loses its needless
    // ending, while 2.8 stays "2.8".
    return KSString::stringByTrimmingUncessaryNumberEnding(KSFormat("%.1f", *number));
}

// Appends a part, with the separator only when something is already there.
void appendPart(std::string& text, const std::optional<std::string>& part, const char* format,
                const char* separator) {
    if (!part)
        return;
    if (!text.empty())
        text += separator;
    text += KSFormat(format, *part);
}

} // namespace

namespace KSDictionary {

int64_t cameraOrientation(const platform::Dictionary& properties) {
    const platform::Value* value = entryOf(properties, KSImagePropertyOrientation);
    if (!value || !value->isNumber())
        return 0;
    // EXIF counts orientations from 1 and KSImageOrientation from 0, so the stored number has to
    // be mapped and cannot be passed on as it is.
    return KSImageOrientationFromEXIFOrientation(value->int64Value());
}

uint64_t cameraFileSize(const platform::Dictionary& properties) {
    const platform::Value* value = entryOf(properties, KSImagePropertyFileSize);
    // Zero stands both for a missing size and for a stored size of zero; callers cannot tell them
    // apart.
    return value && value->isNumber() ? value->uint64Value() : 0;
}

KSGSize cameraImagePixelSize(const platform::Dictionary& properties) {
    const platform::Value* width = entryOf(properties, KSImagePropertyPixelWidth);
    const platform::Value* height = entryOf(properties, KSImagePropertyPixelHeight);
    if (!width || !height || !width->isNumber() || !height->isNumber())
        return KSGSize{};
    return KSGSize{width->doubleValue(), height->doubleValue()};
}

std::optional<std::string> cameraFormattedImagePixelSize(const platform::Dictionary& properties) {
    const platform::Value* width = entryOf(properties, KSImagePropertyPixelWidth);
    const platform::Value* height = entryOf(properties, KSImagePropertyPixelHeight);
    // Answers nothing instead of "0 x 0" when a side is missing, unlike cameraImagePixelSize, so a
    // caption can leave the size out.
    if (!width || !height || !width->isNumber() || !height->isNumber())
        return std::nullopt;
    return KSFormat("%llu x %llu", (unsigned long long)width->uint64Value(),
                    (unsigned long long)height->uint64Value());
}

std::optional<std::string> cameraModel(const platform::Dictionary& properties) {
    return cameraTiffTextValueOfKey(properties, "Model");
}

std::optional<std::string> cameraTiffTextValueOfKey(const platform::Dictionary& properties,
                                                    const std::string& key) {
    return subText(properties, KSImagePropertyTIFFDictionary, key);
}

std::optional<std::string> cameraExifTextValueOfKey(const platform::Dictionary& properties,
                                                    const std::string& key) {
    return subText(properties, KSImagePropertyExifDictionary, key);
}

std::optional<std::string> cameraExifAuxTextValueOfKey(const platform::Dictionary& properties,
                                                       const std::string& key) {
    return subText(properties, KSImagePropertyExifAuxDictionary, key);
}

std::optional<double> cameraExifNumberValueOfKey(const platform::Dictionary& properties,
                                                 const std::string& key) {
    const platform::Value* value = subEntryOf(properties, KSImagePropertyExifDictionary, key);
    // A number stored as text is not parsed; it counts as missing.
    if (!value || !value->isNumber())
        return std::nullopt;
    return value->doubleValue();
}

std::optional<std::string> cameraExposureTime(const platform::Dictionary& properties) {
    std::optional<double> time = cameraExifNumberValueOfKey(properties, "ExposureTime");
    // Infinity and NaN stop here; infinity would otherwise pass the rounding test below and be
    // printed as seconds.
    if (!time || !std::isfinite(*time))
        return std::nullopt;
    // Rounding puts the border at half a second: 0.5 rounds to 1 and is shown as seconds, while
    // 0.3 rounds to 0 and becomes "1/3", from 1 / 0.3 = 3.33. Zero and negative times match
    // neither branch and give nothing.
    if (std::round(*time) >= 1)
        return KSString::stringByTrimmingUncessaryNumberEnding(KSFormat("%.3f", *time));
    if (*time > 0)
        return KSFormat("1/%.0f", std::round(1 / *time));
    return std::nullopt;
}

std::optional<std::string> cameraFNumber(const platform::Dictionary& properties) {
    return oneDecimal(cameraExifNumberValueOfKey(properties, "FNumber"));
}

std::optional<std::string> cameraFocalLength(const platform::Dictionary& properties) {
    return oneDecimal(cameraExifNumberValueOfKey(properties, "FocalLength"));
}

std::optional<std::string> cameraISO(const platform::Dictionary& properties) {
    const platform::Value* value =
        subEntryOf(properties, KSImagePropertyExifDictionary, "ISOSpeedRatings");
    // The rating may be a list or a single number. Of a list the first entry counts, and an empty
    // list becomes a null pointer that the next check turns into nothing.
    if (value && value->isArray())
        value = value->array().empty() ? nullptr : &value->array().front();
    if (!value || !value->isNumber())
        return std::nullopt;
    return KSFormat("%d", int(uint16_t(value->int64Value())));
}

std::optional<std::string> cameraGPSHeading(const platform::Dictionary& properties) {
    std::optional<std::string> ref =
        subText(properties, KSImagePropertyGPSDictionary, "ImgDirectionRef");
    const platform::Value* direction =
        subEntryOf(properties, KSImagePropertyGPSDictionary, "ImgDirection");
    // A heading needs both its reference and its number. With "T" and 89.6 the text is "T 90",
    // since the format rounds to whole degrees.
    if (!ref || !direction || !direction->isNumber())
        return std::nullopt;
    return KSFormat("%@ %.0f", *ref, direction->doubleValue());
}

std::optional<std::string> cameraLensModel(const platform::Dictionary& properties) {
    std::optional<std::string> model = cameraExifTextValueOfKey(properties, "LensModel");
    if (nonEmpty(model))
        return model;
    // Reached when the EXIF name is missing or empty. The auxiliary value is returned unchecked,
    // so the answer can still be an empty text.
    return cameraExifAuxTextValueOfKey(properties, "LensModel");
}

// Joins the parts that exist, each bringing the separator that stands before it. With only an
// f-number and a focal length the long form reads "f/1.8,  4.2mm"; without an f-number the text
// starts at the exposure time with no leading spaces. No parts at all give an empty string, not
// nil.
std::string cameraShootParamAsShortFormt(const platform::Dictionary& properties, bool shortFormat) {
    std::string text;
    appendPart(text, cameraFNumber(properties), "f/%@", "");
    appendPart(text, cameraExposureTime(properties), "%@s", "  ");
    if (!shortFormat) {
        appendPart(text, cameraISO(properties), "ISO %@", "  ");
        appendPart(text, cameraFocalLength(properties), "%@mm", ",  ");
    }
    return text;
}

std::optional<std::string> cameraImageDescription(const platform::Dictionary& properties) {
    return cameraTiffTextValueOfKey(properties, "ImageDescription");
}

std::optional<std::string> cameraTiffSoftware(const platform::Dictionary& properties) {
    return cameraTiffTextValueOfKey(properties, "Software");
}

std::optional<std::string> cameraDatetimeString(const platform::Dictionary& properties) {
    std::optional<std::string> text = cameraTiffTextValueOfKey(properties, "DateTime");
    if (nonEmpty(text))
        return text;
    text = cameraExifTextValueOfKey(properties, "DateTimeOriginal");
    if (nonEmpty(text))
        return text;
    // The last choice is returned as found, so callers must expect an empty text as well as none.
    return cameraExifTextValueOfKey(properties, "DateTimeDigitized");
}

std::optional<std::string>
cameraLocalizedDatetimeStringAsShortFormt(const platform::Dictionary& properties,
                                          bool shortFormat) {
    std::optional<std::string> text = cameraDatetimeString(properties);
    // From here on the raw text is the fallback: a date that cannot be read, or one whose
    // formatted form comes out empty, is shown as the file has it.
    if (!nonEmpty(text))
        return text;
    std::optional<double> date = KSMeasurementFormatter::dateFromEXIFTimeString(text);
    if (!date)
        return text;
    // The zone is named as GMT here, so formatting does not depend on the zone the device is set
    // to.
    std::optional<std::string> shown = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        date, KSTimeZone::timeZoneForSecondsFromGMT(0), shortFormat ? 1 : 2);
    return nonEmpty(shown) ? shown : text;
}

} // namespace KSDictionary
