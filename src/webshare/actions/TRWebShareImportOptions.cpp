/*
 * Fills in default layer mappings for an import whose options have none: it asks the importer for
 * the file's details, turns each layer found there into a mapping and stores the set in the
 * options.
 */
#include "webshare/actions/TRWebShareImportOptions.h"

#include <memory>
#include <vector>

#include "io/gdal/TRGDALLayer.h"
#include "io/gdal/TRLayerMapping.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"

void TRWebShareAddDefaultLayersMapping(TRUserItemImportDAO& importDAO,
                                       platform::Dictionary& options) {
    // Mappings already in the options win, and the file's details are not even asked for.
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
            mappings.push_back(TRLayerMapping::mappingForImportOfLayer(*layer));
    // Without a layer the options stay untouched rather than hold an empty configuration.
    if (mappings.empty())
        return;
    auto configuration =
        TRLayersMappingConfiguration::configurationWithLayerMappingsAndLastConfiguration(mappings);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
}
