#pragma once

#include <cstdint>
#include <functional>

#include "platform/Value.h"

namespace platform {
class ViewController;
}

// Told of what the camera picker took (TRCameraPickerViewController, whose
// keys the info uses).
class TRImagePickerDelegate {
public:
    virtual ~TRImagePickerDelegate() = default;
    // The info holds the picked image or the movie's address and metadata.
    virtual void
    imagePickerControllerDidFinishPickingMediaWithInfo(platform::ViewController& picker,
                                                       const platform::Dictionary& info) {
        (void)picker;
        (void)info;
    }
    virtual void imagePickerControllerDidCancel(platform::ViewController& picker) { (void)picker; }
};

// The camera's video authorisation statuses (the platform's numbers).
enum TRCameraAuthorizationStatus : int32_t {
    TRCameraAuthorizationNotDetermined = 0,
    TRCameraAuthorizationRestricted = 1,
    TRCameraAuthorizationDenied = 2,
    TRCameraAuthorizationAuthorized = 3,
};

// The camera as the screens ask about it. There is no camera here: it is
// unavailable unless a test says otherwise; the authorisation status is a
// setting, and a request answers on another thread with the answer set.
namespace TRSystemCamera {

bool isCameraSourceAvailable();
void setCameraSourceAvailableForTesting(bool available);
TRCameraAuthorizationStatus videoAuthorizationStatus();
void setVideoAuthorizationStatusForTesting(TRCameraAuthorizationStatus status);
// What a request answers (and the status it leaves).
void setRequestAnswerForTesting(bool granted);
// The answer arrives on a thread of its own.
void requestVideoAccess(std::function<void(bool granted)> completion);

} // namespace TRSystemCamera
