// The traits of the GDAL formats, their option builders and the tables
// between geometry types.

#include <gtest/gtest.h>

#include <ogr_api.h>

#include "../gdalimport/GDALImportTestSupport.h"
#include "io/export/TRExportOptions.h"
#include "io/gdal/TRGDALFormat.h"

using namespace tervio::test;

namespace {

// Reads the options in the form GDAL gets them: an array of C strings ended by a null pointer. The
// array itself is null when there is no dictionary, so both are tested. A missing dictionary and
// an empty one therefore both give an empty result; tests that must tell them apart check the
// reference itself.
std::vector<std::string> traitsOptionTexts(const TRGDALOptionsRef& options) {
    std::vector<std::string> texts;
    TRGDALOptionList list(options);
    for (char** entry = list.papszOptions(); entry && *entry; ++entry)
        texts.push_back(*entry);
    return texts;
}

TEST(GDALTraitsTest, TraitsOfEachFormat) {
    struct Case {
        // A reference, so that the derived format answers its own overrides; a copy would be cut
        // down to the base class.
        const TRGDALFormat& format;
        bool multi;
        std::optional<std::string> driver;
        // The longest text a string field may hold. The 254 of the Shapefile is the limit of a
        // character field in its DBF table.
        int64_t width;
        uint64_t exportType;
        // The flags stand in the order of the checks in the loop below, from layerCanHaveCRS to
        // usingUTF8EncodingForField. The table rows are filled by position, so a new flag has to
        // go into both places.
        bool crs, single, onlyOne, ownDefn, arbitrary, utf8Names, utf8Fields;
    };
    const Case cases[] = {
        {TRGDALFormat::base(), false, std::nullopt, 255, 0, false, true, false, false, true, true, true},
        {TRGeoJSONFormat::shared(), true, "GeoJSON", 1000, 9, true, true, true, true, true, true, true},
        {TRGMLFormat::shared(), true, "GML", 1000, 8, true, true, false, false, true, true, true},
        {TRShapeFileFormat::shared(), false, "ESRI Shapefile", 254, 7, true, false, false, false, true, false, false},
        {TRMapInfoFormat::shared(), true, "MapInfo File", 1000, 6, true, false, false, false, true, false, false},
        {TRCADDWGFormat::shared(), true, "DWG", 1000, 0, false, true, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.className());
        EXPECT_EQ(c.format.layerSupportMultiGeometryTypes(), c.multi);
        EXPECT_EQ(c.format.driverName(), c.driver);
        EXPECT_EQ(c.format.stringFieldMaxLength(), c.width);
        EXPECT_EQ(c.format.exportType(), c.exportType);
        EXPECT_EQ(c.format.layerCanHaveCRS(), c.crs);
        EXPECT_EQ(c.format.singleFile(), c.single);
        EXPECT_EQ(c.format.onlyOneLayer(), c.onlyOne);
        // GeoJSON and DWG allow a single layer, but even they give no fixed name for it.
        EXPECT_FALSE(c.format.nameOfOnlyOneLayer());
        EXPECT_EQ(c.format.featureHasItsOwnDefn(), c.ownDefn);
        EXPECT_EQ(c.format.supportArbitraryFieldCreation(), c.arbitrary);
        EXPECT_EQ(c.format.usingUTF8EncodingForLayerName(), c.utf8Names);
        EXPECT_EQ(c.format.usingUTF8EncodingForField(), c.utf8Fields);
    }
    // Readers answer their format's traits; the base reader the base's.
    EXPECT_EQ(TRShapeFileDAO("x.shp").format().exportType(), 7u);
    EXPECT_EQ(TRGDALDAO("x").format().driverName(), std::nullopt);
}

// An option builder may answer no dictionary, an empty one or one with entries. The first two look
// alike in the texts, so the test checks the reference wherever the difference matters.
TEST(GDALTraitsTest, OptionBuilders) {
    const auto& gml = TRGMLFormat::shared();
    struct SwapCase {
        uint16_t mode;
        std::vector<std::string> open;
    };
    // Modes 0, 1 and 2 give NO, YES and AUTO. Mode 3 lies past the known values and adds no entry,
    // but the dictionary itself must still be there.
    for (const SwapCase& c : {SwapCase{0, {"SWAP_COORDINATES=NO"}}, SwapCase{1, {"SWAP_COORDINATES=YES"}},
                              SwapCase{2, {"SWAP_COORDINATES=AUTO"}}, SwapCase{3, {}}}) {
        platform::Dictionary options;
        KSDictionary::setGMLSwapCoordinatesMode(options, c.mode);
        auto open = gml.openOptionsWithOptions(options);
        // This has to come before the texts are compared, because for mode 3 a null dictionary
        // would give the same empty list and go unnoticed.
        ASSERT_TRUE(open) << "GML always answers a dictionary, even an empty one";
        EXPECT_EQ(traitsOptionTexts(open), c.open) << c.mode;
    }
    EXPECT_EQ(TRGMLFormat::valueOfSwapCoordinatesMode(3), std::nullopt);
    EXPECT_EQ(TRGMLFormat::titleOfSwapCoordinatesMode(2), std::optional<std::string>("Auto"));

    struct FormatCase {
        uint16_t type;
        std::vector<std::string> creation;
    };
    // Types 1 to 3 each write a FORMAT entry. Type 0 writes none, and 4, the first value without a
    // title, is treated the same way instead of failing.
    for (const FormatCase& c : {FormatCase{0, {}}, FormatCase{1, {"FORMAT=GML3"}},
                                FormatCase{2, {"FORMAT=GML3Deegree"}},
                                FormatCase{3, {"FORMAT=GML3.2"}}, FormatCase{4, {}}}) {
        platform::Dictionary options;
        options[TRExportOptionGMLFormatType] = platform::Value(uint16_t(c.type));
        EXPECT_EQ(traitsOptionTexts(gml.datasetCreationOptionsWithOptions(options)), c.creation)
            << c.type;
    }
    EXPECT_TRUE(TRGMLFormat::titleOfFormatType(3));
    EXPECT_FALSE(TRGMLFormat::titleOfFormatType(4));

    // A Shapefile opens without options unless an encoding is chosen.
    const auto& shp = TRShapeFileFormat::shared();
    platform::Dictionary unset;
    // Encoding 0 counts as not chosen, although the key has been set, so no dictionary is made at
    // all.
    KSDictionary::setTextFileEncoding(unset, 0);
    EXPECT_FALSE(shp.openOptionsWithOptions(unset));
    platform::Dictionary chosen;
    KSDictionary::setTextFileEncoding(chosen, KSWindowsCP1251StringEncoding);
    EXPECT_EQ(traitsOptionTexts(shp.openOptionsWithOptions(chosen)),
              (std::vector<std::string>{"ENCODING="}));
    // These entries are written even for empty options. RESIZE=YES lets the driver shrink the DBF
    // columns to the width their values need.
    EXPECT_EQ(traitsOptionTexts(shp.layerCreationOptionsWithOptions({})),
              (std::vector<std::string>{"ENCODING=UTF-8", "RESIZE=YES"}));
    // The list needs one common pointer type, hence the casts to the base class.
    for (const TRGDALFormat* format : {&TRGDALFormat::base(),
                                       static_cast<const TRGDALFormat*>(&TRGeoJSONFormat::shared()),
                                       static_cast<const TRGDALFormat*>(&TRMapInfoFormat::shared())}) {
        // The dictionary with a chosen text encoding is passed on purpose: these formats must
        // ignore it and still answer null.
        EXPECT_FALSE(format->openOptionsWithOptions(chosen));
        EXPECT_FALSE(format->datasetCreationOptionsWithOptions({}));
        EXPECT_FALSE(format->layerCreationOptionsWithOptions({}));
    }
    // No dictionary, no list.
    EXPECT_EQ(TRGDALOptionList(nullptr).papszOptions(), nullptr);
}

// The numbers belong to several separate scales: OGR types, layer geometry types, item types,
// preferred types of feature classes and value types. Equal numbers on two of them do not mean the
// same thing.
TEST(GDALTraitsTest, GeometryAndValueTypeTables) {
    struct OGRCase {
        OGRwkbGeometryType type;
        uint32_t layerType;
    };
    // The Z, M and ZM variants and the multi types fall together with their plain type. A layer
    // without geometry becomes 100, while collections, curves and unknown types become 0.
    for (const OGRCase& c :
         {OGRCase{wkbPoint, 1}, OGRCase{wkbMultiPoint25D, 1}, OGRCase{wkbPointZM, 1},
          OGRCase{wkbLineString, 2}, OGRCase{wkbMultiLineStringM, 2}, OGRCase{wkbPolygon25D, 3},
          OGRCase{wkbMultiPolygon, 3}, OGRCase{wkbNone, 100}, OGRCase{wkbGeometryCollection, 0},
          OGRCase{wkbCircularString, 0}, OGRCase{wkbUnknown, 0}})
        EXPECT_EQ(TRGDALDAO::layerGeometryTypeOfGeometryType(c.type), c.layerType) << c.type;

    TRGDALDAO reader("x");
    // The wide string types are treated like the normal ones, and binary has no value type and
    // gives 0. The 99 is no OGR field type and stands for the fallback, which is 11.
    const std::pair<int, int32_t> fieldTypes[] = {
        {OFTInteger, 11},    {OFTIntegerList, 111}, {OFTReal, 13},       {OFTRealList, 113},
        {OFTString, 1},      {OFTStringList, 110},  {OFTWideString, 1},  {OFTWideStringList, 110},
        {OFTBinary, 0},      {OFTDate, 14},         {OFTTime, 15},       {OFTDateTime, 15},
        {OFTInteger64, 11},  {OFTInteger64List, 111}, {99, 11}};
    for (const auto& [fieldType, valueType] : fieldTypes)
        EXPECT_EQ(reader.propertyValueTypeOfFieldTypeWithFieldName(fieldType, "f"), valueType)
            << fieldType;

    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfItemType(12), 0u);
    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfItemType(13), 3u);
    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfItemType(20), 2u);
    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfItemType(10000), 100u);
    // The two directions are not inverse at 0: geometry type 0 gives the preferred type 100, but
    // the preferred type 0 gives geometry type 0. The 5 is past the known geometry types and falls
    // back to 0.
    EXPECT_EQ(TRGDALLayer::featureClassPreferTypeFromGeometryType(0), 100u);
    EXPECT_EQ(TRGDALLayer::featureClassPreferTypeFromGeometryType(4), 7u);
    EXPECT_EQ(TRGDALLayer::featureClassPreferTypeFromGeometryType(5), 0u);
    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfFeatureClassPreferType(6), 3u);
    EXPECT_EQ(TRGDALLayer::layerGeometryTypeOfFeatureClassPreferType(0), 0u);
    // Only points, lines and polygons can become GIS layers. The other types give 0, which agrees
    // with the folder default of new layer mappings.
    for (uint32_t type : {1u, 2u, 3u})
        EXPECT_EQ(TRGDALLayer::gisLayerGeometryTypeFromGeometryType(type), type);
    for (uint32_t type : {0u, 4u, 100u})
        EXPECT_EQ(TRGDALLayer::gisLayerGeometryTypeFromGeometryType(type), 0u) << type;
    // Type 0 has a title to show but no suffix for a layer name, so callers have to handle a
    // missing suffix even for a listed type.
    EXPECT_EQ(TRGDALLayer::layerNameSuffixOfGeometryType(100), std::optional<std::string>("data"));
    EXPECT_FALSE(TRGDALLayer::layerNameSuffixOfGeometryType(0));
    EXPECT_TRUE(TRGDALLayer::titleOfLayerGeometryType(0));
    EXPECT_FALSE(TRGDALLayer::titleOfLayerGeometryType(5));
    EXPECT_TRUE(TRGDALLayer::layerGeometryTypeCanHaveCRS(4));
    EXPECT_FALSE(TRGDALLayer::layerGeometryTypeCanHaveCRS(100));
}

} // namespace
