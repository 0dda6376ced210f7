/*
 * Asks the share's JSON query for folder listings, searches, the page configuration and the action
 * operations, and checks the answers. A test fills a temporary store through the fixture's add
 * helpers, or with raw SQL for rows those helpers would not write, then sends a parameter map
 * through answer() or ask(). The text is parsed by Python rather than by the code under test, and
 * several expected values are read from the database by a separate Python script, so the two sides
 * of a comparison share no reading code. Where the exact wording or member order matters, the raw
 * text is compared instead of the parsed value.
 */
#include <gtest/gtest.h>

#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Bundle.h"
#include "store/settings/TRAppInfo.h"
#include "webshare/json/WebShareJSONTestSupport.h"

using namespace tervio::test;

namespace {

// Expected messages are looked up in the main bundle instead of being spelled out, so a changed
// wording in the string table does not break the tests.
std::string localizedText(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

class WebShareListsTest : public WebShareJSONTest {
protected:
    // Ids, types and titles of the folder's rows in their stored order, as
    // python3's sqlite3 reads them.
    nlohmann::json storedChildren(uint64_t folder) {
        // The script uses sqlite3 and path without defining them, so pythonOverStore has to supply
        // both. Only the first column is printed, which makes the result a flat array of ids such
        // as [12, 13, 14], in order_idx order.
        std::string out = pythonOverStore(KSFormat(
            "import json\nrows = sqlite3.connect(path).execute('SELECT id, name FROM t_item "
            "WHERE parent_id = %llu ORDER BY order_idx').fetchall()\n"
            "print(json.dumps([r[0] for r in rows]))",
            folder));
        return nlohmann::json::parse(out);
    }
};

// Two folders are asked: the empty inner one, which shows the chain of ancestors, and the survey
// folder itself, which shows how the different kinds of rows are written.
TEST_F(WebShareListsTest, CategoryListsChildrenInStoredOrderWithAncestors) {
    WebShareSurvey s = buildSurvey();
    // Being added last, this folder is also a child of the survey folder and therefore has to turn
    // up in the listing compared further down.
    uint64_t inner = addFolder("Inner", s.folder);
    nlohmann::json category =
        parsedByPython(answer({{"operation", "category"}, {"id", std::to_string(inner)}}));
    EXPECT_EQ(category["item"]["itemID"], inner);
    EXPECT_EQ(category["item"]["type"], "folder");
    EXPECT_FALSE(category["item"].contains("system"));
    ASSERT_EQ(category["ancestors"].size(), 2u);
    // Ancestors run from the root downwards and stop before the asked folder: for root > Survey >
    // Inner they are root and Survey.
    EXPECT_EQ(category["ancestors"][0]["itemID"], TRUserCategoryIDUserRoot);
    EXPECT_EQ(category["ancestors"][1]["itemID"], s.folder);
    EXPECT_EQ(category["ancestors"][1]["title"], "Survey");
    // An empty folder still carries the member, as an empty array, so a reader need not test for
    // its presence.
    EXPECT_EQ(category["subitems"], nlohmann::json::array());

    nlohmann::json survey =
        parsedByPython(answer({{"operation", "category"}, {"id", std::to_string(s.folder)}}));
    std::vector<uint64_t> listed;
    for (const auto& child : survey["subitems"])
        listed.push_back(child["itemID"]);
    // Comparing whole arrays checks order and completeness together; a child left out or listed
    // twice fails here as well.
    EXPECT_EQ(nlohmann::json(listed), storedChildren(s.folder));
    ASSERT_EQ(survey["ancestors"].size(), 1u);
    EXPECT_EQ(survey["ancestors"][0]["itemID"], TRUserCategoryIDUserRoot);

    // Order is settled above, so the rows are now picked by id and the checks below do not depend
    // on positions in the folder. An id that was not listed yields a null value here, which then
    // fails its comparisons.
    std::map<uint64_t, nlohmann::json> byID;
    for (const auto& child : survey["subitems"])
        byID[child["itemID"]] = child;
    nlohmann::json placemark = byID[s.placemark];
    EXPECT_EQ(placemark["title"], kWebShareOddTitle);
    EXPECT_EQ(placemark["type"], "place");
    EXPECT_EQ(placemark["iconRef"], KSFormat("/listicon.get?id=%llu", s.placemark));
    EXPECT_FALSE(placemark.contains("mediaID"));
    EXPECT_FALSE(placemark.contains("linkID"));
    // The photo's media id is a quoted number: the image row of the item.
    std::string imageID = pythonOverStore(KSFormat(
        "print(sqlite3.connect(path).execute('SELECT image_id FROM t_item WHERE id = %llu')"
        ".fetchone()[0])",
        s.photo));
    // Python's print ends its output with a line break, so "12\n" is cut to "12" before the
    // comparison. The expected side is a string on purpose: a mediaID written as a bare JSON
    // number would not be equal to it.
    EXPECT_EQ(byID[s.photo]["mediaID"], imageID.substr(0, imageID.find('\n')));
    // A shortcut is its origin under its own id.
    nlohmann::json shortcut = byID[s.shortcut];
    EXPECT_EQ(shortcut["linkID"], s.placemark);
    EXPECT_EQ(shortcut["title"], kWebShareOddTitle);
    EXPECT_EQ(shortcut["type"], "place");
    // The icon is requested under the origin's id, not under the shortcut's own.
    EXPECT_EQ(shortcut["iconRef"], KSFormat("/listicon.get?id=%llu", s.placemark));
    EXPECT_EQ(byID[s.polyline]["type"], "polyline");
    EXPECT_EQ(byID[s.region]["type"], "rectangle");
    EXPECT_EQ(byID[s.track]["type"], "trackpath");
}

// A shortcut lists the media of the item it stands for, never an image id
// its own row may hold; its origin lies in another folder.
TEST_F(WebShareListsTest, CategoryShortcutListsTheMediaOfItsOrigin) {
    WebShareSurvey s = buildSurvey();
    uint64_t links = addFolder("Links");
    // The rows are written by SQL because the second one needs an image id of its own beside its
    // shortcut_id. The order_idx values 1 and 2 fix which row is subitems[0] and which is
    // subitems[1].
    exec(
        KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name, shortcut_id, image_id) "
                 "VALUES (20101, %llu, 1, %u, 'To photo', %llu, NULL), "
                 "(20102, %llu, 2, %u, 'To place', %llu, 777)",
                 links, unsigned(TRItemTypeShortcut), s.photo, links, unsigned(TRItemTypeShortcut),
                 s.placemark));
    nlohmann::json category =
        parsedByPython(answer({{"operation", "category"}, {"id", std::to_string(links)}}));
    ASSERT_EQ(category["subitems"].size(), 2u);
    std::string imageID = pythonOverStore(KSFormat(
        "print(sqlite3.connect(path).execute('SELECT image_id FROM t_item WHERE id = %llu')"
        ".fetchone()[0])",
        s.photo));
    EXPECT_EQ(category["subitems"][0]["linkID"], s.photo);
    // This row's own image_id is NULL, so the value can only have come from the photo it points
    // to.
    EXPECT_EQ(category["subitems"][0]["mediaID"], imageID.substr(0, imageID.find('\n')));
    EXPECT_EQ(category["subitems"][1]["linkID"], s.placemark);
    // The origin has no picture. Taking the image id from the shortcut's row would show here as a
    // mediaID made from 777.
    EXPECT_FALSE(category["subitems"][1].contains("mediaID"));
}

// Two refusals are told apart: code 7 for an item that exists but is no folder, and code 4 for an
// id that leads to no item. Text that is no number, such as "x", is answered in the same way as
// "0".
TEST_F(WebShareListsTest, CategoryRefusesWhatIsNoCategory) {
    WebShareSurvey s = buildSurvey();
    struct Case {
        std::string id;
        int code;
        const char* key;
    };
    const Case cases[] = {
        {std::to_string(s.placemark), 7, "Share_Web_Error_Invalid_Category"},
        {std::to_string(s.polyline), 7, "Share_Web_Error_Invalid_Category"},
        {"999999", 4, "Share_Web_Item_Not_Found"},
        {"0", 4, "Share_Web_Item_Not_Found"},
        {"x", 4, "Share_Web_Item_Not_Found"},
    };
    for (const Case& c : cases) {
        nlohmann::json error = parsedByPython(answer({{"operation", "category"}, {"id", c.id}}));
        EXPECT_EQ(error["error"], c.code) << c.id;
        EXPECT_EQ(error["errorMessage"], localizedText(c.key)) << c.id;
    }
}

// Items of the store's fixed range carry "system"; the first user id does not.
TEST_F(WebShareListsTest, SystemMemberEndsBelowTheFirstUserID) {
    uint64_t folder = addFolder("Low and high");
    // The two ids sit on either side of the limit, 9999 being the last that counts as system and
    // 10000 the first that does not. Explicit ids need SQL, since the add helpers take none.
    exec(KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name) VALUES "
                  "(9999, %llu, 1, 1, 'Low'), (10000, %llu, 2, 1, 'High')",
                  folder, folder));
    nlohmann::json category =
        parsedByPython(answer({{"operation", "category"}, {"id", std::to_string(folder)}}));
    ASSERT_EQ(category["subitems"].size(), 2u);
    EXPECT_EQ(category["subitems"][0]["itemID"], 9999);
    EXPECT_EQ(category["subitems"][0]["system"], true);
    EXPECT_EQ(category["subitems"][1]["itemID"], 10000);
    EXPECT_FALSE(category["subitems"][1].contains("system"));
    // The root is one of the fixed items.
    nlohmann::json root = parsedByPython(answer({{"operation", "category"}, {"id", "1"}}));
    EXPECT_EQ(root["item"]["system"], true);
    // The root has nothing above it, and its ancestors are written as an empty array rather than
    // left out.
    EXPECT_EQ(root["ancestors"], nlohmann::json::array());
}

// Rows a damaged or hand-made store may hold: folders that are each other's
// parent, and a shortcut that stands for itself. Answers to the network end
// and parse.
TEST_F(WebShareListsTest, AnswersEndOverRowsThatRunInACircle) {
    uint64_t a = addFolder("A");
    uint64_t b = addFolder("B", a);
    // Closes the circle: B was created inside A, and now A is moved inside B. From here on,
    // climbing from either folder no longer leads to the root.
    exec(KSFormat("UPDATE t_item SET parent_id = %llu WHERE id = %llu", b, a));
    // The high order_idx of 1000 puts this row behind A in B's listing, so the checks below can
    // use fixed positions.
    exec(KSFormat("INSERT INTO t_item (id, parent_id, order_idx, type, name, shortcut_id) VALUES "
                  "(20001, %llu, 1000, %u, 'Self', 20001)",
                  b, unsigned(TRItemTypeShortcut)));
    std::vector<nlohmann::json> parsed = parsedAllByPython({
        answer({{"operation", "category"}, {"id", std::to_string(a)}}),
        answer({{"operation", "category"}, {"id", std::to_string(b)}}),
        answer({{"operation", "mapjson"}, {"ids", "20001"}}),
    });
    // Climbing from A reaches B, whose parent is A again, and there the walk must stop. Hence
    // exactly one ancestor, and the asked folder is not named among its own ancestors.
    EXPECT_EQ(parsed[0]["ancestors"], nlohmann::json::array({{{"itemID", b}, {"title", "B"}}}));
    EXPECT_EQ(parsed[0]["subitems"][0]["itemID"], b);
    EXPECT_EQ(parsed[1]["ancestors"], nlohmann::json::array({{{"itemID", a}, {"title", "A"}}}));
    ASSERT_EQ(parsed[1]["subitems"].size(), 2u);
    EXPECT_EQ(parsed[1]["subitems"][0]["itemID"], a);
    EXPECT_EQ(parsed[1]["subitems"][1]["itemID"], 20001);
    EXPECT_EQ(parsed[1]["subitems"][1]["linkID"], 20001);
    // Following the shortcut leads back to itself and to no map item, so the list of objects is
    // empty; the request still counts as answered.
    EXPECT_EQ(parsed[2], nlohmann::json::array());
}

TEST_F(WebShareListsTest, SearchByKeywordOrExpression) {
    WebShareSurvey s = buildSurvey();
    // A second title with "Berlin" gives the keyword two hits. It is added after "Berlin line", so
    // the stored order is the reverse of the title order expected below.
    addPlacemark("Berlin gate", 52.5163, 13.3777, s.folder);
    // Without keywords, or with empty ones, the answer is a bare object that has no "results"
    // member, unlike a search that finds nothing.
    EXPECT_EQ(answer({{"operation", "search"}}), "{}");
    EXPECT_EQ(answer({{"operation", "search"}, {"keywords", ""}}), "{}");

    std::vector<nlohmann::json> found = parsedAllByPython({
        answer({{"operation", "search"}, {"keywords", "Berlin"}}),
        answer({{"operation", "search"}, {"keywords", "[:name].beginswith('Berlin l')"}}),
        answer({{"operation", "search"}, {"keywords", "[:name] =="}}),
        answer({{"operation", "search"}, {"keywords", "nothing like it"}}),
    });
    std::vector<std::string> titles;
    for (const auto& item : found[0]["results"])
        titles.push_back(item["title"]);
    // Sorted by title.
    EXPECT_EQ(titles, (std::vector<std::string>{"Berlin gate", "Berlin line"}));
    ASSERT_EQ(found[1]["results"].size(), 1u);
    // The prefix 'Berlin l' matches "Berlin line" but not "Berlin gate", which shows that the text
    // was evaluated as an expression and not looked up as a plain keyword.
    EXPECT_EQ(found[1]["results"][0]["itemID"], s.polyline);
    // An expression that does not parse finds nothing.
    EXPECT_EQ(found[2]["results"], nlohmann::json::array());
    EXPECT_EQ(found[3]["results"], nlohmann::json::array());
}

TEST_F(WebShareListsTest, ConfigAndErrorTexts) {
    nlohmann::json config = parsedByPython(answer({{"operation", "config"}}));
    EXPECT_EQ(config["language"], "en");
    EXPECT_EQ(config["rootItemID"], 1);
    EXPECT_TRUE(config["app_name"].is_string());
    EXPECT_EQ(config["googleMapJSAPISrc"], "https://www.google.com/maps/maps/api/js?sensor=false");

    // With no message given, code 9 is written alone, while code 1 further down is filled up with
    // the general text for unknown errors. A message that is given has its quotes escaped.
    EXPECT_EQ(TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(9, std::nullopt), "{\"error\":9}");
    EXPECT_EQ(TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(3, std::string("a\"b")),
              "{\"error\":3, \"errorMessage\":\"a\\\"b\"}");
    nlohmann::json unknown =
        parsedByPython(TRWebShareJSONQuery::JSONForErrorCodeErrorMessage(1, std::nullopt));
    EXPECT_EQ(unknown["errorMessage"], localizedText("Share_Web_JSON_Query_UnknownError"));
}

// "config" is the four members in their order, written as they are: a
// tiled map shown in the store adds nothing (the pages get their base map
// from a route of their own).
TEST_F(WebShareListsTest, ConfigIsTheFourMembersAsWritten) {
    TRMapRegisterTiledMapItemClasses();
    auto map = std::make_shared<TRUserOnlineTiledMap>();
    map->setTitle("shown");
    map->setUrl(std::string("https://tiles.example/{z}/{x}/{y}.png"));
    map->setShowOnMap(true);
    // The map is stored under the root before the query is asked, so the exact text below is
    // checked against a store that does hold a shown tiled map.
    add(map, TRUserCategoryIDUserRoot);

    // The name goes into the expected text unescaped, so the comparison holds only while the app's
    // name needs no JSON escapes.
    const std::string appName = TRAppInfo::appLocalizedName().value_or("");
    ASSERT_FALSE(appName.empty());
    EXPECT_EQ(answer({{"operation", "config"}}),
              "{ \"language\":\"en\", \"app_name\":\"" + appName +
                  "\", \"rootItemID\": 1, \"googleMapJSAPISrc\":"
                  "\"https://www.google.com/maps/maps/api/js?sensor=false\"}");
    // The order of members is read in Python, whose dictionaries keep the order of the text;
    // nlohmann::json sorts its keys by default and would hide a change.
    std::string keys =
        runPython("import sys, json\nprint(list(json.loads(sys.stdin.read()).keys()))\n",
                  answer({{"operation", "config"}}));
    EXPECT_EQ(keys, "['language', 'app_name', 'rootItemID', 'googleMapJSAPISrc']\n");
}

// The action operations belong to whoever holds the share's action.
class RecordingActions : public TRWebShareJSONActionDelegate {
public:
    std::optional<std::string>
    JSONForProgressOfType(const std::optional<std::string>& type) override {
        // The replies echo what was passed in, and "(none)" makes an absent type visible, so a
        // test can tell which method was called and with what.
        return "progress:" + type.value_or("(none)");
    }
    std::optional<std::string> JSONForCancel() override { return "cancel"; }
    std::optional<std::string> JSONForClearExclusive() override { return "clear"; }
};

TEST_F(WebShareListsTest, ActionOperationsGoToTheDelegate) {
    // Before a delegate is set, an action operation has no answer at all.
    EXPECT_FALSE(ask({{"operation", "progress"}, {"type", "export"}}));
    RecordingActions actions;
    // The query is handed the address of a local object, so the asks that rely on it have to stay
    // inside this test body.
    query_.setActionDelegate(&actions);
    EXPECT_EQ(ask({{"operation", "progress"}, {"type", "export"}}), "progress:export");
    EXPECT_EQ(ask({{"operation", "progress"}}), "progress:(none)");
    EXPECT_EQ(ask({{"operation", "cancel"}}), "cancel");
    EXPECT_EQ(ask({{"operation", "clearExclusive"}}), "clear");
    // Not answered by this delegate, and unknown operations: empty bodies.
    EXPECT_FALSE(ask({{"operation", "exclusive"}}));
    // Operation names are matched with their case: "Category" is not "category", although the id
    // given is a valid folder.
    EXPECT_FALSE(ask({{"operation", "Category"}, {"id", "1"}}));
    EXPECT_FALSE(ask({}));
}

} // namespace
