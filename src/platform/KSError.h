#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/Value.h"

// User-info keys of errors.
inline constexpr const char* KSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* KSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* KSLocalizedRecoverySuggestionErrorKey =
    "NSLocalizedRecoverySuggestion";
inline constexpr const char* KSUnderlyingErrorKey = "NSUnderlyingError";
// The single plain message of a simple-message error, and its default domain.
inline constexpr const char* KSErrorSimpleMessageKey = "com.halvek.err.sm";
inline constexpr const char* KSErrorDefaultDomain = "com.halvek.err.dd";

// The one error object of the system: a domain, a code and a user-info
// dictionary. Operations that can fail answer false (or an empty value) and,
// when the caller passed a KSError*, store the error there. A
// default-constructed KSError is "no error" (false in a Boolean test).
class KSError {
public:
    KSError() = default;
    KSError(std::string domain, int64_t code,
            std::optional<platform::Dictionary> userInfo = std::nullopt);

    explicit operator bool() const { return set_; }

    const std::string& domain() const { return domain_; }
    int64_t code() const { return code_; }
    // Absent when the error was made without user info; present (perhaps
    // empty) otherwise.
    const std::optional<platform::Dictionary>& userInfo() const { return userInfo_; }
    void setUserInfoValue(const std::string& key, platform::Value value);

    // The description under KSLocalizedDescriptionKey, or a generic text
    // naming the domain and code.
    std::string localizedDescription() const;
    std::optional<std::string> localizedFailureReason() const;
    std::optional<std::string> localizedRecoverySuggestion() const;
    std::string description() const;

    // Constructors of the common library. A nil domain becomes "".
    static KSError errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        std::optional<std::string> domain, int64_t code, std::optional<std::string> description,
        std::optional<std::string> reason);
    static KSError errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
        std::optional<std::string> domain, int64_t code, std::optional<std::string> reason,
        std::optional<std::string> suggestion);
    // A nil domain becomes "com.halvek.err.dd"; a nil message leaves the
    // error without user info.
    static KSError errorWithDomainCodeSimpleMessage(std::optional<std::string> domain,
                                                    int64_t code,
                                                    std::optional<std::string> message);
    std::optional<std::string> simpleMessage() const;

    bool operator==(const KSError& o) const = default;

private:
    std::optional<std::string> userInfoString(const char* key) const;

    bool set_ = false;
    std::string domain_;
    int64_t code_ = 0;
    std::optional<platform::Dictionary> userInfo_;
};

// Stores an error through an out-parameter that may be null.
inline void KSSetError(KSError* out, KSError error) {
    if (out)
        *out = std::move(error);
}
