/*
 * Supplies the per-format choices for GDAL: which options a dataset is opened or created with, and
 * which property type a field becomes. A format starts from the base answers and overrides only
 * where it differs. The options are built as ordered dictionaries from the user's import or export
 * settings, and TRGDALOptionList then turns them into the C string list GDAL takes. A setting
 * outside the known range adds no option, which leaves the choice to the driver.
 */
#include "io/gdal/TRGDALFormat.h"

#include "io/export/TRExportOptions.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Bundle.h"

namespace {

std::string gdalFormatLocalized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

} // namespace

// ---- Base traits ----

TRGDALOptionsRef TRGDALFormat::openOptionsWithOptions(const platform::Dictionary&) const {
    // Null stands for no options; TRGDALOptionList accepts it and hands GDAL a null list.
    return nullptr;
}

TRGDALOptionsRef TRGDALFormat::datasetCreationOptionsWithOptions(const platform::Dictionary&) const {
    return nullptr;
}

TRGDALOptionsRef TRGDALFormat::layerCreationOptionsWithOptions(const platform::Dictionary&) const {
    return nullptr;
}

// The cases are the numbers of GDAL's OGRFieldType. A plain time has no type of its own here and
// is read as a date with time, and binary fields come out as undefined.
TRPropertyValueType
TRGDALFormat::propertyValueTypeOfFieldTypeWithFieldName(int fieldType, const std::string&) const {
    switch (fieldType) {
    case 0:  // integer
    case 12: // 64-bit integer
        return TRPropertyValueTypeInteger;
    case 1:  // integer list
    case 13: // 64-bit integer list
        return 111;
    case 2: // real
        return TRPropertyValueTypeNumber;
    case 3: // real list
        return 113;
    case 4: // string
    case 6: // wide string
        return TRPropertyValueTypeText;
    case 5: // string list
    case 7: // wide string list
        return 110;
    case 8: // binary
        return TRPropertyValueTypeUndefined;
    case 9: // date
        return TRPropertyValueTypeDate;
    case 10: // time
    case 11: // date and time
        return TRPropertyValueTypeDateTime;
    default:
        // A number outside 0-13 is treated as an integer field rather than refused.
        return TRPropertyValueTypeInteger;
    }
}

const TRGDALFormat& TRGDALFormat::base() {
    // Made on first use and never deleted, so the reference stays valid even while other static
    // objects are destroyed at exit. The other shared formats are held the same way.
    static const auto* format = new TRGDALFormat;
    return *format;
}

// ---- Option lists ----

TRGDALOptionList::TRGDALOptionList(const TRGDALOptionsRef& options) {
    if (options) {
        for (const auto& pair : options->allKeyValuePairs()) {
            if (pair->key().empty())
                continue;
            // A pair of FORMAT and GML3 becomes "FORMAT=GML3".
            texts_.push_back(pair->key() + "=" + pair->value().value_or(""));
        }
    }
    // Pointers are taken only after the last text is in place: a push_back that grows texts_ moves
    // the strings, and pointers to short ones would then dangle.
    for (auto& text : texts_)
        pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

char** TRGDALOptionList::papszOptions() {
    // pointers_ holds at least the closing null, so emptiness is judged by the texts.
    return texts_.empty() ? nullptr : pointers_.data();
}

// ---- GeoJSON ----

const TRGeoJSONFormat& TRGeoJSONFormat::shared() {
    static const auto* format = new TRGeoJSONFormat;
    return *format;
}

// ---- GML ----

const TRGMLFormat& TRGMLFormat::shared() {
    static const auto* format = new TRGMLFormat;
    return *format;
}

TRGDALOptionsRef TRGMLFormat::openOptionsWithOptions(const platform::Dictionary& options) const {
    auto open = TRGDALOptions::dictionary();
    // Mode 2 gives SWAP_COORDINATES=AUTO; a mode above 2 adds no entry, and the dictionary
    // returned is then empty but not null.
    if (auto value = valueOfSwapCoordinatesMode(KSDictionary::gmlSwapCoordinatesMode(options)))
        open->setObjectForKey(*value, "SWAP_COORDINATES");
    return open;
}

TRGDALOptionsRef
TRGMLFormat::datasetCreationOptionsWithOptions(const platform::Dictionary& options) const {
    auto creation = TRGDALOptions::dictionary();
    // Type 3 gives FORMAT=GML3.2. Type 0 has a title but no value, so nothing is set and the
    // driver writes its default format.
    if (auto value = valueOfFormatType(KSDictionary::exportGMLFormatType(options)))
        creation->setObjectForKey(*value, "FORMAT");
    return creation;
}

std::optional<std::string> TRGMLFormat::titleOfSwapCoordinatesMode(uint16_t mode) {
    switch (mode) {
    case 0:
        return gdalFormatLocalized("No");
    case 1:
        return gdalFormatLocalized("Yes");
    case 2:
        return gdalFormatLocalized("Auto");
    default:
        return std::nullopt;
    }
}

std::optional<std::string> TRGMLFormat::valueOfSwapCoordinatesMode(uint16_t mode) {
    switch (mode) {
    case 0:
        return "NO";
    case 1:
        return "YES";
    case 2:
        return "AUTO";
    default:
        return std::nullopt;
    }
}

std::optional<std::string> TRGMLFormat::titleOfFormatType(uint16_t type) {
    switch (type) {
    case 0:
        return gdalFormatLocalized("GML_File_Format_GML2");
    case 1:
        return gdalFormatLocalized("GML_File_Format_GML3");
    case 2:
        return gdalFormatLocalized("GML_File_Format_GML3_Deegree");
    case 3:
        return gdalFormatLocalized("GML_File_Format_GML3_2");
    default:
        return std::nullopt;
    }
}

// The numbers must stay in step with titleOfFormatType, since the user picks by title and GDAL
// gets the value of the same number.
std::optional<std::string> TRGMLFormat::valueOfFormatType(uint16_t type) {
    switch (type) {
    case 1:
        return "GML3";
    case 2:
        return "GML3Deegree";
    case 3:
        return "GML3.2";
    default:
        return std::nullopt;
    }
}

// ---- Shapefile ----

const TRShapeFileFormat& TRShapeFileFormat::shared() {
    static const auto* format = new TRShapeFileFormat;
    return *format;
}

TRGDALOptionsRef
TRShapeFileFormat::openOptionsWithOptions(const platform::Dictionary& options) const {
    // With an encoding chosen the driver hands the bytes over unconverted
    // and the reader decodes them; without, the driver converts by its own
    // rules (the .cpg file, the code page byte).
    if (KSDictionary::rawTextFileEncoding(options) == 0)
        return nullptr;
    auto open = TRGDALOptions::dictionary();
    open->setObjectForKey(std::string(), "ENCODING");
    return open;
}

TRGDALOptionsRef
TRShapeFileFormat::layerCreationOptionsWithOptions(const platform::Dictionary&) const {
    auto creation = TRGDALOptions::dictionary();
    creation->setObjectForKey(std::string("UTF-8"), "ENCODING");
    // RESIZE lets the driver shrink the columns to their contents: a text column created 254 wide
    // whose longest text takes 20 bytes ends up 20 wide.
    creation->setObjectForKey(std::string("YES"), "RESIZE");
    return creation;
}

// ---- MapInfo and DWG ----

const TRMapInfoFormat& TRMapInfoFormat::shared() {
    static const auto* format = new TRMapInfoFormat;
    return *format;
}

const TRCADDWGFormat& TRCADDWGFormat::shared() {
    static const auto* format = new TRCADDWGFormat;
    return *format;
}
