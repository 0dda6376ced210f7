// KML and KMZ written by other software: a GeoJSON fixture of two layers is
// turned into KML by GDAL's two KML drivers and into KMZ by its libkml
// driver (ogr2ogr), and each file is imported into a real store. The source
// is read with python3's json, the store with python3's sqlite3 (geometry
// blobs decoded by hand) and with the sqlite3 program (custom properties),
// so neither side of a check is read through our own code.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KMLOGRTestSupport.h"
#include "foundation/values/KSColor.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"

using namespace tervio::test;

namespace {

// Points, a line, a polygon with a hole and a multi-polygon in two layers,
// each feature with an integer, a real and a text attribute; some with a
// description (GDAL writes it as the Placemark's description).
constexpr const char* kSitesGeoJSON = R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"name": "Well A", "count": 3, "depth": 12.5, "kind": "water",
                                   "description": "Deep <b>well</b> & pump"},
 "geometry": {"type": "Point", "coordinates": [10.1234567, 45.7654321]}},
{"type": "Feature", "properties": {"name": "Brunnen Ä & <Ö>", "count": -7, "depth": 0.25,
                                   "kind": "dry"},
 "geometry": {"type": "Point", "coordinates": [-73.9856781, 40.7484405]}},
{"type": "Feature", "properties": {"name": "Canal", "count": 12, "depth": 3.75, "kind": "flow"},
 "geometry": {"type": "LineString",
              "coordinates": [[10.0, 45.0], [10.5, 45.25], [11.0000001, 45.5]]}}
]})";

constexpr const char* kAreasGeoJSON = R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"name": "Park", "count": 1, "depth": 1.5, "kind": "green"},
 "geometry": {"type": "Polygon", "coordinates": [
   [[0.5, 0.5], [4.25, 0.5], [4.25, 4.75], [0.5, 4.75], [0.5, 0.5]],
   [[1.125, 1.125], [1.125, 2.375], [2.0000003, 2.375], [2.0000003, 1.125], [1.125, 1.125]]]}},
{"type": "Feature", "properties": {"name": "Islands", "count": 2, "depth": -4.125, "kind": "sea",
                                   "description": "Two\nislands"},
 "geometry": {"type": "MultiPolygon", "coordinates": [
   [[[20.0, 10.0], [21.0, 10.0], [21.0, 11.0], [20.0, 10.0]]],
   [[[-122.4194155, 37.7749295], [-122.3, 37.7749295], [-122.3, 37.9],
     [-122.4194155, 37.7749295]]]]}}
]})";

const std::vector<std::string> kLayers = {"sites", "areas"};

// The features of each layer as the source says: name, kind, pieces (rings
// or lines of [lng, lat]) and attributes ([value type, value]).
constexpr const char* kDescribeSource = R"(import json, sys
job = json.load(sys.stdin)
out = {}
for layer, path in job:
    features = []
    for f in json.load(open(path))['features']:
        g = f['geometry']
        t, c = g['type'], g['coordinates']
        kind, pieces = {'Point': ('point', [[[c]]]), 'LineString': ('line', [[c]]),
                        'Polygon': ('polygon', [c]), 'MultiPolygon': ('multipolygon', c)}[t]
        props = {}
        for k, v in f['properties'].items():
            if k in ('name', 'description'):
                continue
            vt = 11 if isinstance(v, int) else 13 if isinstance(v, float) else 1
            props[k] = [vt, v]
        features.append({'name': f['properties']['name'], 'kind': kind, 'pieces': pieces,
                         'props': props, 'note': f['properties'].get('description', '')})
    out[layer] = features
print(json.dumps(out))
)";

// Everything under the target category, read with python3's sqlite3: the
// categories named after a layer and, for each, its direct children as
// features (a category of polygons is a multi-polygon); the count of items
// that are not categories anywhere below the target.
constexpr const char* kDescribeStore = R"(import json, sqlite3, struct, sys
job = json.load(sys.stdin)
db = sqlite3.connect('file:' + job['db'] + '?mode=ro', uri=True)

def children(pid):
    return db.execute('SELECT id, type, name FROM t_item WHERE parent_id = ? '
                      'ORDER BY order_idx, id', (pid,)).fetchall()

# The note is the item's system property 2.
def note(item):
    row = db.execute('SELECT value FROM t_property_lkp WHERE item_id = ? AND property_id = 2',
                     (item,)).fetchone()
    return bytes(row[0]).decode('utf-8') if row and row[0] is not None else ''

def style(item):
    row = db.execute('SELECT i.display_mode, s.line_color, s.line_width FROM t_item i '
                     'JOIN t_shape s ON s.item_id = i.id WHERE i.id = ?', (item,)).fetchone()
    return list(row) if row else None

def parts_of(blob):
    version = struct.unpack_from('<H', blob, 0)[0]
    if version == 1:
        mask, geom, n, k = struct.unpack_from('<BBII', blob, 2)
        off = 12
    else:
        mask, n = struct.unpack_from('<BI', blob, 2)
        k, off = 0, 7
    coords = []
    if mask & 1:
        for i in range(n):
            lat, lng = struct.unpack_from('<dd', blob, off + 16 * i)
            coords.append([lng, lat])
        off += 16 * n
    if mask & 2:
        off += 4 * n
    if mask & 4:
        off += 8 * n
    starts = [struct.unpack_from('<I', blob, off + 4 * i)[0] for i in range(k)] or [0]
    ends = starts[1:] + [n]
    return [coords[s:e] for s, e in zip(starts, ends)]

def shape(item):
    row = db.execute('SELECT coordinates FROM t_shape WHERE item_id = ?', (item,)).fetchone()
    return parts_of(row[0]) if row and row[0] else []

def feature(item, kind, name):
    f = shape_feature(item, kind, name)
    f['note'] = note(item)
    f['styles'] = [style(item)] if kind in (3, 4) else [style(k[0]) for k in children(item)]
    return f

def shape_feature(item, kind, name):
    if kind == 2:
        lat, lng = db.execute('SELECT latitude, longitude FROM t_place WHERE item_id = ?',
                              (item,)).fetchone()
        return {'name': name, 'kind': 'point', 'pieces': [[[[lng, lat]]]], 'id': item}
    if kind == 3:
        return {'name': name, 'kind': 'line', 'pieces': [shape(item)], 'id': item}
    if kind == 4:
        return {'name': name, 'kind': 'polygon', 'pieces': [shape(item)], 'id': item}
    if kind == 1:
        kids = children(item)
        if kids and all(k[1] == 4 for k in kids):
            return {'name': name, 'kind': 'multipolygon', 'pieces': [shape(k[0]) for k in kids],
                    'childNames': [k[2] for k in kids], 'id': item}
    return {'name': name, 'kind': 'type %d' % kind, 'pieces': [], 'id': item}

layers, counts, leaves, categories = {}, {}, 0, []
stack = [job['target']]
while stack:
    for item, kind, name in children(stack.pop()):
        if kind == 1:
            categories.append(name)
            stack.append(item)
            if name in job['layers']:
                counts[name] = counts.get(name, 0) + 1
                layers[name] = [feature(*kid) for kid in children(item)]
        else:
            leaves += 1
print(json.dumps({'layers': layers, 'layerCategories': counts, 'leaves': leaves,
                  'categories': sorted(categories)}))
)";

struct OGRCase {
    const char* label;
    const char* driver;
    const char* fileName;
    // Whether the driver writes a layer's Schema after the Placemarks that
    // use it.
    bool schemaAfterUse;
    // Whether it gives lines and polygons a red LineStyle and polygons
    // PolyStyle fill 0.
    bool styledRedWithoutFill;
};

void PrintTo(const OGRCase& c, std::ostream* os) {
    *os << c.label;
}

const OGRCase kOGRCases[] = {
    {"KMLDriver", "KML", "x.kml", true, true},
    {"LIBKMLDriver", "LIBKML", "y.kml", false, false},
    {"LIBKMLDriverKMZ", "LIBKML", "z.kmz", false, false},
};

// The files GDAL makes from the GeoJSON, made once per test program in a
// folder of their own and only read by the tests: an ogr2ogr start costs
// more than most cases. The folder goes when the program ends.
class OGRFiles {
public:
    static OGRFiles& shared() {
        static OGRFiles files;
        return files;
    }

    // The GeoPackage holding both layers, so that the KML has one container
    // per layer ("" when GDAL failed, with the failure reported).
    const std::string& layers() {
        if (layers_.empty()) {
            std::string sites = path("sites.geojson"), areas = path("areas.geojson");
            if (!write(sites, kSitesGeoJSON) || !write(areas, kAreasGeoJSON)) {
                ADD_FAILURE() << "cannot write the GeoJSON files in " << folder_;
                return layers_;
            }
            std::string gpkg = path("layers.gpkg");
            for (const auto& command :
                 {KSFormat("ogr2ogr -f GPKG %@ %@ -nln sites", shellQuoted(gpkg), shellQuoted(sites)),
                  KSFormat("ogr2ogr -f GPKG -update %@ %@ -nln areas", shellQuoted(gpkg),
                           shellQuoted(areas))}) {
                CommandResult made = runCommand(command);
                if (made.status != 0) {
                    ADD_FAILURE() << command << "\n" << made.output;
                    return layers_;
                }
            }
            layers_ = gpkg;
        }
        return layers_;
    }

    // The file the case's driver writes from the GeoPackage.
    std::string converted(const OGRCase& c) {
        auto found = converted_.find(c.fileName);
        if (found != converted_.end())
            return found->second;
        std::string out = path(c.fileName);
        const std::string& gpkg = layers();
        if (gpkg.empty())
            return out;
        CommandResult made = runCommand(
            KSFormat("ogr2ogr -f %s %@ %@", c.driver, shellQuoted(out), shellQuoted(gpkg)));
        EXPECT_EQ(made.status, 0) << made.output;
        if (made.status == 0)
            converted_[c.fileName] = out;
        return out;
    }

    // The source's features as python3's json reads them.
    const nlohmann::json& sourceFeatures() {
        if (source_.is_null()) {
            layers();
            nlohmann::json job = nlohmann::json::array(
                {{"sites", path("sites.geojson")}, {"areas", path("areas.geojson")}});
            source_ = nlohmann::json::parse(runPython(kDescribeSource, job.dump()), nullptr, false);
        }
        return source_;
    }

private:
    OGRFiles() {
        std::string base =
            (std::filesystem::temp_directory_path() / "tervio-ogr-XXXXXX").string();
        if (mkdtemp(base.data()))
            folder_ = base;
    }
    ~OGRFiles() {
        std::error_code ec;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ec);
    }

    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    static bool write(const std::string& path, const std::string& text) {
        return KSFileWriteContents(path, platform::Bytes(text.begin(), text.end()));
    }

    std::string folder_, layers_;
    std::map<std::string, std::string> converted_;
    nlohmann::json source_;
};

class OGRCrossCheckTest : public KMLImportTest, public ::testing::WithParamInterface<OGRCase> {
protected:
    std::string convert(const OGRCase& c) { return OGRFiles::shared().converted(c); }

    bool importFile(const std::string& path, KSError* error,
                    const platform::Dictionary& options = defaultOptions()) {
        if (path.ends_with(".kml"))
            return importKML(path, error, options);
        // KMZ through the import front, which picks the importer of the
        // document type.
        auto importer = TRUserItemImportDAO::initWithFilePath(path);
        if (!importer) {
            ADD_FAILURE() << "no importer for " << path;
            return false;
        }
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        return importer->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
            targetID_, options, {}, &results, nullptr, error);
    }

    static nlohmann::json sourceFeatures() { return OGRFiles::shared().sourceFeatures(); }
    nlohmann::json storeFeatures() {
        nlohmann::json job = {
            {"db", TRUserDataDAO::databaseFilePath()}, {"target", targetID_}, {"layers", kLayers}};
        return nlohmann::json::parse(runPython(kDescribeStore, job.dump()), nullptr, false);
    }

    // Converts the GeoJSON with the case's driver, imports the file and
    // describes the source and what landed in the store.
    void importConverted(nlohmann::json* source, nlohmann::json* store) {
        std::string path = convert(GetParam());
        KSError error;
        ASSERT_TRUE(importFile(path, &error)) << error.description();
        expectNoImportLeftovers();
        *source = sourceFeatures();
        *store = storeFeatures();
        ASSERT_TRUE(source->is_object() && store->is_object()) << *source << *store;
    }
};

std::string pieceText(const nlohmann::json& pieces) {
    return pieces.dump();
}

// Same number of pieces, rings and points; every coordinate within 1e-7
// degrees.
void expectSameGeometry(const std::string& name, const nlohmann::json& want,
                        const nlohmann::json& got) {
    ASSERT_EQ(want.size(), got.size()) << name << ": " << pieceText(got);
    for (size_t p = 0; p < want.size(); ++p) {
        ASSERT_EQ(want[p].size(), got[p].size())
            << name << " piece " << p << ": " << pieceText(got[p]);
        for (size_t r = 0; r < want[p].size(); ++r) {
            ASSERT_EQ(want[p][r].size(), got[p][r].size())
                << name << " piece " << p << " ring " << r << ": " << pieceText(got[p][r]);
            for (size_t i = 0; i < want[p][r].size(); ++i)
                for (size_t axis = 0; axis < 2; ++axis)
                    EXPECT_NEAR(want[p][r][i][axis].get<double>(), got[p][r][i][axis].get<double>(),
                                1e-7)
                        << name << " piece " << p << " ring " << r << " point " << i;
        }
    }
}

// The feature of the store's layer that has the source feature's name.
const nlohmann::json* storeFeatureNamed(const nlohmann::json& layer, const nlohmann::json& want) {
    for (const auto& feature : layer)
        if (feature["name"] == want["name"])
            return &feature;
    return nullptr;
}

TEST_P(OGRCrossCheckTest, ImportsCategoriesNamesAndCoordinates) {
    nlohmann::json source, store;
    ASSERT_NO_FATAL_FAILURE(importConverted(&source, &store));

    // A category per layer, and nothing but the layers' features below the
    // target.
    size_t leaves = 0;
    for (const auto& layer : kLayers) {
        EXPECT_EQ(store["layerCategories"].value(layer, 0), 1)
            << layer << " in " << store["categories"];
        for (const auto& feature : source[layer])
            leaves += feature["kind"] == "multipolygon" ? feature["pieces"].size() : 1;
    }
    EXPECT_EQ(store["leaves"].get<size_t>(), leaves) << store["categories"];

    for (const auto& layer : kLayers) {
        const nlohmann::json& got = store["layers"][layer];
        ASSERT_EQ(got.size(), source[layer].size()) << layer << ": " << got;
        for (const auto& want : source[layer]) {
            std::string name = want["name"];
            const nlohmann::json* match = storeFeatureNamed(got, want);
            ASSERT_TRUE(match) << name << " not in " << layer << ": " << got;
            EXPECT_EQ((*match)["kind"], want["kind"]) << name;
            expectSameGeometry(name, want["pieces"], (*match)["pieces"]);
            // The parts of a MultiGeometry carry the Placemark's name.
            if (want["kind"] == "multipolygon") {
                for (const auto& child : (*match)["childNames"])
                    EXPECT_EQ(child, name);
            }
            // The description is the note, HTML and all.
            EXPECT_EQ((*match)["note"], want["note"]) << name;
            // GDAL's KML driver styles lines and polygons red, polygons
            // without fill: (display mode, line colour, line width).
            if (GetParam().styledRedWithoutFill) {
                for (const auto& style : (*match)["styles"]) {
                    ASSERT_TRUE(style.is_array()) << name;
                    EXPECT_EQ(style[1], KSColorMake(255, 0, 0, 100)) << name;
                    EXPECT_EQ(style[2], 1.0) << name;
                    if (want["kind"] != "line") {
                        EXPECT_EQ(style[0].get<int>() & 2, 0) << name << ": filled";
                    }
                }
            }
        }
    }
}

TEST_P(OGRCrossCheckTest, AttributesBecomeTypedProperties) {
    nlohmann::json source, store;
    ASSERT_NO_FATAL_FAILURE(importConverted(&source, &store));

    // Property values by item id (sqlite3 program).
    std::map<uint64_t, std::map<std::string, nlohmann::json>> propsOfItem;
    size_t valueRows = 0;
    for (const auto& row : sqliteRows(
             "SELECT l.item_id AS item, p.name AS name, p.type AS type, p.value_type AS "
             "valueType, CAST(l.value AS TEXT) AS value FROM t_property_lkp l JOIN t_property p "
             "ON p.id = l.property_id")) {
        propsOfItem[row["item"].get<uint64_t>()][row["name"].get<std::string>()] = row;
        ++valueRows;
    }
    auto propsOf = [&](const nlohmann::json& layer, const nlohmann::json& want) {
        const nlohmann::json* match = storeFeatureNamed(layer, want);
        return match ? propsOfItem[(*match)["id"].get<uint64_t>()]
                     : std::map<std::string, nlohmann::json>();
    };
    size_t attributes = 0;
    for (const auto& layer : kLayers) {
        for (const auto& want : source[layer]) {
            std::string name = want["name"];
            auto props = propsOf(store["layers"][layer], want);
            for (const auto& [field, typed] : want["props"].items()) {
                ++attributes;
                auto found = props.find(field);
                if (found == props.end()) {
                    ADD_FAILURE() << name << " (" << layer << ") has no value of " << field;
                    continue;
                }
                const nlohmann::json& row = found->second;
                EXPECT_EQ(row["type"], 2) << name << "." << field;
                EXPECT_EQ(row["valueType"], typed[0]) << name << "." << field;
                std::string value = row["value"].is_string() ? row["value"].get<std::string>() : "";
                if (typed[1].is_string()) {
                    EXPECT_EQ(value, typed[1].get<std::string>()) << name << "." << field;
                } else {
                    EXPECT_NEAR(std::strtod(value.c_str(), nullptr), typed[1].get<double>(), 1e-9)
                        << name << "." << field << " = " << value;
                }
            }
        }
    }
    // No value landed anywhere else (the parts of a multi-polygon among them).
    EXPECT_EQ(valueRows, attributes);
    // One public property per field name, shared by both layers.
    EXPECT_EQ(sqliteRows("SELECT name FROM t_property WHERE type = 2 AND name IN ('count', "
                         "'depth', 'kind')")
                  .size(),
              3u);
}

INSTANTIATE_TEST_SUITE_P(OGR, OGRCrossCheckTest, ::testing::ValuesIn(kOGRCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Rings or lines of [lng, lat] of a coordinate list, part by part.
nlohmann::json partsOf(const std::shared_ptr<TRCoordinateList>& list) {
    nlohmann::json parts = nlohmann::json::array();
    if (!list)
        return parts;
    uint32_t segments = std::max<uint32_t>(1, list->segmentCount());
    for (uint32_t segment = 0; segment < segments; ++segment) {
        nlohmann::json ring = nlohmann::json::array();
        for (uint32_t i = list->segmentStartIndexOf(segment);
             i < list->nextSegmentStartIndexOf(segment); ++i) {
            TRLocationCoordinate c = list->coordinateAtIndex(i);
            ring.push_back({c.longitude, c.latitude});
        }
        parts.push_back(ring);
    }
    return parts;
}

// The parse-only mode (no store) reads the same names and coordinates: each
// geometry of the source, a multi-polygon's polygons one by one, once, and
// a category per layer and per multi-polygon.
class OGRParseOnlyTest : public OGRCrossCheckTest {};

TEST_P(OGRParseOnlyTest, ReadsTheSameGeometries) {
    std::string path = convert(GetParam());
    KSError error;
    auto items = TRKMLParser::initWithFilePath(path)->parseResultItems(&error);
    ASSERT_TRUE(items) << error.description();

    // (kind, name) -> pieces, as many as there are items of that name.
    std::multimap<std::pair<std::string, std::string>, nlohmann::json> got;
    std::vector<std::string> categories;
    for (const auto& item : *items) {
        std::string title = item->title().value_or("");
        if (dynamic_cast<TRUserCategory*>(item.get())) {
            categories.push_back(title);
        } else if (auto* placemark = dynamic_cast<TRUserPlacemark*>(item.get())) {
            TRLocationCoordinate c = placemark->recordCoordinate2D().latlng;
            got.insert({{"point", title}, {{{c.longitude, c.latitude}}}});
        } else if (auto* polygon = dynamic_cast<TRUserPolygon*>(item.get())) {
            got.insert({{"polygon", title}, partsOf(polygon->coordinateList())});
        } else if (auto* line = dynamic_cast<TRUserPolyline*>(item.get())) {
            got.insert({{"line", title}, partsOf(line->coordinateList())});
        } else {
            ADD_FAILURE() << "unexpected item " << title;
        }
    }
    for (const char* name : {"sites", "areas", "Islands"})
        EXPECT_EQ(std::count(categories.begin(), categories.end(), name), 1) << name;

    nlohmann::json source = sourceFeatures();
    for (const auto& layer : kLayers) {
        for (const auto& want : source[layer]) {
            std::string kind = want["kind"] == "multipolygon" ? "polygon" : want["kind"];
            for (const auto& piece : want["pieces"]) {
                auto found = got.find({kind, want["name"]});
                ASSERT_NE(found, got.end()) << kind << " " << want["name"];
                expectSameGeometry(want["name"], nlohmann::json::array({piece}),
                                   nlohmann::json::array({found->second}));
                got.erase(found);
            }
        }
    }
    EXPECT_TRUE(got.empty()) << got.size() << " items more than the source has";
}

// The parse-only mode reads KML files (the KMZ reader imports only).
const OGRCase kOGRKMLCases[] = {kOGRCases[0], kOGRCases[1]};
INSTANTIATE_TEST_SUITE_P(OGR, OGRParseOnlyTest, ::testing::ValuesIn(kOGRKMLCases),
                         [](const auto& info) { return std::string(info.param.label); });

// libkml gives every Placemark an id (layer.n): imported with sync by GUID
// they become the items' GUIDs, and a second import of the same file finds
// and updates those items instead of adding them again.
class OGRSyncTest : public OGRCrossCheckTest {};

TEST_P(OGRSyncTest, PlacemarkIDsBecomeGUIDsOnce) {
    std::string path = convert(GetParam());
    platform::Dictionary options = defaultOptions();
    KSDictionary::setSyncWithGUID(options, true);
    nlohmann::json want = {{{"guid", "areas.1"}, {"name", "Park"}, {"type", 4}},
                           {{"guid", "areas.2"}, {"name", "Islands"}, {"type", 1}},
                           {{"guid", "sites.1"}, {"name", "Well A"}, {"type", 2}},
                           {{"guid", "sites.2"}, {"name", "Brunnen Ä & <Ö>"}, {"type", 2}},
                           {{"guid", "sites.3"}, {"name", "Canal"}, {"type", 3}}};
    for (int round = 0; round < 2; ++round) {
        KSError error;
        ASSERT_TRUE(importFile(path, &error, options))
            << "round " << round << ": " << error.description();
        EXPECT_EQ(sqliteRows("SELECT guid, name, type FROM t_item WHERE guid LIKE 'sites.%' OR "
                             "guid LIKE 'areas.%' ORDER BY guid"),
                  want)
            << "round " << round;
    }
}

const OGRCase kOGRSyncCases[] = {kOGRCases[1], kOGRCases[2]};
INSTANTIATE_TEST_SUITE_P(OGR, OGRSyncTest, ::testing::ValuesIn(kOGRSyncCases),
                         [](const auto& info) { return std::string(info.param.label); });

// What the expectations above rest on: how GDAL lays out the files it
// writes (read with python3's xml and zipfile). A GDAL upgrade that changes
// the layout shows here first.
TEST_F(KMLImportTest, OGRWritesSchemasFoldersAndMultiGeometries) {
    const char* layout = R"(import json, sys, zipfile
import xml.etree.ElementTree as ET
ns = '{http://www.opengis.net/kml/2.2}'
def docs(path):
    if path.endswith('.kmz'):
        z = zipfile.ZipFile(path)
        return [(n, z.read(n)) for n in sorted(z.namelist()) if n.endswith('.kml')]
    return [(path.rsplit('/', 1)[1], open(path, 'rb').read())]
out = {}
for path in json.load(sys.stdin):
    d = {'types': {}, 'containers': [], 'multi': 0, 'links': [], 'late': False}
    for name, data in docs(path):
        root = ET.fromstring(data)
        for f in root.iter(ns + 'SimpleField'):
            d['types'][f.get('name')] = f.get('type')
        for tag in ('Folder', 'Document'):
            for c in root.iter(ns + tag):
                n = c.find(ns + 'name')
                if n is not None:
                    d['containers'].append(n.text)
        d['multi'] += len(list(root.iter(ns + 'MultiGeometry')))
        seen = set()
        for e in root.iter():
            if e.tag == ns + 'Schema':
                seen.add(e.get('id'))
            elif e.tag == ns + 'SchemaData' and e.get('schemaUrl', '#')[1:] not in seen:
                d['late'] = True
        d['links'] += [h.text for h in root.iter(ns + 'href')]
    d['containers'].sort()
    out[path.rsplit('/', 1)[1]] = d
print(json.dumps(out, sort_keys=True))
)";
    nlohmann::json paths = nlohmann::json::array();
    for (const auto& c : kOGRCases) {
        std::string path = OGRFiles::shared().converted(c);
        ASSERT_FALSE(HasFailure());
        paths.push_back(path);
    }
    nlohmann::json got = nlohmann::json::parse(runPython(layout, paths.dump()), nullptr, false);
    nlohmann::json types = {{"count", "int"}, {"depth", "float"}, {"kind", "string"}};
    nlohmann::json layers = {"areas", "sites"};
    for (const auto& c : kOGRCases) {
        const nlohmann::json& d = got[c.fileName];
        EXPECT_EQ(d["types"], types) << c.fileName;
        EXPECT_EQ(d["containers"], layers) << c.fileName;
        EXPECT_EQ(d["multi"], 1) << c.fileName;
        EXPECT_EQ(d["late"], c.schemaAfterUse) << c.fileName;
    }
    // The KMZ holds one KML per layer, reached through NetworkLinks.
    EXPECT_EQ(got["z.kmz"]["links"], nlohmann::json({"layers/sites.kml", "layers/areas.kml"}));
}

} // namespace
