// The texts of control points: titles and the time and altitude lines. Kept
// apart from the drawing code, whose colour type the settings' headers
// would clash with.

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/text/KSTimeZone.h"
#include "model/item/TRMapControlPoint.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/settings/TRSettingsDAO.h"

namespace {

// No table is named in the lookup, so the texts come from wherever the main bundle looks by
// default.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

constexpr int8_t kSubtitleDateFormat = 1;
constexpr int8_t kListDateFormat = 2;

} // namespace

// A non-empty title of the point itself wins, and an empty one counts as none. After that the
// insert bit is tested before the numbered title, so a point to be inserted shows no number.
std::optional<std::string> TRMapControlPoint::title() const {
    std::optional<std::string> own = TRMapAnnotation::title();
    if (own && !own->empty())
        return own;
    if (operation_ & TRControlPointOperationInsert)
        return localized("MapAct_Control_Point_Insert_Title");
    // Counts from one for the reader: index_ 0 reads 1. Widening to 64 bits before the addition
    // keeps a large narrower index from wrapping.
    return KSFormat(localized("MapAct_Control_Point_Update_Title"),
                    (unsigned long)(uint64_t(index_) + 1));
}

std::string TRMapControlPoint::timeAndAltitudeText(int64_t dateFormat) const {
    std::string text;
    if ((dimension_ & TRControlPointDimensionTime) && timestamp_ > 0) {
        int32_t offset = timeZoneUTCOffset();
        std::optional<KSTimeZone> zone;
        // The zone stays empty when no offset is recorded, and the formatter then gets no zone at
        // all.
        if (offset != TRTimeZoneUTCOffsetNone)
            zone = KSTimeZone::timeZoneForSecondsFromGMT(offset);
        if (auto date = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
                timestamp_, zone, int8_t(dateFormat)))
            text = *date;
    }
    float altitude = recordCoordinate().altitude;
    // An altitude of exactly 0 is left out just as the none value is.
    if ((dimension_ & TRControlPointDimensionAltitude) && altitude != TRCoordinateAltitudeNone &&
        altitude != 0) {
        if (auto alt = KSMeasurementFormatter::stringFromAltitudeWithFormatReturnType(
                altitude, TRSettingsDAO::sharedDAO().altitudeFormat(), 0)) {
            // The comma depends on the text so far, not on the time bit, so an altitude without a
            // date has no leading comma.
            if (!text.empty())
                text += ", ";
            text += *alt;
        }
    }
    return text;
}

std::optional<std::string> TRMapControlPoint::subtitle() const {
    std::string text = timeAndAltitudeText(kSubtitleDateFormat);
    const char* hint = nullptr;
    // Insert wins when both bits are set; with neither, the text stands without a hint and may be
    // empty.
    if (operation_ & TRControlPointOperationInsert)
        hint = "MapAct_Control_Point_Insert_Subtitle_Move";
    else if (operation_ & TRControlPointOperationMove)
        hint = "MapAct_Control_Point_Update_Subtitle_Move";
    if (hint) {
        if (!text.empty())
            text += "\n";
        text += localized(hint);
    }
    return text;
}

std::optional<std::string> TRMapControlPoint::subtitleForList() const {
    return timeAndAltitudeText(kListDateFormat);
}
