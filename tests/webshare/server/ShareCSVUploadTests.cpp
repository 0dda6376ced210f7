// A CSV file uploaded to the item share is read as the import screen reads
// it: a decimal comma in a quoted cell reads whole, never cut at the comma.

#include "WebShareServerTestSupport.h"

namespace tervio::test {
namespace {

using ShareCSVUploadTest = WebShareServerTest;

TEST_F(ShareCSVUploadTest, ADecimalCommaReadsWholeAndACutCellSkipsItsRow) {
    auto r = post("/upload?category_id=1", "application/octet-stream",
                  "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                  "Comma,\"48,1\",\"11,5\",\"512,5\"\n"
                  "Cut,48.2,11.6,12 m\n"
                  "Point,48.3,11.7,\n",
                  "X-File-Name: comma.csv\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    EXPECT_EQ(sqlite("SELECT name, latitude, longitude, altitude FROM t_item JOIN t_place ON "
                     "item_id = id WHERE t_item.type = 2 AND name IN ('Comma', 'Cut', 'Point') "
                     "ORDER BY name"),
              "Comma|48.1|11.5|512.5\nPoint|48.3|11.7|");
}

// The share's answer of a finished upload tells the rows the import left
// out, how many, why and on which lines; a file every row of which was
// left out fails with that reason.
TEST_F(ShareCSVUploadTest, RowsLeftOutAreToldInTheAnswerOfTheFinishedUpload) {
    auto r = post("/upload?category_id=1", "application/octet-stream",
                  "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
                  "Gate,48.1,11.5,512\n"
                  "Ridge,48.2,11.6,12 m\n"
                  "Hut,48.3,11.7,\n"
                  "Cairn,48.4,11.8,\"1.234,5\"\n",
                  "X-File-Name: survey.csv\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusDone);
    // The answer read as JSON by python.
    std::string answer = json("operation=progress&type=upload");
    EXPECT_EQ(runPythonInSharedSession("import json, sys\n"
                                       "a = json.loads(sys.stdin.read())\n"
                                       "print(a['status'], a['message'])\n",
                                       answer),
              "2 2 rows were skipped: ALTITUDE does not read as a number on lines 3 and 5.\n")
        << answer;
    EXPECT_EQ(pythonOverStore("db = sqlite3.connect(path)\n"
                              "print(' '.join(r[0] for r in db.execute(\"SELECT name FROM t_item "
                              "JOIN t_place ON item_id = id WHERE t_item.type = 2 AND name IN "
                              "('Gate', 'Ridge', 'Hut', 'Cairn') ORDER BY name\")))\n"),
              "Gate Hut\n");

    // Every row left out: the import fails, and says why.
    r = post("/upload?category_id=1", "application/octet-stream",
             "NAME,LATITUDE,LONGITUDE,ALTITUDE\n"
             "Ridge,48.2,11.6,12 m\n",
             "X-File-Name: ridge.csv\r\n");
    EXPECT_EQ(shareAnswerWithoutAction(r.body), "{\"uploadStart\": true}");
    waitForJob();
    EXPECT_EQ(action()->status(), TRWebShareActionStatusFailed);
    EXPECT_EQ(action()->lastError().localizedFailureReason().value_or(""),
              "1 row was skipped: ALTITUDE does not read as a number on line 2.");
    EXPECT_EQ(json("operation=progress&type=upload").find("\"message\""), std::string::npos);
}

} // namespace
} // namespace tervio::test
