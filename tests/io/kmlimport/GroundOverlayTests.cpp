// GroundOverlay pictures from a loopback web server and from files beside
// the document, and imports that synchronise by GUID.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "KMLImportTestSupport.h"
#include "foundation/net/LocalHTTPServer.h"
#include "map/tiled/TRMapImageOverlay.h"

using namespace tervio::test;

namespace {

// The box is fixed: 39 to 40 north, 116 to 117 east, turned by 90 degrees. Texts go in unescaped,
// so they must already be valid XML, and extra lands between the name and the Icon. An empty id
// leaves the attribute out altogether.
std::string groundOverlayKML(const std::string& name, const std::string& href,
                             const std::string& extra = "", const std::string& id = "") {
    std::string idAttribute = id.empty() ? "" : " id=\"" + id + "\"";
    return "<GroundOverlay" + idAttribute + "><name>" + name + "</name>" + extra + "<Icon><href>" +
           href +
           "</href></Icon><LatLonBox><north>40</north><south>39</south><east>117</east>"
           "<west>116</west><rotation>90</rotation></LatLonBox></GroundOverlay>\n";
}

// Adds a picture and a loopback server that hands it out, so a test can offer the same bytes as a
// file through write() or as a download through server_->url().
class GroundOverlayTest : public KMLImportTest {
protected:
    void SetUp() override {
        KMLImportTest::SetUp();
        png_ = pngBytes();
        ASSERT_FALSE(png_.empty());
        // The handler reads png_ through this when a request comes, so the picture is filled and
        // checked before the server is made.
        server_ = std::make_unique<LocalHTTPServer>([this](const HTTPRequest& request) {
            HTTPAnswer answer;
            // Paths are compared in their encoded form: a space encoded twice would arrive as
            // /my%2520pic.png and fall through to the 404.
            if (request.path == "/pic.png" || request.path == "/my%20pic.png") {
                answer.body = png_;
                answer.headers = {{"Content-Type", "image/png"}};
            } else if (request.path == "/page.png") {
                // Named like a picture and sent without the 404 status, so a check of name or
                // status alone would accept it.
                answer.body = "<html>not a picture</html>";
            } else {
                answer.status = 404;
                answer.body = "<html>missing</html>";
            }
            return answer;
        });
    }

    std::string png_;
    // Declared after png_ so that it is destroyed first, as its handler reads those bytes.
    std::unique_ptr<LocalHTTPServer> server_;
};

TEST_F(GroundOverlayTest, ADownloadedPictureBecomesAnOverlayWithTheFileLook) {
    std::string top = write(
        "top.kml", kmlDocument("Top", groundOverlayKML("Web", server_->url("/pic.png"),
                                                       "<color>80ffffff</color>"
                                                       "<description>About it</description>")));
    uint64_t target = addCategory("Target");
    KSError error;
    ASSERT_TRUE(importFile(top, target, &error)) << error.description();

    uint64_t overlayID = idNamed("Web");
    ASSERT_NE(overlayID, 0u);
    EXPECT_EQ(parentNameOf("Web"), "Top");
    // Reads the raw columns, so a mistake made alike in writing and reading through the DAO cannot
    // hide.
    std::string row = pythonOverStore(
        "c = sqlite3.connect(path)\n"
        "r = c.execute('SELECT alpha, rotation, background_color, tile_type, coordinate_type "
        "FROM t_tiled_map WHERE item_id = ?', (" +
        std::to_string(overlayID) +
        ",)).fetchone()\n"
        "print('%.3f %.4f %08x %s %d' % (r[0], r[1], r[2], r[3], r[4]))\n");
    // The colour 80ffffff is split: 0x80 becomes alpha 128/256 = 0.5 (128/255 would print as
    // 0.502), and ffffff becomes the background with a zero alpha byte. The rotation of 90 degrees
    // is stored as pi/2.
    EXPECT_EQ(row, KSFormat("0.500 %.4f 00ffffff png 14326\n", std::numbers::pi / 2));
    auto item = dao()->itemOfIDWithDetail(overlayID, true, nullptr);
    auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(item);
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->projectionID(), TRMapProjectionIDEPSG4326);
    EXPECT_NEAR(overlay->rotation(), std::numbers::pi / 2, 1e-6);
    EXPECT_NEAR(overlay->alpha(), 0.5, 1e-6);
    EXPECT_EQ(overlay->backgroundColor(), 0x00FFFFFFu);
    EXPECT_EQ(dao()->noteOfItemID(overlayID), std::optional<std::string>("About it"));
    EXPECT_EQ(importFolderLeftovers(), "");
}

// Option type 1 is kept only for a box near China: the one at 39, 116 stays 1, the one at 48, 2
// falls back to 0. With option 0 even the box in China stays 0.
TEST_F(GroundOverlayTest, TheBoxGivesTheRegionAndItsCoordinateType) {
    write("img/pic.png", png_);
    // box(39, 116) runs from south 39 to north 40 and from west 116 to east 117.
    auto box = [](int south, int west) {
        return KSFormat("<LatLonBox><south>%d</south><west>%d</west><north>%d</north>"
                        "<east>%d</east></LatLonBox>",
                        south, west, south + 1, west + 1);
    };
    struct Case {
        const char* name;
        TRCoordinateType optionType;
        std::string latLonBox;
        TRCoordinateRegion region;
        TRCoordinateType type;
    };
    const std::vector<Case> cases = {
        {"GCJ-02 near China", 1, box(39, 116), TRCoordinateRegionMake(39, 116, 40, 117), 1},
        {"GCJ-02 far from China", 1, box(48, 2), TRCoordinateRegionMake(48, 2, 49, 3), 0},
        {"WGS-84 in China", 0, box(39, 116), TRCoordinateRegionMake(39, 116, 40, 117), 0},
        // Read without a region; the stored overlay lies over the whole earth.
        {"no box", 1, "", TRCoordinateRegionWholeEarth, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store keeps the overlays of earlier rounds and idNamed searches all of it, so each
        // case needs its own name.
        std::string name = std::string("Box ") + c.name;
        std::string top =
            write("top.kml", kmlDocument("Top", "<GroundOverlay><name>" + name +
                                                    "</name><Icon><href>img/pic.png</href></Icon>" +
                                                    c.latLonBox + "</GroundOverlay>"));
        uint64_t target = addCategory(std::string("Target ") + c.name);
        KSError error;
        ASSERT_TRUE(importFile(top, target, &error, false, nullptr, c.optionType))
            << error.description();
        auto overlay = std::dynamic_pointer_cast<TRMapImageOverlay>(
            dao()->itemOfIDWithDetail(idNamed(name), true, nullptr));
        ASSERT_TRUE(overlay);
        EXPECT_EQ(overlay->recordBoundingRegionWithType().region, c.region);
        EXPECT_EQ(overlay->recordBoundingRegionWithType().type, c.type);
    }
}

// Each case: the overlay's href; whether an overlay is made.
TEST_F(GroundOverlayTest, OnlyPicturesFromTheWebOrTheImportFolderAreTaken) {
    // Holds the same valid PNG as the accepted files, so a refusal cannot be due to its content.
    // folder_ is data/kml below the home, so ../../secret.jpg climbs exactly to this file.
    std::string secret = platform::paths::join(testHome(), "secret.jpg");
    std::ofstream(secret, std::ios::binary) << png_;
    write("img/pic.png", png_);
    write("notes.png", "just text with an image extension");
    // The link sits inside the folder and only its target is outside, so the written path alone
    // does not show that it must be refused.
    std::filesystem::create_symlink(secret, platform::paths::join(folder_, "img/link.png"));
    struct Case {
        std::string href;
        bool made;
    };
    // The second and third href name one picture: whether the space is already encoded or still
    // bare, the request must arrive as /my%20pic.png.
    const std::vector<Case> cases = {
        {server_->url("/pic.png"), true},
        {server_->url("/my%20pic.png"), true},
        {server_->url("/my pic.png"), true},
        {server_->url("/missing.png"), false}, // 404
        {server_->url("/page.png"), false},    // no picture
        {"img/pic.png", true},
        {"notes.png", false},
        {"../../secret.jpg", false},
        {secret, false},
        {"img/link.png", false},
        {"file://" + secret, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        std::string top = write("top.kml", kmlDocument("Top", groundOverlayKML("Over", c.href)));
        uint64_t target = addCategory("Target " + c.href);
        // Earlier cases leave their overlays in the store, so the check is on the difference.
        uint64_t overlaysBefore = countOf("SELECT count(*) FROM t_tiled_map");
        KSError error;
        // A refused picture does not fail the import; the overlay is just left out.
        ASSERT_TRUE(importFile(top, target, &error)) << error.description();
        EXPECT_EQ(countOf("SELECT count(*) FROM t_tiled_map"), overlaysBefore + (c.made ? 1 : 0));
        EXPECT_EQ(importFolderLeftovers(), "");
    }
}

TEST_F(GroundOverlayTest, ADuplicatedIDWithSyncLeavesTheStoreAsItWas) {
    write("img/pic.png", png_);
    uint64_t target = addCategory("Target");
    struct Case {
        const char* name;
        std::string body;
    };
    // The shared id is tried within one kind of item and across kinds. The last case pairs a local
    // with a web picture, so a download may be in play when the import fails.
    const std::vector<Case> cases = {
        {"two placemarks", placemarkKML("P1", "same") + placemarkKML("P2", "same")},
        {"placemark and overlay",
         placemarkKML("P1", "same") + groundOverlayKML("O", "img/pic.png", "", "same")},
        {"two overlays", groundOverlayKML("O1", "img/pic.png", "", "same") +
                             groundOverlayKML("O2", server_->url("/pic.png"), "", "same")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string top = write("top.kml", kmlDocument("Top", c.body));
        // Taken anew in each round, because the unsynchronised import at the end adds rows.
        std::string counts = storeRowCounts();
        KSError error;
        // The true asks for synchronisation by GUID, where one id cannot stand for two items, so
        // the whole import is refused.
        EXPECT_FALSE(importFile(top, target, &error, true));
        EXPECT_EQ(error.domain(), KSErrorDomainXMLParser);
        EXPECT_EQ(error.code(), KSXMLParserErrorContent);
        EXPECT_EQ(storeRowCounts(), counts);
        EXPECT_EQ(importFolderLeftovers(), "");
        // Without synchronisation both come in.
        ASSERT_TRUE(importFile(top, target, &error, false)) << error.description();
        EXPECT_NE(storeRowCounts(), counts);
    }
}

} // namespace
