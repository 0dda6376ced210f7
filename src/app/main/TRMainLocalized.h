#pragma once

#include <string>

#include "platform/Bundle.h"

// A text of the main bundle's strings table, the key itself when it has none.
inline std::string TRMainLocalizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, "", "");
}
