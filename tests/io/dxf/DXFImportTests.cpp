// Drawings made by ezdxf, listed and imported by drawing layer: texts, block
// inserts, extended data and the styles new feature classes take.

#include <gtest/gtest.h>

#include <cmath>

#include "DXFTestSupport.h"
#include "geometry/regions/TRCoordinateRegion.h"

namespace tervio::test {
namespace {

// Imports drawings and checks both the listing of their layers and the items that end up stored. A
// test usually lists the drawing, turns the layers into a mapping configuration, adjusts the
// mappings, puts the configuration into the options and runs importDrawing, then reads the items
// back. The format for extended data goes to the listing as well as to the import, since it
// decides which fields are listed. Within one test the store keeps what earlier imports added, so
// tests that loop may expect growing counts or take the newest item.
class DXFImportTest : public DXFTest {
protected:
    // The key needs both parts because one drawing layer is listed once per kind of geometry:
    // "Mixed" below appears as points and as lines. If two entries had the same key, the later
    // would replace the earlier.
    static std::map<std::pair<std::string, TRGDALLayerGeometryType>, std::shared_ptr<TRGDALLayer>>
    byNameAndType(const std::vector<std::shared_ptr<TRGDALLayer>>& layers) {
        std::map<std::pair<std::string, TRGDALLayerGeometryType>, std::shared_ptr<TRGDALLayer>> map;
        for (const auto& layer : layers)
            map[{layer->name(), layer->geometryType()}] = layer;
        return map;
    }

    // Folds name and value type into one text such as "Depth:0", in listing order, so a whole
    // field list is compared at once, order included.
    static std::vector<std::string> fieldNames(const TRGDALLayer& layer) {
        std::vector<std::string> names;
        for (const auto& field : layer.fields())
            names.push_back(field->name() + ":" + std::to_string(field->valueType()));
        return names;
    }

    // Every listed layer mapped, with a new feature class each.
    std::shared_ptr<TRLayersMappingConfiguration>
    withNewClasses(const std::vector<std::shared_ptr<TRGDALLayer>>& layers) {
        // The new classes are blank and have item ID 0 until the import stores them. The
        // configuration holds pointers to them, so a test can keep it and ask for the class and
        // its new ID afterwards.
        auto configuration = configurationOfLayers(layers);
        for (const auto& mapping : configuration->layerMappings())
            mapping->setFeatureClass(std::make_shared<TRUserFeatureClass>());
        return configuration;
    }

    // The pattern tells how a text of extended data splits into name and value: "Depth=3" gives
    // the property Depth with value 3. An empty pattern switches the reading of extended data off.
    static platform::Dictionary withFormat(const std::string& format = "${name}=${value}") {
        platform::Dictionary options;
        KSDictionary::setImportCADCustomPropertiesFormat(options, format);
        return options;
    }
};

TEST_F(DXFImportTest, ListsByDrawingLayerAndGeometry) {
    // The last text on the line has no "=" and must give no field. The point on "Named" carries
    // extended data too, but in groups other than the string group 1000, so it must list like a
    // plain point.
    std::string path = drawWithEzdxf("mixed.dxf", R"(
msp.add_point((10, 45), dxfattribs={'layer': 'Mixed'})
msp.add_point((10.1, 45.1), dxfattribs={'layer': 'Mixed'})
line = msp.add_line((10, 45), (11, 46), dxfattribs={'layer': 'Mixed'})
line.set_xdata('Tervio', [(1000, 'Depth=3'), (1000, 'Owner=Jane Doe'), (1000, 'no pair here')])
text = msp.add_text('Hello', dxfattribs={'layer': 'Notes', 'height': 0.001})
text.set_placement((10.5, 45.5))
msp.add_mtext('World', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'insert': (10.2, 45.2)})
only = msp.add_point((12, 46), dxfattribs={'layer': 'Named'})
only.set_xdata('Tervio', [(1001, 'ignored'), (1070, 3)])
pin = doc.blocks.new('Pin')
pin.add_circle((0, 0), 1)
msp.add_blockref('Pin', (10.3, 45.3), dxfattribs={'layer': 'Pins', 'xscale': 2, 'yscale': 2, 'rotation': 90})
)");
    auto layers = byNameAndType(listing(path, withFormat()));
    struct Expected {
        std::string name;
        TRGDALLayerGeometryType type;
        uint64_t count;
        std::vector<std::string> fields;
    };
    // The point layers list the three block fields even where no block was inserted. Depth and
    // Owner have the same type although one value is a number, so the type of an extended-data
    // field is not taken from its value.
    const Expected expected[] = {
        {"Mixed",
         TRGDALLayerGeometryTypePoint,
         2,
         {"BlockName:1", "BlockScale:13", "BlockAngle:13"}},
        {"Mixed", TRGDALLayerGeometryTypeLine, 1, {"Depth:0", "Owner:0"}},
        {"Notes", TRGDALLayerGeometryTypeText, 2, {}},
        {"Named",
         TRGDALLayerGeometryTypePoint,
         1,
         {"BlockName:1", "BlockScale:13", "BlockAngle:13"}},
        {"Pins",
         TRGDALLayerGeometryTypePoint,
         1,
         {"BlockName:1", "BlockScale:13", "BlockAngle:13"}},
    };
    EXPECT_EQ(layers.size(), std::size(expected));
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name + " " + std::to_string(e.type));
        auto found = layers.find({e.name, e.type});
        ASSERT_NE(found, layers.end());
        EXPECT_EQ(found->second->featureCount(), e.count);
        EXPECT_EQ(fieldNames(*found->second), e.fields);
        EXPECT_FALSE(found->second->canHaveCRS());
    }
    // With an empty format no extended data is looked at.
    for (const auto& layer : listing(path, withFormat("")))
        for (const auto& field : layer->fields())
            EXPECT_TRUE(field->name().rfind("Block", 0) == 0) << field->name();
}

TEST_F(DXFImportTest, ExtendedDataAndBlockFieldsBecomeProperties) {
    std::string path = drawWithEzdxf("values.dxf", R"(
line = msp.add_line((10, 45), (11, 46), dxfattribs={'layer': 'Pipes'})
line.set_xdata('Tervio', [(1000, 'Depth=3'), (1000, 'Note=a=b=c'), (1000, 'Depth=4')])
pin = doc.blocks.new('Pin')
pin.add_circle((0, 0), 1)
msp.add_blockref('Pin', (10.3, 45.3), dxfattribs={'layer': 'Pins', 'xscale': 2, 'yscale': 2, 'zscale': 2, 'rotation': 90})
)");
    auto options = withFormat();
    auto configuration = configurationOfLayers(listing(path, options));
    // The block angle also turns the placemark.
    mapFieldToSystemField(*configuration, "BlockAngle", TRLayerMappingSystemFieldIconRotate);
    // Turns each listed field into a custom property as well, so BlockAngle has two destinations:
    // the system field set above and a property of the same name.
    for (const auto& mapping : configuration->layerMappings())
        for (const auto& attribute : mapping->attributeMappings())
            attribute->setMapToCustomProperty(true);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    KSError error;
    ASSERT_TRUE(importDrawing(path, options, &error)) << error.description();

    auto lines = importedOfType<TRUserPolyline>();
    ASSERT_EQ(lines.size(), 1u);
    auto lineValues = valuesOf(lines[0]);
    // A later pair of the same name wins; the value keeps its "=".
    EXPECT_EQ(lineValues["Depth"], "4");
    EXPECT_EQ(lineValues["Note"], "a=b=c");

    auto placemarks = importedOfType<TRUserPlacemark>();
    ASSERT_EQ(placemarks.size(), 1u);
    auto values = valuesOf(placemarks[0]);
    EXPECT_EQ(values["BlockName"], "Pin");
    EXPECT_EQ(std::stod(values["BlockScale"]), 2.0);
    // Drawing angles run counterclockwise and icon angles clockwise, so 90 becomes 360 - 90 = 270.
    EXPECT_EQ(values["BlockAngle"], "270.0");
    // The property is in degrees but the icon's rotation in radians, about 4.712 for 270 degrees.
    EXPECT_NEAR(placemarks[0]->iconRotate(), 270 * M_PI / 180, 1e-5);
    EXPECT_NEAR(placemarks[0]->recordCoordinate().latlng.longitude, 10.3, 1e-9);
}

TEST_F(DXFImportTest, TextBoxesSitWhereTheAnchorSays) {
    // In DXF attachment point 5 is the middle centre and 1 the top left, so the three texts cover
    // a box around, below and above its insertion point.
    std::string path = drawWithEzdxf("texts.dxf", R"(
msp.add_mtext('Centred', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'attachment_point': 5, 'insert': (10.2, 45.2)})
msp.add_mtext('TopLeft', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'attachment_point': 1, 'insert': (11.2, 46.2)})
text = msp.add_text('Base', dxfattribs={'layer': 'Notes', 'height': 0.002})
text.set_placement((12.2, 47.2))
)");
    KSError error;
    ASSERT_TRUE(importDrawing(path, {}, &error)) << error.description();
    auto texts = importedOfType<TRUserTextOverlay>();
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& text : texts) {
        SCOPED_TRACE(text->title().value_or(""));
        const TRCoordinateRegion& box = text->recordTextBoundingRegion();
        double north = box.northeast.latitude, south = box.southwest.latitude;
        double east = box.northeast.longitude, west = box.southwest.longitude;
        auto target = text->recordTargetCoordinate();
        // Only a lower bound: it shows that the box did not collapse to a point, without fixing
        // how text is measured. The character height is 0.002 in each case.
        EXPECT_GT(north - south, 0.001);
        EXPECT_GT(east - west, 0.001);
        if (text->title() == "Centred") {
            EXPECT_NEAR((north + south) / 2, 45.2, 1e-9);
            EXPECT_NEAR((east + west) / 2, 10.2, 1e-9);
            EXPECT_EQ(text->text(), std::optional<std::string>("\"Centred\""));
            EXPECT_NEAR(target.latitude, 45.2, 1e-9);
            EXPECT_NEAR(target.longitude, 10.2, 1e-9);
        } else if (text->title() == "TopLeft") {
            // GDAL numbers the top-left anchor 7: the box hangs below it.
            EXPECT_NEAR(north, 46.2, 1e-9);
            EXPECT_NEAR(west, 11.2, 1e-9);
        } else {
            // A TEXT stands on its insertion point.
            EXPECT_EQ(text->title(), std::optional<std::string>("Base"));
            EXPECT_NEAR(south, 47.2, 1e-9);
            EXPECT_NEAR(west, 12.2, 1e-9);
        }
    }
}

// A new line class takes the colour every line shared; one line of another
// colour leaves the class without one.
TEST_F(DXFImportTest, NewLineClassesTakeTheCommonColour) {
    // The second round adds one red line to the three green ones, so the lines no longer agree and
    // the class must have no line colour at all rather than the colour of the majority.
    for (bool oneRed : {false, true}) {
        SCOPED_TRACE(oneRed);
        std::string path =
            drawWithEzdxf(oneRed ? "mixed-lines.dxf" : "green-lines.dxf", std::string(R"(
green = ezdxf.colors.rgb2int((0, 255, 0))
for i in range(3):
    msp.add_line((10 + i, 45), (11 + i, 46), dxfattribs={'layer': 'Ditches', 'true_color': green})
)") + (oneRed ? "msp.add_line((20, 45), (21, 46), dxfattribs={'layer': 'Ditches', "
                "'true_color': ezdxf.colors.rgb2int((255, 0, 0))})\n"
              : ""));
        platform::Dictionary options;
        auto configuration = withNewClasses(listing(path));
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        KSError error;
        ASSERT_TRUE(importDrawing(path, options, &error)) << error.description();
        // All lines lie on one layer, so the first mapping is the only one. Its class got an ID
        // during the import, and the class is then loaded again by that ID, so the checks see what
        // was stored.
        auto featureClass = configuration->layerMappings()[0]->featureClass();
        ASSERT_NE(featureClass->itemID(), 0u);
        auto stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
            dao()->itemOfIDWithDetail(featureClass->itemID(), true, nullptr));
        ASSERT_TRUE(stored);
        const auto& styles = stored->baseStyleValues();
        EXPECT_EQ(stored->title(), std::optional<std::string>("Ditches"));
        EXPECT_FLOAT_EQ(styles.floatStyleForID(TRFeatureStyleIDLineStrokeWidth), 1.0f);
        // Counts the entry instead of reading it, because a missing colour and a default one have
        // to be told apart.
        EXPECT_EQ(styles.count(TRFeatureStyleIDLineStrokeColor), oneRed ? 0u : 1u);
        if (!oneRed)
            EXPECT_EQ(styles.colorStyleForID(TRFeatureStyleIDLineStrokeColor),
                      KSColorMake(0, 255, 0, 100));
        for (const auto& line : importedOfType<TRUserPolyline>())
            EXPECT_DOUBLE_EQ(line->lineWidth(), 1.0);
        // Clean slate for the next round.
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(featureClass->itemID());
    }
}

// A new point class whose placemarks carry the block fields draws blocks
// from those properties.
TEST_F(DXFImportTest, NewPointClassesReadTheirBlocksFromProperties) {
    // Both inserts have the same scale and rotation, so there is one common value for the class's
    // fixed styles besides the references to the properties.
    std::string path = drawWithEzdxf("pins.dxf", R"(
pin = doc.blocks.new('Pin')
pin.add_circle((0, 0), 1)
for i in range(2):
    msp.add_blockref('Pin', (10 + i, 45), dxfattribs={'layer': 'Pins', 'xscale': 2, 'yscale': 2, 'rotation': 90})
)");
    platform::Dictionary options;
    auto configuration = withNewClasses(listing(path));
    for (const auto& mapping : configuration->layerMappings())
        for (const auto& attribute : mapping->attributeMappings())
            attribute->setMapToCustomProperty(true);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    KSError error;
    ASSERT_TRUE(importDrawing(path, options, &error)) << error.description();
    auto featureClass = configuration->layerMappings()[0]->featureClass();
    auto stored = std::dynamic_pointer_cast<TRUserFeatureClass>(
        dao()->itemOfIDWithDetail(featureClass->itemID(), true, nullptr));
    ASSERT_TRUE(stored);
    const auto& styles = stored->baseStyleValues();
    // A name in square brackets refers to a property, so each placemark of the class can name its
    // own block, scale and angle.
    EXPECT_EQ(styles.textStyleForID(TRFeatureStyleIDPlaceCADBlockName),
              std::optional<std::string>("[BlockName]"));
    EXPECT_EQ(styles.textStyleForID(TRFeatureStyleIDPlaceCADBlockScale),
              std::optional<std::string>("[BlockScale]"));
    EXPECT_EQ(styles.textStyleForID(TRFeatureStyleIDPlaceCADBlockAngle),
              std::optional<std::string>("[BlockAngle]"));
    // The scale 2 is shared by both inserts, and the rotation of 90 degrees counterclockwise
    // becomes 270 clockwise, given in radians.
    EXPECT_FLOAT_EQ(styles.floatStyleForID(TRFeatureStyleIDPlaceScale), 2.0f);
    EXPECT_NEAR(styles.floatStyleForID(TRFeatureStyleIDPlaceRotate), 270 * M_PI / 180, 1e-5);
    TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(featureClass->itemID());
}

// A drawing has no CRS of its own: the import option names it.
TEST_F(DXFImportTest, TheCRSOptionPlacesTheDrawing) {
    // Web Mercator metres of longitude 10, latitude 45: x is 10 times 111319.49 metres per degree.
    // The text is 100 high because its height is in metres too.
    std::string path = drawWithEzdxf("mercator.dxf", R"(
msp.add_point((1113194.9079327357, 5621521.486192066), dxfattribs={'layer': 'Wells'})
t = msp.add_text('Gate', dxfattribs={'layer': 'Notes', 'height': 100})
t.set_placement((1113194.9079327357, 5621521.486192066))
)");
    struct Case {
        std::string crs;
        int64_t errorCode;
    };
    // The good code runs first, before anything was imported, so exactly one placemark and one
    // text are expected. The unknown code must fail with the given GDAL error and skips the item
    // checks, which would otherwise still find the items of the first case.
    for (const Case& c : {Case{"EPSG:3857", 0}, Case{"EPSG:999999", 6}}) {
        SCOPED_TRACE(c.crs);
        platform::Dictionary options;
        KSDictionary::setCRS(options, c.crs);
        KSError error;
        bool imported = importDrawing(path, options, &error);
        EXPECT_EQ(imported, c.errorCode == 0) << error.description();
        if (!imported) {
            EXPECT_EQ(error.domain(), "GDALError");
            EXPECT_EQ(error.code(), c.errorCode);
            continue;
        }
        auto placemarks = importedOfType<TRUserPlacemark>();
        ASSERT_EQ(placemarks.size(), 1u);
        EXPECT_NEAR(placemarks[0]->recordCoordinate().latlng.longitude, 10.0, 1e-7);
        EXPECT_NEAR(placemarks[0]->recordCoordinate().latlng.latitude, 45.0, 1e-7);
        auto texts = importedOfType<TRUserTextOverlay>();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NEAR(texts[0]->recordTargetCoordinate().longitude, 10.0, 1e-7);
        // The text's box has to be placed in degrees as well, with its lower edge on the insertion
        // point.
        EXPECT_NEAR(texts[0]->recordTextBoundingRegion().southwest.latitude, 45.0, 1e-7);
    }
}

// Visibility 1 shows everything, 2 what is drawn in a visible colour, any
// other value nothing; a GIS layer that got a shown item is shown.
TEST_F(DXFImportTest, VisibilityDecidesWhatIsShown) {
    std::string path = drawWithEzdxf("shown.dxf", R"(
red = ezdxf.colors.rgb2int((255, 0, 0))
msp.add_line((10, 45), (11, 46), dxfattribs={'layer': 'Ditches', 'true_color': red})
msp.add_mtext('Red', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'insert': (10.2, 45.2), 'true_color': red})
hidden = msp.add_mtext('Hidden', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'insert': (11.2, 45.2), 'true_color': red})
hidden.transparency = 1.0
)");
    int round = 0;
    // The same drawing is imported three times into one store, so results are taken from the
    // dictionary of the current import, and counts over the store are compared with the round.
    for (uint16_t visibility : {1, 2, 0}) {
        SCOPED_TRACE(visibility);
        platform::Dictionary options;
        KSDictionary::setVisibility(options, visibility);
        auto configuration = configurationOfLayers(listing(path));
        // Only the lines go into a GIS layer; the texts are imported as single items. The set of
        // shown items therefore names the layer in place of its line.
        for (const auto& mapping : configuration->layerMappings())
            mapping->setImportAsGISLayer(mapping->geometryType() == TRGDALLayerGeometryTypeLine);
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        ASSERT_TRUE(importDrawing(path, options, &error, &results)) << error.description();
        std::set<std::string> shown;
        for (const auto& item : *KSDictionary::showOnMapItems(results))
            shown.insert(item->title().value_or("") +
                         (std::dynamic_pointer_cast<TRUserGISLayer>(item) ? " layer" : ""));
        // "Hidden" is drawn in #ff000000: stored, shown only when all are.
        std::set<std::string> expected;
        if (visibility == 1)
            expected = {"Ditches layer", "Red", "Hidden"};
        if (visibility == 2)
            expected = {"Ditches layer", "Red"};
        EXPECT_EQ(shown, expected);
        ++round;
        int hidden = 0;
        // Counts the transparent text over all rounds: 1, 2, 3. It is stored each time, also with
        // visibility 0, and only its display differs.
        for (const auto& text : importedOfType<TRUserTextOverlay>())
            hidden += text->title() == std::optional<std::string>("Hidden");
        EXPECT_EQ(hidden, round);
        int layers = 0;
        for (const auto& item : *KSDictionary::appendedRootItems(results))
            if (auto layer = std::dynamic_pointer_cast<TRUserGISLayer>(item)) {
                auto stored = std::dynamic_pointer_cast<TRUserGISLayer>(
                    dao()->itemOfIDWithDetail(layer->itemID(), true, nullptr));
                ASSERT_TRUE(stored);
                EXPECT_EQ(stored->isShowOnMap(), !expected.empty());
                ++layers;
            }
        EXPECT_EQ(layers, 1);
    }
}

TEST_F(DXFImportTest, TheUnicodeEscapeOfExtendedDataIsReadWhenAsked) {
    // Python halves the backslashes, so the drawing holds Name=\U+4e2d\\x, one backslash before
    // the U and two before the x.
    std::string path = drawWithEzdxf("escaped.dxf", R"(
p = msp.add_point((10, 45), dxfattribs={'layer': 'Wells'})
p.set_xdata('Tervio', [(1000, 'Name=\\U+4e2d\\\\x')])
)");
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        platform::Dictionary options;
        KSDictionary::setImportCADCustomPropertiesFormat(options, std::string("${name}=${value}"));
        KSDictionary::setImportCADCustomPropertiesUnicodeEscape(options, escape);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        ASSERT_TRUE(importDrawing(path, options, &error, &results)) << error.description();
        auto placemarks = importedOfType<TRUserPlacemark>();
        // The first import's placemark stays, so the second finds two and takes the last, relying
        // on the items coming in the order of their import.
        ASSERT_EQ(placemarks.size(), escape ? 2u : 1u);
        auto placemark = placemarks.back();
        // Without the option the value stays as written. With it the code point becomes 中 and the
        // doubled backslash a single one.
        EXPECT_EQ(valuesOf(placemark)["Name"], escape ? "中\\x" : "\\U+4e2d\\\\x");
    }
}

// A quit during the import stores nothing of it and answers NO.
// A drawing packed in a zip archive or a gzip file is read through GDAL's
// path of it, and so is its extended data and transparency: each packed
// drawing imports exactly as the plain one.
TEST_F(DXFImportTest, APackedDrawingKeepsItsExtendedData) {
    std::string plain = drawWithEzdxf("packed/drawing.dxf", R"(
red = ezdxf.colors.rgb2int((255, 0, 0))
line = msp.add_line((10, 45), (11, 46), dxfattribs={'layer': 'Pipes'})
line.set_xdata('Tervio', [(1000, 'Depth=3')])
hidden = msp.add_mtext('Hidden', dxfattribs={'layer': 'Notes', 'char_height': 0.002, 'insert': (11.2, 45.2), 'true_color': red})
hidden.transparency = 1.0
)");
    // Each pack text is the Python that turns src into dst. The plain copy gives the baseline, and
    // the archive keeps the drawing in an inner folder, so its path inside the archive has to be
    // found.
    const struct {
        const char* name;
        const char* pack;
    } cases[] = {
        {"plain.dxf", "import shutil\nshutil.copy(src, dst)"},
        {"drawing.zip", "import zipfile\nwith zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.write(src, 'inner/drawing.dxf')"},
        {"drawing.dxf.gz", "import gzip, shutil\nwith open(src, 'rb') as i, gzip.open(dst, 'wb') as o:\n"
                           "    shutil.copyfileobj(i, o)"},
    };
    size_t imported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string packed = (std::filesystem::path(plain).parent_path() / c.name).string();
        // Both paths go through standard input, split at the one line break between them; a
        // trailing one would give a third part and the assignment to two names would fail.
        runPython(std::string("import sys\nsrc, dst = sys.stdin.read().split('\\n')\n") + c.pack +
                      "\nprint('packed')\n",
                  plain + "\n" + packed);
        ASSERT_TRUE(std::filesystem::exists(packed));

        auto layers = byNameAndType(listing(packed, withFormat()));
        auto pipes = layers.find({"Pipes", TRGDALLayerGeometryTypeLine});
        ASSERT_NE(pipes, layers.end());
        EXPECT_EQ(fieldNames(*pipes->second), std::vector<std::string>{"Depth:0"});

        platform::Dictionary options = withFormat();
        // With visibility 2 the transparent text is left out of the shown items, which works only
        // if the transparency could be read from the packed file.
        KSDictionary::setVisibility(options, 2);
        auto configuration = configurationOfLayers(listing(packed, options));
        for (const auto& mapping : configuration->layerMappings())
            for (const auto& attribute : mapping->attributeMappings())
                attribute->setMapToCustomProperty(true);
        KSDictionary::setLayersMappingConfiguration(options, configuration);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        ASSERT_TRUE(importDrawing(packed, options, &error, &results)) << error.description();
        ++imported;

        auto lines = importedOfType<TRUserPolyline>();
        ASSERT_EQ(lines.size(), imported);
        for (const auto& line : lines)
            EXPECT_EQ(valuesOf(line)["Depth"], "3");
        // The text drawn fully transparent is stored but not shown.
        std::set<std::string> shown;
        for (const auto& item : *KSDictionary::showOnMapItems(results))
            shown.insert(item->title().value_or(""));
        EXPECT_EQ(shown.count("Hidden"), 0u);
        EXPECT_EQ(importedOfType<TRUserTextOverlay>().size(), imported);
    }
}

// A forged extended-data text of half a million characters is no property
// (matching it would exhaust the stack), while the others of the entity,
// and a long but sane text of another, still are.
TEST_F(DXFImportTest, AnOverlongExtendedDataTextIsNoProperty) {
    // Both lines have the same three names and differ in length and title. Title and Owner stand
    // on either side of the long text, so they show that skipping it loses neither what comes
    // before nor what comes after.
    std::string path = drawWithEzdxf("overlong.dxf", R"(
for title, length in (('Sane', 10000), ('Forged', 500000)):
    line = msp.add_line((10, 45), (11, 46), dxfattribs={'layer': 'Pipes'})
    line.set_xdata('Tervio', [(1000, 'Title=' + title), (1000, 'Long=' + 'x' * length), (1000, 'Owner=Ann')])
)");
    auto options = withFormat();
    auto configuration = configurationOfLayers(listing(path, options));
    for (const auto& mapping : configuration->layerMappings())
        for (const auto& attribute : mapping->attributeMappings())
            attribute->setMapToCustomProperty(true);
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    KSError error;
    ASSERT_TRUE(importDrawing(path, options, &error)) << error.description();

    std::map<std::string, std::map<std::string, std::string>> byTitle;
    for (const auto& line : importedOfType<TRUserPolyline>()) {
        auto values = valuesOf(line);
        byTitle[values["Title"]] = values;
    }
    ASSERT_EQ(byTitle.size(), 2u);
    EXPECT_EQ(byTitle["Sane"]["Long"], std::string(10000, 'x'));
    EXPECT_EQ(byTitle["Sane"]["Owner"], "Ann");
    // A name that is absent reads as an empty text here, because operator[] of the map adds it.
    EXPECT_EQ(byTitle["Forged"]["Long"], "");
    EXPECT_EQ(byTitle["Forged"]["Owner"], "Ann");
}

TEST_F(DXFImportTest, AQuitImportsNothing) {
    std::string path = drawWithEzdxf("quit.dxf", R"(
for i in range(5):
    msp.add_point((10 + i, 45), dxfattribs={'layer': 'Wells'})
)");
    platform::Dictionary options;
    auto configuration = configurationOfLayers(listing(path));
    configuration->layerMappings()[0]->setFeatureClass(std::make_shared<TRUserFeatureClass>());
    KSDictionary::setLayersMappingConfiguration(options, configuration);
    uint64_t before = countOf("SELECT count(*) FROM t_item");
    TRCADDXFFileDAO reader(path);
    KSQuitFlag quit{false};
    int steps = 0;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    KSError error;
    EXPECT_FALSE(reader.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        targetID_, options, true,
        [&](float) {
            // Quits at the second report, after the import has begun, so there may be work to
            // undo.
            if (++steps == 2)
                quit = true;
        },
        &results, &quit, &error));
    // Counts rows of the whole table rather than the placemarks only, so leftovers of another kind
    // would be noticed too.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item"), before);
    // An ID left in the class object would point to a row that is not there, so it has to be 0
    // after the quit.
    EXPECT_EQ(configuration->layerMappings()[0]->featureClass()->itemID(), 0u);
}

} // namespace
} // namespace tervio::test
