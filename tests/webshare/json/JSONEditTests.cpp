/*
 * Tests the edit operation, which moves placemarks, regions, lines and polygons of the store. A
 * request goes through edit(), and its outcome is judged by the JSON reply, by the rows that a
 * separate Python process reads from the store, and by the change notifications posted.
 * Notifications pile up in the fixture until drainedPosts() takes them, so a test that counts them
 * twice sees only those added since the last call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "model/store/TRDataChangeNotifications.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "webshare/json/WebShareJSONTestSupport.h"

using namespace tervio::test;

namespace {

// Adds a notification observer and direct store readers to the JSON fixture. The readers bypass
// the C++ model, so they show what was really written and not what is held in memory.
class WebShareEditTest : public WebShareJSONTest {
protected:
    void SetUp() override {
        WebShareJSONTest::SetUp();
        // The callback captures this, so the observer must be removed in TearDown, before the
        // fixture is destroyed.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            TRItemEditNotification, nullptr,
            [this](const platform::Notification& n) { posts_.push_back(n); });
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(token_);
        WebShareJSONTest::TearDown();
    }

    std::string edit(TRWebShareParameters parameters) {
        parameters["operation"] = "edit";
        return answer(parameters);
    }
    int errorOf(const std::string& text) {
        // Returns 0 when the reply has no error, so 0 means success to the callers.
        nlohmann::json parsed = parsedByPython(text);
        return parsed.contains("error") ? parsed["error"].get<int>() : 0;
    }
    // One row of the store as python3's sqlite3 prints it.
    std::string row(const std::string& sql) {
        // The SQL lands inside a double-quoted Python string, so it may use single quotes but no
        // double quotes. The result is a printed tuple, such as "(0,)" for a single column.
        std::string out =
            pythonOverStore("print(sqlite3.connect(path).execute(\"" + sql + "\").fetchone())");
        return out.substr(0, out.find('\n'));
    }
    // The points of a shape's coordinate blob, read by python3's struct.
    std::string storedPoints(uint64_t shapeID) {
        // The header '<HBBII' takes 2 + 1 + 1 + 4 + 4 = 12 bytes, which is why the points are read
        // from offset 12. Percent signs meant for Python are doubled because KSFormat consumes one
        // of each pair. The output is the coordinate type, the geometry, then latitude and
        // longitude in turn.
        std::string out = pythonOverStore(KSFormat(
            "import struct\nblob, kind = sqlite3.connect(path).execute('SELECT coordinates, "
            "coord_type FROM t_shape WHERE item_id = %llu').fetchone()\n"
            "version, mask, geometry, count, parts = struct.unpack_from('<HBBII', blob)\n"
            "points = struct.unpack_from('<%%dd' %% (2 * count), blob, 12)\n"
            "print(kind, geometry, ' '.join('%%.6f' %% v for v in points))",
            shapeID));
        return out.substr(0, out.find('\n'));
    }
    std::vector<platform::Notification> drainedPosts() {
        // The main run loop is drained first so that posts still queued there are counted.
        // Swapping leaves posts_ empty for the next call.
        platform::RunLoop::drainMain();
        std::vector<platform::Notification> posts;
        posts.swap(posts_);
        return posts;
    }

    platform::NotificationCenter::Token token_ = 0;
    std::vector<platform::Notification> posts_;
};

// The type is checked before the item is looked up, and only the two types
// of a web map are accepted.
TEST_F(WebShareEditTest, RequestsRefusedBeforeTheLookup) {
    WebShareSurvey s = buildSurvey();
    std::string placemark = std::to_string(s.placemark);
    struct Case {
        TRWebShareParameters parameters;
        int code;
    };
    // A missing or zero itemID gives 3 and an unacceptable or missing ctype gives 8. Item 999999
    // shows the order: without a ctype it gives 8, with a valid one 4. Code 10 is for items of a
    // kind that cannot be edited; the folder gets it without any payload, so the kind is judged
    // before the payload.
    const std::vector<Case> cases = {
        {{{"position", "1,2"}, {"ctype", "0"}}, 3},
        {{{"itemID", "0"}, {"ctype", "0"}}, 3},
        {{{"itemID", "999999"}}, 8},
        {{{"itemID", placemark}}, 8},
        {{{"itemID", placemark}, {"ctype", "100"}}, 8},
        {{{"itemID", placemark}, {"ctype", "356"}}, 8},
        {{{"itemID", placemark}, {"ctype", "5"}}, 8},
        {{{"itemID", "999999"}, {"ctype", "0"}, {"position", "1,2"}}, 4},
        {{{"itemID", std::to_string(s.track)}, {"ctype", "0"}, {"coordinates", "1,2,{1,2}"}}, 10},
        {{{"itemID", std::to_string(s.folder)}, {"ctype", "0"}}, 10},
        {{{"itemID", std::to_string(s.shortcut)}, {"ctype", "0"}, {"position", "1,2"}}, 10},
    };
    // Read before and after the requests to prove that the refused ones left the placemark as it
    // was.
    std::string before =
        row(KSFormat("SELECT latitude, longitude FROM t_place WHERE item_id = %llu", s.placemark));
    for (const Case& c : cases)
        EXPECT_EQ(errorOf(edit(c.parameters)), c.code) << nlohmann::json(c.parameters).dump();
    EXPECT_EQ(
        row(KSFormat("SELECT latitude, longitude FROM t_place WHERE item_id = %llu", s.placemark)),
        before);
    EXPECT_TRUE(drainedPosts().empty());
}

TEST_F(WebShareEditTest, PlacemarkMoves) {
    WebShareSurvey s = buildSurvey();
    // -357.7055 + 360 gives 2.2945 plus a rounding error in the last digits, which Python prints
    // in full. Wrapping by another sequence of operations could round differently and change the
    // expected text.
    EXPECT_EQ(edit({{"itemID", std::to_string(s.placemark)},
                    {"ctype", "1"},
                    {"position", " 48.8584 , -357.7055 "}}),
              "{\"succeed\":true}");
    // GCJ-02 asked outside China is stored as WGS-84; the longitude wrapped.
    EXPECT_EQ(
        row(KSFormat("SELECT latitude, longitude, coord_type FROM t_place WHERE item_id = %llu",
                     s.placemark)),
        "(48.8584, 2.2945000000000277, 0)");
    std::vector<platform::Notification> posts = drainedPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].object, query_.sender());
    // The post names the changed item and carries nothing else.
    EXPECT_EQ(posts[0].userInfo.size(), 1u);
    EXPECT_EQ(posts[0].userInfo[TRNotificationKeyItemIDs].indexSet(),
              (platform::IndexSet{s.placemark}));
}

TEST_F(WebShareEditTest, BadPositionsAndBounds) {
    WebShareSurvey s = buildSurvey();
    std::string placemark = std::to_string(s.placemark);
    std::string region = std::to_string(s.region);
    for (const char* position : {"91,0", "nan,0", "1e999,0", "10,360", "10", "", "10,20,30"})
        EXPECT_EQ(errorOf(edit({{"itemID", placemark}, {"ctype", "0"}, {"position", position}})), 9)
            << position;
    EXPECT_EQ(errorOf(edit({{"itemID", placemark}, {"ctype", "0"}})), 9);
    // "10,0,5,1" parses as a region, but the edit refuses it because south lies above north.
    for (const char* bounds : {"10,0,5,1", "0,0,95,1", "0,0,1", "0,0,1,inf"})
        EXPECT_EQ(errorOf(edit({{"itemID", region}, {"ctype", "0"}, {"bounds", bounds}})), 9)
            << bounds;
    EXPECT_TRUE(drainedPosts().empty());

    // Both longitudes gain 360, so -190 and -189 become 170 and 171. The region lies outside
    // mainland China, so ctype 1 is stored as 0.
    EXPECT_EQ(edit({{"itemID", region}, {"ctype", "1"}, {"bounds", "1,-190,2,-189"}}),
              "{\"succeed\":true}");
    nlohmann::json stored = parsedByPython(answer({{"operation", "mapjson"}, {"ids", region}}));
    EXPECT_EQ(stored[0]["options"]["ctype"], 0);
    EXPECT_EQ(stored[0]["options"]["bounds"],
              (nlohmann::json{{"south", 1}, {"north", 2}, {"east", 171}, {"west", 170}}));
    EXPECT_EQ(row(KSFormat("SELECT coord_type FROM t_shape WHERE item_id = %llu", s.region)),
              "(0,)");
    // The successful edit posts once; the refused ones before it added nothing.
    EXPECT_EQ(drainedPosts().size(), 1u);
}

TEST_F(WebShareEditTest, LinesAndPolygonsTakeTheirPoints) {
    WebShareSurvey s = buildSurvey();
    auto polygon = std::make_shared<TRUserPolygon>(
        listOf({{1, 1}, {1, 2}, {2, 2}}, TRCoordinateListGeometryPolygon));
    uint64_t polygonID = add(polygon, s.folder)->itemID();

    // The newline between the points is accepted, and 373.25 is wrapped to 13.25.
    EXPECT_EQ(edit({{"itemID", std::to_string(s.polyline)},
                    {"ctype", "0"},
                    {"coordinates", "2,2,{52.4,13.2},\n{52.45,373.25}"}}),
              "{\"succeed\":true}");
    EXPECT_EQ(storedPoints(s.polyline), "0 2 52.400000 13.200000 52.450000 13.250000");
    // The same parameter serves lines and polygons; the item decides the geometry, 2 for the line
    // above and 3 here. The stored type is 0 although 1 was sent.
    EXPECT_EQ(edit({{"itemID", std::to_string(polygonID)},
                    {"ctype", "1"},
                    {"coordinates", "3,2,{0,0},{0,1},{1,1},"}}),
              "{\"succeed\":true}");
    EXPECT_EQ(storedPoints(polygonID), "0 3 0.000000 0.000000 0.000000 1.000000 1.000000 1.000000");
    EXPECT_EQ(drainedPosts().size(), 2u);

    // A count far beyond what the text holds is refused at once, before
    // anything is sized for it.
    auto started = std::chrono::steady_clock::now();
    // A thousand million points of two doubles would take 16 GB, so sizing a buffer from the count
    // alone would fail or be slow; the five-second limit is generous for a plain refusal.
    EXPECT_EQ(errorOf(edit({{"itemID", std::to_string(s.polyline)},
                            {"ctype", "0"},
                            {"coordinates", "1000000000,2,{52.4,13.2}"}})),
              9);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    for (const char* coordinates : {"2,2,{52.4,13.2}", "1,2,{95,13.2}", "1,2,{nan,1}",
                                    "1,2,{1,2},{3,4}", "0,2,", "1,3,{1,2}"})
        EXPECT_EQ(errorOf(edit({{"itemID", std::to_string(s.polyline)},
                                {"ctype", "0"},
                                {"coordinates", coordinates}})),
                  9)
            << coordinates;
    EXPECT_EQ(errorOf(edit({{"itemID", std::to_string(s.polyline)}, {"ctype", "0"}})), 9);
    // Still the points of the first edit: a list that fails partway, such as one with a surplus
    // second point, must not replace any of them.
    EXPECT_EQ(storedPoints(s.polyline), "0 2 52.400000 13.200000 52.450000 13.250000");
    EXPECT_TRUE(drainedPosts().empty());
}

} // namespace
