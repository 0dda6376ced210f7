/*
 * Answers questions about the running device from the platform's device description, which each
 * function that needs it fetches again. The version functions split or parse the system version
 * text, the screen functions derive sizes from width, height and scale, and the text functions
 * clean up or combine the model and identifier. identifierForPlatform is the exception: it
 * describes the device it is handed, not the current one.
 */
#include "foundation/runtime/KSDevice.h"

#include <algorithm>

#include "foundation/text/KSCharacterSet.h"
#include "foundation/text/KSStringCore.h"
#include "platform/Format.h"

namespace KSDevice {

namespace {

// The text is split again on every call, and an index past the last part gives 0: "17.4" has parts
// 0 and 1, so index 2 answers 0.
int32_t versionComponent(size_t index) {
    auto parts =
        KSString::componentsSeparatedByString(platform::currentDevice().systemVersion, ".");
    return index < parts.size() ? KSString::intValue(parts[index]) : 0;
}

} // namespace

float currentDeviceVersion() {
    float version = KSString::floatValue(platform::currentDevice().systemVersion);
    // A value below 1 is rebuilt from the split parts: "0.9" gives 0 + 9 x 0.1 = 0.9.
    if (version < 1)
        version = float(currentDevice1stVersion()) + float(currentDevice2ndVersion()) * 0.1f;
    return version;
}

int32_t currentDevice1stVersion() {
    return versionComponent(0);
}
int32_t currentDevice2ndVersion() {
    return versionComponent(1);
}
int32_t currentDevice3rdVersion() {
    return versionComponent(2);
}

bool currentDeviceCanMakePhoneCall() {
    return KSString::uppercaseString(platform::currentDevice().model).find("IPHONE") !=
           std::string::npos;
}

bool currentDeviceIsIPad() {
    return platform::currentDevice().isTablet;
}
bool currentDeviceIsMac() {
    return false;
}

bool currentDeviceIs4InchScreen() {
    auto d = platform::currentDevice();
    // Taking the longer side makes the test independent of orientation: 320 x 568 at scale 2 gives
    // 568 x 2 = 1136 either way round.
    double nativeHeight = std::max(d.screenWidth, d.screenHeight) * d.screenScale;
    return !d.isTablet && nativeHeight == 1136;
}

bool currentDeviceUIIsForIPhoneOrIPodTouch() {
    return !platform::currentDevice().isTablet;
}

std::string identifierForPlatform(const platform::DeviceDescription& device) {
    // Each part falls back on its own, so an empty model with system name "iOS" still gives
    // "Device_iOS".
    return KSFormat("%@_%@", device.model.empty() ? std::string("Device") : device.model,
                    device.systemName.empty() ? std::string("iOS") : device.systemName);
}

std::string currentDeviceShortName() {
    return KSString::stringByTrimmingCharactersInSet(
        platform::currentDevice().model, KSCharacterSet::characterSetWithCharactersInString(" ,."));
}

double currentDeviceWindowWidth() {
    return currentDeviceScreenWidth();
}
double currentDeviceScreenWidth() {
    return platform::currentDevice().screenWidth;
}

double currentDeviceScreenLongSideWidth() {
    auto d = platform::currentDevice();
    return std::max(d.screenWidth, d.screenHeight);
}

double currentDeviceScreenShortSideWidth() {
    auto d = platform::currentDevice();
    return std::min(d.screenWidth, d.screenHeight);
}

double currentDeviceScreenScale() {
    return platform::currentDevice().screenScale;
}

std::optional<std::string> currentDeviceVenderUUIDString() {
    std::string id = platform::currentDevice().vendorIdentifier;
    // An empty identifier becomes nullopt, so callers test for a value instead of comparing with
    // "".
    if (id.empty())
        return std::nullopt;
    return KSString::uppercaseString(id);
}

int64_t orientationFromInterfaceOrientation(int64_t orientation) {
    return orientation >= 1 && orientation <= 4 ? orientation : 0;
}

} // namespace KSDevice
