/*
 * Builds the texts a share needs: the QR code text of a placemark, from its parts or from an
 * annotation, and the time-stamped name of a package.
 */
#include "webshare/itemshare/TRItemShareTexts.h"

#include <cstdio>
#include <ctime>

#include "geometry/coordinates/TRChinaOffset.h"
#include "model/item/TRMapAnnotation.h"
#include "platform/CNumbers.h"

namespace {

// ";" ends a field and ":" ends its name, so neither may stay inside a value: "A:1;B" becomes "A
// 1,B".
std::string itemShareQRField(std::string text) {
    for (char& c : text)
        if (c == ';')
            c = ',';
    for (char& c : text)
        if (c == ':')
            c = ' ';
    return text;
}

} // namespace

std::string TRItemShareQRCodeString(const std::optional<std::string>& title,
                                    const std::optional<std::string>& subtitle,
                                    const TRCoordinate2D& recorded) {
    char buffer[128];
    std::string text = "GEO:" + platform::cPrintf("%lf", recorded.latlng.latitude) + "," +
                       platform::cPrintf("%lf", recorded.latlng.longitude) + ";";
    // The test for China runs only for type 0; other types are written wherever the point lies.
    if (recorded.type != 0 || TRCoordinateIsNearChina(recorded.type, recorded.latlng)) {
        std::snprintf(buffer, sizeof buffer, "CTYPE:%u;", static_cast<unsigned>(recorded.type));
        text += buffer;
    }
    if (subtitle && !subtitle->empty())
        text += "ADR:" + itemShareQRField(*subtitle) + ";";
    if (title && !title->empty())
        text += "LABEL:" + itemShareQRField(*title) + ";";
    return text;
}

std::string TRItemShareQRCodeStringOfAnnotation(const TRMapAnnotation& annotation) {
    return TRItemShareQRCodeString(annotation.title(), annotation.subtitle(),
                                   annotation.recordCoordinate2D());
}

std::string TRItemSharePackageFileNameAtTime(double time) {
    std::time_t seconds = static_cast<std::time_t>(time);
    // Drops the fraction, so 59.9 counts as second 59.
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // Eight digits, an underscore and six digits make 15 characters, well within the 32 of the
    // buffer.
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
    return std::string("export_") + stamp + ".trz";
}
