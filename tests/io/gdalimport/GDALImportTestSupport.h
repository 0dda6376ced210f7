#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "geometry/coordlist/TRCoordinateList.h"
#include "io/gdal/TRGDALDAO.h"
#include "io/gdal/TRLayerMapping.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/document/TRDocumentItem.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "support/PythonSession.h"
#include "support/ScopedTimeZone.h"
#include "support/TestHome.h"

namespace tervio::test {

// Python with GDAL's own bindings: where python3 is not the system's, the
// system's packages folder is added for them.
inline std::string runGDALPython(const std::string& program, const std::string& input = "") {
    return runPythonInSharedSession(
        "import sys\ntry:\n    import osgeo\nexcept ImportError:\n"
        "    sys.path.append('/usr/lib/python3/dist-packages')\n" +
            program,
        input);
}

// Points, a line, a multi-line of two touching parts, a polygon with a hole,
// a multi-polygon and a feature without geometry; integer, 64-bit integer
// above 2^31, real, text (Cyrillic), date and date-time fields. Every name
// is unique: items are matched to features by their title.
inline constexpr const char* kGDALSourceGeoJSON = R"({"type": "FeatureCollection", "name": "sites", "features": [
{"type": "Feature", "properties": {"name": "Well", "count": 3, "big": 3000000000, "depth": 12.5, "kind": "Вода", "day": "2024-05-17", "stamp": "2024-05-17T10:20:30Z"}, "geometry": {"type": "Point", "coordinates": [10.1234567, 45.7654321]}},
{"type": "Feature", "properties": {"name": "Pump", "count": -7, "big": -4000000000, "depth": 0.25, "kind": "Насос", "day": "1999-12-31", "stamp": "2001-02-03T04:05:06Z"}, "geometry": {"type": "Point", "coordinates": [-73.9856781, 40.7484405]}},
{"type": "Feature", "properties": {"name": "Canal", "count": 12, "big": 5000000000, "depth": 3.75, "kind": "Канал", "day": "2020-01-02", "stamp": "2020-01-02T03:04:05Z"}, "geometry": {"type": "LineString", "coordinates": [[10.0, 45.0], [10.5, 45.25], [11.0000001, 45.5]]}},
{"type": "Feature", "properties": {"name": "Roads", "count": 4, "big": 6000000000, "depth": 1.0, "kind": "Дорога", "day": "2021-03-04", "stamp": "2021-03-04T05:06:07Z"}, "geometry": {"type": "MultiLineString", "coordinates": [[[1.0, 1.0], [2.0, 2.0]], [[2.0, 2.0], [3.0, 1.5]]]}},
{"type": "Feature", "properties": {"name": "Park", "count": 1, "big": 7000000000, "depth": 1.5, "kind": "Парк", "day": "2022-06-07", "stamp": "2022-06-07T08:09:10Z"}, "geometry": {"type": "Polygon", "coordinates": [[[0.5, 0.5], [4.25, 0.5], [4.25, 4.75], [0.5, 4.75], [0.5, 0.5]], [[1.125, 1.125], [1.125, 2.375], [2.0000003, 2.375], [2.0000003, 1.125], [1.125, 1.125]]]}},
{"type": "Feature", "properties": {"name": "Islands", "count": 2, "big": 8000000000, "depth": -4.125, "kind": "Остров", "day": "2023-08-09", "stamp": "2023-08-09T10:11:12Z"}, "geometry": {"type": "MultiPolygon", "coordinates": [[[[20.0, 10.0], [21.0, 10.0], [21.0, 11.0], [20.0, 10.0]]], [[[-122.4194155, 37.7749295], [-122.3, 37.7749295], [-122.3, 37.9], [-122.4194155, 37.7749295]]]]}},
{"type": "Feature", "properties": {"name": "Ledger", "count": 9, "big": 9000000000, "depth": 2.5, "kind": "Запись", "day": "2019-10-11", "stamp": "2019-10-11T12:13:14Z"}, "geometry": null}
]})";

// Every layer of a file as GDAL's python bindings read it: its name, its
// feature count and, per feature, its name, its geometry as lists of
// [x, y] (a list per point, line, ring or part) and its set fields as
// [kind, value] (dates and date-times as seconds since 1970).
inline constexpr const char* kGDALDescribeFile = R"(
import calendar, json
from osgeo import ogr, gdal
gdal.UseExceptions()
path = sys.stdin.read()
ds = gdal.OpenEx(path, gdal.OF_VECTOR)
def parts(g):
    if g is None:
        return []
    n = g.GetGeometryCount()
    if n == 0:
        return [[[g.GetX(i), g.GetY(i)] for i in range(g.GetPointCount())]]
    out = []
    for i in range(n):
        out += parts(g.GetGeometryRef(i))
    return out
out = []
for li in range(ds.GetLayerCount()):
    layer = ds.GetLayer(li)
    defn = layer.GetLayerDefn()
    feats = []
    for f in layer:
        props = {}
        for i in range(defn.GetFieldCount()):
            fd = defn.GetFieldDefn(i)
            if not f.IsFieldSetAndNotNull(i):
                continue
            t = fd.GetType()
            if t in (ogr.OFTInteger, ogr.OFTInteger64):
                props[fd.GetName()] = ['int', f.GetFieldAsInteger64(i)]
            elif t == ogr.OFTReal:
                props[fd.GetName()] = ['real', f.GetFieldAsDouble(i)]
            elif t in (ogr.OFTDate, ogr.OFTDateTime):
                y, m, d, h, mi, s, tz = f.GetFieldAsDateTime(i)
                sec = calendar.timegm((y, m, d, h, mi, int(s)))
                if tz >= 100:
                    sec -= (tz - 100) * 15 * 60
                props[fd.GetName()] = ['date', sec]
            else:
                props[fd.GetName()] = ['str', f.GetFieldAsString(i)]
        feats.append({'name': f.GetFieldAsString('name') if defn.GetFieldIndex('name') >= 0 else '',
                      'parts': parts(f.GetGeometryRef()), 'props': props})
    out.append({'layer': layer.GetName(), 'count': layer.GetFeatureCount(), 'features': feats})
print(json.dumps(out))
)";

inline nlohmann::json describeGISFile(const std::string& path) {
    std::string output = runGDALPython(kGDALDescribeFile, path);
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << output;
    return parsed;
}

inline std::string gdalHomePath(const std::string& name) {
    return platform::paths::join(testHome(), name);
}

// Runs ogr2ogr (or another GDAL tool) and expects it to succeed.
inline void runGDALTool(const std::string& command) {
    CommandResult result = runCommand(command);
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
}

// The layer descriptions of a file as the reader lists them.
inline std::vector<std::shared_ptr<TRGDALLayer>>
layersOfReader(TRGDALDAO& reader, const platform::Dictionary& options = {}) {
    std::vector<std::shared_ptr<TRGDALLayer>> layers;
    KSError error;
    auto infos = reader.fileDetailInfosWithOptions(options, &error);
    EXPECT_TRUE(infos) << error.description();
    if (!infos)
        return layers;
    for (const auto& value : infos->at(TRDocumentItemDetailInfoLayersKey).array())
        layers.push_back(value.objectAs<TRGDALLayer>());
    return layers;
}

// The mapping the import option screen builds for a layer: every field a
// custom property, the layer's CRS, the default container.
inline std::shared_ptr<TRLayerMapping> mappingOfLayer(const TRGDALLayer& layer) {
    auto mapping = TRLayerMapping::initWithLayerNameGeometryTypeFeatureClass(
        layer.name(), layer.geometryType(), nullptr);
    mapping->setFeatureCount(layer.featureCount());
    mapping->setCanHaveCRS(layer.canHaveCRS());
    mapping->setCrs(layer.crs());
    for (const auto& field : layer.fields())
        mapping->addAttributesMapping(
            TRAttributeMapping::mappingForAttributeNameValueType(field->name(), field->valueType()));
    return mapping;
}

inline std::shared_ptr<TRLayersMappingConfiguration>
configurationOfLayers(const std::vector<std::shared_ptr<TRGDALLayer>>& layers) {
    std::vector<std::shared_ptr<TRLayerMapping>> mappings;
    for (const auto& layer : layers)
        mappings.push_back(mappingOfLayer(*layer));
    return TRLayersMappingConfiguration::initWithLayerMappings(mappings);
}

// Maps the field to a system field in every layer mapping that has it.
inline void mapFieldToSystemField(const TRLayersMappingConfiguration& configuration,
                                  const std::string& field, TRLayerMappingSystemField systemField) {
    for (const auto& mapping : configuration.layerMappings())
        for (const auto& attribute : mapping->attributeMappings())
            if (attribute->attrName() == field)
                mapping->setAttributeMappingForSystemField(attribute, systemField);
}

// A store with a category to import into.
class GDALImportTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imports");
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        targetID_ = category->itemID();
        source_ = writeFileMakingFolders(gdalHomePath("source/sites.geojson"), kGDALSourceGeoJSON);
    }

    // Imports the file under the configuration (built from its listing
    // with the name field as title when none is given).
    bool importFile(TRGDALDAO& reader, platform::Dictionary options, KSError* error,
                    platform::Dictionary* results = nullptr, const KSQuitFlag* quit = nullptr) {
        if (!KSDictionary::layersMappingConfiguration(options)) {
            auto configuration = configurationOfLayers(layersOfReader(reader, options));
            mapFieldToSystemField(*configuration, "name", TRLayerMappingSystemFieldTitle);
            KSDictionary::setLayersMappingConfiguration(options, configuration);
        }
        platform::Dictionary own = TRImportResultsWithEmptyContainers();
        return reader.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, options, true, {}, results ? results : &own, quit, error);
    }

    std::vector<std::shared_ptr<TRItem>> childrenOf(uint64_t itemID) {
        std::vector<std::shared_ptr<TRItem>> items;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (uint64_t id : dao.subItemIDsOfID(itemID).value_or(std::vector<uint64_t>{}))
                if (auto item = dao.itemOfIDWithDetail(id, true, nullptr))
                    items.push_back(item);
        });
        return items;
    }

    // Feature classes, which imports add beside their layers, are skipped.
    std::shared_ptr<TRItem> childTitled(uint64_t parentID, const std::string& title) {
        for (const auto& item : childrenOf(parentID))
            if (item->title() == title && !std::dynamic_pointer_cast<TRUserFeatureClass>(item))
                return item;
        return nullptr;
    }

    uint64_t itemCount() { return countOf("SELECT count(*) FROM t_item"); }

    uint64_t targetID_ = 0;
    std::string source_;
    ScopedTimeZone utc_{"UTC"};
};

// ---- What the store holds, in the describe format ----

inline nlohmann::json partsOfList(const TRCoordinateList& list) {
    nlohmann::json parts = nlohmann::json::array();
    uint32_t segments = std::max<uint32_t>(list.segmentCount(), 1);
    for (uint32_t s = 0; s < segments; ++s) {
        uint32_t start = list.segmentCount() ? list.segmentStartIndexOf(s) : 0;
        uint32_t end = list.segmentCount() ? list.nextSegmentStartIndexOf(s) : list.count();
        nlohmann::json part = nlohmann::json::array();
        for (uint32_t i = start; i < end; ++i)
            part.push_back({list.recordCoordinates()[i].longitude,
                            list.recordCoordinates()[i].latitude});
        parts.push_back(part);
    }
    return parts;
}

// The geometry parts of an imported item (a category: of its children).
inline nlohmann::json partsOfItem(const std::shared_ptr<TRItem>& item,
                                  const std::vector<std::shared_ptr<TRItem>>& children) {
    nlohmann::json parts = nlohmann::json::array();
    if (auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item)) {
        auto c = placemark->recordCoordinate().latlng;
        parts.push_back(nlohmann::json::array({{c.longitude, c.latitude}}));
    } else if (auto line = std::dynamic_pointer_cast<TRMapPolyline>(item)) {
        for (auto& part : partsOfList(*line->coordinateList()))
            parts.push_back(part);
    } else if (std::dynamic_pointer_cast<TRUserCategory>(item)) {
        for (const auto& child : children)
            for (auto& part : partsOfItem(child, {}))
                parts.push_back(part);
    }
    return parts;
}

// Every point of one geometry lies within the tolerance of a point of the
// other and the other way round (rings may be rotated or reversed, touching
// lines merged).
inline void expectSamePoints(const nlohmann::json& ours, const nlohmann::json& theirs,
                             double tolerance, const std::string& what) {
    auto flat = [](const nlohmann::json& parts) {
        std::vector<std::pair<double, double>> points;
        for (const auto& part : parts)
            for (const auto& p : part)
                points.emplace_back(p[0].get<double>(), p[1].get<double>());
        return points;
    };
    auto a = flat(ours), b = flat(theirs);
    EXPECT_EQ(a.empty(), b.empty()) << what;
    auto covered = [&](const auto& from, const auto& to, const char* side) {
        for (const auto& p : from) {
            double best = INFINITY;
            for (const auto& q : to)
                best = std::min(best, std::max(std::fabs(p.first - q.first),
                                               std::fabs(p.second - q.second)));
            EXPECT_LE(best, tolerance) << what << " " << side << " (" << p.first << ", "
                                       << p.second << ")";
        }
    };
    covered(a, b, "ours");
    covered(b, a, "theirs");
}

} // namespace tervio::test
