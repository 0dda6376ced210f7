/*
 * Looks an address up by its key, first in a process-wide table of overrides and then in the
 * bundle's information file, and builds the manual's address on that lookup.
 */
#include "settings/TRSettingsLinks.h"

#include <map>

#include "platform/Bundle.h"
#include "platform/Format.h"

namespace {

std::map<std::string, std::string>& settingsLinksOverrides() {
    static auto* overrides = new std::map<std::string, std::string>;
    return *overrides;
}

} // namespace

namespace TRSettingsLinks {

std::string addressForInfoKey(const std::string& key) {
    const auto& overrides = settingsLinksOverrides();
    // An override counts even when it is empty, which hides the bundle's value.
    if (auto it = overrides.find(key); it != overrides.end())
        return it->second;
    platform::Value value = platform::Bundle::main()->infoValueForKey(key);
    // A value of another type than string counts as none.
    return value.isString() ? value.string() : std::string();
}

void setAddressForTesting(const std::string& key, const std::optional<std::string>& address) {
    if (address)
        settingsLinksOverrides()[key] = *address;
    else
        settingsLinksOverrides().erase(key);
}

std::string manualPageURL(int64_t topic) {
    std::string base = addressForInfoKey(kManualPageURLInfoKey);
    if (base.empty() || topic == 0)
        return base;
    // A base such as "page?lang=en" becomes "page?lang=en&topic=3", while "page" becomes
    // "page?topic=3".
    const char* separator = base.find('?') == std::string::npos ? "?" : "&";
    return base + KSFormat("%stopic=%ld", separator, long(topic));
}

} // namespace TRSettingsLinks
