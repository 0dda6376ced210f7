/*
 * Ends a camera pick by packing the result into a dictionary and handing it to the delegate, or by
 * reporting a cancel. None of the three endings dismisses the picker, so closing it is left to the
 * code that receives the report.
 */
#include "uikit/navigation/TRCameraPickerViewController.h"

TRCameraPickerViewController::TRCameraPickerViewController(
    bool photoOnly, const std::shared_ptr<TRImagePickerDelegate>& d)
    : photoOnly_(photoOnly), delegate_(d) {}

void TRCameraPickerViewController::finishWithPhoto(const platform::Bytes& encodedImage,
                                                   const platform::Dictionary& metadata) {
    platform::Dictionary info;
    info[kTRImagePickerMediaType] = std::string(kTRImagePickerMediaTypeImage);
    info[kTRImagePickerOriginalImageData] = encodedImage;
    info[kTRImagePickerMediaMetadata] = metadata;
    info[kTRImagePickerSourceType] = kTRImagePickerSourceTypeCamera;
    // The locked pointer keeps the delegate alive during the call; with no delegate the result is
    // dropped.
    if (auto d = delegate())
        d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

bool TRCameraPickerViewController::finishWithMovie(const std::string& path) {
    // Refused before the delegate hears anything.
    if (photoOnly_)
        return false;
    platform::Dictionary info;
    info[kTRImagePickerMediaType] = std::string(kTRImagePickerMediaTypeMovie);
    info[kTRImagePickerMediaURL] = path;
    info[kTRImagePickerSourceType] = kTRImagePickerSourceTypeCamera;
    if (auto d = delegate())
        d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    // Means the movie was accepted, even if no delegate was there to receive it.
    return true;
}

void TRCameraPickerViewController::cancel() {
    if (auto d = delegate())
        d->imagePickerControllerDidCancel(*this);
}
