/*
 * Answers the app's name and version from its bundle, reads hosts and the store id from
 * links.json, and builds the store and server addresses from them. The version text is packed into
 * one number, which goes along in the server queries. Builders of full addresses read links.json
 * on each call and answer nil without it. TRServerBaseURL instead caches its result per bundle
 * path behind a mutex, answers an empty text without the file, and alone obeys the testing
 * override.
 */
#include "store/settings/TRAppInfo.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "foundation/log/KSFileLog.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringCore.h"
#include "foundation/text/KSStringURL.h"
#include "platform/Bundle.h"
#include "platform/Format.h"
#include "platform/UserDefaults.h"

namespace {

// A value of another kind, such as a number, counts as missing and is not converted.
std::optional<std::string> infoText(const std::string& key) {
    platform::Value v = platform::Bundle::main()->infoValueForKey(key);
    if (!v.isString())
        return std::nullopt;
    return v.string();
}

// Saturates instead of overflowing on absurd version texts.
int64_t saturatingMultiplyAdd(int64_t a, int64_t factor, int64_t b) {
    int64_t product, sum;
    // The factor is positive here, so the sign of a tells on which side the product left the
    // range.
    if (__builtin_mul_overflow(a, factor, &product))
        return a < 0 ? INT64_MIN : INT64_MAX;
    // A sum can only overflow in the direction of b, so its sign picks the limit.
    if (__builtin_add_overflow(product, b, &sum))
        return b < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}

std::optional<platform::Value> readJSONFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return platform::Value::fromJSON(text.str());
}

// The format must take the language first as %@ and the version second as %ld, since the arguments
// are passed in that order.
std::optional<std::string> serverURL(const char* pathAndQueryFormat, std::string_view language,
                                     int64_t version) {
    auto hosts = TRAppLinkHostsOfMainBundle();
    if (!hosts)
        return std::nullopt;
    return "https://" + hosts->serverHost + KSFormat(pathAndQueryFormat, language, version);
}

std::optional<std::string> storePageURL(const char* scheme, int64_t storeID) {
    auto hosts = TRAppLinkHostsOfMainBundle();
    if (!hosts)
        return std::nullopt;
    // The country part of the path comes from the string table, so it follows the app's
    // localization. With "us" and id 123 the path is /us/app/id123.
    std::string country = platform::Bundle::main()->localizedStringForKeyValueTable(
        "iTunes_Link_Address_Language", std::nullopt);
    return std::string(scheme) + "://" + hosts->storeHost +
           KSFormat("/%@/app/id%ld", country, storeID);
}

} // namespace

std::optional<std::string> TRAppInfo::appName() {
    // Read once and then kept for the life of the process. The object is never deleted, so it
    // stays usable while other statics are destroyed at exit.
    static const auto* name = new std::optional<std::string>(infoText("CFBundleDisplayName"));
    return *name;
}

std::optional<std::string> TRAppInfo::appLocalizedName() {
    auto name = appName();
    std::string localized = platform::Bundle::main()->localizedStringForKeyValueTable(
        "CFBundleDisplayName", name, "InfoPlist");
    // Without a name anywhere the table answers the key itself.
    if (!name && localized == "CFBundleDisplayName")
        return std::nullopt;
    return localized;
}

std::optional<std::string> TRAppInfo::appVersionString() {
    return infoText("CFBundleShortVersionString");
}

std::optional<std::string> TRAppInfo::appVersionStringWithBuild() {
    // With both texts the result looks like "2.1 (Build 305)". With one of them it is that text
    // alone, and with none it is nil.
    auto version = appVersionString();
    auto build = infoText("CFBundleVersion");
    if (version && build)
        return KSFormat("%@ (Build %@)", *version, *build);
    return version ? version : build;
}

std::string TRAppInfo::appSoftwareNameSaveToExif() {
    return "Tervio";
}

// Packs the first three parts in base 100: "2.13.4" goes 2, 213, 21304, and "3.1" gives 30100
// because a missing part counts as 0. A fourth part is ignored. Numbers compare in version order
// only while the second and third parts stay below 100.
int64_t TRAppVersionNumberOfString(std::string_view version) {
    std::vector<std::string> parts = KSString::componentsSeparatedByString(version, ".");
    int64_t number = 0;
    for (size_t i = 0; i < 3; ++i) {
        int64_t part = i < parts.size() ? KSString::integerValue(parts[i]) : 0;
        number = saturatingMultiplyAdd(number, 100, part);
    }
    return number;
}

int64_t TRAppVersionNumber() {
    return TRAppVersionNumberOfString(TRAppInfo::appVersionString().value_or(""));
}

std::optional<TRAppLinkHosts> TRAppLinkHostsOfMainBundle() {
    auto path = platform::Bundle::main()->pathForResourceOfType("links", "json");
    std::optional<platform::Value> links = path ? readJSONFile(*path) : std::nullopt;
    // A missing file, text that does not parse and a top level that is no dictionary all end here.
    // The log names the file's path, or the bundle's when the file was not found.
    if (!links || !links->isDictionary()) {
        KSLogError("The bundle has no readable links.json: %@",
                   path.value_or(platform::Bundle::main()->bundlePath()));
        return std::nullopt;
    }
    const platform::Value& d = *links;
    return TRAppLinkHosts{d["StoreHost"].stringValue(), d["StoreAppID"].int64Value(),
                          d["ServerHost"].stringValue()};
}

namespace {

// The mutex guards the other three fields. testing overrides everything, and bundlePath records
// which bundle base was read from.
struct AppInfoServerBase {
    std::mutex mutex;
    std::optional<std::string> testing;
    std::string bundlePath;
    std::optional<std::string> base;
};

AppInfoServerBase& appInfoServerBase() {
    // Created on first use and never deleted, so the mutex outlives callers that run during exit.
    static auto* state = new AppInfoServerBase;
    return *state;
}

// A host that names its own scheme is kept as it is and a bare one gets https. An empty one stays
// empty, so the result is never a scheme alone.
std::string serverBaseOfHost(const std::string& host) {
    if (host.empty())
        return std::string();
    return host.find("://") != std::string::npos ? host : "https://" + host;
}

} // namespace

std::string TRServerBaseURL() {
    AppInfoServerBase& state = appInfoServerBase();
    std::lock_guard lock(state.mutex);
    if (state.testing)
        return *state.testing;
    const std::string& bundlePath = platform::Bundle::main()->bundlePath();
    // Reads the file again only when the main bundle's path has changed. A failed read is cached
    // too, as an empty text, so it is not repeated for the same path.
    if (!state.base || state.bundlePath != bundlePath) {
        auto hosts = TRAppLinkHostsOfMainBundle();
        state.base = hosts ? serverBaseOfHost(hosts->serverHost) : std::string();
        state.bundlePath = bundlePath;
    }
    // The return value is copied while the lock is still held, so a later change of the cache does
    // not affect it.
    return *state.base;
}

void TRSetServerBaseURLForTesting(const std::optional<std::string>& baseURL) {
    AppInfoServerBase& state = appInfoServerBase();
    std::lock_guard lock(state.mutex);
    // Nil lifts the override. The cached base was left alone meanwhile and is used again.
    state.testing = baseURL;
}

std::optional<std::string> TRAppStoreAppURL(int64_t storeID) {
    // The itms-apps scheme opens the page in the App Store app, where the https form below is a
    // web address.
    return storePageURL("itms-apps", storeID);
}

std::optional<std::string> TRAppStoreWebURL(int64_t storeID) {
    auto url = storePageURL("https", storeID);
    return url ? std::optional(*url + "?mt=8") : std::nullopt;
}

std::optional<std::string> TRAppStoreRatingURL(int64_t storeID) {
    return TRAppStoreAppURL(storeID);
}

std::optional<std::string> TRManualPageURL(int64_t topic) {
    static const char* const chapters[] = {"webshare", "createmap",      "malformed",
                                           "dlmap",    "googplacepikey", "custommap"};
    auto url = serverURL("/apps/tervio/manual.php?lc=%@&app=tr&ver=%ld",
                         KSLocale::preferredLanguage(), TRAppVersionNumber());
    // Topics count from 1 and the table from 0, so topic 4 adds "dlmap". Any other number leaves
    // the address without a chapter. The upper bound must grow together with the table.
    if (url && topic >= 1 && topic <= 6)
        *url += KSFormat("&c=%s", chapters[topic - 1]);
    return url;
}

std::optional<std::string> TRMapSourcePageURL() {
    return serverURL("/apps/tervio/mapsource.php?lang=%@&ver=%ld", KSLocale::preferredLanguage(),
                     TRAppVersionNumber());
}

std::optional<std::string> TRLatestVersionQueryURL() {
    return serverURL("/apps/tervio/latest.php?lc=%@&cver=%ld", KSLocale::preferredLanguage(),
                     TRAppVersionNumber());
}

std::optional<std::string> TRUsageStatisticsURL() {
    auto hosts = TRAppLinkHostsOfMainBundle();
    if (!hosts)
        return std::nullopt;
    // Encoded because it becomes a query value. A device without a vendor id sends an empty one,
    // so the request can still be built.
    std::string vendor = KSString::urlQueryValueStringByAddingPercentEncoding(
        KSDevice::currentDeviceVenderUUIDString().value_or(""));
    // The launch count, kept by the settings store under this key.
    int64_t launches = platform::UserDefaults::standard().integerForKey("PK_APP_RUNCOUNT");
    return "https://" + hosts->serverHost +
           KSFormat("/user/usrst_runtr.php?vid=%@&rt=%ld&ver=%ld&app=%@", vendor, launches,
                    TRAppVersionNumber(),
                    KSString::urlQueryValueStringByAddingPercentEncoding("tr"));
}
