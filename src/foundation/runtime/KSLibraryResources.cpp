#include "foundation/runtime/KSLibraryResources.h"

#include "platform/Bundle.h"

std::string KSLibraryLocalizedString(const std::string& key) {
    auto bundle = platform::Bundle::main()->bundleNamed("libKSResources", "bundle");
    if (!bundle)
        return key;
    return bundle->localizedStringForKeyValueTable(key, std::nullopt, "ksstring");
}
