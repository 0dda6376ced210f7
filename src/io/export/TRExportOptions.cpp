/*
 * Answers each export option from the options dictionary first and, when the entry is missing,
 * null or of the wrong kind, from the shared settings or a fixed fallback. Readers of single
 * options go through typedValue, and each passes its own __func__ down so that a log line names
 * the public reader, not the helper. The system-field table is a dictionary nested in the same
 * options: readers of one field use pairOfField, while the two setters use writableTable, which
 * creates the table on demand. Once a table exists, even an empty one, the settings no longer
 * answer for fields it lacks.
 */
#include "io/export/TRExportOptions.h"

#include <algorithm>
#include <charconv>

#include "foundation/files/KSValueObject.h"
#include "foundation/log/KSFileLog.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "store/settings/TRSettingsDAO.h"

using platform::Dictionary;
using platform::Value;

namespace {

// These condition texts only reach the log. The checks themselves are the Value kind tests and
// objectAs, so editing a text here changes no result.
constexpr const char* kNumberCondition = "[value isKindOfClass:NSNumber.class]";
constexpr const char* kStringCondition = "[value isKindOfClass:NSString.class]";
constexpr const char* kArrayCondition = "[value isKindOfClass:NSArray.class]";
constexpr const char* kURLCondition = "[value isKindOfClass:[NSURL class]]";
constexpr const char* kDictionaryCondition = "[value isKindOfClass:[NSDictionary class]]";
constexpr const char* kMutableDictionaryCondition =
    "[value isKindOfClass:[NSMutableDictionary class]]";
constexpr const char* kPairCondition = "[pair isKindOfClass:[KSPair class]]";
constexpr const char* kLayersCondition =
    "[(NSArray *)value allAreKindOfClass:[TRUserItemExportLayerOption class]]";

// Last resort of exportCRS and defaultLayerName, reached when neither the option nor the setting
// holds a non-empty text.
constexpr const char* kDefaultCRS = "EPSG:4326";
constexpr const char* kDefaultLayerName = "unknown";
// The number of NSUTF8StringEncoding, in the same numbering as the stored encoding option and
// setting.
constexpr uint64_t kUTF8Encoding = 4;

TRSettingsDAO& settings() {
    return TRSettingsDAO::sharedDAO();
}

// The file and line macros expand here, so they are the same for every failure; only the condition
// and function name tell which check failed.
void logUnexpected(const char* condition, const char* function) {
    ks_detail::expectationFailed(condition, function, __FILE__, __LINE__);
}

// The value under the key when it is of the kind the check accepts; a value
// of another kind is logged in the accessor's name and counts as absent.
const Value* typedValue(const Dictionary& options, const char* key, bool (Value::*isKind)() const,
                        const char* condition, const char* function) {
    // Missing and null entries are both normal absence and are not logged.
    auto entry = options.find(key);
    if (entry == options.end() || entry->second.isNull())
        return nullptr;
    // The kind test is a member pointer, so one lookup serves numbers, texts, arrays and
    // dictionaries. The result points into the options and holds only while that entry stays
    // unchanged.
    if ((entry->second.*isKind)())
        return &entry->second;
    logUnexpected(condition, function);
    return nullptr;
}

const Value* number(const Dictionary& options, const char* key, const char* function) {
    return typedValue(options, key, &Value::isNumber, kNumberCondition, function);
}

// Flags are stored as numbers, so a text such as "true" is logged and gives the fallback.
bool flag(const Dictionary& options, const char* key, bool fallback, const char* function) {
    const Value* value = number(options, key, function);
    return value ? value->boolValue() : fallback;
}

uint64_t unsignedInteger(const Dictionary& options, const char* key, uint64_t fallback,
                         const char* function) {
    const Value* value = number(options, key, function);
    // A stored 0 is an answer, not an absence; the fallback is used only when no number is there.
    return value ? KSUnsignedIntegerFromValueObject(*value) : fallback;
}

// The text under the key; with `emptyIsAbsent` an empty text counts as
// absent without a log.
std::optional<std::string> text(const Dictionary& options, const char* key, bool emptyIsAbsent,
                                const char* function, const char* condition = kStringCondition) {
    // The condition is a parameter because one option is logged as a URL although it is stored as
    // text.
    const Value* value = typedValue(options, key, &Value::isString, condition, function);
    if (!value || (emptyIsAbsent && value->string().empty()))
        return std::nullopt;
    return value->string();
}

// A missing and an empty value count the same, so the result is empty only if the fallback is.
std::string nonEmptyOr(const std::optional<std::string>& value, const char* fallback) {
    return value && !value->empty() ? *value : std::string(fallback);
}

// ---- The system-field table

std::string fieldKey(uint8_t field) {
    return std::to_string(unsigned(field));
}

// Only the form fieldKey writes names a field: "07" is not field 7, which
// the readers of one field would never find.
std::optional<uint8_t> fieldOfKey(const std::string& key) {
    unsigned code = 0;
    auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), code);
    // An empty key fails to parse, "7x" stops before the end, "300" is above 255, and "07" parses
    // to 7 but is written back as "7", which differs. Only "0" to "255" without leading zeros
    // pass.
    if (error != std::errc() || end != key.data() + key.size() || code > UINT8_MAX ||
        key != fieldKey(uint8_t(code)))
        return std::nullopt;
    return uint8_t(code);
}

const Dictionary* table(const Dictionary& options, const char* function) {
    const Value* value = typedValue(options, TRExportOptionAttributeInfosOfSystemFields,
                                    &Value::isDictionary, kDictionaryCondition, function);
    // Null means no usable table and sends the caller to the settings; an empty table is not null.
    return value ? &value->dictionary() : nullptr;
}

// Without a table, as in an export that never showed the option screen, a
// field is written as the settings choose, as the screen would fill it.
std::shared_ptr<TRExportAttributePair> settingsPairOfField(uint8_t field) {
    auto infos = settings().attributeMappingInfosOfSystemFields();
    auto found = infos.find(field);
    // A field the settings do not list has no pair, which the readers take as not exported and
    // without a name.
    if (found == infos.end())
        return nullptr;
    return TRExportAttributePair::pairOfKeyValue(Value(found->second.first),
                                                 Value(found->second.second));
}

std::shared_ptr<TRExportAttributePair> pairOfField(const Dictionary& options, uint8_t field,
                                                   const char* function) {
    // The choice between table and settings is made for the table as a whole, not field by field:
    // with a table present, a field missing from it gives null even if the settings would export
    // it.
    const Dictionary* fields = table(options, function);
    if (!fields)
        return settingsPairOfField(field);
    auto entry = fields->find(fieldKey(field));
    if (entry == fields->end() || entry->second.isNull())
        return nullptr;
    // An entry that holds no pair is logged and then treated like a missing one; it does not fall
    // back to the settings.
    auto pair = entry->second.objectAs<TRExportAttributePair>();
    if (!pair)
        logUnexpected(kPairCondition, function);
    return pair;
}

// The table to write into, made (empty) when missing or of another kind.
Dictionary& writableTable(Dictionary& options, const char* function) {
    // A missing key shows up here as a null value, which is replaced without a log.
    Value& value = options[TRExportOptionAttributeInfosOfSystemFields];
    if (!value.isDictionary()) {
        if (!value.isNull())
            logUnexpected(kMutableDictionaryCondition, function);
        // A value of another kind is overwritten and lost. The reference returned below points
        // into the options, so a setter's changes land there directly.
        value = Value(Dictionary());
    }
    return value.dictionary();
}

// The pair stored for the field in a writable table; null (logged when the
// entry is something else) when there is none.
std::shared_ptr<TRExportAttributePair> writablePair(const Dictionary& fields, uint8_t field,
                                                    const char* function) {
    // Unlike pairOfField this never asks the settings, so each setter decides what a new entry
    // starts with.
    auto entry = fields.find(fieldKey(field));
    if (entry == fields.end() || entry->second.isNull())
        return nullptr;
    auto pair = entry->second.objectAs<TRExportAttributePair>();
    if (!pair)
        logUnexpected(kPairCondition, function);
    return pair;
}

Value pairValue(Value flag, Value name) {
    // Stays empty for a null name, so that readers testing pair->value() see no name instead of an
    // object wrapping a null.
    TRExportAttributePair::Object object;
    if (!name.isNull())
        object = std::move(name);
    return Value::object(TRExportAttributePair::pairOfKeyValue(std::move(flag), std::move(object)));
}

} // namespace

namespace KSDictionary {

std::optional<std::string> fileDescription(const Dictionary& options) {
    // An empty description is a valid answer here and is returned as such; no setting stands
    // behind this option.
    return text(options, TRExportOptionFileDescription, false, __func__);
}

bool extendFiles(const Dictionary& options) {
    // The fallback is fixed, so files are extended only when the options ask for it.
    return flag(options, TRExportOptionExtendFiles, false, __func__);
}

TRCoordinateType exportCoordinateType(const Dictionary& options) {
    const Value* value = number(options, TRExportOptionCoordinateType, __func__);
    if (!value)
        return settings().preferCoordinateTypeForExport();
    // Only the low byte counts: a stored 258 (0x102) gives 2. The setting above is answered
    // without this mask.
    return TRCoordinateType(KSUnsignedIntegerFromValueObject(*value) & 0xFF);
}

uint64_t totalCount(const Dictionary& options) {
    // Absent counts as 0, which the attachment export passes on as its file count.
    return unsignedInteger(options, TRExportOptionTotalCount, 0, __func__);
}

// The setting is an argument, so here and in the similar readers below it is fetched before the
// option is looked at, even when the option decides.
bool exportWithUTCTimeZone(const Dictionary& options) {
    return flag(options, TRExportOptionUTCTimeZone, settings().exportWithUTCTimeZone(), __func__);
}

bool exportSeparatePlaceLonAndLatColumn(const Dictionary& options) {
    return flag(options, TRExportOptionSeparatePlaceLonAndLatColumn,
                settings().exportSeparatePlaceLonAndLatColumn(), __func__);
}

bool exportTrackPathWithTime(const Dictionary& options) {
    return flag(options, TRExportOptionTrackPathWithTime,
                settings().exportTrackPathWithTimeInKMLOrKMZ(), __func__);
}

bool exportWithImageMetadata(const Dictionary& options) {
    return flag(options, TRExportOptionWithImageMetadata, settings().exportKMZWithImageMetadata(),
                __func__);
}

uint32_t imageMaxDisplaySize(const Dictionary& options) {
    // Narrowing keeps the low 32 bits, for the option and the setting alike.
    return uint32_t(unsignedInteger(options, TRExportOptionImageMaxDisplaySize,
                                    settings().imageMaxDisplaySizeForExport(), __func__));
}

bool reduceSizeOfLargeImage(const Dictionary& options) {
    return flag(options, TRExportOptionReduceSizeOfLargeImage,
                settings().reduceSizeOfLargeImageInKMZ(), __func__);
}

uint32_t imageLimitSize(const Dictionary& options) {
    return uint32_t(unsignedInteger(options, TRExportOptionImageLimitSize,
                                    settings().imageLimitSizeForExport(), __func__));
}

float imageCompressionQualitye(const Dictionary& options) {
    const Value* value = number(options, TRExportOptionImageCompressionQualitye, __func__);
    // The stored number is only narrowed to float, with no range applied here. The setting is read
    // only when the option is absent.
    return value ? float(value->doubleValue()) : settings().imageCompressionQualityeForExport();
}

bool useInternalFileNaming(const Dictionary& options) {
    return flag(options, TRExportOptionUseInternalFileNaming,
                settings().exportUseInternalFileNaming(), __func__);
}

bool allowedHEIC(const Dictionary& options) {
    return flag(options, TRExportOptionImageAllowedHEIC, settings().allowHEICForImageExporting(),
                __func__);
}

bool addEXIFInfoBanner(const Dictionary& options) {
    return flag(options, TRExportOptionImageAddEXIFInfoBannerToPhoto,
                settings().addEXIFInfoBannerToExportedPhoto(), __func__);
}

bool exportWithGUID(const Dictionary& options) {
    return flag(options, TRExportOptionWithGUID, settings().exportWithGUID(), __func__);
}

bool exportWithNotes(const Dictionary& options) {
    return flag(options, TRExportOptionWithNotes, settings().exportWithNotes(), __func__);
}

bool exportWithTags(const Dictionary& options) {
    return flag(options, TRExportOptionWithTags, settings().exportWithTags(), __func__);
}

bool exportWithCustomProperties(const Dictionary& options) {
    return flag(options, TRExportOptionWithCustomProperties,
                settings().exportWithCustomProperties(), __func__);
}

bool exportCustomPropertiesToDescription(const Dictionary& options) {
    return flag(options, TRExportOptionCustomPropertiesToDescription,
                settings().exportCustomPropertiesToDescription(), __func__);
}

bool exportCustomPropertiesToExtendedData(const Dictionary& options) {
    return flag(options, TRExportOptionCustomPropertiesToExtendedData,
                settings().exportCustomPropertiesToExtendedData(), __func__);
}

bool exportEvaluatedCustomPropertiesToExtendedData(const Dictionary& options) {
    return flag(options, TRExportOptionEvaluatedCustomPropertiesToExtendedData,
                settings().exportEvaluatedCustomPropertiesToExtendedData(), __func__);
}

bool exportMakeArchive(const Dictionary& options) {
    return flag(options, TRExportOptionMakeArchive, settings().exportMakeArchive(), __func__);
}

bool exportArchiveUse64bit(const Dictionary& options) {
    // Unlike exportMakeArchive, no setting backs this flag; absent means false.
    return flag(options, TRExportOptionArchiveUse64bit, false, __func__);
}

bool exportTextOverlay(const Dictionary& options) {
    return flag(options, TRExportOptionWithTextOverlay, settings().exportTextOverlay(), __func__);
}

std::string exportCRS(const Dictionary& options) {
    if (auto crs = text(options, TRExportOptionCRS, true, __func__))
        return *crs;
    // Only emptiness is tested. Neither the option nor the setting is checked to be a CRS code
    // that exists.
    return nonEmptyOr(settings().CRSForExport(), kDefaultCRS);
}

std::optional<std::string> exportCADReferenceFileURL(const Dictionary& options) {
    // A path names the file; an empty one names none.
    if (auto path = text(options, TRExportOptionCADReferenceFileURL, true, __func__, kURLCondition))
        return path;
    // The empty-text filter covers the option alone; the setting is passed on as it is.
    return settings().exportCADReferenceFileURL();
}

std::optional<std::string> exportCADCustomPropertiesAppName(const Dictionary& options) {
    if (auto name = text(options, TRExportOptionCADCustomPropertiesAppName, true, __func__))
        return name;
    return settings().exportCADCustomPropertiesAppName();
}

std::optional<std::string> exportCADCustomPropertiesFormat(const Dictionary& options) {
    if (auto format = text(options, TRExportOptionCADCustomPropertiesFormat, true, __func__))
        return format;
    return settings().exportCADCustomPropertiesFormat();
}

bool exportCADCustomPropertiesUnicodeEscape(const Dictionary& options) {
    return flag(options, TRExportOptionCADCustomPropertiesUnicodeEscape,
                settings().exportCADCustomPropertiesUnicodeEscape(), __func__);
}

uint16_t exportGMLFormatType(const Dictionary& options) {
    // Keeps the low 16 bits, so 65537 would give 1.
    return uint16_t(unsignedInteger(options, TRExportOptionGMLFormatType,
                                    settings().gmlFormatTypeForExport(), __func__));
}

std::optional<std::vector<std::shared_ptr<TRUserItemExportLayerOption>>>
exportLayerOptions(const Dictionary& options) {
    const Value* value =
        typedValue(options, TRExportOptionLayers, &Value::isArray, kArrayCondition, __func__);
    if (!value)
        return std::nullopt;
    // An empty array gives an empty list, which callers can tell from the nullopt of an absent
    // option.
    std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layers;
    layers.reserve(value->array().size());
    for (const Value& element : value->array()) {
        auto layer = element.objectAs<TRUserItemExportLayerOption>();
        if (!layer) {
            // The first element of another type drops the layers gathered so far and is logged
            // once, since a partial list could not be told from a complete one.
            logUnexpected(kLayersCondition, __func__);
            return std::nullopt;
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

std::string defaultLayerName(const Dictionary& options) {
    if (auto name = text(options, TRExportOptionDefaultLayerName, true, __func__))
        return *name;
    return nonEmptyOr(settings().defaultLayerNameForExport(), kDefaultLayerName);
}

uint64_t exportTextEncoding(const Dictionary& options) {
    // A number in the options is answered as stored, even 0; the repair below concerns the setting
    // only.
    if (const Value* value = number(options, TRExportOptionTextFileEncoding, __func__))
        return KSUnsignedIntegerFromValueObject(*value);
    uint64_t encoding = settings().exportTextEncoding();
    // This reader can write: a setting of 0 is replaced in the shared settings, so other readers
    // of the setting find 4 too. The options stay untouched.
    if (encoding == 0) {
        encoding = kUTF8Encoding;
        settings().setExportTextEncoding(encoding);
    }
    return encoding;
}

// ---- System-field attribute table

bool attributeNeedExportOfSystemField(const Dictionary& options, uint8_t field) {
    auto pair = pairOfField(options, field, __func__);
    if (!pair)
        return false;
    // A pair whose flag is no number is logged and the field is left out of the export.
    if (!pair->key().isNumber()) {
        logUnexpected(kNumberCondition, __func__);
        return false;
    }
    return pair->key().boolValue();
}

std::optional<std::string> attributeNameOfSystemField(const Dictionary& options, uint8_t field) {
    auto pair = pairOfField(options, field, __func__);
    // A name that is not a text gives nullopt without a log, unlike a bad flag. The flag is not
    // consulted, so a field that is switched off still answers its name.
    if (!pair || !pair->value() || !pair->value()->isString())
        return std::nullopt;
    return pair->value()->string();
}

std::optional<std::vector<uint8_t>> systemFieldsNeedExport(const Dictionary& options) {
    auto entry = options.find(TRExportOptionAttributeInfosOfSystemFields);
    std::vector<uint8_t> fields;
    // Looks the table up directly, so one of another kind goes unlogged here. An empty table does
    // not come this way: it answers an empty list, not the settings' fields.
    if (entry == options.end() || !entry->second.isDictionary()) {
        // Codes above 255 are skipped because the cast would turn them into other fields: 263
        // would become 7.
        for (const auto& [field, info] : settings().attributeMappingInfosOfSystemFields())
            if (info.first && field <= UINT8_MAX)
                fields.push_back(uint8_t(field));
        return fields;
    }
    for (const auto& [key, value] : entry->second.dictionary()) {
        std::optional<uint8_t> field = fieldOfKey(key);
        auto pair = value.objectAs<TRExportAttributePair>();
        // The pair is tested before its flag is read, and one bad entry costs only its own field.
        if (field && pair && pair->key().isNumber() && pair->key().boolValue())
            fields.push_back(*field);
    }
    // The keys are texts, so the walk need not follow the codes: in text order "10" comes before
    // "9". Sorting the parsed numbers gives 9, 10.
    std::sort(fields.begin(), fields.end());
    return fields;
}

void setAttributeNeedExportForSystemField(Dictionary& options, bool needExport, uint8_t field) {
    // If this creates the table, the field set below is its only entry, and from then on the
    // readers take every other field as not exported.
    Dictionary& fields = writableTable(options, __func__);
    Value name;
    // An existing pair keeps its name, even when it has none; the default name is only for a field
    // without a pair.
    if (auto pair = writablePair(fields, field, __func__))
        name = pair->value().value_or(Value());
    else if (auto defaultName = TRSettingsDAO::attributeMappingDefaultNameOfSystemField(field))
        name = Value(*defaultName);
    // Stores a new pair instead of changing the old one, so a holder of the old pair still sees
    // the former flag.
    fields[fieldKey(field)] = pairValue(Value(needExport), std::move(name));
}

void setAttributeNameForSystemField(Dictionary& options, const std::optional<std::string>& name,
                                    uint8_t field) {
    Dictionary& fields = writableTable(options, __func__);
    if (auto pair = writablePair(fields, field, __func__)) {
        // Changes the stored pair in place, so its flag is kept and anyone sharing the pair sees
        // the new name. A nullopt clears the name but leaves the entry.
        pair->setValue(name ? TRExportAttributePair::Object(Value(*name)) : std::nullopt);
        return;
    }
    // Naming a field that has no pair also switches it on; without a name it is switched on
    // nameless.
    fields[fieldKey(field)] = pairValue(Value(true), name ? Value(*name) : Value());
}

void removeAllAttributeNamesOfSystemFields(Dictionary& options) {
    auto entry = options.find(TRExportOptionAttributeInfosOfSystemFields);
    if (entry == options.end() || !entry->second.isDictionary())
        return;
    // The emptied table stays in the options, so the readers then answer no fields at all instead
    // of returning to the settings' choice.
    entry->second.dictionary().clear();
}

} // namespace KSDictionary
