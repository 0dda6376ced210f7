// Photos and videos (files, or assets of the photo library) as placemarks
// that carry them.

#include "store/mapitems/TRMediaPlacemarks.h"

#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/text/KSLocale.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "store/dao/TRUserDataDAO.h"

namespace {

constexpr TRMapItemDisplayMode kMediaPlacemarkDisplayMode =
    TRAnnotationDisplayModeIcon | TRAnnotationDisplayModeScaleWithMap |
    TRAnnotationDisplayModePhotoMode | TRAnnotationDisplayModeAutoGrouping;
constexpr int8_t kAssetDateFormat = 5;
constexpr int8_t kAssetDurationFormat = 1;

// The steps run in a fixed order and the first failure ends them. The item is added first because
// the later writes are keyed by its id, and the icon comes last because it is made from the media
// stored just before.
bool storeMediaPlacemark(TRUserDataDAO& dao, const std::shared_ptr<TRUserPlacemark>& placemark,
                         const std::string& path, std::optional<double> date, uint64_t categoryID,
                         KSError* error) {
    if (!dao.addItemToParentOfID(placemark, categoryID, error))
        return false;
    uint64_t itemID = placemark->itemID();
    if (date && !dao.updatePlaceOfIDTimestamp(itemID, *date))
        return false;
    int32_t offset = placemark->timeZoneUTCOffset();
    // The offset set on the placemark gets its own write here, keyed by the item's id; the None
    // value means there is nothing to write.
    if (offset != TRTimeZoneUTCOffsetNone &&
        !dao.insertOrUpdateTimeZoneOffsetForItemOfID(offset, itemID, error))
        return false;
    // The true asks for the source to be deleted, so a caller must pass a file it can give up.
    if (!dao.updateItemOfIDMeidaWithContentOfFileDeleteSourceOnProgressQuit(itemID, path, true, {},
                                                                            nullptr, error))
        return false;
    return dao.updateIconWithMediaThumbnailIfNecessaryForUserItemUpdated(placemark, nullptr, error);
}

// The creation date of the stand-in's assets is 0 when the library does
// not know it.
std::optional<double> creationDateOfAsset(const KSMediaAsset& asset) {
    // Turning 0 into no value keeps an unknown date from being stored as the place's time or
    // formatted into the title.
    if (asset.creationDate == 0)
        return std::nullopt;
    return asset.creationDate;
}

// Type, coordinates and altitude travel together, so a position is taken whole from one source and
// never mixed from two.
struct AssetPosition {
    TRCoordinateType type;
    double latitude;
    double longitude;
    float altitude;
};

// The given coordinate, or the asset's own location where the given one
// is not usable.
AssetPosition positionForAsset(const KSMediaAsset& asset, AssetPosition given) {
    // Both the type and the numbers must be valid. With an invalid type and an asset located at
    // 48.2, 16.4, the result is TRCoordinateTypeReal, 48.2, 16.4 and no altitude, and the given
    // altitude is dropped too.
    bool usable = given.type != TRCoordinateTypeInvalid &&
                  TRLocationCoordinateIsValid({given.latitude, given.longitude});
    // When the asset has no valid location either, the given position comes back unchanged, and
    // the import goes on with it.
    if (usable || !asset.location || !platform::photos::CoordinateIsValid(*asset.location))
        return given;
    return {TRCoordinateTypeReal, asset.location->latitude, asset.location->longitude,
            TRCoordinateAltitudeNone};
}

} // namespace

std::shared_ptr<TRUserPlacemark>
TRImportMediaFileAsPlacemark(const std::string& path, TRCoordinateType coordinateType,
                             bool showOnMap, const std::optional<std::string>& title,
                             const std::optional<std::string>& subtitle, std::optional<double> date,
                             uint64_t categoryID, bool inTransaction, double latitude,
                             double longitude, float altitude, KSError* error) {
    // Checked before anything is built or stored. The error is left untouched on this path, so
    // callers must test the returned pointer and not the error alone.
    if (!KSFileExistAtPath(path)) {
        KSLogError("Faild import media, reading from a not existing media file: %@", path);
        return nullptr;
    }
    TRCoordinate2D coordinate = TRCoordinate2DMake(coordinateType, latitude, longitude);
    auto placemark = std::make_shared<TRUserPlacemark>();
    placemark->pureSetRecordCoordinateRecordType(coordinate.latlng, coordinate.type);
    placemark->setAnnotationType(TRAnnotationTypeUserPlacemark);
    placemark->setDisplayMode(kMediaPlacemarkDisplayMode);
    placemark->setRecordAltitude(altitude);
    placemark->setShowOnMap(showOnMap);
    placemark->setTitle(title);
    placemark->setSubtitle(subtitle);
    // This is the offset of the device doing the import, not one derived from the coordinate or
    // the date. storeMediaPlacemark reads it back from the placemark.
    placemark->setTimeZoneUTCOffset(KSLocalGMTOffset());
    // The block captures locals by reference and its outcome decides the return value, so it has
    // to finish before this call returns.
    bool stored = TRUserDataDAO::updateInTransactionWithQuitBlock(
        inTransaction, nullptr, error, [&](TRUserDataDAO& dao, KSQuitFlag*, KSError* e) {
            return storeMediaPlacemark(dao, placemark, path, date, categoryID, e);
        });
    return stored ? placemark : nullptr;
}

void TRImportAssetAsPlacemark(const std::shared_ptr<const KSMediaAsset>& asset,
                              TRCoordinateType coordinateType, bool showOnMap, uint64_t categoryID,
                              bool inTransaction, const KSProgressBlock& progress,
                              const KSMediaStopFlag& stopFlag,
                              const TRImportAssetCompletion& completion, double latitude,
                              double longitude, float altitude) {
    // This completion runs directly on the caller's thread, before the function returns, with no
    // placemark and an empty error.
    if (!asset) {
        KSLogError("Can not import asset with nil URL");
        if (completion)
            completion(nullptr, KSError());
        return;
    }
    // Returning here skips the completion, so a caller that sets the flag must not wait for one.
    if (stopFlag && stopFlag->load())
        return;
    AssetPosition given{coordinateType, latitude, longitude, altitude};
    // The capture by value copies the asset pointer, stop flag, completion and given position,
    // because the export may answer after this function has returned and its reference parameters
    // are gone.
    KSMediaExportAssetToTemporaryFile(
        asset, std::nullopt, stopFlag, progress,
        [=](const std::optional<std::string>& file, const KSError& exportError) {
            std::shared_ptr<TRUserPlacemark> placemark;
            KSError error;
            // The flag is read again because it may have been set during the export. The
            // completion still runs in that case, with no placemark and an empty error. The import
            // below does not receive the flag, so a stop set after this point has no effect.
            if (stopFlag && stopFlag->load()) {
                // Stopped: no placemark and no error.
            } else if (file && !exportError) {
                // The position is settled only now, and its type goes along with it: a fallback to
                // the asset's location must not be stored under the coordinate type the caller
                // gave.
                AssetPosition at = positionForAsset(*asset, given);
                placemark = TRImportMediaFileAsPlacemark(
                    *file, at.type, showOnMap, TRAssetDescriptionText(asset),
                    TRAssetDurationText(asset), creationDateOfAsset(*asset), categoryID,
                    inTransaction, at.latitude, at.longitude, at.altitude, &error);
            } else {
                KSLogError("Import Image From Album Failed with Error: %@", exportError);
                error = exportError;
            }
            // The exported copy is removed on each path, including a stop or a failed import.
            // After a successful import the store has already been asked to delete it, hence the
            // removal only if it exists.
            if (file)
                KSFileRemoveIfExistAtPath(*file);
            if (completion)
                completion(placemark, error);
        });
}

std::optional<std::string>
TRAssetDescriptionText(const std::shared_ptr<const KSMediaAsset>& asset) {
    if (!asset)
        return std::nullopt;
    std::optional<std::string> date = KSMeasurementFormatter::stringFromDateTimeZoneWithFormat(
        creationDateOfAsset(*asset), std::nullopt, kAssetDateFormat);
    // Anything but a video gets the date alone, which is nil when there is no date text.
    if (asset->mediaType != platform::photos::AssetMediaTypeVideo)
        return date;
    std::string video = platform::Bundle::main()->localizedStringForKeyValueTable(
        "Placemark_TT_Video", std::nullopt);
    // A date text of "2 May" and the word "Video" give "2 May - Video". If one of the two is
    // missing or empty, the other stands alone without the dash, and with neither the result is
    // nil.
    if (date && !date->empty() && !video.empty())
        return KSFormat("%@ - %@", *date, video);
    if (date && !date->empty())
        return date;
    if (video.empty())
        return std::nullopt;
    return video;
}

std::optional<std::string> TRAssetDurationText(const std::shared_ptr<const KSMediaAsset>& asset) {
    // Written as a negated comparison so that a NaN duration, for which every comparison is false,
    // also gives nil.
    if (!asset || !(asset->duration > 0))
        return std::nullopt;
    return KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
        asset->duration, kAssetDurationFormat, false);
}
