// The KML writer's ground overlays: image overlays and the pictures of
// text overlays.

#include <cmath>

#include "foundation/files/KSFileUtilities.h"
#include "foundation/image/KSImage.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringSearch.h"
#include "foundation/values/KSColor.h"
#include "io/kml/TRKMLExportWriter.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "model/item/TRUserImage.h"
#include "model/item/TRUserTextOverlay.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Builds the text of the overlay's color element. Red, green and blue come from the background
// color, while the opacity comes from the overlay itself. Nil means that no background is set, and
// writeImageOverlay then removes the element instead of writing a default.
std::optional<std::string> overlayColorText(const TRUserImageOverlay& overlay) {
    KSColor background = overlay.backgroundColor();
    if (KSColorIsNone(background))
        return std::nullopt;
    double alpha = std::clamp(double(overlay.alpha()), 0.0, 1.0);
    KSColor color = KSColorMake(KSColorRedByte(background), KSColorGreenByte(background),
                                KSColorBlueByte(background), uint8_t(std::lround(alpha * 100)));
    return KSColorKMLHexString(color);
}

// The folder part of an href, with its trailing slash ("" for none).
std::string folderPartOfHref(const std::string& href) {
    size_t slash = href.rfind('/');
    // With the slash kept, the folder part and a file name can simply be concatenated:
    // "files/a/b.png" gives "files/a/", and "b.png" gives "".
    return slash == std::string::npos ? std::string() : href.substr(0, slash + 1);
}

// Copies the overlay's file below the export folder under the href's path;
// the href as written (changed when the name was taken), or nil when the
// file could not be copied.
std::optional<std::string> copyOverlayFile(const std::string& dirPath, const std::string& href,
                                           const std::string& sourcePath) {
    // Folder and file name are both taken from this rewritten path and not from the raw href,
    // which may be absolute or climb out with "..".
    std::string inside = TRKMLExportHrefInsideFolder(href);
    std::string folderPart = folderPartOfHref(inside);
    std::string folder = platform::paths::join(dirPath, folderPart);
    if (!KSDirectoryExistAtPath(folder) && !KSFileCreateDirectoryAtPath(folder, nullptr))
        return std::nullopt;
    std::string wanted = KSString::lastPathComponent(inside);
    // A second "map.png" in the same folder gets another name here, so the returned href must be
    // rebuilt from the name that was really used.
    std::optional<std::string> name = KSFileUniqueNameInDirectory(folder, wanted);
    if (!name || !KSFileCopyItem(sourcePath, platform::paths::join(folder, *name), nullptr))
        return std::nullopt;
    return folderPart + *name;
}

} // namespace

// Fills the sample's LatLonBox from the item's bounding region. An item without such a region, or
// a sample without the box, leaves the element untouched.
void TRKMLExportWriter::setLatLonBox(const TRItem& item, float rotation,
                                     KSXMLElementData& element) const {
    const auto* bounded = dynamic_cast<const TRRecordBoundingRegionItem*>(&item);
    KSXMLElementDataRef box = element.subElementDataAtPath("LatLonBox");
    if (!bounded || !box)
        return;
    // The region is converted to the export's coordinate type first, so the four edges use the
    // same system as the rest of the document.
    TRCoordinateRegion region = regionInExportType(bounded->recordBoundingRegionWithType());
    // Eight decimals of a degree are about a millimetre on the ground.
    box->setObjectForKeyedSubscript(KSFormat("%.8lf", region.northeast.latitude), "north");
    box->setObjectForKeyedSubscript(KSFormat("%.8lf", region.southwest.latitude), "south");
    box->setObjectForKeyedSubscript(KSFormat("%.8lf", region.northeast.longitude), "east");
    box->setObjectForKeyedSubscript(KSFormat("%.8lf", region.southwest.longitude), "west");
    // The overlay keeps its rotation in radians and KML wants degrees: 1.5708 becomes about 90. An
    // unrotated overlay drops the element.
    if (rotation == 0)
        box->removeSubElementOfName("rotation");
    else
        box->setObjectForKeyedSubscript(KSFormat("%@", double(rotation) * 180.0 / M_PI),
                                        "rotation");
}

void TRKMLExportWriter::writeImageOverlay(const std::shared_ptr<TRUserImageOverlay>& overlay) {
    KSXMLElementDataRef element = sample("GroundOverlay");
    if (!element)
        return;
    fillCommonChildren(*overlay, styleURLOfItem(*overlay), *element);
    if (std::optional<std::string> color = overlayColorText(*overlay))
        element->setObjectForKeyedSubscript(*color, "color");
    else
        element->removeSubElementOfName("color");

    // An item ID without a picture gives 0, which skips the lookup and leaves the href empty.
    uint64_t imageID = state_.dao->mediaIDOfItemID(overlay->itemID());
    std::shared_ptr<TRUserImage> image = imageID ? state_.dao->userImageOfID(imageID) : nullptr;
    std::string href = image && image->href() ? *image->href() : std::string();
    std::optional<std::string> filePath = overlay->filePath();
    // A copy is made only in KMZ mode, for a stored href, an image file type and a source file
    // that exists. If one of these fails, the stored href is written unchanged.
    if (state_.extendFiles && image && !href.empty() &&
        KSString::isImageFileExtension(image->presentFileType()) && filePath &&
        KSFileExistAtPath(*filePath)) {
        // A failed copy keeps the stored href.
        if (std::optional<std::string> written = copyOverlayFile(state_.dirPath, href, *filePath))
            href = *written;
    }
    element->setObjectForKeyedSubscript(href, "Icon>href");
    setLatLonBox(*overlay, overlay->rotation(), *element);
    writeElement(*element, depth_);
}

void TRKMLExportWriter::writeTextOverlay(const std::shared_ptr<TRUserTextOverlay>& overlay) {
    KSXMLElementDataRef element = sample("GroundOverlay");
    if (!element)
        return;
    fillCommonChildren(*overlay, styleURLOfItem(*overlay), *element);
    element->removeSubElementOfName("color");
    // A text overlay is drawn into a picture here, because KML's ground overlay can show only an
    // image.
    std::shared_ptr<KSImage> picture =
        overlay->generateImageForSizeImageScaleMeetBoundingRect(1024, 1024, 1, true);
    std::string folder;
    // The folder is asked for only once there is a picture, so a failed drawing does not create
    // it.
    if (picture && ensureFilesFolder(&folder)) {
        std::string title = overlay->title().value_or("");
        // Untitled overlays share the base "text_overlay", and the unique name keeps them from
        // overwriting each other.
        std::string base = title.empty() ? "text_overlay" : KSFileSafeFileName(title, true);
        std::optional<std::string> name = KSFileUniqueNameInDirectory(folder, base + ".png");
        std::optional<platform::Bytes> png = KSImageCodecEncodePNG(*picture, {});
        // The href is set only after the PNG has been written, so it does not point to a file that
        // failed to encode or save. The "files/" prefix has to match the folder that
        // ensureFilesFolder returns.
        if (name && png && KSFileWriteContents(platform::paths::join(folder, *name), *png))
            element->setObjectForKeyedSubscript("files/" + *name, "Icon>href");
    }
    setLatLonBox(*overlay, overlay->rotation(), *element);
    writeElement(*element, depth_);
}
