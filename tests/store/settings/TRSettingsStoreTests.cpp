// The store under the settings: typed user defaults, nested keys, the
// durable settings file, rate-the-app timing, recent colours, the custom
// edit menu and the sample files.
#include <filesystem>
#include <fstream>

#include "SettingsTestSupport.h"
#include "foundation/text/KSStringEncoding.h"
#include "platform/Clock.h"
#include "store/settings/KSUserDefaultsExtension.h"

namespace tervio::test {
namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
namespace fs = std::filesystem;

class SettingsStoreTest : public SettingsTest {};

TEST_F(SettingsStoreTest, TypedValuesKeepTheirKindsThroughTheFile) {
    auto& d = defaults();
    d.setBool("b", true);
    // This is -(2^53 + 1), which a double cannot hold. If the file passed integers through
    // doubles, it would come back as -9007199254740992.
    d.setInteger("i", -9007199254740993);
    d.setDouble("d", 0.1);
    d.setFloat("f", 0.9f);
    d.setString("s", std::string("Grüße"));
    d.setDate("t", 1700000000.5);
    // A zero byte would end a C string and 255 never occurs in UTF-8, so these bytes survive only
    // if data is not written as plain text.
    d.setData("x", platform::Bytes{0, 1, 255});
    d.setArray("a", Array{Value("ccff7400"), Value(int64_t(3))});
    d.setDictionary("o", Dictionary{{"k", Value(true)}});
    // Writing and then reloading makes the reads below answer from the file and not from the
    // values just set in memory.
    ASSERT_TRUE(d.synchronize());
    d.reload();
    // A true must stay a boolean in the file and not come back as the number 1.
    EXPECT_TRUE(d.objectForKey("b")->isBoolNumber());
    EXPECT_EQ(d.integerForKey("i"), -9007199254740993);
    EXPECT_EQ(d.doubleForKey("d"), 0.1);
    EXPECT_EQ(d.floatForKey("f"), 0.9f);
    EXPECT_EQ(d.stringForKey("s"), "Grüße");
    EXPECT_EQ(d.dateForKey("t"), 1700000000.5);
    EXPECT_EQ(d.dataForKey("x"), (platform::Bytes{0, 1, 255}));
    EXPECT_EQ(d.arrayForKey("a")->size(), 2u);
    EXPECT_TRUE((*d.dictionaryForKey("o"))["k"].boolValue());
    // A nil write removes the key; zero values for missing or wrong kinds.
    d.setString("s", std::nullopt);
    d.setDate("t", std::nullopt);
    EXPECT_FALSE(d.objectForKey("s"));
    EXPECT_FALSE(d.objectForKey("t"));
    // Key "d" holds the double 0.1. A plain number is not taken for a date, so the answer is nil.
    EXPECT_EQ(d.dateForKey("d"), std::nullopt);
    EXPECT_EQ(d.floatForKey("missing"), 0.0f);
    d.setDouble("huge", 1e300);
    // 1e300 is beyond the largest float, about 3.4e38, and narrows to infinity instead of being
    // clamped.
    EXPECT_EQ(d.floatForKey("huge"), INFINITY);
}

// The file is replaced whole: python3 reads exactly what was written, and
// no temporary sibling is left behind.
TEST_F(SettingsStoreTest, SettingsFileIsWrittenWholeThroughATemporarySibling) {
    // The quotes must be escaped in the JSON text and the ü must survive as UTF-8; either one
    // going wrong changes what python3 prints.
    dao().setGoogleSearchAPIKey(std::string("key \"quoted\" ü"));
    dao().setMapType(3);
    ASSERT_TRUE(dao().synchronize());
    std::string path = defaults().filePath();
    // The path goes in as a JSON string, whose quoting also makes it a valid Python literal.
    std::string out = runPython("import json\nd=json.load(open(" + Value(path).toJSON() +
                                "))\nprint(d['PK_GEO_SEARCH_GOOGLE_API_KEY'], d['PK_MAPTYPE'], "
                                "d['PK_SETTING_VERSION'])\n");
    // The test never sets the version, so 2855 shows that the settings bring their own version
    // number into the file.
    EXPECT_EQ(out, "key \"quoted\" ü 3 2855\n");
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(entry.path().filename(), fs::path(path).filename());

    // The file is replaced by a rename, never rewritten in place: a second
    // name of the old file still holds the old settings whole.
    std::string oldLink = testHome() + "/old-settings.json";
    // A hard link is a second name for the same file data. Rewriting in place would change what
    // the link shows, while a rename gives the path new data and leaves the link on the old.
    fs::create_hard_link(path, oldLink);
    std::string oldText = readFile(oldLink);
    dao().setMapType(5);
    ASSERT_TRUE(dao().synchronize());
    EXPECT_EQ(readFile(oldLink), oldText);
    EXPECT_NE(readFile(path).find("\"PK_MAPTYPE\": 5"), std::string::npos);

    // A file that cannot be replaced (its folder is read-only) keeps the old
    // settings intact and the write answers false.
    if (geteuid() != 0) {
        // Taking write permission from the folder stops both the creation of the temporary sibling
        // and the rename. Root is not bound by permission bits, so the step is left out for it.
        fs::permissions(fs::path(path).parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        dao().setMapType(4);
        EXPECT_FALSE(dao().synchronize());
        fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all);
        EXPECT_NE(readFile(path).find("\"PK_MAPTYPE\": 3"), std::string::npos);
    }
}

// A settings file of another writer that was cut off (or is not JSON) reads
// as empty settings instead of failing; the ladder then fills the defaults.
TEST_F(SettingsStoreTest, UnreadableSettingsFileStartsFresh) {
    std::string path = defaults().filePath();
    fs::create_directories(fs::path(path).parent_path());
    // The text stops in the middle of the version number. The file is put in place before this
    // test first calls dao(), so the settings come up over the broken content.
    std::ofstream(path) << "{\"PK_SETTING_VERSION\": 28";
    defaults().reload();
    EXPECT_EQ(dao().version(), 2855);
}

TEST_F(SettingsStoreTest, NestedKeys) {
    auto& d = defaults();
    using namespace KSUserDefaults;
    // A parent that holds no dictionary becomes one.
    d.setString("P", std::string("text"));
    // "P" held the string "text". The write replaces it with a dictionary that has the single key
    // "a".
    setObjectForKeyOfParentKey(d, Value(int64_t(1)), "a", "P");
    EXPECT_EQ((*d.dictionaryForKey("P")).size(), 1u);
    EXPECT_EQ(objectForKeyOfParentKey(d, "a", "P").int64Value(), 1);
    EXPECT_EQ(objectForKeyOfParentKeyDefaultObject(d, "b", "P", Value("dflt")).string(), "dflt");
    // The default is also the answer when the parent itself is missing, not just the key in it.
    EXPECT_EQ(objectForKeyOfParentKeyDefaultObject(d, "a", "Missing", Value(7)).int64Value(), 7);
    d.setDictionary("P", Dictionary{{"flag", Value(int64_t(0))}, {"text", Value("YES")}});
    // A stored 0 wins over the default of true: the default stands in only for a missing value.
    EXPECT_FALSE(boolForKeyOfParentKeyDefaultValue(d, "flag", "P", true));
    EXPECT_TRUE(boolForKeyOfParentKeyDefaultValue(d, "text", "P", true));
    // Writing a null value removes the key from the parent instead of storing a null in it.
    setObjectForKeyOfParentKey(d, Value(), "flag", "P");
    EXPECT_FALSE(d.dictionaryForKey("P")->count("flag"));

    // Two levels; a middle value that is no dictionary reads nil and is
    // replaced by one on writing.
    setObjectForKeyOfParentKeyGrandParentKey(d, Value("v"), "k", "mid", "G");
    EXPECT_EQ(objectForKeyOfParentKeyGrandParentKey(d, "k", "mid", "G").string(), "v");
    // Puts a number where the dictionary "mid" was. The two-level read then answers null, and the
    // next two-level write puts a dictionary back.
    setObjectForKeyOfParentKey(d, Value(3), "mid", "G");
    EXPECT_TRUE(objectForKeyOfParentKeyGrandParentKey(d, "k", "mid", "G").isNull());
    setObjectForKeyOfParentKeyGrandParentKey(d, Value("w"), "k", "mid", "G");
    EXPECT_EQ(objectForKeyOfParentKeyGrandParentKey(d, "k", "mid", "G").string(), "w");

    // Arrays.
    addObjectToParentKey(d, Value("x"), "A");
    addObjectToParentKey(d, Value("y"), "A");
    replaceObjectAtIndexOfParentKeyWithObject(d, 1, "A", Value("z"));
    // Capturing starts just before the two calls that are meant to fail, whose errors are counted
    // below.
    captureErrors();
    // The array holds x and z, so index 2 is the first one past the end and index 5 lies further
    // out. Both calls log an error and leave the array as it was.
    removeObjectAtIndexOfParentKey(d, 2, "A");
    replaceObjectAtIndexOfParentKeyWithObject(d, 5, "A", Value("q"));
    EXPECT_EQ(*d.arrayForKey("A"), (Array{Value("x"), Value("z")}));
    EXPECT_EQ(errors().size(), 2u);
    EXPECT_TRUE(loggedErrorContaining("Not meet expectation! (index < datas.count)"));
    removeObjectAtIndexOfParentKey(d, 0, "A");
    EXPECT_EQ(*d.arrayForKey("A"), (Array{Value("z")}));
}

TEST_F(SettingsStoreTest, ValueKindsAndZeroValues) {
    TRSettingsDAO& s = dao();
    // Y/N flag: only "Y" reads YES.
    s.setDisableAskForUpdate(true);
    EXPECT_EQ(defaults().stringForKey("PK_DISABLE_ASK_UPDATE"), "Y");
    // Even the text "YES" reads as NO here, because the flag is compared with the one letter and
    // not parsed as a boolean.
    defaults().setString("PK_DISABLE_ASK_UPDATE", std::string("YES"));
    EXPECT_FALSE(s.disableAskForUpdate());
    // Declared widths truncate.
    defaults().setInteger("PK_PHOTO_QUALITY", 0x10002);
    EXPECT_EQ(s.photoQuality(), 2);
    // The shift binds tighter than the or, so the stored value is 2^32 + 5, of which the low 32
    // bits are 5.
    defaults().setInteger("PK_ONMAP_INFOPANEL_LAY_POSITION", int64_t(1) << 32 | 5);
    EXPECT_EQ(s.onmapInfoPanelDefaultPosition(), 5);
    // Encodings keep the platform's numbers, which ICU converts.
    s.setExportTextEncoding(KSGB18030StringEncoding);
    // The number has its top bit set in 32 bits. Passed through a signed 32-bit integer it would
    // be stored as a negative value.
    EXPECT_EQ(defaults().integerForKey("PK_EXPORT_TEXT_ENCODING"), 0x80000632);
    // Lossy conversion is off, so text the encoding cannot hold should give no bytes at all rather
    // than substitutes.
    auto bytes = KSString::dataUsingEncodingAllowLossyConversion("中文", s.exportTextEncoding(), false);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(KSString::stringWithBytesEncoding(*bytes, s.exportTextEncoding()), "中文");
    // Missing keys of each kind.
    const char* missing[] = {"PK_SCREEN_ALWAYS_ON", "PK_IMPORT_CSV_AS_TYPE", "PK_IMPORT_CRS"};
    // Makes sure the keys really are absent, so that the zero values below come from the getters
    // and not from something stored earlier.
    for (const char* key : missing)
        EXPECT_FALSE(defaults().objectForKey(key)) << key;
    EXPECT_FALSE(s.screenAlwaysOn());
    EXPECT_EQ(s.importCSVAsType(), 0);
    EXPECT_EQ(s.crsForImport(), std::nullopt);
    // The zoom-button flag is stored inverted.
    s.setShowZoomButtonOnMap(false);
    EXPECT_TRUE(defaults().boolForKey("PK_MAP_HIDE_ZOOM_BUTTON"));
    EXPECT_FALSE(s.showZoomButtonOnMap());
    // The icon scales are stored as doubles.
    s.setMaxIconScale(2.5f);
    // 2.5 is the same number as a float and as a double, so the test looks at the number's kind
    // and not at its value.
    EXPECT_EQ(defaults().objectForKey("PK_MAX_ICON_SCALE")->numberKind(),
              platform::NumberKind::Double);
}

TEST_F(SettingsStoreTest, RateTheAppTiming) {
    TRSettingsDAO& s = dao();
    // Values up to 1 are not due although they lie far in the past as timestamps; 2 is the first
    // here that counts as a real time. The last case is an hour ahead and so not due yet.
    const std::pair<double, bool> cases[] = {
        {-1.0, false}, {0.0, false}, {1.0, false}, {2.0, true},
        {platform::wallSeconds() + 3600, false}};
    for (const auto& [stored, due] : cases) {
        s.setNextAlertTimestampForRateTheApp(stored);
        EXPECT_EQ(s.shouldShowAlertForRateTheAppNow(), due) << stored;
    }
    s.setNextAlertTimestampForNever();
    EXPECT_TRUE(s.neverAlertForRateTheApp());
    s.setNextAlertTimestampForDone();
    // Done stores 0, which is not due and also ends the never state set just before.
    EXPECT_EQ(s.nextAlertTimestampForRateTheApp(), 0.0);
    EXPECT_FALSE(s.neverAlertForRateTheApp());
    s.setNextAlertTimestampForDaysLater(3);
    // Three days are 259200 seconds. The clock is read once by the setter and once here, so a
    // minute of difference is allowed.
    EXPECT_NEAR(s.nextAlertTimestampForRateTheApp(), platform::wallSeconds() + 3 * 86400.0, 60);
}

TEST_F(SettingsStoreTest, RecentColours) {
    TRSettingsDAO& s = dao();
    // Before the first colour there is no list at all, which is not the same as an empty one.
    EXPECT_EQ(s.recentInputColors(), std::nullopt);
    EXPECT_EQ(s.recentInputColorAtIndex(0), KSColorNone);
    // The "none" colour is ignored, so it can serve as the answer for an index that has no colour.
    s.addRecentInputColor(KSColorNone);
    EXPECT_EQ(s.recentInputColorCount(), 0u);
    // Eleven colours go into a list that keeps ten. New ones go to the front, so colour 10 is at
    // index 0, colour 1 is at index 9 and colour 0 has dropped out.
    for (uint8_t i = 0; i < 11; ++i)
        s.addRecentInputColor(KSColorMake(i, 0, 0, 100));
    ASSERT_EQ(s.recentInputColorCount(), 10u);
    EXPECT_EQ(s.recentInputColorAtIndex(0), KSColorMake(10, 0, 0, 100));
    EXPECT_EQ(s.recentInputColorAtIndex(9), KSColorMake(1, 0, 0, 100));
    // Already in the list: nothing changes, even when it is not first.
    Array before = *s.recentInputColors();
    // Colour 5 sits at index 5 and is not moved to the front.
    s.addRecentInputColor(KSColorMake(5, 0, 0, 100));
    EXPECT_EQ(*s.recentInputColors(), before);
    // Index 10 is one past the last entry and answers "none" instead of failing.
    EXPECT_EQ(s.recentInputColorAtIndex(10), KSColorNone);
}

TEST_F(SettingsStoreTest, CustomEditMenuSlots) {
    TRSettingsDAO& s = dao();
    // No list is stored yet. Setting one slot creates all six, with 0 in those that are empty.
    EXPECT_TRUE(s.setCustomEditMenuItemAtIndexWithItemID(3, 5));
    auto ids = defaults().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS");
    ASSERT_TRUE(ids);
    std::vector<uint64_t> got;
    for (const auto& v : *ids)
        got.push_back(v.uint64Value());
    EXPECT_EQ(got, (std::vector<uint64_t>{0, 0, 0, 5, 0, 0}));
    // The slots run from 0 to 5, so 6 is refused.
    EXPECT_FALSE(s.setCustomEditMenuItemAtIndexWithItemID(6, 5));
    // An item may be in more than one slot: 5 is now in slots 0 and 3.
    EXPECT_TRUE(s.setCustomEditMenuItemAtIndexWithItemID(0, 5));
    // The list does hold zeros, but 0 marks an empty slot and is no item to take out. Id 9 is
    // refused because it is in no slot.
    EXPECT_FALSE(s.resetCustomEditMenuItemWithItemID(0));
    EXPECT_FALSE(s.resetCustomEditMenuItemWithItemID(9));
    // Takes the item out of both of its slots in one call, as the loop below confirms.
    EXPECT_TRUE(s.resetCustomEditMenuItemWithItemID(5));
    ids = defaults().arrayForKey("PK_CUSTOM_EDIT_MENU_ITEMIDS");
    for (const auto& v : *ids)
        EXPECT_EQ(v.uint64Value(), 0u);
}

TEST_F(SettingsStoreTest, CurrentSettingXMLFlagIsKeptInMemoryOnly) {
    TRSettingsDAO& s = dao();
    bool imported = true;
    // The flag is handed over as a pointer, so null can stand for "not set" beside true and false.
    EXPECT_EQ(s.currentSettingXMLIsImportedByUser(), nullptr);
    s.setCurrentSettingXMLIsImportedByUser(&imported);
    // The getter answers the very pointer it was given and not a copy of the bool, so the caller's
    // variable must live as long as the flag is in use.
    EXPECT_EQ(s.currentSettingXMLIsImportedByUser(), &imported);
}

// ---- Sample files ----

std::set<std::string> entriesOf(const std::string& folder) {
    // A directory is walked in no set order, and the set makes the comparison independent of it.
    // Hidden files and folders are included, so an equality check also finds entries that should
    // not be there.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The names the copies get in the documents folder. They differ from those in the bundle, where
// the track, for one, is called Sample.gpx.
const std::set<std::string> kSampleNames = {"Sample Track.gpx", "Sample Places.kml",
                                            "Sample Places with Photos.kmz",
                                            "Sample Offline Map.mbtiles"};

TEST_F(SettingsStoreTest, SampleFilesGoIntoADocumentsFolderWithoutUserFiles) {
    std::string documents = platform::paths::documents();
    // Neither the "log" folder nor a hidden file counts as the user's, so the samples are still
    // added and both entries stay.
    fs::create_directories(documents + "/log");
    std::ofstream(documents + "/.hidden") << "x";
    // Called for its effect only: bringing up the settings copies the samples.
    dao();
    std::set<std::string> expected = kSampleNames;
    expected.insert({"log", ".hidden"});
    EXPECT_EQ(entriesOf(documents), expected);

    // The copies are real files of their kinds.
    std::string check = runPython(
        "import zipfile,sqlite3,json,xml.dom.minidom\nd=" + Value(documents).toJSON() + "\n"
        "print(zipfile.ZipFile(d+'/Sample Places with Photos.kmz').namelist())\n"
        "c=sqlite3.connect(d+'/Sample Offline Map.mbtiles')\n"
        "print(c.execute('select count(*) from tiles').fetchone()[0])\n"
        "print(xml.dom.minidom.parse(d+'/Sample Track.gpx').documentElement.tagName)\n");
    // The three lines are the archive's file list, the number of map tiles and the root element of
    // the track, so an empty or misnamed copy would fail here.
    EXPECT_EQ(check, "['doc.kml']\n1\ngpx\n");
}

TEST_F(SettingsStoreTest, NoSampleFilesBesideAUserFile) {
    std::string documents = platform::paths::documents();
    std::ofstream(documents + "/notes.txt") << "mine";
    dao();
    // One file of the user's is enough to keep out every sample.
    EXPECT_EQ(entriesOf(documents), std::set<std::string>{"notes.txt"});
    // A folder of the user's counts as well.
    fs::remove(documents + "/notes.txt");
    fs::create_directories(documents + "/Trips");
    // The settings are already up, so the check has to be run again by hand against the new
    // content of the folder.
    dao().addSampleFileIfNecessary();
    EXPECT_EQ(entriesOf(documents), std::set<std::string>{"Trips"});
}

TEST_F(SettingsStoreTest, MissingSampleIsLoggedAndTheOthersAreCopied) {
    // A bundle of our own with only the GPX sample and the string table.
    std::string bundle = testHome() + "/bundle";
    fs::create_directories(bundle + "/Samples");
    fs::copy(platform::paths::bundle() + "/Info.json", bundle + "/Info.json");
    fs::create_directories(bundle + "/en.lproj");
    fs::copy(platform::paths::bundle() + "/en.lproj/Localizable.json",
             bundle + "/en.lproj/Localizable.json");
    fs::copy(platform::paths::bundle() + "/Samples/Sample.gpx", bundle + "/Samples/Sample.gpx");
    const char* oldBundle = std::getenv("TERVIO_BUNDLE");
    // The value is copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = oldBundle ? oldBundle : "";
    // Set before this test first calls dao(), since bringing up the settings already copies
    // samples from the bundle.
    setenv("TERVIO_BUNDLE", bundle.c_str(), 1);
    captureErrors();
    dao().addSampleFileIfNecessary();
    // Puts the environment back as it was, unset if it had not been set, because it is shared by
    // the whole test process.
    if (oldBundle)
        setenv("TERVIO_BUNDLE", saved.c_str(), 1);
    else
        unsetenv("TERVIO_BUNDLE");
    // The samples that are missing do not stop the one that is there from being copied.
    EXPECT_EQ(entriesOf(platform::paths::documents()), std::set<std::string>{"Sample Track.gpx"});
    EXPECT_TRUE(loggedErrorContaining("Can not copy sample file for kml, error:"));
    EXPECT_TRUE(loggedErrorContaining("Can not copy sample file for offline map, error:"));
}

} // namespace
} // namespace tervio::test
