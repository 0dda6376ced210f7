/*
 * Feeds small CSV texts to the importer and checks what reaches the store: item types,
 * coordinates, times, typed properties, tags, links, IDs and data tables. Each test writes its
 * text through importText, then reads the result through the data access object, SQL counts or
 * python's sqlite3. One table of refused files covers the error codes and the line numbers they
 * name. Some tests import several files into one store, so their later checks build on what the
 * earlier imports left.
 */
#include <gtest/gtest.h>

#include "CSVTestSupport.h"
#include "model/item/TRItemRegistry.h"
#include "model/item/TRUserDataTableItem.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"

namespace tervio::test {
namespace {

// Ends each line with a line feed, the last one too. Quoting is left to the caller: a cell with a
// comma or a quote has to arrive already escaped.
std::string csvLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

using CSVImportTests = CSVTest;

// Files the import refuses, each with the code and line it names; a refused
// file leaves nothing in the store.
TEST_F(CSVImportTests, RefusedFilesNameCodeAndLineAndStoreNothing) {
    std::string many = "NAME,LATITUDE,LONGITUDE\n";
    for (int i = 0; i < 999; ++i)
        many += KSFormat("p%d,%d.5,13.4\n", i, i % 80);
    many += "bad,abc,13.4\n";
    struct Case {
        const char* name;
        std::string content;
        // The code tells the coordinates apart: 5 and 6 are a blank and an unreadable latitude, 7
        // and 8 the same for the longitude. Code 9 means that no row made an item.
        int64_t code;
        int64_t line; // 0: the reason alone
    } cases[] = {
        {"GUID and NAME without sync", csvLines({"GUID,NAME", "g1,A"}), 1, 0},
        {"blank latitude", csvLines({"NAME,LATITUDE,LONGITUDE", "A,,13.4"}), 5, 2},
        {"blank longitude", csvLines({"NAME,LATITUDE,LONGITUDE", "A,52.5,", "B,1,"}), 7, 2},
        {"unreadable latitude", csvLines({"NAME,LATITUDE,LONGITUDE", "A,abc,13.4"}), 6, 2},
        {"latitude beyond 90 with markers",
         csvLines({"NAME,LATITUDE,LONGITUDE", "A,1,2", "B,95N,10"}), 6, 3},
        {"unreadable longitude", csvLines({"NAME,LATITUDE,LONGITUDE", "A,1,x", "B,1,2"}), 8, 2},
        {"open point", csvLines({"NAME,GEOMETRY", "A,POINT (1 2)", "B,\"POINT (1\""}), 3, 3},
        {"999 good rows, then a bad one", many, 6, 1001},
        // Files of which no row makes an item: an empty folder is no success.
        {"headings only", csvLines({"NAME,LATITUDE,LONGITUDE"}), 9, 0},
        {"no known heading, no number columns",
         csvLines({"title,lat_deg,lon_deg", "A,52.5,13.4", "B,48.1,11.6"}), 9, 0},
        {"older format, every row skipped", csvLines({"# only comments", "x,y,,,Words"}), 9, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(importText("refused.csv", c.content, &error));
        EXPECT_EQ(error.domain(), TRErrorDomainCSVImport);
        EXPECT_EQ(error.code(), c.code);
        std::string reason = error.localizedFailureReason().value_or("");
        std::string lineText = KSFormat("Line %ld", static_cast<long>(c.line));
        if (c.line == 0)
            EXPECT_EQ(reason.find("Line"), std::string::npos) << reason;
        else
            EXPECT_EQ(reason.rfind(lineText + ", ", 0), 0u) << reason;
        // The cases share one store, so an item or folder left by one of them would also fail
        // those after it.
        EXPECT_EQ(userItemCount(), 0u);
    }
}

TEST_F(CSVImportTests, GeometryMakesPlacemarksLinesPolygonsTracksAndDataItems) {
    KSError error;
    // The GUID column is there but blank in all rows, so the file passes without sync, unlike the
    // refused "g1,A" above. T has altitudes and three times for its three points, L has neither,
    // and D has no geometry at all.
    ASSERT_TRUE(importText(
        "shapes.csv",
        csvLines({"GUID,NAME,GEOMETRY,WHEN", ",P,POINT (10 20),2020-05-01T10:00:00Z",
                  ",T,\"LINESTRING Z (13 52 30, 13.1 52.1 31, 13.2 52.2 32)\","
                  "\"2020-05-01T10:00:00Z,2020-05-01T10:00:01.845Z,2020-05-01T10:00:02Z\"",
                  ",L,\"LINESTRING (1 2, 3 4)\",", ",G,\"POLYGON ((0 0, 1 0, 1 1, 0 0))\",",
                  ",D,,"}),
        &error))
        << error.description();
    EXPECT_EQ(typeOf(idNamed("P")), TRItemTypePlacemark);
    EXPECT_EQ(typeOf(idNamed("L")), TRItemTypePolyline);
    EXPECT_EQ(typeOf(idNamed("G")), TRItemTypePolygon);
    EXPECT_EQ(typeOf(idNamed("D")), TRItemTypeDataItem);
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item(idNamed("P")));
    ASSERT_TRUE(place);
    // WKT puts the longitude first: POINT (10 20) is latitude 20 and longitude 10.
    EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, 20);
    EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.longitude, 10);
    EXPECT_DOUBLE_EQ(dao()->timestampOfPlaceID(place->itemID()), 1588327200);

    auto track = std::dynamic_pointer_cast<TRUserTrackPath>(item(idNamed("T")));
    ASSERT_TRUE(track) << "a line with altitudes and a time per point is a track";
    auto list = track->coordinateList();
    ASSERT_EQ(list->count(), 3u);
    // The list may have no times, so the pointer is checked before it is indexed.
    ASSERT_TRUE(list->timestamps());
    EXPECT_DOUBLE_EQ(list->timestamps()[0], 1588327200);
    // 0.845 has no exact binary form, and near 1.6e9 neighbouring doubles lie about 2.4e-7 apart,
    // so the tolerance of 1e-6 allows for a few such steps.
    EXPECT_NEAR(list->timestamps()[1], 1588327201.845, 1e-6);
    EXPECT_FLOAT_EQ(list->altitudes()[2], 32);
    // Everything lands in one category named after the file.
    uint64_t category = countOf("SELECT id FROM t_item WHERE name = 'shapes' AND type = 1");
    // Five rows, five direct children: the track, the shapes and the data item without geometry
    // all share the one parent.
    EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE parent_id = %llu",
                               static_cast<unsigned long long>(category))),
              5u);
}

TEST_F(CSVImportTests, LatitudeAndLongitudeInDegreesMinutesSecondsAndAltitude) {
    KSError error;
    // The second marks are doubled because the cells are quoted. 52°30'0"N is 52 + 30/60 = 52.5
    // and 13°24'0"E is 13 + 24/60 = 13.4.
    ASSERT_TRUE(
        importText("dms.csv",
                   csvLines({"NAME,LATITUDE,LONGITUDE,ALTITUDE,GEOMETRY",
                             "A,\"52°30'0\"\"N\",\"13°24'0\"\"E\",34.5,", "B,,,,POINT (10 20)"}),
                   &error))
        << error.description();
    auto a = std::dynamic_pointer_cast<TRUserPlacemark>(item(idNamed("A")));
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->recordCoordinate().latlng.latitude, 52.5, 1e-9);
    EXPECT_NEAR(a->recordCoordinate().latlng.longitude, 13.4, 1e-9);
    EXPECT_FLOAT_EQ(a->recordCoordinate().altitude, 34.5f);
    // Both coordinates are blank here and a GEOMETRY cell follows. In the refused files above only
    // one of the two is blank, and there is no GEOMETRY column to go on with.
    auto b = std::dynamic_pointer_cast<TRUserPlacemark>(item(idNamed("B")));
    ASSERT_TRUE(b) << "blank LATITUDE and LONGITUDE go on with GEOMETRY";
    EXPECT_DOUBLE_EQ(b->recordCoordinate().latlng.latitude, 20);
}

// A plain number outside the range reads, but makes no place: the row goes
// on with its GEOMETRY cell (a blank one makes a data item) instead of
// refusing the file. The rows are read back with python's sqlite3.
TEST_F(CSVImportTests, OutOfRangeNumbersGoOnWithGeometry) {
    KSError error;
    // A fails on latitude, B on longitude and C on both. D has no geometry to go on with. E is
    // within range, so its numbers win over its GEOMETRY cell.
    ASSERT_TRUE(importText("range.csv",
                           csvLines({"NAME,LATITUDE,LONGITUDE,GEOMETRY", "A,95,10,POINT (10 20)",
                                     "B,10,200,POINT (1 2)", "C,-90.5,-180.25,POINT (-3 -4)",
                                     "D,95,10,", "E,45,90,POINT (1 2)"}),
                           &error))
        << error.description();
    // The LEFT JOIN keeps D, which has no row in t_place and prints None twice. The category the
    // import makes has type 1 and is left out.
    std::string rows = pythonOverStore(
        "db = sqlite3.connect(path)\n"
        "for name, kind, lat, lng in db.execute('SELECT name, t_item.type, latitude, longitude "
        "FROM t_item LEFT JOIN t_place ON item_id = id WHERE id > 10000 AND t_item.type != 1 "
        "ORDER BY name'):\n"
        "    print(name, kind, lat, lng)\n");
    // Latitude is printed first, so POINT (10 20) appears as 20.0 10.0.
    EXPECT_EQ(rows,
              KSFormat("A %d 20.0 10.0\nB %d 2.0 1.0\nC %d -4.0 -3.0\nD %d None None\n"
                       "E %d 45.0 90.0\n",
                       int(TRItemTypePlacemark), int(TRItemTypePlacemark), int(TRItemTypePlacemark),
                       int(TRItemTypeDataItem), int(TRItemTypePlacemark)));
}

// The item ids of an import of many rows are taken in blocks: they are
// consecutive from the stored next value, as adds one by one take them, and
// the value stored after the import is the one after the last, also when a
// second import follows (read with python's sqlite3).
TEST_F(CSVImportTests, ManyRowsTakeConsecutiveIdsAndLeaveTheNextOneStored) {
    // The remainders keep latitudes below 80 and longitudes below 170, so each row makes a place.
    auto sheet = [](int rows) {
        std::vector<std::string> lines = {"NAME,LATITUDE,LONGITUDE"};
        for (int i = 0; i < rows; ++i)
            lines.push_back(KSFormat("P%d,%d.5,%d.25", i, i % 80, i % 170));
        return csvLines(lines);
    };
    // Prints the first and last ID, the number of items and the stored next value. A gap in the
    // IDs would show as a last ID too high for the count.
    const char* ids =
        "db = sqlite3.connect(path)\n"
        "first, last, n = db.execute('SELECT MIN(id), MAX(id), COUNT(*) FROM t_item "
        "WHERE id > 10000').fetchone()\n"
        "seq = db.execute('SELECT sequence FROM t_sequence WHERE id = 1').fetchone()[0]\n"
        "print(first, last, n, seq)\n";
    // The next value is read before any import, so the test doesn't rely on a fixed first ID.
    std::string before = pythonOverStore("db = sqlite3.connect(path)\n"
                                         "print(db.execute('SELECT sequence FROM t_sequence "
                                         "WHERE id = 1').fetchone()[0])\n");
    uint64_t start = std::stoull(before);
    KSError error;
    // 600 rows and their folder take 601 IDs, from start to start + 600, which leaves start + 601
    // as the next one.
    ASSERT_TRUE(importText("many.csv", sheet(600), &error)) << error.description();
    // Each import also makes the folder its rows go into.
    EXPECT_EQ(pythonOverStore(ids),
              KSFormat("%llu %llu 601 %llu\n", (unsigned long long)start,
                       (unsigned long long)(start + 600), (unsigned long long)(start + 601)));
    // Three rows and a second folder take four more IDs, 605 in all. An unused rest of the first
    // import's block would show here as a gap.
    ASSERT_TRUE(importText("more.csv", sheet(3), &error)) << error.description();
    EXPECT_EQ(pythonOverStore(ids),
              KSFormat("%llu %llu 605 %llu\n", (unsigned long long)start,
                       (unsigned long long)(start + 604), (unsigned long long)(start + 605)));
}

TEST_F(CSVImportTests, HeadingsGiveTypedPropertiesAndEscapedValues) {
    KSError error;
    // The type follows the last colon and has to be in capitals: "a:b:INT" is an integer named
    // "a:b", while "Kind:number" is a text property with that whole name. The second Height:NUMBER
    // carries 99, so reading it by mistake would show.
    ASSERT_TRUE(importText(
        "props.csv",
        csvLines({"NAME,GEOMETRY,Height:NUMBER,Kind:number,a:b:INT,Height:NUMBER,"
                  "NAME,Note",
                  "A,POINT (1 2),12.5,x,7,99,again,[N/A]", "B,POINT (1 2),[N/A],y,8,99,,\\[N/A]",
                  "C,POINT (1 2),1,z,9,99,,\\\\[N/A]"}),
        &error))
        << error.description();
    uint64_t a = idNamed("A"), b = idNamed("B"), c = idNamed("C");
    EXPECT_EQ(valueOf(a, "Height", TRPropertyValueTypeNumber), "12.5")
        << "the second Height:NUMBER column is ignored";
    EXPECT_EQ(valueOf(a, "Kind:number", TRPropertyValueTypeText), "x");
    EXPECT_EQ(valueOf(a, "a:b", TRPropertyValueTypeInteger), "7");
    EXPECT_EQ(valueOf(a, "NAME", TRPropertyValueTypeText), "again")
        << "a repeated preset title is a text property";
    EXPECT_FALSE(valueOf(a, "Note", TRPropertyValueTypeText)) << "[N/A] is no value";
    EXPECT_FALSE(valueOf(b, "Height", TRPropertyValueTypeNumber));
    // One leading backslash is taken off and makes the rest plain text: the cell \[N/A] is stored
    // as [N/A], and \\[N/A] as \[N/A].
    EXPECT_EQ(valueOf(b, "Note", TRPropertyValueTypeText), "[N/A]");
    EXPECT_EQ(valueOf(c, "Note", TRPropertyValueTypeText), "\\[N/A]");
    // The two Height:NUMBER headings must not make two properties.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_property WHERE name = 'Height'"), 1u);
}

TEST_F(CSVImportTests, SyncByGUIDUpdatesItemsVisibilityTagsAndLinks) {
    KSError error;
    CSVImportOptions sync;
    sync.syncWithGUID = true;
    // The first file creates the items. Their IDs are kept below to tell an update from a new
    // item.
    ASSERT_TRUE(
        importText("first.csv",
                   csvLines({"GUID,NAME,GEOMETRY,VISIBLE,TAG", "P1,Place,POINT (1 2),YES,old",
                             "L1,Line,\"LINESTRING (1 2, 3 4)\",YES,", "Q1,Other,POINT (5 6),NO,"}),
                   &error, sync))
        << error.description();
    uint64_t p1 = idNamed("Place"), l1 = idNamed("Line"), q1 = idNamed("Other");
    ASSERT_NE(p1, 0u);
    EXPECT_EQ(countOf(KSFormat("SELECT show_on_map FROM t_item WHERE id = %llu",
                               static_cast<unsigned long long>(q1))),
              0u);

    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    // P1 changes in every column. Q1 has a blank geometry and a VISIBLE text that is neither YES
    // nor NO. NEW is a GUID the store doesn't have yet.
    ASSERT_TRUE(importText("second.csv",
                           csvLines({"GUID,NAME,GEOMETRY,VISIBLE,TAG,LINK_TO",
                                     "P1,Renamed,POINT (7 8),NO,\"a,\"\"b,c\"\"\",\"Q1,nobody\"",
                                     "Q1,Other,,maybe,,", "NEW,Fresh,,,,"}),
                           &error, sync, &results))
        << error.description();
    // The new name is found under the old ID, so the row updated the item and didn't add another.
    EXPECT_EQ(idNamed("Renamed"), p1);
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item(p1));
    ASSERT_TRUE(place);
    EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, 8);
    // The row says not shown: the stored flag follows, not only the results.
    EXPECT_FALSE(place->isShowOnMap());
    EXPECT_TRUE(KSDictionary::hideFromMapItemIDs(results)->count(p1));
    // The cell replaces the tags instead of adding to them: "old" is gone, and the quoted part
    // stays one tag with its comma.
    EXPECT_EQ(tagsOf(p1), (std::vector<std::string>{"a", "b,c"}));
    // "maybe" keeps the flag; a blank GEOMETRY keeps the geometry.
    EXPECT_EQ(typeOf(q1), TRItemTypePlacemark);
    EXPECT_EQ(countOf(KSFormat("SELECT show_on_map FROM t_item WHERE id = %llu",
                               static_cast<unsigned long long>(q1))),
              0u);
    // A GUID not yet in the store makes a new item even with sync on, here a data item because the
    // row has no geometry.
    EXPECT_EQ(typeOf(idNamed("Fresh")), TRItemTypeDataItem);
    // The link to an unknown GUID is skipped; the one to Q1 is made.
    EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_link WHERE type = 1 AND from_item_id = %llu",
                               static_cast<unsigned long long>(p1))),
              1u);

    KSError inconsistent;
    // P1 is a placemark, and a line for it is refused with code 4: sync may move an item but not
    // change its kind of geometry.
    EXPECT_FALSE(importText("third.csv",
                            csvLines({"GUID,NAME,GEOMETRY", "P1,Place,\"LINESTRING (1 2, 3 4)\""}),
                            &inconsistent, sync));
    EXPECT_EQ(inconsistent.code(), 4);
    // The refused row also carried the name "Place", so finding "Renamed" shows that its other
    // cells weren't written either.
    EXPECT_EQ(idNamed("Renamed"), p1) << "the refused file changed nothing";
    (void)l1;
}

TEST_F(CSVImportTests, ByteOrderMarkAndCRLFReadLikePlainLines) {
    KSError error;
    // Written out by hand because csvLines ends lines with a bare line feed. The note has a CRLF
    // inside its quotes.
    ASSERT_TRUE(importText("bom.csv",
                           "\xEF\xBB\xBF"
                           "NAME,LATITUDE,LONGITUDE,NOTES\r\n"
                           "A,52.5,13.4,\"two\r\nlines\"\r\n",
                           &error))
        << error.description();
    uint64_t a = idNamed("A");
    ASSERT_NE(a, 0u) << "the first heading is NAME, not a mark and NAME";
    // Line ends inside a quoted cell are turned into a single line feed as well.
    EXPECT_EQ(dao()->noteOfItemID(a), "two\nlines");
}

// Headings as people type them: the English titles in any letter case name
// the preset columns.
TEST_F(CSVImportTests, HeadingsInAnyLetterCaseNameThePresetColumns) {
    const char* headings[] = {"name,latitude,longitude", "Name,Latitude,Longitude",
                              "nAmE,LATITUDE,Longitude"};
    // All three sheets go into one store, so the sheet number in the names (S1P0, S2P0) keeps
    // idNamed from finding a place of an earlier round.
    int sheet = 0;
    for (const char* heading : headings) {
        SCOPED_TRACE(heading);
        ++sheet;
        std::string text = std::string(heading) + "\n";
        for (int i = 0; i < 50; ++i)
            text += KSFormat("S%dP%d,%d.25,%d.5\n", sheet, i, i % 80, i % 170);
        KSError error;
        // Counted anew in each round, since the places of the earlier sheets are still there.
        uint64_t before = countOf("SELECT count(*) FROM t_item WHERE type = 2");
        ASSERT_TRUE(importText("people.csv", text, &error)) << error.description();
        EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 2"), before + 50);
        // Row 49 is the last of the sheet: 49 is below both remainders, so its place lies at
        // 49.25, 49.5.
        auto place =
            std::dynamic_pointer_cast<TRUserPlacemark>(item(idNamed(KSFormat("S%dP49", sheet))));
        ASSERT_TRUE(place) << "the name column is read too";
        EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, 49.25);
        EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.longitude, 49.5);
    }
}

TEST_F(CSVImportTests, OlderFormatRowsAndTheirSkips) {
    KSError error;
    CSVImportOptions shown;
    shown.visibility = 1;
    // Without a heading row the cells go by position: latitude, longitude, altitude, time, title,
    // subtitle, note. Rows that can't be read this way are skipped and don't refuse the file, as
    // long as at least one row makes an item.
    ASSERT_TRUE(
        importText("older.csv",
                   csvLines({"# a comment line", "52.5,13.4,34,2020-05-01T10:00:00Z,A,sub,note",
                             "95,10,,,OutOfRange", "x,y,,,Words", "1", "-33.9,151.2"}),
                   &error, shown))
        << error.description();
    // Only A and the last row remain. That one has just its two coordinates, which is enough for a
    // place.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE type = 2"), 2u);
    EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE name = 'OutOfRange'"), 0u)
        << "a latitude beyond 90 is skipped";
    uint64_t a = idNamed("A");
    auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item(a));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->subtitle(), "sub");
    // The older rows have no column for visibility, so the flag comes from the import option set
    // above.
    EXPECT_TRUE(place->isShowOnMap());
    EXPECT_EQ(dao()->noteOfItemID(a), "note");
    EXPECT_DOUBLE_EQ(dao()->timestampOfPlaceID(a), 1588327200);
}

TEST_F(CSVImportTests, DataTableFieldsFromTheHeadingRow) {
    KSError error;
    CSVImportOptions table;
    table.asType = 1;
    // With asType 1 the file becomes one data table item, named after the file. The blank second
    // heading gives no field, and the repeated "A" becomes "A_2" to keep the field names distinct.
    ASSERT_TRUE(importText("table.csv", csvLines({"A,,B,A", "1,2,3,4", "5,6,7,8"}), &error, table))
        << error.description();
    auto tableItem = std::dynamic_pointer_cast<TRUserDataTableItem>(item(idNamed("table")));
    ASSERT_TRUE(tableItem);
    EXPECT_EQ(tableItem->fieldNames(), (std::vector<std::string>{"A", "B", "A_2"}));
    // The heading row isn't counted as data.
    EXPECT_EQ(tableItem->dataCount(), 2u);
}

} // namespace
} // namespace tervio::test
