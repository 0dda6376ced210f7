#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KSError.h"
#include "platform/Value.h"

// Errors of the device-identifier service's answer.
inline constexpr const char* TRErrorDomainGetGDIDOnline = "TRErrorDomainGetGDIDOnline";
enum TRGetGDIDOnlineError : int64_t {
    TRGetGDIDOnlineErrorServerRefused = 0,
    TRGetGDIDOnlineErrorInvalidID = 1,
};

// The maker's device-identifier service: asks once per installation for the
// identifier every item GUID of this device starts with. Its address comes
// from the bundle's information file (empty by default); without one no
// request goes out and the identifier is made here. Any thread.
class TRDeviceIdentifierService {
public:
    // Exactly one of the two set, or neither (an answer that is no object).
    using Completion =
        std::function<void(const std::optional<std::string>& identifier, const KSError& error)>;

    static constexpr const char* kServiceURLInfoKey = "TRDeviceIdentifierServiceURL";
    static constexpr const char* kProductCode = "TERVIO";
    static constexpr double kRequestTimeout = 10;
    // The identifier goes into every item GUID and file name made here.
    static constexpr size_t kMaximumIdentifierLength = 64;

    // The service's address; empty when none is configured.
    static std::string serviceURL();
    // Tests point the service elsewhere; nil goes back to the bundle's.
    static void setServiceURLForTesting(const std::optional<std::string>& url);
    // The request's URL with the vendor identifier and the product code;
    // nil without a service.
    static std::optional<std::string> requestURL();

    // Starts the request from the background queue; the completion runs on
    // the URL-loading queue. Without a service it gets a local identifier,
    // on the background queue, and nothing is sent.
    static void startGetGDIDOnlineOnCompletion(Completion completion);

    // Reads the service's answer (the body and the transport error) and
    // calls the completion once.
    static void handleAnswer(const platform::Bytes* data, const KSError& transportError,
                             const Completion& completion);

    // 32 hexadecimal digits from random bytes: the identifier of an
    // installation without the service.
    static std::string localDeviceIdentifier();
    // Letters, digits and "-", 1 to 64 of them.
    static bool isValidIdentifier(std::string_view identifier);
};
