// Exports started without the option screen (the item share's, any caller
// that passes no options) write the system fields the settings choose, as
// the screen's default table does; read back by ogrinfo.

#include <gtest/gtest.h>

#include <filesystem>

#include "GDALExportTestSupport.h"
#include "store/settings/TRSettingsDAO.h"

namespace tervio::test {
namespace {

struct NoOptionsExportCase {
    const char* name;
    TRItemExportType type;
    const char* file;
};

constexpr NoOptionsExportCase kNoOptionsExports[] = {
    {"Shapefile", TRItemExportTypeShapefile, "shapes"},
    {"MapInfo", TRItemExportTypeMapInfo, "mapinfo"},
    {"GML", TRItemExportTypeGML, "items.gml"},
    {"GeoJSON", TRItemExportTypeGeoJSON, "items.geojson"},
};

using ExportWithoutOptionsTest = GDALExportTest;

TEST_F(ExportWithoutOptionsTest, SystemFieldsComeFromTheSettings) {
    auto folder = category("Field work");
    auto camp = placemark("Camp Alpha", folder->itemID(), 48.1, 11.5);
    polyline("Trail Beta", folder->itemID());
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(nullptr, [&](TRUserDataDAO& d, KSError*) {
        return d.updateItemOfIDNote(camp->itemID(), std::string("dry"));
    }));
    auto exportAll = [&](const NoOptionsExportCase& c, const std::string& suffix) {
        std::string path = platform::paths::join(testHome(), std::string("out") + suffix);
        EXPECT_TRUE(KSFileCreateDirectoryAtPath(path, nullptr));
        path = platform::paths::join(path, c.file);
        KSError error;
        EXPECT_TRUE(
            TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {folder}, c.type, nullptr, path, {}, nullptr, &error))
            << error.description();
        // A Shapefile or MapInfo export the settings zip is read inside its archive.
        bool zipped = std::filesystem::is_regular_file(path) && c.type != TRItemExportTypeGML &&
                      c.type != TRItemExportTypeGeoJSON;
        CommandResult info =
            runCommand("ogrinfo -ro -al '" + std::string(zipped ? "/vsizip/" : "") + path + "'");
        EXPECT_EQ(info.status, 0) << info.output;
        return info.output;
    };
    // Nothing chosen in the settings: no system field, as on the screen.
    for (const auto& c : kNoOptionsExports) {
        SCOPED_TRACE(c.name);
        std::string output = exportAll(c, "-none");
        EXPECT_EQ(output.find("TITLE"), std::string::npos) << output;
    }
    // The title and the notes chosen, the notes under a name of the user's.
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setAttributeMappingNeedExportForSystemField(true, 1);
    settings.setAttributeMappingNameForSystemField(std::string("TITLE"), 1);
    settings.setAttributeMappingNeedExportForSystemField(true, 2);
    settings.setAttributeMappingNameForSystemField(std::string("MEMO"), 2);
    for (const auto& c : kNoOptionsExports) {
        SCOPED_TRACE(c.name);
        std::string output = exportAll(c, "-chosen");
        for (const char* value :
             {"TITLE (String) = Camp Alpha", "TITLE (String) = Trail Beta", "MEMO (String) = dry"})
            EXPECT_NE(output.find(value), std::string::npos) << value << "\n" << output;
        EXPECT_EQ(output.find("GUID ("), std::string::npos) << output;
    }
}

} // namespace
} // namespace tervio::test
