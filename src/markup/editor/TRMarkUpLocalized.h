#pragma once

#include <string>

#include "platform/Bundle.h"

// The markup editor's texts from the main string table.
inline std::string TRMarkUpLocalizedString(const std::string& key) {
    return platform::Bundle::main()->localizedStringForKeyValueTable(key, std::nullopt);
}
