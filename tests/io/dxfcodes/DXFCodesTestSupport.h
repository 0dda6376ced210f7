#pragma once

// Drawings for the group-code tests: written by GDAL's DXF driver in the
// test's own process, or by ezdxf in the system's python3.

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <fstream>
#include <string>
#include <vector>

#include "io/gdal/TRCADDXFGroupCodes.h"
#include "io/gdal/TRGDALEnvironment.h"
#include "support/TestHome.h"

namespace tervio::test {

// ezdxf is a Debian package: it lives in the system's python3, which need
// not be the first python3 on the path.
inline std::string runSystemPython(const std::string& program) {
    static int counter = 0;
    std::string path = testHome() + "/dxf-python-" + std::to_string(++counter) + ".py";
    std::ofstream(path, std::ios::binary) << program;
    return runCommand("/usr/bin/python3 " + shellQuoted(path)).output;
}

struct DXFCodesFeature {
    std::string wkt;
    std::string layer;
    std::string style; // OGR style string, "" for none
    std::string blockName = {};
};

// Writes the features with GDAL's DXF driver (into the layer "blocks" for
// features with a block name, which the driver turns into block
// definitions) and answers each feature's handle ("0" for a block's).
inline std::vector<std::string> writeGDALDrawing(const std::string& path,
                                                 const std::vector<DXFCodesFeature>& features,
                                                 const std::vector<std::string>& options = {}) {
    TRGDALEnvironmentSetup();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("DXF");
    std::vector<const char*> optionList;
    for (const auto& option : options)
        optionList.push_back(option.c_str());
    optionList.push_back(nullptr);
    GDALDataset* dataset =
        driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, const_cast<char**>(optionList.data()));
    std::vector<std::string> handles;
    if (dataset == nullptr)
        return handles;
    OGRLayer* blocks = nullptr;
    OGRLayer* entities = nullptr;
    for (const auto& feature : features) {
        OGRLayer*& layer = feature.blockName.empty() ? entities : blocks;
        if (layer == nullptr)
            layer = dataset->CreateLayer(feature.blockName.empty() ? "entities" : "blocks", nullptr,
                                         wkbUnknown, nullptr);
        OGRFeature ogrFeature(layer->GetLayerDefn());
        OGRGeometry* geometry = nullptr;
        OGRGeometryFactory::createFromWkt(feature.wkt.c_str(), nullptr, &geometry);
        ogrFeature.SetGeometryDirectly(geometry);
        ogrFeature.SetField("Layer", feature.layer.c_str());
        if (!feature.blockName.empty())
            ogrFeature.SetField("Block", feature.blockName.c_str());
        if (!feature.style.empty())
            ogrFeature.SetStyleString(feature.style.c_str());
        if (layer->CreateFeature(&ogrFeature) != OGRERR_NONE) {
            GDALClose(dataset);
            return {};
        }
        handles.push_back(TRCADDXFHandleOfFeatureID(ogrFeature.GetFID()));
    }
    GDALClose(dataset);
    return handles;
}

inline std::string dxfCodesPathInHome(const std::string& name) {
    return testHome() + "/" + name;
}

inline void dxfCodesWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace tervio::test
