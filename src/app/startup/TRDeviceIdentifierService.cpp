/*
 * Obtains the identifier of this installation, from a web service when an address is configured
 * and from random bytes otherwise. startGetGDIDOnlineOnCompletion builds the request URL and sends
 * the request from a background queue; the reply goes to handleAnswer, which sorts it into a
 * transport error, unreadable JSON, a grant or a refusal and calls the completion once. A granted
 * identifier must pass isValidIdentifier before it is handed on. The state shared between threads
 * is the test address, behind a mutex, and one URL session.
 */
#include "app/startup/TRDeviceIdentifierService.h"

#include <mutex>

#include "app/startup/TRStartupLocalized.h"
#include "foundation/log/KSFileLog.h"
#include "foundation/net/URLSession.h"
#include "foundation/runtime/KSDevice.h"
#include "foundation/runtime/KSRandom.h"
#include "foundation/text/KSStringURL.h"
#include "platform/Bundle.h"
#include "platform/Dispatch.h"
#include "platform/Format.h"

namespace {

// An unset url means no override. An empty string is still an override: serviceURL() returns it,
// and requestURL() then yields nil, which gives the local path even if the bundle names a service.
struct GDIDServiceOverride {
    std::mutex mutex;
    std::optional<std::string> url;
};

GDIDServiceOverride& gdidServiceOverride() {
    // Allocated once and never freed, so a background thread still running at process exit cannot
    // meet a destroyed mutex. The session below is kept the same way.
    static auto* slot = new GDIDServiceOverride();
    return *slot;
}

// One session for the process, on the platform's shared configuration.
const std::shared_ptr<net::URLSession>& gdidSession() {
    static auto* session =
        new std::shared_ptr<net::URLSession>(net::URLSession::sessionWithConfigurationDelegateQueue(
            net::URLSessionConfiguration::defaultSessionConfiguration(), nullptr));
    return *session;
}

void gdidExpectationFailed(const char* condition) {
    ks_detail::expectationFailed(condition, __PRETTY_FUNCTION__, __FILE__, __LINE__);
}

// The platform's JSON reader reports unreadable data with this error.
KSError gdidJSONError(const std::string& reason) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "NSCocoaErrorDomain", 3840,
        "The data couldn't be read because it isn't in the correct format.", reason);
}

KSError gdidServiceError(int64_t code, const std::string& message) {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainGetGDIDOnline, code, message, std::nullopt);
}

void gdidHandleGranted(const platform::Value& answer,
                       const TRDeviceIdentifierService::Completion& completion) {
    const platform::Value& gdid = answer["GDID"];
    // Stays empty when the answer holds no string under "GDID"; the length check then rejects it,
    // so a missing identifier ends as the invalid-ID error.
    std::string identifier;
    if (gdid.isString())
        identifier = gdid.string();
    else
        gdidExpectationFailed("FALSE");
    if (TRDeviceIdentifierService::isValidIdentifier(identifier)) {
        completion(identifier, KSError());
        return;
    }
    KSLogError("Invalid assigned sync ID.");
    completion(std::nullopt,
               gdidServiceError(TRGetGDIDOnlineErrorInvalidID,
                                TRStartupLocalizedString("GDID_Error_ServerError_MSG")));
}

void gdidHandleRefused(const platform::Value& answer,
                       const TRDeviceIdentifierService::Completion& completion) {
    // The general text is the base; a code is added only if the answer has one. An error_code of
    // 7, as number or as string, gives the text followed by "(Error Code: 7)".
    std::string message = TRStartupLocalizedString("GDID_Error_ServerError_MSG");
    const platform::Value& code = answer["error_code"];
    std::string codeText;
    if (code.isNumber())
        codeText = code.stringValue();
    else if (code.isString())
        codeText = code.string();
    else
        gdidExpectationFailed("FALSE");
    if (!codeText.empty())
        message = KSFormat("%@ (Error Code: %@)", message, codeText);
    KSLogError("Failed assign sync id. %@", message);
    completion(std::nullopt, gdidServiceError(TRGetGDIDOnlineErrorServerRefused, message));
}

} // namespace

std::string TRDeviceIdentifierService::serviceURL() {
    {
        // The inner block ends the lock before the bundle is read.
        auto& slot = gdidServiceOverride();
        std::lock_guard lock(slot.mutex);
        if (slot.url)
            return *slot.url;
    }
    platform::Value value = platform::Bundle::main()->infoValueForKey(kServiceURLInfoKey);
    return value.isString() ? value.string() : std::string();
}

void TRDeviceIdentifierService::setServiceURLForTesting(const std::optional<std::string>& url) {
    auto& slot = gdidServiceOverride();
    std::lock_guard lock(slot.mutex);
    slot.url = url;
}

std::optional<std::string> TRDeviceIdentifierService::requestURL() {
    std::string base = serviceURL();
    if (base.empty())
        return std::nullopt;
    std::optional<std::string> currentUUIDString = KSDevice::currentDeviceVenderUUIDString();
    // The service is asked all the same; it decides what an empty one means.
    KSExpect(currentUUIDString);
    // Keeps a query the address already has: "get" becomes "get?v=...&a=...", while "get?x=1"
    // becomes "get?x=1&v=...&a=...". The device's value is percent-encoded; the product code is a
    // constant that needs no encoding.
    base += base.find('?') == std::string::npos ? "?" : "&";
    return base + "v=" +
           KSString::urlQueryValueStringByAddingPercentEncoding(currentUUIDString.value_or("")) +
           "&a=" + kProductCode;
}

void TRDeviceIdentifierService::startGetGDIDOnlineOnCompletion(Completion completion) {
    auto queue = platform::DispatchQueue::global(platform::QueuePriority::Background);
    // Built on the caller's thread, before anything is queued, so a later change of the test
    // address does not affect this request.
    std::optional<std::string> url = requestURL();
    if (!url) {
        queue->async([completion] {
            if (completion)
                completion(localDeviceIdentifier(), KSError());
        });
        return;
    }
    queue->async([completion, url] {
        // The local cache is bypassed so that a stored earlier answer cannot stand in for a new
        // one.
        net::URLRequest request(*url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                kRequestTimeout);
        auto task = gdidSession()->dataTaskWithRequestCompletionHandler(
            request,
            [completion](std::shared_ptr<const platform::Bytes> data, net::URLResponseRef,
                         const KSError& error) { handleAnswer(data.get(), error, completion); });
        // A data task is created suspended and sends nothing until it is resumed.
        if (task)
            task->resume();
    });
}

void TRDeviceIdentifierService::handleAnswer(const platform::Bytes* data,
                                             const KSError& transportError,
                                             const Completion& completion) {
    if (!completion)
        return;
    // A reply with neither error nor data also ends here; the completion then gets no identifier
    // and an empty error, so callers must not take an empty error for success.
    if (transportError || !data) {
        completion(std::nullopt, transportError);
        return;
    }
    std::string reason;
    auto answer = platform::Value::fromJSON(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), &reason);
    if (!answer) {
        completion(std::nullopt, gdidJSONError(reason));
        return;
    }
    // Readable JSON of another kind, such as an array, gives neither identifier nor error.
    if (!answer->isDictionary()) {
        completion(std::nullopt, KSError());
        return;
    }
    // Only a number that is true counts as granted. A string such as "1" goes to the refusal
    // branch.
    const platform::Value& succeed = (*answer)["succeed"];
    if (succeed.isNumber() && succeed.boolValue())
        gdidHandleGranted(*answer, completion);
    else
        gdidHandleRefused(*answer, completion);
}

std::string TRDeviceIdentifierService::localDeviceIdentifier() {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string identifier;
    // Two 64-bit numbers give 16 digits each, 32 in all. Digits are taken from the lowest four
    // bits upward, so 0x1A would come out as "A1" and fourteen zeros; the order does not matter
    // for random bits.
    for (int half = 0; half < 2; ++half) {
        uint64_t bits = KSRandomUInt64();
        for (int i = 0; i < 16; ++i, bits >>= 4)
            identifier += kDigits[bits & 0xF];
    }
    return identifier;
}

bool TRDeviceIdentifierService::isValidIdentifier(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaximumIdentifierLength)
        return false;
    // Compares bytes with ASCII ranges, independent of the locale, so "AB-12" passes while a
    // space, a slash, a dot or any byte of a non-ASCII letter fails. That matters because the
    // identifier becomes part of file names.
    for (char c : identifier) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '-')
            return false;
    }
    return true;
}
