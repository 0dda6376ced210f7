// A package of many placemarks: the placemarks of a container that all
// allow it are copied by set, the others walked one by one. The rows the
// import writes are compared, table by table with python3's sqlite3, with
// the rows python works out itself from the package's own database: the
// package's tree walked in its order, new ids handed out one after the other
// from the store's next id, GUIDs kept unless taken, places off the earth
// skipped, order indices from each item's position, pictures under new ids
// in the order they are met, values and place rows following their items. The same package
// imported row by row (inside an outer transaction) gives the same store.
//
// The size is the smallest a package import is held to; set
// TERVIO_TEST_PACKAGE_PLACEMARKS for the larger ones (20000, 200000).

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/files/KSFileUtilities.h"
#include "io/trz/TRTRZFileDAO.h"
#include "model/document/TRImportSkippedPlaces.h"
#include "model/document/TRUserItemImportOptions.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"
#include "store/details/ItemFingerprint.h"
#include "support/TestHome.h"

using namespace tervio::test;
namespace fs = std::filesystem;

namespace {

int packagePlacemarks() {
    const char* text = std::getenv("TERVIO_TEST_PACKAGE_PLACEMARKS");
    return text && std::atoi(text) > 0 ? std::atoi(text) : 2000;
}

int countLeafSets(unsigned, void* context, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    // A container's placemarks numbered in the statement (some skipped) or
    // by their rows (none skipped).
    if (sql && std::string(sql).find("INSERT INTO temp.import_item_rows") != std::string::npos &&
        std::string(sql).find("ORDER BY c.order_idx") != std::string::npos)
        ++*static_cast<int*>(context);
    return 0;
}

// The rows python expects of the import, from the package's database and
// the store as it stood before (`before`, a copy of its file); prints "ok"
// or what differs. Arguments on stdin: package, store, store before,
// target category, device id.
constexpr const char* kExpectedRowsProgram = R"PY(
import sqlite3, sys, zipfile
package, store, before, category, device = sys.stdin.read().split('\n')
category = int(category)
open(package + '.sdb', 'wb').write(zipfile.ZipFile(package).read('data.sdb'))
src = sqlite3.connect(package + '.sdb')
dst = sqlite3.connect(store)
old = sqlite3.connect(before)

def seq(db, sid):
    r = db.execute('SELECT sequence FROM t_sequence WHERE id = ?', (sid,)).fetchone()
    return r[0] if r else 0

def rows(db, table, where='', args=()):
    cur = db.execute('SELECT * FROM %s %s' % (table, where), args)
    cols = [d[0] for d in cur.description]
    return [dict(zip(cols, r)) for r in cur.fetchall()]

def on_earth(p):
    lat, lon = p['latitude'], p['longitude']
    return (type(lat) in (int, float) and type(lon) in (int, float) and
            -90 <= lat <= 90 and -180 <= lon <= 180)

places = {p['item_id']: p for p in rows(src, 't_place')}
next_item = max(seq(old, 1) - 1, old.execute('SELECT ifnull(max(id), 0) FROM t_item').fetchone()[0]) + 1
next_image = max(seq(old, 2) - 1, old.execute('SELECT ifnull(max(id), 0) FROM t_image').fetchone()[0]) + 1
base = old.execute('SELECT ifnull(max(order_idx), 0) FROM t_item WHERE parent_id = ?', (category,)).fetchone()[0]

# GUIDs: the package's own unless the store holds it or gave it already;
# else the store's form of the new id, with a counter while that is taken
# or is one the package brings.
taken = set(r[0] for r in old.execute('SELECT guid FROM t_item WHERE guid IS NOT NULL'))
brought = set(r[0] for r in src.execute('SELECT guid FROM t_item WHERE guid IS NOT NULL'))
def guid_for(guid, new_id):
    if not guid or guid in taken:
        base = guid = 'D%sL%d' % (device, new_id)
        counter = 2
        while guid in taken or guid in brought:
            guid = '%s_%d' % (base, counter)
            counter += 1
    taken.add(guid)
    return guid

items, images, skipped = {}, {}, 0
expected_items = []

def walk(parent, target_parent, base_order):
    global next_item, next_image, skipped
    children = rows(src, 't_item', 'WHERE parent_id = ? ORDER BY order_idx', (parent,))
    for position, row in enumerate(children):
        if row['type'] == 2 and row['id'] in places and not on_earth(places[row['id']]):
            skipped += 1
            continue
        new = dict(row)
        new['id'] = next_item
        next_item += 1
        items[row['id']] = new['id']
        new['guid'] = guid_for(row['guid'], new['id'])
        new['parent_id'] = target_parent
        new['order_idx'] = base_order + position + 1
        if row['type'] == 2:
            # Placemarks in a category are shown: the visibility asked.
            new['show_on_map'] = 1
            if row['image_id']:
                if row['image_id'] not in images:
                    images[row['image_id']] = next_image
                    next_image += 1
                new['image_id'] = images[row['image_id']]
        expected_items.append(new)
        if row['type'] == 1:
            walk(row['id'], new['id'], 0)

walk(1, category, base)

problems = []
def differ(name, want, got):
    if want != got:
        for w, g in zip(want, got):
            if w != g:
                problems.append('%s: want %r got %r' % (name, w, g))
                break
        else:
            problems.append('%s: want %d rows, got %d' % (name, len(want), len(got)))

first = min(items.values())
got_items = rows(dst, 't_item', 'WHERE id >= ? ORDER BY id', (first,))
def item_key(r):
    keep = {k: v for k, v in r.items() if not k.endswith('_date')}
    if r['type'] == 1:
        keep.pop('show_on_map', None)
    return keep
differ('t_item', [item_key(r) for r in expected_items], [item_key(r) for r in got_items])

want_places = []
for sid, tid in sorted(items.items(), key=lambda p: p[1]):
    if sid in places:
        p = dict(places[sid]); p['item_id'] = tid; want_places.append(p)
differ('t_place', want_places,
       rows(dst, 't_place', 'WHERE item_id >= ? ORDER BY item_id', (first,)))

want_values = []
for v in rows(src, 't_property_lkp'):
    if v['item_id'] in items:
        value = v['value']
        if isinstance(value, (str, bytes)) and len(value) == 0:
            value = None
        want_values.append((items[v['item_id']], v['property_id'], value))
differ('t_property_lkp', sorted(want_values, key=repr),
       sorted(dst.execute('SELECT item_id, property_id, value FROM t_property_lkp WHERE '
                          'item_id >= ?', (first,)).fetchall(), key=repr))

want_images = []
for sid, tid in sorted(images.items(), key=lambda p: p[1]):
    r = rows(src, 't_image', 'WHERE id = ?', (sid,))[0]
    r['id'] = tid; want_images.append(r)
differ('t_image', want_images,
       rows(dst, 't_image', 'WHERE id >= ? ORDER BY id', (min(images.values()) if images else 0,)))

print('ok' if not problems else '\n'.join(problems))
print('items %d images %d skipped %d' % (len(items), len(images), skipped))
)PY";

class LeafSetImportTest : public StoreTest {
protected:
    // Below the user root: "Survey" of placemarks only (every fiftieth with
    // a photo, every seventh with a value of the description property),
    // and "Mixed" holding placemarks around a folder "Wells" of placemarks.
    void buildSource(int placemarks) {
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
            auto addCategory = [&](const std::string& title, uint64_t parentID) -> uint64_t {
                auto category = TRUserCategory::categoryWithID(0);
                category->setTitle(title);
                return dao.addItemToParentOfID(category, parentID, e) ? category->itemID() : 0;
            };
            auto addPlacemark = [&](const std::string& title, double latitude,
                                    uint64_t parentID) -> uint64_t {
                auto placemark = std::make_shared<TRUserPlacemark>(
                    TRLocationCoordinate{latitude, 7.0 + latitude * 1e-3}, TRCoordinateTypeReal,
                    30);
                placemark->setTitle(title);
                return dao.addItemToParentOfID(placemark, parentID, e) ? placemark->itemID() : 0;
            };
            surveyID_ = addCategory("Survey", TRUserCategoryIDUserRoot);
            if (!surveyID_)
                return false;
            platform::Bytes picture(4096);
            for (int i = 0; i < placemarks; ++i) {
                uint64_t id = addPlacemark(KSFormat("Well %d", i), 40.0 + i * 1e-4, surveyID_);
                if (!id)
                    return false;
                if (i % 7 == 3 &&
                    !dao.sqliteDB()->executeUpdateWithArguments(
                        "INSERT INTO t_property_lkp (item_id, property_id, value) VALUES (?, 2, "
                        "?)",
                        platform::Array{platform::Value(id),
                                        platform::Value(KSFormat("depth %d m", i % 97))},
                        e))
                    return false;
                if (i % 50 != 0)
                    continue;
                for (size_t b = 0; b < picture.size(); ++b)
                    picture[b] = uint8_t(b * 31 + i);
                auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
                image->setImageID(dao.sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
                    0, "SELECT max(ifnull(max(id), 0), 10000) + 1 FROM t_image"));
                if (!dao.insertUserImageWithSHA1(image, std::nullopt, e) ||
                    !dao.dirManager()->addImageOfIDWithImageDataFileType(image->imageID(), picture,
                                                                         "jpg", e) ||
                    !dao.sqliteDB()->executeUpdateWithArguments(
                        "UPDATE t_item SET image_id = ? WHERE id = ?",
                        platform::Array{platform::Value(image->imageID()), platform::Value(id)}, e))
                    return false;
            }
            if (!dao.sqliteDB()->executeUpdate(
                    "UPDATE t_sequence SET sequence = (SELECT max(id) + 1 "
                    "FROM t_image) WHERE id = 2"))
                return false;
            mixedID_ = addCategory("Mixed", TRUserCategoryIDUserRoot);
            uint64_t first = mixedID_ ? addPlacemark("Gate", 45.0, mixedID_) : 0;
            uint64_t wells = first ? addCategory("Wells", mixedID_) : 0;
            for (int i = 0; wells && i < 5; ++i)
                if (!addPlacemark(KSFormat("Small well %d", i), 46.0 + i * 0.01, wells))
                    return false;
            return wells && addPlacemark("Fence", 47.0, mixedID_);
        })) << error.description();
    }

    // The shown placemarks (made from the rows as they were copied) against
    // the same ids read back from the stored rows in one batch.
    void expectShownAsReadBack(const platform::Dictionary& results, size_t placemarks) {
        auto shown = KSDictionary::showOnMapItems(results);
        ASSERT_TRUE(shown);
        std::vector<std::string> made;
        std::string ids;
        for (const auto& item : *shown) {
            if (!std::dynamic_pointer_cast<TRUserPlacemark>(item))
                continue;
            made.push_back(fingerprint(*item));
            ids += (ids.empty() ? "" : ",") + std::to_string(item->itemID());
        }
        ASSERT_EQ(made.size(), placemarks);
        std::vector<std::string> readBack;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            auto rs = dao.sqliteDB()->executeQuery("SELECT * FROM t_item WHERE id IN (" + ids +
                                                   ") ORDER BY id");
            ASSERT_TRUE(rs);
            for (const auto& item : dao.itemsWithBatchedDetailFromRecordSet(*rs))
                readBack.push_back(fingerprint(*item));
        });
        ASSERT_EQ(made.size(), readBack.size());
        for (size_t i = 0; i < made.size(); ++i)
            ASSERT_EQ(made[i], readBack[i]) << "placemark " << i;
    }

    std::string exportPackage(const std::vector<uint64_t>& rootIDs, const std::string& name) {
        std::vector<std::shared_ptr<TRItem>> roots;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            for (uint64_t rootID : rootIDs)
                roots.push_back(dao.itemOfIDWithDetail(rootID, true, nullptr));
        });
        platform::Dictionary options;
        std::string folder = testHome() + "/export";
        std::string path = folder + "/" + name;
        KSError error;
        EXPECT_TRUE(KSFileCreateDirectoryAtPath(folder, &error)) << error.description();
        bool ok = TRTRZFileDAO().exportItemsFromRootItemsAndOptionsToPathOnProgressQuit(
            roots, &options, path, {}, nullptr, &error);
        EXPECT_TRUE(ok) << error.description();
        return ok ? path : std::string();
    }

    // The package with three of Survey's places moved off the earth.
    std::string withPlacesOffTheEarth(const std::string& source) {
        return withPackageChanged(
            source, "OffTheEarth.trz",
            "for name, column, value in (('Well 5', 'latitude', 1000.0), ('Well 17', "
            "'longitude', 'east'), ('Well 18', 'latitude', b'\\x01')):\n"
            "    c.execute('UPDATE t_place SET %s = ? WHERE item_id = (SELECT id FROM t_item "
            "WHERE name = ?)' % column, (value, name))\n");
    }

    // The package with its database changed by python's sqlite3 (`change`
    // runs with the connection `c`), as a package of its own.
    std::string withPackageChanged(const std::string& source, const std::string& name,
                                   const std::string& change) {
        std::string target = testHome() + "/" + name;
        std::string indented;
        for (size_t start = 0; start < change.size();) {
            size_t end = change.find('\n', start);
            end = end == std::string::npos ? change.size() : end + 1;
            indented += "            " + change.substr(start, end - start);
            start = end;
        }
        std::string out = runPythonInSharedSession(
            "import sqlite3, sys, zipfile\n"
            "source, target = sys.stdin.read().split('\\n')\n"
            "with zipfile.ZipFile(source) as s, zipfile.ZipFile(target, 'w') as t:\n"
            "    for i in s.infolist():\n"
            "        data = s.read(i)\n"
            "        if i.filename == 'data.sdb':\n"
            "            open(target + '.sdb', 'wb').write(data)\n"
            "            c = sqlite3.connect(target + '.sdb')\n" +
                indented +
                "            c.commit(); c.close()\n"
                "            data = open(target + '.sdb', 'rb').read()\n"
                "        t.writestr(i, data)\n"
                "print('ok')\n",
            source + "\n" + target);
        EXPECT_EQ(out, "ok\n") << name;
        return out == "ok\n" ? target : std::string();
    }

    // The store as its folder was copied to `snapshot`, open.
    void restoreStore(const std::string& snapshot) {
        closeStore();
        fs::remove_all(TRUserDataDAO::libraryFolderPath());
        fs::copy(snapshot, TRUserDataDAO::libraryFolderPath(), fs::copy_options::recursive);
        buildStore();
    }

    // The package imported into the category, every item shown, GUIDs not
    // matched; inside an outer transaction when `outer` (which walks every
    // item). `leafSets` counts the containers whose placemarks went by set.
    bool importPackage(const std::string& package, uint64_t categoryID, bool outer,
                       platform::Dictionary* results, int* leafSets, KSError* error) {
        *leafSets = 0;
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), SQLITE_TRACE_STMT, countLeafSets,
                         leafSets);
        platform::Dictionary options;
        KSDictionary::setSyncWithGUID(options, false);
        KSDictionary::setVisibility(options, 1);
        *results = TRImportResultsWithEmptyContainers();
        auto importer = TRTRZFileDAO::initWithFilePath(package);
        auto importOnce = [&](KSError* e) {
            return importer->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
                categoryID, options, true, {}, results, nullptr, e);
        };
        bool ok = outer ? TRUserDataDAO::updateWithBlock(
                              error, [&](TRUserDataDAO&, KSError* e) { return importOnce(e); })
                        : importOnce(error);
        sqlite3_trace_v2(dao()->sqliteDB()->sqliteHandle(), 0, nullptr, nullptr);
        return ok;
    }

    void closeStore() {
        dao_.reset();
        TRUserDataDAO::destorySharedDAO();
    }

    uint64_t surveyID_ = 0;
    uint64_t mixedID_ = 0;
};

TEST_F(LeafSetImportTest, PlacemarksBySetGiveTheRowsWorkedOutFromThePackage) {
    int placemarks = packagePlacemarks();
    buildSource(placemarks);
    std::string package = exportPackage({surveyID_, mixedID_}, "Survey.trz");
    ASSERT_FALSE(package.empty());
    std::string offTheEarth = withPlacesOffTheEarth(package);
    ASSERT_FALSE(offTheEarth.empty());
    // Into a store of another device, which holds none of the package's
    // GUIDs; the second import finds them all taken and walks.
    closeStore();
    fs::remove_all(TRUserDataDAO::libraryFolderPath());
    buildStore();

    auto target = TRUserCategory::categoryWithID(0);
    target->setTitle("Imported");
    KSError error;
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addItemToParentOfID(target, TRUserCategoryIDUserRoot, e);
    })) << error.description();
    // The store before the import: for python's expectations, and for the
    // second run row by row.
    closeStore();
    std::string snapshot = testHome() + "/snapshot";
    fs::copy(TRUserDataDAO::libraryFolderPath(), snapshot, fs::copy_options::recursive);
    std::string before = testHome() + "/before.sdb";
    fs::copy_file(TRUserDataDAO::databaseFilePath(), before);

    // Every place on the earth (each container's placemarks numbered by
    // their rows), and three off it (numbered in the statement).
    for (const auto& [imported, skipped] : {std::pair{package, 0}, std::pair{offTheEarth, 3}}) {
        SCOPED_TRACE(skipped ? "places off the earth" : "every place on the earth");
        std::vector<std::string> dumps;
        for (bool outer : {false, true}) {
            SCOPED_TRACE(outer ? "row by row" : "by set");
            restoreStore(snapshot);
            int leafSets = 0;
            platform::Dictionary results;
            ASSERT_TRUE(importPackage(imported, target->itemID(), outer, &results, &leafSets,
                                      &error))
                << error.description();
            // Survey and Wells by set; Mixed, which holds a folder, walked.
            EXPECT_EQ(leafSets, outer ? 0 : 2);
            EXPECT_EQ(KSDictionary::skippedPlaceCount(results), uint64_t(skipped));
            // Every placemark on the earth is shown, as its rows read back.
            expectShownAsReadBack(results, size_t(placemarks - skipped + 7));
            std::string expected = runPythonInSharedSession(
                kExpectedRowsProgram, imported + "\n" + TRUserDataDAO::databaseFilePath() + "\n" +
                                          before + "\n" + std::to_string(target->itemID()) + "\n" +
                                          kStoreTestDeviceID);
            EXPECT_EQ(expected,
                      KSFormat("ok\nitems %d images %d skipped %d\n", placemarks - skipped + 10,
                               (placemarks + 49) / 50, skipped));
            // Again: every GUID is now the store's, and the placemarks are walked.
            ASSERT_TRUE(importPackage(imported, target->itemID(), outer, &results, &leafSets,
                                      &error))
                << error.description();
            EXPECT_EQ(leafSets, 0);
            EXPECT_EQ(countOf("SELECT count(*) FROM (SELECT guid FROM t_item WHERE guid IS NOT "
                              "NULL GROUP BY guid HAVING count(*) > 1)"),
                      0u);
            dumps.push_back(pythonOverStore(kStoreDumpProgram));
        }
        EXPECT_EQ(dumps[0], dumps[1]);
    }
}

// A container one of whose placemarks the copy by set cannot take as the
// walk would is walked whole, and the store holds what the walk row by row
// gives; an untouched container beside it still goes by set.
TEST_F(LeafSetImportTest, AContainerWithOnePlacemarkTheSetCannotTakeIsWalked) {
    buildSource(60);
    std::string package = exportPackage({surveyID_, mixedID_}, "Survey.trz");
    ASSERT_FALSE(package.empty());
    closeStore();
    fs::remove_all(TRUserDataDAO::libraryFolderPath());
    buildStore();
    closeStore();
    std::string snapshot = testHome() + "/snapshot";
    fs::copy(TRUserDataDAO::libraryFolderPath(), snapshot, fs::copy_options::recursive);

    auto well = [](int i) { return KSFormat("(SELECT id FROM t_item WHERE name = 'Well %d')", i); };
    auto set = [&](const char* column, const std::string& value) {
        return KSFormat("c.execute(\"UPDATE t_item SET %s = %@ WHERE id = %@\")\n", column, value,
                        well(2));
    };
    const std::string dropGUIDIndex = "c.execute('DROP INDEX index_item_guid')\n";
    struct Case {
        const char* name;
        std::string change;
        int leafSets; // Survey and Wells when both go by set
    } cases[] = {
        {"untouched", "", 2},
        {"no unique index over the GUIDs", dropGUIDIndex, 2},
        {"a GUID twice", dropGUIDIndex + set("guid", "(SELECT guid FROM t_item WHERE name = 'Well 1')"), 1},
        {"an empty GUID", set("guid", "''"), 1},
        {"a GUID that starts with a NUL", set("guid", "CAST(X'0041' AS TEXT)"), 1},
        {"a tag",
         "c.execute(\"INSERT INTO t_tag (id, tag, order_idx) VALUES (77, 'dry', 0)\")\n"
         "c.execute(\"INSERT INTO t_tag_lkp (item_id, tag_id, order_idx) VALUES (" + well(2) +
             ", 77, 0)\")\n",
         1},
        {"an order index twice", set("order_idx", "(SELECT order_idx FROM t_item WHERE name = 'Well 1')"), 1},
        {"an order index of text", set("order_idx", "'x'"), 1},
        // (A shortcut waits for its target: later containers are walked too.)
        {"a shortcut", set("shortcut_id", "3"), 0},
        {"an icon id of text", set("icon_id", "'x'"), 1},
        {"a feature class id below zero", set("feature_class_id", "-1"), 1},
        {"a type of no integer", set("type", "2.5"), 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string changed = withPackageChanged(package, "Changed.trz", test.change);
        ASSERT_FALSE(changed.empty());
        std::vector<std::string> dumps;
        std::vector<bool> imported;
        for (bool outer : {false, true}) {
            restoreStore(snapshot);
            int leafSets = 0;
            platform::Dictionary results;
            KSError error;
            imported.push_back(importPackage(changed, TRUserCategoryIDUserRoot, outer, &results,
                                             &leafSets, &error));
            EXPECT_EQ(leafSets, outer ? 0 : test.leafSets);
            dumps.push_back(pythonOverStore(kStoreDumpProgram));
        }
        EXPECT_EQ(imported[0], imported[1]);
        EXPECT_EQ(dumps[0], dumps[1]);
    }
}

} // namespace
