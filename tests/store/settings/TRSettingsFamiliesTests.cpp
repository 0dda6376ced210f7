// Repair on read, colours, records, regions and the export settings.
#include <filesystem>

#include "SettingsTestSupport.h"
#include "foundation/files/KSiCloud.h"
#include "foundation/text/KSStringEncoding.h"
#include "geometry/regions/TRCoordinateRegion.h"
#include "platform/KeyedArchiver.h"

namespace tervio::test {
namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

// Adds nothing to SettingsTest; it only gives these tests a suite name of their own.
class SettingsFamiliesTest : public SettingsTest {};

TEST_F(SettingsFamiliesTest, ProjectionIDsOutsideTheKnownFourBecomeWebMercator) {
    TRSettingsDAO& s = dao();
    // Pairs of the ID given to the setter and the ID expected in the key. 2, 3, 14326 and 13857
    // are kept, and anything else, such as 5 or 0, turns into 13857.
    const std::pair<uint32_t, uint32_t> viaSetter[] = {{5, 13857},     {2, 2},     {3, 3},
                                                       {14326, 14326}, {0, 13857}, {13857, 13857}};
    for (const auto& [set, stored] : viaSetter) {
        s.setLastMapProjectionID(set);
        // Reads the key before the getter is called, so it proves that the setter itself stores
        // the corrected ID.
        EXPECT_EQ(defaults().integerForKey("PK_LAST_MAP_PROJECTION_ID"), stored) << set;
        EXPECT_EQ(s.lastMapProjectionID(), stored) << set;
    }
    // Written past the setter, as an older file might hold it. The getter must return 13857 and
    // also write it back, which is why the key is checked after the read.
    defaults().setInteger("PK_LAST_MAP_PROJECTION_ID", 4326);
    EXPECT_EQ(s.lastMapProjectionID(), 13857u);
    EXPECT_EQ(defaults().integerForKey("PK_LAST_MAP_PROJECTION_ID"), 13857);
}

TEST_F(SettingsFamiliesTest, InvalidMapCoordinateTypeIsRepairedOnRead) {
    TRSettingsDAO& s = dao();
    // The type is read as 8 bits: 100 + 256 = 356 keeps the low byte 100 and is therefore repaired
    // to 0 just like 100. The 7 shows that other values pass through unchanged.
    const std::pair<int64_t, uint8_t> cases[] = {{100, 0}, {100 + 256, 0}, {1, 1}, {7, 7}};
    for (const auto& [stored, read] : cases) {
        defaults().setInteger("PK_MAP_COORD_TYPE", stored);
        EXPECT_EQ(s.mapCoordinateType(), read) << stored;
    }
    defaults().setInteger("PK_MAP_COORD_TYPE", 100);
    // Called only for its side effect, which is to replace the stored 100 by 0.
    s.mapCoordinateType();
    EXPECT_EQ(defaults().integerForKey("PK_MAP_COORD_TYPE"), 0);
}

TEST_F(SettingsFamiliesTest, MarkerOpacityBelowATenthIsRepairedOnRead) {
    TRSettingsDAO& s = dao();
    // 0.05 lies below the limit, so the value reads as 0.1 and the key holds 0.1 after the read.
    // The limit itself is allowed, as the next case shows. The floats can be compared exactly
    // because both sides come from the same literals.
    s.setGpsCurrentPositionMaxAlpha(0.05f);
    EXPECT_EQ(s.gpsCurrentPositionMaxAlpha(), 0.1f);
    EXPECT_EQ(defaults().floatForKey("PK_GPS_CUR_POS_ALPHA"), 0.1f);
    s.setGpsCurrentPositionMaxAlpha(0.1f);
    EXPECT_EQ(s.gpsCurrentPositionMaxAlpha(), 0.1f);
    s.setGpsCurrentPositionMaxAlpha(0.7f);
    EXPECT_EQ(s.gpsCurrentPositionMaxAlpha(), 0.7f);
}

TEST_F(SettingsFamiliesTest, MapRegionAcrossTheAntimeridian) {
    TRSettingsDAO& s = dao();
    // The region is stored as a centre and a span. Longitude 179 with span 4 reaches from 177 to
    // 181, and 181 wraps to -179, so the northeast corner has the smaller longitude. Latitude 10
    // with span 2 gives 9 to 11.
    defaults().setDouble("PK_MAPRCLAT", 10.0);
    defaults().setDouble("PK_MAPRCLNG", 179.0);
    defaults().setDouble("PK_MAPRSLAT", 2.0);
    defaults().setDouble("PK_MAPRSLNG", 4.0);
    TRCoordinateRegion region = s.mapRegion();
    EXPECT_DOUBLE_EQ(region.southwest.longitude, 177.0);
    EXPECT_DOUBLE_EQ(region.northeast.longitude, -179.0);
    EXPECT_DOUBLE_EQ(region.southwest.latitude, 9.0);
    EXPECT_DOUBLE_EQ(region.northeast.latitude, 11.0);

    // And back through the setter: centre and span across the antimeridian.
    s.setMapRegion(TRCoordinateRegionMake(-5, 170, 5, -170));
    // The arguments above are south, west, north and east. Going east from 170 to -170 covers 20
    // degrees, so the centre is 180; a plain average of the two longitudes would give 0, on the
    // other side of the globe.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("PK_MAPRCLNG"), 180.0);
    EXPECT_DOUBLE_EQ(defaults().doubleForKey("PK_MAPRSLNG"), 20.0);
    EXPECT_DOUBLE_EQ(s.mapRegion().southwest.longitude, 170.0);
    EXPECT_DOUBLE_EQ(s.mapRegion().northeast.longitude, -170.0);
}

TEST_F(SettingsFamiliesTest, IllFormedRegionIsRefusedAndLogged) {
    TRSettingsDAO& s = dao();
    TRCoordinateRegion before = s.mapRegion();
    captureErrors();
    // Refused are the invalid constant, a region whose south of 10 lies above its north of -10,
    // and one that reaches latitude 95, beyond the pole.
    const TRCoordinateRegion refused[] = {TRCoordinateRegionInvalid,
                                          TRCoordinateRegionMake(10, 0, -10, 5),
                                          TRCoordinateRegionMake(0, 0, 95, 5)};
    for (const auto& region : refused)
        s.setMapRegion(region);
    // One comparison after the three calls is enough, since any region that got through would have
    // replaced the old one.
    EXPECT_EQ(s.mapRegion(), before);
    EXPECT_TRUE(loggedErrorContaining("Invalid region failed set for map region"));
}

TEST_F(SettingsFamiliesTest, UsingInChinaByModeAndRegion) {
    // A detection mode, the last region found and the answer expected from the two.
    struct Case {
        int64_t mode;
        int64_t region;
        bool inChina;
    };
    // Mode 0 follows the region, where only 1 counts as China. Mode 1 answers yes and mode 2 no,
    // whatever the region. An unknown mode such as -1 answers no even for region 1.
    const Case cases[] = {{0, 2, false}, {1, 2, true}, {2, 1, false}, {0, 1, true},
                          {0, 0, false}, {1, 0, true}, {-1, 1, false}};
    TRSettingsDAO& s = dao();
    for (const auto& c : cases) {
        s.setUseRegionDetectType(c.mode);
        s.setLastUseRegion(c.region);
        EXPECT_EQ(s.isUsingInChina(), c.inChina) << c.mode << " " << c.region;
        // This question looks at the region alone and ignores the mode.
        EXPECT_EQ(s.lastLocationIsInChina(), c.region == 1);
    }
}

TEST_F(SettingsFamiliesTest, CachedSettingsReadTheCacheUntilTheNextStart) {
    TRSettingsDAO& s = dao();
    s.setLastUseRegion(2);
    // Changes the keys behind the settings object, which goes on answering from its cache: 2 from
    // the setter above and 1, the distance format of a first start.
    defaults().setInteger("PK_LAST_DETECT_USE_REGION", 1);
    defaults().setInteger("PK_DISTANCE_FORMAT", 3);
    EXPECT_EQ(s.lastUseRegion(), 2);
    EXPECT_EQ(s.distanceFormat(), 1);
    // An equal value leaves the key alone.
    s.setLastUseRegion(2);
    // The setter compares with the cached 2 and not with the key. If it wrote regardless, the key
    // would now hold 2 instead of 1.
    EXPECT_EQ(defaults().integerForKey("PK_LAST_DETECT_USE_REGION"), 1);
    // A restart builds the cache anew from the keys, so the values written behind it appear now.
    TRSettingsDAO& next = restart();
    EXPECT_EQ(next.lastUseRegion(), 1);
    EXPECT_EQ(next.distanceFormat(), 3);
}

TEST_F(SettingsFamiliesTest, CachedWidthsTruncateTheStoredIntegers) {
    // Marks the settings as current, so that no rung of the ladder replaces the values below with
    // defaults.
    defaults().setInteger("PK_SETTING_VERSION", 2855);
    defaults().setInteger("PK_SPEED_FORMAT", 0x1FF);             // int8: -1
    defaults().setInteger("PK_MAX_SEARCH_SUGGESTION_COUNT", -1); // uint32: max
    // Has to follow the writes above, because the cache is filled when the settings object is
    // made.
    TRSettingsDAO& s = dao();
    EXPECT_EQ(s.speedFormat(), -1);
    EXPECT_EQ(s.maxSearchSuggestionCount(), UINT32_MAX);
}

TEST_F(SettingsFamiliesTest, ApiKeyMasking) {
    TRSettingsDAO& s = dao();
    // From eleven characters on, the first five and the last five are shown with dots between
    // them. Ten characters or fewer are shown whole, since the two halves would already cover the
    // key. An empty key and no key stay distinct.
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"ABCDEFGHIJK", "ABCDE...GHIJK"},
        {"ABCDEFGHIJ", "ABCDEFGHIJ"},
        {"AIzaSyA-0123456789xyz", "AIzaS...89xyz"},
        {"", ""},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [key, shown] : cases) {
        s.setGoogleSearchAPIKey(key);
        EXPECT_EQ(s.coveredGoogleSearchAPIKey(), shown);
        // An empty key reads back as a text but does not count as valid.
        EXPECT_EQ(s.hasValidGoogleSearchAPIKey(), key && !key->empty());
    }
}

TEST_F(SettingsFamiliesTest, SearchServiceNames) {
    EXPECT_EQ(TRSettingsDAO::nameOfSearchAPI(0), "Google");
    // 3 is the highest number with a name here; 4 and negative numbers give "Unknown" instead of
    // an empty result.
    EXPECT_EQ(TRSettingsDAO::nameOfSearchAPI(3), "AutoNavi");
    EXPECT_EQ(TRSettingsDAO::nameOfSearchAPI(4), "Unknown");
    EXPECT_EQ(TRSettingsDAO::nameOfSearchAPI(-1), "Unknown");
}

TEST_F(SettingsFamiliesTest, TrackColour) {
    TRSettingsDAO& s = dao();
    // A text that cannot be read as a colour gives the default track colour.
    defaults().setString("PK_GPS_TRACK_LINE_COLOR", std::string("not a colour"));
    EXPECT_EQ(s.gpsDefaultTrackLineColor(), 0x50FF7400u);
    s.setGpsDefaultTrackLineColor(KSColorMake(10, 20, 30, 100));
    // The text runs alpha, blue, green, red. Alpha is given in percent, so 100 becomes ff; then
    // follow 30 as 1e, 20 as 14 and 10 as 0a.
    EXPECT_EQ(defaults().stringForKey("PK_GPS_TRACK_LINE_COLOR"), "ff1e140a");
    captureErrors();
    s.setGpsDefaultTrackLineColor(KSColorNone);
    // The top byte is the alpha in percent, and 0xFF is 255, far above 100. This colour and
    // KSColorNone are both refused, so the colour set before remains.
    s.setGpsDefaultTrackLineColor(0xFF123456);
    EXPECT_EQ(s.gpsDefaultTrackLineColor(), KSColorMake(10, 20, 30, 100));
    EXPECT_TRUE(loggedErrorContaining("Invalid Color failed set for gps track line"));
}

TEST_F(SettingsFamiliesTest, RouteColourSlots) {
    TRSettingsDAO& s = dao();
    // The palette has six colours and starts again after them: index 6 gives the colour of 0, and
    // index 7 the colour of 1.
    const std::pair<uint64_t, KSColor> palette[] = {
        {0, 0x50153FF4}, {1, 0x50F415B8}, {5, 0x50149214}, {6, 0x50153FF4}, {7, 0x50F415B8}};
    for (const auto& [index, colour] : palette)
        EXPECT_EQ(s.directionRouteColorOfIndex(index), colour) << index;

    // A colour set for the eighth route lands in slot 1, where it is read.
    KSColor red = KSColorMake(255, 0, 0, 80);
    s.setDirectionRouteColorOfIndex(red, 7);
    EXPECT_EQ(s.directionRouteColorOfIndex(1), red);
    EXPECT_EQ(s.directionRouteColorOfIndex(7), red);
    // 7 modulo 6 is 1, so the key of slot 1 is written and no key of its own appears for route 7.
    EXPECT_TRUE(defaults().objectForKey("PK_DIRECTION_ROUTE_DEFAULT_COLOR1"));
    EXPECT_FALSE(defaults().objectForKey("PK_DIRECTION_ROUTE_DEFAULT_COLOR7"));

    // No colour clears the slot back to the palette.
    s.setDirectionRouteColorOfIndex(KSColorNone, 1);
    EXPECT_EQ(s.directionRouteColorOfIndex(1), 0x50F415B8u);
}

TEST_F(SettingsFamiliesTest, ColourObjects) {
    TRSettingsDAO& s = dao();
    platform::Color colour = platform::Color::colorWithRGBA(0.25, 0.5, 0.75, 0.3);
    s.setMarkupHandDrawLineColor(colour);
    EXPECT_EQ(s.markupHandDrawLineColor(), colour);
    // Setting no colour removes the key. The first start had stored white here, and the getter
    // does not bring that default back.
    s.setMarkupLineStrokeColor(std::nullopt);
    EXPECT_FALSE(defaults().objectForKey("PK_MARKUP_LINE_STROKE_COLOR"));
    EXPECT_EQ(s.markupLineStrokeColor(), std::nullopt);

    // A colour that cannot be archived removes the key and is logged.
    captureErrors();
    // NAN stands for a component that the archiver cannot encode.
    s.setMarkupTextColor(platform::Color::colorWithRGBA(NAN, 0, 0, 1));
    EXPECT_FALSE(defaults().objectForKey("PK_MARKUP_TEXT_COLOR"));
    EXPECT_TRUE(loggedErrorContaining("Can not archive color"));

    // Data of another class or no archive at all reads as nil.
    auto peer = platform::KeyedArchiver::archivedDataWithPeerID("iPad");
    ASSERT_TRUE(peer);
    defaults().setData("PK_MARKUP_TEXT_COLOR", *peer);
    EXPECT_EQ(s.markupTextColor(), std::nullopt);
    defaults().setData("PK_MARKUP_TEXT_COLOR", platform::Bytes{'{', '}'});
    EXPECT_EQ(s.markupTextColor(), std::nullopt);
    // A colour for an empty key name is dropped without writing anything.
    s.setColorForKey(colour, "");
    EXPECT_FALSE(defaults().objectForKey(""));
}

TEST_F(SettingsFamiliesTest, PeerIdentifierIsArchivedAndWrittenAtOnce) {
    TRSettingsDAO& s = dao();
    s.setReusableLocalPeerID(std::string("Field tablet"));
    // Written to disk by the setter itself.
    defaults().reload();
    EXPECT_EQ(s.reusableLocalPeerID(), "Field tablet");
    auto colour = platform::KeyedArchiver::archivedDataWithColor(platform::Color::whiteColor());
    // An archive holding a colour instead of a peer identifier must read as no identifier.
    defaults().setData("PK_REUSE_LOCAL_PEER_ID_ARCHIVED", *colour);
    EXPECT_EQ(s.reusableLocalPeerID(), std::nullopt);
    s.setReusableLocalPeerID(std::nullopt);
    defaults().reload();
    EXPECT_FALSE(defaults().objectForKey("PK_REUSE_LOCAL_PEER_ID_ARCHIVED"));
}

TEST_F(SettingsFamiliesTest, MailAddressesOnlyWhenAllTexts) {
    TRSettingsDAO& s = dao();
    s.setMailShareAddresses(std::vector<std::string>{"a@example.org", "b@example.org"});
    EXPECT_EQ(s.mailShareAddresses(), (std::vector<std::string>{"a@example.org", "b@example.org"}));
    // A single entry that is not a text makes the whole list unreadable; the valid address beside
    // it is not returned alone.
    defaults().setArray("PK_MAIL_SHARE_ADDRESSES", Array{Value("a@example.org"), Value(3)});
    EXPECT_EQ(s.mailShareAddresses(), std::nullopt);
}

TEST_F(SettingsFamiliesTest, BulkEditRecords) {
    TRSettingsDAO& s = dao();
    // The arguments are title, feature class, filter expression, property name and value.
    TRBulkEditPropertySetting titled("Weekly", 10005, "Type == 2", "Owner", "Parks");
    TRBulkEditPropertySetting untitled =
        TRBulkEditPropertySetting::noTitleSettingWithSetting(titled);
    EXPECT_EQ(untitled.title(), std::nullopt);
    EXPECT_EQ(untitled.targetFeatureClassID(), 10005u);
    EXPECT_EQ(untitled.filterExpression(), "Type == 2");
    EXPECT_EQ(untitled.propertyName(), "Owner");
    EXPECT_EQ(untitled.propertyFormatedValue(), "Parks");
    // A missing title is left out of the dictionary altogether, so that reading it back gives no
    // title rather than an empty one.
    EXPECT_FALSE(untitled.settingDictionary().count("Title"));
    EXPECT_EQ(titled.settingDictionary().at("Title").string(), "Weekly");

    // A current edit without property name reads back "".
    s.setBulkEditPropertySetting(
        TRBulkEditPropertySetting(std::nullopt, 3, "x", std::nullopt, "1"));
    EXPECT_EQ(s.bulkEditPropertySetting().propertyName(), "");

    // Histories: kept by the current edit, removal out of range changes nothing.
    EXPECT_EQ(s.bulkEditPropertySettingHistories(), std::nullopt);
    for (const char* title : {"one", "two", "three"})
        s.addBulkEditPropertySettingToHistories(TRBulkEditPropertySetting(title, 1, "", "p", "v"));
    // Stores a new current edit while three histories exist; the size check further down fails if
    // this write drops them.
    s.setBulkEditPropertySetting(untitled);
    captureErrors();
    // With three entries the valid indexes are 0 to 2, so 3 is the first one outside. The log
    // carries the condition that failed.
    s.removeBulkEditPropertySettingFromHistoriesAtIndex(3);
    EXPECT_TRUE(loggedErrorContaining("index < settingHistories.count"));
    auto histories = s.bulkEditPropertySettingHistories();
    ASSERT_TRUE(histories);
    ASSERT_EQ(histories->size(), 3u);
    // Removes the middle entry, so the check can tell that its neighbours keep their order.
    s.removeBulkEditPropertySettingFromHistoriesAtIndex(1);
    histories = s.bulkEditPropertySettingHistories();
    ASSERT_EQ(histories->size(), 2u);
    EXPECT_EQ((*histories)[0].title(), "one");
    EXPECT_EQ((*histories)[1].title(), "three");
    // Removing a history must leave the current edit as it was.
    EXPECT_EQ(s.bulkEditPropertySetting().propertyName(), "Owner");
}

TEST_F(SettingsFamiliesTest, BulkEditRecordFromDictionaryOfWrongKinds) {
    // The fields are judged one by one. A number as title and an array as property name count as
    // missing, the text "12" is not converted and gives feature class 0, and the valid filter is
    // still taken.
    const Dictionary wrong{{"Title", Value(5)},
                           {"TargetFeatureClassID", Value("12")},
                           {"PropertyName", Value(Array{})},
                           {"FilterExpression", Value("a")}};
    TRBulkEditPropertySetting s = TRBulkEditPropertySetting::initFromSettingDictionary(wrong);
    EXPECT_EQ(s, TRBulkEditPropertySetting(std::nullopt, 0, "a", std::nullopt, std::nullopt));
    // No dictionary at all gives the same record as the default constructor.
    EXPECT_EQ(TRBulkEditPropertySetting::initFromSettingDictionary(std::nullopt),
              TRBulkEditPropertySetting());
}

TEST_F(SettingsFamiliesTest, ReferenceFileInsideDocumentsSurvivesAMovedContainer) {
    TRSettingsDAO& s = dao();
    std::string file = platform::paths::join(platform::paths::documents(), "cad/base.dxf");
    s.setExportCADReferenceFileURL(file);
    // The part of the path up to Documents is replaced by a placeholder, so the stored text does
    // not depend on where the container lies.
    EXPECT_EQ(defaults().stringForKey("PK_EXPORT_CAD_REFERENCE_FILE"), "${DOCUMENTS}/cad/base.dxf");

    // A new container path: the same file below the new Documents.
    std::string newHome = testHome() + "/moved";
    std::filesystem::create_directories(newHome);
    // Taken before TERVIO_HOME changes, so that the old value can be put back at the end.
    std::string oldHome = testHome();
    setenv("TERVIO_HOME", newHome.c_str(), 1);
    // Written again after the switch, so the read below does not depend on whether the settings
    // moved along with the home folder.
    defaults().setString("PK_EXPORT_CAD_REFERENCE_FILE", std::string("${DOCUMENTS}/cad/base.dxf"));
    EXPECT_EQ(s.exportCADReferenceFileURL(),
              platform::paths::join(platform::paths::documents(), "cad/base.dxf"));
    // The variable belongs to the whole process, so later tests would otherwise run in the moved
    // home.
    setenv("TERVIO_HOME", oldHome.c_str(), 1);
}

TEST_F(SettingsFamiliesTest, ReferenceFileTexts) {
    TRSettingsDAO& s = dao();
    std::string documents = platform::paths::documents();
    // Outside Documents: stored as it is, yet not read back.
    s.setExportCADReferenceFileURL(std::string("/srv/base.dxf"));
    EXPECT_EQ(defaults().stringForKey("PK_EXPORT_CAD_REFERENCE_FILE"), "/srv/base.dxf");
    EXPECT_EQ(s.exportCADReferenceFileURL(), std::nullopt);
    // A sibling folder whose name starts like Documents is not inside it.
    s.setExportCADReferenceFileURL(documents + "X/base.dxf");
    EXPECT_EQ(defaults().stringForKey("PK_EXPORT_CAD_REFERENCE_FILE"), documents + "X/base.dxf");
    // The bare placeholder names the folder and no file in it, so it reads as no reference file,
    // just like an empty text.
    const std::pair<const char*, std::optional<std::string>> stored[] = {
        {"", std::nullopt},
        {"${DOCUMENTS}", std::nullopt},
        {"${DOCUMENTS}/a.dxf", documents + "/a.dxf"},
        {"${ICLOUD_DOCUMENTS}/a.dxf", std::nullopt}, // no cloud container known
    };
    for (const auto& [text, path] : stored) {
        defaults().setString("PK_EXPORT_CAD_REFERENCE_FILE", std::string(text));
        EXPECT_EQ(s.exportCADReferenceFileURL(), path) << text;
    }
    s.setExportCADReferenceFileURL(std::nullopt);
    EXPECT_FALSE(defaults().objectForKey("PK_EXPORT_CAD_REFERENCE_FILE"));
}

TEST_F(SettingsFamiliesTest, SystemFieldMapping) {
    TRSettingsDAO& s = dao();
    // The position in this list is the ID of the system field, and the getter returns its pairs in
    // the same order.
    const char* names[] = {"GUID",       "TITLE",      "NOTES",     "SCALE",   "ROTATION",
                           "LABEL_EXPR", "LABEL_TEXT", "LINK_FROM", "LINK_TO", "REFER_TO"};
    auto infos = s.attributeMappingInfosOfSystemFields();
    ASSERT_EQ(infos.size(), 10u);
    for (uint64_t id = 0; id < 10; ++id) {
        EXPECT_EQ(infos[id], std::make_pair(false, std::string(names[id]))) << id;
        EXPECT_EQ(TRSettingsDAO::attributeMappingDefaultNameOfSystemField(id), names[id]);
    }
    // 10 is the first ID past the end and has no default name.
    EXPECT_EQ(TRSettingsDAO::attributeMappingDefaultNameOfSystemField(10), std::nullopt);

    // "Export" YES with the name "" reads as not exported with the default name.
    s.setAttributeMappingNeedExportForSystemField(true, 2);
    s.setAttributeMappingNameForSystemField(std::string(""), 2);
    EXPECT_EQ(s.attributeMappingInfosOfSystemFields()[2],
              std::make_pair(false, std::string("NOTES")));
    // Only the name is set here. The export flag stored earlier was kept and takes effect as soon
    // as the name is not empty.
    s.setAttributeMappingNameForSystemField(std::string("MEMO"), 2);
    EXPECT_EQ(s.attributeMappingInfosOfSystemFields()[2],
              std::make_pair(true, std::string("MEMO")));
    s.setAttributeMappingNameForSystemField(std::nullopt, 4);
    auto stored = defaults().dictionaryForKey("PK_EXPORT_SYSTEM_ATTRIBUTE_TO_FIELDS");
    ASSERT_TRUE(stored);
    // No name is stored as an empty text. Field 4 is kept under "PointRotate", although its
    // default name for export is "ROTATION".
    EXPECT_EQ((*stored)["PointRotate"]["Name"], Value(""));
    // The flag must be stored as a true boolean, not as the integer 1.
    EXPECT_TRUE((*stored)["Notes"]["Export"].isBoolNumber());
}

} // namespace
} // namespace tervio::test
