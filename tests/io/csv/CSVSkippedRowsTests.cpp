// Rows an import leaves out are told: how many, why (the column) and the
// first lines they were on, as an editor numbers the file's lines. A file
// whose every row was left out names the rows' reason, not the heading's.

#include <gtest/gtest.h>

#include "CSVTestSupport.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "platform/Bundle.h"

namespace tervio::test {
namespace {

std::string skippedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The names of the placemarks in the store, as python's sqlite3 reads it.
constexpr const char* kSkippedPlaceNames =
    "db = sqlite3.connect(path)\n"
    "print(' '.join(r[0] for r in db.execute('SELECT name FROM t_item JOIN t_place ON "
    "item_id = id WHERE t_item.type = 2 ORDER BY name')))\n";

// The line each named row begins on, as python's csv module counts the
// lines of the file (the first cell is the name).
std::string pythonStartLines(const std::string& path) {
    return runPythonInSharedSession("import csv, sys\n"
                                    "f = open(sys.stdin.read(), newline='')\n"
                                    "r = csv.reader(f)\n"
                                    "start, out = 1, []\n"
                                    "for row in r:\n"
                                    "    if row and row[0] in ('B', 'D'): out.append(str(start))\n"
                                    "    start = r.line_num + 1\n"
                                    "print(' '.join(out))\n",
                                    path);
}

using CSVSkippedRowsTests = CSVTest;

// Two altitudes that do not read whole ("12 m", and "1.234,5" with a
// thousands point): the other rows are stored, and the results tell the
// two rows with the lines an editor shows, past a blank line and a name
// quoted over two lines.
TEST_F(CSVSkippedRowsTests, TwoAltitudesThatDoNotReadWholeAreToldWithTheirLines) {
    std::string path = write("survey.csv", skippedLines({
                                               "NAME,LATITUDE,LONGITUDE,ALTITUDE",
                                               "A,48.1,11.5,10",
                                               "B,48.2,11.6,12 m",
                                               "",
                                               "\"C",
                                               "over two lines\",48.3,11.7,20",
                                               "D,48.4,11.8,\"1.234,5\"",
                                               "E,48.5,11.9,",
                                           }));
    KSError error;
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    ASSERT_TRUE(importFile(path, &error, {}, &results)) << error.description();
    EXPECT_EQ(pythonOverStore(kSkippedPlaceNames), "A C\nover two lines E\n");
    std::string lines = pythonStartLines(path);
    ASSERT_EQ(lines, "3 7\n");
    EXPECT_EQ(KSDictionary::skippedRowCount(results), 2u);
    EXPECT_EQ(KSDictionary::skippedRowReasons(results),
              "2 rows were skipped: ALTITUDE does not read as a number on lines 3 and 7.");
}

// The words of each kind of row left out, in each import mode, and the
// first five lines of thousands.
TEST_F(CSVSkippedRowsTests, EachReasonIsToldInItsWords) {
    std::string many = "NAME,LATITUDE,LONGITUDE,ALTITUDE\n";
    for (int i = 0; i < 3000; ++i)
        many += "P" + std::to_string(i) + ",48.1,11.5," + (i % 3 == 0 ? "12 m" : "12") + "\n";
    struct Case {
        const char* name;
        std::string content;
        uint16_t asType;
        uint64_t count;
        const char* told;
    } cases[] = {
        {"an integer with a fraction",
         skippedLines({"NAME,LATITUDE,LONGITUDE,Count:INT", "A,48.1,11.5,2.5", "B,48.2,11.6,2"}), 0,
         1, "1 row was skipped: Count does not read as a whole number on line 2."},
        {"two kinds",
         skippedLines({"NAME,LATITUDE,LONGITUDE,ALTITUDE,WHEN", "A,48.1,11.5,1 m,",
                       "B,48.2,11.6,,2024-05-01T10:00:00Z later", "C,48.3,11.7,x,", "D,1,2,,"}),
         0, 3,
         "3 rows were skipped: ALTITUDE does not read as a number on lines 2 and 4; WHEN does "
         "not read as a time on line 3."},
        {"a thousand of three thousand", many, 0, 1000,
         "1000 rows were skipped: ALTITUDE does not read as a number on lines 2, 5, 8, 11, 14 "
         "and 995 more."},
        {"the older order", skippedLines({"48.1x,11.5,,,A", "95.5,11.5,,,B", "48.2,11.6,,,C"}), 0,
         2,
         "2 rows were skipped: column 1 (latitude) does not read as a number on line 1; the "
         "latitude or longitude (columns 1 and 2) lies outside the earth's range on line 2."},
        {"an update row short of its key",
         skippedLines({"Depth:NUMBER,UPDATEKEY:NAME", "5,A", "6"}), 2, 1,
         "1 row was skipped: the row ends before its key column NAME on line 3."},
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        CSVImportOptions options;
        options.asType = c.asType;
        ASSERT_TRUE(
            importText(KSFormat("kind%d.csv", ++file), c.content, &error, options, &results))
            << error.description();
        EXPECT_EQ(KSDictionary::skippedRowCount(results), c.count);
        EXPECT_EQ(KSDictionary::skippedRowReasons(results), c.told);
    }
    // The rows between were stored: 2000 of the 3000.
    EXPECT_EQ(pythonOverStore("db = sqlite3.connect(path)\n"
                              "print(db.execute(\"SELECT count(*) FROM t_item WHERE name LIKE "
                              "'P%'\").fetchone()[0])\n"),
              "2000\n");
}

// A file every row of which is left out fails with the rows' reason; its
// heading was right. A file whose heading makes no item still says what
// the heading needs.
TEST_F(CSVSkippedRowsTests, EveryRowSkippedNamesTheRowsReasonNotTheHeading) {
    std::string content = skippedLines(
        {"NAME,LATITUDE,LONGITUDE,ALTITUDE", "A,48.1,11.5,12 m", "B,48.2,11.6,\"1.234,5\""});
    std::string older = skippedLines(
        {"48.1,11.5,,2024-05-01T10:00:00Z later,A", "48.2,11.6,,2024-05-01T10:00:00+02:00 x,B"});
    std::string words = skippedLines({"latitude,longitude", "north,east"});
    std::string comments = skippedLines({"# nothing but notes", "# here"});
    const std::string content_ =
        platform::Bundle::main()->localizedStringForKeyValueTable("Import_Error_Content", "", "");
    const std::string needs = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Import_Error_CSV_No_Item", "", "");
    struct Case {
        const char* name;
        const std::string& content;
        std::string reason;
    } cases[] = {
        {"current format", content,
         "2 rows were skipped: ALTITUDE does not read as a number on lines 2 and 3."},
        {"older order", older,
         "2 rows were skipped: column 4 (time) does not read as a time on lines 1 and 2."},
        {"words under an older heading", words,
         "1 row was skipped: column 1 (latitude) does not read as a number on line 2."},
        {"nothing but comments", comments, needs},
    };
    int file = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KSError error;
        EXPECT_FALSE(importText(KSFormat("every%d.csv", ++file), c.content, &error));
        EXPECT_EQ(error.domain(), TRErrorDomainCSVImport);
        EXPECT_EQ(error.code(), TRCSVImportErrorNoItem);
        EXPECT_EQ(error.localizedDescription(), content_);
        EXPECT_EQ(error.localizedFailureReason().value_or(""), c.reason);
    }
    EXPECT_EQ(pythonOverStore(kSkippedPlaceNames), "\n");
}

} // namespace
} // namespace tervio::test
