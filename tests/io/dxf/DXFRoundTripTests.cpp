// Items written as DXF and read back with the same layer mapping keep their
// places, texts, colours and properties.

#include <gtest/gtest.h>

#include <cmath>

#include "DXFTestSupport.h"

namespace tervio::test {
namespace {

// Stores a folder with a placemark, a line, a polygon and a text, exports it to a drawing, imports
// that drawing under targetID_ and compares the result with what SetUp stored. exportOptions and
// importOptions have to agree on the property format and on the field name "Title", or titles and
// properties are not matched up again. The export has to come before importOptions, which reads
// the drawing to list its layers. The lookups walk only the items under targetID_.
class DXFRoundTripTest : public DXFTest {
protected:
    void SetUp() override {
        // The base goes first: it initializes the GDAL side and creates the import category whose
        // ID importDrawing uses.
        DXFTest::SetUp();
        folder_ = category("Survey");
        uint64_t parent = folder_->itemID();
        well_ = placemark("Well", parent, 45.1234567, 10.7654321);
        setValue(well_, "Depth", TRPropertyValueTypeInt32, DTValue::int32ValueOf(12));
        setValue(well_, "Owner", TRPropertyValueTypeText, DTValue::stringValueOf("Ann (north)"));
        // 3000000000 is above the 32-bit signed maximum of 2147483647, so a round trip through
        // int32 would not keep it.
        setValue(well_, "Big", TRPropertyValueTypeInteger,
                 DTValue::integerStringValueOf("3000000000"));
        setValue(well_, "Ratio", TRPropertyValueTypeNumber, DTValue::numberStringValueOf("0.25"));

        const TRLocationCoordinate points[] = {{46.0000001, 11.0000002}, {46.5, 11.5}, {47, 12}};
        auto line = std::make_shared<TRUserPolyline>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 2, 3));
        line->setTitle(std::string("Ditch"));
        line->setLineColor(KSColorMake(0x12, 0x34, 0x56, 100));
        line->setDisplayMode(line->displayMode() | TRShapeDisplayModeDash);
        add(line, parent);

        // The ring is closed: four corners, with the first repeated at the end, make the 5 points
        // passed as the count.
        const TRLocationCoordinate ring[] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}, {1, 1}};
        auto polygon = std::make_shared<TRUserPolygon>(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                ring, TRCoordinateTypeReal, 3, 5));
        polygon->setTitle(std::string("Field"));
        polygon->setFillColor(KSColorMake(0xab, 0xcd, 0xef, 100));
        add(polygon, parent);

        label_ = std::make_shared<TRUserTextOverlay>();
        // A raw string: the outer quotes and the backslashes are part of the text, so a quoting or
        // escaping slip on the way shows up in the final comparison.
        label_->setText(std::string(R"("Well (old) \"A\"")"));
        label_->setTextColor(KSColorMake(0x20, 0x80, 0x40, 100));
        // Without a frame the text starts at the box's corner.
        label_->setLineWidth(0);
        label_->setRecordCoordinateType(TRCoordinateTypeReal);
        // Southwest corner, northeast corner, then the target in the middle: (40.0 + 40.001) / 2 =
        // 40.0005 and (20.0 + 20.004) / 2 = 20.002.
        label_->setRecordTextBoundingRegionAndTargetCoordinate({{40.0, 20.0}, {40.001, 20.004}},
                                                               {40.0005, 20.002});
        add(label_, parent);
    }

    platform::Dictionary exportOptions() {
        platform::Dictionary made;
        made[TRExportOptionWithCustomProperties] = platform::Value(true);
        made[TRExportOptionWithTextOverlay] = platform::Value(true);
        made[TRExportOptionCADCustomPropertiesAppName] = platform::Value(std::string("Tervio"));
        // Depth with the value 12 is written as "[Depth]12"; importOptions has to name the same
        // pattern to split it again.
        made[TRExportOptionCADCustomPropertiesFormat] =
            platform::Value(std::string("[${name}]${value}"));
        KSDictionary::setAttributeNameForSystemField(made, std::string("Title"), 1);
        return made;
    }

    // The mapping of the exported fields back: the title field to the
    // title, every other field a custom property.
    platform::Dictionary importOptions(const std::string& path) {
        platform::Dictionary options;
        // Set before the listing, which gets these options too, so that the layers are listed with
        // the same property format as they are imported with.
        KSDictionary::setImportCADCustomPropertiesFormat(options, std::string("[${name}]${value}"));
        auto configuration = configurationOfLayers(listing(path, options));
        for (const auto& mapping : configuration->layerMappings())
            for (const auto& attribute : mapping->attributeMappings())
                attribute->setMapToCustomProperty(attribute->attrName() != "Title" &&
                                                  attribute->attrName().rfind("Block", 0) != 0);
        mapFieldToSystemField(*configuration, "Title", TRLayerMappingSystemFieldTitle);
        // With a configuration in the options importDrawing keeps it, instead of building one of
        // its own from the layers.
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        return options;
    }

    // Answers the first imported item of the type with that title, or null when there is none, so
    // callers assert the result before using it.
    template <typename T> std::shared_ptr<T> importedTitled(const std::string& title) {
        for (const auto& item : importedOfType<T>())
            if (item->title() == title)
                return item;
        return nullptr;
    }

    std::shared_ptr<TRUserCategory> folder_;
    std::shared_ptr<TRUserPlacemark> well_;
    // Kept so that the imported text can be compared with the very text that was stored.
    std::shared_ptr<TRUserTextOverlay> label_;
};

TEST_F(DXFRoundTripTest, KeepsPlacesTextsColoursAndProperties) {
    std::string path = out("round.dxf");
    KSError error;
    ASSERT_TRUE(exportDXF({folder_}, path, exportOptions(), &error)) << error.description();
    ASSERT_TRUE(importDrawing(path, importOptions(path), &error)) << error.description();

    auto well = importedTitled<TRUserPlacemark>("Well");
    ASSERT_TRUE(well);
    // 1e-7 degrees of latitude is about a centimetre on the ground, and it is the last decimal
    // place of the stored value.
    EXPECT_NEAR(well->recordCoordinate().latlng.latitude, 45.1234567, 1e-7);
    EXPECT_NEAR(well->recordCoordinate().latlng.longitude, 10.7654321, 1e-7);
    auto values = valuesOf(well);
    EXPECT_EQ(values["Depth"], "12");
    EXPECT_EQ(values["Owner"], "Ann (north)");
    EXPECT_EQ(values["Big"], "3000000000");
    // Compared as a number, so the spelling of the text does not matter; 0.25 is exact in binary.
    // If the property is missing, stod throws on the empty text and the test fails.
    EXPECT_EQ(std::stod(values["Ratio"]), 0.25);

    auto ditch = importedTitled<TRUserPolyline>("Ditch");
    ASSERT_TRUE(ditch);
    EXPECT_EQ(ditch->lineColor(), KSColorMake(0x12, 0x34, 0x56, 100));
    // Only the dash flag is tested, as the line may carry other display flags.
    EXPECT_TRUE(ditch->displayMode() & TRShapeDisplayModeDash);
    const auto& list = *ditch->coordinateList();
    // Stops the test here on a wrong count, before the points are indexed.
    ASSERT_EQ(list.count(), 3u);
    EXPECT_NEAR(list.recordCoordinates()[0].latitude, 46.0000001, 1e-7);
    EXPECT_NEAR(list.recordCoordinates()[0].longitude, 11.0000002, 1e-7);

    auto field = importedTitled<TRUserPolygon>("Field");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->fillColor(), KSColorMake(0xab, 0xcd, 0xef, 100));

    auto texts = importedOfType<TRUserTextOverlay>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->text(), label_->text());
    EXPECT_EQ(texts[0]->textColor(), KSColorMake(0x20, 0x80, 0x40, 100));
    const auto& box = texts[0]->recordTextBoundingRegion();
    // North and west, the top left corner where the text starts, have to match. The box's size is
    // measured anew on import, so the east and south edges are only checked to lie on the right
    // side.
    EXPECT_NEAR(box.northeast.latitude, 40.001, 1e-7);
    EXPECT_NEAR(box.southwest.longitude, 20.0, 1e-7);
    EXPECT_GT(box.northeast.longitude, 20.001);
    EXPECT_LT(box.southwest.latitude, 40.001);
}

// Written in a projected CRS and read back naming it, every place comes
// back where it was.
TEST_F(DXFRoundTripTest, AProjectedDrawingComesBackInPlace) {
    std::string path = out("mercator.dxf");
    auto opts = exportOptions();
    // Changes this test's own copy, as exportOptions builds a new dictionary on each call.
    opts[TRExportOptionCRS] = platform::Value(std::string("EPSG:3857"));
    KSError error;
    ASSERT_TRUE(exportDXF({folder_}, path, opts, &error)) << error.description();
    // The drawing holds metres.
    std::string x = runDXFPython(R"(
doc = ezdxf.readfile(sys.stdin.read())
print('%.3f' % [e for e in doc.modelspace() if e.dxftype() == 'INSERT'][0].dxf.insert.x)
)",
                                 path);
    // Web Mercator's x is the longitude times half the world's width over 180 degrees: 10.7654321
    // gives about 1198402 metres. The folder holds one placemark, so the first INSERT is the well.
    EXPECT_NEAR(std::stod(x), 10.7654321 * 20037508.342789244 / 180, 0.01) << x;
    // The default block is three metres to each side, in metres.
    std::string half = runDXFPython(R"(
from ezdxf import bbox
doc = ezdxf.readfile(sys.stdin.read())
print('%.6f' % (bbox.extents(doc.blocks.get('Default')).size.y / 2))
)",
                                    path);
    // Mercator stretches lengths by 1 / cos(latitude), so three metres on the ground are about
    // 4.25 drawing units at the well. A block left at 3 units would miss the tolerance.
    EXPECT_NEAR(std::stod(half), 3.0 / std::cos(45.1234567 * M_PI / 180), 0.05) << half;

    auto options = importOptions(path);
    // The format reports that its layers cannot have a CRS, so the import has to be told which one
    // the coordinates are in.
    KSDictionary::setCRS(options, std::string("EPSG:3857"));
    ASSERT_TRUE(importDrawing(path, options, &error)) << error.description();
    auto well = importedTitled<TRUserPlacemark>("Well");
    ASSERT_TRUE(well);
    EXPECT_NEAR(well->recordCoordinate().latlng.latitude, 45.1234567, 1e-7);
    EXPECT_NEAR(well->recordCoordinate().latlng.longitude, 10.7654321, 1e-7);
    auto ditch = importedTitled<TRUserPolyline>("Ditch");
    ASSERT_TRUE(ditch);
    EXPECT_NEAR(ditch->coordinateList()->recordCoordinates()[0].latitude, 46.0000001, 1e-7);
    auto texts = importedOfType<TRUserTextOverlay>();
    ASSERT_EQ(texts.size(), 1u);
    const auto& box = texts[0]->recordTextBoundingRegion();
    EXPECT_NEAR(box.northeast.latitude, 40.001, 1e-7);
    EXPECT_NEAR(box.southwest.longitude, 20.0, 1e-7);
}

} // namespace
} // namespace tervio::test
