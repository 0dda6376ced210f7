#pragma once

#include <optional>
#include <string>

namespace platform {

// The user's region format, the conventions numbers and dates are shown in,
// as a locale identifier ("en_US", "zh_CN"): a value set by
// setCurrentLocaleIdentifier wins; else LC_ALL, else LANG, without their
// encoding; "en_US_POSIX" when neither names a locale ("C", "POSIX" or
// unset). It is read on every call, so formatters follow a change at once.
std::string currentLocaleIdentifier();
// nullopt restores the environment's.
void setCurrentLocaleIdentifier(std::optional<std::string> identifier);

} // namespace platform
