// The item share exports without the option screen: its GeoJSON files
// carry the system fields the settings choose (the title among them), as
// an export from the screen's default does; downloaded over HTTP on
// 127.0.0.1 and read back by ogrinfo. (GeoJSON is the one GIS format the
// share offers: Shapefile and MapInfo exports are folders of files, and GML
// has no type word of the share. They are exported without options by
// tests/io/gdalexport.)

#include "WebShareServerTestSupport.h"
#include "store/settings/TRSettingsDAO.h"

namespace tervio::test {
namespace {

class ShareExportFieldsTest : public WebShareServerTest {
protected:
    // The file the share gives for the item exported as the type.
    std::string exportedThroughShare(uint64_t itemID, const std::string& type) {
        std::string id = std::to_string(itemID);
        EXPECT_EQ(shareAnswerWithoutAction(json("id=" + id + "&type=" + type, "/export")),
                  "{\"exportStarted\":true}");
        waitForJob();
        EXPECT_EQ(json("operation=progress&type=export").rfind("{\"status\":2, ", 0), 0u);
        auto download = get("/download.get?id=" + id + "&type=" + type);
        EXPECT_EQ(download.status, 200);
        std::string path = platform::paths::join(testHome(), "download." + type);
        httptest::writeFile(path, download.body);
        return path;
    }
};

TEST_F(ShareExportFieldsTest, GeoJSONCarriesTheFieldsTheSettingsChoose) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    settings.setAttributeMappingNeedExportForSystemField(true, 0);
    settings.setAttributeMappingNameForSystemField(std::string("GUID"), 0);
    settings.setAttributeMappingNeedExportForSystemField(true, 1);
    settings.setAttributeMappingNameForSystemField(std::string("TITLE"), 1);
    uint64_t folder = addFolder("Field work");
    uint64_t camp = addPlacemark("Camp Alpha", 48.1, 11.5, folder);
    addLine("Trail Beta", {{48.1, 11.5}, {48.2, 11.6}}, folder);
    std::string guid = sqlite("SELECT guid FROM t_item WHERE id = " + std::to_string(camp));
    ASSERT_FALSE(guid.empty());
    std::string path = exportedThroughShare(folder, "geojson");
    auto info = runCommand("ogrinfo -ro -al " + shellQuoted(path));
    EXPECT_EQ(info.status, 0) << info.output;
    for (const std::string& value :
         {std::string("TITLE (String) = Camp Alpha"), std::string("TITLE (String) = Trail Beta"),
          "GUID (String) = " + guid})
        EXPECT_NE(info.output.find(value), std::string::npos) << value << "\n" << info.output;
}

// A fresh home's settings choose no system field, and the share shows no
// screen to choose one: its GIS file still names every feature, and the
// settings' choice (none, the option screen's default) is left as it was.
// KML names its placemarks itself. Both read back by ogrinfo.
TEST_F(ShareExportFieldsTest, AFreshHomeExportsEveryFeatureWithItsName) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    for (const auto& [field, info] : settings.attributeMappingInfosOfSystemFields())
        ASSERT_FALSE(info.first) << field;
    uint64_t folder = addFolder("Field work");
    addPlacemark("Camp Alpha", 48.1, 11.5, folder);
    addLine("Trail Beta", {{48.1, 11.5}, {48.2, 11.6}}, folder);
    addPlacemark("Spring Gamma", 48.3, 11.7, folder);
    struct Case {
        const char* type;
        const char* nameField;
    };
    for (const Case& c : {Case{"geojson", "TITLE (String) = "}, Case{"kml", "Name (String) = "}}) {
        SCOPED_TRACE(c.type);
        std::string path = exportedThroughShare(folder, c.type);
        auto info = runCommand("ogrinfo -ro -al " + shellQuoted(path));
        ASSERT_EQ(info.status, 0) << info.output;
        size_t features = 0, named = 0;
        for (size_t at = info.output.find("OGRFeature("); at != std::string::npos;
             at = info.output.find("OGRFeature(", at + 1))
            ++features;
        for (size_t at = info.output.find(c.nameField); at != std::string::npos;
             at = info.output.find(c.nameField, at + 1))
            ++named;
        EXPECT_EQ(features, 3u) << info.output;
        EXPECT_EQ(named, features) << info.output;
        for (const char* name : {"Camp Alpha", "Trail Beta", "Spring Gamma"})
            EXPECT_NE(info.output.find(std::string(c.nameField) + name), std::string::npos)
                << name << "\n"
                << info.output;
    }
    for (const auto& [field, info] : settings.attributeMappingInfosOfSystemFields())
        EXPECT_FALSE(info.first) << field;
}

} // namespace
} // namespace tervio::test
