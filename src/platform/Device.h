#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// What the program knows of the device it runs on. Linux has no phone to
// ask, so these are settings with sensible defaults that tests can change.
struct DeviceDescription {
    std::string model = "Linux";
    std::string systemName = "Linux";
    std::string systemVersion = "16.0";
    double screenScale = 2.0;
    bool isTablet = false;
    double screenWidth = 390;  // points
    double screenHeight = 844; // points
    std::string vendorIdentifier; // upper-case UUID text
};

DeviceDescription currentDevice();
void setCurrentDevice(const DeviceDescription& device);

// Preferred languages, most preferred first, as language tags ("en",
// "zh-Hans"): from LANGUAGE, else LC_ALL, LC_MESSAGES or LANG; "en" when none
// is set. A list set by setPreferredLanguages wins; nullopt restores the
// environment's.
std::vector<std::string> preferredLanguages();
void setPreferredLanguages(std::optional<std::vector<std::string>> languages);

// "zh_CN.UTF-8" -> "zh-Hans", "pt_BR" -> "pt-BR", "C" -> "" (none).
std::string languageTagFromLocaleName(const std::string& name);

} // namespace platform
