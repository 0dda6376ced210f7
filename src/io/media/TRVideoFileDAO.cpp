/*
 * Stores a media file as a placemark at a chosen coordinate, for the video importer here and for
 * other importers that call the same function. The coordinate is checked before anything is built;
 * then the placemark, its media and its icon are written in turn inside one call of the store's
 * runner. A failing step ends the chain, and the results are filled only after the runner reports
 * success.
 */
#include "io/media/TRVideoFileDAO.h"

#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSStringCore.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/item/TRUserPlacemark.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr TRAnnotationType kMediaPlacemarkAnnotationType = 30;
constexpr TRMapItemDisplayMode kMediaPlacemarkDisplayMode = 53;

// The extra 1 removes the dot: "clip.mov" is cut from 8 characters to 4, "clip". Without an
// extension nothing is cut.
std::string mediaFileTitle(const std::string& path) {
    std::string title = KSString::lastPathComponent(path);
    std::string extension = KSString::pathExtension(title);
    if (!extension.empty())
        title.resize(title.size() - extension.size() - 1);
    return title;
}

} // namespace

bool TRImportMediaFileAsPlacemark(const std::string& path, uint64_t categoryID,
                                  const platform::Dictionary& options, bool inTransaction,
                                  const KSProgressBlock& onProgress, platform::Dictionary* results,
                                  const KSQuitFlag* quit, KSError* error) {
    TRLocationCoordinate coordinate = KSDictionary::coordinate(options);
    // Without a place chosen there is nowhere to put the placemark.
    if (!TRLocationCoordinateIsValid(coordinate)) {
        KSLogError("Media file %@ not imported: no valid coordinate in the options",
                   KSString::lastPathComponent(path));
        KSSetError(error, TRUserItemImportError::errorWithCode(TRUserItemImportErrorUnknown));
        return false;
    }
    // The coordinate type is worked out from the option together with the position, so the
    // option's value is not handed on as it is.
    auto placemark = std::make_shared<TRUserPlacemark>(
        coordinate,
        TRCoordinateTypeForCoordinate(KSDictionary::coordinateType(options), coordinate),
        kMediaPlacemarkAnnotationType);
    placemark->setTitle(mediaFileTitle(path));
    placemark->setDisplayMode(kMediaPlacemarkDisplayMode);
    placemark->setShowOnMap(KSDictionary::visibility(options) != 0);
    // The runner only reads the flag.
    bool ok = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, const_cast<KSQuitFlag*>(quit), error,
        [&](TRUserDataDAO& dao, KSQuitFlag* runnerQuit, KSError* storeError) {
            // The add comes first because the media step addresses the placemark by its itemID,
            // and the icon step works from the media stored by then.
            if (!dao.addItemToParentOfID(placemark, categoryID, storeError))
                return false;
            // The false keeps the source file in place. The quit flag passed on is the one the
            // runner hands in, so a long copy can be stopped through it.
            if (!dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(
                    placemark->itemID(), path, false, onProgress, runnerQuit, storeError))
                return false;
            // Demanded by the call but not read afterwards: a placemark whose icon needed no
            // change is no failure, and the return value alone decides.
            bool updated = false;
            return dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(
                placemark, &updated, storeError);
        });
    // The caller may pass no error pointer, so the log falls back to an empty error instead of
    // dereferencing null.
    if (!ok) {
        KSLogError("Media file %@ not imported: %@", KSString::lastPathComponent(path),
                   error ? *error : KSError());
        return false;
    }
    if (results) {
        if (auto appended = KSDictionary::appendedRootItems(*results))
            appended->push_back(placemark);
        auto shown = KSDictionary::showOnMapItems(*results);
        // A hidden placemark is still listed among the root items; only this second array depends
        // on its visibility.
        if (shown && placemark->isShowOnMap())
            shown->push_back(placemark);
    }
    return true;
}

std::shared_ptr<TRVideoFileDAO> TRVideoFileDAO::initWithFilePath(const std::string& path) {
    return std::make_shared<TRVideoFileDAO>(path);
}

std::optional<platform::Dictionary> TRVideoFileDAO::fileMetadatas(KSError*) {
    // Videos offer no size or icon ahead of the import, and no error is set for that.
    return std::nullopt;
}

bool TRVideoFileDAO::importToCategoryOfIDWithOptionsInTransactionOnProgressResultsAddToQuit(
    uint64_t categoryID, const platform::Dictionary& options, bool inTransaction,
    const KSProgressBlock& onProgress, platform::Dictionary* results, const KSQuitFlag* quit,
    KSError* error) {
    return TRImportMediaFileAsPlacemark(filePath_, categoryID, options, inTransaction, onProgress,
                                        results, quit, error);
}
