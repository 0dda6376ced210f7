#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/KSError.h"
#include "platform/Value.h"

// What the latest-version service says of the newest program.
struct TRLatestVersionInfo {
    // Either may be empty when the answer left it out.
    std::string version;
    std::string brief;
};

// The maker's two services asked by the running program: the daily usage
// report and the latest-version query, and the program's store pages.
// Their addresses come from the bundle's information file, empty by
// default: without one no request goes out and a store page does not open.
// Requests start from the background-priority global queue. Any thread.
class TRMakerServices {
public:
    // Base addresses; the fixed paths below are appended.
    static constexpr const char* kUsageStatisticsURLInfoKey = "TRUsageStatisticsServiceURL";
    static constexpr const char* kLatestVersionURLInfoKey = "TRLatestVersionServiceURL";
    // Whole addresses of the program's page: the store application's, then
    // the web one when that does not open.
    static constexpr const char* kStoreAppPageURLInfoKey = "TRAppStoreAppPageURL";
    static constexpr const char* kStoreWebPageURLInfoKey = "TRAppStoreWebPageURL";

    static constexpr const char* kUsageStatisticsPath = "user/usrst_runtr.php";
    static constexpr const char* kLatestVersionPath = "apps/tervio/latest.php";
    static constexpr const char* kAppShortID = "tr";
    static constexpr double kUsageReportTimeout = 15;
    static constexpr double kLatestVersionTimeout = 10;
    // An answer is a few hundred bytes; a longer one is not read whole.
    static constexpr uint64_t kMaximumAnswerLength = 1 << 20;

    // The address under the key of the information file; empty when none.
    static std::string addressForInfoKey(const std::string& key);
    // Tests point a key elsewhere; nil goes back to the bundle's value.
    static void setAddressForTesting(const std::string& key,
                                     const std::optional<std::string>& address);

    // nil without a service address.
    static std::optional<std::string> usageReportURL(int64_t launchCount);
    static std::optional<std::string> latestVersionURL();

    // Sends the usage report and ignores the answer. Answers whether a
    // request was started.
    static bool sendUsageReport(int64_t launchCount);

    // Asks for the latest version; the completion runs once on the
    // URL-loading queue with the usable answer, or nil. Answers whether a
    // request was started (without one the completion is not called).
    using LatestVersionCompletion = std::function<void(const std::optional<TRLatestVersionInfo>&)>;
    static bool startLatestVersionQuery(LatestVersionCompletion completion);

    // The service's answer: nil without data, after an error, for anything
    // but a JSON object, for a "status" other than "OK" and for a "version"
    // or "brief" that is not a text.
    static std::optional<TRLatestVersionInfo> latestVersionInfoOfAnswer(const platform::Bytes* data,
                                                                        const KSError& error);
};
