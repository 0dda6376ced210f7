// The first start, later starts and the ladder of defaults.
#include <cmath>

#include "SettingsTestSupport.h"
#include "foundation/text/KSStringEncoding.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

namespace tervio::test {
namespace {

using platform::Array;
using platform::Value;

// Adds nothing to SettingsTest beyond a suite name for the tests of the ladder.
class SettingsLadderTest : public SettingsTest {};

// The keys as another program reads the settings file: python3's json.
std::string storedJSON(const std::vector<std::string>& keys) {
    // The path goes into the program as a JSON text, whose quotes and escapes Python reads as a
    // string literal. The keys come through standard input and are split at line ends only,
    // because one of the keys ends in a space that must survive. A missing key prints as null.
    std::string program = "import json,sys\n"
                          "d=json.load(open(" +
                          platform::Value(platform::UserDefaults::standard().filePath()).toJSON() +
                          "))\n"
                          "for k in sys.stdin.read().split('\\n'):\n"
                          "    print(json.dumps(d.get(k)))\n";
    std::string input;
    // The line end goes between the keys and not after the last one; otherwise Python would see
    // one more, empty key and print an extra null.
    for (size_t i = 0; i < keys.size(); ++i)
        input += (i ? "\n" : "") + keys[i];
    return runPython(program, input);
}

TEST_F(SettingsLadderTest, FreshInstallationWritesEveryDefaultToDisk) {
    // The first call makes the settings object and with it runs the ladder, so the file has to be
    // complete on disk before Python opens it.
    TRSettingsDAO& s = dao();
    EXPECT_TRUE(s.didRunLadderRung());
    // Read back by python3 from the file the first start wrote.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"PK_SETTING_VERSION", "2855"},
        {"PK_APP_RUNCOUNT", "1"},
        {"PK_APP_LASTVER_COUNT", "1"},
        {"PK_SPEED_FORMAT", "2"},
        {"PK_ALTITUDE_FORMAT", "1"},
        {"PK_DISTANCE_FORMAT", "1"},
        {"PK_AREA_FORMAT", "1"},
        {"PK_LATLNG_FORMAT", "1"},
        {"PK_GPS_TRACK_MIN_DELTA_METER", "10.0"},
        {"PK_GPS_TRACK_MIN_TIME_INTERVAL", "1.0"},
        {"PK_MAX_SEARCH_SUGGESTION_COUNT", "15"},
        {"PK_WORKING_FOLDER_ID", "1"},
        {"PK_GPS_TRACK_LINE_COLOR", "\"ccff7400\""},
        {"PK_SETKEY_MUTE_DIRECTION_ROUTE_SPEECH ", "false"},
        {"PK_DISABLE_ASK_UPDATE", "\"N\""},
        {"PK_EXPORT_TEXT_ENCODING", "4"},
        {"PK_MAP_COORD_TYPE", "0"},
        {"PK_LAST_DETECT_USE_REGION", "0"},
        {"PK_EXPORT_CAD_CUSTOM_PROPERTIES_APP_NAME", "\"Tervio\""},
        {"PK_EXPORT_CAD_CUSTOM_PROPERTIES_FORMAT", "\"${name}=${value}\""},
        {"PK_IMPORT_CAD_CUSTOM_PROPERTIES_FORMAT", "\"${name}=${value}\""},
        {"PK_EXPORT_FILE_TYPE", "-1"},
        {"PK_MAPTYPE", "1"},
        {"PK_SYSTEM_MAP_OPTION", "1"},
        {"PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS", "null"},
        {"PK_CUSTOM_CONFIG", "null"},
    };
    // The keys and the expected lines are built in the same order, so line n of the output belongs
    // to key n. The comparison is of JSON texts, which also tells 10.0 from 10 and "N" from false.
    std::vector<std::string> keys;
    std::string want;
    for (const auto& [key, value] : expected) {
        keys.push_back(key);
        want += value + "\n";
    }
    EXPECT_EQ(storedJSON(keys), want);

    // Through the accessors.
    EXPECT_EQ(s.version(), 2855);
    EXPECT_EQ(s.speedFormat(), 2);
    EXPECT_EQ(s.altitudeFormat(), 1);
    EXPECT_EQ(s.distanceFormat(), 1);
    EXPECT_EQ(s.areaFormat(), 1);
    EXPECT_EQ(s.latlngFormat(), 1);
    EXPECT_EQ(s.gpsTrackMinDistanceToRecord(), 10.0);
    EXPECT_EQ(s.gpsTrackMinTimeToRecord(), 1.0);
    EXPECT_EQ(s.maxSearchSuggestionCount(), 15u);
    // The file holds "ccff7400" for this colour. Its alpha cc is 204, which is 80 percent of 255,
    // and 80 is the 0x50 in the top byte here.
    EXPECT_EQ(s.gpsDefaultTrackLineColor(), 0x50FF7400u);
    EXPECT_FALSE(s.muteDirectionRouteSpeech());
    EXPECT_EQ(s.lastMapProjectionID(), 13857u);
    EXPECT_EQ(s.minIconScale(), 0.1f);
    EXPECT_EQ(s.maxIconScale(), 5.0f);
    EXPECT_EQ(s.imageCompressionQualityeForExport(), 0.9f);
    EXPECT_EQ(s.gpsAccuracy(), TRLocationAccuracyBest);
    EXPECT_EQ(s.mediaGroupName(), "");
    EXPECT_EQ(s.googleSearchAPIKey(), "");
    EXPECT_EQ(s.crsForImport(), std::nullopt);
    EXPECT_EQ(s.mailShareAddresses(), std::nullopt);
    EXPECT_EQ(s.reusableLocalPeerID(), std::nullopt);
    EXPECT_EQ(s.gmlSwapCoordinatesModeForImport(), 2);
    EXPECT_EQ(s.gmlFormatTypeForExport(), 1);
    EXPECT_TRUE(s.showZoomButtonOnMap());
    EXPECT_TRUE(s.allowShowOnMapAddWaypointButton());
    EXPECT_EQ(s.appLanuchFirstVersion(), TRAppInfo::appVersionString());
    EXPECT_EQ(s.appLanuchLatestVersion(), TRAppInfo::appVersionString());
    ASSERT_TRUE(s.appLanuchFirstTime());
    // The minute of tolerance covers the time that passes between the start and this check.
    EXPECT_NEAR(*s.appLanuchFirstTime(), platform::wallSeconds(), 60);
    // The first start sets the rate-the-app prompt seven days ahead.
    EXPECT_NEAR(s.nextAlertTimestampForRateTheApp(), platform::wallSeconds() + 7 * 86400.0, 60);
    // The time set is still a week away, so the prompt must not be due on the first day.
    EXPECT_FALSE(s.shouldShowAlertForRateTheAppNow());

    // Imports: UTF-8, WGS-84, no GUID matching, the file kept.
    EXPECT_EQ(s.stringEncodingForImport(), KSUTF8StringEncoding);
    EXPECT_EQ(s.preferCoordinateTypeForImport(), TRCoordinateTypeReal);
    EXPECT_FALSE(s.syncWithGUIDForImport());
    EXPECT_FALSE(s.removeOriginalFileForImport());

    // Markup defaults; the hand-drawing colour has none.
    EXPECT_EQ(s.markupLineStrokeColor(), platform::Color::whiteColor());
    EXPECT_EQ(s.markupTextFillColor(), platform::Color::clearColor());
    EXPECT_EQ(s.markupAreaFillColor(),
              platform::Color::colorWithRGBA(72 / 255.0, 171 / 255.0, 1.0, 0.43));
    EXPECT_EQ(s.markupLineStrokeWidth(), -1.0);
    EXPECT_EQ(s.markupTextSize(), 60.0);
    EXPECT_EQ(s.markupLineLabelSize(), 30.0);
    // With no stored default, the colour reads as nullopt and the width as 0.
    EXPECT_EQ(s.markupHandDrawLineColor(), std::nullopt);
    EXPECT_EQ(s.markupHandDrawLineWidth(), 0.0);

    // The American map region.
    TRCoordinateRegion region = s.mapRegion();
    // The file keeps a centre and a span, while the getter gives corners. The small tolerance
    // allows for the rounding on the way there and back.
    TRLocationCoordinate centre = TRCoordinateRegionGetGeographicCenter(region);
    EXPECT_NEAR(centre.latitude, 28.77915712138168, 1e-9);
    EXPECT_NEAR(centre.longitude, -94.0860368694468, 1e-9);
    EXPECT_NEAR(TRCoordinateRegionGetSpan(region).latitudeDelta, 93.5510742477444, 1e-9);
    EXPECT_NEAR(TRCoordinateRegionGetSpan(region).longitudeDelta, 77.00971485091601, 1e-9);
}

// One language and the defaults that a first start in it must write.
struct LanguageCase {
    const char* language;
    uint8_t mapCoordinateType;
    int64_t lastUseRegion;
    uint64_t exportEncoding;
    double centreLatitude;
};

TEST_F(SettingsLadderTest, LanguageDependentDefaults) {
    // Only simplified Chinese, with or without a country, changes the defaults. Traditional
    // Chinese gets the same values as English.
    const LanguageCase cases[] = {
        {"zh-Hans", 1, 1, KSGB18030StringEncoding, 33.5},
        {"zh-Hans-CN", 1, 1, KSGB18030StringEncoding, 33.5},
        {"zh-Hant", 0, 0, KSUTF8StringEncoding, 28.77915712138168},
        {"en", 0, 0, KSUTF8StringEncoding, 28.77915712138168},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Both keys have to go to make the next start a first one. A run count left alone would
        // pass for an old installation at version 100, which is a different path through the
        // ladder.
        defaults().removeObjectForKey("PK_SETTING_VERSION");
        defaults().removeObjectForKey("PK_APP_RUNCOUNT");
        platform::setPreferredLanguages(std::vector<std::string>{c.language, "en"});
        // Drops the shared object, so that the next dao() starts anew. The language has to be set
        // before, since the ladder looks at it during that start.
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& s = dao();
        EXPECT_EQ(s.mapCoordinateType(), c.mapCoordinateType);
        EXPECT_EQ(s.lastUseRegion(), c.lastUseRegion);
        // Checks the key as well, because the accessor above answers from its cache.
        EXPECT_EQ(defaults().integerForKey("PK_LAST_DETECT_USE_REGION"), c.lastUseRegion);
        EXPECT_EQ(s.exportTextEncoding(), c.exportEncoding);
        EXPECT_NEAR(TRCoordinateRegionGetGeographicCenter(s.mapRegion()).latitude,
                    c.centreLatitude, 1e-9);
    }
}

// The language comes from the environment when no test list is set.
TEST_F(SettingsLadderTest, ChineseLocaleFromTheEnvironment) {
    // No list makes the platform look at the environment. An empty list would be a list set by the
    // test.
    platform::setPreferredLanguages(std::nullopt);
    const char* oldLanguage = std::getenv("LANGUAGE");
    // A copy, since the pointer from getenv may not outlive the setenv below.
    std::string saved = oldLanguage ? oldLanguage : "";
    setenv("LANGUAGE", "zh_CN", 1);
    EXPECT_EQ(platform::preferredLanguages().front(), "zh-Hans");
    // The first use of the settings in this test, so the ladder runs while LANGUAGE is still
    // zh_CN. It has to stay above the lines that restore the variable.
    EXPECT_EQ(dao().lastUseRegion(), 1);
    if (oldLanguage)
        setenv("LANGUAGE", saved.c_str(), 1);
    else
        unsetenv("LANGUAGE");
}

TEST_F(SettingsLadderTest, SameVersionAgainRunsNoRung) {
    dao();
    double rateTime = 12345678.0;
    dao().setNextAlertTimestampForRateTheApp(rateTime);
    // Both values differ from those of a first start, so a rung that ran again would show.
    dao().setSpeedFormat(4);
    TRSettingsDAO& second = restart();
    EXPECT_FALSE(second.didRunLadderRung());
    // Counts starts and not calls: dao() was called three times before the restart, yet this is
    // only the second start.
    EXPECT_EQ(second.appLaunchTimesOfLatestVersion(), 2);
    EXPECT_EQ(second.nextAlertTimestampForRateTheApp(), rateTime);
    EXPECT_EQ(second.speedFormat(), 4);
    EXPECT_EQ(restart().appLaunchTimesOfLatestVersion(), 3);
}

TEST_F(SettingsLadderTest, NewProgramVersionRestartsTheVersionCount) {
    dao();
    // Written after the first start and before the restart, so the second start finds the traces
    // of another program version. Had the version been the same, the count would go from 41 to 42.
    defaults().setString("PK_APP_LAST_RUNVER", std::string("0.9"));
    defaults().setInteger("PK_APP_LASTVER_COUNT", 41);
    TRSettingsDAO& s = restart();
    EXPECT_EQ(s.appLaunchTimesOfLatestVersion(), 1);
    EXPECT_EQ(s.appLanuchLatestVersion(), TRAppInfo::appVersionString());
    ASSERT_TRUE(s.appLanuchFirstTimeOfLastVersion());
    EXPECT_NEAR(*s.appLanuchFirstTimeOfLastVersion(), platform::wallSeconds(), 60);
}

// A run count without a settings version is an installation from before
// versioned settings: it starts at 100.
TEST_F(SettingsLadderTest, RunCountWithoutVersionStartsAt100) {
    defaults().setInteger("PK_APP_RUNCOUNT", 3);
    // A map region from before the upgrade, which the ladder must not replace by the default for
    // the language.
    defaults().setDouble("PK_MAPRCLAT", 10.0);
    defaults().setDouble("PK_MAPRCLNG", 20.0);
    defaults().setDouble("PK_MAPRSLAT", 2.0);
    defaults().setDouble("PK_MAPRSLNG", 4.0);
    defaults().setBool("PK_ENABLE_OFFSET", true);
    TRSettingsDAO& s = dao();
    EXPECT_EQ(s.appLaunchTimes(), 3);
    EXPECT_NEAR(TRCoordinateRegionGetGeographicCenter(s.mapRegion()).latitude, 10.0, 1e-12);
    // The speed format was never stored, so it gets the same default as on a first start.
    EXPECT_EQ(s.speedFormat(), 2);
    EXPECT_EQ(s.version(), 2855);
    // An old offset flag of an earlier installation keeps GCJ-02 on the map.
    EXPECT_EQ(s.mapCoordinateType(), TRCoordinateTypeGCJ02);
    // The old flag is removed once its meaning has moved to the coordinate type, so it cannot
    // apply a second time.
    EXPECT_FALSE(defaults().objectForKey("PK_ENABLE_OFFSET"));
}

TEST_F(SettingsLadderTest, TrackThresholdChosenBeforeIsKept) {
    // A stored 25 is the user's choice and stays. A stored 0 counts as not chosen and becomes the
    // default 10.
    const std::pair<double, double> cases[] = {{25.0, 25.0}, {0.0, 10.0}};
    for (const auto& [stored, expected] : cases) {
        // Set again in each round, because the start before has raised the version to the current
        // one.
        defaults().setInteger("PK_SETTING_VERSION", 100);
        defaults().setDouble("PK_GPS_TRACK_MIN_DELTA_METER", stored);
        TRSettingsDAO::resetSharedDAOForTesting();
        EXPECT_EQ(dao().gpsTrackMinDistanceToRecord(), expected) << stored;
    }
}

TEST_F(SettingsLadderTest, Version2200SkipsTheRungBelowButRunsTheOneUpTo) {
    // Exactly on the border between two rungs: the one for versions below 2200 must be skipped,
    // and the one for versions up to 2200 must run.
    defaults().setInteger("PK_SETTING_VERSION", 2200);
    // The old menu key shows whether the lower rung ran, as that rung would have moved it to the
    // new name.
    defaults().setArray("OK_CUSTOM_EDIT_MENU_ITEMIDS", Array{Value(int64_t(9))});
    defaults().setBool("PK_EXPORT_WITH_TAGS", true);
    defaults().setBool("PK_EXPORT_CUSTOM_PROPERTIES_TO_DESCRIPTION", false);
    TRSettingsDAO& s = dao();
    // Below 2200: not run.
    EXPECT_TRUE(defaults().objectForKey("OK_CUSTOM_EDIT_MENU_ITEMIDS"));
    EXPECT_FALSE(defaults().objectForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS"));
    EXPECT_TRUE(s.exportWithTags());
    // Up to 2200: run.
    EXPECT_TRUE(s.exportCustomPropertiesToDescription());
    EXPECT_EQ(s.version(), 2855);
}

TEST_F(SettingsLadderTest, OldEditMenuMovesAndGainsALeadingSlot) {
    // Old enough for the rung that renames the key, and also below 2803, where a leading slot is
    // added. The list must still gain only one 0: from 5, 7 to 0, 5, 7.
    defaults().setInteger("PK_SETTING_VERSION", 2100);
    defaults().setArray("OK_CUSTOM_EDIT_MENU_ITEMIDS",
                        Array{Value(int64_t(5)), Value(int64_t(7))});
    dao();
    EXPECT_FALSE(defaults().objectForKey("OK_CUSTOM_EDIT_MENU_ITEMIDS"));
    auto ids = defaults().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS");
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 3u);
    EXPECT_EQ((*ids)[0].int64Value(), 0);
    EXPECT_EQ((*ids)[1].int64Value(), 5);
    EXPECT_EQ((*ids)[2].int64Value(), 7);
}

TEST_F(SettingsLadderTest, EditMenuBefore2803GetsLeadingEmptySlot) {
    // A starting version, the menu stored then and the menu expected after the start. No value
    // means that the key is absent.
    struct Case {
        int64_t version;
        std::optional<Array> stored;
        std::optional<std::vector<int64_t>> expected;
    };
    // 2802 is the last version that gains the leading 0, and 2803 keeps its list as it is. An
    // empty list stays empty instead of becoming a lone 0, and a missing list is not created.
    const Case cases[] = {
        {2802, Array{Value(int64_t(5)), Value(int64_t(7))}, std::vector<int64_t>{0, 5, 7}},
        {2803, Array{Value(int64_t(5)), Value(int64_t(7))}, std::vector<int64_t>{5, 7}},
        {2802, Array{}, std::vector<int64_t>{}},
        {2802, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        defaults().setInteger("PK_SETTING_VERSION", c.version);
        // In the last case this removes the key, which still holds the empty list of the case
        // before.
        defaults().setArray("PK_CUSTOM_EDIT_MENU_ITEMIDS", c.stored);
        TRSettingsDAO::resetSharedDAOForTesting();
        dao();
        auto ids = defaults().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS");
        // Compares presence first and stops on a mismatch, so that both optionals can be
        // dereferenced below.
        ASSERT_EQ(ids.has_value(), c.expected.has_value()) << c.version;
        if (!ids)
            continue;
        std::vector<int64_t> got;
        for (const auto& v : *ids)
            got.push_back(v.int64Value());
        EXPECT_EQ(got, *c.expected) << c.version;
    }
}

TEST_F(SettingsLadderTest, MapTypesOfVersion2851) {
    struct Case {
        int64_t type;
        int64_t newType;
        uint32_t option;
    };
    // Old types 1 and 2 both end as type 2, and the option tells them apart: 1 for the former, 0
    // for the latter. Old type 0 becomes type 1 with option 1, and type 3 stays with option 0.
    const Case cases[] = {{1, 2, 1}, {0, 1, 1}, {3, 3, 0}, {2, 2, 0}};
    for (const auto& c : cases) {
        defaults().setInteger("PK_SETTING_VERSION", 2851);
        defaults().setInteger("PK_MAPTYPE", c.type);
        // 7 is an option that no case expects, so it shows that the rung writes the option even
        // where it leaves the type alone. The limitation flag is set for the same reason and must
        // be cleared.
        defaults().setInteger("PK_SYSTEM_MAP_OPTION", 7);
        defaults().setBool("PK_ALERTED_SYSTEM_MAP_OPTION_LIMITED", true);
        TRSettingsDAO::resetSharedDAOForTesting();
        TRSettingsDAO& s = dao();
        EXPECT_EQ(s.mapType(), c.newType) << c.type;
        EXPECT_EQ(s.mapOption(), c.option) << c.type;
        EXPECT_FALSE(s.hasAlertedMapOptionLimitation());
    }
}

TEST_F(SettingsLadderTest, CurrentVersionRunsNoRungAndKeepsTheRateTime) {
    // The version the ladder ends at, so there is nothing left to climb.
    defaults().setInteger("PK_SETTING_VERSION", 2855);
    defaults().setDouble("PK_NEXT_TIME_RATE_THE_APP", 42.0);
    TRSettingsDAO& s = dao();
    EXPECT_FALSE(s.didRunLadderRung());
    EXPECT_EQ(s.nextAlertTimestampForRateTheApp(), 42.0);
    // No rung: the zero values stay.
    EXPECT_EQ(s.speedFormat(), 0);
    // Reading the missing format gave 0 and must not have written anything to the key.
    EXPECT_FALSE(defaults().objectForKey("PK_SPEED_FORMAT"));
}

TEST_F(SettingsLadderTest, NeverRateTheAppStaysNeverAfterAnUpgrade) {
    defaults().setInteger("PK_SETTING_VERSION", 2853);
    // -1 in place of a time means never. The start runs a rung, and that must not turn the refusal
    // into a new date.
    defaults().setDouble("PK_NEXT_TIME_RATE_THE_APP", -1.0);
    TRSettingsDAO& s = dao();
    EXPECT_TRUE(s.didRunLadderRung());
    EXPECT_TRUE(s.neverAlertForRateTheApp());
}

TEST_F(SettingsLadderTest, BulkEditOfOldFormIsConverted) {
    defaults().setInteger("PK_SETTING_VERSION", 2707);
    // The old form keeps the name and value of the property under short keys, together with a list
    // of histories. The new record has no title, class or filter to take over, so these read as
    // nullopt, 0 and "".
    defaults().setDictionary("PK_BULK_SET_PROPERTY_VALUES",
                             platform::Dictionary{{"Name", Value("Owner")},
                                                  {"Value", Value("Parks")},
                                                  {"Histories", Value(Array{})}});
    TRBulkEditPropertySetting current = dao().bulkEditPropertySetting();
    EXPECT_EQ(current.title(), std::nullopt);
    EXPECT_EQ(current.targetFeatureClassID(), 0u);
    EXPECT_EQ(current.filterExpression(), "");
    EXPECT_EQ(current.propertyName(), "Owner");
    EXPECT_EQ(current.propertyFormatedValue(), "Parks");
    auto stored = defaults().dictionaryForKey("PK_BULK_SET_PROPERTY_VALUES");
    ASSERT_TRUE(stored);
    // The old keys must be gone from the stored dictionary and not merely be ignored on reading.
    EXPECT_FALSE(stored->count("Name"));
    EXPECT_FALSE(stored->count("Histories"));
}

TEST_F(SettingsLadderTest, SystemFieldMappingOfOldFormIsRewritten) {
    defaults().setInteger("PK_SETTING_VERSION", 2711);
    // Covers the shapes an entry may have: a plain name, an empty name, a dictionary with a
    // numeric flag, a dictionary without a usable name, and a value of the wrong kind. The other
    // five fields are missing.
    defaults().setDictionary(
        "PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS",
        platform::Dictionary{
            {"GUID", Value("ID")},
            {"Title", Value("")},
            {"Notes", Value(platform::Dictionary{{"Export", Value(int64_t(1))},
                                                 {"Name", Value("MEMO")}})},
            {"PointScale",
             Value(platform::Dictionary{{"Export", Value(true)}, {"Name", Value("")}})},
            {"LinkTo", Value(int64_t(3))},
        });
    auto infos = dao().attributeMappingInfosOfSystemFields();
    // A plain name in the old form means that the field is exported under it, while an empty one
    // means that it is not exported.
    EXPECT_EQ(infos[0], std::make_pair(true, std::string("ID")));
    EXPECT_EQ(infos[1], std::make_pair(false, std::string("TITLE")));
    EXPECT_EQ(infos[2], std::make_pair(true, std::string("MEMO")));
    // The flag survives although the stored name was empty, because the rewrite puts the default
    // name SCALE in its place. Left empty, the field would read as not exported.
    EXPECT_EQ(infos[3], std::make_pair(true, std::string("SCALE")));
    EXPECT_EQ(infos[8], std::make_pair(false, std::string("LINK_TO")));
    auto stored = defaults().dictionaryForKey("PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS");
    ASSERT_TRUE(stored);
    // The rewrite fills in the missing fields too, with a boolean flag and their default names, so
    // all ten are present afterwards.
    EXPECT_EQ(stored->size(), 10u);
    EXPECT_TRUE((*stored)["ReferTo"]["Export"].isBoolNumber());
    EXPECT_EQ((*stored)["ReferTo"]["Name"].string(), "REFER_TO");
}

TEST_F(SettingsLadderTest, ObsoleteKeysAreRemoved) {
    const char* obsolete[] = {"PK_ENABLE_PHOTO_OFFSET", "PK_HIDE_MOMBTN", "PK_WEBAPI",
                              "PK_INCN", "PK_DISABLE_ASK_REVIEW", "PK_IMPORT_DEFAULT_CRS",
                              "PK_PHOTO_MAP_ALBUM_URL", "PK_IMPORT_LAYER_AS_FOLDER",
                              "PK_FSAPPLY_OPT_APPLY_NOTES", "PK_FSAPPLY_OPT_KEEP_EXISTING_PP_VALUE",
                              "PK_FSAPPLY_OPT_REOVE_EXISTING_PP", "PK_CUSTOM_CONFIG",
                              "PK_LAST_DEFAULT_BUSINESS_SETTING_XML_SHA",
                              "PK_DID_ADD_ONLINE_MAP_SAMPLE"};
    // A run count without a settings version makes this an installation at version 100, so the
    // start climbs the ladder from there and passes the rungs that remove keys.
    defaults().setInteger("PK_APP_RUNCOUNT", 1);
    for (const char* key : obsolete)
        defaults().setString(key, std::string("x"));
    dao();
    for (const char* key : obsolete)
        EXPECT_FALSE(defaults().objectForKey(key)) << key;
}

TEST_F(SettingsLadderTest, DeprecatedCustomConfigReadsUntilTheLadderRemovesIt) {
    // At the current version no rung runs, so the old dictionary is still there to be read.
    defaults().setInteger("PK_SETTING_VERSION", 2855);
    defaults().setDictionary(
        "PK_CUSTOM_CONFIG",
        platform::Dictionary{{"Latest", Value(platform::Dictionary{{"SHA1", Value("abc")}})}});
    EXPECT_EQ(dao().latestCustomConfigSHA1_deprecated(), "abc");
    // Sets the version back, so that the restart passes the rung that removes the key and the
    // accessor finds nothing.
    defaults().setInteger("PK_SETTING_VERSION", 2700);
    EXPECT_EQ(restart().latestCustomConfigSHA1_deprecated(), std::nullopt);
}

TEST_F(SettingsLadderTest, DebugDescriptionShowsTheMapRegion) {
    std::string text = dao().debugDescription();
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    // The values are rounded to six decimals: -94.0860368... becomes -94.086037.
    EXPECT_EQ(text.rfind("mapCenterLat:[28.779157], mapCenterLng:[-94.086037], ", 0), 0u) << text;
    EXPECT_NE(text.find("mapCenterCoordinateType:[0]"), std::string::npos) << text;
}

} // namespace
} // namespace tervio::test
