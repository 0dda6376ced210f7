// Titles whose bytes are not UTF-8 (written by an older or foreign writer)
// in every text export: each ill-formed sequence becomes U+FFFD, so other
// programs read the whole file (xmllint, gpxpy, python's xml, csv and json).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/export/TRExportOptions.h"
#include "io/export/TRExportText.h"
#include "io/export/TRUserItemExportDAO.h"
#include "io/exportfront/ExportFrontTestSupport.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "platform/Paths.h"

using namespace tervio::test;

namespace {

// "Well", a lone 0xFF, a blank, a sequence cut short (0xE6 0xB0 of a
// three-byte character), a blank and an over-long "/" (0xC0 0xAF).
constexpr const char* kInvalidTitleHex = "57656C6CFF20E6B020C0AF";
constexpr const char* kReplacedTitle = "Well\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD";

class InvalidUTF8ExportTest : public ExportFrontStoreTest {
protected:
    // "Trip" with one placemark, whose stored title is then made of the
    // bytes above, as a foreign writer may have left it.
    std::shared_ptr<TRItem> addTrip() {
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Trip");
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        });
        auto placemark = std::make_shared<TRUserPlacemark>(
            TRLocationCoordinate{52.5, 13.4}, TRCoordinateTypeReal, TRAnnotationTypeUserPlacemark);
        placemark->setTitle("Well");
        update([&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(placemark, category->itemID(), e);
        });
        exec(KSFormat("UPDATE t_item SET name = CAST(X'%s' AS TEXT) WHERE id = %llu",
                      kInvalidTitleHex, (unsigned long long)placemark->itemID()));
        EXPECT_EQ(countOf(KSFormat("SELECT length(CAST(name AS BLOB)) FROM t_item WHERE id = %llu",
                                   (unsigned long long)placemark->itemID())),
                  11u);
        return category;
    }
};

// The helper alone: valid texts unchanged, each maximal ill-formed part
// one U+FFFD, as python's decoder with errors='replace' makes it.
TEST_F(InvalidUTF8ExportTest, ReplacementMatchesPythonsDecoder) {
    const std::string samples[] = {
        "plain",         "Вода 水井 \xF0\x9F\x8C\x8D", "\xFF",
        "a\xE6\xB0",     "\xC0\xAF\xED\xA0\x80z",      "\xF4\x90\x80\x80\xF0\x9F\x8C",
        "\x80\x80 \xC3",
    };
    std::string hexes;
    for (const auto& sample : samples) {
        for (unsigned char c : sample)
            hexes += KSFormat("%02x", c);
        hexes += "\n";
    }
    std::string expected =
        runPython("import sys\n"
                  "for line in sys.stdin.read().split():\n"
                  "    print(bytes.fromhex(line).decode('utf-8', 'replace').encode().hex())\n",
                  hexes);
    std::string ours;
    for (const auto& sample : samples) {
        for (unsigned char c : TRExportTextWithInvalidUTF8Replaced(sample))
            ours += KSFormat("%02x", c);
        ours += "\n";
    }
    EXPECT_EQ(ours, expected);
}

TEST_F(InvalidUTF8ExportTest, EveryTextExportIsReadableAndCarriesTheReplacedTitle) {
    auto trip = addTrip();
    struct Case {
        const char* name;
        TRItemExportType type;
        const char* file;
        bool xml;
        const char* reader; // prints the placemark's title as the file gives it
    } cases[] = {
        {"GPX", TRItemExportTypeGPX, "trip.gpx", true,
         "try:\n"
         "    import gpxpy\n"
         "except ImportError:\n"
         "    sys.path.append('/usr/lib/python3/dist-packages')\n"
         "    import gpxpy\n"
         "g = gpxpy.parse(open(path, encoding='utf-8').read())\n"
         "out(g.waypoints[0].name)\n"},
        {"KML", TRItemExportTypeKML, "trip.kml", true,
         "import xml.etree.ElementTree as ET\n"
         "ns = {'k': 'http://www.opengis.net/kml/2.2'}\n"
         "out(ET.parse(path).getroot().find('.//k:Placemark/k:name', ns).text)\n"},
        {"CSV", TRItemExportTypeCSV, "trip.csv", false,
         "import csv\n"
         "rows = list(csv.reader(open(path, encoding='utf-8', newline='')))\n"
         "out(rows[1][rows[0].index('NAME')])\n"},
        {"GeoJSON", TRItemExportTypeGeoJSON, "trip.geojson", false,
         "import json\n"
         "doc = json.loads(open(path, 'rb').read().decode('utf-8'))\n"
         "out(doc['features'][0]['properties']['Title'])\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = platform::paths::join(folder_, c.file);
        ASSERT_TRUE(KSFileTruncateOrCreate(path));
        // The GIS writers write the title into the field the options name.
        platform::Dictionary options;
        KSDictionary::setAttributeNameForSystemField(options, std::string("Title"), 1);
        KSError error;
        ASSERT_TRUE(
            TRUserItemExportDAO::exportItemsFromRootItemsExportTypeAndOptionsToPathOnProgressQuit(
                {trip}, c.type, &options, path, {}, nullptr, &error))
            << error.description();
        if (c.xml) {
            CommandResult lint = runCommand("xmllint --noout " + shellQuoted(path));
            EXPECT_EQ(lint.status, 0) << lint.output;
        }
        std::string title = runPython(
            std::string("import sys\npath = sys.stdin.read()\n"
                        "out = lambda s: sys.stdout.buffer.write((s + '\\n').encode())\n") +
                c.reader,
            path);
        EXPECT_EQ(title, std::string(kReplacedTitle) + "\n");
    }
}

} // namespace
