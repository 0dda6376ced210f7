#include "webshare/actions/TRWebShareImportOptions.h"

#include <memory>
#include <vector>

#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRItemRegistry.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// The mapping the import option screen starts from: the newest feature
// class named after the layer with the layer's prefer type (or a new one),
// every field as a custom property, "BlockScale" and "BlockAngle" also
// giving the icon scale and rotation.
std::shared_ptr<TRLayerMapping> importOptionsMappingOfLayer(const TRGDALLayer& layer) {
    std::shared_ptr<TRUserFeatureClass> featureClass;
    if (auto dao = TRUserDataDAO::sharedDAO())
        featureClass = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao->latestItemOfNameAndTypeSubtypeWithDetail(
                layer.name(), TRItemTypeFeatureClass,
                TRGDALLayer::featureClassPreferTypeFromGeometryType(layer.geometryType()), true));
    auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
        layer.name(), layer.geometryType(), featureClass);
    mapping->setFeatureCount(layer.featureCount());
    mapping->setCanHaveCRS(layer.canHaveCRS());
    mapping->setCrs(layer.crs());
    for (const auto& field : layer.fields()) {
        if (!field)
            continue;
        auto attribute =
            TRAttributeMapping::mappingForAttributeNameValueType(field->name(), field->valueType());
        mapping->addAttributesMapping(attribute);
        if (field->name() == "BlockScale")
            mapping->setAttributeMappingForSystemField(attribute, TRLayerMappingSystemFieldScale);
        else if (field->name() == "BlockAngle")
            mapping->setAttributeMappingForSystemField(attribute,
                                                       TRLayerMappingSystemFieldIconRotate);
    }
    return mapping;
}

} // namespace

void TRWebShareAddDefaultLayersMapping(TRUserItemImportDAO& importDAO,
                                       platform::Dictionary& options) {
    if (KSDictionary::layersMappingConfiguration(options))
        return;
    std::optional<platform::Dictionary> infos =
        importDAO.fileDetailInfosWithOptions(options, nullptr);
    if (!infos)
        return;
    auto found = infos->find(TRDocumentItemDetailInfoLayersKey);
    if (found == infos->end() || !found->second.isArray())
        return;
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    for (const platform::Value& value : found->second.array())
        if (auto layer = value.objectAs<TRGDALLayer>())
            mappings.push_back(importOptionsMappingOfLayer(*layer));
    if (mappings.empty())
        return;
    auto configuration =
        TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(mappings);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
}
