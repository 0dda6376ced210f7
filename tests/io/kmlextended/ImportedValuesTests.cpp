// Whole imports into the user's store: the values the reader hands to the
// store copy end on the imported items once their class is bound, and no
// file outside the import folder reaches the store.

#include <filesystem>

#include "io/kmlextended/KMLExtendedDataTestSupport.h"

namespace tervio::test {
namespace {

namespace fs = std::filesystem;

// Runs the whole import and reads the result back from the user's store, where the base fixture's
// read() ends at the scratch store. A test stores its class and writes its files first, then
// imports, then finds the items by name.
class ImportedValuesTest : public KMLExtendedDataTest {
protected:
    // The document is written into the import folder because its relative paths, such as
    // "photos/tree.png", are meant from there. Items go below category 1, in a transaction; on
    // failure the caller prints the error.
    bool importKML(const std::string& kml, KSError* error) {
        std::string kmlPath = importFolder() + "/doc.kml";
        writeTextFile(kmlPath, kml);
        auto parser = TRKMLParser::initWithFilePath(kmlPath);
        platform::Dictionary options;
        platform::Dictionary results;
        return parser->importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
            1, options, true, {}, &results, nullptr, error);
    }

    // Gives 0 when nothing matches. Rows of type 2001 are left out, so one of the same name cannot
    // be taken for the imported item.
    uint64_t storeItemNamed(const std::string& name) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_item WHERE name = ? AND type <> 2001", name);
    }

    // Gives 0 for a name the class lacks. Properties are created with id 0, so ask only after the
    // class has been stored.
    uint64_t propertyIDOf(const std::shared_ptr<TRUserFeatureClass>& featureClass,
                          const std::string& name) {
        for (const auto& relation : featureClass->customPropertyRelations())
            if (relation->property()->name() == name)
                return relation->property()->propertyID();
        return 0;
    }

    // The block writes to the local by reference, so the value is taken out of the DAO call before
    // it is returned.
    DTValue storedValue(uint64_t itemID, uint64_t propertyID) {
        DTValue value;
        TRUserDataDAO::queryWithBlock([&](TRUserDataDAO& dao) {
            value = dao.customPropertyValueForItemOfIDPropertyID(itemID, propertyID);
        });
        return value;
    }

    // Whether the user's store (database and attached files) holds the
    // secret's bytes.
    bool storeHoldsSecret() {
        // The two folders go to the script one per line. The marker is pasted into a Python bytes
        // literal, so it has to stay plain ASCII without quotes or backslashes.
        std::string output =
            runPython("import os, sys\n"
                      "found = False\n"
                      "for root in sys.stdin.read().split('\\n'):\n"
                      "    for d, _, fs in os.walk(root):\n"
                      "        for f in fs:\n"
                      "            if b'" +
                          std::string(kSecretMarker) +
                          "' in open(os.path.join(d, f), 'rb').read():\n"
                          "                found = True\n"
                          "print('found' if found else 'clean')\n",
                      fs::path(TRUserDataDAO::databaseFilePath()).parent_path().string() + "\n" +
                          TRUserDataDAO::extendFolderPath());
        // Output other than the two words, as from a script that broke off, fails here and also
        // counts as "held" below, so it cannot pass for a clean store.
        EXPECT_TRUE(output == "found\n" || output == "clean\n") << output;
        return output != "clean\n";
    }
};

TEST_F(ImportedValuesTest, ClassValuesAndCheckedFilesLandOnTheImportedItems) {
    auto site = storeFeatureClass("Site",
                                  {{"Height", TRPropertyValueTypeNumber},
                                   {"Photo", TRPropertyValueTypePhoto},
                                   {"Doc", TRPropertyValueTypeFile}},
                                  1000);
    ASSERT_EQ(writePNG(importFolder() + "/photos/tree.png"), "ok\n");
    writeTextFile(importFolder() + "/docs/manual.txt", "manual");
    // The secret is a real PNG with the marker after its end, so its contents give no reason to
    // refuse it as a photo.
    ASSERT_EQ(writePNG(testHome() + "/secret.jpg", kSecretMarker), "ok\n");
    fs::create_symlink(testHome() + "/secret.jpg", importFolder() + "/link.jpg");

    // One flag is enough here, because the photo and the file of each row lie on the same side of
    // the import folder's border.
    struct Case {
        const char* item;
        std::string photo;
        std::string file;
        bool kept;
    };
    // Up climbs from in/import through "in" to the home, and Link reaches the same secret through
    // the symlink.
    const Case cases[] = {
        {"Inside", "photos/tree.png", "docs/manual.txt", true},
        {"Up", "../../secret.jpg", "../../secret.jpg", false},
        {"Absolute", testHome() + "/secret.jpg", testHome() + "/secret.jpg", false},
        {"Link", "link.jpg", "link.jpg", false},
    };
    std::string body = "<Schema id=\"TervioCustomFeatureClass/Site\">"
                       "<SimpleField name=\"Height\" type=\"double\"/>"
                       "<SimpleField name=\"Photo\" type=\"dtx:mediaref\"/>"
                       "<SimpleField name=\"Doc\" type=\"dtx:fileref\"/></Schema>";
    // Each item gets the same height, so the checks can show that a refused file does not cost an
    // item its other values.
    for (const Case& c : cases)
        body += placemark(c.item, "<SchemaData schemaUrl=\"#TervioCustomFeatureClass/Site\">"
                                  "<SimpleData name=\"Height\">4.5</SimpleData>"
                                  "<SimpleData name=\"Photo\">" +
                                      c.photo + "</SimpleData><SimpleData name=\"Doc\">" + c.file +
                                      "</SimpleData></SchemaData>");
    KSError error;
    ASSERT_TRUE(importKML(kmlDocument(body), &error)) << error.description();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        uint64_t itemID = storeItemNamed(c.item);
        ASSERT_NE(itemID, 0u);
        // The class must be bound on the items with refused files as well.
        EXPECT_EQ(db()->queryUnsignedIntegerWithDefaultValueSql(
                      0, "SELECT feature_class_id FROM t_item WHERE id = ?", itemID),
                  site->itemID());
        EXPECT_EQ(storedValue(itemID, propertyIDOf(site, "Height")).formattedValue(), "4.5");
        // Kept in named locals because the id helpers below take a pointer to the value.
        DTValue photo = storedValue(itemID, propertyIDOf(site, "Photo"));
        DTValue file = storedValue(itemID, propertyIDOf(site, "Doc"));
        EXPECT_EQ(TRPropertyRelationItem::imageIDFromValue(&photo) != 0, c.kept);
        EXPECT_EQ(TRPropertyRelationItem::fileIDFromValue(&file) != 0, c.kept);
    }
    EXPECT_FALSE(storeHoldsSecret());
}

} // namespace
} // namespace tervio::test
