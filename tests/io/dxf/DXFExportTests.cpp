// Items written as a DXF drawing, read back by ezdxf and opened by the
// stock ogrinfo: styles, labels, block inserts, extended data and escapes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>

#include "DXFTestSupport.h"

namespace tervio::test {
namespace {

// Exports small sets of stored items and judges the written file from outside the exporter. Each
// test adds items under a category, passes that category and an option dictionary to exportDXF,
// and then asks describeDrawing for a JSON picture of the file, whose entities, blocks, layers and
// line types are compared with what the items held. The fixture's builders need a parent's item
// ID, so the category comes first, and items whose IDs go into a layer option must be added before
// it. The last test instead stops an export and looks at the folder.
class DXFExportTest : public DXFTest {
protected:
    platform::Dictionary options(const std::string& appName = "Tervio") {
        platform::Dictionary made;
        made[TRExportOptionWithCustomProperties] = platform::Value(true);
        made[TRExportOptionWithTextOverlay] = platform::Value(true);
        made[TRExportOptionCADCustomPropertiesAppName] = platform::Value(appName);
        // With this pattern a property Depth of 12 is written as "Depth=12", the form the expected
        // texts below are spelled in.
        made[TRExportOptionCADCustomPropertiesFormat] =
            platform::Value(std::string("${name}=${value}"));
        return made;
    }

    // Copies the matching entities in drawing order and gives an empty vector when there are none,
    // so callers check the size before they index. The drawing is const here, so it must have an
    // "entities" key: operator[] of a const JSON object may not be asked for a missing one.
    static std::vector<nlohmann::json> entitiesOfType(const nlohmann::json& drawing,
                                                      const std::string& type) {
        std::vector<nlohmann::json> found;
        for (const auto& entity : drawing["entities"])
            if (entity["type"] == type)
                found.push_back(entity);
        return found;
    }

    static bool holds(const nlohmann::json& list, const std::string& value) {
        for (const auto& entry : list)
            if (entry == value)
                return true;
        return false;
    }

    // A text overlay whose label is the literal text.
    std::shared_ptr<TRUserTextOverlay> textOverlay(const std::string& text, uint64_t parentID) {
        auto overlay = std::make_shared<TRUserTextOverlay>();
        // The label is stored as a quoted literal: Gate goes in with a quote on either side, and a
        // quote inside the text gets a backslash so that it does not end the literal early.
        std::string quoted = "\"";
        for (char c : text)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        overlay->setText(quoted + "\"");
        overlay->setRecordCoordinateType(TRCoordinateTypeReal);
        // Latitude comes first in these pairs. The box is 0.001 degrees high and 0.002 wide, and
        // the target coordinate is its centre.
        overlay->setRecordTextBoundingRegionAndTargetCoordinate({{45.0, 10.0}, {45.001, 10.002}},
                                                                {45.0005, 10.001});
        add(overlay, parentID);
        return overlay;
    }

    std::shared_ptr<TRUserPolyline> line(const std::string& title, uint64_t parentID, KSColor color,
                                         bool dashed) {
        // Lines from this helper all start at longitude 10, which becomes the first x in the
        // drawing; a test that mixes them with other polylines can tell them apart by it.
        const TRLocationCoordinate points[] = {{45.0, 10.0}, {45.5, 10.5}, {45.25, 11.0}};
        auto made = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 2, 3));
        made->setTitle(title);
        made->setLineColor(color);
        if (dashed)
            made->setDisplayMode(made->displayMode() | TRShapeDisplayModeDash);
        add(made, parentID);
        return made;
    }

    // An export layer option of the item under a stored layer item.
    static platform::Value layerOptions(const std::shared_ptr<TRItem>& layerItem,
                                        const std::vector<uint64_t>& itemIDs) {
        auto option = std::make_shared<TRUserItemExportLayerOption>(layerItem);
        option->subitemIDs() = itemIDs;
        return platform::Value(platform::Array{platform::Value::object(option)});
    }
};

TEST_F(DXFExportTest, PropertiesTravelAsExtendedDataWithAnApplicationRecord) {
    auto folder = category("Survey");
    auto well = placemark("Well", folder->itemID(), 45.25, 10.5);
    setValue(well, "Depth", TRPropertyValueTypeInt32, DTValue::int32ValueOf(12));
    setValue(well, "Owner", TRPropertyValueTypeText, DTValue::stringValueOf("Ann 中"));
    // 3000000000 is beyond a signed 32-bit integer, whose limit is 2147483647, so this value shows
    // that large integers keep all their digits.
    setValue(well, "Big", TRPropertyValueTypeInteger, DTValue::integerStringValueOf("3000000000"));
    // The block fields travel in the insert itself, not in its extended data.
    setValue(well, "BlockScale", TRPropertyValueTypeNumber, DTValue::numberStringValueOf("3"));
    // A drawing of version 2010 holds UTF-8, so only the escape option
    // turns "中" into its escape there.
    std::string utf8Header = drawWithEzdxf("header2010.dxf", "");
    struct Case {
        std::string appName;
        bool escape;
        std::string owner;
    };
    for (const Case& c :
         {Case{"Tervio", false, "Owner=Ann 中"}, Case{"FieldCo", false, "Owner=Ann 中"},
          Case{"Tervio", true, "Owner=Ann \\U+4e2d"}}) {
        SCOPED_TRACE(c.appName + (c.escape ? " escaped" : ""));
        auto opts = options(c.appName);
        opts[TRExportOptionCADCustomPropertiesUnicodeEscape] = platform::Value(c.escape);
        opts[TRExportOptionCADReferenceFileURL] = platform::Value(utf8Header);
        std::string path = out(c.appName + (c.escape ? "-escaped" : "") + ".dxf");
        KSError error;
        ASSERT_TRUE(exportDXF({folder}, path, opts, &error)) << error.description();
        auto drawing = describeDrawing(path);
        // DXF wants the application name of extended data listed in the APPID table, so data
        // without this record would not be valid.
        EXPECT_TRUE(holds(drawing["appids"], c.appName)) << drawing["appids"];
        auto inserts = entitiesOfType(drawing, "INSERT");
        ASSERT_EQ(inserts.size(), 1u) << drawing.dump();
        // On this non-const value a missing key yields null, over which the loop below runs zero
        // times; the comparison of texts then reports the absence.
        auto xdata = inserts[0]["xdata"][c.appName];
        std::vector<std::string> texts;
        for (const auto& group : xdata) {
            // 1000 is the DXF group code of a string in extended data, so numbers are expected as
            // text as well.
            EXPECT_EQ(group[0], 1000);
            texts.push_back(group[1]);
        }
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"Big=3000000000", "Depth=12", c.owner}));
        expectOgrinfoOpens(path);
    }
}

// A placemark without class is an insert of block "Default", defined once
// as a 6 m square; its rotation turns the other way round.
TEST_F(DXFExportTest, PlacemarksWithoutClassInsertOneDefaultBlock) {
    auto folder = category("Survey");
    auto first = placemark("First", folder->itemID(), 45.25, 10.5);
    // A data item has no entity to become, and does not stop the others.
    auto data = std::make_shared<TRUserDataItem>();
    data->setTitle(std::string("Ledger"));
    add(data, folder->itemID());
    auto second = std::make_shared<TRUserPlacemark>();
    second->setTitle(std::string("Second"));
    second->setRecordCoordinateRecordType({45.5, 10.75}, TRCoordinateTypeReal);
    second->setIconScale(2);
    second->setIconRotate(float(270 * M_PI / 180));
    add(second, folder->itemID());
    std::string path = out("default.dxf");
    KSError error;
    ASSERT_TRUE(exportDXF({folder}, path, options(), &error)) << error.description();
    auto drawing = describeDrawing(path);
    ASSERT_TRUE(drawing["blocks"].contains("Default")) << drawing["blocks"];
    auto inserts = entitiesOfType(drawing, "INSERT");
    ASSERT_EQ(inserts.size(), 2u) << drawing.dump();
    // Keyed by the insertion x, the longitude, to two decimals, so the checks below do not depend
    // on the order in which the inserts were written.
    std::map<std::string, nlohmann::json> byPlace;
    for (const auto& insert : inserts) {
        EXPECT_EQ(insert["name"], "Default");
        byPlace[KSFormat("%.2f", insert["insert"][0].get<double>())] = insert;
    }
    EXPECT_NEAR(byPlace["10.50"]["rotation"].get<double>(), 0, 1e-9);
    EXPECT_NEAR(byPlace["10.50"]["scale"][0].get<double>(), 1, 1e-9);
    // The icon turned by 270 degrees comes out as 360 - 270 = 90. The angle was given as a float
    // in radians, where 4.712 is only good to about 0.00001 degrees, hence the wider tolerance
    // than for the scale.
    EXPECT_NEAR(byPlace["10.75"]["rotation"].get<double>(), 90, 1e-4);
    EXPECT_NEAR(byPlace["10.75"]["scale"][0].get<double>(), 2, 1e-9);
    // The square's half side is three metres of latitude.
    std::string extent = runDXFPython(R"(
from ezdxf import bbox
doc = ezdxf.readfile(sys.stdin.read())
box = bbox.extents(doc.blocks.get('Default'))
print('%.9f' % (box.size.y / 2))
)",
                                      path);
    EXPECT_NEAR(std::stod(extent), 3 * TRLatitudeDegreesPerMeter(), 1e-9) << extent;
    expectOgrinfoOpens(path);
}

TEST_F(DXFExportTest, AReferenceDrawingsBlockIsCopiedOnceForTheClassNamingIt) {
    std::string reference = drawWithEzdxf("reference.dxf", R"(
pin = doc.blocks.new('Pin')
pin.add_circle((0, 0), 0.5)
pin.add_line((-0.5, 0), (0.5, 0))
pin.block.set_xdata('Tervio', [(1000, 'Kind=pin')])
)");
    auto folder = category("Survey");
    auto pins = featureClass("Pin", TRFeatureClassPreferTypePoint);
    for (auto [title, lon] : {std::pair{"North", 10.5}, std::pair{"South", 10.75}}) {
        auto made = placemark(title, folder->itemID(), 45.25, lon);
        bindToClass(made, pins->itemID());
    }
    auto opts = options();
    opts[TRExportOptionCADReferenceFileURL] = platform::Value(reference);
    std::string path = out("pins.dxf");
    KSError error;
    ASSERT_TRUE(exportDXF({folder}, path, opts, &error)) << error.description();
    auto drawing = describeDrawing(path);
    auto inserts = entitiesOfType(drawing, "INSERT");
    ASSERT_EQ(inserts.size(), 2u) << drawing.dump();
    for (const auto& insert : inserts)
        EXPECT_EQ(insert["name"], "Pin");
    ASSERT_TRUE(drawing["blocks"].contains("Pin")) << drawing["blocks"];
    std::vector<std::string> kinds = drawing["blocks"]["Pin"];
    // The exact list of two kinds also shows that the second placemark did not add the block's
    // entities again.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<std::string>{"CIRCLE", "LINE"}));
    EXPECT_FALSE(drawing["blocks"].contains("Default"));
    EXPECT_EQ(drawing["blockxdata"]["Pin"]["Tervio"],
              nlohmann::json::parse(R"([[1000, "Kind=pin"]])"));
    expectOgrinfoOpens(path);

    // A reference drawing that is gone: the stock header, the square.
    std::filesystem::remove(reference);
    // The options still name the deleted file, and the export is expected to succeed all the same,
    // with both inserts and a block still called Pin.
    std::string without = out("pins-without.dxf");
    ASSERT_TRUE(exportDXF({folder}, without, opts, &error)) << error.description();
    auto plain = describeDrawing(without);
    EXPECT_EQ(entitiesOfType(plain, "INSERT").size(), 2u);
    EXPECT_TRUE(plain["blocks"].contains("Pin")) << plain["blocks"];
    expectOgrinfoOpens(without);
}

TEST_F(DXFExportTest, LayerNamesAndLabelTextsAreEscaped) {
    auto folder = category("Survey");
    auto lines = featureClass("a/b:c 中", TRFeatureClassPreferTypeLine);
    auto made = line("Ditch", folder->itemID(), KSColorMake(255, 0, 0, 100), false);
    auto overlay = textOverlay("Line 1\nat 25° {x}", folder->itemID());
    auto opts = options();
    // The option puts both items on the layer of this class without binding them to it. Their IDs
    // are read after line() and textOverlay() have added them.
    auto option = std::make_shared<TRUserItemExportLayerOption>(lines);
    option->subitemIDs() = {made->itemID(), overlay->itemID()};
    opts[TRExportOptionLayers] = platform::Value(platform::Array{platform::Value::object(option)});
    std::string path = out("escapes.dxf");
    KSError error;
    ASSERT_TRUE(exportDXF({folder}, path, opts, &error)) << error.description();
    auto drawing = describeDrawing(path);
    // The slash and the colon each become an underscore, and 中 becomes the escape of its code
    // point, U+4E2D.
    EXPECT_TRUE(holds(drawing["layers"], "a_b_c \\U+4e2d")) << drawing["layers"];
    for (const auto& entity : drawing["entities"])
        EXPECT_EQ(entity["layer"], "a_b_c \\U+4e2d") << entity;
    auto texts = entitiesOfType(drawing, "MTEXT");
    ASSERT_EQ(texts.size(), 1u) << drawing.dump();
    // Traced through: each space becomes \~, the line break \P, the degree sign %%d, and the
    // braces, which group formatting in MTEXT, get a backslash.
    EXPECT_EQ(texts[0]["text"], "Line\\~1\\Pat\\~25%%d\\~\\{x\\}");
    expectOgrinfoOpens(path);
}

TEST_F(DXFExportTest, ShapesCarryTheirColoursAndDashes) {
    auto folder = category("Survey");
    line("Solid", folder->itemID(), KSColorMake(0x12, 0x34, 0x56, 100), false);
    line("Dashed", folder->itemID(), KSColorMake(0, 0, 255, 100), true);
    // A track of two segments: one polyline per part.
    auto multi = std::make_shared<TRUserMultiPolyline>();
    multi->setTitle(std::string("Tracks"));
    // The shift moves only the latitude, so both parts begin at longitude 30 and the filter on the
    // first x finds the two of them.
    for (double shift : {0.0, 1.0}) {
        const TRLocationCoordinate points[] = {{30 + shift, 30}, {30.5 + shift, 30.5}};
        auto part = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 2, 2));
        part->setLineColor(KSColorMake(0, 255, 0, 100));
        multi->addPolyline(part);
    }
    add(multi, folder->itemID());
    setValue(multi, "Segments", TRPropertyValueTypeInt32, DTValue::int32ValueOf(2));
    std::string path = out("lines.dxf");
    KSError error;
    ASSERT_TRUE(exportDXF({folder}, path, options(), &error)) << error.description();
    auto drawing = describeDrawing(path);
    auto polylines = entitiesOfType(drawing, "LWPOLYLINE");
    std::vector<nlohmann::json> parts;
    for (const auto& polyline : polylines)
        if (polyline["points"][0][0].get<double>() == 30)
            parts.push_back(polyline);
    EXPECT_EQ(parts.size(), 2u) << drawing.dump();
    // Every part carries the track's properties.
    for (const auto& part : parts)
        EXPECT_EQ(part["xdata"]["Tervio"], nlohmann::json::parse(R"([[1000, "Segments=2"]])"))
            << drawing.dump();
    polylines.erase(std::remove_if(polylines.begin(), polylines.end(),
                                   [](const nlohmann::json& p) {
                                       return p["points"][0][0].get<double>() == 30;
                                   }),
                    polylines.end());
    ASSERT_EQ(polylines.size(), 2u) << drawing.dump();
    // Each has its own colour, not only the nearest of the palette.
    std::map<int, nlohmann::json> byColour;
    // An entity without a colour value of its own is filed under -1, so it cannot pass for black,
    // which is 0.
    for (const auto& polyline : polylines)
        byColour[polyline["rgb"].is_null() ? -1 : polyline["rgb"].get<int>()] = polyline;
    ASSERT_TRUE(byColour.count(0x123456)) << drawing["entities"].dump();
    ASSERT_TRUE(byColour.count(0x0000FF)) << drawing["entities"].dump();
    std::string dashed = byColour[0x0000FF]["linetype"];
    ASSERT_TRUE(drawing["linetypes"].contains(dashed)) << drawing["linetypes"];
    std::vector<double> pattern = drawing["linetypes"][dashed];
    ASSERT_EQ(pattern.size(), 2u);
    // In a DXF line type a positive length is a dash and a negative one a gap: 0.5 drawn, 0.25
    // left open.
    EXPECT_NEAR(pattern[0], 0.5, 1e-9);
    EXPECT_NEAR(pattern[1], -0.25, 1e-9);
    std::string solid = byColour[0x123456]["linetype"];
    EXPECT_TRUE(solid.empty() || solid == "Continuous" || solid == "ByLayer") << solid;
    expectOgrinfoOpens(path);
}

// A quit ends the export after the item it came during: nothing of it
// remains, beside the target or at it, and the answer is NO.
TEST_F(DXFExportTest, AQuitAfterTheFirstItemLeavesNothing) {
    auto folder = category("Survey");
    placemark("First", folder->itemID(), 45.25, 10.5);
    placemark("Second", folder->itemID(), 45.5, 10.75);
    // Only the address goes to exportDXF, so the flag must outlive the call; the callback sets it
    // at the first report, with the second item still to come.
    std::atomic<bool> quit{false};
    int steps = 0;
    std::string path = out("quit.dxf");
    KSError error;
    EXPECT_FALSE(exportDXF({folder}, path, options(), &error, &quit, [&](float) {
        if (++steps >= 1)
            quit = true;
    }));
    EXPECT_FALSE(std::filesystem::exists(path));
    // The parent folder being empty also covers a temporary file under another name. This works
    // only while the test itself writes nothing else there, such as a reference drawing.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));
}

} // namespace
} // namespace tervio::test
