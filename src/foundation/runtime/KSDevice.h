#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Device.h"

// Answers about the device the program runs on, read from the platform's
// device description (which tests may change, so nothing is cached here).
namespace KSDevice {

// The system version as a float; below 1: major + minor x 0.1.
float currentDeviceVersion();
// Components of the system version split at "."; 0 when missing.
int32_t currentDevice1stVersion();
int32_t currentDevice2ndVersion();
int32_t currentDevice3rdVersion();
// The model in upper case contains "IPHONE".
bool currentDeviceCanMakePhoneCall();
bool currentDeviceIsIPad();
bool currentDeviceIsMac();
// A phone whose screen is 1136 pixels tall.
bool currentDeviceIs4InchScreen();
bool currentDeviceUIIsForIPhoneOrIPodTouch();
// "<model>_<system name>" ("Device" and "iOS" when missing).
std::string identifierForPlatform(const platform::DeviceDescription& device);
// The model with blanks, commas and full stops trimmed from both ends.
std::string currentDeviceShortName();
// There are no windows here: the main screen's width.
double currentDeviceWindowWidth();
double currentDeviceScreenWidth();
double currentDeviceScreenLongSideWidth();
double currentDeviceScreenShortSideWidth();
double currentDeviceScreenScale();
// The vendor identifier as upper-case UUID text; nil when there is none.
std::optional<std::string> currentDeviceVenderUUIDString();
// 1-4 kept, anything else 0 (unknown).
int64_t orientationFromInterfaceOrientation(int64_t orientation);

} // namespace KSDevice
