/*
 * Finds resources inside a bundle folder and answers Info.json values and localized texts from
 * JSON files there. Each JSON file is read on first need and its result kept in the bundle, so
 * later lookups stay in memory. Lookups of both kinds take the bundle's mutex, while the shared
 * bundle instances sit behind function-local mutexes of their own.
 */
#include "platform/Bundle.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Device.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::optional<Value> readJSONFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return Value::fromJSON(ss.str());
}

} // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

std::shared_ptr<Bundle> Bundle::main() {
    static std::mutex m;
    // The pointer is allocated once and not deleted, so the bundle stays usable while other
    // statics are destroyed at exit. A changed bundle path replaces the instance, and callers
    // holding the old one keep it alive through their shared_ptr.
    static std::shared_ptr<Bundle>* current = new std::shared_ptr<Bundle>();
    std::string path = paths::bundle();
    std::lock_guard lock(m);
    if (!*current || (*current)->bundlePath() != path)
        *current = std::make_shared<Bundle>(path);
    return *current;
}

std::shared_ptr<Bundle> Bundle::bundleNamed(const std::string& name,
                                            const std::string& type) const {
    // A missing folder returns before the map is touched, so the failure isn't remembered and a
    // later call can still find it.
    auto p = pathForResourceOfType(name, type);
    if (!p)
        return nullptr;
    // One bundle a folder for the life of the program: its string tables are
    // then read once, not again for every text asked of it.
    static std::mutex m;
    static auto* found = new std::map<std::string, std::shared_ptr<Bundle>>();
    std::lock_guard lock(m);
    auto& bundle = (*found)[*p];
    if (!bundle)
        bundle = std::make_shared<Bundle>(*p);
    return bundle;
}

std::optional<std::string> Bundle::pathForResourceOfType(const std::string& name,
                                                         const std::string& type,
                                                         const std::string& directory) const {
    std::string file = type.empty() ? name : name + "." + type;
    fs::path p = fs::path(path_);
    if (!directory.empty())
        p /= directory;
    p /= file;
    // With the error code, a failing file system check counts as not found instead of throwing.
    std::error_code ec;
    if (fs::exists(p, ec))
        return p.string();
    return std::nullopt;
}

Value Bundle::infoValueForKey(const std::string& key) const {
    std::lock_guard lock(mutex_);
    // A missing or unreadable file is stored as an empty dictionary, so it isn't read again.
    if (!info_)
        info_ = readJSONFile(paths::join(path_, "Info.json")).value_or(Value(Dictionary{}));
    return (*info_)[key];
}

std::string Bundle::shortVersionString() const {
    return infoValueForKey("CFBundleShortVersionString").stringValue();
}

std::string Bundle::bundleIdentifier() const {
    return infoValueForKey("CFBundleIdentifier").stringValue();
}

// The caller must hold mutex_, since this may add to tables_. A missing table is cached as empty
// too, which keeps the fallback through languages cheap.
const Dictionary& Bundle::table(const std::string& language, const std::string& name) const {
    std::string key = language + "/" + name;
    auto it = tables_.find(key);
    if (it != tables_.end())
        return it->second;
    Dictionary d;
    auto v = readJSONFile(paths::join(path_, language + ".lproj/" + name + ".json"));
    if (v && v->isDictionary())
        d = v->dictionary();
    return tables_.emplace(key, std::move(d)).first->second;
}

std::string Bundle::localizedStringForKeyValueTable(const std::string& key,
                                                    const std::optional<std::string>& value,
                                                    const std::string& tableName) const {
    std::string name = tableName.empty() ? "Localizable" : tableName;
    std::vector<std::string> languages;
    for (const auto& l : preferredLanguages())
        languages.push_back(l);
    languages.push_back("en");
    languages.push_back("Base");
    std::lock_guard lock(mutex_);
    // The first table with a string for the key wins, even an empty string. With "fr" preferred
    // the order is fr, en, Base, then a non-empty value, then the key itself.
    for (const auto& language : languages) {
        const Dictionary& t = table(language, name);
        auto it = t.find(key);
        if (it != t.end() && it->second.isString())
            return it->second.string();
    }
    if (value && !value->empty())
        return *value;
    return key;
}

} // namespace platform
