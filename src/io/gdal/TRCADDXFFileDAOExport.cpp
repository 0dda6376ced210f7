// Export of items as a DXF drawing: shapes as entities with PEN and BRUSH
// styles, text overlays as MTEXT labels, placemarks as block inserts with
// their block definitions, and custom properties as extended data.
//
// GDAL's DXF driver writes the drawing into a work folder beside the
// target; the extended data, the application names and our escapes of
// layer names and labels are then added by rewriting that drawing into the
// target, so the target only ever holds a complete drawing.

#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <unordered_map>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSProgressCounter.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "geometry/regions/TRProjectedCoordinates.h"
#include "geometry/tiles/TRTileMath.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportReadGroups.h"
#include "io/export/TRUserItemExportLayerOption.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRCADDXFGroupCodes.h"
#include "io/gdal/TRGDALDAOExportFields.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "io/gdal/TRGDALExportFiles.h"
#include "io/gdal/TRGDALLibrary.h"
#include "model/expression/DTExpression.h"
#include "model/expression/DTExpressionComplexConditionGramma.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserTextOverlay.h"
#include "model/label/TRTextLabelExpressionManager.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/script/TRFeatureScripts.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Paths.h"
#include "platform/WorkFiles.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

using CADDXFAdditions = std::unordered_map<std::string, TRCADDXFEntityAdditions>;
using CADDXFBlockData = std::unordered_map<std::string, std::vector<TRCADDXFExtendedDataEntry>>;

// Sole owner of an OGR feature handle: the destructor frees it on whichever return path a function
// leaves by, which defineBlock and exportItem count on. Copying is deleted because two owners of
// one handle would destroy it twice.
struct CADDXFFeature {
    OGRFeatureH handle = nullptr;
    explicit CADDXFFeature(OGRFeatureH feature) : handle(feature) {}
    ~CADDXFFeature() {
        if (handle)
            OGR_F_Destroy(handle);
    }
    CADDXFFeature(const CADDXFFeature&) = delete;
    CADDXFFeature& operator=(const CADDXFFeature&) = delete;
};

// Looks the field up by name in the feature's own definition. A definition without that field
// answers -1, and the value is then dropped silently instead of being written to a wrong column.
void cadDXFSetString(OGRFeatureH feature, const char* field, const std::string& value) {
    int index = OGR_F_GetFieldIndex(feature, field);
    if (index >= 0)
        OGR_F_SetFieldString(feature, index, value.c_str());
}

// The block a feature of a blocks layer belongs to: GDAL's driver names it
// in "Block" ("BlockName" there is a nested insert).
int cadDXFBlockNameIndex(OGRFeatureH feature) {
    int index = OGR_F_GetFieldIndex(feature, "Block");
    return index >= 0 ? index : OGR_F_GetFieldIndex(feature, "BlockName");
}

// Only the options the stock driver knows; the escapes are applied when the
// drawing is rewritten. A reference drawing that is not there is no
// template: the driver would refuse to write anything.
TRGDALOptionsRef cadDXFDriverCreationOptions(const TRGDALOptionsRef& all) {
    // Starts from an empty set and copies over known names one by one, so an option meant for our
    // own rewriting, such as "ESCAPE_XDATA_UNICODE", does not reach the driver. Null options give
    // an empty set, not null.
    auto driver = TRGDALOptions::dictionary();
    if (!all)
        return driver;
    for (const char* name : {"HEADER", "TRAILER", "FIRST_ENTITY"}) {
        auto value = all->objectForKey(name);
        // FIRST_ENTITY is not a file path, so it is exempt from the test that the file exists;
        // HEADER and TRAILER must name a file that is there.
        if (!value || (std::string_view(name) != "FIRST_ENTITY" && !KSFileExistAtPath(*value)))
            continue;
        driver->setObjectForKey(*value, name);
    }
    return driver;
}

// The value text of a relation as the extended data carries it.
std::string cadDXFPropertyValueText(const TRPropertyRelationItem& relation,
                                    const TRPropertyRelationList& relations, TRUserDataDAO& dao) {
    // Chooses the text by the property's value type. The whole relation list is passed along with
    // the single relation because a script property is evaluated against the item's other
    // properties.
    const DTValue& value = relation.value();
    switch (relation.property()->valueType()) {
    case TRPropertyValueTypePhoto: {
        uint64_t imageID = TRPropertyRelationItem::imageIDFromValue(&value);
        if (imageID == 0)
            return "";
        std::string text = KSFormat(
            "D%@M%@", TRConfigurationsDAO::sharedDAO().uniqueDeviceID().value_or(""), imageID);
        if (auto type = dao.imagePresentFileTypeOfID(imageID))
            text += "." + *type;
        return text;
    }
    case TRPropertyValueTypeFile: {
        uint64_t fileID = TRPropertyRelationItem::fileIDFromValue(&value);
        return fileID == 0 ? "" : dao.nameWithExtensionOfFileID(fileID).value_or("");
    }
    case TRPropertyValueTypeScript:
        if (value.isNull())
            return "";
        return TREvaluateScriptPropertyValue(relations, relation.property()->name());
    default:
        return relation.formattedPropertyValueForExporting().value_or("");
    }
}

// The state of one export run. prepareLayers must succeed before the first exportItem, as that
// call creates the layers the features go to. The additions and block data pile up during the
// items and are complete, ready for the rewriting, after the last one.
class CADDXFExport {
public:
    CADDXFExport(const TRCADDXFFileDAO& owner, const platform::Dictionary& options,
                 TRUserDataDAO& dao, TRGDALExportHandles& handles)
        : owner_(owner), options_(options), dao_(dao), handles_(handles) {
        // This switch governs the custom properties alone; the system fields in propertyTexts
        // follow the options by themselves.
        withProperties_ = KSDictionary::exportWithCustomProperties(options);
        appName_ = KSDictionary::exportCADCustomPropertiesAppName(options).value_or("");
        // A group 1001 must name an application: an empty name would make
        // the extended data unreadable.
        if (appName_.empty())
            appName_ = TRCADDXFFileDAO::customPropertyDefaultAppName();
        // A missing and an empty format are treated alike: both fall back to the first built-in
        // format.
        format_ = KSDictionary::exportCADCustomPropertiesFormat(options).value_or("");
        if (format_.empty())
            format_ = TRCADDXFFileDAO::customPropertyBuiltInFormats().front();
    }
    ~CADDXFExport() {
        // The features read from the reference drawing belong to this object from the moment
        // prepareLayers stores them, so they are freed here. defineBlock writes copies and leaves
        // the originals in the map.
        for (auto& [name, features] : referenceBlocks_)
            for (OGRFeatureH feature : features)
                OGR_F_Destroy(feature);
    }

    bool prepareLayers(const std::string& referencePath);
    // NO when the driver refused the item's feature.
    bool exportItem(const TRUserItemExportLayerOption& option, TRItem& item);
    CADDXFAdditions& additions() { return additions_; }
    CADDXFBlockData& blockData() { return blockData_; }

private:
    // Answers null when the text can't be placed, and the caller then passes over the item. The
    // label is handed back separately because exportItem also needs it for the rewriting.
    OGRFeatureH textOverlayFeature(const TRUserTextOverlay& text, std::string* label);
    bool transformPoint(double* x, double* y) const;
    void placeBlockInsert(OGRFeatureH feature, const TRUserPlacemark& placemark);
    bool defineBlock(const std::string& name, const TRUserPlacemark& placemark);
    std::vector<std::string> propertyTexts(const TRItem& item);

    // These four are references, not copies: the owner, the options, the store and the handles
    // must outlive the exporter.
    const TRCADDXFFileDAO& owner_;
    const platform::Dictionary& options_;
    TRUserDataDAO& dao_;
    TRGDALExportHandles& handles_;
    bool withProperties_ = false;
    std::string appName_;
    std::string format_;
    // Both layers belong to the dataset in the handles, so neither may be used once that dataset
    // is closed.
    OGRLayerH blocks_ = nullptr;
    OGRLayerH entities_ = nullptr;
    // Several features may share a block name, since a block can consist of many entities; all of
    // them are needed to rebuild it.
    std::map<std::string, std::vector<OGRFeatureH>> referenceBlocks_;
    CADDXFBlockData referenceBlockData_;
    // Names that defineBlock has already taken up. A name goes in before its block is written, so
    // a block is attempted once however many placemarks use it.
    std::set<std::string> definedBlocks_;
    // The id the driver gave the previous entity feature.
    GIntBig lastFID_ = OGRNullFID;
    // Keyed by the entity handle made from the feature id, which is how the rewriting finds the
    // entity that an addition belongs to.
    CADDXFAdditions additions_;
    CADDXFBlockData blockData_;
};

bool CADDXFExport::prepareLayers(const std::string& referencePath) {
    // Both layers stay open together, so defineBlock can add a block at the moment the first
    // placemark needs it, in between the entities.
    blocks_ = GDALDatasetCreateLayer(handles_.dataset, "blocks", handles_.srs, wkbUnknown, nullptr);
    if (!blocks_)
        return false;
    if (!referencePath.empty() && KSFileExistAtPath(referencePath)) {
        KSError error;
        // The error stays local: a reference drawing that can't be opened, or has no blocks layer,
        // is not a failure here. The map then stays empty and placemarks get the plain square of
        // defineBlock.
        TRGDALDatasetRef reference =
            owner_.openDatasetAtPathWithOptions(referencePath, platform::Dictionary{}, &error);
        OGRLayerH layer =
            reference
                ? GDALDatasetGetLayerByName(static_cast<GDALDatasetH>(reference.get()), "blocks")
                : nullptr;
        if (layer) {
            OGR_L_ResetReading(layer);
            // OGR hands each feature over to the caller, so the loop does not destroy it but
            // stores it for later copying. Features without a set block name gather under the
            // empty name.
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                int index = cadDXFBlockNameIndex(feature);
                std::string name = index >= 0 && OGR_F_IsFieldSetAndNotNull(feature, index)
                                       ? OGR_F_GetFieldAsString(feature, index)
                                       : "";
                referenceBlocks_[name].push_back(feature);
            }
        }
        // The extended data of the reference's blocks is read apart from the OGR features and
        // joined to them by block name in defineBlock.
        if (auto drawing = TRCADDXFReadExtendedDataAtPath(referencePath, false, nullptr))
            referenceBlockData_ = drawing->blocksByName;
    }
    entities_ =
        GDALDatasetCreateLayer(handles_.dataset, "entities", handles_.srs, wkbUnknown, nullptr);
    return entities_ != nullptr;
}

bool CADDXFExport::transformPoint(double* x, double* y) const {
    // Converts in place, with x as longitude and y as latitude on entry. Without a transformation
    // the values stay in degrees and count as a success.
    if (!handles_.transformation)
        return true;
    return OCTTransform(handles_.transformation, 1, x, y, nullptr) != 0;
}

OGRFeatureH CADDXFExport::textOverlayFeature(const TRUserTextOverlay& text, std::string* label) {
    // Before any map is shown the projection is undefined: the text is then
    // laid out as on Web Mercator tiles.
    TRMapProjectionID projection = TRCurrentMapProjectionID.load();
    // The projection is read once into a local, so the rectangle and both points below are
    // computed in the same one even if the shown map changes meanwhile.
    if (projection == TRMapProjectionIDUndefined)
        projection = TRMapProjectionIDWebMercator;
    TRCoordinateType type = text.recordCoordinateType();
    TRMapRect rect = TRMapRectForCoordinateRegionInProjection(type, projection, 0,
                                                              text.recordTextBoundingRegion());
    if (TRMapRectIsNull(rect))
        return nullptr;
    // An auto-adjusted text is first measured at 15, a provisional size that is scaled to the box
    // below. Otherwise the size is fixed: 14 times the text scale, so a scale of 1.5 gives 21
    // screen points, turned into map points at zoom level 19.
    double fontSize = text.enableAutoAdjustFontSize()
                          ? 15.0
                          : 14.0 * text.textScale() *
                                TRMapPointsPerScreenPointAtZoomScale(TRZoomScaleForZoomLevel(19));
    double lineHeight = TRCADDXFFileDAO::singleLineTextHeightWithFontSize(fontSize);
    *label = TRTextLabelExpressionManager::sharedManager()
                 ->onMapLabelForItemUseCache(text, true)
                 .value_or("");
    // A text with a border line keeps a tenth of the box free on each side: a box 200 wide has an
    // inset of 20 and leaves 160 for the text.
    double insetX = text.lineWidth() > 0 ? 0.1 * rect.size.width : 0;
    double insetY = text.lineWidth() > 0 ? 0.1 * rect.size.height : 0;
    if (text.enableAutoAdjustFontSize()) {
        double width = TRCADDXFFileDAO::sizeOfTextWithFontSize(*label, fontSize).width;
        // Stretches the line height by the ratio of free width to measured width. With 160 free
        // and a label 80 wide at size 15, the height doubles. The test above avoids a division by
        // zero for a label without width.
        if (width > 0)
            lineHeight *= (rect.size.width - 2 * insetX) / width;
    }
    // Turns a height on the map into a point of the drawing at the text's left edge: map point,
    // then the recorded coordinate type, then WGS84, then the target system. It answers false as
    // soon as the result is invalid, not finite or not convertible.
    auto pointAt = [&](double mapY, double* x, double* y) {
        TRLocationCoordinate shown = TRCoordinateOfTypeForMapPointInProjection(
            projection, 0, type, rect.origin.x + insetX, mapY);
        TRLocationCoordinate wgs84 = TRCoordinateConvertType(type, TRCoordinateTypeReal, shown);
        if (!TRLocationCoordinateIsValid(wgs84))
            return false;
        *x = wgs84.longitude;
        *y = wgs84.latitude;
        return std::isfinite(*x) && std::isfinite(*y) && transformPoint(x, y);
    };
    double x = 0, y = 0, x2 = 0, y2 = 0;
    // The second point lies one line height further along the map's y axis. It is not drawn; it
    // serves to measure the text height in the drawing's units. Both are worked out before the
    // feature exists, so this return has nothing to free.
    if (!pointAt(rect.origin.y + insetY, &x, &y) ||
        !pointAt(rect.origin.y + insetY + lineHeight, &x2, &y2))
        return nullptr;
    OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(entities_));
    OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
    OGR_G_SetPoint_2D(point, 0, x, y);
    // The feature takes over the point here, so the point must not be destroyed separately.
    OGR_F_SetGeometryDirectly(feature, point);
    TRCADDXFStyleParameters style;
    KSDictionary::setCADDXFStyleWithTextValue(style, "f", std::string("Arial"));
    KSDictionary::setCADDXFStyleWithTextValue(style, "t", *label);
    // Anchor 7 of an OGR LABEL is the top left corner, which matches the point computed from the
    // box's origin and insets.
    KSDictionary::setCADDXFStyleWithValue(style, "p", std::string("7"));
    KSDictionary::setCADDXFStyleWithColor(style, "c", text.textColor());
    // The distance between the two converted points is the text height in drawing units: y values
    // of 5012 and 5000 give 12. The absolute value makes it independent of the direction in which
    // y grows.
    KSDictionary::setCADDXFStyleWithUnitRate(style, "s", std::fabs(y - y2));
    OGR_F_SetStyleString(feature, TRCADDXFStyleStringFromTool("LABEL", style).c_str());
    return feature;
}

// Makes sure a block of that name is in the drawing: copied from the reference drawing if it has
// one, otherwise a plain square. The placemark matters only for the square, so the first placemark
// to use a name settles its size.
bool CADDXFExport::defineBlock(const std::string& name, const TRUserPlacemark& placemark) {
    if (!definedBlocks_.insert(name).second)
        return true;
    bool copied = false;
    if (auto found = referenceBlocks_.find(name); found != referenceBlocks_.end()) {
        for (OGRFeatureH source : found->second) {
            CADDXFFeature copy(OGR_F_Create(OGR_L_GetLayerDefn(blocks_)));
            // TRUE lets OGR skip fields that the target layer lacks, since the two drawings' block
            // layers need not have the same fields.
            OGR_F_SetFrom(copy.handle, source, TRUE);
            // The id is cleared so that the driver assigns a new one; the ids of the reference
            // belong to another drawing.
            OGR_F_SetFID(copy.handle, OGRNullFID);
            if (OGR_L_CreateFeature(blocks_, copy.handle) != OGRERR_NONE)
                return false;
            copied = true;
        }
        // Extended data goes along only with a block that the reference drawing knows, and only
        // once that block is used, so unused blocks leave nothing for the rewriting.
        if (auto data = referenceBlockData_.find(name); data != referenceBlockData_.end())
            blockData_[name] = data->second;
    }
    if (copied)
        return true;
    // A square three metres to each side of the insertion point.
    double d = 3 * TRLatitudeDegreesPerMeter();
    // The side length starts in degrees of latitude. For a projected drawing it is measured anew:
    // the placemark and a point three metres north of it are both transformed, and their distance
    // becomes the length in the drawing's units.
    if (handles_.transformation) {
        auto coordinate = placemark.recordCoordinate().latlng;
        TRLocationCoordinate wgs84 = TRCoordinateConvertType(placemark.recordCoordinate().type,
                                                             TRCoordinateTypeReal, coordinate);
        double x1 = wgs84.longitude, y1 = wgs84.latitude;
        double x2 = wgs84.longitude, y2 = wgs84.latitude + d;
        if (transformPoint(&x1, &y1) && transformPoint(&x2, &y2))
            d = std::hypot(x2 - x1, y2 - y1);
    }
    CADDXFFeature square(OGR_F_Create(OGR_L_GetLayerDefn(blocks_)));
    OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
    // The coordinates are relative to the insertion point, not to the map. With d = 3 the corners
    // are (-3,3), (3,3), (3,-3) and (-3,-3), and the first is repeated to close the ring.
    OGR_G_AddPoint_2D(ring, -d, d);
    OGR_G_AddPoint_2D(ring, d, d);
    OGR_G_AddPoint_2D(ring, d, -d);
    OGR_G_AddPoint_2D(ring, -d, -d);
    OGR_G_AddPoint_2D(ring, -d, d);
    OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
    OGR_G_AddGeometryDirectly(polygon, ring);
    OGR_F_SetGeometryDirectly(square.handle, polygon);
    if (int index = cadDXFBlockNameIndex(square.handle); index >= 0)
        OGR_F_SetFieldString(square.handle, index, name.c_str());
    return OGR_L_CreateFeature(blocks_, square.handle) == OGRERR_NONE;
}

// Fills the block fields of a placemark's feature. Without a feature class the block is "Default"
// with the icon's own scale and rotation; with one, name, scale and angle come from expressions in
// the class's styles. It must run before the feature is written, as it sets the feature's fields.
void CADDXFExport::placeBlockInsert(OGRFeatureH feature, const TRUserPlacemark& placemark) {
    std::string name = "Default";
    double scale = placemark.iconScale();
    double angle = placemark.iconRotate(); // radians
    uint64_t classID = placemark.associatedClassID();
    auto featureClass =
        classID ? TRUserFeatureClassManager::sharedManager().featureClassOfID(classID) : nullptr;
    if (featureClass && featureClass->itemID() != 0) {
        uint64_t itemID = placemark.itemID();
        TRStyleDictionary styles =
            featureClass->styleSetForApplyingToItemOfIDExtraParam(itemID, nullptr);
        // A placemark in a GIS layer takes its scale and rotation from the class's styles, any
        // other from its own icon. These values reach the block only through the variables
        // ":scale" and ":rotate".
        bool inLayer = placemark.GISLayerID() != 0;
        double scaleValue =
            inLayer ? styles.floatStyleForID(TRFeatureStyleIDPlaceScale) : placemark.iconScale();
        double rotateValue =
            inLayer ? styles.floatStyleForID(TRFeatureStyleIDPlaceRotate) : placemark.iconRotate();
        DTExpressionVariables variables;
        variables[":classname"] = DTValue::stringValueOf(featureClass->titleForList());
        variables[":scale"] = DTValue::doubleValueOf(scaleValue);
        // Expressions work in degrees while the icon's rotation is in radians, so it is converted
        // here and the angle's result is converted back below.
        variables[":rotate"] = DTValue::doubleValueOf(rotateValue * 180 / std::numbers::pi);
        const std::pair<TRFeatureStyleID, const char*> blockStyles[] = {
            {TRFeatureStyleIDPlaceCADBlockName, "BlockName"},
            {TRFeatureStyleIDPlaceCADBlockScale, "BlockScale"},
            {TRFeatureStyleIDPlaceCADBlockAngle, "BlockAngle"}};
        std::vector<std::shared_ptr<DTExpression>> expressions;
        std::set<std::string> names;
        for (const auto& [styleID, fallback] : blockStyles) {
            // An empty style falls back to an expression made of the field's own name, such as
            // "[BlockScale]".
            std::string text = styles.textStyleForID(styleID).value_or("");
            if (text.empty())
                text = KSFormat("[%@]", fallback);
            auto expression = DTExpression::expressionWithStringGramma(
                text, DTExpressionComplexConditionGramma::sharedGramma());
            if (expression)
                if (auto referred = expression->allReferredVariableNames())
                    for (const auto& referredName : *referred)
                        if (!variables.count(referredName))
                            names.insert(referredName);
            // A null expression is stored as well, so that positions 0, 1 and 2 remain name, scale
            // and angle.
            expressions.push_back(expression);
        }
        // The names from all three expressions are collected first and fetched in one call. Names
        // already among the variables were left out, so the built-in ones are not looked up in the
        // store.
        if (!names.empty())
            if (auto values =
                    dao_.propertyNameValueDictForItemOfIDMatchesNamesBasedOnRelationsEvaluateScript(
                        itemID, names, std::nullopt, true))
                for (const auto& [key, value] : *values)
                    variables[key] = value;
        name =
            expressions[0] ? expressions[0]->evaluateTextWithVariables(variables).value_or("") : "";
        if (name.empty())
            name = featureClass->titleForList();
        scale = expressions[1] ? expressions[1]->evaluateNumberWithVariables(variables) : 0;
        // Zero, whether from a missing expression or from its result, becomes 1, as a block
        // inserted at scale 0 would have no size.
        if (scale == 0)
            scale = 1;
        angle = expressions[2] ? expressions[2]->evaluateNumberWithVariables(variables) *
                                     std::numbers::pi / 180
                               : 0;
    }
    // The definition comes first because GDAL's DXF writer makes an insert of a point only if it
    // already knows the named block; otherwise it writes a plain point.
    if (!defineBlock(name, placemark))
        KSLogError("The driver refused the block %@", name);
    cadDXFSetString(feature, "BlockName", name);
    if (scale != 0) {
        int index = OGR_F_GetFieldIndex(feature, "BlockScale");
        // One factor serves for x, y and z, so the block keeps its proportions.
        const double list[] = {scale, scale, scale};
        if (index >= 0)
            OGR_F_SetFieldDoubleList(feature, index, 3, list);
    }
    if (angle != 0) {
        // Reverses the direction of the turn and goes from radians to degrees: a quarter turn,
        // pi/2, becomes 270. A full turn, or an angle too small to change 360, would give 0 or 360
        // for the same position, so 360 is written as 0.
        double degrees = 360 - angle * 180 / std::numbers::pi;
        if (degrees == 360)
            degrees = 0;
        int index = OGR_F_GetFieldIndex(feature, "BlockAngle");
        if (index >= 0)
            OGR_F_SetFieldDouble(feature, index, degrees);
    }
}

// Collects name and value pairs, custom properties first and system fields after them, and renders
// each pair in the chosen format. The resulting texts become the strings of the entity's extended
// data.
std::vector<std::string> CADDXFExport::propertyTexts(const TRItem& item) {
    std::vector<std::pair<std::string, std::string>> pairs;
    uint64_t itemID = item.itemID();
    if (withProperties_) {
        auto relations = dao_.customPropertyRelationsForItemOfIDOnlyPrivate(itemID, false)
                             .value_or(TRUserDataDAO::RelationList{});
        TRPropertyRelationList list(relations.begin(), relations.end());
        for (const auto& relation : relations) {
            if (!relation || !relation->property())
                continue;
            const std::string& name = relation->property()->name();
            // These three names describe the block insert itself, which has its own fields for
            // them, so they are not repeated as properties.
            if (name == "BlockName" || name == "BlockScale" || name == "BlockAngle")
                continue;
            pairs.emplace_back(name, cadDXFPropertyValueText(*relation, list, dao_));
        }
    }
    // The system fields as the GIS formats write them, read back as texts.
    OGRFeatureDefnH defn = OGR_FD_Create("");
    // A new definition has a reference count of zero. Without this hold, destroying the feature
    // below would free the definition too, and the release at the end would touch freed memory.
    OGR_FD_Reference(defn);
    TRGDALExportFieldIndexes indexes;
    TRGDALExportFields::addSystemFieldsToFeatureDefn(owner_.format(), options_, defn,
                                                     TRItemTypeOfClass(item.itemClass()), indexes);
    if (!indexes.systemFields.empty()) {
        OGRFeatureH feature = OGR_F_Create(defn);
        TRGDALExportFields::setFieldsForFeature(owner_.format(), feature, item, dao_, options_,
                                                indexes, {});
        for (const auto& [field, index] : indexes.systemFields) {
            const char* name = OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, index));
            // An unset system field is still written, with an empty value, so its name appears in
            // the extended data all the same.
            std::string value = OGR_F_IsFieldSetAndNotNull(feature, index)
                                    ? OGR_F_GetFieldAsString(feature, index)
                                    : "";
            pairs.emplace_back(name ? name : "", value);
        }
        OGR_F_Destroy(feature);
    }
    OGR_FD_Release(defn);
    std::vector<std::string> texts;
    for (const auto& [name, value] : pairs)
        texts.push_back(TRCADDXFPropertyTextOfFormat(format_, name, value));
    return texts;
}

// Builds the feature, sets its block, style, layer and title, writes it, and then records under
// its handle what the driver can't write. An item that has no place in a drawing counts as done
// and answers true; false is kept for a refusal by the driver.
bool CADDXFExport::exportItem(const TRUserItemExportLayerOption& option, TRItem& item) {
    std::string label;
    bool isText = false;
    OGRFeatureH made = nullptr;
    if (auto* text = dynamic_cast<TRUserTextOverlay*>(&item)) {
        made = textOverlayFeature(*text, &label);
        isText = true;
    } else {
        made = static_cast<OGRFeatureH>(
            TRGDALDAO::createFeatureFromItemWithFeatureDefnCoordinateTransformation(
                item, OGR_L_GetLayerDefn(entities_), handles_.transformation));
    }
    if (!made)
        return true;
    CADDXFFeature feature(made);
    // A DXF entity is its geometry: the driver refuses a feature without
    // one, which would end the whole export at the first data item.
    if (!OGR_F_GetGeometryRef(feature.handle)) {
        KSLog("A DXF drawing has no place for item %llu without geometry",
              (unsigned long long)item.itemID());
        return true;
    }
    if (auto* placemark = dynamic_cast<TRUserPlacemark*>(&item))
        placeBlockInsert(feature.handle, *placemark);
    // Remembered beside the style string because the rewriting adds it as an exact colour. Items
    // that are neither text, line nor polygon keep none and get no such addition.
    KSColor color = KSColorNone;
    if (auto* text = dynamic_cast<TRUserTextOverlay*>(&item))
        color = text->textColor();
    if (auto* line = dynamic_cast<TRUserPolyline*>(&item)) {
        color = line->lineColor();
        TRCADDXFStyleParameters style;
        KSDictionary::setCADDXFStyleWithColor(style, "c", line->lineColor());
        if (line->displayMode() & TRShapeDisplayModeDash)
            KSDictionary::setCADDXFStyleWithUnitRate1AndUnitRate2(style, "p", 0.5, 0.25);
        OGR_F_SetStyleString(feature.handle, TRCADDXFStyleStringFromTool("PEN", style).c_str());
    } else if (auto* polygon = dynamic_cast<TRUserPolygon*>(&item)) {
        color = polygon->fillColor();
        TRCADDXFStyleParameters style;
        KSDictionary::setCADDXFStyleWithColor(style, "fc", polygon->fillColor());
        OGR_F_SetStyleString(feature.handle, TRCADDXFStyleStringFromTool("BRUSH", style).c_str());
    }
    // An item without a layer leaves the field unset, and GDAL's driver then puts the entity on
    // DXF's default layer "0".
    if (const auto& layerItem = option.layerItem(); layerItem && layerItem->itemID() != 0)
        cadDXFSetString(feature.handle, "Layer",
                        TRCADDXFLayerNameForDriver(layerItem->titleForList()));
    if (auto title = item.title(); title && !title->empty())
        cadDXFSetString(feature.handle, "Text", *title);
    std::vector<std::string> texts = propertyTexts(item);
    if (OGR_L_CreateFeature(entities_, feature.handle) != OGRERR_NONE) {
        KSLogError("The driver refused the feature of item %llu: %@",
                   (unsigned long long)item.itemID(), CPLGetLastErrorMsg());
        return false;
    }
    TRCADDXFEntityAdditions additions;
    if (!texts.empty()) {
        // In DXF extended data, group 1001 names the application and the 1000 strings after it
        // belong to that application, so it must come first. Without texts the group is left out
        // altogether.
        additions.extendedData.push_back({1001, appName_});
        for (const auto& text : texts)
            additions.extendedData.push_back({1000, text});
    }
    if (isText)
        additions.mtextText = label;
    // Packs the bytes as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000, which is 16744448.
    if (!KSColorIsNone(color))
        additions.trueColor = uint32_t(KSColorRedByte(color)) << 16 |
                              uint32_t(KSColorGreenByte(color)) << 8 | KSColorBlueByte(color);
    // The id can be read only now, as the driver stores it in the feature while writing it.
    GIntBig fid = OGR_F_GetFID(feature.handle);
    if (!additions.extendedData.empty() || additions.mtextText || additions.trueColor) {
        // The driver writes each part of a multi-geometry as an entity of
        // its own and answers the handle of the last: the parts before it
        // took the handles since the previous feature.
        OGRGeometryH geometry = OGR_F_GetGeometryRef(feature.handle);
        // Flattening drops the Z and M variants, so a multi-geometry with heights is recognised
        // too.
        OGRwkbGeometryType type = wkbFlatten(OGR_G_GetGeometryType(geometry));
        bool multi = type == wkbMultiPoint || type == wkbMultiLineString ||
                     type == wkbMultiPolygon || type == wkbGeometryCollection;
        // If the previous feature had id 40 and this one answers 43, its parts are 41, 42 and 43,
        // and all three get the same additions. A single geometry starts at its own id, so the
        // loop below does nothing.
        GIntBig first = multi && lastFID_ != OGRNullFID ? lastFID_ + 1 : fid;
        for (GIntBig part = first; part < fid; ++part)
            additions_[TRCADDXFHandleOfFeatureID(part)] = additions;
        additions_[TRCADDXFHandleOfFeatureID(fid)] = std::move(additions);
    }
    // Updated for features without additions too; otherwise the next multi-geometry would count
    // their handles among its own parts.
    lastFID_ = fid;
    return true;
}

} // namespace

bool TRCADDXFFileDAO::exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
    const std::vector<std::shared_ptr<TRItem>>& rootItems, const platform::Dictionary* options,
    const std::string& path, const KSProgressBlock& progress, const KSQuitFlag* quit,
    KSError* error) {
    if (rootItems.empty())
        return false;
    initialize();
    const platform::Dictionary noOptions;
    const platform::Dictionary& opts = options ? *options : noOptions;
    auto dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return false;

    TRGDALExportHandles handles;
    if (!handles.prepareTargetWithOptions(opts, error))
        return false;

    TRGDALExportWorkFolder work(path);
    if (!work.create())
        return false;
    // The driver writes here and not to the target, so a failure or a quit before the rewriting
    // leaves the target path untouched.
    std::string written = platform::paths::join(work.path(), "drawing.dxf");
    TRGDALOptionsRef allOptions = format().datasetCreationOptionsWithOptions(opts);
    TRGDALOptionList creationOptions(cadDXFDriverCreationOptions(allOptions));
    GDALDriverH driver = GDALGetDriverByName("DXF");
    // The zero sizes, zero bands and unknown pixel type are GDAL's way of creating a dataset that
    // holds vectors only.
    handles.dataset = driver ? GDALCreate(driver, written.c_str(), 0, 0, 0, GDT_Unknown,
                                          creationOptions.papszOptions())
                             : nullptr;
    if (!handles.dataset) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                                 "GDAL_Error_MSG_Export_CannotCreateFile"));
        return false;
    }

    // The store's reads in groups, not one file lock per statement, the
    // layer plan's among them: never beside another thread's write on the
    // same connection.
    TRExportReadGroups readGroups(*dao);
    // Called before the layer plan is made, so that the plan's reads already belong to a group,
    // and then again for each item.
    readGroups.step();
    // A plan handed in with the options wins. The root items are consulted only when there is
    // none.
    auto layerOptions = KSDictionary::exportLayerOptions(opts);
    if (!layerOptions)
        layerOptions =
            dao->gdalLayerOptionsFromRootItemsForExportTypeExportTextOverlayExportWithCustomProperties(
                rootItems, static_cast<int32_t>(format().exportType()),
                KSDictionary::exportTextOverlay(opts),
                KSDictionary::exportWithCustomProperties(opts));
    // Counts the item ids of the layers to be exported, as the progress total. An item the store
    // no longer finds is passed over without a step, so the counter may end below this total.
    uint64_t total = 0;
    for (const auto& option : *layerOptions)
        if (option && option->needExport())
            total += option->subitemIDs().size();
    auto counter =
        progress
            ? KSProgressCounter::counterWithTotalCountRefreshFrequencyOnProgress(total, 2, progress)
            : nullptr;

    CADDXFExport exporter(*this, opts, *dao, handles);
    std::string reference = KSDictionary::exportCADReferenceFileURL(opts).value_or("");
    if (!exporter.prepareLayers(reference)) {
        KSSetError(error, TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                                 "GDAL_Error_MSG_Export_CannotCreateFile"));
        return false;
    }
    for (const auto& option : *layerOptions) {
        if (!option || !option->needExport())
            continue;
        for (uint64_t itemID : option->subitemIDs()) {
            readGroups.step();
            auto item = dao->itemOfIDWithDetail(itemID, true, nullptr);
            if (!item)
                continue;
            if (!exporter.exportItem(*option, *item))
                return false;
            // Asked after each item, so a quit takes effect once the current item is written.
            if (KSQuitRequested(quit))
                return false;
            if (counter)
                counter->increase();
        }
    }
    // The items have all been read, so the read group ends before the drawing is closed and
    // rewritten, which needs nothing from the store.
    readGroups.end();
    // Closing makes the driver finish the file, and the rewriting reads that file, so this must
    // come first. The handle is cleared so that the cleanup does not close the dataset a second
    // time.
    GDALClose(handles.dataset);
    handles.dataset = nullptr;
    // The last point at which a quit is honoured, just before the target is written.
    if (KSQuitRequested(quit))
        return false;

    TRCADDXFRewriteOptions rewrite;
    rewrite.escapeXDataUnicode = KSDictionary::exportCADCustomPropertiesUnicodeEscape(opts);
    if (!TRCADDXFRewriteDrawing(written, path, exporter.additions(), exporter.blockData(), rewrite,
                                error)) {
        KSLogError("Can not finish the drawing at %@", path);
        // A more exact error set by the rewriting is kept; the general one fills in only when none
        // was given.
        if (error && !*error)
            *error = TRGDALErrorWithCodeKey(TRGDALErrorExportCannotCreateFile,
                                            "GDAL_Error_MSG_Export_CannotCreateFile");
        return false;
    }
    return true;
}
