/*
 * Builds the text a person sees for a failure: one function joins an error's description and
 * reason, the other puts that joined text into a new share error as its reason, so that the cause
 * travels along.
 */
#include "webshare/actions/TRWebShareFailureTexts.h"

#include <optional>

#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

// The error code of the share's upload failures (the JSON API's error 3).
constexpr int64_t kFailureTextsUploadErrorCode = 3;

} // namespace

std::string TRWebShareMessageOfError(const KSError& error) {
    std::string description = error.localizedDescription();
    std::string reason = error.localizedFailureReason().value_or("");
    // An empty reason, or one the description already contains, adds nothing: "Disk full: no
    // space" with the reason "no space" stays as it is.
    if (reason.empty() || description.find(reason) != std::string::npos)
        return description;
    if (description.empty())
        return reason;
    return KSFormat("%@ (%@)", description, reason);
}

KSError TRWebShareErrorWithMessageKeyCause(const char* messageKey, const KSError& cause) {
    std::string reason = cause ? TRWebShareMessageOfError(cause) : std::string();
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        "TRWebShareError", kFailureTextsUploadErrorCode,
        platform::Bundle::main()->localizedStringForKeyValueTable(messageKey, std::nullopt),
        reason.empty() ? std::nullopt : std::optional<std::string>(reason));
}
