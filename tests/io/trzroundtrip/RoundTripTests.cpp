// A selection of every kind of item a package carries, written as a package
// and imported into a fresh store. The archive, its metadata and both
// databases are read by independent tools: python3's zipfile and sqlite3,
// unzip, xmllint, the sqlite3 shell and cmp.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/export/TRExportOptions.h"
#include "io/trz/TRTRZFileDAO.h"
#include "io/trzroundtrip/RoundTripCompare.h"
#include "io/trzroundtrip/RoundTripFixture.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "support/TestHome.h"

using namespace tervio::test;

namespace {

class RoundTripTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        KSError error;
        ASSERT_TRUE(buildRoundTripFixture(testHome() + "/sources", &f_, &error))
            << error.description();
    }

    // What the sqlite3 shell prints for the statements over a database file.
    static std::string sqlite(const std::string& databasePath, const std::string& statements) {
        CommandResult result =
            runCommand("sqlite3 -bail -list '" + databasePath + "' \"" + statements + "\"");
        EXPECT_EQ(result.status, 0) << result.output;
        return result.output;
    }
    static std::string id(uint64_t value) { return KSFormat("%llu", (unsigned long long)value); }

    // The two categories written as a package with the description "A & B";
    // empty when the export failed.
    std::string exportPackage() {
        std::vector<std::shared_ptr<TRItem>> roots;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (uint64_t rootID : {f_.surveyID, f_.networkID})
                roots.push_back(dao.itemOfIDWithDetail(rootID, true, nullptr));
        });
        platform::Dictionary options;
        options[TRExportOptionFileDescription] = platform::Value("A & B");
        std::string folder = testHome() + "/export";
        std::string path = folder + "/Survey.trz";
        KSError error;
        EXPECT_TRUE(KSFileCreateDirectoryAtPath(folder, &error)) << error.description();
        TRTRZFileDAO exporter;
        bool ok = roots[0] && roots[1] &&
                  exporter.exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
                      roots, &options, path, {}, nullptr, &error);
        EXPECT_TRUE(ok) << error.description();
        return ok ? path : std::string();
    }

    // Every entry of the package unzipped into a folder of its own.
    static std::string unzipped(const std::string& package) {
        std::string folder = testHome() + "/unzipped";
        CommandResult result = runCommand("unzip -q -o '" + package + "' -d '" + folder + "'");
        EXPECT_EQ(result.status, 0) << result.output;
        return folder;
    }

    // Closes the store and starts a new, empty one on the device given;
    // the closed one's files stay at sourceDatabase_ and sourceFolder_.
    void startFreshStore(const std::string& deviceID) {
        TRConfigurationsDAO::sharedDAO().setUniqueDeviceID(deviceID);
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
        std::string library = TRUserDataDAO::libraryFolderPath();
        std::string moved = testHome() + "/source-library";
        ASSERT_EQ(std::rename(library.c_str(), moved.c_str()), 0);
        sourceDatabase_ = moved + TRUserDataDAO::databaseFilePath().substr(library.size());
        sourceFolder_ = moved + TRUserDataDAO::extendFolderPath().substr(library.size());
        buildStore();
    }

    // The comparison program over two databases with their folders: the
    // differences (or "same") and the pairs of files that stand for each
    // other.
    struct Comparison {
        std::string differences;
        std::vector<std::pair<std::string, std::string>> files;
    };
    static Comparison compare(const std::string& databaseA, const std::string& folderA,
                              const std::string& databaseB, const std::string& folderB,
                              const std::string& mode) {
        std::string output =
            runPython(kCompareDatabasesProgram,
                      databaseA + "\n" + folderA + "\n" + databaseB + "\n" + folderB + "\n" + mode);
        Comparison comparison;
        size_t split = output.find("files\n");
        comparison.differences = output.substr(0, split);
        if (split == std::string::npos)
            return comparison;
        std::istringstream lines(output.substr(split + 6));
        std::string line;
        while (std::getline(lines, line)) {
            size_t tab = line.find('\t');
            if (tab != std::string::npos)
                comparison.files.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        return comparison;
    }

    // The package imported into the user root of the store, with the
    // visibility each item has in it and without matching GUIDs.
    static bool importPackage(const std::string& package) {
        platform::Dictionary options;
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setSyncWithGUID(options, false);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        KSError error;
        auto importer = TRTRZFileDAO::initWithFilePath(package);
        bool ok = importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, &error);
        EXPECT_TRUE(ok) << error.description();
        return ok;
    }

    // The names of the first store's items (rules aside: they take new
    // GUIDs) whose GUID names no item of the same type and name here.
    std::string itemsOfTheFirstStoreNotInThisOne() {
        return sqlite(TRUserDataDAO::databaseFilePath(),
                      "ATTACH '" + sourceDatabase_ +
                          "' AS first; SELECT f.name FROM first.t_item f LEFT JOIN main.t_item m "
                          "ON m.guid = f.guid WHERE f.id > 10000 AND f.type <> 2002 AND (m.id IS "
                          "NULL OR m.type <> f.type OR m.name IS NOT f.name) ORDER BY f.id;");
    }

    // The GUID of a stored item, read by the sqlite3 shell.
    std::string guidOf(uint64_t itemID) {
        std::string text = sqlite(TRUserDataDAO::databaseFilePath(),
                                  "SELECT guid FROM t_item WHERE id = " + id(itemID) + ";");
        return text.empty() ? text : text.substr(0, text.size() - 1);
    }

    RoundTripFixture f_;
    std::string sourceDatabase_;
    std::string sourceFolder_;
};

// The fixture itself, read by the sqlite3 shell: every kind the round trip
// has to carry is really in the store.
TEST_F(RoundTripTest, FixtureHoldsEveryKindThePackageCarries) {
    std::string store = TRUserDataDAO::databaseFilePath();
    struct Case {
        const char* what;
        std::string sql;
        std::string expected;
    } cases[] = {
        {"two selected categories below the user root",
         KSFormat("SELECT name FROM t_item WHERE id IN (%@, %@) AND parent_id = 1 AND type = 1 "
                  "ORDER BY id;",
                  id(f_.surveyID), id(f_.networkID)),
         "Survey\nNetwork\n"},
        {"placemarks with photos",
         KSFormat("SELECT i.name, m.type FROM t_item i JOIN t_image m ON m.id = i.image_id "
                  "WHERE i.id IN (%@, %@) ORDER BY i.id;",
                  id(f_.wellID), id(f_.gateID)),
         "Well|3\nGate|3\n"},
        {"a built-in icon and an icon keyed by its web link",
         KSFormat("SELECT i.name, i.icon_id <= 10000, m.type, CASE m.type WHEN 2 THEN m.key END "
                  "FROM t_item i JOIN t_image m ON m.id = i.icon_id WHERE i.id IN (%@, %@) ORDER "
                  "BY i.id;",
                  id(f_.wellID), id(f_.gateID)),
         "Well|1|1|\nGate|0|2|" + f_.webIconURL + "\n"},
        {"a polyline with a file value and a photo value",
         KSFormat("SELECT i.type, p.name, p.value_type, length(l.value) > 0 FROM t_item i JOIN "
                  "t_property_lkp l ON l.item_id = i.id JOIN t_property p ON p.id = "
                  "l.property_id WHERE i.id = %@ ORDER BY p.name;",
                  id(f_.trackID)),
         "3|Report|21|1\n3|Snapshot|20|1\n"},
        {"the file and the photo of the values",
         "SELECT name, extension FROM t_file; SELECT count(*) FROM t_image WHERE type = 9;",
         "Report|pdf\n1\n"},
        {"tags",
         "SELECT i.name, group_concat(t.tag) FROM t_tag_lkp l JOIN t_tag t ON t.id = l.tag_id "
         "JOIN t_item i ON i.id = l.item_id GROUP BY i.id ORDER BY i.id;",
         "Well|survey,water\nGate|survey\nTrack|route\n"},
        {"two physical links",
         "SELECT a.name, b.name, l.type FROM t_link l JOIN t_item a ON a.id = l.from_item_id "
         "JOIN t_item b ON b.id = l.to_item_id ORDER BY l.id;",
         "Well|Gate|1\nHydrant|Track|1\n"},
        {"a shortcut to an item outside the selection",
         KSFormat("SELECT s.parent_id = %@, t.name, t.parent_id = %@ FROM t_item s JOIN t_item "
                  "t ON t.id = s.shortcut_id WHERE s.id = %@;",
                  id(f_.networkID), id(f_.elsewhereID), id(f_.shortcutID)),
         "1|Depot|1\n"},
        {"an image overlay with its picture",
         KSFormat("SELECT i.type, m.type FROM t_item i JOIN t_image m ON m.id = i.image_id WHERE "
                  "i.id = %@; SELECT count(*) FROM t_tiled_map WHERE item_id = %@;",
                  id(f_.overlayID), id(f_.overlayID)),
         "30|8\n1\n"},
        {"a feature class with a rule and private fields bound to the hydrant",
         KSFormat("SELECT type, parent_id FROM t_item WHERE id IN (%@, %@) ORDER BY id; "
                  "SELECT p.name, quote(l.value) IS NOT NULL FROM t_property p JOIN "
                  "t_property_lkp l ON l.property_id = p.id AND l.item_id = %@ WHERE "
                  "p.feature_class_id = %@ ORDER BY p.name; SELECT feature_class_id = %@ FROM "
                  "t_item WHERE id = %@;",
                  id(f_.featureClassID), id(f_.ruleID), id(f_.hydrantID), id(f_.featureClassID),
                  id(f_.featureClassID), id(f_.hydrantID)),
         "2001|1\n2002|" + id(f_.featureClassID) + "\npressure|1\nsize|1\n1\n"},
        {"the hidden placemark",
         KSFormat("SELECT show_on_map FROM t_item WHERE id = %@;", id(f_.gateID)), "0\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sqlite(store, c.sql), c.expected) << c.what;
}

// Each sequence of items, images, tags, links and files against the
// largest id of its table.
constexpr const char* kSequencesPastLargestIDs =
    "SELECT id, sequence - CASE id WHEN 1 THEN (SELECT max(id) FROM t_item) WHEN 2 THEN (SELECT "
    "max(id) FROM t_image) WHEN 4 THEN (SELECT max(id) FROM t_tag) WHEN 5 THEN (SELECT max(id) "
    "FROM t_link) WHEN 6 THEN (SELECT max(id) FROM t_file) END FROM t_sequence WHERE id IN (1, "
    "2, 4, 5, 6) ORDER BY id;";

// Entry order, compression and Zip64 headers of the package as python3's
// zipfile reads them, and the attachments against the rows of the
// database inside.
constexpr const char* kArchiveLayoutProgram = R"PY(
import os, re, sqlite3, struct, sys, tempfile, zipfile
path = sys.stdin.read()
raw = open(path, 'rb').read()
z = zipfile.ZipFile(path)
infos = z.infolist()
names = [i.filename for i in infos]
at = names.index('data.sdb') if 'data.sdb' in names else len(names)
print('tail: ' + ' '.join(i.filename + ('' if i.is_dir() else ':%d' % i.compress_type)
                          for i in infos[at:]))
pattern = re.compile(r'^(image/[0-9]+(\.origin)?|file/[0-9]+(\.[A-Za-z0-9]+)?)$')
print('attachments not under their path: %r' % [i.filename for i in infos[:at]
                                                if not pattern.match(i.filename)])
with tempfile.TemporaryDirectory() as folder:
    c = sqlite3.connect(z.extract('data.sdb', folder))
    rows = ['image/%d' % r[0] for r in c.execute('SELECT id FROM t_image')]
    rows += ['file/%d' % r[0] + ('.' + r[1] if r[1] else '')
             for r in c.execute('SELECT id, extension FROM t_file')]
    c.close()
print('attachments equal the rows: %s' % (sorted(names[:at]) == sorted(rows)))
print('kinds: ' + ' '.join(sorted(set(n.split('/')[0] for n in names[:at]))))
def zip64(info):
    o = info.header_offset
    name_length, extra_length = struct.unpack('<HH', raw[o + 26:o + 30])
    extra = raw[o + 30 + name_length:o + 30 + name_length + extra_length]
    i, ids = 0, []
    while i + 4 <= len(extra):
        header, length = struct.unpack('<HH', extra[i:i + 4])
        ids.append(header)
        i += 4 + length
    return 1 in ids
print('without Zip64 header: %r' % [i.filename for i in infos if not zip64(i)])
)PY";

TEST_F(RoundTripTest, PackageHoldsAttachmentsFirstThenTheDatabaseThenTheMetadata) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(runPython(kArchiveLayoutProgram, package),
              "tail: data.sdb:8 .com.kesora.tervio.metadata/ "
              ".com.kesora.tervio.metadata/metadata.xml:8\n"
              "attachments not under their path: []\n"
              "attachments equal the rows: True\n"
              "kinds: file image\n"
              "without Zip64 header: []\n");
    CommandResult tested = runCommand("unzip -t '" + package + "'");
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;
    // Nothing of the writer's work is left beside the package.
    EXPECT_EQ(runCommand("ls -A '" + testHome() + "/export'").output, "Survey.trz\n");
}

// Attachments are stored (method 0, their bytes as they are); the
// database is compressed and the metadata deflated.
constexpr const char* kCompressionProgram = R"PY(
import sys, zipfile
seen, database = [], False
for i in zipfile.ZipFile(sys.stdin.read()).infolist():
    database = database or i.filename == 'data.sdb'
    if i.is_dir():
        continue
    if not database:
        line = 'attachment %d %s' % (i.compress_type, i.compress_size == i.file_size)
    else:
        line = '%s %d' % (i.filename, i.compress_type)
        if i.filename == 'data.sdb' and i.compress_size < i.file_size:
            line += ' smaller'
    if line not in seen:
        seen.append(line)
print('\n'.join(seen))
)PY";

TEST_F(RoundTripTest, AttachmentsAreStoredAndTheDatabaseIsDeflated) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    EXPECT_EQ(runPython(kCompressionProgram, package),
              "attachment 0 True\ndata.sdb 8 smaller\n"
              ".com.kesora.tervio.metadata/metadata.xml 8\n");
}

TEST_F(RoundTripTest, MetadataIsValidXMLWithVersionsAndTheDescriptionEscapedOnce) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    std::string folder = unzipped(package);
    std::string metadata = folder + "/.com.kesora.tervio.metadata/metadata.xml";
    CommandResult lint = runCommand("xmllint --noout '" + metadata + "'");
    EXPECT_EQ(lint.status, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
    // Two roots: no icon fields, no root type, no thumbnail.
    EXPECT_EQ(runPython("import sys, xml.etree.ElementTree as ET\n"
                        "root = ET.parse(sys.stdin.read()).getroot()\n"
                        "print(root.tag)\n"
                        "for child in root:\n"
                        "    print('%s=%s' % (child.tag, child.text or ''))\n",
                        metadata),
              "MetaData\nVersion=1.0\nDatabaseVersion=2.8.14\nDescription=A & B\n");
    std::string text = readFile(metadata);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("A &amp; B"), std::string::npos) << text;
    EXPECT_EQ(text.find("&amp;amp;"), std::string::npos) << text;
    EXPECT_FALSE(KSFileExistAtPath(folder + "/.com.kesora.tervio.metadata/icon.png"));
}

TEST_F(RoundTripTest, PackageDatabaseIsSoundWithTheRootsUnderTheUserRoot) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    std::string database = unzipped(package) + "/data.sdb";
    EXPECT_EQ(sqlite(database, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(sqlite(database, "SELECT version FROM t_version; SELECT value FROM t_metadata "
                               "WHERE name = 'version';"),
              "2.8.14\n2.8.14\n");
    // The selected categories, the shortcut's target and the class the
    // hydrant uses are the roots; all of them lie in the user root.
    EXPECT_EQ(sqlite(database, "SELECT name, parent_id FROM t_item WHERE id > 10000 AND "
                               "parent_id NOT IN (SELECT id FROM t_item WHERE id > 10000) "
                               "ORDER BY name;"),
              "Depot|1\nHydrant class|1\nNetwork|1\nSurvey|1\n");
    // Visibility as in the store, the hidden placemark included.
    std::string shown = "SELECT name, show_on_map FROM t_item WHERE type IN (2, 3, 30) AND "
                        "name IN ('Well', 'Gate', 'Track', 'Plan', 'Hydrant', 'Depot') "
                        "ORDER BY name;";
    EXPECT_EQ(sqlite(database, shown), sqlite(TRUserDataDAO::databaseFilePath(), shown));
    EXPECT_EQ(sqlite(database, "SELECT show_on_map FROM t_item WHERE name = 'Gate';"), "0\n");
    EXPECT_EQ(sqlite(database, kSequencesPastLargestIDs), "1|1\n2|1\n4|1\n5|1\n6|1\n");
}

TEST_F(RoundTripTest, ImportIntoAFreshStoreGivesTheSameItemsModuloIds) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    std::string folder = unzipped(package);
    // The roots and the shortcut's target take new places; everything else
    // keeps its place in the tree.
    std::string moved = guidOf(f_.surveyID) + " " + guidOf(f_.networkID) + " " +
                        guidOf(f_.depotID) + " " + guidOf(f_.featureClassID);
    std::string shortcutGUID = guidOf(f_.shortcutID);
    std::string depotGUID = guidOf(f_.depotID);
    startFreshStore("8");
    ASSERT_TRUE(importPackage(package));

    std::string store = TRUserDataDAO::databaseFilePath();
    std::string storeFolder = TRUserDataDAO::extendFolderPath();
    Comparison withPackage = compare(folder + "/data.sdb", folder, store, storeFolder, "all");
    EXPECT_EQ(withPackage.differences, "same\n");
    Comparison withSource =
        compare(sourceDatabase_, sourceFolder_, store, storeFolder, "common " + moved);
    EXPECT_EQ(withSource.differences, "same\n");
    // Of the first store's items only the category outside the selection
    // stayed behind (rules take new GUIDs).
    EXPECT_EQ(itemsOfTheFirstStoreNotInThisOne(), "Elsewhere\n");

    // Every attachment came along byte for byte: package -> store and the
    // first store -> the fresh one.
    EXPECT_FALSE(withPackage.files.empty());
    EXPECT_EQ(withPackage.files.size(), withSource.files.size());
    for (const Comparison* comparison : {&withPackage, &withSource})
        for (const auto& [a, b] : comparison->files) {
            CommandResult same = runCommand("cmp '" + a + "' '" + b + "'");
            EXPECT_EQ(same.status, 0) << a << " " << b << ": " << same.output;
        }

    // Each sequence goes on right after the largest id of its table.
    EXPECT_EQ(sqlite(store, kSequencesPastLargestIDs), "1|1\n2|1\n4|1\n5|1\n6|1\n");
    // The shortcut leads to the placemark that came along with it.
    EXPECT_EQ(sqlite(store, "SELECT t.guid = '" + depotGUID +
                                "', t.name, t.parent_id FROM t_item s JOIN t_item t ON t.id = "
                                "s.shortcut_id WHERE s.guid = '" +
                                shortcutGUID + "';"),
              "1|Depot|1\n");
}

// A fresh store on the device that wrote the package hands out GUIDs of
// the same form as those the package brings ("D<device>L<id>", ids again
// from 10001). The items of the package still keep theirs: a GUID made
// during the import must not take one the package brings, or the item that
// brings it loses it, and with it every later match by GUID.
TEST_F(RoundTripTest, ImportIntoAFreshStoreOfTheSameDeviceKeepsEveryGUID) {
    std::string package = exportPackage();
    ASSERT_FALSE(package.empty());
    startFreshStore(kStoreTestDeviceID);
    ASSERT_TRUE(importPackage(package));
    EXPECT_EQ(itemsOfTheFirstStoreNotInThisOne(), "Elsewhere\n");
}

} // namespace
