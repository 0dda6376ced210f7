// The heading rows, type words, errors and cell values of the CSV item
// format, and the rule of which files its cells may name.

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/files/KSFileReaders.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "io/csv/TRCSVFileDAO.h"
#include "io/kml/TRKMLPathPolicy.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureScripts.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRImportPageCache.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAORowStatement.h"

namespace {

// Translates between CSV text and the item model in both directions. On reading,
// contentInfoWithFileAtPathEncoding classifies a file by its first non-blank row,
// getHeadTypesFromValuesPublicPropertiesAddTo turns a heading row into one entry per column, and
// getPropertyRelationWithPropertyAndEscapedValueStringDaoError turns a cell into a property value.
// On export, componentForExportingPropertyWithPropertyRelations makes the cell, with the same type
// words and the same "[N/A]" escaping, so the two sides have to change together. Cells that name
// files pass through one path policy, made on first use and shared by the file, image and media
// checks.
struct CSVPresetTitles {
    const char* en;
    const char* zhHans;
};

// Indexed by preset column number, so the order of the rows has to match the TRCSVPresetColumn
// constants; a title inserted in the middle shifts the meaning of those after it. English titles
// must stay in capitals, because the comparison raises only the cell to capitals.
constexpr CSVPresetTitles kCSVPresetTitles[] = {
    {"GUID", "唯一标识"},  {"NAME", "名称"},         {"DESCRIPTION", "描述"},
    {"NOTES", "备注"},     {"MEDIA", "图片或视频"},  {"FEATURE_CLASS", "特征类"},
    {"TAG", "标签"},       {"LINK_FROM", "连接自"},  {"LINK_TO", "连接到"},
    {"VISIBLE", "可见性"}, {"LATITUDE", "纬度"},     {"LONGITUDE", "经度"},
    {"ALTITUDE", "海拔"},  {"GEOMETRY", "地理坐标"}, {"WHEN", "时间"},
};
constexpr int64_t kCSVPresetCount = std::size(kCSVPresetTitles);

// People write "Latitude" or "name" as often as "LATITUDE": a heading
// equal to an English title but for letter case names the same column.
bool csvCellIsTitleOfPresetColumn(std::string_view cell, int64_t column) {
    const CSVPresetTitles& titles = kCSVPresetTitles[column];
    std::string_view en = titles.en;
    if (cell == titles.zhHans)
        return true;
    // Equal lengths let the loop index both texts with the same i.
    if (cell.size() != en.size())
        return false;
    for (size_t i = 0; i < en.size(); ++i) {
        char c = cell[i];
        // Folds ASCII letters only, so the result does not depend on the locale. "feature_class"
        // matches "FEATURE_CLASS", while "feature class" does not, as the underscore is compared
        // as it stands.
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != en[i])
            return false;
    }
    return true;
}

// The heading row some files of the older headless order carry, in its
// order; such a row was never read as the current format's heading.
constexpr std::string_view kCSVOlderOrderHeadings[] = {"latitude", "longitude", "altitude", "time",
                                                       "title",    "subtitle",  "note"};

bool csvCellIsOlderOrderHeading(std::string_view cell, size_t index) {
    // An eighth cell has no counterpart in the older order, so a row longer than the seven
    // headings is refused here.
    if (index >= std::size(kCSVOlderOrderHeadings))
        return false;
    std::string_view heading = kCSVOlderOrderHeadings[index];
    if (cell.size() != heading.size())
        return false;
    for (size_t i = 0; i < heading.size(); ++i) {
        // The older headings are stored in small letters, so here the cell is lowered, the reverse
        // of the preset title comparison.
        char c = cell[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != heading[i])
            return false;
    }
    return true;
}

// A heading row of the older order ("latitude,longitude,...,note" in any
// case) that names no column of the current format in its exact title: it
// heads a file of the older format, whose titles are the placemarks' names.
bool csvRowIsOlderOrderHeading(const std::vector<std::string>& row) {
    // One cell alone, such as "latitude", is too little to tell the older order by.
    if (row.size() < 2)
        return false;
    // The row has to be a beginning of the older order, cell by cell: "Latitude, Longitude"
    // passes, while "latitude,longitude,geometry" fails at index 2, where "altitude" is expected.
    for (size_t i = 0; i < row.size(); ++i)
        if (!csvCellIsOlderOrderHeading(KSString::stringByTrimmingCharactersInSet(
                                            row[i], KSCharacterSet::whitespaceCharacterSet()),
                                        i))
            return false;
    // This comparison is exact, unlike the one above: "LATITUDE,LONGITUDE" stays with the current
    // format, while "Latitude,Longitude" counts as the older order. The four columns are the ones
    // contentInfoWithFileAtPathEncoding recognises the current format by.
    for (const auto& cell : row)
        for (int64_t column : {TRCSVPresetColumnGUID, TRCSVPresetColumnLatitude,
                               TRCSVPresetColumnLongitude, TRCSVPresetColumnGeometry}) {
            if (cell == kCSVPresetTitles[column].en || cell == kCSVPresetTitles[column].zhHans)
                return false;
        }
    return true;
}

struct CSVTypeWord {
    const char* word;
    TRPropertyValueType valueType;
};

// Words are matched in exact case. The export writes "INT" and "NUMBER" for two value types each,
// and this table decides which of the two comes back on import.
constexpr CSVTypeWord kCSVTypeWords[] = {
    {"TEXT", TRPropertyValueTypeText},     {"INT", TRPropertyValueTypeInteger},
    {"NUMBER", TRPropertyValueTypeNumber}, {"BOOL", TRPropertyValueTypeBool},
    {"DATA", TRPropertyValueTypeAny},      {"DATE", TRPropertyValueTypeDate},
    {"TIME", TRPropertyValueTypeDateTime}, {"MEDIA", TRPropertyValueTypePhoto},
    {"FILE", TRPropertyValueTypeFile},
};

// Marks a property without a value, which differs from an empty cell: an empty cell still produces
// a relation, this marker produces none.
constexpr std::string_view kCSVNoValue = "[N/A]";

std::string csvLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Gives a null pointer for a code without a text of its own; the error is then built with an empty
// reason.
const char* csvReasonKeyOfCode(int64_t code) {
    switch (code) {
    case TRCSVImportErrorNoGeometry:
        return "Import_Error_CSV_No_GEOMETRY";
    case TRCSVImportErrorGeometryEmpty:
        return "Import_Error_CSV_GEOMETRY_Empty";
    case TRCSVImportErrorGeometryInvalid:
        return "Import_Error_CSV_GEOMETRY_Invalid";
    case TRCSVImportErrorGeometryInconsistent:
        return "Import_Error_CSV_GEOMETRY_Inconsistent";
    case TRCSVImportErrorLatitudeEmpty:
        return "Import_Error_CSV_LATITUDE_Empty";
    case TRCSVImportErrorLatitudeInvalid:
        return "Import_Error_CSV_LATITUDE_Invalid";
    case TRCSVImportErrorLongitudeEmpty:
        return "Import_Error_CSV_LONGITUDE_Empty";
    case TRCSVImportErrorLongitudeInvalid:
        return "Import_Error_CSV_LONGITUDE_Invalid";
    case TRCSVImportErrorNoItem:
        return "Import_Error_CSV_No_Item";
    default:
        return nullptr;
    }
}

// "[N/A]" after nothing but backslashes: the number of backslashes, or
// nothing for any other text.
std::optional<size_t> csvBackslashesBeforeNoValue(std::string_view text) {
    // The marker must end the text, so "[N/A] " with a trailing space is ordinary text.
    if (!text.ends_with(kCSVNoValue))
        return std::nullopt;
    // What precedes the five characters of the marker. Two backslashes before it give 2, the bare
    // marker gives 0, and "a[N/A]" leaves the loop with nothing because of the letter.
    size_t count = text.size() - kCSVNoValue.size();
    for (size_t i = 0; i < count; ++i)
        if (text[i] != '\\')
            return std::nullopt;
    return count;
}

// A property heading: prefixes, name and type word.
struct CSVPropertyHeading {
    // Set only by the "[CLASS]" prefix; a heading without a prefix counts as public.
    bool isClass = false;
    std::string name;
    // Stays text when the heading ends in no known type word.
    TRPropertyValueType valueType = TRPropertyValueTypeText;
};

// Splits a heading into its parts: "[CLASS]Depth:NUMBER" gives a class property "Depth" of number
// type. Update files pass false for withPrefixes, and a leading "[CLASS]" is then part of the
// name.
CSVPropertyHeading csvParsePropertyHeading(std::string text, bool withPrefixes) {
    CSVPropertyHeading heading;
    if (withPrefixes) {
        // Takes off one prefix at most. "[PUBLIC][CLASS]x" is thus a public property named
        // "[CLASS]x", which is how the export writes a public name that itself begins with a
        // prefix.
        if (text.starts_with("[PUBLIC]")) {
            text.erase(0, std::strlen("[PUBLIC]"));
        } else if (text.starts_with("[CLASS]")) {
            text.erase(0, std::strlen("[CLASS]"));
            heading.isClass = true;
        }
    }
    // Searches from the end, because names may hold colons: "Ratio 1:2:NUMBER" gives the name
    // "Ratio 1:2".
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        TRPropertyValueType valueType =
            TRCSVFileDAO::propertyValueTypeFromString(text.substr(colon + 1));
        // Zero means the text after the colon is no type word. "Ratio 1:2" then keeps its colon
        // and becomes the whole name of a text property.
        if (valueType != 0) {
            heading.name = text.substr(0, colon);
            heading.valueType = valueType;
            return heading;
        }
    }
    heading.name = std::move(text);
    return heading;
}

// A property is identified by name and value type together, so "[CLASS]Size:INT" and
// "[CLASS]Size:TEXT" are two properties and not a duplicate.
bool csvListHoldsProperty(const TRCSVFileDAO::HeadTypes& entries, const CSVPropertyHeading& h) {
    for (const auto& entry : entries)
        if (entry.isClassProperty && entry.property && entry.property->name() == h.name &&
            entry.property->valueType() == h.valueType)
            return true;
    return false;
}

// The list may come from the caller with properties already in it, and those count as duplicates
// too.
bool csvListHoldsPublic(const TRCSVFileDAO::PropertyList& list, const CSVPropertyHeading& h) {
    for (const auto& property : list)
        if (property && property->name() == h.name && property->valueType() == h.valueType)
            return true;
    return false;
}

} // namespace

// ---- Columns, type words, errors

KSError TRCSVFileDAO::importErrorWithCodeAtLineIndex(int64_t code, int64_t lineIndex) {
    const char* key = csvReasonKeyOfCode(code);
    std::string reason = key ? csvLocalized(key) : std::string();
    // These two codes carry no line number, and lineIndex is ignored for them.
    if (code != TRCSVImportErrorNoGeometry && code != TRCSVImportErrorNoItem) {
        std::string line = KSFormat(csvLocalized("Import_Error_Line_Number_Format"),
                                    static_cast<long>(lineIndex + 1));
        reason = KSFormat("%@, %@", line, reason);
    }
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainCSVImport, code, csvLocalized("Import_Error_Content"), reason);
}

KSError TRCSVNoItemError(const TRCSVSkippedRows& skipped) {
    // With skipped rows the reason tells about them instead of the general text. Domain and code
    // are the same in both cases, so a caller testing the code need not tell them apart.
    if (skipped.count() == 0)
        return TRCSVFileDAO::importErrorWithCodeAtLineIndex(TRCSVImportErrorNoItem, 0);
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainCSVImport, TRCSVImportErrorNoItem, csvLocalized("Import_Error_Content"),
        skipped.message());
}

const std::vector<int64_t>& TRCSVFileDAO::allPresetColumns() {
    static const auto* columns = [] {
        // Built once and never freed, so the returned reference stays valid until the process
        // ends, even while other static objects are being destroyed.
        auto* made = new std::vector<int64_t>;
        for (int64_t column = 0; column < kCSVPresetCount; ++column)
            made->push_back(column);
        return made;
    }();
    return *columns;
}

std::optional<std::map<std::string, std::string>>
TRCSVFileDAO::titlesOfPresetColumn(int64_t column) {
    // Column numbers run from 0 to kCSVPresetCount - 1; the check keeps any other number from
    // indexing past the table.
    if (column < 0 || column >= kCSVPresetCount)
        return std::nullopt;
    return std::map<std::string, std::string>{{"en", kCSVPresetTitles[column].en},
                                              {"zh-Hans", kCSVPresetTitles[column].zhHans}};
}

std::optional<std::string> TRCSVFileDAO::titleForExportOfPresetColumn(int64_t column) {
    if (column < 0 || column >= kCSVPresetCount)
        return std::nullopt;
    // Exports use the English title whatever the language of the app is; the import accepts both
    // languages.
    return kCSVPresetTitles[column].en;
}

bool TRCSVFileDAO::valuesContainsTitleOfPresetColumn(const std::vector<std::string>& values,
                                                     int64_t column) {
    if (column < 0 || column >= kCSVPresetCount)
        return false;
    // Cells are compared untrimmed, so " GUID" with a leading space is not taken for the title.
    for (const auto& value : values)
        if (csvCellIsTitleOfPresetColumn(value, column))
            return true;
    return false;
}

std::optional<std::string> TRCSVFileDAO::typeStringOfPropertyValueType(TRPropertyValueType type) {
    // The words must stay in step with kCSVTypeWords, which reads them back.
    switch (type) {
    // Both integer types share one word, and "INT" reads back as TRPropertyValueTypeInteger, so
    // the 32-bit type does not survive an export and import.
    case TRPropertyValueTypeInt32:
    case TRPropertyValueTypeInteger:
        return "INT";
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        return "NUMBER";
    case TRPropertyValueTypeAny:
        return "DATA";
    case TRPropertyValueTypeBool:
        return "BOOL";
    case TRPropertyValueTypeDate:
        return "DATE";
    case TRPropertyValueTypeDateTime:
        return "TIME";
    case TRPropertyValueTypePhoto:
        return "MEDIA";
    case TRPropertyValueTypeFile:
        return "FILE";
    case TRPropertyValueTypeScript:
        return "SCRIPT";
    // Types without a word: csvExportColumnsOfRootItems drops properties of these types, so they
    // get no column.
    case TRPropertyValueTypeUndefined:
    case 100:
    case 110:
    case 111:
    case 112:
    case 113:
        return std::nullopt;
    // A value type not listed above is exported as text rather than left out.
    default:
        return "TEXT";
    }
}

// Answers 0 for an unknown word, and "int" in small letters is unknown. csvParsePropertyHeading
// relies on 0 never being the type of a table entry.
TRPropertyValueType TRCSVFileDAO::propertyValueTypeFromString(const std::string& word) {
    for (const auto& entry : kCSVTypeWords)
        if (word == entry.word)
            return entry.valueType;
    return 0;
}

TRCSVFileDAO::HeadTypes
TRCSVFileDAO::getHeadTypesFromValuesPublicPropertiesAddTo(const std::vector<std::string>& values,
                                                          PropertyList* publicProperties) {
    // Holds one entry per heading in the same order, so entry i describes cell i of the rows
    // below. Blank and duplicate headings therefore get an entry too; dropping them would shift
    // the later columns.
    HeadTypes entries;
    entries.reserve(values.size());
    // The first heading that matches a preset column claims it. A second "NAME" finds the column
    // taken and is read as a property heading, which gives a public text property called "NAME".
    std::vector<bool> seen(kCSVPresetCount, false);
    PropertyList localPublic;
    // With a caller's list, new public properties are appended to it and those already there count
    // as known; without one, a local list still catches duplicates within the row.
    PropertyList& publicList = publicProperties ? *publicProperties : localPublic;
    for (const auto& value : values) {
        TRCSVHeadEntry entry;
        // The export's row number column has a blank heading and ends here, with neither a preset
        // column nor a property.
        if (KSString::isBlank(value)) {
            entries.push_back(entry);
            continue;
        }
        for (int64_t column = 0; column < kCSVPresetCount; ++column) {
            if (!seen[column] && csvCellIsTitleOfPresetColumn(value, column)) {
                seen[column] = true;
                entry.presetColumn = column;
                break;
            }
        }
        if (!entry.presetColumn) {
            CSVPropertyHeading heading = csvParsePropertyHeading(value, true);
            if (heading.isClass) {
                // A repeated class heading leaves the entry without a property, so only the first
                // such column is bound to one.
                if (!csvListHoldsProperty(entries, heading)) {
                    entry.property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                        0, TRItemPropertyTypeUserDefine, heading.valueType, heading.name);
                    entry.isClassProperty = true;
                }
            } else if (!csvListHoldsPublic(publicList, heading)) {
                entry.property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                    0, TRItemPropertyTypeUserDefine, heading.valueType, heading.name);
                // The entry and the list share the same property object.
                publicList.push_back(entry.property);
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

std::optional<TRCSVContentInfo>
TRCSVFileDAO::contentInfoWithFileAtPathEncoding(const std::string& path,
                                                KSStringEncoding encoding) {
    std::optional<std::vector<std::string>> row;
    bool read = KSFileEnumerateCSVRows(
        path, encoding, KSCSVSkipBlankRow,
        [&](int64_t, const std::vector<std::string>& values, KSError*) {
            // Keeps the first row that is not blank and stops the reader by returning false; the
            // rest of the file is not needed.
            row = values;
            return false;
        },
        nullptr, nullptr, nullptr);
    // The reader answers NO both for a file it cannot open and for the stop
    // above; only a row tells them apart.
    if (!read && !row && !KSFileExistAtPath(path))
        return std::nullopt;
    TRCSVContentInfo info;
    // A file that exists but gives no row yields the default info, which differs from the empty
    // result for a missing file.
    if (!row)
        return info;
    info.columns = *row;
    // One cell starting with "UPDATEKEY:", in exact case and at any position, makes the file an
    // update file.
    for (const auto& cell : *row)
        if (cell.starts_with("UPDATEKEY:"))
            info.isUpdate = true;
    // The column flags keep their defaults for an update file, as its headings are not tested
    // against the preset titles.
    if (info.isUpdate)
        return info;
    info.hasGUIDColumn = valuesContainsTitleOfPresetColumn(*row, TRCSVPresetColumnGUID);
    // Latitude and longitude count only as a pair; a row with just one of them does not show the
    // current format by it.
    info.hasLonAndLatColumn = valuesContainsTitleOfPresetColumn(*row, TRCSVPresetColumnLatitude) &&
                              valuesContainsTitleOfPresetColumn(*row, TRCSVPresetColumnLongitude);
    info.hasGeometryColumn = valuesContainsTitleOfPresetColumn(*row, TRCSVPresetColumnGeometry);
    info.isNewVersion = info.hasGUIDColumn || info.hasLonAndLatColumn || info.hasGeometryColumn;
    // "latitude,longitude,altitude" also matches the preset titles, since those ignore letter
    // case, so the row first looks like the current format. The older order is settled here, and
    // all four flags are cleared together to keep them consistent.
    if (info.isNewVersion && csvRowIsOlderOrderHeading(*row))
        info.isNewVersion = info.hasGUIDColumn = info.hasLonAndLatColumn = info.hasGeometryColumn =
            false;
    return info;
}

// ---- Cell values

// Parsed here and shared with the update file, whose headings have no
// prefixes.
std::pair<std::string, TRPropertyValueType> TRCSVParseUpdateHeading(const std::string& text) {
    CSVPropertyHeading heading = csvParsePropertyHeading(text, false);
    return {heading.name, heading.valueType};
}

// The text a cell stands for: "[N/A]" is no value, and one backslash less
// before it a literal.
std::optional<std::string> TRCSVUnescapedValue(const std::string& text) {
    // The bare marker gives no value, one backslash before it gives the literal "[N/A]", and two
    // give one backslash and the marker. Any other text comes back unchanged.
    auto backslashes = csvBackslashesBeforeNoValue(text);
    if (!backslashes)
        return text;
    if (*backslashes == 0)
        return std::nullopt;
    return text.substr(1);
}

std::string TRCSVEscapedValue(const std::string& text) {
    // Undoes nothing but prepares for TRCSVUnescapedValue: one backslash is added exactly where
    // that method takes one off, so a stored text "[N/A]" comes back as text and not as a missing
    // value.
    return csvBackslashesBeforeNoValue(text) ? "\\" + text : text;
}

bool TRCSVFileDAO::getPropertyRelationWithPropertyAndEscapedValueStringDaoError(
    std::shared_ptr<TRPropertyRelationItem>* relation,
    const std::shared_ptr<TRPropertyItem>& property, const std::string& text, TRUserDataDAO& dao,
    KSError* error) {
    *relation = nullptr;
    std::optional<std::string> value = TRCSVUnescapedValue(text);
    // No value is not an error: the method returns true and leaves the relation null. A caller has
    // to test both the result and the relation.
    if (!value || !property)
        return true;
    TRPropertyValueType valueType = property->valueType();
    if (valueType == TRPropertyValueTypeFile) {
        DTValue fileValue;
        // An empty cell or a file that is not allowed leaves fileValue unset. The relation is
        // still made with that unset value and the method succeeds, so one bad reference does not
        // fail the import.
        if (auto path = value->empty() ? std::nullopt : allowedFileOfCell(*value)) {
            uint64_t fileID = 0;
            // The false argument keeps the source file, which belongs to the user. Only a failure
            // to store an allowed file makes the method return false.
            if (!dao.addFileWithPathDeleteSourceOnProgressFileIDToQuit(*path, false, {}, &fileID,
                                                                       nullptr, error))
                return false;
            fileValue = TRPropertyRelationItem::valueOfFileID(fileID);
        }
        *relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, &fileValue);
        return true;
    }
    if (valueType == TRPropertyValueTypePhoto) {
        DTValue imageValue;
        if (auto path = value->empty() ? std::nullopt : allowedImageOfCell(*value)) {
            auto image = std::make_shared<TRUserImage>(TRUserImageTypeMediaProperty);
            // For "photos/A.JPG" the type becomes "jpg" and the href below "files/A.JPG"; the
            // folder named in the cell is not kept.
            image->setOriginalFileType(KSString::lowercaseString(KSString::pathExtension(*path)));
            image->setHref("files/" + KSString::lastPathComponent(*path));
            if (!dao.addUserImageWithFilePathDeleteSourceOnProgressQuit(image, *path, false, {},
                                                                        nullptr, error))
                return false;
            // The ID is read only after the DAO has accepted the image.
            imageValue = TRPropertyRelationItem::valueOfImageID(image->imageID());
        }
        *relation = TRPropertyRelationItem::relationWithPropertyAndValue(property, &imageValue);
        return true;
    }
    *relation = TRPropertyRelationItem::relationWithPropertyAndFormattedString(property, *value);
    return true;
}

std::string TRCSVFileDAO::componentForExportingPropertyWithPropertyRelations(
    const std::shared_ptr<TRPropertyItem>& property, const RelationList& relations,
    TRUserDataDAO& dao) {
    if (!property)
        return std::string(kCSVNoValue);
    std::shared_ptr<TRPropertyRelationItem> relation;
    // Takes the first relation with the property's ID; later ones with the same ID are ignored.
    for (const auto& candidate : relations) {
        if (candidate && candidate->property() &&
            candidate->property()->propertyID() == property->propertyID()) {
            relation = candidate;
            break;
        }
    }
    if (!relation)
        return std::string(kCSVNoValue);
    TRPropertyValueType valueType = property->valueType();
    if (valueType == TRPropertyValueTypeFile) {
        uint64_t fileID = relation->fileIDValue();
        // A relation without a file gives an empty cell, not "[N/A]", which is kept for a missing
        // relation or a null value.
        return fileID == 0 ? std::string() : dao.nameWithExtensionOfFileID(fileID).value_or("");
    }
    if (valueType == TRPropertyValueTypePhoto) {
        uint64_t imageID = relation->imageIDValue();
        // The cell holds the internal base name made from the image ID. An extension is added only
        // when the DAO knows the file type.
        auto base = imageID == 0 ? std::nullopt : TRImageFileInternalBaseName(imageID);
        if (!base)
            return std::string();
        auto type = dao.imagePresentFileTypeOfID(imageID);
        return type && !type->empty() ? *base + "." + *type : *base;
    }
    if (relation->hasNullValue())
        return std::string(kCSVNoValue);
    std::string text;
    // A script's text is computed at export from the item's other relations, which is why the
    // whole list is passed and not just the relation found.
    if (valueType == TRPropertyValueTypeScript)
        text = TREvaluateScriptPropertyValue(relations, property->name());
    else
        text = relation->formattedPropertyValueForExporting().value_or("");
    // Only free text needs escaping; the markers returned above must stay bare to be read as no
    // value.
    return TRCSVEscapedValue(text);
}

// ---- Files named by cells

std::string TRCSVFileDAO::folderPath() const {
    // Falls back to the current directory, both without a file path and for a bare name such as
    // "a.csv", whose parent path is empty.
    if (!m_filePath)
        return ".";
    std::string folder = std::filesystem::path(*m_filePath).parent_path().string();
    return folder.empty() ? "." : folder;
}

const TRKMLPathPolicy& TRCSVFileDAO::pathPolicy() const {
    // Made at the first cell that names a file and kept for later ones, with the folder as it was
    // at that moment.
    if (!m_pathPolicy)
        m_pathPolicy = std::make_shared<TRKMLPathPolicy>(folderPath());
    return *m_pathPolicy;
}

std::optional<std::string> TRCSVFileDAO::allowedFileOfCell(const std::string& cell) const {
    if (cell.empty())
        return std::nullopt;
    // References are resolved against the folder of the CSV file, and the policy decides whether
    // the result may be used. A refused one is logged and gives no path.
    auto path = pathPolicy().regularFileOfHrefInFolder(cell, folderPath());
    if (!path)
        KSLog("CSV file reference not taken: [%@]", cell);
    return path;
}

std::optional<std::string> TRCSVFileDAO::allowedImageOfCell(const std::string& cell) const {
    auto path = allowedFileOfCell(cell);
    // The image test runs only on a path the policy has already allowed, so a refused file is not
    // examined.
    if (path && !TRKMLPathPolicy::isImageFileAtPath(*path)) {
        KSLog("CSV photo is no image: [%@]", cell);
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> TRCSVFileDAO::allowedMediaOfCell(const std::string& cell) const {
    auto path = allowedFileOfCell(cell);
    // Either kind is enough here, whereas photo properties accept images only.
    if (path && !TRKMLPathPolicy::isImageFileAtPath(*path) && !TRCSVIsVideoFileAtPath(*path)) {
        KSLog("CSV media is neither image nor video: [%@]", cell);
        return std::nullopt;
    }
    return path;
}

bool TRCSVIsVideoFileAtPath(const std::string& path) {
    // The extension and the leading bytes both have to fit; a text file renamed to a video
    // extension is refused below.
    if (!KSString::isVideoFileExtension(KSString::pathExtension(path)))
        return false;
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    // A file shorter than 12 bytes fails the read and is not taken for a video.
    if (!in.read(head, sizeof head))
        return false;
    // Compares a given number of bytes, since one of the patterns starts with zero bytes and would
    // look empty to a string comparison.
    auto at = [&](size_t offset, const char* bytes, size_t length) {
        return std::memcmp(head + offset, bytes, length) == 0;
    };
    // The words tested at offset 4 follow a four-byte size field. In an AVI file such a field lies
    // between "RIFF" and "AVI ", which is why the second word is tested at offset 8.
    return at(4, "ftyp", 4) || at(4, "moov", 4) || at(4, "mdat", 4) || at(4, "wide", 4) ||
           at(4, "free", 4) || (at(0, "RIFF", 4) && at(8, "AVI ", 4)) ||
           at(0, "\x1A\x45\xDF\xA3", 4) || at(0, "\x00\x00\x01\xBA", 4);
}

std::string TRCSVTitleOfFileAtPath(const std::string& path) {
    std::string name = KSString::lastPathComponent(path);
    std::string extension = KSString::pathExtension(name);
    // Cuts the extension and its dot only when something remains: "trip.csv" gives "trip", while
    // ".csv" stays whole.
    if (!extension.empty() && name.size() > extension.size() + 1)
        name.resize(name.size() - extension.size() - 1);
    return name;
}

std::optional<int64_t> TRCSVFirstUndecodableLineOfFile(const std::string& path,
                                                       KSStringEncoding encoding,
                                                       const KSQuitFlag* quit) {
    // An encoding of 0 means UTF-8, and setting it first lets the byte-order mark test below apply
    // as well.
    if (encoding == 0)
        encoding = KSUTF8StringEncoding;
    std::optional<int64_t> found;
    KSFileEnumerateLines(
        path,
        [&](int64_t lineIndex, std::string_view line, KSError*) {
            // As the row reader decodes: line by line, the first line without
            // a UTF-8 byte-order mark.
            if (lineIndex == 0 && encoding == KSUTF8StringEncoding &&
                line.starts_with("\xEF\xBB\xBF"))
                line.remove_prefix(3);
            // Returning true goes on to the next line; an empty line has nothing to decode.
            if (line.empty() || KSString::stringWithBytesEncoding(line, encoding))
                return true;
            // The index starts at 0, as importErrorWithCodeAtLineIndex expects.
            found = lineIndex;
            return false;
        },
        nullptr, quit, nullptr);
    return found;
}

TRCSVStatementsScope::TRCSVStatementsScope(KSSqliteDatabase& db)
    : db_(db), cache_(std::make_unique<TRImportPageCache>(db)),
      kept_(std::make_unique<TRKeptStatementsScope>(db)) {}

TRCSVStatementsScope::~TRCSVStatementsScope() {
    // Ended by hand because members are destroyed only after the destructor body, which would be
    // after the statements are cleared. The page cache is still alive during the clearing.
    kept_.reset();
    db_.clearCachedStatements();
}
