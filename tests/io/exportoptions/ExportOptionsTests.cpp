// Export options as the exporters read them: what a sparse or empty options
// dictionary answers against the user's settings, how values of the wrong
// kind are reported, the system-field attribute table and the order of GIS
// export layers.
#include "io/export/TRExportOptions.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "io/export/TRUserItemExportLayerOption.h"
#include "map/gis/TRMapGISLayer.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/item/TRUserPlacemark.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/GeometryTestSupport.h"

using platform::Dictionary;
using platform::Value;
using tervio::test::ErrorLogCapture;

namespace {

// Drives the accessor functions of KSDictionary with hand-built options dictionaries and compares
// their answers with the shared settings object. A fixture test first writes settings, then reads
// through an accessor, so it shows whether the dictionary, the setting or a fixed default gave the
// answer. Where a value has the wrong kind, ErrorLogCapture also collects what the accessors
// report. Because the settings are one shared object, the fixture resets them around each of its
// tests. The layer order test at the end does without the fixture: it wraps items in layer options
// and sorts them with their comparator.
class ExportOptionsTest : public ::testing::Test {
protected:
    // Resets before the test as well as after it, so a setting left by other code in the same
    // process cannot pass for a default here.
    void SetUp() override { TRSettingsDAO::resetSharedDAOForTesting(); }
    void TearDown() override { TRSettingsDAO::resetSharedDAOForTesting(); }

    // The same object the accessors fall back to, so a value set through it shows in the very next
    // read, with no step between.
    TRSettingsDAO& settings() { return TRSettingsDAO::sharedDAO(); }
};

// A Boolean option: its key, its accessor and the setting behind it.
struct FlagOption {
    // Builds a dictionary holding just this option, and names the option when an expectation
    // fails.
    const char* key;
    std::function<bool(const Dictionary&)> read;
    // Holds a pointer to a member function; std::function calls it on the settings object passed
    // as the argument.
    std::function<bool(TRSettingsDAO&)> setting;
    std::function<void(TRSettingsDAO&, bool)> setSetting;
};

// One row for each Boolean option whose fallback is a setting. Two tests walk this table, so a row
// added here is checked both with an empty dictionary and with a value present. The rows are
// spelled out because the names do not always match: exportTrackPathWithTime, for example, falls
// back to exportTrackPathWithTimeInKMLOrKMZ.
std::vector<FlagOption> settingBackedFlags() {
    using S = TRSettingsDAO;
    namespace D = KSDictionary;
    return {
        {TRExportOptionUTCTimeZone, D::exportWithUTCTimeZone, &S::exportWithUTCTimeZone,
         &S::setExportWithUTCTimeZone},
        {TRExportOptionSeparatePlaceLonAndLatColumn, D::exportSeparatePlaceLonAndLatColumn,
         &S::exportSeparatePlaceLonAndLatColumn, &S::setExportSeparatePlaceLonAndLatColumn},
        {TRExportOptionTrackPathWithTime, D::exportTrackPathWithTime,
         &S::exportTrackPathWithTimeInKMLOrKMZ, &S::setExportTrackPathWithTimeInKMLOrKMZ},
        {TRExportOptionWithImageMetadata, D::exportWithImageMetadata,
         &S::exportKMZWithImageMetadata, &S::setExportKMZWithImageMetadata},
        {TRExportOptionReduceSizeOfLargeImage, D::reduceSizeOfLargeImage,
         &S::reduceSizeOfLargeImageInKMZ, &S::setReduceSizeOfLargeImageInKMZ},
        {TRExportOptionUseInternalFileNaming, D::useInternalFileNaming,
         &S::exportUseInternalFileNaming, &S::setExportUseInternalFileNaming},
        {TRExportOptionImageAllowedHEIC, D::allowedHEIC, &S::allowHEICForImageExporting,
         &S::setAllowHEICForImageExporting},
        {TRExportOptionImageAddEXIFInfoBannerToPhoto, D::addEXIFInfoBanner,
         &S::addEXIFInfoBannerToExportedPhoto, &S::setAddEXIFInfoBannerToExportedPhoto},
        {TRExportOptionWithGUID, D::exportWithGUID, &S::exportWithGUID, &S::setExportWithGUID},
        {TRExportOptionWithNotes, D::exportWithNotes, &S::exportWithNotes, &S::setExportWithNotes},
        {TRExportOptionWithTags, D::exportWithTags, &S::exportWithTags, &S::setExportWithTags},
        {TRExportOptionWithCustomProperties, D::exportWithCustomProperties,
         &S::exportWithCustomProperties, &S::setExportWithCustomProperties},
        {TRExportOptionCustomPropertiesToDescription, D::exportCustomPropertiesToDescription,
         &S::exportCustomPropertiesToDescription, &S::setExportCustomPropertiesToDescription},
        {TRExportOptionCustomPropertiesToExtendedData, D::exportCustomPropertiesToExtendedData,
         &S::exportCustomPropertiesToExtendedData, &S::setExportCustomPropertiesToExtendedData},
        {TRExportOptionEvaluatedCustomPropertiesToExtendedData,
         D::exportEvaluatedCustomPropertiesToExtendedData,
         &S::exportEvaluatedCustomPropertiesToExtendedData,
         &S::setExportEvaluatedCustomPropertiesToExtendedData},
        {TRExportOptionMakeArchive, D::exportMakeArchive, &S::exportMakeArchive,
         &S::setExportMakeArchive},
        {TRExportOptionWithTextOverlay, D::exportTextOverlay, &S::exportTextOverlay,
         &S::setExportTextOverlay},
        {TRExportOptionCADCustomPropertiesUnicodeEscape, D::exportCADCustomPropertiesUnicodeEscape,
         &S::exportCADCustomPropertiesUnicodeEscape, &S::setExportCADCustomPropertiesUnicodeEscape},
    };
}

TEST_F(ExportOptionsTest, AnEmptyDictionaryAnswersTheFixedDefaultsAndEverySetting) {
    const Dictionary none;
    // Both values of every setting, so a reader that ignores its setting
    // shows.
    for (bool on : {true, false}) {
        for (const FlagOption& option : settingBackedFlags()) {
            // The setting must be written before the read: with nothing in the dictionary, it is
            // the only thing that differs between the two passes. An accessor that always answered
            // true would pass the first and fail the second.
            option.setSetting(settings(), on);
            EXPECT_EQ(option.read(none), on) << option.key;
        }
    }
    // Each value written here is expected back below through the empty dictionary, so the numbers
    // and texts must stay in step with those expectations.
    settings().setPreferCoordinateTypeForExport(3);
    settings().setImageMaxDisplaySizeForExport(640);
    settings().setImageLimitSizeForExport(2048);
    settings().setImageCompressionQualityeForExport(0.25f);
    settings().setGmlFormatTypeForExport(2);
    settings().setCRSForExport("EPSG:3857");
    settings().setDefaultLayerNameForExport("Fields");
    settings().setExportCADCustomPropertiesAppName("Surveyor");
    settings().setExportCADCustomPropertiesFormat("%s=%s");
    settings().setExportTextEncoding(5);

    // No setting is written for these five: they answer false, zero or no value. For the layers,
    // no value means the key is absent, which differs from an empty list.
    EXPECT_FALSE(KSDictionary::extendFiles(none));
    EXPECT_EQ(KSDictionary::totalCount(none), 0u);
    EXPECT_FALSE(KSDictionary::exportArchiveUse64bit(none));
    EXPECT_EQ(KSDictionary::fileDescription(none), std::nullopt);
    EXPECT_EQ(KSDictionary::exportLayerOptions(none), std::nullopt);
    EXPECT_EQ(KSDictionary::exportCoordinateType(none), 3);
    EXPECT_EQ(KSDictionary::imageMaxDisplaySize(none), 640u);
    EXPECT_EQ(KSDictionary::imageLimitSize(none), 2048u);
    EXPECT_FLOAT_EQ(KSDictionary::imageCompressionQualitye(none), 0.25f);
    EXPECT_EQ(KSDictionary::exportGMLFormatType(none), 2);
    EXPECT_EQ(KSDictionary::exportCRS(none), "EPSG:3857");
    EXPECT_EQ(KSDictionary::defaultLayerName(none), "Fields");
    EXPECT_EQ(KSDictionary::exportCADCustomPropertiesAppName(none), "Surveyor");
    EXPECT_EQ(KSDictionary::exportCADCustomPropertiesFormat(none), "%s=%s");
    // Compared with the settings' own answer, not with a literal, since this test sets no
    // reference file.
    EXPECT_EQ(KSDictionary::exportCADReferenceFileURL(none),
              settings().exportCADReferenceFileURL());
    EXPECT_EQ(KSDictionary::exportTextEncoding(none), 5u);
    // Without a table the system fields are the settings' choice, as the
    // option screen fills its table: none chosen yet, then two of them.
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(none), (std::vector<uint8_t>{}));
    // Flag and name are answered separately: field 1 is not chosen for export, yet it still has
    // the name TITLE.
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(none, 1));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(none, 1), "TITLE");
    // (A field chosen without a stored name is not written, as on the screen.)
    settings().setAttributeMappingNeedExportForSystemField(true, 2);
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(none), (std::vector<uint8_t>{}));
    settings().setAttributeMappingNeedExportForSystemField(true, 1);
    settings().setAttributeMappingNameForSystemField(std::string("TITLE"), 1);
    settings().setAttributeMappingNeedExportForSystemField(true, 9);
    settings().setAttributeMappingNameForSystemField(std::string("REF"), 9);
    // Field 2 is still chosen but has no stored name, so it stays out, while 1 and 9 have both and
    // are listed.
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(none), (std::vector<uint8_t>{1, 9}));
    EXPECT_TRUE(KSDictionary::attributeNeedExportOfSystemField(none, 9));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(none, 9), "REF");
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(none, 1), "TITLE");
    // The reader of a single field applies the same rule as the list: field 2 is chosen in the
    // settings but nameless, so the answer is false.
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(none, 2));
    // A table, even an empty one, is the caller's choice and wins.
    const Dictionary emptyTable{{TRExportOptionAttributeInfosOfSystemFields, Dictionary()}};
    // The settings still choose fields 1 and 9 at this point, so an empty list can only come from
    // the empty table.
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(emptyTable), (std::vector<uint8_t>{}));
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(emptyTable, 1));
}

TEST_F(ExportOptionsTest, PresentValuesWinOverTheSettings) {
    for (const FlagOption& option : settingBackedFlags()) {
        for (bool on : {true, false}) {
            // The setting gets the opposite of the option. If the accessor read the setting first,
            // it would answer !on and the expectations below would fail.
            option.setSetting(settings(), !on);
            EXPECT_EQ(option.read(Dictionary{{option.key, Value(on)}}), on) << option.key;
            // Any number counts, as its truth value.
            EXPECT_EQ(option.read(Dictionary{{option.key, Value(int32_t(on ? 7 : 0))}}), on)
                << option.key;
        }
    }
    // These differ from the texts in the dictionary below, so EPSG:32633 and Trees can only have
    // come from the options.
    settings().setCRSForExport("EPSG:3857");
    settings().setDefaultLayerNameForExport("Fields");
    // The numbers are stored with various widths and signs, such as a uint16_t, an int64_t and a
    // double. The accessors convert them, so a caller need not match the type an accessor returns.
    const Dictionary options{
        {TRExportOptionFileDescription, Value("Survey 2026")},
        {TRExportOptionExtendFiles, Value(true)},
        {TRExportOptionCoordinateType, Value(uint32_t(257))},
        {TRExportOptionTotalCount, Value(uint64_t(12))},
        {TRExportOptionArchiveUse64bit, Value(true)},
        {TRExportOptionImageMaxDisplaySize, Value(int64_t(800))},
        {TRExportOptionImageCompressionQualitye, Value(0.5)},
        {TRExportOptionGMLFormatType, Value(uint16_t(3))},
        {TRExportOptionCRS, Value("EPSG:32633")},
        {TRExportOptionDefaultLayerName, Value("Trees")},
        {TRExportOptionCADReferenceFileURL, Value("/data/reference.dxf")},
        {TRExportOptionTextFileEncoding, Value(uint64_t(10))},
    };
    EXPECT_EQ(KSDictionary::fileDescription(options), "Survey 2026");
    EXPECT_TRUE(KSDictionary::extendFiles(options));
    EXPECT_EQ(KSDictionary::exportCoordinateType(options), 1); // low 8 bits of 257
    EXPECT_EQ(KSDictionary::totalCount(options), 12u);
    EXPECT_TRUE(KSDictionary::exportArchiveUse64bit(options));
    EXPECT_EQ(KSDictionary::imageMaxDisplaySize(options), 800u);
    EXPECT_FLOAT_EQ(KSDictionary::imageCompressionQualitye(options), 0.5f);
    EXPECT_EQ(KSDictionary::exportGMLFormatType(options), 3);
    EXPECT_EQ(KSDictionary::exportCRS(options), "EPSG:32633");
    EXPECT_EQ(KSDictionary::defaultLayerName(options), "Trees");
    EXPECT_EQ(KSDictionary::exportCADReferenceFileURL(options), "/data/reference.dxf");
    EXPECT_EQ(KSDictionary::exportTextEncoding(options), 10u);
}

TEST_F(ExportOptionsTest, AValueOfTheWrongKindIsLoggedOnceAndCountsAsAbsent) {
    // Set to true so that the fallback can be told from the text "no" being read as false.
    settings().setExportWithGUID(true);
    settings().setCRSForExport("EPSG:3857");
    struct Case {
        const char* what;
        // Must call the accessor under test exactly once, because the loop below allows one new
        // report per case. Returns true when the answer is the one an absent key would give.
        std::function<bool()> answersFallback;
        const char* condition;
        const char* accessor;
    };
    const std::vector<Case> cases = {
        {"text as a flag",
         [] {
             return KSDictionary::exportWithGUID({{TRExportOptionWithGUID, Value("no")}});
         },
         "[value isKindOfClass:NSNumber.class]", "exportWithGUID"},
        {"number as a text",
         [] {
             return KSDictionary::exportCRS({{TRExportOptionCRS, Value(int32_t(4326))}}) ==
                    "EPSG:3857";
         },
         "[value isKindOfClass:NSString.class]", "exportCRS"},
        {"number as a file",
         [&] {
             return KSDictionary::exportCADReferenceFileURL(
                        {{TRExportOptionCADReferenceFileURL, Value(int32_t(1))}}) ==
                    settings().exportCADReferenceFileURL();
         },
         "[value isKindOfClass:[NSURL class]]", "exportCADReferenceFileURL"},
        {"a text among the layers",
         [] {
             // One good layer option stands beside a text. A single wrong element makes the whole
             // list count as absent; the good one is not returned alone.
             Dictionary options{
                 {TRExportOptionLayers,
                  platform::Array{Value::object(std::make_shared<TRUserItemExportLayerOption>()),
                                  Value("layer")}}};
             return !KSDictionary::exportLayerOptions(options).has_value();
         },
         "[(NSArray *)value allAreKindOfClass:[TRUserItemExportLayerOption class]]",
         "exportLayerOptions"},
        {"a number as the layers",
         [] {
             return !KSDictionary::exportLayerOptions({{TRExportOptionLayers, Value(1.0)}})
                         .has_value();
         },
         "[value isKindOfClass:NSArray.class]", "exportLayerOptions"},
    };
    // Counts the reports in the log so far. The search resumes one character after each hit, which
    // is enough because the phrase cannot overlap itself.
    auto expectations = [](const std::string& text) {
        size_t count = 0;
        for (size_t at = text.find("Not meet expectation!"); at != std::string::npos;
             at = text.find("Not meet expectation!", at + 1))
            ++count;
        return count;
    };
    // One capture spans all the cases, so its text keeps growing. That is why each case counts the
    // reports before its read and expects one more afterwards.
    ErrorLogCapture log;
    for (const Case& c : cases) {
        size_t before = expectations(log.text());
        EXPECT_TRUE(c.answersFallback()) << c.what;
        std::string text = log.text();
        EXPECT_EQ(expectations(text), before + 1) << c.what << "\n" << text;
        // Searches from the end, since the reports of earlier cases are still in the text and only
        // the newest belongs to this case.
        std::string line = text.substr(text.rfind("Not meet expectation!"));
        EXPECT_TRUE(line.starts_with(std::string("Not meet expectation! (") + c.condition + ")"))
            << c.what << "\n"
            << line;
        // The report must also name the accessor that was called, so that a log line leads back to
        // the option that was read.
        EXPECT_NE(line.find(std::string("function: ") + c.accessor), std::string::npos)
            << c.what << "\n"
            << line;
    }
}

TEST_F(ExportOptionsTest, EmptyTextsFallBackByTheirOwnRules) {
    struct Case {
        const char* what;
        // No value stands for a setting that is not there, which is a different case from an empty
        // text; the CRS rows try both.
        std::optional<std::string> setting;
        std::function<void(TRSettingsDAO&, const std::optional<std::string>&)> setSetting;
        std::function<std::optional<std::string>(const Dictionary&)> read;
        const char* key;
        std::optional<std::string> expected;
    };
    // Wraps the answer in an optional, so that this accessor and the next fit the common signature
    // of the read field.
    auto crs = [](const Dictionary& d) { return std::optional(KSDictionary::exportCRS(d)); };
    auto layerName = [](const Dictionary& d) {
        return std::optional(KSDictionary::defaultLayerName(d));
    };
    // The rules differ by option. An empty CRS, or none at all, becomes EPSG:4326 and an empty
    // layer name becomes "unknown", but an empty CAD application name is a valid answer and stays
    // empty. A shared helper that replaced each empty text would break that last rule.
    const std::vector<Case> cases = {
        {"crs, empty setting", "", &TRSettingsDAO::setCRSForExport, crs, TRExportOptionCRS,
         "EPSG:4326"},
        {"crs, no setting", std::nullopt, &TRSettingsDAO::setCRSForExport, crs, TRExportOptionCRS,
         "EPSG:4326"},
        {"crs, a setting", "EPSG:2056", &TRSettingsDAO::setCRSForExport, crs, TRExportOptionCRS,
         "EPSG:2056"},
        {"layer name, empty setting", "", &TRSettingsDAO::setDefaultLayerNameForExport, layerName,
         TRExportOptionDefaultLayerName, "unknown"},
        {"layer name, a setting", "Sites", &TRSettingsDAO::setDefaultLayerNameForExport, layerName,
         TRExportOptionDefaultLayerName, "Sites"},
        {"CAD app name, empty setting kept", "",
         &TRSettingsDAO::setExportCADCustomPropertiesAppName,
         KSDictionary::exportCADCustomPropertiesAppName, TRExportOptionCADCustomPropertiesAppName,
         ""},
        {"CAD format, a setting", "%s:%s", &TRSettingsDAO::setExportCADCustomPropertiesFormat,
         KSDictionary::exportCADCustomPropertiesFormat, TRExportOptionCADCustomPropertiesFormat,
         "%s:%s"},
    };
    for (const Case& c : cases) {
        c.setSetting(settings(), c.setting);
        // Created anew for each case and after the setting is written, so it holds only what the
        // two reads log. An empty text is of the right kind and must not be reported.
        ErrorLogCapture log;
        // Present but empty, and absent: the same answer, and no log.
        EXPECT_EQ(c.read({{c.key, Value("")}}), c.expected) << c.what;
        EXPECT_EQ(c.read({}), c.expected) << c.what;
        EXPECT_EQ(log.text(), "") << c.what;
    }
    // The file description keeps an empty text.
    EXPECT_EQ(KSDictionary::fileDescription({{TRExportOptionFileDescription, Value("")}}), "");
}

TEST_F(ExportOptionsTest, AZeroTextEncodingSettingIsRepairedToUTF8) {
    settings().setExportTextEncoding(0);
    // The read has a side effect: finding 0 in the settings, it answers 4 and also stores 4 there,
    // which the next line sees although no setter was called.
    EXPECT_EQ(KSDictionary::exportTextEncoding({}), 4u);
    EXPECT_EQ(settings().exportTextEncoding(), 4u);

    // An option given leaves the setting alone, even a zero one.
    settings().setExportTextEncoding(0);
    EXPECT_EQ(KSDictionary::exportTextEncoding({{TRExportOptionTextFileEncoding, Value(30)}}), 30u);
    EXPECT_EQ(settings().exportTextEncoding(), 0u);
}

TEST_F(ExportOptionsTest, TheSystemFieldTableKeepsNamesAndFlagsApart) {
    Dictionary options;
    // Naming a field that has no entry yet creates the table in the options, adds the entry and
    // marks the field for export.
    KSDictionary::setAttributeNameForSystemField(options, "X", 1);
    EXPECT_TRUE(KSDictionary::attributeNeedExportOfSystemField(options, 1));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 1), "X");
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(options), (std::vector<uint8_t>{1}));
    ASSERT_EQ(options.at(TRExportOptionAttributeInfosOfSystemFields).dictionary().size(), 1u);

    // Only the flag of the existing entry changes. The name X survives, so a field can be switched
    // off and on again without losing its name.
    KSDictionary::setAttributeNeedExportForSystemField(options, false, 1);
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(options, 1));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 1), "X");
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(options), (std::vector<uint8_t>{}));

    // A field without a pair gets the settings' default name with its flag;
    // a name given to it later keeps the flag.
    KSDictionary::setAttributeNeedExportForSystemField(options, true, 3);
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 3),
              TRSettingsDAO::attributeMappingDefaultNameOfSystemField(3));
    // Without this check the comparison above would also hold if both sides had no value.
    ASSERT_TRUE(KSDictionary::attributeNameOfSystemField(options, 3).has_value());
    // The flag is cleared before the name is given, because naming a field without an entry would
    // switch it on. Here the entry exists, so Y replaces the name and the flag stays false.
    KSDictionary::setAttributeNeedExportForSystemField(options, false, 3);
    KSDictionary::setAttributeNameForSystemField(options, "Y", 3);
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(options, 3));
    // Giving no value clears the name. The reader then answers no value and does not go back to
    // the default name the entry began with.
    KSDictionary::setAttributeNameForSystemField(options, std::nullopt, 3);
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 3), std::nullopt);

    // Field 2 is switched on before field 1, yet the list comes out as 1, 2: it is ordered by
    // field number and not by the order of the calls. Field 3 is still off and stays out.
    KSDictionary::setAttributeNeedExportForSystemField(options, true, 2);
    KSDictionary::setAttributeNeedExportForSystemField(options, true, 1);
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(options), (std::vector<uint8_t>{1, 2}));

    // The emptied table still counts as the caller's choice. With no table at all, field 1 would
    // be named TITLE from the settings; here it has no name.
    KSDictionary::removeAllAttributeNamesOfSystemFields(options);
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(options), (std::vector<uint8_t>{}));
    EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(options, 1));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 1), std::nullopt);

    // Clearing must not create a table where there was none, since even an empty one would keep
    // the settings from being consulted.
    Dictionary without;
    KSDictionary::removeAllAttributeNamesOfSystemFields(without);
    EXPECT_TRUE(without.empty());
}

TEST_F(ExportOptionsTest, MalformedTableEntriesAreSkippedOrReplaced) {
    // Takes both parts as plain values, so that pairs with a flag or a name of the wrong kind can
    // be built.
    auto pair = [](Value flag, Value name) {
        return Value::object(TRExportAttributePair::pairOfKeyValue(flag, name));
    };
    // The keys are field numbers written as decimal text. 300 does not fit in 8 bits and must be
    // skipped; cut down to a byte it would turn into field 44, as 300 - 256 = 44, and show up in
    // the list.
    Dictionary options{{TRExportOptionAttributeInfosOfSystemFields,
                        Dictionary{
                            {"x", pair(Value(true), Value("bad key"))},
                            {"300", pair(Value(true), Value("beyond 8 bits"))},
                            {"4", Value("not a pair")},
                            {"5", pair(Value("yes"), Value("flag is text"))},
                            {"6", pair(Value(true), Value(int32_t(6)))},
                            {"7", pair(Value(true), Value("Z"))},
                        }}};
    {
        ErrorLogCapture log;
        // In a table the flag alone decides: field 6 is listed although its name is a number and
        // reads as no value. Field 5 is left out because its flag is a text.
        EXPECT_EQ(KSDictionary::systemFieldsNeedExport(options), (std::vector<uint8_t>{6, 7}));
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 6), std::nullopt);
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 7), "Z");
    {
        // Listing the table passes over the bad entry silently, but asking for field 4 by itself
        // reports it and answers false.
        ErrorLogCapture log;
        EXPECT_FALSE(KSDictionary::attributeNeedExportOfSystemField(options, 4));
        EXPECT_TRUE(log.contains("[pair isKindOfClass:[KSPair class]]")) << log.text();
    }
    // Writing over an entry that is no pair makes a new one.
    KSDictionary::setAttributeNameForSystemField(options, "W", 4);
    EXPECT_TRUE(KSDictionary::attributeNeedExportOfSystemField(options, 4));
    EXPECT_EQ(KSDictionary::attributeNameOfSystemField(options, 4), "W");

    // A table of another kind is replaced by a new one when written.
    Dictionary wrongTable{{TRExportOptionAttributeInfosOfSystemFields, Value("table")}};
    {
        ErrorLogCapture log;
        // Counts as absent: the settings' choice (none here).
        EXPECT_EQ(KSDictionary::systemFieldsNeedExport(wrongTable), (std::vector<uint8_t>{}));
        KSDictionary::setAttributeNeedExportForSystemField(wrongTable, true, 0);
        EXPECT_TRUE(log.contains("[value isKindOfClass:[NSMutableDictionary class]]"))
            << log.text();
    }
    // The write put a real table in place of the text, so the list now comes from the options.
    // Field 0 is a valid field like the others.
    EXPECT_EQ(KSDictionary::systemFieldsNeedExport(wrongTable), (std::vector<uint8_t>{0}));
}

// The list of written fields agrees with the reader of each field: a key
// that is not a field code as the writers spell it names no field.
TEST_F(ExportOptionsTest, TheFieldListAgreesWithTheReaderOfEachField) {
    auto pair = [](bool flag, const char* name) {
        return Value::object(TRExportAttributePair::pairOfKeyValue(Value(flag), Value(name)));
    };
    // Only the exact spelling counts. If the list turned keys into numbers, "07" and "007" would
    // add field 7 although its own entry "7" is off, and "00" would add field 0 a second time.
    Dictionary options{
        {TRExportOptionAttributeInfosOfSystemFields, Dictionary{
                                                         {"07", pair(true, "padded")},
                                                         {"007", pair(true, "padded twice")},
                                                         {"7", pair(false, "field 7")},
                                                         {"0", pair(true, "field 0")},
                                                         {"00", pair(true, "padded zero")},
                                                     }}};
    std::optional<std::vector<uint8_t>> listed = KSDictionary::systemFieldsNeedExport(options);
    // Stops the test here if there is no list, because the lines below dereference it.
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (std::vector<uint8_t>{0}));
    // The counter is wider than the field type on purpose of the loop's end: a uint8_t would wrap
    // from 255 to 0 and never exceed UINT8_MAX.
    for (unsigned field = 0; field <= UINT8_MAX; ++field) {
        bool inList = std::find(listed->begin(), listed->end(), uint8_t(field)) != listed->end();
        EXPECT_EQ(inList, KSDictionary::attributeNeedExportOfSystemField(options, uint8_t(field)))
            << field;
    }
}

TEST_F(ExportOptionsTest, LayerOptionsTravelAsTheyWereGiven) {
    auto first = std::make_shared<TRUserItemExportLayerOption>();
    auto second = std::make_shared<TRUserItemExportLayerOption>();
    Dictionary options{
        {TRExportOptionLayers, platform::Array{Value::object(first), Value::object(second)}}};
    auto layers = KSDictionary::exportLayerOptions(options);
    ASSERT_TRUE(layers.has_value());
    // Comparing shared pointers compares addresses, so this asks for the very same objects in the
    // order given, not for equal copies.
    EXPECT_EQ(*layers, (std::vector<std::shared_ptr<TRUserItemExportLayerOption>>{first, second}));
    // An empty array is a list with no layers, unlike an absent key or a value of the wrong kind,
    // which both give no value.
    EXPECT_EQ(KSDictionary::exportLayerOptions({{TRExportOptionLayers, platform::Array{}}}),
              (std::vector<std::shared_ptr<TRUserItemExportLayerOption>>{}));

    // A layer option made without an item is marked for export from the start, and its item is
    // null, so code that reads the item must expect that.
    EXPECT_TRUE(first->needExport());
    EXPECT_EQ(first->layerItem(), nullptr);
    EXPECT_TRUE(first->subitemIDs().empty());
    EXPECT_TRUE(first->propertyRelations().empty());
}

// Changes the item it is given and returns the same one, so that items can be built inside an
// initializer list. Passing no title makes an untitled item.
std::shared_ptr<TRItem> titled(std::shared_ptr<TRItem> item, uint64_t itemID,
                               std::optional<std::string> title) {
    item->setItemID(itemID);
    item->setTitle(std::move(title));
    return item;
}

std::shared_ptr<TRItem> featureClass(uint64_t itemID, TRFeatureClassPreferType type,
                                     const char* title) {
    auto made = std::make_shared<TRUserFeatureClass>();
    made->setPreferType(type);
    return titled(made, itemID, title);
}

// Wraps each item in a layer option, sorts the options and returns their titles, with "(none)"
// standing for a missing title so that untitled items show in the result.
std::vector<std::string> sortedTitles(std::vector<std::shared_ptr<TRItem>> items) {
    std::vector<std::shared_ptr<TRUserItemExportLayerOption>> layers;
    for (auto& item : items)
        layers.push_back(std::make_shared<TRUserItemExportLayerOption>(item));
    auto comparator = TRUserItemExportLayerOption::comparator();
    // The comparator returns a signed number, and "< 0" turns it into the strict ordering the sort
    // requires; "<= 0" would place equal layers before each other and break that contract. Ties
    // keep their input order because the sort is stable.
    std::stable_sort(layers.begin(), layers.end(),
                     [&](const auto& a, const auto& b) { return comparator(a, b) < 0; });
    std::vector<std::string> titles;
    for (const auto& layer : layers)
        titles.push_back(layer->layerItem()->title().value_or("(none)"));
    return titles;
}

TEST(ExportLayerOrder, GISLayersThenStoredItemsThenFeatureClassesByTypeThenTitles) {
    struct Case {
        const char* what;
        std::function<std::vector<std::shared_ptr<TRItem>>()> items;
        std::vector<std::string> expected;
    };
    // Each input starts in an order other than the expected one, so leaving the items unsorted
    // would fail. In the first case the layer comes first despite having the highest id, and the
    // placemark with id 0 goes from first to last.
    const std::vector<Case> cases = {
        {"the four kinds",
         [] {
             return std::vector<std::shared_ptr<TRItem>>{
                 titled(std::make_shared<TRUserPlacemark>(), 0, "made for the export"),
                 featureClass(20, 2, "class of type 2"), featureClass(21, 1, "class of type 1"),
                 titled(std::make_shared<TRUserGISLayer>(), 22, "layer")};
         },
         {"layer", "class of type 1", "class of type 2", "made for the export"}},
        {"numbers in titles by value",
         [] {
             // Compared character by character, "Layer 10" would come first, as '1' sorts before
             // '9'. The numbers are compared as 9 and 10.
             return std::vector<std::shared_ptr<TRItem>>{featureClass(1, 1, "Layer 10"),
                                                         featureClass(2, 1, "Layer 9")};
         },
         {"Layer 9", "Layer 10"}},
        {"a stored item without class before a class without id",
         [] {
             // An id of 0 marks an item that is not stored. It sends even a feature class behind a
             // stored placemark, just as it puts the placemark last in the first case.
             return std::vector<std::shared_ptr<TRItem>>{
                 featureClass(0, 1, "class without id"),
                 titled(std::make_shared<TRUserPlacemark>(), 5, "stored place")};
         },
         {"stored place", "class without id"}},
        {"titled before untitled",
         [] {
             // Letter case does not decide: by character code 'B' (66) would come before 'a' (97).
             // The untitled item goes last although its id is the lowest.
             return std::vector<std::shared_ptr<TRItem>>{
                 titled(std::make_shared<TRUserPlacemark>(), 1, std::nullopt),
                 titled(std::make_shared<TRUserPlacemark>(), 2, "B"),
                 titled(std::make_shared<TRUserPlacemark>(), 3, "a")};
         },
         {"a", "B", "(none)"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sortedTitles(c.items()), c.expected) << c.what;

    auto comparator = TRUserItemExportLayerOption::comparator();
    // These two differ only in their ids, 1 and 2, and must compare as equal: the id is no
    // tie-breaker.
    auto same = std::make_shared<TRUserItemExportLayerOption>(featureClass(1, 1, "A"));
    auto twin = std::make_shared<TRUserItemExportLayerOption>(featureClass(2, 1, "A"));
    EXPECT_EQ(comparator(same, twin), 0);
    // Neither option has an item, so the comparator must cope with null items on both sides and
    // call them equal.
    EXPECT_EQ(comparator(std::make_shared<TRUserItemExportLayerOption>(),
                         std::make_shared<TRUserItemExportLayerOption>()),
              0);
}

} // namespace
