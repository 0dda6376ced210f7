// Files and photos that property values and items name: copied along, or,
// when they cannot be, left out of the value instead of naming a row of the
// source; and the duplication of items inside one store.

#include "store/packageitems/PackageItemsTestSupport.h"

namespace tervio::test {
namespace {

// Runs imports between a package store and a target store and checks what becomes of the things
// items point to: attached files, photos, data files and icons. Most tests insert source rows with
// ids from 20001 up, set the package sequences, call importPackage and then read the target back,
// where new ids begin at 10001, so an id shows which store it belongs to. The first test is driven
// by a table of attachment states, and fetch callbacks stand between the import and the package's
// files. One test uses a single store as source and target at once, so there it matters which ids
// stay and which are new.
enum class Attachment {
    FilePresent,
    FileMissingOnDisk,
    FileRefusedByFetch,
    FileRowMissing,
    PhotoPresent,
    PhotoPictureMissing,
    PhotoRowMissing,
};

// The last two flags are separate because a row and its file can part ways: PhotoPictureMissing
// expects the value to be kept (true) while no picture lies in the folder (false).
struct AttachmentCase {
    const char* name;
    Attachment attachment;
    bool isFile;
    bool valueKept; // the value names a row of the target
    bool fileKept;  // the target's folder holds the attachment
};

class AttachmentImportTest : public PackageItemsTest,
                             public ::testing::WithParamInterface<AttachmentCase> {
protected:
    // Lies outside the ids the target hands out in this test, which start at 10001, so a source id
    // carried over unchanged cannot pass for a translated one.
    static constexpr uint64_t kSourceAttachment = 20007;
};

// Each case puts one value on item 20001 that names attachment 20007, and varies only what stands
// behind that id. The import must succeed in all of them; the outcome shows in the value, the
// attachment table, the folder and the sequence.
TEST_P(AttachmentImportTest, ValuesNameTheTargetsAttachmentOrNothing) {
    const AttachmentCase& c = GetParam();
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    addProperty(*package_, 20001, "Attachment",
                c.isFile ? TRPropertyValueTypeFile : TRPropertyValueTypePhoto);
    addValue(*package_, 20001, 20001,
             blobOf(c.isFile ? TRPropertyRelationItem::valueOfFileID(kSourceAttachment)
                             : TRPropertyRelationItem::valueOfImageID(kSourceAttachment)));
    // The cases build on each other by falling through: FilePresent writes the file and then the
    // row, FileMissingOnDisk enters lower down and gets the row alone. FileRefusedByFetch has
    // both, so the refusal is the one thing that can make its copy fail.
    switch (c.attachment) {
    case Attachment::FilePresent:
    case Attachment::FileRefusedByFetch:
        writePackageFile("file/20007.txt", "attached text");
        [[fallthrough]];
    case Attachment::FileMissingOnDisk:
        pexec("INSERT INTO t_file (id, type, name, extension, sha1) VALUES (20007, 0, 'notes', "
              "'txt', 'abc')");
        break;
    case Attachment::PhotoPresent:
        writePackageFile(TRUserDataDirManager::imageRelativeFilePathOfID(kSourceAttachment),
                         "jpeg bytes");
        [[fallthrough]];
    case Attachment::PhotoPictureMissing:
        pexec("INSERT INTO t_image (id, type, width, height, file_type) VALUES (20007, 3, 4, 4, "
              "'jpg')");
        break;
    // Nothing is inserted: the value names 20007, but neither a row nor a file stands behind it.
    case Attachment::FileRowMissing:
    case Attachment::PhotoRowMissing:
        break;
    }
    setPackageSequences();
    std::vector<std::string> fetched;
    Options options;
    options.fetch = [&](const std::string& relativePath, KSError* error) {
        fetched.push_back(relativePath);
        // rfind with position 0 matches only at the start of the string, so this is a prefix test:
        // paths under file/ are refused, any other path would still be granted.
        if (c.attachment == Attachment::FileRefusedByFetch && relativePath.rfind("file/", 0) == 0) {
            KSSetError(error,
                       KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                           "test", 1, "not in the package", std::nullopt));
            return false;
        }
        return true;
    };
    Import imported = importPackage(options);
    // A refused or missing attachment costs the value, not the import. This differs from an item's
    // own data file, whose refusal makes the whole import fail.
    ASSERT_TRUE(imported.ok) << imported.error.description();

    // countOf gives back the number a query yields, so here it reads an id, not a count. The
    // property has a new id in the target and is therefore looked up by name.
    uint64_t propertyID = countOf("SELECT id FROM t_property WHERE name = 'Attachment'");
    uint64_t named = c.isFile ? dao()->queryFileIDOfPropertyIDItemID(propertyID, 10001)
                              : dao()->queryImageIDOfPropertyIDItemID(propertyID, 10001);
    EXPECT_NE(named, kSourceAttachment);
    const char* table = c.isFile ? "t_file" : "t_image";
    if (c.valueKept) {
        // The item is 10001 as well: items, files and images are numbered by separate sequences,
        // so the first of each kind gets the same number.
        EXPECT_EQ(named, 10001u);
        EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM %@ WHERE id = %llu", table,
                                   (unsigned long long)named)),
                  1u);
    } else {
        EXPECT_EQ(named, 0u);
        // The value row stays, empty, and no row of a half-done copy is left.
        EXPECT_EQ(rows("SELECT value IS NULL FROM t_property_lkp WHERE item_id = 10001"), "1");
        EXPECT_EQ(countOf(KSFormat("SELECT COUNT(*) FROM %@ WHERE id > 10000", table)), 0u);
    }
    // The path is built for 10001 even when no copy is expected, because that is the id a
    // half-done copy would have used; a file left behind there would be found.
    std::string folderFile = c.isFile ? folder().filePathOfIDWithExtension(10001, "txt")
                                      : folder().imageFilePathOfID(10001);
    EXPECT_EQ(KSFileExistAtPath(folderFile), c.fileKept);
    if (c.fileKept) {
        EXPECT_EQ(readFile(folderFile), c.isFile ? "attached text" : "jpeg bytes");
    }
    // Ids the attachment copies took are not handed out again.
    EXPECT_GE(dao()->sequenceOfID(c.isFile ? 6 : 2), 10001u);
    // A copy kept: the sequence goes on right after it.
    if (c.valueKept) {
        // A sequence holds the next id to hand out: with the copy at 10001 it must stand at 10002.
        // Sequence 6 numbers files and sequence 2 numbers images.
        EXPECT_EQ(dao()->sequenceOfID(c.isFile ? 6 : 2), named + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttachmentImportTest,
    ::testing::Values(
        AttachmentCase{"FilePresent", Attachment::FilePresent, true, true, true},
        AttachmentCase{"FileMissingOnDisk", Attachment::FileMissingOnDisk, true, false, false},
        AttachmentCase{"FileRefusedByFetch", Attachment::FileRefusedByFetch, true, false, false},
        AttachmentCase{"FileRowMissing", Attachment::FileRowMissing, true, false, false},
        AttachmentCase{"PhotoPresent", Attachment::PhotoPresent, false, true, true},
        // A photo row without its picture still comes along.
        AttachmentCase{"PhotoPictureMissing", Attachment::PhotoPictureMissing, false, true, false},
        AttachmentCase{"PhotoRowMissing", Attachment::PhotoRowMissing, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Two values naming one package file share one copy.
TEST_F(PackageItemsTest, AFileNamedTwiceIsCopiedOnce) {
    addItem({20001, kTypePlacemark, 1, 1, "A"});
    addItem({20002, kTypePlacemark, 1, 2, "B"});
    addProperty(*package_, 20001, "Doc", TRPropertyValueTypeFile);
    for (uint64_t item : {20001, 20002})
        addValue(*package_, item, 20001, blobOf(TRPropertyRelationItem::valueOfFileID(20007)));
    pexec("INSERT INTO t_file (id, type, name, extension, sha1) VALUES (20007, 0, 'n', 'txt', "
          "'s')");
    writePackageFile("file/20007.txt", "x");
    setPackageSequences();
    ASSERT_TRUE(importPackage({}).ok);
    EXPECT_EQ(rows("SELECT COUNT(*), MIN(id) FROM t_file"), "1,10001");
    // Equal value blobs mean that both items name the same file id, so the second value reused the
    // copy made for the first.
    EXPECT_EQ(rows("SELECT COUNT(DISTINCT value) FROM t_property_lkp"), "1");
}

// Duplicating inside the store: the copy keeps its feature class, property
// and tag ids and shares attached files, while its picture is copied.
TEST_F(PackageItemsTest, DuplicatingInsideTheStoreSharesDefinitionsAndFiles) {
    // The scene is written straight into the target store, with ids chosen by hand: class 10001
    // and its member 10002, which also has image 10001 as its picture.
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, subtype) VALUES "
         "(10001, 'D7L10001', 1, 1, 2001, 'Class', 1)");
    exec("INSERT INTO t_item (id, guid, parent_id, order_idx, type, name, feature_class_id, "
         "image_id, show_on_map) VALUES (10002, 'D7L10002', 1, 2, 2, 'Post', 10001, 10001, 1)");
    exec("INSERT INTO t_place (item_id, type, latitude, longitude) VALUES (10002, 1, 5, 6)");
    exec("INSERT INTO t_image (id, type, width, height, file_type) VALUES (10001, 3, 2, 2, "
         "'jpg')");
    ASSERT_TRUE(
        KSFileWriteContents(folder().imageFilePathOfID(10001), platform::Bytes{'p', 'i', 'c'}));
    exec("INSERT INTO t_file (id, type, name, extension, sha1) VALUES (10001, 0, 'doc', 'txt', "
         "'s')");
    ASSERT_TRUE(KSFileWriteContents(folder().filePathOfIDWithExtension(10001, "txt"),
                                    platform::Bytes{'d'}));
    addProperty(*dao(), 10001, "Doc", TRPropertyValueTypeFile);
    addProperty(*dao(), 10002, "Size", TRPropertyValueTypeText, 10001);
    addValue(*dao(), 10002, 10001, blobOf(TRPropertyRelationItem::valueOfFileID(10001)));
    addValue(*dao(), 10002, 10002,
             blobOf(TRPropertyItem::valueWithFormattedStringOfValueType("big",
                                                                        TRPropertyValueTypeText)));
    addTag(*dao(), 10002, 10001, "red");
    // The rows above were inserted with explicit ids, which does not move the sequences. Setting
    // them to 10050 keeps new ids clear of those rows and makes the duplicate's id predictable: it
    // is the first item created, so it becomes 10050.
    for (uint32_t id = 1; id <= 6; ++id) {
        ASSERT_TRUE(dao()->setSequenceOfID(10050, id, nullptr));
    }

    KSError error;
    // The same store is passed as source and as target, and the traversal selects only the member
    // 10002. Category 1 is its own parent, so the copy lands beside the original.
    ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& store, KSError* e) {
        auto traversal = TRUserItemTraversal::traversalWithSubItemIDsInUserDataDAO(
            {10002}, store.shared_from_this());
        return store
            .importItemsWithTraversalFromDAOToCategoryOfIDVisibilityReplaceExistIconOnProgressOnRelativeFileResultsAddToRootIconToQuit(
                traversal, store, 1, 2, false, nullptr, nullptr, nullptr, nullptr, nullptr, e);
    })) << error.description();

    // The copy gets a GUID made from its new id, as the original keeps its own, while the class id
    // 10001 is carried over untranslated.
    EXPECT_EQ(rows("SELECT id, guid, feature_class_id, name FROM t_item WHERE id = 10050"),
              "10050,D7L10050,10001,Post");
    EXPECT_EQ(rows("SELECT property_id FROM t_property_lkp WHERE item_id = 10050 ORDER BY 1"),
              "10001 10002");
    EXPECT_EQ(dao()->queryFileIDOfPropertyIDItemID(10001, 10050), 10001u);
    EXPECT_EQ(rows("SELECT tag_id FROM t_tag_lkp WHERE item_id = 10050"), "10001");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM t_file"), "1");
    // The picture's new id is read from the row instead of being assumed; comparing the bytes then
    // shows that the file was copied along with the row.
    uint64_t picture = countOf("SELECT image_id FROM t_item WHERE id = 10050");
    EXPECT_NE(picture, 10001u);
    EXPECT_EQ(readFile(folder().imageFilePathOfID(picture)), "pic");
    // The order follows the largest order index of the category.
    EXPECT_EQ(rows("SELECT order_idx FROM t_item WHERE id = 10050"), "3");
}

} // namespace
} // namespace tervio::test

namespace tervio::test {
namespace {

// A data table's file is fetched from the package and moved into the store
// under the new id; a table whose file the package lacks still comes along.
TEST_F(PackageItemsTest, ItemDataFilesAreFetchedAndMovedUnderTheNewId) {
    // The second field is the item type, so 10001 is a type here and not a row id; the target ids
    // 10001 and 10002 checked below are unrelated to it.
    addItem({20001, 10001, 1, 1, "Table"});
    addItem({20002, 10001, 1, 2, "Empty table"});
    writePackageFile(TRUserDataDirManager::itemRelativeFilePathOfID(20001), "rows");
    setPackageSequences();
    std::vector<std::string> fetched;
    Options options;
    options.visibility = 0;
    // Answers true for both tables although only the first has a file, so the import has to cope
    // with a fetch that succeeds and leaves nothing at the path.
    options.fetch = [&](const std::string& relativePath, KSError*) {
        fetched.push_back(relativePath);
        return true;
    };
    Import imported = importPackage(options);
    ASSERT_TRUE(imported.ok) << imported.error.description();
    // Comparing the whole vector fixes the order and the number of calls: one fetch for each
    // table, in item order, also for the table without a file.
    EXPECT_EQ(fetched,
              (std::vector<std::string>{TRUserDataDirManager::itemRelativeFilePathOfID(20001),
                                        TRUserDataDirManager::itemRelativeFilePathOfID(20002)}));
    EXPECT_EQ(readFile(folder().itemFilePathOfID(10001)), "rows");
    EXPECT_FALSE(KSFileExistAtPath(folder().itemFilePathOfID(10002)));
    // The file is gone from the package folder, which tells a move from a copy. A second import
    // from the same folder would no longer find it.
    EXPECT_FALSE(KSFileExistAtPath(testHome() + "/package/" +
                                   TRUserDataDirManager::itemRelativeFilePathOfID(20001)));
}

// A fetch that fails for an item file fails the import: the file is the
// item's content.
TEST_F(PackageItemsTest, ARefusedItemFileFailsTheImport) {
    addItem({20001, 10001, 1, 1, "Table"});
    setPackageSequences();
    Options options;
    options.visibility = 0;
    options.fetch = [](const std::string&, KSError* error) {
        KSSetError(error, KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                              "test", 3, "damaged package", std::nullopt));
        return false;
    };
    Import imported = importPackage(options);
    EXPECT_FALSE(imported.ok);
    // Code 3 is the one the callback set, so the caller sees the fetch's own error and not a
    // general one put in its place.
    EXPECT_EQ(imported.error.code(), 3);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE id > 10000"), 0u);
}

} // namespace
} // namespace tervio::test

namespace tervio::test {
namespace {

// An icon known only by its web link comes once for all its items and is
// reported for download under its new id.
TEST_F(PackageItemsTest, IconsWithoutPictureAreReportedForDownloadOnce) {
    // The row has a link in its key column, and no picture file is written for it, which is what
    // makes the icon one to download.
    pexec("INSERT INTO t_image (id, type, width, height, file_type, key) VALUES (20009, 2, 8, 8, "
          "'png', 'https://icons.example/pin.png')");
    addItem({20001, kTypePlacemark, 1, 1, "A", std::nullopt, 1, 0, 20009});
    addItem({20002, kTypePlacemark, 1, 2, "B", std::nullopt, 1, 0, 20009});
    setPackageSequences();
    Import imported = importPackage({});
    ASSERT_TRUE(imported.ok) << imported.error.description();
    EXPECT_EQ(rows("SELECT id, key FROM t_image"), "10001,https://icons.example/pin.png");
    EXPECT_EQ(rows("SELECT DISTINCT icon_id FROM t_item WHERE id > 10000"), "10001");
    // The results pair the new id 10001, not the package's 20009, with the link, so a downloaded
    // picture can be stored under the row the items now use.
    EXPECT_EQ(*KSDictionary::imageInfosNeedDownload(imported.results),
              (TRImageInfosNeedDownload{{10001, "https://icons.example/pin.png"}}));
}

} // namespace
} // namespace tervio::test
