/*
 * Holds the process's device description and works out the user's preferred languages. Both the
 * description and the optional language list sit behind one mutex and are handed out as copies, so
 * callers never hold a reference into shared state. Without a set list, the languages are read
 * from the environment anew on each call.
 */
#include "platform/Device.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace platform {

namespace {

std::mutex& deviceMutex() {
    static auto* m = new std::mutex();
    return *m;
}

// Keeps the hex digits of the machine id, pads a short or unreadable one with leading zeros to 32,
// cuts a longer one, and groups the result 8-4-4-4-12.
std::string machineUUID() {
    std::string id;
    std::ifstream in("/etc/machine-id");
    if (in)
        std::getline(in, id);
    std::string hex;
    for (char c : id)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            hex += char(std::toupper(static_cast<unsigned char>(c)));
    if (hex.size() < 32)
        hex = std::string(32 - hex.size(), '0') + hex;
    hex.resize(32);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

DeviceDescription& device() {
    static auto* d = [] {
        auto* desc = new DeviceDescription();
        desc->vendorIdentifier = machineUUID();
        return desc;
    }();
    return *d;
}

std::optional<std::vector<std::string>>& languageOverride() {
    static auto* o = new std::optional<std::vector<std::string>>();
    return *o;
}

} // namespace

DeviceDescription currentDevice() {
    std::lock_guard lock(deviceMutex());
    return device();
}

void setCurrentDevice(const DeviceDescription& d) {
    std::lock_guard lock(deviceMutex());
    device() = d;
}

std::string languageTagFromLocaleName(const std::string& name) {
    // "pt_BR.UTF-8" is cut to "pt_BR" here, then split into "pt" and "BR".
    std::string base = name.substr(0, name.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX")
        return "";
    std::string lang = base.substr(0, base.find('_'));
    std::string region = base.find('_') == std::string::npos ? "" : base.substr(base.find('_') + 1);
    // Chinese is tagged by script instead of region: the four regions below give Hant, and others,
    // or none, give Hans.
    if (lang == "zh") {
        if (region == "TW" || region == "HK" || region == "MO" || region == "Hant")
            return "zh-Hant";
        return "zh-Hans";
    }
    return region.empty() ? lang : lang + "-" + region;
}

std::vector<std::string> preferredLanguages() {
    {
        std::lock_guard lock(deviceMutex());
        if (languageOverride())
            return *languageOverride();
    }
    std::vector<std::string> out;
    auto add = [&](const std::string& tag) {
        if (!tag.empty() && std::find(out.begin(), out.end(), tag) == out.end())
            out.push_back(tag);
    };
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string list = language;
        size_t start = 0;
        // For "zh_CN:en" (8 characters) the pieces start at 0 and 6, and start then becomes 9,
        // which ends the loop. Empty pieces give an empty tag, which add drops.
        while (start <= list.size()) {
            size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            add(languageTagFromLocaleName(list.substr(start, end - start)));
            start = end + 1;
        }
    }
    // Also reached when LANGUAGE is set but names no language, as with "C".
    if (out.empty()) {
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                add(languageTagFromLocaleName(v));
                // The first variable that is not empty decides, even if it gives no tag: LC_ALL=C
                // with LANG=de_DE ends in "en".
                break;
            }
        }
    }
    if (out.empty())
        out.push_back("en");
    return out;
}

void setPreferredLanguages(std::optional<std::vector<std::string>> languages) {
    std::lock_guard lock(deviceMutex());
    languageOverride() = std::move(languages);
}

} // namespace platform
