// Export settings.
#include "store/settings/TRSettingsDAO.h"

#include "foundation/files/KSiCloud.h"
#include "foundation/log/KSFileLog.h"
#include "platform/Paths.h"
#include "store/settings/KSUserDefaultsExtension.h"
#include "store/settings/TRSettingsKeys.h"
#include "store/settings/TRSettingsSystemFields.h"

using namespace TRSettingsKeys;
using platform::Value;

namespace {

// Reads and writes the export settings, each stored under its own key through typed helpers for
// flags, integers, floats and texts. Most pairs pass a value straight through, so the type in the
// signature sets the range the setter can store. Two groups do more. The CAD reference path is
// stored relative to a placeholder for its folder and expanded again on reading. The system fields
// share one nested dictionary, keyed first by the field's entry key and then by "Export" or
// "Name", with a fixed table supplying the ids and default names.
const auto& kSystemFields = kTRSettingsSystemFields;
constexpr uint64_t kSystemFieldCount = kTRSettingsSystemFieldCount;

// Both placeholders are part of the stored format: changing the text of either would leave paths
// already saved with it unresolvable.
constexpr const char* kDocumentsPlaceholder = "${DOCUMENTS}";
constexpr const char* kICloudDocumentsPlaceholder = "${ICLOUD_DOCUMENTS}";

// Gives the Documents folder under the iCloud root as a plain path, or nullopt when there is no
// root. Both the getter and the setter of the CAD reference file rely on it.
std::optional<std::string> iCloudDocumentsPath() {
    auto root = KSiCloud::rootURL();
    if (!root)
        return std::nullopt;
    std::string path = *root;
    if (path.starts_with("file://"))
        path.erase(0, 7);
    return platform::paths::join(path, "Documents");
}

// The rest of the path, from its "/", when the path lies below the folder.
std::optional<std::string> pathBelow(const std::string& path, const std::string& folder) {
    std::string prefix = folder;
    // Trailing slashes are dropped so that "/a/Documents/" and "/a/Documents" behave alike. The
    // size test keeps a bare "/" from becoming empty.
    while (prefix.size() > 1 && prefix.back() == '/')
        prefix.pop_back();
    // The character after the prefix must be a slash, otherwise "/a/Documents2/x.dxf" would count
    // as lying below "/a/Documents". The length test demands at least one character after that
    // slash, so the folder itself gives nullopt. For "/a/Documents/x.dxf" the result is "/x.dxf".
    if (path.size() > prefix.size() + 1 && path.starts_with(prefix) && path[prefix.size()] == '/')
        return path.substr(prefix.size());
    return std::nullopt;
}

// The rest after a placeholder that is followed by "/".
std::optional<std::string> restAfterPlaceholder(const std::string& text, const char* placeholder) {
    std::string prefix = std::string(placeholder) + "/";
    if (!text.starts_with(prefix))
        return std::nullopt;
    // The cut starts one character early to keep the slash: "${DOCUMENTS}/x.dxf" has a
    // 13-character prefix, is cut at 12 and gives "/x.dxf". This is the same form pathBelow
    // returns, so either result can be joined to a folder or a placeholder without adding a
    // separator.
    return text.substr(prefix.size() - 1);
}

} // namespace

uint8_t TRSettingsDAO::preferCoordinateTypeForExport() const {
    // The narrowing keeps only the low 8 bits, which loses nothing for values written by the
    // setter, since it accepts just 0 to 255.
    return static_cast<uint8_t>(integerForKey(kExportCoordinateType));
}
void TRSettingsDAO::setPreferCoordinateTypeForExport(uint8_t type) {
    setIntegerForKey(type, kExportCoordinateType);
}
// Stays signed from end to end because the defaults ladder stores -1 here; an unsigned type would
// turn that into a huge number.
int64_t TRSettingsDAO::exportFileType() const {
    return integerForKey(kExportFileType);
}
void TRSettingsDAO::setExportFileType(int64_t type) {
    setIntegerForKey(type, kExportFileType);
}
bool TRSettingsDAO::exportWithUTCTimeZone() const {
    return flagForKey(kExportWithUTCTimeZone);
}
void TRSettingsDAO::setExportWithUTCTimeZone(bool utc) {
    setFlagForKey(utc, kExportWithUTCTimeZone);
}
bool TRSettingsDAO::exportSeparatePlaceLonAndLatColumn() const {
    return flagForKey(kExportSeparatePlaceLonLatColumn);
}
void TRSettingsDAO::setExportSeparatePlaceLonAndLatColumn(bool separate) {
    setFlagForKey(separate, kExportSeparatePlaceLonLatColumn);
}
bool TRSettingsDAO::exportTrackPathWithTimeInKMLOrKMZ() const {
    return flagForKey(kExportKMLKMZTrackPathWithTime);
}
void TRSettingsDAO::setExportTrackPathWithTimeInKMLOrKMZ(bool withTime) {
    setFlagForKey(withTime, kExportKMLKMZTrackPathWithTime);
}
bool TRSettingsDAO::exportKMZWithImageMetadata() const {
    return flagForKey(kExportKMZWithImageMetadata);
}
void TRSettingsDAO::setExportKMZWithImageMetadata(bool withMetadata) {
    setFlagForKey(withMetadata, kExportKMZWithImageMetadata);
}
bool TRSettingsDAO::reduceSizeOfLargeImageInKMZ() const {
    return flagForKey(kExportKMZReduceImageSize);
}
void TRSettingsDAO::setReduceSizeOfLargeImageInKMZ(bool reduce) {
    setFlagForKey(reduce, kExportKMZReduceImageSize);
}
uint32_t TRSettingsDAO::imageMaxDisplaySizeForExport() const {
    // A stored integer is cut to 32 bits here. The setter takes a uint32_t, so what it writes fits
    // the wider signed integer and comes back unchanged.
    return static_cast<uint32_t>(integerForKey(kExportImageMaxDisplaySize));
}
void TRSettingsDAO::setImageMaxDisplaySizeForExport(uint32_t size) {
    setIntegerForKey(size, kExportImageMaxDisplaySize);
}
// Has its own key, separate from the maximum display size: the ladder starts this one at 1024 and
// the other at 400.
uint32_t TRSettingsDAO::imageLimitSizeForExport() const {
    return static_cast<uint32_t>(integerForKey(kExportImageLimitSize));
}
void TRSettingsDAO::setImageLimitSizeForExport(uint32_t size) {
    setIntegerForKey(size, kExportImageLimitSize);
}
// The ladder starts this at 0.9. No range is enforced here or in the setter, so a caller gets back
// what was stored.
float TRSettingsDAO::imageCompressionQualityeForExport() const {
    return floatForKey(kExportImageCompressionQuality);
}
void TRSettingsDAO::setImageCompressionQualityeForExport(float quality) {
    setFloatForKey(quality, kExportImageCompressionQuality);
}
bool TRSettingsDAO::exportUseInternalFileNaming() const {
    return flagForKey(kExportUseInternalFileNaming);
}
void TRSettingsDAO::setExportUseInternalFileNaming(bool internal) {
    setFlagForKey(internal, kExportUseInternalFileNaming);
}
bool TRSettingsDAO::allowHEICForImageExporting() const {
    return flagForKey(kExportImageAllowHEIC);
}
void TRSettingsDAO::setAllowHEICForImageExporting(bool allow) {
    setFlagForKey(allow, kExportImageAllowHEIC);
}
bool TRSettingsDAO::addEXIFInfoBannerToExportedPhoto() const {
    return flagForKey(kExportAddEXIFInfoBannerToPhoto);
}
void TRSettingsDAO::setAddEXIFInfoBannerToExportedPhoto(bool add) {
    setFlagForKey(add, kExportAddEXIFInfoBannerToPhoto);
}
bool TRSettingsDAO::exportWithGUID() const {
    return flagForKey(kExportWithGUID);
}
void TRSettingsDAO::setExportWithGUID(bool with) {
    setFlagForKey(with, kExportWithGUID);
}
bool TRSettingsDAO::exportWithNotes() const {
    return flagForKey(kExportWithNotes);
}
void TRSettingsDAO::setExportWithNotes(bool with) {
    setFlagForKey(with, kExportWithNotes);
}
bool TRSettingsDAO::exportWithTags() const {
    return flagForKey(kExportWithTags);
}
void TRSettingsDAO::setExportWithTags(bool with) {
    setFlagForKey(with, kExportWithTags);
}
bool TRSettingsDAO::exportWithCustomProperties() const {
    return flagForKey(kExportWithCustomProperties);
}
void TRSettingsDAO::setExportWithCustomProperties(bool with) {
    setFlagForKey(with, kExportWithCustomProperties);
}
// Independent of the two extended data flags below, each having its own key, so any combination of
// the three can be stored. The ladder turns all three on, in different rungs.
bool TRSettingsDAO::exportCustomPropertiesToDescription() const {
    return flagForKey(kExportCustomPropertiesToDescription);
}
void TRSettingsDAO::setExportCustomPropertiesToDescription(bool to) {
    setFlagForKey(to, kExportCustomPropertiesToDescription);
}
bool TRSettingsDAO::exportCustomPropertiesToExtendedData() const {
    return flagForKey(kExportCustomPropertiesToExtendedData);
}
void TRSettingsDAO::setExportCustomPropertiesToExtendedData(bool to) {
    setFlagForKey(to, kExportCustomPropertiesToExtendedData);
}
bool TRSettingsDAO::exportEvaluatedCustomPropertiesToExtendedData() const {
    return flagForKey(kExportEvaluatedCustomPropertiesToExtendedData);
}
void TRSettingsDAO::setExportEvaluatedCustomPropertiesToExtendedData(bool to) {
    setFlagForKey(to, kExportEvaluatedCustomPropertiesToExtendedData);
}
bool TRSettingsDAO::exportMakeArchive() const {
    return flagForKey(kExportMakeArchive);
}
void TRSettingsDAO::setExportMakeArchive(bool make) {
    setFlagForKey(make, kExportMakeArchive);
}
bool TRSettingsDAO::exportTextOverlay() const {
    return flagForKey(kExportTextOverlay);
}
void TRSettingsDAO::setExportTextOverlay(bool exportTextOverlay) {
    setFlagForKey(exportTextOverlay, kExportTextOverlay);
}
uint64_t TRSettingsDAO::exportTextEncoding() const {
    // The store holds signed 64-bit integers, so the encoding is cast on the way in and back on
    // the way out. The pair is lossless even for values above the signed maximum, which are merely
    // held as negative numbers.
    return static_cast<uint64_t>(integerForKey(kExportTextEncoding));
}
void TRSettingsDAO::setExportTextEncoding(uint64_t encoding) {
    setIntegerForKey(static_cast<int64_t>(encoding), kExportTextEncoding);
}

// ---- CAD (DXF) and GIS ----

std::optional<std::string> TRSettingsDAO::exportCADReferenceFileURL() const {
    auto text = textForKey(kExportCADReferenceFile);
    if (!text || text->empty())
        return std::nullopt;
    if (auto rest = restAfterPlaceholder(*text, kDocumentsPlaceholder))
        return platform::paths::documents() + *rest;
    if (auto rest = restAfterPlaceholder(*text, kICloudDocumentsPlaceholder)) {
        auto documents = iCloudDocumentsPath();
        // Without an iCloud root the path cannot be formed. The stored text is left alone, so the
        // same setting resolves again once the root is available.
        if (!documents)
            return std::nullopt;
        return *documents + *rest;
    }
    return std::nullopt;
}

// Replaces the absolute folder with a placeholder before storing. The local Documents folder is
// tried first, and iCloud is asked for its root only when the path does not lie there. With
// documents at "/a/Documents", "/a/Documents/cad/x.dxf" is stored as "${DOCUMENTS}/cad/x.dxf".
void TRSettingsDAO::setExportCADReferenceFileURL(const std::optional<std::string>& path) {
    if (!path) {
        // A null path deletes the key instead of storing an empty text. The ladder uses this to
        // start without a reference file.
        removeKey(kExportCADReferenceFile);
        return;
    }
    std::string stored = *path;
    if (auto rest = pathBelow(*path, platform::paths::documents())) {
        stored = kDocumentsPlaceholder + *rest;
    } else if (auto documents = iCloudDocumentsPath()) {
        if (auto below = pathBelow(*path, *documents))
            stored = kICloudDocumentsPlaceholder + *below;
    }
    setTextForKey(stored, kExportCADReferenceFile);
}

std::optional<std::string> TRSettingsDAO::exportCADCustomPropertiesAppName() const {
    return textForKey(kExportCADCustomPropertiesAppName);
}
void TRSettingsDAO::setExportCADCustomPropertiesAppName(const std::optional<std::string>& name) {
    setTextForKey(name, kExportCADCustomPropertiesAppName);
}
std::optional<std::string> TRSettingsDAO::exportCADCustomPropertiesFormat() const {
    return textForKey(kExportCADCustomPropertiesFormat);
}
void TRSettingsDAO::setExportCADCustomPropertiesFormat(const std::optional<std::string>& format) {
    setTextForKey(format, kExportCADCustomPropertiesFormat);
}
bool TRSettingsDAO::exportCADCustomPropertiesUnicodeEscape() const {
    return flagForKey(kExportCADCustomPropertiesUnicodeEscape);
}
void TRSettingsDAO::setExportCADCustomPropertiesUnicodeEscape(bool escape) {
    setFlagForKey(escape, kExportCADCustomPropertiesUnicodeEscape);
}
uint16_t TRSettingsDAO::gmlFormatTypeForExport() const {
    return static_cast<uint16_t>(integerForKey(kExportGMLFormatType));
}
void TRSettingsDAO::setGmlFormatTypeForExport(uint16_t type) {
    setIntegerForKey(type, kExportGMLFormatType);
}
std::optional<std::string> TRSettingsDAO::CRSForExport() const {
    return textForKey(kExportCRS);
}
void TRSettingsDAO::setCRSForExport(const std::optional<std::string>& crs) {
    setTextForKey(crs, kExportCRS);
}
std::optional<std::string> TRSettingsDAO::defaultLayerNameForExport() const {
    return textForKey(kExportDefaultLayerName);
}
void TRSettingsDAO::setDefaultLayerNameForExport(const std::optional<std::string>& name) {
    setTextForKey(name, kExportDefaultLayerName);
}

// ---- System fields as attribute fields ----

std::optional<std::string> TRSettingsDAO::attributeMappingDefaultNameOfSystemField(uint64_t id) {
    if (id >= kSystemFieldCount)
        return std::nullopt;
    return std::string(kSystemFields[id].defaultName);
}

// Builds one entry for every system field, whether or not something is stored for it, so callers
// find each valid id in the map. The flag says whether the field is exported and the text is the
// attribute name to use.
std::map<uint64_t, std::pair<bool, std::string>>
TRSettingsDAO::attributeMappingInfosOfSystemFields() const {
    std::map<uint64_t, std::pair<bool, std::string>> infos;
    for (uint64_t id = 0; id < kSystemFieldCount; ++id) {
        const TRSettingsSystemField& field = kSystemFields[id];
        Value entry = KSUserDefaults::objectForKeyOfParentKey(defaults(), field.entryKey,
                                                              kExportSystemAttributeToFields);
        bool needExport = false;
        std::string name;
        // An entry counts only as a dictionary with a numeric "Export". In any other form, such as
        // the plain text of older settings, it is ignored together with its name; the ladder
        // rewrites those at rung 2712.
        if (entry.isDictionary() && entry.count() > 0 && entry["Export"].isNumber()) {
            needExport = entry["Export"].boolValue();
            if (entry["Name"].isString())
                name = entry["Name"].string();
        }
        // A field without a name of its own is reported with the default name and export off, even
        // if "Export" is stored as true. So {Export: true, Name: ""} reads as not exported, and a
        // caller enabling a field must store a name as well.
        if (name.empty()) {
            name = field.defaultName;
            needExport = false;
        }
        infos[id] = {needExport, name};
    }
    return infos;
}

// Writes only the "Export" value inside the field's nested entry. An id outside the table is
// rejected before it can index past the end.
void TRSettingsDAO::setAttributeMappingNeedExportForSystemField(bool needExport,
                                                                uint64_t fieldID) {
    if (!KSExpect(fieldID < kSystemFieldCount))
        return;
    KSUserDefaults::setObjectForKeyOfParentKeyGrandParentKey(
        defaults(), Value(needExport), "Export", kSystemFields[fieldID].entryKey,
        kExportSystemAttributeToFields);
}

void TRSettingsDAO::setAttributeMappingNameForSystemField(const std::optional<std::string>& name,
                                                          uint64_t fieldID) {
    if (!KSExpect(fieldID < kSystemFieldCount))
        return;
    // A null name is stored as an empty text, which attributeMappingInfosOfSystemFields reads as
    // the default name with export off.
    KSUserDefaults::setObjectForKeyOfParentKeyGrandParentKey(
        defaults(), Value(name.value_or("")), "Name", kSystemFields[fieldID].entryKey,
        kExportSystemAttributeToFields);
}
