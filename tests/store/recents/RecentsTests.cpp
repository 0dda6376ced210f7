/*
 * Checks the remembered search texts in t_recent, the suggestions made from them and the list of
 * recently opened items. Texts go in through the DAO, and tests that depend on order then
 * overwrite the dates with fixed numbers, because adds made in quick succession could get nearly
 * equal times. Results are read back as item lists from the DAO or as rows through python's
 * sqlite3 and SQL counts.
 */
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/KSStringCore.h"
#include "model/item/TRRecentItem.h"
#include "model/item/TRUserCategory.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "store/settings/TRSettingsDAO.h"

using namespace tervio::test;

namespace {

// Values of t_recent.type: place searches are stored as 1 and user item searches as 4. Each type
// forms a list of its own, with its own limit and its own matches.
constexpr uint8_t kPlaces = 1;
constexpr uint8_t kUserItems = 4;

class RecentsTest : public StoreTest {
protected:
    // The suggestion count lives in a shared settings object and would carry over into the next
    // test, so it is set to 15 even where a test did not touch it.
    void TearDown() override {
        TRSettingsDAO::sharedDAO().setMaxSearchSuggestionCount(15);
        StoreTest::TearDown();
    }

    // "content|type" per row of the list, newest first, as python's sqlite3
    // reads the file.
    std::string rowsOfType(uint8_t type) {
        // KSFormat fills in the type and turns each doubled percent sign into the single one
        // python needs. Equal dates fall back to rowid, so the order is fixed, and a list without
        // rows gives an empty string.
        return pythonOverStore(KSFormat(
            "c = sqlite3.connect(path)\n"
            "for content, t in c.execute('SELECT content, type FROM t_recent WHERE type = %d "
            "ORDER BY update_date DESC, rowid DESC'):\n"
            "    print('%%s|%%d' %% (content, t))\n",
            int32_t(type)));
    }
    double dateOf(const std::string& content) {
        return doubleOf("SELECT update_date FROM t_recent WHERE content = ?", content);
    }
    // Answers -1 when the query fails or finds no row. A date check of the form "at least before"
    // therefore fails for a missing text instead of passing by chance.
    double doubleOf(const std::string& sql, const std::string& argument) {
        auto rs = db()->executeQuery(sql, argument);
        double value = rs && rs->next() ? rs->doubleForColumnIndex(0) : -1;
        if (rs)
            rs->close();
        return value;
    }
    // Matches by content alone, so a text held under both types would have both rows changed.
    void setDate(const std::string& content, double date) {
        ASSERT_TRUE(db()->executeUpdate("UPDATE t_recent SET update_date = ? WHERE content = ?",
                                       date, content));
    }
    // A placemark row under the user root.
    void addPlace(uint64_t itemID, const std::string& name) {
        // access_date is left out and stays NULL, which is how an item that was never opened
        // looks.
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_item (id, parent_id, type, name, "
                                       "update_date) VALUES (?, 1, 2, ?, 0)",
                                       itemID, name));
        ASSERT_TRUE(db()->executeUpdate("INSERT INTO t_place (item_id, type, latitude, longitude) "
                                       "VALUES (?, 30, 1, 2)",
                                       itemID));
    }

    static std::vector<std::string> titles(const TRUserDataDAO::ItemList& items) {
        std::vector<std::string> result;
        for (const auto& item : items)
            result.push_back(item->title().value_or("<none>"));
        return result;
    }
    // Tells the two kinds in a mixed list apart by their dynamic type; what is not a TRRecentItem
    // came from the stored items.
    static size_t recentCount(const TRUserDataDAO::ItemList& items) {
        size_t count = 0;
        for (const auto& item : items)
            count += dynamic_cast<TRRecentItem*>(item.get()) != nullptr;
        return count;
    }
};

// ---- Remembering texts

TEST_F(RecentsTest, SameTextInOtherCaseAndBlanksKeepsOneRowWithNewCaseAndDate) {
    dao()->addRecentSearchPlaceString("paris");
    // Moves the first date far into the past, so that only a refresh by the second add can bring
    // it up to the present.
    setDate("paris", 1000);
    double before = platform::wallSeconds();
    // Blanks and tabs at both ends are cut before comparing, and case is ignored, so this is the
    // kept "paris" again; the row takes over the newer spelling.
    dao()->addRecentSearchPlaceString("  Paris \t");
    EXPECT_EQ("Paris|1\n", rowsOfType(kPlaces));
    EXPECT_GE(dateOf("Paris"), before);
}

TEST_F(RecentsTest, BlankTextsAreIgnored) {
    // U+3000 is the ideographic space, so blank detection has to go beyond ASCII blanks and tabs.
    for (const char* text : {"", "   ", "\t \t", "\u3000"}) {
        dao()->addRecentSearchPlaceString(text);
        dao()->addRecentSearchUserItemString(text);
    }
    EXPECT_EQ(0u, countOf("SELECT count(*) FROM t_recent"));
}

TEST_F(RecentsTest, TwentyFirstTextEvictsOnlyTheOldestOfItsType) {
    for (int i = 0; i < 20; ++i) {
        std::string text = KSFormat("place %d", i);
        dao()->addRecentSearchPlaceString(text);
        // Dates run from 1000 for "place 0" to 1019 for "place 19", which makes "place 0" the
        // oldest place text; the next add is dated by the clock and so is the newest.
        setDate(text, 1000 + i);
    }
    for (const char* text : {"oak", "elm", "ash"})
        dao()->addRecentSearchUserItemString(text);
    setDate("oak", 1); // older than every place text
    std::string userItemsBefore = rowsOfType(kUserItems);

    dao()->addRecentSearchPlaceString("place 20");

    std::string expected = "place 20|1\n";
    // Runs from 19 down to 1: with the new text that makes 20 rows, and "place 0" is the one
    // missing. "oak", dated 1, is older still but survives because it belongs to the other type.
    for (int i = 19; i >= 1; --i)
        expected += KSFormat("place %d|1\n", i);
    EXPECT_EQ(expected, rowsOfType(kPlaces));
    EXPECT_EQ(userItemsBefore, rowsOfType(kUserItems));
    EXPECT_EQ(3u, countOf("SELECT count(*) FROM t_recent WHERE type = 4"));
}

TEST_F(RecentsTest, UsingAKeptTextAgainDoesNotEvict) {
    for (int i = 0; i < 20; ++i)
        dao()->addRecentSearchPlaceString(KSFormat("place %d", i));
    // The list is full at this point. The text must be recognised as kept before room is made for
    // it, or a row would be lost and 19 would remain.
    dao()->addRecentSearchPlaceString("PLACE 0");
    EXPECT_EQ(20u, countOf("SELECT count(*) FROM t_recent WHERE type = 1"));
    EXPECT_EQ(1u, countOf("SELECT count(*) FROM t_recent WHERE content = 'PLACE 0'"));
}

// Many threads adding the same texts at once, in varying case, through the
// shared connection without a runner: each text stays one row.
TEST_F(RecentsTest, ConcurrentAddsNeverDuplicateAText) {
    const std::vector<std::string> texts{"Paris", "Lyon", "Nice", "Lille", "Metz"};
    constexpr int kThreads = 8;
    // Holds every thread until all eight have arrived, so that their adds really overlap.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            // The case alternates with round + t: in round 0 thread 0 adds "Paris" while thread 1
            // adds "PARIS". Neighbouring threads thus spell the same text differently in the same
            // round.
            for (int round = 0; round < 20; ++round)
                for (const std::string& text : texts)
                    dao()->addRecentSearchPlaceString(
                        (round + t) % 2 ? KSString::uppercaseString(text) : text);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ("5\n",
              pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT count(*) FROM t_recent').fetchone()[0])\n"));
    // Groups by upper-cased content to find texts stored twice in different case. Without any,
    // python joins an empty list and prints just the line break.
    EXPECT_EQ("\n", pythonOverStore("c = sqlite3.connect(path)\n"
                                    "print(','.join(r[0] for r in c.execute("
                                    "'SELECT upper(content) FROM t_recent GROUP BY upper(content) "
                                    "HAVING count(*) > 1')))\n"));
}

// ---- Reading and forgetting texts

TEST_F(RecentsTest, SuggestionsOmitTheExactKeywordAndKeepLongerMatches) {
    for (const char* text : {"par", "Paris", "Sparta", "Lyon"})
        dao()->addRecentSearchPlaceString(text);
    dao()->addRecentSearchUserItemString("parking");
    // By date the order is Lyon 400, Paris 300, Sparta 200, par 100, which is neither the order of
    // adding nor the alphabet.
    setDate("par", 100);
    setDate("Paris", 300);
    setDate("Sparta", 200);
    setDate("Lyon", 400);

    // A keyword matches anywhere and in either case, so "par" finds "Sparta" too, but the text
    // "par" itself is left out. "Par" differs from it in case and therefore keeps it. An empty
    // keyword matches everything, and "parking" never shows up because it is a user item text.
    struct Case {
        const char* keyword;
        std::vector<std::string> titles;
    } cases[] = {
        {"par", {"Paris", "Sparta"}},
        {"Par", {"Paris", "Sparta", "par"}}, // case counts only in the exact-text rule
        {"", {"Lyon", "Paris", "Sparta", "par"}},
        {"zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.titles, titles(dao()->suggestionsForSearchPlacesMatchKeyword(c.keyword)))
            << c.keyword;
    EXPECT_EQ(std::vector<std::string>{"parking"},
              titles(dao()->recentsForSearchUserItemMatchKeyword("par")));

    TRUserDataDAO::ItemList all;
    // No keyword means no filter and no exact-text rule, so "par" is included and all four place
    // texts arrive.
    dao()->addRecentStringsMatchKeywordTypeToArray(std::nullopt, kPlaces, &all);
    EXPECT_EQ(4u, all.size());
    EXPECT_EQ(4u, recentCount(all));
    // A null list is allowed; the call just has to return.
    dao()->addRecentStringsMatchKeywordTypeToArray(std::nullopt, kPlaces, nullptr);
}

TEST_F(RecentsTest, SuggestionsListAtMostTwentyNewestFirst) {
    for (int i = 0; i < 20; ++i) {
        // The number is padded to two digits, and the dates rise with it, so the newest is "street
        // 19" and the oldest "street 00". All twenty fit within the limit.
        std::string text = KSFormat("street %02d", i);
        dao()->addRecentSearchPlaceString(text);
        setDate(text, 1000 + i);
    }
    auto items = dao()->suggestionsForSearchPlacesMatchKeyword("street");
    ASSERT_EQ(20u, items.size());
    EXPECT_EQ("street 19", items.front()->title());
    EXPECT_EQ("street 00", items.back()->title());
}

TEST_F(RecentsTest, RouteSuggestionsPutPlacesFirstAndFillWithRecentsOnlyWhenShort) {
    // Names run backwards, from "Cafe G" for 20001 to "Cafe A" for 20007, so a list in ID order
    // cannot pass for one sorted by title.
    for (uint64_t i = 0; i < 7; ++i)
        addPlace(20001 + i, KSFormat("Cafe %c", char('G' - i)));
    dao()->addRecentSearchPlaceString("Cafe Nord");

    // With a count of 15 the 7 places fall short, so the one matching recent text is added and 8
    // items come back. A count of 0 lifts the limit on places but adds no recent text. An empty
    // keyword finds no places and leaves only the recent text.
    struct Case {
        uint32_t count;
        const char* keyword;
        size_t places;
        size_t recents;
    } cases[] = {
        {5, "Cafe", 5, 0},  // places reach the count: no recent texts
        {7, "Cafe", 7, 0},  // exactly the count
        {15, "Cafe", 7, 1}, // short: the recent text follows
        {0, "Cafe", 7, 0},  // no limit: the places alone
        {15, "", 0, 1},
    };
    for (const Case& c : cases) {
        TRSettingsDAO::sharedDAO().setMaxSearchSuggestionCount(c.count);
        auto items = dao()->suggestionsForSearchRouteMatchKeyword(c.keyword);
        size_t recents = recentCount(items);
        EXPECT_EQ(c.places, items.size() - recents) << c.count << " " << c.keyword;
        EXPECT_EQ(c.recents, recents) << c.count << " " << c.keyword;
        // Walks the leading items up to the number of places; none may be a recent text, so those
        // can only stand at the end.
        for (size_t i = 0; i + recents < items.size(); ++i)
            EXPECT_FALSE(dynamic_cast<TRRecentItem*>(items[i].get())) << "places come first";
    }
    TRSettingsDAO::sharedDAO().setMaxSearchSuggestionCount(15);
    auto items = dao()->suggestionsForSearchRouteMatchKeyword("Cafe");
    std::vector<std::string> expected{"Cafe A", "Cafe B", "Cafe C", "Cafe D",
                                      "Cafe E", "Cafe F", "Cafe G", "Cafe Nord"};
    EXPECT_EQ(expected, titles(items)); // places sorted by title
}

TEST_F(RecentsTest, ForgettingRemovesOnlyTheExactTextOfTheType) {
    dao()->addRecentSearchPlaceString("Paris");
    dao()->addRecentSearchUserItemString("Paris");
    // Unlike adding, removing compares case exactly: "paris" leaves "Paris" in place. Finding
    // nothing to remove still counts as success.
    EXPECT_TRUE(dao()->removeRecentSearchPlaceString("paris", nullptr));
    EXPECT_EQ("Paris|1\n", rowsOfType(kPlaces));
    EXPECT_TRUE(dao()->removeRecentSearchPlaceString("Paris", nullptr));
    EXPECT_EQ("", rowsOfType(kPlaces));
    EXPECT_EQ("Paris|4\n", rowsOfType(kUserItems));
    EXPECT_TRUE(dao()->removeRecentSearchUserItemString("Paris", nullptr));
    EXPECT_EQ(0u, countOf("SELECT count(*) FROM t_recent"));
}

// ---- Recent items

TEST_F(RecentsTest, RecentItemTellsHowLongAgo) {
    double now = platform::wallSeconds();
    // 185 seconds are 3 min 5 s, and the second case is two days and a minute. The extra time
    // keeps both clear of a unit boundary, so the moment that passes before the subtitle is read
    // does not change it. A future or missing date gives no subtitle.
    struct Case {
        std::optional<double> date;
        std::optional<std::string> subtitle;
    } cases[] = {
        {now - 185, "3 min ago"},
        {now - 2 * 86400 - 60, "2 d ago"},
        {now + 600, std::nullopt}, // the future
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        auto item = TRRecentItem::recentItemForStringDate("Paris", c.date);
        EXPECT_EQ("Paris", item->title());
        EXPECT_EQ(c.subtitle, item->subtitle()) << c.date.value_or(-1);
        EXPECT_FALSE(item->hasDetails());
        EXPECT_FALSE(item->isEditable());
        EXPECT_EQ(0u, item->itemID());
    }
}

TEST_F(RecentsTest, SuggestionsCarryTheirDates) {
    dao()->addRecentSearchPlaceString("Paris");
    // The subtitle checked below has to come from the stored update_date, since the add itself
    // happened only a moment ago.
    setDate("Paris", platform::wallSeconds() - 185);
    auto items = dao()->suggestionsForSearchPlacesMatchKeyword("Pa");
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ("3 min ago", items[0]->subtitle());
}

// ---- Opened items

TEST_F(RecentsTest, OpenedItemsListNewestFirstAndNeverOpenedLast) {
    addPlace(20001, "first");
    addPlace(20002, "second");
    addPlace(20003, "never");
    auto first = TRItem::itemWithIDTitleSubtitle(20001, "first", std::nullopt);
    auto second = TRItem::itemWithIDTitleSubtitle(20002, "second", std::nullopt);
    double before = platform::wallSeconds();
    // "second" is opened before "first", and its date is then moved back ten seconds, so the
    // expected order does not hang on the clock telling two quick updates apart.
    ASSERT_TRUE(dao()->updateAccessDateOfItem(second, nullptr));
    ASSERT_TRUE(dao()->updateAccessDateOfItem(first, nullptr));
    exec("UPDATE t_item SET access_date = access_date - 10 WHERE id = 20002");

    auto items = dao()->allRecentAccessedItems();
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(20001u, items[0]->itemID());
    EXPECT_EQ(20002u, items[1]->itemID());
    // Read after the list was made: an item that was never opened stays without a date, and
    // listing it does not give it one.
    EXPECT_EQ("None\n", pythonOverStore("c = sqlite3.connect(path)\n"
                                        "print(c.execute('SELECT access_date FROM t_item WHERE "
                                        "id = 20003').fetchone()[0])\n"));
    EXPECT_GE(doubleOf("SELECT access_date FROM t_item WHERE id = ?", "20001"), before);
}

// None of the 25 places was ever opened, so the limit of 20 also holds for items without an access
// date.
TEST_F(RecentsTest, OpenedItemsListHoldsAtMostTwenty) {
    for (uint64_t i = 0; i < 25; ++i)
        addPlace(20001 + i, KSFormat("place %d", int(i)));
    EXPECT_EQ(20u, dao()->allRecentAccessedItems().size());
}

} // namespace
