// What the DXF reader and writer tell the GDAL machinery and the export
// front: traits, driver options, field value types and text measures.

#include <gtest/gtest.h>

#include <ogr_core.h>

#include "DXFTestSupport.h"
#include "io/import/TRImporterRegistry.h"

namespace tervio::test {
namespace {

using DXFTraitsTest = DXFTest;

// Asks the shared DXF format object and the static functions of the DAO directly and compares the
// answers with fixed values, without writing or reading a drawing. The traits and the
// registrations are checked together because the export front, the importer registry and the
// format have to name the same class and type. The option, field type and text size tests each
// pass small inputs to one group of functions. They share no state beyond the fixture, so their
// order does not matter.
TEST_F(DXFTraitsTest, TraitsAndRegistration) {
    const TRGDALFormat& format = TRCADDXFFormat::shared();
    EXPECT_EQ(format.driverName(), std::optional<std::string>("DXF"));
    EXPECT_EQ(format.stringFieldMaxLength(), 1000);
    // Goes with onlyOneLayer below: points, lines and polygons all have to fit into the one layer.
    EXPECT_TRUE(format.layerSupportMultiGeometryTypes());
    EXPECT_FALSE(format.layerCanHaveCRS());
    EXPECT_TRUE(format.singleFile());
    EXPECT_TRUE(format.onlyOneLayer());
    EXPECT_EQ(format.nameOfOnlyOneLayer(), std::optional<std::string>("entities"));
    EXPECT_FALSE(format.featureHasItsOwnDefn());
    EXPECT_TRUE(format.supportArbitraryFieldCreation());
    EXPECT_TRUE(format.usingUTF8EncodingForLayerName());
    EXPECT_TRUE(format.usingUTF8EncodingForField());
    EXPECT_EQ(TRCADDXFFileDAO::customPropertyDefaultAppName(), "Tervio");
    // For Depth and 3 these give "Depth=3", "Depth:3" and "[Depth]3"; the order of the list is
    // compared too. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(
        TRCADDXFFileDAO::customPropertyBuiltInFormats(),
        (std::vector<std::string>{"${name}=${value}", "${name}:${value}", "[${name}]${value}"}));

    // The export front writes DXF as type 12, and the trait agrees, so the
    // layer plan asks the right writer.
    auto writer = std::dynamic_pointer_cast<TRCADDXFFileDAO>(
        TRUserItemExportDAO::daoClassOfExportType(TRItemExportTypeDXF));
    // The cast gives null for any other class, and the assertion stops the test before the writer
    // is used.
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->format().exportType(), uint64_t(TRItemExportTypeDXF));
    EXPECT_EQ(TRUserItemExportDAO::exportTypeOfExportDAOClass<TRCADDXFFileDAO>(),
              TRItemExportTypeDXF);
    auto importer = TRImporterClassOfDocumentType(TRDocumentItemTypeDXF);
    ASSERT_TRUE(importer);
    EXPECT_EQ(importer->name, "TRCADDXFFileDAO");
    // Checks the object the factory really makes, not just the name it is registered under.
    EXPECT_TRUE(std::dynamic_pointer_cast<TRCADDXFFileDAO>(importer->initWithFilePath("x.dxf")));
}

TEST_F(DXFTraitsTest, DriverOptionsFollowTheImportAndExportOptions) {
    // Flattens the options into "KEY=value" texts in their own order, so the comparisons below
    // also fix that order. Null options give an empty list, the same as options without entries.
    auto texts = [](const TRGDALOptionsRef& options) {
        std::vector<std::string> made;
        if (options)
            for (const auto& pair : options->allKeyValuePairs())
                made.push_back(pair->key() + "=" + pair->value().value_or(""));
        return made;
    };
    const TRGDALFormat& format = TRCADDXFFormat::shared();
    // Both values are set explicitly, so NO is expected as a written option and not as a missing
    // one.
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        std::string flag = escape ? "YES" : "NO";
        platform::Dictionary import;
        KSDictionary::setImportCADCustomPropertiesUnicodeEscape(import, escape);
        EXPECT_EQ(texts(format.openOptionsWithOptions(import)),
                  std::vector<std::string>{"ESCAPE_XDATA_UNICODE=" + flag});

        platform::Dictionary plain;
        plain[TRExportOptionCADCustomPropertiesUnicodeEscape] = platform::Value(escape);
        plain[TRExportOptionCADReferenceFileURL] = platform::Value(std::string());
        EXPECT_EQ(texts(format.datasetCreationOptionsWithOptions(plain)),
                  std::vector<std::string>{"ESCAPE_XDATA_UNICODE=" + flag});
        platform::Dictionary referenced = plain;
        referenced[TRExportOptionCADReferenceFileURL] = platform::Value(std::string("/d/ref.dxf"));
        // One reference file serves as both header and trailer, and the two come before the escape
        // flag.
        EXPECT_EQ(texts(format.datasetCreationOptionsWithOptions(referenced)),
                  (std::vector<std::string>{"HEADER=/d/ref.dxf", "TRAILER=/d/ref.dxf",
                                            "ESCAPE_XDATA_UNICODE=" + flag}));
    }
    // Passes for null as well as for empty options, since the lambda treats them alike.
    EXPECT_TRUE(texts(format.layerCreationOptionsWithOptions({})).empty());
}

TEST_F(DXFTraitsTest, BlockScaleIsANumberOnlyAsAListOfReals) {
    const TRGDALFormat& format = TRCADDXFFormat::shared();
    struct Case {
        int fieldType;
        const char* name;
        TRPropertyValueType expected;
    };
    const Case cases[] = {
        {OFTRealList, "BlockScale", TRPropertyValueTypeNumber},
        // Any other type of that field is a mistake of the driver: text.
        {OFTString, "BlockScale", TRPropertyValueTypeText},
        {OFTReal, "BlockScale", TRPropertyValueTypeText},
        {OFTRealList, "Other", 113},
        {OFTReal, "BlockAngle", TRPropertyValueTypeNumber},
        {OFTString, "BlockName", TRPropertyValueTypeText},
    };
    // Name and type decide together: a list of reals is a number only under BlockScale, while
    // BlockAngle is one as a plain real. The name and type in the message tell which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(format.propertyValueTypeOfFieldTypeWithFieldName(c.fieldType, c.name), c.expected)
            << c.name << " " << c.fieldType;
}

// Text is measured in the program's own font set, so a box imported from a
// drawing has the same size on every machine.
TEST_F(DXFTraitsTest, TextMeasuresAreTheFixedFontsOwn) {
    double line = TRCADDXFFileDAO::singleLineTextHeightWithFontSize(15);
    // Compared exactly: a reader made without further settings measures a line at 15 points.
    EXPECT_EQ(TRCADDXFFileDAO(std::string()).singleLineTextHeight(), line);
    // DejaVu Sans at 15 points, whatever fonts the machine has.
    EXPECT_NEAR(line, 17.4609, 1e-3);
    platform::Size one = TRCADDXFFileDAO::sizeOfTextWithFontSize("Well", 15);
    platform::Size two = TRCADDXFFileDAO::sizeOfTextWithFontSize("Well\nWell", 15);
    platform::Size wide = TRCADDXFFileDAO::sizeOfTextWithFontSize("Well Well Well Well Well", 15);
    EXPECT_NEAR(one.width, 31.5176, 1e-3);
    EXPECT_NEAR(one.height, line, 1e-9);
    // Two lines may differ from twice the single height by up to one unit, so line spacing need
    // not add up exactly.
    EXPECT_NEAR(two.height, 2 * line, 1.0);
    // The width is that of the widest line, not the sum of the lines.
    EXPECT_DOUBLE_EQ(two.width, one.width);
    // No width limit: a long line is never wrapped.
    EXPECT_NEAR(wide.height, line, 1e-9);
    // Five words and four spaces on one line have to be wider than four single words, about 126
    // units; a wrapped text would fall short.
    EXPECT_GT(wide.width, 4 * one.width);
    platform::Size big = TRCADDXFFileDAO::sizeOfTextWithFontSize("Well", 30);
    // Twice the font size has to give 1.95 to 2.05 times the width, here about 61.5 to 64.6 units.
    EXPECT_NEAR(big.width / one.width, 2.0, 0.05);
}

} // namespace
} // namespace tervio::test
