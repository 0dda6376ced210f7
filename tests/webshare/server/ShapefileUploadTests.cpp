// A Shapefile uploaded to the item share: its .shp, .shx, .dbf, .prj and
// .cpg as one zip, or chosen together as several files of one form, import
// as one layer. The set is made by GDAL's ogr2ogr; the rows are read back
// with sqlite3 and counted against ogrinfo of the same set.

#include <functional>
#include <regex>

#include "webshare/server/WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

const char* const kShapefileParts[] = {"shp", "shx", "dbf", "prj", "cpg"};

class ShapefileUploadTest : public WebShareServerTest {
protected:
    void SetUp() override {
        WebShareServerTest::SetUp();
        set_ = testHome() + "/set";
        std::filesystem::create_directories(set_);
        httptest::writeFile(set_ + "/in.geojson",
                            R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"name":"Wannsee"},"geometry":{"type":"Point","coordinates":[13.17,52.43]}},
{"type":"Feature","properties":{"name":"M\u00fcggelsee"},"geometry":{"type":"Point","coordinates":[13.64,52.44]}},
{"type":"Feature","properties":{"name":"Tegeler See"},"geometry":{"type":"Point","coordinates":[13.26,52.58]}}]})");
        auto made = runCommand("ogr2ogr -f 'ESRI Shapefile' " + shellQuoted(set_ + "/lakes.shp") +
                               " " + shellQuoted(set_ + "/in.geojson") + " -lco ENCODING=UTF-8");
        ASSERT_EQ(made.status, 0) << made.output;
        for (const char* extension : kShapefileParts)
            ASSERT_TRUE(std::filesystem::exists(set_ + "/lakes." + extension)) << extension;
    }

    // The feature count ogrinfo reads from the set.
    int ogrFeatureCount() {
        auto r = runCommand("ogrinfo -ro -so -al " + shellQuoted(set_ + "/lakes.shp"));
        std::smatch m;
        EXPECT_TRUE(std::regex_search(r.output, m, std::regex("Feature Count: (\\d+)")))
            << r.output;
        return m.empty() ? -1 : std::stoi(m[1].str());
    }

    std::string zipOfTheSet() {
        std::string zip = testHome() + "/lakes.zip";
        std::string names;
        for (const char* extension : kShapefileParts)
            names += std::string(names.empty() ? "" : ", ") + "'lakes." + extension + "'";
        runPython("import zipfile, os\nos.chdir(" + pythonQuoted(set_) + ")\n" +
                  "with zipfile.ZipFile(" + pythonQuoted(zip) +
                  ", 'w', zipfile.ZIP_DEFLATED) as z:\n" + "    for n in [" + names +
                  "]:\n        z.write(n)\n");
        return zip;
    }
    static std::string pythonQuoted(const std::string& text) { return "'" + text + "'"; }

    httptest::RawResponse uploadAsZip() {
        return post("/upload?category_id=1", "application/octet-stream", readFile(zipOfTheSet()),
                    "X-File-Name: lakes.zip\r\n");
    }
    // The five files as parts of one form, as a browser sends files chosen
    // together.
    httptest::RawResponse uploadAsSeveralFiles() {
        const std::string boundary = "----set0123";
        std::string body;
        for (const char* extension : kShapefileParts)
            body += "--" + boundary +
                    "\r\nContent-Disposition: form-data; name=\"qqfile\"; filename=\"lakes." +
                    extension + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
                    readFile(set_ + "/lakes." + extension) + "\r\n";
        body += "--" + boundary + "--\r\n";
        return post("/upload?category_id=1", "multipart/form-data; boundary=" + boundary, body);
    }

    std::string set_;
};

TEST_F(ShapefileUploadTest, AZipOfTheSetOrItsFilesTogetherImportAsOneLayer) {
    const int features = ogrFeatureCount();
    ASSERT_EQ(features, 3);
    struct UploadCase {
        const char* name;
        std::function<httptest::RawResponse()> upload;
    };
    const UploadCase cases[] = {{"zip", [this] { return uploadAsZip(); }},
                                {"several files", [this] { return uploadAsSeveralFiles(); }}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        httptest::RawResponse r = c.upload();
        ASSERT_EQ(r.status, 200);
        ASSERT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
        waitForJob();
        ASSERT_EQ(action()->status(), TRWebShareActionStatusDone)
            << action()->lastError().description();
        // One more layer named after the set under the folder, holding one
        // placemark per feature, each with the set's "name" attribute as a
        // custom property (UTF-8, as its .cpg says).
        const std::string layers = "SELECT id FROM t_item WHERE parent_id = 1 AND name = 'lakes' "
                                   "AND id IN (SELECT parent_id FROM t_item)";
        EXPECT_EQ(sqlite("SELECT count(*) FROM (" + layers + ")"), std::to_string(round));
        const std::string layer = "(SELECT max(id) FROM (" + layers + "))";
        EXPECT_EQ(sqlite("SELECT count(*) FROM t_item WHERE parent_id = " + layer),
                  std::to_string(features));
        EXPECT_EQ(sqlite("SELECT count(*) FROM t_place WHERE item_id IN (SELECT id FROM t_item "
                         "WHERE parent_id = " +
                         layer + ")"),
                  std::to_string(features));
        std::string found;
        for (const char* lake : {"M\xC3\xBCggelsee", "Tegeler See", "Wannsee"})
            found += sqlite("SELECT count(*) FROM t_property_lkp WHERE item_id IN (SELECT id FROM "
                            "t_item WHERE parent_id = " +
                            layer + ") AND instr(value, CAST('" + lake + "' AS BLOB)) > 0");
        EXPECT_EQ(found, "111");
        // Nothing of the upload is left behind.
        const std::string upload = TRWebShareServer::uploadFileTempDirectory();
        EXPECT_TRUE(!std::filesystem::exists(upload) || std::filesystem::is_empty(upload));
    }
}

} // namespace
} // namespace tervio::test
