/*
 * Round-trips a small sheet through the CSV importer and exporter and lets outside readers judge
 * the result. The export tests first import the sheet with GUID sync, export the category that
 * import made, then read the file back with python's csv module, with GDAL's ogrinfo or with the
 * importer itself. Two further cases stop an export through its quit flag and watch its progress
 * callback. The last two tests export nothing: they run the importer's update mode on the items of
 * the same sheet.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CSVTestSupport.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserPlacemark.h"
#include "model/item/TRUserNonMapItems.h"
#include "model/shape/TRUserShapes.h"

namespace tervio::test {
namespace {

// A sheet with what a round trip must keep: a title with comma, quote and
// line break, a line and a polygon, tags, typed values (one missing),
// notes and a link.
const char* kCSVExportSheet =
    "GUID,NAME,DESCRIPTION,NOTES,TAG,Depth:NUMBER,Kind,GEOMETRY,WHEN,LINK_TO\n"
    "G-P,\"Well, \"\"north\"\"\nside\",sub,a note,\"t1,\"\"t,2\"\"\",12.5,[N/A],POINT Z (13.4 "
    "52.5 34),2020-05-01T10:00:00Z,G-L\n"
    "G-L,Line,,,,[N/A],road,\"LINESTRING (13 52, 13.1 52.1, 13.2 52.3)\",,\n"
    "G-A,Area,,,t1,3,field,\"POLYGON ((0 0, 1 0, 1 1, 0 0))\",,\n";

class CSVExportTests : public CSVTest {
protected:
    // Returns the ID of the category the import makes, which is named after the file without its
    // extension. Sync has to be on because the rows fill both GUID and NAME, a combination the
    // import refuses without it.
    uint64_t importSheet() {
        KSError error;
        CSVImportOptions sync;
        sync.syncWithGUID = true;
        EXPECT_TRUE(importText("sheet.csv", kCSVExportSheet, &error, sync)) << error.description();
        // The query selects an ID, so the number read here is the category's ID and not a count.
        return countOf("SELECT id FROM t_item WHERE name = 'sheet' AND type = 1");
    }
    // Asks for each optional column the sheet has data for, with the place in one GEOMETRY column
    // instead of separate longitude and latitude columns. Leaving out notes, tags or custom
    // properties would make the column checks below fail.
    platform::Dictionary exportOptions() {
        platform::Dictionary options;
        options[TRExportOptionWithNotes] = platform::Value(true);
        options[TRExportOptionWithTags] = platform::Value(true);
        options[TRExportOptionWithCustomProperties] = platform::Value(true);
        // Times are written in UTC, so WHEN comes back as 2020-05-01T10:00:00Z whatever time zone
        // the test machine uses.
        options[TRExportOptionUTCTimeZone] = platform::Value(true);
        options[TRExportOptionSeparatePlaceLonAndLatColumn] = platform::Value(false);
        options[TRExportOptionCoordinateType] = platform::Value(uint8_t(0));
        options[TRExportOptionTextFileEncoding] = platform::Value(uint64_t(4));
        return options;
    }
    // Hands back the path even when the export failed, since EXPECT_TRUE records the failure and
    // goes on. The caller then fails a second time on reading the file.
    std::string exportCategory(uint64_t categoryID, const std::string& name) {
        std::string path = platform::paths::join(testHome(), name);
        KSError error;
        EXPECT_TRUE(exportCSV({item(categoryID)}, path, exportOptions(), &error))
            << error.description();
        return path;
    }
    // A failed ASSERT in here ends only this helper, not the test that calls it. Callers therefore
    // have to check for themselves that the items are gone.
    void deleteSubtree(uint64_t itemID) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d
                .deleteItemsFromRootItemsOnProgressDeletedItemIDsAddToDeletedFeatureClassIDsAddToDeletedAndShownItemIDsAddToChangedItemIDsAddToQuit(
                    {d.itemOfIDWithDetail(itemID, false, nullptr)}, {}, nullptr, nullptr, nullptr,
                    nullptr, nullptr, e);
        })) << error.description();
    }
};

// python3's csv module reads every row back: heading order, the title
// intact, "[N/A]" for the missing value, the running number.
TEST_F(CSVExportTests, PythonCSVReadsTheExportedRows) {
    std::string path = exportCategory(importSheet(), "out.csv");
    // The path goes in through standard input, so it needs no shell quoting. The newline=''
    // argument stops python from translating line ends, which keeps the break inside the quoted
    // title, and JSON carries that break back unharmed.
    auto rows = nlohmann::json::parse(
        runPython("import csv, json, sys\n"
                  "with open(sys.stdin.read(), newline='', encoding='utf-8') as f:\n"
                  "    print(json.dumps(list(csv.reader(f))))\n",
                  path));
    // One heading and three items. The check is fatal because rows 0 to 3 are indexed below.
    ASSERT_EQ(rows.size(), 4u);
    std::vector<std::string> heading = rows[0];
    // The first heading is blank and stands over the running number. Kind had no type in the sheet
    // and comes back as Kind:TEXT, while LINK_FROM and VISIBLE are written although the sheet has
    // neither.
    EXPECT_EQ(heading, (std::vector<std::string>{"", "GUID", "NAME", "DESCRIPTION", "NOTES", "TAG",
                                                 "Depth:NUMBER", "Kind:TEXT", "LINK_FROM",
                                                 "LINK_TO", "VISIBLE", "GEOMETRY", "WHEN"}));
    std::vector<std::string> place = rows[1];
    EXPECT_EQ(place[0], "1");
    EXPECT_EQ(place[1], "G-P");
    EXPECT_EQ(place[2], "Well, \"north\"\nside");
    EXPECT_EQ(place[4], "a note");
    // The TAG cell is itself a small comma-separated list: a tag with a comma is quoted inside it,
    // so this text means the two tags "t1" and "t,2".
    EXPECT_EQ(place[5], "t1,\"t,2\"");
    EXPECT_EQ(place[6], "12.5");
    EXPECT_EQ(place[7], "[N/A]");
    EXPECT_EQ(place[9], "G-L");
    // Longitude and latitude are written with six decimals, the altitude of 34 without any.
    EXPECT_EQ(place[11], "POINT Z (13.400000 52.500000 34)");
    EXPECT_EQ(place[12], "2020-05-01T10:00:00Z");
    EXPECT_EQ(rows[2][0], "2");
    // Column 8 is LINK_FROM. The sheet names the link only on G-P, in LINK_TO, and the export also
    // writes it on the row of its target.
    EXPECT_EQ(rows[2][8], "G-P");
    EXPECT_EQ(rows[3][0], "3");
}

// GDAL's CSV driver parses every GEOMETRY as WKT.
TEST_F(CSVExportTests, OGRParsesEveryGeometry) {
    std::string path = exportCategory(importSheet(), "ogr.csv");
    // GEOM_POSSIBLE_NAMES tells the driver which column to parse as geometry. KEEP_GEOM_COLUMNS=NO
    // removes that column from the attributes, which the last check below relies on.
    auto result = runCommand("ogrinfo -ro -al -oo GEOM_POSSIBLE_NAMES=GEOMETRY "
                             "-oo KEEP_GEOM_COLUMNS=NO " +
                             shellQuoted(path));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Feature Count: 3"), std::string::npos) << result.output;
    // The file says 13.400000 and ogrinfo prints 13.4, so a match means the text was parsed as a
    // point and not just echoed.
    EXPECT_NE(result.output.find("POINT Z (13.4 52.5 34)"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("LINESTRING (13 52,13.1 52.1,13.2 52.3)"), std::string::npos);
    EXPECT_NE(result.output.find("POLYGON ((0 0,1 0,1 1,0 0))"), std::string::npos);
    EXPECT_EQ(result.output.find("GEOMETRY (String)"), std::string::npos)
        << "no geometry stayed an attribute";
}

// The exported file alone must be enough to rebuild the items, so the originals are deleted before
// it is read back.
TEST_F(CSVExportTests, ReimportWithSyncKeepsTitlesGeometryTagsValuesAndLinks) {
    uint64_t category = importSheet();
    std::string path = exportCategory(category, "again.csv");
    deleteSubtree(category);
    // Were the old items still there, sync would update them, and anything the export had lost
    // would go unnoticed.
    ASSERT_EQ(countOf("SELECT count(*) FROM t_item WHERE guid = 'G-P'"), 0u);
    KSError error;
    CSVImportOptions sync;
    sync.syncWithGUID = true;
    ASSERT_TRUE(importFile(path, &error, sync)) << error.description();
    uint64_t p = dao()->itemIDOfGUID("G-P"), l = dao()->itemIDOfGUID("G-L"),
             a = dao()->itemIDOfGUID("G-A");
    ASSERT_NE(p, 0u);
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item(p));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->title(), "Well, \"north\"\nside");
    EXPECT_EQ(place->subtitle(), "sub");
    EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, 52.5);
    EXPECT_FLOAT_EQ(place->recordCoordinate().altitude, 34);
    // 1588327200 is 2020-05-01T10:00:00Z in seconds since 1970.
    EXPECT_DOUBLE_EQ(dao()->timestampOfPlaceID(p), 1588327200);
    EXPECT_EQ(dao()->noteOfItemID(p), "a note");
    EXPECT_EQ(tagsOf(p), (std::vector<std::string>{"t1", "t,2"}));
    EXPECT_EQ(valueOf(p, "Depth", TRPropertyValueTypeNumber), "12.5");
    // The cell held "[N/A]", which must come back as no value and not as that text.
    EXPECT_FALSE(valueOf(p, "Kind", TRPropertyValueTypeText));
    EXPECT_EQ(valueOf(l, "Kind", TRPropertyValueTypeText), "road");
    auto line = std::dynamic_pointer_cast<TRUserPolyline>(item(l));
    ASSERT_TRUE(line);
    EXPECT_EQ(line->coordinateList()->count(), 3u);
    EXPECT_EQ(typeOf(a), TRItemTypePolygon);
    // The file names this link twice, as LINK_TO on G-P and as LINK_FROM on G-L, yet one link must
    // be stored.
    EXPECT_EQ(
        countOf(KSFormat("SELECT count(*) FROM t_link WHERE type = 1 AND from_item_id = %llu "
                         "AND to_item_id = %llu",
                         static_cast<unsigned long long>(p), static_cast<unsigned long long>(l))),
        1u);
}

TEST_F(CSVExportTests, QuitDuringTheWalkLeavesNoFile) {
    uint64_t category = importSheet();
    std::string path = platform::paths::join(testHome(), "quit.csv");
    // The flag is raised before the call, so the export meets it as soon as it first looks.
    KSQuitFlag quit{true};
    KSError error;
    EXPECT_FALSE(exportCSV({item(category)}, path, exportOptions(), &error, &quit));
    // An absent file passes, and so does an empty one.
    EXPECT_FALSE(KSFileExistAtPath(path) && KSFileSizeAtPath(path) > 0);
    // Counts the names, hidden ones included, that contain "part". grep -c prints 0 but exits with
    // 1 when nothing matches, and "|| true" keeps that from counting as a failed command.
    auto left = runCommand("ls -a " + shellQuoted(testHome()) + " | grep -c part || true");
    EXPECT_EQ(left.output, "0\n") << "no work file left behind";
}

// A shortcut gives no row but is counted in the total: the progress still
// ends at 1, and the shortcut's origin is written once.
TEST_F(CSVExportTests, ProgressEndsAtOneWithAShortcutInTheTree) {
    uint64_t category = importSheet();
    auto shortcut = std::make_shared<TRUserShortcut>();
    // The origin lies in the same category as the shortcut, so the export meets the line both
    // directly and through the shortcut.
    shortcut->setOriginItem(item(idNamed("Line")));
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
        return d.addItemToParentOfID(shortcut, category, e);
    })) << error.description();
    std::string path = platform::paths::join(testHome(), "progress.csv");
    std::vector<float> rates;
    ASSERT_TRUE(exportCSV({item(category)}, path, exportOptions(), &error, nullptr,
                          [&](float rate) { rates.push_back(rate); }))
        << error.description();
    ASSERT_FALSE(rates.empty());
    // Only the last report is checked. A total that counts the shortcut while the progress leaves
    // it out would end below 1.
    EXPECT_FLOAT_EQ(rates.back(), 1.0f);
    auto rows = runPython("import csv, sys\n"
                          "with open(sys.stdin.read(), newline='', encoding='utf-8') as f:\n"
                          "    print(len(list(csv.reader(f))))\n",
                          path);
    // The heading and three items. A row for the shortcut, or a second one for its origin, would
    // make it 5.
    EXPECT_EQ(rows, "4\n");
}

// With asType 2 the rows change stored items instead of making new ones. The UPDATEKEY:NAME column
// picks the item by its name, and the other columns are written to it.
TEST_F(CSVExportTests, UpdateFileChangesOnlyMatchedItems) {
    importSheet();
    KSError error;
    CSVImportOptions update;
    update.asType = 2;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importText("update.csv",
                           "UPDATEKEY:NAME,DESCRIPTION,Depth:NUMBER\n"
                           "Line,updated,7\n"
                           "Nobody,never,1\n",
                           &error, update, &results))
        << error.description();
    uint64_t l = dao()->itemIDOfGUID("G-L"), a = dao()->itemIDOfGUID("G-A");
    EXPECT_EQ(item(l)->subtitle(), "updated");
    // The sheet gave Line no Depth ("[N/A]"), so the update adds a value here and does not merely
    // replace one.
    EXPECT_EQ(valueOf(l, "Depth", TRPropertyValueTypeNumber), "7");
    // No row names Area, so it keeps its blank description and its Depth of 3.
    EXPECT_EQ(item(a)->subtitle(), "");
    EXPECT_EQ(valueOf(a, "Depth", TRPropertyValueTypeNumber), "3");
    // "Nobody" matches no item: its row is passed over without an error and without making an
    // item.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE description = 'never'"), 0u);
    EXPECT_EQ(*KSDictionary::updatedItemIDs(results), platform::IndexSet{l});
}

// A file without a usable key changes nothing and fails.
TEST_F(CSVExportTests, UpdateWithoutAKeyColumnFails) {
    importSheet();
    CSVImportOptions update;
    update.asType = 2;
    // Each content would reach the item Line if its key were accepted, by its name or by its Kind
    // "road". A description of "changed" in the store therefore shows that a refused file was
    // applied after all.
    struct Case {
        const char* name;
        const char* content;
    } cases[] = {
        {"no UPDATEKEY", "NAME,DESCRIPTION\nLine,changed\n"},
        {"blank key name", "UPDATEKEY: ,DESCRIPTION\nLine,changed\n"},
        {"key repeats an earlier column", "Kind,UPDATEKEY:Kind,DESCRIPTION\nroad,road,changed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(importText("badupdate.csv", c.content, &error, update));
        EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE description = 'changed'"), 0u);
    }
}

} // namespace
} // namespace tervio::test
