/*
 * Extends the shared store fixture with writers and checks for items, properties, images and
 * files. The writers go through update(), except addItem, which inserts its bare row directly on
 * the connection. Tests choose the IDs of items, images and files themselves, while a property's
 * ID comes back from addProperty and is passed on to setValue or propertyItem. Image and file
 * helpers keep row and disk file apart in their checks, so a test can tell which of the two is
 * gone.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/values/DTValue.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "platform/Format.h"
#include "store/dao/StoreTestSupport.h"

namespace tervio::test {

// Type numbers as they are written to t_item.type.
inline constexpr uint32_t kTypePlacemark = 2;
inline constexpr uint32_t kTypeGISLayer = 70;
inline constexpr uint32_t kTypeFeatureClass = 2001;
inline constexpr uint32_t kTypeFeatureClassRule = 2002;

// The shared store with helpers for items, properties, images and files
// written the way the store's own callers write them: inside an update runner.
class PropsStoreTest : public StoreTest {
protected:
    // Runs the callback in an update runner and expects it to succeed.
    void update(const std::function<bool(TRUserDataDAO& dao, KSError* error)>& block) {
        // The block's return value decides success. A failed ASSERT leaves only this function, not
        // the calling test, so a test that depends on the write must check its result.
        KSError error;
        ASSERT_TRUE(TRUserDataDAO::updateWithBlock(&error, block)) << error.description();
    }

    // A bare t_item row; enough for the property and reference statements.
    void addItem(uint64_t itemID, uint32_t type, uint64_t featureClassID = 0,
                 uint64_t parentID = 1) {
        // Feature class 0 is stored as NULL, meaning no class. update_date starts at 0 so that a
        // later touch can be seen, and name and guid are not set.
        ASSERT_TRUE(db()->executeUpdate(
            "INSERT INTO t_item (id, parent_id, type, feature_class_id, update_date) "
            "VALUES (?, ?, ?, ?, 0)",
            itemID, parentID, type,
            featureClassID == 0 ? platform::Value() : platform::Value(featureClassID)));
    }

    // Goes through update() because ASSERT_TRUE needs a void function. Feature class 0 makes a
    // public definition, any other ID a private one, and a null default means none. The result
    // stays 0 when the insertion yields no ID.
    uint64_t addProperty(const std::string& name, TRPropertyValueType valueType,
                         uint64_t featureClassID = 0, const DTValue* defaultValue = nullptr,
                         TRUserDataDAO::PropertyList* publicProperties = nullptr) {
        uint64_t propertyID = 0;
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao
                .insertPropertyWithNameTypeValueTypeOptionalValuesDefaultValueBelongsToFeatureClassOfIDAllPublicCustomPropertiesIdTo(
                    name, TRItemPropertyTypeUserDefine, valueType, std::nullopt, defaultValue,
                    featureClassID, publicProperties, &propertyID, error);
        });
        return propertyID;
    }

    // Builds the object from the arguments without reading the store. The caller must pass the
    // value type the definition was created with; the name may differ from the stored one, as
    // deletions here work with "p".
    std::shared_ptr<TRPropertyItem> propertyItem(uint64_t propertyID, TRPropertyValueType valueType,
                                                 const std::string& name = "p") {
        return TRPropertyItem::itemWithIDPropertyTypeValueTypeName(
            propertyID, TRItemPropertyTypeUserDefine, valueType, name);
    }

    // Item comes first here but property comes first in the DAO call. Both are uint64_t, so
    // swapped arguments would compile.
    void setValue(uint64_t itemID, uint64_t propertyID, const DTValue& value) {
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error);
        });
    }

    // An image row with its file in the attached-file folder.
    void addImage(uint64_t imageID, TRUserImageType type = TRUserImageTypePhoto) {
        auto image = std::make_shared<TRUserImage>(type);
        image->setImageID(imageID);
        update([&](TRUserDataDAO& dao, KSError* error) {
            // The file is written only once the row is in. Its three bytes are no real picture,
            // which is enough for tests that never decode it.
            return dao.insertUserImageWithSHA1(image, std::nullopt, error) &&
                   dao.dirManager()->addImageOfIDWithImageDataFileType(
                       imageID, platform::Bytes{1, 2, 3}, "jpg", error);
        });
    }
    bool imageRowExists(uint64_t imageID) {
        return db()->queryExist("SELECT 1 FROM t_image WHERE id = ?", imageID);
    }
    bool imageFileExists(uint64_t imageID) {
        // Looks only at the disk, so it also answers for an image whose row is already deleted.
        return KSFileExistAtPath(folder().imageFilePathOfID(imageID));
    }

    // An attached-file row and, stored under what the folder makes of the
    // extension, its file.
    void addFile(uint64_t fileID, const std::string& extension) {
        // The path comes from the folder's own rule, so filePathOfIDWithExtension finds the file
        // again with the same ID and extension, including an empty one.
        std::string relativePath =
            TRUserDataDirManager::relativeFilePathOfIDWithExtension(fileID, extension);
        update([&](TRUserDataDAO& dao, KSError* error) {
            return dao.sqliteDB()->executeUpdate(
                       "INSERT INTO t_file (id, type, name, extension) VALUES (?, 1, ?, ?)", fileID,
                       KSFormat("f%llu", fileID), extension) &&
                   dao.dirManager()->createFileAtRelativePathContents(relativePath,
                                                                      platform::Bytes{4, 5}, error);
        });
    }
    bool fileRowExists(uint64_t fileID) {
        return db()->queryExist("SELECT 1 FROM t_file WHERE id = ?", fileID);
    }
};

} // namespace tervio::test
