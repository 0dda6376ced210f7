// Markup and photo settings.
#include "platform/KeyedArchiver.h"
#include "store/settings/TRSettingsDAO.h"

#include "foundation/log/KSFileLog.h"
#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;
using platform::Color;

// Colours are kept as archived bytes, and every colour getter below goes through here. A key with
// no data gives no colour, which leaves the choice of a default to the caller.
std::optional<Color> TRSettingsDAO::colorForKey(const std::string& key) const {
    auto data = defaults().dataForKey(key);
    if (!data)
        return std::nullopt;
    return platform::KeyedArchiver::unarchivedColorFromData(*data);
}

// The counterpart of colorForKey, shared by all the colour setters. An empty key is ignored
// without a log entry.
void TRSettingsDAO::setColorForKey(const std::optional<Color>& color, const std::string& key) {
    if (key.empty())
        return;
    // Stays empty in two cases: when no colour was given and when archiving failed. Only the
    // second is logged, and both go on to the store call below.
    std::optional<platform::Bytes> data;
    if (color) {
        data = platform::KeyedArchiver::archivedDataWithColor(*color);
        if (!data)
            KSLogError("Can not archive color for key %@", key);
    }
    // The bytes can be moved because nothing reads them afterwards.
    defaults().setData(key, std::move(data));
}

std::optional<Color> TRSettingsDAO::markupLineStrokeColor() const {
    return colorForKey(kMarkupLineStrokeColor);
}
void TRSettingsDAO::setMarkupLineStrokeColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupLineStrokeColor);
}
// Sizes, widths and alphas in this group are plain doubles that are saved and returned without
// range checks, so limits have to be applied by the caller.
double TRSettingsDAO::markupLineStrokeWidth() const {
    return doubleForKey(kMarkupLineStrokeWidth);
}
void TRSettingsDAO::setMarkupLineStrokeWidth(double width) {
    setDoubleForKey(width, kMarkupLineStrokeWidth);
}
// Alpha has its own key, separate from the stroke colour, so setting one leaves the other as it
// was.
double TRSettingsDAO::markupLineAlpha() const {
    return doubleForKey(kMarkupLineAlpha);
}
void TRSettingsDAO::setMarkupLineAlpha(double alpha) {
    setDoubleForKey(alpha, kMarkupLineAlpha);
}
double TRSettingsDAO::markupLineLabelSize() const {
    return doubleForKey(kMarkupLineLabelSize);
}
void TRSettingsDAO::setMarkupLineLabelSize(double size) {
    setDoubleForKey(size, kMarkupLineLabelSize);
}
std::optional<Color> TRSettingsDAO::markupAreaStrokeColor() const {
    return colorForKey(kMarkupAreaStrokeColor);
}
void TRSettingsDAO::setMarkupAreaStrokeColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupAreaStrokeColor);
}
double TRSettingsDAO::markupAreaStrokeWidth() const {
    return doubleForKey(kMarkupAreaStrokeWidth);
}
void TRSettingsDAO::setMarkupAreaStrokeWidth(double width) {
    setDoubleForKey(width, kMarkupAreaStrokeWidth);
}
std::optional<Color> TRSettingsDAO::markupAreaFillColor() const {
    return colorForKey(kMarkupAreaFillColor);
}
void TRSettingsDAO::setMarkupAreaFillColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupAreaFillColor);
}
// One alpha is stored for the area, while the stroke and fill colours each have their own key.
double TRSettingsDAO::markupAreaAlpha() const {
    return doubleForKey(kMarkupAreaAlpha);
}
void TRSettingsDAO::setMarkupAreaAlpha(double alpha) {
    setDoubleForKey(alpha, kMarkupAreaAlpha);
}
std::optional<Color> TRSettingsDAO::markupTextColor() const {
    return colorForKey(kMarkupTextColor);
}
void TRSettingsDAO::setMarkupTextColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupTextColor);
}
// Stored under the text box colour key, so a search for the property name alone will not find the
// key.
std::optional<Color> TRSettingsDAO::markupTextFillColor() const {
    return colorForKey(kMarkupTextBoxColor);
}
void TRSettingsDAO::setMarkupTextFillColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupTextBoxColor);
}
double TRSettingsDAO::markupTextAlpha() const {
    return doubleForKey(kMarkupTextAlpha);
}
void TRSettingsDAO::setMarkupTextAlpha(double alpha) {
    setDoubleForKey(alpha, kMarkupTextAlpha);
}
double TRSettingsDAO::markupTextSize() const {
    return doubleForKey(kMarkupTextSize);
}
void TRSettingsDAO::setMarkupTextSize(double size) {
    setDoubleForKey(size, kMarkupTextSize);
}
// Hand-drawn lines store a colour and a width under their own keys, so changing the ordinary line
// style does not affect them.
std::optional<Color> TRSettingsDAO::markupHandDrawLineColor() const {
    return colorForKey(kMarkupHandDrawColor);
}
void TRSettingsDAO::setMarkupHandDrawLineColor(const std::optional<Color>& color) {
    setColorForKey(color, kMarkupHandDrawColor);
}
double TRSettingsDAO::markupHandDrawLineWidth() const {
    return doubleForKey(kMarkupHandDrawWidth);
}
void TRSettingsDAO::setMarkupHandDrawLineWidth(double width) {
    setDoubleForKey(width, kMarkupHandDrawWidth);
}

// ---- Photos ----

uint16_t TRSettingsDAO::photoQuality() const {
    return static_cast<uint16_t>(integerForKey(kPhotoQuality));
}
void TRSettingsDAO::setPhotoQuality(uint16_t quality) {
    setIntegerForKey(quality, kPhotoQuality);
}
// A plain flag, stored apart from the quality.
bool TRSettingsDAO::needSelectPhotoAfterAddedToMap() const {
    return flagForKey(kPhotoSelectWhenDropToMap);
}
void TRSettingsDAO::setNeedSelectPhotoAfterAddedToMap(bool need) {
    setFlagForKey(need, kPhotoSelectWhenDropToMap);
}
// The id and the name of the media group live under separate keys, and neither setter touches the
// other. A caller that switches to another group must set both, or the id of one would remain
// beside the name of the other.
std::optional<std::string> TRSettingsDAO::mediaGroupLocalID() const {
    return textForKey(kPhotoMapAlbumLocalID);
}
void TRSettingsDAO::setMediaGroupLocalID(const std::optional<std::string>& localID) {
    setTextForKey(localID, kPhotoMapAlbumLocalID);
}
// Empty when no name is stored, which callers must check before using the text.
std::optional<std::string> TRSettingsDAO::mediaGroupName() const {
    return textForKey(kPhotoMapAlbumName);
}
void TRSettingsDAO::setMediaGroupName(const std::optional<std::string>& name) {
    setTextForKey(name, kPhotoMapAlbumName);
}
