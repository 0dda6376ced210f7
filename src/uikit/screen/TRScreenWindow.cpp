/*
 * Finds the window to measure and draw over, and falls back to the device's width when no window
 * exists.
 */
#include "uikit/screen/TRScreenWindow.h"

#include "foundation/runtime/KSDevice.h"

std::shared_ptr<platform::Window> TRScreenWindow() {
    if (auto key = platform::Window::keyWindow())
        return key;
    auto all = platform::Window::windows();
    return all.empty() ? nullptr : all.back();
}

double TRScreenWindowWidth() {
    if (auto window = TRScreenWindow())
        return window->bounds().width;
    return KSDevice::currentDeviceWindowWidth();
}

bool TRScreenIsPhoneInPortrait() {
    if (!KSDevice::currentDeviceUIIsForIPhoneOrIPodTouch())
        return false;
    auto window = TRScreenWindow();
    // Without a window a phone counts as portrait.
    return !window || !window->isLandscape();
}
