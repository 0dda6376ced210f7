// Attached media and files: the files of file-valued properties (t_file
// rows, shared by content), the photos of photo-valued properties, an item's
// own media with the thumbnail icon made from it, and the readers that hand
// them back as paths, media items, document items and the web share's list.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEncoding.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/text/KSURLExtension.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRItem.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserPlacemark.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"

using namespace TRUserDataDAOQueries;

namespace {

// Keeps database rows for files and images in step with the content held in the folder behind
// m_dirManager. When a property gets a new file or photo, the content is stored first, then the
// value is changed, and the old content is deleted last. File rows are shared by name, extension
// and digest, so one id may serve several values, while photos get an image of their own. Readers
// go from an item or file id to a path in the folder and on to media or document objects. The
// thumbnail icon is made from the item's current media, so its update belongs after a change of
// media.
constexpr uint32_t kFileSequenceID = 6;
constexpr uint32_t kItemTypeImageOverlay = 30;
constexpr uint64_t kSystemPropertyMediaLink = 3;
// Larger image files show their size in the web share.
constexpr uint64_t kSizeShownAbove = 1024;

std::string lowercased(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which bytes above 127 would be
    // where char is signed; hence the unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The last path component split at its last dot; a name without dot (or
// ending in one) is all name. The extension keeps its case: the folder
// stores the file under the same text.
struct FileName {
    std::string name;
    // Held without the dot, and empty when there is none.
    std::string extension;
};

FileName splitFileName(const std::string& path) {
    std::string last = KSString::lastPathComponent(path);
    std::string extension = KSString::pathExtension(path);
    if (extension.empty())
        return {last, ""};
    // The extra 1 is the dot. "plan.v2.PDF" has 11 characters and an extension of 3, so the name
    // is the first 7, "plan.v2".
    return {last.substr(0, last.size() - extension.size() - 1), extension};
}

// Drops the source's folder: /tmp/a/cat.jpg gives files/cat.jpg.
std::string mediaHrefOfPath(const std::string& path) {
    return KSString::stringByAppendingPathComponent("files", KSString::lastPathComponent(path));
}

// Lets an id column hold NULL for no image, instead of an id that no row has.
platform::Value nullWhenZero(uint64_t value) {
    return value == 0 ? platform::Value() : platform::Value(value);
}

} // namespace

// ---- Files

bool TRUserDataDAO::addFileWithPathDeleteSourceOnProgressFileIDToQuit(
    const std::string& path, bool deleteSource, const KSProgressBlock& progress, uint64_t* fileIDTo,
    const KSQuitFlag* quit, KSError* error) {
    // A folder is no file to attach.
    if (!KSRegularFileExistAtPath(path))
        return false;
    FileName fileName = splitFileName(path);
    std::optional<std::string> sha1 = KSFileSHA1HexString(path);
    // The digest reads the file and may take long, so a quit is looked for right after it. Nothing
    // has been written at this point.
    if (KSQuitRequested(quit))
        return false;
    // IS compares NULL with NULL: a file whose digest failed matches a row
    // stored the same way.
    auto rs = query(*m_sqliteDB, error,
                    "SELECT id FROM t_file WHERE name IS ? AND extension IS ? AND sha1 IS ?",
                    fileName.name, fileName.extension, platform::Value(sha1));
    // A failed lookup must not pass for no match, or the same content would get a second row.
    if (!rs)
        return false;
    uint64_t fileID = rs->next() ? rs->unsignedIntegerForColumnIndex(0) : 0;
    rs->close();
    // Name, extension and digest all have to agree. The same content under another name gets a row
    // of its own.
    if (fileID != 0) {
        // The content is stored already; the source goes only once the
        // runner commits, so a rolled-back runner leaves it where it was.
        if (deleteSource)
            performAfterCommit([path] { KSFileRemoveIfExistAtPath(path); });
    } else {
        // The id is needed first, because the folder stores the content under it.
        fileID = nextSequenceOfID(kFileSequenceID, error);
        if (fileID == 0)
            return false;
        double now = platform::wallSeconds();
        if (!update(*m_sqliteDB, error,
                    "INSERT INTO t_file (id, name, extension, sha1, insert_date, update_date) "
                    "VALUES (?, ?, ?, ?, ?, ?)",
                    fileID, fileName.name, fileName.extension, platform::Value(sha1), now, now))
            return false;
        // The row is in place before the content is copied. If the copy fails or is stopped, the
        // false result has to make the caller's transaction take the row back. Here deleteSource
        // is handed on to the folder manager, which deals with the source itself.
        if (!KSExpect(m_dirManager != nullptr) ||
            !m_dirManager->addFileOfIDWithPathDeleteSourceOnProgressQuit(fileID, path, deleteSource,
                                                                         progress, quit, error))
            return false;
    }
    // Filled for a file found and a file added alike, and left untouched on failure.
    if (fileIDTo)
        *fileIDTo = fileID;
    return true;
}

bool TRUserDataDAO::updateFileWithPathOfPropertyIDForItemOfIDDeleteSourceOnProgressFileIDToQuit(
    const std::string& path, uint64_t propertyID, uint64_t itemID, bool deleteSource,
    const KSProgressBlock& progress, uint64_t* fileIDTo, const KSQuitFlag* quit, KSError* error) {
    if (itemID == 0) {
        KSLogError("Can not update file for a not exist item with ID: %lu", itemID);
        return false;
    }
    // Held in a local, so the caller's fileIDTo is filled only once the whole change has
    // succeeded.
    uint64_t fileID = 0;
    if (!addFileWithPathDeleteSourceOnProgressFileIDToQuit(path, deleteSource, progress, &fileID,
                                                           quit, error))
        return false;
    // Has to be read before the property is written, since the old id is known only from that
    // value.
    uint64_t previousFileID = queryFileIDOfPropertyIDItemID(propertyID, itemID);
    // The same content attached again leads to the same shared id. The value then stays, the
    // item's date is not moved and no file is deleted.
    if (previousFileID != 0 && previousFileID == fileID) {
        if (fileIDTo)
            *fileIDTo = fileID;
        return true;
    }
    DTValue value = TRPropertyRelationItem::valueOfFileID(fileID);
    if (!updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error) ||
        !updateItemDateOfID(itemID, error))
        return false;
    // The old file may still serve another value; deleting it is tidying,
    // never a reason to fail the change.
    if (previousFileID != 0)
        deleteFileOfID(previousFileID, nullptr);
    if (fileIDTo)
        *fileIDTo = fileID;
    return true;
}

bool TRUserDataDAO::removeFileOfPropertyIDForItemOfID(uint64_t propertyID, uint64_t itemID,
                                                      KSError* error) {
    // Read first, because clearing the property below loses the id.
    uint64_t fileID = queryFileIDOfPropertyIDItemID(propertyID, itemID);
    // No file is already the wanted state, so this is a success without a write.
    if (fileID == 0)
        return true;
    if (!updatePropertyOfIDWithValueForItemOfID(propertyID, nullptr, itemID, error))
        return false;
    // Comes after the property was cleared, so no value names the file from here on. Unlike in the
    // replacement above, a failed deletion fails the call.
    return deleteFileOfID(fileID, error);
}

std::optional<std::string> TRUserDataDAO::nameWithExtensionOfFileID(uint64_t fileID) {
    auto rs = m_sqliteDB->executeQuery("SELECT name, extension FROM t_file WHERE id = ?", fileID);
    // Nothing is returned for an unknown id or a failed query. A row with NULL columns still gives
    // a name, if an empty one.
    if (!rs || !rs->next())
        return std::nullopt;
    std::string name = rs->stringForColumnIndex(0).value_or("");
    std::string extension = rs->stringForColumnIndex(1).value_or("");
    rs->close();
    // Puts back the dot that was cut off when the file was added: "plan.v2" and "PDF" give
    // "plan.v2.PDF".
    if (!extension.empty())
        name += "." + extension;
    return name;
}

std::optional<std::string> TRUserDataDAO::filePathOfFileID(uint64_t fileID) {
    if (fileID == 0 || !m_dirManager)
        return std::nullopt;
    std::optional<std::string> extension =
        m_sqliteDB->queryString("SELECT extension FROM t_file WHERE id = ?", fileID);
    // Builds a path without checking that a file is there. An id without a row has an empty
    // extension and still gets one.
    return m_dirManager->filePathOfIDWithExtension(fileID, extension.value_or(""));
}

// ---- Photos of properties

bool TRUserDataDAO::
    updateMeidaWithContentOfFileOfPropertyIDForItemOfIDDeleteSourceOnProgressImageIDToQuit(
        const std::string& path, uint64_t propertyID, uint64_t itemID, bool deleteSource,
        const KSProgressBlock& progress, uint64_t* imageIDTo, const KSQuitFlag* quit,
        KSError* error) {
    if (itemID == 0) {
        KSLogError("Can not update media an not exist item with ID: %lu", itemID);
        return false;
    }
    if (!KSFileExistAtPath(path))
        return false;
    // Read before the property is overwritten; afterwards the old photo could no longer be found
    // for deletion.
    uint64_t previousImageID = queryImageIDOfPropertyIDItemID(propertyID, itemID);
    // Each call makes a new image with no search for equal content, unlike files. That is why the
    // old image can be deleted outright below.
    auto image = std::make_shared<TRUserImage>(TRUserImageTypeMediaProperty);
    // Stored in lower case, so JPG and jpg count as one type; the extension of a file row keeps
    // its case.
    image->setOriginalFileType(lowercased(KSString::pathExtension(path)));
    image->setHref(mediaHrefOfPath(path));
    if (!addUserImageWithFilePathDeleteSourceOnProgressQuit(image, path, deleteSource, progress,
                                                            quit, error))
        return false;
    // The id is read only after the image was added, as a new image gets it from there.
    DTValue value = TRPropertyRelationItem::valueOfImageID(image->imageID());
    if (!updatePropertyOfIDWithValueForItemOfID(propertyID, &value, itemID, error) ||
        !updateItemDateOfID(itemID, error))
        return false;
    // The old photo goes last, when the property names the new one. A failure here fails the whole
    // change, while for files it is ignored.
    if (previousImageID != 0 && !deleteImageOfIDOfPropertyID(previousImageID, propertyID, error))
        return false;
    if (imageIDTo)
        *imageIDTo = image->imageID();
    return true;
}

bool TRUserDataDAO::removeMeidaOfPropertyIDForItemOfID(uint64_t propertyID, uint64_t itemID,
                                                       KSError* error) {
    uint64_t imageID = queryImageIDOfPropertyIDItemID(propertyID, itemID);
    // The property is cleared even when no image id was found; only the deletion is left out then.
    if (!updatePropertyOfIDWithValueForItemOfID(propertyID, nullptr, itemID, error))
        return false;
    return imageID == 0 || deleteImageOfIDOfPropertyID(imageID, propertyID, error);
}

// ---- An item's media and its icon

bool TRUserDataDAO::updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
    uint64_t itemID, const std::string& path, bool deleteSource, const KSProgressBlock& progress,
    const KSQuitFlag* quit, KSError* error) {
    return updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
        itemID, path, mediaHrefOfPath(path), deleteSource, progress, quit, error);
}

bool TRUserDataDAO::updateItemOfIDMeidaWithContentOfFileHrefDeleteSourceOnProgressQuit(
    uint64_t itemID, const std::string& path, const std::optional<std::string>& href,
    bool deleteSource, const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    if (itemID == 0) {
        KSLogError("Can not update media an not exist item with ID: %lu", itemID);
        return false;
    }
    auto rs = query(*m_sqliteDB, error, "SELECT type, image_id FROM t_item WHERE id = ?", itemID);
    if (!rs)
        return false;
    // Without this test an image would be stored for an item that does not exist, with nothing to
    // point at it.
    if (!rs->next()) {
        KSLogError("Can not update media for non-exist item with ID %lu", itemID);
        return false;
    }
    // The type matters only when a new image is added, where it chooses between overlay and photo.
    uint32_t itemType = rs->uintForColumnIndex(0);
    uint64_t imageID = rs->unsignedIntegerForColumnIndex(1);
    rs->close();
    // Three ways from here: the existing image gets new content, a new image is added, or the
    // media is removed. An empty path and a path where no file exists both mean removal.
    if (!path.empty() && KSFileExistAtPath(path)) {
        if (imageID != 0) {
            // The content changes under the same image id. The href argument plays no part here;
            // it is used for a new image only.
            if (!updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
                    imageID, path, deleteSource, progress, quit, error))
                return false;
        } else {
            auto image = std::make_shared<TRUserImage>(itemType == kItemTypeImageOverlay
                                                           ? TRUserImageTypeImageOverlay
                                                           : TRUserImageTypePhoto);
            image->setOriginalFileType(lowercased(KSString::pathExtension(path)));
            image->setHref(href);
            if (!addUserImageWithFilePathDeleteSourceOnProgressQuit(image, path, deleteSource,
                                                                    progress, quit, error))
                return false;
            imageID = image->imageID();
        }
    } else {
        // An item without an image has nothing to delete and goes straight on with an id of 0.
        if (imageID != 0 && !deleteImageOfID(imageID, error))
            return false;
        imageID = 0;
    }
    // Reached on all three ways, so it also runs when the image id is the same as before.
    return updateItemOfIDMediaID(itemID, imageID, error);
}

bool TRUserDataDAO::updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(
    const std::shared_ptr<TRItem>& item, bool* updated, KSError* error) {
    if (!item)
        return false;
    uint64_t itemID = item->itemID();
    auto placemark = std::dynamic_pointer_cast<TRUserPlacemark>(item);
    // A placemark's own icon id is taken from memory, not from the database; for other items the
    // stored one is looked up.
    uint64_t iconID = placemark ? placemark->mapIconID() : iconIDOfItemID(itemID);
    if (iconID != 0) {
        // Any other kind of icon was picked by the user and stays.
        if (userImageTypeOfID(iconID) != TRUserImageTypeMediaThumbnailIcon)
            return true;
        // The picture under this id is about to be replaced or deleted, so cached copies have to
        // go. Only the shared DAO clears them.
        if (sharedDAO().get() == this)
            TRUserImage::removeAllIconCachesOfImageID(iconID);
    } else if (!placemark) {
        // For items other than placemarks an existing thumbnail icon is refreshed or removed, but
        // a first one is never made.
        return true;
    }
    std::shared_ptr<KSMediaItem> media = mediaOfItemID(itemID);
    // Null stands for both an item without media and media of which the item's class makes no
    // thumbnail.
    std::shared_ptr<KSImage> thumbnail =
        media ? item->itemClass().thumbnailOfMediaItem(media) : nullptr;
    // Nothing to show and nothing to remove: a success that leaves `updated` as it was.
    if (!thumbnail && iconID == 0)
        return true;
    if (thumbnail) {
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeMediaThumbnailIcon);
        icon->setImage(thumbnail);
        // An id of 0 leads to a new image below, which then brings its own id; any other id has
        // its picture overwritten in place.
        icon->setImageID(iconID);
        icon->setReferenceImageID(mediaIDOfItemID(itemID));
        if (!(iconID != 0 ? updateUserImage(icon, error) : addUserImage(icon, error)))
            return false;
        iconID = icon->imageID();
    } else {
        // The media no longer gives a thumbnail, so the icon made from it goes too.
        if (!deleteImageOfID(iconID, error))
            return false;
        iconID = 0;
    }
    // Runs even when the icon id is the same as before, so that update_date moves with the new
    // picture.
    if (!update(*m_sqliteDB, error, "UPDATE t_item SET icon_id = ?, update_date = ? WHERE id = ?",
                nullWhenZero(iconID), platform::wallSeconds(), itemID))
        return false;
    // Set to true here and never to false, so the caller has to start it at false.
    if (updated)
        *updated = true;
    // The object in memory follows only after the row was written; a failure before this leaves
    // its icon id alone.
    if (placemark)
        placemark->setMapIconID(iconID);
    return true;
}

// ---- Readers

uint64_t TRUserDataDAO::mediaIDOfItemID(uint64_t itemID) {
    if (itemID == 0)
        return 0;
    // An item without a row gives 0 as well, the same answer as for an item without an image.
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT image_id FROM t_item WHERE id = ?", itemID);
}

std::optional<std::string>
TRUserDataDAO::jsonForMediasOfPlacesWithSameParentIDCurrentItemID(uint64_t parentID,
                                                                  uint64_t currentItemID) {
    (void)currentItemID;
    if (parentID == 0)
        return std::nullopt;
    // The join leaves out children without an image, and the type test keeps photos only. The
    // order is that of the places under their parent.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_item.id, t_item.name, icon_id, image_id, file_type FROM t_item, t_image WHERE "
        "t_item.image_id = t_image.id AND t_item.parent_id = ? AND t_image.type == ? order by "
        "t_item.order_idx",
        parentID, uint32_t(TRUserImageTypePhoto));
    std::string json = "[";
    // Rows may be skipped, so the row number can't tell where a comma belongs; this flag follows
    // the objects really written.
    bool first = true;
    while (rs && rs->next()) {
        uint64_t imageID = rs->unsignedIntegerForColumnIndex(3);
        // Skips before any text is added for the row, so no half-written object can end up in the
        // array.
        if (!KSString::isImageFileExtension(rs->stringForColumnIndex(4).value_or("")) ||
            !m_dirManager || !m_dirManager->existImageOfID(imageID))
            continue;
        std::string object = KSFormat("{\"itemID\": %llu", rs->unsignedIntegerForColumnIndex(0));
        std::string name = rs->stringForColumnIndex(1).value_or("");
        // The shared escape writes every control character as \u00XX, so
        // a name with one still gives JSON that the page can parse.
        // A name written by an older or foreign writer may hold bytes that
        // are not UTF-8, which JSON text must not carry.
        if (!name.empty())
            object += ",\"title\": \"" +
                      KSString::stringByAddingDashExcapseForJsonString(
                          KSString::stringByReplacingInvalidUTF8(name)) +
                      "\"";
        object += KSFormat(",\"mediaID\": %llu,\"iconID\": %llu", imageID,
                           rs->unsignedIntegerForColumnIndex(2));
        uint64_t size = KSFileSizeAtPath(m_dirManager->imageFilePathOfID(imageID));
        // Strictly above the limit: a file of 1024 bytes shows no size, one of 1025 does.
        if (size > kSizeShownAbove) {
            // The page shows this text to the person as it is: the user's region.
            std::string text =
                KSMeasurementFormatter::stringFromDataSizeInByteWithFormatReturnType(size, 1, 0)
                    .value_or("");
            // The formatted text follows the user's region, so it is escaped like the title before
            // it goes between quotes.
            object +=
                ",\"fileSize\": \"" + KSString::stringByAddingDashExcapseForJsonString(text) + "\"";
        }
        object += "}";
        if (!first)
            json += ",";
        json += object;
        first = false;
    }
    // A parent without photos and a failed query both give "[]"; only a parent id of 0 gives no
    // text at all.
    return json + "]";
}

namespace {

// A media item of a stored image file; nil when the file is gone.
std::shared_ptr<KSMediaItem> mediaOfStoredImage(TRUserDataDAO& dao, uint64_t imageID) {
    const auto& folder = dao.dirManager();
    if (imageID == 0 || !folder || !folder->existImageOfID(imageID))
        return nullptr;
    auto media = KSMediaItem::initWithFilePathSuggestedExtName(
        folder->imageFilePathOfID(imageID), dao.imagePresentFileTypeOfID(imageID));
    media->setDataID(imageID);
    return media;
}

} // namespace

std::shared_ptr<KSMediaItem> TRUserDataDAO::mediaOfItemID(uint64_t itemID) {
    uint64_t imageID = mediaIDOfItemID(itemID);
    // A stored file wins over a link. The link is tried both when the item has no image and when
    // the image's file is gone.
    if (auto media = mediaOfStoredImage(*this, imageID))
        return media;
    // Media kept outside the store, linked from the item.
    std::optional<std::string> link =
        queryStringValueOfPropertyIDItemID(kSystemPropertyMediaLink, itemID);
    if (!link || link->empty())
        return nullptr;
    auto media = std::make_shared<KSMediaItem>(*link, KSMediaItemTypeNone);
    // May be 0, or the id of an image whose file is gone, so it is no proof of a stored file.
    media->setDataID(imageID);
    return media;
}

std::shared_ptr<KSMediaItem> TRUserDataDAO::mediaOfImageID(uint64_t imageID) {
    // Knows stored files only: without an item there is no link to fall back on.
    return mediaOfStoredImage(*this, imageID);
}

std::vector<std::shared_ptr<KSMediaItem>>
TRUserDataDAO::mediasOfPlacesWithSameParentID(uint64_t parentID) {
    std::vector<std::shared_ptr<KSMediaItem>> medias;
    if (parentID == 0 || !m_dirManager)
        return medias;
    // A child needs both an image row and a place row to appear. Unlike the web share's list, this
    // one has no filter on image type or file extension.
    auto rs = m_sqliteDB->executeQuery(
        "SELECT t_item.id, image_id, file_type, latitude, longitude, coord_type FROM t_item, "
        "t_image, t_place WHERE t_item.image_id = t_image.id AND t_item.id = t_place.item_id AND "
        "t_item.parent_id = ? order by t_item.order_idx",
        parentID);
    while (rs && rs->next()) {
        uint64_t imageID = rs->unsignedIntegerForColumnIndex(1);
        if (!m_dirManager->existImageOfID(imageID))
            continue;
        auto media = KSMediaItem::initWithFilePathSuggestedExtName(
            m_dirManager->imageFilePathOfID(imageID), rs->stringForColumnIndex(2));
        // Each row names the type of its own coordinates, so they are converted one by one, and
        // all media carry the same type.
        TRLocationCoordinate wgs84 = TRCoordinateConvertType(
            TRCoordinateType(rs->uintForColumnIndex(5)), TRCoordinateTypeReal,
            TRLocationCoordinate{rs->doubleForColumnIndex(3), rs->doubleForColumnIndex(4)});
        media->setCoordinate(KSMediaCoordinate{wgs84.latitude, wgs84.longitude});
        // Here the data id is the place's item id, while the readers of a single media set the
        // image's id.
        media->setDataID(rs->unsignedIntegerForColumnIndex(0));
        medias.push_back(std::move(media));
    }
    return medias;
}

std::shared_ptr<TRDocumentItem> TRUserDataDAO::documentItemOfFileID(uint64_t fileID) {
    std::optional<std::string> path = filePathOfFileID(fileID);
    // Happens only for an id of 0 or without a folder; whether the file exists is not tested here.
    if (!path)
        return nullptr;
    auto item = TRDocumentItem::itemWithFileURL(KSURL::fileURLWithPath(*path));
    // The path is made from the id and the extension, so the name the person knows has to come
    // from the file's row.
    if (item)
        item->setTitle(nameWithExtensionOfFileID(fileID));
    return item;
}
