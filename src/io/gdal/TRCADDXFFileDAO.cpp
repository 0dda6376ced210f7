// DXF traits, driver options, text measuring and the listing of a drawing
// by its drawing layers.

#include "io/gdal/TRCADDXFFileDAO.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "foundation/log/KSFileLog.h"
#include "io/export/TRExportOptions.h"
#include "io/gdal/TRCADDXFEntityData.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "platform/Bundle.h"
#include "platform/graphics/Text.h"

namespace {

// The font size at which the constructor measures the height of one line.
constexpr double kCADDXFMeasuredFontSize = 15;

// Creates the dictionary when none is given, otherwise adds to the one passed in and returns it.
// The key is written for false too, so the driver gets an explicit NO.
TRGDALOptionsRef cadDXFYesNoOption(TRGDALOptionsRef options, const char* name, bool value) {
    if (!options)
        options = TRGDALOptions::dictionary();
    options->setObjectForKey(std::string(value ? "YES" : "NO"), name);
    return options;
}

// Compares whole parts between colons, not substrings: "AcDbEntity:AcDbText" matches, while
// "AcDbTextStyle" alone does not. The last part is tested before the loop gives up.
bool cadDXFSubClassesHoldText(const char* subClasses) {
    if (!subClasses)
        return false;
    std::string_view rest(subClasses);
    while (true) {
        size_t colon = rest.find(':');
        std::string_view part = rest.substr(0, colon);
        if (part == "AcDbText" || part == "AcDbMText")
            return true;
        if (colon == std::string_view::npos)
            return false;
        rest.remove_prefix(colon + 1);
    }
}

// A listed layer and what it gathers while the entities are read.
struct CADDXFListedLayer {
    std::shared_ptr<TRGDALLayer> layer;
    // Both lists keep the order in which names were first met, which becomes the order of the
    // layer's fields.
    std::vector<std::string> propertyNames;
    std::vector<std::string> blockFields;
};

void cadDXFAddUnique(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

// ---- Traits ----

const TRCADDXFFormat& TRCADDXFFormat::shared() {
    // Created on first use and never deleted, so the reference stays valid even while other
    // statics are destroyed at exit.
    static const auto* format = new TRCADDXFFormat;
    return *format;
}

TRGDALOptionsRef TRCADDXFFormat::openOptionsWithOptions(const platform::Dictionary& options) const {
    return cadDXFYesNoOption(nullptr, "ESCAPE_XDATA_UNICODE",
                             KSDictionary::importCADCustomPropertiesUnicodeEscape(options));
}

TRGDALOptionsRef
TRCADDXFFormat::datasetCreationOptionsWithOptions(const platform::Dictionary& options) const {
    auto creation = TRGDALOptions::dictionary();
    // One reference file serves as both header and trailer; without it neither key is set.
    std::string reference = KSDictionary::exportCADReferenceFileURL(options).value_or("");
    if (!reference.empty()) {
        creation->setObjectForKey(reference, "HEADER");
        creation->setObjectForKey(reference, "TRAILER");
    }
    return cadDXFYesNoOption(creation, "ESCAPE_XDATA_UNICODE",
                             KSDictionary::exportCADCustomPropertiesUnicodeEscape(options));
}

TRGDALOptionsRef
TRCADDXFFormat::layerCreationOptionsWithOptions(const platform::Dictionary&) const {
    return nullptr;
}

TRPropertyValueType
TRCADDXFFormat::propertyValueTypeOfFieldTypeWithFieldName(int fieldType,
                                                          const std::string& fieldName) const {
    // A list of reals is presented as a number here instead of going through the base class's
    // mapping. A field of this name with another type falls back to text.
    if (fieldName == "BlockScale") {
        if (!KSExpect(fieldType == OFTRealList))
            return TRPropertyValueTypeText;
        return TRPropertyValueTypeNumber;
    }
    return TRGDALFormat::propertyValueTypeOfFieldTypeWithFieldName(fieldType, fieldName);
}

// ---- The reader and writer ----

TRCADDXFFileDAO::TRCADDXFFileDAO(std::string filePath)
    : TRGDALFormatDAO(std::move(filePath)),
      m_singleLineTextHeight(singleLineTextHeightWithFontSize(kCADDXFMeasuredFontSize)) {}

platform::Size TRCADDXFFileDAO::sizeOfTextWithFontSize(const std::string& text, double fontSize) {
    platform::TextAttributes attributes;
    attributes.font = platform::Font::systemFont(fontSize);
    attributes.lineBreak = platform::LineBreakMode::WordWrap;
    attributes.alignment = platform::TextAlignment::Left;
    // A zero size is no limit.
    return platform::measureText(text, attributes, platform::Size{});
}

double TRCADDXFFileDAO::singleLineTextHeightWithFontSize(double fontSize) {
    return sizeOfTextWithFontSize("A", fontSize).height;
}

// Splits texts from other points: a point whose SubClasses field names a text class is reported as
// text. An entity without geometry is of unknown type, and its subclasses are not looked at.
TRGDALLayerGeometryType TRCADDXFFileDAO::layerGeometryTypeOfEntity(void* feature) {
    auto* handle = static_cast<OGRFeatureH>(feature);
    OGRGeometryH geometry = OGR_F_GetGeometryRef(handle);
    if (!geometry)
        return TRGDALLayerGeometryTypeUnknown;
    TRGDALLayerGeometryType type = layerGeometryTypeOfGeometryType(OGR_G_GetGeometryType(geometry));
    if (type == TRGDALLayerGeometryTypePoint) {
        int index = OGR_F_GetFieldIndex(handle, "SubClasses");
        if (index >= 0 && OGR_F_IsFieldSetAndNotNull(handle, index) &&
            cadDXFSubClassesHoldText(OGR_F_GetFieldAsString(handle, index)))
            return TRGDALLayerGeometryTypeText;
    }
    return type;
}

std::optional<std::vector<std::shared_ptr<TRGDALLayer>>>
TRCADDXFFileDAO::layersFromDatasetWithOptions(const TRGDALDatasetRef& dataset,
                                              const platform::Dictionary& options) const {
    // No dataset gives nullopt, whereas a dataset without an "entities" layer gives an empty list,
    // so callers can tell the two apart.
    if (!dataset)
        return std::nullopt;
    auto handle = static_cast<GDALDatasetH>(dataset.get());
    OGRLayerH entities = GDALDatasetGetLayerByName(handle, "entities");
    std::vector<std::shared_ptr<TRGDALLayer>> result;
    if (!entities)
        return result;
    std::string format = KSDictionary::importCADCustomPropertiesFormat(options).value_or("");
    // Stays unset without a format, and then no property names are collected from the extended
    // data.
    std::optional<std::regex> namePattern;
    if (!format.empty())
        namePattern = TRCADDXFNameRegexFromFormat(format);
    // Built once ahead of the loop because its constructor reads through the drawing; inside the
    // loop it only does lookups.
    TRCADDXFEntityData extendedData(handle, filePath(), options);

    std::vector<CADDXFListedLayer> listed;
    // Maps a name and geometry type to an index in the list, so a drawing layer "A" holding both
    // points and texts is listed twice. Indexes stay valid when the vector grows, as pointers
    // would not, and the list keeps the order of first appearance that the map's sorting would
    // lose.
    std::map<std::pair<std::string, TRGDALLayerGeometryType>, size_t> byKey;
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(entities);
    int layerIndex = OGR_FD_GetFieldIndex(defn, "Layer");
    OGR_L_ResetReading(entities);
    // Each feature handed out here belongs to this loop and must be destroyed at its end; a new
    // early exit or continue would have to do the same.
    while (OGRFeatureH feature = OGR_L_GetNextFeature(entities)) {
        std::string name;
        if (layerIndex >= 0 && OGR_F_IsFieldSetAndNotNull(feature, layerIndex))
            name = OGR_F_GetFieldAsString(feature, layerIndex);
        TRGDALLayerGeometryType type = layerGeometryTypeOfEntity(feature);
        auto key = std::make_pair(name, type);
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            auto layer = TRGDALLayer::initWithNameGeometryTypeFeatureCount(name, type, 0);
            layer->setCanHaveCRS(false);
            found = byKey.emplace(key, listed.size()).first;
            listed.push_back(CADDXFListedLayer{layer, {}, {}});
        }
        // Taken only after a possible push_back, which could move the entries and leave an earlier
        // reference dangling.
        CADDXFListedLayer& entry = listed[found->second];
        entry.layer->setFeatureCount(entry.layer->featureCount() + 1);
        if (namePattern) {
            // A text gives at most one name, its first capture; texts that do not match or capture
            // nothing are passed over.
            for (const auto& text : extendedData.propertyTextsOfFeature(feature))
                if (auto propertyName = TRCADDXFFirstCapture(text, *namePattern);
                    propertyName && !propertyName->empty())
                    cadDXFAddUnique(entry.propertyNames, *propertyName);
        }
        // Text entities have their own type by now, so they get no block fields. The test is on
        // the layer definition, not the feature's values, so a plain point brings these fields in
        // as well.
        if (type == TRGDALLayerGeometryTypePoint)
            for (const char* field : {"BlockName", "BlockScale", "BlockAngle"})
                if (OGR_FD_GetFieldIndex(defn, field) >= 0)
                    cadDXFAddUnique(entry.blockFields, field);
        OGR_F_Destroy(feature);
    }
    // Leaves the layer's cursor at the start again, so a later read of the same dataset does not
    // begin at the end.
    OGR_L_ResetReading(entities);

    for (auto& entry : listed) {
        // Entities without a layer name were grouped under the empty string; the localized name is
        // put in only now, after grouping, and so does not affect the keys.
        if (entry.layer->name().empty())
            entry.layer->setName(
                platform::Bundle::main()->localizedStringForKeyValueTable("Other", std::nullopt));
        // Filled in place through the reference: names from the extended data first, with their
        // value type left undefined, then the block fields.
        auto& fields = entry.layer->fields();
        for (const auto& name : entry.propertyNames)
            fields.push_back(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeUndefined, name));
        for (const auto& name : entry.blockFields)
            fields.push_back(TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
                0, TRItemPropertyTypeUserDefine,
                name == "BlockName" ? TRPropertyValueTypeText : TRPropertyValueTypeNumber, name));
        result.push_back(entry.layer);
    }
    return result;
}
