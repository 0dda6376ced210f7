/*
 * Gathers the texts that describe a photo from its property dictionary into one vector of lines.
 * The function at the end adds the coordinate first, then the date, then the TIFF texts, and the
 * helpers either append to that vector or return an optional text. Absent and empty texts add no
 * line, so the number of lines varies and a line's position does not tell what it holds.
 */
#include "store/format/TRPhotoInfoTexts.h"

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "store/format/TRMeasurementFormatter.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

constexpr int8_t kShortDateTimeFormat = 1;
constexpr const char* kAppIconMarker = "[icon]appicon_80rr[/icon]";

void appendIfNotEmpty(std::vector<std::string>& lines, const std::optional<std::string>& text) {
    if (text && !text->empty())
        lines.push_back(*text);
}

std::optional<std::string> textOf(const platform::Dictionary& dictionary, const char* key) {
    auto it = dictionary.find(key);
    if (it == dictionary.end() || !it->second.isString())
        return std::nullopt;
    return it->second.string();
}

// Returns an empty string for missing text as well as for blanks alone, so the caller needs just
// one empty() test. "  Trip \n" has first 2 and last 5, giving substr(2, 4), "Trip".
std::string trimmed(const std::optional<std::string>& text) {
    if (!text)
        return std::string();
    const char* blanks = " \t\n\r\v\f";
    size_t first = text->find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text->find_last_not_of(blanks);
    return text->substr(first, last - first + 1);
}

// Text that does not parse as an EXIF time is shown as it stands. A parsed date is written at GMT
// offset 0, so the device's own zone does not shift it.
std::optional<std::string> shownDate(const platform::Dictionary& properties) {
    std::optional<std::string> text = KSImageMetadataDateText(properties);
    std::optional<double> date = KSMeasurementFormatter::dateFromEXIFTimeString(text);
    if (!date)
        return text;
    return KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        date, KSTimeZone::timeZoneForSecondsFromGMT(0), kShortDateTimeFormat);
}

void appendTIFFLines(std::vector<std::string>& lines, const platform::Dictionary& tiff) {
    appendIfNotEmpty(lines, textOf(tiff, "XPTitle"));
    appendIfNotEmpty(lines, textOf(tiff, "XPSubject"));
    appendIfNotEmpty(lines, textOf(tiff, "ImageDescription"));
    // The model is looked up only when the comment is missing or blank, and the icon marker can
    // follow only a model, not a comment.
    std::string last = trimmed(textOf(tiff, "XPComment"));
    if (last.empty()) {
        last = trimmed(textOf(tiff, "Model"));
        if (!last.empty() && textOf(tiff, "Software") == TRAppInfo::appSoftwareNameSaveToExif())
            last += kAppIconMarker;
    }
    if (!last.empty())
        lines.push_back(last);
}

} // namespace

std::optional<std::vector<std::string>>
TRPhotoInfoTextsFromMetadata(const platform::Dictionary& properties) {
    std::vector<std::string> lines;
    TRLocationCoordinate coordinate = KSImageMetadataCoordinate(properties);
    if (TRLocationCoordinateIsValid(coordinate)) {
        TRCoordinateFormat format = TRSettingsDAO::sharedDAO().latlngFormat();
        appendIfNotEmpty(lines,
                         TRMeasurementFormatter::stringOfLatitudeFromCoordinateWithFormatDirection(
                             coordinate, format, true));
        appendIfNotEmpty(lines,
                         TRMeasurementFormatter::stringOfLongitudeFromCoordinateWithFormatDirection(
                             coordinate, format, true));
    }
    std::optional<std::string> date = shownDate(properties);
    if (date && !date->empty()) {
        // Two lines here mean that both latitude and longitude gave text, so the date goes to
        // index 1, between them. With fewer lines it goes to the end.
        if (lines.size() == 2)
            lines.insert(lines.begin() + 1, *date);
        else
            lines.push_back(*date);
    }
    auto tiff = properties.find(KSImagePropertyTIFFDictionary);
    if (tiff != properties.end() && tiff->second.isDictionary())
        appendTIFFLines(lines, tiff->second.dictionary());
    if (lines.empty())
        return std::nullopt;
    return lines;
}
