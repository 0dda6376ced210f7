/*
 * Simulates a camera through three atomics that the screens and the answering thread can share
 * without a lock: availability, authorisation status and the answer to give.
 */
#include "uikit/navigation/TRSystemCamera.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<bool> trCameraAvailable{false};
std::atomic<int32_t> trCameraStatus{TRCameraAuthorizationNotDetermined};
std::atomic<bool> trCameraAnswer{false};
} // namespace

namespace TRSystemCamera {

bool isCameraSourceAvailable() {
    return trCameraAvailable.load();
}
void setCameraSourceAvailableForTesting(bool available) {
    trCameraAvailable.store(available);
}
TRCameraAuthorizationStatus videoAuthorizationStatus() {
    return static_cast<TRCameraAuthorizationStatus>(trCameraStatus.load());
}
void setVideoAuthorizationStatusForTesting(TRCameraAuthorizationStatus status) {
    trCameraStatus.store(status);
}
void setRequestAnswerForTesting(bool granted) {
    trCameraAnswer.store(granted);
}

void requestVideoAccess(std::function<void(bool granted)> completion) {
    // The answer is read once and the status stored before the thread starts, so completion sees a
    // status matching its argument unless another call changes it meanwhile.
    const bool granted = trCameraAnswer.load();
    trCameraStatus.store(granted ? TRCameraAuthorizationAuthorized : TRCameraAuthorizationDenied);
    std::thread([completion = std::move(completion), granted] {
        if (completion)
            completion(granted);
    }).detach();
}

} // namespace TRSystemCamera
