// Importing everything of another open store (an importer's scratch store)
// with the per-item work the importer collected: a default icon, feature
// classes, property values and links by GUID.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/values/DTValue.h"
#include "model/feature/TRUserFeatureClass.h"
#include "model/feature/TRUserFeatureClassManager.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Format.h"
#include "store/packagedb/PackageDBTestSupport.h"

namespace tervio::test {
namespace {

// Checks what an import of one open store into another does with the extras handed over beside it.
// SetUp fills a scratch store with four placemarks, and the shared store with an icon, a placemark
// that links can name and a feature class. A test then prepares its own input, runs the import
// inside update() and reads the outcome back through SQL and the DAO. The extras are keyed by
// scratch-store ids while imported items get new ids, so the tests find them again by name. This
// rests on kClassID being the highest id before the import: anything above it was added by the
// import.
constexpr uint64_t kClassID = 30001;
constexpr uint64_t kDefaultIconID = 10200;
constexpr uint64_t kExistingID = 10500;

// Holds both stores for one test. The shared store is reached through dao() and db(), the scratch
// store only through source_, so a helper that takes a store must be given *source_ explicitly or
// it writes to the import's target.
class OtherStoreTest : public PackageDBTest {
protected:
    void SetUp() override {
        PackageDBTest::SetUp();
        // The scratch store: places without icon (0 and NULL), one with a
        // built-in icon, and one the importer links by GUID.
        source_ = openPackage("scratch");
        ASSERT_TRUE(source_);
        // addRow writes iconID as it is, so a row that names none stores 0 rather than NULL; only
        // the UPDATE below makes 10002 the NULL case.
        addRow(*source_, {10001, kTypePlacemark, 1, 1, "NoIcon", std::string("K1")});
        addRow(*source_, {10002, kTypePlacemark, 1, 2, "NullIcon", std::string("K2")});
        addRow(*source_, {.id = 10003,
                          .type = kTypePlacemark,
                          .order = 3,
                          .name = "HasIcon",
                          .guid = std::string("K3"),
                          .iconID = 5});
        addRow(*source_, {10004, kTypePlacemark, 1, 4, "Linked", std::string("K4")});
        ASSERT_TRUE(source_->sqliteDB()->executeUpdate(
            "UPDATE t_item SET icon_id = NULL WHERE id = 10002"));
        // Gives HasIcon's icon 5 its image row in the scratch store. The id is expected to come
        // through the import unchanged.
        ASSERT_TRUE(
            source_->sqliteDB()->executeUpdate("INSERT INTO t_image (id, type) VALUES (5, 1)"));
        settleItemSequence(*source_);

        addImage(kDefaultIconID, TRUserImageTypeUserIcon);
        // Moves this sequence one past the icon row written by hand, so 10200 is not handed out
        // again. The later count of t_image rows above 10200 depends on it.
        exec("UPDATE t_sequence SET sequence = 10201 WHERE id = 2");
        // The only GUID in the shared store that the link lists name. Its id lies below kClassID,
        // which keeps it out of the queries for imported rows.
        addRow({kExistingID, kTypePlacemark, 1, 9, "Existing", std::string("GEXIST")});
        addItem(kClassID, kTypeFeatureClass);
        // Has to come after the hand-written rows: the sequence becomes MAX(id) + 1, so with 30001
        // as the highest id the first imported item gets 30002.
        settleItemSequence(*dao());
        // The object carries the id of the row added above, so the feature_class_id written by the
        // import names an item that exists.
        featureClass_->setItemID(kClassID);
        featureClass_->setTitle(std::string("Hydrant"));
    }
    void TearDown() override {
        // Drops the fixture's hold on the scratch store before the base class takes down what it
        // set up.
        source_.reset();
        // The manager is shared by the whole process, so feature classes left in it would reach
        // the next test.
        TRUserFeatureClassManager::sharedManager().setFeatureClasses({});
        PackageDBTest::TearDown();
    }

    // Looks an imported item up by name in the shared store and gives 0 when there is none. The id
    // bound skips rows from before the import. With two imported rows of one name it does not say
    // which is returned, so names must be unique where it is used.
    uint64_t newIDOf(const std::string& name) {
        return db()->queryUnsignedIntegerWithDefaultValueSql(
            0, "SELECT id FROM t_item WHERE name = ? AND id > ?", name, kClassID);
    }
    // Pairs a property with a string value, whatever the value type. For photo and file properties
    // the text is the path of the file to attach, and the import has to turn it into an image or
    // file id.
    std::shared_ptr<TRPropertyRelationItem>
    relation(uint64_t propertyID, TRPropertyValueType valueType, const std::string& text) {
        DTValue value = DTValue::stringValueOf(text);
        return TRPropertyRelationItem::relationWithPropertyAndValue(
            propertyItem(propertyID, valueType), &value);
    }

    std::shared_ptr<TRUserDataDAO> source_;
    std::shared_ptr<TRUserFeatureClass> featureClass_ = std::make_shared<TRUserFeatureClass>();
};

// Runs one import with every kind of extra at once, spread over the four places so that each
// result can be traced to one source row.
TEST_F(OtherStoreTest, TheCollectedWorkReachesTheImportedItems) {
    uint64_t photoID = addProperty("Photo", TRPropertyValueTypePhoto);
    uint64_t docID = addProperty("Doc", TRPropertyValueTypeFile);
    uint64_t noteID = addProperty("Note", TRPropertyValueTypeText);
    std::string manual = testHome() + "/manual.pdf";
    ASSERT_EQ(runCommand("printf 'manual' > '" + manual + "'").status, 0);
    std::string jpeg = testHome() + "/photo.jpg";
    // Builds a real JPEG: a binary PPM header for 4 by 4 pixels, then 4 * 4 * 3 = 48 zero bytes of
    // pixel data, converted by cjpeg.
    ASSERT_EQ(runCommand("printf 'P6 4 4 255\\n' > '" + jpeg +
                         ".ppm' && head -c 48 /dev/zero >> '" + jpeg + ".ppm' && cjpeg '" + jpeg +
                         ".ppm' > '" + jpeg + "'")
                  .status,
              0);

    // The keys of these maps are ids in the scratch store, not the ids the items get on import.
    std::map<uint64_t, std::shared_ptr<TRUserFeatureClass>> classes{{10003, featureClass_}};
    std::map<uint64_t, TRUserDataDAO::RelationList> values{
        {10001,
         {relation(photoID, TRPropertyValueTypePhoto, testHome() + "/no-such-photo.jpg"),
          relation(docID, TRPropertyValueTypeFile, manual),
          relation(noteID, TRPropertyValueTypeText, "hello")}},
        {10002, {relation(photoID, TRPropertyValueTypePhoto, jpeg)}}};
    // GNONE matches no item. It stands last in this list and first in the next, so an unknown GUID
    // must not stop the ones after it.
    std::map<uint64_t, std::vector<std::string>> linkFrom{{10004, {"GEXIST", "GNONE"}}};
    std::map<uint64_t, std::vector<std::string>> linkTo{{10004, {"GNONE", "GEXIST"}}};
    platform::Dictionary results = TRImportResultsWithEmptyContainers();

    // The false turns GUID matching off. The two 1s are the target category, here the root, and
    // the visibility.
    update([&](TRUserDataDAO& store, KSError* error) {
        return store
            .importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
                source_, false, kDefaultIconID, &classes, &values, &linkFrom, &linkTo, 1, 1, {},
                &results, nullptr, error);
    });

    // The default icon, in the rows and in the returned items.
    EXPECT_EQ(rows(KSFormat("SELECT name, icon_id FROM t_item WHERE type = 2 AND id > %llu "
                            "ORDER BY name",
                            (unsigned long long)kClassID)),
              "HasIcon,5 Linked,10200 NoIcon,10200 NullIcon,10200\n");
    // Checks the objects handed back as well as the rows, since an icon set only in the database
    // would leave the returned places with the old one. An untitled place would show up under an
    // empty key and fail the comparison.
    std::map<std::string, uint64_t> shownIcons;
    for (const auto& item : *KSDictionary::showOnMapItems(results))
        if (auto place = std::dynamic_pointer_cast<TRUserPlacemark>(item))
            shownIcons[place->title().value_or("")] = place->mapIconID();
    EXPECT_EQ(shownIcons, (std::map<std::string, uint64_t>{{"HasIcon", 5},
                                                           {"Linked", kDefaultIconID},
                                                           {"NoIcon", kDefaultIconID},
                                                           {"NullIcon", kDefaultIconID}}));

    EXPECT_EQ(rows("SELECT feature_class_id FROM t_item WHERE name = 'HasIcon' AND id > 30001"),
              "30001\n");

    // A photo naming no file ends empty; the file is attached and its
    // source kept; a plain value is written.
    uint64_t noIcon = newIDOf("NoIcon");
    EXPECT_TRUE(dao()->customPropertyValueForItemOfIDPropertyID(noIcon, photoID).isNull());
    DTValue doc = dao()->customPropertyValueForItemOfIDPropertyID(noIcon, docID);
    // An id of 0 means that no file was attached, so it must be ruled out before the path is
    // looked up.
    uint64_t fileID = TRPropertyRelationItem::fileIDFromValue(&doc);
    ASSERT_NE(fileID, 0u);
    std::optional<std::string> stored = dao()->filePathOfFileID(fileID);
    ASSERT_TRUE(stored);
    // cmp needs both files, so this shows equal bytes and also that the source was copied, not
    // moved.
    EXPECT_EQ(runCommand("cmp '" + *stored + "' '" + manual + "'").status, 0);
    EXPECT_EQ(dao()->customPropertyValueForItemOfIDPropertyID(noIcon, noteID).stringValue(),
              "hello");
    DTValue photo = dao()->customPropertyValueForItemOfIDPropertyID(newIDOf("NullIcon"), photoID);
    uint64_t imageID = TRPropertyRelationItem::imageIDFromValue(&photo);
    ASSERT_NE(imageID, 0u);
    EXPECT_TRUE(imageRowExists(imageID));
    EXPECT_TRUE(imageFileExists(imageID));
    EXPECT_TRUE(KSFileExistAtPath(jpeg));

    // Links to and from the stored item; the GUID that names nothing is
    // passed over.
    uint64_t linked = newIDOf("Linked");
    // Sorting by from_item_id fixes the order: the stored item's 10500 comes before the new id,
    // which is above 30001. The first row is the link from it, the second the link to it.
    EXPECT_EQ(rows("SELECT type, from_item_id, to_item_id FROM t_link ORDER BY from_item_id"),
              KSFormat("1,%llu,%llu 1,%llu,%llu\n", (unsigned long long)kExistingID,
                       (unsigned long long)linked, (unsigned long long)linked,
                       (unsigned long long)kExistingID));
}

// Tries one path per imported place. Each refused path names something that exists, so a refusal
// cannot be put down to a missing file. The place itself must still arrive, only without an
// attachment.
TEST_F(OtherStoreTest, AValueTakesOnlyAPlainFileOutsideTheProgramsOwnData) {
    namespace fs = std::filesystem;
    uint64_t docID = addProperty("Doc", TRPropertyValueTypeFile);
    uint64_t photoID = addProperty("Photo", TRPropertyValueTypePhoto);
    // The folder of the file being imported, and a file beside it.
    std::string kml = testHome() + "/kml";
    fs::create_directories(kml + "/dir");
    // The pipe has no writer, and opening such a pipe for reading normally blocks, so an import
    // that tried to read it would hang here.
    ASSERT_EQ(runCommand("printf 'manual' > '" + kml + "/manual.pdf' && printf 'secret' > '" +
                         testHome() + "/secret.txt' && mkfifo '" + kml + "/pipe'")
                  .status,
              0);
    // Both links are plain files once resolved; they differ only in whether the target lies in the
    // link's own folder.
    fs::create_symlink(kml + "/manual.pdf", kml + "/near.pdf");
    fs::create_symlink(testHome() + "/secret.txt", kml + "/away.txt");
    // Lies inside the shared store's data folder, where a path given by an import must not reach.
    std::string attachment = folder().dirPath() + "/file/77.pdf";
    fs::create_directories(fs::path(attachment).parent_path());
    ASSERT_EQ(runCommand("printf 'kept' > '" + attachment + "'").status, 0);

    struct Case {
        const char* name;
        TRPropertyValueType valueType;
        std::string path;
        bool attached;
    } cases[] = {
        {"plain file", TRPropertyValueTypeFile, kml + "/manual.pdf", true},
        {"link inside its folder", TRPropertyValueTypeFile, kml + "/near.pdf", true},
        {"link out of its folder", TRPropertyValueTypeFile, kml + "/away.txt", false},
        {"parent step", TRPropertyValueTypeFile, kml + "/../secret.txt", false},
        {"pipe", TRPropertyValueTypeFile, kml + "/pipe", false},
        {"folder", TRPropertyValueTypeFile, kml + "/dir", false},
        {"the item database", TRPropertyValueTypeFile, TRUserDataDAO::databaseFilePath(), false},
        {"the item database as a photo", TRPropertyValueTypePhoto,
         TRUserDataDAO::databaseFilePath(), false},
        {"another item's attachment", TRPropertyValueTypeFile, attachment, false},
    };
    std::map<uint64_t, TRUserDataDAO::RelationList> values;
    uint64_t sourceID = 10100;
    for (const Case& c : cases) {
        // Counts up before use, so the nine cases take ids 10101 to 10109, clear of the four
        // places from SetUp.
        ++sourceID;
        addRow(*source_, {.id = sourceID, .type = kTypePlacemark, .name = c.name});
        values[sourceID] = {relation(c.valueType == TRPropertyValueTypeFile ? docID : photoID,
                                     c.valueType, c.path)};
    }
    // Needed again because the rows above were written by SQL after SetUp had settled the
    // sequence.
    settleItemSequence(*source_);
    platform::Dictionary results = TRImportResultsWithEmptyContainers();
    update([&](TRUserDataDAO& store, KSError* error) {
        return store
            .importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
                source_, false, 0, nullptr, &values, nullptr, nullptr, 1, 2, {}, &results, nullptr,
                error);
    });

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t itemID = newIDOf(c.name);
        ASSERT_NE(itemID, 0u);
        bool isFile = c.valueType == TRPropertyValueTypeFile;
        DTValue value =
            dao()->customPropertyValueForItemOfIDPropertyID(itemID, isFile ? docID : photoID);
        // File and image ids are read by different helpers, so the choice must follow the value
        // type of the case.
        uint64_t attachedID = isFile ? TRPropertyRelationItem::fileIDFromValue(&value)
                                     : TRPropertyRelationItem::imageIDFromValue(&value);
        EXPECT_EQ(attachedID != 0, c.attached);
        if (c.attached) {
            std::optional<std::string> stored = dao()->filePathOfFileID(attachedID);
            ASSERT_TRUE(stored);
            // Both accepted paths lead to manual.pdf, one directly and one through the link, so
            // one expected content serves for both.
            EXPECT_EQ(readFile(*stored), "manual");
        }
    }
    // The secret stays where it was, and the store's own data became no picture.
    EXPECT_EQ(rows("SELECT count(*) FROM t_image WHERE id > 10200"), "0\n");
    EXPECT_EQ(readFile(testHome() + "/secret.txt"), "secret");
}

// Imports the same scratch store twice with GUID matching on and no default icon.
TEST_F(OtherStoreTest, SyncMatchesPastRowsWithoutGUIDAndKeepsTheDefaultIconOffIconedPlaces) {
    ASSERT_TRUE(source_->sqliteDB()->executeUpdate("UPDATE t_item SET guid = '' WHERE id = 10001"));
    // A first import stores the places with their GUIDs; the second finds
    // them again even though the first row has none.
    for (int round = 0; round < 2; ++round) {
        // Made anew in each round, so the count below covers that round alone.
        platform::Dictionary results = TRImportResultsWithEmptyContainers();
        update([&](TRUserDataDAO& store, KSError* error) {
            return store
                .importItemsFromDAOSyncWithGUIDDefaultPlacemarkIconIDItemIDWithFeatureClassItemIDWithFeatureClassPropertyRelationsItemIDWithLinkFromItemGUIDsItemIDWithLinkToItemGUIDsToCategoryOfIDVisibilityOnProgressResultsAddToQuit(
                    source_, true, 0, nullptr, nullptr, nullptr, nullptr, 1, 2, {}, &results,
                    nullptr, error);
        });
        // The first round finds nothing to match and updates 0 items. The second matches K2, K3
        // and K4, which makes 3; the row without a GUID is added once more, hence NoIcon,2 below.
        EXPECT_EQ(KSDictionary::updatedItemIDs(results)->size(), round == 0 ? 0u : 3u) << round;
    }
    EXPECT_EQ(rows(KSFormat("SELECT name, count(*) FROM t_item WHERE id > %llu GROUP BY name "
                            "ORDER BY name",
                            (unsigned long long)kClassID)),
              "HasIcon,1 Linked,1 NoIcon,2 NullIcon,1\n");
    // The default icon was passed as 0, so no place may end up with 10200, although that image
    // exists in the store.
    EXPECT_EQ(rows("SELECT count(*) FROM t_item WHERE icon_id = 10200"), "0\n");
}

} // namespace
} // namespace tervio::test
