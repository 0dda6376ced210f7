// A package imported by the runner's own transaction copies item and place
// rows by set from the package database attached to the store; inside an
// outer transaction it walks row by row. Both must leave the same rows and hand
// back the same results: the two runs start from one copy of the store and
// every table is compared by python3's sqlite3 (dates aside).

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "geometry/coordlist/TRCoordinateList.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLParser.h"
#include "io/trz/TRTRZFileDAO.h"
#include "io/trzroundtrip/RoundTripFixture.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "model/shape/TRUserShapes.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "store/dao/TRBulkWriteIndexes.h"
#include "support/TestHome.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

struct SetCopies {
    int places = 0;
    int items = 0;
    int values = 0;
    int shapes = 0;
};

struct ImportRun {
    std::string rows;
    std::string results;
    std::string files;
    SetCopies copies;
};

int countSetCopies(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    auto* copies = static_cast<SetCopies*>(context);
    if (sql && std::string(sql).find("INSERT INTO main.t_place") != std::string::npos)
        ++copies->places;
    if (sql && std::string(sql).find("INSERT INTO main.t_item") != std::string::npos)
        ++copies->items;
    if (sql && std::string(sql).find("INSERT INTO main.t_property_lkp") != std::string::npos)
        ++copies->values;
    if (sql && std::string(sql).find("INSERT INTO main.t_shape") != std::string::npos)
        ++copies->shapes;
    return 0;
}

class ImportPathTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        KSError error;
        ASSERT_TRUE(buildRoundTripFixture(testHome() + "/sources", &f_, &error))
            << error.description();
        // With the shortcut's target, and without it: a pass of its own
        // brings the target then.
        packages_ = {exportPackage({f_.surveyID, f_.networkID, f_.elsewhereID}, "All.trz"),
                     exportPackage({f_.surveyID, f_.networkID}, "Survey.trz")};
        ASSERT_FALSE(packages_[0].empty() || packages_[1].empty());
        // The store as it stands, for the second run to start from.
        snapshot_ = testHome() + "/snapshot";
        closeStore();
        fs::copy(TRUserDataDAO::libraryFolderPath(), snapshot_, fs::copy_options::recursive);
        buildStore();
    }

    void closeStore() {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
    }
    void restoreSnapshot() {
        closeStore();
        fs::remove_all(TRUserDataDAO::libraryFolderPath());
        fs::copy(snapshot_, TRUserDataDAO::libraryFolderPath(), fs::copy_options::recursive);
        buildStore();
    }

    std::string exportPackage(const std::vector<uint64_t>& rootIDs, const std::string& name) {
        std::vector<std::shared_ptr<TRItem>> roots;
        bool found = true;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (uint64_t rootID : rootIDs) {
                roots.push_back(dao.itemOfIDWithDetail(rootID, true, nullptr));
                found = found && roots.back();
            }
        });
        platform::Dictionary options;
        std::string folder = testHome() + "/export";
        std::string path = folder + "/" + name;
        KSError error;
        EXPECT_TRUE(KSFileCreateDirectoryAtPath(folder, &error)) << error.description();
        bool ok = found && TRTRZFileDAO().exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
                               roots, &options, path, {}, nullptr, &error);
        EXPECT_TRUE(ok) << error.description();
        return ok ? path : std::string();
    }

    static std::string idsOf(const std::shared_ptr<platform::IndexSet>& ids) {
        std::string text;
        if (ids)
            for (uint64_t id : *ids)
                text += KSFormat(" %llu", (unsigned long long)id);
        return text;
    }
    static std::string itemsOf(const std::shared_ptr<TRImportItemList>& items) {
        std::string text;
        if (!items)
            return text;
        for (const std::shared_ptr<TRItem>& item : *items) {
            if (!item)
                continue;
            text += KSFormat(" [%llu %@", (unsigned long long)item->itemID(),
                             item->title().value_or("-"));
            if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
                text += KSFormat(" %.9f %.9f icon %llu scale %.3f/%.3f shown %d",
                                 place->coordinate().latitude, place->coordinate().longitude,
                                 (unsigned long long)place->mapIconID(), place->iconScale(),
                                 place->labelScale(), int(place->isShowOnMap()));
            text += "]";
        }
        return text;
    }

    // The imports of one run, each by itself or inside an outer transaction:
    // into a category of its own without matching GUIDs (every GUID taken),
    // with the visibility given, then matching GUIDs into the user root.
    ImportRun runImports(bool outerTransaction) {
        ImportRun run;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countSetCopies,
                         &run.copies);
        auto category = TRUserCategory::categoryWithID(0);
        category->setTitle("Imported");
        KSError error;
        EXPECT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            return dao.addItemToParentOfID(category, TRUserCategoryIDUserRoot, e);
        })) << error.description();
        struct Import {
            uint64_t categoryID;
            bool sync;
            uint16_t visibility;
        } imports[] = {{category->itemID(), false, 1},
                       {category->itemID(), false, 2},
                       {TRUserCategoryIDUserRoot, true, 2},
                       {TRUserCategoryIDUserRoot, true, 0}};
        for (const std::string& package : packages_)
            for (const Import& import : imports) {
                platform::Dictionary options;
                KSDictionary::setVisibility(options, import.visibility);
                KSDictionary::setSyncWithGUID(options, import.sync);
                platform::Dictionary results = TRImportResultsWithEmptyContainers();
                auto importer = TRTRZFileDAO::initWithFilePath(package);
                auto importOnce = [&](KSError* e) {
                    return importer
                        ->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                            import.categoryID, options, true, {}, &results, nullptr, e);
                };
                bool ok =
                    outerTransaction
                        ? TRUserDataDAO::updateWithBlock(
                              &error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                        : importOnce(&error);
                EXPECT_TRUE(ok) << error.description();
                run.results +=
                    KSFormat("import\nshown%@\nappended%@\nupdated%@\ndeleted%@\nhidden%@\n",
                             itemsOf(KSDictionary::showOnMapItems(results)),
                             itemsOf(KSDictionary::appendedRootItems(results)),
                             idsOf(KSDictionary::updatedItemIDs(results)),
                             idsOf(KSDictionary::deletedItemIDs(results)),
                             idsOf(KSDictionary::hideFromMapItemIDs(results)));
            }
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        run.rows = pythonOverStore(kStoreDumpProgram);
        run.files = runPythonInSharedSession(
            "import os, sys\n"
            "root = sys.stdin.read()\n"
            "names = []\n"
            "for d, subs, files in os.walk(root):\n"
            "    for n in files:\n"
            "        p = os.path.join(d, n)\n"
            "        names.append('%s %d' % (os.path.relpath(p, root), os.path.getsize(p)))\n"
            "print('\\n'.join(sorted(names)))\n",
            dao()->dirManager()->dirPath());
        return run;
    }

    // The package imported without matching GUIDs into a new folder under
    // the user root named after the way: by itself (the set copy may run)
    // or inside an outer transaction (row by row).
    struct FolderImport {
        bool ok = false;
        KSError error;
        std::shared_ptr<TRUserCategory> target;
        SetCopies copies;
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
    };
    FolderImport importIntoNewFolder(const std::string& package, bool outer) {
        FolderImport run;
        run.target = TRUserCategory::categoryWithID(0);
        run.target->setTitle(outer ? "Row by row" : "By set");
        if (!TRUserDataDAO::updateWithBlock(&run.error, [&](TRUserDataDAO& dao, KSError* e) {
                return dao.addItemToParentOfID(run.target, TRUserCategoryIDUserRoot, e);
            }))
            return run;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countSetCopies,
                         &run.copies);
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        auto importer = TRTRZFileDAO::initWithFilePath(package);
        auto importOnce = [&](KSError* e) {
            return importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                run.target->itemID(), options, true, {}, &run.results, nullptr, e);
        };
        run.ok = outer ? TRUserDataDAO::updateWithBlock(
                             &run.error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                       : importOnce(&run.error);
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        return run;
    }

    // The package written again under the home with its database changed by
    // `steps`: python lines run with the database open as `c`, and `arg` the
    // text given. Empty when that failed.
    std::string rewrittenPackage(const std::string& source, const std::string& name,
                                 const std::string& steps, const std::string& arg = "") {
        std::string target = testHome() + "/" + name;
        std::string out = runPythonInSharedSession(
            "import sqlite3, sys, zipfile\n"
            "source, target, scratch, arg = sys.stdin.read().split('\\n')\n"
            "with zipfile.ZipFile(source) as s, zipfile.ZipFile(target, 'w') as t:\n"
            "    for i in s.infolist():\n"
            "        data = s.read(i)\n"
            "        if i.filename == 'data.sdb':\n"
            "            open(scratch, 'wb').write(data)\n"
            "            c = sqlite3.connect(scratch)\n" +
                steps +
                "            c.commit(); c.close()\n"
                "            data = open(scratch, 'rb').read()\n"
                "        t.writestr(i, data)\n"
                "print('ok')\n",
            source + "\n" + target + "\n" + target + ".sdb\n" + arg);
        EXPECT_EQ(out, "ok\n");
        return out == "ok\n" ? target : std::string();
    }

    RoundTripFixture f_;
    std::vector<std::string> packages_;
    std::string snapshot_;
};

TEST_F(ImportPathTest, PlaceRowsBySetGiveTheRowsAndResultsOfTheWalkRowByRow) {
    ImportRun bySet = runImports(false);
    restoreSnapshot();
    ImportRun byRow = runImports(true);
    // The first run took the copies by set, the second never.
    EXPECT_GT(bySet.copies.places, 0);
    EXPECT_GT(bySet.copies.items, 0);
    EXPECT_EQ(byRow.copies.places, 0);
    EXPECT_EQ(byRow.copies.items, 0);
    EXPECT_NE(bySet.rows.find("t_place "), std::string::npos);
    EXPECT_EQ(bySet.rows, byRow.rows);
    EXPECT_EQ(bySet.results, byRow.results);
    EXPECT_EQ(bySet.files, byRow.files);
    // The copy by set of a large package builds the listing indices after
    // its rows: the same rows and indices again.
    restoreSnapshot();
    TRBulkWriteIndexes::setBulkItemCount(0);
    ImportRun bulk = runImports(false);
    TRBulkWriteIndexes::setBulkItemCount(10000);
    EXPECT_EQ(bulk.rows, byRow.rows);
    EXPECT_EQ(bulk.results, byRow.results);
}

// GUIDs the store must answer for rows still waiting to be copied: a
// placemark holding the GUID the store makes for the next one's id (which
// has none), a third holding that GUID's first variant, and two holding one
// GUID (a damaged package); beside them values the copy by set takes (empty
// ones too) and ones it leaves to the walk (a time zone, no property). Row
// by row, the second of the pair gets a GUID of its own and the GUID-less
// one the variant after both. The package is a category of eight
// placemarks; the ids the import gives are learnt from a first import, then
// the package is rewritten with them.
TEST_F(ImportPathTest, GUIDsOfWaitingRowsAnswerAsRowByRow) {
    uint64_t chainID = 0;
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        auto chain = std::make_shared<TRUserCategory>();
        chain->setTitle("Chain");
        if (!dao.addItemToParentOfID(chain, TRUserCategoryIDUserRoot, e))
            return false;
        chainID = chain->itemID();
        for (int i = 0; i < 8; ++i) {
            auto placemark = std::make_shared<TRUserPlacemark>(
                TRLocationCoordinate{46.0 + i * 0.01, 7.0}, TRCoordinateTypeReal, 30);
            placemark->setTitle(KSFormat("P%d", i));
            if (!dao.addItemToParentOfID(placemark, chainID, e))
                return false;
        }
        return true;
    })) << error.description();
    std::string plain = exportPackage({chainID}, "Chain.trz");
    ASSERT_FALSE(plain.empty());
    closeStore();
    std::string start = testHome() + "/chain-start";
    fs::copy(TRUserDataDAO::libraryFolderPath(), start, fs::copy_options::recursive);
    buildStore();
    auto restore = [&] {
        closeStore();
        fs::remove_all(TRUserDataDAO::libraryFolderPath());
        fs::copy(start, TRUserDataDAO::libraryFolderPath(), fs::copy_options::recursive);
        buildStore();
    };
    auto importInto = [&](const std::string& package, bool outer, KSError* e) {
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        auto importer = TRTRZFileDAO::initWithFilePath(package);
        auto importOnce = [&](KSError* inner) {
            return importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                TRUserCategoryIDUserRoot, options, true, {}, nullptr, nullptr, inner);
        };
        return outer ? TRUserDataDAO::updateWithBlock(
                           e, [&](TRUserDataDAO&, KSError* inner) { return importOnce(inner); })
                     : importOnce(e);
    };
    // The imported category's id: the placemarks follow it one by one.
    ASSERT_TRUE(importInto(plain, true, &error)) << error.description();
    uint64_t base = countOf(KSFormat("SELECT max(id) FROM t_item WHERE name = 'Chain'"));
    ASSERT_GT(base, chainID);
    restore();

    std::string next = KSFormat("D%@L%llu", kStoreTestDeviceID, (unsigned long long)(base + 2));
    std::string damaged = rewrittenPackage(
        plain, "chain.trz",
        "            c.execute('DROP INDEX IF EXISTS index_item_guid')\n"
        "            for name, value in (('P0', arg), ('P1', None), ('P3', arg + '_2'),\n"
        "                                ('P5', 'twice'), ('P6', 'twice')):\n"
        "                c.execute('UPDATE t_item SET guid = ? WHERE name = ?', (value, name))\n"
        "            for name, prop, value in (('P2', 2, ''), ('P4', 103, b''), ('P7', 111, "
        "'Bern'),\n"
        "                                      ('P6', 10, 3600), ('P3', None, 'none')):\n"
        "                c.execute('INSERT INTO t_property_lkp (item_id, property_id, value) '\n"
        "                          'SELECT id, ?, ? FROM t_item WHERE name = ?', (prop, value, "
        "name))\n",
        next);
    ASSERT_FALSE(damaged.empty());

    std::vector<std::string> dumps;
    for (bool outer : {false, true}) {
        SetCopies copies;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countSetCopies,
                         &copies);
        EXPECT_TRUE(importInto(damaged, outer, &error)) << error.description();
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        EXPECT_EQ(copies.items > 0 && copies.values > 0, !outer);
        dumps.push_back(pythonOverStore(kStoreDumpProgram));
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE guid = '%@_2_2' AND name = "
                                   "'P1' AND id = %llu",
                                   next, (unsigned long long)(base + 2))),
                  1u)
            << (outer ? "outer" : "own");
        EXPECT_EQ(countOf("SELECT count(*) FROM t_item WHERE guid = 'twice'"), 1u);
        restore();
    }
    EXPECT_EQ(dumps[0], dumps[1]);
}

// A KML file's import copies its scratch store into the store the same way:
// by set in its own transaction, row by row inside an outer one.
TEST_F(ImportPathTest, KMLImportBySetGivesTheRowsOfTheWalkRowByRow) {
    std::string path = testHome() + "/walk.kml";
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>Walk</name>"
        "<Style id=\"red\"><IconStyle><color>ff0000ff</color><scale>1.5</scale></IconStyle>"
        "<LineStyle><color>ff00ff00</color><width>3</width></LineStyle></Style>"
        "<Folder><name>Wells</name>";
    for (int i = 0; i < 40; ++i)
        body += KSFormat("<Placemark><name>Well %d</name><description>deep %d</description>"
                         "%@<TimeStamp><when>2020-05-01T10:%02d:00Z</when></TimeStamp>"
                         "<ExtendedData><Data name=\"Depth\"><value>%d.5</value></Data>"
                         "<Data name=\"Kind\"><value>%@</value></Data></ExtendedData>"
                         "<Point><coordinates>%.4f,%.4f,%d</coordinates></Point></Placemark>",
                         i, i, i % 3 == 0 ? std::string("<styleUrl>#red</styleUrl>") : "", i, i,
                         i % 2 ? "water" : "", 7.0 + i * 0.001, 46.0 + i * 0.001, i);
    body += "</Folder><Placemark><name>Path</name><styleUrl>#red</styleUrl><LineString>"
            "<coordinates>7,46 7.1,46.1 7.2,46.05</coordinates></LineString></Placemark>"
            "<Placemark><name>Field</name><Polygon><outerBoundaryIs><LinearRing><coordinates>"
            "7,46 7.1,46 7.1,46.1 7,46</coordinates></LinearRing></outerBoundaryIs></Polygon>"
            "</Placemark><Placemark><name>Hidden</name><visibility>0</visibility><Point>"
            "<coordinates>8,47</coordinates></Point></Placemark></Document></kml>\n";
    KSError error;
    ASSERT_TRUE(
        KSFileCreateFileWithContents(path, platform::Bytes(body.begin(), body.end()), &error))
        << error.description();
    std::vector<std::string> dumps;
    for (bool outer : {false, true}) {
        if (outer)
            restoreSnapshot();
        SetCopies copies;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countSetCopies,
                         &copies);
        platform::Dictionary options;
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setSyncWithGUID(options, false);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        auto parser = TRKMLParser::initWithFilePath(path);
        auto importOnce = [&](KSError* e) {
            return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, e);
        };
        EXPECT_TRUE(outer ? TRUserDataDAO::updateWithBlock(
                                &error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                          : importOnce(&error))
            << error.description();
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        EXPECT_EQ(copies.items > 0 && copies.places > 0 && copies.values > 0, !outer);
        dumps.push_back(pythonOverStore(kStoreDumpProgram) + "\nshown" +
                        itemsOf(KSDictionary::showOnMapItems(results)));
    }
    EXPECT_NE(dumps[0].find("Well 39"), std::string::npos);
    EXPECT_EQ(dumps[0], dumps[1]);
}

// Every table of the store in its stored order (by rowid), each row with its
// rowid and its columns but the dates as python3's sqlite3 reads them (so an
// integer, a real, a text and a blob of the same value differ).
constexpr const char* kStoredOrderDumpProgram =
    "c = sqlite3.connect(path)\n"
    "out = []\n"
    "for (t,) in c.execute(\"SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
    "name\"):\n"
    "    cols = [r[1] for r in c.execute('PRAGMA table_info(\"%s\")' % t)]\n"
    "    sel = ', '.join('\"%s\"' % x for x in cols if not x.endswith('_date'))\n"
    "    rows = c.execute('SELECT rowid, %s FROM \"%s\" ORDER BY rowid' % (sel, t)).fetchall()\n"
    "    out.append('%s %d' % (t, len(rows)))\n"
    "    out.extend(repr(r) for r in rows)\n"
    "print('\\n'.join(out))\n";

int countShapeCopies(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && std::string(sql).find("INSERT INTO main.t_shape") != std::string::npos)
        ++*static_cast<int*>(context);
    return 0;
}

// A KML file of the size the import is measured at in small: placemarks
// with values and styles, lines (with and without altitudes, some styled),
// polygons with a hole, a track, a multi-geometry, hidden items. Its
// import by set (lines and their coordinates too, the shown placemarks held
// from the rows written, the GUIDs the store makes given without asking it)
// leaves the rows of the walk row by row in the same stored order, and hands
// back the same shown items. The store already holds the GUIDs it would
// make for two of the new ids: those items get the next variant both ways.
TEST_F(ImportPathTest, KMLImportOfLinesAndShownPlacemarksBySetGivesTheRowsOfTheWalkRowByRow) {
    std::string path = testHome() + "/survey.kml";
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/"
        "2.2\"><Document><name>Survey</name>"
        "<Style id=\"blue\"><IconStyle><color>ffff0000</color><scale>0.8</scale></IconStyle>"
        "<LabelStyle><scale>1.2</scale></LabelStyle>"
        "<LineStyle><color>7f0000ff</color><width>2.5</width></LineStyle>"
        "<PolyStyle><color>4000ff00</color></PolyStyle></Style><Folder><name>Wells</name>";
    constexpr int kPlacemarks = 400;
    for (int i = 0; i < kPlacemarks; ++i) {
        double lng = 7.0 + (i % 40) * 0.001, lat = 46.0 + (i / 40) * 0.001;
        std::string style = i % 4 == 0 ? "<styleUrl>#blue</styleUrl>" : "";
        std::string shown = i % 17 == 5 ? "<visibility>0</visibility>" : "";
        std::string data = KSFormat("<ExtendedData><Data name=\"count\"><value>%d</value></Data>"
                                    "<Data name=\"kind\"><value>%@</value></Data></ExtendedData>",
                                    i % 100, i % 3 ? "spring" : "");
        if (i % 20 == 19) {
            std::string coordinates;
            for (int p = 0; p < 5; ++p)
                coordinates += i % 40 == 19
                                   ? KSFormat("%.5f,%.5f,%d ", lng + p * 1e-4, lat + p * 1e-4, p)
                                   : KSFormat("%.5f,%.5f ", lng + p * 1e-4, lat + p * 1e-4);
            body += KSFormat("<Placemark><name>Ditch %d</name>%@%@%@<LineString><coordinates>%@"
                             "</coordinates></LineString></Placemark>",
                             i, style, shown, data, coordinates);
        } else {
            body += KSFormat("<Placemark><name>Well %d</name><description>depth %d m"
                             "</description>%@%@%@<Point><coordinates>%.5f,%.5f,%d</coordinates>"
                             "</Point></Placemark>",
                             i, i, style, shown, data, lng, lat, i % 7);
        }
    }
    body += "</Folder><Placemark><name>Field</name><styleUrl>#blue</styleUrl><Polygon>"
            "<outerBoundaryIs><LinearRing><coordinates>7,46 7.1,46 7.1,46.1 7,46.1 7,46"
            "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing>"
            "<coordinates>7.02,46.02 7.04,46.02 7.04,46.04 7.02,46.02</coordinates></LinearRing>"
            "</innerBoundaryIs></Polygon></Placemark>"
            "<Placemark><name>Walk</name><gx:Track><when>2020-05-01T10:00:00Z</when>"
            "<when>2020-05-01T10:01:00Z</when><when>2020-05-01T10:02:00Z</when>"
            "<gx:coord>7 46 500</gx:coord><gx:coord>7.001 46.001 501</gx:coord>"
            "<gx:coord>7.002 46.002 502</gx:coord></gx:Track></Placemark>"
            "<Placemark><name>Pair</name><MultiGeometry><Point><coordinates>8,47</coordinates>"
            "</Point><LineString><coordinates>8,47 8.1,47.1</coordinates></LineString>"
            "</MultiGeometry></Placemark></Document></kml>\n";
    KSError error;
    ASSERT_TRUE(
        KSFileCreateFileWithContents(path, platform::Bytes(body.begin(), body.end()), &error))
        << error.description();

    // Two of the ids the import gives out already have their GUIDs taken
    // in the store (items brought from elsewhere): the first new id's, and
    // one past a few hundred.
    uint64_t next = countOf("SELECT max(id) FROM t_item") + 1;
    std::string first = KSFormat("D%@L%llu", kStoreTestDeviceID, (unsigned long long)next);
    std::string later = KSFormat("D%@L%llu", kStoreTestDeviceID, (unsigned long long)(next + 300));
    exec(KSFormat("UPDATE t_item SET guid = '%@' WHERE id = (SELECT min(id) FROM t_item WHERE id "
                  "> 10000 AND type = 2)",
                  first));
    exec(KSFormat("UPDATE t_item SET guid = '%@' WHERE id = (SELECT max(id) FROM t_item WHERE "
                  "type = 2)",
                  later));
    ASSERT_EQ(
        countOf(KSFormat("SELECT count(*) FROM t_item WHERE guid IN ('%@', '%@')", first, later)),
        2u);
    closeStore();
    std::string start = testHome() + "/survey-start";
    fs::copy(TRUserDataDAO::libraryFolderPath(), start, fs::copy_options::recursive);
    buildStore();

    std::vector<std::string> dumps;
    for (bool outer : {false, true}) {
        if (outer) {
            closeStore();
            fs::remove_all(TRUserDataDAO::libraryFolderPath());
            fs::copy(start, TRUserDataDAO::libraryFolderPath(), fs::copy_options::recursive);
            buildStore();
        }
        int shapeCopies = 0;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countShapeCopies,
                         &shapeCopies);
        platform::Dictionary options;
        KSDictionary::setVisibility(options, 2);
        KSDictionary::setSyncWithGUID(options, false);
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        auto parser = TRKMLParser::initWithFilePath(path);
        auto importOnce = [&](KSError* e) {
            return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                TRUserCategoryIDUserRoot, options, true, {}, &results, nullptr, e);
        };
        EXPECT_TRUE(outer ? TRUserDataDAO::updateWithBlock(
                                &error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                          : importOnce(&error))
            << error.description();
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        SCOPED_TRACE(outer ? "row by row" : "by set");
        EXPECT_EQ(shapeCopies, outer ? 0 : 1);
        // By hand: 20 lines among the 400, the polygon, the track and the
        // multi-geometry's line; the variants of the two GUIDs taken.
        EXPECT_EQ(countOf("SELECT count(*) FROM t_shape WHERE item_id >= " + std::to_string(next)),
                  23u);
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %llu AND guid = '%@_2'",
                                   (unsigned long long)next, first)),
                  1u);
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %llu AND guid = '%@_2'",
                                   (unsigned long long)(next + 300), later)),
                  1u);
        EXPECT_EQ(countOf(KSFormat("SELECT count(*) FROM t_item WHERE id = %llu AND guid = "
                                   "'D%@L%llu'",
                                   (unsigned long long)(next + 1), kStoreTestDeviceID,
                                   (unsigned long long)(next + 1))),
                  1u);
        std::shared_ptr<TRImportItemList> shown = KSDictionary::showOnMapItems(results);
        EXPECT_GT(shown ? shown->size() : 0u, size_t(kPlacemarks / 2));
        dumps.push_back(pythonOverStore(kStoredOrderDumpProgram) + "\nshown" + itemsOf(shown));
    }
    EXPECT_NE(dumps[0].find("Ditch 399"), std::string::npos);
    EXPECT_EQ(dumps[0], dumps[1]);
}

// Places off the earth in a package from elsewhere (a latitude of 1000, a
// longitude of -5000, a text or a blob where a number belongs) are skipped
// and counted, by set and row by row alike; the package's other items come,
// a placemark without a position among them.
TEST_F(ImportPathTest, PlacesOffTheEarthAreSkippedAndCountedBothWays) {
    auto source = TRUserCategory::categoryWithID(0);
    source->setTitle("Field");
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(source, TRUserCategoryIDUserRoot, e))
            return false;
        for (int i = 0; i < 6; ++i) {
            auto place = std::make_shared<TRUserPlacemark>(TRLocationCoordinate{10.0 + i, 20.0 + i},
                                                           TRCoordinateTypeReal, 30);
            place->setTitle(KSFormat("P%d", i));
            if (!dao.addItemToParentOfID(place, source->itemID(), e))
                return false;
        }
        return true;
    })) << error.description();
    std::string package = exportPackage({source->itemID()}, "Field.trz");
    ASSERT_FALSE(package.empty());
    std::string offTheEarth = rewrittenPackage(
        package, "OffTheEarth.trz",
        "            ids = [r[0] for r in c.execute('SELECT id FROM t_item WHERE type = 2 "
        "ORDER BY name')]\n"
        "            for column, value, at in (('latitude', 1000.0, 1), ('longitude', -5000.0, 2),"
        " ('latitude', 'north', 3), ('longitude', b'\\x00\\x01', 4)):\n"
        "                c.execute('UPDATE t_place SET %s = ? WHERE item_id = ?' % column, "
        "(value, ids[at]))\n"
        // A placemark without a position, as the store writes one, is no
        // place off the earth.
        "            c.execute('UPDATE t_place SET latitude = -180, longitude = -180 WHERE "
        "item_id = ?', (ids[5],))\n");
    ASSERT_FALSE(offTheEarth.empty());
    // What the package now holds, as python3's sqlite3 reads it.
    EXPECT_EQ(runPythonInSharedSession(
                  "import sqlite3, sys, zipfile\n"
                  "path = sys.stdin.read()\n"
                  "open(path + '.sdb', 'wb').write(zipfile.ZipFile(path).read('data.sdb'))\n"
                  "c = sqlite3.connect(path + '.sdb')\n"
                  "print(c.execute('SELECT group_concat(typeof(latitude) || \\' \\' || "
                  "typeof(longitude), \\',\\') FROM (SELECT p.* FROM t_place p JOIN t_item i "
                  "ON i.id = p.item_id ORDER BY i.name)').fetchone()[0])\n",
                  offTheEarth),
              "real real,real real,real real,text real,real blob,real real\n");

    for (bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "row by row" : "by set");
        FolderImport run = importIntoNewFolder(offTheEarth, outer);
        ASSERT_TRUE(run.ok) << run.error.description();
        const auto& target = run.target;
        const SetCopies& copies = run.copies;
        const platform::Dictionary& results = run.results;
        EXPECT_EQ(copies.places > 0, !outer);
        EXPECT_EQ(KSDictionary::skippedPlaceCount(results), 4u);
        // Read back from the store file: the folder and the two good places.
        EXPECT_EQ(pythonOverStore(KSFormat(
                      "c = sqlite3.connect(path)\n"
                      "folder = c.execute('SELECT id FROM t_item WHERE parent_id = %llu')"
                      ".fetchone()[0]\n"
                      "for row in c.execute('SELECT i.name, p.latitude, p.longitude FROM t_item i "
                      "JOIN t_place p ON p.item_id = i.id WHERE i.parent_id = ? ORDER BY i.name', "
                      "(folder,)):\n"
                      "    print(*row)\n"
                      "print(c.execute('SELECT count(*) FROM t_item WHERE parent_id = ?', "
                      "(folder,)).fetchone()[0])\n"
                      "print(c.execute('SELECT count(*) FROM t_place WHERE NOT (latitude BETWEEN "
                      "-90 AND 90 AND longitude BETWEEN -180 AND 180) AND NOT (latitude = -180 "
                      "AND longitude = -180)').fetchone()[0])\n",
                      (unsigned long long)target->itemID())),
                  "P0 10.0 20.0\nP5 -180.0 -180.0\n2\n0\n");
    }
}

// The points of a shape blob, each array and the part starts, as python's
// struct reads them from the store file; and whether the blob ends there.
constexpr const char* kShapeBlobsOfFolder = R"(import struct
c = sqlite3.connect(path)
folder = c.execute('SELECT id FROM t_item WHERE parent_id = ?', (int(arg),)).fetchone()[0]
for name, b in c.execute('SELECT i.name, s.coordinates FROM t_item i JOIN t_shape s ON '
                         's.item_id = i.id WHERE i.parent_id = ? ORDER BY i.name', (folder,)):
    version, mask, geometry, n, k = struct.unpack_from('<HBBII', b)
    o = 12
    points = [struct.unpack_from('<dd', b, o + 16 * i) for i in range(n)]
    o += 16 * n
    altitudes = list(struct.unpack_from('<%df' % n, b, o)) if mask & 2 else []
    o += 4 * n if mask & 2 else 0
    times = list(struct.unpack_from('<%dd' % n, b, o)) if mask & 4 else []
    o += 8 * n if mask & 4 else 0
    parts = list(struct.unpack_from('<%dI' % k, b, o))
    print(name, mask, geometry, points, altitudes, times, parts, o + 4 * k == len(b))
)";

// Points of lines, polygons and tracks off the earth in a package from
// elsewhere (a latitude of 1000, a longitude of -5000, no number) are left
// out of their shapes and counted, by set and row by row alike: each part
// keeps its other points with their altitudes and times, and a part left
// without points goes. The blobs are written and read by python's struct.
TEST_F(ImportPathTest, ShapePointsOffTheEarthAreLeftOutAndCountedBothWays) {
    auto source = TRUserCategory::categoryWithID(0);
    source->setTitle("Shapes");
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        if (!dao.addItemToParentOfID(source, TRUserCategoryIDUserRoot, e))
            return false;
        const TRLocationCoordinate points[] = {{10, 20}, {11, 21}, {12, 22}};
        const float altitudes[] = {1, 2, 3};
        const double times[] = {100, 200, 300};
        auto line = std::make_shared<TRUserPolyline>();
        line->setCoordinateList(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 2, 3));
        line->setTitle(std::string("Line"));
        auto area = std::make_shared<TRUserPolygon>();
        area->setCoordinateList(
            TRCoordinateList::init2DListWithCoordinatesCoordinateTypeGeometryTypeCount(
                points, TRCoordinateTypeReal, 3, 3));
        area->setTitle(std::string("Area"));
        auto track = std::make_shared<TRUserTrackPath>();
        track->setCoordinateList(
            TRCoordinateList::
                init4DListWithCoordinatesCoordinateTypeAltitudesTimestampsGeometryTypeCount(
                    points, TRCoordinateTypeReal, altitudes, times, 2, 3));
        track->setTitle(std::string("Track"));
        for (const std::shared_ptr<TRItem>& shape :
             std::vector<std::shared_ptr<TRItem>>{line, area, track})
            if (!dao.addItemToParentOfID(shape, source->itemID(), e))
                return false;
        return true;
    })) << error.description();
    std::string package = exportPackage({source->itemID()}, "Shapes.trz");
    ASSERT_FALSE(package.empty());
    std::string offTheEarth = rewrittenPackage(package, "ShapesOffTheEarth.trz", R"(
            import struct
            def blob(mask, geometry, points, parts, altitudes=(), times=()):
                b = struct.pack('<HBBII', 1, mask, geometry, len(points), len(parts))
                b += b''.join(struct.pack('<dd', *p) for p in points)
                b += struct.pack('<%df' % len(altitudes), *altitudes)
                b += struct.pack('<%dd' % len(times), *times)
                return b + struct.pack('<%dI' % len(parts), *parts)
            shapes = {
                'Line': blob(1, 2, [(10, 20), (float('nan'), 5), (1000, 21), (11, -5000),
                                    (12, 22)], [0]),
                'Area': blob(1, 3, [(0, 0), (0, 1), (1, 1), (0, 0), (95, 0), (0, 200)], [0, 4]),
                'Track': blob(7, 2, [(10, 20), (1000, 20), (10, -5000), (11, 21)], [0, 2],
                              [1, 2, 3, 4], [100, 200, 300, 400]),
            }
            for name, b in shapes.items():
                c.execute('UPDATE t_shape SET coordinates = ? WHERE item_id = '
                          '(SELECT id FROM t_item WHERE name = ?)', (b, name))
)");
    ASSERT_FALSE(offTheEarth.empty());

    for (bool outer : {false, true}) {
        SCOPED_TRACE(outer ? "row by row" : "by set");
        FolderImport run = importIntoNewFolder(offTheEarth, outer);
        ASSERT_TRUE(run.ok) << run.error.description();
        const auto& target = run.target;
        const SetCopies& copies = run.copies;
        const platform::Dictionary& results = run.results;
        EXPECT_EQ(copies.shapes > 0, !outer);
        EXPECT_EQ(KSDictionary::skippedShapePointCount(results), 7u);
        EXPECT_EQ(KSDictionary::skippedPlaceCount(results), 0u);
        EXPECT_EQ(
            runPythonInSharedSession(
                std::string("import sqlite3, sys\npath, arg = sys.stdin.read().split('\\n')\n") +
                    kShapeBlobsOfFolder,
                TRUserDataDAO::databaseFilePath() + "\n" + std::to_string(target->itemID())),
            "Area 1 3 [(0.0, 0.0), (0.0, 1.0), (1.0, 1.0), (0.0, 0.0)] [] [] [0] True\n"
            "Line 1 2 [(10.0, 20.0), (12.0, 22.0)] [] [] [0] True\n"
            "Track 7 2 [(10.0, 20.0), (11.0, 21.0)] [1.0, 4.0] [100.0, 400.0] [0, 1] "
            "True\n");
    }
}

// A placemark of the package without its place row fails the import
// either way, with the same error and nothing of it kept.
TEST_F(ImportPathTest, PlacemarkWithoutItsPlaceRowFailsBothWays) {
    std::string damaged = rewrittenPackage(
        packages_[1], "damaged.trz",
        "            c.execute('DELETE FROM t_place WHERE item_id = (SELECT max(item_id) FROM "
        "t_place)')\n");
    ASSERT_FALSE(damaged.empty());
    std::string before = pythonOverStore(kStoreDumpProgram);
    std::vector<std::string> failures;
    for (bool outer : {false, true}) {
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        auto importer = TRTRZFileDAO::initWithFilePath(damaged);
        KSError error;
        auto importOnce = [&](KSError* e) {
            return importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                TRUserCategoryIDUserRoot, options, true, {}, nullptr, nullptr, e);
        };
        bool ok = outer ? TRUserDataDAO::updateWithBlock(
                              &error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                        : importOnce(&error);
        EXPECT_FALSE(ok);
        failures.push_back(KSFormat("%@ %lld", error.domain(), (long long)error.code()));
        EXPECT_EQ(pythonOverStore(kStoreDumpProgram), before) << (outer ? "outer" : "own");
    }
    EXPECT_EQ(failures[0], failures[1]);
}

} // namespace
