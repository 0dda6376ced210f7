/*
 * Checks how CSV columns tie rows to a feature class and its fields, on the way in and on the way
 * out. SetUp stores a class with one integer field, gives it a GUID and enters it in the
 * process-wide class manager, and TearDown takes it out again. The test imports rows that name
 * that class, no class or an unknown one, looks at what was stored, then exports the category and
 * compares the cells.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CSVTestSupport.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"

namespace tervio::test {
namespace {

// A stored point class "Wells" with the integer field Depth, known to the
// process-wide class list as the program keeps it.
class CSVFeatureClassTests : public CSVTest {
protected:
    void SetUp() override {
        CSVTest::SetUp();
        // Made before the first ASSERT because TearDown reads its item ID, and googletest runs
        // TearDown even when a fatal failure ends SetUp early.
        featureClass_ = std::make_shared<TRUserFeatureClass>();
        featureClass_->setTitle("Wells");
        featureClass_->setPreferType(TRFeatureClassPreferTypePoint);
        // Set on the class and on no row, so the export can show that an item's TAG cell includes
        // the tags of its class.
        featureClass_->tags().push_back("class-tag");
        KSError error;
        // The class is stored first, since the second update below addresses it by its item ID.
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            return d.addItemToParentOfID(featureClass_, 1, e);
        })) << error.description();
        auto depth = TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            0, TRItemPropertyTypeUserDefine, TRPropertyValueTypeInteger, "Depth");
        // The relation has a null value: the class declares the field without giving it a value.
        featureClass_->customPropertyRelations().push_back(
            TRPropertyRelationItem::relationWithPropertyAndValue(depth, nullptr));
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& d, KSError* e) {
            // The && writes the GUID only after the field has been stored, and the block reports
            // failure if either step fails.
            return d.updateFeatureClassWithCategoryIDPropertyDocumentItemsChangedItemIDsAddToChangedAndShownItemIDsAddToOnProgressQuit(
                       featureClass_, 0, {}, nullptr, nullptr, nullptr, nullptr, e) &&
                   d.updateItemOfIDGUID(featureClass_->itemID(), std::string("FC-WELLS"), e);
        })) << error.description();
        // The update above got only an ID and a text, so the object in memory needs the same GUID
        // set separately.
        featureClass_->setGuid(std::string("FC-WELLS"));
        TRUserFeatureClassManager::sharedManager().addFeatureClass(featureClass_);
    }
    // The manager outlives the single test, so a class left in it would still be listed when the
    // next test starts.
    void TearDown() override {
        TRUserFeatureClassManager::sharedManager().removeFeatureClassOfID(featureClass_->itemID());
        CSVTest::TearDown();
    }

    std::shared_ptr<TRUserFeatureClass> featureClass_;
};

TEST_F(CSVFeatureClassTests, ClassColumnsBindTheRowsClassAndItsFields) {
    KSError error;
    // The two Depth columns differ only in the [CLASS] prefix: the first holds the field of the
    // row's class, the second a public property. Different numbers in all six cells show which
    // column a value came from.
    ASSERT_TRUE(importText("wells.csv",
                           "NAME,GEOMETRY,FEATURE_CLASS,[CLASS]Depth:INT,Depth:INT\n"
                           "Bound,POINT (1 2),FC-WELLS,5,6\n"
                           "Free,POINT (3 4),,7,8\n"
                           "Unknown,POINT (5 6),FC-NONE,9,10\n",
                           &error))
        << error.description();
    uint64_t bound = idNamed("Bound"), free = idNamed("Free"), unknown = idNamed("Unknown");
    EXPECT_EQ(dao()->featureClassIDOfItemID(bound), featureClass_->itemID());
    EXPECT_EQ(dao()->featureClassIDOfItemID(free), 0u);
    // A GUID that no class has is no error: the row is imported without a class.
    EXPECT_EQ(dao()->featureClassIDOfItemID(unknown), 0u);
    // Counts the values stored for properties that belong to the class. The class's own item is
    // left out, so only values on imported rows count.
    std::string classValues =
        KSFormat("SELECT count(*) FROM t_property_lkp, t_property WHERE t_property.id = "
                 "t_property_lkp.property_id AND t_property.feature_class_id = %llu AND "
                 "t_property_lkp.item_id <> %llu",
                 static_cast<unsigned long long>(featureClass_->itemID()),
                 static_cast<unsigned long long>(featureClass_->itemID()));
    // Bound keeps its 5. The 7 of Free and the 9 of Unknown are dropped, as those rows have no
    // class to hold them.
    EXPECT_EQ(countOf(classValues), 1u) << "only the bound row keeps its class value";
    // The public Depth is another property than the class's.
    EXPECT_EQ(countOf("SELECT count(*) FROM t_property WHERE name = 'Depth' AND "
                      "ifnull(feature_class_id, 0) = 0"),
              1u);

    uint64_t category = countOf("SELECT id FROM t_item WHERE name = 'wells' AND type = 1");
    platform::Dictionary options;
    options[TRExportOptionWithCustomProperties] = platform::Value(true);
    options[TRExportOptionWithTags] = platform::Value(true);
    std::string path = platform::paths::join(testHome(), "wells-out.csv");
    ASSERT_TRUE(exportCSV({item(category)}, path, options, &error)) << error.description();
    auto rows = nlohmann::json::parse(
        runPython("import csv, json, sys\n"
                  "print(json.dumps(list(csv.reader(open(sys.stdin.read(), newline='')))))\n",
                  path));
    std::vector<std::string> heading = rows[0];
    // Finds a column by its heading. A missing one gives heading.size(), which is why the
    // ASSERT_LT checks come before any cell is read through it.
    auto at = [&](const std::string& name) {
        return size_t(std::find(heading.begin(), heading.end(), name) - heading.begin());
    };
    ASSERT_LT(at("FEATURE_CLASS"), heading.size());
    ASSERT_LT(at("[CLASS]Depth:INT"), heading.size());
    ASSERT_LT(at("Depth:INT"), heading.size());
    EXPECT_LT(at("FEATURE_CLASS"), at("TAG"));
    EXPECT_EQ(rows[1][at("FEATURE_CLASS")], "FC-WELLS");
    EXPECT_EQ(rows[1][at("[CLASS]Depth:INT")], "5");
    // The sheet has no TAG column, so this text can only come from the class.
    EXPECT_EQ(rows[1][at("TAG")], "class-tag");
    // Row 2 is Free: its class value was not stored, so the cell reads "[N/A]", while its public
    // Depth of 8 comes back.
    EXPECT_EQ(rows[2][at("[CLASS]Depth:INT")], "[N/A]");
    EXPECT_EQ(rows[2][at("Depth:INT")], "8");
}

} // namespace
} // namespace tervio::test
