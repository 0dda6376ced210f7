// The GDAL reader on GeoJSON: the bytes (after a first byte choosing the
// calibration, whether coordinate errors are skipped and whether layers
// become folders) are a GeoJSON file, listed and then imported whole into
// a store in the scratch home under a mapping of every listed layer.
// Oracles: a refused file leaves the store's items as they were; every
// stored place lies at a valid coordinate; every listed layer has a known
// geometry type; reading changes neither the file nor its folder.
#include <memory>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "GDALFuzzImport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    std::string folder = freshFolder();
    std::string path = folder + "/input.geojson";
    writeScratchFile(path.substr(scratchFolder().size() + 1), data + 1, size - 1);
    uint8_t choice = data[0];
    platform::Dictionary options;
    if (choice & 1)
        KSDictionary::setAffineTransform(options, KSGAffineTransform2D{0.5, 0, 0, 0.5, 1, -1});
    KSDictionary::setIgnoreItemWithCoordinateError(options, (choice & 2) != 0);

    TRGeoJSONFileDAO reader(path);
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    if (auto infos = reader.fileDetailInfosWithOptions(options, nullptr)) {
        for (const auto& value : infos->at(TRDocumentItemDetailInfoLayersKey).array()) {
            auto layer = value.objectAs<TRGDALLayer>();
            FUZZ_CHECK(layer);
            uint32_t type = layer->geometryType();
            FUZZ_CHECK(type <= 3 || type == 100);
            auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(layer->name(),
                                                                                     type, nullptr);
            mapping->setFeatureCount(layer->featureCount());
            mapping->setCanHaveCRS(layer->canHaveCRS());
            mapping->setCrs(layer->crs());
            if (choice & 4) {
                mapping->setImportAsGISLayer(false);
                mapping->setImportAsFolder(true);
            }
            for (const auto& field : layer->fields())
                mapping->addAttributesMapping(TRAttributeMapping::mappingForAttributeNameValueType(
                    field->name(), field->valueType()));
            if (!layer->fields().empty())
                mapping->setAttributeMappingForSystemField(mapping->attributeMappings()[0],
                                                           TRLayerMappingSystemFieldTitle);
            mappings.push_back(mapping);
        }
    }
    gdalFuzzImportMapped(*dao, reader, options, mappings, folder, path, data + 1, size - 1);
    return 0;
}
