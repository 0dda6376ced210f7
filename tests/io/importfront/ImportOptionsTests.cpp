// Import options as every importer reads them: defaults, the kind check
// with its log line, and the settings the options fall back on.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "geometry/coordinates/TRGeometryValues.h"
#include "io/import/TRUserItemImportDAO.h"
#include "model/document/TRUserItemImportOptions.h"
#include "store/settings/TRSettingsDAO.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// These tests write import options into a platform::Dictionary and read them back through the
// KSDictionary accessors, which use the string keys "0" to "21". A reader can answer from the
// stored value, from a fixed default or from the shared settings, and the tests cover each of
// these sources. A stored value of another kind counts as absent and adds one log line, so several
// tests look for the phrase "Not meet expectation!" in the captured log. Because the settings
// object is shared by the whole process, the fixture resets it before and after each test.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // is found twice in "aaa". An empty text gives 0 for the phrases used here.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Several options fall back on TRSettingsDAO, so a value left there by one test would change what
// another reads for an absent key.
class ImportOptionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TRSettingsDAO::resetSharedDAOForTesting();
        TRUserItemImportDAO::bindDocumentItemMetadataReader();
    }
    // Tests here leave settings such as encoding 10 behind; the reset keeps them from reaching
    // tests of other suites in the same process.
    void TearDown() override { TRSettingsDAO::resetSharedDAOForTesting(); }
};

// Each case pairs a store step with a check that reads the option exactly once. The two stay
// separate callables so that the log can be counted between them, and the read must add one line:
// none means the wrong kind went unnoticed.
TEST_F(ImportOptionsTest, AWrongKindLogsOnceAndCountsAsAbsent) {
    struct Case {
        const char* what;
        std::function<void(platform::Dictionary&)> store;
        std::function<void(const platform::Dictionary&)> check;
    };
    // Some defaults equal what a lenient reader would make of the stored value: the string "1"
    // under key 0 would convert to 1, which is also the default visibility. There only the log
    // count shows that the value was refused. Under key 12 the result shows it as well, since
    // "YES" still reads as false.
    const Case cases[] = {
        {"string under key 0", [](auto& o) { o["0"] = platform::Value("1"); },
         [](const auto& o) { EXPECT_EQ(KSDictionary::visibility(o), 1); }},
        {"coordinate under key 3",
         [](auto& o) {
             // Going through the setter yields a properly boxed coordinate. Moving that box to key
             // "3" makes a value that is sound in itself but of the wrong record kind for a
             // region.
             KSDictionary::setCoordinate(o, TRLocationCoordinateMake(10, 20));
             o["3"] = o["4"];
             // Only the misplaced box may remain, so that the dictionary holds a single option
             // during the check.
             o.erase("4");
         },
         [](const auto& o) {
             TRCoordinateRegion r = KSDictionary::region(o);
             // The fallback region is positive infinity in all four fields. The sign is tested as
             // well, because isinf also accepts negative infinity.
             for (double v : {r.southwest.latitude, r.southwest.longitude, r.northeast.latitude,
                              r.northeast.longitude})
                 EXPECT_TRUE(std::isinf(v) && v > 0) << v;
         }},
        {"region under key 4",
         [](auto& o) {
             // The reverse of the case before: a region box ends up where a coordinate is
             // expected.
             KSDictionary::setRegion(o, TRCoordinateRegionMake(1, 2, 3, 4));
             o["4"] = o["3"];
             o.erase("3");
         },
         [](const auto& o) {
             EXPECT_EQ(KSDictionary::coordinate(o), TRLocationCoordinateInvalid);
         }},
        {"number under key 10", [](auto& o) { o["10"] = platform::Value(uint32_t(7)); },
         [](const auto& o) { EXPECT_FALSE(KSDictionary::guid(o)); }},
        {"region under key 16",
         [](auto& o) {
             // A refused transform has to read as the identity, which leaves points where they
             // are; an all-zero transform would collapse them into one.
             KSDictionary::setRegion(o, TRCoordinateRegionMake(1, 2, 3, 4));
             o["16"] = o["3"];
             o.erase("3");
         },
         [](const auto& o) {
             EXPECT_EQ(KSDictionary::affineTransform(o), KSGAffineTransform2DIdentity);
         }},
        {"string under key 12", [](auto& o) { o["12"] = platform::Value("YES"); },
         [](const auto& o) { EXPECT_FALSE(KSDictionary::ignoreOriginalBounding(o)); }},
        {"index set under key 8", [](auto& o) { o["8"] = platform::Value(platform::IndexSet{1}); },
         [](const auto& o) { EXPECT_TRUE(KSDictionary::importPlaceWithLonAndLatColumn(o)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Dictionary options;
        // The store step runs before the capture and the first count, so only the read can account
        // for the difference.
        c.store(options);
        // The log file of the home outlives each capture: count what is new.
        ErrorLogCapture log;
        size_t before = occurrences(log.text(), "Not meet expectation!");
        c.check(options);
        // The comparison is relative: if the log already holds three such phrases, the read must
        // bring it to exactly four.
        EXPECT_EQ(occurrences(log.text(), "Not meet expectation!"), before + 1) << log.text();
    }
}

// Every reader gets the same empty dictionary. The options that fall back on the settings are left
// to the next test, because their answers are not fixed.
TEST_F(ImportOptionsTest, AbsentKeysTakeTheirDefaults) {
    platform::Dictionary none;
    ErrorLogCapture log;
    // visibility answers 1 both for an absent key and for a stored 1, so this query is how a
    // caller tells the two apart.
    EXPECT_FALSE(KSDictionary::hasVisibilityData(none));
    EXPECT_EQ(KSDictionary::visibility(none), 1);
    EXPECT_EQ(KSDictionary::importImageAsType(none), 0);
    EXPECT_EQ(KSDictionary::region(none), TRCoordinateRegionInvalid);
    EXPECT_EQ(KSDictionary::coordinate(none), TRLocationCoordinateInvalid);
    // The one boolean in this test whose default is true; a reader that simply answered false for
    // an absent key would fail here.
    EXPECT_TRUE(KSDictionary::importPlaceWithLonAndLatColumn(none));
    EXPECT_FALSE(KSDictionary::guid(none));
    // This value needs the road map hook to be empty. With the hook of the last test in this file
    // still installed, an absent key would read as 3.
    EXPECT_EQ(KSDictionary::mapProjectionID(none), 13857u);
    EXPECT_FALSE(KSDictionary::ignoreOriginalBounding(none));
    EXPECT_FALSE(KSDictionary::layersMappingConfiguration<int>(none));
    EXPECT_FALSE(KSDictionary::ignoreCommonError(none));
    EXPECT_EQ(KSDictionary::affineTransform(none), KSGAffineTransform2DIdentity);
    EXPECT_FALSE(KSDictionary::ignoreItemWithCoordinateError(none));
    EXPECT_FALSE(KSDictionary::removeOriginalFile(none));
    // Absent keys are no failed expectation.
    EXPECT_FALSE(log.contains("Not meet expectation!")) << log.text();
}

// The same empty dictionary serves both rounds, so the second round fails if a reader keeps its
// first answer instead of asking the settings again.
TEST_F(ImportOptionsTest, AbsentKeysFollowTheSettingsOnEveryCall) {
    TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
    platform::Dictionary none;
    struct Round {
        uint8_t coordinateType;
        uint64_t iconID;
        bool sync;
        uint64_t encoding;
        const char* crs;
    };
    // Each field differs between the two rounds, so no answer left over from the first can pass in
    // the second.
    for (const Round& r :
         {Round{1, 42, true, 0, "EPSG:3857"}, Round{0, 7, false, 10, "EPSG:4326"}}) {
        settings.setPreferCoordinateTypeForImport(r.coordinateType);
        settings.setPlacemarkIconIDForImport(r.iconID);
        settings.setSyncWithGUIDForImport(r.sync);
        settings.setStringEncodingForImport(r.encoding);
        settings.setCrsForImport(std::string(r.crs));
        // The offsets give related settings their own values: in the first round the icon is 42,
        // the CSV type 43 and the GML mode 44. A reader that asked for the wrong one would be
        // noticed.
        settings.setImportCSVAsType(uint16_t(r.iconID + 1));
        settings.setGmlSwapCoordinatesModeForImport(uint16_t(r.iconID + 2));
        // The suffix keeps this text apart from the CRS, which is built from the same field.
        settings.setImportCADCustomPropertiesFormat(std::string(r.crs) + "#");
        settings.setImportCADCustomPropertiesUnicodeEscape(r.sync);
        EXPECT_EQ(KSDictionary::coordinateType(none), r.coordinateType);
        EXPECT_EQ(KSDictionary::placemarkIconID(none), r.iconID);
        EXPECT_EQ(KSDictionary::syncWithGUID(none), r.sync);
        EXPECT_EQ(KSDictionary::rawTextFileEncoding(none), r.encoding);
        // The raw reader passes on a setting of 0, while this one turns it into 4. The first round
        // therefore expects 4 and the second 10.
        EXPECT_EQ(KSDictionary::textFileEncoding(none), r.encoding ? r.encoding : 4u);
        EXPECT_EQ(KSDictionary::crs(none), r.crs);
        EXPECT_EQ(KSDictionary::importCSVAsType(none), r.iconID + 1);
        EXPECT_EQ(KSDictionary::gmlSwapCoordinatesMode(none), r.iconID + 2);
        EXPECT_EQ(KSDictionary::importCADCustomPropertiesFormat(none), std::string(r.crs) + "#");
        EXPECT_EQ(KSDictionary::importCADCustomPropertiesUnicodeEscape(none), r.sync);
    }
    // A stored value wins over the setting, also a stored NO or 0.
    platform::Dictionary options;
    KSDictionary::setCoordinateType(options, 0);
    KSDictionary::setPlacemarkIconID(options, 0);
    KSDictionary::setSyncWithGUID(options, false);
    KSDictionary::setCRS(options, std::string(""));
    // After the last round these two settings equal the stored 0 and false. Changing them to 1 and
    // true makes a wrong fallback visible; the icon setting is still 7 and already differs from
    // the stored 0.
    settings.setPreferCoordinateTypeForImport(1);
    settings.setSyncWithGUIDForImport(true);
    EXPECT_EQ(KSDictionary::coordinateType(options), 0);
    EXPECT_EQ(KSDictionary::placemarkIconID(options), 0u);
    EXPECT_FALSE(KSDictionary::syncWithGUID(options));
    EXPECT_EQ(KSDictionary::crs(options), "");
}

TEST_F(ImportOptionsTest, TextFileEncodingReadsARawZeroAsUTF8) {
    struct Case {
        uint64_t raw;
        uint64_t read;
    };
    // With the setting at 10, a stored zero that was mistaken for an absent key would read as 10
    // rather than 4.
    TRSettingsDAO::sharedDAO().setStringEncodingForImport(10);
    // Only zero is translated. The last value does not fit a signed 32-bit integer, so it also
    // shows that the encoding is not narrowed on the way.
    for (const Case& c : {Case{0, 4}, Case{4, 4}, Case{1, 1}, Case{0x80000632, 0x80000632}}) {
        platform::Dictionary options;
        KSDictionary::setTextFileEncoding(options, c.raw);
        // The raw reader keeps the zero, so a caller can still tell it from an explicit 4.
        EXPECT_EQ(KSDictionary::rawTextFileEncoding(options), c.raw);
        EXPECT_EQ(KSDictionary::textFileEncoding(options), c.read) << c.raw;
    }
}

// All setters write into one dictionary before anything is read, so two options sharing a key
// would overwrite each other and show up in the counts or in the values.
TEST_F(ImportOptionsTest, SettersStoreUnderTheirKeysAndReadBack) {
    platform::Dictionary o;
    KSDictionary::setVisibility(o, 2);
    KSDictionary::setImportImageAsType(o, 3);
    KSDictionary::setImportCSVAsType(o, 4);
    KSDictionary::setRegion(o, TRCoordinateRegionMake(45, 10, 47, 12));
    KSDictionary::setCoordinate(o, TRLocationCoordinateMake(46, 11));
    KSDictionary::setCoordinateType(o, TRCoordinateTypeGCJ02);
    KSDictionary::setTextFileEncoding(o, 5);
    KSDictionary::setPlacemarkIconID(o, 6);
    // Stored as false because the default is true; a lost value would otherwise go unnoticed. The
    // flags stored as true below work the other way round.
    KSDictionary::setImportPlaceWithLonAndLatColumn(o, false);
    KSDictionary::setSyncWithGUID(o, true);
    KSDictionary::setGUID(o, std::string("G-1"));
    KSDictionary::setMapProjectionID(o, 14326);
    KSDictionary::setIgnoreOriginalBounding(o, true);
    KSDictionary::setLayersMappingConfiguration(o, std::make_shared<int>(13));
    KSDictionary::setIgnoreCommonError(o, true);
    KSDictionary::setCRS(o, std::string("EPSG:2056"));
    KSDictionary::setAffineTransform(o, KSGAffineTransform2D{2, 0, 0, 2, 5, 6});
    KSDictionary::setGMLSwapCoordinatesMode(o, 2);
    KSDictionary::setIgnoreItemWithCoordinateError(o, true);
    KSDictionary::setImportCADCustomPropertiesFormat(o, std::string("%s"));
    KSDictionary::setImportCADCustomPropertiesUnicodeEscape(o, true);
    KSDictionary::setRemoveOriginalFile(o, true);
    for (uint32_t key = 0; key <= 21; ++key)
        EXPECT_EQ(o.count(TRImportOptionKeyString(key)), 1u) << key;
    // Together with the loop this proves that the setters fill keys 0 to 21 and nothing else. A
    // new option needs its own key and a change to both checks.
    EXPECT_EQ(o.size(), 22u);
    // Numbers keep the widths the readers of stored options expect.
    EXPECT_EQ(o["0"].numberKind(), platform::NumberKind::UInt16);
    EXPECT_EQ(o["5"].numberKind(), platform::NumberKind::UInt8);
    EXPECT_EQ(o["11"].numberKind(), platform::NumberKind::UInt32);
    EXPECT_EQ(o["21"].numberKind(), platform::NumberKind::Bool);

    // The capture covers all the reads below: no setter may store a kind that its own reader
    // refuses.
    ErrorLogCapture log;
    EXPECT_EQ(KSDictionary::visibility(o), 2);
    EXPECT_EQ(KSDictionary::importImageAsType(o), 3);
    EXPECT_EQ(KSDictionary::importCSVAsType(o), 4);
    EXPECT_EQ(KSDictionary::region(o), TRCoordinateRegionMake(45, 10, 47, 12));
    EXPECT_EQ(KSDictionary::coordinate(o), TRLocationCoordinateMake(46, 11));
    EXPECT_EQ(KSDictionary::coordinateType(o), TRCoordinateTypeGCJ02);
    EXPECT_EQ(KSDictionary::textFileEncoding(o), 5u);
    EXPECT_EQ(KSDictionary::placemarkIconID(o), 6u);
    EXPECT_FALSE(KSDictionary::importPlaceWithLonAndLatColumn(o));
    EXPECT_TRUE(KSDictionary::syncWithGUID(o));
    EXPECT_EQ(KSDictionary::guid(o), "G-1");
    EXPECT_EQ(KSDictionary::mapProjectionID(o), 14326u);
    EXPECT_TRUE(KSDictionary::ignoreOriginalBounding(o));
    // An assertion rather than an expectation, because the next step dereferences the pointer.
    ASSERT_TRUE(KSDictionary::layersMappingConfiguration<int>(o));
    EXPECT_EQ(*KSDictionary::layersMappingConfiguration<int>(o), 13);
    EXPECT_TRUE(KSDictionary::ignoreCommonError(o));
    EXPECT_EQ(KSDictionary::crs(o), "EPSG:2056");
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into several macro arguments.
    EXPECT_EQ(KSDictionary::affineTransform(o), (KSGAffineTransform2D{2, 0, 0, 2, 5, 6}));
    EXPECT_EQ(KSDictionary::gmlSwapCoordinatesMode(o), 2);
    EXPECT_TRUE(KSDictionary::ignoreItemWithCoordinateError(o));
    EXPECT_EQ(KSDictionary::importCADCustomPropertiesFormat(o), "%s");
    EXPECT_TRUE(KSDictionary::importCADCustomPropertiesUnicodeEscape(o));
    EXPECT_TRUE(KSDictionary::removeOriginalFile(o));
    EXPECT_FALSE(log.contains("Not meet expectation!")) << log.text();

    // Nil texts and objects remove their keys, so the defaults return.
    KSDictionary::setGUID(o, std::nullopt);
    // The element type is spelled out because nullptr gives the compiler nothing to deduce it
    // from.
    KSDictionary::setLayersMappingConfiguration<int>(o, nullptr);
    EXPECT_EQ(o.count("10"), 0u);
    EXPECT_EQ(o.count("13"), 0u);
}

TEST_F(ImportOptionsTest, RegionCoordinateAndTransformTravelInTheirGeometryBoxes) {
    // Callers that fill the options themselves box these records the common
    // way; the readers take them and the setters store that same form.
    platform::Dictionary boxed;
    // The box is built without the setter, so this half does not depend on the form the setters
    // choose.
    boxed["3"] = platform::Value::object(
        TRCoordinateRegionValue::valueWithData(TRCoordinateRegionMake(45, 10, 47, 12)));
    boxed["4"] =
        platform::Value::object(TRCoordinateValue::valueWithData(TRLocationCoordinateMake(46, 11)));
    boxed["16"] = platform::Value::object(
        KSGAffineTransform2DValue::valueWithData(KSGAffineTransform2D{2, 0, 0, 2, 5, 6}));
    // Correct values together with a silent log show that the hand-made boxes pass the kind check.
    ErrorLogCapture log;
    EXPECT_EQ(KSDictionary::region(boxed), TRCoordinateRegionMake(45, 10, 47, 12));
    EXPECT_EQ(KSDictionary::coordinate(boxed), TRLocationCoordinateMake(46, 11));
    EXPECT_EQ(KSDictionary::affineTransform(boxed), (KSGAffineTransform2D{2, 0, 0, 2, 5, 6}));
    EXPECT_FALSE(log.contains("Not meet expectation!")) << log.text();

    platform::Dictionary set;
    KSDictionary::setRegion(set, TRCoordinateRegionMake(45, 10, 47, 12));
    KSDictionary::setCoordinate(set, TRLocationCoordinateMake(46, 11));
    KSDictionary::setAffineTransform(set, KSGAffineTransform2D{2, 0, 0, 2, 5, 6});
    // Checking the box class, and not just the value, keeps dictionaries filled by setters
    // interchangeable with those filled by hand.
    EXPECT_TRUE(set["3"].isObjectOf<TRCoordinateRegionValue>());
    EXPECT_TRUE(set["4"].isObjectOf<TRCoordinateValue>());
    EXPECT_TRUE(set["16"].isObjectOf<KSGAffineTransform2DValue>());
}

// The projection is looked up in three steps: a stored id other than zero, then the road map's id,
// then 13857. Stored 0 with road map 0 gives 13857, stored 0 with road map 3 gives 3, and a stored
// 14326 wins over 3.
TEST_F(ImportOptionsTest, AStoredZeroProjectionFallsBackToTheRoadMap) {
    struct Case {
        // When this is false the key is left out altogether and value is ignored, so the third
        // case reads an empty dictionary.
        bool stored;
        uint32_t value;
        uint32_t roadMap;
        uint32_t read;
    };
    for (const Case& c : {Case{true, 0, 0, 13857}, Case{true, 0, 3, 3}, Case{false, 0, 3, 3},
                          Case{true, 14326, 3, 14326}}) {
        // The hook copies the case, because it stays installed after the loop, when the list of
        // cases no longer exists.
        TRSetMapProjectionForTileLayerTypeRoadMapHook([c] { return c.roadMap; });
        platform::Dictionary options;
        if (c.stored)
            KSDictionary::setMapProjectionID(options, c.value);
        EXPECT_EQ(KSDictionary::mapProjectionID(options), c.read);
    }
    // The hook is global and would go on answering 3, changing the default projection that other
    // tests read.
    TRSetMapProjectionForTileLayerTypeRoadMapHook({});
}

} // namespace
