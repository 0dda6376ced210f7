#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/collections/KSOrderedDictionary.h"
#include "geometry/coordinates/TRCoordinateTypes.h"
#include "platform/Value.h"

class TRUserItemExportLayerOption;

// Keys of the export options; each text equals its name.
#define TR_EXPORT_OPTION_KEY(name) inline constexpr const char* name = #name
TR_EXPORT_OPTION_KEY(TRExportOptionFileDescription);
TR_EXPORT_OPTION_KEY(TRExportOptionExtendFiles);
TR_EXPORT_OPTION_KEY(TRExportOptionCoordinateType);
TR_EXPORT_OPTION_KEY(TRExportOptionTotalCount);
TR_EXPORT_OPTION_KEY(TRExportOptionUTCTimeZone);
TR_EXPORT_OPTION_KEY(TRExportOptionSeparatePlaceLonAndLatColumn);
TR_EXPORT_OPTION_KEY(TRExportOptionTrackPathWithTime);
TR_EXPORT_OPTION_KEY(TRExportOptionWithImageMetadata);
TR_EXPORT_OPTION_KEY(TRExportOptionImageMaxDisplaySize);
TR_EXPORT_OPTION_KEY(TRExportOptionReduceSizeOfLargeImage);
TR_EXPORT_OPTION_KEY(TRExportOptionImageLimitSize);
TR_EXPORT_OPTION_KEY(TRExportOptionImageCompressionQualitye);
TR_EXPORT_OPTION_KEY(TRExportOptionUseInternalFileNaming);
TR_EXPORT_OPTION_KEY(TRExportOptionImageAllowedHEIC);
TR_EXPORT_OPTION_KEY(TRExportOptionImageAddEXIFInfoBannerToPhoto);
TR_EXPORT_OPTION_KEY(TRExportOptionWithGUID);
TR_EXPORT_OPTION_KEY(TRExportOptionWithNotes);
TR_EXPORT_OPTION_KEY(TRExportOptionWithTags);
TR_EXPORT_OPTION_KEY(TRExportOptionWithCustomProperties);
TR_EXPORT_OPTION_KEY(TRExportOptionCustomPropertiesToDescription);
TR_EXPORT_OPTION_KEY(TRExportOptionCustomPropertiesToExtendedData);
TR_EXPORT_OPTION_KEY(TRExportOptionEvaluatedCustomPropertiesToExtendedData);
TR_EXPORT_OPTION_KEY(TRExportOptionMakeArchive);
TR_EXPORT_OPTION_KEY(TRExportOptionArchiveUse64bit);
TR_EXPORT_OPTION_KEY(TRExportOptionWithTextOverlay);
TR_EXPORT_OPTION_KEY(TRExportOptionCRS);
TR_EXPORT_OPTION_KEY(TRExportOptionCADReferenceFileURL);
TR_EXPORT_OPTION_KEY(TRExportOptionCADCustomPropertiesAppName);
TR_EXPORT_OPTION_KEY(TRExportOptionCADCustomPropertiesFormat);
TR_EXPORT_OPTION_KEY(TRExportOptionCADCustomPropertiesUnicodeEscape);
TR_EXPORT_OPTION_KEY(TRExportOptionGMLFormatType);
TR_EXPORT_OPTION_KEY(TRExportOptionLayers);
TR_EXPORT_OPTION_KEY(TRExportOptionDefaultLayerName);
TR_EXPORT_OPTION_KEY(TRExportOptionAttributeInfosOfSystemFields);
TR_EXPORT_OPTION_KEY(TRExportOptionTextFileEncoding);
#undef TR_EXPORT_OPTION_KEY

// One entry of the system-field attribute table: the key is the Boolean
// number "written as an attribute", the value the attribute name (a string,
// or null). Stored in the table as an object value of this type.
using TRExportAttributePair = KSPair<platform::Value, platform::Value>;

// Typed readers of an export options dictionary. A value of the expected
// kind answers; one of another kind is logged and counts as absent; absent
// options answer their fallback, mostly the user's export setting. An empty
// dictionary answers every fallback. TRExportOptionLayers holds an array of
// TRUserItemExportLayerOption object values; the system-field table is a
// dictionary from the decimal text of a field code to pair object values.
namespace KSDictionary {

std::optional<std::string> fileDescription(const platform::Dictionary& options);
bool extendFiles(const platform::Dictionary& options);
// The low 8 bits of the stored number.
TRCoordinateType exportCoordinateType(const platform::Dictionary& options);
uint64_t totalCount(const platform::Dictionary& options);
bool exportWithUTCTimeZone(const platform::Dictionary& options);
bool exportSeparatePlaceLonAndLatColumn(const platform::Dictionary& options);
bool exportTrackPathWithTime(const platform::Dictionary& options);
bool exportWithImageMetadata(const platform::Dictionary& options);
uint32_t imageMaxDisplaySize(const platform::Dictionary& options);
bool reduceSizeOfLargeImage(const platform::Dictionary& options);
uint32_t imageLimitSize(const platform::Dictionary& options);
float imageCompressionQualitye(const platform::Dictionary& options);
bool useInternalFileNaming(const platform::Dictionary& options);
bool allowedHEIC(const platform::Dictionary& options);
bool addEXIFInfoBanner(const platform::Dictionary& options);
bool exportWithGUID(const platform::Dictionary& options);
bool exportWithNotes(const platform::Dictionary& options);
bool exportWithTags(const platform::Dictionary& options);
bool exportWithCustomProperties(const platform::Dictionary& options);
bool exportCustomPropertiesToDescription(const platform::Dictionary& options);
bool exportCustomPropertiesToExtendedData(const platform::Dictionary& options);
bool exportEvaluatedCustomPropertiesToExtendedData(const platform::Dictionary& options);
bool exportMakeArchive(const platform::Dictionary& options);
bool exportArchiveUse64bit(const platform::Dictionary& options);
bool exportTextOverlay(const platform::Dictionary& options);
// An empty text counts as absent; then the setting when not empty, else
// "EPSG:4326".
std::string exportCRS(const platform::Dictionary& options);
// A file path; an empty text counts as absent.
std::optional<std::string> exportCADReferenceFileURL(const platform::Dictionary& options);
// An empty text counts as absent; then the setting, even an empty one.
std::optional<std::string> exportCADCustomPropertiesAppName(const platform::Dictionary& options);
std::optional<std::string> exportCADCustomPropertiesFormat(const platform::Dictionary& options);
bool exportCADCustomPropertiesUnicodeEscape(const platform::Dictionary& options);
uint16_t exportGMLFormatType(const platform::Dictionary& options);
// Nil when absent, and when any element is no layer option.
std::optional<std::vector<std::shared_ptr<TRUserItemExportLayerOption>>>
exportLayerOptions(const platform::Dictionary& options);
// An empty text counts as absent; then the setting when not empty, else
// "unknown".
std::string defaultLayerName(const platform::Dictionary& options);
// The platform's string-encoding code; a setting of 0 is repaired to 4
// (UTF-8) in the settings store and answered.
uint64_t exportTextEncoding(const platform::Dictionary& options);

// ---- System-field attribute table

// Without a table (or with one of another kind) the three readers below
// answer the settings' choice ("PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS", the
// default names filled in), as the option screen fills the table: an
// export started without the screen writes the same fields.
// The pair's flag; NO when the pair or its flag is missing.
bool attributeNeedExportOfSystemField(const platform::Dictionary& options, uint8_t field);
// The pair's name; nil when missing or not a text.
std::optional<std::string> attributeNameOfSystemField(const platform::Dictionary& options,
                                                      uint8_t field);
// The codes whose flag is YES, ascending. Malformed entries are skipped
// silently.
std::optional<std::vector<uint8_t>> systemFieldsNeedExport(const platform::Dictionary& options);

// A field without a pair gets the settings' default attribute name.
void setAttributeNeedExportForSystemField(platform::Dictionary& options, bool needExport,
                                          uint8_t field);
// A field without a pair gets one that is written (YES).
void setAttributeNameForSystemField(platform::Dictionary& options,
                                    const std::optional<std::string>& name, uint8_t field);
// Empties the table, flags included; nothing without a table.
void removeAllAttributeNamesOfSystemFields(platform::Dictionary& options);

} // namespace KSDictionary
