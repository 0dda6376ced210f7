// Number and time cells that do not read whole: never cut to the part
// that reads. A decimal comma ("48,1", quoted in a comma file) reads as
// the number it writes; any other such cell skips its row, counted in the
// import's results with the reason. Files of the older headless order keep
// their titles under a heading row in any letter case.

#include <gtest/gtest.h>

#include "CSVTestSupport.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/item/TRUserPlacemark.h"

namespace tervio::test {
namespace {

std::string csvNumberLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// name latitude longitude altitude time of each placemark, by name, as
// python's sqlite3 reads the store file.
constexpr const char* kCSVNumberPlaces =
    "db = sqlite3.connect(path)\n"
    "for row in db.execute('SELECT name, latitude, longitude, altitude, time FROM t_item "
    "JOIN t_place ON item_id = id WHERE t_item.type = 2 ORDER BY name'):\n"
    "    print(*row)\n";

using CSVNumberCellTests = CSVTest;

TEST_F(CSVNumberCellTests, CurrentFormatDecimalCommasReadWholeOtherCellsSkipTheirRow) {
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importText("comma.csv",
                           csvNumberLines({
                               "NAME,LATITUDE,LONGITUDE,ALTITUDE,WHEN,Depth:NUMBER,Count:INT",
                               "A,\"48,1\",\"11,5\",\"512,5\",2024-05-01T10:00:00Z,\"2,5\",3",
                               "B,48.2,11.6,12 m,,1,1",
                               "C,48.3,11.7,,2024-05-01T10:00:00+0200 later,,",
                               "D,48.4,11.8,,\"2024-05-01T10:00:00,5Z\",,",
                               "E,48.5,11.9,,,\"2,5,1\",",
                               "F,48.6,12.0,,,,\"2,5\"",
                               "G,\" 48,7 \",\"-12,125\",,,-0.5,-7",
                               "H,48.8,12.2,.5,,,",
                               "I,48.9,12.3,2.5e2,,1E-3,",
                               "J,49.0,12.4,,,,1e3",
                           }),
                           &error, {}, &results))
        << error.description();
    EXPECT_EQ(pythonOverStore(kCSVNumberPlaces), "A 48.1 11.5 512.5 1714557600.0\n"
                                                 "D 48.4 11.8 None 1714557600.5\n"
                                                 "G 48.7 -12.125 None None\n"
                                                 "H 48.8 12.2 0.5 None\n"
                                                 "I 48.9 12.3 250.0 None\n");
    EXPECT_EQ(valueOf(idNamed("A"), "Depth", TRPropertyValueTypeNumber), "2.5");
    EXPECT_EQ(valueOf(idNamed("G"), "Depth", TRPropertyValueTypeNumber), "-0.5");
    EXPECT_EQ(valueOf(idNamed("G"), "Count", TRPropertyValueTypeInteger), "-7");
    EXPECT_EQ(valueOf(idNamed("I"), "Depth", TRPropertyValueTypeNumber), "1E-3");
    EXPECT_EQ(KSDictionary::skippedRowCount(results), 5u);
    EXPECT_EQ(KSDictionary::skippedRowReasons(results),
              "5 rows were skipped: ALTITUDE does not read as a number on line 3; WHEN does not "
              "read as a time on line 4; Depth does not read as a number on line 6; Count does "
              "not read as a whole number on lines 7 and 11.");
}

// An update file's number values likewise: a decimal comma reads whole,
// a value read only in part leaves its row out, counted.
TEST_F(CSVNumberCellTests, UpdateFileNumbersReadWholeOrSkipTheirRow) {
    KSError error;
    ASSERT_TRUE(
        importText("places.csv",
                   csvNumberLines({"NAME,LATITUDE,LONGITUDE,Depth:NUMBER,Count:INT",
                                   "A,48.1,11.5,1,1", "B,48.2,11.6,1,1", "C,48.3,11.7,1,1"}),
                   &error))
        << error.description();
    CSVImportOptions update;
    update.asType = 2;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importText("update.csv",
                           csvNumberLines({"UPDATEKEY:NAME,Depth:NUMBER,Count:INT", "A,\"2,5\",4",
                                           "B,2.5x,5", "C,3,\"6,5\""}),
                           &error, update, &results))
        << error.description();
    EXPECT_EQ(valueOf(idNamed("A"), "Depth", TRPropertyValueTypeNumber), "2.5");
    EXPECT_EQ(valueOf(idNamed("A"), "Count", TRPropertyValueTypeInteger), "4");
    EXPECT_EQ(valueOf(idNamed("B"), "Depth", TRPropertyValueTypeNumber), "1");
    EXPECT_EQ(valueOf(idNamed("B"), "Count", TRPropertyValueTypeInteger), "1");
    EXPECT_EQ(valueOf(idNamed("C"), "Depth", TRPropertyValueTypeNumber), "1");
    EXPECT_EQ(KSDictionary::skippedRowCount(results), 2u);
    EXPECT_EQ(KSDictionary::skippedRowReasons(results),
              "2 rows were skipped: Depth does not read as a number on line 3; Count does not "
              "read as a whole number on line 4.");
}

// A latitude or longitude read only in part is unreadable: the file is
// refused with the code and line of the cell, as for a cell that does not
// read at all.
TEST_F(CSVNumberCellTests, CoordinatesReadOnlyInPartRefuseTheFile) {
    struct Case {
        const char* cells;
        int64_t code;
    } cases[] = {
        {"A,48.1abc,11.5", TRCSVImportErrorLatitudeInvalid},
        {"A,\"48,1,5\",11.5", TRCSVImportErrorLatitudeInvalid},
        {"A,\"48°6'N x\",11.5", TRCSVImportErrorLatitudeInvalid},
        {"A,48.1,\"11,5,3\"", TRCSVImportErrorLongitudeInvalid},
        {"A,48.1,11.5 E 7", TRCSVImportErrorLongitudeInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cells);
        KSError error;
        EXPECT_FALSE(importText(
            "part.csv", csvNumberLines({"NAME,LATITUDE,LONGITUDE", "Z,1,2", c.cells}), &error));
        EXPECT_EQ(error.domain(), TRErrorDomainCSVImport);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedFailureReason().value_or("").rfind("Line 3, ", 0), 0u)
            << error.localizedFailureReason().value_or("");
        EXPECT_EQ(userItemCount(), 0u);
    }
    // Hemisphere letters after the number still read whole.
    KSError error;
    ASSERT_TRUE(importText("hemispheres.csv",
                           csvNumberLines({"NAME,LATITUDE,LONGITUDE", "H,\"48°6'0\"\"N\",11.5 E"}),
                           &error))
        << error.description();
    EXPECT_EQ(pythonOverStore(kCSVNumberPlaces), "H 48.1 11.5 None None\n");
}

TEST_F(CSVNumberCellTests, OlderFormatDecimalCommasReadOtherRowsSkippedAndCounted) {
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importText("older.csv",
                           csvNumberLines({
                               "\"48,1\",\"11,5\",\"34,5\",,Comma",
                               "48.2x,11.6,,,Cut",
                               "48.3,\"11,6,1\",,,Twice",
                               "48.4,11.7,,2024-05-01T10:00:00+02:00 later,Late",
                               "48.5,11.8,,\"2024-05-01T10:00:00,25Z\",Point",
                           }),
                           &error, {}, &results))
        << error.description();
    EXPECT_EQ(pythonOverStore(kCSVNumberPlaces), "Comma 48.1 11.5 34.5 None\n"
                                                 "Point 48.5 11.8 None 1714557600.25\n");
    EXPECT_EQ(KSDictionary::skippedRowCount(results), 3u);
    EXPECT_EQ(KSDictionary::skippedRowReasons(results),
              "3 rows were skipped: column 1 (latitude) does not read as a number on line 2; "
              "column 2 (longitude) does not read as a number on line 3; column 4 (time) does "
              "not read as a time on line 4.");
}

// A file of the older order under its own heading row, in any letter case,
// is read in that order: the fifth column names the placemarks, and no
// property is made of the headings. Headings in the current format's exact
// titles were always the current format, and stay it.
TEST_F(CSVNumberCellTests, OlderOrderWithHeadingRowKeepsItsTitles) {
    const char* headings[] = {
        "latitude,longitude,altitude,time,title,subtitle,note",
        "Latitude,Longitude,Altitude,Time,Title,Subtitle,Note",
        " latitude , longitude ,altitude,time,title",
    };
    int file = 0;
    for (const char* heading : headings) {
        SCOPED_TRACE(heading);
        ++file;
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        ASSERT_TRUE(importText(KSFormat("older%d.csv", file),
                               csvNumberLines({heading,
                                               KSFormat("52.5,13.4,34,2020-05-01T10:00:00Z,"
                                                        "Alpha%d,Sub,Note",
                                                        file),
                                               KSFormat("48.1,11.5,,,Beta%d", file)}),
                               &error, {}, &results))
            << error.description();
        uint64_t alpha = idNamed(KSFormat("Alpha%d", file));
        auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item(alpha));
        ASSERT_TRUE(place);
        EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, 52.5);
        EXPECT_DOUBLE_EQ(dao()->timestampOfPlaceID(alpha), 1588327200);
        EXPECT_NE(idNamed(KSFormat("Beta%d", file)), 0u);
        EXPECT_EQ(countOf("SELECT count(*) FROM t_property WHERE lower(name) IN ('time', "
                          "'title', 'subtitle', 'note', 'latitude')"),
                  0u);
        // The heading row is no row skipped.
        EXPECT_EQ(KSDictionary::skippedRowCount(results), 0u);
        auto info = TRCSVFileDAO::contentInfoWithFileAtPathEncoding(
            platform::paths::join(folder_, KSFormat("older%d.csv", file)), 4);
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->isNewVersion);
    }
    // Exact titles: the current format, as before.
    auto info = TRCSVFileDAO::contentInfoWithFileAtPathEncoding(
        write("exact.csv", "LATITUDE,LONGITUDE,ALTITUDE,TIME,TITLE,SUBTITLE,NOTE\n1,2,3,,A\n"), 4);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewVersion);
    // A heading that only begins like the older order is the current one.
    info = TRCSVFileDAO::contentInfoWithFileAtPathEncoding(
        write("named.csv", "latitude,longitude,name\n1,2,A\n"), 4);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isNewVersion);
}

} // namespace
} // namespace tervio::test
