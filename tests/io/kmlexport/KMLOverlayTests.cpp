// Ground overlays of the KML writer: text overlays become pictures beside a
// KMZ document and are left out of plain KML.

#include <gtest/gtest.h>

#include <set>

#include "KMLExportTestSupport.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserTextOverlay.h"
#include "platform/Format.h"

using namespace tervio::test;

// The same tree is exported twice to one destination. The base options come first, because the
// check that no "files" folder exists would fail once the export with TRExportOptionExtendFiles
// has written the pictures there.
TEST_F(KMLExportTest, TextOverlaysArePicturesBesideAKMZDocumentOnly) {
    auto root = category("Notes");
    add(placemark("Gate", 31.2, 121.3), root->itemID());
    // Both overlays have the same title, text and region, so their pictures compete for one file
    // name; the last checks of this test depend on that clash.
    for (int i = 0; i < 2; ++i) {
        auto overlay = std::make_shared<TRUserTextOverlay>(
            TRCoordinateRegion{{31.0, 121.0}, {31.5, 121.6}}, TRLocationCoordinate{31.2, 121.3},
            TRCoordinateTypeReal);
        overlay->setText(std::string("North gate"));
        // A separator in the title must not lead the picture out of "files".
        overlay->setTitle(std::string("../North/gate"));
        overlay->setShowOnMap(true);
        add(overlay, root->itemID());
    }

    KSError error;
    ASSERT_TRUE(exportItems({root}, baseOptions(), &error)) << error.description();
    EXPECT_EQ(exported().find("<GroundOverlay"), std::string::npos) << exported();
    // Leaving the element out of the document is not enough: a picture written without a reference
    // to it would show up as this folder.
    EXPECT_FALSE(KSFileExistAtPath(platform::paths::join(folder_, "files")));

    platform::Dictionary options = baseOptions();
    options[TRExportOptionExtendFiles] = platform::Value(true);
    ASSERT_TRUE(exportItems({root}, options, &error)) << error.description();
    // The script gets the document's path on its standard input, not the XML itself. It prints one
    // entry per overlay: the href, whether a color element exists, and the box values. An element
    // that is missing gives None, which arrives here as a JSON null.
    std::string program = R"PY(
import sys, json, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
out = []
for g in ET.parse(sys.stdin.read()).getroot().iter(K + 'GroundOverlay'):
    box = g.find(K + 'LatLonBox')
    out.append([g.findtext(K + 'Icon/' + K + 'href'), g.find(K + 'color') is not None,
                [box.findtext(K + n) for n in ('north', 'south', 'east', 'west', 'rotation')]])
print(json.dumps(out))
)PY";
    // With exceptions turned off, output that is not JSON gives a discarded value. The next
    // assertion then fails and prints the document instead of ending the test with a parse error.
    auto overlays = nlohmann::json::parse(runPython(program, destination_), nullptr, false);
    ASSERT_TRUE(overlays.is_array()) << exported();
    ASSERT_EQ(overlays.size(), 2u) << exported();
    std::set<std::string> hrefs;
    for (const auto& overlay : overlays) {
        std::string href = overlay[0];
        hrefs.insert(href);
        // The prefix "files/" is six characters long, so the search from position 6 finds a
        // separator in the picture's own name. The title "../North/gate" would fail there, and on
        // "..", if it were used unchanged.
        EXPECT_TRUE(href.starts_with("files/") && href.ends_with(".png")) << href;
        EXPECT_EQ(href.find('/', 6), std::string::npos) << href;
        EXPECT_EQ(href.find(".."), std::string::npos) << href;
        std::string picture = readFile(platform::paths::join(folder_, href));
        // These are the first four bytes of the PNG signature. The hex escape ends before "P",
        // which is no hex digit, so the literal is exactly four bytes long.
        EXPECT_EQ(picture.substr(0, 4), "\x89PNG") << href;
        EXPECT_EQ(overlay[1], false);
        // The order is north, south, east, west, rotation, as in the script. The region from 31.0,
        // 121.0 to 31.5, 121.6 gives north 31.5 and east 121.6, written with eight decimals; the
        // null says that no rotation element was written.
        EXPECT_EQ(overlay[2], nlohmann::json::parse(
                                  R"(["31.50000000", "31.00000000", "121.60000000",
                                      "121.00000000", null])"));
    }
    EXPECT_EQ(hrefs.size(), 2u) << "the second picture of one title takes a free name";
    EXPECT_FALSE(KSFileExistAtPath(sidePath()));
}

namespace {

// Overlays imported from a KML file whose picture lies beside it.
class ImageOverlayExportTest : public KMLExportTest {
protected:
    // The name goes into the XML as it is, so a caller must pass it already escaped. The rotation
    // is a whole element or nothing. Each overlay made here refers to the same picture file, which
    // is how two of them come to compete for one name on export.
    static std::string overlayXML(const std::string& name, const char* color,
                                  const char* rotation = "") {
        return "<GroundOverlay><name>" + name + "</name><color>" + color +
               "</color><Icon><href>pics/over.png</href></Icon><LatLonBox><north>40</north>"
               "<south>39</south><east>117</east><west>116</west>" +
               std::string(rotation) + "</LatLonBox></GroundOverlay>\n";
    }
    // The category the overlays were imported into.
    std::shared_ptr<TRUserCategory> importOverlays(const std::string& overlays) {
        std::string source = platform::paths::join(testHome(), "source");
        std::filesystem::create_directories(source + "/pics");
        auto png = KSImageCodecEncodePNG(KSImage(6, 4), {});
        // This helper returns a value, so it cannot use the ASSERT macros, which return without
        // one. A failed expectation lets it run on, and the "&&" here and at the import below
        // keeps an empty result from being dereferenced.
        EXPECT_TRUE(png && KSFileWriteContents(source + "/pics/over.png", *png));
        std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml "
                          "xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Maps</name>" +
                          overlays + "</Document></kml>\n";
        std::string kmlPath = source + "/maps.kml";
        EXPECT_TRUE(KSFileWriteContents(kmlPath, platform::Bytes(kml.begin(), kml.end())));
        auto target = category("Target");
        auto front = TRUserItemImportDAO::initWithFilePath(kmlPath);
        EXPECT_TRUE(front);
        platform::Dictionary importOptions;
        KSDictionary::setSyncWithGUID(importOptions, false);
        KSError error;
        EXPECT_TRUE(front && front->importToCategoryOfIDWithOptionsOnProgressResultsAddToQuit(
                                 target->itemID(), importOptions, {}, nullptr, nullptr, &error))
            << error.description();
        return target;
    }
};

} // namespace

// Overlay pictures copied beside a KMZ document stay below its folder under
// their stored relative path; a name already taken there gives a free one.
TEST_F(ImageOverlayExportTest, ImageOverlayPicturesStayInsideTheKMZFolder) {
    // The color is written as alpha, blue, green, red: 80ffffff is white at about half opacity,
    // ffffffff is opaque white. Only the second overlay has a rotation, so both the written and
    // the omitted element are covered.
    auto target = importOverlays(overlayXML("Plain", "80ffffff") +
                                 overlayXML("Turned", "ffffffff", "<rotation>90</rotation>"));
    KSError error;
    platform::Dictionary options = baseOptions();
    options[TRExportOptionExtendFiles] = platform::Value(true);
    ASSERT_TRUE(exportItems({target}, options, &error)) << error.description();
    // The result is keyed by overlay name, so the two names must differ for the size check below
    // to count both.
    std::string program = R"PY(
import sys, json, xml.etree.ElementTree as ET
K = '{http://www.opengis.net/kml/2.2}'
out = {}
for g in ET.parse(sys.stdin.read()).getroot().iter(K + 'GroundOverlay'):
    out[g.findtext(K + 'name')] = [g.findtext(K + 'Icon/' + K + 'href'), g.findtext(K + 'color'),
                                   g.findtext(K + 'LatLonBox/' + K + 'rotation')]
print(json.dumps(out))
)PY";
    auto overlays = nlohmann::json::parse(runPython(program, destination_), nullptr, false);
    ASSERT_TRUE(overlays.is_object()) << exported();
    ASSERT_EQ(overlays.size(), 2u) << exported();
    std::set<std::string> hrefs;
    for (const auto& [name, facts] : overlays.items()) {
        std::string href = facts[0];
        hrefs.insert(href);
        // An href must be relative and must not climb, or the picture would lie outside the folder
        // that is packed with the document.
        EXPECT_FALSE(href.empty() || href.starts_with("/") || href.find("..") != std::string::npos)
            << name << " " << href;
        EXPECT_TRUE(KSFileExistAtPath(platform::paths::join(folder_, href))) << name << " " << href;
    }
    // Both overlays came from pics/over.png, yet each must get a file of its own; equal hrefs
    // would collapse to one entry in the set.
    EXPECT_EQ(hrefs.size(), 2u) << overlays.dump();
    EXPECT_EQ(overlays["Plain"][1], "80ffffff");
    EXPECT_EQ(overlays["Plain"][2], nullptr);
    // Only the start of the number is compared, so the count of decimals written is left open.
    EXPECT_TRUE(std::string(overlays["Turned"][2]).starts_with("90.0")) << overlays.dump();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
        EXPECT_EQ(entry.path().string().rfind(folder_, 0), 0u) << entry.path();
}

// The photo of an item goes into the description's HTML as an attribute
// value: quotes and ampersands of its file name are escaped there.
TEST_F(ImageOverlayExportTest, PhotoHrefsAreEscapedInTheDescription) {
    // The import undoes the XML entities, so the item is called Tom's "pic" & co, with a real
    // apostrophe, quotes and ampersand.
    auto target = importOverlays(overlayXML("Tom&apos;s &quot;pic&quot; &amp; co", "ffffffff"));
    platform::Dictionary options = baseOptions();
    options[TRExportOptionExtendFiles] = platform::Value(true);
    options[TRExportOptionUseInternalFileNaming] = platform::Value(false);
    KSError error;
    ASSERT_TRUE(exportItems({target}, options, &error)) << error.description();
    // Two layers of escaping are undone here: ElementTree decodes the XML text of the description,
    // then HTMLParser decodes the attribute value. A quote left unescaped in the HTML would end
    // the src early, and the path would no longer match the file.
    std::string program = R"PY(
import sys, json, xml.etree.ElementTree as ET
from html.parser import HTMLParser
K = '{http://www.opengis.net/kml/2.2}'
class Images(HTMLParser):
    def __init__(self):
        super().__init__()
        self.src = []
    def handle_starttag(self, tag, attrs):
        if tag == 'img':
            self.src += [v for k, v in attrs if k == 'src']
g = next(ET.parse(sys.stdin.read()).getroot().iter(K + 'GroundOverlay'))
images = Images()
images.feed(g.findtext(K + 'description'))
print(json.dumps(images.src))
)PY";
    auto sources = nlohmann::json::parse(runPython(program, destination_), nullptr, false);
    ASSERT_TRUE(sources.is_array() && sources.size() == 1) << exported();
    std::string src = sources[0];
    EXPECT_TRUE(src.starts_with("files/")) << src;
    // Proves that the name really carries a character that needs escaping; with a plain name the
    // test would pass without testing anything.
    EXPECT_NE(src.find_first_of("\"&"), std::string::npos) << src;
    EXPECT_TRUE(KSFileExistAtPath(platform::paths::join(folder_, src))) << src << exported();
}
