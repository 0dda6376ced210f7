#pragma once

#include <string>

#include "platform/Bundle.h"

// A text of the program's string table; the key itself when it lacks one.
inline std::string TRStartupLocalizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}
