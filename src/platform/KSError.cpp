/*
 * Builds errors from a domain, a code and optional user info, and turns them into text. The
 * factories differ in which user-info keys they fill and in how they treat missing parts. The text
 * getters look their key up through userInfoString, and description() combines the pieces through
 * KSFormat.
 */
#include "platform/KSError.h"

#include "platform/Format.h"

// Any error made here tests true, even with code 0 and an empty domain.
KSError::KSError(std::string domain, int64_t code, std::optional<platform::Dictionary> userInfo)
    : set_(true), domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

void KSError::setUserInfoValue(const std::string& key, platform::Value value) {
    if (!userInfo_)
        userInfo_.emplace();
    (*userInfo_)[key] = std::move(value);
}

std::optional<std::string> KSError::userInfoString(const char* key) const {
    if (!userInfo_)
        return std::nullopt;
    auto it = userInfo_->find(key);
    // A value of another type counts as missing, so callers get a string or nothing.
    if (it == userInfo_->end() || !it->second.isString())
        return std::nullopt;
    return it->second.string();
}

std::string KSError::localizedDescription() const {
    if (auto d = userInfoString(KSLocalizedDescriptionKey))
        return *d;
    // For domain "disk" and code 5 the text ends in "(disk error 5.)". The formatter takes the
    // width of code_ from its type, so %ld is enough for 64 bits.
    return KSFormat("The operation couldn't be completed. (%@ error %ld.)", domain_, code_);
}

std::optional<std::string> KSError::localizedFailureReason() const {
    return userInfoString(KSLocalizedFailureReasonErrorKey);
}

std::optional<std::string> KSError::localizedRecoverySuggestion() const {
    return userInfoString(KSLocalizedRecoverySuggestionErrorKey);
}

std::string KSError::description() const {
    if (!set_)
        return "(null)";
    std::string text =
        KSFormat("Error Domain=%@ Code=%ld \"%@\"", domain_, code_, localizedDescription());
    // Missing and empty user info look the same in this text.
    if (userInfo_ && !userInfo_->empty())
        text += " UserInfo=" + platform::Value(*userInfo_).description();
    return text;
}

KSError KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
    std::optional<std::string> domain, int64_t code, std::optional<std::string> description,
    std::optional<std::string> reason) {
    // The dictionary is passed on even when both texts are missing, so userInfo() is then present
    // but empty.
    platform::Dictionary info;
    if (description)
        info[KSLocalizedDescriptionKey] = *description;
    if (reason)
        info[KSLocalizedFailureReasonErrorKey] = *reason;
    return KSError(domain.value_or(""), code, std::move(info));
}

KSError KSError::errorWithDomainCodeLocalizedFailureReasonLocalizedRecoverySuggestion(
    std::optional<std::string> domain, int64_t code, std::optional<std::string> reason,
    std::optional<std::string> suggestion) {
    platform::Dictionary info;
    if (reason)
        info[KSLocalizedFailureReasonErrorKey] = *reason;
    if (suggestion)
        info[KSLocalizedRecoverySuggestionErrorKey] = *suggestion;
    return KSError(domain.value_or(""), code, std::move(info));
}

KSError KSError::errorWithDomainCodeSimpleMessage(std::optional<std::string> domain,
                                                  int64_t code,
                                                  std::optional<std::string> message) {
    std::optional<platform::Dictionary> info;
    // The message has its own key, which localizedDescription() does not look at; that still gives
    // the generic text. Read the message with simpleMessage().
    if (message)
        info = platform::Dictionary{{KSErrorSimpleMessageKey, *message}};
    return KSError(domain.value_or(KSErrorDefaultDomain), code, std::move(info));
}

std::optional<std::string> KSError::simpleMessage() const {
    return userInfoString(KSErrorSimpleMessageKey);
}
