/*
 * Keeps the keep-awake request in one atomic flag and answers screen questions from the current
 * device description, which it also changes on request.
 */
#include "platform/Screen.h"

#include <atomic>

#include "platform/Device.h"

namespace platform {

namespace {

std::atomic<bool>& keepAwakeFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

} // namespace

void setScreenKeepAwake(bool keepAwake) {
    keepAwakeFlag().store(keepAwake);
}

bool isScreenKeepAwake() {
    return keepAwakeFlag().load();
}

Size mainScreenSize() {
    DeviceDescription device = currentDevice();
    return {device.screenWidth, device.screenHeight};
}

double mainScreenScale() {
    return currentDevice().screenScale;
}

void setMainScreenSizeScale(Size size, double scale) {
    DeviceDescription device = currentDevice();
    device.screenWidth = size.width;
    device.screenHeight = size.height;
    // A scale of 0 or less keeps the present one, so a caller can change the size alone.
    if (scale > 0)
        device.screenScale = scale;
    setCurrentDevice(device);
}

} // namespace platform
