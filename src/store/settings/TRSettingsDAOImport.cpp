// Import settings.
#include "store/settings/TRSettingsDAO.h"

#include "store/settings/TRSettingsKeys.h"

using namespace TRSettingsKeys;

// Reads and writes the import settings as pairs of getter and setter over one key each. Integers
// are kept as signed 64-bit values and cast to the width of the signature, while optional texts
// are handed to the text helpers unchanged. No pair depends on another or checks its value, so the
// meaning of a mode or a type number lies with the callers. Starting values for several of them
// come from the defaults ladder.
uint8_t TRSettingsDAO::preferCoordinateTypeForImport() const {
    return static_cast<uint8_t>(integerForKey(kImportCoordinateType));
}
void TRSettingsDAO::setPreferCoordinateTypeForImport(uint8_t type) {
    setIntegerForKey(type, kImportCoordinateType);
}
uint64_t TRSettingsDAO::stringEncodingForImport() const {
    // The cast undoes the one in the setter, so a 64-bit encoding survives the signed store bit
    // for bit.
    return static_cast<uint64_t>(integerForKey(kImportStringEncoding));
}
void TRSettingsDAO::setStringEncodingForImport(uint64_t encoding) {
    setIntegerForKey(static_cast<int64_t>(encoding), kImportStringEncoding);
}
// The ladder starts this at 0. Like the encoding, the id passes through a signed integer and
// returns unchanged.
uint64_t TRSettingsDAO::placemarkIconIDForImport() const {
    return static_cast<uint64_t>(integerForKey(kImportPlacemarkIconID));
}
void TRSettingsDAO::setPlacemarkIconIDForImport(uint64_t iconID) {
    setIntegerForKey(static_cast<int64_t>(iconID), kImportPlacemarkIconID);
}
// Separate from exportWithGUID, which has its own key; the ladder turns both off in the same rung.
bool TRSettingsDAO::syncWithGUIDForImport() const {
    return flagForKey(kImportSyncWithGUID);
}
void TRSettingsDAO::setSyncWithGUIDForImport(bool sync) {
    setFlagForKey(sync, kImportSyncWithGUID);
}
bool TRSettingsDAO::iconImportedReplaceExist() const {
    return flagForKey(kImportIconReplaceExist);
}
void TRSettingsDAO::setIconImportedReplaceExist(bool replace) {
    setFlagForKey(replace, kImportIconReplaceExist);
}
bool TRSettingsDAO::removeOriginalFileForImport() const {
    return flagForKey(kImportRemoveOriginalFile);
}
void TRSettingsDAO::setRemoveOriginalFileForImport(bool remove) {
    setFlagForKey(remove, kImportRemoveOriginalFile);
}
uint16_t TRSettingsDAO::importCSVAsType() const {
    // Only the low 16 bits are kept, which covers whatever the setter can write.
    return static_cast<uint16_t>(integerForKey(kImportCSVAsType));
}
void TRSettingsDAO::setImportCSVAsType(uint16_t type) {
    setIntegerForKey(type, kImportCSVAsType);
}
// Starts with the same pattern as the export format, but under its own key, so changing one
// afterwards does not change the other.
std::optional<std::string> TRSettingsDAO::importCADCustomPropertiesFormat() const {
    return textForKey(kImportCADCustomPropertiesFormat);
}
void TRSettingsDAO::setImportCADCustomPropertiesFormat(const std::optional<std::string>& format) {
    setTextForKey(format, kImportCADCustomPropertiesFormat);
}
bool TRSettingsDAO::importCADCustomPropertiesUnicodeEscape() const {
    return flagForKey(kImportCADCustomPropertiesUnicodeEscape);
}
void TRSettingsDAO::setImportCADCustomPropertiesUnicodeEscape(bool escape) {
    setFlagForKey(escape, kImportCADCustomPropertiesUnicodeEscape);
}
// The ladder stores 2 here for settings up to version 2501.
uint16_t TRSettingsDAO::gmlSwapCoordinatesModeForImport() const {
    return static_cast<uint16_t>(integerForKey(kImportGMLSwapCoordinatesMode));
}
void TRSettingsDAO::setGmlSwapCoordinatesModeForImport(uint16_t mode) {
    setIntegerForKey(mode, kImportGMLSwapCoordinatesMode);
}
std::optional<std::string> TRSettingsDAO::crsForImport() const {
    return textForKey(kImportCRS);
}
void TRSettingsDAO::setCrsForImport(const std::optional<std::string>& crs) {
    setTextForKey(crs, kImportCRS);
}
std::optional<std::string> TRSettingsDAO::calibrationPointsDataForImport() const {
    return textForKey(kImportCalibrationPointsData);
}
void TRSettingsDAO::setCalibrationPointsDataForImport(const std::optional<std::string>& data) {
    setTextForKey(data, kImportCalibrationPointsData);
}
