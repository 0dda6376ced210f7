/*
 * Stores one picture file as one item and, separately, describes the picture without storing
 * anything. An import registers the map item classes first, then branches on the chosen type. The
 * overlay and QR code ways build their item in memory, finish its title or visibility, and pass it
 * to a shared helper that runs the store transaction; the placemark way goes to the function
 * shared with videos. The caller's result arrays are touched only after the transaction has
 * succeeded.
 */
#include "io/media/TRImageDAO.h"

#include <utility>

#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/qr/KSQRCodeDecoder.h"
#include "foundation/text/KSStringCore.h"
#include "io/media/TRVideoFileDAO.h"
#include "map/tiled/TRMapImageOverlay.h"
#include "map/tiled/TRMapTiledMap.h"
#include "map/tiled/TRTiledMapParser.h"
#include "model/document/TRDocumentItem.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

// Compared with case and only at the start of the decoded text: "GEO:" opens the placemark
// attempt, while "geo:" goes straight to the map source parser.
constexpr const char* kImageGEOPrefix = "GEO:";

std::string imageLocalized(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}

KSError imageImportError(const std::string& reasonKey) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRImageDAO::kErrorDomain, 0, std::nullopt, imageLocalized(reasonKey));
}

// Cuts the extension and its dot from the last path component: "harbour.jpg" has 11 characters,
// less 3 and 1 leaves the 7 of "harbour". A name without an extension is kept whole, since the
// subtraction would otherwise take its last character.
std::string imageFileTitle(const std::string& path) {
    std::string title = KSString::lastPathComponent(path);
    std::string extension = KSString::pathExtension(title);
    if (!extension.empty())
        title.resize(title.size() - extension.size() - 1);
    return title;
}

// Adds the item in one store transaction and records it in the results.
bool imageAddItem(const std::shared_ptr<TRItem>& item, uint64_t categoryID, bool inTransaction,
                  platform::Dictionary* results, const KSQuitFlag* quit, KSError* error,
                  const std::function<bool(TRUserDataDAO&, KSError*)>& add) {
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* storeError) {
            // An empty function selects the plain add under the category. A caller passes its own
            // when the item needs more than that, as an overlay needs its href.
            return add ? add(dao, storeError)
                       : dao.addItemToParentOfID(item, categoryID, storeError);
        });
    // Leaving here keeps the results free of an item the store did not accept.
    if (!ok)
        return false;
    if (results) {
        // Each array is looked up by itself, so a dictionary that has just one of them still gets
        // that one filled.
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->push_back(item);
        // The cast gives null for an item class without map visibility. Such an item joins the
        // root items but never the shown ones.
        auto* showable = dynamic_cast<TRShowOnMapSupportItem*>(item.get());
        auto shown = KSDictionary::showOnMapItems(*results);
        if (shown && showable && showable->isShowOnMap())
            shown->push_back(item);
    }
    return true;
}

} // namespace

std::shared_ptr<TRImageDAO> TRImageDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TRImageDAO>(path);
}

bool TRImageDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    // Overlays and map sources are item classes of the map library, which
    // the store learns of only when they are registered.
    TRMapRegisterTiledMapItemClasses();
    // The type choice also decides which options matter: a coordinate for the placemark, a region
    // for the overlay, neither for the QR code.
    switch (KSDictionary::importImageAsType(options)) {
    case TRImageDAOImportAsPlacemark:
        return TRImportMediaFileAsPlacemark(filePath_, categoryID, options, inTransaction,
                                            onProgress, results, quit, error);
    case TRImageDAOImportAsImageOverlay:
        return importAsImageOverlay(categoryID, options, inTransaction, results, quit, error);
    case TRImageDAOImportAsQRCode:
        return importAsQRCode(categoryID, options, inTransaction, results, quit, error);
    default:
        return false;
    }
}

bool TRImageDAO::importAsImageOverlay(uint64_t categoryID, const platform::Dictionary& options,
                                      bool inTransaction, platform::Dictionary* results,
                                      const KSQuitFlag* quit, KSError* error) {
    TRCoordinateRegion region = KSDictionary::region(options);
    // The option's default is a region at infinity: nothing could show it.
    if (!TRLocationCoordinateIsValid(region.southwest) ||
        !TRLocationCoordinateIsValid(region.northeast)) {
        KSLogError("Image %@ not imported as overlay: no valid region in the options",
                   KSString::lastPathComponent(filePath_));
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    // No transaction is open yet, so a picture that yields no overlay fails before the store is
    // asked for anything.
    auto overlay = TRUserImageOverlay::initWithImageFilePath(filePath_);
    if (!overlay) {
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    overlay->setTitle(imageFileTitle(filePath_));
    overlay->setShowOnMap(KSDictionary::visibility(options) != 0);
    overlay->setRecordBoundingRegionWithType(region, KSDictionary::coordinateType(options));
    // Just the last path component is used: "/tmp/plan.png" becomes "files/plan.png", whatever
    // folder the picture lies in.
    std::string href = "files/" + KSString::lastPathComponent(filePath_);
    return imageAddItem(overlay, categoryID, inTransaction, results, quit, error,
                        [&](TRUserDataDAO& dao, KSError* storeError) {
                            return dao.addImageOverlayWithHrefToCategoryOfID(
                                overlay, href, categoryID, storeError);
                        });
}

bool TRImageDAO::importAsQRCode(uint64_t categoryID, const platform::Dictionary& options,
                                bool inTransaction, platform::Dictionary* results,
                                const KSQuitFlag* quit, KSError* error) {
    // The decoder's own error is dropped. An unreadable file and a picture without a code both
    // leave the text unset and end in the same "not found" error.
    std::shared_ptr<KSImage> image = KSImageCodecDecodeFile(filePath_, {}, nullptr);
    std::optional<std::string> text =
        image ? KSQRCodeDecoder::syncDecodeImage(image) : std::nullopt;
    if (!text) {
        KSSetError(error, imageImportError("Import_Image_QR_Code_Not_Found"));
        return false;
    }
    bool visible = KSDictionary::visibility(options) != 0;
    std::shared_ptr<TRItem> item;
    // The prefix only earns a first try as a placemark. When that gives null the item stays empty,
    // and the same text is still offered to the map source parser below.
    if (text->rfind(kImageGEOPrefix, 0) == 0) {
        if (auto placemark = TRUserPlacemark::initWithQRCodeString(*text)) {
            placemark->setShowOnMap(visible);
            item = placemark;
        }
    }
    if (!item) {
        // The parser may answer null. Casting a null pointer gives null again, so the visibility
        // step is skipped and the check below reports the text as not recognized.
        item = TRTiledMapParser::userTiledMapFromQRCodeString(*text);
        if (auto* showable = dynamic_cast<TRShowOnMapSupportItem*>(item.get()))
            showable->setShowOnMap(visible);
    }
    if (!item) {
        KSSetError(error, imageImportError("MyMap_QRScan_Not_Recognize"));
        return false;
    }
    return imageAddItem(item, categoryID, inTransaction, results, quit, error, nullptr);
}

// Both ways out return a dictionary. A bad picture is told by the description key within it, not
// through the error parameter, which is left untouched.
std::optional<platform::Dictionary> TRImageDAO::fileMetadatas(KSError*) {
    platform::Dictionary metadata;
    std::optional<platform::Bytes> bytes = KSImageCodecReadFile(filePath_);
    std::optional<KSImageHeaderInfo> header =
        bytes ? KSImageCodecHeaderOfBytes(bytes->data(), bytes->size()) : std::nullopt;
    // A header with a zero side counts as unreadable too, so a size other than 0 x 0 has two
    // non-zero sides.
    if (!header || header->pixelWidth == 0 || header->pixelHeight == 0) {
        metadata[TRDocumentItemMetadataImageSizeKey] =
            platform::Array{platform::Value(0.0), platform::Value(0.0)};
        metadata[TRDocumentItemMetadataInvalidDescriptionKey] =
            imageLocalized("Import_Image_Invalid");
        return metadata;
    }
    double width = header->pixelWidth;
    double height = header->pixelHeight;
    // A picture stored turned shows with its sides swapped.
    int64_t orientation =
        KSImageOrientationOfProperties(KSImageCodecPropertiesOfBytes(bytes->data(), bytes->size()));
    // A header of 4000 x 3000 with a turned orientation is reported as 3000 x 4000. The swap has
    // to come before the size is put into the dictionary.
    if (KSImageOrientationIsRotated(orientation))
        std::swap(width, height);
    metadata[TRDocumentItemMetadataImageSizeKey] =
        platform::Array{platform::Value(width), platform::Value(height)};
    // The limit is inclusive: a file of exactly 5242880 bytes may still use its full picture, one
    // byte more allows the embedded thumbnail alone.
    int64_t mode = bytes->size() <= kFullImageIconFileSizeLimit ? KSMediaThumbnailModeEmbeddedOrFull
                                                                : KSMediaThumbnailModeEmbeddedOnly;
    // The icon is optional. If the thumbnail or its PNG encoding fails, the key is left out and
    // the size is still returned.
    if (auto icon = KSMediaThumbnailOfImageURL(filePath_, kIconSide, mode, nullptr))
        if (auto png = KSImageCodecEncodePNG(*icon, {}))
            metadata[TRDocumentItemMetadataIconImageKey] = std::move(*png);
    return metadata;
}
