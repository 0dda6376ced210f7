/*
 * Checks three helpers shared by import and export: links turned into map items, the name given to
 * a group of exported items, and the table of text encodings. A link goes through
 * TRMapItemFromAppLinkURL, which answers an item or null and may write its reason to the
 * application's event log. The fixture points that log at a file in the test home, and each case
 * looks only at the text added since it began. The other two groups call their functions directly
 * and need no fixture.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/log/KSFileLog.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/common/TRAppLinkItem.h"
#include "io/common/TRExportGroupName.h"
#include "io/common/TRTextEncodings.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

namespace tervio::test {
namespace {

// The event log of the test, so that rejections can be told apart.
class AppLinkTests : public ::testing::Test {
protected:
    void SetUp() override {
        logPath_ = platform::paths::join(testHome(), "event.log");
        KSFileLog::setApplicationEventLog(std::make_shared<KSFileLog>(logPath_));
    }
    // The event log is set for the whole program, so it is taken away again before another test
    // could write into this one's file.
    void TearDown() override { KSFileLog::setApplicationEventLog(nullptr); }
    std::string log() { return readFile(logPath_); }

    std::string logPath_;
};

// The kind decides which fields count: with "" the item must be null and only the log is compared,
// while the coordinates and title of such a row are fillers.
struct AppLinkCase {
    const char* text;
    // Asks for a second round of percent decoding. A%2520B becomes A%20B after the first and "A B"
    // after the second.
    bool again;
    const char* kind; // "place", "line", "polygon" or "" for none
    size_t points;    // places: 1
    double latitude;  // of the first point
    double longitude;
    std::optional<std::string> title;
    const char* logged; // "" when nothing is logged
};

TEST_F(AppLinkTests, LinksMakeItemsOrAreRejected) {
    // Parameter names may be in capitals, but "//Place" is turned down without a message. Text
    // that is no number reads as 0 and is accepted, whereas latitude 95 is out of range. In coords
    // a space parts the numbers of a point and a comma parts the points, so "30,120,31,121" yields
    // 0 points, and "30 120,95 121" yields 1, too few for a line. In the last polyline row the
    // first decoding leaves "%zz", which is no valid escape for the second, and no point remains.
    const AppLinkCase cases[] = {
        {"//polygon?coords=30%20120,31%20121,31%20120&name=P", true, "polygon", 3, 30, 120, "P",
         ""},
        {"//place?lat=30.5&lng=114.3&name=A%2520B", true, "place", 1, 30.5, 114.3, "A B", ""},
        {"//place?lat=30.5&lng=114.3&name=A%2520B", false, "place", 1, 30.5, 114.3, "A%20B", ""},
        {"//place?lat=30.5&lng=114.3", false, "place", 1, 30.5, 114.3, "Shared Place", ""},
        {"//place?LAT=1&LNG=2&name=", false, "place", 1, 1, 2, "", ""},
        {"//place?lat=x&lng=y", false, "place", 1, 0, 0, "Shared Place", ""},
        {"//polyline?coords=30%20120,31%20121", false, "line", 2, 30, 120, "Shared Line", ""},
        {"//polyline?coords=30%20120%2015,31%20121%2016&count=100", false, "line", 2, 30, 120,
         "Shared Line", ""},
        {"//place?", false, "", 0, 0, 0, std::nullopt,
         "trps/trld/otrs URL do not has parameters start with char(?)."},
        {"//Place?lat=1&lng=2", false, "", 0, 0, 0, std::nullopt, ""},
        {"//place?lat=95&lng=2", false, "", 0, 0, 0, std::nullopt,
         "Can not import place from URL with invalid coordinate of lat: 95, lngL 2"},
        {"//place?lat=1", false, "", 0, 0, 0, std::nullopt,
         "Can not import place from URL with no coordinate"},
        {"//polyline?coords=30,120,31,121", false, "", 0, 0, 0, std::nullopt,
         "No valid coordinate for polyline. (0)"},
        {"//polyline?coords=30%20120,95%20121", false, "", 0, 0, 0, std::nullopt,
         "No valid coordinate for polyline. (1)"},
        {"//polygon?name=P", false, "", 0, 0, 0, std::nullopt,
         "Import polyline with no coordinate"},
        {"//polyline?coords=30%2520120,31%20121%25zz", true, "", 0, 0, 0, std::nullopt,
         "No valid coordinate for polyline. (0)"},
        {"", false, "", 0, 0, 0, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string before = log();
        auto item = TRMapItemFromAppLinkURL(c.text, c.again);
        // The log only grows, so cutting off its earlier length leaves the lines of this case.
        std::string logged = log().substr(before.size());
        if (*c.logged)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
        else
            EXPECT_EQ(logged.find("URL"), std::string::npos) << logged;
        std::string kind = c.kind;
        if (kind.empty()) {
            EXPECT_FALSE(item);
            continue;
        }
        ASSERT_TRUE(item);
        EXPECT_EQ(item->title(), c.title);
        if (kind == "place") {
            auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item);
            ASSERT_TRUE(place);
            EXPECT_EQ(place->annotationType(), TRAnnotationTypeUserPlacemark);
            EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.latitude, c.latitude);
            EXPECT_DOUBLE_EQ(place->recordCoordinate().latlng.longitude, c.longitude);
            continue;
        }
        // A polygon is a polyline too and shares these checks. The next cast tells the two apart
        // in both directions, so a line that came back as a polygon would fail as well.
        auto line = std::dynamic_pointer_cast<TRMapPolyline>(item);
        ASSERT_TRUE(line);
        EXPECT_EQ(kind == "polygon", std::dynamic_pointer_cast<TRUserPolygon>(item) != nullptr);
        // The polygon's count is 3, the number of points in the link: its ring is not closed by
        // repeating the first one.
        EXPECT_EQ(line->coordinateList()->count(), c.points);
        EXPECT_DOUBLE_EQ(line->coordinateList()->recordCoordinates()[0].latitude, c.latitude);
        EXPECT_DOUBLE_EQ(line->coordinateList()->recordCoordinates()[0].longitude, c.longitude);
    }
}

TEST_F(AppLinkTests, CountIsACapacityHintOnly) {
    std::string coords = "coords=1%202,3%204,5%206";
    // The hints are above the true number, far above it, not a number, and below it. None may add
    // or drop a point, so "1" still gives three.
    for (const char* count : {"10", "100", "x", "1"}) {
        SCOPED_TRACE(count);
        auto line = std::dynamic_pointer_cast<TRMapPolyline>(
            TRMapItemFromAppLinkURL("//polyline?" + coords + "&count=" + count, false));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->coordinateList()->count(), 3u);
        // Only the hint of 100 may lead to room for 100 points.
        EXPECT_EQ(line->coordinateList()->capacity() >= 100, std::string(count) == "100");
    }
}

std::vector<std::shared_ptr<TRItem>> itemsTitled(const std::vector<std::optional<std::string>>& t) {
    std::vector<std::shared_ptr<TRItem>> items;
    for (const auto& title : t)
        items.push_back(TRItem::itemWithIDTitleSubtitle(0, title, std::nullopt));
    return items;
}

TEST(ExportGroupNameTests, TitlesOfTheSelection) {
    // Spaces and tabs are trimmed but a line break stays. Equal titles are named once and blank
    // ones left out, yet both still count as items: A, A, B shows two names for three items and so
    // ends in "and others". With no usable title the name is "Export".
    struct Case {
        std::vector<std::optional<std::string>> titles;
        std::string name;
    } cases[] = {
        {{" \tA \t"}, "A"},
        {{"A", "B"}, "A and B"},
        {{"A", "A", "B"}, "A, B and others"},
        {{"A", "A", "A"}, "A and others"},
        {{"", " B"}, "B and others"},
        {{"", " ", std::nullopt}, "Export"},
        {{}, "Export"},
        {{"A\n"}, "A\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRExportGroupNameOfItems(itemsTitled(c.titles)), c.name);
}

// Positions and keys are separate numbers: key 1 stands at index 0, while key 3 is found by lookup
// and not by place.
TEST(TextEncodingTableTests, FixedOrderOneSharedTable) {
    auto table = TRAllTextEncodings();
    ASSERT_EQ(table->count(), 34u);
    EXPECT_EQ(table->keyAtIndex(0), 1u);
    EXPECT_EQ(table->objectForKey(1), "ASCII");
    EXPECT_EQ(table->valueAtIndex(33), "Baltic (Windows)");
    EXPECT_EQ(table->valueAtIndex(4), "中文（GB 18030)");
    EXPECT_EQ(table->objectForKey(3), "Japanese (EUC)");
    EXPECT_EQ(table->objectForKey(9), "Central European (ISO Latin 2)");
    EXPECT_EQ(table->objectForKey(11), "Cyrillic (Windows)");
    // A second call must answer the same object, not an equal copy.
    EXPECT_EQ(table.get(), TRAllTextEncodings().get());
}

} // namespace
} // namespace tervio::test
