#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/Value.h"
#include "ui/ViewController.h"
#include "uikit/navigation/TRSystemCamera.h"

// Keys of the info a camera picker reports.
inline constexpr const char* kTRImagePickerMediaType = "mediaType";
inline constexpr const char* kTRImagePickerMediaTypeImage = "public.image";
inline constexpr const char* kTRImagePickerMediaTypeMovie = "public.movie";
// The photo as encoded bytes (JPEG or PNG).
inline constexpr const char* kTRImagePickerOriginalImageData = "originalImageData";
// The photo's metadata dictionary (TIFF, EXIF, GPS ...).
inline constexpr const char* kTRImagePickerMediaMetadata = "mediaMetadata";
// The recorded movie's path.
inline constexpr const char* kTRImagePickerMediaURL = "mediaURL";
// The picker's source: always the camera here.
inline constexpr const char* kTRImagePickerSourceType = "sourceType";
inline constexpr int64_t kTRImagePickerSourceTypeCamera = 1;

// The camera picker the screens present. This machine has no camera (a
// real one through V4L2 is not built): the picker appears only where a test
// made the camera available, and the test ends it as a user would, with a
// photo and its metadata, a movie, or a cancel. Main thread only.
class TRCameraPickerViewController : public platform::ViewController {
public:
    TRCameraPickerViewController(bool photoOnly, const std::shared_ptr<TRImagePickerDelegate>& d);

    bool photoOnly() const { return photoOnly_; }
    std::shared_ptr<TRImagePickerDelegate> delegate() const { return delegate_.lock(); }

    void finishWithPhoto(const platform::Bytes& encodedImage, const platform::Dictionary& metadata);
    // Refused (false) for a photo-only picker.
    bool finishWithMovie(const std::string& path);
    void cancel();

    std::string className() const override { return "TRCameraPickerViewController"; }

private:
    bool photoOnly_;
    std::weak_ptr<TRImagePickerDelegate> delegate_;
};
