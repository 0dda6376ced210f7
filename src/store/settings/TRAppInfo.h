#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The program's name and version, from the bundle's information file.
class TRAppInfo {
public:
    TRAppInfo() = delete;

    // "CFBundleDisplayName", read on the first call and kept for the process.
    static std::optional<std::string> appName();
    // "CFBundleDisplayName" of the "InfoPlist" string table, else appName().
    static std::optional<std::string> appLocalizedName();
    // "CFBundleShortVersionString".
    static std::optional<std::string> appVersionString();
    // "<version> (Build <build>)"; either alone when the other is missing.
    static std::optional<std::string> appVersionStringWithBuild();
    // The software name written into the EXIF data of photos.
    static std::string appSoftwareNameSaveToExif();
};

// "a.b.c" as a * 10000 + b * 100 + c: missing parts count 0, parts after the
// third are ignored, each part is its leading integer.
int64_t TRAppVersionNumberOfString(std::string_view version);
// The number of appVersionString().
int64_t TRAppVersionNumber();

// Where the links go: the store's host and the program's id there, and the
// host of the maker's server. Read from "links.json" of the main bundle;
// nil (and logged) when that file is missing or unreadable.
struct TRAppLinkHosts {
    std::string storeHost;
    int64_t storeAppID = 0;
    std::string serverHost;
};
std::optional<TRAppLinkHosts> TRAppLinkHostsOfMainBundle();

// The base of every address on the maker's server: "https://" and the
// "ServerHost" of links.json, or that value as it stands when it names its
// own scheme ("http://127.0.0.1:8080"). Read once per bundle folder; empty
// when the bundle has no link hosts. Icon links made by importers and
// writers start with it.
std::string TRServerBaseURL();
// Tests point the server elsewhere; nil goes back to links.json.
void TRSetServerBaseURLForTesting(const std::optional<std::string>& baseURL);

// Addresses as URL texts; nil when the bundle has no link hosts.
// The store's application page, opened by the store application.
std::optional<std::string> TRAppStoreAppURL(int64_t storeID);
// The same page on the web.
std::optional<std::string> TRAppStoreWebURL(int64_t storeID);
std::optional<std::string> TRAppStoreRatingURL(int64_t storeID);
// The online manual; topics 1 to 6 jump to a chapter, others to the start.
std::optional<std::string> TRManualPageURL(int64_t topic);
std::optional<std::string> TRMapSourcePageURL();
// The daily usage count: vendor identifier, launch count and version.
std::optional<std::string> TRUsageStatisticsURL();
std::optional<std::string> TRLatestVersionQueryURL();
