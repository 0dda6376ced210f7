#include "webshare/actions/TRWebShareImportOptions.h"

#include <memory>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/property/TRPropertyItem.h"

namespace {

std::shared_ptr<TRLayerMapping> importOptionsMappingOfLayer(const TRGDALLayer& layer) {
    auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
        layer.name(), layer.geometryType(), nullptr);
    mapping->setFeatureCount(layer.featureCount());
    mapping->setCanHaveCRS(layer.canHaveCRS());
    mapping->setCrs(layer.crs());
    for (const auto& field : layer.fields())
        if (field)
            mapping->addAttributesMapping(TRAttributeMapping::mappingForAttributeNameValueType(
                field->name(), field->valueType()));
    return mapping;
}

void importOptionsTitleFromNameAttribute(TRLayerMapping& mapping) {
    if (mapping.attributeMappingForSystemField(TRLayerMappingSystemFieldTitle))
        return;
    for (const char* wanted : {"name", "title"})
        for (const auto& attribute : mapping.attributeMappings())
            if (attribute->valueType() == TRPropertyValueTypeText &&
                KSString::lowercaseString(attribute->attrName()) == wanted) {
                mapping.setAttributeMappingForSystemField(attribute,
                                                          TRLayerMappingSystemFieldTitle);
                return;
            }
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
    for (const auto& mapping : configuration->layerMappings())
        if (mapping)
            importOptionsTitleFromNameAttribute(*mapping);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
}
