// User images and custom icons: one t_image row plus one picture file in the
// attached-file folder, named by the same id.

#include <algorithm>
#include <cctype>
#include <string>

#include "foundation/files/KSFileReaders.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageProcess.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "model/image/TRBundleResourceDAO.h"
#include "model/item/TRUserImage.h"
#include "model/style/TRFeatureStyle.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "store/dao/TRSqliteResultSetRows.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/dao/TRUserDataDAOQueries.h"
#include "store/files/TRUserDataDirManager.h"
#include "store/settings/TRSettingsDAO.h"

using namespace TRUserDataDAOQueries;

namespace {

// Images draw their ids from a sequence of their own, so an image and an item may have the same
// number.
constexpr uint32_t kImageSequenceID = 2;
constexpr float kJPEGQuality = 0.9f;
// Named so that a failed expectation logs "imageID != kTRInvalidUserImageID".
constexpr uint64_t kTRInvalidUserImageID = 0;

constexpr std::string_view kUpdateFailedLog = "Update Icon image to Database failed with ID: %lu";

// The parameter is unsigned because tolower is undefined for negative values, which a plain char
// can hold for bytes above 127, as in UTF-8 names.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Expects lower case: "JPG" would not match and the picture would become a PNG. Callers lower the
// type first.
bool isJPEGFileType(const std::string& fileType) {
    return fileType == "jpg" || fileType == "jpeg";
}

// Pictures are stored upright: a file decoded later carries no orientation.
std::shared_ptr<KSImage> uprightImage(const std::shared_ptr<KSImage>& image) {
    // Returning the same pointer tells addUserImage that nothing was redrawn.
    if (image->orientation() == KSImageOrientationUp)
        return image;
    // The new canvas is opaque when the source has no alpha channel, so transparency is kept where
    // there was any. Size and scale are those of the source.
    double width = image->width(), height = image->height();
    return KSImageProcess::imageOfSizeOpaqueScaleOnDraw(
        width, height, !image->hasAlphaChannel(), image->scale(),
        [&](platform::GraphicsContext& context) {
            KSImageProcess::drawImageInRect(context, *image, platform::Rect{0, 0, width, height});
        });
}

// JPEG of quality 0.9 for "jpg" and "jpeg"; PNG for anything else, and the
// file type becomes "png".
std::optional<platform::Bytes> encodedImage(const KSImage& image, std::string& fileType) {
    // fileType is both input and output: "jpeg" stays as it is, while "heic" comes back as "png".
    // Callers must store the returned value, or the recorded type would not match the bytes.
    if (isJPEGFileType(fileType))
        return KSImageCodecEncodeJPEG(image, {}, kJPEGQuality, false);
    fileType = "png";
    return KSImageCodecEncodePNG(image, {});
}

// The extension of the path's last component in lower case; none without one.
std::optional<std::string> lowercasedExtensionOfPath(const std::string& path) {
    // Looking at the last component alone keeps a dot in a folder name from counting: "/a.b/pic"
    // has no extension. "Pin.PNG" gives "png", and "pic." gives none.
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return std::nullopt;
    return lowercased(name.substr(dot + 1));
}

} // namespace

// ---- Adding

bool TRUserDataDAO::addUserImage(const std::shared_ptr<TRUserImage>& image, KSError* error) {
    // Turns the picture upright, encodes it, then lets addUserImageWithImageData write the row and
    // the file. Whatever fails before that last call returns false without filling error, and
    // nothing has been stored by then.
    if (!image || !image->image())
        return false;
    std::string fileType = lowercased(image->originalFileType());
    std::shared_ptr<KSImage> picture = uprightImage(image->image());
    if (!picture)
        return false;
    // Keeps the object in memory in step with the picture that will be stored.
    if (picture != image->image())
        image->setImage(picture);
    std::optional<platform::Bytes> data = encodedImage(*picture, fileType);
    // Set before the row is written, because the file type handed to the directory manager is
    // later read back from the object.
    image->setOriginalFileType(fileType);
    if (!data)
        return false;
    return addUserImageWithImageData(image, data, error);
}

namespace {

// Steps shared by the adds: an id from the image sequence when the object
// has none, then the row; a failed insert leaves the object without id so a
// retry takes a fresh one.
bool insertNewImageRow(TRUserDataDAO& dao, const std::shared_ptr<TRUserImage>& image,
                       KSError* error) {
    // An object that already has an id keeps it, which is how built-in images retain theirs. From
    // the sequence, 0 means that no id could be drawn.
    if (image->imageID() == 0) {
        uint64_t imageID = dao.nextSequenceOfID(kImageSequenceID, error);
        if (imageID == 0)
            return false;
        image->setImageID(imageID);
    }
    if (dao.insertUserImageWithSHA1(image, std::nullopt, error))
        return true;
    KSLogError("Insert new Icon image to Database failed with ID: %lu", image->imageID());
    // The reset also applies to an id the caller had set before the call, so such a caller has to
    // set it again before a retry.
    image->setImageID(0);
    return false;
}

} // namespace

bool TRUserDataDAO::addUserImageWithImageData(const std::shared_ptr<TRUserImage>& image,
                                              const std::optional<std::vector<uint8_t>>& data,
                                              KSError* error) {
    // The row comes first because it settles the id under which the file is stored. No transaction
    // is begun here: a caller that needs both or neither must provide one.
    if (!image || !insertNewImageRow(*this, image, error))
        return false;
    // Missing data is not a failure; the row is then recorded without a picture file.
    if (!data)
        return true;
    if (!KSExpect(m_dirManager != nullptr))
        return false;
    return m_dirManager->addImageOfIDWithImageDataFileType(image->imageID(), *data,
                                                           image->originalFileType(), error);
}

bool TRUserDataDAO::addUserImageWithFilePathDeleteSourceOnProgressQuit(
    const std::shared_ptr<TRUserImage>& image, const std::string& path, bool deleteSource,
    const KSProgressBlock& progress, const KSQuitFlag* quit, KSError* error) {
    // The source is checked before a row is made, so a wrong path leaves nothing behind. The
    // picture is not decoded or encoded here, so originalFileType must already describe the file.
    if (!image || !KSFileExistAtPath(path))
        return false;
    if (!insertNewImageRow(*this, image, error) || !KSExpect(m_dirManager != nullptr))
        return false;
    // progress and quit concern the file transfer alone; the row has been inserted by the time
    // they are handed on.
    return m_dirManager->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        image->imageID(), path, deleteSource, image->originalFileType(), progress, quit, error);
}

bool TRUserDataDAO::addBundleImageOfID(uint64_t imageID, KSError* error) {
    // The built-in record carries its own id, which the row keeps.
    const TRBundleResourceDAO& bundle = TRBundleResourceDAO::sharedDAO();
    std::shared_ptr<TRUserImage> image = bundle.bundleImageOfID(imageID);
    std::optional<std::string> path = bundle.bundleImagePathOfID(imageID);
    if (!image || !path)
        return false;
    // The source must not be deleted, since it belongs to the application's own resources.
    return addUserImageWithFilePathDeleteSourceOnProgressQuit(image, *path, false, {}, nullptr,
                                                              error);
}

// ---- Replacing

bool TRUserDataDAO::updateUserImage(const std::shared_ptr<TRUserImage>& image, KSError* error) {
    // Needs an image that is already stored: id 0 is refused, where addUserImage would draw a new
    // one.
    if (!image || !image->image() || image->imageID() == 0)
        return false;
    std::string fileType = lowercased(image->originalFileType());
    std::optional<platform::Bytes> data = encodedImage(*image->image(), fileType);
    // The encoder may have changed the type to "png", and the object has to agree with the row
    // written next.
    image->setOriginalFileType(fileType);
    if (!data)
        return false;
    return updateUserImageOfIDWithDataFileType(image->imageID(), *data, fileType, error);
}

bool TRUserDataDAO::updateUserImageOfIDWithDataFileType(uint64_t imageID,
                                                        const std::vector<uint8_t>& data,
                                                        const std::optional<std::string>& fileType,
                                                        KSError* error) {
    // The order is row, cached icons, old file, new file, and each failure ends the sequence at
    // that point. Empty data is refused at the start, before the existing picture is touched.
    if (imageID == 0 || data.empty())
        return false;
    if (!update(*m_sqliteDB, error,
                "UPDATE t_image SET file_type = ?, update_date = ? WHERE id = ?",
                platform::Value(fileType), platform::wallSeconds(), imageID)) {
        KSLogError(kUpdateFailedLog, imageID);
        return false;
    }
    // Icons made from the old picture would otherwise still be shown under the unchanged id.
    TRUserImage::removeAllIconCachesOfImageID(imageID);
    if (!KSExpect(m_dirManager != nullptr) || !m_dirManager->removeImageFileOfID(imageID, error))
        return false;
    // Without a file type the row holds null, while the directory manager is given an empty
    // string.
    return m_dirManager->addImageOfIDWithImageDataFileType(imageID, data, fileType.value_or(""),
                                                           error);
}

bool TRUserDataDAO::updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(
    uint64_t imageID, const std::string& path, bool deleteSource, const KSProgressBlock& progress,
    const KSQuitFlag* quit, KSError* error) {
    if (imageID == 0 || !KSFileExistAtPath(path))
        return false;
    // The type comes from the new file's name, not from the old row: "/tmp/Pin.PNG" records "png",
    // and a name without an extension records null.
    std::optional<std::string> fileType = lowercasedExtensionOfPath(path);
    if (!update(*m_sqliteDB, error,
                "UPDATE t_image SET file_type = ?, update_date = ? WHERE id = ?",
                platform::Value(fileType), platform::wallSeconds(), imageID)) {
        KSLogError(kUpdateFailedLog, imageID);
        return false;
    }
    // Cached icons of the old picture would outlive it, as with new data.
    TRUserImage::removeAllIconCachesOfImageID(imageID);
    if (!KSExpect(m_dirManager != nullptr))
        return false;
    // Removal is attempted just where a file exists, so a row that has lost its file, or never had
    // one, can still be given a picture.
    if (m_dirManager->existImageOfID(imageID) && !m_dirManager->removeImageFileOfID(imageID, error))
        return false;
    return m_dirManager->addImageOfIDWithFilePathDeleteSourceFileTypeOnProgressQuit(
        imageID, path, deleteSource, fileType.value_or(""), progress, quit, error);
}

// Puts the built-in picture back under the same id. An id without a built-in picture returns false
// and the stored one is left alone.
bool TRUserDataDAO::updateBundleImageOfID(uint64_t imageID, KSError* error) {
    std::optional<std::string> path = TRBundleResourceDAO::sharedDAO().bundleImagePathOfID(imageID);
    if (!path)
        return false;
    return updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(imageID, *path, false, {},
                                                                     nullptr, error);
}

bool TRUserDataDAO::updateImageOfCustomIconWithFilePath(const std::shared_ptr<TRUserImage>& icon,
                                                        const std::string& path, KSError* error) {
    if (!icon)
        return false;
    // An icon that was never stored has id 0, which the called method refuses. The source file is
    // kept.
    return updateUserImageOfIDWithFilePathDeleteSourceOnProgressQuit(icon->imageID(), path, false,
                                                                     {}, nullptr, error);
}

bool TRUserDataDAO::updateUserImageOfIDWithMarkupData(
    uint64_t imageID, const std::optional<std::vector<uint8_t>>& markup, KSError* error) {
    if (imageID == 0)
        return false;
    // Passing no markup writes null and so removes what was there; imagePresentFileTypeOfID then
    // reports the stored file type again.
    platform::Value blob = markup ? platform::Value(platform::Bytes(*markup)) : platform::Value();
    if (!update(*m_sqliteDB, error, "UPDATE t_image SET markup = ?, update_date = ? WHERE id = ?",
                blob, platform::wallSeconds(), imageID)) {
        KSLogError(kUpdateFailedLog, imageID);
        return false;
    }
    return true;
}

bool TRUserDataDAO::updateURLOfUserImage(const std::shared_ptr<TRUserImage>& image) {
    // An image that is not stored yet has no row to change, which counts as success.
    if (!image || image->imageID() == 0)
        return true;
    // The address goes into the key column, where existImageOfURLEqualsToImageAtPathImageIDTo
    // searches for it.
    return update(*m_sqliteDB, nullptr, "UPDATE t_image SET key = ?, update_date = ? WHERE id = ?",
                  platform::Value(image->href()), platform::wallSeconds(), image->imageID());
}

bool TRUserDataDAO::updateHotspotOfCustomIcon(const std::shared_ptr<TRUserImage>& icon,
                                              KSError* error) {
    if (!icon)
        return false;
    // Values and units are written together, because a coordinate has no meaning without the unit
    // it is measured in.
    return update(*m_sqliteDB, error,
                  "UPDATE t_image SET hotspot_x = ?, hotspot_y = ?, hotspot_xunits = ?, "
                  "hotspot_yunits = ?, update_date = ? WHERE id = ?",
                  icon->hotspotX(), icon->hotspotY(), icon->hotspotXUnit(), icon->hotspotYUnit(),
                  platform::wallSeconds(), icon->imageID());
}

// ---- Deleting

bool TRUserDataDAO::deleteCustomIcon(const std::shared_ptr<TRUserImage>& icon, KSError* error) {
    // Removes the image first, then the references to it: the icon of items, the matching style
    // rows and finally the settings. No transaction is begun here, so the caller's transaction is
    // what holds the statements together.
    if (!icon)
        return false;
    // Copied out because the closure below may run after this method has returned; it captures the
    // number and not the icon.
    uint64_t iconID = icon->imageID();
    if (!deleteImageOfID(iconID, error))
        return false;
    if (!update(*m_sqliteDB, error,
                "UPDATE t_item SET icon_id = NULL, update_date = ? WHERE icon_id = ?",
                platform::wallSeconds(), iconID))
        return false;
    // Style values are compared as text, so the id is written in decimal: icon 57 is looked up as
    // "57".
    if (!update(*m_sqliteDB, error, "DELETE FROM t_feature_style_lkp WHERE style = ? AND value = ?",
                uint32_t(TRFeatureStyleIDPlaceIcon), KSFormat("%llu", iconID)))
        return false;
    // The settings live outside the database: a batch rolled back later
    // keeps the icon, so they may let go of it only once the rows commit.
    performAfterCommit([iconID] {
        // Each setting is compared before it is cleared, so a different icon chosen by the user
        // stays. 0 is an id that no stored image has.
        TRSettingsDAO& settings = TRSettingsDAO::sharedDAO();
        if (settings.placemarkIconIDForImport() == iconID)
            settings.setPlacemarkIconIDForImport(0);
        if (settings.placemarkDefaultIconID() == iconID)
            settings.setPlacemarkDefaultIconID(0);
    });
    return true;
}

// ---- Reading

std::optional<std::vector<uint8_t>> TRUserDataDAO::markupDataForImageOfID(uint64_t imageID,
                                                                          KSError* error) {
    (void)error;
    if (imageID == 0)
        return std::nullopt;
    return m_sqliteDB->queryBlob("SELECT markup FROM t_image WHERE id = ?", imageID);
}

std::shared_ptr<TRUserImage> TRUserDataDAO::userImageOfID(uint64_t imageID) {
    if (imageID == 0)
        return nullptr;
    // The record comes from the row and the picture from the file. An image can therefore be
    // returned without a picture, for instance when there is no directory manager; callers must
    // test for that.
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_image WHERE id = ?", imageID);
    if (!rs || !rs->next())
        return nullptr;
    std::shared_ptr<TRUserImage> image = KSSqliteResultSetExt::userImage(*rs);
    // The statement is finished before the file is read, so it does not stay open during the
    // slower load.
    rs->close();
    if (image)
        image->setImage(imageFromFileWithID(imageID));
    return image;
}

uint8_t TRUserDataDAO::userImageTypeOfID(uint64_t imageID) {
    // 0 is also the answer for an id without a row, so it does not prove that the image exists.
    return uint8_t(m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT type FROM t_image WHERE id = ?", imageID));
}

std::optional<std::string> TRUserDataDAO::userImageKeyOfID(uint64_t imageID) {
    return m_sqliteDB->queryString("SELECT key FROM t_image WHERE id = ?", imageID);
}

std::optional<std::string> TRUserDataDAO::imageOriginalFileTypeOfID(uint64_t imageID) {
    return m_sqliteDB->queryString("SELECT file_type FROM t_image WHERE id = ?", imageID);
}

std::optional<std::string> TRUserDataDAO::imagePresentFileTypeOfID(uint64_t imageID) {
    // The test for markup is done in SQL, so the blob itself is not loaded. A "png" image with
    // markup is reported as "jpg", and without markup as "png".
    auto rs = m_sqliteDB->executeQuery(
        "SELECT file_type, markup IS NOT NULL AS markuped FROM t_image WHERE id = ?", imageID);
    if (!rs || !rs->next())
        return std::nullopt;
    // The markup is burnt into a JPEG whenever the image is shown or shared.
    std::optional<std::string> fileType = rs->boolForColumn("markuped")
                                              ? std::optional<std::string>("jpg")
                                              : rs->stringForColumn("file_type");
    rs->close();
    return fileType;
}

std::shared_ptr<KSImage> TRUserDataDAO::imageFromFileWithID(uint64_t imageID) {
    // Without a directory manager there is no picture, which callers see as null.
    return m_dirManager ? m_dirManager->imageOfIDScale(imageID, 1.0) : nullptr;
}

bool TRUserDataDAO::existUserImageOfID(uint64_t imageID) {
    // Looks at the row alone, while existUserImageFileOfID looks at the file alone. The two can
    // differ, as a row may be added without data.
    return m_sqliteDB->queryExist("SELECT 1 FROM t_image WHERE id = ?", imageID);
}

bool TRUserDataDAO::existUserImageFileOfID(uint64_t imageID) {
    return m_dirManager && m_dirManager->existImageOfID(imageID);
}

bool TRUserDataDAO::existImageOfURLEqualsToImageAtPathImageIDTo(
    const std::string& url, const std::optional<std::string>& path, uint64_t* imageIDTo) {
    // An empty address would match every row whose key is empty, so it is never treated as a
    // match.
    if (url.empty())
        return false;
    auto rs = m_sqliteDB->executeQuery("SELECT id FROM t_image WHERE key = ?", url);
    if (!rs)
        return false;
    // The ids are collected and the query closed before any file is compared, so no statement
    // stays open while files are read.
    std::vector<uint64_t> imageIDs = rs->getUnsignedIntegersThenClose();
    for (uint64_t imageID : imageIDs) {
        // Without a path the first row with this address is enough. With one, the stored file must
        // exist and match the file at the path, so the same address with a changed picture is not
        // a match. imageIDTo is written just on success.
        bool matches = !path || (m_dirManager && m_dirManager->existImageOfID(imageID) &&
                                 m_dirManager->compareImageOfIDToImageAtPath(imageID, *path));
        if (matches) {
            if (imageIDTo)
                *imageIDTo = imageID;
            return true;
        }
    }
    return false;
}

bool TRUserDataDAO::existImageOfURLImageIDTo(const std::string& url, uint64_t* imageIDTo) {
    // No path means that the address alone decides.
    return existImageOfURLEqualsToImageAtPathImageIDTo(url, std::nullopt, imageIDTo);
}

uint64_t TRUserDataDAO::countOfItemsUsingImageID(uint64_t imageID) {
    // Counts items that name the icon directly. Style rows referring to it, which deleteCustomIcon
    // also clears, are not included.
    return m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT COUNT(*) FROM t_item WHERE icon_id = ?", imageID);
}

uint64_t TRUserDataDAO::userImageFileSizeOfImageID(uint64_t imageID) {
    // An invalid id is reported as a failed expectation, while a missing directory manager quietly
    // gives 0. Callers cannot tell either case from an empty file.
    if (!KSExpect(imageID != kTRInvalidUserImageID) || !m_dirManager)
        return 0;
    return KSFileSizeAtPath(m_dirManager->imageFilePathOfID(imageID));
}

std::optional<std::string> TRUserDataDAO::userImageFilePathOfImageID(uint64_t imageID) {
    if (imageID == 0 || !m_dirManager)
        return std::nullopt;
    // Whether the file exists is not tested here; existUserImageFileOfID answers that.
    return m_dirManager->imageFilePathOfID(imageID);
}

std::vector<std::shared_ptr<TRUserImage>>
TRUserDataDAO::allUserImagesOfTypeLoadData(uint8_t imageType, bool loadData) {
    std::vector<std::shared_ptr<TRUserImage>> images;
    // A failed query gives an empty list, the same as a type without images.
    auto rs = m_sqliteDB->executeQuery("SELECT * FROM t_image WHERE type = ?", imageType);
    while (rs && rs->next()) {
        if (auto image = KSSqliteResultSetExt::userImage(*rs))
            images.push_back(std::move(image));
    }
    // Pictures are loaded after all rows have been read. Without loadData the images carry just
    // their records, which spares reading a file for each.
    if (loadData)
        for (const auto& image : images)
            image->setImage(imageFromFileWithID(image->imageID()));
    return images;
}

bool TRUserDataDAO::imageContentOfIDIsEqualToImageOfID(uint64_t imageID, uint64_t otherImageID) {
    // Compares the stored files and not the rows. Without a directory manager the contents cannot
    // be read, and the images count as different.
    if (!m_dirManager)
        return false;
    return KSFileContentsEqual(m_dirManager->imageFilePathOfID(imageID),
                               m_dirManager->imageFilePathOfID(otherImageID), 0);
}
