#include "platform/Locale.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex& localeMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}

std::optional<std::string>& localeOverride() {
    static std::optional<std::string>* value = new std::optional<std::string>();
    return *value;
}

// "zh_CN.UTF-8" -> "zh_CN", "de_DE@euro" -> "de_DE"; "" for the C locale.
std::string identifierFromLocaleName(const char* name) {
    std::string base(name);
    base = base.substr(0, base.find_first_of(".@"));
    if (base == "C" || base == "POSIX")
        return "";
    return base;
}

} // namespace

std::string currentLocaleIdentifier() {
    {
        std::lock_guard lock(localeMutex());
        if (localeOverride())
            return *localeOverride();
    }
    // The first of the two that is set decides, as in the C library.
    for (const char* variable : {"LC_ALL", "LANG"}) {
        const char* name = std::getenv(variable);
        if (!name || !*name)
            continue;
        std::string identifier = identifierFromLocaleName(name);
        return identifier.empty() ? "en_US_POSIX" : identifier;
    }
    return "en_US_POSIX";
}

void setCurrentLocaleIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(localeMutex());
    localeOverride() = std::move(identifier);
}

} // namespace platform
