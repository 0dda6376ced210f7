#pragma once

#include <cstdint>

#include "platform/KSError.h"

// Operations of the item store that this build does not provide yet answer
// their documented failure value with this error, so callers can tell a
// missing feature from a failed one.
inline constexpr const char* TRErrorDomainNotAvailable = "TRErrorDomainNotAvailable";
inline constexpr int64_t TRErrorCodeNotAvailable = 1;

inline KSError TRNotAvailableError() {
    return KSError::errorWithDomainCodeLocalizedDescriptionLocalizedFailureReason(
        TRErrorDomainNotAvailable, TRErrorCodeNotAvailable, "not available", std::nullopt);
}

// Stores the "not available" error through an out-parameter that may be
// null; answers false, the failure value of the Boolean operations.
inline bool TRSetNotAvailableError(KSError* error) {
    KSSetError(error, TRNotAvailableError());
    return false;
}
