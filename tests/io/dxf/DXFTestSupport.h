#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../gdalexport/GDALExportTestSupport.h"
#include "io/gdal/TRCADDXFFileDAO.h"
#include "model/document/TRUserItemImportOptions.h"

namespace tervio::test {

// Python with ezdxf and GDAL's bindings: where python3 is not the system's,
// the system's packages folder is added for them.
inline std::string runDXFPython(const std::string& program, const std::string& input = "") {
    return runPythonInSharedSession(
        "import sys\ntry:\n    import ezdxf\nexcept ImportError:\n"
        "    sys.path.append('/usr/lib/python3/dist-packages')\n    import ezdxf\n" +
            program,
        input);
}

// Runs a program that draws with ezdxf: `doc` (R2010, application name
// "Tervio" registered) and `msp` are ready; the drawing is saved at the
// path. Answers the path.
inline std::string drawWithEzdxf(const std::string& name, const std::string& body) {
    std::string path = platform::paths::join(testHome(), "drawings/" + name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string output = runDXFPython("path = sys.stdin.read()\n"
                                      "doc = ezdxf.new('R2010')\n"
                                      "doc.appids.new('Tervio')\n"
                                      "msp = doc.modelspace()\n" +
                                          body + "\ndoc.saveas(path)\nprint('saved')\n",
                                      path);
    EXPECT_NE(output.find("saved"), std::string::npos) << output;
    return path;
}

// The entities of the drawing's model space as ezdxf reads them, as JSON:
// per entity its type, layer, handle, text (TEXT/MTEXT), block name and
// scale/rotation (INSERT), linetype, colour index and true colour, extended data by
// application and, for polylines, the points.
inline constexpr const char* kDXFDescribe = R"(
import json
path = sys.stdin.read()
doc = ezdxf.readfile(path)
out = {'appids': [a.dxf.name for a in doc.appids],
       'layers': [l.dxf.name for l in doc.layers],
       'blocks': {}, 'linetypes': {}, 'entities': []}
out['blockxdata'] = {}
for b in doc.blocks:
    if not b.name.startswith('*'):
        out['blocks'][b.name] = [e.dxftype() for e in b]
        if b.block.xdata:
            out['blockxdata'][b.name] = {app: [[t.code, t.value] for t in b.block.get_xdata(app)]
                                         for app in b.block.xdata.data}
for lt in doc.linetypes:
    try:
        out['linetypes'][lt.dxf.name] = [t.value for t in lt.pattern_tags.tags if t.code == 49]
    except Exception:
        out['linetypes'][lt.dxf.name] = []
for e in doc.modelspace():
    d = {'type': e.dxftype(), 'layer': e.dxf.get('layer', ''), 'handle': e.dxf.handle,
         'linetype': e.dxf.get('linetype', ''), 'aci': e.dxf.get('color', 256),
         'rgb': e.dxf.get('true_color', None)}
    if e.dxftype() == 'MTEXT':
        d['text'] = e.text
        d['insert'] = list(e.dxf.insert)[:2]
    if e.dxftype() == 'TEXT':
        d['text'] = e.dxf.text
    if e.dxftype() == 'INSERT':
        d['name'] = e.dxf.name
        d['scale'] = [e.dxf.xscale, e.dxf.yscale]
        d['rotation'] = e.dxf.rotation
        d['insert'] = list(e.dxf.insert)[:2]
    if e.dxftype() == 'LWPOLYLINE':
        d['points'] = [list(p)[:2] for p in e.get_points()]
    if e.dxftype() == 'POINT':
        d['insert'] = list(e.dxf.location)[:2]
    xdata = {}
    if e.xdata:
        for app in e.xdata.data:
            xdata[app] = [[t.code, t.value] for t in e.get_xdata(app)]
    d['xdata'] = xdata
    out['entities'].append(d)
print(json.dumps(out))
)";

inline nlohmann::json describeDrawing(const std::string& path) {
    std::string output = runDXFPython(kDXFDescribe, path);
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << output;
    return parsed;
}

// The stock ogrinfo opens the drawing and lists its features.
inline void expectOgrinfoOpens(const std::string& path) {
    CommandResult result = runCommand("ogrinfo -ro -al -so '" + path + "' 2>&1");
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
}

// A store to import into and export from.
class DXFTest : public GDALExportTest {
protected:
    void SetUp() override {
        GDALExportTest::SetUp();
        TRGDALDAO::initialize();
        auto made = std::make_shared<TRUserCategory>();
        made->setTitle(std::string("Imports"));
        add(made, TRUserCategoryIDUserRoot);
        targetID_ = made->itemID();
    }

    std::vector<std::shared_ptr<TRGDALLayer>> listing(const std::string& path,
                                                      const platform::Dictionary& options = {}) {
        TRCADDXFFileDAO reader(path);
        return layersOfReader(reader, options);
    }

    // Imports with every listed layer mapped (fields as custom properties)
    // unless the options hold a configuration.
    bool importDrawing(const std::string& path, platform::Dictionary options, KSError* error,
                       platform::Dictionary* results = nullptr) {
        TRCADDXFFileDAO reader(path);
        if (!KSDictionary::layersMappingConfiguration(options))
            KSDictionary::setLayersMappingConfiguration(
                options, configurationOfLayers(layersOfReader(reader, options)));
        platform::Dictionary own = TRImportResultsWithEmptyContainers();
        return reader.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            targetID_, options, true, {}, results ? results : &own, nullptr, error);
    }

    // Every stored item under the category, depth first, feature classes
    // left out.
    std::vector<std::shared_ptr<TRItem>> itemsUnder(uint64_t parentID) {
        std::vector<std::shared_ptr<TRItem>> items;
        std::vector<uint64_t> ids;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& d) {
            ids = d.subItemIDsOfID(parentID).value_or(std::vector<uint64_t>{});
        });
        for (uint64_t id : ids) {
            auto item = dao()->itemOfIDWithDetail(id, true, nullptr);
            if (!item || std::dynamic_pointer_cast<TRUserFeatureClass>(item))
                continue;
            items.push_back(item);
            for (const auto& child : itemsUnder(id))
                items.push_back(child);
        }
        return items;
    }

    template <typename T> std::vector<std::shared_ptr<T>> importedOfType() {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& item : itemsUnder(targetID_))
            if (auto typed = std::dynamic_pointer_cast<T>(item))
                found.push_back(typed);
        return found;
    }

    // The item's custom property values as texts, by name.
    std::map<std::string, std::string> valuesOf(const std::shared_ptr<TRItem>& item) {
        std::map<std::string, std::string> values;
        for (const auto& relation :
             dao()
                 ->customPropertyRelationsForItemOfIDOnlyPrivate(item->itemID(), false)
                 .value_or(TRUserDataDAO::RelationList{}))
            if (relation && relation->property())
                values[relation->property()->name()] =
                    relation->formattedPropertyValue().value_or("");
        return values;
    }

    std::string out(const std::string& name) {
        std::string folder = platform::paths::join(testHome(), "exports");
        std::filesystem::create_directories(folder);
        return platform::paths::join(folder, name);
    }

    bool exportDXF(const std::vector<std::shared_ptr<TRItem>>& roots, const std::string& path,
                   platform::Dictionary opts, KSError* error, const KSQuitFlag* quit = nullptr,
                   const KSProgressBlock& progress = {}) {
        return TRUserItemExportDAO::
            exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                roots, TRItemExportTypeDXF, &opts, path, progress, quit, error);
    }

    uint64_t targetID_ = 0;
    ScopedTimeZone utc_{"UTC"};
};

} // namespace tervio::test
