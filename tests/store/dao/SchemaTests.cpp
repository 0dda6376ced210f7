/*
 * Checks the user data store through two independent views: the calls of the store object and
 * Python's sqlite3 module reading the same database file. The first tests compare a fresh store's
 * tables, indexes and seed rows with literal text, so a change to the schema has to be repeated
 * here. The sequence tests then follow one stored counter per row of t_sequence through taking,
 * resetting, losing and exhausting ids, and through leases that take ids in blocks. The last ones
 * cover order indexes, GUIDs derived from item ids, and the device identifier row. Helpers such as
 * exec and countOf reach the database directly, which lets a test damage or inspect rows without
 * going through the store's own logic.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/StoreTestSupport.h"
#include "store/dao/TRItemIDLease.h"

using namespace tervio::test;

class StoreSchemaTest : public StoreTest {};

TEST_F(StoreSchemaTest, TablesAsPythonReadsThem) {
    // Table names in creation order, with two statements whose blanks are
    // easy to lose.
    std::string out = pythonOverStore(
        "c = sqlite3.connect(path)\n"
        "rows = c.execute(\"SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY "
        "rowid\").fetchall()\n"
        "print(' '.join(r[0] for r in rows))\n"
        "sql = dict(rows)\n"
        "print(sql['t_sequence'])\n"
        "print(sql['t_recent'])\n"
        "print([(r[1], r[2], r[4], r[5]) for r in c.execute('PRAGMA table_info(t_place)')])\n");
    // The default comes back as the text of its SQL expression. Python's None therefore means that
    // no default was declared, while the string 'NULL' means the column says DEFAULT NULL, as
    // altitude and time do. The blanks inside the two CREATE statements count too, because SQLite
    // keeps the statement's text.
    EXPECT_EQ("t_sequence t_item t_place t_shape t_tiled_map t_tiled_map_download_info t_image "
              "t_file t_text_overlay t_tag t_property t_property_lkp t_tag_lkp "
              "t_feature_style_lkp t_link t_recent t_version t_metadata\n"
              "CREATE TABLE t_sequence(    id       INTEGER  PRIMARY KEY,    sequence INTEGER)\n"
              "CREATE TABLE t_recent(   content      TEXT,   type         INTEGER,   "
              "update_date  Double)\n"
              "[('item_id', 'INTEGER', None, 1), ('type', 'INTEGER', None, 0), ('latitude', "
              "'Double', None, 0), ('longitude', 'Double', None, 0), ('coord_type', 'INTEGER', "
              "None, 0), ('altitude', 'Double', 'NULL', 0), ('time', 'Double', 'NULL', 0), "
              "('icon_scale', 'Double', '1.0', 0), ('icon_rotate', 'Double', '0.0', 0), "
              "('label_color', 'INTEGER', None, 0), ('label_scale', 'Double', '1.0', 0)]\n",
              out);

    // Column counts of every table, from the texts of the data model.
    out = pythonOverStore("c = sqlite3.connect(path)\n"
                          "names = [r[0] for r in c.execute(\"SELECT name FROM sqlite_master "
                          "WHERE type='table' ORDER BY rowid\")]\n"
                          "print(' '.join(str(len(c.execute('PRAGMA table_info(%s)' % n)"
                          ".fetchall())) for n in names))\n");
    // One number per table, in the order of the names above: t_sequence has 2 columns, t_item 22,
    // t_place 11, and so on to t_metadata with 3. A new column changes exactly one of them, so its
    // position tells which table moved.
    EXPECT_EQ("2 22 11 8 22 6 18 8 13 5 9 3 3 3 4 3 3 3\n", out);
}

TEST_F(StoreSchemaTest, IndexesAsPythonReadsThem) {
    std::string out = pythonOverStore(
        "c = sqlite3.connect(path)\n"
        "rows = []\n"
        "for (t,) in c.execute(\"SELECT name FROM sqlite_master WHERE type='table'\"):\n"
        "    for r in c.execute('PRAGMA index_list(%s)' % t):\n"
        "        if r[3] != 'c': continue\n"
        "        cols = ','.join(x[2] for x in c.execute('PRAGMA index_info(%s)' % r[1]))\n"
        "        rows.append('%s%s(%s)' % ('UNIQUE ' if r[2] else '', r[1], cols))\n"
        "print('\\n'.join(sorted(rows)))\n");
    // Sorted by character code, so the lines with the capital UNIQUE come first, and
    // index_image_type(type) comes before index_image_type_key because a parenthesis sorts ahead
    // of an underscore. A new index must be added at its sorted place.
    EXPECT_EQ("UNIQUE index_item_guid(guid)\n"
              "UNIQUE index_link_type_from_item_id_to_item_id(type,from_item_id,to_item_id)\n"
              "UNIQUE index_property_feature_class_id_name_type_value_type(feature_class_id,"
              "name,type,value_type)\n"
              "UNIQUE index_tag_tag(tag)\n"
              "index_file_type_extension(type,extension)\n"
              "index_image_key(key)\n"
              "index_image_reference_id(reference_id)\n"
              "index_image_sha1(sha1)\n"
              "index_image_type(type)\n"
              "index_image_type_key(type,key)\n"
              "index_item_icon_id(icon_id)\n"
              "index_item_parent_id(parent_id)\n"
              "index_item_parent_id_order_idx(parent_id,order_idx)\n"
              "index_item_parent_id_type(parent_id,type)\n"
              "index_item_shortcut_id(shortcut_id)\n"
              "index_item_show_on_map(show_on_map)\n"
              "index_item_type(type)\n"
              "index_place_type(type)\n"
              "index_property_lkp_property_id(property_id)\n"
              "index_tag_lkp_item_id_tag_id_order_idx(item_id,tag_id,order_idx)\n"
              "index_tiled_map_type(type)\n"
              "index_tiled_map_zorder(zorder)\n",
              out);
    EXPECT_TRUE(db()->queryExist(
        "SELECT 1 FROM sqlite_master WHERE sql = 'CREATE INDEX index_item_parent_id_order_idx ON "
        "t_item(parent_id,order_idx)'"));
}

TEST_F(StoreSchemaTest, SeedRowsAndFixedCategoriesAsPythonReadsThem) {
    // Dates depend on the time of the run, so the script prints comparisons instead of values: the
    // version row and the metadata row must carry the same update date, stored as a float, and
    // each item's insert date must equal its update date. Names and descriptions are likewise
    // reduced to whether they are set.
    std::string out = pythonOverStore(
        "c = sqlite3.connect(path)\n"
        "print(c.execute('SELECT * FROM t_sequence ORDER BY id').fetchall())\n"
        "v = c.execute('SELECT version, previous, update_date FROM t_version').fetchall()\n"
        "m = c.execute('SELECT name, value, update_date FROM t_metadata').fetchall()\n"
        "print(len(v), v[0][:2], m[0][:2], v[0][2] == m[0][2], type(v[0][2]).__name__)\n"
        "for r in c.execute('SELECT id, guid, parent_id, order_idx, shortcut_id, type, "
        "short_name, feature_class_id, icon_id, icon_color, image_id, show_on_map, "
        "display_mode, indicator_index, remind_distance, subtype, style, access_date, "
        "insert_date = update_date, name IS NOT NULL, description IS NULL FROM t_item "
        "ORDER BY order_idx'):\n"
        "    print(r)\n");
    // There is no WHERE clause on t_item, so these four rows are the whole table of a fresh store.
    // Their parent 20 has no row of its own, and neither has id 2. The final 0 or 1 says whether
    // the description is NULL, which holds for id 9 alone.
    EXPECT_EQ("[(1, 10001), (2, 10001), (3, 10001), (4, 10001), (5, 10001), (6, 10001)]\n"
              "1 ('2.8.14', None) ('version', '2.8.14') True float\n"
              "(1, 'TERVIO_CATEGORY_FAVOURITE', 20, 1, None, 1, None, None, None, None, None, "
              "None, None, None, 0, None, None, None, 1, 1, 0)\n"
              "(3, 'TERVIO_CATEGORY_DROPPIN', 20, 2, None, 1, None, None, None, None, None, "
              "None, None, None, 0, None, None, None, 1, 1, 0)\n"
              "(4, 'TERVIO_CATEGORY_SEARCHRESULT', 20, 3, None, 1, None, None, None, None, None, "
              "None, None, None, 0, None, None, None, 1, 1, 0)\n"
              "(9, 'TERVIO_CATEGORY_BUILDINDATA', 20, 4, None, 1, None, None, None, None, None, "
              "None, None, None, 0, None, None, None, 1, 1, 1)\n",
              out);
}

TEST_F(StoreSchemaTest, SecondItemWithTheSameGUIDIsRefused) {
    // The two inserts use different ids, so the primary key cannot be what refuses the second one;
    // the unique index on guid is.
    exec("INSERT INTO t_item (id, guid, parent_id) VALUES (10001, 'D7L10001', 1)");
    KSError error;
    EXPECT_FALSE(db()->executeUpdateWithArguments(
        "INSERT INTO t_item (id, guid, parent_id) VALUES (10002, 'D7L10001', 1)", std::nullopt,
        &error));
    // SQLite names the column in its message for a broken unique constraint, which tells this
    // refusal from a failure of another kind.
    EXPECT_NE(std::string::npos, db()->lastErrorMessage().find("t_item.guid"));
}

TEST_F(StoreSchemaTest, BlankPackageDatabaseGetsTheSchemaAndItsFolder) {
    // SQLite accepts a file of zero bytes as an empty database. The folder has to exist before the
    // stream is opened, since std::ofstream creates files but not directories, and a failed open
    // would go unnoticed here.
    std::string path = platform::paths::join(testHome(), "package/data.sdb");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path).close();
    auto package = TRUserDataDAO::initWithTRZBlankDatabaseFilePathFlags(
        path, TRUserDataDAO::kOpenFlagsPackage);
    ASSERT_TRUE(package);
    // The package's directory manager works in the folder that holds the database file, not in the
    // folder of the user's main store.
    EXPECT_EQ(platform::paths::join(testHome(), "package"), package->dirManager()->dirPath());
    EXPECT_EQ("2.8.14", package->currentVersion());
    EXPECT_EQ(6u, package->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                      0, "SELECT COUNT(*) FROM t_sequence"));
    // A package gets the tables, the version and the six sequence rows, but not the four fixed
    // categories that a user's store starts with.
    EXPECT_FALSE(package->sqliteDB()->queryExist("SELECT 1 FROM t_item"));
}

// ---- Sequences ----

TEST_F(StoreSchemaTest, SequenceHandsOutAndAdvances) {
    // sequenceOfID only looks at the next free id, while nextSequenceOfID returns it and stores
    // the value plus one. Starting at 10001, a look gives 10001, a take gives 10001, and the next
    // look gives 10002. The row of sequence 2 stays at 10001 throughout.
    EXPECT_EQ(10001u, dao()->sequenceOfID(1));
    EXPECT_EQ(10001u, dao()->nextSequenceOfID(1));
    EXPECT_EQ(10002u, dao()->sequenceOfID(1));
    EXPECT_EQ(10002u, countOf("SELECT sequence FROM t_sequence WHERE id = 1"));
    EXPECT_EQ(10001u, dao()->sequenceOfID(2));
    KSError error;
    // The new value comes first and the sequence id second. Both are integers, so swapped
    // arguments would compile. The value set is itself the next id handed out: 20000, then 20001.
    EXPECT_TRUE(dao()->setSequenceOfID(20000, 4, &error));
    EXPECT_EQ(20000u, dao()->nextSequenceOfID(4));
    EXPECT_EQ(20001u, dao()->sequenceOfID(4));
}

TEST_F(StoreSchemaTest, MissingSequenceRowIsRecreatedPastTheIdsOfItsTable) {
    // Each insert puts a known id into the table behind one sequence, then all six counters are
    // lost. The rows are written by plain SQL, so the counters did not advance along with them.
    exec("INSERT INTO t_item (id, parent_id) VALUES (10005, 1)");
    exec("INSERT INTO t_image (id) VALUES (20000)");
    exec("INSERT INTO t_property (id) VALUES (9000)");
    exec("INSERT INTO t_tag (id, tag) VALUES (10001, 'a')");
    exec("INSERT INTO t_file (id) VALUES (10010)");
    exec("DELETE FROM t_sequence");
    struct Case {
        uint32_t sequenceID;
        uint64_t first;
    };
    // A recreated counter starts at one past the largest id of its table, but not below 10001.
    // Items reach 10005, giving 10006; properties reach only 9000, so the lower limit applies and
    // gives 10001. None of the inserts above raises sequence 5, which starts at 10001 as well.
    const Case cases[] = {{1, 10006}, {2, 20001}, {3, 10001}, {4, 10002}, {5, 10001}, {6, 10011}};
    for (const auto& c : cases) {
        SCOPED_TRACE(KSFormat("sequence %u", c.sequenceID));
        // The look comes first, while the row is still missing, and must give the same start as
        // the take after it without using the id up.
        EXPECT_EQ(c.first, dao()->sequenceOfID(c.sequenceID));
        KSError error;
        EXPECT_EQ(c.first, dao()->nextSequenceOfID(c.sequenceID, &error));
        EXPECT_EQ(c.first + 1, dao()->nextSequenceOfID(c.sequenceID, &error));
        // Two ids were taken, so the stored value is two past the first: for sequence 1, ids 10006
        // and 10007 leave 10008.
        EXPECT_EQ(c.first + 2,
                  countOf(KSFormat("SELECT sequence FROM t_sequence WHERE id = %u", c.sequenceID)));
        EXPECT_FALSE(error);
    }
}

TEST_F(StoreSchemaTest, SequenceWhoseWriteFailsHandsOutNothing) {
    // Both kinds of write are blocked, so the test holds whether the counter is stored by an
    // update or by an insert that replaces the row.
    for (const char* event : {"INSERT", "UPDATE"})
        exec(KSFormat("CREATE TRIGGER no_sequence_%@ BEFORE %@ ON t_sequence BEGIN SELECT "
                      "RAISE(ABORT, 'refused'); END",
                      event, event));
    KSError error;
    // 0 is the answer for "no id". An id returned although its counter could not be stored would
    // be handed out a second time by the next call.
    EXPECT_EQ(0u, dao()->nextSequenceOfID(1, &error));
    EXPECT_TRUE(error);
    EXPECT_EQ(10001u, dao()->sequenceOfID(1));
    // Now even reading the counter fails, which must end in the same answer as a refused write.
    // The error is cleared first, because the one left from above would satisfy the check by
    // itself.
    exec("DROP TABLE t_sequence");
    error = KSError();
    EXPECT_EQ(0u, dao()->nextSequenceOfID(1, &error));
    EXPECT_TRUE(error);
}

// Row ids are signed 64-bit: a sequence at the end of that range hands out
// nothing rather than an id that would be stored negative, also when its
// lost row is recreated over a table that reaches the end.
TEST_F(StoreSchemaTest, SequenceAtTheEndOfTheIdRangeHandsOutNothing) {
    // The largest id, 9223372036854775807, is itself not handed out: taking it would require
    // storing a value one higher, which a signed 64-bit column cannot hold. From ...805 the ids
    // ...805 and ...806 are given, the row then holds ...807, and the next call refuses.
    constexpr uint64_t kLast = uint64_t(INT64_MAX);
    // The cases differ in how the counter reaches the end: stored near it, stored at it, stored
    // negative, or rebuilt from a table. An item with id ...805 rebuilds the counter to ...806, so
    // one id is left; an item with ...807 leaves none.
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::vector<uint64_t> handedOut; // before the refusal
    } cases[] = {
        {"two ids left",
         {"UPDATE t_sequence SET sequence = 9223372036854775805 WHERE id = 1"},
         {kLast - 2, kLast - 1}},
        {"at the largest id",
         {"UPDATE t_sequence SET sequence = 9223372036854775807 WHERE id = 1"},
         {}},
        {"wrapped below zero",
         {"UPDATE t_sequence SET sequence = -9223372036854775808 WHERE id = 1"},
         {}},
        {"lost row over the largest id",
         {"DELETE FROM t_sequence WHERE id = 1",
          "INSERT INTO t_item (id, parent_id) VALUES (9223372036854775807, 1)"},
         {}},
        {"lost row over the one before",
         {"DELETE FROM t_sequence WHERE id = 1",
          "INSERT INTO t_item (id, parent_id) VALUES (9223372036854775805, 1)"},
         {kLast - 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Items with huge ids from an earlier case would push a rebuilt counter to the end again.
        // Ids up to 10000 stay, so the fixed categories survive, and category 1 is the parent used
        // below.
        exec("DELETE FROM t_item WHERE id > 10000 OR id < 0");
        // REPLACE works whether the previous case deleted the row or only changed it.
        exec("REPLACE INTO t_sequence (id, sequence) VALUES (1, 10001)");
        for (const std::string& sql : c.setup)
            exec(sql);
        for (uint64_t expected : c.handedOut) {
            KSError error;
            EXPECT_EQ(dao()->nextSequenceOfID(1, &error), expected);
            EXPECT_FALSE(error);
        }
        KSError error;
        EXPECT_EQ(dao()->nextSequenceOfID(1, &error), 0u);
        EXPECT_EQ(error.domain(), TRUserDataDAOErrorDomain);
        EXPECT_EQ(error.code(), TRUserDataDAOErrorSequenceExhausted);

        // Adding an item fails the same way and stores nothing.
        error = KSError();
        // The block passes its error pointer on to the store, so the code set deep in the sequence
        // call has to come out of updateWithBlock unchanged.
        EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& store, KSError* e) {
            return store.addItemToParentOfID(std::make_shared<TRUserCategory>(), 1, e);
        }));
        EXPECT_EQ(error.code(), TRUserDataDAOErrorSequenceExhausted);
        // Looks for the trace of a wrapped counter, an id below 1, or an id that is not an
        // integer. The word integer is in double quotes because the statement already sits in a
        // single-quoted Python string; SQLite takes it as text when no column has that name.
        EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                                  "print(c.execute('SELECT count(*) FROM t_item WHERE id < 1 OR "
                                  "typeof(id) <> \"integer\"').fetchone()[0])\n"),
                  "0\n");
    }
}

// A lease of the item sequence hands out the ids one by one would, in the
// same order, across its blocks and around other writes of the row, and
// leaves the same stored value once ended; dropped, it leaves a value past
// every id it handed out.
TEST_F(StoreSchemaTest, LeasedSequenceHandsOutWhatOneByOneWould) {
    // One action of a scripted run: Next takes an id, Block reserves amount ids at once, Set
    // overwrites the counter with amount, and Read looks without taking. Next and Read ignore
    // amount.
    struct Step {
        enum Kind { Next, Block, Set, Read } kind;
        uint64_t amount = 0;
    };
    struct Case {
        const char* name;
        uint64_t start;
        std::vector<Step> steps;
    };
    auto nexts = [](int n) { return std::vector<Step>(size_t(n), Step{Step::Next}); };
    auto joined = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // No expected ids are written down, because the run without a lease supplies them. The last
    // case asks for three ids when two are left, so both runs must end with a 0 at the same place.
    const Case cases[] = {
        {"none", 10001, {}},
        {"three blocks", 10001, joined({nexts(600), {{Step::Read}}})},
        {"a block larger than the lease's", 10001,
         joined({nexts(3), {{Step::Block, 300}, {Step::Read}}, nexts(300)})},
        {"a value set outright", 10001,
         joined({nexts(10), {{Step::Set, 50000}, {Step::Read}}, nexts(5)})},
        {"two ids left", uint64_t(INT64_MAX) - 2, nexts(3)},
    };
    struct Outcome {
        std::vector<uint64_t> ids;
        uint64_t stored = 0;
    };
    // Plays the same steps with or without a lease and returns what can be compared. Both counters
    // are reset first, since the second run must start from the same state as the first.
    auto run = [&](const Case& c, bool leased) {
        exec(KSFormat("REPLACE INTO t_sequence (id, sequence) VALUES (1, %llu)",
                      (unsigned long long)c.start));
        exec("REPLACE INTO t_sequence (id, sequence) VALUES (2, 10001)");
        Outcome outcome;
        if (leased)
            dao()->beginSequenceLeaseOfID(1);
        for (const Step& step : c.steps) {
            // Not checked per step, as the case that runs out of ids expects its last take to
            // fail. That failure shows as a 0 in the list of ids.
            KSError error;
            switch (step.kind) {
            case Step::Next:
                outcome.ids.push_back(dao()->nextSequenceOfID(1, &error));
                break;
            case Step::Block:
                outcome.ids.push_back(dao()->reserveSequenceBlockOfID(1, step.amount, &error));
                break;
            case Step::Set:
                EXPECT_TRUE(dao()->setSequenceOfID(step.amount, 1, &error));
                break;
            case Step::Read:
                outcome.ids.push_back(dao()->sequenceOfID(1));
                break;
            }
        }
        KSError error;
        // The left side short-circuits for the plain run, which has no lease to end.
        EXPECT_TRUE(!leased || dao()->endSequenceLease(&error));
        EXPECT_FALSE(error);
        // Read by SQL only after the lease has ended; while it runs, the row holds the end of a
        // reserved block and not the next free id. Sequence 2 was not leased and must not have
        // moved.
        outcome.stored = countOf("SELECT sequence FROM t_sequence WHERE id = 1");
        EXPECT_EQ(10001u, countOf("SELECT sequence FROM t_sequence WHERE id = 2"));
        return outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome plain = run(c, false);
        Outcome leased = run(c, true);
        EXPECT_EQ(leased.ids, plain.ids);
        EXPECT_EQ(leased.stored, plain.stored);
    }

    // Dropped (a failed import rolls back; here nothing does): no id handed
    // out comes again.
    exec("REPLACE INTO t_sequence (id, sequence) VALUES (1, 10001)");
    dao()->beginSequenceLeaseOfID(1);
    uint64_t last = 0;
    for (int i = 0; i < 5; ++i)
        last = dao()->nextSequenceOfID(1);
    // The row holds the end of the block taken, not each id.
    EXPECT_GT(countOf("SELECT sequence FROM t_sequence WHERE id = 1"), 10006u);
    // Dropping does not give the unused rest of the block back, so there may be a gap in the ids.
    // That is why the next id is only required to be greater than 10005 and not to equal 10006.
    dao()->dropSequenceLease();
    EXPECT_EQ(10005u, last);
    EXPECT_GT(dao()->nextSequenceOfID(1), last);
}

// An importer's lease left without its end (a failed or cancelled run that
// no rollback follows) stores what the adds one by one would have stored.
TEST_F(StoreSchemaTest, ItemIDLeaseLeftUnendedStoresTheNextFreeId) {
    exec("REPLACE INTO t_sequence (id, sequence) VALUES (1, 10001)");
    {
        // Locals are destroyed in reverse order, so the lease goes first, while the store is still
        // held. The closing brace is what finishes the lease here, without an explicit end.
        const HeldSharedStore held = dao();
        TRItemIDLease lease(*held);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(uint64_t(10001 + i), dao()->nextSequenceOfID(1));
    }
    // Unlike a plain drop, this returns the unused ids: five were taken from 10001, so the counter
    // is exactly 10006.
    EXPECT_EQ(10006u, countOf("SELECT sequence FROM t_sequence WHERE id = 1"));
    EXPECT_EQ(10006u, dao()->nextSequenceOfID(1));
}

// ---- Order indexes ----

TEST_F(StoreSchemaTest, MaximumOrderIndexes) {
    // The four fixed categories sit under parent 20 with order indexes 1 to 4. Where there is
    // nothing to order the answer is 0, so the maximum plus one is a usable first index of 1.
    EXPECT_EQ(4, dao()->maxOrderIndexOfCategoryID(20));
    EXPECT_EQ(0, dao()->maxOrderIndexOfCategoryID(1));
    EXPECT_EQ(0, dao()->maxOrderIndexOfTable("t_tag"));
    EXPECT_EQ(0, dao()->maxTagOrderIndexOfItemID(10001));
    // The values are item, tag and order index. Item 10001 has 3 and 7, so its maximum is 7; the 9
    // belongs to item 10002 and must not leak in.
    exec("INSERT INTO t_tag_lkp VALUES (10001, 1, 3), (10001, 2, 7), (10002, 1, 9)");
    exec("INSERT INTO t_property (id, order_idx) VALUES (10001, 5)");
    EXPECT_EQ(7, dao()->maxTagOrderIndexOfItemID(10001));
    EXPECT_EQ(5, dao()->maxOrderIndexOfTable("t_property"));
}

namespace {

struct ReorderCase {
    const char* name;
    uint64_t fromID;
    uint64_t toID;
    const char* orders; // ids 1..6 afterwards
};

} // namespace

TEST_F(StoreSchemaTest, TagReorder) {
    // Both arguments are row ids, not positions. Moving tag 5 onto tag 2 gives it index 2 and
    // pushes tags 2, 3 and 4 up by one. Moving tag 2 onto tag 5 gives it 5 and pulls tags 3, 4 and
    // 5 down by one. Tags outside the span keep their index.
    const ReorderCase cases[] = {
        {"later to earlier", 5, 2, "1 3 4 5 2 6"},
        {"earlier to later", 2, 5, "1 5 2 3 4 6"},
        {"onto itself", 3, 3, "1 2 3 4 5 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec("DELETE FROM t_tag");
        for (int i = 1; i <= 6; ++i)
            exec(
                KSFormat("INSERT INTO t_tag (id, tag, order_idx) VALUES (%d, 't%d', %d)", i, i, i));
        KSError error;
        EXPECT_TRUE(dao()->changeOrderOfTableFromIDToID("t_tag", c.fromID, c.toID, &error));
        EXPECT_EQ(std::string(c.orders) + "\n",
                  pythonOverStore("c = sqlite3.connect(path)\n"
                                  "print(' '.join(str(r[0]) for r in c.execute('SELECT order_idx "
                                  "FROM t_tag ORDER BY id')))\n"));
    }
}

TEST_F(StoreSchemaTest, PropertyReorderStaysWithinItsOwner) {
    // Public properties 1-3 (NULL and 0 alike), private ones 4-6 of class 10001.
    exec("INSERT INTO t_property (id, feature_class_id, order_idx) VALUES (1, NULL, 1), "
         "(2, 0, 2), (3, NULL, 3), (4, 10001, 1), (5, 10001, 2), (6, 10001, 3)");
    auto orders = [&] {
        return pythonOverStore("c = sqlite3.connect(path)\n"
                               "print(' '.join(str(r[0]) for r in c.execute('SELECT order_idx "
                               "FROM t_property ORDER BY id')))\n");
    };
    KSError error;
    // Property 3 takes index 1, and 1 and 2 move up. Row 2 shifts along with the NULL rows
    // although its class is 0, which shows that both count as one owner. The private rows have the
    // same index values and stay put.
    EXPECT_TRUE(dao()->changeOrderOfTableFromIDToID("t_property", 3, 1, &error));
    EXPECT_EQ("2 3 1 1 2 3\n", orders());
    EXPECT_TRUE(dao()->changeOrderOfTableFromIDToID("t_property", 4, 6, &error));
    EXPECT_EQ("2 3 1 3 1 2\n", orders());
    // A row of another owner, or a missing row, is no place to move to.
    EXPECT_FALSE(dao()->changeOrderOfTableFromIDToID("t_property", 1, 5, &error));
    EXPECT_EQ(KSSqliteErrorDataMissing, error.code());
    // The error pointer may be null; the refusal then shows in the return value alone.
    EXPECT_FALSE(dao()->changeOrderOfTableFromIDToID("t_property", 1, 99, nullptr));
    EXPECT_EQ("2 3 1 3 1 2\n", orders());
}

// ---- GUIDs and the device identifier ----

TEST_F(StoreSchemaTest, ItemGUIDs) {
    EXPECT_EQ("TERVIO_CATEGORY_FAVOURITE", dao()->itemGUIDFromID(1));
    EXPECT_EQ("TERVIO_CATEGORY_DROPPIN", dao()->itemGUIDFromID(3));
    EXPECT_EQ("TERVIO_CATEGORY_SEARCHRESULT", dao()->itemGUIDFromID(4));
    EXPECT_EQ("TERVIO_CATEGORY_BUILDINDATA", dao()->itemGUIDFromID(9));
    // Ids up to 10000 that are not one of the four fixed categories have no GUID, and the last of
    // them, 10000, is tested as the boundary.
    EXPECT_EQ("", dao()->itemGUIDFromID(2));
    EXPECT_EQ("", dao()->itemGUIDFromID(5000));
    EXPECT_EQ("", dao()->itemGUIDFromID(10000));
    // Built from the id alone; no item 10005 is stored. Once other items hold that GUID and the
    // one ending in _2, the next free suffix is 3, whereas 10006 has no clash and gets none.
    EXPECT_EQ("D7L10005", dao()->itemGUIDFromID(10005));
    exec("INSERT INTO t_item (id, guid) VALUES (10001, 'D7L10005'), (10002, 'D7L10005_2')");
    EXPECT_EQ("D7L10005_3", dao()->itemGUIDFromID(10005));
    EXPECT_EQ("D7L10006", dao()->itemGUIDFromID(10006));
    // Imports keep the GUIDs their items bring.
    dao()->disableCreateGUIDByItemID();
    EXPECT_EQ("", dao()->itemGUIDFromID(10006));
    EXPECT_EQ("", dao()->itemGUIDFromID(1));
}

TEST_F(StoreSchemaTest, DeviceIdentifierRow) {
    KSError error;
    EXPECT_TRUE(dao()->setUniqueDeviceID(std::string("ABC"), &error));
    // The second call replaces the first value in place. A second row of the same name would show
    // up as another pair in the printed list.
    EXPECT_TRUE(dao()->setUniqueDeviceID(std::string("XYZ"), &error));
    EXPECT_EQ("[('XYZ', 'float')]\n",
              pythonOverStore("c = sqlite3.connect(path)\n"
                              "print([(r[0], type(r[1]).__name__) for r in c.execute(\"SELECT "
                              "value, update_date FROM t_metadata WHERE name = "
                              "'unique_device_id'\")])\n"));
    // Clearing the identifier keeps its row and stores NULL in it.
    EXPECT_TRUE(dao()->setUniqueDeviceID(std::nullopt, &error));
    EXPECT_EQ(1u, countOf("SELECT COUNT(*) FROM t_metadata WHERE name = 'unique_device_id' AND "
                          "value IS NULL"));
}
