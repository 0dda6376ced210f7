/*
 * Exercises the store's handling of images, attached files, feature styles, icon lookups and item
 * details against a real database with files beside it. A test puts rows in place through fixture
 * helpers or plain SQL, sends one or more calls to the DAO, then checks the rows and often the
 * file on disk. Calls meant to succeed go through update(), and calls meant to fail go to
 * TRUserDataDAO::updateWithBlock directly with their own KSError. The photo and file tests share
 * one rule: a stored image or file lives as long as a value of the asked property names it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/image/KSImage.h"
#include "model/property/TRPropertyRelationItem.h"
#include "store/dao/PropsTestSupport.h"

using namespace tervio::test;

namespace {

// Adds nothing of its own. The helpers used below, such as addItem, addImage, setValue and update,
// come from PropsStoreTest.
class ImagesTest : public PropsStoreTest {};

// ---- References of photo values

TEST_F(ImagesTest, ImageHeldByNarrowAndWideValuesGoesWithTheLastOne) {
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    auto property = propertyItem(photo, TRPropertyValueTypePhoto);
    // Older rows keep the id in 4 bytes, newer ones in 8; either may go first.
    struct Case {
        // The two cases store the same pair of widths in opposite order, so the check for
        // remaining holders has to recognise a 4-byte value as well as an 8-byte one.
        uint64_t imageID, firstHolder, lastHolder;
        DTValue firstValue, lastValue;
    } cases[] = {
        {10010, 10001, 10002, DTValue::uint32ValueOf(10010),
         TRPropertyRelationItem::valueOfImageID(10010)},
        {10011, 10003, 10004, TRPropertyRelationItem::valueOfImageID(10011),
         DTValue::uint32ValueOf(10011)},
    };
    // Both cases run in one store, which works because their image and item IDs do not overlap.
    // The trace names the image ID when a check inside the loop fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageID);
        addItem(c.firstHolder, kTypePlacemark);
        addItem(c.lastHolder, kTypePlacemark);
        addImage(c.imageID);
        setValue(c.firstHolder, photo, c.firstValue);
        setValue(c.lastHolder, photo, c.lastValue);

        // The first holder lets go while the last one still names the image, so row and file have
        // to stay. In case one the remaining value is the 8-byte one, in case two the 4-byte one.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.removePropertyFromItemOfID(property, c.firstHolder, error);
        });
        EXPECT_TRUE(imageRowExists(c.imageID));
        EXPECT_TRUE(imageFileExists(c.imageID));

        // Nothing asks for the image to be deleted here. Removing the last value that names it has
        // to take the row and the file along.
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.removePropertyFromItemOfID(property, c.lastHolder, error);
        });
        EXPECT_FALSE(imageRowExists(c.imageID));
        EXPECT_FALSE(imageFileExists(c.imageID));
    }
    // Counts what is left after both cases: no image rows, and no property values either, since
    // removing a property from an item deletes its value row.
    EXPECT_EQ(pythonOverStore("c = sqlite3.connect(path)\n"
                              "print(c.execute('SELECT COUNT(*) FROM t_image').fetchone()[0],"
                              " c.execute('SELECT COUNT(*) FROM t_property_lkp').fetchone()[0])"),
              "0 0\n");
}

TEST_F(ImagesTest, IdAbove32BitsIsNotKeptByItsTruncatedNarrowForm) {
    // This is 4294967301, whose low 32 bits are 5. Cut to 4 bytes it would look the same as the ID
    // of the second image.
    const uint64_t wideID = (uint64_t(1) << 32) + 5;
    addItem(10001, kTypePlacemark);
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    addImage(wideID);
    addImage(5);
    // The only reference in the store is the narrow value 5. It has to count for image 5 and must
    // not count for the wide ID.
    setValue(10001, photo, DTValue::uint32ValueOf(5));

    // Keeping an image that is still referenced is a success, not a failure: the second call
    // returns true although image 5 stays. The && runs it only if the first call succeeded.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteImageOfIDOfPropertyID(wideID, photo, error) &&
               dao.deleteImageOfIDOfPropertyID(5, photo, error);
    });
    EXPECT_FALSE(imageRowExists(wideID));
    EXPECT_FALSE(imageFileExists(wideID));
    EXPECT_TRUE(imageRowExists(5));
    EXPECT_TRUE(imageFileExists(5));
}

TEST_F(ImagesTest, ReferenceOfAnotherPropertyDoesNotKeepTheImage) {
    addItem(10001, kTypePlacemark);
    uint64_t photo = addProperty("Photo", TRPropertyValueTypePhoto);
    uint64_t other = addProperty("Other", TRPropertyValueTypePhoto);
    addImage(10010);
    // The image is named only under the other property. The deletion below asks about the photo
    // property, so this value does not hold it back.
    setValue(10001, other, TRPropertyRelationItem::valueOfImageID(10010));
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteImageOfIDOfPropertyID(10010, photo, error);
    });
    EXPECT_FALSE(imageRowExists(10010));
}

TEST_F(ImagesTest, IdZeroIsTreatedAsDone) {
    // The calls are chained with &&, so each has to answer true for the next to run. A zero ID, an
    // empty set and an empty dictionary all count as nothing to do, and the last call also takes a
    // null quit flag.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteImageOfID(0, error) && dao.deleteImageOfIDOfPropertyID(0, 3, error) &&
               dao.deleteFileOfID(0, error) && dao.deleteImagesOfIDs({}, error) &&
               dao.deleteFilesOfIDs({}, error) &&
               dao.deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit({}, nullptr, error);
    });
}

TEST_F(ImagesTest, QuitFlagStopsTheImageWalkBeforeAnyDeletion) {
    addImage(10010);
    addImage(10011);
    // The flag is already raised when the walk begins, so the walk answers false before it reaches
    // the first image.
    KSQuitFlag quit{true};
    KSError error;
    // The dictionary maps a property ID to the image IDs to check for it. No value was stored
    // under property 3, so nothing but the quit flag keeps the two images.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit({{3, {10010, 10011}}}, &quit,
                                                                       e);
    }));
    EXPECT_TRUE(imageRowExists(10010));
    EXPECT_TRUE(imageRowExists(10011));

    // The same arguments with the flag lowered delete both images, which shows that the flag alone
    // stopped the first walk.
    quit = false;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit({{3, {10010, 10011}}}, &quit,
                                                                       error);
    });
    EXPECT_FALSE(imageRowExists(10010));
    EXPECT_FALSE(imageRowExists(10011));
}

TEST_F(ImagesTest, RolledBackDeletionBringsRowAndFileBack) {
    addImage(10010);
    KSError error;
    // The block's answer decides the outcome: returning false makes updateWithBlock answer false
    // and undo the work, even though the deletion inside went well.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [](TRUserDataDAO& dao, KSError* e) {
        EXPECT_TRUE(dao.deleteImagesOfIDs({10010}, e));
        return false;
    }));
    // The file has to come back along with the row. A row without its file would point at an image
    // that can no longer be loaded.
    EXPECT_TRUE(imageRowExists(10010));
    EXPECT_TRUE(imageFileExists(10010));
}

// ---- Image rows

TEST_F(ImagesTest, ImageRowKeepsEveryFieldAndNullsForNone) {
    // One image sets its href and hotspot, the other little more than an ID and a reference to the
    // first. Together they show which columns are filled from the object, which get a default and
    // which stay NULL.
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon);
    image->setImageID(10010);
    image->setHref(std::string("http://example.com/i.png"));
    image->setHotspotX(0.25f);
    image->setHotspotY(4.0f);
    image->setHotspotXUnit(TRImageHotspotUnitFraction);
    image->setHotspotYUnit(TRImageHotspotUnitPixels);
    auto plain = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
    plain->setImageID(10011);
    plain->setReferenceImageID(10010);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.insertUserImageWithSHA1(image, std::string("abc"), error) &&
               dao.insertUserImageWithSHA1(plain, std::nullopt, error);
    });
    // The type also picks the file type: 5 gives 'png' and 3 gives 'jpg'. An untouched hotspot is
    // stored as 0.5, 0.5 with unit 1, while a missing href, SHA1, reference or width becomes NULL.
    // The last two columns are comparisons, so 1 means that both dates are equal and above 1.7e9.
    EXPECT_EQ(pythonOverStore(
                  "c = sqlite3.connect(path)\n"
                  "for r in c.execute('SELECT id, tr_id, type, file_type, key, sha1, hotspot_x, "
                  "hotspot_y, hotspot_xunits, hotspot_yunits, reference_id, width, "
                  "insert_date = update_date, insert_date > 1.7e9 FROM t_image ORDER BY id'):\n"
                  "    print(r)"),
              "(10010, None, 5, 'png', 'http://example.com/i.png', 'abc', 0.25, 4.0, 1, 2, "
              "None, None, 1, 1)\n"
              "(10011, None, 3, 'jpg', None, None, 0.5, 0.5, 1, 1, 10010, None, 1, 1)\n");
    // No file is written for a plain row.
    EXPECT_FALSE(imageFileExists(10010));
}

TEST_F(ImagesTest, NewJPEGImageTakesTheNextIdAndWritesItsFile) {
    auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
    image->setImage(std::make_shared<KSImage>(4, 3));
    // The sequence holds the ID to be handed out next, not the last one used. It has to be read
    // before the insertion, which takes this value and moves the sequence on by one.
    uint64_t next = dao()->sequenceOfID(2);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.insertUserImageWithMetadataSaveFormatCompressionQuality(image, {}, 1, 0.8f,
                                                                           error);
    });
    EXPECT_EQ(image->imageID(), next);
    EXPECT_EQ(dao()->sequenceOfID(2), next + 1);
    EXPECT_TRUE(imageRowExists(next));
    // A JPEG stream starts with the bytes FF D8, so the first two bytes are enough to tell that
    // the picture was encoded as JPEG.
    EXPECT_EQ(readFile(folder().imageFilePathOfID(next)).substr(0, 2), "\xFF\xD8");
}

TEST_F(ImagesTest, NewImageOtherThanJPEGFailsWithoutTouchingTheSequence) {
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeItemIcon); // "png"
    image->setImage(std::make_shared<KSImage>(4, 3));
    uint64_t next = dao()->sequenceOfID(2);
    KSError error;
    // An item icon has the file type "png", which this way of saving refuses.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertUserImageWithMetadataSaveFormatCompressionQuality(image, {}, 0, 1, e);
    }));
    EXPECT_EQ(dao()->sequenceOfID(2), next);
    // The record lives in memory, where no database rollback reaches it, so its ID is checked
    // apart from the sequence and the table.
    EXPECT_EQ(image->imageID(), 0u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 0u);
}

TEST_F(ImagesTest, FailedNewImageLeavesTheRecordWithoutId) {
    auto image = std::make_shared<TRUserImage>(TRUserImageTypePhoto);
    image->setImage(std::make_shared<KSImage>(4, 3));
    // The row insert fails on a taken id.
    exec(KSFormat("INSERT INTO t_image (id) VALUES (%llu)", dao()->sequenceOfID(2)));
    KSError error;
    // The sequence still points at the ID occupied above, so the insertion runs into the existing
    // row and the update is undone.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertUserImageWithMetadataSaveFormatCompressionQuality(image, {}, 1, 1, e);
    }));
    EXPECT_TRUE(error);
    // Had the record kept the ID, it would now name the row that was put there by hand.
    EXPECT_EQ(image->imageID(), 0u);
}

TEST_F(ImagesTest, LinkedCopyOfAnImageSharesTheFileAndCopiesTheRow) {
    addImage(10010, TRUserImageTypeMediaProperty);
    // Gives the source a value in each column of interest, so that the check at the end can tell a
    // copied column from one that was left at its default.
    exec("UPDATE t_image SET width = 40, height = 30, sha1 = 's', markup = x'01', tr_id = 'T' "
         "WHERE id = 10010");
    uint64_t copyID = 0;
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.addImageWithFileLinkOfImageIDAddedImageIDTo(10010, &copyID, error);
    });
    // Zero would mean that no ID was reported, and the source's own ID that no second row was
    // made. The paths compared below make sense only when both are ruled out.
    ASSERT_NE(copyID, 0u);
    ASSERT_NE(copyID, 10010u);
    struct stat a {
    }, b{};
    // Two paths with the same inode number are hard links to one file, so the picture's bytes
    // exist once on disk.
    ASSERT_EQ(stat(folder().imageFilePathOfID(10010).c_str(), &a), 0);
    ASSERT_EQ(stat(folder().imageFilePathOfID(copyID).c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    // Type, size and SHA1 are carried over, while tr_id 'T' and the markup byte are not: both read
    // as None in the copy.
    EXPECT_EQ(pythonOverStore(
                  KSFormat("c = sqlite3.connect(path)\n"
                           "print(c.execute('SELECT tr_id, type, width, height, sha1, markup, "
                           "hotspot_x FROM t_image WHERE id = %llu').fetchone())",
                           copyID)),
              "(None, 9, 40, 30, 's', None, 0.5)\n");
}

TEST_F(ImagesTest, LinkedCopyOfAMissingImageFails) {
    KSError error;
    uint64_t copyID = 0;
    // With no source row there is nothing to copy or link. The call reports an error, leaves
    // copyID at 0 and adds no row.
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.addImageWithFileLinkOfImageIDAddedImageIDTo(10099, &copyID, e);
    }));
    EXPECT_TRUE(error);
    EXPECT_EQ(copyID, 0u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_image"), 0u);
}

// ---- Attached files

TEST_F(ImagesTest, AttachedFileStaysWhileAFileValueNamesIt) {
    addItem(10001, kTypePlacemark);
    uint64_t fileProperty = addProperty("Doc", TRPropertyValueTypeFile);
    addFile(10020, "pdf");
    setValue(10001, fileProperty, TRPropertyRelationItem::valueOfFileID(10020));
    std::string path = folder().filePathOfIDWithExtension(10020, "pdf");
    ASSERT_TRUE(KSFileExistAtPath(path));

    // As with images, a file that is still named by a value is kept and the call still succeeds.
    update([](TRUserDataDAO& dao, KSError* error) { return dao.deleteFilesOfIDs({10020}, error); });
    EXPECT_TRUE(fileRowExists(10020));
    EXPECT_TRUE(KSFileExistAtPath(path));

    // Taking the value off the item removes the last reference, and the file's row and its file on
    // disk go in the same update.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.removePropertyFromItemOfID(propertyItem(fileProperty, TRPropertyValueTypeFile),
                                              10001, error);
    });
    EXPECT_FALSE(fileRowExists(10020));
    EXPECT_FALSE(KSFileExistAtPath(path));
}

// Extensions come from rows that packages bring; only a plain short one
// becomes part of a file name.
TEST_F(ImagesTest, FileExtensionDecidesTheNameOnlyWhenItIsPlain) {
    // Up to sixteen letters and digits are accepted, as "ABCdef0123456789" shows, and seventeen
    // are not. A dot or a slash also rules the extension out. A rejected extension is dropped
    // whole, not shortened or cleaned, which leaves "file/10020".
    struct Case {
        std::string extension;
        std::string relativePath;
    } cases[] = {
        {"pdf", "file/10020.pdf"},   {"", "file/10020"},
        {"x/../../e", "file/10020"}, {"abcdefghijklmnopq", "file/10020"},
        {"tar.gz", "file/10020"},    {"ABCdef0123456789", "file/10020.ABCdef0123456789"},
    };
    // Where the unchecked name would point, outside the "file" folder.
    std::string outside = folder().dirPath() + "/e";
    // Joined unchecked, the third case would give "file/10020.x/../../e", which resolves to "e"
    // directly in the store folder. This file stands at that place and has to survive each round.
    ASSERT_TRUE(KSFileWriteContents(outside, platform::Bytes{9}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(TRUserDataDirManager::relativeFilePathOfIDWithExtension(10020, c.extension),
                  c.relativePath);
        // Each round uses ID 10020 again, which is possible because the round before has deleted
        // both the row and the file.
        addFile(10020, c.extension);
        ASSERT_TRUE(KSFileExistAtPath(folder().dirPath() + "/" + c.relativePath));
        // The deletion is given only the ID, so it has to arrive at the same file name as the one
        // checked above, whether or not the extension became part of it.
        update([](TRUserDataDAO& dao, KSError* error) { return dao.deleteFileOfID(10020, error); });
        EXPECT_FALSE(fileRowExists(10020));
        EXPECT_FALSE(KSFileExistAtPath(folder().dirPath() + "/" + c.relativePath));
        EXPECT_TRUE(KSFileExistAtPath(outside));
    }
}

// ---- Style rows

TEST_F(ImagesTest, StyleValuesRoundTripAndRowsWithoutTextReadAsDefaults) {
    // One value of each kind, namely boolean, image ID, float and text, so that each conversion to
    // the stored text and back is covered.
    TRStyleDictionary values;
    values.setBooleanStyleForID(false, TRFeatureStyleIDPlaceIconDisplay);
    values.setImageIDStyleForID(20033, TRFeatureStyleIDPlaceIcon);
    values.setFloatStyleForID(0.5f, TRFeatureStyleIDPlaceIconAlpha);
    values.setTextStyleForID(std::string("[:name]"), TRFeatureStyleIDPlaceLabelText);
    addItem(10001, kTypeFeatureClass);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.insertStyleValuesOfItemID(values, 10001, error);
    });
    std::optional<TRStyleDictionary> read = dao()->featureStyleValuesOfItemID(10001);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 4u);
    EXPECT_FALSE(read->booleanStyleForID(TRFeatureStyleIDPlaceIconDisplay));
    EXPECT_EQ(read->imageIDStyleForID(TRFeatureStyleIDPlaceIcon), 20033u);
    EXPECT_FLOAT_EQ(read->floatStyleForID(TRFeatureStyleIDPlaceIconAlpha), 0.5f);
    EXPECT_EQ(read->textStyleForID(TRFeatureStyleIDPlaceLabelText), "[:name]");

    // A row without a text reads as the default; a text is read as the
    // style's kind of number even when it is none.
    exec("UPDATE t_feature_style_lkp SET value = NULL WHERE style = 113");
    // SQLite turns text without leading digits into the number 0, so 'none' reads as false for the
    // boolean style.
    exec("UPDATE t_feature_style_lkp SET value = 'none' WHERE style = 110");
    exec("INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (10001, 9999, 'x')");
    read = dao()->featureStyleValuesOfItemID(10001);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 4u); // the unknown style is left out
    EXPECT_EQ(read->at(TRFeatureStyleIDPlaceIconAlpha),
              *TRFeatureStyle::defaultValueForStyleOfID(TRFeatureStyleIDPlaceIconAlpha));
    EXPECT_FALSE(read->booleanStyleForID(TRFeatureStyleIDPlaceIconDisplay));

    // An item without style rows gives no dictionary at all, which callers can tell apart from an
    // empty one.
    EXPECT_FALSE(dao()->featureStyleValuesOfItemID(10002));
}

TEST_F(ImagesTest, StyleRowOfAnItemCannotBeWrittenTwice) {
    TRStyleDictionary values;
    values.setBooleanStyleForID(true, TRFeatureStyleIDTappable);
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.insertStyleValuesOfItemID(values, 10001, error);
    });
    KSError error;
    EXPECT_FALSE(TRUserDataDAO::updateWithBlock(&error, [&](TRUserDataDAO& dao, KSError* e) {
        return dao.insertStyleValuesOfItemID(values, 10001, e);
    }));
    // The second write is refused by the database itself, so the error carries the SQLite domain.
    // Style rows are inserted, not replaced: values that exist already must be removed before they
    // are written anew.
    EXPECT_EQ(error.domain(), KSSqliteDatabaseErrorDomain);
}

// ---- Reverse lookups

TEST_F(ImagesTest, IconUsersAreItemsAndTheClassesWhoseRulesNameIt) {
    // A placemark uses an icon through its own icon_id column, a class through a style row with
    // style 111.
    addItem(10001, kTypePlacemark);
    exec("UPDATE t_item SET icon_id = 20033 WHERE id = 10001");
    addItem(10002, kTypeFeatureClass);
    addItem(10003, kTypeFeatureClass);
    // The rule belongs to class 10003, which has no style row of its own. The lookup has to answer
    // with that class and not with the rule's ID 10004.
    addItem(10004, kTypeFeatureClassRule, 0, 10003);
    addItem(10005, kTypeFeatureClass);
    exec("INSERT INTO t_feature_style_lkp VALUES (10002, 111, '20033'), (10004, 111, '20033'), "
         "(10005, 111, '200330'), (10005, 110, '20033')");
    // Class 10005 is the counterexample: its icon text '200330' only begins with the number, and
    // its exact '20033' sits under style 110, which is not the icon style.
    EXPECT_EQ(dao()->itemIDsUsedIconOfID(20033), (platform::IndexSet{10001, 10002, 10003}));
    EXPECT_TRUE(dao()->itemIDsUsedIconOfID(1).empty());
}

TEST_F(ImagesTest, MembersOfAClassLeaveOutGISLayers) {
    addItem(10001, kTypeFeatureClass);
    addItem(10002, kTypePlacemark, 10001);
    addItem(10003, kTypeGISLayer, 10001);
    // This placemark lies inside the layer but also has the class itself, so it counts as a
    // member. Only the layer item is left out.
    addItem(10004, kTypePlacemark, 10001, 10003);
    addItem(10005, kTypePlacemark);
    EXPECT_EQ(dao()->itemIDsOfFeatureClassID(10001), (platform::IndexSet{10002, 10004}));
}

// ---- Item rows

TEST_F(ImagesTest, DetailUpdateTouchesTheItemOnlyWhenAsked) {
    addItem(10001, kTypePlacemark);
    exec("INSERT INTO t_place (item_id, type, latitude) VALUES (10001, 1, 0)");
    // With the last flag false only the detail table is written, and the item's update_date
    // remains 0.
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.updateTableOfItemIDWithValuesUpdateItemDate(
            "t_place", 10001, {{"latitude", platform::Value(12.5)}}, false, error);
    });
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE id = 10001 AND update_date = 0"), 1u);
    update([](TRUserDataDAO& dao, KSError* error) {
        return dao.updateTableOfItemIDWithValuesUpdateItemDate(
            "t_place", 10001, {{"type", platform::Value(int32_t(4))}}, true, error);
    });
    // Latitude still holds 12.5 from the first call, so an update writes just the columns it is
    // given.
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_place WHERE latitude = 12.5 AND type = 4"), 1u);
    EXPECT_EQ(countOf("SELECT COUNT(*) FROM t_item WHERE id = 10001 AND update_date > 1.7e9"), 1u);
}

TEST_F(ImagesTest, PropertiesOfAnItemAreWrittenTogether) {
    addItem(10001, kTypePlacemark);
    std::map<uint64_t, DTValue> values{{10020, DTValue::int32ValueOf(5)},
                                       {10021, DTValue::stringValueOf("abc")},
                                       {10022, DTValue()}};
    // The second call passes no values. It succeeds and leaves the three properties from the first
    // call in place.
    update([&](TRUserDataDAO& dao, KSError* error) {
        return dao.updateItemOfIDProperties(10001, values, error) &&
               dao.updateItemOfIDProperties(10001, {}, error);
    });
    EXPECT_EQ(dao()->queryInt32ValueOfPropertyIDItemIDDefaultValue(10020, 10001, 0), 5);
    EXPECT_EQ(dao()->queryStringValueOfPropertyIDItemID(10021, 10001), "abc");
    // An empty DTValue still gets a row: the property exists for the item, yet it has no blob to
    // read.
    EXPECT_TRUE(dao()->existPropertyOfIDForItemID(10022, 10001));
    EXPECT_FALSE(dao()->valueBlobOfPropertyIDItemID(10022, 10001));
}

} // namespace
