// Importing tile source files into a real store, and the import options
// the importer reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapOnlineTiledMap.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRItemProtocols.h"
#include "model/item/TRItemRegistry.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "support/GeometryTestSupport.h"

using namespace tervio::test;

namespace {

// Turns files on disk into tiled map items and checks what the import leaves behind. The fixture
// tests write a source file, set options, run TRTiledMapParser on its path, then look at the lists
// in the results dictionary, at the rows read back through Python and at whether the source file
// still exists. The road-map projection hook outlives a single import, so the fixture clears it
// after each test. The plain tests at the end use no store: they check the option readers and the
// static function that builds an item from a file without importing it.
constexpr uint64_t kRootCategory = 1;

// A small MBTiles file over 10..12 E, 45..47 N, made by python's sqlite3.
std::string mbtilesFile(const std::string& name) {
    std::string path = testHome() + "/" + name;
    // The path goes in through standard input, so it needs no quoting inside the Python text.
    // sqlite3.connect creates the file, but CREATE TABLE has no IF NOT EXISTS, so the script fails
    // if a file of that name with these tables is still there. The bounds text runs west, south,
    // east, north, an order that differs from the one the store uses.
    runPython("import sqlite3, sys\n"
              "c = sqlite3.connect(sys.stdin.read())\n"
              "c.executescript(\"CREATE TABLE metadata (name TEXT, value TEXT);"
              "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER,"
              " tile_data BLOB);"
              "INSERT INTO metadata VALUES ('bounds', '10,45,12,47');"
              "INSERT INTO metadata VALUES ('version', '1.1');"
              "INSERT INTO tiles VALUES (6, 33, 40, X'89504e47');"
              "INSERT INTO tiles VALUES (9, 270, 330, X'89504e47');\")\n"
              "c.commit()\n",
              path);
    return path;
}

class TiledMapImportTest : public StoreTest {
protected:
    void SetUp() override {
        // Registered before the base set-up, so that whatever it does with items already finds the
        // tiled map classes.
        TRMapRegisterTiledMapItemClasses();
        StoreTest::SetUp();
    }
    void TearDown() override {
        // An empty hook undoes what a test installed. Otherwise the answer 3 from the last
        // projection case would stay in force, and a later import without a projection option
        // would store 3 where KeptSourceHiddenMapAndWorldBounds expects 13857.
        TRSetMapProjectionForTileLayerTypeRoadMapHook({});
        StoreTest::TearDown();
    }

    // Both lists must be in the dictionary before an import, because the tests dereference them
    // without a null check, even after an import that failed. Starting empty, they show exactly
    // what one import added.
    platform::Dictionary emptyResults() {
        platform::Dictionary results;
        KSDictionary::setAppendedRootItems(results, std::make_shared<TRImportItemList>());
        KSDictionary::setShowOnMapItems(results, std::make_shared<TRImportItemList>());
        return results;
    }

    // Projection and (south, west, north, east, type) of the stored map.
    std::string storedMap(uint64_t itemID) {
        // The first 32 bytes of the bounding blob are read as four little-endian doubles, and the
        // byte at offset 32 as the type. Rounding to six places keeps floating-point noise out of
        // the text comparison. The file's bounds 10,45,12,47 therefore come back as [45.0, 10.0,
        // 47.0, 12.0], followed by the type.
        return pythonOverStore(KSFormat(
            "import struct\n"
            "c = sqlite3.connect(path)\n"
            "p, b = c.execute('SELECT coordinate_type, bounding FROM t_tiled_map WHERE item_id = "
            "%llu').fetchone()\n"
            "print(p, [round(v, 6) for v in struct.unpack('<4d', b[:32])], b[32])\n",
            (unsigned long long)itemID));
    }
};

} // namespace

TEST_F(TiledMapImportTest, UnknownFileFailsWithTheUnknownImportError) {
    std::string path = testHome() + "/notes.txt";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the parser opens it.
    std::ofstream(path) << "not a tile database\n";
    TRTiledMapParser parser(path);
    platform::Dictionary results = emptyResults();
    KSError error;
    // The arguments are, in order, the category, the options, the transaction flag, an empty
    // progress callback, the results, the quit flag and the error. Later tests vary the options,
    // the results, the quit flag and the error.
    EXPECT_FALSE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, {}, true, {}, &results, nullptr, &error));
    // This domain marks a file that no reader recognises. StoreFailureAnswersNoAndKeepsTheSource
    // relies on a refused write giving a different domain, so callers can tell the two apart.
    EXPECT_EQ(error.domain(), "TRErrorDomainUserItemImport");
    EXPECT_EQ(error.code(), 0);
    EXPECT_TRUE(KSDictionary::appendedRootItems(results)->empty());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 0u);
    EXPECT_FALSE(parser.isSupportedProgress());
    EXPECT_FALSE(parser.fileMetadatas(nullptr));
}

TEST_F(TiledMapImportTest, MBTilesImportTakesTheProjectionAndRemovesTheSource) {
    struct Case {
        std::optional<uint32_t> optionProjection; // none: key absent
        uint32_t roadMap;                         // what the road-map hook answers
        uint32_t stored;
    };
    // A nonzero option wins over the hook, as in the last case, where 14326 beats 3. An option of
    // 0 counts like a missing key and leaves the choice to the hook, and when the hook answers 0
    // as well, 13857 is stored. The second case also shows that the importer can't simply take the
    // option reader's default: that reader gives 13857 for a missing key, yet 3 must be stored.
    const Case cases[] = {{0u, 0, 13857}, {std::nullopt, 3, 3}, {0u, 3, 3}, {14326u, 3, 14326}};
    int n = 0;
    for (const Case& c : cases) {
        // Set before the import, which asks the hook while it runs. The case is captured by value,
        // so the hook stays valid after this round of the loop has ended.
        TRSetMapProjectionForTileLayerTypeRoadMapHook([c] { return c.roadMap; });
        std::string path = mbtilesFile(KSFormat("topo%d.mbtiles", n++));
        platform::Dictionary options;
        KSDictionary::setRemoveOriginalFile(options, true);
        // The key is left out altogether when the case has no value, so that a missing option and
        // an explicit 0 are both exercised.
        if (c.optionProjection)
            KSDictionary::setMapProjectionID(options, *c.optionProjection);
        platform::Dictionary results = emptyResults();
        KSError error;
        TRTiledMapParser parser(path);
        ASSERT_TRUE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            kRootCategory, options, true, {}, &results, nullptr, &error))
            << error.description();
        EXPECT_FALSE(std::filesystem::exists(path));
        // A fatal check, because at(0) below needs an element. The same holds for the null check
        // on the cast, since the map is dereferenced right after it.
        ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
        auto map = std::dynamic_pointer_cast<TRUserOfflineTiledMap>(
            KSDictionary::appendedRootItems(results)->at(0));
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->isShowOnMap());
        ASSERT_EQ(KSDictionary::showOnMapItems(results)->size(), 1u);
        // The tiles moved into the store's folder and still open there.
        ASSERT_TRUE(map->filePath());
        EXPECT_TRUE(std::filesystem::exists(*map->filePath()));
        EXPECT_EQ(storedMap(map->itemID()), KSFormat("%u [45.0, 10.0, 47.0, 12.0] 0\n", c.stored));
    }
}

// Visibility 0 stores the map hidden and keeps it out of the show-on-map list, though it is still
// reported as an added root item. Ignoring the original bounding replaces the file's 45..47 by
// 10..12 degrees with the whole world. With no removal option the source stays, and with neither a
// projection option nor a hook the projection is 13857.
TEST_F(TiledMapImportTest, KeptSourceHiddenMapAndWorldBounds) {
    std::string path = mbtilesFile("keep.mbtiles");
    platform::Dictionary options;
    KSDictionary::setVisibility(options, 0);
    KSDictionary::setIgnoreOriginalBounding(options, true);
    platform::Dictionary results = emptyResults();
    KSError error;
    TRTiledMapParser parser(path);
    ASSERT_TRUE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, options, true, {}, &results, nullptr, &error))
        << error.description();
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
    EXPECT_TRUE(KSDictionary::showOnMapItems(results)->empty());
    auto map = std::dynamic_pointer_cast<TRUserOfflineTiledMap>(
        KSDictionary::appendedRootItems(results)->at(0));
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->isShowOnMap());
    EXPECT_EQ(storedMap(map->itemID()), "13857 [-90.0, -180.0, 90.0, 180.0] 0\n");
}

// A store in this table layout carries its own projection in t_metadata, and that value beats the
// option: the text '3' becomes 3 although 14326 was asked for. The removal option is set as well,
// yet the map answers that its original is not to be deleted, and the file stays in place.
TEST_F(TiledMapImportTest, OwnTileStoreKeepsItsProjectionAndItsFile) {
    std::string path = testHome() + "/own.trtiles";
    runPython("import sqlite3, sys\n"
              "c = sqlite3.connect(sys.stdin.read())\n"
              "c.executescript(\"CREATE TABLE t_tiles(x INTEGER, y INTEGER, z INTEGER, data BLOB,"
              " etag TEXT, update_date Double);"
              "CREATE TABLE t_metadata (key TEXT, value TEXT);"
              "INSERT INTO t_metadata VALUES ('projection', '3');"
              "INSERT INTO t_tiles VALUES (1, 1, 2, X'89504e47', NULL, 0);\")\n"
              "c.commit()\n",
              path);
    platform::Dictionary options;
    KSDictionary::setRemoveOriginalFile(options, true);
    KSDictionary::setMapProjectionID(options, 14326);
    platform::Dictionary results = emptyResults();
    KSError error;
    TRTiledMapParser parser(path);
    ASSERT_TRUE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, options, true, {}, &results, nullptr, &error))
        << error.description();
    ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u);
    auto map = std::dynamic_pointer_cast<TRUserOfflineTiledMap>(
        KSDictionary::appendedRootItems(results)->at(0));
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tiledMapType(), TRTiledMapTypeTRTiles);
    EXPECT_EQ(map->projectionID(), 3u);
    EXPECT_FALSE(map->deleteOriginalFileWhenImporting());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(TiledMapImportTest, StoreFailureAnswersNoAndKeepsTheSource) {
    std::string path = mbtilesFile("refused.mbtiles");
    platform::Dictionary options;
    KSDictionary::setRemoveOriginalFile(options, true);
    // With query_only on, SQLite refuses writes on the connection but still answers reads, so the
    // file parses normally and the import fails only when it tries to store the map.
    exec("PRAGMA query_only = 1");
    platform::Dictionary results = emptyResults();
    KSError error;
    TRTiledMapParser parser(path);
    EXPECT_FALSE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, options, true, {}, &results, nullptr, &error));
    // Switched off before the checks, so that a failed expectation can't leave the store refusing
    // writes during tear-down.
    exec("PRAGMA query_only = 0");
    EXPECT_TRUE(error);
    EXPECT_NE(error.domain(), "TRErrorDomainUserItemImport") << error.description();
    // Items may be reported only once they are stored. A map listed here would have no row behind
    // it.
    EXPECT_TRUE(KSDictionary::appendedRootItems(results)->empty());
    EXPECT_TRUE(KSDictionary::showOnMapItems(results)->empty());
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 0u);
    // Nothing was stored, so the user's file must still be there.
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(TiledMapImportTest, DefinitionFileImportsAndQuitStopsFirst) {
    std::string path = testHome() + "/topo.xml";
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<customMapSource><name>Topo</name>"
                           "<url>https://t/{z}/{x}/{y}.png</url></customMapSource>\n";
    TRTiledMapParser parser(path);
    // The flag is raised before the import begins, so nothing may be written. This call also
    // passes null for both the results and the error, which the importer has to accept. The same
    // parser is then used again without a flag and must succeed, so a stopped import leaves it
    // usable.
    KSQuitFlag quit{true};
    EXPECT_FALSE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, {}, true, {}, nullptr, &quit, nullptr));
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map"), 0u);

    // Without result containers the caller wants none filled.
    KSError error;
    ASSERT_TRUE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
        kRootCategory, {}, true, {}, nullptr, nullptr, &error))
        << error.description();
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_tiled_map WHERE type = 100 AND "
                      "url = 'https://t/{z}/{x}/{y}.png'"),
              1u);
}

TEST_F(TiledMapImportTest, DefinitionFilesStoreWhatTheyDefine) {
    std::string home = testHome();
    std::ofstream(home + "/both.xml")
        << "<customMultiLayerMapSource><name>Both</name><layers>"
           "<customMapSource><name>Topo</name><url>https://t/{z}/{x}/{y}</url></customMapSource>"
           "<customWmsMapSource><name>Roads</name><url>https://w?</url></customWmsMapSource>"
           "</layers></customMultiLayerMapSource>";
    // The script is kept in a variable without the TileUpdate line, which the import itself puts
    // in front of the stored text.
    const std::string script =
        "var name = 'Night';\nfunction getTileUrl(z, x, y) { return 'u' + z; }\n";
    std::ofstream(home + "/night.js") << script;
    for (const char* name : {"both.xml", "night.js"}) {
        TRTiledMapParser parser(home + "/" + name);
        platform::Dictionary results = emptyResults();
        KSError error;
        ASSERT_TRUE(parser.importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            kRootCategory, {}, true, {}, &results, nullptr, &error))
            << name << ": " << error.description();
        // The group from both.xml counts as one root item; its two layers are not listed
        // separately. They are looked up below through the group's row as parent.
        ASSERT_EQ(KSDictionary::appendedRootItems(results)->size(), 1u) << name;
    }
    // The group under the category, its layers under the group, in order.
    EXPECT_EQ(pythonOverStore(KSFormat(
                  "c = sqlite3.connect(path)\n"
                  "g = c.execute('SELECT id FROM t_item WHERE type = %d AND parent_id = %llu')"
                  ".fetchall()\n"
                  "print(len(g), c.execute('SELECT name, type FROM t_item WHERE parent_id = ? "
                  "ORDER BY order_idx', (g[0][0],)).fetchall())\n",
                  int(TRItemTypeMultiLayerTiledMap), (unsigned long long)kRootCategory)),
              "1 [('Topo', 41), ('Roads', 41)]\n");
    // The script is stored after the line that defines the cache answers.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(repr(c.execute('SELECT script FROM t_tiled_map WHERE "
                              "type = 101').fetchone()[0]))\n"),
              "\"TileUpdate = {IfNoneMatch: 1,ETag: 2,IfModifiedSince: 3,LastModified: 4,"
              "None: 5,};\\nvar name = 'Night';\\nfunction getTileUrl(z, x, y) { "
              "return 'u' + z; }\\n\"\n");
}

TEST(TRImportOptions, ReadersCheckTheKindAndTakeDefaults) {
    platform::Dictionary options;
    EXPECT_FALSE(KSDictionary::hasVisibilityData(options));
    EXPECT_EQ(KSDictionary::visibility(options), 1);
    EXPECT_FALSE(KSDictionary::ignoreOriginalBounding(options));
    EXPECT_FALSE(KSDictionary::removeOriginalFile(options));
    // This default belongs to the reader alone. It is the same for a missing key as for a stored
    // 13857, so code that must tell them apart has to look for the key itself.
    EXPECT_EQ(KSDictionary::mapProjectionID(options), 13857u);

    KSDictionary::setVisibility(options, 2);
    KSDictionary::setMapProjectionID(options, 14326);
    KSDictionary::setIgnoreOriginalBounding(options, true);
    KSDictionary::setRemoveOriginalFile(options, true);
    EXPECT_TRUE(KSDictionary::hasVisibilityData(options));
    // Visibility is a number rather than a flag: 2 must come back as 2, not as 1.
    EXPECT_EQ(KSDictionary::visibility(options), 2);
    EXPECT_EQ(KSDictionary::mapProjectionID(options), 14326u);
    EXPECT_TRUE(KSDictionary::ignoreOriginalBounding(options));
    EXPECT_TRUE(KSDictionary::removeOriginalFile(options));
    // The raw keys are pinned because dictionaries filled or read by key depend on them.
    // Renumbering one would keep the setters and getters above in agreement while breaking such
    // users.
    EXPECT_EQ(options.count("0"), 1u);
    EXPECT_EQ(options.count("11"), 1u);
    EXPECT_EQ(options.count("12"), 1u);
    EXPECT_EQ(options.count("21"), 1u);

    // The capture must exist before the readers meet the wrong kinds below, or their messages
    // would be missed.
    ErrorLogCapture log;
    // A string where a number or flag is expected is not converted. The reader logs the mismatch
    // and gives its default, so visibility falls from 2 to 1 and removal from true to false, which
    // leaves the user's file alone.
    options["0"] = platform::Value("yes");
    options["21"] = platform::Value("yes");
    EXPECT_EQ(KSDictionary::visibility(options), 1);
    EXPECT_FALSE(KSDictionary::removeOriginalFile(options));
    EXPECT_TRUE(log.contains("Not meet expectation!")) << log.text();
}

TEST(TRTiledMapParserFiles, ExtensionChoosesTheReader) {
    std::string home = testHome();
    // Builds a complete 4 by 4 RGB picture, so that the overlay case doesn't depend on how a
    // damaged image is treated. Each row is one filter byte and 4 * 3 colour bytes, 13 in all, and
    // each chunk's checksum covers its type and data but not its length.
    runPython(
        "import zlib, struct, sys\n"
        "def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', "
        "zlib.crc32(t + d))\n"
        "raw = b''.join(b'\\x00' + b'\\xff\\x00\\x00' * 4 for _ in range(4))\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 4, 4, 8, 2, "
        "0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')\n"
        "open(sys.stdin.read(), 'wb').write(png)\n",
        home + "/Picture.PNG");
    std::ofstream(home + "/night.LUA") << "function getTileUrl(z, x, y) return 'u' end\n";
    std::ofstream(home + "/topo.Xml")
        << "<customMapSource><url>https://t/{z}/{x}/{y}</url></customMapSource>";
    // Valid JavaScript, but without a getTileUrl function it defines no map.
    std::ofstream(home + "/broken.js") << "var a = 1;";
    // Writing an empty string still creates the file, so this case has a file of zero bytes while
    // absent.mbtiles has none at all.
    std::ofstream(home + "/empty.lua") << "";
    struct Case {
        const char* name;
        const char* kind;
    };
    // The mixed-case names show that the extension is compared without regard to case. A bad
    // script, an empty file and a missing file all give a null item, not an error.
    const Case cases[] = {{"Picture.PNG", "overlay"}, {"night.LUA", "102"},
                          {"topo.Xml", "100"},        {"broken.js", "none"},
                          {"empty.lua", "none"},      {"absent.mbtiles", "none"}};
    for (const Case& c : cases) {
        std::shared_ptr<TRItem> item =
            TRTiledMapParser::userTiledMapFromFileAtPath(home + "/" + c.name);
        std::string kind = "none";
        if (std::dynamic_pointer_cast<TRUserImageOverlay>(item))
            kind = "overlay";
        else if (auto online = std::dynamic_pointer_cast<TRUserOnlineTiledMap>(item))
            kind = std::to_string(online->tiledMapType());
        else if (item)
            kind = "other";
        EXPECT_EQ(kind, c.kind) << c.name;
    }
}

// A definition file far beyond any real definition is not read into memory,
// though what it starts with would be a valid map.
TEST(TRTiledMapParserFiles, OversizedDefinitionFileGivesNone) {
    std::string home = testHome();
    const std::string definition =
        "<customMapSource><url>https://t/{z}/{x}/{y}</url></customMapSource>";
    {
        // The inner block closes the stream, so all 17 * 1024 * 1024 padding bytes are on disk
        // before the parser looks at the size.
        std::ofstream file(home + "/huge.xml", std::ios::binary);
        file << definition << std::string(17 * 1024 * 1024, ' ');
    }
    // The control case: the same definition with 1024 trailing spaces must load, so it is the size
    // of the huge file that gets it refused and not the padding. The exact limit is not pinned
    // here.
    std::ofstream(home + "/small.xml") << definition << std::string(1024, ' ');
    EXPECT_EQ(TRTiledMapParser::userTiledMapFromFileAtPath(home + "/huge.xml"), nullptr);
    EXPECT_NE(TRTiledMapParser::userTiledMapFromFileAtPath(home + "/small.xml"), nullptr);
}
