/*
 * Builds the library's exceptions: the constructor stores name, reason and a joined text for
 * what(), and the two factories format the reason.
 */
#include "foundation/runtime/KSException.h"

#include "platform/Format.h"

// The joined text reads the members, since the parameters are already moved from; name_ and
// reason_ must therefore stay declared before what_.
KSException::KSException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

KSException KSException::KSExceptionForArrayOutOfBoundsAtIndexOfCountExtraMessage(
    int64_t index, uint64_t count, const std::optional<std::string>& extraMessage) {
    return KSException(KSOutOfBoundsAccessException,
                       KSFormat("Access array at index (%ld) out of bounds %lu. %@", index, count,
                                extraMessage.value_or("")));
}

KSException KSException::KSExceptionForNilParameterOfNameExtraMessage(
    const std::string& parameterName, const std::optional<std::string>& extraMessage) {
    return KSException(KSInvalidNilParameterException,
                       KSFormat("%@ could not be nil. %@", parameterName, extraMessage.value_or("")));
}
