// What the import option screen takes in: image regions, calibration
// points, the layers of GIS files with their mappings and the last
// choices, and how it ends (back or continue).

#include <cmath>

#include "detail/input/TRInputRegionViewController.h"
#include "geometry/plane/KSGAffineFit.h"
#include "io/gdal/TRGDALLayer.h"
#include "options/import/ImportOptionsTestSupport.h"
#include "options/mapping/TRLayerMappingEditingViewController.h"
#include "uikit/cells/TRSwitchCell.h"
#include "uikit/toolbar/TRToolView.h"
#include "uikit/toolbar/TRToolViewContainer.h"

using namespace import_options_test;

namespace {

class ImportInputsTest : public ImportOptionsTest {
protected:
    void tapTool(int64_t viewID) {
        ASSERT_TRUE(screen->footerView() && screen->footerView()->toolContainer());
        auto tool = screen->footerView()->toolContainer()->subviewOfIDAs<TRButtonToolView>(viewID);
        ASSERT_TRUE(tool) << viewID;
        driver->tap(middleOf(*tool->button()));
        driver->advance(1);
    }
    std::shared_ptr<TRLayerMapping> layer(size_t index) {
        auto configuration = KSDictionary::layersMappingConfiguration(options());
        if (!configuration || index >= configuration->layerMappings().size())
            return nullptr;
        return configuration->layerMappings()[index];
    }
};

TRCoordinateRegion inputsRegion(double south, double west, double north, double east) {
    return TRCoordinateRegion{{south, west}, {north, east}};
}

} // namespace

// South above north is refused with the region message; a region across
// the antimeridian (west above east) is taken and shown.
TEST_F(ImportInputsTest, ImageRegionIsCheckedBeforeItIsTaken) {
    platform::Dictionary asOverlay;
    KSDictionary::setImportImageAsType(asOverlay, 1);
    open(jpeg("overlay.jpg", std::nullopt), asOverlay);
    EXPECT_EQ(rowsOf(3), (Rows{9, 10, 11, 12, 13}));

    struct Case {
        TRCoordinateRegion region;
        bool accepted;
    };
    const Case cases[] = {
        {inputsRegion(10, 0, 5, 1), false},       {inputsRegion(-91, 0, 5, 1), false},
        {inputsRegion(0, -181, 5, 1), false},     {inputsRegion(0, 0, 90.5, 1), false},
        {inputsRegion(-10, 170, 10, -170), true}, {inputsRegion(5, 5, 5, 5), true},
    };
    for (const Case& c : cases) {
        std::optional<std::string> message;
        EXPECT_EQ(screen->setImageRegion(c.region, &message), c.accepted)
            << c.region.southwest.latitude << " " << c.region.northeast.latitude;
        EXPECT_EQ(message.has_value(), !c.accepted);
        if (message)
            EXPECT_EQ(*message, localized("InputRegion_Error_Region"));
    }
    // The last accepted region stays; the refused ones changed nothing.
    EXPECT_EQ(KSDictionary::region(options()), inputsRegion(5, 5, 5, 5));
    // Typed into the region input opened from the north row.
    tapRow(3, 9);
    auto input =
        std::dynamic_pointer_cast<TRInputRegionViewController>(navigation->topViewController());
    ASSERT_TRUE(input);
    EXPECT_EQ(input->inputTitle(), localized("TiledMap_Import_ImageRegion_TT"));
    input->inputNorthField()->setText("10");
    input->inputSouthField()->setText("-10");
    input->inputWestField()->setText("170");
    input->inputEastField()->setText("-170");
    input->onClickKeyOperation();
    driver->advance(1);
    EXPECT_EQ(navigation->topViewController(), screen);
    auto west = cellOf(3, 12);
    ASSERT_TRUE(west);
    EXPECT_NE(west->detailTextLabel()->text(), localized("N/A"));
    EXPECT_NE(west->detailTextLabel()->text().find("170"), std::string::npos);
}

// Calibration lines: the first two points of each line make a pair, at
// most three pairs count; two pairs give a similarity transform.
TEST_F(ImportInputsTest, CalibrationPointsMakePairsAndATransform) {
    struct Case {
        std::string text;
        size_t pairs;
    };
    const Case cases[] = {
        {"", 0},
        {"0,0;10,10", 1},
        {"0,0;10,10;99,99", 1},
        {"0,0;10,10\n1,0;11,10\n0,1;10,11\n5,5;50,50", 3},
        {"0,0\n1;2\n a , b ;1,1", 0},
        {" 1 , 2 ; 3 , 4 ", 1},
        // Values that are no finite number are no point.
        {"inf,0;0,0", 0},
        {"nan,1;2,3;4,5", 1},
        {"1e999,0;0,0\n0,0;1,1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRImportOptionViewController::calibrationPointPairsFromString(c.text).size(),
                  c.pairs)
            << c.text;
    auto threePoints = TRImportOptionViewController::calibrationPointPairsFromString("1,2;3,4;5,6");
    ASSERT_EQ(threePoints.size(), 1u);
    EXPECT_EQ(threePoints[0]->key()->data().x, 1);
    EXPECT_EQ(threePoints[0]->value()->data().y, 4);
    // A pasted "inf" leaves the transform of the readable lines finite.
    KSGAffineTransform2D pasted = KSGAffineTransform2DFromPointPairs(
        TRImportOptionViewController::calibrationPointPairsFromString("inf,0;5,5\n0,0;3,4"));
    for (double v : {pasted.a, pasted.b, pasted.c, pasted.d, pasted.tx, pasted.ty})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(pasted.tx, 3);

    open(write("plan.dxf", "0\nSECTION\n2\nENTITIES\n0\nPOINT\n8\n0\n10\n1\n20\n2\n30\n0\n"
                           "0\nENDSEC\n0\nEOF\n"));
    EXPECT_EQ(cellOf(5, 22)->detailTextLabel()->text(), localized("None"));
    // Two lines: a turn of 90 degrees with scale 2 and a shift.
    screen->setCalibrationPointCoordinatesString("0,0;100,200\n1,0;100,202");
    EXPECT_EQ(TRSettingsDAO::sharedDAO().calibrationPointsDataForImport(),
              std::optional<std::string>("0,0;100,200\n1,0;100,202"));
    EXPECT_EQ(cellOf(5, 22)->detailTextLabel()->text(),
              KSFormat(localized("ImportOption_Calibration_Points_Count_FMT"), 2ul));
    KSGAffineTransform2D t = KSDictionary::affineTransform(options());
    EXPECT_NEAR(t.a, t.d, 1e-9);
    EXPECT_NEAR(t.b, -t.c, 1e-9);
    EXPECT_NEAR(std::hypot(t.a, t.b), 2, 1e-9);
    EXPECT_NEAR(t.tx, 100, 1e-9);
    EXPECT_NEAR(t.ty, 200, 1e-9);
}

// Back calls the completion at once with the cancelled flag; continue
// calls it without once the screen has left the stack.
TEST_F(ImportInputsTest, BackCancelsAndContinueCompletesAfterTheScreenIsGone) {
    const std::string kml = write("a.kml", "<kml xmlns=\"http://www.opengis.net/kml/2.2\"/>");
    open(kml);
    tapTool(TRBasicViewController::kBackToolViewID);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_TRUE(completed[0].cancelled);
    EXPECT_EQ(navigation->topViewController(), root);

    open(kml);
    tapRow(TRImportOptionViewController::kSectionVisibility, 29);
    screen->setCategoryID(0); // no folder: the chosen one stays
    tapTool(TRBasicViewController::kKeyToolViewID);
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_FALSE(completed[0].cancelled);
    EXPECT_EQ(completed[0].categoryID, TRUserCategoryIDUserRoot);
    EXPECT_EQ(KSDictionary::visibility(completed[0].options), 0);
    EXPECT_EQ(navigation->topViewController(), root);
}

// The two layers of a file: each row switches its layer, the
// select-all button all of them; a tap opens the mapping editor; the next
// file of the same layout starts from these choices.
TEST_F(ImportInputsTest, LayerRowsAndTheLastChoices) {
    open(pointsAndLinesGeoJSON("first/survey.geojson", 3, 4));
    ASSERT_TRUE(layer(0) && layer(1));
    EXPECT_EQ(layer(0)->geometryType(), TRGDALLayerGeometryTypePoint);
    EXPECT_EQ(layer(1)->geometryType(), TRGDALLayerGeometryTypeLine);
    EXPECT_EQ(layer(1)->featureCount(), 4u);
    auto row = std::dynamic_pointer_cast<TRSwitchCell>(cellOf(7, 1));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isOn());
    EXPECT_TRUE(row->theSwitch().isEnabled());
    EXPECT_NE(row->detailTextLabel()->text().find("4"), std::string::npos);
    driver->tap(middleOf(row->theSwitch()));
    driver->advance(0.5);
    EXPECT_TRUE(layer(1)->ignore());
    auto section = screen->sectionOfSectionID(7);
    ASSERT_TRUE(section);
    EXPECT_FALSE(screen->selectAllButtonSelectedInSection(*section));
    // An ignored layer opens nothing; the other opens its editor.
    tapRow(7, 1);
    EXPECT_EQ(navigation->topViewController(), screen);
    tapRow(7, 0);
    auto editor = std::dynamic_pointer_cast<TRLayerMappingEditingViewController>(
        navigation->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->layerMapping(), layer(0));
    layer(0)->setImportAsFolder(true);
    layer(0)->setImportAsGISLayer(false);
    editor->popViewControllerAnimated(false);
    driver->advance(0.5);
    tapTool(TRBasicViewController::kKeyToolViewID);
    ASSERT_EQ(completed.size(), 1u);

    // The same layout again: the choices come back.
    open(pointsAndLinesGeoJSON("second/survey.geojson", 5, 6));
    ASSERT_TRUE(layer(0) && layer(1));
    EXPECT_FALSE(layer(0)->ignore());
    EXPECT_TRUE(layer(0)->importAsFolder());
    EXPECT_TRUE(layer(1)->ignore());
    EXPECT_EQ(layer(1)->featureCount(), 6u);
    screen->didClickSelectAllButtonWithSelectedInSection(true, *screen->sectionOfSectionID(7));
    EXPECT_FALSE(layer(1)->ignore());
}

// A GeoJSON layer without a reference system maps "4326"; its fields
// "BlockScale" and "BlockAngle" also fill the scale and the icon rotation.
TEST_F(ImportInputsTest, GeoJSONLayerMapping) {
    open(write("blocks.geojson",
               pointsGeoJSON(2, R"({"NAME":"a","BlockScale":1.5,"BlockAngle":30})")));
    ASSERT_TRUE(layer(0));
    EXPECT_EQ(layer(0)->crs(), std::optional<std::string>("4326"));
    EXPECT_EQ(KSDictionary::crs(options()), std::optional<std::string>(""));
    auto scale = layer(0)->attributeMappingForSystemField(TRLayerMappingSystemFieldScale);
    auto rotate = layer(0)->attributeMappingForSystemField(TRLayerMappingSystemFieldIconRotate);
    ASSERT_TRUE(scale && rotate);
    EXPECT_EQ(scale->attrName(), "BlockScale");
    EXPECT_EQ(rotate->attrName(), "BlockAngle");
    EXPECT_FALSE(layer(0)->attributeMappingForSystemField(TRLayerMappingSystemFieldTitle));
    // One layer: its switch cannot turn it off, and there is no select-all.
    auto row = std::dynamic_pointer_cast<TRSwitchCell>(cellOf(7, 0));
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->theSwitch().isEnabled());
    EXPECT_TRUE(screen->selectAllButtonHiddenInSection(*screen->sectionOfSectionID(7)));

    // A file that names its reference system: WGS 84 is the same "4326",
    // any other keeps its own.
    struct Case {
        std::string name;
        std::string crs;
        bool wgs84;
    };
    const Case cases[] = {
        {"named-wgs84.geojson", "urn:ogc:def:crs:EPSG::4326", true},
        {"named-crs84.geojson", "urn:ogc:def:crs:OGC:1.3:CRS84", true},
        {"named-mercator.geojson", "EPSG:3857", false},
        {"named-swiss.geojson", "EPSG:2056", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = pointsGeoJSON(1, R"({"NAME":"a"})");
        text.insert(1, KSFormat(R"("crs":{"type":"name","properties":{"name":"%@"}},)", c.crs));
        open(write(c.name, text));
        ASSERT_TRUE(layer(0) && layer(0)->crs());
        if (c.wgs84)
            EXPECT_EQ(*layer(0)->crs(), "4326");
        else
            EXPECT_NE(layer(0)->crs()->find("+proj="), std::string::npos) << *layer(0)->crs();
    }
}
