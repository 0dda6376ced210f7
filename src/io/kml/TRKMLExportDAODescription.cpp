// Item descriptions of the KML writer and the hrefs of the pictures they
// show.

#include <filesystem>

#include "foundation/image/KSImageCameraMetadata.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSImageProperties.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/media/KSMediaItem.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringEscaping.h"
#include "foundation/text/KSStringSearch.h"
#include "io/export/TRExportOptions.h"
#include "io/kml/TRKMLExportDAO.h"
#include "io/kml/TRKMLExportWriter.h"
#include "model/item/TRItem.h"
#include "model/item/TRItemShareTexts.h"
#include "model/item/TRUserImage.h"
#include "model/property/TRPropertyItem.h"
#include "model/property/TRPropertyRelationItem.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/config/TRConfigurationsDAO.h"
#include "store/dao/TRUserDataDAO.h"
#include "uikit/drawing/KSDrawingHelpers.h"

namespace {

// Turns an item into the HTML description that goes into the KML and resolves the pictures it
// shows to hrefs. descriptionOfItem collects the options and hands them, with a callback that
// renders photo properties, to TRItemShareTexts, which puts the text together. In KMZ mode
// pictures are copied into the "files" folder and named by relative hrefs; otherwise photo
// properties use the href stored with the image. The callback goes through the static href method,
// whose map from image ID to href is shared across calls so that a known picture is not copied
// again.
std::string localized(const char* key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

// Hrefs stand inside src="..." of the description's HTML: quotes and
// ampersands in a file name or a stored URL must not end the attribute.
std::string htmlAttributeText(const std::string& text) {
    return KSString::stringForXMLContent(text);
}

// Copies the image into "files" below the export folder; the written
// file's name, or nil.
std::optional<std::string> copyImageToFilesFolder(TRUserDataDAO& dao, uint64_t imageID,
                                                  const std::string& filesFolder,
                                                  const std::string& expectedName,
                                                  const platform::Dictionary& options,
                                                  const KSQuitFlag* quit) {
    // The limit is a square box, one side length for both directions; it stays 0 by 0 when the
    // option to reduce large images is off.
    platform::Size limit{0, 0};
    if (KSDictionary::reduceSizeOfLargeImage(options)) {
        double side = KSDictionary::imageLimitSize(options);
        limit = platform::Size{side, side};
    }
    std::string fileName;
    bool resaved = false;
    KSError error;
    // expectedName is a request: the name that counts is the one handed back in fileName, and
    // callers build their hrefs from that.
    bool copied =
        dao.copyImageFileOfIDToDirAtPathWithExpectedNameLimitedSizeCompressionQualityOnProgressFileNameToAllowedHEICAddExifInfoBannerSuffixIfAlteredResavedQuit(
            imageID, filesFolder, expectedName, limit,
            KSDictionary::imageCompressionQualitye(options), nullptr, &fileName, false,
            KSDictionary::addEXIFInfoBanner(options), false, &resaved, quit, &error);
    // Success with an empty name counts as failure too, since the caller would otherwise write an
    // href of "files/" with nothing behind it.
    if (!copied || fileName.empty()) {
        KSLog("Can not copy image %llu for the export: %@", (unsigned long long)imageID, error);
        return std::nullopt;
    }
    return fileName;
}

// Nil when the file can't be read; logError lets a caller that can do without the metadata keep
// the log quiet.
std::optional<platform::Dictionary> metadataOfCopiedFile(const std::string& path, bool logError) {
    KSError error;
    std::optional<platform::Dictionary> metadata = KSImageMetadataOfURL(path, false, false, &error);
    if (!metadata && error && logError)
        KSLogError("Can not read metadata for export from image, error: %@", error);
    return metadata;
}

} // namespace

std::optional<std::string>
TRKMLExportDAO::imageHrefOfIDDirPathExpectedNameOptionsImageIDFileHrefsImageMetadata(
    uint64_t imageID, const std::string& dirPath, const std::string& expectedName,
    const platform::Dictionary& options, std::map<uint64_t, std::string>& imageIDFileHrefs,
    platform::Dictionary* imageMetadata) {
    // The cheap exits come first: id 0 and an image already in the map are answered before the DAO
    // or the disk is touched.
    if (imageID == 0)
        return std::nullopt;
    // A hit returns the first href whatever expectedName says now, and leaves imageMetadata
    // untouched. Hrefs are relative to dirPath, so one map must serve one export folder.
    if (auto known = imageIDFileHrefs.find(imageID); known != imageIDFileHrefs.end())
        return known->second;
    std::shared_ptr<TRUserDataDAO> dao = TRUserDataDAO::sharedDAO();
    if (!dao)
        return std::nullopt;
    // Nothing is copied in this mode. An image without a stored href gives nil and is not entered
    // in the map, so a later call looks it up again.
    if (!KSDictionary::extendFiles(options)) {
        std::shared_ptr<TRUserImage> image = dao->userImageOfID(imageID);
        if (!image || !image->href())
            return std::nullopt;
        imageIDFileHrefs[imageID] = *image->href();
        return *image->href();
    }
    std::string folder = platform::paths::join(dirPath, "files");
    // The folder is made on demand by the first picture that needs it.
    if (!KSDirectoryExistAtPath(folder) && !KSFileCreateDirectoryAtPath(folder, nullptr))
        return std::nullopt;
    std::optional<std::string> fileName =
        copyImageToFilesFolder(*dao, imageID, folder, expectedName, options, nullptr);
    if (!fileName)
        return std::nullopt;
    // The href is relative to the document, while the disk path is joined from folder: "a.jpg"
    // becomes "files/a.jpg" in the KML.
    std::string href = "files/" + *fileName;
    imageIDFileHrefs[imageID] = href;
    // Metadata is an extra here: if it can't be read, the caller's dictionary stays as it was and
    // the href is still returned.
    if (imageMetadata) {
        if (auto metadata = metadataOfCopiedFile(platform::paths::join(folder, *fileName), false))
            *imageMetadata = *metadata;
    }
    return href;
}

// ---- the description builder

namespace {

struct PhotoBox {
    std::string href;
    std::optional<platform::Dictionary> metadata;
};

// The HTML of a photo property, as the share texts show their main photo.
std::string photoPropertyHTML(const std::string& href,
                              const std::optional<platform::Dictionary>& metadata, bool kmz,
                              uint32_t side) {
    std::string src = htmlAttributeText(href);
    // Outside KMZ mode the result is the escaped href alone, without markup, and side plays no
    // part.
    if (!kmz)
        return src;
    if (metadata && metadata->count(KSImagePropertyOrientation)) {
        int64_t orientation = KSDictionary::cameraOrientation(*metadata);
        KSGSize pixels = KSDictionary::cameraImagePixelSize(*metadata);
        KSGSize shown{0, 0};
        // Sizes of 1 pixel or less give no usable proportions, so no transform is computed and the
        // plain image below is used.
        std::optional<std::string> css =
            pixels.width > 1 && pixels.height > 1
                ? KSCSSTransformForImageOrientation(orientation, pixels.width, pixels.height, side,
                                                    side, &shown)
                : std::nullopt;
        // The outer div takes the size of the turned picture and clips the rest, because a CSS
        // transform doesn't change the room an element takes in the layout.
        if (css && shown.height > 1)
            return KSFormat("<div style='width:%.0fpx;height:%.0fpx;overflow: hidden;'>\n",
                            shown.width, shown.height) +
                   KSFormat("  <img src =\"%@\" style=\"-webkit-transform-origin:0 0; "
                            "-webkit-transform:%@\">\n",
                            src, *css) +
                   "</div>";
    }
    // Maxima rather than fixed sizes: with side 400 a larger picture shrinks into 400 by 400 and a
    // smaller one is not enlarged.
    return KSFormat("<div>\n<img style=\"max-width: %upx;max-height: %upx;\" src=\"%@\"/>\n</div>",
                    side, side, src);
}

} // namespace

std::string TRKMLExportWriter::descriptionOfItem(const TRItem& item) {
    const platform::Dictionary& options = *state_.options;
    bool kmz = state_.extendFiles;
    bool internalNaming = KSDictionary::useInternalFileNaming(options);
    TRRichDescriptionOptions rich;
    if (kmz) {
        std::shared_ptr<KSMediaItem> media = state_.dao->mediaOfItemID(item.itemID());
        // Media that is not an image yields id 0, which skips the copy and leaves the description
        // without a main picture.
        uint64_t imageID =
            media && media->isImage() ? state_.dao->mediaIDOfItemID(item.itemID()) : 0;
        if (imageID != 0) {
            std::string folder;
            // Without the folder the whole description comes back empty, not just its picture.
            if (!ensureFilesFolder(&folder))
                return "";
            std::string expected =
                TRExportImageFileBaseName(imageID, internalNaming, item.title(), std::nullopt)
                    .value_or("");
            // The main picture is copied directly: this path neither reads nor fills
            // state_.imageHrefs, and unlike the photo properties it passes on the quit flag.
            std::optional<std::string> fileName =
                copyImageToFilesFolder(*state_.dao, imageID, folder, expected, options, quit());
            // The test is on the name actually written, as its extension decides whether the file
            // can stand in an img element.
            if (fileName && KSString::isImageFileExtension(KSString::pathExtension(*fileName))) {
                rich.pictureSource = htmlAttributeText("files/" + *fileName);
                rich.pictureMetadata =
                    metadataOfCopiedFile(platform::paths::join(folder, *fileName), true);
            }
        }
    }
    uint32_t side = kmz ? KSDictionary::imageMaxDisplaySize(options) : 0;
    rich.pictureLargestSide = side;
    rich.cameraDataTables = kmz && KSDictionary::exportWithImageMetadata(options);
    rich.notes = withNotes;
    rich.customProperties = customPropertiesToDescription;
    // The callback captures locals of this method by reference, so rich must not be used after the
    // method returns.
    rich.photoPropertyRenderer = [&](const TRPropertyRelationItem& relation,
                                     std::optional<platform::Dictionary>* metadata) {
        uint64_t imageID = relation.imageIDValue();
        if (imageID == 0)
            return KSFormat("<font color=\"lightgray\">%@</font>",
                            localized("Detail_Cell_Tips_NOPHOTO"));
        std::optional<std::string> propertyName;
        if (relation.property())
            propertyName = relation.property()->name();
        // The property's name takes part in the expected file name here, where the main picture
        // passes none.
        std::string expected =
            TRExportImageFileBaseName(imageID, internalNaming, item.title(), propertyName)
                .value_or("");
        platform::Dictionary found;
        std::optional<std::string> href =
            TRKMLExportDAO::imageHrefOfIDDirPathExpectedNameOptionsImageIDFileHrefsImageMetadata(
                imageID, state_.dirPath, expected, options, state_.imageHrefs,
                kmz ? &found : nullptr);
        // A photo that is set but yields no href gives empty text; the grey placeholder above is
        // for id 0.
        if (!href)
            return std::string();
        if (!found.empty() && metadata)
            *metadata = found;
        // side is 0 when the display size option is 0, and 400 then bounds the picture, so that it
        // isn't squeezed to nothing.
        return photoPropertyHTML(*href, kmz && !found.empty() ? std::optional(found) : std::nullopt,
                                 kmz, side ? side : 400);
    };
    return TRItemShareTexts::formatedRichDescriptionForShareWithOptions(item, rich);
}
