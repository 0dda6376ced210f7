// Fields of a GIS export: system fields and custom properties as OGR
// fields, and the values an item writes into them.

#include "io/gdal/TRGDALDAOExportFields.h"

#include <cmath>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/values/DTValue.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportText.h"
#include "io/gdal/TRGDALFormat.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRMapItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// These numbers are the keys under which the options hold each field's name and the keys of the
// column index, so renumbering them would attach names to the wrong fields. The last one is also
// the upper bound used when the options are read, so a field added after it needs that check
// changed.
enum : uint8_t {
    kExportFieldGUID = 0,
    kExportFieldTitle = 1,
    kExportFieldNotes = 2,
    kExportFieldScale = 3,
    kExportFieldIconRotate = 4,
    kExportFieldLabelExpression = 5,
    kExportFieldLabelText = 6,
    kExportFieldLinkFrom = 7,
    kExportFieldLinkTo = 8,
    kExportFieldReferTo = 9,
};

// Link kinds passed to the store: the first feeds the link-from and link-to columns, the second
// the refer-to column.
constexpr uint32_t kExportLinkTypePhysical = 1;
constexpr uint32_t kExportLinkTypeReference = 2;

// Turns the format's text limit into an OGR width, where 0 means no set width. A limit of 254
// stays 254, while 0 or a negative number becomes 0.
int exportFieldWidth(const TRGDALFormat& format) {
    int64_t width = format.stringFieldMaxLength();
    return width < 1 ? 0 : static_cast<int>(width);
}

// The OGR type and width of a system field, or false when the field is not
// written for the geometry (layer) or item type (own definition).
struct ExportFieldShape {
    OGRFieldType type = OFTString;
    int width = 0;
};

// Decides a system field's column for a whole layer. The column is shared by all items of the
// layer, so the choice rests on the layer's geometry type and not on any single item. A false
// result means that the layer gets no such column.
bool exportFieldShapeOnLayer(uint8_t field, uint32_t layerGeometryType, int width,
                             ExportFieldShape& shape) {
    bool pointLike = layerGeometryType == 0 || layerGeometryType == 1;
    switch (field) {
    case kExportFieldScale:
    case kExportFieldIconRotate:
        // Scale and rotation are numbers where the geometry type is 0 or 1. Other layers still get
        // the columns, but as text.
        shape = pointLike ? ExportFieldShape{OFTReal, 0} : ExportFieldShape{OFTString, width};
        return true;
    case kExportFieldLinkFrom:
    case kExportFieldLinkTo:
        shape = {OFTString, 36};
        return true;
    case kExportFieldReferTo:
        // Passes for types 0 and 4 alone. Type 1 counts as point-like but isn't 0, so it is turned
        // down, as are types such as 2 and 3 that are neither point-like nor 4.
        if (pointLike ? layerGeometryType != 0 : layerGeometryType != 4)
            return false;
        shape = {OFTString, 36};
        return true;
    default:
        shape = {OFTString, width};
        return true;
    }
}

// The counterpart for a definition that belongs to one feature. The item's type is known here, so
// columns that can't apply are left out altogether: scale and rotation exist only for placemarks,
// and refer-to only for text overlays.
bool exportFieldShapeOnDefn(uint8_t field, uint32_t itemType, int width, ExportFieldShape& shape) {
    switch (field) {
    case kExportFieldScale:
    case kExportFieldIconRotate:
        if (itemType != TRItemTypePlacemark)
            return false;
        shape = {OFTReal, 0};
        return true;
    case kExportFieldLinkFrom:
    case kExportFieldLinkTo:
        shape = {OFTString, 36};
        return true;
    case kExportFieldReferTo:
        if (itemType != TRItemTypeTextOverlay)
            return false;
        shape = {OFTString, 36};
        return true;
    default:
        shape = {OFTString, width};
        return true;
    }
}

// Has to agree with exportFieldsSetPropertyValue, which picks the OGR setter from the same value
// types. A type given a numeric column here needs a numeric setter there. Types not listed, photos
// and files among them, are written as text.
OGRFieldType exportFieldTypeOfValueType(TRPropertyValueType valueType) {
    switch (valueType) {
    case TRPropertyValueTypeInt32:
        return OFTInteger;
    case TRPropertyValueTypeInteger:
        // 64 bits: a 32-bit field would cut values beyond 2^31.
        return OFTInteger64;
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        return OFTReal;
    default:
        return OFTString;
    }
}

// Calls `add` for each system field to be written, with its name.
template <typename Add>
void exportFieldsEachSystemField(const platform::Dictionary& options, const Add& add) {
    auto fields = KSDictionary::systemFieldsNeedExport(options);
    if (!fields)
        return;
    for (uint8_t field : *fields) {
        // A number beyond the known fields is ignored, so an unfamiliar entry in the options can't
        // create a column that nothing fills.
        if (field > kExportFieldReferTo)
            continue;
        // A field without a usable name is dropped silently, since a column can't be created
        // without one.
        auto name = KSDictionary::attributeNameOfSystemField(options, field);
        if (!name || name->empty())
            continue;
        if (!add(field, *name))
            return;
    }
}

// Puts a comma between entries and none at the ends: "a" and "b" give "a,b", and an empty list
// gives empty text.
std::string exportFieldsJoined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const auto& text : texts)
        joined += (joined.empty() ? "" : ",") + text;
    return joined;
}

// No text leaves the field unset, which is different from setting it to an empty string. Bytes
// that aren't valid UTF-8 are replaced first, since OGR expects its strings in UTF-8.
void exportFieldsSetText(OGRFeatureH feature, int index, const std::optional<std::string>& text) {
    if (text)
        OGR_F_SetFieldString(feature, index, TRExportTextWithInvalidUTF8Replaced(*text).c_str());
}

// Fetches the text of one system field for one item, partly from the item and partly from the
// store. No value means that the column stays unset for this item. Scale and rotation would fall
// to the default branch, but setFieldsForFeature writes them as numbers and never asks for them
// here.
std::optional<std::string> exportFieldsSystemText(uint8_t field, const TRItem& item,
                                                  TRUserDataDAO& dao) {
    uint64_t itemID = item.itemID();
    switch (field) {
    case kExportFieldGUID:
        return dao.itemGUIDOfID(itemID);
    case kExportFieldTitle:
        return item.title();
    case kExportFieldNotes:
        return dao.noteOfItemID(itemID);
    case kExportFieldLabelExpression:
        return dao.labelTextOfItemID(itemID);
    case kExportFieldLabelText:
        // A label as drawn on the map exists only for map items. Any other item leaves the column
        // unset.
        if (!dynamic_cast<const TRMapItem*>(&item))
            return std::nullopt;
        return TRTextLabelExpressionManager::sharedManager()->onMapLabelForItemUseCache(item,
                                                                                        false);
    case kExportFieldLinkFrom:
    case kExportFieldLinkTo: {
        std::vector<std::string> from, to;
        // One call returns both directions, and the requested field picks its side. An item
        // exported with both columns therefore runs this query twice.
        dao.getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(kExportLinkTypePhysical, itemID,
                                                                 &from, &to);
        const auto& guids = field == kExportFieldLinkFrom ? from : to;
        if (guids.empty())
            return std::nullopt;
        return exportFieldsJoined(guids);
    }
    case kExportFieldReferTo: {
        if (!dynamic_cast<const TRUserTextOverlay*>(&item))
            return std::nullopt;
        std::vector<std::string> from, to;
        dao.getLinksWithTypeOfItemIDFromItemGUIDsToToItemGUIDsTo(kExportLinkTypeReference, itemID,
                                                                 &from, &to);
        // Only the outgoing side is used: the column names the items this overlay refers to, not
        // those that refer to it.
        if (to.empty())
            return std::nullopt;
        return exportFieldsJoined(to);
    }
    default:
        return std::nullopt;
    }
}

// The caller must have checked that the relation has a property and that its value isn't null,
// because neither is tested here. Each type uses the setter that matches the column chosen by
// exportFieldTypeOfValueType.
void exportFieldsSetPropertyValue(OGRFeatureH feature, int index,
                                  const TRPropertyRelationItem& relation, TRUserDataDAO& dao) {
    const DTValue& value = relation.value();
    switch (relation.property()->valueType()) {
    case TRPropertyValueTypeText:
        exportFieldsSetText(feature, index, value.stringValue());
        return;
    case TRPropertyValueTypeInt32:
        OGR_F_SetFieldInteger(feature, index, value.int32ValueWithDefaultValue(0));
        return;
    case TRPropertyValueTypeDouble:
    case TRPropertyValueTypeNumber:
        OGR_F_SetFieldDouble(feature, index, value.numberValueWithDefaultValue(0));
        return;
    case TRPropertyValueTypeInteger:
        OGR_F_SetFieldInteger64(feature, index, value.int64ValueWithDefaultValue(0));
        return;
    case TRPropertyValueTypePhoto: {
        uint64_t imageID = TRPropertyRelationItem::imageIDFromValue(&value);
        // An id of 0 stands for no image, so the field stays unset instead of receiving a name
        // that leads nowhere.
        if (imageID == 0)
            return;
        // Builds a name from the device id and the image id, with the file type added when the
        // store knows it. Device "7" and image 42 of type "jpg" give "D7M42.jpg"; without a known
        // type the name ends at "D7M42".
        std::string text = KSFormat(
            "D%@M%@", TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or(""), imageID);
        if (auto type = dao.imagePresentFileTypeOfID(imageID))
            text += "." + *type;
        OGR_F_SetFieldString(feature, index, text.c_str());
        return;
    }
    case TRPropertyValueTypeFile: {
        uint64_t fileID = TRPropertyRelationItem::fileIDFromValue(&value);
        if (fileID == 0)
            return;
        exportFieldsSetText(feature, index, dao.nameWithExtensionOfFileID(fileID));
        return;
    }
    default:
        // The displayed text, but any number in it with "." whatever the
        // user's region: it goes into a file.
        exportFieldsSetText(feature, index, value.posixFormattedValue().value_or(""));
        return;
    }
}

} // namespace

namespace TRGDALExportFields {

// Creates the chosen system fields on a layer and records their columns. It must run before the
// layer's features are written, since their definition is taken from the layer. The first refusal
// by the driver stops the walk and makes the result false.
bool addSystemFieldsToLayer(const TRGDALFormat& format, const platform::Dictionary& options,
                            void* layer, uint32_t layerGeometryType,
                            TRGDALExportFieldIndexes& indexes) {
    auto* ogrLayer = static_cast<OGRLayerH>(layer);
    int width = exportFieldWidth(format);
    bool ok = true;
    exportFieldsEachSystemField(options, [&](uint8_t field, const std::string& name) {
        ExportFieldShape shape;
        if (!exportFieldShapeOnLayer(field, layerGeometryType, width, shape))
            return true;
        OGRFieldDefnH defn = OGR_Fld_Create(name.c_str(), shape.type);
        OGR_Fld_SetWidth(defn, shape.width);
        // TRUE lets the driver adjust a field it can't take exactly as asked, for example by
        // shortening its name. The layer keeps its own copy, so the definition is destroyed right
        // after.
        OGRErr result = OGR_L_CreateField(ogrLayer, defn, TRUE);
        OGR_Fld_Destroy(defn);
        if (result != OGRERR_NONE) {
            ok = false;
            return false;
        }
        // The column number is read back from the layer because a driver may have put fields of
        // its own there first. If the layer held 3 fields, the count is now 4 and the new field is
        // number 3.
        indexes.systemFields[field] = OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(ogrLayer)) - 1;
        return true;
    });
    return ok;
}

// Does the same for a definition held in memory. No driver takes part at this point, so there is
// no refusal to report and the function returns nothing.
void addSystemFieldsToFeatureDefn(const TRGDALFormat& format, const platform::Dictionary& options,
                                  void* defn, uint32_t itemType,
                                  TRGDALExportFieldIndexes& indexes) {
    auto* featureDefn = static_cast<OGRFeatureDefnH>(defn);
    int width = exportFieldWidth(format);
    exportFieldsEachSystemField(options, [&](uint8_t field, const std::string& name) {
        ExportFieldShape shape;
        if (!exportFieldShapeOnDefn(field, itemType, width, shape))
            return true;
        OGRFieldDefnH fieldDefn = OGR_Fld_Create(name.c_str(), shape.type);
        OGR_Fld_SetWidth(fieldDefn, shape.width);
        OGR_FD_AddFieldDefn(featureDefn, fieldDefn);
        OGR_Fld_Destroy(fieldDefn);
        indexes.systemFields[field] = OGR_FD_GetFieldCount(featureDefn) - 1;
        return true;
    });
}

// Adds a column for each property not yet indexed. A property is known by its id, so two relations
// of the same property share one column. A false result means that the driver refused a field, and
// columns added before it stay on the layer.
bool addCustomPropertiesToLayer(const TRGDALFormat& format,
                                const std::vector<std::shared_ptr<TRPropertyItem>>& properties,
                                void* layer, TRGDALExportFieldIndexes& indexes) {
    auto* ogrLayer = static_cast<OGRLayerH>(layer);
    int width = exportFieldWidth(format);
    for (const auto& property : properties) {
        if (!property || indexes.properties.count(property->propertyID()))
            continue;
        std::string name = property->name();
        OGRFeatureDefnH layerDefn = OGR_L_GetLayerDefn(ogrLayer);
        // Looks for a column that already has exactly this name, such as a system field or one the
        // driver made itself. The property is then pointed at that column, which avoids two
        // columns of the same name.
        int existing = -1;
        for (int i = 0; i < OGR_FD_GetFieldCount(layerDefn); ++i)
            if (name == OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(layerDefn, i)))
                existing = i;
        if (existing >= 0) {
            indexes.properties[property->propertyID()] = existing;
            continue;
        }
        OGRFieldType type = exportFieldTypeOfValueType(property->valueType());
        OGRFieldDefnH defn = OGR_Fld_Create(name.c_str(), type);
        // Only text gets the format's width. Numeric columns keep the driver's default, so a text
        // limit can't cut their digits.
        if (type == OFTString)
            OGR_Fld_SetWidth(defn, width);
        // New fields are appended, so the count before creation is the new column's number. It
        // also holds for the second attempt below, as a refused field adds nothing.
        int index = OGR_FD_GetFieldCount(layerDefn);
        OGRErr result = OGR_L_CreateField(ogrLayer, defn, TRUE);
        if (result != OGRERR_NONE && type == OFTInteger64) {
            // Formats without 64-bit integers (MapInfo) get a real field,
            // which holds integers of up to 2^53 exactly; a 32-bit one would
            // cut them.
            CPLErrorReset();
            OGR_Fld_SetType(defn, OFTReal);
            result = OGR_L_CreateField(ogrLayer, defn, TRUE);
        }
        OGR_Fld_Destroy(defn);
        if (result != OGRERR_NONE)
            return false;
        indexes.properties[property->propertyID()] = index;
    }
    return true;
}

// Unlike the layer version this one doesn't compare names: a property that shares its name with a
// system field gets a column of its own. Skipping by property id works the same way.
void addCustomPropertiesToFeatureDefn(
    const TRGDALFormat& format, const std::vector<std::shared_ptr<TRPropertyItem>>& properties,
    void* defn, TRGDALExportFieldIndexes& indexes) {
    auto* featureDefn = static_cast<OGRFeatureDefnH>(defn);
    int width = exportFieldWidth(format);
    for (const auto& property : properties) {
        if (!property || indexes.properties.count(property->propertyID()))
            continue;
        OGRFieldType type = exportFieldTypeOfValueType(property->valueType());
        OGRFieldDefnH fieldDefn = OGR_Fld_Create(property->name().c_str(), type);
        if (type == OFTString)
            OGR_Fld_SetWidth(fieldDefn, width);
        int index = OGR_FD_GetFieldCount(featureDefn);
        OGR_FD_AddFieldDefn(featureDefn, fieldDefn);
        OGR_Fld_Destroy(fieldDefn);
        indexes.properties[property->propertyID()] = index;
    }
}

// Writes an item's values into the columns recorded in the indexes, which must come from the same
// definition the feature was made with. System fields go first and custom properties after them.
// Whatever has no value is left unset.
void setFieldsForFeature(const TRGDALFormat& format, void* feature, const TRItem& item,
                         TRUserDataDAO& dao, const platform::Dictionary& options,
                         const TRGDALExportFieldIndexes& indexes,
                         const std::vector<std::shared_ptr<TRPropertyRelationItem>>& relations) {
    if (!format.supportArbitraryFieldCreation())
        return;
    auto* ogrFeature = static_cast<OGRFeatureH>(feature);
    const auto* placemark = dynamic_cast<const TRUserPlacemark*>(&item);
    for (const auto& [field, index] : indexes.systemFields) {
        if (field == kExportFieldScale || field == kExportFieldIconRotate) {
            // Only placemarks have an icon. Other items leave both columns unset, including on
            // layers where these columns are text.
            if (!placemark)
                continue;
            // The scale is written as stored. The rotation is converted from radians to degrees,
            // so a stored value of half pi is written as 90.
            double value = field == kExportFieldScale
                               ? double(placemark->iconScale())
                               : double(placemark->iconRotate()) * 180.0 / M_PI;
            OGR_F_SetFieldDouble(ogrFeature, index, value);
            continue;
        }
        exportFieldsSetText(ogrFeature, index, exportFieldsSystemText(field, item, dao));
    }
    if (!KSDictionary::exportWithCustomProperties(options))
        return;
    for (const auto& relation : relations) {
        // A null value is skipped so that the column stays unset. Going on would turn it into 0 in
        // a numeric column, which a reader couldn't tell from a real zero.
        if (!relation || !relation->property() || relation->value().isNull())
            continue;
        auto found = indexes.properties.find(relation->property()->propertyID());
        // An item can have properties that the layer's plan doesn't include. They have no column
        // in a shared layer definition, so their values are left out.
        if (found == indexes.properties.end())
            continue;
        exportFieldsSetPropertyValue(ogrFeature, found->second, *relation, dao);
    }
}

} // namespace TRGDALExportFields
