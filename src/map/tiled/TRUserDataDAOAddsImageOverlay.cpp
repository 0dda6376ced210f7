// Adding an image overlay: the item, its picture stored as an image of the
// store and a small icon made from it. Kept with the tiled maps since the
// store does not link the map library.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/log/KSFileLog.h"
#include "foundation/sqlite/KSSqliteDatabase.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/item/TRUserImage.h"
#include "store/dao/TRUserDataDAO.h"
#include "store/files/TRUserDataDirManager.h"

namespace {

// Side of the icon made from the picture, in points.
constexpr double kIconThumbnailSide = 60;

std::string lowercaseExtensionOfPath(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty() && extension.front() == '.')
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

} // namespace

bool TRUserDataDAO::addImageOverlayWithHrefToCategoryOfID(
    const std::shared_ptr<TRMapImageOverlay>& overlay, const std::optional<std::string>& href,
    uint64_t categoryID, KSError* error) {
    if (!KSExpect(overlay && m_dirManager))
        return false;
    if (!addItemToParentOfID(overlay, categoryID, error))
        return false;
    uint64_t itemID = overlay->itemID();
    std::string sourcePath = overlay->filePath().value_or("");

    auto picture = std::make_shared<TRUserImage>(TRUserImageTypeImageOverlay);
    picture->setOriginalFileType(lowercaseExtensionOfPath(sourcePath));
    picture->setHref(href);
    if (!addUserImageWithFilePathDeleteSourceOnProgressQuit(picture, sourcePath, false, {}, nullptr,
                                                            error) ||
        !updateItemOfIDMediaID(itemID, picture->imageID(), error))
        return false;
    overlay->setFilePath(m_dirManager->imageFilePathOfID(picture->imageID()));

    uint64_t iconID = m_sqliteDB->queryUnsignedIntegerWithDefaultValueSql(
        0, "SELECT id FROM t_image WHERE type = ? AND reference_id = ?",
        uint64_t(TRUserImageTypeMediaThumbnailIcon), picture->imageID());
    if (iconID == 0) {
        std::shared_ptr<KSImage> thumbnail =
            overlay->contentThumbnailForSize(kIconThumbnailSide, kIconThumbnailSide);
        // An overlay whose picture cannot be drawn small keeps the default icon.
        if (!thumbnail)
            return true;
        auto icon = std::make_shared<TRUserImage>(TRUserImageTypeMediaThumbnailIcon);
        icon->setImage(thumbnail);
        icon->setReferenceImageID(picture->imageID());
        if (!addUserImage(icon, error))
            return false;
        iconID = icon->imageID();
    }
    return updateItemOfIDIconID(itemID, iconID, error);
}
