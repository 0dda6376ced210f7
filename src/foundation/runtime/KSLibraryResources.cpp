#include "foundation/runtime/KSLibraryResources.h"

#include <mutex>
#include <utility>

#include "platform/Bundle.h"

namespace {

// The library's bundle inside the current main bundle, looked up once per
// main bundle: every unit word of every formatted value comes through here,
// and the lookup asks the file system.
std::shared_ptr<platform::Bundle> ksLibraryBundle() {
    static std::mutex* mutex = new std::mutex();
    static auto* found =
        new std::pair<std::shared_ptr<platform::Bundle>, std::shared_ptr<platform::Bundle>>();
    std::shared_ptr<platform::Bundle> main = platform::Bundle::main();
    std::lock_guard lock(*mutex);
    if (found->first != main) {
        found->first = main;
        found->second = main->bundleNamed("libKSResources", "bundle");
    }
    return found->second;
}

} // namespace

std::string KSLibraryLocalizedString(const std::string& key) {
    auto bundle = ksLibraryBundle();
    if (!bundle)
        return key;
    return bundle->localizedStringForKeyValueTable(key, std::nullopt, "ksstring");
}
