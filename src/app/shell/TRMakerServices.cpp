/*
 * Builds the request addresses of the two services, sends the requests and turns the version
 * service's answer into a usable result. An address is looked up first among the overrides and
 * then in the bundle; an empty one stops the call before anything is queued. Both requests share
 * one session and one start function. The usage report drops its answer, while the version query
 * passes its own through latestVersionInfoOfAnswer() before calling the completion.
 */
#include "app/shell/TRMakerServices.h"

#include <map>
#include <memory>
#include <mutex>

#include "foundation/net/URLSession.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/text/KSLocale.h"
#include "foundation/text/KSStringURL.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"
#include "store/settings/TRAppInfo.h"

namespace {

// Addresses set in place of the bundle's, by key. The mutex must be held for every access to the
// map, as lookups may come from any thread.
struct ShellServiceOverrides {
    std::mutex mutex;
    std::map<std::string, std::string> addresses;
};

// Created on first use and never deleted, so a thread still running at process exit cannot meet a
// destroyed map or mutex.
ShellServiceOverrides& shellServiceOverrides() {
    static auto* overrides = new ShellServiceOverrides();
    return *overrides;
}

// One session for both services. It keeps no cookies, cache or
// credentials, as the platform's ephemeral configuration.
const std::shared_ptr<net::URLSession>& shellServiceSession() {
    static auto* session = [] {
        net::URLSessionConfiguration configuration =
            net::URLSessionConfiguration::defaultSessionConfiguration();
        // Has to be set before the session is made from this configuration. The limit, 1 << 20, is
        // 1,048,576 bytes.
        configuration.maximumBodyLength = TRMakerServices::kMaximumAnswerLength;
        return new std::shared_ptr<net::URLSession>(
            net::URLSession::sessionWithConfigurationDelegateQueue(configuration, nullptr));
    }();
    return *session;
}

// Joins base, path and query with exactly one slash after the base: "base" and "base/" with path
// "p.php" and query "a=1" both give "base/p.php?a=1". The query is appended as it is, so its
// values must already be percent-encoded.
std::optional<std::string> shellServiceURL(const char* infoKey, const char* path,
                                           const std::string& query) {
    std::string base = TRMakerServices::addressForInfoKey(infoKey);
    // Must precede the look at the last character, since back() on an empty string is undefined.
    if (base.empty())
        return std::nullopt;
    if (base.back() != '/')
        base += '/';
    return base + path + "?" + query;
}

void shellStartRequest(const std::string& url, double timeout,
                       net::URLDataTaskCompletionHandler handler) {
    // Everything is captured by value because the caller has usually returned by the time the
    // block runs. The first request also creates the shared session there, off the caller's
    // thread.
    platform::DispatchQueue::global(platform::QueuePriority::Background)
        ->async([url, timeout, handler = std::move(handler)] {
            net::URLRequest request(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                    timeout);
            auto task =
                shellServiceSession()->dataTaskWithRequestCompletionHandler(request, handler);
            if (task)
                task->resume();
        });
}

// A missing key reads as empty; a value that is no text (null included)
// spoils the answer.
bool shellTextOfAnswer(const platform::Value& answer, const char* key, std::string* text) {
    // Three outcomes: a missing key clears the text and succeeds, a string is copied, and another
    // type fails with the text left as it was.
    if (!answer.contains(key)) {
        text->clear();
        return true;
    }
    const platform::Value& value = answer[key];
    if (!value.isString())
        return false;
    *text = value.string();
    return true;
}

} // namespace

// An override wins even when it is empty, which lets a test act as if no address were configured.
// The lock covers only the map lookup and is released before the bundle is read.
std::string TRMakerServices::addressForInfoKey(const std::string& key) {
    {
        auto& overrides = shellServiceOverrides();
        std::lock_guard lock(overrides.mutex);
        auto it = overrides.addresses.find(key);
        if (it != overrides.addresses.end())
            return it->second;
    }
    platform::Value value = platform::Bundle::main()->infoValueForKey(key);
    return value.isString() ? value.string() : std::string();
}

// Passing no address removes the override; passing an empty one keeps it and so hides the bundle's
// value.
void TRMakerServices::setAddressForTesting(const std::string& key,
                                           const std::optional<std::string>& address) {
    auto& overrides = shellServiceOverrides();
    std::lock_guard lock(overrides.mutex);
    if (address)
        overrides.addresses[key] = *address;
    else
        overrides.addresses.erase(key);
}

std::optional<std::string> TRMakerServices::usageReportURL(int64_t launchCount) {
    // Encoded so that a "&" or "=" inside a value cannot split the query. A device without an
    // identifier sends an empty vid.
    std::string vendor = KSString::urlQueryValueStringByAddingPercentEncoding(
        KSDevice::currentDeviceVenderUUIDString().value_or(""));
    // With vendor "A1", launch count 3 and version number 120 the query reads
    // "vid=A1&rt=3&ver=120&app=tr".
    return shellServiceURL(
        kUsageStatisticsURLInfoKey, kUsageStatisticsPath,
        KSFormat("vid=%@&rt=%ld&ver=%ld&app=%@", vendor, launchCount, TRAppVersionNumber(),
                 KSString::urlQueryValueStringByAddingPercentEncoding(kAppShortID)));
}

std::optional<std::string> TRMakerServices::latestVersionURL() {
    return shellServiceURL(kLatestVersionURLInfoKey, kLatestVersionPath,
                           KSFormat("lc=%@&cver=%ld",
                                    KSString::urlQueryValueStringByAddingPercentEncoding(
                                        KSLocale::preferredLanguage()),
                                    TRAppVersionNumber()));
}

bool TRMakerServices::sendUsageReport(int64_t launchCount) {
    std::optional<std::string> url = usageReportURL(launchCount);
    if (!url)
        return false;
    shellStartRequest(
        *url, kUsageReportTimeout,
        [](std::shared_ptr<const platform::Bytes>, net::URLResponseRef, const KSError&) {});
    // True means that the request was queued, not that it arrived; a later failure goes
    // unreported.
    return true;
}

bool TRMakerServices::startLatestVersionQuery(LatestVersionCompletion completion) {
    std::optional<std::string> url = latestVersionURL();
    if (!url)
        return false;
    shellStartRequest(
        *url, kLatestVersionTimeout,
        [completion = std::move(completion)](std::shared_ptr<const platform::Bytes> data,
                                             net::URLResponseRef, const KSError& error) {
            // Transport errors and unusable answers both end up as nil here, so the completion
            // cannot tell them apart. It may be an empty function, and calling one would throw,
            // hence the check.
            std::optional<TRLatestVersionInfo> info = latestVersionInfoOfAnswer(data.get(), error);
            if (completion)
                completion(info);
        });
    return true;
}

std::optional<TRLatestVersionInfo>
TRMakerServices::latestVersionInfoOfAnswer(const platform::Bytes* data, const KSError& error) {
    // The null and empty checks come before the data pointer and size are used for the text view
    // below.
    if (error || !data || data->empty())
        return std::nullopt;
    auto answer = platform::Value::fromJSON(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!answer || !answer->isDictionary())
        return std::nullopt;
    const platform::Value& status = (*answer)["status"];
    // The comparison is exact: "ok" in lower case is rejected.
    if (!status.isString() || status.string() != "OK")
        return std::nullopt;
    // With status "OK", a version "5.2" and no brief give "5.2" and an empty brief. The same
    // answer with a null brief gives nil, and so does one without a version.
    TRLatestVersionInfo info;
    if (!shellTextOfAnswer(*answer, "version", &info.version) ||
        !shellTextOfAnswer(*answer, "brief", &info.brief))
        return std::nullopt;
    // Without a version the answer cannot tell that the program is up to date.
    if (info.version.empty())
        return std::nullopt;
    return info;
}
