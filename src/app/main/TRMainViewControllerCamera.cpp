// The main screen's camera: a photo or video taken from the map becomes a
// placemark where the user stands (or at the map's centre without a
// position), the photo carrying that position, the motion and the compass
// heading in its GPS record.

#include "app/main/TRMainViewController.h"

#include "app/main/TRMainLocalized.h"

#include <cmath>

#include "browser/picker/TRItemPickerOrder.h"
#include "foundation/files/KSFileUtilities.h"
#include "foundation/files/KSTemporaryFiles.h"
#include "foundation/format/KSMeasurementFormatter.h"
#include "foundation/image/KSImageCodec.h"
#include "foundation/image/KSImageMetadata.h"
#include "foundation/image/KSMediaUtility.h"
#include "foundation/image/KSVideo.h"
#include "foundation/log/KSFileLog.h"
#include "geometry/coordinates/TRChinaOffset.h"
#include "location/temp/TRTemporaryLocationManager.h"
#include "map/manager/TRMapCurrentPositionAnnotation.h"
#include "map/platform/TRiOSMapViewManager.h"
#include "model/item/TRUserCategory.h"
#include "model/item/TRUserPlacemark.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/mapitems/TRMediaPlacemarks.h"
#include "store/settings/TRAppInfo.h"
#include "store/settings/TRSettingsDAO.h"
#include "uikit/navigation/TRCameraPickerViewController.h"

namespace {

// Speed and course are kept only for a recent fix of real motion: a
// standing receiver's course is noise.
constexpr double kCamMinSpeedForMotion = 5;
constexpr double kCamMaxFixAge = 60;
constexpr const char* kCamTemporaryFolder = "com.kesora.tervio.camera";
constexpr int8_t kCamDurationLongFormat = 1;

// Where and how the picture was taken, read when the camera returns.
struct CamShotValues {
    TRCoordinate2D at = TRCoordinate2DInvalid;
    float altitude = TRCoordinateAltitudeNone;
    double speed = -1;
    double course = -1;
    double heading = TRTemporaryLocationManager::kNoHeading;
    std::optional<std::string> subtitle;
};

// The photo scaled for the quality setting and written as a JPEG with the
// camera's metadata, its new size, the GPS record and the program's name;
// the file's path, or nil when it could not be written.
std::optional<std::string> camWritePhoto(const std::shared_ptr<KSImage>& image,
                                         platform::Dictionary metadata, const CamShotValues& shot) {
    const uint8_t level = KSPhotoQualityFromInteger(TRSettingsDAO::sharedDAO().photoQuality());
    auto scaled = KSImageResizedForPhotoQuality(image, level);
    KSImageMetadataSetPixelSizeAndOrientation(
        &metadata, KSEXIFOrientationFromImageOrientation(scaled->orientation()),
        scaled->pixelWidth(), scaled->pixelHeight());
    // Without a fix there is no position to write: an invalid one would be
    // read as a real place by other programs. A heading of 0 is north.
    const bool hasPosition = TRLocationCoordinateIsValid(shot.at.latlng);
    if (hasPosition || shot.heading >= 0) {
        const double latitude = hasPosition ? shot.at.latlng.latitude : NAN;
        const double longitude = hasPosition ? shot.at.latlng.longitude : NAN;
        const float altitude = shot.altitude == TRCoordinateAltitudeNone ? INFINITY : shot.altitude;
        KSImageMetadataSetGPS(&metadata, false, platform::wallSeconds(), latitude, longitude,
                              altitude, float(shot.speed), shot.course, shot.heading);
    }
    KSImageMetadataSetSoftware(&metadata, TRAppInfo::appSoftwareNameSaveToExif());
    auto path = KSAddNewTemporaryFileInSubDiretoryWithSuggestedName(
        kCamTemporaryFolder, KSFormat("%.0f.jpg", platform::wallSeconds()));
    if (!path) {
        KSLogError("Save Image From Camera Failed: no file in %@", kCamTemporaryFolder);
        return std::nullopt;
    }
    KSError error;
    if (!KSImageSaveToURL(scaled, metadata, KSImageSaveFormatJPEG, *path, &error,
                          KSPhotoQualityCompression(level))) {
        KSLogError("Save Image From Camera Failed: %@", error.description());
        KSFileRemoveIfExistAtPath(*path);
        return std::nullopt;
    }
    return path;
}

std::shared_ptr<TRUserPlacemark> camStoreFile(const std::string& path, const CamShotValues& shot,
                                              const std::optional<std::string>& title,
                                              const std::optional<std::string>& subtitle,
                                              uint64_t categoryID, bool ownFile) {
    KSError error;
    auto placemark = TRImportMediaFileAsPlacemark(
        path, shot.at.type, true, title, subtitle, platform::wallSeconds(), categoryID, true,
        shot.at.latlng.latitude, shot.at.latlng.longitude, shot.altitude, &error);
    if (!placemark && ownFile)
        KSFileRemoveIfExistAtPath(path);
    return placemark;
}

// The placemark the camera's result became; nil when it could not be
// stored. Runs off the main thread.
std::shared_ptr<TRUserPlacemark> camSaveInfo(const platform::Dictionary& info,
                                             const CamShotValues& shot, uint64_t categoryID) {
    if (auto movie = info.find(kTRImagePickerMediaURL);
        movie != info.end() && movie->second.isString() && !movie->second.string().empty()) {
        const std::string& path = movie->second.string();
        const std::string title =
            KSFormat("%@ - %@", TRCurrentDateTitle(), TRMainLocalizedString("Placemark_TT_Video"));
        std::optional<std::string> subtitle = shot.subtitle;
        if (const double duration = KSMediaDurationOfURL(path); duration > 0)
            subtitle = KSMeasurementFormatter::stringFromDurationInSecondsWithFormatShortFormat(
                duration, kCamDurationLongFormat, false);
        return camStoreFile(path, shot, title, subtitle, categoryID, false);
    }
    std::shared_ptr<KSImage> image;
    if (auto data = info.find(kTRImagePickerOriginalImageData);
        data != info.end() && data->second.isBytes())
        image = KSImageCodecDecodeData(data->second.bytes(), nullptr);
    if (!image) {
        KSLogError("Save Image From Camera Failed With nil image");
        return nullptr;
    }
    platform::Dictionary metadata;
    if (auto given = info.find(kTRImagePickerMediaMetadata);
        given != info.end() && given->second.isDictionary())
        metadata = given->second.dictionary();
    auto path = camWritePhoto(image, std::move(metadata), shot);
    if (!path)
        return nullptr;
    return camStoreFile(*path, shot, TRCurrentDateTitle(), shot.subtitle, categoryID, true);
}

} // namespace

void TRMainViewController::imagePickerControllerDidCancel(platform::ViewController&) {
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
}

void TRMainViewController::imagePickerControllerDidFinishPickingMediaWithInfo(
    platform::ViewController&, const platform::Dictionary& info) {
    CamShotValues shot;
    shot.heading = TRTemporaryLocationManager::lastTempTrueNorthHeading();
    dismissSystemCameraPickerAnimatedStopTempLocating(true, true);
    auto marker = m_mapViewManager ? m_mapViewManager->currentUserPositionAnnotation() : nullptr;
    if (marker && marker->isOn()) {
        shot.at = marker->recordCoordinate2D();
        shot.altitude = marker->recordCoordinate().altitude;
    } else if (m_mapViewManager) {
        shot.at = TRCoordinate2DConvertToType(m_mapViewManager->centerCoordinateWithType(),
                                              TRCoordinateTypeReal);
    }
    shot.at = TRCoordinate2DMake(shot.at.type, shot.at.latlng.latitude, shot.at.latlng.longitude);
    if (auto fix = m_locationManager ? m_locationManager->location() : std::nullopt;
        fix && fix->speed > kCamMinSpeedForMotion &&
        platform::wallSeconds() - fix->timestamp < kCamMaxFixAge) {
        shot.speed = fix->speed;
        shot.course = fix->course;
    }
    if (marker)
        shot.subtitle = marker->subtitle();

    auto source = info.find(kTRImagePickerSourceType);
    if (source == info.end() || source->second.int64Value() != kTRImagePickerSourceTypeCamera)
        return;
    showBusyScreenWithTitleCancelButtonAnimated(TRMainLocalizedString("Camera_Take_Photo_Saving"),
                                                false, true);
    auto category = preferCategoryForSavePhoto();
    const uint64_t categoryID = category ? category->itemID() : TRUserCategoryIDUserRoot;
    std::weak_ptr<TRMainViewController> weak = sharedMainController();
    platform::DispatchQueue::global(platform::QueuePriority::Default)
        ->async([weak, info, shot, categoryID] {
            auto placemark = camSaveInfo(info, shot, categoryID);
            platform::DispatchQueue::main()->async([weak, placemark, categoryID] {
                if (auto self = weak.lock())
                    self->finishCameraSaveWithPlacemark(placemark, categoryID);
            });
        });
}

// The map and the notification are served on the main queue with the busy
// screen: the map's annotation list and the overlay are main-thread state.
void TRMainViewController::finishCameraSaveWithPlacemark(
    const std::shared_ptr<TRUserPlacemark>& placemark, uint64_t categoryID) {
    hideAllBusyScreenAnimated(true);
    if (!placemark) {
        KSLogError("Save Image From Camera Failed With when DB Errors.");
        showAlertWithTitleMessage(std::nullopt,
                                  TRMainLocalizedString("Camera_Take_Photo_Save_Failed"));
        return;
    }
    if (placemark->isShowOnMap() && m_mapViewManager)
        m_mapViewManager->addItemSelectedAnimated(
            placemark, TRSettingsDAO::sharedDAO().needSelectPhotoAfterAddedToMap(), false);
    postNotificationForDidImportItemCategoryIDTryToShow(placemark, categoryID, false);
    startQueryAddressForAnnotationCompletionBlock(placemark, nullptr);
}
