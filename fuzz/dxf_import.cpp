// The DXF reader: the bytes (after a first byte choosing the visibility,
// whether coordinate errors are skipped and whether layers become folders)
// are a drawing, listed by drawing layer with a property text format and
// then imported whole into a store in the scratch home, every listed field
// a custom property and the layers' classes new.
// Oracles: a refused drawing leaves the store's items as they were; every
// stored place lies at a valid coordinate; every listed layer has a known
// geometry type; reading changes neither the file nor its folder.
#include <memory>
#include <string>

#include "FuzzStore.h"
#include "FuzzSupport.h"
#include "GDALFuzzImport.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "io/gdal/TRLayerMapping.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "store/dao/TRUserDataDAO.h"

using namespace tervio::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    auto dao = importFuzzStore();
    FUZZ_CHECK(dao);
    std::string folder = freshFolder();
    std::string path = folder + "/input.dxf";
    writeScratchFile(path.substr(scratchFolder().size() + 1), data + 1, size - 1);
    uint8_t choice = data[0];
    platform::Dictionary options;
    KSDictionary::setVisibility(options, (choice & 1) ? 2 : 1);
    KSDictionary::setIgnoreItemWithCoordinateError(options, (choice & 2) != 0);
    KSDictionary::setImportCADCustomPropertiesFormat(
        options, std::string((choice & 8) ? "[${name}]${value}" : "${name}=${value}"));
    KSDictionary::setImportCADCustomPropertiesUnicodeEscape(options, (choice & 16) != 0);

    TRCADDXFFileDAO reader(path);
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    if (auto infos = reader.fileDetailInfosWithOptions(options, nullptr)) {
        for (const auto& value : infos->at(TRDocumentItemDetailInfoLayersKey).array()) {
            auto layer = value.objectAs<TRGDALLayer>();
            FUZZ_CHECK(layer);
            uint32_t type = layer->geometryType();
            FUZZ_CHECK(type <= 4 || type == 100);
            FUZZ_CHECK(!layer->name().empty());
            auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
                layer->name(), type, std::make_shared<TRUserFeatureClass>());
            mapping->setFeatureCount(layer->featureCount());
            if (choice & 4)
                mapping->setImportAsFolder(true);
            for (const auto& field : layer->fields()) {
                auto attribute = TRAttributeMapping::mappingForAttributeNameValueType(
                    field->name(), field->valueType());
                attribute->setMapToCustomProperty(true);
                mapping->addAttributesMapping(attribute);
            }
            if (!layer->fields().empty())
                mapping->setAttributeMappingForSystemField(mapping->attributeMappings()[0],
                                                           TRLayerMappingSystemFieldTitle);
            mappings.push_back(mapping);
        }
    }
    gdalFuzzImportMapped(*dao, reader, options, mappings, folder, path, data + 1, size - 1);
    return 0;
}
