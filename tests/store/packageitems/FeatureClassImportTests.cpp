// Feature classes travelling with their members: out of the shared store
// into a package store and back, merged by GUID or added as a class of
// their own.

#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassRule.h"
#include "model/item/TRUserPlacemark.h"
#include "store/packageitems/PackageItemsTestSupport.h"

namespace tervio::test {
namespace {

// A 2 x 2 PNG, written by python3's zlib.
std::string tinyPNG(const std::string& path) {
    // The path goes in through standard input, and the script's output comes back with the newline
    // print adds, hence the caller's comparison with "ok\n". Backslashes are doubled so that
    // Python, not C++, reads the escapes. The raw data is two rows of one filter byte and two
    // four-byte pixels, 2 x 9 = 18 bytes, and each chunk carries a CRC over its type and data.
    return runPython("import struct, zlib, sys\n"
                     "def chunk(t, d):\n"
                     "    c = struct.pack('>I', len(d)) + t + d\n"
                     "    return c + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
                     "raw = b''.join(b'\\x00' + b'\\xff\\x00\\x00\\xff' * 2 for _ in range(2))\n"
                     "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 2, "
                     "2, 8, 6, 0, 0, 0)) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', "
                     "b'')\n"
                     "open(sys.stdin.read(), 'wb').write(png)\n"
                     "print('ok')\n",
                     path);
}

// Prepares a store with one feature class and one member, and offers the export of that member
// into the package store. Tests that import again build on this: SetUp fills the store,
// exportMember fills and commits the package, the recorded files are copied into the package
// folder, and only then does importPackage read it back.
class FeatureClassImportTest : public PackageItemsTest {
protected:
    void SetUp() override {
        PackageItemsTest::SetUp();
        // The class: a rule and a private field, a member with a value of it
        // and a user icon.
        auto featureClass = std::make_shared<TRUserFeatureClass>();
        featureClass->setTitle(std::string("Hydrant"));
        featureClass->setPreferType(TRFeatureClassPreferTypePoint);
        // The class is stored before its rule and field are attached, since the second update
        // works on an existing class. Its id is read after this step, once the store has given it
        // one.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(featureClass, 1, error);
        });
        classID_ = featureClass->itemID();
        auto rule = std::make_shared<TRUserFeatureClassRule>();
        rule->setTitle(std::string("Big"));
        rule->setExpressionWithString(std::string_view("Size > 2"));
        rule->styleValues().setIntStyleForID(2, TRFeatureStyleIDPlaceIconDisplay);
        featureClass->rules().push_back(rule);
        auto property = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInteger, "Size");
        // The class holds 1 for the field while the member is given 5 below, so a check on the
        // member's value cannot be met by the class's own.
        DTValue one =
            TRPropertyItem::valueWithFormattedStringOfValueType("1", TRPropertyValueTypeInteger);
        featureClass->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(property, &one));
        // Stores the rule and the field along with the class. The field was created with id 0; the
        // ids are read afterwards from the same shared objects that were pushed into the class.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                    featureClass, 0, {}, nullptr, nullptr, nullptr, nullptr, error);
        });
        sizeID_ = property->propertyID();
        ruleID_ = rule->itemID();

        exec("INSERT INTO t_image (id, type, width, height, file_type, key) VALUES (10090, 2, 2, "
             "2, 'png', 'https://icons.example/hydrant.png')");
        // A real picture is needed, not placeholder bytes, because the export test expects the
        // icon to come back with an image loaded from this file.
        ASSERT_EQ(tinyPNG(folder().imageFilePathOfID(10090)), "ok\n");
        auto placemark = std::make_shared<TRUserPlacemark>();
        placemark->setTitle(std::string("Post"));
        placemark->setAssociatedClassID(classID_);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.addItemToParentOfID(placemark, 1, error);
        });
        memberID_ = placemark->itemID();
        // Gives the member the icon inserted by SQL above and sets show_on_map to 1, the value the
        // export test later looks for in the package row.
        exec(KSFormat("UPDATE t_item SET icon_id = 10090, show_on_map = 1 WHERE id = %llu",
                      (unsigned long long)memberID_));
        DTValue five =
            TRPropertyItem::valueWithFormattedStringOfValueType("5", TRPropertyValueTypeInteger);
        setValue(memberID_, sizeID_, five);
    }

    // The member exported into the (blank) package store, as the package
    // writer runs it.
    bool exportMember(std::vector<std::pair<std::string, std::string>>* copies,
                      std::shared_ptr<TRUserImage>* rootIcon) {
        // Only the member is selected. The class, its rule and its field have to come along
        // because the member refers to the class.
        auto traversal =
            TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO({memberID_}, dao_);
        KSError error;
        // The import is called directly on the package store here, not through update, so the
        // transaction is opened by hand and must be ended on both paths: commit on success,
        // rollback on failure.
        EXPECT_TRUE(package_->beginTransaction());
        bool ok =
            package_
                ->importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
                    traversal, *dao(), 1, 2, false, nullptr,
                    [&](const std::string& path, const std::string& relativePath, KSError*) {
                        // Records the source path and the relative target path without copying
                        // anything. Returning true lets the export go on; a test that needs the
                        // files in the package copies them itself afterwards.
                        copies->emplace_back(path, relativePath);
                        return true;
                    },
                    nullptr, rootIcon, nullptr, &error);
        EXPECT_TRUE(ok) << error.description();
        EXPECT_TRUE(ok ? package_->commit() : package_->rollback());
        return ok;
    }

    std::string packageRows(const std::string& sql) {
        // Reads the database file from a separate Python process, so it sees only what has been
        // committed. Columns are joined by commas, rows by spaces, and NULL prints as a dash. The
        // query sits inside a triple-quoted string, so it may contain single quotes but not three
        // double quotes in a row.
        std::string printed =
            runPython("import sqlite3, sys\nc = sqlite3.connect(sys.stdin.read())\n"
                      "f = lambda v: '-' if v is None else str(v)\n"
                      "print(' '.join(','.join(f(v) for v in r) for r in c.execute(\"\"\"" +
                          sql + "\"\"\").fetchall()))",
                      testHome() + "/package/data.sdb");
        while (!printed.empty() && printed.back() == '\n')
            printed.pop_back();
        return printed;
    }

    uint64_t classID_ = 0;
    uint64_t ruleID_ = 0;
    uint64_t sizeID_ = 0;
    uint64_t memberID_ = 0;
};

TEST_F(FeatureClassImportTest, ExportCarriesTheClassWithItsGUIDsFieldsAndIcon) {
    std::vector<std::pair<std::string, std::string>> copies;
    std::shared_ptr<TRUserImage> rootIcon;
    ASSERT_TRUE(exportMember(&copies, &rootIcon));

    std::string classGUID = *dao()->itemGUIDOfID(classID_);
    std::string ruleGUID = *dao()->itemGUIDOfID(ruleID_);
    std::string memberGUID = *dao()->itemGUIDOfID(memberID_);
    // The package numbers its rows itself, so the class's id there is looked up by type: 2001 is
    // the class, 2002 a rule and 2 the placemark. Across the two stores, rows are compared by
    // GUID.
    uint64_t packageClass = package_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT id FROM t_item WHERE type = 2001");
    std::string classText = idText(packageClass);
    EXPECT_EQ(packageRows("SELECT guid, name FROM t_item WHERE type = 2001"),
              classGUID + ",Hydrant");
    EXPECT_EQ(packageRows("SELECT guid, name, parent_id FROM t_item WHERE type = 2002"),
              ruleGUID + ",Big," + classText);
    EXPECT_EQ(packageRows("SELECT guid, feature_class_id, parent_id, show_on_map FROM t_item "
                          "WHERE type = 2"),
              memberGUID + "," + classText + ",1,1");
    // The member's value names the package's own field of the class.
    EXPECT_EQ(packageRows("SELECT p.name, p.feature_class_id, hex(l.value) FROM t_property p, "
                          "t_property_lkp l, t_item i WHERE l.property_id = p.id AND l.item_id = "
                          "i.id AND i.type = 2"),
              "Size," + classText + ",35");
    // The icon's file is handed to the package writer, and the icon back to
    // the caller with its picture read from the store it came from.
    uint64_t packageIcon = package_->sqliteDB()->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT icon_id FROM t_item WHERE type = 2");
    // One file is expected, the icon's, taken from id 10090 in the store and named after the id
    // the icon received in the package.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].first, folder().imageFilePathOfID(10090));
    EXPECT_EQ(copies[0].second, TRUserDataDirManager::imageRelativeFilePathOfID(packageIcon));
    ASSERT_TRUE(rootIcon);
    EXPECT_EQ(rootIcon->imageID(), packageIcon);
    EXPECT_TRUE(rootIcon->image());
}

// The same pair of counts serves classes and rules, as the class has one rule: "2,2" means two
// rows with two GUIDs, "1,1" a single merged row.
struct ReimportCase {
    const char* name;
    bool sync;
    const char* classes; // feature classes of the store: "count,distinct GUIDs"
    bool memberReplaced; // the member is rewritten in place
};

class ClassReimportTest : public FeatureClassImportTest,
                          public ::testing::WithParamInterface<ReimportCase> {};

// Exports the member and imports it into the store it came from, where its GUIDs already exist.
// Without sync everything arrives a second time under new GUIDs; with sync the GUIDs are matched
// and the existing rows are updated.
TEST_P(ClassReimportTest, ClassComesBackMergedByGUIDOrAsAClassOfItsOwn) {
    const ReimportCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> copies;
    ASSERT_TRUE(exportMember(&copies, nullptr));
    // The package reader puts the icon's file beside the package database.
    for (const auto& [path, relativePath] : copies)
        ASSERT_TRUE(KSFileCopyItem(path, testHome() + "/package/" + relativePath, nullptr));

    // The direction turns round here: the package that was the target of the export is now the
    // source.
    Import imported = importPackage({.sync = c.sync});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT guid) FROM t_item WHERE type = 2001"),
              c.classes);
    // One rule a class, each with a GUID of its own.
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT guid) FROM t_item WHERE type = 2002"),
              c.classes);
    EXPECT_EQ(rows("SELECT COUNT(*), COUNT(DISTINCT guid) FROM t_item WHERE type = 2"),
              c.memberReplaced ? "1,1" : "2,2");
    // Every member's value belongs to the field of its own class.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_property_lkp l, t_item i, t_property p WHERE "
                   "l.item_id = i.id AND i.type = 2 AND p.id = l.property_id AND "
                   "p.feature_class_id = i.feature_class_id AND hex(l.value) = "
                   "'35'"),
              c.memberReplaced ? "1" : "2");
    if (c.memberReplaced) {
        // The one member left still follows the original class id, and its own original id is
        // reported as updated, so it was rewritten and not deleted and added anew.
        EXPECT_EQ(rows("SELECT feature_class_id FROM t_item WHERE type = 2"), idText(classID_));
        EXPECT_TRUE(KSDictionary::updatedItemIDs(imported.results)->count(memberID_));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassReimportTest,
                         ::testing::Values(ReimportCase{"WithoutSync", false, "2,2", false},
                                           ReimportCase{"WithSync", true, "1,1", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tervio::test

namespace tervio::test {
namespace {

// A class changed in the package updates the stored class of its GUID in
// place, fields and all, and the members that follow it are reported.
TEST_F(FeatureClassImportTest, AChangedClassUpdatesTheStoredOneOfItsGUID) {
    std::vector<std::pair<std::string, std::string>> copies;
    ASSERT_TRUE(exportMember(&copies, nullptr));
    for (const auto& [path, relativePath] : copies)
        ASSERT_TRUE(KSFileCopyItem(path, testHome() + "/package/" + relativePath, nullptr));
    // The name is changed after the export and in the package alone, so finding it in the store
    // later shows that the import brought it.
    pexec("UPDATE t_item SET name = 'Fire hydrant' WHERE type = 2001");
    // A member of the class that the package does not hold.
    auto other = std::make_shared<TRUserPlacemark>();
    other->setTitle(std::string("Other post"));
    other->setAssociatedClassID(classID_);
    // Saved after the export, so this member exists in the store only and the import can reach it
    // solely through its class.
    update([&](TRUserDataDAO& store, KSError* error) {
        return store.addItemToParentOfID(other, 1, error);
    });

    Import imported = importPackage({.sync = true});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    // The id is still classID_, so the new name was written into the existing row; a class added
    // beside it would show up as a second row.
    EXPECT_EQ(rows("SELECT id, name FROM t_item WHERE type = 2001"),
              idText(classID_) + ",Fire hydrant");
    // The field was matched as well: a second "Size" would leave the values of existing members
    // attached to the old one.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_property WHERE name = 'Size'"), "1");
    const platform::IndexSet& updated = *KSDictionary::updatedItemIDs(imported.results);
    EXPECT_TRUE(updated.count(classID_));
    // No row for this member was in the package. It is reported because its class changed, which
    // lets callers refresh items that depend on the class.
    EXPECT_TRUE(updated.count(other->itemID()));
}

} // namespace
} // namespace tervio::test
