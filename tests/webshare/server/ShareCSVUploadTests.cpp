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

} // namespace
} // namespace tervio::test
