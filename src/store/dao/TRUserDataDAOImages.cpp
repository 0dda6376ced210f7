// Image, attached-file and style rows of the item store, with the files
// that belong to them and the reference checks that keep an image or file
// alive while a property value still names it.

#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"

using namespace TRUserDataDAOQueries;

namespace {

// The sequence that new image ids are drawn from;
// insertUserImageWithMetadataSaveFormatCompressionQuality takes 0 from it as a failure.
constexpr uint32_t kImageSequenceID = 2;
// Item types compared in the reverse lookups below: the first tells a feature class from its
// rules, the second is left out of a class's items.
constexpr uint32_t kItemTypeFeatureClass = 2001;
constexpr uint32_t kItemTypeGISLayer = 70;

// Twelve columns, bound by position. The arguments in insertUserImageWithSHA1 must keep this
// order, and a new column needs a place in both lists and in that call.
constexpr std::string_view kInsertImageRow =
    "INSERT INTO t_image (id, type, file_type, key, sha1, hotspot_x, hotspot_y, hotspot_xunits, "
    "hotspot_yunits, reference_id, insert_date, update_date) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The shorter form, for an image just made: seven columns, with the hash and the hotspot left to
// the table's defaults.
constexpr std::string_view kInsertNewImageRow =
    "INSERT INTO t_image (id, type, file_type, key, reference_id, insert_date, update_date) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";

// An id of 0 means no reference, and NULL says so in the row without naming an image 0.
platform::Value nullWhenZero(uint64_t value) {
    return value == 0 ? platform::Value() : platform::Value(value);
}

platform::Value nullWhenEmpty(const std::string& text) {
    return text.empty() ? platform::Value() : platform::Value(text);
}

// Property values are stored in encoded form, so a lookup by value has to compare with the same
// encoding and not with the plain number.
platform::Value blobOfValue(const DTValue& value) {
    return platform::Value(value.propertyValueBlob());
}

} // namespace

namespace TRUserDataDAOQueries {

// Three answers: true for a row, false for none, and no value when the query failed. Callers that
// delete on false depend on the difference, since a failed check must not pass for an unused
// image.
std::optional<bool> queryHasRow(KSSqliteDatabase& db, KSError* error,
                                const std::shared_ptr<KSSqliteResultSet>& resultSet) {
    if (!resultSet)
        return std::nullopt;
    bool found = resultSet->next();
    // next() gives false both at the end of the rows and on an error, so the database is asked
    // which it was. An error already recorded by the caller is kept.
    if (!found && db.hadError()) {
        if (error && !*error)
            *error = KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
                KSSqliteDatabaseErrorDomain, KSSqliteErrorQueryFailed, db.lastErrorMessage(),
                std::nullopt);
        return std::nullopt;
    }
    resultSet->close();
    return found;
}

} // namespace TRUserDataDAOQueries

// ---- Image rows

bool TRUserDataDAO::insertUserImageWithSHA1(const std::shared_ptr<TRUserImage>& image,
                                            const std::optional<std::string>& sha1,
                                            KSError* error) {
    if (!KSExpect(image != nullptr))
        return false;
    double now = platform::wallSeconds();
    return update(*m_sqliteDB, error, kInsertImageRow, image->imageID(), image->imageType(),
                  nullWhenEmpty(image->originalFileType()), platform::Value(image->href()),
                  platform::Value(sha1), image->hotspotX(), image->hotspotY(),
                  image->hotspotXUnit(), image->hotspotYUnit(),
                  nullWhenZero(image->referenceImageID()), now, now);
}

bool TRUserDataDAO::insertUserImageWithMetadataSaveFormatCompressionQuality(
    const std::shared_ptr<TRUserImage>& image, const platform::Dictionary& metadata,
    int32_t saveFormat, float compressionQuality, KSError* error) {
    // The file is written through the folder manager, so a store without a folder can't take new
    // images here, and the file type has to be jpg.
    if (!KSExpect(image != nullptr) || !KSExpect(image->originalFileType() == "jpg") ||
        !KSExpect(m_dirManager != nullptr))
        return false;
    uint64_t imageID = nextSequenceOfID(kImageSequenceID, error);
    if (imageID == 0)
        return false;
    image->setImageID(imageID);
    double now = platform::wallSeconds();
    // The row goes first, and && skips the file when the row fails, so a refused insert leaves no
    // file behind.
    bool ok = update(*m_sqliteDB, error, kInsertNewImageRow, imageID, image->imageType(),
                     nullWhenEmpty(image->originalFileType()), platform::Value(image->href()),
                     nullWhenZero(image->referenceImageID()), now, now) &&
              m_dirManager->addImageOfIDWithImageMetadataSaveFormatCompressionQualityFileType(
                  imageID, image->image(), metadata, uint32_t(saveFormat), compressionQuality,
                  image->originalFileType(), error);
    if (!ok) {
        KSLogError("Insert new Icon image to Database failed with ID: %lu", imageID);
        // Back to 0, so the object doesn't go on carrying an id whose image was not fully stored.
        image->setImageID(0);
    }
    return ok;
}

// Deletes without asking who still uses the image, so callers check first: updateItemOfIDIconID
// counts items, deleteImageOfIDOfPropertyID looks for property values. An id of 0 counts as
// already gone.
bool TRUserDataDAO::deleteImageOfID(uint64_t imageID, KSError* error) {
    if (!KSExpect(imageID != 0))
        return true;
    if (!update(*m_sqliteDB, error, "DELETE FROM t_image WHERE id = ?", imageID))
        return false;
    // A store opened without its folder has no image files to remove.
    return !m_dirManager || m_dirManager->removeImageFileOfID(imageID, error);
}

// Stops at the first failure; the images before it are already deleted. It makes no reference
// check either.
bool TRUserDataDAO::deleteImagesOfIDs(const platform::IndexSet& imageIDs, KSError* error) {
    for (uint64_t imageID : imageIDs)
        if (!deleteImageOfID(imageID, error))
            return false;
    return true;
}

// Deletes the image unless a value of this one property still names it. True means deleted or
// still in use. Call it once the old value has been replaced, or that value itself keeps the
// image.
bool TRUserDataDAO::deleteImageOfIDOfPropertyID(uint64_t imageID, uint64_t propertyID,
                                                KSError* error) {
    if (!KSExpect(imageID != 0))
        return true;
    // Older rows keep the id in 32 bits, so both encodings count as a reference.
    platform::Value wide = blobOfValue(TRPropertyRelationItem::valueOfImageID(imageID));
    std::optional<bool> referenced;
    // An id above 4294967295 does not fit the narrow form: 4294967296 cut to 32 bits would become
    // 0 and match the wrong rows. Such an id is looked up in the wide form alone.
    if (imageID <= UINT32_MAX) {
        platform::Value narrow = blobOfValue(DTValue::uint32ValueOf(uint32_t(imageID)));
        referenced = exists(*m_sqliteDB, error,
                            "SELECT 1 FROM t_property_lkp WHERE property_id = ? AND value IN(?, ?)",
                            propertyID, narrow, wide);
    } else {
        referenced = exists(*m_sqliteDB, error,
                            "SELECT 1 FROM t_property_lkp WHERE property_id = ? AND value = ?",
                            propertyID, wide);
    }
    // A failed check must not lead to a deletion, so it ends here with false.
    if (!referenced)
        return false;
    if (*referenced)
        return true;
    return deleteImageOfID(imageID, error);
}

bool TRUserDataDAO::deleteImageIDsOfPropertyIDAndImageIDsDictionaryQuit(
    const std::map<uint64_t, platform::IndexSet>& imageIDsOfPropertyIDs, const KSQuitFlag* quit,
    KSError* error) {
    for (const auto& [propertyID, imageIDs] : imageIDsOfPropertyIDs) {
        for (uint64_t imageID : imageIDs) {
            // Asked before each image, so a quit takes effect between two deletions. The result is
            // false without an error then, and the caller has to look at the flag to tell a quit
            // from a failure.
            if (quit && quit->load())
                return false;
            if (!deleteImageOfIDOfPropertyID(imageID, propertyID, error))
                return false;
        }
    }
    return true;
}

// ---- Attached files

bool TRUserDataDAO::deleteFileOfID(uint64_t fileID, KSError* error) {
    if (!KSExpect(fileID != 0))
        return true;
    std::optional<bool> referenced =
        exists(*m_sqliteDB, error,
               "SELECT 1 FROM t_property_lkp, t_property WHERE t_property.type = ? AND "
               "t_property.value_type = ? AND t_property_lkp.property_id = t_property.id AND "
               "t_property_lkp.value = ?",
               TRItemPropertyTypeUserDefine, TRPropertyValueTypeFile,
               blobOfValue(TRPropertyRelationItem::valueOfFileID(fileID)));
    if (!referenced)
        return false;
    if (*referenced)
        return true;
    // The extension comes from the t_file row, so the file is removed before the row, the other
    // way round than for images. If the file can't be removed, the row stays and the deletion can
    // be tried again.
    if (m_dirManager) {
        // The folder manager turns an extension it cannot use as a file name
        // into none, as it did when the file was stored.
        std::optional<std::string> extension =
            m_sqliteDB->queryString("SELECT extension FROM t_file WHERE id = ?", fileID);
        if (!m_dirManager->removeFileOfIDWithExtension(fileID, extension.value_or(""), error))
            return false;
    }
    return update(*m_sqliteDB, error, "DELETE FROM t_file WHERE id = ?", fileID);
}

bool TRUserDataDAO::deleteFilesOfIDs(const platform::IndexSet& fileIDs, KSError* error) {
    for (uint64_t fileID : fileIDs)
        if (!deleteFileOfID(fileID, error))
            return false;
    return true;
}

// ---- Style rows

std::optional<TRStyleDictionary> TRUserDataDAO::featureStyleValuesOfItemID(uint64_t itemID) {
    auto rs = m_sqliteDB->executeQuery(
        "SELECT style, value FROM t_feature_style_lkp WHERE item_id = ?", itemID);
    std::optional<TRStyleDictionary> values;
    while (rs && rs->next()) {
        if (!values)
            values.emplace();
        auto styleID = TRFeatureStyleID(rs->uintForColumnDefaultValue("style", 0));
        std::optional<platform::Value> value =
            TRFeatureStyle::decodeValueObjectFromStringForStyleID(rs->stringForColumn("value"),
                                                                  styleID);
        // Text that can't be decoded falls back to the style's default. A style without a default
        // is left out, so one bad row doesn't spoil the others.
        if (!value)
            value = TRFeatureStyle::defaultValueForStyleOfID(styleID);
        if (value)
            (*values)[styleID] = std::move(*value);
    }
    return values;
}

// Adds rows and removes none, so styles the item already has must be deleted first if they are to
// be replaced. The first failure ends it, with the earlier rows already inserted.
bool TRUserDataDAO::insertStyleValuesOfItemID(const TRStyleDictionary& values, uint64_t itemID,
                                              KSError* error) {
    for (const auto& [styleID, value] : values) {
        std::optional<std::string> text =
            TRFeatureStyle::encodedStringForStyleValueObjectStyleID(value, styleID);
        if (!update(*m_sqliteDB, error,
                    "INSERT INTO t_feature_style_lkp (item_id, style, value) VALUES (?, ?, ?)",
                    itemID, uint32_t(styleID), platform::Value(text)))
            return false;
    }
    return true;
}

// ---- Reverse lookups

platform::IndexSet TRUserDataDAO::itemIDsUsedIconOfID(uint64_t imageID) {
    platform::IndexSet itemIDs;
    if (auto rs = m_sqliteDB->executeQuery("SELECT id FROM t_item WHERE icon_id = ?", imageID))
        itemIDs = rs->getIndexesThenClose();
    // A rule naming the icon reports the feature class it belongs to.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT DISTINCT CASE WHEN t_item.type = ? THEN t_item.id ELSE t_item.parent_id END "
        "FROM t_feature_style_lkp, t_item WHERE t_feature_style_lkp.style = ? AND "
        "t_feature_style_lkp.value = ? AND t_feature_style_lkp.item_id = t_item.id",
        kItemTypeFeatureClass, TRFeatureStyleIDPlaceIcon, KSFormat("%llu", imageID));
    // Style values are kept as text, so the id is compared in decimal form: image 42 is looked up
    // as "42". If rule 9 below class 5 names it, the result holds 5 and not 9.
    if (rs)
        itemIDs.merge(rs->getIndexesThenClose());
    return itemIDs;
}

platform::IndexSet TRUserDataDAO::itemIDsOfFeatureClassID(uint64_t featureClassID) {
    auto rs = m_sqliteDB->executeQuery("SELECT id FROM t_item WHERE type <> ? AND "
                                       "feature_class_id = ?",
                                       kItemTypeGISLayer, featureClassID);
    // A failed query gives an empty set, just like a class without items, so an empty result is no
    // proof that the class is unused.
    return rs ? rs->getIndexesThenClose() : platform::IndexSet();
}

// ---- Item rows

bool TRUserDataDAO::updateItemDateOfID(uint64_t itemID, KSError* error) {
    return update(*m_sqliteDB, error, "UPDATE t_item SET update_date = ? WHERE id = ?",
                  platform::wallSeconds(), itemID);
}

// Serves the tables that hold one row per item under item_id, such as t_place. It doesn't fit
// t_item, whose key column is id.
bool TRUserDataDAO::updateTableOfItemIDWithValuesUpdateItemDate(const std::string& tableName,
                                                                uint64_t itemID,
                                                                const platform::Dictionary& values,
                                                                bool updateItemDate,
                                                                KSError* error) {
    platform::Dictionary conditions{{"item_id", platform::Value(itemID)}};
    if (!m_sqliteDB->executeUpdateTableWithValuesConditions(tableName, values, conditions, error))
        return false;
    // The date is stamped after the values are in, so a failed update leaves it alone. Callers
    // pass false when they write the date themselves.
    return !updateItemDate || updateItemDateOfID(itemID, error);
}

// Writes the values in ascending order of property id and stops at the first failure, with the
// earlier ones already stored. Properties missing from the map keep their values.
bool TRUserDataDAO::updateItemOfIDProperties(uint64_t itemID,
                                             const std::map<uint64_t, DTValue>& properties,
                                             KSError* error) {
    for (const auto& [propertyID, value] : properties)
        if (!updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error))
            return false;
    return true;
}
